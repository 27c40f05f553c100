/*
 * Writes the request messages for service status, document lookup by key, lookup by receipt and
 * the voiding of a number range. Each GerarXML follows the same path: empty the generator, open
 * the root through abre, write the fields in order, close the root and report whether the alert
 * list is empty. Alerts do not stop the writing, so a false result still leaves a complete text
 * behind. Fixed-length numbers held as text go through numericoTexto, and zeros pads the parts of
 * the voiding id.
 */
#include "nfe/ws/NFePedidos.h"

namespace {
const QString kNs = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

// Returns only the inside of the opening tag, for wGrupo to write. The closing call must repeat
// raiz alone, after a slash.
QString abre(const QString &raiz, const QString &versao)
{
    return raiz + QStringLiteral(" xmlns=\"") + kNs + QStringLiteral("\" versao=\"") + versao + QLatin1Char('"');
}

// Keeps long numbers as text: a 44-digit key does not fit a 64-bit integer, and leading zeros
// would be lost. tamanho serves as both minimum and maximum length. The digit test skips an empty
// value, so that case is left to wCampo.
void numericoTexto(TGerador &g, const QString &id, const QString &tag, int tamanho, const QString &valor,
                   const QString &descricao)
{
    const QString v = valor.trimmed();
    g.wCampo(tcStr, id, tag, tamanho, tamanho, 1, v, descricao, false);
    if (!v.isEmpty() && !VerificaSomenteDigitos(v))
        g.wAlerta(id, tag, descricao, ERR_MSG_INVALIDO);
}

// Pads but never cuts: zeros(7, 3) gives 007, while zeros(1234, 3) stays 1234. TinutNFe relies on
// that to notice a number too wide for its place.
QString zeros(qint64 n, int largura)
{
    return QString::number(n).rightJustified(largura, QLatin1Char('0'));
}
} // namespace

bool TConsStatServ::GerarXML()
{
    TGerador &g = FGerador;
    g.ArquivoFormatoXML().clear();
    g.wGrupo(abre(QStringLiteral("consStatServ"), Versao));
    g.wCampo(tcStr, QStringLiteral("FP03"), QStringLiteral("tpAmb"), 1, 1, 1, TipoAmbienteToStr(tpAmb),
             QStringLiteral("Identificação do Ambiente"));
    g.wCampo(tcInt, QStringLiteral("FP04"), QStringLiteral("cUF"), 2, 2, 1, cUF,
             QStringLiteral("Código do UF (Unidade da Federação)"));
    g.wCampo(tcStr, QStringLiteral("FP05"), QStringLiteral("xServ"), 6, 6, 1, QStringLiteral("STATUS"),
             QStringLiteral("Descrição do serviço"));
    g.wGrupo(QStringLiteral("/consStatServ"));
    return g.ListaDeAlertas().isEmpty();
}

bool TConsSitNFe::GerarXML()
{
    TGerador &g = FGerador;
    g.ArquivoFormatoXML().clear();
    g.wGrupo(abre(QStringLiteral("consSitNFe"), Versao));
    g.wCampo(tcStr, QStringLiteral("EP03"), QStringLiteral("tpAmb"), 1, 1, 1, TipoAmbienteToStr(tpAmb),
             QStringLiteral("Identificação do Ambiente"));
    g.wCampo(tcStr, QStringLiteral("EP04"), QStringLiteral("xServ"), 9, 9, 1, QStringLiteral("CONSULTAR"),
             QStringLiteral("Descrição do serviço"));
    // Only length and digits are looked at here; the key's check digit is not tested, unlike in
    // the event batch.
    numericoTexto(g, QStringLiteral("EP05"), QStringLiteral("chNFe"), 44, chNFe, QStringLiteral("Chave da NFe"));
    g.wGrupo(QStringLiteral("/consSitNFe"));
    return g.ListaDeAlertas().isEmpty();
}

bool TConsReciNFe::GerarXML()
{
    TGerador &g = FGerador;
    g.ArquivoFormatoXML().clear();
    g.wGrupo(abre(QStringLiteral("consReciNFe"), Versao));
    g.wCampo(tcStr, QStringLiteral("BP03"), QStringLiteral("tpAmb"), 1, 1, 1, TipoAmbienteToStr(tpAmb),
             QStringLiteral("Identificação do Ambiente"));
    numericoTexto(g, QStringLiteral("BP04"), QStringLiteral("nRec"), 15, nRec, QStringLiteral("Numero do recibo"));
    g.wGrupo(QStringLiteral("/consReciNFe"));
    return g.ListaDeAlertas().isEmpty();
}

