/*
 * Records each facade call made by the code under test and, where a driver is attached, passes it
 * on. Table loads and totals go through REPASSA, which needs just a Driver; document operations go
 * through REPASSA_OP, which also needs RepassaOperacoes. Reads take another path: le() records the
 * name and answers from Respostas, and valor() turns that answer into a number.
 */
#include "ecf/doubles/RecordingFacade.h"

void RecordingFacade::registra(const char *nome, QVariantList args)
{
    // The name is read as Latin-1, so keep it to plain ASCII. The list arrived by value and is
    // moved into the record without a second copy.
    chamadas.append({QString::fromLatin1(nome), std::move(args)});
}

// Keeps call order and repeats, so a test can compare whole sequences.
QStringList RecordingFacade::nomes() const
{
    QStringList r;
    for (const Chamada &c : chamadas)
        r << c.nome;
    return r;
}

int RecordingFacade::conta(const QString &nome) const
{
    int n = 0;
    // The comparison binds tighter than +=, so each match adds 1 and each mismatch 0.
    for (const Chamada &c : chamadas)
        n += c.nome == nome;
    return n;
}

QVariant RecordingFacade::le(const char *nome)
{
    // Recorded before the answer is examined, so a read that throws still appears in chamadas.
    registra(nome);
    const QVariant v = Respostas.value(QString::fromLatin1(nome));
    // Lets the table script a failing read: the prefix has 6 characters, so "!erro:sem papel"
    // throws EVURiECFErro with "sem papel". The type check comes first, so a QByteArray with the
    // same text is returned as an ordinary value.
    if (v.typeId() == QMetaType::QString && v.toString().startsWith(QStringLiteral("!erro:")))
        throw EVURiECFErro(v.toString().mid(6));
    return v;
}

double RecordingFacade::valor(const char *nome)
{
    // An absent answer gives -1, which tells it apart from a configured 0. Text that is not a
    // number gives 0, not -1, and an exception from le() passes through.
    const QVariant v = le(nome);
    return v.isValid() ? v.toDouble() : -1;
}

// The do/while (0) makes the expansion a single statement that takes its own semicolon and fits an
// unbraced if/else. Commas between the call's arguments do not split the macro argument, because
// they sit inside the call's parentheses.
#define REPASSA(call) \
    do { \
        if (Driver) \
            Driver->call; \
    } while (0)
// With a Driver attached but RepassaOperacoes off, tables still load from the driver while
// document operations are just recorded.
#define REPASSA_OP(call) \
    do { \
        if (Driver && RepassaOperacoes) \
            Driver->call; \
    } while (0)

// Recording comes before forwarding here and in the methods below, so a call whose driver throws
// is still in the record.
void RecordingFacade::CarregaAliquotas() { registra("CarregaAliquotas"); REPASSA(CarregaAliquotas()); }
void RecordingFacade::LerTotaisAliquota() { registra("LerTotaisAliquota"); REPASSA(LerTotaisAliquota()); }
void RecordingFacade::CarregaTotalizadoresNaoTributados()
{
    registra("CarregaTotalizadoresNaoTributados");
    REPASSA(CarregaTotalizadoresNaoTributados());
}
void RecordingFacade::CarregaFormasPagamento() { registra("CarregaFormasPagamento"); REPASSA(CarregaFormasPagamento()); }
void RecordingFacade::LerTotaisFormaPagamento() { registra("LerTotaisFormaPagamento"); REPASSA(LerTotaisFormaPagamento()); }
void RecordingFacade::CarregaRelatoriosGerenciais()
{
    registra("CarregaRelatoriosGerenciais");
    REPASSA(CarregaRelatoriosGerenciais());
}
void RecordingFacade::CarregaComprovantesNaoFiscais()
{
    registra("CarregaComprovantesNaoFiscais");
    REPASSA(CarregaComprovantesNaoFiscais());
}
void RecordingFacade::LerTotaisComprovanteNaoFiscal()
{
    registra("LerTotaisComprovanteNaoFiscal");
    REPASSA(LerTotaisComprovanteNaoFiscal());
}
void RecordingFacade::CarregaUnidadesMedida() { registra("CarregaUnidadesMedida"); REPASSA(CarregaUnidadesMedida()); }

