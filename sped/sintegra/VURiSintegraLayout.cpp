/*
 * Holds the column tables of the Sintegra records and the rules that turn a value into the
 * characters of a column. A layout function returns a table that is built on its first call and
 * shared from then on; montaLinha reads the record through the table, passes the values to formata
 * and joins the pieces, and confereTamanho refuses a line with a wrong length. Pieces are joined
 * in table order, so a position places nothing by itself: it has to agree with the sizes before
 * it. geometrias() hands out positions and sizes so that this can be checked.
 */
#include "sped/sintegra/VURiSintegraLayout.h"
#include "platform/Decimal.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include <cmath>

namespace Sintegra {

namespace {

// An integer becomes decimal digits, which is how int members such as Banco or CRZ can use code Z.
// A double, a date or no value gives an empty text, so an amount needs V2 or V3 to show up in the
// line.
QString texto(const Valor &v)
{
    if (const auto *s = std::get_if<QString>(&v))
        return *s;
    if (const auto *i = std::get_if<qint64>(&v))
        return QString::number(*i);
    return {};
}

// Serves the codes I, Ir, E and N. A text is not parsed but counts as 0, so these codes belong to
// integer members and to TTipoReceita.
qint64 inteiro(const Valor &v)
{
    if (const auto *i = std::get_if<qint64>(&v))
        return *i;
    return 0;
}

// Keeps everything else, letters included: "(11) 2222-3333" gives "1122223333" and "ISENTO" is
// unchanged.
QString semPontuacao(const QString &s)
{
    QString r;
    r.reserve(s.size());
    for (const QChar c : s)
        if (!QStringLiteral(" (),-./").contains(c))
            r += c;
    return r;
}

// The result has exactly tam characters: an empty text becomes blanks and a long one loses its end
// without an error.
QString esquerda(const QString &s, int tam) { return s.left(tam).leftJustified(tam, QLatin1Char(' ')); }
// Pads without cutting: "123" in 6 columns gives "000123", but a text longer than tam comes back
// whole and makes montaLinha refuse the line unless the caller cuts it.
QString zeros(const QString &s, int tam) { return s.rightJustified(tam, QLatin1Char('0')); }

// The amount in units of 10^-decimals, from its decimal value, rounded half away from zero.
QString unidades(const char *registro, const char *campo, double v, int decimals)
{
    // Always throws, so the code after a call to it runs for accepted amounts only.
    const auto recusa = [&](const QString &porque) {
        throw Exception(QStringLiteral("Registro %1: o campo %2 %3 (%4).")
                            .arg(QLatin1String(registro), QLatin1String(campo), porque,
                                 FloatToStr(v)));
    };
    // Tested first because NaN and infinity have no decimal digits to round.
    if (!std::isfinite(v))
        recusa(QStringLiteral("não tem um valor numérico"));
    // Going through 15 significant digits drops the binary residue of the double before rounding.
    // 1.005 is stored slightly below that value, yet with two decimals it becomes 1.01 and is
    // written as 101.
    const Decimal::Digits d = Decimal::roundDigits(Decimal::toSignificant(v, 15), decimals);
    // Zero returns before the sign is looked at, so -0.001 with two decimals is written as 0
    // instead of being refused.
    if (d.isZero())
        return QStringLiteral("0");
    if (d.negative)
        recusa(QStringLiteral("não aceita valor negativo"));
    // value = 0.digits * 10^exponent; after rounding no digit lies beyond `decimals`.
    const int inteiros = d.exponent + decimals;
    // Restores the zeros that the digit string leaves out. 1234.5 has digits 12345 and exponent 4,
    // so two decimals call for 6 digits and give 123450; 0.05 has digit 5 and exponent -1, calls
    // for one digit and stays 5.
    QString s = QString::fromStdString(d.digits);
    if (inteiros > s.size())
        s += QString(inteiros - int(s.size()), QLatin1Char('0'));
    return s;
}

} // namespace

// X, Xt, Xs, ZsC, Zr, I, Ir, Pz and B return exactly tam characters. With L, Z, Zs, V2, V3, T, E
// and N the length depends on the value, and montaLinha refuses the line when it differs from the
// column.
QString formata(const char *registro, const char *campo, Fmt fmt, int tam, const Valor &v)
{
    switch (fmt) {
    case Fmt::L:
        // A LIT column has no reader, so the value is monostate and the name itself is written. A
        // column with a reader, such as VersaoEan, writes its value and keeps the name for
        // messages.
        return std::holds_alternative<std::monostate>(v) ? QString::fromUtf8(campo) : texto(v);
    case Fmt::X: return esquerda(texto(v), tam);
    case Fmt::Xt: return esquerda(texto(v).trimmed(), tam);
    case Fmt::Xs: return esquerda(semPontuacao(texto(v)), tam);
    case Fmt::Z: return zeros(texto(v), tam);
    case Fmt::Zs: return zeros(semPontuacao(texto(v)), tam);
    case Fmt::ZsC: return zeros(semPontuacao(texto(v)), tam).left(tam);
    // Keeps the low-order end of a document number: 1234567 in 6 columns becomes 234567, and 89
    // becomes 000089.
    case Fmt::Zr: return zeros(texto(v).right(tam), tam);
    case Fmt::I: return zeros(QString::number(inteiro(v)), tam).left(tam);
    // Cuts on the opposite side from I: 1234567 in 6 columns is 234567 here and 123456 there.
    case Fmt::Ir: return zeros(QString::number(inteiro(v)), tam).right(tam);
    case Fmt::Pz: return zeros(texto(v), tam).left(tam);
    case Fmt::V2:
    case Fmt::V3: {
        // A value that is not a double counts as zero. The column has no decimal separator: 12.5
        // in 13 columns is 0000000001250 with V2 and 0000000012500 with V3.
        const double d = std::holds_alternative<double>(v) ? std::get<double>(v) : 0.0;
        return zeros(unidades(registro, campo, d, fmt == Fmt::V2 ? 2 : 3), tam);
    }
    case Fmt::D: {
        const QDate *d = std::get_if<QDate>(&v);
        return FormatDateTime(QStringLiteral("yyyymmdd"), d ? *d : QDate());
    }
    case Fmt::B: return QString(tam, QLatin1Char(' '));
    case Fmt::T: return texto(v);
    // Ordinals count from zero, so trPropria is written as 1 and trRessarcimento as 3.
    case Fmt::E: return QString::number(inteiro(v) + 1);
    case Fmt::N: return QString::number(inteiro(v));
    }
    // Reached by a value outside the enum; the empty result then fails the length test in
    // montaLinha.
    return {};
}

// campoErrado is the first column with a wrong size, or null. The total alone would not do: one
// column a character too long and another a character too short add up to the right length while
// the columns between them are shifted.
void confereTamanho(const char *registro, const QString &linha, int tamanho, const char *campoErrado)
{
    if (linha.size() == tamanho && !campoErrado)
        return;
    QString msg = QStringLiteral("Registro inválido!\rDeve conter %1 posições. \rRegistro: %2\rpossui %3 posições.")
                      .arg(tamanho)
                      .arg(linha)
                      .arg(linha.size());
    if (campoErrado)
        msg += QStringLiteral("\rCampo fora do tamanho: registro %1, campo %2.")
                   .arg(QLatin1String(registro), QLatin1String(campoErrado));
    throw Exception(msg);
}

// Makes a column from a member: #m is the name shown in messages, and the lambda captures nothing,
// so it converts to the plain function pointer ler. The overload of valor() follows the member's
// type, so changing a member from text to number also changes which codes can write it. R is the
// alias a layout function declares before its table.
#define F(p, t, f, m) Campo<R>{p, t, Fmt::f, #m, [](const R &r) { return valor(r.m); }}
// The literal sits in the name slot without a reader, so its length must equal t.
#define LIT(p, t, s) Campo<R>{p, t, Fmt::L, s}
#define BR(p, t) Campo<R>{p, t, Fmt::B, "brancos"}

// The telephone uses ZsC and loses its end when it has more than ten digits, whereas layout11 uses
// Zs and refuses a number longer than its 12 columns.
const Layout<TRegistro10> &layout10()
{
    using R = TRegistro10;
    static const Layout<R> l{"10", 126, {
        LIT(1, 2, "10"), F(3, 14, Zs, CNPJ), F(17, 14, Xs, Inscricao), F(31, 35, X, RazaoSocial),
        F(66, 30, X, Cidade), F(96, 2, X, Estado), F(98, 10, ZsC, Telefone), F(108, 8, D, DataInicial),
        F(116, 8, D, DataFinal), F(124, 1, X, CodigoConvenio), F(125, 1, X, NaturezaInformacoes),
        F(126, 1, X, FinalidadeArquivo)}};
    return l;
}

const Layout<TRegistro11> &layout11()
{
    using R = TRegistro11;
    static const Layout<R> l{"11", 126, {
        LIT(1, 2, "11"), F(3, 34, X, Endereco), F(37, 5, Zs, Numero), F(42, 22, X, Complemento),
        F(64, 15, X, Bairro), F(79, 8, Zs, Cep), F(87, 28, X, Responsavel), F(115, 12, Zs, Telefone)}};
    return l;
}

// Amounts have 13 columns and the rate 4, so 18 is written as 1800 and a rate of 100 or more is
// refused. Cfop may carry its dot: "5.102" is written as 5102.
const Layout<TRegistro50> &layout50()
{
    using R = TRegistro50;
    static const Layout<R> l{"50", 126, {
        LIT(1, 2, "50"), F(3, 14, Zs, CPFCNPJ), F(17, 14, Xs, Inscricao), F(31, 8, D, DataDocumento),
        F(39, 2, X, UF), F(41, 2, Z, Modelo), F(43, 3, X, Serie), F(46, 6, Zr, Numero), F(52, 4, Xs, Cfop),
        F(56, 1, X, EmissorDocumento), F(57, 13, V2, ValorContabil), F(70, 13, V2, BasedeCalculo),
        F(83, 13, V2, Icms), F(96, 13, V2, Isentas), F(109, 13, V2, Outras), F(122, 4, V2, Aliquota),
        F(126, 1, X, Situacao)}};
    return l;
}

// ValorIsentas comes before ValorOutras here, the reverse of the struct; the order of this table
// decides the order in the line.
const Layout<TRegistro51> &layout51()
{
    using R = TRegistro51;
    static const Layout<R> l{"51", 126, {
        LIT(1, 2, "51"), F(3, 14, Zs, CPFCNPJ), F(17, 14, Xs, Inscricao), F(31, 8, D, DataDocumento),
        F(39, 2, X, Estado), F(41, 3, X, Serie), F(44, 6, Zr, Numero), F(50, 4, Xs, CFOP),
        F(54, 13, V2, ValorContabil), F(67, 13, V2, ValorIpi), F(80, 13, V2, ValorIsentas),
        F(93, 13, V2, ValorOutras), BR(106, 20), F(126, 1, X, Situacao)}};
    return l;
}

const Layout<TRegistro53> &layout53()
{
    using R = TRegistro53;
    static const Layout<R> l{"53", 126, {
        LIT(1, 2, "53"), F(3, 14, Zs, CPFCNPJ), F(17, 14, Xs, Inscricao), F(31, 8, D, DataDocumento),
        F(39, 2, X, Estado), F(41, 2, Z, Modelo), F(43, 3, Xt, Serie), F(46, 6, Zr, Numero),
        F(52, 4, Xs, CFOP), F(56, 1, X, Emitente), F(57, 13, V2, BaseST), F(70, 13, V2, IcmsRetido),
        F(83, 13, V2, Despesas), F(96, 1, X, Situacao), F(97, 1, X, CodigoAntecipacao), BR(98, 29)}};
    return l;
}

const Layout<TRegistro54> &layout54()
{
    using R = TRegistro54;
    // The product code is spelled out as a Campo because F can only read a member unchanged. Item
    // 990 still shows its code, while 991 gets 14 blanks from the empty text.
    static const Layout<R> l{"54", 126, {
        LIT(1, 2, "54"), F(3, 14, Zs, CPFCNPJ), F(17, 2, Z, Modelo), F(19, 3, X, Serie), F(22, 6, Zr, Numero),
        F(28, 4, Xs, CFOP), F(32, 3, X, CST), F(35, 3, I, NumeroItem),
        // Items above 990 are totals (freight, insurance, ...): no product code.
        Campo<R>{38, 14, Fmt::X, "Codigo",
                 [](const R &r) { return valor(r.NumeroItem > 990 ? QString() : r.Codigo); }},
        F(52, 11, V3, Quantidade), F(63, 12, V2, Valor), F(75, 12, V2, ValorDescontoDespesa),
        F(87, 12, V2, BasedeCalculo), F(99, 12, V2, BaseST), F(111, 12, V2, ValorIpi),
        F(123, 4, V2, Aliquota)}};
    return l;
}

// Numero uses Z, so more than six characters are refused, where layout54 would keep the last six.
const Layout<TRegistro56> &layout56()
{
    using R = TRegistro56;
    static const Layout<R> l{"56", 126, {
        LIT(1, 2, "56"), F(3, 14, Zs, Cnpj), F(17, 2, Z, Modelo), F(19, 3, X, Serie), F(22, 6, Z, Numero),
        F(28, 4, Xs, Cfop), F(32, 3, X, Cst), F(35, 3, I, NumeroItem), F(38, 14, X, Codigo),
        F(52, 1, X, TipoOperacao), F(53, 14, Zs, CnpjConcessionaria), F(67, 4, V2, Ipi),
        F(71, 17, Zs, Chassi), BR(88, 39)}};
    return l;
}

// MesAno is cut to six characters with its punctuation left in, so it must arrive as six bare
// digits.
const Layout<TRegistro55> &layout55()
{
    using R = TRegistro55;
    static const Layout<R> l{"55", 126, {
        LIT(1, 2, "55"), F(3, 14, Zs, CNPJ), F(17, 14, Xs, Inscricao), F(31, 8, D, DataPagamento),
        F(39, 2, X, UF), F(41, 2, X, UFFavorecida), F(43, 3, Z, Banco), F(46, 4, Z, Agencia),
        F(50, 20, X, Numero), F(70, 13, V2, Valor), F(83, 8, D, Vencimento), F(91, 6, Pz, MesAno),
        F(97, 30, X, NumeroConvenio)}};
    return l;
}

// ModeloDoc is written as stored, without padding, and must therefore have exactly two characters;
// layout60I trims, cuts and pads the member of the same name.
const Layout<TRegistro60M> &layout60M()
{
    using R = TRegistro60M;
    static const Layout<R> l{"60M", 126, {
        LIT(1, 3, "60M"), F(4, 8, D, Emissao), F(12, 20, Xt, NumSerie), F(32, 3, Z, NumOrdem),
        F(35, 2, T, ModeloDoc), F(37, 6, Z, CooInicial), F(43, 6, Z, CooFinal), F(49, 6, Z, CRZ),
        F(55, 3, Z, CRO), F(58, 16, V2, VendaBruta), F(74, 16, V2, ValorGT), BR(90, 37)}};
    return l;
}

const Layout<TRegistro60A> &layout60A()
{
    using R = TRegistro60A;
    static const Layout<R> l{"60A", 126, {
        LIT(1, 3, "60A"), F(4, 8, D, Emissao), F(12, 20, Xt, NumSerie), F(32, 4, Xs, StAliquota),
        F(36, 12, V2, Valor), BR(48, 79)}};
    return l;
}

const Layout<TRegistro60D> &layout60D()
{
    using R = TRegistro60D;
    static const Layout<R> l{"60D", 126, {
        LIT(1, 3, "60D"), F(4, 8, D, Emissao), F(12, 20, Xt, NumSerie), F(32, 14, X, Codigo),
        F(46, 13, V3, Quantidade), F(59, 16, V2, Valor), F(75, 16, V2, BaseDeCalculo),
        F(91, 4, Xs, StAliquota), F(95, 13, V2, ValorIcms), BR(108, 19)}};
    return l;
}

const Layout<TRegistro60I> &layout60I()
{
    using R = TRegistro60I;
    static const Layout<R> l{"60I", 126, {
        LIT(1, 3, "60I"), F(4, 8, D, Emissao), F(12, 20, Xt, NumSerie), F(32, 2, Xt, ModeloDoc),
        F(34, 6, Z, Cupom), F(40, 3, Z, Item), F(43, 14, X, Codigo), F(57, 13, V3, Quantidade),
        F(70, 13, V2, Valor), F(83, 12, V2, BaseDeCalculo), F(95, 4, Xs, StAliquota),
        F(99, 12, V2, ValorIcms), BR(111, 16)}};
    return l;
}

// Aliquota is text here and a number in layout61R: "18" gives "18" and two blanks, while 18 there
// gives 1800.
const Layout<TRegistro60R> &layout60R()
{
    using R = TRegistro60R;
    static const Layout<R> l{"60R", 126, {
        LIT(1, 3, "60R"), F(4, 6, Pz, MesAno), F(10, 14, X, Codigo), F(24, 13, V3, Qtd),
        F(37, 16, V2, Valor), F(53, 16, V2, BaseDeCalculo), F(69, 4, Xs, Aliquota), BR(73, 54)}};
    return l;
}

// The columns after the type are blank, as the record has no taxpayer members. The two order
// numbers keep their last six digits.
const Layout<TRegistro61> &layout61()
{
    using R = TRegistro61;
    static const Layout<R> l{"61", 126, {
        LIT(1, 2, "61"), BR(3, 28), F(31, 8, D, Emissao), F(39, 2, Z, Modelo), F(41, 3, X, Serie),
        F(44, 2, X, SubSerie), F(46, 6, Ir, NumOrdemInicial), F(52, 6, Ir, NumOrdemFinal),
        F(58, 13, V2, Valor), F(71, 13, V2, BaseDeCalculo), F(84, 12, V2, ValorIcms),
        F(96, 13, V2, Isentas), F(109, 13, V2, Outras), F(122, 4, V2, Aliquota), BR(126, 1)}};
    return l;
}

const Layout<TRegistro61R> &layout61R()
{
    using R = TRegistro61R;
    static const Layout<R> l{"61R", 126, {
        LIT(1, 3, "61R"), F(4, 6, Pz, MesAno), F(10, 14, X, Codigo), F(24, 13, V3, Qtd),
        F(37, 16, V2, Valor), F(53, 16, V2, BaseDeCalculo), F(69, 4, V2, Aliquota), BR(73, 54)}};
    return l;
}

const Layout<TRegistro70> &layout70()
{
    using R = TRegistro70;
    static const Layout<R> l{"70", 126, {
        LIT(1, 2, "70"), F(3, 14, Zs, CPFCNPJ), F(17, 14, Xs, Inscricao), F(31, 8, D, DataDocumento),
        F(39, 2, X, UF), F(41, 2, Z, Modelo), F(43, 1, X, Serie), F(44, 2, X, SubSerie),
        F(46, 6, Zr, Numero), F(52, 4, Xs, Cfop), F(56, 13, V2, ValorContabil),
        F(69, 14, V2, BasedeCalculo), F(83, 14, V2, Icms), F(97, 14, V2, Isentas),
        F(111, 14, V2, Outras), F(125, 1, Z, CifFobOutros), F(126, 1, X, Situacao)}};
    return l;
}

// Numero keeps its last six characters, but NumeroNF, the number of the other document on the
// line, is refused when longer than six.
const Layout<TRegistro71> &layout71()
{
    using R = TRegistro71;
    static const Layout<R> l{"71", 126, {
        LIT(1, 2, "71"), F(3, 14, Zs, CPFCNPJ), F(17, 14, Xs, Inscricao), F(31, 8, D, DataDocumento),
        F(39, 2, X, UF), F(41, 2, Z, Modelo), F(43, 1, X, Serie), F(44, 2, X, SubSerie),
        F(46, 6, Zr, Numero), F(52, 2, X, UFNF), F(54, 14, Zs, CPFCNPJNF), F(68, 14, Xs, InscricaoNF),
        F(82, 8, D, DataNF), F(90, 2, Z, ModeloNF), F(92, 3, X, SerieNF), F(95, 6, Z, NumeroNF),
        F(101, 14, V2, ValorNF), BR(115, 12)}};
    return l;
}

// CNPJPossuidor uses Z and not Zs, so punctuation would count towards the 14 columns and cause a
// refusal; an empty one becomes 14 zeros. CodigoPosse must be exactly one character.
const Layout<TRegistro74> &layout74()
{
    using R = TRegistro74;
    static const Layout<R> l{"74", 126, {
        LIT(1, 2, "74"), F(3, 8, D, Data), F(11, 14, X, Codigo), F(25, 13, V3, Quantidade),
        F(38, 13, V2, ValorProduto), F(51, 1, T, CodigoPosse), F(52, 14, Z, CNPJPossuidor),
        F(66, 14, X, InscricaoPossuidor), F(80, 2, X, UFPossuidor), BR(82, 45)}};
    return l;
}

const Layout<TRegistro75> &layout75()
{
    using R = TRegistro75;
    static const Layout<R> l{"75", 126, {
        LIT(1, 2, "75"), F(3, 8, D, DataInicial), F(11, 8, D, DataFinal), F(19, 14, X, Codigo),
        F(33, 8, X, NCM), F(41, 53, Xt, Descricao), F(94, 6, X, Unidade), F(100, 5, V2, AliquotaIpi),
        F(105, 4, V2, AliquotaICMS), F(109, 5, V2, Reducao), F(114, 13, V2, BaseST)}};
    return l;
}

const Layout<TRegistro76> &layout76()
{
    using R = TRegistro76;
    static const Layout<R> l{"76", 126, {
        LIT(1, 2, "76"), F(3, 14, Zs, CPFCNPJ), F(17, 14, Xs, Inscricao), F(31, 2, I, Modelo),
        F(33, 2, X, Serie), F(35, 2, X, SubSerie), F(37, 10, I, Numero), F(47, 4, Xs, Cfop),
        F(51, 1, E, TipoReceita), F(52, 8, D, DataDocumento), F(60, 2, X, Uf), F(62, 13, V2, ValorTotal),
        F(75, 13, V2, BasedeCalculo), F(88, 12, V2, Icms), F(100, 12, V2, Isentas),
        F(112, 12, V2, Outras), F(124, 2, I, Aliquota), F(126, 1, X, Situacao)}};
    return l;
}

const Layout<TRegistro77> &layout77()
{
    using R = TRegistro77;
    static const Layout<R> l{"77", 126, {
        LIT(1, 2, "77"), F(3, 14, Zs, CPFCNPJ), F(17, 2, I, Modelo), F(19, 2, X, Serie),
        F(21, 2, X, SubSerie), F(23, 10, I, Numero), F(33, 4, Xs, Cfop), F(37, 1, E, TipoReceita),
        F(38, 3, I, NumeroItem), F(41, 11, X, Codigo), F(52, 13, V3, Quantidade),
        F(65, 12, V2, ValorServico), F(77, 12, V2, ValorDesconto), F(89, 12, V2, BaseDeCalculo),
        F(101, 2, I, Aliquota), F(103, 14, Zs, CNPJMF), F(117, 10, I, NumeroTerminal)}};
    return l;
}

// The eight zeros at 73 are a constant with no member behind it.
const Layout<TRegistro85> &layout85()
{
    using R = TRegistro85;
    static const Layout<R> l{"85", 126, {
        LIT(1, 2, "85"), F(3, 11, Zs, Declaracao), F(14, 8, D, DataDeclaracao),
        F(22, 1, X, NaturezaExportacao), F(23, 12, X, RegistroExportacao), F(35, 8, D, DataRegistro),
        F(43, 16, X, Conhecimento), F(59, 8, D, DataConhecimento), F(67, 2, Zs, TipoConhecimento),
        F(69, 4, Zs, Pais), LIT(73, 8, "00000000"), F(81, 8, D, DataAverbacao),
        F(89, 6, Z, NumeroNotaFiscal), F(95, 8, D, DataNotaFiscal), F(103, 2, Z, Modelo),
        F(105, 3, X, Serie), BR(108, 19)}};
    return l;
}

const Layout<TRegistro86> &layout86()
{
    using R = TRegistro86;
    static const Layout<R> l{"86", 126, {
        LIT(1, 2, "86"), F(3, 12, X, RegistroExportacao), F(15, 8, D, DataRegistro), F(23, 14, Zs, CPFCNPJ),
        F(37, 14, Xs, Inscricao), F(51, 2, X, UF), F(53, 6, Z, NumeroNotaFiscal), F(59, 8, D, DataDocumento),
        F(67, 2, Z, Modelo), F(69, 3, X, Serie), F(72, 14, X, Codigo), F(86, 11, V3, Quantidade),
        F(97, 12, V2, ValorUnitario), F(109, 12, V2, ValorTotalProduto), F(121, 1, X, Relacionamento),
        BR(122, 5)}};
    return l;
}

namespace {
// An explicit version wins. Otherwise the length of the bar code, counted as stored, decides, and
// a length other than 8, 12 or 14, empty included, gives 13.
QString versaoEan(const TRegistro88Ean &r)
{
    switch (r.VersaoEan) {
    case TVersaoEan::ean8: return QStringLiteral("08");
    case TVersaoEan::ean12: return QStringLiteral("12");
    case TVersaoEan::ean13: return QStringLiteral("13");
    case TVersaoEan::ean14: return QStringLiteral("14");
    case TVersaoEan::eanIndefinido: break;
    }
    switch (r.CodigoBarras.size()) {
    case 8: return QStringLiteral("08");
    case 12: return QStringLiteral("12");
    case 14: return QStringLiteral("14");
    default: return QStringLiteral("13");
    }
}
} // namespace

// VersaoEan combines code L with a reader because versaoEan() already returns the two characters
// to write.
const Layout<TRegistro88Ean> &layout88Ean()
{
    using R = TRegistro88Ean;
    static const Layout<R> l{"88EAN", 126, {
        LIT(1, 5, "88EAN"), Campo<R>{6, 2, Fmt::L, "VersaoEan", [](const R &r) { return valor(versaoEan(r)); }},
        F(8, 14, Z, Codigo), F(22, 53, X, Descricao), F(75, 6, X, Unidade), F(81, 14, X, CodigoBarras),
        BR(95, 32)}};
    return l;
}

// The telephone is not stripped of punctuation, so "(11) 2222-3333" would be cut to "(11) 2222-3".
// AlteraContabilista must be a single digit, since N does not pad.
const Layout<TRegistro88EC> &layout88EC()
{
    using R = TRegistro88EC;
    static const Layout<R> l{"88EC", 126, {
        LIT(1, 4, "88EC"), F(5, 39, X, NomeContabilista), F(44, 11, Xs, CPFContabilista),
        F(55, 10, X, CRCContabilista), F(65, 11, X, TelefoneContabilista), F(76, 50, X, EmailContabilista),
        F(126, 1, N, AlteraContabilista)}};
    return l;
}

const Layout<TRegistro88SF> &layout88SF()
{
    using R = TRegistro88SF;
    static const Layout<R> l{"88SF", 126, {
        LIT(1, 4, "88SF"), F(5, 35, X, NomeEmpresa), F(40, 14, Xs, CNPJEmpresa), F(54, 11, Xs, CPFTecnico),
        F(65, 11, X, TelefoneEmpresa), F(76, 50, X, EmailEmpresa), F(126, 1, N, AlteraEmpresa)}};
    return l;
}

// Reads the CNPJ from record 10. The sentence has 25 characters for 34 columns, so it goes through
// X for its padding; LIT would need the full width.
const Layout<TRegistro10> &layout88SME()
{
    using R = TRegistro10;
    static const Layout<R> l{"88SME", 126, {
        LIT(1, 5, "88SME"), F(6, 14, Zs, CNPJ),
        Campo<R>{20, 34, Fmt::X, "Texto", [](const R &) { return valor(QStringLiteral("Sem Movimento de Entradas")); }},
        BR(54, 73)}};
    return l;
}

const Layout<TRegistro10> &layout88SMS()
{
    using R = TRegistro10;
    static const Layout<R> l{"88SMS", 126, {
        LIT(1, 5, "88SMS"), F(6, 14, Zs, CNPJ),
        Campo<R>{20, 34, Fmt::X, "Texto", [](const R &) { return valor(QStringLiteral("Sem Movimento de Saídas")); }},
        BR(54, 73)}};
    return l;
}

const Layout<TRegistro88C> &layout88C()
{
    using R = TRegistro88C;
    static const Layout<R> l{"88C", 126, {
        LIT(1, 3, "88C"), F(4, 14, Zs, CPFCNPJ), F(18, 2, Z, Modelo), F(20, 3, X, Serie), F(23, 6, Zr, Numero),
        F(29, 4, Xs, CFOP), F(33, 3, I, NumeroItem), F(36, 14, X, Codigo), F(50, 11, V3, Quantidade),
        F(61, 12, V2, BaseST), F(73, 12, V2, ValorIcmsSTRepassar), F(85, 12, V2, ValorIcmsSTComplementar),
        F(97, 12, V2, BasedeCalculoRetencao), F(109, 12, V2, ValorParcelaImpostoRetido), BR(121, 6)}};
    return l;
}

const Layout<TRegistro88D> &layout88D()
{
    using R = TRegistro88D;
    static const Layout<R> l{"88D", 126, {
        LIT(1, 3, "88D"), F(4, 14, Zs, CPFCNPJ), F(18, 14, Xs, Inscricao), F(32, 2, X, UF), F(34, 2, Z, Modelo),
        F(36, 3, X, Serie), F(39, 6, Zr, Numero), F(45, 1, X, EmissorDocumento), F(46, 8, D, DataDocumento),
        F(54, 8, D, DataSaidaEntrada), F(62, 14, Zs, CNPJLocalSaida), F(76, 2, X, UFLocalSaida),
        F(78, 14, Xs, IeLocalSaida), F(92, 14, Zs, CNPJLocalEntrega), F(106, 2, X, UFLocalEntrega),
        F(108, 14, Xs, IeLocalEntrega), BR(122, 5)}};
    return l;
}

const Layout<TRegistro88E> &layout88E()
{
    using R = TRegistro88E;
    static const Layout<R> l{"88E", 126, {
        LIT(1, 3, "88E"), F(4, 14, Zs, CPFCNPJ), F(18, 14, Xs, Inscricao), F(32, 14, X, CodigoInformate),
        F(46, 14, X, CodigoSefaz), BR(60, 67)}};
    return l;
}

// Plates keep their hyphen and are cut at 7, so "ABC-1234" would end as "ABC-123"; they should
// arrive without it.
const Layout<TRegistro88T> &layout88T()
{
    using R = TRegistro88T;
    static const Layout<R> l{"88T", 126, {
        LIT(1, 3, "88T"), F(4, 14, Zs, CPFCNPJ), F(18, 8, D, DataDocumento), F(26, 2, X, UF),
        F(28, 2, Z, Modelo), F(30, 3, X, Serie), F(33, 6, Zr, Numero), F(39, 1, X, EmissorDocumento),
        F(40, 1, X, CifFob), F(41, 14, Zs, CPFCNPJFrete), F(55, 2, X, UFFrete), F(57, 14, Xs, IeFrete),
        F(71, 1, I, Modal), F(72, 7, X, Placa1), F(79, 2, X, UFPlaca1), F(81, 7, X, Placa2),
        F(88, 2, X, UFPlaca2), F(90, 7, X, Placa3), F(97, 2, X, UFPlaca3), BR(99, 28)}};
    return l;
}

// The line has 157 columns. The length is stated per table, and this one, 88SP03, 88STES and
// 88STITNF differ from the 126 of the others.
const Layout<TRegistro88SP02> &layout88SP02()
{
    using R = TRegistro88SP02;
    static const Layout<R> l{"88SP02", 157, {
        LIT(1, 6, "88SP02"), F(7, 8, D, DataEstoque), F(15, 14, X, CodProduto), F(29, 53, X, Descricao),
        F(82, 6, X, UnidadeMedida), F(88, 13, V3, Quantidade), F(101, 13, V2, ValorUnitario),
        F(114, 13, V2, ValorTotal), F(127, 1, X, CodigoPosse), F(128, 14, Zs, Cnpj), F(142, 14, Xs, Ie),
        F(156, 2, X, Uf)}};
    return l;
}

const Layout<TRegistro88SP03> &layout88SP03()
{
    using R = TRegistro88SP03;
    static const Layout<R> l{"88SP03", 144, {
        LIT(1, 6, "88SP03"), F(7, 14, Zs, Cnpj), F(21, 14, Xs, Ie), F(35, 8, D, DataRecebimento),
        F(43, 2, X, Uf), F(45, 2, X, Modelo), F(47, 3, X, Serie), F(50, 6, Z, Numero), F(56, 4, X, Cfop),
        F(60, 1, X, Emitente), F(61, 13, V2, ValorTotal), F(74, 13, V2, BaseCalculo), F(87, 13, V2, ValorIcms),
        F(100, 13, V2, Isentas), F(113, 13, V2, Outras), F(126, 4, V2, Aliquota), F(130, 1, X, Situacao),
        F(131, 1, X, BeneficioFiscal), F(132, 4, V2, AliquotaInterna), F(136, 8, D, DataEmissao),
        F(144, 1, X, MicroEmpresa)}};
    return l;
}

// Quantidade has two decimals here, so 2.5 is written as 250 and not as the 2500 of the V3
// quantities.
const Layout<TRegistro88STES> &layout88STES()
{
    using R = TRegistro88STES;
    static const Layout<R> l{"88STES", 79, {
        LIT(1, 6, "88STES"), F(7, 14, Zs, CNPJ), F(21, 8, D, DataInventario), F(29, 14, Z, CodigoProduto),
        F(43, 13, V2, Quantidade), F(56, 12, V2, VlrICMSST), F(68, 12, V2, VlrICMSOP)}};
    return l;
}

const Layout<TRegistro88STITNF> &layout88STITNF()
{
    using R = TRegistro88STITNF;
    static const Layout<R> l{"88STITNF", 144, {
        LIT(1, 8, "88STITNF"), F(9, 14, Zs, CNPJ), F(23, 2, X, Modelo), F(25, 3, X, Serie), F(28, 6, Z, Numero),
        F(34, 4, X, CFOP), F(38, 3, X, CST), F(41, 3, Z, NumeroItem), F(44, 8, D, DataEntrada),
        F(52, 14, Z, CodigoProduto), F(66, 11, V2, Quantidade), F(77, 12, V2, VlrProduto),
        F(89, 12, V2, ValorDesconto), F(101, 12, V2, BaseICMSOP), F(113, 12, V2, BaseICMSST),
        F(125, 4, V2, AliquotaICMSOP), F(129, 4, V2, AliquotaICMSST), F(133, 12, V2, VlrIPI)}};
    return l;
}

#undef F
#undef LIT
#undef BR

namespace {
// Drops the record type R, so that tables of different records fit in one vector.
template<class R>
void junta(std::vector<Geometria> &g, const Layout<R> &l)
{
    Geometria x{QString::fromLatin1(l.registro), l.tamanho, {}};
    for (const Campo<R> &c : l.campos)
        x.campos.emplace_back(c.pos, c.tam);
    g.push_back(std::move(x));
}
} // namespace

// The list is kept by hand: a new layout has to be added here to be covered. In a sound table the
// first position is 1, the next one is position plus size, and the last column ends at tamanho;
// for 88STES that is 68 + 12 - 1 = 79.
std::vector<Geometria> geometrias()
{
    std::vector<Geometria> g;
    junta(g, layout10()); junta(g, layout11()); junta(g, layout50()); junta(g, layout51());
    junta(g, layout53()); junta(g, layout54()); junta(g, layout55()); junta(g, layout56());
    junta(g, layout60M()); junta(g, layout60A()); junta(g, layout60D()); junta(g, layout60I());
    junta(g, layout60R()); junta(g, layout61()); junta(g, layout61R()); junta(g, layout70());
    junta(g, layout71()); junta(g, layout74()); junta(g, layout75()); junta(g, layout76());
    junta(g, layout77()); junta(g, layout85()); junta(g, layout86()); junta(g, layout88Ean());
    junta(g, layout88EC()); junta(g, layout88SF()); junta(g, layout88SME()); junta(g, layout88SMS());
    junta(g, layout88C()); junta(g, layout88D()); junta(g, layout88E()); junta(g, layout88T());
    junta(g, layout88SP02()); junta(g, layout88SP03()); junta(g, layout88STES());
    junta(g, layout88STITNF());
    return g;
}

} // namespace Sintegra
