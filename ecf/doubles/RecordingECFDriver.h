/*
 * Overrides the operations of TVURiECFClass so that a test can script a printer and then inspect
 * what was asked of it. A test fills Respostas, schedules failures with falhaEm and may hook
 * AoChamar before the code under test runs; afterwards it reads the record through chamadas(),
 * nomes(), conta() and args(). The record, the answers, the failures and the sold items are
 * separate state, so clearing the record leaves the other three in place. The string name of an
 * operation is the one key that ties them together, which makes its exact spelling matter.
 */
#pragma once
#include "ecf/VURiECFClass.h"

#include <QMap>
#include <QVariant>
#include <QVariantList>
#include <functional>

// A model driver for tests of the component and of the layers above it: records every one of the
// 177 operations with its arguments, answers from a table (name of the operation -> value), and
// raises a chosen exception at a chosen call. Without an answer, getters, lookups, table loads,
// tags and the composite operations keep the base driver's behaviour (the last item number and
// the subtotal are those of the items sold since the last opening); the printer operations
// (coupon, reports, readings, files) succeed without doing anything; the serial readings add
// the answer's lines and the binary downloads write the answer's bytes to the file. It never opens the port
// unless UsaPorta is set.
class RecordingECFDriver : public TVURiECFClass
{
public:
    // One entry of the record. Holding the arguments as variants lets operations with quite
    // different signatures share one list, at the price that a test must convert each argument
    // back to the type it expects.
    struct Chamada
    {
        QString nome;
        // Holds copies of the values, not references, so a caller that later changes a variable it
        // passed does not alter what was recorded.
        QVariantList args;
    };

    // Passes the owner to the base and nothing more: a new driver starts with no answers, no
    // failures, an empty record and UsaPorta off. Being explicit, it keeps an ECFFacade pointer
    // from turning into a driver unnoticed.
    explicit RecordingECFDriver(ECFFacade *owner) : TVURiECFClass(owner) {}

    // Answers of the operations by name ("GetNumSerie" -> "XY000067890A", "GetEstado" -> int).
    QMap<QString, QVariant> Respostas;
    // The n-th call (from 1) of `nome` runs `lanca` (which throws)
    // instead of the operation.
    void falhaEm(const QString &nome, int vez, std::function<void()> lanca);
    // Runs before each recorded call (to look at the state of the component at that moment).
    std::function<void(const Chamada &)> AoChamar;
    bool UsaPorta = false;

    // Returns the live list, not a snapshot: a reference kept by a test sees calls recorded later
    // and becomes empty after limpa(). Copy the list to compare the states before and after a
    // step.
    const QList<Chamada> &chamadas() const { return fsChamadas; }
    QStringList nomes() const;
    int conta(const QString &nome) const;
    // Arguments of the n-th call (from 1) of `nome`.
    QVariantList args(const QString &nome, int vez = 1) const;
    // Drops the recorded calls and leaves Respostas, fsFalhas, fsItensVendidos, AoChamar and
    // UsaPorta as they are. This suits a test that wants to ignore the calls made during its
    // setup; for a full reset, build a new driver.
    void limpa() { fsChamadas.clear(); }

    // Model data a real driver's constructor would set.
    void setModeloStr(const QString &v) { fpModeloStr = v; }
    // These setters write the base class's field directly, so they add nothing to the record and
    // do not run AoChamar.
    void setMFD(bool v) { fpMFD = v; }
    void setTermica(bool v) { fpTermica = v; }
    // Stores the number as given, with no range check, so a zero or negative width reaches
    // whatever reads fpColunas.
    void setColunas(int v) { fpColunas = v; }
    void setRFDID(const QString &v) { fpRFDID = v; }
    // Replaces a table as the printer would report it.
    TVURiECFAliquotas &tabelaAliquotas();
    // Returned by non-const reference so that a test edits the driver's table in place. Bind the
    // result to a reference: changes made to a copy would not reach the driver.
    TVURiECFFormasPagamento &tabelaFormasPagamento();
    TVURiECFComprovantesNaoFiscais &tabelaComprovantesNaoFiscais();
    TVURiECFRelatoriosGerenciais &tabelaRelatoriosGerenciais();

