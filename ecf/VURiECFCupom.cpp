// The component's face of the sale coupon, and the PAF-ECF footer composed for its closing.
#include "ecf/VURiECF.h"

#include "ecf/VURiECFUtil.h"
#include "platform/CodePage.h"
#include "platform/Decimal.h"
#include "platform/DelphiStr.h"
#include "platform/FormatBR.h"

#include <cmath>

namespace {

// Despite its name, gives Windows-1252 bytes, not UTF-8. Log lines and footer text are built in
// that single-byte form, so one byte is one printed character.
QByteArray u8(const QString &s)
{
    return CodePage::toWindows1252(s);
}

// Drops spaces, tabs, CR, LF and other control bytes from the end only. The quint8 cast matters:
// where char is signed, an accented Windows-1252 letter such as 0xC9 would be negative, compare
// below the space and be cut off.
QByteArray trimDireitaBytes(QByteArray b)
{
    while (!b.isEmpty() && quint8(b.back()) <= ' ')
        b.chop(1);
    return b;
}

// An empty text counts as blank, as does one holding only spaces and control bytes. The unsigned
// cast keeps accented letters from passing as blanks.
bool bytesEmBranco(const QByteArray &b)
{
    for (char c : b)
        if (quint8(c) > ' ')
            return false;
    return true;
}

// Keeps ASCII digits only, so "12.345-6" gives "123456"; a text without digits gives an empty
// string.
QString soDigitos(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            r += c;
    return r;
}

// "%2.2d" and its kin: at least n digits, zero-filled.
QString zeros(qint64 v, int n)
{
    // The sign stands outside the width and longer numbers are never cut: zeros(7, 2) gives "07",
    // zeros(-7, 2) gives "-07" and zeros(1234, 3) gives "1234".
    const QString s = QString::number(qAbs(v)).rightJustified(n, QLatin1Char('0'));
    return v < 0 ? QLatin1Char('-') + s : s;
}

// Whole cents of an amount: to 9 decimals first, so 56.78 gives 5678.
qint64 centavos(double v)
{
    // The first rounding removes binary noise before the cut: 0.29 * 100.0 is 28.999999999999996,
    // which would truncate to 28 instead of 29. Real fractions of a cent are still dropped, not
    // rounded up.
    return qint64(Decimal::truncate(Decimal::round(v * 100.0, 9), 0));
}

QString moeda(double v)
{
    return FormatFloat(QStringLiteral(",#0.00"), v);
}

// Fits a text to the printer's footer: lines of at most `colunas` characters, at most `linhas`
// lines, each ended by LF.
QByteArray ajustaRodape(QByteArray texto, int colunas, int linhas)
{
    // A single closing LF is removed first, because split would turn it into an extra empty line
    // that uses up one of the permitted lines.
    if (texto.endsWith('\n'))
        texto.chop(1);
    QList<QByteArray> saida;
    for (const QByteArray &l : texto.split('\n')) {
        // Empty lines must be added here, since the loop below adds nothing for them. A column
        // count of zero or less also has to stop here, or p would never advance.
        if (l.isEmpty() || colunas <= 0) {
            saida << l;
            continue;
        }
        // Cuts by width alone, without regard to words: a line of 100 bytes at 48 columns becomes
        // pieces of 48, 48 and 4.
        for (qsizetype p = 0; p < l.size(); p += colunas)
            saida << l.mid(p, colunas);
    }
    QByteArray out;
    // The line limit counts the pieces after cutting, and the surplus is lost from the end of the
    // text.
    for (int i = 0; i < saida.size() && i < linhas; ++i)
        out += saida.at(i) + '\n';
    // The result is never empty: with a limit of zero or less the caller still gets a lone LF.
    return out.isEmpty() ? QByteArray("\n") : out;
}

} // namespace

// ================================================================================================
// Opening and consumer

void TVURiECF::AbreCupom(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco, bool ModoPreVenda)
{
    setComandoLOG(QStringLiteral("AbreCupom( ") + CPF_CNPJ + QStringLiteral(", ") + Nome + QStringLiteral(", ")
                  + Endereco + QStringLiteral(" )"));
    if (OnAntesAbreCupom)
        OnAntesAbreCupom(CPF_CNPJ, Nome, Endereco);
    // With all three fields blank the consumer is left alone, so one set earlier through
    // IdentificaConsumidor still goes with this coupon. One filled field is enough to replace all
    // three.
    if (!(Trim(CPF_CNPJ).isEmpty() && Trim(Nome).isEmpty() && Trim(Endereco).isEmpty()))
        IdentificaConsumidor(CPF_CNPJ, Nome, Endereco);
    // Identifying the operator is optional: a standard exception here is swallowed and the coupon
    // still opens.
    if (fsIdentificarOperador) {
        try {
            IdentificaOperador(Operador());
        } catch (const std::exception &) {
        }
    }
    // Must be set before the opening so the driver finds it there. SubtotalizaCupom turns it off
    // again.
    fsECF->ModoPreVenda = ModoPreVenda;
    // The first argument, the step before the command, is empty because OnAntesAbreCupom has
    // already run above, ahead of the consumer and operator steps.
    ExecutaComEventos({}, [&] {
        fsECF->AbreCupom();
        // Sits inside the command step, after the driver call, so an opening that throws does not
        // mark the component as selling.
        marcaEmVenda();
    }, OnErrorAbreCupom,
                      OnDepoisAbreCupom ? [&] { OnDepoisAbreCupom(CPF_CNPJ, Nome, Endereco); }
                                        : std::function<void()>());
}

