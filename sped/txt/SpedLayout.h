#pragma once
// Records as data: a layout is the record code and its fields in file order, each field with
// its notation ("t", "t8", "i7", "v/e", "v:#0.00000", "D/e", "c", ...), an optional date gate on
// the block's DT_INI and optional variants chosen by marks the record's own rule raises (a
// cancelled document, model 65). One assembler writes every layout:
//
//   const Sped::Layout<TRegistroC190> kC190{"C190", 'C', {
//       F("CST_ICMS", &TRegistroC190::CST_ICMS, "t3"),
//       F("ALIQ_ICMS", &TRegistroC190::ALIQ_ICMS, "v"),
//       F("CEST", &TRegistro0200::CEST).desde(2017, 1, 1),
//       F("VL_DOC", &TRegistroC100::VL_DOC, "v").se(kCancelado, "v/e"),
//       F("IND_PGTO", &TRegistroC100::IND_PGTO, "c").codigos(kIndPgto2012).desde(2012, 7, 1),
//   }};
//
// Field notation: t text, tN left-padded with '0' to N, /e an empty field for an empty text (or
// 0); i integer, iN zero-padded; dN exactly N places; v money through the block's mask, v:M
// through the mask M, v/n a variant that may hold no value; D date ddmmyyyy, D:M another mask;
// c the code text of an enumeration from the field's table; "-" always an empty field.
// A value is never cut: one longer than its width is written whole and reported, and a "|", CR
// or LF inside a text becomes a blank and is reported.
#include "platform/Currency.h"
#include "sped/txt/VURiTXTClass.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <type_traits>
#include <vector>

namespace Sped {

struct Notacao
{
    enum Tipo : quint8 { Texto, Inteiro, Decimal, Moeda, MoedaVariante, Data, Codigo, Vazio };
    Tipo tipo = Texto;
    int tamanho = 0;
    bool nulo = false;
    QString mascara;

    // Raises EVURiTXTClassErro on a notation it does not know (a typing error in a table).
    static Notacao parse(const char *codigo);
};

// One enumeration value and its code text; a null text is "no code in this period".
struct Codigo
{
    const char *nome;
    const char *texto;
};

struct Valor
{
    enum Tipo : quint8 { Nenhum, Texto, Inteiro, Real, Moeda, Data, Variante };
    Tipo tipo = Nenhum;
    qint64 i = 0;
    double d = 0;
    Currency m;
    QString s;
    QDate dt;
    QVariant v;
};

class Chave;

// Hash index of one text key of a list, for exact, case-sensitive, first-found look-ups. Items
// appended since the last look-up are indexed on the next one; a key changed on an item already
// indexed makes the next look-up rebuild the index, so it never answers from an old value.
class IndiceLista
{
public:
    void liga(Chave &c, int posicao);
    void alterada(int posicao)
    {
        if (posicao < m_indexados)
            m_sujo = true;
    }
    void limpa()
    {
        m_mapa.clear();
        m_indexados = 0;
        m_sujo = false;
    }
    // Position of the first item whose key is `k`, -1 when none; chave(i) reads item i's key.
    template <class Fn>
    int procura(const QString &k, int total, Fn chave)
    {
        if (m_sujo || total < m_indexados)
            limpa();
        for (; m_indexados < total; ++m_indexados) {
            const QString &v = chave(m_indexados);
            if (!m_mapa.contains(v))
                m_mapa.insert(v, m_indexados);
        }
        const auto it = m_mapa.constFind(k);
        return it == m_mapa.cend() ? -1 : it.value();
    }

private:
    QHash<QString, int> m_mapa;
    int m_indexados = 0;
    bool m_sujo = false;
};

// A text key of a list that keeps a look-up index: assigning it tells the index.
class Chave
{
public:
    Chave() = default;
    Chave(const Chave &o) : m_valor(o.m_valor) {}
    Chave &operator=(const Chave &o) { return *this = o.m_valor; }
    Chave &operator=(const QString &v);
    operator const QString &() const { return m_valor; }
    const QString &valor() const { return m_valor; }
    bool isEmpty() const { return m_valor.isEmpty(); }
    friend bool operator==(const Chave &a, const QString &b) { return a.m_valor == b; }

private:
    friend class IndiceLista;
    QString m_valor;
    IndiceLista *m_indice = nullptr;
    int m_posicao = -1;
};

template <class R>
struct Campo
{
    const char *nome = "";
    Notacao fmt;
    std::function<Valor(const R &)> valor;
    const Codigo *tabela = nullptr;
    int nTabela = 0;
    QDate de;    // written when DT_INI is on or after this date
    QDate ate;   // and before this one
    int versaoDe = -1;    // written when the file's layout version is at least this one
    int versaoAte = -1;   // and below this one
    struct Variante
    {
        unsigned marca;
        Notacao fmt;
    };
    std::vector<Variante> variantes;

