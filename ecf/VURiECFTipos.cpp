/*
 * Implements the rules behind the small fiscal-printer tables: checked type letters,
 * field-by-field copies, numbering and sorting of list items, the consumer's send flag, and the
 * plain-ASCII version of a text. The setters that validate do so before storing, so a thrown
 * EVURiECFErro leaves the object as it was. The lists own their items through TVURiObjectList, and
 * a pointer from AddField or FindField stays valid while the list holds that item.
 */
#include "ecf/VURiECFTipos.h"

#include "platform/DelphiStr.h"

#include <algorithm>

namespace {

const QString kTipoInvalido =
    QStringLiteral("Valores válidos para TVURiECFAliquota.Tipo: \"T\" - ICMS ou \"S\" - ISS");

} // namespace

QString EstadoECFNome(TVURiECFEstado e)
{
    // The position in the table is the numeric value of the state, so the names must keep the
    // order of the enumeration. A value outside 0 to 9 gives a null string.
    static const char *const nomes[] = {"estNaoInicializada", "estDesconhecido", "estLivre", "estVenda",
                                        "estPagamento", "estRelatorio", "estBloqueada", "estRequerZ",
                                        "estRequerX", "estNaoFiscal"};
    const int i = int(e);
    return (i >= 0 && i < 10) ? QString::fromLatin1(nomes[i]) : QString();
}

void TVURiECFAliquota::setTipo(QChar value)
{
    // Folding comes before the check: "s" is stored as "S", while "x" becomes "X" and throws with
    // fsTipo unchanged.
    QChar t = value;
    if (t >= QLatin1Char('a') && t <= QLatin1Char('z'))
        t = t.toUpper();
    if (t == QLatin1Char(' ') || t.isNull())
        t = QLatin1Char('T');
    if (t != QLatin1Char('T') && t != QLatin1Char('S'))
        throw EVURiECFErro(kTipoInvalido);
    fsTipo = t;
}

void TVURiECFAliquota::Assign(const TVURiECFAliquota &o)
{
    Sequencia = o.Sequencia;
    Indice = o.Indice;
    Aliquota = o.Aliquota;
    // Copied without a new check, because the source's letter is either the default or has passed
    // setTipo.
    fsTipo = o.fsTipo;
    Total = o.Total;
}

int TVURiECFAliquotas::Add(TVURiECFAliquota *item)
{
    const int i = TVURiObjectList::Add(item);
    // Count() is read after the base has appended, so the first item returns index 0 and gets
    // Sequencia 1. New() calls this virtual Add, so items made there are numbered too.
    item->Sequencia = quint8(Count());
    return i;
}

void TVURiECFTotalizadorNaoTributado::setTipo(QChar value)
{
    // Nothing is folded here, in contrast to TVURiECFAliquota::setTipo: "s" or a blank throws.
    if (value != QLatin1Char('T') && value != QLatin1Char('S'))
        throw EVURiECFErro(kTipoInvalido);
    fsTipo = value;
}

void TVURiECFTotalizadorNaoTributado::Assign(const TVURiECFTotalizadorNaoTributado &o)
{
    Indice = o.Indice;
    fsTipo = o.fsTipo;
    Total = o.Total;
}

void TVURiECFFormaPagamento::Assign(const TVURiECFFormaPagamento &o)
{
    Indice = o.Indice;
    Descricao = o.Descricao;
    PermiteVinculado = o.PermiteVinculado;
    Total = o.Total;
    Data = o.Data;
}

void TVURiECFFormasPagamento::Ordenar()
{
    // The time of day is left out of the key. 5 March 2024 with " Dinheiro " gives
    // "20240305Dinheiro"; an invalid Data counts as 18991230 and so sorts ahead of later days.
    auto key = [](const TVURiECFFormaPagamento &f) {
        const QString data = f.Data.isValid() ? f.Data.date().toString(QStringLiteral("yyyyMMdd"))
                                              : QStringLiteral("18991230");
        return data + Trim(f.Descricao);
    };
    // Stable: forms with the same day and description keep the order the printer gave them.
    std::stable_sort(m_items.begin(), m_items.end(), [&](const auto &a, const auto &b) {
        return key(*a).compare(key(*b), Qt::CaseInsensitive) < 0;
    });
}

void TVURiECFRelatorioGerencial::Assign(const TVURiECFRelatorioGerencial &o)
{
    Indice = o.Indice;
    Descricao = o.Descricao;
    Contador = o.Contador;
}

void TVURiECFComprovanteNaoFiscal::Assign(const TVURiECFComprovanteNaoFiscal &o)
{
    Indice = o.Indice;
    Descricao = o.Descricao;
    PermiteVinculado = o.PermiteVinculado;
    FormaPagamento = o.FormaPagamento;
    Total = o.Total;
    Contador = o.Contador;
}

void TVURiECFConsumidor::AtribuiConsumidor(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco)
{
    const QString doc = Trim(CPF_CNPJ), nome = Trim(Nome), end = Trim(Endereco);
    if (doc.isEmpty())
        throw EVURiECFErro(QStringLiteral("CPF/CNPJ Não informado"));
    if (!end.isEmpty() && nome.isEmpty())
        throw EVURiECFErro(QStringLiteral("Para informar o Endereço é necessário informar o Nome"));
    fsDocumento = doc;
    fsNome = nome;
    fsEndereco = end;
    // A newly assigned consumer is pending, so Enviado() turns false even if the previous one had
    // been sent.
    fsEnviado = false;
}

void TVURiECFConsumidor::Zera()
{
    fsNome.clear();
    fsEndereco.clear();
    fsDocumento.clear();
    // Enviado() still answers true after this, because with the three texts empty Atribuido() is
    // false.
    fsEnviado = false;
}

TVURiInformacao *TVURiInformacoes::AddField(const QString &nome, const QVariant &valor)
{
    // Names are not checked for duplicates; FindField returns the first match in list order.
    TVURiInformacao *i = New();
    i->Nome = nome;
    i->Valor = valor;
    return i;
}

TVURiInformacao *TVURiInformacoes::FindField(const QString &nome) const
{
    for (const auto &i : m_items)
        if (i->Nome.compare(nome, Qt::CaseInsensitive) == 0)
            return i.get();
    return nullptr;
}

QString TiraAcentosECF(const QString &texto)
{
    // The two strings run in parallel: the position of a letter in de picks its replacement in
    // para, so both must keep the same length and order.
    static const QString de = QStringLiteral("ÀÁÂÃÄÅÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜÝàáâãäåçèéêëìíîïñòóôõöùúûüýÿ");
    static const QString para = QStringLiteral("AAAAAACEEEEIIIINOOOOOUUUUYaaaaaaceeeeiiiinooooouuuuyy");
    QString r;
    r.reserve(texto.size());
    // Each UTF-16 unit gives one output character, so the text keeps its length; a tab becomes one
    // blank.
    for (QChar c : texto) {
        const qsizetype at = de.indexOf(c);
        if (at >= 0)
            r += para.at(at);
        else if ((c.unicode() >= 32 && c.unicode() < 127) || c == QLatin1Char('\b') || c == QLatin1Char('\n')
                 || c == QLatin1Char('\r'))
            r += c;
        else
            r += QLatin1Char(' ');
    }
    return r;
}