void RecordingFacade::AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco)
{
    // Arguments are listed in parameter order, so index 0 is CPF_CNPJ and index 2 is Endereco.
    registra("AbreNaoFiscal", {CPF_CNPJ, Nome, Endereco});
    REPASSA_OP(AbreNaoFiscal(CPF_CNPJ, Nome, Endereco));
}
void RecordingFacade::RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs)
{
    registra("RegistraItemNaoFiscal", {CodCNF, Valor, Obs});
    REPASSA_OP(RegistraItemNaoFiscal(CodCNF, Valor, Obs));
}
void RecordingFacade::SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &MensagemRodape)
{
    registra("SubtotalizaNaoFiscal", {DescontoAcrescimo, MensagemRodape});
    REPASSA_OP(SubtotalizaNaoFiscal(DescontoAcrescimo, MensagemRodape));
}
void RecordingFacade::EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor,
                                               const QByteArray &Observacao, bool ImprimeVinculado)
{
    registra("EfetuaPagamentoNaoFiscal", {CodFormaPagto, Valor, Observacao, ImprimeVinculado});
    REPASSA_OP(EfetuaPagamentoNaoFiscal(CodFormaPagto, Valor, Observacao, ImprimeVinculado));
}
void RecordingFacade::FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP)
{
    registra("FechaNaoFiscal", {Observacao, IndiceBMP});
    REPASSA_OP(FechaNaoFiscal(Observacao, IndiceBMP));
}
void RecordingFacade::CancelaNaoFiscal() { registra("CancelaNaoFiscal"); REPASSA_OP(CancelaNaoFiscal()); }
void RecordingFacade::FechaRelatorio() { registra("FechaRelatorio"); REPASSA_OP(FechaRelatorio()); }
void RecordingFacade::AbreRelatorioGerencial(int Indice)
{
    // The braces build a list with one element: Indice 3 is recorded as the single value 3, not as
    // a list of three entries.
    registra("AbreRelatorioGerencial", {Indice});
    REPASSA_OP(AbreRelatorioGerencial(Indice));
}
void RecordingFacade::LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP)
{
    registra("LinhaRelatorioGerencial", {Linha, IndiceBMP});
    REPASSA_OP(LinhaRelatorioGerencial(Linha, IndiceBMP));
}
void RecordingFacade::AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto,
                                         const QString &CodComprovanteNaoFiscal, double Valor)
{
    registra("AbreCupomVinculado", {COO, CodFormaPagto, CodComprovanteNaoFiscal, Valor});
    REPASSA_OP(AbreCupomVinculado(COO, CodFormaPagto, CodComprovanteNaoFiscal, Valor));
}
void RecordingFacade::LinhaCupomVinculado(const QByteArray &Linha)
{
    registra("LinhaCupomVinculado", {Linha});
    REPASSA_OP(LinhaCupomVinculado(Linha));
}
void RecordingFacade::PulaLinhas(int NumLinhas)
{
    registra("PulaLinhas", {NumLinhas});
    REPASSA_OP(PulaLinhas(NumLinhas));
}
void RecordingFacade::CortaPapel(bool CorteParcial)
{
    registra("CortaPapel", {CorteParcial});
    REPASSA_OP(CortaPapel(CorteParcial));
}

int RecordingFacade::EstornaCCD(bool Todos)
{
    registra("EstornaCCD", {Todos});
    // Written out because REPASSA_OP cannot yield a value; 0 is returned when the call is not
    // forwarded.
    return Driver && RepassaOperacoes ? Driver->EstornaCCD(Todos) : 0;
}

void RecordingFacade::CancelaCupom(int NumCOOCancelar)
{
    registra("CancelaCupom", {NumCOOCancelar});
    REPASSA_OP(CancelaCupom(NumCOOCancelar));
}
