/*
 * Turns printer operations into short ASCII commands and reads nearly all printer data from
 * numbered registers, so a getter is mostly a register number plus a way to slice the answer. The
 * static helpers hold the frame, field and status rules and need no port. Commands sent through
 * EnviaComando are framed by PreparaComando, and the phase and error bytes kept in fsST1 and fsST2
 * are what EstadoST1, TextoST1 and TextoST2 translate. The rate, payment and receipt tables are
 * rebuilt from registers by the Carrega methods.
 */
#pragma once
#include "ecf/VURiECFClass.h"
#include "ecf/drivers/DriverKit.h"

// ICash fiscal printers: STX, command, ETX and a 16-bit sum; every answer carries the phase byte
// ST1 and the error byte ST2, before its framed data or after a serial report's FF.
class TVURiECFICash : public TVURiECFClass
{
public:
    explicit TVURiECFICash(ECFFacade *AOwner);

    // The sum runs from STX through ETX and is appended high byte first: "10" gives 2 + 49 + 48 +
    // 3 = 102, so the frame ends in 0, 102. An empty command gives an empty array, not an empty
    // frame.
    static QByteArray PreparaComando(const QByteArray &cmd);
    // Zero, which fsST1 holds at the start, gives an empty text. A code without a text of its own
    // is reported by its decimal number, as 90 for 'Z'.
    static QString TextoST1(int st1);
    // Here a blank, not zero, means no error and gives an empty text; 0 gives the generic text
    // with its number.
    static QString TextoST2(int st2);
    // Several phases fold into one state: 'B' and 'F' both give estRelatorio, so telling a
    // management report from a linked receipt takes ST1 itself.
    static TVURiECFEstado EstadoST1(int st1);
    // A footer block: the lines as "0" + 48 columns, completed to four lines.
    QList<QByteArray> BlocosRodape(const QByteArray &Observacao) const;
    // The field is 32 columns: 18 for a formatted CNPJ, then 14 for a CPF, with the unused part
    // blank. The input may come with or without punctuation.
    static QByteArray CampoDocumento(const QString &Documento);
    // Each NUL becomes one blank, so the text keeps its length and its columns.
    static QByteArray SubstituiNulos(QByteArray texto);
    int ST1() const { return fsST1; }
    int ST2() const { return fsST2; }

    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    bool ComandoDeLeitura(const QByteArray &cmd) const override;
    bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite) override;
    void Ativar() override;

    TVURiECFEstado GetEstado() override;
    // Register 82 holds one flag per position. The paper flag is inverted: "101" means drawer
    // open, paper low and summer time on.
    bool GetGavetaAberta() override { return DriverKit::Byte(registrador(82), 0) == '1'; }
    bool GetPoucoPapel() override { return DriverKit::Byte(registrador(82), 1) == '0'; }
    bool GetHorarioVerao() override { return DriverKit::Byte(registrador(82), 2) == '1'; }
    bool GetArredonda() override { return true; }

    QString GetNumCRO() override;
    QString GetNumCRZ() override { return QString::fromLatin1(registrador(1)); }
    // Register 2 packs two six-digit numbers: from "000456000789" this takes 000789 and
    // GetNumCOOInicial takes 000456.
    QString GetNumCupom() override;
    QString GetNumCOOInicial() override;
    QString GetNumGNF() override { return QString::fromLatin1(registrador(3)); }
    QString GetNumCCF() override { return QString::fromLatin1(registrador(4)); }
    QString GetNumGRG() override { return QString::fromLatin1(registrador(5)); }
    QString GetNumCDC() override { return QString::fromLatin1(registrador(8)); }
    // Amounts carry two implied decimals: "000000123456" is 1234.56.
    double GetGrandeTotal() override { return valor(9); }
    double GetVendaBruta() override { return valor(10); }
    double GetTotalCancelamentos() override { return valor(11); }
    double GetTotalDescontos() override { return valor(12); }
    double GetTotalAcrescimos() override { return valor(13); }
    // Adds register n and the next one, which is why these calls go up in twos: 1.50 in 36 and
    // 0.50 in 37 give 2.00.
    double GetTotalSubstituicaoTributaria() override { return par(36); }
    double GetTotalIsencao() override { return par(38); }
    double GetTotalNaoTributado() override { return par(40); }
    QDateTime GetDataHora() override;
    QDateTime GetDataMovimento() override;
    QString GetNumLoja() override;
    QString GetNumECF() override;
    QString GetNumVersao() override;
    QString GetNumSerie() override { return QString::fromLatin1(registrador(91)); }
    QString GetCNPJ() override { return QString::fromLatin1(registrador(94)); }
    QString GetIE() override { return QString::fromLatin1(registrador(95)); }
    // Subtotal and paid total come from the same "2E" answer, as its first and last 14-digit
    // fields.
    double GetSubtotal() override;
    double GetTotalPago() override;

    void CarregaAliquotas() override;
    // A rate's register holds its name and its total together, so refreshing the totals means
    // loading the whole table again.
    void LerTotaisAliquota() override { CarregaAliquotas(); }
    // This override would hide the base overloads of the same name; the using declaration below
    // keeps them callable.
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS) override;
    using TVURiECFClass::AchaICMSAliquota;
    void ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao) override;
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override { CarregaFormasPagamento(); }
    void ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao) override;
    void CarregaComprovantesNaoFiscais() override;
    void LerTotaisComprovanteNaoFiscal() override { CarregaComprovantesNaoFiscais(); }
    void ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao) override;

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
    void AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco) override;
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    void SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                  bool ImprimeVinculado) override;
    void FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaNaoFiscal() override;
    void Sangria(double Valor, const QByteArray &Obs, const QString &DescricaoCNF, const QString &DescricaoFPG,
                 int IndiceBMP) override;
    void Suprimento(double Valor, const QByteArray &Obs, const QString &DescricaoCNF, const QString &DescricaoFPG,
                    int IndiceBMP) override;
    void AbreRelatorioGerencial(int Indice) override;
    void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) override;
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    void LinhaCupomVinculado(const QByteArray &Linha) override;
    // The closing command depends on the open document, "58" for a management report and "43" for
    // a linked receipt; with neither open nothing is sent.
    void FechaRelatorio() override;
    void AbreGaveta() override { EnviaComando("45"); }
    void PulaLinhas(int NumLinhas) override;
    void IdentificaOperador(const QString &Nome) override;
    void MudaHorarioVerao() override { EnviaComando("71", 3); }
    void MudaHorarioVerao(bool EHorarioVerao) override;

    void LeituraX() override { EnviaComando("510", 50); }
    void LeituraXSerial(QStringList &Linhas) override;
    void ReducaoZ(const QDateTime &DataHora) override;
    void LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                  bool Simplificada) override;
    void LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada) override;
    void LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                                        bool Simplificada) override;
    void LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                           bool Simplificada) override;

private:
    QByteArray registrador(int n);
    double valor(int n);
    double par(int n);
    void EnviaConsumidor();
    void fecha(const QByteArray &rodape, const QByteArray &Observacao, const QByteArray &fechamento);
    void leituraSerial(const QByteArray &cmd, QStringList &Linhas);
    static QByteArray bloco(double valor);

    int fsACK = 0, fsST1 = 0, fsST2 = 0;
    QString fsNumVersao, fsNumECF, fsNumLoja, fsNumCRO;
    bool fsLeDadosSerial = false;
    bool fsEsperaDados = false;
};

// Has to run before the ICash model is selected. The test bench calls it once per bench, so
// repeated calls must stay harmless.
void RegistrarDriverICash();
