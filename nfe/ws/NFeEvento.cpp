/*
 * Builds the envEvento batch that reports events on fiscal documents to the authority. GerarXML
 * walks the Evento collection, asks each TInfEvento for its type code, description and cOrgao,
 * composes the event id from them and the key, and writes the tags into the generator, while
 * detalhes fills the part that varies by type. Failures take two routes: a value that cannot be
 * derived raises EventoException and ends the batch, whereas one that looks invalid adds an alert
 * and writing goes on. A caller has to handle the exception as well as the boolean result.
 */
#include "nfe/ws/NFeEvento.h"

#include "dfe/VURiUtil.h"

// TDetEvento starts with this text and setxCondUso puts it back for an empty value, so xCondUso
// stays filled. The pieces join into one string, hence the space where one runs into the next. An
// edit here changes what goes out in correction letters that set no condition of their own.
const QString kCondicaoUsoCCe = QStringLiteral(
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de 1970 e "
    "pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde que o erro nao esteja "
    "relacionado com: I - as variaveis que determinam o valor do imposto tais como: base de calculo, aliquota, "
    "diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao de dados cadastrais que "
    "implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.");

namespace {
const QString kNs = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

struct Descricao {
    TpcnTpEvento tipo;
    const char *texto;
};
// The texts go out in the descEvento tag, so they are message content and not mere labels. Some
// types share a text, such as tePedProrrog1 and tePedProrrog2, so a type cannot be found back from
// it. A type without a row makes DescEvento raise.
const Descricao kDescricoes[] = {
    {teCCe, "Carta de Correcao"},
    {teCancelamento, "Cancelamento"},
    {teManifDestConfirmacao, "Confirmacao da Operacao"},
    {teManifDestCiencia, "Ciencia da Operacao"},
    {teManifDestDesconhecimento, "Desconhecimento da Operacao"},
    {teManifDestOperNaoRealizada, "Operacao nao Realizada"},
    {teEncerramento, "Encerramento"},
    {teEPEC, "EPEC"},
    {teInclusaoCondutor, "Inclusao Condutor"},
    {teMultiModal, "Registro Multimodal"},
    {teRegistroPassagem, "Registro de Passagem"},
    {teRegistroPassagemBRId, "Registro de Passagem BRId"},
    {teEPECNFe, "EPEC"},
    {teRegistroCTe, "CT-e Autorizado para NF-e"},
    {teRegistroPassagemNFeCancelado, "Registro de Passagem para NF-e Cancelado"},
    {teRegistroPassagemNFeRFID, "Registro de Passagem para NF-e RFID"},
    {teCTeCancelado, "CT-e Cancelado"},
    {teMDFeCancelado, "MDF-e Cancelado"},
    {teVistoriaSuframa, "Vistoria SUFRAMA"},
    {tePedProrrog1, "Pedido de Prorrogacao"},
    {tePedProrrog2, "Pedido de Prorrogacao"},
    {teCanPedProrrog1, "Cancelamento de Pedido de Prorrogacao"},
    {teCanPedProrrog2, "Cancelamento de Pedido de Prorrogacao"},
    {teEventoFiscoPP1, "Evento Fisco"},
    {teEventoFiscoPP2, "Evento Fisco"},
    {teEventoFiscoCPP1, "Evento Fisco"},
    {teEventoFiscoCPP2, "Evento Fisco"},
    {teRegistroPassagemNFe, "Registro de Passagem NF-e"},
    {teConfInternalizacao, "Confirmacao de Internalizacao da Mercadoria na SUFRAMA"},
    {teCTeAutorizado, "CT-e Autorizado"},
    {teMDFeAutorizado, "MDF-e Autorizado"},
    {teMDFeAutorizado2, "MDF-e Autorizado"},
};

// YYYY-MM-DDThh:mm:ss and the state's offset; 90 and 91 (national bodies) count as DF.
QString dataHoraComFuso(const QDateTime &d, int codigoUF, const TTimeZoneConf &tz)
{
    const QString uf = codigoUF == 90 || codigoUF == 91 ? QStringLiteral("DF") : RetornaSiglaUF(codigoUF);
    // The clock time is printed as d holds it and the offset is only appended, with no conversion.
    // d must therefore already be in that state's local time.
    return d.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + RetornaFusoHorario(uf, d, tz);
}
} // namespace

bool EventoVinculado(int cStat)
{
    // Any other status gives false, including the 0 a TRetInfEvento starts with.
    return cStat == 135 || cStat == 136 || cStat == 155;
}

