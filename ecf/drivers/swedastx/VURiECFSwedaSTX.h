/*
 * Drives a fiscal printer by putting a text register map and a set of text commands behind the
 * virtual interface of TVURiECFClass. Most getters ask RetornaInfoECF for a named register and cut
 * a fixed field out of the text by start position and length. Simple operations send their command
 * straight through EnviaComando, and the non-fiscal document calls mostly forward to the fiscal
 * coupon methods, so a change there reaches both kinds of document. The object holds state between
 * calls: the sequence number, the register cache and the received answers, so calls on one
 * instance depend on those before them. Framing and block decoding are mostly static functions
 * over byte arrays that need no object.
 */
#pragma once
#include "ecf/VURiECFClass.h"
#include "ecf/drivers/DriverKit.h"

#include <memory>
#include <vector>

// Add fills this by position with {secao, dados}, so the order of the two fields matters and a new
// field belongs at the end. The key is text, while the content stays as raw bytes because callers
// cut it by byte position.
struct TVURiECFSwedaInfo34
{
    QString Secao;
    QByteArray Dados;
};

// The register texts read since the last command that could change them.
class TVURiECFSwedaCache
{
public:
    // Appends without looking for an existing entry, so adding the same section twice keeps both
    // copies until Clear.
    void Add(const QString &secao, const QByteArray &dados) { m_itens.push_back({secao, dados}); }
    int AchaSecao(const QString &secao) const;
    // Uses at(), so an index outside 0..Count()-1 throws std::out_of_range. A negative one does
    // too, since -1 becomes a huge size_t. The reference points into the vector and goes stale
    // after Clear, or after an Add that makes the vector grow.
    const TVURiECFSwedaInfo34 &Objects(int i) const { return m_itens.at(size_t(i)); }
    int Count() const { return int(m_itens.size()); }
    void Clear() { m_itens.clear(); }

private:
    std::vector<TVURiECFSwedaInfo34> m_itens;
};

// Sweda printers of the STX protocol: STX, sequence 43..254, command with "|" parameters, ETX and
// a byte sum; answers come in checked blocks, with unsolicited status blocks among them.
class TVURiECFSwedaSTX : public TVURiECFClass
{
public:
    explicit TVURiECFSwedaSTX(ECFFacade *AOwner);

