#pragma once
#include "ecf/VURiECFClass.h"

#include <QList>
#include <QStringList>
#include <memory>
#include <vector>

// A fiscal printer emulated on a plain text printer (file, serial or spooler port of the device
// channel): the printer's memory (counters, totals, tables, the open document, the state) lives
// in an INI file beside the program, every document is composed as text lines, and the lines of
// a document being printed are kept in a .BUF file until they are out, so that a crash reprints
// them at the next activation. Nothing it prints is a fiscal document.

struct TVURiECFNaoFiscalAliquota
{
    double Aliquota = 0;
    bool Iss = false;
    double TotalDia = 0;
    QString Descricao;
};
struct TVURiECFNaoFiscalFormaPagamento
{
    QString Descricao;
    double TotalDia = 0;
    QString Indice;
};
using TVURiECFNaoFiscalComprovanteNaoFiscal = TVURiECFNaoFiscalFormaPagamento;
struct TVURiECFNaoFiscalItemCupom
{
    QString Descricao;
    double ValorUnit = 0;
    double Qtd = 0; // 0 = cancelled
    int PosAliq = 0;
    QString Codigo;
    double BaseICMS = 0; // the item's net value, counted in its rate's day total
    double Desconto = 0; // negative = discount, positive = surcharge
};
struct TVURiECFNaoFiscalPagamentoCupom
{
    double ValorPago = 0; // negative for the change
    int PosFPG = 0;
};
struct TVURiECFNaoFiscalCNFCupom
{
    double Valor = 0;
    int PosCNF = 0;
};

// Line building shared by the emulation's documents (and the component).
namespace NaoFiscalLinhas {
QString Preenche(const QString &t, int n);
QString Centraliza(const QString &t, int n, QChar fill = QLatin1Char(' '));
// Each "|" becomes blanks so that the line is exactly n long.
QString Justifica(const QString &t, int n);
// The positions of `letra` in the mask take the value's characters (from the right when
// `direita`), the other positions keep the line's.
QString AplicaMascara(const QString &linha, const QString &mascara, QChar letra, bool direita, const QString &valor);
// "#27,#64" <-> bytes.
QByteArray DecodificaBytes(const QString &lista);
QString CodificaBytes(const QByteArray &bytes);
} // namespace NaoFiscalLinhas

class IniMemoriaNaoFiscal;

class TVURiECFNaoFiscal : public TVURiECFClass
{
public:
    explicit TVURiECFNaoFiscal(ECFFacade *AOwner);
    ~TVURiECFNaoFiscal() override;

    QByteArray CmdImpCondensado, CmdImpExpandidoUmaLinha, CmdImpFimExpandido, CmdImpZera;
    QByteArray GavetaCmd, CortaPapelCompletoCmd, CortaPapelParcialCmd;
    // The INI file's name; empty = "VURiECF" + printer number + ".INI" beside the program.
    QString NomeArqINI() const;
    void setNomeArqINI(const QString &v);
    QString NomeArqBuffer() const;
    // How long a printer that is not ready may keep a document waiting (ms).
    int EsperaProntaMs = 10000;
    // Test seam: the moment the emulation takes as now.
    std::function<QDateTime()> Agora;

    void Ativar() override;
    void Desativar() override;
    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    TVURiECFEstado GetEstado() override;

