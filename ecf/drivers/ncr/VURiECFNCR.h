/*
 * Drives a fiscal printer over the NCR packet protocol, turning the generic printer operations of
 * TVURiECFClass into numbered commands with text parameters. A command object holds what goes out,
 * a reply object holds what came back, and the driver keeps one of each as members. The inline
 * operations go through envia and pick their result from the reply by field number, so a getter
 * here is an exchange with the printer, not a cheap read. Because the command and reply are shared
 * state, exchanges must run one at a time, and a value has to be taken from the reply before the
 * next command is sent.
 */
#pragma once
#include "ecf/VURiECFClass.h"
#include "ecf/drivers/DriverKit.h"

#include <QList>

// One command of the NCR packet protocol: SOH, sequence 1..255, the command's number as a byte,
// the length of the parameter block, every parameter followed by "\", the byte sum.
class TVURiECFNCRComando
{
public:
    const QByteArray &Comando() const { return fsComando; }
    void setComando(const QByteArray &cmd);
    // Pass the bare value: the closing "\" belongs to the packet and counts towards its length
    // byte. The single parameter "4" makes a block of 2 bytes, "02" one of 3.
    void AddParam(const QByteArray &p) { fsParams << p; }
    const QList<QByteArray> &Params() const { return fsParams; }
    int TimeOut = 0;
    quint8 Seq() const { return fsSeq; }
    // Stored without a range check. A quint8 stepped past 255 wraps to 0, which is outside the
    // sequence range, so whoever advances it must go from 255 to 1.
    void setSeq(quint8 s) { fsSeq = s; }
    // The packet; a parameter block above 255 bytes cannot be told to the printer and is refused.
    QByteArray PacoteEnvio() const;

private:
    // Decimal text, while the packet carries the number as one byte: "206" is four keystrokes
    // shorter on the wire as the single byte 206. The number therefore has to fit in 0..255.
    QByteArray fsComando;
    QList<QByteArray> fsParams;
    quint8 fsSeq = 1;
};

// One reply, taken apart into its fields. setResposta is the sole way to change it, so sequence,
// command, return code and parameters belong to the same packet.
class TVURiECFNCRResposta
{
public:
    const QByteArray &Resposta() const { return fsResposta; }
    void setResposta(const QByteArray &r);
    quint8 Seq() const { return fsSeq; }
    quint8 Cmd() const { return fsCmd; }
    const QByteArray &Retorno() const { return fsRetorno; }
    // The return code is two bytes, group then detail. The quint8 casts keep bytes above 127
    // positive: without them 0x80 could reach the table lookup as -128.
    QString DescRetorno() const { return Texto(quint8(DriverKit::Byte(fsRetorno, 0)), quint8(DriverKit::Byte(fsRetorno, 1))); }
    const QList<QByteArray> &Params() const { return fsParams; }
    // QList::value gives an empty array when the index is out of range, so a field the reply lacks
    // reads as empty instead of failing. Param(3) on a reply with two fields is empty, and a
    // comparison with "1" is then false.
    QByteArray Param(int n) const { return fsParams.value(n - 1); } // 1-based, as the fields are named
    quint8 ChkSum() const { return fsChkSum; }
    static QString Texto(int grupo, int detalhe);
    static int TamanhoTabela();
    static QList<int> Larguras(int cmd);

private:
    QByteArray fsResposta, fsRetorno;
    quint8 fsSeq = 0, fsCmd = 0, fsChkSum = 0;
    QList<QByteArray> fsParams;
};

// The quint8 result keeps just the low byte of a sum: 200 + 100 = 300 comes out as 44.
quint8 CalculaChkSum(const QByteArray &b);

class TVURiECFNCR : public TVURiECFClass
{
public:
    explicit TVURiECFNCR(ECFFacade *AOwner);