// Only name and address go through the printer's code page; the document number is stored as
// given. FechaCupom undoes this coding when it prints the consumer in the footer, so the two must
// change together.
void TVURiECF::IdentificaConsumidor(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco)
{
    // Printer bytes are held as Windows-1252 text, like the drivers' table descriptions.
    fsECF->Consumidor().AtribuiConsumidor(CPF_CNPJ, CodePage::fromWindows1252(CodificarPaginaDeCodigoECF(Nome)),
                                          CodePage::fromWindows1252(CodificarPaginaDeCodigoECF(Endereco)));
}

void TVURiECF::LegendaInmetroProximoItem()
{
    setComandoLOG(QByteArrayLiteral("LegendaInmetroProximoItem"));
    fsECF->LegendaInmetroProximoItem();
}

// ================================================================================================
// Items

namespace {

// The arguments of a sale after defaults, rounding and checks, shared by VendeItem and VendeItemEx
// so that both apply the same rules.
struct ItemPreparado
{
    // Handed to OnDepoisVendeItem, whereas OnAntesVendeItem and the driver receive aliquotaECF.
    QString aliquota;   // the caller's code, normalised
    QString aliquotaECF; // the printer's code
    double qtd = 0, valor = 0;
    QString unidade, tipo, descAcr;
};

} // namespace

// Normalises, logs, validates and then looks up the tax rate, in that order. It runs before
// ExecutaComEventos, so its exceptions go straight to the caller without passing through
// OnErrorVendeItem, and no sale command has been sent by then.
static ItemPreparado preparaItem(TVURiECF &ecf, const QString &Codigo, const QString &Descricao,
                                 const QString &AliquotaICMS, double Qtd, double ValorUnitario,
                                 double ValorDescontoAcrescimo, const QString &Unidade,
                                 const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo,
                                 int CodDepartamento)
{
    ItemPreparado p;
    p.aliquota = Trim(AliquotaICMS).toUpper();
    p.descAcr = Trim(DescontoAcrescimo).toUpper();
    if (p.descAcr.isEmpty())
        p.descAcr = QStringLiteral("D");
    // Only a truly empty type becomes "%". It is not trimmed, so a type of blanks, or one with a
    // leading space, fails the check further down.
    p.tipo = TipoDescontoAcrescimo.isEmpty() ? QStringLiteral("%") : TipoDescontoAcrescimo;
    p.unidade = Trim(Unidade).isEmpty() ? QStringLiteral("UN") : Unidade;
    // Rounding comes before the checks, so an amount that vanishes at the configured precision is
    // refused: 0.0004 with three decimals becomes 0 and raises the quantity error.
    p.qtd = ArredondaECF::ParEven(Qtd, ecf.DecimaisQtd());
    p.valor = ArredondaECF::ParEven(ValorUnitario, ecf.DecimaisPreco());

    // Logged before the checks, so a refused call also leaves its arguments in the command log.
    // The values shown are the rounded and defaulted ones.
    ecf.setComandoLOG(QStringLiteral("VendeItem( ") + Codigo + QStringLiteral(" , ") + Descricao
                      + QStringLiteral(" , ") + p.aliquota + QStringLiteral(" , ") + TVURiECF::LogFloat(p.qtd)
                      + QStringLiteral(" , ") + TVURiECF::LogFloat(p.valor) + QStringLiteral(" , ")
                      + TVURiECF::LogFloat(ValorDescontoAcrescimo) + QStringLiteral(" , ") + p.unidade
                      + QStringLiteral(" , ") + p.tipo + QStringLiteral(" , ") + p.descAcr + QStringLiteral(" , ")
                      + QString::number(CodDepartamento) + QStringLiteral(" )"));

    if (p.qtd <= 0)
        throw EVURiECFCMDInvalido(QStringLiteral("Quantidade deve ser superior a 0."));
    if (p.valor <= 0)
        throw EVURiECFCMDInvalido(QStringLiteral("Valor Unitario deve ser superior a 0."));
    // The direction comes from descAcr, never from the sign. Zero is accepted and stands for an
    // item without discount or surcharge.
    if (ValorDescontoAcrescimo < 0)
        throw EVURiECFCMDInvalido(QStringLiteral("ValorDescontoAcrescimo deve ser positivo"));
    if (p.aliquota.isEmpty())
        throw EVURiECFCMDInvalido(QStringLiteral("Aliquota de ICMS não pode ser vazia."));
    // Only the first letter is tested, so "DESCONTO" passes and travels on in full, not shortened
    // to "D".
    if (!p.descAcr.startsWith(QLatin1Char('A')) && !p.descAcr.startsWith(QLatin1Char('D')))
        throw EVURiECFCMDInvalido(QStringLiteral("DescontoAcrescimo deve ser \"A\"-Acrescimo, ou \"D\"-Desconto"));
    if (!p.tipo.startsWith(QLatin1Char('%')) && !p.tipo.startsWith(QLatin1Char('$')))
        throw EVURiECFCMDInvalido(QStringLiteral("TipoDescontoAcrescimo deve ser \"%\"-Porcentagem, ou \"$\"-Valor"));

    // The lookup works in place on a copy, which keeps the caller's own code intact in p.aliquota
    // for the event after the sale.
    p.aliquotaECF = p.aliquota;
    ecf.AchaICMSAliquota(p.aliquotaECF);

    // Comes after the log and the checks, so both of those see the plainly rounded quantity and
    // price.
    if (ecf.ArredondaPorQtd() && !ecf.Arredonda())
        ecf.ArredondarPorQtd(p.qtd, p.valor, -2);
    return p;
}

