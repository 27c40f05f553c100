/*
 * Writes the XML text of an NF-e or NFC-e from a TNFe model into a TGerador, gathering problems as
 * alerts while the writing goes on. GerarXml settles the access key first, because the Id
 * attribute, cNF and cDV are taken from it, then lets GerarInfNFe call one method per layout group
 * in document order. The generator as it stands after infNFe is kept, so GerarXmlAposInfNFe can
 * redo the supplement, signature and protocol without rebuilding the items. The model's layout
 * version steers tags, widths and groups throughout. The model is also written to: key, numeric
 * code, check digit, recipient indicator, item tax codes and signature URI may change.
 */
#include "nfe/xml/fdocNFeW.h"

#include "dfe/VURiDFeUtil.h"
#include "platform/Exception.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>

#include <string>

namespace {

// Declared on NFe as well as on the nfeProc envelope, so that NFe carries its own namespace
// whether or not the envelope is written around it.
const QString kNamespaceNFe = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
// Takes the place of the recipient's name in GerarDest for any environment other than production;
// the model keeps the real name.
const QString kHomologacaoDest = QStringLiteral("NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
// Takes the place of the description of item number 1 on a model 65 document in the test
// environment; see GerarDetProd.
const QString kHomologacaoProd = QStringLiteral("NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
// Ends in a space because wLimite appends the maximum directly, as in "... Máximo 500".
const QString kMaxOcorrencias = QStringLiteral("Número de ocorrências maior que o máximo permitido - Máximo ");

// Field descriptions used in more than one spot. Where a field is written and then checked, the
// same text goes to wCampo and to wAlerta, so both name the field alike. A wording changed here
// changes in every alert that uses the constant.
const QString DSC_CUF = QStringLiteral("Código do UF (Unidade da Federação)");
const QString DSC_MOD = QStringLiteral("Modelo");
const QString DSC_SERIE = QStringLiteral("Série do Documento Fiscal");
const QString DSC_NNF = QStringLiteral("Número do Documento Fiscal");
const QString DSC_AAMM = QStringLiteral("Ano e Mês");
const QString DSC_XLGR = QStringLiteral("Logradouro");
const QString DSC_NRO = QStringLiteral("Número");
const QString DSC_XCPL = QStringLiteral("Complemento (Endereço)");
const QString DSC_XBAIRRO = QStringLiteral("Bairro");
const QString DSC_CMUN = QStringLiteral("Código do Município");
const QString DSC_XMUN = QStringLiteral("Nome do Município");
const QString DSC_UF = QStringLiteral("Sigla da UF");
const QString DSC_FONE = QStringLiteral("Telefone");
const QString DSC_IE = QStringLiteral("Inscrição Estadual");
const QString DSC_CNPJ = QStringLiteral("CNPJ(MF)");
const QString DSC_VBC = QStringLiteral("Valor da BC do ICMS");
const QString DSC_QBCPROD = QStringLiteral("BC da CIDE");
const QString DSC_VALIQPROD = QStringLiteral("Valor da alíquota (em reais)");
const QString DSC_CST = QStringLiteral("Código da situação tributária");
const QString DSC_PLACA = QStringLiteral("Placa do Veículo");
const QString DSC_RNTC = QStringLiteral("Registro Nacional de Transportador de Carga (ANTT)");
const QString DSC_NITEM = QStringLiteral("Numero do item");
const QString DSC_VSERV =
    QStringLiteral("Valor total dos Serviços sob não incidência ou não Tributados pelo ICMS  / Valor do Serviço");
const QString DSC_NDRAW = QStringLiteral("Número do Drawback");
const QString DSC_UFCONS = QStringLiteral("Sigla da UF de consumo");
const QString DSC_CFOP = QStringLiteral("CFOP");
const QString DSC_CMUNFG = QStringLiteral("Código do Município FG");
const QString DSC_XPED = QStringLiteral("Pedido");
const QString DSC_NSERIE = QStringLiteral("Número de série");
const QString DSC_NLOTE = QStringLiteral("Número do Lote do medicamento");
const QString DSC_QLOTE = QStringLiteral("Quantidade de produto no Lote do medicamento");
const QString DSC_DFAB = QStringLiteral("Data de fabricação");
const QString DSC_DVAL = QStringLiteral("Data de validade");
const QString DSC_VDEDUCAO = QStringLiteral("Valor da Dedução");
const QString DSC_VOUTRODED = QStringLiteral("Valor Outras Deduções");
const QString DSC_VDESCINCOND = QStringLiteral("Valor Desconto Incondicionado");
const QString DSC_VDESCCOND = QStringLiteral("Valor Desconto Condicionado");
const QString DSC_VISSRET = QStringLiteral("Valor Retenção ISS");
const QString DSC_VPIS = QStringLiteral("Valor do PIS");
const QString DSC_VCOFINS = QStringLiteral("Valor do COFINS");
const QString DSC_CHAVE_REF = QStringLiteral("Chave de acesso das NF-e referenciadas");
const QString DSC_VDESC = QStringLiteral("Valor do desconto");
const QString DSC_XLOC = QStringLiteral("Local onde ocorrerá o embarque dos produtos");
const QString DSC_UFEMBARQ = QStringLiteral("Sigla da UF onde ocorrerá o embarque dos produtos");

// Hands a dec4 to wCampo, whose value is a QVariant, as a double. The number of decimals is not
// decided here: it follows from the field type passed beside the value, such as tcDe2 for amounts
// and tcDe4 for quantities.
QVariant dv(dec4 c)
{
    return c.toDouble();
}

// A text over a literal's own characters: no copy for the ids and tags written for every item.
QString literal(const char16_t *s)
{
    // fromRawData keeps a pointer to the characters and does not own them, so s must outlive the
    // QString and its shared copies. The u"..." literals passed by GerarDetImpostoICMS live as
    // long as the program; a temporary buffer would leave the text dangling. The length is counted
    // up to the terminating zero.
    return QString::fromRawData(reinterpret_cast<const QChar *>(s), qsizetype(std::char_traits<char16_t>::length(s)));
}

// Strictly above zero: zero and negative amounts both count as not given. Most optional groups are
// opened by this test, so a group whose amounts are all negative is left out just like one whose
// amounts are all zero.
bool positivo(dec4 c)
{
    return c > dec4();
}

// Text made up of spaces counts as empty here, unlike with isEmpty. Groups that hang on a text
// field use this test, so a field padded with blanks does not open a group.
bool branco(const QString &s)
{
    return s.trimmed().isEmpty();
}

// Rightmost digits of a non-negative number, zero-filled to the width.
QString zeros(qint64 n, int largura)
{
    // A negative number comes out with its sign, neither filled nor cut, so the result may miss
    // the width. chaveLayout1 refuses negative parts beforehand for this reason.
    if (n < 0)
        return QString::number(n);
    // Fills on the left, then cuts on the left: zeros(7, 3) gives "007", and zeros(1234567890, 9)
    // gives "234567890". A number too wide for its field loses its leading digits without notice.
    return QString::number(n).rightJustified(largura, QLatin1Char('0')).right(largura);
}

// Reads a whole text as an integer, outer spaces aside: " 012 " gives 12. An empty text, one with
// other characters such as "12a", or one beyond the range of int gives 0, and the caller cannot
// tell that from a real zero.
int textoParaInteiro(const QString &s)
{
    bool ok = false;
    const int n = s.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// Key of the layouts before 2.00: no emission type, a nine-digit numeric code.
bool chaveLayout1(QString &chave, int cUF, int cNF, const QString &documento, const QDate &data, int nNF, int serie,
                  int modelo)
{
    // Emptied before the checks, so a refusal leaves no key from an earlier call in the caller's
    // variable.
    chave.clear();
    // An invalid date has no year and month for the AAMM part, and a negative number would bring a
    // minus sign into the digits through zeros. cNF is not tested here because its zero and
    // negative values have meanings of their own below.
    if (!data.isValid() || cUF < 0 || nNF < 0 || serie < 0 || modelo < 0)
        return false;
    // 0 asks for a random code from 1 to 999999998 (the upper bound of bounded is exclusive), -1
    // for one made from nNF, and any other negative value becomes 0. The parameter is a copy:
    // GerarXml reads the code that was chosen back out of the finished key.
    if (cNF == 0)
        cNF = int(QRandomGenerator::system()->bounded(1, 999999999));
    else if (cNF == -1)
        cNF = GeraCodigoNumerico(nNF);
    else if (cNF < 0)
        cNF = 0;
    // The last two digits of the year and the month: March 2009 gives "2009", of which "09" is
    // kept, then "03", so "0903".
    const QString aamm = zeros(data.year(), 4).mid(2, 2) + zeros(data.month(), 2);
    // After the letters NFe come 2 + 4 + 14 + 2 + 3 + 9 + 9 = 43 digits, and the check digit makes
    // 44. The document's digits are filled with zeros on the right: a CPF of 11 digits takes three
    // trailing zeros to reach 14. The order of the parts is fixed, since readers of the key cut it
    // by position.
    const QString base = QStringLiteral("NFe") + zeros(cUF, 2) + aamm +
                         (ExtraiDigitos(documento) + QString(14, QLatin1Char('0'))).left(14) + zeros(modelo, 2) +
                         zeros(serie, 3) + zeros(nNF, 9) + zeros(cNF, 9);
    // This local hides the function dv for the rest of the method. When CalculaDigitoChave refuses
    // the base, chave is still empty and the caller gets false.
    int dv = 0;
    if (!CalculaDigitoChave(dv, base))
        return false;
    chave = base + QString::number(dv);
    return true;
}

} // namespace

// Keeps a pointer to the caller's model and makes no copy, so AOwner must outlive the writer.
// Changes made to the model between two calls show in the next generation, and generation itself
// writes some fields back into it.
TNFeW::TNFeW(TNFe &AOwner) : m_nfe(&AOwner)
{
    m_gerador.FIgnorarTagNivel = QStringLiteral("|?xml version|NFe xmlns|infNFe versao|obsCont|obsFisco|");
}

// Read from the model at each call and not stored, so a version changed on the model takes effect
// at once in the version tests. Usar_tcDe4 is the exception: it is set once per GerarXml.
double TNFeW::Versao() const
{
    return m_nfe->infNFe.Versao();
}

bool TNFeW::VersaoMin(double v) const
{
    // Versions are doubles, so a hair of tolerance keeps 3.10 from failing against 3.10 through
    // rounding, while 3.00 still fails it. Code that wants strictly later than a version adds the
    // same tolerance on the other side, as in Versao() > 4.00 + 1e-9.
    return Versao() >= v - 1e-9;
}

// Writes a percentage in the form of the layout: tcDe4 with up to 7 characters from 3.10 on, tcDe2
// with up to 5 before. Usar_tcDe4 is set by GerarXml, which must run first. Percentages that keep
// two decimals in the later layouts too, such as pICMSInter, go to wCampo directly instead.
void TNFeW::wTaxa(const QString &ID, const QString &TAG, int ocorrencias, dec4 valor, const QString &Descricao)
{
    if (Usar_tcDe4)
        m_gerador.wCampo(tcDe4, ID, TAG, 1, 7, ocorrencias, dv(valor), Descricao);
    else
        m_gerador.wCampo(tcDe2, ID, TAG, 1, 5, ocorrencias, dv(valor), Descricao);
}

// Writes a money amount, tcDe2 with up to 15 characters in all layouts. As in wCampo, ocorrencias
// is 1 for a field the layout requires and 0 for an optional one.
void TNFeW::wValor(const QString &ID, const QString &TAG, int ocorrencias, dec4 valor, const QString &Descricao)
{
    m_gerador.wCampo(tcDe2, ID, TAG, 1, 15, ocorrencias, dv(valor), Descricao);
}

// Reports a collection that is too long but cuts nothing: the callers write all its entries. With
// a maximum of 500, 500 entries pass and 501 raise one alert, which is enough to make GerarXml
// return false.
void TNFeW::wLimite(int quantidade, int maximo, const QString &ID, const QString &TAG, const QString &Descricao)
{
    if (quantidade > maximo)
        m_gerador.wAlerta(ID, TAG, Descricao, kMaxOcorrencias + QString::number(maximo));
}

// Local date and time followed by the offset of the issuer's state, found from Ide.cUF and the
// date itself, so the machine's own zone is not what decides. The 19 characters of date and time
// and the 6 of an offset such as -03:00 make the 25 that GerarIde asks for.
QString TNFeW::DataHoraComFuso(const QDateTime &dh) const
{
    return FormataDataHoraXML(dh) + RetornaFusoHorario(CodigoUFToUF(m_nfe->Ide.cUF), dh, m_timeZone);
}

// Builds the whole document anew. The result tells whether the alert list stayed empty; the text
// is in the generator in either case, so a caller that gets false can still look at what was
// written. Besides the text, the model's ID, cDV and cNF are renewed here.
bool TNFeW::GerarXml()
{
    TNFe &n = *m_nfe;
    TGerador &g = m_gerador;
    // The alerts decide the return value, so those of an earlier run must go first.
    g.ListaDeAlertas().clear();
    // Has to be set before the first wTaxa. GerarXmlAposInfNFe does not set it again, as the part
    // it rewrites holds no percentages.
    Usar_tcDe4 = VersaoMin(3.10);

    // Access key; a tax agency's document carries the agency's CNPJ in it.
    const QString documento = n.Avulsa.CNPJ.isEmpty() ? n.Emit.CNPJCPF : n.Avulsa.CNPJ;
    QString chave;
    // From 2.00 on the emission type has a digit in the key and the numeric code has eight;
    // chaveLayout1 gives that digit to a ninth one of the code, so both forms come to 44 digits.
    // tpEmis is turned into its layout code first, since the enum's own number need not match it.
    const bool chaveOk =
        VersaoMin(2.00) ? GeraChaveAcesso(chave, n.Ide.cUF, n.Ide.cNF, documento, n.Ide.dEmi.date(),
                                          TipoEmissaoToStr(n.Ide.tpEmis).toInt(), n.Ide.nNF, n.Ide.serie, n.Ide.modelo)
                        : chaveLayout1(chave, n.Ide.cUF, n.Ide.cNF, documento, n.Ide.dEmi.date(), n.Ide.nNF,
                                       n.Ide.serie, n.Ide.modelo);
    // Without a key the document is still written, with an empty Id and an alert, so that the
    // remaining problems are reported in the same run. cDV and cNF then keep what the model held.
    if (!chaveOk) {
        chave.clear();
        g.wAlerta(QStringLiteral("A01"), QStringLiteral("infNFe"), QStringLiteral("Chave do DFe"),
                  QStringLiteral("Erro ao gerar a chave da NFe!"));
    }
    // Stored even when empty, so the ID of an earlier run or of a document that was read does not
    // stand in for a key that could not be made.
    n.infNFe.ID = chave;
    if (chaveOk) {
        // The requested cNF may have been a wish, such as 0 for a random code; what the key holds
        // is what must be written in ide. Storing it also keeps the key stable: a second run finds
        // the drawn code in the model and builds the same key while the other parts are unchanged.
        n.Ide.cDV = RetornaUltimoDigito(chave);
        n.Ide.cNF = ExtraiCodigoNumericoChave(chave, Versao());
    }

    // Text, tag level and indentation start from nothing, so one writer can generate more than
    // once without appending to its former output.
    g.ArquivoFormatoXML().clear();
    g.setTagNivel(QString());
    g.Opcoes().NivelIdentacao = 0;

    // A protocol number turns the output into nfeProc, with NFe inside it. gerarAposInfNFe makes
    // the same test again to write the closing tag, so nProt must not go from empty to filled, or
    // back, between GerarXml and a later GerarXmlAposInfNFe.
    const bool comProtocolo = !n.procNFe.nProt.isEmpty();
    if (comProtocolo)
        g.wGrupo(QStringLiteral("nfeProc ") + n.infNFe.VersaoStr() + QStringLiteral(" xmlns=\"") + kNamespaceNFe +
                 QLatin1Char('"'));
    g.wGrupo(QStringLiteral("NFe xmlns=\"") + kNamespaceNFe + QLatin1Char('"'));
    // The Id attribute is what the signature refers to; gerarAposInfNFe builds the signature's URI
    // from the same ID.
    g.wGrupo(QStringLiteral("infNFe ") + n.infNFe.VersaoStr() + QStringLiteral(" Id=\"") + n.infNFe.ID +
             QLatin1Char('"'));
    GerarInfNFe();
    g.wGrupo(QStringLiteral("/infNFe"));
    // Copies the generator with its text and alerts, before anything that follows infNFe is
    // written. The copy is what lets the closing part be redone as often as needed.
    m_aposInfNFe = g;
    m_temAposInfNFe = true;
    return gerarAposInfNFe();
}

// Rewrites what follows infNFe, for when the QR text, the signature or the protocol was filled in
// after GerarXml. Changes made inside infNFe since then do not show, because its text comes from
// the kept copy; those need GerarXml again.
bool TNFeW::GerarXmlAposInfNFe()
{
    // With no earlier GerarXml there is nothing to go on from, so the whole document is generated.
    if (!m_temAposInfNFe)
        return GerarXml();
    // Going back to the copy removes the former closing part and the alerts it raised, while the
    // alerts of infNFe stay. The copy itself is left untouched for the next call.
    m_gerador = m_aposInfNFe;
    return gerarAposInfNFe();
}

// The closing part shared by GerarXml and GerarXmlAposInfNFe: supplement, signature, end of NFe,
// then protocol and end of the envelope. It expects a generator that stands right after the
// closing of infNFe.
bool TNFeW::gerarAposInfNFe()
{
    TNFe &n = *m_nfe;
    TGerador &g = m_gerador;
    const bool comProtocolo = !n.procNFe.nProt.isEmpty();
    if (!n.infNFeSupl.qrCode.isEmpty())
        GerarInfNFeSupl();

    // Two separate tests, because a signature can be partly filled. With a digest but no
    // certificate both are false, so neither taSomenteSeAssinada nor taSomenteParaNaoAssinada
    // writes the group.
    const bool semValores = n.signature.DigestValue.isEmpty() && n.signature.SignatureValue.isEmpty() &&
                            n.signature.X509Certificate.isEmpty();
    const bool comValores = !n.signature.DigestValue.isEmpty() && !n.signature.SignatureValue.isEmpty() &&
                            !n.signature.X509Certificate.isEmpty();
    bool assinar = false;
    // taSempre writes the Signature group with whatever values it has, even empty ones;
    // taSomenteParaNaoAssinada writes it just when the three values are all missing, which leaves
    // an empty frame.
    switch (m_opcoes.GerarTagAssinatura) {
    case taSempre: assinar = true; break;
    case taNunca: assinar = false; break;
    case taSomenteSeAssinada: assinar = comValores; break;
    case taSomenteParaNaoAssinada: assinar = semValores; break;
    }
    if (assinar) {
        // The URI takes the digits of the ID, that is the key without its NFe prefix. It must be
        // set before GerarXML, and the indentation option is passed on too, because the
        // signature's text is put into this one as it stands.
        n.signature.URI = ExtraiDigitos(n.infNFe.ID);
        n.signature.Gerador().Opcoes().IdentarXML = g.Opcoes().IdentarXML;
        (void)n.signature.GerarXML();
        g.wTexto(n.signature.Gerador().ArquivoFormatoXML());
    }
    // The signature has to be inside NFe, and the protocol outside it but inside nfeProc, hence
    // the closing tag between the two.
    g.wGrupo(QStringLiteral("/NFe"));

    if (comProtocolo) {
        GerarProtNFe();
        g.wGrupo(QStringLiteral("/nfeProc"));
    }
    // Covers the alerts of infNFe as well as those raised here, since the list came along with the
    // generator.
    return g.ListaDeAlertas().isEmpty();
}

// Writes the authority's receipt for the document. The group is put together as one text, in the
// order of the layout, and not field by field through wCampo, so no length limits are passed for
// these values: they are repeated as they were received.
void TNFeW::GerarProtNFe()
{
    const TProcNFe &p = m_nfe->procNFe;
    // A missing date goes out as the zero date, which keeps the element present and in the form of
    // a date and time.
    QString recbto = p.dhRecbto.isValid() ? p.dhRecbto.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                                          : QStringLiteral("1899-12-30T00:00:00");
    // From 3.10 on dhRecbto carries the offset of the issuer's state, like the dates of GerarIde;
    // before that it is the bare 19 characters.
    if (VersaoMin(3.10))
        recbto += RetornaFusoHorario(CodigoUFToUF(m_nfe->Ide.cUF), p.dhRecbto, m_timeZone);
    // The authority's texts are escaped: an "&" in xMotivo would make the document malformed.
    m_gerador.wTexto(QStringLiteral("<protNFe ") + m_nfe->infNFe.VersaoStr() + QStringLiteral("><infProt><tpAmb>") +
                     TipoAmbienteToStr(p.tpAmb) + QStringLiteral("</tpAmb><verAplic>") + EscaparTextoXML(p.verAplic) +
                     QStringLiteral("</verAplic><chNFe>") + EscaparTextoXML(p.chNFe) +
                     QStringLiteral("</chNFe><dhRecbto>") + recbto + QStringLiteral("</dhRecbto><nProt>") +
                     EscaparTextoXML(p.nProt) + QStringLiteral("</nProt><digVal>") + EscaparTextoXML(p.digVal) +
                     QStringLiteral("</digVal><cStat>") + QString::number(p.cStat) +
                     QStringLiteral("</cStat><xMotivo>") + EscaparTextoXML(p.xMotivo) +
                     QStringLiteral("</xMotivo></infProt></protNFe>"));
}

// Calls the group methods in the order in which the schema lists the elements. The schema is a
// sequence, so swapping two calls would give a document that fails validation even with correct
// values. Groups whose condition is not tested here decide for themselves whether they have
// something to write.
void TNFeW::GerarInfNFe()
{
    const TNFe &n = *m_nfe;
    GerarIde();
    GerarEmit();
    // The same CNPJ takes the issuer's place in the access key, in GerarXml.
    if (!branco(n.Avulsa.CNPJ))
        GerarAvulsa();
    // An NFC-e may be sold to an unnamed buyer. Such a document has neither CNPJ/CPF nor foreign
    // identification and its address is not abroad; a name alone does not bring the group in.
    // Other models write dest in all cases, so missing data shows up as alerts.
    const bool semDest = n.Ide.modelo == 65 && n.Dest.CNPJCPF.isEmpty() && n.Dest.idEstrangeiro.isEmpty() &&
                         n.Dest.EnderDest.UF != QLatin1String("EX");
    if (!semDest)
        GerarDest();
    // The street stands for the whole address: pick-up and delivery places that have other fields
    // but no xLgr are left out.
    if (!branco(n.Retirada.xLgr))
        GerarRetirada();
    if (!branco(n.Entrega.xLgr))
        GerarEntrega();
    GerarAutXML();
    GerarDet();
    GerarTotal();
    GerarTransp();
    GerarCobr();
    // From 4.00 on every document, model 55 too, carries its payments.
    if (VersaoMin(4.00) || (VersaoMin(3.00) && n.Ide.modelo != 55))
        GerarPag();
    GerarInfAdic();
    GerarExporta();
    GerarCompra();
    GerarCana();
    GerarInfRespTec();
}

// ---- identification --------------------------------------------------------------------------

void TNFeW::GerarIde()
{
    // Opens the document with its identification. cNF and cDV are those GerarXml took from the
    // key, so this must run after the key is settled. Values that fail a check are written all the
    // same, followed by an alert, as in the other groups.
    TGerador &g = m_gerador;
    const TIde &ide = m_nfe->Ide;
    g.wGrupo(QStringLiteral("ide"), QStringLiteral("B01"));
    g.wCampo(tcInt, QStringLiteral("B02"), QStringLiteral("cUF"), 2, 2, 1, ide.cUF, DSC_CUF);
    if (!VerificaCodigoUF(ide.cUF))
        g.wAlerta(QStringLiteral("B02"), QStringLiteral("cUF"), DSC_CUF, ERR_MSG_INVALIDO);
    // The code has the width it has in the key: eight digits from 2.00 on, nine before. It is
    // written as zero-filled text so that leading zeros are not lost: 1234 goes out as "00001234".
    if (VersaoMin(2.00)) {
        g.wCampo(tcStr, QStringLiteral("B03"), QStringLiteral("cNF"), 8, 8, 1, zeros(ide.cNF, 8),
                 QStringLiteral("Número da Nota Fiscal Eletrônica"));
        // nNF may have nine digits and cNF has eight, so the number is reduced before the
        // comparison: for nNF 123456789 the forbidden code is 23456789.
        if (VersaoMin(4.00) && ide.cNF == ide.nNF % 100000000)
            g.wAlerta(QStringLiteral("B03"), QStringLiteral("cNF"), QStringLiteral("Código numérico da chave"),
                      QStringLiteral("igual ao número do documento (nNF)"));
    } else
        g.wCampo(tcStr, QStringLiteral("B03"), QStringLiteral("cNF"), 9, 9, 1, zeros(ide.cNF, 9),
                 QStringLiteral("Número da Nota Fiscal Eletrônica"));
    g.wCampo(tcStr, QStringLiteral("B04"), QStringLiteral("natOp"), 1, 60, 1, ide.natOp,
             QStringLiteral("Descrição da Natureza da Operação"));
    // From 4.00 on the indicator belongs to the payment; GerarPag writes it there and falls back
    // on this same ide.indPag.
    if (!VersaoMin(4.00))
        g.wCampo(tcStr, QStringLiteral("B05"), QStringLiteral("indPag"), 1, 1, 1, IndicadorPagamentoToStr(ide.indPag),
                 QStringLiteral("Indicador da forma de pagamento"));
    g.wCampo(tcInt, QStringLiteral("B06"), QStringLiteral("mod"), 2, 2, 1, ide.modelo, DSC_MOD);
    g.wCampo(tcInt, QStringLiteral("B07"), QStringLiteral("serie"), 1, 3, 1, ide.serie, DSC_SERIE);
    g.wCampo(tcInt, QStringLiteral("B08"), QStringLiteral("nNF"), 1, 9, 1, ide.nNF, DSC_NNF);
    // From 3.00 on date and time share one field with the offset; earlier layouts have a date
    // field and, for the departure, a separate hour.
    if (VersaoMin(3.00)) {
        g.wCampo(tcStr, QStringLiteral("B09"), QStringLiteral("dhEmi"), 25, 25, 1, DataHoraComFuso(ide.dEmi),
                 QStringLiteral("Data de emissão"));
        // The departure moment is written for model 55 and just when it is known; it is not
        // required, so its absence raises no alert.
        if (ide.modelo == 55 && ide.dSaiEnt.isValid())
            g.wCampo(tcStr, QStringLiteral("B10"), QStringLiteral("dhSaiEnt"), 25, 25, 0, DataHoraComFuso(ide.dSaiEnt),
                     QStringLiteral("Data de saída ou entrada da mercadoria/produto"));
    } else {
        // The date alone: the time held in dEmi has no field in these layouts.
        g.wCampo(tcDat, QStringLiteral("B09"), QStringLiteral("dEmi"), 10, 10, 1, ide.dEmi,
                 QStringLiteral("Data de emissão"));
        g.wCampo(tcDat, QStringLiteral("B10"), QStringLiteral("dSaiEnt"), 10, 10, 0, ide.dSaiEnt,
                 QStringLiteral("Data de saída ou entrada da mercadoria/produto"));
        // The hour has a meaning only beside its date, so it is written just when dSaiEnt is
        // valid.
        if (ide.dSaiEnt.isValid())
            g.wCampo(tcHor, QStringLiteral("B10a"), QStringLiteral("hSaiEnt"), 8, 8, 0, ide.hSaiEnt,
                     QStringLiteral("Hora de saída ou entrada da mercadoria/produto"));
    }
    g.wCampo(tcStr, QStringLiteral("B11"), QStringLiteral("tpNF"), 1, 1, 1, TipoNFeToStr(ide.tpNF),
             QStringLiteral("Tipo do Documento Fiscal"));
    if (VersaoMin(3.00))
        g.wCampo(tcStr, QStringLiteral("B11a"), QStringLiteral("idDest"), 1, 1, 1, DestinoOperacaoToStr(ide.idDest),
                 QStringLiteral("Destino da Operação"));
    g.wCampo(tcInt, QStringLiteral("B12"), QStringLiteral("cMunFG"), 7, 7, 1, ide.cMunFG, DSC_CMUNFG);
    if (!VerificaCodigoMunicipio(ide.cMunFG))
        g.wAlerta(QStringLiteral("B12"), QStringLiteral("cMunFG"), DSC_CMUNFG, ERR_MSG_INVALIDO);
    // Before 3.00 the referenced documents stand between cMunFG and tpImp; from 3.00 on they close
    // the ide group. The two conditions exclude each other, so the groups are written once.
    if (!VersaoMin(3.00))
        GerarIdeNFref();
    g.wCampo(tcStr, QStringLiteral("B21"), QStringLiteral("tpImp"), 1, 1, 1, TipoImpressaoToStr(ide.tpImp),
             QStringLiteral("Formato de Impressão do Documento Auxiliar"));
    g.wCampo(tcStr, QStringLiteral("B22"), QStringLiteral("tpEmis"), 1, 1, 1, TipoEmissaoToStr(ide.tpEmis),
             QStringLiteral("Forma de Emissão do DF-e"));
    g.wCampo(tcInt, QStringLiteral("B23"), QStringLiteral("cDV"), 1, 1, 1, ide.cDV, QStringLiteral("Digito Verificador"));
    g.wCampo(tcStr, QStringLiteral("B24"), QStringLiteral("tpAmb"), 1, 1, 1, TipoAmbienteToStr(ide.tpAmb),
             QStringLiteral("Identificação do Ambiente"));
    g.wCampo(tcStr, QStringLiteral("B25"), QStringLiteral("finNFe"), 1, 1, 1, FinalidadeNFeToStr(ide.finNFe),
             QStringLiteral("Finalidade de emissão da NFe"));
    // The final-consumer and presence indicators exist from 3.00 on and stand between finNFe and
    // procEmi.
    if (VersaoMin(3.00)) {
        g.wCampo(tcStr, QStringLiteral("B25a"), QStringLiteral("indFinal"), 1, 1, 1, ConsumidorFinalToStr(ide.indFinal),
                 QStringLiteral("Indicador de Operação com Consumidor Final"));
        g.wCampo(tcStr, QStringLiteral("B25b"), QStringLiteral("indPres"), 1, 1, 1, PresencaCompradorToStr(ide.indPres),
                 QStringLiteral("Indicador de Presença do Consumidor Final"));
    }
    g.wCampo(tcStr, QStringLiteral("B26"), QStringLiteral("procEmi"), 1, 1, 1, ProcessoEmissaoToStr(ide.procEmi),
             QStringLiteral("Processo de emissão do DF-e"));
    g.wCampo(tcStr, QStringLiteral("B27"), QStringLiteral("verProc"), 1, 20, 1, ide.verProc,
             QStringLiteral("Versão do Processo de emissão do DF-e"));
    // Date and reason of contingency go together: as soon as one of them is given both are written
    // as required, so that a missing half is reported and not silently dropped.
    if (ide.dhCont.isValid() || !ide.xJust.isEmpty()) {
        const QString dscCont = QStringLiteral("Data e Hora de entrada em contingencia");
        if (VersaoMin(3.00))
            g.wCampo(tcStr, QStringLiteral("B28"), QStringLiteral("dhCont"), 25, 25, 1, DataHoraComFuso(ide.dhCont),
                     dscCont);
        else
            g.wCampo(tcStr, QStringLiteral("B28"), QStringLiteral("dhCont"), 19, 19, 1, FormataDataHoraXML(ide.dhCont),
                     dscCont);
        // The zero date is no moment of entry into contingency.
        if (!ide.dhCont.isValid())
            g.wAlerta(QStringLiteral("B28"), QStringLiteral("dhCont"), dscCont, ERR_MSG_VAZIO);
        // The layout asks at least 15 characters of justification.
        g.wCampo(tcStr, QStringLiteral("B29"), QStringLiteral("xJust"), 15, 256, 1, ide.xJust,
                 QStringLiteral("Justificativa de entrada em contingencia"));
    }
    // The later place of NFref, the counterpart of the call before tpImp.
    if (VersaoMin(3.00))
        GerarIdeNFref();
    g.wGrupo(QStringLiteral("/ide"));
}

void TNFeW::GerarIdeNFref()
{
    // Writes one NFref per referenced document. Each kind is recognised by its main field: the
    // keys by not being empty, RefNF and RefNFP by a number above zero, RefECF by its nCOO text.
    TGerador &g = m_gerador;
    const TNFrefCollection &refs = m_nfe->Ide.NFref;
    for (int i = 0; i < refs.Count(); ++i) {
        const TNFrefCollectionItem &r = refs[i];
        g.wGrupo(QStringLiteral("NFref"), QStringLiteral("B12a"));
        // Counts the kinds that are filled in this entry. An entry with two kinds has both written
        // and then gets the alert below, so nothing the user gave disappears from the output.
        int tipos = 0;
        // The digits are taken out of the text, so a key typed with spaces or with its NFe prefix
        // still fills the 44 positions. The check that follows gets the text as the model holds
        // it.
        if (!r.refNFe.isEmpty()) {
            ++tipos;
            g.wCampo(tcEsp, QStringLiteral("B13"), QStringLiteral("refNFe"), 44, 44, 1, ExtraiDigitos(r.refNFe),
                     DSC_CHAVE_REF);
            if (!ValidaChaveAcesso(r.refNFe))
                g.wAlerta(QStringLiteral("B13"), QStringLiteral("refNFe"), DSC_CHAVE_REF, ERR_MSG_INVALIDO);
        }
        if (r.RefNF.nNF > 0) {
            ++tipos;
            GerarRefNF(r.RefNF);
        }
        if (r.RefNFP.nNF > 0) {
            ++tipos;
            GerarRefNFP(r.RefNFP);
        }
        if (!r.refCTe.isEmpty()) {
            ++tipos;
            const QString dsc = QStringLiteral("Chave de acesso do CT-e referenciado");
            g.wCampo(tcEsp, QStringLiteral("B20i"), QStringLiteral("refCTe"), 44, 44, 1, ExtraiDigitos(r.refCTe), dsc);
            if (!ValidaChaveAcesso(r.refCTe))
                g.wAlerta(QStringLiteral("B20i"), QStringLiteral("refCTe"), dsc, ERR_MSG_INVALIDO);
        }
        // nCOO is a text in the model, hence the test for empty where the other numbered documents
        // compare with zero.
        if (!r.RefECF.nCOO.isEmpty()) {
            ++tipos;
            GerarRefECF(r.RefECF);
        }
        // The layout lets each NFref hold exactly one referenced document.
        if (tipos != 1)
            g.wAlerta(QStringLiteral("B12a"), QStringLiteral("NFref"), QStringLiteral("Documento Fiscal Referenciado"),
                      tipos == 0 ? ERR_MSG_VAZIO
                                 : QStringLiteral("Informe somente um documento referenciado por grupo NFref"));
        g.wGrupo(QStringLiteral("/NFref"));
    }
    wLimite(refs.Count(), 500, QStringLiteral("B12a"), QStringLiteral("NFref"),
            QStringLiteral("Quantidade de Documento Fiscal"));
}

void TNFeW::GerarRefNF(const TRefNF &r)
{
    // Reference to a document without an access key, identified by its parts: state, period,
    // issuer, model, series and number. The caller has made sure that nNF is above zero.
    TGerador &g = m_gerador;
    g.wGrupo(QStringLiteral("refNF"), QStringLiteral("B14"));
    g.wCampo(tcInt, QStringLiteral("B15"), QStringLiteral("cUF"), 2, 2, 1, r.cUF, DSC_CUF);
    if (!VerificaCodigoUF(r.cUF))
        g.wAlerta(QStringLiteral("B15"), QStringLiteral("cUF"), DSC_CUF, ERR_MSG_INVALIDO);
    g.wCampo(tcEsp, QStringLiteral("B16"), QStringLiteral("AAMM"), 4, 4, 1, r.AAMM, DSC_AAMM);
    // AAMM is year then month, four digits: March 2009 is "0903".
    if (!ValidaAnoMes(r.AAMM))
        g.wAlerta(QStringLiteral("B16"), QStringLiteral("AAMM"), DSC_AAMM, QStringLiteral("Periodo inválido"));
    g.wCampoCNPJCPF(QStringLiteral("B17"), QStringLiteral("B17"), r.CNPJ, true, true);
    g.wCampo(tcInt, QStringLiteral("B18"), QStringLiteral("mod"), 2, 2, 1, r.modelo, DSC_MOD);
    // The accepted models differ between layouts, so the version goes along with the model number.
    if (!VerificaModeloNFReferenciada(r.modelo, Versao()))
        g.wAlerta(QStringLiteral("B18"), QStringLiteral("mod"), DSC_MOD, QStringLiteral("Modelo de documento inválido"));
    g.wCampo(tcInt, QStringLiteral("B19"), QStringLiteral("serie"), 1, 3, 1, r.serie, DSC_SERIE);
    g.wCampo(tcInt, QStringLiteral("B20"), QStringLiteral("nNF"), 1, 9, 1, r.nNF, DSC_NNF);
    g.wGrupo(QStringLiteral("/refNF"));
}

void TNFeW::GerarRefNFP(const TRefNFP &r)
{
    // Like GerarRefNF, but the issuer may be identified by CNPJ or CPF and is joined by its state
    // registration. The caller has made sure that nNF is above zero.
    TGerador &g = m_gerador;
    g.wGrupo(QStringLiteral("refNFP"), QStringLiteral("B20a"));
    g.wCampo(tcInt, QStringLiteral("B20b"), QStringLiteral("cUF"), 2, 2, 1, r.cUF, DSC_CUF);
    if (!VerificaCodigoUF(r.cUF))
        g.wAlerta(QStringLiteral("B20b"), QStringLiteral("cUF"), DSC_CUF, ERR_MSG_INVALIDO);
    g.wCampo(tcEsp, QStringLiteral("B20c"), QStringLiteral("AAMM"), 4, 4, 1, r.AAMM, DSC_AAMM);
    if (!ValidaAnoMes(r.AAMM))
        g.wAlerta(QStringLiteral("B20c"), QStringLiteral("AAMM"), DSC_AAMM, QStringLiteral("Periodo inválido"));
    g.wCampoCNPJCPF(QStringLiteral("B20d"), QStringLiteral("B20e"), r.CNPJCPF, true, true);
    g.wCampo(tcStr, QStringLiteral("B20f"), QStringLiteral("IE"), 1, 14, 1, r.IE, DSC_IE);
    // The model is a text in this record; when it is no number it is written as zero.
    g.wCampo(tcInt, QStringLiteral("B20f"), QStringLiteral("mod"), 2, 2, 1, textoParaInteiro(r.modelo), DSC_MOD);
    g.wCampo(tcInt, QStringLiteral("B20g"), QStringLiteral("serie"), 1, 3, 1, r.serie, DSC_SERIE);
    g.wCampo(tcInt, QStringLiteral("B20h"), QStringLiteral("nNF"), 1, 9, 1, r.nNF, DSC_NNF);
    g.wGrupo(QStringLiteral("/refNFP"));
}

void TNFeW::GerarRefECF(const TRefECF &r)
{
    // Reference to a receipt identified by the model and two counters. nECF and nCOO are texts in
    // the model and go out as integers with widths of 3 and 6; text that is no number becomes 0.
    // The caller has already seen that nCOO is not empty.
    TGerador &g = m_gerador;
    g.wGrupo(QStringLiteral("refECF"), QStringLiteral("B20j"));
    g.wCampo(tcStr, QStringLiteral("B20k"), QStringLiteral("mod"), 2, 2, 1, ECFModRefToStr(r.modelo), DSC_MOD);
    g.wCampo(tcInt, QStringLiteral("B20l"), QStringLiteral("nECF"), 3, 3, 1, textoParaInteiro(r.nECF),
             QStringLiteral("Número de ordem seqüencial do ECF"));
    g.wCampo(tcInt, QStringLiteral("B20m"), QStringLiteral("nCOO"), 6, 6, 1, textoParaInteiro(r.nCOO),
             QStringLiteral("Número do Contador de Ordem de Operação - COO"));
    g.wGrupo(QStringLiteral("/refECF"));
}

// ---- parties ---------------------------------------------------------------------------------

void TNFeW::AjustarMunicipioUF(int &cMun, QString &xMun, QString &UF, int cPais)
{
    // A country code other than 1058 makes the address foreign, and the layout's fixed values
    // replace municipality and state. Zero counts as foreign too, so a domestic address must have
    // 1058 filled in. The arguments are the callers' local copies, so the model keeps its own
    // texts.
    if (cPais != 1058) {
        cMun = 9999999;
        xMun = QStringLiteral("EXTERIOR");
        UF = QStringLiteral("EX");
    }
    // Comes after the replacement on purpose: ObterNomeMunicipio gives the name back unchanged for
    // 9999999, so EXTERIOR stands.
    xMun = ObterNomeMunicipio(xMun, UF, cMun);
}

QString TNFeW::ObterNomeMunicipio(const QString &xMun, const QString &xUF, int cMun)
{
    // Replaces the typed name by the one of the municipality table, if the option is on. Whatever
    // goes wrong on the way, such as an absent file or a code not listed, gives back the name as
    // typed and raises no alert.
    if (!m_opcoes.NormatizarMunicipios || cMun == 9999999)
        return xMun;
    // One file per state, named by the state's numeric code: for 35 it is MunIBGE-UF35.txt. The
    // path is joined without a separator, so PathArquivoMunicipios has to end with one or be
    // empty.
    QFile f(m_opcoes.PathArquivoMunicipios + QStringLiteral("MunIBGE-UF") + QString::number(RetornaCodigoUF(xUF)) +
            QStringLiteral(".txt"));
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return xMun;
    const QString codigo = QString::number(cMun);
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    // Takes the first line that contains the code at any position and still has text once the code
    // is removed: "3550308 São Paulo" gives "São Paulo". A line holding the code alone is passed
    // over. The file is opened and read again from its start at each call.
    while (!in.atEnd()) {
        QString linha = in.readLine();
        const int p = linha.indexOf(codigo);
        if (p < 0)
            continue;
        linha.remove(p, codigo.size());
        linha = linha.trimmed();
        if (!linha.isEmpty())
            return linha;
    }
    return xMun;
}

void TNFeW::GerarEmit()
{
    // Writes the issuer. Its CRT also matters beyond this group: GerarDetImpostoICMS chooses
    // between the CST and the CSOSN groups by it.
    TGerador &g = m_gerador;
    const TEmit &e = m_nfe->Emit;
    g.wGrupo(QStringLiteral("emit"), QStringLiteral("C01"));
    g.wCampoCNPJCPF(QStringLiteral("C02"), QStringLiteral("C02a"), e.CNPJCPF, true, true);
    g.wCampo(tcStr, QStringLiteral("C03"), QStringLiteral("xNome"), 2, 60, 1, e.xNome, QStringLiteral("Razão Social ou Nome"));
    g.wCampo(tcStr, QStringLiteral("C04"), QStringLiteral("xFant"), 1, 60, 0, e.xFant, QStringLiteral("Nome de Fantasia"));
    GerarEnderEmit();
    // ISENTO is a word the field accepts and must survive; other registrations lose their
    // punctuation, so "123.456" becomes "123456". The comparison is exact: lower case or padded
    // forms are reduced to their digits, which leaves nothing.
    const QString ie = e.IE == QLatin1String("ISENTO") ? e.IE : ExtraiDigitos(e.IE);
    g.wCampo(tcStr, QStringLiteral("C17"), QStringLiteral("IE"), 0, 14, 1, ie, DSC_IE);
    // Optional check, skipped for documents issued by the tax agency itself. The rules of a
    // registration differ by state, and the state used is the one of Ide.cUF, not the one in the
    // issuer's address.
    if (m_opcoes.ValidarInscricoes && m_nfe->Ide.procEmi != peAvulsaFisco) {
        if (e.IE.isEmpty())
            g.wAlerta(QStringLiteral("C17"), QStringLiteral("IE"), DSC_IE, ERR_MSG_VAZIO);
        else if (!VerificaIE(e.IE, CodigoUFToUF(m_nfe->Ide.cUF)))
            g.wAlerta(QStringLiteral("C17"), QStringLiteral("IE"), DSC_IE, ERR_MSG_INVALIDO);
    }
    g.wCampo(tcStr, QStringLiteral("C18"), QStringLiteral("IEST"), 2, 14, 0, e.IEST,
             QStringLiteral("Inscrição Estadual do Substituto tributário"));
    g.wCampo(tcStr, QStringLiteral("C19"), QStringLiteral("IM"), 1, 15, 0, e.IM, QStringLiteral("Inscrição Municipal"));
    // CNAE depends on the municipal registration: without IM it is not written, even if filled in.
    if (!e.IM.isEmpty())
        g.wCampo(tcStr, QStringLiteral("C20"), QStringLiteral("CNAE"), 7, 7, 0, e.CNAE,
                 QStringLiteral("Classificação Nacional de Atividades Econômicas"));
    // The tax regime exists in the layout from 2.00 on. Even where it is not written, the model's
    // CRT still decides the ICMS group of the items.
    if (VersaoMin(2.00))
        g.wCampo(tcStr, QStringLiteral("C21"), QStringLiteral("CRT"), 1, 1, 1, CRTToStr(e.CRT),
                 QStringLiteral("Código de Regime Tributário"));
    g.wGrupo(QStringLiteral("/emit"));
}

void TNFeW::GerarEnderEmit()
{
    TGerador &g = m_gerador;
    const TenderEmit &a = m_nfe->Emit.EnderEmit;
    // Copies, because AjustarMunicipioUF changes them in place; the model's address stays as the
    // user gave it. The checks below look at the adjusted values, which are the ones written.
    int cMun = a.cMun;
    QString xMun = a.xMun, UF = a.UF;
    AjustarMunicipioUF(cMun, xMun, UF, a.cPais);
    g.wGrupo(QStringLiteral("enderEmit"), QStringLiteral("C05"));
    g.wCampo(tcStr, QStringLiteral("C06"), QStringLiteral("xLgr"), 2, 60, 1, a.xLgr, DSC_XLGR);
    g.wCampo(tcStr, QStringLiteral("C07"), QStringLiteral("nro"), 1, 60, 1, AjustaNumeroEndereco(m_opcoes.AjustarTagNro, a.nro),
             DSC_NRO);
    g.wCampo(tcStr, QStringLiteral("C08"), QStringLiteral("xCpl"), 1, 60, 0, a.xCpl, DSC_XCPL);
    g.wCampo(tcStr, QStringLiteral("C09"), QStringLiteral("xBairro"), 2, 60, 1, a.xBairro, DSC_XBAIRRO);
    g.wCampo(tcInt, QStringLiteral("C10"), QStringLiteral("cMun"), 1, 7, 1, cMun, DSC_CMUN);
    if (!VerificaCodigoMunicipio(cMun))
        g.wAlerta(QStringLiteral("C10"), QStringLiteral("cMun"), DSC_CMUN, ERR_MSG_INVALIDO);
    g.wCampo(tcStr, QStringLiteral("C11"), QStringLiteral("xMun"), 2, 60, 1, xMun, DSC_XMUN);
    g.wCampo(tcStr, QStringLiteral("C12"), QStringLiteral("UF"), 2, 2, 1, UF, DSC_UF);
    if (!VerificaSiglaUF(UF))
        g.wAlerta(QStringLiteral("C12"), QStringLiteral("UF"), DSC_UF, ERR_MSG_INVALIDO);
    g.wCampo(tcInt, QStringLiteral("C13"), QStringLiteral("CEP"), 8, 8, 1, a.CEP, QStringLiteral("CEP"));
    // The issuer's country goes out as a constant; a.cPais serves just to steer AjustarMunicipioUF
    // above.
    g.wCampo(tcInt, QStringLiteral("C14"), QStringLiteral("cPais"), 4, 4, 0, 1058, QStringLiteral("Código do País"));
    g.wCampo(tcStr, QStringLiteral("C15"), QStringLiteral("xPais"), 1, 60, 0, a.xPais, QStringLiteral("Nome do País"));
    g.wCampo(tcStr, QStringLiteral("C16"), QStringLiteral("fone"), 6, 14, 0, ExtraiDigitos(a.fone), DSC_FONE);
    g.wGrupo(QStringLiteral("/enderEmit"));
}

void TNFeW::GerarAvulsa()
{
    // Data of the tax agency that issues the document on behalf of the sender, called when its
    // CNPJ is not blank. The revenue slip's number, date, amount and payment date are optional;
    // the agency, the agent and the office are required.
    TGerador &g = m_gerador;
    const TAvulsa &a = m_nfe->Avulsa;
    g.wGrupo(QStringLiteral("avulsa"), QStringLiteral("D01"));
    g.wCampo(tcStr, QStringLiteral("D02"), QStringLiteral("CNPJ"), 14, 14, 1, a.CNPJ, DSC_CNPJ);
    g.wCampo(tcStr, QStringLiteral("D03"), QStringLiteral("xOrgao"), 1, 60, 1, a.xOrgao, QStringLiteral("Orgão emitente"));
    g.wCampo(tcStr, QStringLiteral("D04"), QStringLiteral("matr"), 1, 60, 1, a.matr, QStringLiteral("Matrícula do agente"));
    g.wCampo(tcStr, QStringLiteral("D05"), QStringLiteral("xAgente"), 1, 60, 1, a.xAgente, QStringLiteral("Nome do agente"));
    g.wCampo(tcStr, QStringLiteral("D06"), QStringLiteral("fone"), 6, 14, 0, ExtraiDigitos(a.fone), DSC_FONE);
    g.wCampo(tcStr, QStringLiteral("D07"), QStringLiteral("UF"), 2, 2, 1, a.UF, DSC_UF);
    if (!VerificaSiglaUF(a.UF))
        g.wAlerta(QStringLiteral("D07"), QStringLiteral("UF"), DSC_UF, ERR_MSG_INVALIDO);
    g.wCampo(tcStr, QStringLiteral("D08"), QStringLiteral("nDAR"), 1, 60, 0, a.nDAR,
             QStringLiteral("Número do Documento Arrecadação de Receita"));
    g.wCampo(tcDat, QStringLiteral("D09"), QStringLiteral("dEmi"), 10, 10, 0, a.dEmi, QStringLiteral("Data de emissão"));
    wValor(QStringLiteral("D10"), QStringLiteral("vDAR"), 0, a.vDAR,
           QStringLiteral("Valor total constante no Documento de arrecadação de Receita"));
    g.wCampo(tcStr, QStringLiteral("D11"), QStringLiteral("repEmi"), 1, 60, 1, a.repEmi,
             QStringLiteral("Repartição Fiscal emitente"));
    g.wCampo(tcDat, QStringLiteral("D12"), QStringLiteral("dPag"), 10, 10, 0, a.dPag,
             QStringLiteral("Data de pagamento do Documento de Arrecadação"));
    g.wGrupo(QStringLiteral("/avulsa"));
}

void TNFeW::GerarDest()
{
    // Writes the recipient. It works on the model itself, not on a const reference, because the
    // indicator indIEDest is set for the older layouts.
    TGerador &g = m_gerador;
    TNFe &n = *m_nfe;
    TDest &d = n.Dest;
    // 1 for model 55, 0 otherwise: used as the number of occurrences, it makes document and name
    // required on an NF-e and optional on an NFC-e.
    const int m55 = n.Ide.modelo == 55 ? 1 : 0;
    g.wGrupo(QStringLiteral("dest"), QStringLiteral("E01"));
    // From 3.00 on a foreign buyer is written with idEstrangeiro in place of CNPJ/CPF. A country
    // known to be another than 1058 is enough: the tag is then written even without an
    // identification, which the minimum length of 0 allows. Country 0 means not told here and
    // leaves the choice to idEstrangeiro.
    if (VersaoMin(3.00) && (!d.idEstrangeiro.isEmpty() || (d.EnderDest.cPais != 0 && d.EnderDest.cPais != 1058)))
        g.wCampo(tcStr, QStringLiteral("E03a"), QStringLiteral("idEstrangeiro"), 0, 20, 1, d.idEstrangeiro,
                 QStringLiteral("Documento de Identificação do Estrangeiro"));
    else
        g.wCampoCNPJCPF(QStringLiteral("E02"), QStringLiteral("E03"), d.CNPJCPF, m55 == 1, true);
    // Outside production the layout's fixed text goes out in place of the name, which is left as
    // it was in the model.
    g.wCampo(tcStr, QStringLiteral("E04"), QStringLiteral("xNome"), 2, 60, m55,
             n.Ide.tpAmb == taProducao ? d.xNome : kHomologacaoDest, QStringLiteral("Razão Social ou Nome"));
    // Filled by GerarEnderDest with the state as written, which is EX for an address abroad. It
    // stays empty when the address is left out, and the check of the registration below then gets
    // an empty state.
    QString UFEnder;
    // Model 55 needs the address, so its gaps become alerts; on an NFC-e it is written if there is
    // a street.
    if (n.Ide.modelo == 55 || !d.EnderDest.xLgr.isEmpty())
        GerarEnderDest(UFEnder);
    // The indicator is a tag from 3.10 on. Before that the model's value is overwritten, so that
    // an inIsento left in the model cannot suppress the IE tag in the test that follows.
    if (VersaoMin(3.10))
        g.wCampo(tcStr, QStringLiteral("E16a"), QStringLiteral("indIEDest"), 1, 1, 1, IndIEDestToStr(d.indIEDest),
                 QStringLiteral("Indicador da IE do Destinatário"));
    else
        d.indIEDest = inContribuinte;
    // No IE for a recipient marked as exempt. From 3.00 on an empty IE also drops the tag, while
    // the earlier layouts want it present: at 2.00 an empty IE reaches wCampo with one required
    // occurrence and a minimum length of 0.
    if (d.indIEDest != inIsento && (!VersaoMin(3.00) || !d.IE.isEmpty())) {
        bool escrever = true;
        QString ie;
        if (d.IE == QLatin1String("ISENTO"))
            ie = d.IE;
        else if (!d.IE.isEmpty()) {
            ie = ExtraiDigitos(d.IE);
            // On an NFC-e an IE made up of spaces is not written, although it passed the test for
            // empty above.
            if (n.Ide.modelo == 65)
                escrever = !d.IE.trimmed().isEmpty();
        }
        if (escrever)
            g.wCampo(tcStr, QStringLiteral("E17"), QStringLiteral("IE"), 0, 14, 1, ie, DSC_IE);
        // Registrations are checked against the recipient's own state, not the issuer's. ISENTO
        // and an empty text have no digits to check.
        if (m_opcoes.ValidarInscricoes && !d.IE.isEmpty() && d.IE != QLatin1String("ISENTO") &&
            !VerificaIE(d.IE, UFEnder))
            g.wAlerta(QStringLiteral("E17"), QStringLiteral("IE"), DSC_IE, ERR_MSG_INVALIDO);
    }
    g.wCampo(tcStr, QStringLiteral("E18"), QStringLiteral("ISUF"), 8, 9, 0, d.ISUF, QStringLiteral("Inscrição na SUFRAMA"));
    if (m_opcoes.ValidarInscricoes && !d.ISUF.isEmpty() && !VerificaInscricaoSuframa(d.ISUF))
        g.wAlerta(QStringLiteral("E18"), QStringLiteral("ISUF"), QStringLiteral("Inscrição na SUFRAMA"), ERR_MSG_INVALIDO);
    g.wCampo(tcStr, QStringLiteral("E18a"), QStringLiteral("IM"), 1, 15, 0, d.IM, QStringLiteral("Inscrição Municipal"));
    g.wCampo(tcStr, QStringLiteral("E19"), QStringLiteral("email"), 1, 60, 0, d.Email, QStringLiteral("Endereço de Email"));
    g.wGrupo(QStringLiteral("/dest"));
}

void TNFeW::GerarEnderDest(QString &UFEnder)
{
    // Writes the recipient's address from adjusted copies and tells the caller, through UFEnder,
    // which state was used.
    TGerador &g = m_gerador;
    const TenderDest &a = m_nfe->Dest.EnderDest;
    int cMun = a.cMun;
    QString xMun = a.xMun, UF = a.UF;
    AjustarMunicipioUF(cMun, xMun, UF, a.cPais);
    // Taken after the adjustment and before the writing, so GerarDest checks the registration
    // against the state that is really in the document.
    UFEnder = UF;
    g.wGrupo(QStringLiteral("enderDest"), QStringLiteral("E05"));
    g.wCampo(tcStr, QStringLiteral("E06"), QStringLiteral("xLgr"), 2, 60, 1, a.xLgr, DSC_XLGR);
    g.wCampo(tcStr, QStringLiteral("E07"), QStringLiteral("nro"), 1, 60, 1, AjustaNumeroEndereco(m_opcoes.AjustarTagNro, a.nro),
             DSC_NRO);
    g.wCampo(tcStr, QStringLiteral("E08"), QStringLiteral("xCpl"), 1, 60, 0, a.xCpl, DSC_XCPL);
    g.wCampo(tcStr, QStringLiteral("E09"), QStringLiteral("xBairro"), 1, 60, 1, a.xBairro, DSC_XBAIRRO);
    g.wCampo(tcInt, QStringLiteral("E10"), QStringLiteral("cMun"), 1, 7, 1, cMun, DSC_CMUN);
    if (!VerificaCodigoMunicipio(cMun))
        g.wAlerta(QStringLiteral("E10"), QStringLiteral("cMun"), DSC_CMUN, ERR_MSG_INVALIDO);
    g.wCampo(tcStr, QStringLiteral("E11"), QStringLiteral("xMun"), 2, 60, 1, xMun, DSC_XMUN);
    g.wCampo(tcStr, QStringLiteral("E12"), QStringLiteral("UF"), 2, 2, 1, UF, DSC_UF);
    if (!VerificaSiglaUF(UF))
        g.wAlerta(QStringLiteral("E12"), QStringLiteral("UF"), DSC_UF, ERR_MSG_INVALIDO);
    g.wCampo(tcInt, QStringLiteral("E13"), QStringLiteral("CEP"), 8, 8, 0, a.CEP, QStringLiteral("CEP"));
    // The code is zero-filled to four digits, so 132 goes out as "0132". Zero means no country and
    // becomes an empty optional field, though the check that follows still raises an alert for it.
    g.wCampo(tcStr, QStringLiteral("E14"), QStringLiteral("cPais"), 1, 4, 0, a.cPais == 0 ? QString() : zeros(a.cPais, 4),
             QStringLiteral("Código do País"));
    // The kernel answers 1 only for a code of the country table (0 and -1 are codes outside it).
    if (VerificaCodigoPais(a.cPais) != 1)
        g.wAlerta(QStringLiteral("E14"), QStringLiteral("cPais"), QStringLiteral("Código do País"), ERR_MSG_INVALIDO);
    g.wCampo(tcStr, QStringLiteral("E15"), QStringLiteral("xPais"), 2, 60, 0, a.xPais, QStringLiteral("Nome do País"));
    g.wCampo(tcStr, QStringLiteral("E16"), QStringLiteral("fone"), 6, 14, 0, ExtraiDigitos(a.fone), DSC_FONE);
    g.wGrupo(QStringLiteral("/enderDest"));
}

void TNFeW::GerarRetirada()
{
    // Pick-up place, called when the street is not blank.
    TGerador &g = m_gerador;
    const TRetirada &r = m_nfe->Retirada;
    int cMun = r.cMun;
    QString xMun = r.xMun, UF = r.UF;
    // The record's own fields bring no country here, so the issuer's country decides whether the
    // place counts as abroad.
    AjustarMunicipioUF(cMun, xMun, UF, m_nfe->Emit.EnderEmit.cPais);
    g.wGrupo(QStringLiteral("retirada"), QStringLiteral("F01"));
    g.wCampoCNPJCPF(QStringLiteral("F02"), QStringLiteral("F02a"), r.CNPJCPF, true, false);
    g.wCampo(tcStr, QStringLiteral("F03"), QStringLiteral("xLgr"), 2, 60, 1, r.xLgr, DSC_XLGR);
    g.wCampo(tcStr, QStringLiteral("F04"), QStringLiteral("nro"), 1, 60, 1, AjustaNumeroEndereco(m_opcoes.AjustarTagNro, r.nro),
             DSC_NRO);
    g.wCampo(tcStr, QStringLiteral("F05"), QStringLiteral("xCpl"), 1, 60, 0, r.xCpl, DSC_XCPL);
    g.wCampo(tcStr, QStringLiteral("F06"), QStringLiteral("xBairro"), 1, 60, 1, r.xBairro, DSC_XBAIRRO);
    g.wCampo(tcInt, QStringLiteral("F07"), QStringLiteral("cMun"), 1, 7, 1, cMun, DSC_CMUN);
    if (!VerificaCodigoMunicipio(cMun))
        g.wAlerta(QStringLiteral("F07"), QStringLiteral("cMun"), DSC_CMUN, ERR_MSG_INVALIDO);
    g.wCampo(tcStr, QStringLiteral("F08"), QStringLiteral("xMun"), 2, 60, 1, xMun, DSC_XMUN);
    g.wCampo(tcStr, QStringLiteral("F09"), QStringLiteral("UF"), 2, 2, 1, UF, DSC_UF);
    if (!VerificaSiglaUF(UF))
        g.wAlerta(QStringLiteral("F09"), QStringLiteral("UF"), DSC_UF, ERR_MSG_INVALIDO);
    g.wGrupo(QStringLiteral("/retirada"));
}

void TNFeW::GerarEntrega()
{
    // Delivery place, called when the street is not blank. Unlike the pick-up place it does not go
    // through AjustarMunicipioUF: code, name and state are written as the model holds them, with
    // neither the values for an address abroad nor the names of the municipality table.
    TGerador &g = m_gerador;
    const TEntrega &r = m_nfe->Entrega;
    g.wGrupo(QStringLiteral("entrega"), QStringLiteral("G01"));
    g.wCampoCNPJCPF(QStringLiteral("G02"), QStringLiteral("G02a"), r.CNPJCPF, true, false);
    g.wCampo(tcStr, QStringLiteral("G03"), QStringLiteral("xLgr"), 2, 60, 1, r.xLgr, DSC_XLGR);
    g.wCampo(tcStr, QStringLiteral("G04"), QStringLiteral("nro"), 1, 60, 1, AjustaNumeroEndereco(m_opcoes.AjustarTagNro, r.nro),
             DSC_NRO);
    g.wCampo(tcStr, QStringLiteral("G05"), QStringLiteral("xCpl"), 1, 60, 0, r.xCpl, DSC_XCPL);
    g.wCampo(tcStr, QStringLiteral("G06"), QStringLiteral("xBairro"), 1, 60, 1, r.xBairro, DSC_XBAIRRO);
    g.wCampo(tcInt, QStringLiteral("G07"), QStringLiteral("cMun"), 1, 7, 1, r.cMun, DSC_CMUN);
    if (!VerificaCodigoMunicipio(r.cMun))
        g.wAlerta(QStringLiteral("G07"), QStringLiteral("cMun"), DSC_CMUN, ERR_MSG_INVALIDO);
    g.wCampo(tcStr, QStringLiteral("G08"), QStringLiteral("xMun"), 2, 60, 1, r.xMun, DSC_XMUN);
    g.wCampo(tcStr, QStringLiteral("G09"), QStringLiteral("UF"), 2, 2, 1, r.UF, DSC_UF);
    if (!VerificaSiglaUF(r.UF))
        g.wAlerta(QStringLiteral("G09"), QStringLiteral("UF"), DSC_UF, ERR_MSG_INVALIDO);
    g.wGrupo(QStringLiteral("/entrega"));
}

void TNFeW::GerarAutXML()
{
    // Persons allowed to fetch the XML, one group for each CNPJ or CPF. More than ten raise an
    // alert, but they are written.
    TGerador &g = m_gerador;
    const TautXMLCollection &a = m_nfe->autXML;
    for (int i = 0; i < a.Count(); ++i) {
        g.wGrupo(QStringLiteral("autXML"), QStringLiteral("G50"));
        g.wCampoCNPJCPF(QStringLiteral("G51"), QStringLiteral("G52"), a[i].CNPJCPF, true, true);
        g.wGrupo(QStringLiteral("/autXML"));
    }
    wLimite(a.Count(), 10, QStringLiteral("G50"), QStringLiteral("autXML"), QString());
}

// ---- items -----------------------------------------------------------------------------------

void TNFeW::GerarDet()
{
    // Writes the items one after the other: product, taxes, returned-goods tax, additional text.
    // The helpers get the index i in the collection and not the item number, which the user gives
    // and which need not follow the position.
    TGerador &g = m_gerador;
    const TDetCollection &det = m_nfe->Det;
    // Item numbers met so far. With items numbered 1, 2, 2 the third finds 2 in the set and gets
    // the alert; it is written nonetheless.
    QSet<int> numeros;
    for (int i = 0; i < det.Count(); ++i) {
        const int nItem = det[i].Prod.nItem;
        g.wGrupo(QStringLiteral("det nItem=\"") + QString::number(nItem) + QLatin1Char('"'), QStringLiteral("H01"));
        // The layout numbers items 1 to 990, each number once.
        if (nItem < 1 || nItem > 990)
            g.wAlerta(QStringLiteral("H02"), QStringLiteral("nItem"), DSC_NITEM,
                      ERR_MSG_INVALIDO + QStringLiteral(" [") + QString::number(nItem) + QLatin1Char(']'));
        else if (numeros.contains(nItem))
            g.wAlerta(QStringLiteral("H02"), QStringLiteral("nItem"), DSC_NITEM,
                      QStringLiteral("Número do item repetido [") + QString::number(nItem) + QLatin1Char(']'));
        // Numbers outside the range are stored too, which changes nothing: the range test comes
        // first and reports them each time.
        numeros.insert(nItem);
        GerarDetProd(i);
        GerarDetImposto(i);
        // The percentage returned opens the group; an IPI amount without it is not written.
        if (positivo(det[i].pDevol))
            GerarDetImpostoDevol(i);
        g.wCampo(tcStr, QStringLiteral("V01"), QStringLiteral("infAdProd"), 1, 500, 0, det[i].infAdProd,
                 QStringLiteral("Informações adicionais do Produto"));
        g.wGrupo(QStringLiteral("/det"));
    }
    wLimite(det.Count(), 990, QStringLiteral("H02"), QStringLiteral("nItem"), DSC_NITEM);
}

void TNFeW::GerarDetProd(int i)
{
    // Writes what is sold, in the order of the layout. The nested groups are called
    // unconditionally, apart from the lot tracing, which exists from 4.00 on, and each looks at
    // its own data to see whether it has something to write.
    TGerador &g = m_gerador;
    const TNFe &n = *m_nfe;
    const TProd &p = n.Det[i].Prod;
    g.wGrupo(QStringLiteral("prod"), QStringLiteral("I01"));
    g.wCampo(tcStr, QStringLiteral("I02"), QStringLiteral("cProd"), 1, 60, 1, p.cProd,
             QStringLiteral("Código do produto ou serviço"));
    g.wCampo(tcStr, QStringLiteral("I03"), QStringLiteral("cEAN"), 0, 14, 1, p.cEAN, QStringLiteral("Código de Barra do Item"));
    // The test looks at the item number and not at the position, so a document without an item 1
    // gets no replaced description.
    const bool homologacao65 = n.Ide.modelo == 65 && n.Ide.tpAmb == taHomologacao && p.nItem == 1;
    g.wCampo(tcStr, QStringLiteral("I04"), QStringLiteral("xProd"), 1, 120, 1, homologacao65 ? kHomologacaoProd : p.xProd,
             QStringLiteral("Descrição do Produto ou Serviço"));
    // NCM is required from 2.00 on and optional before.
    g.wCampo(tcStr, QStringLiteral("I05"), QStringLiteral("NCM"), 2, 8, VersaoMin(2.00) ? 1 : 0, p.NCM,
             QStringLiteral("Código NCM"));
    for (int k = 0; k < p.NVE.Count(); ++k)
        g.wCampo(tcStr, QStringLiteral("I05a"), QStringLiteral("NVE"), 6, 6, 0, p.NVE[k].NVE,
                 QStringLiteral("Nomenclatura de Valor Aduaneiro e Estatística"));
    wLimite(p.NVE.Count(), 8, QStringLiteral("I05a"), QStringLiteral("NVE"), DSC_NITEM);
    g.wCampo(tcStr, QStringLiteral("I05w"), QStringLiteral("CEST"), 7, 7, 0, ExtraiDigitos(p.CEST),
             QStringLiteral("Código Identificador da Substitução Tributária"));
    g.wCampo(tcStr, QStringLiteral("I06"), QStringLiteral("EXTIPI"), 2, 3, 0, p.EXTIPI, QStringLiteral("EX_TIPI"));
    g.wCampo(tcEsp, QStringLiteral("I08"), QStringLiteral("CFOP"), 4, 4, 1, ExtraiDigitos(p.CFOP), DSC_CFOP);
    g.wCampo(tcStr, QStringLiteral("I09"), QStringLiteral("uCom"), 1, 6, 1, p.uCom, QStringLiteral("Unidade Comercial"));
    g.wCampo(tcDe4, QStringLiteral("I10"), QStringLiteral("qCom"), 0, 15, 1, dv(p.qCom), QStringLiteral("Quantidade Comercial"));
    // The unit price has ten decimals from 2.00 on and four before, so that price times quantity
    // can come closer to vProd. The same holds for vUnTrib below.
    g.wCampo(VersaoMin(2.00) ? tcDe10 : tcDe4, QStringLiteral("I10a"), QStringLiteral("vUnCom"), 0, 21, 1, p.vUnCom,
             QStringLiteral("Valor Unitário de Comercialização"));
    g.wCampo(tcDe2, QStringLiteral("I11"), QStringLiteral("vProd"), 0, 15, 1, dv(p.vProd),
             QStringLiteral("Valor Total Bruto dos Produtos ou Serviços"));
    g.wCampo(tcStr, QStringLiteral("I12"), QStringLiteral("cEANTrib"), 0, 14, 1, p.cEANTrib,
             QStringLiteral("Código de Barra do Item Tributação"));
    g.wCampo(tcStr, QStringLiteral("I13"), QStringLiteral("uTrib"), 1, 6, 1, p.uTrib, QStringLiteral("Unidade Tributável"));
    g.wCampo(tcDe4, QStringLiteral("I14"), QStringLiteral("qTrib"), 0, 15, 1, dv(p.qTrib), QStringLiteral("Quantidade Tributável"));
    g.wCampo(VersaoMin(2.00) ? tcDe10 : tcDe4, QStringLiteral("I14a"), QStringLiteral("vUnTrib"), 0, 21, 1, p.vUnTrib,
             QStringLiteral("Valor unitário de Tributação"));
    g.wCampo(tcDe2, QStringLiteral("I15"), QStringLiteral("vFrete"), 0, 15, 0, dv(p.vFrete), QStringLiteral("Valor Total do Frete"));
    g.wCampo(tcDe2, QStringLiteral("I16"), QStringLiteral("vSeg"), 0, 15, 0, dv(p.vSeg), QStringLiteral("Valor Total do Seguro"));
    g.wCampo(tcDe2, QStringLiteral("I17"), QStringLiteral("vDesc"), 0, 15, 0, dv(p.vDesc), DSC_VDESC);
    g.wCampo(tcDe2, QStringLiteral("I17a"), QStringLiteral("vOutro"), 0, 15, 0, dv(p.vOutro),
             QStringLiteral("Outras Despesas Acessórias"));
    // Tells whether vProd of this item enters the document's total; the tag exists from 2.00 on.
    // GerarTotal does not look at it, since it writes the totals the model already has.
    if (VersaoMin(2.00))
        g.wCampo(tcStr, QStringLiteral("I17b"), QStringLiteral("indTot"), 1, 1, 1, IndicadorTotalToStr(p.IndTot),
                 QStringLiteral("Indicador de soma no total da NFe"));
    // Import and export data stand between indTot and xPed in the layout.
    GerarDetProdDI(i);
    GerarDetProdDetExport(i);
    g.wCampo(tcStr, QStringLiteral("I30"), QStringLiteral("xPed"), 1, 15, 0, p.xPed, DSC_XPED);
    g.wCampo(tcStr, QStringLiteral("I31"), QStringLiteral("nItemPed"), 6, 6, 0, ExtraiDigitos(p.nItemPed),
             QStringLiteral("Item do Pedido de Compra da DI – adição"));
    g.wCampo(tcStr, QStringLiteral("I70"), QStringLiteral("nFCI"), 36, 36, 0, p.nFCI, QStringLiteral("Número de Controle da FCI"));
    // From 4.00 on lots are described here for products in general; before that GerarDetProdMed
    // writes the same four fields for medicines.
    if (VersaoMin(4.00))
        GerarDetProdRastro(i);
    GerarDetProdVeicProd(i);
    GerarDetProdMed(i);
    GerarDetProdArma(i);
    GerarDetProdComb(i);
    g.wCampo(tcStr, QStringLiteral("L109"), QStringLiteral("nRECOPI"), 20, 20, 0, p.nRECOPI, QStringLiteral("Número do RECOPI"));
    // Checked just when given. The check is a separate step because wCampo is told a length, not
    // the rule of the number.
    if (!branco(p.nRECOPI) && !VerificaNumeroRECOPI(p.nRECOPI))
        g.wAlerta(QStringLiteral("L109"), QStringLiteral("nRECOPI"), QStringLiteral("Número do RECOPI"), ERR_MSG_INVALIDO);
    g.wGrupo(QStringLiteral("/prod"));
}

void TNFeW::GerarDetProdDI(int i)
{
    // Import declarations of an item, each with its additions. The nesting is two deep: a DI holds
    // one or more adi, and the limits are counted for each level.
    TGerador &g = m_gerador;
    const TDICollection &dis = m_nfe->Det[i].Prod.DI;
    // The number checks of declaration and drawback depend on a moment in time; they are given the
    // clock of m_timeZone.
    const DFeClock &relogio = m_timeZone.Clock();
    for (int k = 0; k < dis.Count(); ++k) {
        const TDICollectionItem &d = dis[k];
        g.wGrupo(QStringLiteral("DI"), QStringLiteral("I18"));
        const QString dscDI = QStringLiteral("Numero do Documento de Importação DI/DSI/DA");
        g.wCampo(tcStr, QStringLiteral("I19"), QStringLiteral("nDI"), 1, 12, 1, d.nDi, dscDI);
        // One tag serves two kinds of document, so the number is refused just when it is valid as
        // neither of them.
        if (!VerificaNumeroDI(d.nDi, relogio) && !VerificaNumeroDSI(d.nDi, relogio))
            g.wAlerta(QStringLiteral("I19"), QStringLiteral("nDI"), dscDI, ERR_MSG_INVALIDO);
        g.wCampo(tcDat, QStringLiteral("I20"), QStringLiteral("dDI"), 10, 10, 1, d.dDi,
                 QStringLiteral("Data de registro da DI/DSI/DA"));
        g.wCampo(tcStr, QStringLiteral("I21"), QStringLiteral("xLocDesemb"), 1, 60, 1, d.xLocDesemb,
                 QStringLiteral("Local de Desembaraço"));
        const QString dscUFD = QStringLiteral("Sigla da UF onde ocorreu o Desembaraço Aduaneiro");
        g.wCampo(tcStr, QStringLiteral("I22"), QStringLiteral("UFDesemb"), 2, 2, 1, d.UFDesemb, dscUFD);
        if (!VerificaSiglaUF(d.UFDesemb))
            g.wAlerta(QStringLiteral("I22"), QStringLiteral("UFDesemb"), dscUFD, ERR_MSG_INVALIDO);
        g.wCampo(tcDat, QStringLiteral("I23"), QStringLiteral("dDesemb"), 10, 10, 1, d.dDesemb,
                 QStringLiteral("Data do Desembaraço Aduaneiro"));
        if (VersaoMin(3.00)) {
            // The layout's codes run from 1 to 12: one or two characters.
            g.wCampo(tcStr, QStringLiteral("I23a"), QStringLiteral("tpViaTransp"), 1, 2, 1,
                     TipoViaTranspToStr(d.tpViaTransp), QStringLiteral("Via de Transporte Internacional"));
            // The freight surcharge is required for sea transport, zero or not, and optional for
            // other ways.
            g.wCampo(tcDe2, QStringLiteral("I23b"), QStringLiteral("vAFRMM"), 0, 15,
                     d.tpViaTransp == tvMaritima ? 1 : 0, dv(d.vAFRMM), QStringLiteral("Valor da AFRMM"));
            g.wCampo(tcStr, QStringLiteral("I23c"), QStringLiteral("tpIntermedio"), 1, 1, 1,
                     TipoIntermedioToStr(d.tpIntermedio), QStringLiteral("Forma de Importação"));
            // CNPJ and state of the party on whose behalf the goods were imported. Both are
            // optional, so the state is checked only if it is filled in.
            g.wCampo(tcStr, QStringLiteral("I23d"), QStringLiteral("CNPJ"), 14, 14, 0, d.CNPJ, DSC_CNPJ);
            g.wCampo(tcStr, QStringLiteral("I23e"), QStringLiteral("UFTerceiro"), 2, 2, 0, d.UFTerceiro, DSC_UF);
            if (!d.UFTerceiro.isEmpty() && !VerificaSiglaUF(d.UFTerceiro))
                g.wAlerta(QStringLiteral("I23e"), QStringLiteral("UFTerceiro"), DSC_UF, ERR_MSG_INVALIDO);
        }
        g.wCampo(tcStr, QStringLiteral("I24"), QStringLiteral("cExportador"), 1, 60, 1, d.cExportador,
                 QStringLiteral("Código do exportador"));
        for (int a = 0; a < d.adi.Count(); ++a) {
            const TAdiCollectionItem &ad = d.adi[a];
            g.wGrupo(QStringLiteral("adi"), QStringLiteral("I25"));
            g.wCampo(tcInt, QStringLiteral("I26"), QStringLiteral("nAdicao"), 1, 3, 1, ad.nAdicao,
                     QStringLiteral("Numero da Adição"));
            g.wCampo(tcInt, QStringLiteral("I27"), QStringLiteral("nSeqAdic"), 1, 3, 1, ad.nSeqAdi,
                     QStringLiteral("Numero seqüencial do item dentro da adição"));
            g.wCampo(tcStr, QStringLiteral("I28"), QStringLiteral("cFabricante"), 1, 60, 1, ad.cFabricante,
                     QStringLiteral("Fabricante"));
            g.wCampo(tcDe2, QStringLiteral("I29"), QStringLiteral("vDescDI"), 0, 15, 0, dv(ad.vDescDI),
                     QStringLiteral("Valor do desconto do item da DI – adição"));
            g.wCampo(tcStr, QStringLiteral("I29a"), QStringLiteral("nDraw"), 9, 11, 0, ad.nDraw, DSC_NDRAW);
            if (!branco(ad.nDraw) && !VerificaNumeroDrawback(ad.nDraw, relogio))
                g.wAlerta(QStringLiteral("I29a"), QStringLiteral("nDraw"), DSC_NDRAW, ERR_MSG_INVALIDO);
            g.wGrupo(QStringLiteral("/adi"));
        }
        // Inside the loop, since the maximum of additions holds for one declaration; the call
        // after the loop counts the declarations of the item.
        wLimite(d.adi.Count(), 100, QStringLiteral("I25"), QStringLiteral("adi"), DSC_NITEM);
        g.wGrupo(QStringLiteral("/DI"));
    }
    wLimite(dis.Count(), 100, QStringLiteral("I18"), QStringLiteral("DI"), DSC_NITEM);
}

void TNFeW::GerarDetProdDetExport(int i)
{
    // Export data of an item. A detExport may hold just the drawback number, which is optional
    // too.
    TGerador &g = m_gerador;
    const TdetExportCollection &ex = m_nfe->Det[i].Prod.detExport;
    const DFeClock &relogio = m_timeZone.Clock();
    for (int k = 0; k < ex.Count(); ++k) {
        const TdetExportCollectionItem &e = ex[k];
        g.wGrupo(QStringLiteral("detExport"), QStringLiteral("I50"));
        g.wCampo(tcStr, QStringLiteral("I51"), QStringLiteral("nDraw"), 9, 11, 0, e.nDraw, DSC_NDRAW);
        if (!branco(e.nDraw) && !VerificaNumeroDrawback(e.nDraw, relogio))
            g.wAlerta(QStringLiteral("I51"), QStringLiteral("nDraw"), DSC_NDRAW, ERR_MSG_INVALIDO);
        // Indirect export is recognised by either the registration number or the key. Once the
        // group is open both are required and both are checked, so filling in one of them gives an
        // alert for the other.
        if (!e.nRE.isEmpty() || !e.chNFe.isEmpty()) {
            g.wGrupo(QStringLiteral("exportInd"), QStringLiteral("I52"));
            const QString dscRE = QStringLiteral("Número do Registro de Exportação");
            g.wCampo(tcStr, QStringLiteral("I53"), QStringLiteral("nRE"), 12, 12, 1, e.nRE, dscRE);
            if (!VerificaNumeroRE(e.nRE, relogio))
                g.wAlerta(QStringLiteral("I53"), QStringLiteral("nRE"), dscRE, ERR_MSG_INVALIDO);
            g.wCampo(tcEsp, QStringLiteral("I54"), QStringLiteral("chNFe"), 44, 44, 1, ExtraiDigitos(e.chNFe), DSC_CHAVE_REF);
            if (!ValidaChaveAcesso(e.chNFe))
                g.wAlerta(QStringLiteral("I54"), QStringLiteral("chNFe"), DSC_CHAVE_REF, ERR_MSG_INVALIDO);
            g.wCampo(tcDe4, QStringLiteral("I55"), QStringLiteral("qExport"), 0, 15, 1, dv(e.qExport),
                     QStringLiteral("Qtde Exportada"));
            g.wGrupo(QStringLiteral("/exportInd"));
        }
        g.wGrupo(QStringLiteral("/detExport"));
    }
    wLimite(ex.Count(), 500, QStringLiteral("I50"), QStringLiteral("detExport"), DSC_NITEM);
}

void TNFeW::GerarDetProdRastro(int i)
{
    // Lot tracing, called from 4.00 on. Lot, quantity and both dates are required once an entry
    // exists.
    TGerador &g = m_gerador;
    const TrastroCollection &r = m_nfe->Det[i].Prod.rastro;
    for (int k = 0; k < r.Count(); ++k) {
        g.wGrupo(QStringLiteral("rastro"), QStringLiteral("I80"));
        g.wCampo(tcStr, QStringLiteral("I81"), QStringLiteral("nLote"), 1, 20, 1, r[k].nLote, DSC_NLOTE);
        g.wCampo(tcDe3, QStringLiteral("I82"), QStringLiteral("qLote"), 0, 11, 1, dv(r[k].qLote), DSC_QLOTE);
        g.wCampo(tcDat, QStringLiteral("I83"), QStringLiteral("dFab"), 10, 10, 1, r[k].dFab, DSC_DFAB);
        g.wCampo(tcDat, QStringLiteral("I84"), QStringLiteral("dVal"), 10, 10, 1, r[k].dVal, DSC_DVAL);
        g.wGrupo(QStringLiteral("/rastro"));
    }
    wLimite(r.Count(), 500, QStringLiteral("I80"), QStringLiteral("rastro"), DSC_NITEM);
}

void TNFeW::GerarDetProdVeicProd(int i)
{
    TGerador &g = m_gerador;
    const TveicProd &v = m_nfe->Det[i].Prod.veicProd;
    // The chassis number stands for the whole record: without it the item is no new vehicle and
    // the group is left out.
    if (branco(v.chassi))
        return;
    // Two tags were renamed at 2.00, CM3 to cilin and CMKG to CMT, while their content stayed in
    // the same model fields; three more fields were added at the end.
    const bool v2 = VersaoMin(2.00);
    g.wGrupo(QStringLiteral("veicProd"), QStringLiteral("J01"));
    g.wCampo(tcStr, QStringLiteral("J02"), QStringLiteral("tpOp"), 1, 1, 1, TipoOperacaoToStr(v.tpOP),
             QStringLiteral("Tipo da operação"));
    g.wCampo(tcStr, QStringLiteral("J03"), QStringLiteral("chassi"), 17, 17, 1, v.chassi, QStringLiteral("Número do chassi"));
    g.wCampo(tcStr, QStringLiteral("J04"), QStringLiteral("cCor"), 4, 4, 1, v.cCor, QStringLiteral("Cor do Veículo"));
    g.wCampo(tcStr, QStringLiteral("J05"), QStringLiteral("xCor"), 1, 40, 1, v.xCor, QStringLiteral("Descrição da Cor"));
    g.wCampo(tcStr, QStringLiteral("J06"), QStringLiteral("pot"), 4, 4, 1, v.pot, QStringLiteral("Potência Motor"));
    g.wCampo(tcStr, QStringLiteral("J07"), v2 ? QStringLiteral("cilin") : QStringLiteral("CM3"), 4, 4, 1, v.Cilin,
             QStringLiteral("Cilindradas"));
    g.wCampo(tcStr, QStringLiteral("J08"), QStringLiteral("pesoL"), 0, 9, 1, v.pesoL, QStringLiteral("Peso Líquido (em kg)"));
    g.wCampo(tcStr, QStringLiteral("J09"), QStringLiteral("pesoB"), 0, 9, 1, v.pesoB, QStringLiteral("Peso Bruto (em kg)"));
    g.wCampo(tcStr, QStringLiteral("J10"), QStringLiteral("nSerie"), 0, 9, 1, v.nSerie, DSC_NSERIE);
    g.wCampo(tcStr, QStringLiteral("J11"), QStringLiteral("tpComb"), 2, 2, 1, v.tpComb, QStringLiteral("Tipo de combustível"));
    g.wCampo(tcStr, QStringLiteral("J12"), QStringLiteral("nMotor"), 0, 21, 1, v.nMotor, QStringLiteral("Número de Motor"));
    g.wCampo(tcStr, QStringLiteral("J13"), v2 ? QStringLiteral("CMT") : QStringLiteral("CMKG"), 9, 9, 1, v.CMT,
             QStringLiteral("Capacidade Máxima de Tração"));
    g.wCampo(tcStr, QStringLiteral("J14"), QStringLiteral("dist"), 0, 4, 1, v.dist, QStringLiteral("Distância entre os eixos"));
    g.wCampo(tcInt, QStringLiteral("J16"), QStringLiteral("anoMod"), 0, 4, 1, v.anoMod,
             QStringLiteral("Ano do Modelo de Fabricação"));
    g.wCampo(tcInt, QStringLiteral("J17"), QStringLiteral("anoFab"), 0, 4, 1, v.anoFab, QStringLiteral("Ano de Fabricação"));
    g.wCampo(tcStr, QStringLiteral("J18"), QStringLiteral("tpPint"), 0, 1, 1, v.tpPint, QStringLiteral("Tipo de Pintura"));
    g.wCampo(tcInt, QStringLiteral("J19"), QStringLiteral("tpVeic"), 0, 2, 1, v.tpVeic, QStringLiteral("Tipo de Veículo"));
    g.wCampo(tcInt, QStringLiteral("J20"), QStringLiteral("espVeic"), 0, 1, 1, v.espVeic, QStringLiteral("Espécie de veículo"));
    g.wCampo(tcStr, QStringLiteral("J21"), QStringLiteral("VIN"), 0, 1, 1, v.VIN, QStringLiteral("Condição do VIN"));
    g.wCampo(tcStr, QStringLiteral("J22"), QStringLiteral("condVeic"), 0, 1, 1, CondicaoVeiculoToStr(v.condVeic),
             QStringLiteral("Condições do Veículo"));
    g.wCampo(tcStr, QStringLiteral("J23"), QStringLiteral("cMod"), 0, 6, 1, v.cMod, QStringLiteral("Modelo do Veículo"));
    if (v2) {
        g.wCampo(tcStr, QStringLiteral("J24"), QStringLiteral("cCorDENATRAN"), 0, 2, 1, v.cCorDENATRAN,
                 QStringLiteral("Código da Cor DENATRAN"));
        g.wCampo(tcInt, QStringLiteral("J25"), QStringLiteral("lota"), 1, 3, 1, v.lota, QStringLiteral("Indicador de lotação"));
        g.wCampo(tcInt, QStringLiteral("J26"), QStringLiteral("tpRest"), 1, 1, 1, v.tpRest, QStringLiteral("Restrição"));
    }
    g.wGrupo(QStringLiteral("/veicProd"));
}

void TNFeW::GerarDetProdMed(int i)
{
    // Medicines. The maximum price is written in all layouts; what comes before it depends on the
    // version.
    TGerador &g = m_gerador;
    const TmedCollection &m = m_nfe->Det[i].Prod.med;
    for (int k = 0; k < m.Count(); ++k) {
        g.wGrupo(QStringLiteral("med"), QStringLiteral("K01"));
        // At 4.00 the product is named by its ANVISA code, the lot data having moved to rastro.
        // Callers that fill just med.nLote and its neighbours get no lot in a 4.00 document.
        if (VersaoMin(4.00)) {
            g.wCampo(tcStr, QStringLiteral("K01a"), QStringLiteral("cProdANVISA"), 13, 13, 1, m[k].cProdANVISA,
                     QStringLiteral("Código de Produto da ANVISA"));
        } else {
            g.wCampo(tcStr, QStringLiteral("K02"), QStringLiteral("nLote"), 1, 20, 1, m[k].nLote, DSC_NLOTE);
            g.wCampo(tcDe3, QStringLiteral("K03"), QStringLiteral("qLote"), 0, 11, 1, dv(m[k].qLote), DSC_QLOTE);
            g.wCampo(tcDat, QStringLiteral("K04"), QStringLiteral("dFab"), 10, 10, 1, m[k].dFab, DSC_DFAB);
            g.wCampo(tcDat, QStringLiteral("K05"), QStringLiteral("dVal"), 10, 10, 1, m[k].dVal, DSC_DVAL);
        }
        g.wCampo(tcDe2, QStringLiteral("K06"), QStringLiteral("vPMC"), 0, 15, 1, dv(m[k].vPMC),
                 QStringLiteral("Preço Máximo ao Consumidor"));
        g.wGrupo(QStringLiteral("/med"));
    }
    wLimite(m.Count(), 500, QStringLiteral("K01"), QStringLiteral("med"), DSC_NITEM);
}

void TNFeW::GerarDetProdArma(int i)
{
    // Weapons, one group for each, with the serial numbers of the weapon and of its barrel kept
    // apart.
    TGerador &g = m_gerador;
    const TarmaCollection &a = m_nfe->Det[i].Prod.arma;
    for (int k = 0; k < a.Count(); ++k) {
        g.wGrupo(QStringLiteral("arma"), QStringLiteral("L01"));
        g.wCampo(tcStr, QStringLiteral("L02"), QStringLiteral("tpArma"), 1, 1, 1, TipoArmaToStr(a[k].tpArma),
                 QStringLiteral("Indicador do tipo de arma de fogo"));
        g.wCampo(tcStr, QStringLiteral("L03"), QStringLiteral("nSerie"), 1, 15, 1, a[k].nSerie, DSC_NSERIE);
        g.wCampo(tcStr, QStringLiteral("L04"), QStringLiteral("nCano"), 1, 15, 1, a[k].nCano,
                 QStringLiteral("Numero de série do cano"));
        g.wCampo(tcStr, QStringLiteral("L05"), QStringLiteral("descr"), 1, 256, 1, a[k].descr,
                 QStringLiteral("Descrição completa"));
        g.wGrupo(QStringLiteral("/arma"));
    }
    wLimite(a.Count(), 500, QStringLiteral("L01"), QStringLiteral("arma"), DSC_NITEM);
}

void TNFeW::GerarCIDE(const TCIDE &c)
{
    // Fuel levy, written if one of its three figures is above zero; the other two are then written
    // as well, as zeros if need be. GerarDetProdComb calls this from both of its branches.
    if (!positivo(c.qBCProd) && !positivo(c.vAliqProd) && !positivo(c.vCIDE))
        return;
    TGerador &g = m_gerador;
    g.wGrupo(QStringLiteral("CIDE"), QStringLiteral("L105"));
    g.wCampo(tcDe4, QStringLiteral("L106"), QStringLiteral("qBCProd"), 1, 16, 1, dv(c.qBCProd), DSC_QBCPROD);
    g.wCampo(tcDe4, QStringLiteral("L107"), QStringLiteral("vAliqProd"), 1, 15, 1, dv(c.vAliqProd), DSC_VALIQPROD);
    g.wCampo(tcDe2, QStringLiteral("L108"), QStringLiteral("vCIDE"), 1, 15, 1, dv(c.vCIDE), QStringLiteral("Valor da CIDE"));
    g.wGrupo(QStringLiteral("/CIDE"));
}

void TNFeW::GerarDetProdComb(int i)
{
    TGerador &g = m_gerador;
    const TComb &c = m_nfe->Det[i].Prod.comb;
    // The ANP product code marks the item as fuel. Without it the other fuel fields are ignored.
    if (c.cProdANP <= 0)
        return;
    g.wGrupo(QStringLiteral("comb"), QStringLiteral("L01"));
    g.wCampo(tcInt, QStringLiteral("L102"), QStringLiteral("cProdANP"), 9, 9, 1, c.cProdANP,
             QStringLiteral("Código do produto ANP"));
    // The share of natural gas of the earlier layouts gives way at 4.00 to a required description
    // and the composition of the LPG; a document holds one set or the other.
    if (!VersaoMin(4.00)) {
        g.wCampo(tcDe4, QStringLiteral("L102a"), QStringLiteral("pMixGN"), 0, 6, 0, dv(c.pMixGN),
                 QStringLiteral("Percentual de Gás Natural"));
    } else {
        g.wCampo(tcStr, QStringLiteral("LA03"), QStringLiteral("descANP"), 2, 95, 1, c.descANP,
                 QStringLiteral("Descrição do produto conforme ANP"));
        g.wCampo(tcDe4, QStringLiteral("LA03a"), QStringLiteral("pGLP"), 1, 5, 0, dv(c.pGLP),
                 QStringLiteral("Percentual do GLP derivado do petróleo no produto GLP"));
        g.wCampo(tcDe4, QStringLiteral("LA03b"), QStringLiteral("pGNn"), 1, 5, 0, dv(c.pGNn),
                 QStringLiteral("Percentual de Gás Natural Nacional – GLGNn para o produto GLP"));
        g.wCampo(tcDe4, QStringLiteral("LA03c"), QStringLiteral("pGNi"), 1, 5, 0, dv(c.pGNi),
                 QStringLiteral("Percentual de Gás Natural Importado – GLGNi para o produto GLP"));
        g.wCampo(tcDe2, QStringLiteral("LA03d"), QStringLiteral("vPart"), 1, 15, 0, dv(c.vPart),
                 QStringLiteral("Valor de partida"));
    }
    if (!branco(c.CODIF))
        g.wCampo(tcEsp, QStringLiteral("L103"), QStringLiteral("CODIF"), 0, 21, 1, c.CODIF,
                 QStringLiteral("Código de autorização / registro do CODIF"));
    // Compared with zero and not with positivo, so a negative quantity is written as well.
    if (c.qTemp != dec4())
        g.wCampo(tcDe4, QStringLiteral("L104"), QStringLiteral("qTemp"), 1, 16, 1, dv(c.qTemp),
                 QStringLiteral("Quantidade de combustível faturada à temperatura ambiente."));
    // True when none of the eight ICMS amounts of the fuel record is above zero. It matters for
    // layouts before 2.00, where it chooses between the two forms below.
    const bool semICMS = !positivo(c.ICMS.vBCICMS) && !positivo(c.ICMS.vICMS) && !positivo(c.ICMS.vBCICMSST) &&
                         !positivo(c.ICMS.vICMSST) && !positivo(c.ICMSInter.vBCICMSSTDest) &&
                         !positivo(c.ICMSInter.vICMSSTDest) && !positivo(c.ICMSCons.vBCICMSSTCons) &&
                         !positivo(c.ICMSCons.vICMSSTCons);
    // From 2.00 on the state of consumption stands directly in comb and the ICMS amounts of this
    // record are not written. Before 2.00 a record without those amounts takes this form too,
    // while one with them takes the ICMSComb form, where the state goes inside ICMSCons.
    if (VersaoMin(2.00) || semICMS) {
        g.wCampo(tcStr, QStringLiteral("L120"), QStringLiteral("UFCons"), 2, 2, 1, c.UFcons, DSC_UFCONS);
        if (!VerificaSiglaUF(c.UFcons))
            g.wAlerta(QStringLiteral("L120"), QStringLiteral("UFcons"), DSC_UFCONS, ERR_MSG_INVALIDO);
        GerarCIDE(c.CIDE);
        // Pump readings, recognised by the nozzle number. The pump number is optional; nozzle,
        // tank and both readings are required.
        if (c.encerrante.nBico > 0) {
            const Tencerrante &e = c.encerrante;
            g.wGrupo(QStringLiteral("encerrante"), QStringLiteral("LA11"));
            g.wCampo(tcInt, QStringLiteral("LA12"), QStringLiteral("nBico"), 1, 3, 1, e.nBico,
                     QStringLiteral("Número de identificação do bico"));
            g.wCampo(tcInt, QStringLiteral("LA13"), QStringLiteral("nBomba"), 1, 3, 0, e.nBomba,
                     QStringLiteral("Número de identificação da bomba"));
            g.wCampo(tcInt, QStringLiteral("LA14"), QStringLiteral("nTanque"), 1, 3, 1, e.nTanque,
                     QStringLiteral("Número de identificação do tanque"));
            g.wCampo(tcDe3, QStringLiteral("LA15"), QStringLiteral("vEncIni"), 1, 15, 1, dv(e.vEncIni),
                     QStringLiteral("Valor do Encerrante no início do abastecimento"));
            g.wCampo(tcDe3, QStringLiteral("LA16"), QStringLiteral("vEncFin"), 1, 15, 1, dv(e.vEncFin),
                     QStringLiteral("Valor do Encerrante no final do abastecimento"));
            g.wGrupo(QStringLiteral("/encerrante"));
        }
    } else {
        // CIDE comes before ICMSComb in this form, and after UFCons in the other, so each branch
        // calls it at its own place.
        GerarCIDE(c.CIDE);
        g.wGrupo(QStringLiteral("ICMSComb"), QStringLiteral("L109"));
        g.wCampo(tcDe2, QStringLiteral("L110"), QStringLiteral("vBCICMS"), 1, 15, 1, dv(c.ICMS.vBCICMS),
                 QStringLiteral("BC do ICMS"));
        g.wCampo(tcDe2, QStringLiteral("L111"), QStringLiteral("vICMS"), 1, 15, 1, dv(c.ICMS.vICMS),
                 QStringLiteral("Valor do ICMS"));
        g.wCampo(tcDe2, QStringLiteral("L112"), QStringLiteral("vBCICMSST"), 1, 15, 1, dv(c.ICMS.vBCICMSST),
                 QStringLiteral("BC do ICMS ST retido"));
        g.wCampo(tcDe2, QStringLiteral("L113"), QStringLiteral("vICMSST"), 1, 15, 1, dv(c.ICMS.vICMSST),
                 QStringLiteral("Valor do ICMS Substituição Tributaria"));
        g.wGrupo(QStringLiteral("/ICMSComb"));
        // Opened by either amount; both are then written.
        if (positivo(c.ICMSInter.vBCICMSSTDest) || positivo(c.ICMSInter.vICMSSTDest)) {
            g.wGrupo(QStringLiteral("ICMSInter"), QStringLiteral("L114"));
            g.wCampo(tcDe2, QStringLiteral("L115"), QStringLiteral("vBCICMSSTDest"), 1, 15, 1,
                     dv(c.ICMSInter.vBCICMSSTDest), QStringLiteral("BC do ICMS ST da UF de destino"));
            g.wCampo(tcDe2, QStringLiteral("L116"), QStringLiteral("vICMSSTDest"), 1, 15, 1, dv(c.ICMSInter.vICMSSTDest),
                     QStringLiteral("Valor do ICMS Substituição Tributaria da UF de Destino"));
            g.wGrupo(QStringLiteral("/ICMSInter"));
        }
        // The state alone is enough to open this group, since it has no other place in this form.
        if (positivo(c.ICMSCons.vBCICMSSTCons) || positivo(c.ICMSCons.vICMSSTCons) || !branco(c.ICMSCons.UFcons)) {
            g.wGrupo(QStringLiteral("ICMSCons"), QStringLiteral("L117"));
            g.wCampo(tcDe2, QStringLiteral("L118"), QStringLiteral("vBCICMSSTCons"), 1, 15, 1,
                     dv(c.ICMSCons.vBCICMSSTCons), QStringLiteral("Valor do ICMS ST da UF de consumo"));
            g.wCampo(tcDe2, QStringLiteral("L119"), QStringLiteral("vICMSSTCons"), 1, 15, 1, dv(c.ICMSCons.vICMSSTCons),
                     QStringLiteral("Valor do ICMS Substituição Tributaria da UF de Consumo"));
            g.wCampo(tcStr, QStringLiteral("L120"), QStringLiteral("UFCons"), 2, 2, 1, c.ICMSCons.UFcons, DSC_UFCONS);
            if (!VerificaSiglaUF(c.ICMSCons.UFcons))
                g.wAlerta(QStringLiteral("L120"), QStringLiteral("UFcons"), DSC_UFCONS, ERR_MSG_INVALIDO);
            g.wGrupo(QStringLiteral("/ICMSCons"));
        }
    }
    g.wGrupo(QStringLiteral("/comb"));
}

// ---- taxes of an item ------------------------------------------------------------------------

void TNFeW::GerarDetImposto(int i)
{
    // Taxes of one item. Goods and services take different groups: an item has ICMS or ISSQN,
    // while PIS and COFINS follow for both.
    TGerador &g = m_gerador;
    const TImposto &imp = m_nfe->Det[i].Imposto;
    g.wGrupo(QStringLiteral("imposto"), QStringLiteral("M01"));
    g.wCampo(tcDe2, QStringLiteral("M02"), QStringLiteral("vTotTrib"), 1, 15, 0, dv(imp.vTotTrib),
             QStringLiteral("Valor Aproximado Total de Tributos"));
    // An item is a service if its ISSQN situation is set or, in layouts later than 3.00, if it has
    // a service-list code. The second test is needed because cSitTrib is no longer a tag there and
    // may be left empty by the caller.
    const bool servico = imp.ISSQN.cSitTrib != ISSQNcSitTribVazio ||
                         (Versao() > 3.00 + 1e-9 && !imp.ISSQN.cListServ.isEmpty());
    // From 3.00 on a service may also carry IPI, which then goes before ISSQN. Import tax belongs
    // to goods alone.
    if (servico) {
        if (VersaoMin(3.00))
            GerarDetImpostoIPI(i);
        GerarDetImpostoISSQN(i);
    } else {
        GerarDetImpostoICMS(i);
        GerarDetImpostoIPI(i);
        GerarDetImpostoII(i);
    }
    // The substitution groups follow directly after the contribution they belong to, as the schema
    // orders them.
    GerarDetImpostoPIS(i);
    GerarDetImpostoPISST(i);
    GerarDetImpostoCOFINS(i);
    GerarDetImpostoCOFINSST(i);
    // The share between the states opens the group. Rates or amounts for the destination state
    // without pICMSInterPart are not written.
    if (positivo(imp.ICMSUFDest.pICMSInterPart))
        GerarDetImpostoICMSUFDest(i);
    g.wGrupo(QStringLiteral("/imposto"));
}

namespace {

// Name of the inner ICMS group for a tax code. Codes 40, 41 and 50 share ICMS40, and the
// shared-state forms of 10 and 90 use ICMSPart. The retained form of 60 is ICMSST from 4.00 on and
// ICMS60 before, and the case for cstRep60 in GerarDetImpostoICMS has to make the same
// distinction. A code not listed gives an empty text, so the inner tag is then plain ICMS.
QString sufixoCST(TpcnCSTIcms cst, bool v400)
{
    switch (cst) {
    case cst00: return QStringLiteral("00");
    case cst10: return QStringLiteral("10");
    case cst20: return QStringLiteral("20");
    case cst30: return QStringLiteral("30");
    case cst40: case cst41: case cst50: return QStringLiteral("40");
    case cst51: return QStringLiteral("51");
    case cst60: return QStringLiteral("60");
    case cst70: return QStringLiteral("70");
    case cst80: return QStringLiteral("80");
    case cst81: return QStringLiteral("81");
    case cst90: return QStringLiteral("90");
    case cstPart10: case cstPart90: return QStringLiteral("Part");
    case cstRep41: return QStringLiteral("ST");
    case cstRep60: return v400 ? QStringLiteral("ST") : QStringLiteral("60");
    default: return QString();
    }
}

} // namespace

void TNFeW::GerarDetImpostoICMS(int i)
{
    // The small functions below write the recurring blocks of the layout; the cases further down
    // string them together. The order of the calls within a case is the order of the tags in that
    // group, which is why blocks that look alike are not merged. c is the model's own record, and
    // its CST may be changed here.
    TGerador &g = m_gerador;
    TNFe &n = *m_nfe;
    TICMS &c = n.Det[i].Imposto.ICMS;
    const bool v400 = VersaoMin(4.00);
    const dec4 zero;

    // Shorthands for wTaxa and wValor that take u"..." literals, so no id or tag is copied for the
    // many fields of each item.
    auto taxa = [&](const char16_t *id, const char16_t *tag, int occ, dec4 v, const QString &d) {
        wTaxa(literal(id), literal(tag), occ, v, d);
    };
    auto valor = [&](const char16_t *id, const char16_t *tag, int occ, dec4 v, const QString &d) {
        wValor(literal(id), literal(tag), occ, v, d);
    };
    const QString dVICMS = QStringLiteral("Valor do ICMS");
    auto modBC = [&] {
        g.wCampo(tcStr, QStringLiteral("N13"), QStringLiteral("modBC"), 1, 1, 1, DeterminacaoBaseIcmsToStr(c.modBC),
                 QStringLiteral("Modalidade de determinação da BC do ICMS"));
    };
    auto vBC = [&] { valor(u"N15", u"vBC", 1, c.vBC, DSC_VBC); };
    auto pRedBC = [&](int occ) { taxa(u"N14", u"pRedBC", occ, c.pRedBC, QStringLiteral("Percentual da Redução de BC")); };
    // Reduction of the base with two decimals in all layouts and optional; the shared form of 10
    // uses this one, the other cases the pRedBC above.
    auto pRedBCde2 = [&] {
        g.wCampo(tcDe2, QStringLiteral("N14"), QStringLiteral("pRedBC"), 1, 5, 0, dv(c.pRedBC),
                 QStringLiteral("Percentual da Redução de BC"));
    };
    auto pICMS = [&](int occ) { taxa(u"N16", u"pICMS", occ, c.pICMS, QStringLiteral("Alíquota do imposto")); };
    auto vICMS = [&](int occ) { valor(u"N17", u"vICMS", occ, c.vICMS, dVICMS); };
    // The poverty-fund fields exist from 4.00 on. Each such block tests the version itself, so the
    // cases can call it without a condition. The fields are optional.
    auto blocoFCP = [&] {
        if (!v400)
            return;
        valor(u"N17a", u"vBCFCP", 0, c.vBCFCP, QStringLiteral("Valor da Base de Cálculo do FCP"));
        taxa(u"N17b", u"pFCP", 0, c.pFCP, QStringLiteral("Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"));
        valor(u"N17c", u"vFCP", 0, c.vFCP, QStringLiteral("Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"));
    };
    auto blocoFCPST = [&] {
        if (!v400)
            return;
        valor(u"N23a", u"vBCFCPST", 0, c.vBCFCPST, QStringLiteral("Valor da Base de Cálculo do FCP por Substituição Tributária"));
        taxa(u"N23b", u"pFCPST", 0, c.pFCPST, QStringLiteral("Percentual do FCP retido por Substituição Tributária"));
        valor(u"N23d", u"vFCPST", 0, c.vFCPST, QStringLiteral("Valor do FCP retido por Substituição Tributária"));
    };
    // Fund amounts retained earlier, for CST 60 and CSOSN 500, together with the rate borne by the
    // final consumer.
    auto blocoFCPSTRet = [&] {
        if (!v400)
            return;
        valor(u"N27a", u"vBCFCPSTRet", 0, c.vBCFCPSTRet,
              QStringLiteral("Valor da Base de Cálculo do FCP por Substituição Tributária"));
        taxa(u"N27b", u"pFCPSTRet", 0, c.pFCPSTRet,
             QStringLiteral("Percentual do FCP retido anteriormente por Substituição Tributária"));
        valor(u"N27d", u"vFCPSTRet", 0, c.vFCPSTRet,
              QStringLiteral("Valor do FCP retido anteriormente por Substituição Tributária"));
        taxa(u"N27e", u"pST", 0, c.pST, QStringLiteral("Alíquota suportada pelo Consumidor Final"));
    };
    // Substitution block: kind of base, margin, reduction, base, rate and amount. The flag asks
    // for a margin with two decimals whatever the layout; the two forms of CST 90 pass true, the
    // other cases false.
    auto blocoST = [&](bool pMVASTde2) {
        g.wCampo(tcStr, QStringLiteral("N18"), QStringLiteral("modBCST"), 1, 1, 1, DeterminacaoBaseIcmsSTToStr(c.modBCST),
                 QStringLiteral("Modalidade de determinação da BC do ICMS ST"));
        const QString dMVA = QStringLiteral("Percentual da margem de valor Adicionado do ICMS ST");
        if (pMVASTde2)
            g.wCampo(tcDe2, QStringLiteral("N19"), QStringLiteral("pMVAST"), 1, 5, 0, dv(c.pMVAST), dMVA);
        else
            taxa(u"N19", u"pMVAST", 0, c.pMVAST, dMVA);
        taxa(u"N20", u"pRedBCST", 0, c.pRedBCST, QStringLiteral("Percentual da Redução de BC do ICMS ST"));
        valor(u"N21", u"vBCST", 1, c.vBCST, QStringLiteral("Valor da BC do ICMS ST"));
        taxa(u"N22", u"pICMSST", 1, c.pICMSST, QStringLiteral("Alíquota do imposto do ICMS ST"));
        valor(u"N23", u"vICMSST", 1, c.vICMSST, QStringLiteral("Valor do ICMS Substituição Tributaria"));
    };
    const QString dDeson = QStringLiteral("Valor do ICMS Desoneração");
    const QString dMot = QStringLiteral("Motivo da desoneração do ICMS");
    // Exempted amount and its reason, written as a pair or not at all. desde is the first layout
    // that has the pair in the group concerned: 3.00 for CST 70 and 3.10 for 20, 30 and 90.
    auto blocoDeson = [&](double desde) {
        if (!VersaoMin(desde) || !positivo(c.vICMSDeson))
            return;
        valor(u"N27a", u"vICMSDeson", 1, c.vICMSDeson, dDeson);
        g.wCampo(tcStr, QStringLiteral("N28"), QStringLiteral("motDesICMS"), 1, 2, 1,
                 MotivoDesoneracaoICMSToStr(c.motDesICMS), dMot);
    };
    // Base and amount retained earlier. The description is a parameter because the groups name the
    // base differently in their alerts; the tags are the same.
    auto retido = [&](const QString &dscBCRet) {
        valor(u"N26", u"vBCSTRet", 1, c.vBCSTRet, dscBCRet);
        valor(u"N27", u"vICMSSTRet", 1, c.vICMSSTRet, QStringLiteral("Valor do ICMS Substituição Tributaria Retido"));
    };
    // The percentage goes before the state, as ICMSPart lists them.
    auto pBCOpUFST = [&] {
        taxa(u"N25", u"pBCOp", 1, c.pBCOp, QStringLiteral("Percentual da BC operação própria"));
        g.wCampo(tcStr, QStringLiteral("N24"), QStringLiteral("UFST"), 2, 2, 1, c.UFST,
                 QStringLiteral("UF para qual é devido o ICMS ST"));
    };
    auto credSN = [&] {
        taxa(u"N29", u"pCredSN", 1, c.pCredSN, QStringLiteral("Alíquota aplicável de cálculo do crédito (Simples Nacional)."));
        valor(u"N30", u"vCredICMSSN", 1, c.vCredICMSSN,
              QStringLiteral("Valor crédito do ICMS que pode ser aproveitado nos termos do art. 23 da LC 123 (Simples "
                             "Nacional)"));
    };
    auto orig = [&] {
        g.wCampo(tcStr, QStringLiteral("N11"), QStringLiteral("orig"), 1, 1, 1, OrigemMercadoriaToStr(c.orig),
                 QStringLiteral("Origem da mercadoria"));
    };

    g.wGrupo(QStringLiteral("ICMS"), QStringLiteral("N01"));
    // The issuer's regime decides which code is used: CST for the normal regime and for a Simples
    // issuer above the revenue limit, CSOSN for Simples Nacional. A CRT that is neither of these
    // leaves ICMS without an inner group, as the switch has no default.
    switch (n.Emit.CRT) {
    case crtSimplesExcessoReceita:
    case crtRegimeNormal: {
        // An amount retained or due to the destination state marks the item as a transfer of
        // retained tax. Non-zero is enough here, so negative amounts count as well.
        const bool comRetido = c.vBCSTRet != zero || c.vICMSSTRet != zero || c.vBCSTDest != zero || c.vICMSSTDest != zero;
        // The code is changed in the model, not in a copy. A second generation finds the special
        // code, to which these tests no longer apply, and gets the same group; but clearing the
        // amounts afterwards does not bring code 41 back, so the caller must set CST again.
        if (c.CST == cst41 && comRetido)
            c.CST = cstRep41;
        // Strictly later than 4.00: at 4.00 itself code 60 with retained amounts stays in ICMS60.
        // A caller who wants ICMSST at 4.00 sets cstRep60 in the model.
        if (Versao() > 4.00 + 1e-9 && c.CST == cst60 && comRetido)
            c.CST = cstRep60;
        // A state for the substitution tax or a percentage of the own operation means that the tax
        // is shared between states, which turns codes 10 and 90 into their ICMSPart forms.
        const bool partilha = !c.UFST.isEmpty() || c.pBCOp != zero;
        if (c.CST == cst10 && partilha)
            c.CST = cstPart10;
        if (c.CST == cst90 && partilha)
            c.CST = cstPart90;

        // Computed after the conversions above and kept, so that the opening and closing tags
        // agree. For example 41 with a retained base becomes cstRep41 and gives ICMSST.
        const QString sufixo = sufixoCST(c.CST, v400);
        g.wGrupo(QStringLiteral("ICMS") + sufixo, QStringLiteral("N") + CSTIcmsToTagPos(c.CST));
        orig();
        g.wCampo(tcStr, QStringLiteral("N12"), QStringLiteral("CST"), 2, 2, 1, CSTIcmsToStr(c.CST), DSC_CST);
        // No ICMS group of the layout carries these codes.
        if (c.CST == cst80 || c.CST == cst81 || c.CST == cstICMSOutraUF || c.CST == cstICMSSN)
            g.wAlerta(QStringLiteral("N12"), QStringLiteral("CST"), DSC_CST,
                      QStringLiteral("CST não previsto no leiaute [") + CSTIcmsToStr(c.CST) + QLatin1Char(']'));
        switch (c.CST) {
        case cst00:
            modBC();
            vBC();
            pICMS(1);
            vICMS(1);
            // ICMS00 has rate and amount of the fund but not its base, so blocoFCP, which would
            // write vBCFCP, cannot be used here.
            if (v400) {
                taxa(u"N17b", u"pFCP", 0, c.pFCP, QStringLiteral("Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"));
                valor(u"N17c", u"vFCP", 0, c.vFCP, QStringLiteral("Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"));
            }
            break;
        case cst10:
            modBC();
            vBC();
            pICMS(1);
            vICMS(1);
            blocoFCP();
            blocoST(false);
            blocoFCPST();
            break;
        case cstPart10:
            modBC();
            vBC();
            // In ICMSPart the reduction follows the base, whereas groups 20 and 70 put it before;
            // the schema accepts one order for each group.
            pRedBCde2();
            pICMS(1);
            vICMS(1);
            blocoST(false);
            blocoFCPST();
            pBCOpUFST();
            break;
        case cst20:
            modBC();
            // The reduction is what defines code 20, so it is required here, unlike in 51 and 90.
            pRedBC(1);
            vBC();
            pICMS(1);
            vICMS(1);
            blocoFCP();
            blocoDeson(3.10);
            break;
        case cst30:
            // No tax on the own operation under code 30, so just the substitution block is
            // written, with the fund and the exemption after it.
            blocoST(false);
            blocoFCPST();
            blocoDeson(3.10);
            break;
        case cst40:
        case cst41:
        case cst50:
            // These three codes carry no calculation. From 3.10 on the exempted amount and its
            // reason are written if the amount is above zero; otherwise the group ends after orig
            // and CST.
            if (VersaoMin(3.10) && positivo(c.vICMSDeson)) {
                valor(u"N13a", u"vICMSDeson", 1, c.vICMSDeson, dDeson);
                g.wCampo(tcStr, QStringLiteral("N13b"), QStringLiteral("motDesICMS"), 1, 2, 1,
                         MotivoDesoneracaoICMSToStr(c.motDesICMS), dMot);
            } else if (!VersaoMin(3.10)) {
                // From 3.10 the group holds only the exemption pair: vICMS alone is refused.
                vICMS(0);
                // In the older layouts the reason explains the amount in vICMS, so it is written
                // just when there is one.
                if (positivo(c.vICMS))
                    g.wCampo(tcStr, QStringLiteral("N28"), QStringLiteral("motDesICMS"), 1, 1, 0,
                             MotivoDesoneracaoICMSToStr(c.motDesICMS), dMot);
            }
            break;
        case cst51:
            // With deferral the layout lets the whole calculation be left out, so the fields of
            // this case are optional, the base among them.
            g.wCampo(tcStr, QStringLiteral("N13"), QStringLiteral("modBC"), 1, 1, 0, DeterminacaoBaseIcmsToStr(c.modBC),
                     QStringLiteral("Modalidade de determinação da BC do ICMS"));
            pRedBC(0);
            valor(u"N15", u"vBC", 0, c.vBC, DSC_VBC);
            pICMS(0);
            valor(u"N16a", u"vICMSOp", 0, c.vICMSOp, dVICMS);
            taxa(u"N16b", u"pDif", 0, c.pDif, QStringLiteral("Alíquota do imposto"));
            valor(u"N16c", u"vICMSDif", 0, c.vICMSDif, dVICMS);
            // Once a rate or a deferral percentage is given the amount is required even if it is
            // zero. With a base of 1000, a rate of 18 and a deferral of 100, vICMSOp and vICMSDif
            // are 180 and vICMS is 0, and that zero has to be in the document. With neither
            // percentage it is optional.
            vICMS(c.pICMS == zero && c.pDif == zero ? 0 : 1);
            blocoFCP();
            break;
        case cst60:
        case cstRep60:
            // The same condition under which sufixoCST gave ST. The ICMSST group requires the
            // retained and the destination amounts, zero or not, so none of them is tested here.
            if (c.CST == cstRep60 && v400) {
                retido(QStringLiteral("BC do ICMS ST retido"));
                valor(u"N31", u"vBCSTDest", 1, c.vBCSTDest, QStringLiteral("BC do ICMS ST da UF de destino"));
                valor(u"N32", u"vICMSSTDest", 1, c.vICMSSTDest, QStringLiteral("Valor do ICMS ST da UF de destino"));
                break;
            }
            // From 2.00 on the group holds amounts retained earlier; before that the same facts
            // were given in the tags vBCST and vICMSST, taken from the model fields of those
            // names.
            if (VersaoMin(2.00)) {
                // Base and amount go together: either one above zero writes both.
                if (positivo(c.vBCSTRet) || positivo(c.vICMSSTRet))
                    retido(QStringLiteral("Valor da BC do ICMS ST Retido"));
                blocoFCPSTRet();
            } else {
                valor(u"N21", u"vBCST", 1, c.vBCST, QStringLiteral("Valor da BC do ICMS ST"));
                valor(u"N23", u"vICMSST", 1, c.vICMSST, QStringLiteral("Valor do ICMS Substituição Tributaria"));
            }
            // ICMS60 of these layouts has no destination-state values.
            if (c.CST == cstRep60) {
                if (c.vBCSTDest != zero)
                    g.wAlerta(QStringLiteral("N31"), QStringLiteral("vBCSTDest"), QStringLiteral("BC do ICMS ST da UF de destino"),
                              QStringLiteral("Não permitido no grupo ICMS60 desta versão do leiaute"));
                if (c.vICMSSTDest != zero)
                    g.wAlerta(QStringLiteral("N32"), QStringLiteral("vICMSSTDest"),
                              QStringLiteral("Valor do ICMS ST da UF de destino"),
                              QStringLiteral("Não permitido no grupo ICMS60 desta versão do leiaute"));
            }
            break;
        case cst70:
            // Code 70 joins the reduction of 20 with the substitution of 10, and its exemption
            // pair is accepted from 3.00 on.
            modBC();
            pRedBC(1);
            vBC();
            pICMS(1);
            vICMS(1);
            blocoFCP();
            blocoST(false);
            blocoFCPST();
            blocoDeson(3.00);
            break;
        case cst90:
            // Code 90 covers whatever the others do not, so own operation and substitution are
            // each written if they have a base or an amount. A rate alone opens neither. The
            // reduction comes after the base here.
            if (positivo(c.vBC) || positivo(c.vICMS)) {
                modBC();
                vBC();
                pRedBC(0);
                pICMS(1);
                vICMS(1);
            }
            blocoFCP();
            if (positivo(c.vBCST) || positivo(c.vICMSST))
                blocoST(true);
            blocoFCPST();
            blocoDeson(3.10);
            break;
        case cstPart90:
            // ICMSPart requires the base and the ST fields, zero or not.
            modBC();
            vBC();
            pRedBC(0);
            pICMS(1);
            vICMS(1);
            // ICMSPart has no FCP of the own operation.
            blocoST(true);
            blocoFCPST();
            pBCOpUFST();
            break;
        case cstRep41:
            // The same five tags as the cstRep60 form at 4.00, but in all layouts, since code 41
            // with retained amounts has ICMSST as its group whatever the version.
            retido(QStringLiteral("BC do ICMS ST retido"));
            valor(u"N31", u"vBCSTDest", 1, c.vBCSTDest, QStringLiteral("BC do ICMS ST da UF de destino"));
            valor(u"N32", u"vICMSSTDest", 1, c.vICMSSTDest, QStringLiteral("Valor do ICMS ST da UF de destino"));
            break;
        // Codes without a group of their own end with origin and CST; those named in the alert
        // above come here.
        default:
            break;
        }
        g.wGrupo(QStringLiteral("/ICMS") + sufixo);
        break;
    }
    case crtSimplesNacional: {
        // The group's name comes from the code, and the same text closes it. With no code set the
        // tag is plain ICMSSN, and CSOSN is still written as a required field.
        const QString grupo = c.CSOSN == csosnVazio ? QString() : CSOSNIcmsToGrupo(c.CSOSN);
        g.wGrupo(QStringLiteral("ICMSSN") + grupo, QStringLiteral("N") + CSOSNIcmsToTagPos(c.CSOSN));
        orig();
        g.wCampo(tcStr, QStringLiteral("N12a"), QStringLiteral("CSOSN"), 3, 3, 1, CSOSNIcmsToStr(c.CSOSN),
                 QStringLiteral("Código de Situação da Operação – Simples Nacional"));
        switch (c.CSOSN) {
        // The codes differ by what they add to origin and CSOSN: 101 the credit, 201 substitution
        // and credit, 202 and 203 substitution without credit.
        case csosn101:
            credSN();
            break;
        case csosn201:
            blocoST(false);
            blocoFCPST();
            credSN();
            break;
        case csosn202:
        case csosn203:
            blocoST(false);
            blocoFCPST();
            break;
        case csosn500:
            // The retained pair is written if either amount is above zero; the fund's fields
            // follow on their own terms.
            if (positivo(c.vBCSTRet) || positivo(c.vICMSSTRet))
                retido(QStringLiteral("Valor da BC do ICMS ST Retido"));
            blocoFCPSTRet();
            break;
        case csosn900:
            // As under CST 90, each part is written if it has a base or an amount. The margin of
            // the substitution block follows the layout's decimals here, hence the false below.
            if (positivo(c.vBC) || positivo(c.vICMS)) {
                modBC();
                vBC();
                pRedBC(0);
                pICMS(1);
                vICMS(1);
            }
            if (positivo(c.vBCST) || positivo(c.vICMSST))
                blocoST(false);
            blocoFCPST();
            // The credit is opened by its rate: an amount without a rate is not written.
            if (positivo(c.pCredSN))
                credSN();
            break;
        // Codes not listed above have nothing to add to origin and CSOSN.
        default:
            break;
        }
        g.wGrupo(QStringLiteral("/ICMSSN") + grupo);
        break;
    }
    }
    g.wGrupo(QStringLiteral("/ICMS"));
}

void TNFeW::GerarDetImpostoIPI(int i)
{
    // Industrialised-products tax, written for model 55 alone. The record is the model's own,
    // because the legal code is filled in below.
    TGerador &g = m_gerador;
    TNFe &n = *m_nfe;
    TIPI &ipi = n.Det[i].Imposto.IPI;
    if (n.Ide.modelo != 55)
        return;
    // Of the IPI codes just 00, 49, 50 and 99 carry a calculation and go in IPITrib. The others go
    // in IPINT, and just if the option asks for it.
    const bool tributado = ipi.CST == ipi00 || ipi.CST == ipi49 || ipi.CST == ipi50 || ipi.CST == ipi99;
    if (!tributado && !m_opcoes.GerarTagIPIparaNaoTributado)
        return;
    const dec4 zero;
    // Code 00 with no legal code and no figures is how an IPI that was not filled in looks, and it
    // writes nothing. To have a group with zero amounts under code 00, the caller fills in cEnq.
    if (ipi.cEnq.isEmpty() && ipi.CST == ipi00 && ipi.vBC == zero && ipi.qUnid == zero && ipi.vUnid == zero &&
        ipi.pIPI == zero && ipi.vIPI == zero)
        return;
    // The layout requires the legal code, so 999 is put into the model when it is missing. It has
    // to come after the test above: set earlier, it would make an unfilled record look filled.
    if (ipi.cEnq.isEmpty())
        ipi.cEnq = QStringLiteral("999");

    g.wGrupo(QStringLiteral("IPI"), QStringLiteral("O01"));
    g.wCampo(tcStr, QStringLiteral("O02"), QStringLiteral("clEnq"), 1, 5, 0, ipi.clEnq,
             QStringLiteral("Classe de enquadramento do IPI para Cigarros e Bebidas"));
    g.wCampo(tcStr, QStringLiteral("O03"), QStringLiteral("CNPJProd"), 14, 14, 0, ipi.CNPJProd,
             QStringLiteral("CNPJ do produtor da mercadoria, quando diferente do emitente"));
    g.wCampo(tcStr, QStringLiteral("O04"), QStringLiteral("cSelo"), 1, 60, 0, ipi.cSelo, QStringLiteral("Código do selo"));
    g.wCampo(tcInt, QStringLiteral("O05"), QStringLiteral("qSelo"), 1, 12, 0, ipi.qSelo,
             QStringLiteral("Quantidade de selo de controle"));
    g.wCampo(tcStr, QStringLiteral("O06"), QStringLiteral("cEnq"), 3, 3, 1, ipi.cEnq,
             QStringLiteral("Código de Enquadramento Legal do IPI"));
    if (!tributado) {
        g.wGrupo(QStringLiteral("IPINT"), QStringLiteral("O08"));
        g.wCampo(tcStr, QStringLiteral("O09"), QStringLiteral("CST"), 2, 2, 1, CstIpiToStr(ipi.CST), DSC_CST);
        g.wGrupo(QStringLiteral("/IPINT"));
    } else {
        // Either field of a pair is enough to choose the form, hence the sums. With vBC 100 and
        // pIPI 0 the tax counts as by value.
        const bool porValor = ipi.pIPI + ipi.vBC > zero;
        const bool porUnidade = ipi.vUnid + ipi.qUnid > zero;
        if (porValor && porUnidade)
            g.wAlerta(QStringLiteral("O07"), QStringLiteral("IPITrib"), QStringLiteral("IPI Tributável"),
                      QStringLiteral("As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG <qUnid> e "
                                     "<vUnid>"));
        g.wGrupo(QStringLiteral("IPITrib"), QStringLiteral("O07"));
        g.wCampo(tcStr, QStringLiteral("O09"), QStringLiteral("CST"), 2, 2, 1, CstIpiToStr(ipi.CST), DSC_CST);
        const QString dVIPI = QStringLiteral("Valor do Imposto sobre Produtos Industrializados");
        // If both forms were given, the one by unit is written and the alert tells of the
        // conflict. If neither was, base and rate go out as zeros, since the group needs one of
        // the two.
        if (!porUnidade) {
            wValor(QStringLiteral("O10"), QStringLiteral("vBC"), 1, ipi.vBC, DSC_VBC);
            wTaxa(QStringLiteral("O13"), QStringLiteral("pIPI"), 1, ipi.pIPI, QStringLiteral("Alíquota do IPI"));
        } else {
            g.wCampo(tcDe4, QStringLiteral("O11"), QStringLiteral("qUnid"), 1, 16, 1, dv(ipi.qUnid),
                     QStringLiteral("Quantidade total na unidade padrão para tributação (somente para os produtos "
                                    "tributados por unidade)"));
            g.wCampo(tcDe4, QStringLiteral("O12"), QStringLiteral("vUnid"), 1, 15, 1, dv(ipi.vUnid),
                     QStringLiteral("Valor por Unidade Tributável"));
        }
        wValor(QStringLiteral("O14"), QStringLiteral("vIPI"), 1, ipi.vIPI, dVIPI);
        g.wGrupo(QStringLiteral("/IPITrib"));
    }
    g.wGrupo(QStringLiteral("/IPI"));
}

void TNFeW::GerarDetImpostoII(int i)
{
    // Import tax of an item. It is also written, with zeros, when the CFOP begins with 3, the
    // series for entries from abroad, because such an item needs the group even if nothing is due.
    TGerador &g = m_gerador;
    const TDetCollectionItem &d = m_nfe->Det[i];
    const TII &ii = d.Imposto.II;
    if (!positivo(ii.vBc) && !positivo(ii.vDespAdu) && !positivo(ii.vII) && !positivo(ii.vIOF) &&
        !d.Prod.CFOP.startsWith(QLatin1Char('3')))
        return;
    g.wGrupo(QStringLiteral("II"), QStringLiteral("P01"));
    wValor(QStringLiteral("P02"), QStringLiteral("vBC"), 1, ii.vBc, DSC_VBC);
    wValor(QStringLiteral("P03"), QStringLiteral("vDespAdu"), 1, ii.vDespAdu, QStringLiteral("Valor das despesas aduaneiras"));
    wValor(QStringLiteral("P04"), QStringLiteral("vII"), 1, ii.vII, QStringLiteral("Valor do Imposto de Importação"));
    wValor(QStringLiteral("P04"), QStringLiteral("vIOF"), 1, ii.vIOF,
           QStringLiteral("Valor do Imposto sobre operações Financeiras"));
    g.wGrupo(QStringLiteral("/II"));
}

namespace {

// Inner group of PIS and COFINS by the index of the CST in its declaration order.
enum class GrupoPC { Aliq, Qtde, NT, Outr };

// The argument is the enum's number and not the code itself, so the declaration order of the PIS
// and COFINS codes is part of the rule. A value inserted in the middle of either enum would move
// those after it into another group.
GrupoPC grupoPisCofins(int indice)
{
    // 0..1 = 01/02, 2 = 03, 3..8 = 04..09, 9.. = 49..99
    if (indice <= 1)
        return GrupoPC::Aliq;
    if (indice == 2)
        return GrupoPC::Qtde;
    if (indice <= 8)
        return GrupoPC::NT;
    return GrupoPC::Outr;
}

// CSTs 04 to 09 and 49, written even without values on an NFC-e.
bool cstSempreEscrito(int indice)
{
    // Index 9 is code 49, the first of the Outr group by the mapping above; the codes after it
    // need a value before GerarContribuicao writes them on an NFC-e.
    return (indice >= 3 && indice <= 8) || indice == 9;
}

} // namespace

// The tags, ids and texts by which PIS and COFINS differ; their groups are written alike.
struct TContribuicaoNFe
{
    // Name of the group, of its rate tag and of its amount tag, for example PIS, pPIS and vPIS.
    QString tag, aliq, valor;
    // group, Aliq, Qtde, NT, Outr, CST, vBC, rate, value, qBCProd, vAliqProd
    const char *id[11];
    // Descriptions of rate and amount, and of the Outr group for the alert about both forms being
    // given.
    QString dAliq, dValor, dOutr;
    // the substitution group: its id, vBC, rate, qBCProd, vAliqProd, value; its description
    const char *idST[6];
    QString dST;
    // Put together once by comNomes, not for every item: the ids as texts; the groups Aliq, Qtde, NT
    // and Outr, their closings and the tag's; the substitution group and its closing.
    QString ids[11], idsST[6], grupo[4], fimGrupo[4], fimTag, grupoST, fimGrupoST;
};

namespace {

// Takes the record by value, fills in the texts that follow from tag, id and idST, and gives it
// back. For the tag PIS this gives PISAliq and /PISAliq, likewise for the other three, then /PIS,
// PISST and /PISST.
TContribuicaoNFe comNomes(TContribuicaoNFe c)
{
    for (int k = 0; k < 11; ++k)
        c.ids[k] = QLatin1String(c.id[k]);
    for (int k = 0; k < 6; ++k)
        c.idsST[k] = QLatin1String(c.idST[k]);
    // The same order as GrupoPC and as the ids 1 to 4, since GerarContribuicao finds name and id
    // of a group by one number.
    static const char *const sufixos[] = {"Aliq", "Qtde", "NT", "Outr"};
    for (int k = 0; k < 4; ++k) {
        c.grupo[k] = c.tag + QLatin1String(sufixos[k]);
        c.fimGrupo[k] = QLatin1Char('/') + c.grupo[k];
    }
    c.fimTag = QLatin1Char('/') + c.tag;
    c.grupoST = c.tag + QStringLiteral("ST");
    c.fimGrupoST = QLatin1Char('/') + c.grupoST;
    return c;
}

const TContribuicaoNFe &contribuicaoPIS()
{
    // Built at the first call and kept for the rest of the run, so callers may hold references
    // into it. The empty braces stand for the members that comNomes fills; the initialiser follows
    // the order of the declaration, so a new member has to be added at the same place here and in
    // the COFINS table.
    static const TContribuicaoNFe c = comNomes({QStringLiteral("PIS"),
                                QStringLiteral("pPIS"),
                                QStringLiteral("vPIS"),
                                {"Q01", "Q02", "Q03", "Q04", "Q05", "Q06", "Q07", "Q08", "Q09", "Q10", "Q11"},
                                QStringLiteral("Alíquota do PIS (em percentual)"),
                                DSC_VPIS,
                                QStringLiteral("Grupo PIS outras operações"),
                                {"R01", "R02", "R03", "R04", "R05", "R06"},
                                QStringLiteral("Grupo PIS Substituição Tributária"),
                                {}, {}, {}, {}, {}, {}, {}});
    return c;
}

const TContribuicaoNFe &contribuicaoCOFINS()
{
    // The ids follow the meaning of each position and not their numbers: the amount, at position
    // 8, is S11 for COFINS, while quantity and rate per unit are S09 and S10. In the PIS table the
    // amount is Q09 and the two others come after it.
    static const TContribuicaoNFe c = comNomes({QStringLiteral("COFINS"),
                                QStringLiteral("pCOFINS"),
                                QStringLiteral("vCOFINS"),
                                {"S01", "S02", "S03", "S04", "S05", "S06", "S07", "S08", "S11", "S09", "S10"},
                                QStringLiteral("Alíquota da COFINS (em percentual)"),
                                DSC_VCOFINS,
                                QStringLiteral("Grupo COFINS outras operações"),
                                {"T01", "T02", "T03", "T04", "T05", "T06"},
                                QStringLiteral("Grupo de COFINS Substituição Tributária"),
                                {}, {}, {}, {}, {}, {}, {}});
    return c;
}

// Names the rate tag of the contribution concerned, so that the alert reads pPIS or pCOFINS. The
// ordinary and the substitution groups share it.
QString alertaValorEQuantidade(const TContribuicaoNFe &k)
{
    return QStringLiteral("As TAG <vBC> e <") + k.aliq +
           QStringLiteral("> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>");
}

} // namespace

void TNFeW::GerarDetImpostoPIS(int i)
{
    const TPIS &p = m_nfe->Det[i].Imposto.PIS;
    // The code goes along twice: as its number in the enum, which selects the group, and as the
    // text that is written. The amount comes right after the rate here.
    GerarContribuicao(contribuicaoPIS(), int(p.CST), CstPisToStr(p.CST), p.vBC, p.pPIS, p.vPIS, p.qBCProd, p.vAliqProd);
}

void TNFeW::GerarDetImpostoCOFINS(int i)
{
    const TCOFINS &c = m_nfe->Det[i].Imposto.COFINS;
    GerarContribuicao(contribuicaoCOFINS(), int(c.CST), CstCofinsToStr(c.CST), c.vBC, c.pCOFINS, c.vCOFINS, c.qBCProd,
                      c.vAliqProd);
}

void TNFeW::GerarDetImpostoPISST(int i)
{
    const TPISST &p = m_nfe->Det[i].Imposto.PISST;
    // The amount is the last argument here, after the two quantity figures, whereas
    // GerarContribuicao takes it third among the figures. All of them are dec4, so a swapped pair
    // would compile without a word.
    GerarContribuicaoST(contribuicaoPIS(), p.vBc, p.pPis, p.qBCProd, p.vAliqProd, p.vPIS);
}

void TNFeW::GerarDetImpostoCOFINSST(int i)
{
    const TCOFINSST &c = m_nfe->Det[i].Imposto.COFINSST;
    GerarContribuicaoST(contribuicaoCOFINS(), c.vBC, c.pCOFINS, c.qBCProd, c.vAliqProd, c.vCOFINS);
}

void TNFeW::GerarContribuicao(const TContribuicaoNFe &k, int idx, const QString &cst, dec4 vBC, dec4 aliq, dec4 valor,
                              dec4 qBCProd, dec4 vAliqProd)
{
    // Common to PIS and COFINS: k supplies the names and ids, the caller the figures. The order is
    // outer group, inner group chosen by the code, CST, and then the fields of the form used.
    TGerador &g = m_gerador;
    const dec4 zero;
    // Other models than 55 may leave the contribution out if it has no figures, unless the code
    // itself says something. On an NFC-e without figures code 01 writes nothing, while 07 writes
    // its NT group. Model 55 writes the group in either case.
    if (m_nfe->Ide.modelo != 55 && vBC == zero && aliq == zero && valor == zero && qBCProd == zero &&
        vAliqProd == zero && !cstSempreEscrito(idx))
        return;
    // References into the static table, so no text is built for each item; k must therefore
    // outlive this call, as the two tables do.
    const auto id = [&](int n) -> const QString & { return k.ids[n]; };
    auto wCst = [&] { g.wCampo(tcStr, id(5), QStringLiteral("CST"), 2, 2, 1, cst, DSC_CST); };
    auto porValor = [&] {
        wValor(id(6), QStringLiteral("vBC"), 1, vBC, DSC_VBC);
        wTaxa(id(7), k.aliq, 1, aliq, k.dAliq);
        wValor(id(8), k.valor, 1, valor, k.dValor);
    };
    auto porQtde = [&] {
        g.wCampo(tcDe4, id(9), QStringLiteral("qBCProd"), 1, 16, 1, dv(qBCProd), DSC_QBCPROD);
        g.wCampo(tcDe4, id(10), QStringLiteral("vAliqProd"), 1, 15, 1, dv(vAliqProd), DSC_VALIQPROD);
        wValor(id(8), k.valor, 1, valor, k.dValor);
    };
    // n counts the inner groups from 1, matching ids[1] to ids[4], while the names begin at 0. For
    // n = 3 and PIS the group is PISNT with id Q04. The CST comes first in all four.
    auto interno = [&](int n, const auto &campos) {
        g.wGrupo(k.grupo[n - 1], id(n));
        wCst();
        campos();
        g.wGrupo(k.fimGrupo[n - 1]);
    };
    g.wGrupo(k.tag, id(0));
    switch (grupoPisCofins(idx)) {
    case GrupoPC::Aliq: interno(1, porValor); break;
    case GrupoPC::Qtde: interno(2, porQtde); break;
    case GrupoPC::NT: interno(3, [] {}); break;
    case GrupoPC::Outr:
        // Both forms filled in raise the alert, and then the form by quantity is the one written.
        // Without a quantity or a unit rate the form by value is used, with zeros if there are no
        // figures at all.
        if (vBC + aliq > zero && qBCProd + vAliqProd > zero)
            g.wAlerta(id(4), k.grupo[3], k.dOutr, alertaValorEQuantidade(k));
        interno(4, [&] {
            if (qBCProd + vAliqProd > zero)
                porQtde();
            else
                porValor();
        });
        break;
    }
    g.wGrupo(k.fimTag);
}

void TNFeW::GerarContribuicaoST(const TContribuicaoNFe &k, dec4 vBC, dec4 aliq, dec4 qBCProd, dec4 vAliqProd, dec4 valor)
{
    // Substitution form of PIS and COFINS. It has no CST, so the form is read from the figures
    // alone: base and rate, or quantity and rate per unit.
    TGerador &g = m_gerador;
    if (!positivo(vBC) && !positivo(aliq) && !positivo(qBCProd) && !positivo(vAliqProd) && !positivo(valor))
        return;
    const dec4 zero;
    // Either figure of a pair selects its form, hence the sums, as in the IPI group.
    const bool porValor = vBC + aliq > zero;
    const bool porQtde = qBCProd + vAliqProd > zero;
    const auto id = [&](int n) -> const QString & { return k.idsST[n]; };
    const QString &grupo = k.grupoST;
    if (porValor && porQtde)
        g.wAlerta(id(0), grupo, k.dST, alertaValorEQuantidade(k));
    // Both forms given: both written, each in its own group, after the alert.
    if (porValor) {
        g.wGrupo(grupo, id(0));
        wValor(id(1), QStringLiteral("vBC"), 1, vBC, DSC_VBC);
        wTaxa(id(2), k.aliq, 1, aliq, k.dAliq);
        wValor(id(5), k.valor, 1, valor, k.dValor);
        g.wGrupo(k.fimGrupoST);
    }
    if (porQtde) {
        g.wGrupo(grupo, id(0));
        g.wCampo(tcDe4, id(3), QStringLiteral("qBCProd"), 1, 16, 1, dv(qBCProd), DSC_QBCPROD);
        g.wCampo(tcDe4, id(4), QStringLiteral("vAliqProd"), 1, 15, 1, dv(vAliqProd), DSC_VALIQPROD);
        wValor(id(5), k.valor, 1, valor, k.dValor);
        g.wGrupo(k.fimGrupoST);
    }
}

void TNFeW::GerarDetImpostoISSQN(int i)
{
    // Service tax of an item. A place of taxation or a service code is enough to write the group,
    // even with all amounts at zero, as happens with an exempt service.
    TGerador &g = m_gerador;
    const TISSQN &s = m_nfe->Det[i].Imposto.ISSQN;
    if (!positivo(s.vBC) && !positivo(s.vAliq) && !positivo(s.vISSQN) && s.cMunFG <= 0 && s.cListServ.isEmpty())
        return;
    // Separates the two shapes of the group: at 3.10 the service code gets its dot and a set of
    // deductions and indicators is added.
    const bool v310 = VersaoMin(3.10);
    g.wGrupo(QStringLiteral("ISSQN"), QStringLiteral("U01"));
    wValor(QStringLiteral("U02"), QStringLiteral("vBC"), 1, s.vBC, QStringLiteral("Valor da Base de Cálculo do ISSQN"));
    wTaxa(QStringLiteral("U03"), QStringLiteral("vAliq"), 1, s.vAliq, QStringLiteral("Alíquota"));
    wValor(QStringLiteral("U04"), QStringLiteral("vISSQN"), 1, s.vISSQN,
           QStringLiteral("Valor do Imposto sobre Serviço de Qualquer Natureza"));
    g.wCampo(tcInt, QStringLiteral("U05"), QStringLiteral("cMunFG"), 7, 7, 1, s.cMunFG, DSC_CMUNFG);
    if (!VerificaCodigoMunicipio(s.cMunFG))
        g.wAlerta(QStringLiteral("U05"), QStringLiteral("cMunFG"), DSC_CMUNFG, ERR_MSG_INVALIDO);
    const QString dLista = QStringLiteral("Lista Prestação de Serviços");
    // Five characters such as "14.01" from 3.10 on, three or four digits such as "1401" before.
    // The text is written as the model holds it, so the caller has to give it in the form of the
    // version.
    if (v310)
        g.wCampo(tcStr, QStringLiteral("U06"), QStringLiteral("cListServ"), 5, 5, 1, s.cListServ, dLista);
    else
        g.wCampo(tcStr, QStringLiteral("U06"), QStringLiteral("cListServ"), 3, 4, 1, s.cListServ, dLista);
    if (m_opcoes.ValidarListaServicos && !s.cListServ.isEmpty()) {
        // The list is checked by number, so the dot has to be left out: from "14.01" the first two
        // characters and the two after the dot give "1401". The older form is a number already.
        const QString numero = v310 ? s.cListServ.left(2) + s.cListServ.mid(3, 2) : s.cListServ;
        if (!VerificaItemListaServico(textoParaInteiro(numero)))
            g.wAlerta(QStringLiteral("U06"), QStringLiteral("cListServ"), dLista, ERR_MSG_INVALIDO);
    }
    // The situation code is a tag in layouts from 2.00 up to but not including 3.00. Elsewhere the
    // model's value still matters, because GerarDetImposto recognises a service by it.
    if (VersaoMin(2.00) && !VersaoMin(3.00))
        g.wCampo(tcStr, QStringLiteral("U07"), QStringLiteral("cSitTrib"), 1, 1, 1, ISSQNcSitTribToStr(s.cSitTrib),
                 QStringLiteral("Código de Tributação do ISSQN"));
    // Deductions and retention are optional; the two indicators, for enforceability and for tax
    // incentive, are required. Municipality and country of the service are optional and not
    // checked here.
    if (v310) {
        wValor(QStringLiteral("U07"), QStringLiteral("vDeducao"), 0, s.vDeducao, DSC_VDEDUCAO);
        wValor(QStringLiteral("U08"), QStringLiteral("vOutro"), 0, s.vOutro, DSC_VOUTRODED);
        wValor(QStringLiteral("U09"), QStringLiteral("vDescIncond"), 0, s.vDescIncond, DSC_VDESCINCOND);
        wValor(QStringLiteral("U10"), QStringLiteral("vDescCond"), 0, s.vDescCond, DSC_VDESCCOND);
        wValor(QStringLiteral("U12"), QStringLiteral("vISSRet"), 0, s.vISSRet, DSC_VISSRET);
        g.wCampo(tcStr, QStringLiteral("U13"), QStringLiteral("indISS"), 1, 1, 1, IndISSToStr(s.indISS),
                 QStringLiteral("Indicador da Exigibilidade do ISS"));
        g.wCampo(tcStr, QStringLiteral("U14"), QStringLiteral("cServico"), 1, 20, 0, s.cServico,
                 QStringLiteral("Código do Serviço"));
        g.wCampo(tcInt, QStringLiteral("U15"), QStringLiteral("cMun"), 1, 7, 0, s.cMun, DSC_CMUN);
        g.wCampo(tcInt, QStringLiteral("U16"), QStringLiteral("cPais"), 1, 4, 0, s.cPais, QStringLiteral("Código do País"));
        g.wCampo(tcStr, QStringLiteral("U17"), QStringLiteral("nProcesso"), 1, 30, 0, s.nProcesso,
                 QStringLiteral("Número do Processo"));
        g.wCampo(tcStr, QStringLiteral("U18"), QStringLiteral("indIncentivo"), 1, 1, 1, IndIncentivoToStr(s.indIncentivo),
                 QStringLiteral("Indicador de Incentivo Fiscal"));
    }
    g.wGrupo(QStringLiteral("/ISSQN"));
}

void TNFeW::GerarDetImpostoICMSUFDest(int i)
{
    // Tax due to the buyer's state in interstate sales to final consumers, called when the share
    // percentage is above zero. Apart from the fund's base, the fields are required, so missing
    // ones go out as zeros.
    TGerador &g = m_gerador;
    const TICMSUFDest &u = m_nfe->Det[i].Imposto.ICMSUFDest;
    g.wGrupo(QStringLiteral("ICMSUFDest"), QStringLiteral("NA01"));
    wValor(QStringLiteral("NA03"), QStringLiteral("vBCUFDest"), 1, u.vBCUFDest,
           QStringLiteral("Valor da BC do ICMS na UF do destinatário"));
    if (VersaoMin(4.00))
        wValor(QStringLiteral("NA04"), QStringLiteral("vBCFCPUFDest"), 0, u.vBCFCPUFDest,
               QStringLiteral("Valor da BC do ICMS na UF do destinatário"));
    wTaxa(QStringLiteral("NA05"), QStringLiteral("pFCPUFDest"), 1, u.pFCPUFDest,
          QStringLiteral("Alíquota do ICMS realtivo ao Fundo de Combate à Pobreza"));
    wTaxa(QStringLiteral("NA07"), QStringLiteral("pICMSUFDest"), 1, u.pICMSUFDest,
          QStringLiteral("Alíquota interna da UF do destinatário"));
    // The interstate rate has two decimals in all layouts, so it does not go through wTaxa as the
    // rates around it do.
    g.wCampo(tcDe2, QStringLiteral("NA09"), QStringLiteral("pICMSInter"), 1, 5, 1, dv(u.pICMSInter),
             QStringLiteral("Alíquota interestadual das UF envolvidas"));
    wTaxa(QStringLiteral("NA11"), QStringLiteral("pICMSInterPart"), 1, u.pICMSInterPart,
          QStringLiteral("Percentual provisório de partilha entre os Estados"));
    wValor(QStringLiteral("NA13"), QStringLiteral("vFCPUFDest"), 1, u.vFCPUFDest,
           QStringLiteral("Valor do ICMS realtivo ao Fundo de Combate à Pobreza"));
    wValor(QStringLiteral("NA15"), QStringLiteral("vICMSUFDest"), 1, u.vICMSUFDest,
           QStringLiteral("Valor do ICMS de partilha para a UF do destinatário"));
    wValor(QStringLiteral("NA17"), QStringLiteral("vICMSUFRemet"), 1, u.vICMSUFRemet,
           QStringLiteral("Valor do ICMS de partilha para a UF do remetente"));
    g.wGrupo(QStringLiteral("/ICMSUFDest"));
}

void TNFeW::GerarDetImpostoDevol(int i)
{
    // IPI given back on returned goods. It stands beside imposto and not inside it; its inner
    // group is also named IPI but holds just the returned amount.
    TGerador &g = m_gerador;
    const TDetCollectionItem &d = m_nfe->Det[i];
    g.wGrupo(QStringLiteral("impostoDevol"), QStringLiteral("U50"));
    g.wCampo(tcDe2, QStringLiteral("U51"), QStringLiteral("pDevol"), 1, 5, 1, dv(d.pDevol),
             QStringLiteral("Percentual da Mercadoria Devolvida"));
    g.wGrupo(QStringLiteral("IPI"), QStringLiteral("U60"));
    wValor(QStringLiteral("U61"), QStringLiteral("vIPIDevol"), 1, d.vIPIDevol, QStringLiteral("Valor do IPI Devolvido"));
    g.wGrupo(QStringLiteral("/IPI"));
    g.wGrupo(QStringLiteral("/impostoDevol"));
}

// ---- totals ----------------------------------------------------------------------------------

void TNFeW::GerarTotal()
{
    // Writes the totals as the model has them: nothing is added up here and nothing is compared
    // with the items, so the caller must have computed them. ICMSTot is written for each document;
    // the two groups after it depend on their amounts.
    TGerador &g = m_gerador;
    const TTotal &t = m_nfe->Total;
    const TICMSTot &c = t.ICMSTot;
    const bool v310 = VersaoMin(3.10), v400 = VersaoMin(4.00);
    g.wGrupo(QStringLiteral("total"), QStringLiteral("W01"));
    g.wGrupo(QStringLiteral("ICMSTot"), QStringLiteral("W02"));
    wValor(QStringLiteral("W03"), QStringLiteral("vBC"), 1, c.vBC, DSC_VBC);
    wValor(QStringLiteral("W04"), QStringLiteral("vICMS"), 1, c.vICMS, QStringLiteral("Valor do ICMS"));
    // Fields that came with 3.10. The exempted amount and the fund of the destination state are
    // required from then on, the two shares between states optional.
    if (v310) {
        wValor(QStringLiteral("W04a"), QStringLiteral("vICMSDeson"), 1, c.vICMSDeson, QStringLiteral("Valor do ICMS Desoneração"));
        wValor(QStringLiteral("W04c"), QStringLiteral("vFCPUFDest"), 1, c.vFCPUFDest,
               QStringLiteral("Valor total do ICMS relativo ao Fundo de Combate à Pobreza (FCP) da UF de destino"));
        wValor(QStringLiteral("W04e"), QStringLiteral("vICMSUFDest"), 0, c.vICMSUFDest,
               QStringLiteral("Valor total do ICMS de partilha para a UF do destinatário"));
        wValor(QStringLiteral("W04g"), QStringLiteral("vICMSUFRemet"), 0, c.vICMSUFRemet,
               QStringLiteral("Valor total do ICMS de partilha para a UF do remetente"));
    }
    // The fund's totals of 4.00 are required, zero or not, and each stands beside the tax it
    // belongs to: own operation here, substitution after vST.
    if (v400)
        wValor(QStringLiteral("W04h"), QStringLiteral("vFCP"), 1, c.vFCP,
               QStringLiteral("Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"));
    wValor(QStringLiteral("W05"), QStringLiteral("vBCST"), 1, c.vBCST, QStringLiteral("Valor da BC do ICMS ST"));
    wValor(QStringLiteral("W06"), QStringLiteral("vST"), 1, c.vST, QStringLiteral("Valor TOTAL Icms substituição Tributária"));
    if (v400) {
        wValor(QStringLiteral("W06a"), QStringLiteral("vFCPST"), 1, c.vFCPST,
               QStringLiteral("Valor do FCP retido por Substituição Tributária"));
        wValor(QStringLiteral("W06b"), QStringLiteral("vFCPSTRet"), 1, c.vFCPSTRet,
               QStringLiteral("Valor do FCP retido anteriormente por Substituição Tributária"));
    }
    wValor(QStringLiteral("W07"), QStringLiteral("vProd"), 1, c.vProd,
           QStringLiteral("Valor Total Bruto dos Produtos ou Serviços"));
    wValor(QStringLiteral("W08"), QStringLiteral("vFrete"), 1, c.vFrete, QStringLiteral("Valor Total do Frete"));
    wValor(QStringLiteral("W09"), QStringLiteral("vSeg"), 1, c.vSeg, QStringLiteral("Valor Total do Seguro"));
    wValor(QStringLiteral("W10"), QStringLiteral("vDesc"), 1, c.vDesc, DSC_VDESC);
    wValor(QStringLiteral("W11"), QStringLiteral("vII"), 1, c.vII, QStringLiteral("Valor do Imposto de Importação"));
    wValor(QStringLiteral("W12"), QStringLiteral("vIPI"), 1, c.vIPI,
           QStringLiteral("Valor do Imposto sobre Produtos Industrializados"));
    if (v400)
        wValor(QStringLiteral("W12a"), QStringLiteral("vIPIDevol"), 1, c.vIPIDevol, QStringLiteral("Valor do IPI Devolvido"));
    wValor(QStringLiteral("W13"), QStringLiteral("vPIS"), 1, c.vPIS, DSC_VPIS);
    wValor(QStringLiteral("W14"), QStringLiteral("vCOFINS"), 1, c.vCOFINS, DSC_VCOFINS);
    wValor(QStringLiteral("W15"), QStringLiteral("vOutro"), 1, c.vOutro, QStringLiteral("Outras Despesas Acessórias"));
    wValor(QStringLiteral("W16"), QStringLiteral("vNF"), 1, c.vNF, QStringLiteral("Valor Total do DF-e"));
    wValor(QStringLiteral("W16a"), QStringLiteral("vTotTrib"), 0, c.vTotTrib, QStringLiteral("Valor Aproximado Total de Tributos"));
    g.wGrupo(QStringLiteral("/ICMSTot"));

    const TISSQNtot &s = t.ISSQNtot;
    // Opened by the main service amounts. Deductions, discounts and retention do not open the
    // group by themselves.
    if (positivo(s.vServ) || positivo(s.vBC) || positivo(s.vISS) || positivo(s.vPIS) || positivo(s.vCOFINS)) {
        g.wGrupo(QStringLiteral("ISSQNtot"), QStringLiteral("W17"));
        wValor(QStringLiteral("W18"), QStringLiteral("vServ"), 0, s.vServ, DSC_VSERV);
        wValor(QStringLiteral("W19"), QStringLiteral("vBC"), 0, s.vBC, DSC_VBC);
        wValor(QStringLiteral("W20"), QStringLiteral("vISS"), 0, s.vISS, QStringLiteral("Valor do Imposto sobre Serviço"));
        wValor(QStringLiteral("W21"), QStringLiteral("vPIS"), 0, s.vPIS, DSC_VPIS);
        wValor(QStringLiteral("W22"), QStringLiteral("vCOFINS"), 0, s.vCOFINS, DSC_VCOFINS);
        if (v310) {
            // The date the service was rendered is required from 3.10 on whenever this group is
            // written.
            g.wCampo(tcDat, QStringLiteral("W22a"), QStringLiteral("dCompet"), 10, 10, 1, s.dCompet,
                     QStringLiteral("Data da Prestação do Serviço"));
            wValor(QStringLiteral("W22b"), QStringLiteral("vDeducao"), 0, s.vDeducao, DSC_VDEDUCAO);
            wValor(QStringLiteral("W22c"), QStringLiteral("vOutro"), 0, s.vOutro, DSC_VOUTRODED);
            wValor(QStringLiteral("W22d"), QStringLiteral("vDescIncond"), 0, s.vDescIncond, DSC_VDESCINCOND);
            wValor(QStringLiteral("W22e"), QStringLiteral("vDescCond"), 0, s.vDescCond, DSC_VDESCCOND);
            wValor(QStringLiteral("W22f"), QStringLiteral("vISSRet"), 0, s.vISSRet, DSC_VISSRET);
            // RTISSNenhum means that no special regime applies, and the tag is then left out.
            if (s.cRegTrib != RTISSNenhum)
                g.wCampo(tcStr, QStringLiteral("W22g"), QStringLiteral("cRegTrib"), 1, 1, 0, RegTribISSQNToStr(s.cRegTrib),
                         QStringLiteral("Código do Regime Especial de Tributação"));
        }
        g.wGrupo(QStringLiteral("/ISSQNtot"));
    }

    const TretTrib &r = t.retTrib;
    // Opened by any of the seven amounts; those that are zero are optional fields.
    if (positivo(r.vRetPIS) || positivo(r.vRetCOFINS) || positivo(r.vRetCSLL) || positivo(r.vBCIRRF) ||
        positivo(r.vIRRF) || positivo(r.vBCRetPrev) || positivo(r.vRetPrev)) {
        g.wGrupo(QStringLiteral("retTrib"), QStringLiteral("W23"));
        wValor(QStringLiteral("W24"), QStringLiteral("vRetPIS"), 0, r.vRetPIS, QStringLiteral("Valor Retido do PIS"));
        wValor(QStringLiteral("W25"), QStringLiteral("vRetCOFINS"), 0, r.vRetCOFINS, QStringLiteral("Valor Retido do COFINS"));
        wValor(QStringLiteral("W26"), QStringLiteral("vRetCSLL"), 0, r.vRetCSLL,
               QStringLiteral("Valor Retido da CONTRIBUIÇÃO SOCIAL SOBRE O LUCRO LÍQUIDO"));
        wValor(QStringLiteral("W27"), QStringLiteral("vBCIRRF"), 0, r.vBCIRRF, QStringLiteral("Base de Cálculo do IRRF"));
        wValor(QStringLiteral("W28"), QStringLiteral("vIRRF"), 0, r.vIRRF,
               QStringLiteral("Valor do Imposto de Renda Retido na Fonte"));
        wValor(QStringLiteral("W29"), QStringLiteral("vBCRetPrev"), 0, r.vBCRetPrev,
               QStringLiteral("Base de Cálculo da Retenção da Previdência Social"));
        wValor(QStringLiteral("W30"), QStringLiteral("vRetPrev"), 0, r.vRetPrev,
               QStringLiteral("Valor da Retenção da Previdência Social"));
        g.wGrupo(QStringLiteral("/retTrib"));
    }
    g.wGrupo(QStringLiteral("/total"));
}

// ---- transport -------------------------------------------------------------------------------

void TNFeW::GerarTransp()
{
    // Writes the transport group, which the layout requires on each document, if only for
    // modFrete. Carrier, retention, vehicle, trailers and volumes are added as far as the model
    // has them.
    TGerador &g = m_gerador;
    const TTransp &t = m_nfe->Transp;
    g.wGrupo(QStringLiteral("transp"), QStringLiteral("X01"));
    g.wCampo(tcStr, QStringLiteral("X02"), QStringLiteral("modFrete"), 1, 1, 1, ModalidadeFreteToStr(t.modFrete),
             QStringLiteral("Modalidade do Frete"));

    const TTransporta &c = t.Transporta;
    // The carrier may be given by name or plate owner's address alone, so one filled field out of
    // six opens the group and its fields are optional.
    if (!branco(c.CNPJCPF) || !branco(c.xNome) || !branco(c.IE) || !branco(c.xEnder) || !branco(c.xMun) || !branco(c.UF)) {
        g.wGrupo(QStringLiteral("transporta"), QStringLiteral("X03"));
        if (!branco(c.CNPJCPF))
            g.wCampoCNPJCPF(QStringLiteral("X04"), QStringLiteral("X05"), c.CNPJCPF, true, true);
        g.wCampo(tcStr, QStringLiteral("X06"), QStringLiteral("xNome"), 1, 60, 0, c.xNome, QStringLiteral("Razão Social ou Nome"));
        // As with the issuer, ISENTO is kept and other registrations are reduced to digits. Here
        // the comparison ignores outer spaces.
        const bool isento = c.IE.trimmed() == QLatin1String("ISENTO");
        g.wCampo(tcStr, QStringLiteral("X07"), QStringLiteral("IE"), 2, 14, 0, isento ? c.IE : ExtraiDigitos(c.IE), DSC_IE);
        // Checked against the carrier's own state; an empty registration is not checked, as the
        // field is optional.
        if (!isento && m_opcoes.ValidarInscricoes && !c.IE.isEmpty() && !VerificaIE(c.IE, c.UF))
            g.wAlerta(QStringLiteral("X07"), QStringLiteral("IE"), DSC_IE, ERR_MSG_INVALIDO);
        g.wCampo(tcStr, QStringLiteral("X08"), QStringLiteral("xEnder"), 1, 60, 0, c.xEnder, QStringLiteral("Endereço Completo"));
        g.wCampo(tcStr, QStringLiteral("X09"), QStringLiteral("xMun"), 1, 60, 0, c.xMun, DSC_XMUN);
        if (!branco(c.UF)) {
            g.wCampo(tcStr, QStringLiteral("X10"), QStringLiteral("UF"), 1, 2, 0, c.UF, DSC_UF);
            if (!VerificaSiglaUF(c.UF))
                g.wAlerta(QStringLiteral("X10"), QStringLiteral("UF"), DSC_UF, ERR_MSG_INVALIDO);
        }
        g.wGrupo(QStringLiteral("/transporta"));
    }

    const TretTransp &r = t.retTransp;
    // ICMS retained on the freight. One amount, a CFOP or a municipality opens the group, and then
    // all its fields are required, so the municipality is checked even if an amount opened it.
    if (positivo(r.vServ) || positivo(r.vBCRet) || positivo(r.pICMSRet) || positivo(r.vICMSRet) || !branco(r.CFOP) ||
        r.cMunFG > 0) {
        g.wGrupo(QStringLiteral("retTransp"), QStringLiteral("X11"));
        wValor(QStringLiteral("X12"), QStringLiteral("vServ"), 1, r.vServ, DSC_VSERV);
        wValor(QStringLiteral("X13"), QStringLiteral("vBCRet"), 1, r.vBCRet, QStringLiteral("BC da Retenção do ICMS"));
        g.wCampo(tcDe2, QStringLiteral("X14"), QStringLiteral("pICMSRet"), 1, 5, 1, dv(r.pICMSRet),
                 QStringLiteral("Alíquota da Retenção"));
        wValor(QStringLiteral("X15"), QStringLiteral("vICMSRet"), 1, r.vICMSRet, QStringLiteral("Valor do ICMS Retido"));
        g.wCampo(tcEsp, QStringLiteral("X16"), QStringLiteral("CFOP"), 4, 4, 1, ExtraiDigitos(r.CFOP), DSC_CFOP);
        g.wCampo(tcStr, QStringLiteral("X17"), QStringLiteral("cMunFG"), 7, 7, 1, QString::number(r.cMunFG), DSC_CMUNFG);
        if (!VerificaCodigoMunicipio(r.cMunFG))
            g.wAlerta(QStringLiteral("X17"), QStringLiteral("cMunFG"), DSC_CMUNFG, ERR_MSG_INVALIDO);
        g.wGrupo(QStringLiteral("/retTransp"));
    }

    const TveicTransp &v = t.veicTransp;
    // The registration of the carrier alone also opens the group; plate and state are then
    // required and raise alerts if they are missing.
    if (!branco(v.placa) || !branco(v.UF) || !branco(v.RNTC)) {
        g.wGrupo(QStringLiteral("veicTransp"), QStringLiteral("X18"));
        g.wCampo(tcStr, QStringLiteral("X19"), QStringLiteral("placa"), 6, 7, 1, v.placa, DSC_PLACA);
        g.wCampo(tcStr, QStringLiteral("X20"), QStringLiteral("UF"), 2, 2, 1, v.UF, DSC_UF);
        if (!VerificaSiglaUF(v.UF))
            g.wAlerta(QStringLiteral("X20"), QStringLiteral("UF"), DSC_UF, ERR_MSG_INVALIDO);
        g.wCampo(tcStr, QStringLiteral("X21"), QStringLiteral("RNTC"), 1, 20, 0, v.RNTC, DSC_RNTC);
        g.wGrupo(QStringLiteral("/veicTransp"));
    }

    // Five trailers at most; the alert comes before the groups, but those beyond the fifth are
    // still written.
    wLimite(t.Reboque.Count(), 5, QStringLiteral("X22"), QStringLiteral("reboque"), QStringLiteral("Reboque"));
    for (int k = 0; k < t.Reboque.Count(); ++k) {
        const TreboqueCollectionItem &b = t.Reboque[k];
        g.wGrupo(QStringLiteral("reboque"), QStringLiteral("X22"));
        g.wCampo(tcStr, QStringLiteral("X23"), QStringLiteral("placa"), 6, 7, 1, b.placa, DSC_PLACA);
        g.wCampo(tcStr, QStringLiteral("X24"), QStringLiteral("UF"), 2, 2, 1, b.UF, DSC_UF);
        if (!VerificaSiglaUF(b.UF))
            g.wAlerta(QStringLiteral("X24"), QStringLiteral("UF"), DSC_UF, ERR_MSG_INVALIDO);
        g.wCampo(tcStr, QStringLiteral("X25"), QStringLiteral("RNTC"), 1, 20, 0, b.RNTC, DSC_RNTC);
        g.wGrupo(QStringLiteral("/reboque"));
    }
    // Wagon and ferry are optional and stand between the trailers and the volumes in the layout.
    g.wCampo(tcStr, QStringLiteral("X25a"), QStringLiteral("vagao"), 1, 20, 0, t.vagao, QStringLiteral("Identificação do vagão"));
    g.wCampo(tcStr, QStringLiteral("X25b"), QStringLiteral("balsa"), 1, 20, 0, t.balsa, QStringLiteral("Identificação da balsa"));

    // One vol for each entry. The number of volumes is required, the rest optional; no limit is
    // tested here.
    for (int k = 0; k < t.Vol.Count(); ++k) {
        const TVolCollectionItem &vol = t.Vol[k];
        g.wGrupo(QStringLiteral("vol"), QStringLiteral("X26"));
        g.wCampo(tcInt, QStringLiteral("X27"), QStringLiteral("qVol"), 1, 15, 1, vol.qVol,
                 QStringLiteral("Quantidade de volumes transportados"));
        g.wCampo(tcStr, QStringLiteral("X28"), QStringLiteral("esp"), 1, 60, 0, vol.esp,
                 QStringLiteral("Espécie dos volumes transportados"));
        g.wCampo(tcStr, QStringLiteral("X29"), QStringLiteral("marca"), 1, 60, 0, vol.marca,
                 QStringLiteral("Marca dos volumes transportados"));
        g.wCampo(tcStr, QStringLiteral("X30"), QStringLiteral("nVol"), 1, 60, 0, vol.nVol,
                 QStringLiteral("Numeração dos volumes transportados"));
        g.wCampo(tcDe3, QStringLiteral("X31"), QStringLiteral("pesoL"), 1, 15, 0, dv(vol.pesoL),
                 QStringLiteral("Peso Líquido (em kg)"));
        g.wCampo(tcDe3, QStringLiteral("X32"), QStringLiteral("pesoB"), 1, 15, 0, dv(vol.pesoB),
                 QStringLiteral("Peso Bruto (em kg)"));
        // The layout wants one lacres element for each seal, each with a single number, and not a
        // list inside one element.
        for (int l = 0; l < vol.Lacres.Count(); ++l) {
            g.wGrupo(QStringLiteral("lacres"), QStringLiteral("X33"));
            g.wCampo(tcStr, QStringLiteral("X34"), QStringLiteral("nLacre"), 1, 60, 1, vol.Lacres[l].nLacre,
                     QStringLiteral("Número dos Lacres"));
            g.wGrupo(QStringLiteral("/lacres"));
        }
        g.wGrupo(QStringLiteral("/vol"));
    }
    g.wGrupo(QStringLiteral("/transp"));
}

// ---- billing and payment ---------------------------------------------------------------------

void TNFeW::GerarCobr()
{
    // Billing: an invoice and its instalments, either of which may be missing. The model is
    // written as it is, without comparing the instalments with the net amount of the invoice.
    TGerador &g = m_gerador;
    const TCobr &c = m_nfe->Cobr;
    // The invoice counts as given by its number or by one amount above zero.
    const bool fat = !branco(c.Fat.nFat) || positivo(c.Fat.vOrig) || positivo(c.Fat.vDesc) || positivo(c.Fat.vLiq);
    if (!fat && c.Dup.Count() == 0)
        return;
    g.wGrupo(QStringLiteral("cobr"), QStringLiteral("Y01"));
    if (fat) {
        g.wGrupo(QStringLiteral("fat"), QStringLiteral("Y02"));
        g.wCampo(tcStr, QStringLiteral("Y03"), QStringLiteral("nFat"), 1, 60, 0, c.Fat.nFat, QStringLiteral("Número da fatura"));
        wValor(QStringLiteral("Y04"), QStringLiteral("vOrig"), 0, c.Fat.vOrig, QStringLiteral("Valor Original da Fatura"));
        wValor(QStringLiteral("Y05"), QStringLiteral("vDesc"), 0, c.Fat.vDesc, DSC_VDESC);
        wValor(QStringLiteral("Y06"), QStringLiteral("vLiq"), 0, c.Fat.vLiq, QStringLiteral("Valor Líquido da Fatura"));
        g.wGrupo(QStringLiteral("/fat"));
    }
    // Number and due date of an instalment are optional, its amount is required.
    for (int k = 0; k < c.Dup.Count(); ++k) {
        const TDupCollectionItem &d = c.Dup[k];
        g.wGrupo(QStringLiteral("dup"), QStringLiteral("Y07"));
        g.wCampo(tcStr, QStringLiteral("Y08"), QStringLiteral("nDup"), 1, 60, 0, d.nDup, QStringLiteral("Número da duplicata"));
        g.wCampo(tcDat, QStringLiteral("Y09"), QStringLiteral("dVenc"), 10, 10, 0, d.dVenc, QStringLiteral("Data de vencimento"));
        wValor(QStringLiteral("Y10"), QStringLiteral("vDup"), 1, d.vDup, QStringLiteral("Valor da duplicata"));
        g.wGrupo(QStringLiteral("/dup"));
    }
    wLimite(c.Dup.Count(), 120, QStringLiteral("Y07"), QStringLiteral("dup"), DSC_NITEM);
    g.wGrupo(QStringLiteral("/cobr"));
}

// Up to 3.10 one pag per payment; from 4.00 one pag with a detPag per payment, the change at its
// end. The payment itself is written alike, but for the codes and the card group's rules.
void TNFeW::GerarPag()
{
    // For a 4.00 document a description of the payment shorter than two characters gives way to
    // the word Outros, because the field's minimum is 2. Amounts are written as given; their sum
    // is not compared with the document's total.
    TGerador &g = m_gerador;
    const TpagCollection &pag = m_nfe->pag;
    const bool v400 = VersaoMin(4.00);
    const QString grupo = v400 ? QStringLiteral("detPag") : QStringLiteral("pag");
    const QString idGrupo = v400 ? QStringLiteral("YA01a") : QStringLiteral("YA01");
    if (v400)
        g.wGrupo(QStringLiteral("pag"), QStringLiteral("YA01"));
    // The change is kept for each payment in the model but has one place in the document, so it is
    // summed in the loop and written after it: 5.00 on one payment and 2.00 on another give a
    // vTroco of 7.00. Before 4.00 the sum is not used.
    dec4 troco;
    if (v400 && pag.Count() == 0) {
        // A document without payments (a return, a transfer) says so: code 90.
        g.wGrupo(grupo, idGrupo);
        g.wCampo(tcStr, QStringLiteral("YA02"), QStringLiteral("tPag"), 2, 2, 1, FormaPagamentoToStr(fpSemPagamento),
                 QStringLiteral("Forma de Pagamento"));
        wValor(QStringLiteral("YA03"), QStringLiteral("vPag"), 1, dec4(), QStringLiteral("Valor do Pagamento"));
        g.wGrupo(QLatin1Char('/') + grupo);
    }
    for (int k = 0; k < pag.Count(); ++k) {
        const TpagCollectionItem &p = pag[k];
        troco = troco + p.vTroco;
        g.wGrupo(grupo, idGrupo);
        // ipOutras on a payment stands for not told, and the indicator of the document is used
        // instead. If that is ipOutras as well, the optional tag is left out.
        const TpcnIndicadorPagamento ind = p.indPag == ipOutras ? m_nfe->Ide.indPag : p.indPag;
        if (v400 && ind != ipOutras)
            g.wCampo(tcStr, QStringLiteral("YA01b"), QStringLiteral("indPag"), 1, 1, 0, IndicadorPagamentoToStr(ind),
                     QStringLiteral("Indicador da Forma de Pagamento"));
        // Codes the 3.10 tables do not have go out as "other"; the model keeps its value.
        const bool so400 = p.tPag == fpDuplicataMercantil || p.tPag >= fpBoletoBancario;
        // The model is not changed, so the same payment written at 4.00 later keeps its own code.
        const QString tPag = !v400 && so400 ? QStringLiteral("99") : FormaPagamentoToStr(p.tPag);
        g.wCampo(tcStr, QStringLiteral("YA02"), QStringLiteral("tPag"), 2, 2, 1, tPag, QStringLiteral("Forma de Pagamento"));
        // "Other" is described; the layout refuses it bare.
        if (v400 && (p.tPag == fpOutro || !p.xPag.trimmed().isEmpty()))
            g.wCampo(tcStr, QStringLiteral("YA02a"), QStringLiteral("xPag"), 2, 60, 1,
                     p.xPag.trimmed().size() >= 2 ? p.xPag.trimmed() : QStringLiteral("Outros"),
                     QStringLiteral("Descrição do Meio de Pagamento"));
        wValor(QStringLiteral("YA03"), QStringLiteral("vPag"), 1, p.vPag, QStringLiteral("Valor do Pagamento"));
        // At 4.00 a card payment always carries its group (an NFC-e without it is refused).
        if ((p.tPag == fpCartaoCredito || p.tPag == fpCartaoDebito) &&
            (v400 || !p.CNPJ.isEmpty() || p.tpIntegra != tiNaoInformado)) {
            g.wGrupo(QStringLiteral("card"), QStringLiteral("YA04"));
            // 4.00 requires the kind of integration; one not told was not integrated.
            const TtpIntegra integra = v400 && p.tpIntegra == tiNaoInformado ? tiPagNaoIntegrado : p.tpIntegra;
            g.wCampo(tcStr, QStringLiteral("YA04a"), QStringLiteral("tpIntegra"), 1, 1, v400 ? 1 : 0,
                     TpIntegraToStr(integra), QStringLiteral("Tipo de Integração para pagamento"));
            // Brand and authorisation are tied to the CNPJ of the card institution: without it
            // they are left out, even when filled in.
            if (!p.CNPJ.isEmpty()) {
                g.wCampo(tcStr, QStringLiteral("YA05"), QStringLiteral("CNPJ"), 14, 14, 0, p.CNPJ, DSC_CNPJ);
                // Relies on the declaration order of the brands: those up to bcSorocred, and
                // bcOutros, exist in the 3.10 table. A later brand goes out as 99 there, in the
                // same way as the newer payment kinds.
                const bool bandeira310 = p.tBand <= bcSorocred || p.tBand == bcOutros;
                const QString tBand = !v400 && !bandeira310 ? QStringLiteral("99") : BandeiraCartaoToStr(p.tBand);
                g.wCampo(tcStr, QStringLiteral("YA06"), QStringLiteral("tBand"), 2, 2, 0, tBand,
                         QStringLiteral("Bandeira da Operadora de Cartão"));
                g.wCampo(tcStr, QStringLiteral("YA07"), QStringLiteral("cAut"), 1, 20, 0, p.cAut,
                         QStringLiteral("Número da Autorização"));
            }
            g.wGrupo(QStringLiteral("/card"));
        }
        g.wGrupo(QLatin1Char('/') + grupo);
    }
    // Counts the payments of the model, under the name that the group has in this version.
    wLimite(pag.Count(), 100, idGrupo, grupo, QString());
    // Before 4.00 each payment closed its own pag, so there is neither an outer group to close nor
    // a place for the change.
    if (!v400)
        return;
    // The change stands after the detPag groups and inside pag, and just if there is some.
    if (positivo(troco))
        wValor(QStringLiteral("YA09"), QStringLiteral("vTroco"), 0, troco, QStringLiteral("Valor do troco"));
    g.wGrupo(QStringLiteral("/pag"));
}

// ---- additional information, export, purchase, sugar cane -------------------------------------

void TNFeW::GerarInfAdic()
{
    // Free texts, named remarks and references to processes. The group is opened by one of the two
    // texts or by an entry in one of the three lists.
    TGerador &g = m_gerador;
    const TInfAdic &a = m_nfe->InfAdic;
    if (branco(a.infAdFisco) && branco(a.infCpl) && a.obsCont.isEmpty() && a.obsFisco.isEmpty() && a.procRef.isEmpty())
        return;
    g.wGrupo(QStringLiteral("infAdic"), QStringLiteral("Z01"));
    g.wCampo(tcStr, QStringLiteral("Z02"), QStringLiteral("infAdFisco"), 1, 2000, 0, a.infAdFisco,
             QStringLiteral("Informações adicionais de interesse do Fisco"));
    g.wCampo(tcStr, QStringLiteral("Z03"), QStringLiteral("infCpl"), 1, 5000, 0, a.infCpl,
             QStringLiteral("Informações complementares de interesse do contribuinte"));

    const QString dCampo = QStringLiteral("Identificação do Campo");
    // The field's name is an attribute in the opening tag and so does not pass through wCampo; its
    // rules, 1 to 20 characters without outer spaces, are tested here instead. 20 characters pass,
    // 21 raise the alert.
    auto checarCampo = [&](const QString &id, const QString &xCampo) {
        const QString t = xCampo.trimmed();
        if (t.size() > 20)
            g.wAlerta(id, QStringLiteral("xCampo"), dCampo, ERR_MSG_MAIOR);
        if (t.isEmpty())
            g.wAlerta(id, QStringLiteral("xCampo"), dCampo, ERR_MSG_VAZIO);
    };
    wLimite(a.obsCont.Count(), 10, QStringLiteral("Z04"), QStringLiteral("obsCont"),
            QStringLiteral("Observações de interesse do contribuite"));
    for (int k = 0; k < a.obsCont.Count(); ++k) {
        const TobsContCollectionItem &o = a.obsCont[k];
        // Escaped by hand since it goes into the tag's own text, where a quotation mark in the
        // name would end the attribute.
        g.wGrupo(QStringLiteral("obsCont xCampo=\"") + EscaparTextoXML(o.xCampo) + QLatin1Char('"'), QStringLiteral("Z04"));
        checarCampo(QStringLiteral("ZO5"), o.xCampo);
        g.wCampo(tcStr, QStringLiteral("Z06"), QStringLiteral("xTexto"), 1, 60, 1, o.xTexto, QStringLiteral("Conteúdo do Campo"));
        g.wGrupo(QStringLiteral("/obsCont"));
    }
    wLimite(a.obsFisco.Count(), 10, QStringLiteral("Z07"), QStringLiteral("obsFisco"),
            QStringLiteral("Observações de interesse do fisco"));
    for (int k = 0; k < a.obsFisco.Count(); ++k) {
        const TobsFiscoCollectionItem &o = a.obsFisco[k];
        // The name is trimmed before it is escaped, in contrast to obsCont, which writes it as the
        // model has it.
        g.wGrupo(QStringLiteral("obsFisco xCampo=\"") + EscaparTextoXML(o.xCampo.trimmed()) + QLatin1Char('"'),
                 QStringLiteral("Z07"));
        checarCampo(QStringLiteral("ZO8"), o.xCampo);
        g.wCampo(tcStr, QStringLiteral("Z09"), QStringLiteral("xTexto"), 1, 60, 1, o.xTexto, QStringLiteral("Conteúdo do Campo"));
        g.wGrupo(QStringLiteral("/obsFisco"));
    }
    // Each referenced process has its number and its origin, both required.
    for (int k = 0; k < a.procRef.Count(); ++k) {
        const TprocRefCollectionItem &p = a.procRef[k];
        g.wGrupo(QStringLiteral("procRef"), QStringLiteral("Z10"));
        g.wCampo(tcStr, QStringLiteral("Z11"), QStringLiteral("nProc"), 1, 60, 1, p.nProc,
                 QStringLiteral("Identificador do processo ou ato concessório"));
        g.wCampo(tcStr, QStringLiteral("Z12"), QStringLiteral("indProc"), 1, 1, 1, IndicadorProcessoToStr(p.indProc),
                 QStringLiteral("Indicador da origem do processo"));
        g.wGrupo(QStringLiteral("/procRef"));
    }
    g.wGrupo(QStringLiteral("/infAdic"));
}

void TNFeW::GerarExporta()
{
    // Place of departure from the country. The group was renamed inside at 3.10, and the two
    // versions read different model fields, so the caller must fill those that belong to the
    // version in use.
    TGerador &g = m_gerador;
    const TExporta &e = m_nfe->exporta;
    if (VersaoMin(3.10)) {
        // Either field opens the group and both are then required; xLocDespacho alone does not
        // open it.
        if (branco(e.UFSaidaPais) && branco(e.xLocExporta))
            return;
        g.wGrupo(QStringLiteral("exporta"), QStringLiteral("ZA01"));
        g.wCampo(tcStr, QStringLiteral("ZA02"), QStringLiteral("UFSaidaPais"), 2, 2, 1, e.UFSaidaPais, DSC_UFEMBARQ);
        if (!VerificaSiglaUF(e.UFSaidaPais))
            g.wAlerta(QStringLiteral("ZA02"), QStringLiteral("UFSaidaPais"), DSC_UFEMBARQ, ERR_MSG_INVALIDO);
        g.wCampo(tcStr, QStringLiteral("ZA03"), QStringLiteral("xLocExporta"), 1, 60, 1, e.xLocExporta, DSC_XLOC);
        g.wCampo(tcStr, QStringLiteral("ZA04"), QStringLiteral("xLocDespacho"), 1, 60, 0, e.xLocDespacho,
                 QStringLiteral("Local de Despacho"));
    } else {
        // The older pair of fields, with the same rule: either opens the group, both are required.
        if (branco(e.UFembarq) && branco(e.xLocEmbarq))
            return;
        g.wGrupo(QStringLiteral("exporta"), QStringLiteral("ZA01"));
        g.wCampo(tcStr, QStringLiteral("ZA02"), QStringLiteral("UFEmbarq"), 2, 2, 1, e.UFembarq, DSC_UFEMBARQ);
        if (!VerificaSiglaUF(e.UFembarq))
            g.wAlerta(QStringLiteral("ZA02"), QStringLiteral("UFEmbarq"), DSC_UFEMBARQ, ERR_MSG_INVALIDO);
        g.wCampo(tcStr, QStringLiteral("ZA03"), QStringLiteral("xLocEmbarq"), 1, 60, 1, e.xLocEmbarq, DSC_XLOC);
    }
    g.wGrupo(QStringLiteral("/exporta"));
}

void TNFeW::GerarCompra()
{
    // Purchase data of public bodies and contracts: commitment note, order and contract, each
    // optional, and one is enough to write the group.
    TGerador &g = m_gerador;
    const TCompra &c = m_nfe->compra;
    if (branco(c.xNEmp) && branco(c.xPed) && branco(c.xCont))
        return;
    g.wGrupo(QStringLiteral("compra"), QStringLiteral("ZB01"));
    g.wCampo(tcStr, QStringLiteral("ZB02"), QStringLiteral("xNEmp"), 1, 22, 0, c.xNEmp, QStringLiteral("Nota de Empenho"));
    g.wCampo(tcStr, QStringLiteral("ZB03"), QStringLiteral("xPed"), 1, 60, 0, c.xPed, DSC_XPED);
    g.wCampo(tcStr, QStringLiteral("ZB04"), QStringLiteral("xCont"), 1, 60, 0, c.xCont, QStringLiteral("Contrato"));
    g.wGrupo(QStringLiteral("/compra"));
}

void TNFeW::GerarCana()
{
    // Supply of sugar cane: the season, the deliveries of the month by day, then totals and
    // deductions. Totals are written as the model holds them and are not summed here from the days
    // or the deductions.
    TGerador &g = m_gerador;
    const TCana &c = m_nfe->cana;
    // Totals alone do not open the group; season, month, a delivery or a deduction must be there.
    if (branco(c.safra) && branco(c.ref) && c.fordia.isEmpty() && c.deduc.isEmpty())
        return;
    g.wGrupo(QStringLiteral("cana"), QStringLiteral("ZC01"));
    g.wCampo(tcStr, QStringLiteral("ZC02"), QStringLiteral("safra"), 4, 9, 0, c.safra, QStringLiteral("Identificação da safra"));
    g.wCampo(tcStr, QStringLiteral("ZC03"), QStringLiteral("ref"), 4, 9, 0, c.ref, QStringLiteral("Mês e ano de referência"));
    wLimite(c.fordia.Count(), 31, QStringLiteral("ZC04"), QStringLiteral("forDia"),
            QStringLiteral("Grupo de Fornecimento diário de cana"));
    for (int k = 0; k < c.fordia.Count(); ++k) {
        // The day is an attribute of the element, so it has no wCampo and no check of its own
        // here. The limit of 31 counts the entries, not the day numbers.
        g.wGrupo(QStringLiteral("forDia dia=\"") + QString::number(c.fordia[k].dia) + QLatin1Char('"'), QStringLiteral("ZC04"));
        g.wCampo(tcDe10, QStringLiteral("ZC06"), QStringLiteral("qtde"), 11, 21, 1, dv(c.fordia[k].qtde),
                 QStringLiteral("Quantidade"));
        g.wGrupo(QStringLiteral("/forDia"));
    }
    g.wCampo(tcDe10, QStringLiteral("ZC07"), QStringLiteral("qTotMes"), 1, 21, 1, c.qTotMes,
             QStringLiteral("Quantidade Total do Mês"));
    g.wCampo(tcDe10, QStringLiteral("ZC08"), QStringLiteral("qTotAnt"), 1, 21, 1, c.qTotAnt,
             QStringLiteral("Quantidade Total Anterior"));
    g.wCampo(tcDe10, QStringLiteral("ZC09"), QStringLiteral("qTotGer"), 1, 21, 1, c.qTotGer,
             QStringLiteral("Quantidade Total Geral"));
    wLimite(c.deduc.Count(), 10, QStringLiteral("ZC10"), QStringLiteral("deduc"),
            QStringLiteral("Grupo de Deduções – Taxas e Contribuições"));
    for (int k = 0; k < c.deduc.Count(); ++k) {
        g.wGrupo(QStringLiteral("deduc"), QStringLiteral("ZC10"));
        g.wCampo(tcStr, QStringLiteral("ZC11"), QStringLiteral("xDed"), 1, 60, 1, c.deduc[k].xDed,
                 QStringLiteral("Descrição da Dedução"));
        wValor(QStringLiteral("ZC12"), QStringLiteral("vDed"), 1, c.deduc[k].vDed, DSC_VDEDUCAO);
        g.wGrupo(QStringLiteral("/deduc"));
    }
    // The closing amounts are required once the group exists, zero or not, and follow the
    // deductions.
    wValor(QStringLiteral("ZC13"), QStringLiteral("vFor"), 1, c.vFor, QStringLiteral("Valor dos Fornecimentos"));
    wValor(QStringLiteral("ZC14"), QStringLiteral("vTotDed"), 1, c.vTotDed, QStringLiteral("Valor Total da Dedução"));
    wValor(QStringLiteral("ZC15"), QStringLiteral("vLiqFor"), 1, c.vLiqFor, QStringLiteral("Valor Líquido dos Fornecimentos"));
    g.wGrupo(QStringLiteral("/cana"));
}

void TNFeW::GerarInfRespTec()
{
    // The company responsible for the issuing software, from 4.00 on and opened by its CNPJ.
    // Contact, e-mail and telephone are then required. It is the last group of infNFe.
    TGerador &g = m_gerador;
    const TinfRespTec &r = m_nfe->infRespTec;
    if (!VersaoMin(4.00) || branco(r.CNPJ))
        return;
    g.wGrupo(QStringLiteral("infRespTec"), QStringLiteral("ZD01"));
    g.wCampo(tcStr, QStringLiteral("ZD02"), QStringLiteral("CNPJ"), 14, 14, 1, ExtraiDigitos(r.CNPJ), DSC_CNPJ);
    g.wCampo(tcStr, QStringLiteral("ZD04"), QStringLiteral("xContato"), 2, 60, 1, r.xContato,
             QStringLiteral("Nome da pessoa a ser contatada"));
    g.wCampo(tcStr, QStringLiteral("ZD05"), QStringLiteral("email"), 6, 60, 1, r.email,
             QStringLiteral("E-mail da pessoa jurídica a ser contatada"));
    g.wCampo(tcStr, QStringLiteral("ZD06"), QStringLiteral("fone"), 6, 14, 1, ExtraiDigitos(r.fone),
             QStringLiteral("Telefone da pessoa jurídica a ser contatada"));
    g.wGrupo(QStringLiteral("/infRespTec"));
}

void TNFeW::GerarInfNFeSupl()
{
    // Writes the QR text of an NFC-e, outside infNFe and before the signature. gerarAposInfNFe
    // calls it when qrCode is filled in, which makes it part of what GerarXmlAposInfNFe can renew.
    TGerador &g = m_gerador;
    // The QR text is a web address, in which an ampersand is common; inside a CDATA section it may
    // stand as it is.
    static const QString abre = QStringLiteral("<![CDATA[");
    static const QString fecha = QStringLiteral("]]>");
    g.wGrupo(QStringLiteral("infNFeSupl"));
    // The limits are those of the QR text itself, so the wrapper's 12 characters are added.
    const int envelope = int(abre.size() + fecha.size());
    const bool v400 = VersaoMin(4.00);
    // With the envelope of 9 + 3 = 12 characters the limits passed are 72 to 1012 at 4.00 and 112
    // to 612 before. The text is already wrapped, so it has to reach the output unescaped: an
    // escaped wrapper would be read as part of the address.
    g.wCampo(tcStr, QStringLiteral("ZX02"), QStringLiteral("qrCode"), (v400 ? 60 : 100) + envelope,
             (v400 ? 1000 : 600) + envelope, 1,
             abre + m_nfe->infNFeSupl.qrCode + fecha, QStringLiteral("Texto com o QR-Code impresso no DANFE NFC-e."), false);
    // The address for looking up the document by its key is required at 4.00 and has no tag in the
    // earlier layouts.
    if (VersaoMin(4.00))
        g.wCampo(tcStr, QStringLiteral("ZX03"), QStringLiteral("urlChave"), 21, 85, 1, m_nfe->infNFeSupl.urlChave,
                 QStringLiteral("URL de consulta por chave de acesso"));
    g.wGrupo(QStringLiteral("/infNFeSupl"));
}