    // Here and below, override makes the compiler reject a signature that no longer matches the
    // base. Without it, a changed base signature would leave a new, unrelated method here, and
    // calls through the base would go past the record.
    QString GetModeloStr() override;
    QDateTime GetDataHora() override;
    QString GetNumCupom() override;
    QString GetNumECF() override;
    QString GetNumLoja() override;
    QString GetNumSerie() override;
    QString GetNumSerieMFD() override;
    QString GetNumVersao() override;
    double GetSubtotal() override;
    double GetTotalPago() override;
    QString GetNumReducoesZRestantes() override;
    QString GetCNPJ() override;
    QString GetIE() override;
    QString GetIM() override;
    QByteArray GetCliche() override;
    QString GetUsuarioAtual() override;
    QDateTime GetDataHoraSB() override;
    QString GetSubModeloECF() override;
    QString GetPAF() override;
    QDateTime GetDataMovimento() override;
    QDateTime GetDataHoraUltimaReducaoZ() override;
    double GetGrandeTotal() override;
    QString GetNumCRO() override;
    QString GetNumCCF() override;
    QString GetNumGNF() override;
    QString GetNumGRG() override;
    QString GetNumCDC() override;
    QString GetNumCFC() override;
    QString GetNumGNFC() override;
    QString GetNumCRZ() override;
    QString GetNumCFD() override;
    QString GetNumNCN() override;
    QString GetNumCCDC() override;
    double GetVendaBruta() override;
    double GetTotalTroco() override;
    double GetTotalAcrescimos() override;
    double GetTotalCancelamentos() override;
    double GetTotalCancelamentosEmAberto() override;
    double GetTotalDescontos() override;
    double GetTotalSubstituicaoTributaria() override;
    double GetTotalNaoTributado() override;
    double GetTotalIsencao() override;
    double GetTotalNaoFiscal() override;
    double GetTotalAcrescimosISSQN() override;
    double GetTotalCancelamentosISSQN() override;
    double GetTotalDescontosISSQN() override;
    double GetTotalIsencaoISSQN() override;
    double GetTotalNaoTributadoISSQN() override;
    double GetTotalSubstituicaoTributariaISSQN() override;
    double GetTotalAcrescimosOPNF() override;
    double GetTotalCancelamentosOPNF() override;
    double GetTotalDescontosOPNF() override;
    QString GetNumCOOInicial() override;
    int GetNumUltItem() override;
    QString GetDadosUltimaReducaoZ() override;
    QString GetDadosReducaoZ() override;
    TVURiECFEstado GetEstado() override;
    bool GetGavetaAberta() override;
    bool GetPoucoPapel() override;
    bool GetHorarioVerao() override;
    bool GetArredonda() override;
    bool GetChequePronto() override;
    bool GetParamDescontoISSQN() override;
    TVURiECFTipoDocumento GetTipoUltimoDocumento() override;
    void SetDecimaisPreco(int value) override;
    void SetDecimaisQtd(int value) override;
    QByteArray EnviaComando_ECF(const QByteArray& cmd) override;
    void AguardaRespostaECF() override;
    bool EscreveComandoPorta(const QByteArray& cmd) override;
    // Retorno and TempoLimite are non-const references, so the caller has to pass variables and
    // must expect that either may have changed on return.
    bool VerificaFimLeitura(QByteArray& Retorno, QDateTime& TempoLimite) override;
    bool VerificaFimImpressao(QDateTime& TempoLimite) override;
    void VerificaEmLinha(int lTimeOut) override;
    void ImprimeViasRelatorioGerencial(const QStringList& Relatorio, int Vias, int Indice) override;
    void ImprimeViasCupomVinculado(const QStringList& Relatorio, int Vias) override;
    void Ativar() override;
    void Desativar() override;
    void CarregaAliquotas() override;
    void LerTotaisAliquota() override;
    TVURiECFAliquota* AchaICMSAliquota(double Aliquota, QChar Tipo) override;
    // Unlike the overload above, this one takes a non-const QString reference: a literal or a
    // temporary does not bind to it, and the callee is able to rewrite the caller's text. Both
    // overloads are declared because declaring one alone would hide the other in calls made
    // through this class.
    TVURiECFAliquota* AchaICMSAliquota(QString& AliquotaICMS) override;
    TVURiECFAliquota* AchaICMSIndice(const QString& Indice) override;
    void ProgramaAliquota(double Aliquota, QChar Tipo, const QString& Posicao) override;
    void CarregaTotalizadoresNaoTributados() override;
    void LerTotaisTotalizadoresNaoTributados() override;
    TVURiECFTotalizadorNaoTributado* AchaTotalizadorNaoTributadoIndice(const QString& Indice) override;
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override;
    // Default arguments come from the static type of the call, and none are declared here. A call
    // through a RecordingECFDriver must therefore spell out all four arguments, whatever the base
    // declares.
    TVURiECFFormaPagamento* AchaFPGDescricao(const QString& Descricao, bool BuscaExata, bool IgnorarCase, bool IgnorarAcentos) override;
    TVURiECFFormaPagamento* AchaFPGIndice(const QString& Indice) override;
    // Descricao is a modifiable reference here and in the other Programa... methods that take one,
    // so pass a named QByteArray and do not rely on its content being unchanged afterwards.
    void ProgramaFormaPagamento(QByteArray& Descricao, bool PermiteVinculado, const QString& Posicao) override;
    void CarregaRelatoriosGerenciais() override;
    void LerTotaisRelatoriosGerenciais() override;
    TVURiECFRelatorioGerencial* AchaRGDescricao(const QString& Descricao, bool BuscaExata, bool IgnorarCase) override;
    TVURiECFRelatorioGerencial* AchaRGIndice(const QString& Indice) override;
    void ProgramaRelatorioGerencial(QByteArray& Descricao, const QString& Posicao) override;
    void CarregaComprovantesNaoFiscais() override;
    void LerTotaisComprovanteNaoFiscal() override;
    TVURiECFComprovanteNaoFiscal* AchaCNFDescricao(const QString& Descricao, bool BuscaExata, bool IgnorarCase) override;
    TVURiECFComprovanteNaoFiscal* AchaCNFIndice(const QString& Indice) override;
    TVURiECFComprovanteNaoFiscal* AchaCNFFormaPagamento(const QString& CodFPG) override;
    void ProgramaComprovanteNaoFiscal(QByteArray& Descricao, const QString& Tipo, const QString& Posicao) override;
    void CarregaUnidadesMedida() override;
    TVURiECFUnidadeMedida* AchaUMDDescricao(const QString& Descricao) override;
    TVURiECFUnidadeMedida* AchaUMDIndice(const QString& Indice) override;
    void ProgramaUnidadeMedida(QByteArray& Descricao) override;
    bool EmLinha(int lTimeOut) override;
    void AbreCupom() override;
    void LegendaInmetroProximoItem() override;
    // Qtd, ValorUnitario and ValorDescontoAcrescimo are three doubles in a row, followed by three
    // strings, so swapped arguments still compile. A test that gives each of them a distinct value
    // will expose a swap; one that uses 1 for all of them will not.
    void VendeItem(const QString& Codigo, const QString& Descricao, const QString& AliquotaECF, double Qtd, double ValorUnitario, double ValorDescontoAcrescimo, const QString& Unidade, const QString& TipoDescontoAcrescimo, const QString& DescontoAcrescimo, int CodDepartamento) override;
    void VendeItemEx(const TVURiECFItemEx& Item) override;
    // The order of the two strings differs from VendeItem: there TipoDescontoAcrescimo comes
    // before DescontoAcrescimo, here it comes after. Both are QString, so the compiler does not
    // notice a mix-up.
    void DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString& DescontoAcrescimo, const QString& TipoDescontoAcrescimo, int NumItem) override;
    void SubtotalizaCupom(double DescontoAcrescimo, const QByteArray& MensagemRodape) override;
    void CancelaDescontoAcrescimoSubTotal(QChar TipoAcrescimoDesconto) override;
    void EfetuaPagamento(const QString& CodFormaPagto, double Valor, const QByteArray& Observacao, bool ImprimeVinculado, int CodMeioPagamento) override;
    void EstornaPagamento(const QString& CodFormaPagtoEstornar, const QString& CodFormaPagtoEfetivar, double Valor, const QByteArray& Observacao) override;
    void FechaCupom(const QByteArray& Observacao, int IndiceBMP) override;
    void CancelaCupom(int NumCOOCancelar) override;
    void CancelaItemVendido(int NumItem) override;
    void CancelaItemVendidoParcial(int NumItem, double Quantidade) override;
    void CancelaDescontoAcrescimoItem(int NumItem, const QString& TipoAcrescimoDesconto) override;
    void NaoFiscalCompleto(const QString& CodCNF, double Valor, const QString& CodFormaPagto, const QByteArray& Obs, int IndiceBMP) override;
    void AbreNaoFiscal(const QString& CPF_CNPJ, const QString& Nome, const QString& Endereco) override;
    void RegistraItemNaoFiscal(const QString& CodCNF, double Valor, const QByteArray& Obs) override;
    void SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray& MensagemRodape) override;
    void EfetuaPagamentoNaoFiscal(const QString& CodFormaPagto, double Valor, const QByteArray& Observacao, bool ImprimeVinculado) override;
    void FechaNaoFiscal(const QByteArray& Observacao, int IndiceBMP) override;
    void CancelaNaoFiscal() override;
    void CancelaItemNaoFiscal(int AItem) override;
    void Sangria(double Valor, const QByteArray& Obs, const QString& DescricaoCNF, const QString& DescricaoFPG, int IndiceBMP) override;
    void Suprimento(double Valor, const QByteArray& Obs, const QString& DescricaoCNF, const QString& DescricaoFPG, int IndiceBMP) override;
    int EstornaCCD(bool Todos) override;
    void AbreGaveta() override;
    void LeituraX() override;
    // The lines come back through Linhas because the return type is void; the caller supplies the
    // list and keeps ownership of it.
    void LeituraXSerial(QStringList& Linhas) override;
    void ReducaoZ(const QDateTime& DataHora) override;
    void AbreRelatorioGerencial(int Indice) override;
    void LinhaRelatorioGerencial(const QByteArray& Linha, int IndiceBMP) override;
    void AbreCupomVinculado(const QString& COO, const QString& CodFormaPagto, const QString& CodComprovanteNaoFiscal, double Valor) override;
    void LinhaCupomVinculado(const QByteArray& Linha) override;
    void SegundaViaVinculado() override;
    void ReimpressaoVinculado() override;
    void FechaRelatorio() override;
    void PulaLinhas(int NumLinhas) override;
    void CortaPapel(bool CorteParcial) override;
    void ImprimeCheque(const QString& Banco, double Valor, const QString& Favorecido, const QString& Cidade, const QDateTime& Data, const QString& Observacao) override;
    void CancelaImpressaoCheque() override;
    QByteArray LeituraCMC7() override;
    void MudaHorarioVerao() override;
    // Needs its own declaration next to the version without parameters: overriding just one of
    // them would hide the other from calls made on a RecordingECFDriver.
    void MudaHorarioVerao(bool EHorarioVerao) override;
    void MudaArredondamento(bool Arredondar) override;
    void PreparaTEF() override;
    void CorrigeEstadoErro(bool Reducao) override;
    void ImpactoAgulhas(int NivelForca) override;
    void LeituraMemoriaFiscalData(const QDateTime& DataInicial, const QDateTime& DataFinal, bool Simplificada) override;
    void LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada) override;
    void LeituraMemoriaFiscalSerialData(const QDateTime& DataInicial, const QDateTime& DataFinal, QStringList& Linhas, bool Simplificada) override;
    void LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList& Linhas, bool Simplificada) override;
    void LeituraMFDSerialData(const QDateTime& DataInicial, const QDateTime& DataFinal, QStringList& Linhas, TVURiECFTipoDocumentoSet Documentos) override;
    void LeituraMFDSerialCOO(int COOInicial, int COOFinal, QStringList& Linhas, TVURiECFTipoDocumentoSet Documentos) override;
    void EspelhoMFD_DLLData(const QDateTime& DataInicial, const QDateTime& DataFinal, const QByteArray& NomeArquivo, TVURiECFTipoDocumentoSet Documentos) override;
    void EspelhoMFD_DLLCOO(int COOInicial, int COOFinal, const QByteArray& NomeArquivo, TVURiECFTipoDocumentoSet Documentos) override;
    void ArquivoMFD_DLLData(const QDateTime& DataInicial, const QDateTime& DataFinal, const QByteArray& NomeArquivo, TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade) override;
    void ArquivoMFD_DLLContador(int ContInicial, int ContFinal, const QByteArray& NomeArquivo, TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade, TVURiECFTipoContador TipoContador) override;
    void ArquivoMF_Binario_DLL(const QByteArray& NomeArquivo) override;
    void ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD Tipo, const QByteArray& NomeArquivo, const QByteArray& StrInicial, const QByteArray& StrFinal) override;
    void PafMF_GerarCAT52(const QDateTime& DataInicial, const QDateTime& DataFinal, const QString& DirArquivos, const QString& NumeroSerie) override;
    void IdentificaOperador(const QString& Nome) override;
    void IdentificaPAF(const QString& NomeVersao, const QString& MD5) override;
    QByteArray RetornaInfoECF(const QString& Registrador) override;
    bool TestaPodeAbrirCupom() override;
    // The result has two parts, the bool returned and the text in Resposta, so a caller needs to
    // look at both.
    bool DecodificaTexto(QChar Operacao, const QString& Texto, QString& Resposta) override;
    void ProgramarBitmapPromocional(int AIndice, const QByteArray& APathArquivo, TVURiAlinhamento AAlinhamento) override;
    QByteArray TraduzirTag(const QByteArray& ATag) override;
    QByteArray TraduzirTagBloco(const QByteArray& ATag, const QByteArray& Conteudo) override;
    bool PossuiTagCodBarra(const QString& ATexto) override;
    QByteArray CodificarPaginaDeCodigoECF(const QString& ATexto) override;
    QString DecodificarPaginaDeCodigoECF(const QByteArray& ATexto) override;

