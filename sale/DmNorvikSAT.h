#pragma once
// The main data module's document methods of the sale road, over its datasets (TDmNorvik) and
// the device data module's components (TDmVuRi): the SAT component's set-up, the CF-e built
// from an order, the recording of an issued sale, the pending CF-e check and the order
// printouts. They live here because the data folder must not know the SAT component.
#include "dfe/fdocConversao.h"
#include "platform/Exception.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

class TDmNorvik;
class TDmVuRi;
class TFuncoesPAF;
namespace cfe {
class TCFe;
}
using cfe::TCFe;

// --- set-up mappings of the company and configuration columns --------------------------------

// Company CRT: 0 Simples Nacional; 1 (over the sub-limit) and 2 the normal regime.
TpcnRegTrib RegTribSATDoCRT(int crt);
// Company RATEIO_ISSQN: "S" (exactly) apportions the ISSQN.
TpcnindRatISSQN IndRatISSQNDoRateio(const QString &rateio);
// SAT_VERSAO trimmed, "." or "," as the decimal separator; EConvertError when it is no number.
double VersaoDadosEntSAT(const QString &texto);

// --- text helpers ----------------------------------------------------------------------------

// Accented letters replaced by their plain letters.
QString TrocaCaracteresEspeciais(const QString &texto);
// A GTIN-8, -12, -13 or -14 with its GS1 check digit (not all zeros).
bool GTINValido(const QString &codigo);

// What one issued document gives the recording.
struct TDocumentoEmitido
{
    QString Modelo;          // "59" CF-e SAT, "XX" order receipt
    QString Numero;          // the number in the cash history: CF-e number, or PEDIDO_NUM
    QString Chave;           // CF-e key (44 digits); empty for the order receipt
    int CodigoSefaz = 0;
    int NumeroSessao = 0;
    QString RespostaSAT;     // the device's whole answer line, kept under the key
    // The CF-e's PIS/COFINS as the device worked them out (it rounds each item, the order cuts
    // them): what the order keeps, so the fiscal files declare what the document says.
    bool PisCofinsDoCFe = false;
    double VPis = 0, VCofins = 0;
    // The same for the ICMS: each item's as the device rounded it (nItem order, the order's live
    // items), and the document's total.
    bool IcmsDoCFe = false;
    QList<double> VIcmsItens;
    double VIcms = 0;
    // Each payment also goes into the day's payment totals (a fiscal-printer coupon: type 1,
    // an NFC-e: type 3).
    bool RegistroA2 = false;
    int TipoRegistroA2 = 1;
    // An NFC-e: its trace on the order (key, protocol, receipt, batch, file, status, emission
    // type, authorisation moment) and its XML under "NFe" + the key's digits, instead of the
    // CF-e's session and answer.
    bool NFCe = false;
    QString Protocolo, Recibo, Lote, ArquivoXML, StatusNFe, XML;
    int TipoEmissao = 0;
    QDateTime DataAutoriza;
};

// A receipt owed (table extrato_pendente).
struct TExtratoDevido
{
    int IDPedido = 0;
    QString Modelo, Numero;
    bool Cancelado = false;
    QString Chave;
    bool ImpressaoIniciada = false;   // its print had begun: it may be on paper already
};

// Printed on a receipt that may repeat one already printed.
inline const QString kAvisoReimpressao = QStringLiteral("REIMPRESSÃO: PODE SER SEGUNDA VIA");

// Outcome of one closing's document (F4) or of a pending CF-e resolved.
struct TResultadoVenda
{
    int IDPedido = 0;
    bool Emitido = false;    // the document exists (CF-e 6000, or the order receipt)
    bool Gravado = false;    // the sale is recorded: confirmation, stock, receivables, cash, stamps
    bool Pendente = false;   // maybe issued and not recorded: the pending check finishes it
    bool Enviado = false;    // this call sent a sale to the device
    bool Contingencia = false; // an NFC-e issued off-line: recorded, to be sent from the contingency list
    int CodigoRetorno = 0;
    QString MensagemRetorno, MensagemSEFAZ;
    QString Chave, Numero;
    // Messages for the operator, in order (refusal, recording failure, printing or spooler
    // failures, a cash movement that had no open cash).
    QStringList Mensagens;
};

// The stock of the sale is not there (the no-negative-stock rule): nothing was sent.
class EEstoqueInsuficiente : public Exception
{
public:
    using Exception::Exception;
};

