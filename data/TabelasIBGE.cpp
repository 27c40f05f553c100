/*
 * Loads the state and municipality tables from two tab-separated files. Both files are read and
 * their column counts checked before the first insert; the codes are checked line by line as the
 * rows go in. States come first because each municipality takes its state's abbreviation and name
 * from the map they fill. Nothing is committed here: a bad line raises with earlier rows already
 * inserted, so the caller must roll back.
 */
#include "data/TabelasIBGE.h"
#include "data/FbConnection.h"
#include "data/SqlQuery.h"
#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace {

// The lines of a data file after its header, each split at its tabs.
QList<QStringList> leTabela(const QString &arquivo, int colunas)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw EInOutError(QStringLiteral("Cannot read '%1': %2").arg(arquivo, f.errorString()));
    QList<QStringList> linhas;
    int n = 0;
    while (!f.atEnd()) {
        // Trimming also removes a trailing tab, so a line whose last field is empty comes out one
        // column short and is refused below.
        const QString linha = QString::fromUtf8(f.readLine()).trimmed();
        // Counts blank lines and the header as well, so the number in the error message is the
        // line's place in the file.
        if (n++ == 0 || linha.isEmpty())
            continue;
        const QStringList campos = linha.split(QLatin1Char('\t'));
        if (campos.size() != colunas)
            throw EInOutError(QStringLiteral("%1, line %2: %3 columns, %4 expected")
                                  .arg(arquivo).arg(n).arg(campos.size()).arg(colunas));
        linhas << campos;
    }
    return linhas;
}

bool digitos(const QString &s, int n)
{
    if (s.size() != n)
        return false;
    for (QChar ch : s)
        if (!ch.isDigit())
            return false;
    return true;
}

} // namespace

QString PastaTabelasIBGE(const QString &schemaDir)
{
    return QDir(schemaDir).filePath(QStringLiteral("ibge"));
}

ContagemIBGE CarregaTabelasIBGE(FbConnection &c, FbTransaction &tr, const QString &pasta)
{
    const QList<QStringList> estados = leTabela(QDir(pasta).filePath(QStringLiteral("estados.tsv")), 3);
    const QList<QStringList> municipios = leTabela(QDir(pasta).filePath(QStringLiteral("municipios.tsv")), 2);
    ContagemIBGE n;
    QHash<QString, QPair<QString, QString>> porCodigo;   // state code -> abbreviation, name
    SqlQuery uf(&c);
    // With the transaction given explicitly, ExecSQL joins it and does not commit each row.
    uf.Transaction = &tr;
    uf.setSQL(QStringLiteral("insert into COD_UF_IBGE (CODIGO, UF, DESCRICAO) values (:pCodigo, :pUF, :pNome)"));
    for (const QStringList &e : estados) {
        if (!digitos(e[0], 2) || e[1].size() != 2)
            throw EInOutError(QStringLiteral("Invalid state line: %1").arg(e.join(QLatin1Char(' '))));
        porCodigo.insert(e[0], {e[1], e[2]});
        uf.ParamByName(QStringLiteral("pCodigo")).setAsString(e[0]);
        uf.ParamByName(QStringLiteral("pUF")).setAsString(e[1]);
        uf.ParamByName(QStringLiteral("pNome")).setAsString(e[2].left(20));
        uf.ExecSQL();
        ++n.estados;
    }
    SqlQuery mun(&c);
    mun.Transaction = &tr;
    mun.setSQL(QStringLiteral("insert into COD_MUN_IBGE (COD_UF, COD_MUNICIPIO, UF, MUNICIPIO, UF_SIGLA)"
                              " values (:pUF, :pMunicipio, :pNomeUF, :pNome, :pSigla)"));
    for (const QStringList &m : municipios) {
        // The first two digits are the state and the other five the municipality: 3550308 is
        // stored as 35 and 50308. Taking the prefix before the length check is harmless, since
        // left() returns a shorter string whole.
        const QString estado = m[0].left(2);
        if (!digitos(m[0], 7) || !porCodigo.contains(estado) || m[1].isEmpty())
            throw EInOutError(QStringLiteral("Invalid municipality line: %1").arg(m.join(QLatin1Char(' '))));
        // value() returns a temporary pair, which the const reference keeps alive for this pass of
        // the loop.
        const auto &[sigla, nomeUF] = porCodigo.value(estado);
        mun.ParamByName(QStringLiteral("pUF")).setAsString(estado);
        mun.ParamByName(QStringLiteral("pMunicipio")).setAsString(m[0].mid(2));
        mun.ParamByName(QStringLiteral("pNomeUF")).setAsString(nomeUF.left(20));
        mun.ParamByName(QStringLiteral("pNome")).setAsString(m[1].left(50));
        mun.ParamByName(QStringLiteral("pSigla")).setAsString(sigla);
        mun.ExecSQL();
        ++n.municipios;
    }
    return n;
}
