/*
 * Writes the XML of a CF-e from a TCFe, either complete or, with ApenasTagsAplicacao, with just
 * the tags the application supplies. GerarXml resets the generator and runs the section methods in
 * document order; they append to the shared m_gerador and take the mode from
 * m_apenasTagsAplicacao. Doubtful data raises alerts while the writing goes on, and the result is
 * true when the alert list ends empty. Texts kept in Lido by the reader let unchanged fields go
 * out as they were read. The Id, escaping and signature helpers also serve the cancellation
 * writer.
 */
#include "sat/fdocCFeW.h"

#include "dfe/fdocAuxiliar.h"
#include "platform/Decimal.h"

namespace {
const Currency kZero;
QVariant v(Currency c) { return QVariant(c.toDouble()); }
// Strictly greater than zero, so zero and negative amounts count as absent in the tests that
// decide whether a group is written.
bool pos(Currency c) { return c > kZero; }
// Two decimals in fixed form, whatever the stored precision: 0.1 gives "0.10" and 0.08 gives
// "0.08".
QString versao2(double d) { return QString::number(Decimal::round(d, 2), 'f', 2); }
} // namespace

// The Id of a SAT document is "CFe" + the key, as the device writes it and the reader expects.
QString idCFe(const QString &chave)
{
    // An empty key stays empty instead of becoming a bare "CFe", and a key that already has the
    // prefix, in either case, is not given a second one.
    if (chave.isEmpty() || chave.startsWith(QLatin1String("CFe"), Qt::CaseInsensitive))
        return chave;
    return QStringLiteral("CFe") + chave;
}

namespace {
} // namespace

// Escapes a value that is placed inside a tag passed to wGrupo as finished text. The input is
// walked once and the output is never scanned again, so the "&" of a new "&lt;" is not escaped a
// second time. Text that arrives already escaped does get escaped again: "&amp;" becomes
// "&amp;amp;".
QString satEscapaAtributo(const QString &s)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s) {
        switch (c.unicode()) {
        case '&': r += QLatin1String("&amp;"); break;
        case '<': r += QLatin1String("&lt;"); break;
        case '>': r += QLatin1String("&gt;"); break;
        case '"': r += QLatin1String("&quot;"); break;
        case '\'': r += QLatin1String("&#39;"); break;
        default: r += c;
        }
    }
    return r;
}

// Lets the signature object write its own block and then adapts the text for a SAT document: the
// reference prefix is changed and the algorithm names read earlier are put back. The caller's
// signature is altered on the way, because its URI and its generator's indentation option are set
// here.
QString satAssinaturaXML(TSignature &sig, const QString &chave, bool identar, const SatLido &lido)
{
    sig.URI = ExtraiDigitos(chave);
    sig.Gerador().Opcoes().IdentarXML = identar;
    (void)sig.GerarXML();
    QString xml = sig.Gerador().ArquivoFormatoXML();
    // The signed group of a SAT document is "CFe" + key, whatever the generic block writes.
    xml.replace(QStringLiteral("URI=\"#NFe"), QStringLiteral("URI=\"#CFe"));
    // Replaces the Algorithm value of one element inside the finished text. An empty algorithm, a
    // missing element or a missing closing quote leaves the text as it is.
    auto troca = [&xml](const QString &elemento, const QString &algoritmo) {
        if (algoritmo.isEmpty())
            return;
        const QString abre = QLatin1Char('<') + elemento + QStringLiteral(" Algorithm=\"");
        const qsizetype a = xml.indexOf(abre);
        const qsizetype b = a < 0 ? -1 : xml.indexOf(QLatin1Char('"'), a + abre.size());
        // a marks the start of the tag, so the value starts at a + abre.size(). For DigestMethod
        // the opening text is 25 long: with a = 100 and the closing quote at 130, the 5 characters
        // from 125 on are replaced. When nothing was found a and b are both -1 and the test fails.
        if (b > a)
            xml.replace(a + abre.size(), b - a - abre.size(), satEscapaAtributo(algoritmo));
    };
    troca(QStringLiteral("CanonicalizationMethod"), lido.CanonicalizationMethod);
    troca(QStringLiteral("SignatureMethod"), lido.SignatureMethod);
    troca(QStringLiteral("DigestMethod"), lido.DigestMethod);
    return xml;
}

TCFeW::TCFeW(TCFe *AOwner) : m_cfe(AOwner)
{
    m_gerador.FIgnorarTagNivel = QStringLiteral("|?xml version|CFe xmlns|infCFe versao|obsCont|obsFisco|");
}

// The name is built from the digits of the key, so the "CFe" prefix plays no part in it.
QString TCFeW::ObterNomeArquivo() const { return ExtraiDigitos(m_cfe->infCFe.ID) + QStringLiteral("-cfe.xml"); }

// Produces the whole text in the generator; the caller fetches it from there. GerarInfCFe opens
// the infCFe group and this method closes it after GerarInfAdic, so the calls between them must
// keep their order and stay inside that pair.
bool TCFeW::GerarXml(bool ApenasTagsAplicacao)
{
    // The section methods take no mode argument and read this member, so it has to be set before
    // the first of them runs.
    m_apenasTagsAplicacao = ApenasTagsAplicacao;
    // The list decides the return value, so it must not carry alerts over from an earlier run.
    m_gerador.ListaDeAlertas().clear();
    m_gerador.LayoutArquivoTXT().clear();
    m_gerador.setArquivoFormatoTXT(QString());
    m_gerador.setArquivoFormatoXML(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")
                                   + (m_gerador.Opcoes().IdentarXML ? QStringLiteral("\r\n") : QString()));
    m_gerador.wGrupo(QStringLiteral("CFe"));
    GerarInfCFe();
    GerarIde();
    GerarEmit();
    GerarDest();
    GerarEntrega();
    GerarDet();
    GerarTotal();
    GerarPagto();
    GerarInfAdic();
    m_gerador.wGrupo(QStringLiteral("/infCFe"));

    const TSignature &s = m_cfe->signature;
    // The signature counts as present only with all three parts and as absent only with none. A
    // partly filled one matches neither test and is written only under taSempre.
    const bool assinada = !s.DigestValue.isEmpty() && !s.SignatureValue.isEmpty() && !s.X509Certificate.isEmpty();
    const bool vazia = s.DigestValue.isEmpty() && s.SignatureValue.isEmpty() && s.X509Certificate.isEmpty();
    bool gerar = false;
    switch (m_opcoes.GerarTagAssinatura) {
    case taNunca: gerar = false; break;
    case taSempre: gerar = true; break;
    case taSomenteSeAssinada: gerar = assinada; break;
    case taSomenteParaNaoAssinada: gerar = vazia; break;
    }
    // Comes after infCFe is closed, so the signature stands beside that group and inside CFe. Lido
    // brings back the algorithms of the document that was read.
    if (gerar)
        m_gerador.wTexto(
            satAssinaturaXML(m_cfe->signature, m_cfe->infCFe.ID, m_gerador.Opcoes().IdentarXML, m_cfe->Lido));
    m_gerador.wGrupo(QStringLiteral("/CFe"));
    return m_gerador.ListaDeAlertas().isEmpty();
}

