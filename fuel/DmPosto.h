#pragma once
// The fuel-station data module: the controller settings, nozzles, pumps and tanks, the open
// dispenses of the dispense screen, the registration of what the pump controllers report (a
// dispense with its stock movement, a parked dispense, totaliser gaps, stock shortfalls,
// communication losses) and the status of a dispense as it is sold, calibrated or given back.
//
// Nozzles are named by their controller number, the two-character text of the nozzle table:
// every operation takes "5" as "05". A registration writes the dispense and its stock movement
// in one transaction, or nothing; its errors raise (no box), so a poll cycle deletes a dispense
// from the controller only once it is recorded.
#include "data/ClientDataSet.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

class ICompanytec;

class EPosto : public Exception
{
public:
    using Exception::Exception;
};

class TDmPosto
{
public:
    TDmPosto();
    ~TDmPosto();

    struct ConfigPosto
    {
        bool Existe = false;
        int ID = 0, CONCENTRADOR = 0, TIPO_CBC = 0, PORTA_CBC = 0, PORTA_IP_CBC = 2001, SPI_SERIAL = 0, SPI_IP = 0;
        QString IP_CBC = QStringLiteral("localhost"), CBC_IDENTIFICADOR = QStringLiteral("N"), SPI_HOST;
    };
    struct Bico
    {
        int ID = 0, ID_TANQUE = 0, ID_BOMBA = 0;
        QString BICO_CONCENTRADOR, NUM_LOGICO, ATIVO;
        double PRECO = 0, ENCERRANTE = 0;
    };
    struct Tanque
    {
        int ID = 0, TANQUE_NUMERO = 0, ID_PRODUTO = 0;
        QString DESCRICAO;
    };

    // --- datasets ---
    // The dispense screen's list (statuses 1 and 3, unsold, on no live order item).
    ClientDataSet CdsAbastecimentos1;
    // Communication-loss rows found by the two checks below; today's unprinted shortfalls; the
    // shortfalls not yet cleared by a supervisor.
    ClientDataSet CdsBicoComunica, CdsTanquePerda, CdsPerdasPendentes;
    ConfigPosto Config;

    // The clock of every "now" of the module (tests set their own).
    std::function<QDateTime()> Agora;

    // --- Dados_ ---
    bool Dados_ConfigPosto();
    bool Dados_Abastecimentos1(int pNumBomba, int pID);
    bool Dados_Bicos(const QString &pNumBico, Bico &b);
    QList<Bico> Dados_Bicos();
    bool Dados_Bomba(int pIDBomba, int &numero);
    bool Dados_Tanque(int pIDTanque, Tanque &t);
    // Rows of bico_perdas of the nozzle: Pendente not empty filters it; pTipo 1 trava 'N', 2 'S'.
    bool Dados_Bicos_Perda(const QString &NumBico, const QString &Pendente, int pTipo);
    bool Dados_TanquePerda();
    // What holds back or is owed a supervisor's release: unresolved stock shortfalls and the totaliser
    // gaps that block their nozzle (TIPO tells which).
    bool Dados_PerdasPendentes();
    // The parked dispenses.
    int QuantAbastTemp();

    // --- query functions ---
    bool VerificaRegistroSemComunicacao(const QString &NumBico);
    bool VerificaPerdaComunicacaoBicos();
    bool VerificaPerdaComunicacaoGeral();
    bool VerificaPermissaoImprimirCupomLivre(QString &Mensagem);
    bool VerificaBicoLiberadoEstoque(const QString &NumBico);
    int RetornaTotalAfericoesBico(const QString &pNumBico);
    bool VerificaMovtoBicoAbast(const QDate &DataMov, const QString &NumBico);
    bool VerificaMovimentoBico(const QDate &DataMov, const QString &NumBico);
    bool VerificaMovimentoBicoNF(const QDate &DataMov, const QString &NumBico);
    double RetornaEncerranteFim(const QDate &DataMov, const QString &NumBico);
    double RetornaEncerranteUltZ(const QDate &DataMov, const QString &NumBico);
    double RetornaQuantVendida(const QDate &DataMov, const QString &NumBico);
    double RetornaQuantVendidaPeriodo(const QDate &DataMov, const QTime &HoraBase, const QString &NumBico, int TipoMov);
    bool RetornaDadosDescontinuidade(double &EncIn, double &EncOut, QTime &HoraQuebra, int pIDBico, const QDate &pDataMov);
    void RetornaDadosVespeb(double &pVespeb, double &pEnc_Out, double &pEnc_In, int pIDBico, const QDate &pData);
    // The nozzle of the first tank holding the product.
    QString RetornaBicoProduto(int pIDProd);
    // The fuel price list: nozzle and sale price of every nozzle of a fuel product.
    QList<std::pair<QString, double>> PrecosCombustivel();
    // The last real final totaliser of the nozzle (the database's own reckoning).
    double RetornaUltimoEncerranteBico(const QString &pNumBico);
    // A pump intervention of the nozzle on that date.
    bool VerificaRegistro1320(const QString &pNumBico, const QDate &pData);
    // A dispense of that nozzle ending at that totaliser with that volume is recorded already
    // (registered or parked): the controller offered it again.
    bool AbastecimentoJaGravado(const QString &pNumBico, double pEncerrante, double pLitros);