// The two events differ on purpose in the tax code: the one before the sale gets the printer's
// code, the one after it the caller's. Both get the description as the caller typed it.
void TVURiECF::VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaICMS, double Qtd,
                         double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                         const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo, int CodDepartamento)
{
    const ItemPreparado p = preparaItem(*this, Codigo, Descricao, AliquotaICMS, Qtd, ValorUnitario,
                                        ValorDescontoAcrescimo, Unidade, TipoDescontoAcrescimo, DescontoAcrescimo,
                                        CodDepartamento);
    if (OnAntesVendeItem)
        OnAntesVendeItem(Codigo, Descricao, p.aliquotaECF, p.qtd, p.valor, ValorDescontoAcrescimo, p.unidade, p.tipo,
                         p.descAcr);
    // Only the driver gets the description in the printer's code page, carried as text; the events
    // keep using Descricao.
    const QString descricaoECF = CodePage::fromWindows1252(CodificarPaginaDeCodigoECF(Descricao));
    ExecutaComEventos(
        {},
        [&] {
            fsECF->VendeItem(Codigo, descricaoECF, p.aliquotaECF, p.qtd, p.valor, ValorDescontoAcrescimo, p.unidade,
                             p.tipo, p.descAcr, CodDepartamento);
            // Reached only when the driver call returns normally, so a refused item does not
            // change the state.
            marcaEmVenda();
        },
        OnErrorVendeItem,
        OnDepoisVendeItem ? [&] {
            OnDepoisVendeItem(Codigo, Descricao, p.aliquota, p.qtd, p.valor, ValorDescontoAcrescimo, p.unidade,
                              p.tipo, p.descAcr);
        } : std::function<void()>());
}

// Item is taken by value because it is filled in and overwritten below; the caller's structure
// stays untouched.
void TVURiECF::VendeItemEx(TVURiECFClass::TVURiECFItemEx Item)
{
    // Kept aside because Item.Descricao is later replaced by the coded text, while both events
    // must show the original.
    const QString descricao = Item.Descricao;
    const ItemPreparado p = preparaItem(*this, Item.Codigo, Item.Descricao, Item.AliquotaICMS, Item.Qtd,
                                        Item.ValorUnitario, Item.ValorDescontoAcrescimo, Item.Unidade,
                                        Item.TipoDescontoAcrescimo, Item.DescontoAcrescimo, Item.CodDepartamento);
    if (OnAntesVendeItem)
        OnAntesVendeItem(Item.Codigo, descricao, p.aliquotaECF, p.qtd, p.valor, Item.ValorDescontoAcrescimo,
                         p.unidade, p.tipo, p.descAcr);
    // Zero means "not given" here and is replaced by the component's setting, as it is for the
    // price decimals. An item therefore cannot ask for zero decimals by itself.
    if (Item.CasasDecimaisQtde == 0)
        Item.CasasDecimaisQtde = DecimaisQtd();
    if (Item.CasasDecimaisValor == 0)
        Item.CasasDecimaisValor = DecimaisPreco();
    // Either case of A or T is accepted and kept as typed; anything else falls back to the
    // component's rounding setting.
    const QChar at = Item.ArredondaTrunca.toUpper();
    if (at != QLatin1Char('A') && at != QLatin1Char('T'))
        Item.ArredondaTrunca = Arredonda() ? QLatin1Char('A') : QLatin1Char('T');
    Item.Descricao = CodePage::fromWindows1252(CodificarPaginaDeCodigoECF(descricao));
    // From here on Item carries the prepared values, so the driver sees the same rounding and
    // defaults as in VendeItem.
    Item.AliquotaICMS = p.aliquotaECF;
    Item.Qtd = p.qtd;
    Item.ValorUnitario = p.valor;
    Item.Unidade = p.unidade;
    Item.TipoDescontoAcrescimo = p.tipo;
    Item.DescontoAcrescimo = p.descAcr;
    ExecutaComEventos({}, [&] {
        fsECF->VendeItemEx(Item);
        marcaEmVenda();
    }, OnErrorVendeItem,
                      OnDepoisVendeItem ? [&] {
                          OnDepoisVendeItem(Item.Codigo, descricao, p.aliquota, p.qtd, p.valor,
                                            Item.ValorDescontoAcrescimo, p.unidade, p.tipo, p.descAcr);
                      } : std::function<void()>());
}