    QString GetNumCupom() override { return nnnnnn(fsNumCupom); }
    QString GetNumGNF() override { return nnnnnn(fsNumGNF); }
    QString GetNumGRG() override { return nnnnnn(fsNumGRG); }
    QString GetNumCDC() override { return nnnnnn(fsNumCDC); }
    QString GetNumCCF() override { return nnnnnn(fsNumCCF); }
    QString GetNumCRO() override { return QString::number(fsCRO).rightJustified(3, QLatin1Char('0')); }
    QString GetNumECF() override { return fsNumECF; }
    QString GetNumSerie() override { return fsNumSerie; }
    QString GetIE() override { return fsIE; }
    QString GetCNPJ() override { return fsCNPJ; }
    QString GetPAF() override { return fsPAF; }
    QString GetIM() override { return fsIM; }
    QString GetUsuarioAtual() override { return QStringLiteral("0001"); }
    QString GetSubModeloECF() override { return QStringLiteral("BETA"); }
    QString GetNumVersao() override { return QStringLiteral("0.9.0a"); }
    QDateTime GetDataHoraSB() override { return QDateTime(QDate(2004, 7, 19), QTime(8, 7)); }
    QByteArray GetCliche() override;
    double GetGrandeTotal() override;
    double GetVendaBruta() override;
    double GetSubtotal() override;
    double GetTotalPago() override;
    double GetTotalSubstituicaoTributaria() override;
    double GetTotalNaoTributado() override;
    double GetTotalIsencao() override;
    QDateTime GetDataMovimento() override { return fsDia; }
    bool GetHorarioVerao() override { return fsVERAO; }
    bool GetArredonda() override { return ArredondaItemMFD; }

    // --- coupon --------------------------------------------------------------------------------
    void AbreCupom() override;
    void VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                   double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                   const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo,
                   int CodDepartamento) override;
    void CancelaItemVendido(int NumItem) override;
    void SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                         bool ImprimeVinculado, int CodMeioPagamento) override;
    void FechaCupom(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaCupom(int NumCOOCancelar) override;

    // --- tables --------------------------------------------------------------------------------
    void CarregaAliquotas() override;
    void LerTotaisAliquota() override { CarregaAliquotas(); }
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS) override;
    using TVURiECFClass::AchaICMSAliquota;
    void ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao) override;
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override { CarregaFormasPagamento(); }
    TVURiECFFormaPagamento *AchaFPGDescricao(const QString &Descricao, bool BuscaExata, bool IgnorarCase,
                                             bool IgnorarAcentos) override;
    void ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao) override;
    void CarregaComprovantesNaoFiscais() override;
    void LerTotaisComprovanteNaoFiscal() override { CarregaComprovantesNaoFiscais(); }
    TVURiECFComprovanteNaoFiscal *AchaCNFDescricao(const QString &Descricao, bool BuscaExata,
                                                   bool IgnorarCase) override;
    void ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao) override;

    // --- vouchers, reports, readings -----------------------------------------------------------
    void AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco) override;
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    void AbreRelatorioGerencial(int Indice) override;
    void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) override;
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    void LinhaCupomVinculado(const QByteArray &Linha) override { LinhaRelatorioGerencial(Linha, 0); }
    void FechaRelatorio() override;
    void LeituraX() override;
    void ReducaoZ(const QDateTime &DataHora) override;
    void AbreGaveta() override;
    void CortaPapel(bool CorteParcial) override;
    void MudaHorarioVerao() override;
    void MudaHorarioVerao(bool EHorarioVerao) override;

    // What the memory holds (for the program's checks and the tests).
    const QList<TVURiECFNaoFiscalAliquota> &AliquotasEmulador() const { return fsAliquotas; }
    const QList<TVURiECFNaoFiscalFormaPagamento> &FormasEmulador() const { return fsFormasPagamento; }
    const QList<TVURiECFNaoFiscalItemCupom> &ItensCupom() const { return fsItensCupom; }
    const QList<TVURiECFNaoFiscalPagamentoCupom> &PagamentosCupom() const { return fsPagamentosCupom; }
    int ReducoesZ() const { return fsReducoesZ; }
    int LeiturasX() const { return fsLeiturasX; }
    int COOInicial() const { return fsCOOInicial; }