    Campo desde(int y, int m, int d) &&
    {
        de = QDate(y, m, d);
        return std::move(*this);
    }
    Campo antes(int y, int m, int d) &&
    {
        ate = QDate(y, m, d);
        return std::move(*this);
    }
    Campo daVersao(int v) &&
    {
        versaoDe = v;
        return std::move(*this);
    }
    Campo ateVersao(int v) &&
    {
        versaoAte = v;
        return std::move(*this);
    }
    // Written with `notacao` when the record's rule raises `marca`; the first variant wins.
    Campo se(unsigned marca, const char *notacao) &&
    {
        variantes.push_back({marca, Notacao::parse(notacao)});
        return std::move(*this);
    }
    template <size_t N>
    Campo codigos(const Codigo (&t)[N]) &&
    {
        tabela = t;
        nTabela = int(N);
        return std::move(*this);
    }

    bool vale(const QDate &dtIni, int versao) const
    {
        if (de.isValid() && dtIni < de)
            return false;
        if (ate.isValid() && !(dtIni < ate))
            return false;
        if (versaoDe >= 0 && versao < versaoDe)
            return false;
        if (versaoAte >= 0 && !(versao < versaoAte))
            return false;
        return true;
    }
};

template <class R>
struct Layout
{
    const char *reg;
    char bloco;
    std::vector<Campo<R>> campos;
    // The record's own rule: the marks that select field variants.
    std::function<unsigned(const R &, const TVURiSPED &)> marcas;
};

template <class T>
Valor paraValor(const T &v)
{
    Valor r;
    if constexpr (std::is_same_v<T, QString>) {
        r.tipo = Valor::Texto;
        r.s = v;
    } else if constexpr (std::is_same_v<T, Chave>) {
        r.tipo = Valor::Texto;
        r.s = v.valor();
    } else if constexpr (std::is_same_v<T, Currency>) {
        r.tipo = Valor::Moeda;
        r.m = v;
    } else if constexpr (std::is_same_v<T, double>) {
        r.tipo = Valor::Real;
        r.d = v;
    } else if constexpr (std::is_same_v<T, QDate>) {
        r.tipo = Valor::Data;
        r.dt = v;
    } else if constexpr (std::is_same_v<T, QVariant>) {
        r.tipo = Valor::Variante;
        r.v = v;
    } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
        r.tipo = Valor::Inteiro;
        r.i = qint64(v);
    } else {
        static_assert(sizeof(T) == 0, "field type without a SPED value");
    }
    return r;
}

// A field read from a member of the record.
template <class R, class T>
Campo<R> F(const char *nome, T R::*membro, const char *notacao = "t")
{
    Campo<R> c;
    c.nome = nome;
    c.fmt = Notacao::parse(notacao);
    c.valor = [membro](const R &r) { return paraValor(r.*membro); };
    return c;
}

// A field whose value a function computes from the record.
template <class R, class Fn>
Campo<R> Fx(const char *nome, Fn fn, const char *notacao = "t")
{
    Campo<R> c;
    c.nome = nome;
    c.fmt = Notacao::parse(notacao);
    c.valor = [fn](const R &r) { return paraValor(fn(r)); };
    return c;
}

// One field formatted on the block (record and field name serve the failed checks).
QString formataCampo(TVURiSPED &bloco, const char *reg, char letraBloco, const char *campo, const Notacao &n,
                     const Valor &v, const Codigo *tabela, int nTabela);

// The same, appended to the line (the usual notations take a path without temporary texts).
void acrescentaCampo(QString &linha, TVURiSPED &bloco, const char *reg, char letraBloco, const char *campo,
                     const Notacao &n, const Valor &v, const Codigo *tabela, int nTabela);

// "(C-C100) " prefix of the checks of a record.
QString prefixo(char letraBloco, const char *reg);

// The line of one record, without the closing delimiter (the line hooks see it so).
template <class R>
QString montaLinha(TVURiSPED &bloco, const Layout<R> &lay, const R &r)
{
    QString linha;
    linha.reserve(int(lay.campos.size()) * 12 + 16);
    linha += bloco.Delimitador;
    linha += QLatin1String(lay.reg);
    const unsigned marcas = lay.marcas ? lay.marcas(r, bloco) : 0u;
    for (const Campo<R> &c : lay.campos) {
        if (!c.vale(bloco.DT_INI, bloco.Versao))
            continue;
        const Notacao *n = &c.fmt;
        if (marcas)
            for (const auto &var : c.variantes)
                if (marcas & var.marca) {
                    n = &var.fmt;
                    break;
                }
        acrescentaCampo(linha, bloco, lay.reg, lay.bloco, c.nome, *n, c.valor(r), c.tabela, c.nTabela);
    }
    return linha;
}

// Code text of an enumeration value in a table (empty when it has none).
QString textoCodigo(const Codigo *tabela, int n, qint64 ordinal);

} // namespace Sped