void TCFeW::GerarInfCFe()
{
    const TInfCFe &i = m_cfe->infCFe;
    QString attrs;
    // The application's form carries only the version of the input data; the other three
    // attributes belong to the complete document. versaoSB is padded with zeros to six digits, so
    // 10100 is written as "010100".
    if (m_apenasTagsAplicacao)
        attrs = QStringLiteral("versaoDadosEnt=\"%1\"").arg(versao2(i.versaoDadosEnt));
    else
        attrs = QStringLiteral("versao=\"%1\" versaoDadosEnt=\"%2\" versaoSB=\"%3\" Id=\"%4\"")
                    .arg(versao2(i.versao), versao2(i.versaoDadosEnt),
                         QStringLiteral("%1").arg(i.versaoSB, 6, 10, QLatin1Char('0')), satEscapaAtributo(idCFe(i.ID)));
    m_gerador.wGrupo(QStringLiteral("infCFe ") + attrs);
}

void TCFeW::GerarIde()
{
    Tide &ide = m_cfe->ide;
    TGerador &g = m_gerador;
    g.wGrupo(QStringLiteral("ide"), QStringLiteral("B01"));
    if (!m_apenasTagsAplicacao) {
        g.wCampo(tcInt, QStringLiteral("B02"), QStringLiteral("cUF"), 2, 2, 0, ide.cUF, QStringLiteral("Código da UF"));
        // The field has already been written at this point: an unknown state code only raises an
        // alert and does not stop the document.
        if (!VerificaCodigoUF(ide.cUF))
            g.wAlerta(QStringLiteral("B02"), QStringLiteral("cUF"), QStringLiteral("Código da UF"), ERR_MSG_INVALIDO);
        g.wCampo(tcInt, QStringLiteral("B03"), QStringLiteral("cNF"), 6, 6, 0, ide.cNF, QStringLiteral("Código numérico"));
        g.wCampo(tcInt, QStringLiteral("B04"), QStringLiteral("mod"), 2, 2, 0, ide.modelo, QStringLiteral("Modelo"));
        g.wCampo(tcInt, QStringLiteral("B05"), QStringLiteral("nserieSAT"), 9, 9, 0, ide.nserieSAT,
                 QStringLiteral("Número de série do SAT"));
        // A number read from the device is written as read ("000000" is a number too).
        const QString lido = m_cfe->Lido.nCFe.trimmed();
        bool okLido = false;
        // The text read is used only while it still stands for the model's number: "000123" is
        // written as read while nCFe is 123, but once nCFe is set to 124 the integer goes out.
        // okLido is tested last because toInt fills it; a text that is no number yields 0, which
        // could equal an nCFe of 0, and okLido is what rejects it.
        if (!lido.isEmpty() && lido.toInt(&okLido) == ide.nCFe && okLido)
            g.wCampo(tcStr, QStringLiteral("B06"), QStringLiteral("nCFe"), 6, 6, 1, lido, QStringLiteral("Número do CF-e"));
        else
            g.wCampo(tcInt, QStringLiteral("B06"), QStringLiteral("nCFe"), 6, 6, 0, ide.nCFe,
                     QStringLiteral("Número do CF-e"));
        g.wCampo(tcDatCFe, QStringLiteral("B07"), QStringLiteral("dEmi"), 8, 8, 0, ide.dEmi(), QStringLiteral("Data de emissão"));
        g.wCampo(tcHorCFe, QStringLiteral("B08"), QStringLiteral("hEmi"), 6, 6, 0, ide.hEmi(), QStringLiteral("Hora de emissão"));
        g.wCampo(tcInt, QStringLiteral("B09"), QStringLiteral("cDV"), 1, 1, 0, ide.cDV, QStringLiteral("Dígito verificador"));
        g.wCampo(tcStr, QStringLiteral("B10"), QStringLiteral("tpAmb"), 1, 1, 0, TipoAmbienteToStr(ide.tpAmb),
                 QStringLiteral("Tipo de ambiente"));
    }
    g.wCampoCNPJCPF(QStringLiteral("B11"), QStringLiteral("B11"), ide.CNPJ);
    g.wCampo(tcStr, QStringLiteral("B12"), QStringLiteral("signAC"), 1, 344, 1, ide.signAC,
             QStringLiteral("Assinatura do aplicativo comercial"));
    if (!m_apenasTagsAplicacao)
        g.wCampo(tcStr, QStringLiteral("B13"), QStringLiteral("assinaturaQRCODE"), 344, 344, 0, ide.assinaturaQRCODE,
                 QStringLiteral("Assinatura do QR Code"));
    g.wCampo(tcInt, QStringLiteral("B14"), QStringLiteral("numeroCaixa"), 3, 3, 1, ide.numeroCaixa,
             QStringLiteral("Número do caixa"));
    g.wGrupo(QStringLiteral("/ide"));
}

void TCFeW::GerarEmit()
{
    TEmit &e = m_cfe->Emit;
    TGerador &g = m_gerador;
    g.wGrupo(QStringLiteral("emit"), QStringLiteral("C01"));
    g.wCampoCNPJCPF(QStringLiteral("C02"), QStringLiteral("C02"), e.CNPJ);
    // Names and address are left out of the application's form; CNPJ, IE and the ISSQN sharing
    // indicator go out in both.
    if (!m_apenasTagsAplicacao) {
        g.wCampo(tcStr, QStringLiteral("C03"), QStringLiteral("xNome"), 1, 60, 0, e.xNome, QStringLiteral("Razão social"));
        g.wCampo(tcStr, QStringLiteral("C04"), QStringLiteral("xFant"), 1, 60, 0, e.xFant, QStringLiteral("Nome fantasia"));
        GerarEmitEnderEmit();
    }
    g.wCampo(tcStr, QStringLiteral("C12"), QStringLiteral("IE"), 2, 14, 1, ExtraiDigitos(e.IE),
             QStringLiteral("Inscrição estadual"));
    if (!e.IM.trimmed().isEmpty())
        g.wCampo(tcStr, QStringLiteral("C13"), QStringLiteral("IM"), 1, 15, 1, e.IM, QStringLiteral("Inscrição municipal"));
    if (!m_apenasTagsAplicacao)
        g.wCampo(tcInt, QStringLiteral("C14"), QStringLiteral("cRegTrib"), 1, 1, 1, RegTribToStr(e.cRegTrib),
                 QStringLiteral("Regime tributário"));
    // The special ISSQN regime depends on the municipal registration: without an IM neither of
    // them is written, even if the regime is set in the model.
    if (!e.IM.trimmed().isEmpty() && e.cRegTribISSQN != RTISSNenhum)
        g.wCampo(tcInt, QStringLiteral("C15"), QStringLiteral("cRegTribISSQN"), 1, 1, 1,
                 RegTribISSQNToStr(e.cRegTribISSQN), QStringLiteral("Regime especial de tributação do ISSQN"));
    g.wCampo(tcStr, QStringLiteral("C16"), QStringLiteral("indRatISSQN"), 1, 1, 1, IndRatISSQNToStr(e.indRatISSQN),
             QStringLiteral("Indicador de rateio do desconto sobre subtotal"));
    g.wGrupo(QStringLiteral("/emit"));
}