    QByteArray MontaComando(const QByteArray &cmd);
    int SEQ() const { return fsSEQ; }
    // Stores the number as given, with no check against the 43..254 range; the caller has to keep
    // to it.
    void setSEQ(int s) { fsSEQ = s; }
    const QString &VerProtocolo() const { return fsVerProtocolo; }
    // The result is one byte, so the sum wraps at 256: bytes 0xF0 and 0x20 add up to 0x110 and
    // give 0x10.
    static quint8 CalcCheckSum(const QByteArray &b);
    static QString DescricaoErro(int codigo);
    static QString DescricaoErroDLL(int r);
    // This and the next three functions take bytes and return new bytes without touching the
    // object, so they can be chained or tried on a captured answer with no printer attached.
    static QByteArray RemoveBlocosStatus(const QByteArray &resposta);
    static QByteArray DescompactaResposta(const QByteArray &resposta);
    static QByteArray ExtraiDadosBlocos(const QByteArray &resposta);
    static QByteArray LimpaRetornoInfo(const QByteArray &texto);
    static QByteArray FormataValor(double valor, int casas);
    // Reductions retried after a "0058" (an open document cancelled first).
    int RepeticoesZ0058 = 1;

    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    bool ComandoDeLeitura(const QByteArray &cmd) const override;
    // Both arguments are non-const references, so the check can alter the bytes gathered so far
    // and move the deadline while the caller is still waiting.
    bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite) override;
    bool VerificaFimImpressao(QDateTime &TempoLimite) override;
    QByteArray RetornaInfoECF(const QString &Registrador) override;
    void CorrigeEstadoErro(bool Reducao) override;
    void Ativar() override;

    TVURiECFEstado GetEstado() override;
    bool GetGavetaAberta() override;
    bool GetPoucoPapel() override;
    bool GetHorarioVerao() override;

    // Registers.
    QString GetNumCRO() override { return reg("A4", 1, 4); }
    // The A4 counters lie end to end, with positions counted from 1: this one fills 5 to 8, the
    // next starts at 9 and is 6 wide, so its neighbour starts at 15, and so on up to 54. Changing
    // one width means shifting each field after it.
    QString GetNumCRZ() override { return reg("A4", 5, 4); }
    QString GetNumGNF() override { return reg("A4", 9, 6); }
    QString GetNumGRG() override { return reg("A4", 15, 6); }
    QString GetNumCCF() override { return reg("A4", 21, 6); }
    QString GetNumCFD() override { return reg("A4", 27, 6); }
    QString GetNumCupom() override { return reg("A4", 33, 6); }
    QString GetNumCDC() override { return reg("A4", 39, 4); }
    QString GetNumNCN() override { return reg("A4", 43, 4); }
    QString GetNumGNFC() override { return reg("A4", 47, 4); }
    QString GetNumCFC() override { return reg("A4", 51, 4); }
    QString GetNumLoja() override { return reg("H2", 1, 5); }
    // H2 holds several values: 1 to 5 for GetNumLoja, 6 to 9 here, and a flag that
    // GetParamDescontoISSQN reads.
    QString GetNumECF() override { return reg("H2", 6, 4); }
    QString GetSubModeloECF() override;
    // Fills 51 to 72 of I1, so the version field read by GetNumVersao begins right after it, at
    // 73.
    QString GetNumSerie() override { return reg("I1", 51, 22); }
    QString GetNumVersao() override { return reg("I1", 73, 9); }
    QString GetNumSerieMFD() override;
    QString GetUsuarioAtual() override { return limpo("I32", 1, 2); }
    // Eighteen characters is the length of a CNPJ with its punctuation, as in 00.000.000/0000-00;
    // the G64 fields for IE and IM follow at 21 and 42.
    QString GetCNPJ() override { return limpo("G64", 3, 18); }
    QString GetIE() override { return limpo("G64", 21, 21); }
    QString GetIM() override { return limpo("G64", 42, 21); }
    QByteArray GetCliche() override { return LimpaRetornoInfo(RetornaInfoECF(QStringLiteral("H4"))); }
    // The cleaned bytes are decoded as Latin-1, which maps each byte to one character and so
    // cannot fail; GetCliche returns its bytes undecoded.
    QString GetPAF() override { return QString::fromLatin1(LimpaRetornoInfo(RetornaInfoECF(QStringLiteral("N2")))); }
    // Only a capital S counts as yes; other content gives false.
    bool GetParamDescontoISSQN() override { return DriverKit::Byte(RetornaInfoECF(QStringLiteral("H2")), 12) == 'S'; }
    int GetNumUltItem() override;
    QString GetNumReducoesZRestantes() override;
    QString GetNumCOOInicial() override;
    QDateTime GetDataHora() override { return dataHora("I8", 1); }
    QDateTime GetDataHoraUltimaReducaoZ() override { return dataHora("A2", 1); }
    QDateTime GetDataMovimento() override;
    QDateTime GetDataHoraSB() override { return dataHora("J1", 10); }
    double GetGrandeTotal() override { return valor("A1", 1, 18); }
    double GetVendaBruta() override { return valor("A1", 33, 14); }
    double GetSubtotal() override { return valor("L1", 26, 13); }
    double GetTotalPago() override { return valor("L1", 52, 13); }
    double GetTotalTroco() override { return valor("B1", 1, 14); }
    // D1, E1 and C1 share one layout of three 13-wide amounts: surcharges at 1, discounts at 14
    // and cancellations at 27. D1 serves the plain totals, E1 the ISSQN ones and C1 the OPNF ones.
    double GetTotalAcrescimos() override { return valor("D1", 1, 13); }
    double GetTotalDescontos() override { return valor("D1", 14, 13); }
    double GetTotalCancelamentos() override { return valor("D1", 27, 13); }
    double GetTotalAcrescimosISSQN() override { return valor("E1", 1, 13); }
    double GetTotalDescontosISSQN() override { return valor("E1", 14, 13); }
    double GetTotalCancelamentosISSQN() override { return valor("E1", 27, 13); }
    double GetTotalAcrescimosOPNF() override { return valor("C1", 1, 13); }
    double GetTotalDescontosOPNF() override { return valor("C1", 14, 13); }
    double GetTotalCancelamentosOPNF() override { return valor("C1", 27, 13); }
    // These six totals are picked by a letter code instead of a fixed position, the ISSQN ones
    // adding an S. F is also the start of FS, so a bare starts-with match would mix the two.
    double GetTotalSubstituicaoTributaria() override { return naoTributado("F"); }
    double GetTotalNaoTributado() override { return naoTributado("N"); }
    double GetTotalIsencao() override { return naoTributado("I"); }
    double GetTotalSubstituicaoTributariaISSQN() override { return naoTributado("FS"); }
    double GetTotalNaoTributadoISSQN() override { return naoTributado("NS"); }
    double GetTotalIsencaoISSQN() override { return naoTributado("IS"); }
    QString GetDadosUltimaReducaoZ() override;
    // Answers true without asking the printer, so callers that wait for a cheque go on at once.
    bool GetChequePronto() override { return true; }

    // Tables.
    void CarregaAliquotas() override;
    void LerTotaisAliquota() override;
    void ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao) override;
    // Declaring this overload hides the base class's other functions of the same name; the
    // using-declaration after it brings them back. The argument is a non-const reference, so a
    // caller needs a variable, whose text may be changed.
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS) override;
    using TVURiECFClass::AchaICMSAliquota;
    void CarregaTotalizadoresNaoTributados() override;
    void LerTotaisTotalizadoresNaoTributados() override;
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override;
    // Descricao is a non-const reference, here and in the two other Programa methods with a
    // description, so a literal cannot be passed and the caller's text may come back altered.
    void ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao) override;
    void CarregaRelatoriosGerenciais() override;
    // There is no separate totals read: this repeats the whole table load.
    void LerTotaisRelatoriosGerenciais() override { CarregaRelatoriosGerenciais(); }
    void ProgramaRelatorioGerencial(QByteArray &Descricao, const QString &Posicao) override;
    void CarregaComprovantesNaoFiscais() override;
    void LerTotaisComprovanteNaoFiscal() override;
    void ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao) override;

    // Documents.
    void AbreCupom() override;
    void VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                   double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                   const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo,
                   int CodDepartamento) override;
    void DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString &DescontoAcrescimo,
                                       const QString &TipoDescontoAcrescimo, int NumItem) override;
    void CancelaDescontoAcrescimoItem(int NumItem, const QString &TipoAcrescimoDesconto) override;
    // The item number goes out in plain decimal without padding, so item 7 sends "05|7".
    void CancelaItemVendido(int NumItem) override { EnviaComando("05|" + QByteArray::number(NumItem)); }
    // One number stands for both discount and surcharge, with no separate type argument as
    // VendeItem has.
    void SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                         bool ImprimeVinculado, int CodMeioPagamento) override;
    void FechaCupom(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaCupom(int NumCOOCancelar) override;
    // The three customer arguments are ignored; the command carries no parameters.
    void AbreNaoFiscal(const QString &, const QString &, const QString &) override { EnviaComando("20"); }
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    void SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &MensagemRodape) override
    {
        SubtotalizaCupom(DescontoAcrescimo, MensagemRodape);
    }
    // Passes 0 as CodMeioPagamento, which this signature has no argument for.
    void EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                  bool ImprimeVinculado) override
    {
        EfetuaPagamento(CodFormaPagto, Valor, Observacao, ImprimeVinculado, 0);
    }
    void FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP) override { FechaCupom(Observacao, IndiceBMP); }
    // Shares the coupon cancellation, passing 0 in place of a COO number.
    void CancelaNaoFiscal() override { CancelaCupom(0); }
    void NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto, const QByteArray &Obs,
                           int IndiceBMP) override;
    void AbreRelatorioGerencial(int Indice) override;
    void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) override;
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    // Lines of a linked coupon print just as management report lines do, with bitmap index 0.
    void LinhaCupomVinculado(const QByteArray &Linha) override { LinhaRelatorioGerencial(Linha, 0); }
    void FechaRelatorio() override;
    void ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido, const QString &Cidade,
                       const QDateTime &Data, const QString &Observacao) override;
    void CancelaImpressaoCheque() override { EnviaComando("47"); }
    QByteArray LeituraCMC7() override;
    void AbreGaveta() override;
    void CortaPapel(bool CorteParcial) override;
    // Reads the current setting and sends its opposite, so calling it twice returns to the start.
    // Use the overload with an argument when the wanted state is known.
    void MudaHorarioVerao() override { MudaHorarioVerao(!GetHorarioVerao()); }
    void MudaHorarioVerao(bool EHorarioVerao) override { EnviaComando(EHorarioVerao ? "35|S" : "35|N"); }
    void IdentificaOperador(const QString &Nome) override;
    void IdentificaPAF(const QString &NomeVersao, const QString &MD5) override;
    QByteArray TraduzirTag(const QByteArray &ATag) override;
    QByteArray TraduzirTagBloco(const QByteArray &ATag, const QByteArray &Conteudo) override;

    // Readings.
    void LeituraX() override;
    void LeituraXSerial(QStringList &Linhas) override;
    void ReducaoZ(const QDateTime &DataHora) override;
    void LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada) override;
    void LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                  bool Simplificada) override;
    void LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                           bool Simplificada) override;
    void LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                                        bool Simplificada) override;
    void LeituraMFDSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                              TVURiECFTipoDocumentoSet Documentos) override;
    void LeituraMFDSerialCOO(int COOInicial, int COOFinal, QStringList &Linhas,
                             TVURiECFTipoDocumentoSet Documentos) override;

    // The maker's library.
    void EspelhoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal, const QByteArray &NomeArquivo,
                            TVURiECFTipoDocumentoSet Documentos) override;
    void EspelhoMFD_DLLCOO(int COOInicial, int COOFinal, const QByteArray &NomeArquivo,
                           TVURiECFTipoDocumentoSet Documentos) override;
    void ArquivoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal, const QByteArray &NomeArquivo,
                            TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade) override;
    void ArquivoMFD_DLLContador(int ContInicial, int ContFinal, const QByteArray &NomeArquivo,
                                TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade,
                                TVURiECFTipoContador TipoContador) override;
    void ArquivoMF_Binario_DLL(const QByteArray &NomeArquivo) override;
    void ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD Tipo, const QByteArray &NomeArquivo,
                                const QByteArray &StrInicial, const QByteArray &StrFinal) override;
    void PafMF_GerarCAT52(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &DirArquivos,
                          const QString &NumeroSerie) override;