private:
    struct Estado
    {
        bool VERAO = false;
        QDateTime Dia;
        TVURiECFEstado ESTADO = TVURiECFEstado::estNaoInicializada;
        int ReducoesZ = 0, LeiturasX = 0, CuponsCancelados = 0;
        double CuponsCanceladosTotal = 0;
        int COOInicial = 0, COOFinal = 0, NumCupom = 0, NumGNF = 0, NumGRG = 0, NumCDC = 0, NumCER = 0;
        double GrandeTotal = 0, VendaBruta = 0;
        int NumCCF = 0;
        double SubTotal = 0, TotalPago = 0;
        QList<TVURiECFNaoFiscalAliquota> Aliquotas;
        QList<TVURiECFNaoFiscalFormaPagamento> FormasPagamento, ComprovantesNaoFiscais;
        QList<TVURiECFNaoFiscalItemCupom> ItensCupom;
        QList<TVURiECFNaoFiscalPagamentoCupom> PagamentosCupom;
    };
    static QString nnnnnn(int v) { return QString::number(v).rightJustified(6, QLatin1Char('0')); }
    QDateTime agora() const { return Agora ? Agora() : QDateTime::currentDateTime(); }
    int C() const { return fpColunas; }
    int ColunasExpandido() const;
    QString vMarca() const { return fsVERAO ? QStringLiteral("V") : QStringLiteral(" "); }
    QByteArray texto(const QString &s) const;
    QByteArray expandido(const QString &s) const;
    void linha(const QString &s) { fsBuffer << texto(s); }
    void linhaJustificada(const QString &s) { linha(NaoFiscalLinhas::Justifica(s, C())); }
    void pedacos(const QString &s);

    void LeArqINI();
    void GravaArqINI();
    void ExibeAvisoLegal();
    void AbreBuffer();
    void GravaBuffer();
    void ZeraBuffer();
    void ImprimeTexto(const QByteArray &t);
    void ImprimeLista(const QList<QByteArray> &l);
    void ImprimeBuffer();
    void InsereCabecalho(QList<QByteArray> &l);
    void MontaCabecalhoCupom();
    void MontaRodape();
    void MontaLeitura();
    void SalvaEstado();
    void RestauraEstado();
    Estado captura() const;
    void aplica(const Estado &e);
    void IniciaDocumento(bool NovoDia);
    // After the snapshot: empties the document's lists and totals, takes the state `e` and starts
    // the document; a failure puts the snapshot back.
    void comecaDocumento(TVURiECFEstado e, bool NovoDia = false);
    double CalculaTotalItem(double ValorUnit, double Qtd) const;
    int PosicaoFPG(const QString &Indice) const;
    int PosicaoCNF(const QString &Indice) const;
    // Records what was printed; a failure puts the memory back and says the document was printed
    // but not recorded.
    void registra(const QString &oQue, const std::function<void()> &f);
    void leComandosImpressora(bool soCortes);
    void programaLista(QList<TVURiECFNaoFiscalFormaPagamento> &lista, QByteArray &Descricao);

    QString fsNomeArqINI, fsArqINI;
    QList<QByteArray> fsBuffer;
    QString fsNumSerie, fsNumECF, fsIE, fsCNPJ, fsPAF, fsIM;
    int fsCRO = 1;
    QStringList fsCabecalho, fsCabecalhoItem;
    QString fsMascaraItem;
    bool fsVERAO = false;
    QDateTime fsDia;
    int fsReducoesZ = 0, fsLeiturasX = 0, fsCuponsCancelados = 0;
    double fsCuponsCanceladosTotal = 0;
    int fsCOOInicial = 0, fsCOOFinal = 0, fsNumCupom = 0, fsNumGNF = 0, fsNumGRG = 0, fsNumCDC = 0, fsNumCER = 0;
    double fsGrandeTotal = 0, fsVendaBruta = 0;
    int fsNumCCF = 0;
    double fsSubTotal = 0, fsTotalPago = 0;
    QList<TVURiECFNaoFiscalAliquota> fsAliquotas;
    QList<TVURiECFNaoFiscalFormaPagamento> fsFormasPagamento, fsComprovantesNaoFiscais;
    QList<TVURiECFNaoFiscalItemCupom> fsItensCupom;
    int fsItensCount = -1;
    QList<TVURiECFNaoFiscalPagamentoCupom> fsPagamentosCupom;
    QList<TVURiECFNaoFiscalCNFCupom> fsCNFCupom;
    Estado fsw;
    bool fsBufferAberto = false;
};

void RegistrarDriverNaoFiscal();