void TCFeW::GerarEmitEnderEmit()
{
    TenderEmit &a = m_cfe->Emit.EnderEmit;
    TGerador &g = m_gerador;
    g.wGrupo(QStringLiteral("enderEmit"), QStringLiteral("C05"));
    g.wCampo(tcStr, QStringLiteral("C06"), QStringLiteral("xLgr"), 2, 60, 0, a.xLgr, QStringLiteral("Logradouro"));
    // A number equal to the one read, blanks at the ends aside, is written without passing through
    // AjustaNumeroEndereco, so a document that was read is not changed by that option. Once the
    // number is edited, or when none was read, the adjustment applies.
    const bool nroLido = !m_cfe->Lido.nroEmit.isEmpty() && m_cfe->Lido.nroEmit.trimmed() == a.nro.trimmed();
    g.wCampo(tcStr, QStringLiteral("C07"), QStringLiteral("nro"), 1, 60, 0,
             nroLido ? a.nro.trimmed() : AjustaNumeroEndereco(m_opcoes.AjustarTagNro, a.nro), QStringLiteral("Número"));
    g.wCampo(tcStr, QStringLiteral("C08"), QStringLiteral("xCpl"), 1, 60, 0, a.xCpl, QStringLiteral("Complemento"));
    g.wCampo(tcStr, QStringLiteral("C09"), QStringLiteral("xBairro"), 2, 60, 0, a.xBairro, QStringLiteral("Bairro"));
    g.wCampo(tcStr, QStringLiteral("C10"), QStringLiteral("xMun"), 2, 60, 0, a.xMun, QStringLiteral("Município"));
    g.wCampo(tcInt, QStringLiteral("C11"), QStringLiteral("CEP"), 8, 8, 0, a.CEP, QStringLiteral("CEP"));
    g.wGrupo(QStringLiteral("/enderEmit"));
}

void TCFeW::GerarDest()
{
    TGerador &g = m_gerador;
    g.wGrupo(QStringLiteral("dest"), QStringLiteral("E01"));
    g.wCampoCNPJCPF(QStringLiteral("E02"), QStringLiteral("E03"), m_cfe->Dest.CNPJCPF, false);
    g.wCampo(tcStr, QStringLiteral("E04"), QStringLiteral("xNome"), 1, 60, 0, m_cfe->Dest.xNome,
             QStringLiteral("Nome do destinatário"));
    g.wGrupo(QStringLiteral("/dest"));
}

void TCFeW::GerarEntrega()
{
    const TEntrega &e = m_cfe->Entrega;
    // The delivery address is optional as a whole. One filled field is enough to write the group,
    // and then the state abbreviation is checked too, so a partial address can raise an alert
    // there.
    if (e.xLgr.isEmpty() && e.nro.isEmpty() && e.xCpl.isEmpty() && e.xBairro.isEmpty() && e.xMun.isEmpty()
        && e.UF.isEmpty())
        return;
    TGerador &g = m_gerador;
    g.wGrupo(QStringLiteral("entrega"), QStringLiteral("G01"));
    g.wCampo(tcStr, QStringLiteral("G02"), QStringLiteral("xLgr"), 2, 60, 1, e.xLgr, QStringLiteral("Logradouro"));
    g.wCampo(tcStr, QStringLiteral("G03"), QStringLiteral("nro"), 1, 60, 1,
             AjustaNumeroEndereco(m_opcoes.AjustarTagNro, e.nro), QStringLiteral("Número"));
    g.wCampo(tcStr, QStringLiteral("G04"), QStringLiteral("xCpl"), 1, 60, 0, e.xCpl, QStringLiteral("Complemento"));
    g.wCampo(tcStr, QStringLiteral("G05"), QStringLiteral("xBairro"), 1, 60, 1, e.xBairro, QStringLiteral("Bairro"));
    g.wCampo(tcStr, QStringLiteral("G06"), QStringLiteral("xMun"), 2, 60, 1, e.xMun, QStringLiteral("Município"));
    g.wCampo(tcStr, QStringLiteral("G07"), QStringLiteral("UF"), 2, 2, 1, e.UF, QStringLiteral("Sigla da UF"));
    if (!VerificaSiglaUF(e.UF))
        g.wAlerta(QStringLiteral("G07"), QStringLiteral("UF"), QStringLiteral("Sigla da UF"), ERR_MSG_INVALIDO);
    g.wGrupo(QStringLiteral("/entrega"));
}

void TCFeW::GerarDet()
{
    TGerador &g = m_gerador;
    // The items are taken by non-const reference because GerarDetProd may change an item's
    // calculation rule.
    for (TDetCollectionItem &det : m_cfe->Det) {
        g.wGrupo(QStringLiteral("det nItem=\"%1\"").arg(det.nItem), QStringLiteral("H01"));
        GerarDetProd(det);
        GerarDetImposto(det);
        g.wCampo(tcStr, QStringLiteral("V01"), QStringLiteral("infAdProd"), 1, 500, 0, det.infAdProd,
                 QStringLiteral("Informações adicionais do produto"));
        g.wGrupo(QStringLiteral("/det"));
    }
    // Tested after the loop: all items are written whatever their number, and the alert appears
    // from the 501st on.
    if (m_cfe->Det.Count() > 500)
        g.wAlerta(QStringLiteral("H02"), QStringLiteral("nItem"), QStringLiteral("Número do item"),
                  QStringLiteral("Número de ocorrências maior que o máximo permitido - Máximo 500"));
}