    // The command can be changed through this reference, whereas the reply below is handed out
    // read-only.
    TVURiECFNCRComando &NCRComando() { return fsNCRComando; }
    const TVURiECFNCRResposta &NCRResposta() const { return fsNCRResposta; }
    // Busy answers (DC1) are waited for this many times, a second apart, before the command fails.
    int LimiteOcupado = 30;
    // Multiplied by LimiteOcupado this sets the longest busy wait: 30 times 1000 ms is about 30
    // seconds. Change one with the other in mind.
    int PausaOcupadoMs = 1000;
    // The pause between the acknowledged packet and the first poll.
    int PausaAntesDoPollMs = 100;
    // Numbers as the printer reads them: shortest decimal text, decimal comma.
    static QByteArray Num(double v);

    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    bool ComandoDeLeitura(const QByteArray &cmd) const override;
    bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite) override;
    void Ativar() override;

    TVURiECFEstado GetEstado() override;
    QDateTime GetDataHora() override;
    bool GetHorarioVerao() override;
    bool GetGavetaAberta() override { return envia("67").Param(1) == "1"; }
    // Shares command 66 with GetChequePronto: field 1 answers this question and field 3 the other.
    // Anything but "1", an absent field included, counts as no.
    bool GetPoucoPapel() override { return envia("66").Param(1) == "1"; }
    bool GetChequePronto() override { return envia("66").Param(3) == "1"; }
    QString GetNumCupom() override { return registrador("220", "02"); }
    QString GetNumCRO() override { return registrador("220", "01"); }
    QString GetNumCRZ() override { return registrador("220", "03"); }
    QString GetNumCCF() override { return registrador("220", "05"); }
    QString GetNumCOOInicial() override { return registrador("221", "02"); }
    QString GetNumECF() override { return QString::fromLatin1(envia("7").Param(1)); }
    QString GetNumSerie() override { return QString::fromLatin1(envia("1").Param(1)); }
    QString GetNumVersao() override;
    QString GetNumLoja() override;
    QString GetCNPJ() override;
    QString GetIE() override;
    double GetGrandeTotal() override { return total("69", "10"); }
    double GetTotalIsencao() override { return total("69", "01"); }
    double GetTotalSubstituicaoTributaria() override { return total("69", "02"); }
    double GetTotalNaoTributado() override { return total("69", "03"); }
    double GetTotalDescontos() override { return total("69", "07"); }
    double GetTotalAcrescimos() override { return total("69", "08"); }
    double GetTotalCancelamentos() override { return total("69", "09"); }
    double GetVendaBruta() override;
    // The document totals differ from the ones above by parameter alone: 95 selects the subtotal,
    // 98 the amount paid.
    double GetSubtotal() override { return totalDoDocumento("95"); }
    double GetTotalPago() override { return totalDoDocumento("98"); }
    QDateTime GetDataMovimento() override;

    void CarregaAliquotas() override;
    // Rates have no separate read for totals, so refreshing them loads the whole table again.
    // Payment forms and non-fiscal receipts do have their own total readers.
    void LerTotaisAliquota() override { CarregaAliquotas(); }
    void ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao) override;
    // F, I and N pass as the letter: the item command carries their kind, not a table entry.
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS) override;
    using TVURiECFClass::AchaICMSAliquota;
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override;
    void ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao) override;
    void CarregaComprovantesNaoFiscais() override;
    void LerTotaisComprovanteNaoFiscal() override;
    void ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao) override;

    void AbreCupom() override { envia("21", {"4"}); }
    void VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                   double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                   const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo,
                   int CodDepartamento) override;
    // The item number goes out without padding, 7 as "7", unlike the two-digit register selectors
    // such as "02".
    void CancelaItemVendido(int NumItem) override { envia("35", {QByteArray::number(NumItem)}); }
    void SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                         bool ImprimeVinculado, int CodMeioPagamento) override;
    void FechaCupom(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaCupom(int NumCOOCancelar) override;
    void AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco) override;
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    // Non-fiscal documents reuse the coupon commands from here on. The footer message is dropped
    // at this step, so an empty one is passed along.
    void SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &) override { SubtotalizaCupom(DescontoAcrescimo, {}); }
    void EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                  bool ImprimeVinculado) override
    {
        EfetuaPagamento(CodFormaPagto, Valor, Observacao, ImprimeVinculado, 0);
    }
    void FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP) override { FechaCupom(Observacao, IndiceBMP); }
    // There is no receipt number to name here, so 0 is passed to the coupon cancellation.
    void CancelaNaoFiscal() override { CancelaCupom(0); }
    void NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto, const QByteArray &Obs,
                           int IndiceBMP) override;
    void LeituraX() override;
    void ReducaoZ(const QDateTime &DataHora) override;
    // The report index is ignored; the same parameter "1" is sent whichever report is asked for.
    void AbreRelatorioGerencial(int) override { envia("28", {"1"}); }
    void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) override;
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    void LinhaCupomVinculado(const QByteArray &Linha) override { LinhaRelatorioGerencial(Linha, 0); }
    void FechaRelatorio() override;
    void PulaLinhas(int NumLinhas) override;
    void AbreGaveta() override { envia("206"); }
    // Toggles by asking the printer for its current setting first and sending the opposite, so it
    // costs a read before the write.
    void MudaHorarioVerao() override { MudaHorarioVerao(!GetHorarioVerao()); }
    void MudaHorarioVerao(bool EHorarioVerao) override { envia("11", {EHorarioVerao ? "1" : "0"}); }
    void CorrigeEstadoErro(bool Reducao) override;
    void ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido, const QString &Cidade,
                       const QDateTime &Data, const QString &Observacao) override;
    QByteArray LeituraCMC7() override;
    void LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                  bool Simplificada) override;
    void LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada) override;

    // Reports a stored flag without contacting the printer. Both capability flags start false, so
    // the feature counts as absent until the flag is set.
    bool ImprimeChequeDisponivel() const { return fsImprimeCheque; }
    bool LeituraCMC7Disponivel() const { return fsLeituraCMC7; }

private:
    // Returns a reference, not a copy. Callers that need two values from different commands must
    // copy the first before sending the second, as registrador does by converting to QString at
    // once.
    const TVURiECFNCRResposta &envia(const QByteArray &cmd, const QList<QByteArray> &params = {}, int timeout = 0);
    QString registrador(const QByteArray &cmd, const QByteArray &p) { return QString::fromLatin1(envia(cmd, {p}).Param(1)); }
    double total(const QByteArray &cmd, const QByteArray &p);
    double totalDoDocumento(const QByteArray &p);
    void Sincroniza();
    QByteArray AchaSequenciaPagamento(const QString &CodFormaPagto);
    // The count is passed by reference and belongs to the caller, so successive busy answers to
    // one command add up towards LimiteOcupado.
    void ocupado(const QString &fase, int &vezes);

    TVURiECFNCRComando fsNCRComando;
    TVURiECFNCRResposta fsNCRResposta;
    QString fsNumLoja, fsCNPJ, fsIE, fsHorarioVerao;
    bool fsImprimeCheque = false, fsLeituraCMC7 = false;
};

void RegistrarDriverNCR();
