/*
 * Answers yes-or-no field checks for the record writers. The document checks set up a fresh
 * TVURiValidador for each call with raising switched off, so a bad value comes back as false and
 * no state carries over between calls. Municipality codes come from an embedded table that is
 * parsed once, on first use, and then kept both as a list in file order and as a set for look-ups.
 */
#include "sped/txt/SpedValida.h"

#include "sped/txt/VURiTXTClass.h"
#include "sped/txt/VURiValidador.h"

#include <QFile>
#include <QSet>

namespace {

bool valida(TVURiValTipoDocto tipo, const QString &doc, const QString &complemento = QString())
{
    // PermiteVazio is off, so an empty or blank document fails here; callers that accept an empty
    // one must test for it first.
    TVURiValidador v;
    v.RaiseExcept = false;
    v.PermiteVazio = false;
    v.TipoDocto = tipo;
    v.Documento = doc;
    v.Complemento = complemento;
    return v.Validar();
}

struct Municipios
{
    QStringList lista;
    QSet<QString> conjunto;
};

const Municipios &municipios()
{
    // The static is built by the first caller and shared afterwards. If the resource cannot be
    // opened the table stays empty and every code is refused.
    static const Municipios m = [] {
        Municipios r;
        QFile f(QStringLiteral(":/sped/municipios_ibge.txt"));
        if (f.open(QIODevice::ReadOnly))
            r.lista = SpedLeTabelaMunicipios(f.readAll());
        r.conjunto = QSet<QString>(r.lista.cbegin(), r.lista.cend());
        return r;
    }();
    return m;
}

} // namespace

QStringList SpedLeTabelaMunicipios(const QByteArray &conteudo)
{
    QStringList codigos;
    const QString texto = QString::fromUtf8(conteudo);
    // Counts blank and comment lines too, so the number in the error message matches the line in
    // the file.
    int numero = 0;
    for (const QStringView linha : QStringView(texto).split(QLatin1Char('\n'))) {
        ++numero;
        // Trimming also drops the CR left by a CR LF line end.
        const QStringView l = linha.trimmed();
        if (l.isEmpty() || l.startsWith(QLatin1Char('#')))
            continue;
        // The code is the text before the first TAB, or the whole line when there is none.
        const QStringView codigo = l.left(l.indexOf(QLatin1Char('\t')) < 0 ? l.size() : l.indexOf(QLatin1Char('\t')));
        bool ok = codigo.size() == 7;
        for (QChar c : codigo)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!ok)
            throw EVURiSPEDException(
                QStringLiteral("Tabela de municípios: a linha %1 não começa com um código de sete dígitos").arg(numero));
        codigos.append(codigo.toString());
    }
    return codigos;
}

const QStringList &SpedTabelaMunicipios()
{
    return municipios().lista;
}

bool SpedValidaUF(const QString &UF)
{
    return valida(docUF, UF);
}

bool SpedValidaCNPJ(const QString &CNPJ)
{
    // An empty text passes before the validator runs, but one made of blanks is trimmed to nothing
    // there and fails.
    return CNPJ.isEmpty() || valida(docCNPJ, CNPJ);
}

bool SpedValidaCPF(const QString &CPF)
{
    return CPF.isEmpty() || valida(docCPF, CPF);
}

bool SpedValidaIE(const QString &IE, const QString &UF)
{
    return valida(docInscEst, IE, UF);
}

bool SpedValidaCEP(const QString &CEP, const QString &UF)
{
    return valida(docCEP, CEP, UF);
}

bool SpedValidaMunicipio(int codigo)
{
    // The number is converted without padding and compared as text, so a code with fewer than
    // seven digits never matches.
    return municipios().conjunto.contains(QString::number(codigo));
}

bool SpedValidaGenero(const QString &genero)
{
    // isDigit also accepts digits of other scripts; the upper bound keeps just '0' to '9'.
    return genero.size() == 2 && genero.at(0).isDigit() && genero.at(1).isDigit() &&
           genero.at(0).unicode() <= '9' && genero.at(1).unicode() <= '9';
}

bool SpedValidaClasseConsumo(const QString &modelo, const QString &classe)
{
    // Classes are compared as exact text: "01" passes and "1" does not. A model without a list
    // here is refused whatever the class.
    if (modelo == QLatin1String("06") || modelo == QLatin1String("28")) {
        static const QStringList c{"01", "02", "03", "04", "05", "06", "07", "08"};
        return c.contains(classe);
    }
    if (modelo == QLatin1String("29")) {
        static const QStringList c{"00", "01", "02", "03", "04", "05", "06", "07", "20", "21", "22", "23", "24",
                                   "25", "26", "27", "80", "90", "91", "92", "93", "94", "95", "96", "97", "99"};
        return c.contains(classe);
    }
    return false;
}

QString SpedZerosEsquerda(const QString &texto, int tamanho)
{
    return texto.size() >= tamanho ? texto : QString(tamanho - texto.size(), QLatin1Char('0')) + texto;
}