// Writes the product group and may alter the model: a fuel item gets irTruncamento before the rule
// is written, and it keeps that value after the call.
void TCFeW::GerarDetProd(TDetCollectionItem &det)
{
    TProd &p = det.Prod;
    TGerador &g = m_gerador;
    // The device computes each item by the rule the order used: a fuel item is always cut.
    if (p.EhCombustivel)
        p.indRegra = irTruncamento;
    // Fuel takes three decimals; other prices keep a third decimal when they have one, so the
    // device's item value (quantity x price) equals the order's.
    const bool terceiraCasa = Decimal::round(p.vUnCom, 2) != Decimal::round(p.vUnCom, 3);
    // A price of 5.999 rounds to 6.00 at two places and to 5.999 at three, so it takes tcDe3. A
    // price of 5.99 gives the same result both times and takes tcDe2 unless the item is fuel. A
    // price of 10.0004 also takes two places, since its third decimal is zero.
    const TpcnTipoCampo tipoUn = (p.EhCombustivel || terceiraCasa) ? tcDe3 : tcDe2;

    g.wGrupo(QStringLiteral("prod"), QStringLiteral("I01"));
    g.wCampo(tcStr, QStringLiteral("I02"), QStringLiteral("cProd"), 1, 60, 1, p.cProd, QStringLiteral("Código do produto"));
    g.wCampo(tcStr, QStringLiteral("I03"), QStringLiteral("cEAN"), 8, 14, 0, p.cEAN, QStringLiteral("GTIN"));
    g.wCampo(tcStr, QStringLiteral("I04"), QStringLiteral("xProd"), 1, 120, 1, p.xProd, QStringLiteral("Descrição"));
    g.wCampo(tcStr, QStringLiteral("I05"), QStringLiteral("NCM"), 2, 8, 0, p.NCM, QStringLiteral("NCM"));
    // Tests the version of the input data, rounded to two places so that a 0.08 stored slightly
    // low still passes. From 0.07 down the tag is left out.
    if (Decimal::round(m_cfe->infCFe.versaoDadosEnt, 2) >= 0.08)
        g.wCampo(tcStr, QStringLiteral("I05w"), QStringLiteral("CEST"), 2, 7, 0, p.CEST, QStringLiteral("CEST"));
    g.wCampo(tcEsp, QStringLiteral("I06"), QStringLiteral("CFOP"), 4, 4, 1, ExtraiDigitos(p.CFOP), QStringLiteral("CFOP"));
    g.wCampo(tcStr, QStringLiteral("I07"), QStringLiteral("uCom"), 1, 6, 1, p.uCom, QStringLiteral("Unidade comercial"));
    g.wCampo(tcDe4, QStringLiteral("I08"), QStringLiteral("qCom"), 5, 15, 1, v(p.qCom), QStringLiteral("Quantidade"));
    g.wCampo(tipoUn, QStringLiteral("I09"), QStringLiteral("vUnCom"), 3, 15, 1, p.vUnCom, QStringLiteral("Valor unitário"));
    // Gross value, item value and the shares of the subtotal discount and surcharge belong to the
    // complete document; the application sends quantity, price and rule.
    if (!m_apenasTagsAplicacao)
        g.wCampo(tcDe2, QStringLiteral("I10"), QStringLiteral("vProd"), 3, 15, 1, v(p.vProd), QStringLiteral("Valor bruto"));
    g.wCampo(tcStr, QStringLiteral("I11"), QStringLiteral("indRegra"), 1, 1, 1, IndRegraToStr(p.indRegra),
             QStringLiteral("Regra de cálculo"));
    g.wCampo(tcDe2, QStringLiteral("I12"), QStringLiteral("vDesc"), 3, 15, 0, v(p.vDesc), QStringLiteral("Desconto"));
    g.wCampo(tcDe2, QStringLiteral("I13"), QStringLiteral("vOutro"), 3, 15, 0, v(p.vOutro), QStringLiteral("Outras despesas"));
    if (!m_apenasTagsAplicacao) {
        g.wCampo(tcDe2, QStringLiteral("I14"), QStringLiteral("vItem"), 3, 15, 1, v(p.vItem), QStringLiteral("Valor do item"));
        g.wCampo(tcDe2, QStringLiteral("I15"), QStringLiteral("vRatDesc"), 3, 15, 0, v(p.vRatDesc),
                 QStringLiteral("Rateio do desconto sobre subtotal"));
        g.wCampo(tcDe2, QStringLiteral("I16"), QStringLiteral("vRatAcr"), 3, 15, 0, v(p.vRatAcr),
                 QStringLiteral("Rateio do acréscimo sobre subtotal"));
    }
    // Written in both modes. The field name is an attribute inside a ready-made tag and is escaped
    // here, while the content goes through wCampo.
    for (const TobsFiscoDetCollectionItem &o : p.obsFiscoDet) {
        g.wGrupo(QStringLiteral("obsFiscoDet xCampoDet=\"%1\"").arg(satEscapaAtributo(o.xCampoDet)), QStringLiteral("I18"));
        g.wCampo(tcStr, QStringLiteral("I19"), QStringLiteral("xTextoDet"), 1, 60, 1, o.xTextoDet,
                 QStringLiteral("Conteúdo do campo"));
        g.wGrupo(QStringLiteral("/obsFiscoDet"));
    }
    g.wGrupo(QStringLiteral("/prod"));
}

void TCFeW::GerarDetImposto(TDetCollectionItem &det)
{
    TGerador &g = m_gerador;
    g.wGrupo(QStringLiteral("imposto"), QStringLiteral("M01"));
    g.wCampo(tcDe2, QStringLiteral("M02"), QStringLiteral("vItem12741"), 3, 15, 0, v(det.Imposto.vItem12741),
             QStringLiteral("Valor aproximado dos tributos"));
    // cNatOp decides which tax the item falls under, and the two groups exclude each other: 0, the
    // value of an item without service data, leads to ICMS, and 1 or more to ISSQN. PIS and COFINS
    // follow in both cases.
    if (det.Imposto.ISSQN.cNatOp <= 0)
        GerarICMS(det);
    else
        GerarISSQN(det);
    GerarPIS(det);
    GerarPISST(det);
    GerarCOFINS(det);
    GerarCOFINSST(det);
    g.wGrupo(QStringLiteral("/imposto"));
}