// Checks its arguments like a sale but goes directly to the driver: no event is raised before,
// after or on error.
void TVURiECF::DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString &DescontoAcrescimo,
                                             const QString &TipoDescontoAcrescimo, int NumItem)
{
    // Upper-cased but not trimmed, unlike in preparaItem, so " D" is refused here while "d" is
    // accepted.
    QString da = DescontoAcrescimo.toUpper();
    if (da.isEmpty())
        da = QStringLiteral("D");
    const QString tipo = TipoDescontoAcrescimo.isEmpty() ? QStringLiteral("%") : TipoDescontoAcrescimo;
    setComandoLOG(QStringLiteral("DescontoAcrescimoItemAnterior( ") + LogFloat(ValorDescontoAcrescimo)
                  + QStringLiteral(" , ") + da + QStringLiteral(" , ") + tipo + QStringLiteral(" , ")
                  + QString::number(NumItem) + QStringLiteral(" )"));
    // Zero is refused here, though a sale accepts it: this command exists only to apply an amount.
    if (ValorDescontoAcrescimo <= 0)
        throw EVURiECFCMDInvalido(QStringLiteral("ValorDescontoAcrescimo deve ser positivo"));
    if (!da.startsWith(QLatin1Char('A')) && !da.startsWith(QLatin1Char('D')))
        throw EVURiECFCMDInvalido(QStringLiteral("DescontoAcrescimo deve ser \"A\"-Acrescimo, ou \"D\"-Desconto"));
    if (!tipo.startsWith(QLatin1Char('%')) && !tipo.startsWith(QLatin1Char('$')))
        throw EVURiECFCMDInvalido(QStringLiteral("TipoDescontoAcrescimo deve ser \"%\"-Porcentagem, ou \"$\"-Valor"));
    fsECF->DescontoAcrescimoItemAnterior(ValorDescontoAcrescimo, da, tipo, NumItem);
}

void TVURiECF::CancelaDescontoAcrescimoItem(int NumItem, const QString &TipoAcrescimoDesconto)
{
    setComandoLOG(QByteArrayLiteral("CancelaDescontoAcrescimoItem"));
    fsECF->CancelaDescontoAcrescimoItem(NumItem, TipoAcrescimoDesconto);
}

void TVURiECF::CancelaItemVendido(int NumItem)
{
    setComandoLOG(QStringLiteral("CancelaItemVendido( ") + QString::number(NumItem) + QStringLiteral(" )"));
    // A missing handler is passed as an empty std::function. Spelling out that type is what lets
    // both arms of the conditional share one type, since a lambda has a type of its own. The
    // captures by reference rely on the call finishing before this method returns.
    ExecutaComEventos(OnAntesCancelaItemVendido ? [&] { OnAntesCancelaItemVendido(NumItem); }
                                                : std::function<void()>(),
                      [&] { fsECF->CancelaItemVendido(NumItem); }, OnErrorCancelaItemVendido,
                      OnDepoisCancelaItemVendido ? [&] { OnDepoisCancelaItemVendido(NumItem); }
                                                 : std::function<void()>());
}

void TVURiECF::CancelaItemVendidoParcial(int NumItem, double Quantidade)
{
    setComandoLOG(QByteArrayLiteral("CancelaItemVendidoParcial"));
    fsECF->CancelaItemVendidoParcial(NumItem, Quantidade);
}

// ================================================================================================
// Subtotal and payments

void TVURiECF::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &MensagemRodape)
{
    // The discount or surcharge is rounded to cents once, so the log, the events and the driver
    // all see the same amount.
    const double v = ArredondaECF::ParEven(DescontoAcrescimo, 2);
    QByteArray msg = MensagemRodape;
    // CRLF and "|" both become LF: "Obrigado|Volte sempre" is stored as two lines.
    msg.replace("\r\n", "\n");
    msg.replace('|', '\n');
    // Stored before the command is sent, because FechaCupom falls back on it when it is called
    // without a text of its own.
    fsMensagemRodape = msg;
    setComandoLOG(u8(QStringLiteral("SubtotalizaCupom( ") + LogFloat(v) + QStringLiteral(" , ")) + msg + " )");
    // The pre-sale mode set by AbreCupom ends at the subtotal, before the driver is asked to print
    // it.
    fsECF->ModoPreVenda = false;
    // The event before the subtotal receives the message as passed in, the one after it the
    // version with normalised line breaks.
    ExecutaComEventos(OnAntesSubtotalizaCupom ? [&] { OnAntesSubtotalizaCupom(v, MensagemRodape); }
                                              : std::function<void()>(),
                      [&] { fsECF->SubtotalizaCupom(v, fsMensagemRodape); }, OnErrorSubtotalizaCupom,
                      OnDepoisSubtotalizaCupom ? [&] { OnDepoisSubtotalizaCupom(v, fsMensagemRodape); }
                                               : std::function<void()>());
}