private:
    // Field helper behind most text getters: register name, start position counted from 1, and
    // length. reg("H2", 6, 4) asks for characters 6 to 9.
    QString reg(const char *r, int pos, int n);
    QString limpo(const char *r, int pos, int n);
    double valor(const char *r, int pos, int n);
    double naoTributado(const char *prefixo);
    QDateTime dataHora(const char *r, int pos);
    QStringList leituraSerial(const QByteArray &cmd, int timeout);
    // Differs from the public ReducaoZ only in the case of its first letter. It takes a finished
    // command and the number of retries as arguments, so the retry limit is set per call.
    void reducaoZ(const QByteArray &cmd, int repeticoes);
    // The caller passes its work as a function that receives the library object by reference, so
    // the exporting methods can share the handling around the call.
    void chamaBiblioteca(const std::function<void(DriverKit::BibliotecaFabricante &)> &f, bool ignoraReativacao);
    void exigeArquivo(const QByteArray &NomeArquivo, const QString &funcao);

    // Starts one below the valid range, so that stepping before use makes 43 the first number. It
    // is an int because values above 127 would turn negative in a signed char. The range includes
    // 124, the code of "|", so the sequence byte can be told from a separator only by its place in
    // the frame.
    int fsSEQ = 42;
    QString fsVerProtocolo;
    // Holds register texts that go out of date once a command changes the printer, so it must be
    // cleared then or getters would return old counters and totals.
    TVURiECFSwedaCache fsCache34;
    QByteArray fsRespostasComando;
    int fsFalhasRX = 0;
    bool fsPoucoPapel = false;
    QString fsSubModelo;
    QString fsApplicationPath;
};

// Declared outside the class, so registration needs no driver object; including this header does
// not run it.
void RegistrarDriverSwedaSTX();