void TCFeW::GerarICMS(TDetCollectionItem &det)
{
    TGerador &g = m_gerador;
    const TICMS &i = det.Imposto.ICMS;
    auto orig = [&] {
        g.wCampo(tcStr, QStringLiteral("N06"), QStringLiteral("Orig"), 1, 1, 1, OrigemMercadoriaToStr(i.orig),
                 QStringLiteral("Origem da mercadoria"));
    };
    // The application states the rate, while the amount goes out only in the complete document.
    // The groups that call this are those that carry a rate.
    auto aliq = [&] {
        g.wCampo(tcDe2, QStringLiteral("N08"), QStringLiteral("pICMS"), 3, 5, 1, v(i.pICMS), QStringLiteral("Alíquota"));
        if (!m_apenasTagsAplicacao)
            g.wCampo(tcDe2, QStringLiteral("N09"), QStringLiteral("vICMS"), 3, 15, 1, v(i.vICMS),
                     QStringLiteral("Valor do ICMS"));
    };
    g.wGrupo(QStringLiteral("ICMS"), QStringLiteral("N01"));
    // The emitter's regime selects the code that is used: CST for the normal regime, CSOSN for the
    // others. The code of the other family is ignored even if it is filled in.
    if (m_cfe->Emit.cRegTrib == RTRegimeNormal) {
        auto cst = [&] {
            g.wCampo(tcStr, QStringLiteral("N07"), QStringLiteral("CST"), 2, 2, 1, CSTIcmsToStr(i.CST),
                     QStringLiteral("Tributação do ICMS"));
        };
        // The CST picks the inner group, and several codes share one: 00, 20 and 90 are written as
        // ICMS00 with a rate, while 40, 41, 50 and 60 are written as ICMS40 without one. Other
        // codes write no inner group.
        switch (i.CST) {
        case cst00: case cst20: case cst90:
            g.wGrupo(QStringLiteral("ICMS00"));
            orig(); cst(); aliq();
            g.wGrupo(QStringLiteral("/ICMS00"));
            break;
        case cst40: case cst41: case cst50: case cst60:
            g.wGrupo(QStringLiteral("ICMS40"));
            orig(); cst();
            g.wGrupo(QStringLiteral("/ICMS40"));
            break;
        default: break;
        }
    } else {
        auto csosn = [&] {
            g.wCampo(tcStr, QStringLiteral("N10"), QStringLiteral("CSOSN"), 3, 3, 1, CSOSNIcmsToStr(i.CSOSN),
                     QStringLiteral("Código de situação da operação - Simples Nacional"));
        };
        // Same division for CSOSN: 102, 300, 400 and 500 share ICMSSN102 without a rate, and only
        // 900 carries rate and amount.
        switch (i.CSOSN) {
        case csosn102: case csosn300: case csosn400: case csosn500:
            g.wGrupo(QStringLiteral("ICMSSN102"));
            orig(); csosn();
            g.wGrupo(QStringLiteral("/ICMSSN102"));
            break;
        case csosn900:
            g.wGrupo(QStringLiteral("ICMSSN900"));
            orig(); csosn(); aliq();
            g.wGrupo(QStringLiteral("/ICMSSN900"));
            break;
        default: break;
        }
    }
    g.wGrupo(QStringLiteral("/ICMS"));
}

namespace {
// PIS and COFINS share one shape; only tags, IDs, two sizes and the alert text differ.
struct PisCofinsTags
{
    const char16_t *grupo, *id, *pre; // "PIS", "Q01", "PIS" / "COFINS", "S01", "COFINS"
    // Field IDs of the five inner groups, one for each FormaPC.
    const char16_t *idSN, *idAliq, *idQtde, *idNT, *idOutr;
    const char16_t *idCST, *idVBC, *idP, *idV, *idQ, *idAliqProd;
    const char16_t *tagP, *tagV;
    // Minimum sizes in which the two taxes differ: the amount in the Aliq group and the quantity
    // in the Qtde group. The Outr group uses 3 and 5 for both taxes.
    int minVAliq, minQQtde;
    const char16_t *alerta;
};

// The values are matched to the members by position. Nearly all are pointers of one type, so two
// swapped entries would still compile and put wrong IDs or tags into the document.
const PisCofinsTags kPIS = {u"PIS", u"Q01", u"PIS", u"Q05", u"Q02", u"Q03", u"Q04", u"Q06", u"Q07", u"Q08", u"Q09",
                            u"Q10", u"Q11", u"Q12", u"pPIS", u"vPIS", 1, 1,
                            u"As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>"};
const PisCofinsTags kCOFINS = {u"COFINS", u"S01", u"COFINS", u"S05", u"S02", u"S03", u"S04", u"S06", u"S07", u"S08", u"S09",
                               u"S10", u"S11", u"S12", u"pCOFINS", u"vCOFINS", 3, 5,
                               u"As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>"};

enum class FormaPC { SN, Aliq, Qtde, NT, Outr };

// Chooses the inner group from the numeric value of the CST, so leading zeros do not matter: "01"
// gives Aliq, "03" Qtde, "06" NT and "49" SN. The rest, such as "99" or a text that is not a
// number and converts to 0, falls to Outr.
FormaPC formaPisCofins(const QString &cst)
{
    const int n = cst.toInt();
    if (n == 1 || n == 2 || n == 5) return FormaPC::Aliq;
    if (n == 3) return FormaPC::Qtde;
    if (n == 4 || (n >= 6 && n <= 9)) return FormaPC::NT;
    if (n == 49) return FormaPC::SN;
    return FormaPC::Outr;
}

void gerarPisCofins(TGerador &g, bool apenasApp, bool simples, const PisCofinsTags &t, const QString &cst,
                    Currency vBC, Currency p, Currency vValor, Currency qBCProd, Currency vAliqProd)
{
    // The table's texts are literals: taken as they are, not copied into new texts each time.
    auto L = [](const char16_t *s) {
        // fromRawData wraps the characters without copying them, which holds only because string
        // literals live as long as the program. The length is found by looking for the terminating
        // zero.
        return QString::fromRawData(reinterpret_cast<const QChar *>(s), qsizetype(std::char_traits<char16_t>::length(s)));
    };
    g.wGrupo(L(t.grupo), L(t.id));
    auto wCST = [&] { g.wCampo(tcStr, L(t.idCST), QStringLiteral("CST"), 2, 2, 1, cst, QStringLiteral("CST")); };
    // The tax amount goes out in the complete document only. The minimum size comes from the
    // caller, since it depends on tax and group.
    auto wValor = [&](int minV) {
        if (!apenasApp)
            g.wCampo(tcDe2, L(t.idV), L(t.tagV), minV, 15, 1, v(vValor), QStringLiteral("Valor"));
    };
    // The percentage form: CST, base, rate and amount in this order. formaQtde below is its
    // counterpart for tax by quantity, with a rate in money per unit.
    auto formaValor = [&](int minV) {
        wCST();
        g.wCampo(tcDe2, L(t.idVBC), QStringLiteral("vBC"), 3, 15, 1, v(vBC), QStringLiteral("Base de cálculo"));
        g.wCampo(tcDe4, L(t.idP), L(t.tagP), 5, 5, 1, v(p), QStringLiteral("Alíquota"));
        wValor(minV);
    };
    auto formaQtde = [&](int minQ) {
        wCST();
        g.wCampo(tcDe4, L(t.idQ), QStringLiteral("qBCProd"), minQ, 16, 1, v(qBCProd), QStringLiteral("Quantidade vendida"));
        g.wCampo(tcDe4, L(t.idAliqProd), QStringLiteral("vAliqProd"), 5, 15, 1, v(vAliqProd),
                 QStringLiteral("Alíquota em valor"));
        wValor(3);
    };
    const QString pre = L(t.pre);
    // The group follows the CST in both regimes: the Simples Nacional group is CST 49's.
    (void)simples;
    FormaPC forma = formaPisCofins(cst);
    switch (forma) {
    case FormaPC::SN:
        g.wGrupo(pre + QStringLiteral("SN"), L(t.idSN));
        wCST();
        g.wGrupo(QStringLiteral("/") + pre + QStringLiteral("SN"));
        break;
    case FormaPC::Aliq:
        g.wGrupo(pre + QStringLiteral("Aliq"), L(t.idAliq));
        formaValor(t.minVAliq);
        g.wGrupo(QStringLiteral("/") + pre + QStringLiteral("Aliq"));
        break;
    case FormaPC::Qtde:
        g.wGrupo(pre + QStringLiteral("Qtde"), L(t.idQtde));
        formaQtde(t.minQQtde);
        g.wGrupo(QStringLiteral("/") + pre + QStringLiteral("Qtde"));
        break;
    case FormaPC::NT:
        g.wGrupo(pre + QStringLiteral("NT"), L(t.idNT));
        wCST();
        g.wGrupo(QStringLiteral("/") + pre + QStringLiteral("NT"));
        break;
    case FormaPC::Outr: {
        // The sum serves as an "either one is filled" test: a quantity of 10 with a rate of 0
        // already selects the quantity form. If base or percentage is filled as well, the alert is
        // raised and the quantity form is still the one written.
        const bool qtde = pos(qBCProd + vAliqProd);
        if (qtde && pos(vBC + p))
            g.wAlerta(L(t.idOutr), pre + QStringLiteral("Outr"), pre + QStringLiteral(" Outros"), L(t.alerta));
        g.wGrupo(pre + QStringLiteral("Outr"), L(t.idOutr));
        if (qtde)
            formaQtde(5);
        else
            formaValor(3);
        g.wGrupo(QStringLiteral("/") + pre + QStringLiteral("Outr"));
        break;
    }
    }
    g.wGrupo(QStringLiteral("/") + L(t.grupo));
}
} // namespace