    // --- the COMPANYTEC totaliser read ---
    // The library the reads go through (nullptr: none bound).
    ICompanytec *Companytec = nullptr;
    bool ConectaConcentrador();
    double RetornaEncBicoConcentrador(const QString &NumBico);

    // --- writing ---
    // Registers a dispense; the controller's date, time and amount are kept when they can be
    // read (the registration moment and price × volume otherwise). Returns the new id.
    int RegistraAbastecimentos(const QString &pNumBico, const QString &pData, const QString &pHora, double pEncerrante,
                               double pLitros, double pValUnit, double pTotal, bool pRemanecente, bool pAutomatico,
                               const QString &pNumNota);
    int RegistraAbastTemporario(const QString &pNumBico, const QString &pData, const QString &pHora,
                                double pEncerrante, double pLitros, double pValUnit, double pTotal, bool pRemanecente,
                                bool pAutomatico, const QString &pNumNota);
    void GravaEncerranteBico(const QString &pNumBico, double pEncerrante);
    void AlteraStatusAbastecimento(int pID, int pStatus, int pCOO, const QString &pNotaFiscal,
                                   const QDateTime &pDataEmissao, const QDateTime &pHoraEmissao);
    void RetornaStatusAbastecCupom(int pIDCupom);
    void AdicionaPerdaBico(const QString &NumBico, const QString &Trava, double Volume, double ef, double ea);
    void GravaPerdaCombustivel(const QString &NumBico, double EI);
    // A supervisor cleared the shortfall: it stays recorded, no longer pending. False when it
    // was cleared already or does not exist.
    bool LiberaPerdaCombustivel(int pID);
    // The same for a blocking totaliser gap: the nozzle's dispenses can be sold again.
    bool LiberaDescontinuidadeBico(int pID);
    void GravaPerdaComunicacaoBico(int Comunica, const QString &NumBico, double EI);
    // Calibration: status 2 and the litres back to the stock, in one transaction.
    void EnviaAfericao(int pID);

    // --- communication-loss checks (leave CdsBicoComunica on the rows found) ---
    // Losses not yet reported. ReducaoZ: True on any row. Otherwise True once the oldest has
    // lasted more than 600 s, counted on the date and time it started (so across midnight),
    // and also for a loss that ended before it was reported.
    bool VerificaComunicacaoBicos(bool ReducaoZ, bool SemComunicacao, const QDate &pDataMov);
    bool VerificaRetornoComunicacaoBico(bool ReducaoZ, const QDate &pDataUltimaZ = QDate());

private:
    QDateTime agora() const;
    // Stock of the product moved by quantidade (negative for a dispense) with its movement row,
    // in the transaction in progress.
    void movimentaEstoque(int idProduto, double quantidade);
    int gravaAbastecimento(const QString &tabela, const QString &pNumBico, const QDateTime &momento,
                           double pEncerrante, double pLitros, double pValUnit, double pTotal, bool pRemanecente,
                           bool pAutomatico, const QString &pNumNota, bool comHash);
};

// The open dispense rows of the list as the sale screen needs them.
QDateTime MomentoAbastecimento(const QString &pData, const QString &pHora);
