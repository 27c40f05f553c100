/*
 * Builds the XML of a cancellation from a TCFeCanc, either complete or, with ApenasTagsAplicacao,
 * reduced to what the application sends. GerarXml resets the generator, writes the groups in
 * document order and appends the signature block after infCFe when the options ask for it.
 * Attribute escaping, the Id prefix and the signature text come from the helpers shared with the
 * sale writer. Doubtful data raises alerts without stopping the writing, so the text is produced
 * even when the result is false.
 */
#include "sat/fdocCFeCancW.h"

#include "dfe/fdocAuxiliar.h"
#include "platform/Decimal.h"

TCFeCancW::TCFeCancW(TCFeCanc *AOwner) : m_canc(AOwner)
{
    m_gerador.FIgnorarTagNivel = QStringLiteral("|?xml version|CFe xmlns|infCFe versao|obsCont|obsFisco|");
}

QString TCFeCancW::ObterNomeArquivo() const
{
    return ExtraiDigitos(m_canc->infCFe.ID) + QStringLiteral("-can-cfe.xml");
}

bool TCFeCancW::GerarXml(bool ApenasTagsAplicacao)
{
    TGerador &g = m_gerador;
    TCFeCanc &c = *m_canc;
    const bool full = !ApenasTagsAplicacao;
    // The return value is judged by this list, so alerts left from an earlier run would make a
    // good document fail.
    g.ListaDeAlertas().clear();
    g.LayoutArquivoTXT().clear();
    g.setArquivoFormatoTXT(QString());
    // Assigning here starts the text over, and the groups below are appended to it. The line break
    // after the declaration belongs to the indented form only.
    g.setArquivoFormatoXML(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")
                           + (g.Opcoes().IdentarXML ? QStringLiteral("\r\n") : QString()));
    g.wGrupo(QStringLiteral("CFeCanc"));
    // The key goes inside a tag that is passed as finished text, so it has to be escaped here. It
    // is used as stored, "CFe" included, while ID below gets its prefix from idCFe.
    const QString ch = satEscapaAtributo(c.infCFe.chCanc);
    if (full)
        g.wGrupo(QStringLiteral("infCFe versao=\"%1\" Id=\"%2\" chCanc=\"%3\"")
                     .arg(QString::number(Decimal::round(c.infCFe.versao, 2), 'f', 2), satEscapaAtributo(idCFe(c.infCFe.ID)), ch));
    else
        g.wGrupo(QStringLiteral("infCFe chCanc=\"%1\"").arg(ch));
    // These are infCFe's own date and time, held apart from the pair in ide that is written as B07
    // and B08.
    if (full) {
        g.wCampo(tcDatCFe, QStringLiteral("A07"), QStringLiteral("dEmi"), 8, 8, 0, c.infCFe.dEmi(), QStringLiteral("Data de emissão"));
        g.wCampo(tcHorCFe, QStringLiteral("A08"), QStringLiteral("hEmi"), 6, 6, 0, c.infCFe.hEmi(), QStringLiteral("Hora de emissão"));
    }

    g.wGrupo(QStringLiteral("ide"), QStringLiteral("B01"));
    if (full) {
        g.wCampo(tcInt, QStringLiteral("B02"), QStringLiteral("cUF"), 2, 2, 1, c.ide.cUF, QStringLiteral("Código da UF"));
        if (!VerificaCodigoUF(c.ide.cUF))
            g.wAlerta(QStringLiteral("B02"), QStringLiteral("cUF"), QStringLiteral("Código da UF"), ERR_MSG_INVALIDO);
        // cNF is handed over as text already formatted to six places, unlike the integer fields
        // around it.
        g.wCampo(tcStr, QStringLiteral("B03"), QStringLiteral("cNF"), 6, 6, 1, FormataComZeros(c.ide.cNF, 6), QStringLiteral("Código numérico"));
        g.wCampo(tcInt, QStringLiteral("B04"), QStringLiteral("mod"), 2, 2, 1, c.ide.modelo, QStringLiteral("Modelo"));
        g.wCampo(tcInt, QStringLiteral("B05"), QStringLiteral("nserieSAT"), 9, 9, 1, c.ide.nserieSAT, QStringLiteral("Número de série do SAT"));
        g.wCampo(tcInt, QStringLiteral("B06"), QStringLiteral("nCFe"), 6, 6, 1, c.ide.nCFe, QStringLiteral("Número do CF-e"));
        g.wCampo(tcDatCFe, QStringLiteral("B07"), QStringLiteral("dEmi"), 8, 8, 1, c.ide.dEmi(), QStringLiteral("Data de emissão"));
        g.wCampo(tcHorCFe, QStringLiteral("B08"), QStringLiteral("hEmi"), 6, 6, 0, c.ide.hEmi(), QStringLiteral("Hora de emissão"));
        g.wCampo(tcInt, QStringLiteral("B09"), QStringLiteral("cDV"), 1, 1, 1, c.ide.cDV, QStringLiteral("Dígito verificador"));
    }
    // CNPJ, signAC and numeroCaixa go out in both modes. They are also the ide fields that
    // ClearSessao leaves alone, so they survive from one document to the next.
    g.wCampoCNPJCPF(QStringLiteral("B10"), QStringLiteral("B10"), c.ide.CNPJ);
    g.wCampo(tcStr, QStringLiteral("B11"), QStringLiteral("signAC"), 344, 344, 1, c.ide.signAC, QStringLiteral("Assinatura do aplicativo comercial"));
    if (full)
        g.wCampo(tcStr, QStringLiteral("B12"), QStringLiteral("assinaturaQRCODE"), 441, 441, 1, c.ide.assinaturaQRCODE,
                 QStringLiteral("Assinatura do QR Code"));
    g.wCampo(tcInt, QStringLiteral("B13"), QStringLiteral("numeroCaixa"), 3, 3, 1, c.ide.numeroCaixa, QStringLiteral("Número do caixa"));
    g.wGrupo(QStringLiteral("/ide"));

    g.wGrupo(QStringLiteral("emit"), QStringLiteral("C01"));
    // In the reduced form emit is opened and closed with nothing inside; the same happens to total
    // below.
    if (full) {
        g.wCampoCNPJCPF(QStringLiteral("C02"), QStringLiteral("C02"), c.Emit.CNPJ);
        g.wCampo(tcStr, QStringLiteral("C03"), QStringLiteral("xNome"), 1, 60, 1, c.Emit.xNome, QStringLiteral("Razão social"));
        g.wCampo(tcStr, QStringLiteral("C04"), QStringLiteral("xFant"), 1, 60, 0, c.Emit.xFant, QStringLiteral("Nome fantasia"));
        const TenderEmit &a = c.Emit.EnderEmit;
        g.wGrupo(QStringLiteral("enderEmit"), QStringLiteral("C05"));
        g.wCampo(tcStr, QStringLiteral("C06"), QStringLiteral("xLgr"), 2, 60, 1, a.xLgr, QStringLiteral("Logradouro"));
        g.wCampo(tcStr, QStringLiteral("C07"), QStringLiteral("nro"), 1, 60, 1, AjustaNumeroEndereco(m_opcoes.AjustarTagNro, a.nro),
                 QStringLiteral("Número"));
        g.wCampo(tcStr, QStringLiteral("C08"), QStringLiteral("xCpl"), 1, 60, 0, a.xCpl, QStringLiteral("Complemento"));
        g.wCampo(tcStr, QStringLiteral("C09"), QStringLiteral("xBairro"), 2, 60, 1, a.xBairro, QStringLiteral("Bairro"));
        g.wCampo(tcStr, QStringLiteral("C10"), QStringLiteral("xMun"), 2, 60, 1, a.xMun, QStringLiteral("Município"));
        g.wCampo(tcInt, QStringLiteral("C11"), QStringLiteral("CEP"), 8, 8, 1, a.CEP, QStringLiteral("CEP"));
        g.wGrupo(QStringLiteral("/enderEmit"));
        g.wCampo(tcStr, QStringLiteral("C12"), QStringLiteral("IE"), 12, 12, 1, ExtraiDigitos(c.Emit.IE), QStringLiteral("Inscrição estadual"));
        g.wCampo(tcStr, QStringLiteral("C13"), QStringLiteral("IM"), 1, 15, 0, c.Emit.IM, QStringLiteral("Inscrição municipal"));
    }
    g.wGrupo(QStringLiteral("/emit"));

    g.wGrupo(QStringLiteral("dest"), QStringLiteral("E01"));
    // The reduced form names the customer only for versions below 0.07: 0.06 writes the field,
    // 0.07 leaves dest empty. Rounding to two places first keeps a stored 0.0699999 from passing
    // as an older version.
    if (full || Decimal::round(c.infCFe.versao, 2) < 0.07)
        g.wCampoCNPJCPF(QStringLiteral("E02"), QStringLiteral("E03"), c.Dest.CNPJCPF, false);
    g.wGrupo(QStringLiteral("/dest"));

    g.wGrupo(QStringLiteral("total"), QStringLiteral("W01"));
    if (full)
        g.wCampo(tcDe2, QStringLiteral("W11"), QStringLiteral("vCFe"), 1, 15, 1, c.Total.vCFe.toDouble(), QStringLiteral("Valor total do CF-e"));
    g.wGrupo(QStringLiteral("/total"));

    // The reduced form still gets the infAdic tags when there are observations, but the
    // observations themselves belong to the full form.
    if (c.InfAdic.obsFisco.Count() > 0) {
        // The version changes only the field IDs given to the generator: 0.07 uses Z03, Z04 and
        // Z05, 0.08 uses ZA01, ZA02 and ZA03. Tags and content are the same.
        const bool v08 = Decimal::round(c.infCFe.versao, 2) >= 0.08;
        const QString idLista = v08 ? QStringLiteral("ZA01") : QStringLiteral("Z03");
        const QString idItem = v08 ? QStringLiteral("ZA02") : QStringLiteral("Z04");
        const QString idTexto = v08 ? QStringLiteral("ZA03") : QStringLiteral("Z05");
        g.wGrupo(QStringLiteral("infAdic"), QStringLiteral("Z01"));
        if (full) {
            if (c.InfAdic.obsFisco.Count() > 10)
                g.wAlerta(idLista, QStringLiteral("obsFisco"), QStringLiteral("Observações de interesse do fisco"),
                          QStringLiteral("Número de ocorrências maior que o máximo permitido - Máximo 10"));
            for (const TobsFiscoCollectionItem &o : c.InfAdic.obsFisco) {
                // The trimmed name is both written and measured. Its length is taken before
                // escaping, so "A&B" counts as 3 although it is written as "A&amp;B".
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
    g.wGrupo(QStringLiteral("/infCFe"));

    const TSignature &s = c.signature;
    // A signature with only one or two of its three parts filled is neither assinada nor vazia, so
    // both conditional options leave it out and only taSempre writes it.
    const bool assinada = !s.DigestValue.isEmpty() && !s.SignatureValue.isEmpty() && !s.X509Certificate.isEmpty();
    const bool vazia = s.DigestValue.isEmpty() && s.SignatureValue.isEmpty() && s.X509Certificate.isEmpty();
    bool gerar = false;
    switch (m_opcoes.GerarTagAssinatura) {
    case taNunca: break;
    case taSempre: gerar = true; break;
    case taSomenteSeAssinada: gerar = assinada; break;
    case taSomenteParaNaoAssinada: gerar = vazia; break;
    }
    // Runs after infCFe is closed, which puts the signature beside that group and inside CFeCanc.
    // The call also sets the URI of the model's signature.
    if (gerar)
        g.wTexto(satAssinaturaXML(c.signature, c.infCFe.ID, g.Opcoes().IdentarXML, c.Lido));
    g.wGrupo(QStringLiteral("/CFeCanc"));
    return g.ListaDeAlertas().isEmpty();
}