void TCFeW::GerarPIS(TDetCollectionItem &det)
{
    const TPIS &p = det.Imposto.PIS;
    // The five amounts are all Currency, so an exchanged order would compile: base, percentage,
    // tax amount, quantity, rate per unit.
    gerarPisCofins(m_gerador, m_apenasTagsAplicacao, m_cfe->Emit.cRegTrib == RTSimplesNacional, kPIS,
                   CstPisToStr(p.CST), p.vBC, p.pPIS, p.vPIS, p.qBCProd, p.vAliqProd);
}

void TCFeW::GerarCOFINS(TDetCollectionItem &det)
{
    const TCOFINS &c = det.Imposto.COFINS;
    // Same argument order as for PIS, with the COFINS table supplying tags, IDs and sizes.
    gerarPisCofins(m_gerador, m_apenasTagsAplicacao, m_cfe->Emit.cRegTrib == RTSimplesNacional, kCOFINS,
                   CstCofinsToStr(c.CST), c.vBC, c.pCOFINS, c.vCOFINS, c.qBCProd, c.vAliqProd);
}

void TCFeW::GerarPISST(TDetCollectionItem &det)
{
    const TPISST &p = det.Imposto.PISST;
    // The group is optional as a whole and is written only when at least one of its five amounts
    // is positive.
    if (!(pos(p.vBc) || pos(p.pPis) || pos(p.qBCProd) || pos(p.vAliqProd) || pos(p.vPIS)))
        return;
    TGerador &g = m_gerador;
    g.wGrupo(QStringLiteral("PISST"), QStringLiteral("R01"));
    // Quantity or rate per unit, if either is positive, selects the quantity form, and base and
    // percentage are then not written. Otherwise the percentage form goes out.
    if (pos(p.qBCProd + p.vAliqProd)) {
        g.wCampo(tcDe4, QStringLiteral("R04"), QStringLiteral("qBCProd"), 5, 16, 0, v(p.qBCProd), QStringLiteral("Quantidade vendida"));
        g.wCampo(tcDe4, QStringLiteral("R05"), QStringLiteral("vAliqProd"), 5, 15, 0, v(p.vAliqProd), QStringLiteral("Alíquota em valor"));
    } else {
        g.wCampo(tcDe2, QStringLiteral("R02"), QStringLiteral("vBC"), 3, 15, 0, v(p.vBc), QStringLiteral("Base de cálculo"));
        g.wCampo(tcDe4, QStringLiteral("R03"), QStringLiteral("pPIS"), 5, 5, 0, v(p.pPis), QStringLiteral("Alíquota"));
    }
    if (!m_apenasTagsAplicacao)
        g.wCampo(tcDe2, QStringLiteral("R06"), QStringLiteral("vPIS"), 3, 15, 1, v(p.vPIS), QStringLiteral("Valor do PIS ST"));
    g.wGrupo(QStringLiteral("/PISST"));
}

void TCFeW::GerarCOFINSST(TDetCollectionItem &det)
{
    const TCOFINSST &c = det.Imposto.COFINSST;
    // Follows GerarPISST with the COFINS ST fields: nothing is written unless one amount is
    // positive, and a quantity or rate per unit takes precedence over base and percentage.
    if (!(pos(c.vBC) || pos(c.pCOFINS) || pos(c.qBCProd) || pos(c.vAliqProd) || pos(c.vCOFINS)))
        return;
    TGerador &g = m_gerador;
    g.wGrupo(QStringLiteral("COFINSST"), QStringLiteral("T01"));
    if (pos(c.qBCProd + c.vAliqProd)) {
        g.wCampo(tcDe4, QStringLiteral("T04"), QStringLiteral("qBCProd"), 4, 16, 0, v(c.qBCProd), QStringLiteral("Quantidade vendida"));
        g.wCampo(tcDe4, QStringLiteral("T05"), QStringLiteral("vAliqProd"), 4, 15, 0, v(c.vAliqProd), QStringLiteral("Alíquota em valor"));
    } else {
        g.wCampo(tcDe2, QStringLiteral("T02"), QStringLiteral("vBC"), 3, 15, 0, v(c.vBC), QStringLiteral("Base de cálculo"));
        g.wCampo(tcDe4, QStringLiteral("T03"), QStringLiteral("pCOFINS"), 5, 5, 0, v(c.pCOFINS), QStringLiteral("Alíquota"));
    }
    if (!m_apenasTagsAplicacao)
        g.wCampo(tcDe2, QStringLiteral("T06"), QStringLiteral("vCOFINS"), 1, 15, 0, v(c.vCOFINS),
                 QStringLiteral("Valor do COFINS ST"));
    g.wGrupo(QStringLiteral("/COFINSST"));
}