// The next session number of a sale sent to the device, from the database's generator: it never
// repeats for a device, across restarts and counters (1 to 999999, then again from 1).
int ProximaSessaoSAT();

// The last document a register issued: its order, model ("59" CF-e, "65" NFC-e, "2D" fiscal
// coupon, "XX" order receipt), number as the screen shows it, value and whether it is cancelled.
struct TUltimoDocumento
{
    int IDPedido = 0;
    QString Modelo, Numero;
    double Valor = 0;
    bool Cancelado = false;
};
// This register's and company's last document of the model (any model when empty); IDPedido
// 0 when none.
TUltimoDocumento UltimoDocumento(const QString &caixa, const QString &modelo = QString());
// The model of the documents of a document mode (0 "2D", 1 "65", 2 "59", 3 "XX").
QString ModeloDoModo(int modo);
// The status bar's text of a document: "Ultimo CF-e: 000010", "Ultimo Pedido: 42"...
QString TextoUltimoDocumento(const QString &modelo, const QString &numero);

class TDmNorvikSAT
{
public:
    TDmNorvikSAT(TDmNorvik &norvik, TDmVuRi &vuri);

    // --- fiscal component set-up (mode 2, at each opening of the sale screen) ---
    // Creates the SAT folders (the whole path) beside the program; EInOutError says which one
    // could not be made.
    void AjustaVURiSAT();
    void ConfiguraRedeSAT();
    void PrepararImpressao();

    // --- CF-e from an order ---
    bool GerarSAT(int pID);
    void Grava_DadosSAT(int pIDPedido, const QString &pChaveSat, int pCodigoSefaz, int pNumeroSessao);
    void GravaArquivoXML(const QByteArray &Chave_nfe, const QByteArray &Arquivoxml);
    // This register's and company's last CF-e sale with a key (0 when none).
    int RetornaUltimaVenda();
    // Re-stamps the order and its items (MD5REGISTRO) without their rules. itensLidos: the
    // items dataset already holds the order's items as the transaction in progress sees them
    // (nothing wrote them since), so they are not read again.
    void AjustarMD5Pedido(int IDPedido, bool itensLidos = false);

    // --- recording of an issued sale: all in one transaction, or nothing ---
    // Key, answer, confirmation and MODELO, stock, receivables, the cash movement of this
    // register's open cash and the stamps. An order already confirmed is not recorded again
    // (true). False with the reason in erro; nothing was written then.
    // conflito: the failure was another counter holding the rows (the database is there).
    bool GravaVendaEmitida(int pIDPedido, const TDocumentoEmitido &doc, QString &erro, QStringList *avisos = nullptr,
                           bool *conflito = nullptr);

    // --- the closing's document (F4), after the payments are taken ---
    // Mode 2: the pending check of this order first (an earlier send is asked for before any
    // re-send), then GerarSAT, the send with the session written to the order beforehand,
    // the recording, and the receipt. Nothing is recorded unless the device answered 6000.
    TResultadoVenda EmiteVendaSAT(int pIDPedido);
    // Mode 3: the sale recorded with PEDIDO_NUM as its number, then the order receipt.
    TResultadoVenda EmiteComprovantePedido(int pIDPedido);

    // --- pending CF-e check (start of the program, each mode-2 opening of the sale screen) ---
    // For every unconfirmed order of this register and company that carries a session: the
    // answer saved under SAT\Envio\ for that session, else the device's answer for it
    // (ConsultarNumeroSessao). An authorised sale is recorded once, its receipt printed and its
    // TEF transactions confirmed; a sale the device never issued is released for a re-send.
    // Then every sale whose cancellation the device accepted and whose reversal was not recorded
    // is reversed from the kept answer. Nothing is ever sent. Returns one result per order.
    QList<TResultadoVenda> VerificaPendentesSAT();
    // The same check for one order.
    TResultadoVenda VerificaPendenteSAT(int pIDPedido);
    // The session an unconfirmed order was sent under, its outcome not known yet (0 when none).
    static int SessaoPendente(int pIDPedido);