void TVURiECF::CancelaDescontoAcrescimoSubTotal(QChar TipoAcrescimoDesconto)
{
    setComandoLOG(QByteArrayLiteral("CancelaDescontoAcrescimoSubTotal"));
    fsECF->CancelaDescontoAcrescimoSubTotal(TipoAcrescimoDesconto);
}

namespace {

// Reduces the note to one line. Inner line breaks vanish without a space in their place, so
// "Visa\r\n1234" becomes "Visa1234".
QByteArray observacaoPagamento(const QByteArray &o)
{
    QByteArray r = trimDireitaBytes(o);
    r.replace("\r", "");
    r.replace("\n", "");
    return r;
}

} // namespace

void TVURiECF::EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                               bool ImprimeVinculado, int CodMeioPagamento)
{
    const QString cod = Trim(CodFormaPagto);
    const QByteArray obs = observacaoPagamento(Observacao);
    const double v = ArredondaECF::ParEven(Valor, 2);
    setComandoLOG(u8(QStringLiteral("EfetuaPagamento( ") + cod + QStringLiteral(" , ") + LogFloat(v)
                     + QStringLiteral(" , "))
                  + obs + ", " + u8(LogBool(ImprimeVinculado)) + ", " + QByteArray::number(CodMeioPagamento) + " )");
    // The method must be in the payment table. This check and the next one throw outside
    // ExecutaComEventos, so the caller gets the exception and no payment event runs.
    TVURiECFFormaPagamento *fpg = AchaFPGIndice(cod);
    if (!fpg)
        throw EVURiECFErro(QStringLiteral("Forma de Pagamento: %1 inválida").arg(cod));
    // A linked coupon can be requested only for a method whose table entry permits it.
    if (ImprimeVinculado && !fpg->PermiteVinculado)
        throw EVURiECFErro(QStringLiteral("Forma de Pagamento: %1 \nnão permite Cupom Vinculado").arg(cod));
    ExecutaComEventos(
        OnAntesEfetuaPagamento ? [&] { OnAntesEfetuaPagamento(cod, v, obs, ImprimeVinculado); }
                               : std::function<void()>(),
        [&] { fsECF->EfetuaPagamento(cod, v, obs, ImprimeVinculado, CodMeioPagamento); }, OnErrorEfetuaPagamento,
        OnDepoisEfetuaPagamento ? [&] { OnDepoisEfetuaPagamento(cod, v, obs, ImprimeVinculado); }
                                : std::function<void()>());
}

// Rounds the amount and flattens the note as EfetuaPagamento does, but looks neither code up in
// the payment table and raises no events.
void TVURiECF::EstornaPagamento(const QString &CodFormaPagtoEstornar, const QString &CodFormaPagtoEfetivar,
                                double Valor, const QByteArray &Observacao)
{
    const QString estornar = Trim(CodFormaPagtoEstornar);
    const QByteArray obs = observacaoPagamento(Observacao);
    const double v = ArredondaECF::ParEven(Valor, 2);
    setComandoLOG(u8(QStringLiteral("EstornaPagamento( ") + estornar + QStringLiteral(", ") + CodFormaPagtoEfetivar
                     + QStringLiteral(", ") + LogFloat(v) + QStringLiteral(" , "))
                  + obs + " )");
    fsECF->EstornaPagamento(estornar, CodFormaPagtoEfetivar, v, obs);
}

// ================================================================================================
// Closing and cancelling

