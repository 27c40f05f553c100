#pragma once
// The NFC-e road of the main data module (document mode 1), over its datasets (TDmNorvik), the
// NF-e component of the device data module (TDmVuRi) and the DANFE printer: the component's
// set-up, the NFC-e built from an order, its trace on the order, the closing's emission with
// the off-line contingency, the pending and contingency documents and the cancellation by event.
//
// The recording follows the CF-e road's rule: the signed document and its key are kept on the
// order before anything is sent (with the stock checked under lock); once the authority answers
// 100, one transaction records the key, protocol and nfeProc, the confirmation, stock,
// receivables, cash movement and stamps. A document that may have reached the authority is
// asked for (consultation) before it is ever sent again, and then only as the same document.
#include "sale/DmNorvikSAT.h"

#include <QList>
#include <QMap>
#include <QDateTime>
#include <QString>

class TDmNorvik;
class TDmVuRi;
class TNFe;
class TVURiNFe;
class TVURiNFeDANFCeFortes;

// The device data module's NF-e component (kept apart: the NF-e and CF-e models do not share a
// translation unit).
TVURiNFe &ComponenteNFe(TDmVuRi &vuri);

// The settings of mode 1 that the configuration table does not hold, from ArqVerifica.ini
// [NFCE]: the certificate's password, the CA file and PKCS#11 module, the bound of one call of
// the authority, and the CUPS queue of the DANFE (empty: the DANFE is written as PDF).
struct TConfigNFCeLocal
{
    QByteArray SenhaCertificado;
    QString ArquivoCAs, ModuloPKCS11, Impressora, ArquivoServicos;
    int TempoLimite = 10; // seconds
    static TConfigNFCeLocal Ler();
};

// The order's NFC-e columns and its XML row written in the transaction in progress (the
// recording's): key, status, protocol, receipt, emission type, batch, file and authorisation
// moment; the delivery date only when the order has none yet.
void GravaTracoNFCe(int pIDPedido, const TDocumentoEmitido &doc);

// The 44 digits of the normal-emission key that a contingency key stands in for (same number,
// code and month; emission type 1).
QString ChaveNormalDaContingencia(const QString &chaveContingencia);

class TDmNorvikNFCe
{
public:
    TDmNorvikNFCe(TDmNorvik &norvik, TDmVuRi &vuri, TVURiNFeDANFCeFortes &danfe);

    // --- set-up, at each opening of the sale screen in mode 1 ---
    void AtualizaConfigVuRi();

    // --- the NFC-e (or NF-e) of an order into the component's only document ---
    // False with the reason in UltimoErro() (nothing is shown here).
    bool GerarNFe(int pID, bool Apropria, bool NFCe, bool ContingenciaOff);
    const QString &UltimoErro() const { return m_erro; }
    // The next number of a company, model and environment (1 production, 2 homologation).
    int RetornaNumNfe(const QString &pModelo, int pAmbiente);

    // --- trace of an NFC-e on its order ---
    void GravaChaveNFEPedido(const QString &pChaveNFe, const QString &pProtocol, const QString &pRecibo,
                             const QString &NumLote, const QString &NomeArqXML, const QString &Status_NFe,
                             int TipoEmiss, int pIDPedido, const QDateTime &Autoriza);
    // Only an authorised order ("100") takes a cancellation status, and only a cancellation's.
    static bool Grava_CancelamentoNFCe(const QString &ChaveNFe, const QString &Status);
    static bool LocalizaXMLBanco(QString &xml, const QString &ChaveNFe);
    static bool VerificaNFeContingencia();

    // --- the closing (F4) in mode 1 ---
    TResultadoVenda EmiteVendaNFCe(int pIDPedido);

    // --- pending documents: sent and not recorded, or closed without a document ---
    // This register's and company's orders for the pending list.
    static QList<int> PedidosPendentes();
    // Sent and not recorded (start of the program, each opening of the screen): each is asked
    // for; an authorised one is recorded once, a denied or unknown one is told. Nothing is sent.
    QList<TResultadoVenda> VerificaPendentesNFCe();