int TInfEvento::cOrgao() const
{
    // An explicit body wins over the key: with 91 set, a key starting with 35 still gives 91. Left
    // at 0, the same key gives 35.
    if (FcOrgao != 0)
        return FcOrgao;
    // toInt yields 0 for an empty key or one that starts with letters, so both end in the
    // exception.
    const int uf = chNFe.left(2).toInt();
    if (uf <= 0)
        throw EventoException(QStringLiteral("Campo cOrgao não informado"));
    return uf;
}

QString TInfEvento::DescEvento() const
{
    for (const Descricao &d : kDescricoes)
        if (d.tipo == tpEvento)
            return QString::fromUtf8(d.texto);
    throw EventoException(QStringLiteral("Descrição do Evento não Implementado!"));
}

QString TInfEvento::TipoEvento() const
{
    const QString s = TpEventoToStr(tpEvento);
    // An empty code would shorten the id built from it, so it stops here and never reaches the
    // XML.
    if (s.isEmpty())
        throw EventoException(QStringLiteral("Tipo do Evento não Implementado!"));
    return s;
}

// Writes the children of detEvento that come after descEvento, so GerarXML calls it while that
// group is open. A type with no extra data, such as teManifDestCiencia, reaches the default and
// adds nothing.
void TEventoNFe::detalhes(const TInfEvento &e)
{
    TGerador &g = FGerador;
    const TDetEvento &d = e.detEvento;
    switch (e.tpEvento) {
    case teCancelamento:
        g.wCampo(tcStr, QStringLiteral("HP20"), QStringLiteral("nProt"), 15, 15, 1, d.nProt, QStringLiteral("Protocolo"));
        g.wCampo(tcStr, QStringLiteral("HP21"), QStringLiteral("xJust"), 15, 255, 1, d.xJust,
                 QStringLiteral("Justificativa"));
        break;
    case teCCe:
        g.wCampo(tcStr, QStringLiteral("HP20"), QStringLiteral("xCorrecao"), 15, 1000, 1, d.xCorrecao,
                 QStringLiteral("Correção"));
        g.wCampo(tcStr, QStringLiteral("HP20a"), QStringLiteral("xCondUso"), 1, 5000, 1, d.xCondUso(),
                 QStringLiteral("Condição de uso"));
        break;
    case teManifDestOperNaoRealizada:
        g.wCampo(tcStr, QStringLiteral("HP21"), QStringLiteral("xJust"), 15, 255, 1, d.xJust,
                 QStringLiteral("Justificativa"));
        break;
    case tePedProrrog1:
    case tePedProrrog2:
        g.wCampo(tcStr, QStringLiteral("P19"), QStringLiteral("nProt"), 15, 15, 1, d.nProt, QStringLiteral("Protocolo"));
        // The numItem attribute travels inside the text that opens the group, while the closing
        // call takes the bare name.
        for (int i = 0; i < d.itemPedido.Count(); ++i) {
            const TitemPedidoCollectionItem &it = d.itemPedido[i];
            g.wGrupo(QStringLiteral("itemPedido numItem=\"%1\"").arg(it.numItem));
            g.wCampo(tcDe2, QStringLiteral("P22"), QStringLiteral("qtdeItem"), 1, 15, 1, it.qtdeItem.toDouble(),
                     QStringLiteral("Quantidade"));
            g.wGrupo(QStringLiteral("/itemPedido"));
        }
        break;
    case teCanPedProrrog1:
    case teCanPedProrrog2:
        // The length of 54 is that of the ids GerarXML composes, so this takes the request's whole
        // id with its ID prefix. The protocol goes separately in nProt.
        g.wCampo(tcStr, QStringLiteral("P19"), QStringLiteral("idPedidoCancelado"), 54, 54, 1, d.idPedidoCancelado,
                 QStringLiteral("Id do pedido cancelado"));
        g.wCampo(tcStr, QStringLiteral("P20"), QStringLiteral("nProt"), 15, 15, 1, d.nProt, QStringLiteral("Protocolo"));
        break;
    default:
        break;
    }
}