void TCFeW::GerarISSQN(TDetCollectionItem &det)
{
    const TISSQN &i = det.Imposto.ISSQN;
    // Reached only for items with cNatOp above 0; with all four amounts at zero no ISSQN group is
    // written.
    if (!(pos(i.vDeducISSQN) || pos(i.vBC) || pos(i.vAliq) || pos(i.vISSQN)))
        return;
    TGerador &g = m_gerador;
    g.wGrupo(QStringLiteral("ISSQN"), QStringLiteral("U01"));
    g.wCampo(tcDe2, QStringLiteral("U02"), QStringLiteral("vDeducISSQN"), 3, 15, 1, v(i.vDeducISSQN), QStringLiteral("Deduções"));
    // Base and tax amount belong to the complete document; the application sends the deductions
    // and the rate.
    if (!m_apenasTagsAplicacao)
        g.wCampo(tcDe2, QStringLiteral("U03"), QStringLiteral("vBC"), 3, 15, 1, v(i.vBC), QStringLiteral("Base de cálculo"));
    g.wCampo(tcDe2, QStringLiteral("U04"), QStringLiteral("vAliq"), 5, 5, 1, v(i.vAliq), QStringLiteral("Alíquota"));
    if (!m_apenasTagsAplicacao)
        g.wCampo(tcDe2, QStringLiteral("U05"), QStringLiteral("vISSQN"), 3, 15, 1, v(i.vISSQN), QStringLiteral("Valor do ISSQN"));
    g.wCampo(tcInt, QStringLiteral("U06"), QStringLiteral("cMunFG"), 7, 7, 0, i.cMunFG, QStringLiteral("Município do fato gerador"));
    if (!VerificaCodigoMunicipio(i.cMunFG))
        g.wAlerta(QStringLiteral("U06"), QStringLiteral("cMunFG"), QStringLiteral("Município do fato gerador"), ERR_MSG_INVALIDO);
    g.wCampo(tcStr, QStringLiteral("U07"), QStringLiteral("cListServ"), 5, 5, 0, i.cListServ, QStringLiteral("Item da lista de serviços"));
    // The check runs only when the option is on and a service item is given. A text that does not
    // convert to an integer is checked as item 0.
    if (m_opcoes.ValidarListaServicos && !i.cListServ.isEmpty()) {
        bool ok = false;
        int item = i.cListServ.toInt(&ok);
        if (!VerificaItemListaServico(ok ? item : 0))
            g.wAlerta(QStringLiteral("U07"), QStringLiteral("cListServ"), QStringLiteral("Item da lista de serviços"),
                      ERR_MSG_INVALIDO);
    }
    g.wCampo(tcStr, QStringLiteral("U08"), QStringLiteral("cServTribMun"), 20, 20, 0, i.cServTribMun,
             QStringLiteral("Código de tributação municipal"));
    g.wCampo(tcInt, QStringLiteral("U09"), QStringLiteral("cNatOp"), 2, 2, 1, i.cNatOp, QStringLiteral("Natureza da operação"));
    g.wCampo(tcStr, QStringLiteral("U10"), QStringLiteral("indIncFisc"), 1, 1, 1, IndIncentivoToStr(i.indIncFisc),
             QStringLiteral("Incentivo fiscal"));
    g.wGrupo(QStringLiteral("/ISSQN"));
}

void TCFeW::GerarTotal()
{
    const TTotal &t = m_cfe->Total;
    TGerador &g = m_gerador;
    g.wGrupo(QStringLiteral("total"), QStringLiteral("W01"));
    // The sums of the document go out in the complete form only. What the application itself sends
    // in this group is the subtotal discount or surcharge and the approximate taxes, written after
    // this block.
    if (!m_apenasTagsAplicacao) {
        const TICMSTot &i = t.ICMSTot;
        // One positive sum is enough to write the whole group, and the remaining sums then appear
        // with it even when they are zero. ISSQNtot below works the same way.
        if (pos(i.vICMS) || pos(i.vProd) || pos(i.vDesc) || pos(i.vPIS) || pos(i.vCOFINS) || pos(i.vPISST)
            || pos(i.vCOFINSST) || pos(i.vOutro)) {
            g.wGrupo(QStringLiteral("ICMSTot"), QStringLiteral("W02"));
            g.wCampo(tcDe2, QStringLiteral("W03"), QStringLiteral("vICMS"), 3, 15, 1, v(i.vICMS), QStringLiteral("Valor do ICMS"));
            g.wCampo(tcDe2, QStringLiteral("W04"), QStringLiteral("vProd"), 3, 15, 1, v(i.vProd), QStringLiteral("Valor dos produtos"));
            g.wCampo(tcDe2, QStringLiteral("W05"), QStringLiteral("vDesc"), 3, 15, 1, v(i.vDesc), QStringLiteral("Valor dos descontos"));
            g.wCampo(tcDe2, QStringLiteral("W06"), QStringLiteral("vPIS"), 3, 15, 1, v(i.vPIS), QStringLiteral("Valor do PIS"));
            g.wCampo(tcDe2, QStringLiteral("W07"), QStringLiteral("vCOFINS"), 3, 15, 1, v(i.vCOFINS), QStringLiteral("Valor do COFINS"));
            g.wCampo(tcDe2, QStringLiteral("W08"), QStringLiteral("vPISST"), 3, 15, 1, v(i.vPISST), QStringLiteral("Valor do PIS ST"));
            g.wCampo(tcDe2, QStringLiteral("W09"), QStringLiteral("vCOFINSST"), 3, 15, 1, v(i.vCOFINSST), QStringLiteral("Valor do COFINS ST"));
            g.wCampo(tcDe2, QStringLiteral("W10"), QStringLiteral("vOutro"), 3, 15, 1, v(i.vOutro), QStringLiteral("Outras despesas"));
            g.wGrupo(QStringLiteral("/ICMSTot"));
        }
        g.wCampo(tcDe2, QStringLiteral("W11"), QStringLiteral("vCFe"), 3, 15, 1, v(t.vCFe), QStringLiteral("Valor total do CF-e"));
        const TISSQNtot &s = t.ISSQNtot;
        if (pos(s.vBC) || pos(s.vISS) || pos(s.vPIS) || pos(s.vCOFINS) || pos(s.vPISST) || pos(s.vCOFINSST)) {
            g.wGrupo(QStringLiteral("ISSQNtot"), QStringLiteral("W12"));
            g.wCampo(tcDe2, QStringLiteral("W13"), QStringLiteral("vBC"), 3, 15, 1, v(s.vBC), QStringLiteral("Base de cálculo do ISSQN"));
            g.wCampo(tcDe2, QStringLiteral("W14"), QStringLiteral("vISS"), 3, 15, 1, v(s.vISS), QStringLiteral("Valor do ISSQN"));
            g.wCampo(tcDe2, QStringLiteral("W15"), QStringLiteral("vPIS"), 3, 15, 1, v(s.vPIS), QStringLiteral("PIS dos serviços"));
            g.wCampo(tcDe2, QStringLiteral("W16"), QStringLiteral("vCOFINS"), 3, 15, 1, v(s.vCOFINS), QStringLiteral("COFINS dos serviços"));
            g.wCampo(tcDe2, QStringLiteral("W17"), QStringLiteral("vPISST"), 3, 15, 1, v(s.vPISST), QStringLiteral("PIS ST dos serviços"));
            g.wCampo(tcDe2, QStringLiteral("W18"), QStringLiteral("vCOFINSST"), 3, 15, 1, v(s.vCOFINSST),
                     QStringLiteral("COFINS ST dos serviços"));
            g.wGrupo(QStringLiteral("/ISSQNtot"));
        }
    }
    const TDescAcrEntr &d = t.DescAcrEntr;
    // Written in both modes, because the discount or surcharge on the subtotal is given by the
    // application. With neither of them positive the group is left out.
    if (pos(d.vDescSubtot) || pos(d.vAcresSubtot)) {
        g.wGrupo(QStringLiteral("DescAcrEntr"), QStringLiteral("W19"));
        g.wCampo(tcDe2, QStringLiteral("W20"), QStringLiteral("vDescSubtot"), 3, 15, 0, v(d.vDescSubtot),
                 QStringLiteral("Desconto sobre subtotal"));
        g.wCampo(tcDe2, QStringLiteral("W21"), QStringLiteral("vAcresSubtot"), 3, 15, 0, v(d.vAcresSubtot),
                 QStringLiteral("Acréscimo sobre subtotal"));
        g.wGrupo(QStringLiteral("/DescAcrEntr"));
    }
    g.wCampo(tcDe2, QStringLiteral("W22"), QStringLiteral("vCFeLei12741"), 3, 15, 1, v(t.vCFeLei12741),
             QStringLiteral("Valor aproximado dos tributos do CF-e"));
    g.wGrupo(QStringLiteral("/total"));
}

