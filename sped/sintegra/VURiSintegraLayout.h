#pragma once
#include "sped/sintegra/VURiSintegraRegistros.h"
#include <QString>
#include <variant>
#include <vector>

// Fixed-width Sintegra lines: each record is a table of (position, size, field code, value).
namespace Sintegra {

// How a value is written (see formata()).
enum class Fmt {
    L,   // literal (the field name is the literal, unless a value is given)
    X,   // left-aligned, blank-padded, cut
    Xt,  // trimmed, then X
    Xs,  // punctuation removed, then X
    Z,   // zero-padded on the left, a longer value kept whole
    Zs,  // punctuation removed, then Z
    ZsC, // Zs, then cut to the size
    Zr,  // the last characters, then Z
    I,   // integer zero-padded, cut to its first characters
    Ir,  // integer zero-padded, its last characters
    Pz,  // zero-padded on the left, cut
    V2,  // unsigned amount in hundredths, then Z
    V3,  // unsigned amount in thousandths, then Z
    D,   // yyyymmdd
    B,   // blanks
    T,   // as stored
    E,   // enumeration ordinal plus 1
    N,   // integer, nothing added
};

using Valor = std::variant<std::monostate, QString, double, qint64, QDate>;

inline Valor valor(const QString &v) { return v; }
inline Valor valor(double v) { return v; }
inline Valor valor(int v) { return qint64(v); }
inline Valor valor(qint64 v) { return v; }
inline Valor valor(const QDate &v) { return v; }
inline Valor valor(TTipoReceita v) { return qint64(int(v)); }

template<class R>
struct Campo
{
    int pos;
    int tam;
    Fmt fmt;
    const char *nome;
    Valor (*ler)(const R &) = nullptr;
};

template<class R>
struct Layout
{
    const char *registro;
    int tamanho;
    std::vector<Campo<R>> campos;
};

// One field written. A negative or non-finite amount in V2/V3 raises, naming record and field.
QString formata(const char *registro, const char *campo, Fmt fmt, int tam, const Valor &v);

// Raises the length message when the line or one of its fields is not of its size.
void confereTamanho(const char *registro, const QString &linha, int tamanho, const char *campoErrado);

template<class R>
QString montaLinha(const Layout<R> &layout, const R &r)
{
    QString linha;
    linha.reserve(layout.tamanho);
    const char *errado = nullptr;
    for (const Campo<R> &c : layout.campos) {
        const Valor v = c.ler ? c.ler(r) : Valor{};
        const QString s = formata(layout.registro, c.nome, c.fmt, c.tam, v);
        if (s.size() != c.tam && !errado)
            errado = c.nome;
        linha += s;
    }
    confereTamanho(layout.registro, linha, layout.tamanho, errado);
    return linha;
}

const Layout<TRegistro10> &layout10();
const Layout<TRegistro11> &layout11();
const Layout<TRegistro50> &layout50();
const Layout<TRegistro51> &layout51();
const Layout<TRegistro53> &layout53();
const Layout<TRegistro54> &layout54();
const Layout<TRegistro55> &layout55();
const Layout<TRegistro56> &layout56();
const Layout<TRegistro60M> &layout60M();
const Layout<TRegistro60A> &layout60A();
const Layout<TRegistro60D> &layout60D();
const Layout<TRegistro60I> &layout60I();
const Layout<TRegistro60R> &layout60R();
const Layout<TRegistro61> &layout61();
const Layout<TRegistro61R> &layout61R();
const Layout<TRegistro70> &layout70();
const Layout<TRegistro71> &layout71();
const Layout<TRegistro74> &layout74();
const Layout<TRegistro75> &layout75();
const Layout<TRegistro76> &layout76();
const Layout<TRegistro77> &layout77();
const Layout<TRegistro85> &layout85();
const Layout<TRegistro86> &layout86();
const Layout<TRegistro88Ean> &layout88Ean();
const Layout<TRegistro88EC> &layout88EC();
const Layout<TRegistro88SF> &layout88SF();
const Layout<TRegistro10> &layout88SME();
const Layout<TRegistro10> &layout88SMS();
const Layout<TRegistro88C> &layout88C();
const Layout<TRegistro88D> &layout88D();
const Layout<TRegistro88E> &layout88E();
const Layout<TRegistro88T> &layout88T();
const Layout<TRegistro88SP02> &layout88SP02();
const Layout<TRegistro88SP03> &layout88SP03();
const Layout<TRegistro88STES> &layout88STES();
const Layout<TRegistro88STITNF> &layout88STITNF();

// Positions and sizes of every table, for checking them without a record at hand.
struct Geometria
{
    QString registro;
    int tamanho;
    std::vector<std::pair<int, int>> campos; // (pos, size)
};
std::vector<Geometria> geometrias();

} // namespace Sintegra