// Fills ID before writing, as the infInut tag carries it. Both 2024 and 24 give 24 for the year,
// and 2000 gives 0, which zeros turns into 00 in the id.
bool TinutNFe::GerarXML()
{
    // The caller's year stays as given; the two-digit form is used here only.
    const int ano2 = (ano > 2000 ? ano - 2000 : ano) % 100;
    const QString cnpj = ExtraiDigitos(CNPJ);
    // Widths are 2 + 2 + 2 + 14 + 2 + 3 + 9 + 9 = 43. State 35, year 24, model 55, series 1 and
    // numbers 1 to 10 give ID3524, the CNPJ, then 55, 001, 000000001 and 000000010. The CNPJ is
    // not padded, so a short one also breaks the length.
    ID = QStringLiteral("ID") + zeros(cUF, 2) + zeros(ano2, 2) + cnpj + zeros(modelo, 2) + zeros(serie, 3) +
         zeros(nNFIni, 9) + zeros(nNFFin, 9);

    TGerador &g = FGerador;
    g.ArquivoFormatoXML().clear();
    g.wGrupo(abre(QStringLiteral("inutNFe"), Versao));
    g.wGrupo(QStringLiteral("infInut Id=\"") + ID + QLatin1Char('"'));
    // Exactly 43: a number too wide for its place would shift the others.
    if (ID.size() != 43)
        g.wAlerta(QStringLiteral("DP04"), QStringLiteral("ID"), QString(), QStringLiteral("ID de inutilização inválido"));
    g.wCampo(tcStr, QStringLiteral("DP05"), QStringLiteral("tpAmb"), 1, 1, 1, TipoAmbienteToStr(tpAmb),
             QStringLiteral("Identificação do Ambiente"));
    g.wCampo(tcStr, QStringLiteral("DP06"), QStringLiteral("xServ"), 10, 10, 1, QStringLiteral("INUTILIZAR"),
             QStringLiteral("Descrição do serviço"));
    g.wCampo(tcInt, QStringLiteral("DP07"), QStringLiteral("cUF"), 2, 2, 1, cUF,
             QStringLiteral("Código do UF (Unidade da Federação)"));
    if (!VerificaCodigoUF(cUF))
        g.wAlerta(QStringLiteral("DP07"), QStringLiteral("cUF"), QStringLiteral("Código do UF (Unidade da Federação)"),
                  ERR_MSG_INVALIDO);
    g.wCampo(tcInt, QStringLiteral("DP08"), QStringLiteral("ano"), 2, 2, 1, ano2, QStringLiteral("Ano"));
    g.wCampo(tcStr, QStringLiteral("DP09"), QStringLiteral("CNPJ"), 14, 14, 1, cnpj, QStringLiteral("CNPJ(MF)"));
    if (!VerificaCNPJ(cnpj))
        g.wAlerta(QStringLiteral("DP09"), QStringLiteral("CNPJ"), QStringLiteral("CNPJ(MF)"), ERR_MSG_INVALIDO);
    g.wCampo(tcInt, QStringLiteral("DP10"), QStringLiteral("mod"), 2, 2, 1, modelo, QStringLiteral("Modelo"));
    g.wCampo(tcInt, QStringLiteral("DP11"), QStringLiteral("serie"), 1, 3, 1, serie,
             QStringLiteral("Série do Documento Fiscal"));
    g.wCampo(tcInt, QStringLiteral("DP12"), QStringLiteral("nNFIni"), 1, 9, 1, nNFIni, QStringLiteral("Numero inicial"));
    g.wCampo(tcInt, QStringLiteral("DP13"), QStringLiteral("nNFFin"), 1, 9, 1, nNFFin, QStringLiteral("Numero final"));
    // Equal numbers pass, which is how a single number is voided.
    if (nNFFin < nNFIni)
        g.wAlerta(QStringLiteral("DP13"), QStringLiteral("nNFFin"), QStringLiteral("Numero final"),
                  QStringLiteral("O numero final não pode ser menor que o inicial"));
    g.wCampo(tcStr, QStringLiteral("CP14"), QStringLiteral("xJust"), 15, 255, 1, xJust, QStringLiteral("Justificativa"));
    g.wGrupo(QStringLiteral("/infInut"));
    g.wGrupo(QStringLiteral("/inutNFe"));
    return g.ListaDeAlertas().isEmpty();
}