bool TEventoNFe::GerarXML()
{
    TGerador &g = FGerador;
    // The generator is a member and keeps its text between calls; without this a second call would
    // append to the first batch.
    g.ArquivoFormatoXML().clear();
    g.wGrupo(QStringLiteral("envEvento xmlns=\"") + kNs + QStringLiteral("\" versao=\"") + Versao + QLatin1Char('"'));
    g.wCampo(tcInt, QStringLiteral("HP03"), QStringLiteral("idLote"), 1, 15, 1, idLote, QStringLiteral("Numero do Lote"));
    for (int i = 0; i < Evento.Count(); ++i) {
        TInfEvento &e = Evento[i].InfEvento;
        // These three calls can raise. An exception leaves envEvento open with the earlier events
        // already in it, so the text is usable only after a normal return.
        const QString tipo = e.TipoEvento();
        const QString desc = e.DescEvento();
        const int orgao = e.cOrgao();
        // The parts are 2 letters, 6 characters of type, 44 digits of key and 2 of sequence, 54 in
        // all. Sequence 1 becomes 01. The id is stored through the reference, so it stays in the
        // collection after the call.
        e.id = QStringLiteral("ID") + tipo + ExtraiDigitos(e.chNFe) +
               QString::number(e.nSeqEvento).rightJustified(2, QLatin1Char('0'));
        // Declaring the namespace again lets an evento element keep it when taken out of the
        // batch.
        g.wGrupo(QStringLiteral("evento xmlns=\"") + kNs + QStringLiteral("\" versao=\"") + Versao + QLatin1Char('"'));
        g.wGrupo(QStringLiteral("infEvento Id=\"") + e.id + QLatin1Char('"'));
        // A key one digit short gives 53 characters and lands here; the event is still written,
        // but the batch returns false.
        if (e.id.size() < 54)
            g.wAlerta(QStringLiteral("HP07"), QStringLiteral("ID"), QString(), QStringLiteral("ID de Evento inválido"));
        g.wCampo(tcInt, QStringLiteral("HP08"), QStringLiteral("cOrgao"), 1, 2, 1, orgao);
        g.wCampo(tcStr, QStringLiteral("HP09"), QStringLiteral("tpAmb"), 1, 1, 1, TipoAmbienteToStr(e.tpAmb),
                 QStringLiteral("Identificação do Ambiente"));
        // Only the digit count picks the tag, so a punctuated number works as well as a bare one:
        // 11 digits go out as CPF, 14 as CNPJ. The check digits are then tested separately.
        const QString autor = ExtraiDigitos(e.CNPJ);
        if (autor.size() == 11) {
            g.wCampo(tcStr, QStringLiteral("HP11"), QStringLiteral("CPF"), 11, 11, 1, autor, QStringLiteral("CPF"));
            if (!VerificaCPF(autor))
                g.wAlerta(QStringLiteral("HP11"), QStringLiteral("CPF"), QStringLiteral("CPF"), ERR_MSG_INVALIDO);
        } else if (autor.size() == 14) {
            g.wCampo(tcStr, QStringLiteral("HP10"), QStringLiteral("CNPJ"), 14, 14, 1, autor, QStringLiteral("CNPJ(MF)"));
            if (!VerificaCNPJ(autor))
                g.wAlerta(QStringLiteral("HP10"), QStringLiteral("CNPJ"), QStringLiteral("CNPJ(MF)"), ERR_MSG_INVALIDO);
        }
        g.wCampo(tcStr, QStringLiteral("HP12"), QStringLiteral("chNFe"), 44, 44, 1, e.chNFe, QStringLiteral("Chave do DFe"));
        if (!ValidaChaveAcesso(ExtraiDigitos(e.chNFe)))
            g.wAlerta(QStringLiteral("HP12"), QStringLiteral("chNFe"), QStringLiteral("Chave do DFe"),
                      QStringLiteral("Chave de NFe inválida"));
        // The offset follows cOrgao and not the key's state: an event for body 91 gets the DF
        // offset even if the key starts with 35.
        g.wCampo(tcStr, QStringLiteral("HP13"), QStringLiteral("dhEvento"), 1, 50, 1,
                 dataHoraComFuso(e.dhEvento, orgao, FTimeZone), QStringLiteral("Data e Hora do Evento"));
        g.wCampo(tcInt, QStringLiteral("HP14"), QStringLiteral("tpEvento"), 6, 6, 1, tipo, QStringLiteral("Tipo do Evento"));
        g.wCampo(tcInt, QStringLiteral("HP15"), QStringLiteral("nSeqEvento"), 1, 2, 1, e.nSeqEvento,
                 QStringLiteral("Sequencial do Evento"));
        g.wCampo(tcStr, QStringLiteral("HP16"), QStringLiteral("verEvento"), 1, 4, 1, e.versaoEvento(),
                 QStringLiteral("Versão do Evento"));
        g.wGrupo(QStringLiteral("detEvento versao=\"") + Versao + QLatin1Char('"'));
        g.wCampo(tcStr, QStringLiteral("HP19"), QStringLiteral("descEvento"), 5, 60, 1, desc,
                 QStringLiteral("Descrição do Evento"));
        detalhes(e);
        g.wGrupo(QStringLiteral("/detEvento"));
        g.wGrupo(QStringLiteral("/infEvento"));
        g.wGrupo(QStringLiteral("/evento"));
    }
    g.wGrupo(QStringLiteral("/envEvento"));
    return g.ListaDeAlertas().isEmpty();
}