void TCFeW::GerarPagto()
{
    TGerador &g = m_gerador;
    const TMPCollection &p = m_cfe->Pagto;
    // More than ten payments raise an alert, but all of them are still written by the loop below.
    if (p.Count() > 10)
        g.wAlerta(QStringLiteral("WA02"), QStringLiteral("MP"), QStringLiteral("Meio de pagamento"),
                  QStringLiteral("Número de ocorrências maior que o máximo permitido - Máximo 10"));
    g.wGrupo(QStringLiteral("pgto"), QStringLiteral("WA01"));
    for (const TMPCollectionItem &mp : p) {
        g.wGrupo(QStringLiteral("MP"), QStringLiteral("WA02"));
        g.wCampo(tcStr, QStringLiteral("WA03"), QStringLiteral("cMP"), 2, 2, 0, CodigoMPToStr(mp.cMP), QStringLiteral("Meio de pagamento"));
        g.wCampo(tcDe2, QStringLiteral("WA04"), QStringLiteral("vMP"), 3, 15, 1, v(mp.vMP), QStringLiteral("Valor do meio de pagamento"));
        g.wCampo(tcInt, QStringLiteral("WA05"), QStringLiteral("cAdmC"), 3, 3, 0, mp.cAdmC, QStringLiteral("Credenciadora"));
        g.wGrupo(QStringLiteral("/MP"));
    }
    // The change is part of the complete document only.
    if (!m_apenasTagsAplicacao)
        g.wCampo(tcDe2, QStringLiteral("WA06"), QStringLiteral("vTroco"), 3, 15, 1, v(p.vTroco), QStringLiteral("Troco"));
    g.wGrupo(QStringLiteral("/pgto"));
}

void TCFeW::GerarInfAdic()
{
    TInfAdic &a = m_cfe->InfAdic;
    // Blanks alone do not count as complementary text, so the group is skipped when there are no
    // observations either.
    if (a.infCpl.trimmed().isEmpty() && a.obsFisco.Count() == 0)
        return;
    TGerador &g = m_gerador;
    g.wGrupo(QStringLiteral("infAdic"), QStringLiteral("Z01"));
    // Space removal is switched off for infCpl alone, so that the spacing of the free text is
    // kept. The option belongs to the shared generator and would otherwise stay off for the fields
    // written later, so the old value is put back both after the field and when writing it throws.
    const bool retirar = g.Opcoes().RetirarEspacos;
    g.Opcoes().RetirarEspacos = false;
    try {
        g.wCampo(tcStr, QStringLiteral("Z02"), QStringLiteral("infCpl"), 1, 5000, 0, a.infCpl,
                 QStringLiteral("Informações complementares"));
    } catch (...) {
        g.Opcoes().RetirarEspacos = retirar;
        throw;
    }
    g.Opcoes().RetirarEspacos = retirar;
    if (!m_apenasTagsAplicacao) {
        // Only the field IDs depend on the version: 0.07 gives Z03, Z04 and Z05, and 0.08 gives
        // ZA01, ZA02 and ZA03. The tags do not change.
        const bool v08 = Decimal::round(m_cfe->infCFe.versaoDadosEnt, 2) >= 0.08;
        const QString idLista = v08 ? QStringLiteral("ZA01") : QStringLiteral("Z03");
        const QString idItem = v08 ? QStringLiteral("ZA02") : QStringLiteral("Z04");
        const QString idTexto = v08 ? QStringLiteral("ZA03") : QStringLiteral("Z05");
        if (a.obsFisco.Count() > 10)
            g.wAlerta(idLista, QStringLiteral("obsFisco"), QStringLiteral("Observações de interesse do fisco"),
                      QStringLiteral("Número de ocorrências maior que o máximo permitido - Máximo 10"));
        for (const TobsFiscoCollectionItem &o : a.obsFisco) {
            // The trimmed name is what is written and what is measured. Length is counted before
            // escaping, so a name of 20 characters that includes "&" passes although its written
            // form is longer. Both checks run after the tag is written and only raise alerts.
            const QString x = o.xCampo.trimmed();
            g.wGrupo(QStringLiteral("obsFisco xCampo=\"%1\"").arg(satEscapaAtributo(x)), idItem);
            if (x.size() > 20)
                g.wAlerta(idItem, QStringLiteral("xCampo"), QStringLiteral("Identificação do Campo"), ERR_MSG_MAIOR);
            if (x.isEmpty())
                g.wAlerta(idItem, QStringLiteral("xCampo"), QStringLiteral("Identificação do Campo"), ERR_MSG_VAZIO);
            g.wCampo(tcStr, idTexto, QStringLiteral("xTexto"), 1, 60, 1, o.xTexto, QStringLiteral("Conteúdo do Campo"));
            g.wGrupo(QStringLiteral("/obsFisco"));
        }
    }
    g.wGrupo(QStringLiteral("/infAdic"));
}