private:
    // Takes the list by value, which lets an override build it in place from its parameters. There
    // is no default for args, so an operation without parameters passes an empty list.
    void registra(const QString &nome, QVariantList args);
    // Tests for the key, not for a useful value: an entry holding 0, false or an empty text still
    // counts as an answer. That is how a test can force "false" and have it differ from giving no
    // answer. Keys are compared case-sensitively.
    bool temResposta(const QString &nome) const { return Respostas.contains(nome); }
    // A missing key gives an invalid QVariant, which converts to 0, false or an empty text, and
    // the lookup does not insert the key. Ask temResposta first wherever a missing answer must
    // differ from a zero one.
    QVariant resposta(const QString &nome) const { return Respostas.value(nome); }
    // The library files: the answer's bytes are written to the named file.
    void escreveArquivo(const QString &nome, const QByteArray &arquivo);

    QList<Chamada> fsChamadas;
    // The open coupon's items as the printer would number and sum them (GetNumUltItem and
    // GetSubtotal without an answer of the table).
    struct ItemVendido
    {
        double valor = 0;
        // A flag lets a cancelled item keep its place in the list instead of shifting those after
        // it. With items of 10, 5 and 2 and the second one flagged, the list still has three
        // entries while the uncancelled ones add up to 12.
        bool cancelado = false;
    };
    QList<ItemVendido> fsItensVendidos;
    // One scheduled failure: which operation, at which of its calls, and what to run then.
    struct Falha
    {
        QString nome;
        // Has no default value, unlike the fields of ItemVendido, so whoever creates a Falha must
        // set it; left out of a default-initialised object, it would be indeterminate.
        int vez;
        // A callable instead of a stored exception object lets a test throw any type without it
        // being sliced to a common base. It runs later than it is created, so whatever it captures
        // by reference must still exist then.
        std::function<void()> lanca;
    };
    // A list, not a map by name, so one operation can have several entries, such as failures at
    // its first and third calls.
    QList<Falha> fsFalhas;
};