void TVURiECF::FechaCupom(const QByteArray &Observacao, int IndiceBMP)
{
    // Only an empty argument brings back the subtotal's message; a text of a single space counts
    // as given and replaces it.
    QByteArray obs = Observacao.isEmpty() ? fsMensagemRodape : Observacao;

    TVURiECFConsumidor &c = fsECF->Consumidor();
    // The consumer is added to the footer only if it has not been sent yet and
    // IdentificaConsumidorRodape() is false; otherwise it could appear twice.
    if (!c.Enviado() && !IdentificaConsumidorRodape()) {
        // The consumer's texts were typed outside: no tag of theirs reaches the printer.
        auto texto = [&](const QString &v) {
            // Undoes the coding of IdentificaConsumidor step by step: held text to bytes, bytes to
            // readable text, tags escaped, then back to Windows-1252. Escaping has to work on the
            // decoded text.
            return u8(escapeTagText(DecodificarPaginaDeCodigoECF(CodePage::toWindows1252(v))));
        };
        // The leading "|" is a line break in waiting: it turns into LF below, which puts each
        // consumer field on its own line.
        if (!c.Documento().isEmpty())
            obs += "|CPF/CNPJ consumidor: " + u8(escapeTagText(c.Documento()));
        if (!c.Nome().isEmpty())
            obs += "|Nome: " + texto(c.Nome());
        if (!c.Endereco().isEmpty())
            obs += "|Endereco: " + texto(c.Endereco());
    }

    if (!bytesEmBranco(obs)) {
        // The pair must be replaced before the lone CR, or every CRLF would end up as two line
        // breaks.
        obs.replace("\r\n", "\n");
        obs.replace('\r', '\n');
    }
    obs.replace('|', '\n');

    // Composed without consuming the fuel list: a failed close is retried with its lines.
    const QString rodape = Trim(MontaRodapePaf());
    // The legal footer goes above the message and the consumer lines, so when the printer's line
    // limit applies, those at the bottom are lost first.
    if (!rodape.isEmpty())
        obs = u8(rodape) + '\n' + obs;

    // Zero means no limit. The cut comes after everything is joined, because the limit covers the
    // whole text.
    if (NumMaxLinhasRodape() > 0)
        obs = ajustaRodape(obs, Colunas(), NumMaxLinhasRodape());

    setComandoLOG("FechaCupom( " + obs + " )");
    if (OnAntesFechaCupom)
        OnAntesFechaCupom(obs, IndiceBMP);

    // Format tags are decoded only for the driver; obs keeps them for the handlers. The last
    // argument is empty because OnDepoisFechaCupom is called further down, together with the
    // clean-up.
    ExecutaComEventos({}, [&] { fsECF->FechaCupom(DecodificarTagsFormatacao(obs, true), IndiceBMP); },
                      OnErrorFechaCupom, {});

    // Forgets all that belonged to the closed coupon. An exception leaving ExecutaComEventos never
    // gets this far, so the message, consumer and footer data are still there for another attempt.
    auto limpa = [&] {
        fsMensagemRodape.clear();
        fsECF->Consumidor().Zera();
        TVURiECFRodape &r = InfoRodapeCupom();
        r.Clear();
        r.PostoCombustivel.Clear();
        r.PostoCombustivel.Imprimir = false;
    };
    // The handler runs first so that it can still read the consumer and footer data. If it throws,
    // the data is cleared all the same, because the coupon is already closed and its data must not
    // reach the next one.
    try {
        if (OnDepoisFechaCupom)
            OnDepoisFechaCupom(u8(DecodificarPaginaDeCodigoECF(obs)), IndiceBMP);
    } catch (...) {
        limpa();
        throw;
    }
    limpa();
}

void TVURiECF::CancelaCupom(int NumCOOCancelar)
{
    setComandoLOG(QByteArrayLiteral("CancelaCupom"));
    // The last step is always supplied, even without a handler, because it also clears the message
    // and the consumer. Unlike in FechaCupom, the handler runs after the clearing.
    ExecutaComEventos(OnAntesCancelaCupom, [&] { fsECF->CancelaCupom(NumCOOCancelar); }, OnErrorCancelaCupom, [&] {
        fsMensagemRodape.clear();
        fsECF->Consumidor().Zera();
        if (OnDepoisCancelaCupom)
            OnDepoisCancelaCupom();
    });
}

// ================================================================================================
// PAF-ECF footer

QString TVURiECF::GetRodapePaf()
{
    // Composes the footer and then uses up the fuel list, so a second call returns a text without
    // the dispenses. FechaCupom calls MontaRodapePaf directly to avoid that.
    const QString r = MontaRodapePaf();
    InfoRodapeCupom().PostoCombustivel.Clear();
    InfoRodapeCupom().PostoCombustivel.Imprimir = false;
    return r;
}