    // --- receipts owed (a recording commits the debt, the print settles it) ---
    // Creates the table of owed receipts in a database made before it existed.
    static void GaranteExtratosDevidos();
    // Prints every CF-e and order receipt of this register and company left owed (a crash
    // between the recording and the print) and says which document each one was; one result per
    // receipt. A receipt whose print had begun may be on paper already: it is printed again with
    // kAvisoReimpressao on it, never a second time without it.
    QList<TResultadoVenda> ImprimeExtratosDevidos();
    // The owed receipts of this register and company, of the NFC-e (nfce) or of the other kinds;
    // those of sales cancelled since are cleared and left out.
    QList<TExtratoDevido> ExtratosDevidos(bool nfce);
    // The operator's line of an owed receipt after its print (oque names the document).
    static QString MensagemExtratoDevido(const QString &oque, const TExtratoDevido &d, bool impresso,
                                         const QString &erro);
    // The print of an owed receipt begins, in its own commit; false with the reason when it could
    // not be written (the receipt is then not printed now: it stays owed, unmarked).
    static bool ImpressaoIniciada(int idPedido, QString &erro);
    // The receipt is on paper: its debt cleared (when the database refuses, cleared at the next
    // check of this run, never printed again by it).
    static void ExtratoImpresso(int idPedido);
    // The print raised an error: the mark goes (a refused print put nothing on paper).
    static void ImpressaoFalhou(int idPedido);
    static void BaixaImpressos();
    // The order receipt of a recorded sale, owed: begun, printed, cleared.
    bool ImprimeComprovanteDevido(int idPedido, QString &erro, const QString &aviso = QString());

    // --- cancellation of a CF-e sale ---
    // The device's answer line kept with the sale's key (empty when none).
    static QString RespostaGuardada(const QString &pChave);
    // A cancellation the device accepted, kept before the sale is reversed: its answer under
    // the sale's key with the "CFeCanc" prefix, and the releasing user on the order, in one
    // transaction. Raises when it could not be kept.
    static void GuardaCancelamentoSAT(int pIDPedido, const QString &pChave, int pIDUsuario, const QString &pResposta);
    // The kept cancellation answer of the sale's key (empty when none).
    static QString CancelamentoSATGuardado(const QString &pChave);

    // --- printouts ---
    // The order receipt's bytes (Windows-1252, CR LF lines, the printer's ESC codes).
    QByteArray ComprovanteNFrente(int pIDPedido);
    // A line under the order's number on the next order receipt (empty: none).
    QString AvisoComprovante;
    // One raw job to the cupom.ini queue; false with the reason when it was not printed.
    bool ImprimirComprovanteNFrente(int pIDPedido, QString &erro);
    // The NFC-e management text, one entry per report line (empty when the order is missing).
    QStringList LinhasGerencialNFCe(int pIDPedido);

    // Consultation pages of the NFC-e management text by NFE_WS_UF_AUX (settings).
    QString EnderecoConsultaAM = QStringLiteral("http://sistemas.sefaz.am.gov.br/nfceweb/consumidor/consulte-sua-nota/");
    QString EnderecoConsultaRS = QStringLiteral("https://www.sefaz.rs.gov.br/NFE/NFE-COM.aspx");
    QString EnderecoConsultaNacional =
        QStringLiteral("http://www.nfe.fazenda.gov.br/portal/consulta.aspx?tipoConsulta=completa&tipoConteudo=XbSeqxE8pl8=");

private:
    enum class Pendencia { Gravada, NaoEmitida, Desconhecida };
    Pendencia resolvePendencia(int idPedido, int sessao, const QDateTime &desde, TResultadoVenda &r);
    Pendencia gravaPendente(int idPedido, const QString &respostaLinha, TResultadoVenda &r);
    bool respostaDaSessao(int sessao, const QDateTime &desde, QString &resposta);
    // lido: the answer's CF-e as the component already read and checked it (key of field 8),
    // or nullptr to read it from the line.
    bool gravaAutorizada(int idPedido, const QString &respostaLinha, TResultadoVenda &r,
                         const TCFe *lido = nullptr);
    void gravaVendaEmitida(int pIDPedido, const TDocumentoEmitido &doc, QStringList &meus);
    void liquidaTEF(int idPedido, TResultadoVenda &r);
    QList<TResultadoVenda> concluiEstornosPendentes();
    void gravaSessao(int idPedido, const QVariant &sessao);
    bool imprimeExtrato(TResultadoVenda &r, const QString &aviso = QString());
    QString caixa() const;
    QString operador() const;
    QString mascaraDec() const;

    TDmNorvik &N;
    TDmVuRi &V;
};