    // --- contingency documents ---
    static QList<int> PedidosContingencia();
    // The stored contingency document sent (its normal-emission twin asked for first); the
    // authorisation replaces the contingency trace. The sale itself was recorded when it was
    // issued and is not recorded again.
    TResultadoVenda EnviaContingencia(int pIDPedido);
    // Every contingency document sent in order, stopping at the first that does not go (the
    // authority not answering yet).
    QList<TResultadoVenda> EnviaContingenciasAutomaticas();

    // --- cancellation by event (F5) ---
    // Refused by the authority: nothing changes. Registered: the event kept, then the order
    // marked cancelled with its stock and money back, in one transaction.
    TResultadoVenda CancelaNFCe(int pIDPedido, int pIDUsuario);

    // --- DANFE ---
    // The document's DANFE to the configured queue or as PDF; failures and what was left out
    // go to msgs. The destination (queue or file) when it printed.
    QString ImprimeDANFE(const TNFe &nfe, double troco, bool cancelada, QStringList &msgs);
    // The DANFE of every NFC-e of this register and company recorded and left unprinted (a crash
    // between the recording and the print), each one named; one result per DANFE.
    QList<TResultadoVenda> ImprimeDANFEsDevidos();
    // "Gerar Arquivo PDF": the PDF of an XML file; the PDF's name.
    QString PDFDoArquivo(const QString &arquivoXML, QStringList &msgs);

    // Between the authority's answer and the recording (tests stop the run here).
    std::function<void(int idPedido)> AntesDaGravacao;

    TVURiNFe &nfe() const;

    // --- options of the screen ---
    // The status service's answer ("Status do serviço: cStat - motivo"); failures raise.
    QString StatusServico();
    // The voiding of a range of this company's numbers; the answer; failures raise.
    // A number an order of this installation holds is refused before it is sent; the numbers
    // homologated (102) are recorded, and the numbering skips them.
    QString Inutiliza(const QString &justificativa, int ano, int modelo, int serie, int inicial, int final);
    // The numbers the numbering gave out (series 1, this environment) that no order holds and
    // that were not voided: a refused or abandoned document's, to be voided.
    QList<int> NumerosSemDocumento(const QString &modelo = QStringLiteral("65"));
    // The folder the component saves its XML files in.
    QString PastaXML() const;

    // The files of authorised NFC-e whose saving failed written again from the stored documents
    // (between sales); what still failed.
    QStringList RegravaArquivosXML();

private:
    // Number -> order of the orders of this company and model that hold a number.
    QMap<int, int> numerosDosPedidos(const QString &modelo);
    enum class Situacao { Autorizada, Denegada, Cancelada, Desconhecida, Falhou };
    // Why a call of the authority failed: no answer within the bound (the only case for the
    // off-line contingency), the secure connection refused, an HTTP error, a SOAP fault.
    enum class Falha { SemResposta, ConexaoRecusada, ErroServidor, FalhaSOAP };
    Falha causaDaFalha(const QString &erro);
    static QString textoDaFalha(Falha f, const QString &erro);
    bool gravaDuplicada(int idPedido, const QString &chave, TResultadoVenda &r);
    Situacao consulta(const QString &chave, QString &motivo);
    bool assinaValida(QString &erro);
    TResultadoVenda envia(int idPedido, const QString &chave, bool novo);
    // A new document of the order (its number taken when it has none), kept and sent.
    TResultadoVenda emiteNovoDocumento(int pIDPedido);
    bool gravaAutorizada(int idPedido, TResultadoVenda &r, const QString &lote, bool semArquivo = false);
    void contingencia(int idPedido, const QString &lote, TResultadoVenda &r);
    void liberaMarca(int idPedido, bool novoNumero, bool recusada = false);
    double trocoDoPedido(int idPedido);
    // The DANFE of a recorded NFC-e, owed from the recording's commit: begun, printed, cleared.
    bool imprimeDANFEDevido(int idPedido, const TNFe &doc, QStringList &msgs, const QString &aviso = QString());
    QString caixa() const;
    QString operador() const;

    TDmNorvik &N;
    TDmVuRi &V;
    TVURiNFeDANFCeFortes &D;
    QString m_erro;
};