// Builds the footer in a fixed order: hash and document numbers, fuel, restaurant, state
// programme, taxes, plate. It leaves the footer data unchanged, so it can be called again. Date,
// subtotal and registration numbers are asked for only by the blocks that print them.
QString TVURiECF::MontaRodapePaf()
{
    TVURiECFRodape &f = InfoRodapeCupom();
    const QChar LF = QLatin1Char('\n');
    QString R;

    if (!Trim(f.MD5()).isEmpty()) {
        R = QStringLiteral("MD-5:") + Trim(f.MD5());
        const TVURiECFConsumidor &c = fsECF->Consumidor();
        // The mark needs all three: the programme switched on, a consumer document, and that
        // document already sent.
        if (f.NotaLegalDF.Imprimir && !c.Documento().isEmpty() && c.Enviado())
            R += QStringLiteral("\"NL\"");
    }
    // Without QuebraLinhaRodape the numbers follow the hash with nothing between them, as in
    // "MD-5:abcPV12DAV34"; with it, each starts a new line.
    const QString sep = QuebraLinhaRodape ? QStringLiteral("\r\n") : QString();
    auto numero = [&](const char *prefixo, const QString &valor) {
        if (!Trim(valor).isEmpty())
            R += sep + QString::fromLatin1(prefixo) + Trim(valor);
    };
    numero("PV", f.PreVenda);
    numero("DAV", f.Dav);
    numero("DAV-OS", f.DavOs);
    numero("NF:", f.NF);

    // Fuel dispenses.
    QString bloco;
    // Both the switch and at least one dispense are needed. Each dispense gets its own line, in
    // list order.
    if (f.PostoCombustivel.Imprimir && f.PostoCombustivel.Count() > 0) {
        for (int i = 0; i < f.PostoCombustivel.Count(); ++i) {
            const TVURIRodapeAbastecimento *a = f.PostoCombustivel.GetObject(i);
            // Fixed-width fields: Bico 3 prints as "B03", and EI and EF are filled to seven whole
            // digits with three decimals, while the volume is not filled.
            bloco += LF + QStringLiteral("#CF:B") + zeros(a->Bico, 2) + QStringLiteral(" EI")
                + FormatFloat(QStringLiteral("0000000.000"), a->EI) + QStringLiteral(" EF")
                + FormatFloat(QStringLiteral("0000000.000"), a->EF) + QStringLiteral(" V")
                + FormatFloat(QStringLiteral("0.000"), a->Volume);
            // Automatic wins if both flags are set; with neither, the line ends at the volume.
            if (a->Automatico)
                bloco += QLatin1Char('A');
            else if (a->Manual)
                bloco += QLatin1Char('M');
        }
    }
    // The same join closes each block. Trimming both sides means an empty block leaves only a
    // trailing LF, which the next Trim removes, so skipped blocks cause no blank lines.
    R = Trim(R) + LF + Trim(bloco);

    // Restaurant.
    bloco.clear();
    if (f.Restaurante.Imprimir) {
        const QString T = f.Restaurante.ContaCliente ? QStringLiteral("Conta de Cliente") : QStringLiteral("Mesa");
        // A COO below 1 means no check document was issued, and the line says so with the table or
        // account instead of document numbers.
        if (f.Restaurante.COO < 1) {
            bloco = LF + T + QLatin1Char(' ') + f.Restaurante.Mesa
                + QStringLiteral(" \u2013 SEM EMISSÃO DE CONFERÊNCIA DE ") + T.toUpper();
        } else {
            // With ECF 1, CER 12 and COO 345 for a table, the line reads "ECF:001 - Conf. de Mesa
            // - CER:0012 – COO:000345". A CER of zero is left out.
            bloco = LF + QStringLiteral("ECF:") + zeros(f.Restaurante.ECF, 3) + QStringLiteral(" - Conf. de ") + T;
            if (f.Restaurante.CER > 0)
                bloco += QStringLiteral(" - CER:") + zeros(f.Restaurante.CER, 4);
            bloco += QStringLiteral(" \u2013 COO:") + zeros(f.Restaurante.COO, 6);
        }
    }
    R = Trim(R) + LF + Trim(bloco);

    // State programmes.
    bloco.clear();
    // The programmes exclude each other: if several are switched on, only the first in this chain
    // is printed.
    if (f.CupomMania) {
        const QDateTime dh = DataHora();
        const QString ie = soDigitos(IE()).left(8);
        // A coupon number that is not numeric becomes 0 instead of failing the close. Coupon "123"
        // on ECF "1" adds "000123001" to the code.
        const QString coo = zeros(StrToIntDef(Trim(NumCupom()), 0), 6);
        const QString ecf = zeros(StrToIntDef(Trim(NumECF()), 0), 3);
        bloco = LF + QStringLiteral("CUPOM MANIA, CONCORRA A PRÊMIOS") + LF + QStringLiteral("ENVIE SMS P/ 6789: ")
            + ie + FormatDateTime(QStringLiteral("ddmmyy"), dh) + coo + ecf + LF
            + QStringLiteral("PROCON: Av. Rio Branco, 25 - Centro\u2013RJ. Tel: 151") + LF
            + QStringLiteral("ALERJ - Rua da Alfandega, 8 - Tel. 0800 2827060");
    } else if (f.MinasLegal) {
        const QString cnpj = soDigitos(CNPJ());
        const QString data = FormatDateTime(QStringLiteral("ddmmyyyy"), DataHora());
        // The amount is printed as whole cents without a separator: 12.50 appears as 1250.
        const qint64 cents = centavos(Subtotal());
        bloco = LF + QStringLiteral("MINAS LEGAL: ") + cnpj + QLatin1Char(' ') + data + QLatin1Char(' ')
            + QString::number(cents);
    } else if (f.ParaibaLegal) {
        const QString ie = soDigitos(IE());
        const QString data = FormatDateTime(QStringLiteral("ddmmyyyy"), DataHora());
        // Used as received, without the zero-filling that the Cupom Mania code applies.
        const QString coo = NumCupom();
        const qint64 cents = centavos(Subtotal());
        bloco = LF + QStringLiteral("PARAÍBA LEGAL \u2013 RECEITA CIDADÃ") + LF + QStringLiteral("TORPEDO PREMIADO:\n")
            + ie + QLatin1Char(' ') + data + QLatin1Char(' ') + coo + QLatin1Char(' ') + QString::number(cents);
    } else if (f.NotaLegalDF.Imprimir) {
        if (f.NotaLegalDF.ProgramaDeCredito)
            bloco = LF + QStringLiteral("ESTABELECIMENTO INCLUÍDO NO PROGRAMA DE\n")
                + QStringLiteral("CONCESSÃO DE CRÉDITOS - LEI Nº 4.159/2008.");
        // Appended, so the credit notice stays above it when present. The <n> tags are still raw
        // here; FechaCupom decodes them when it sends the text.
        bloco += LF + QStringLiteral("<n>NOTA LEGAL:</n>") + QStringLiteral(" ICMS = ") + moeda(f.NotaLegalDF.ValorICMS)
            + QStringLiteral(" ISS = ") + moeda(f.NotaLegalDF.ValorISS);
    }
    R = Trim(R) + LF + Trim(bloco);

    // Approximate tax burden.
    bloco.clear();
    const TVURiECFRodapeImposto &imp = f.Imposto;
    // A total V takes precedence: the federal, state and municipal parts are looked at only when V
    // is not above 0.
    const double V = imp.ValorAproximado, F = imp.ValorAproximadoFederal, E = imp.ValorAproximadoEstadual,
                 M = imp.ValorAproximadoMunicipal;
    // Without a subtotal above 0 there is no share to show: 0,00.
    auto parte = [](double valor, double S) { return S > 0 ? valor / S * 100.0 : 0.0; };
    const QString fonte = Trim(imp.Fonte).isEmpty() ? QString() : imp.Fonte;
    if (V > 0) {
        const double S = Subtotal();
        // A custom text replaces the standard wording, source included, and receives the amount
        // and its percentage: 25 on a subtotal of 200 gives 12.5.
        if (!Trim(imp.Texto).isEmpty())
            bloco = FormataTextoImpostoECF(imp.Texto, {V, parte(V, S)});
        else {
            bloco = QStringLiteral("Val.Aprox.Impostos R$") + moeda(V)
                + FormatFloat(QStringLiteral("(,#0.00%)"), parte(V, S));
            if (!fonte.isEmpty())
                bloco += QStringLiteral(" Fonte:") + fonte;
        }
    } else if (F > 0 || E > 0 || M > 0) {
        // The leading space separates the key from the source. With no key it is left at the end
        // of the block, where the Trim at the join removes it.
        const QString chave = QLatin1Char(' ') + Trim(imp.Chave);
        const QString linhaFonte = fonte.isEmpty() ? QString() : QStringLiteral("\nFonte:") + fonte;
        if (!Trim(imp.Texto).isEmpty()) {
            const double S = Subtotal();
            // The order of the values is part of the contract with the custom text: federal,
            // state, municipal, each followed by its share.
            bloco = FormataTextoImpostoECF(imp.Texto, {F, parte(F, S), E, parte(E, S), M, parte(M, S)});
        } else if (!imp.ModoCompacto) {
            const double S = Subtotal();
            bloco = QStringLiteral("Você pagou aproximadamente:\nR$ ") + moeda(F) + QStringLiteral(" de tributos federais");
            if (E > 0)
                bloco += QStringLiteral("\nR$ ") + moeda(E) + QStringLiteral(" de tributos estaduais");
            if (M > 0)
                bloco += QStringLiteral("\nR$ ") + moeda(M) + QStringLiteral(" de tributos municipais");
            // What remains after the taxes is shown as the price of the goods: 100 with 10
            // federal, 5 state and 2 municipal leaves 83.
            bloco += QStringLiteral("\nR$ ") + moeda(S - (M + (F + E))) + QStringLiteral(" pelos produtos/serviços")
                + linhaFonte + chave;
        } else if (E > 0 && M > 0) {
            bloco = QStringLiteral("Trib aprox R$:") + moeda(F) + QStringLiteral(" Fed, ") + moeda(E)
                + QStringLiteral(" Est e ") + moeda(M) + QStringLiteral(" Mun") + linhaFonte + chave;
        } else {
            // Longer names are used when state or municipal tax is missing, since the line then
            // has room. The federal amount is printed even when it is zero.
            bloco = QStringLiteral("Trib aprox R$:") + moeda(F) + QStringLiteral(" Federal");
            if (E > 0)
                bloco += QStringLiteral(", ") + moeda(E) + QStringLiteral(" Estadual");
            if (M > 0)
                bloco += QStringLiteral(", ") + moeda(M) + QStringLiteral(" Municipal");
            bloco += linhaFonte + chave;
        }
    }
    R = Trim(R) + LF + Trim(bloco);

    // Added after the last block, so the plate closes the footer.
    if (!Trim(f.Placa).isEmpty())
        R = Trim(R) + LF + QStringLiteral("Placa: ") + Trim(f.Placa);
    return Trim(R);
}
