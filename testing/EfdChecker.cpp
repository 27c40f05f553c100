#include "testing/EfdChecker.h"

#include "platform/CodePage.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>

namespace {

// Number of fields of each record, the record code included, as the layout tables give them.
struct Contagem
{
    const char *reg;
    int campos;
    int camposDesde2017;   // 0: the same for every period
};
const Contagem kCampos[] = {
    {"0000", 15, 0}, {"0001", 2, 0},  {"0002", 2, 0},  {"0005", 10, 0}, {"0100", 14, 0}, {"0150", 13, 0},
    {"0190", 3, 0},  {"0200", 12, 13}, {"0300", 7, 0},  {"0305", 4, 0},  {"0500", 7, 0},  {"0600", 4, 0},
    {"0990", 2, 0},  {"C001", 2, 0},  {"C100", 29, 0}, {"C170", 37, 0}, {"C171", 3, 0},  {"C190", 12, 0},
    {"C300", 11, 0}, {"C310", 2, 0},  {"C320", 9, 0},  {"C321", 10, 0}, {"C350", 12, 0}, {"C370", 7, 0},
    {"C390", 9, 0},  {"C400", 5, 0},  {"C405", 7, 0},  {"C420", 5, 0},  {"C425", 7, 0},  {"C460", 10, 0},
    {"C470", 11, 0}, {"C490", 8, 0},  {"C990", 2, 0},  {"D001", 2, 0},  {"D990", 2, 0},  {"E001", 2, 0},
    {"E990", 2, 0},  {"G001", 2, 0},  {"G990", 2, 0},  {"H001", 2, 0},  {"H990", 2, 0},  {"K001", 2, 0},
    {"K990", 2, 0},  {"1001", 2, 0},  {"1990", 2, 0},  {"9001", 2, 0},  {"9900", 3, 0},  {"9990", 2, 0},
    {"9999", 2, 0},
};

const Contagem *contagem(const QString &reg)
{
    for (const Contagem &c : kCampos)
        if (reg == QLatin1String(c.reg))
            return &c;
    return nullptr;
}

bool soDigitos(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

QList<EfdProblema> EfdChecker::confere(const QByteArray &arquivo)
{
    QList<EfdProblema> p;
    auto falha = [&](const char *regra, int linha, const QString &detalhe) {
        p.append({QString::fromLatin1(regra), linha, detalhe});
    };
    if (arquivo.startsWith("\xEF\xBB\xBF"))
        falha("BOM", 1, QStringLiteral("o arquivo começa com uma marca de ordem de bytes"));
    if (arquivo.isEmpty()) {
        falha("LINHA", 0, QStringLiteral("arquivo vazio"));
        return p;
    }
    if (!arquivo.endsWith("\r\n"))
        falha("CRLF", 0, QStringLiteral("a última linha não termina com CR LF"));

    // Lines by CR LF; a CR or LF alone inside a line breaks the rule.
    QList<QByteArray> brutas = arquivo.split('\n');
    if (brutas.size() > 0 && brutas.last().isEmpty())
        brutas.removeLast();
    struct Linha
    {
        int numero;
        QString reg;
        QStringList campos;   // campos[0] is the record code
    };
    QList<Linha> linhas;
    for (int i = 0; i < brutas.size(); ++i) {
        QByteArray b = brutas.at(i);
        const int n = i + 1;
        if (b.endsWith('\r'))
            b.chop(1);
        else if (i + 1 < brutas.size() || arquivo.endsWith('\n'))
            falha("CRLF", n, QStringLiteral("linha terminada só com LF"));
        if (b.contains('\r'))
            falha("CRLF", n, QStringLiteral("CR dentro da linha"));
        for (char ch : b) {
            const uchar u = uchar(ch);
            if (u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D || (u < 0x20 && u != '\r')) {
                falha("CP1252", n, QStringLiteral("byte 0x%1 fora da página de código").arg(u, 2, 16, QLatin1Char('0')));
                break;
            }
        }
        const QString t = CodePage::fromWindows1252(b);
        if (!t.startsWith(QLatin1Char('|')) || !t.endsWith(QLatin1Char('|')) || t.size() < 6) {
            falha("LINHA", n, QStringLiteral("a linha não tem a forma |REG|...|: ") + t);
            continue;
        }
        QStringList partes = t.split(QLatin1Char('|'));
        partes.removeFirst();
        partes.removeLast();
        linhas.append({n, partes.value(0), partes});
    }
    if (linhas.isEmpty())
        return p;

    // Period of the file, for the field counts that changed with it.
    QDate dtIni;
    if (linhas.first().reg == QLatin1String("0000"))
        dtIni = QDate::fromString(linhas.first().campos.value(3), QStringLiteral("ddMMyyyy"));
    if (linhas.first().reg != QLatin1String("0000"))
        falha("ORDEM", linhas.first().numero, QStringLiteral("a primeira linha não é o registro 0000"));
    if (linhas.last().reg != QLatin1String("9999"))
        falha("ORDEM", linhas.last().numero, QStringLiteral("a última linha não é o registro 9999"));

    QString indAtiv;
    QMap<QString, int> porTipo;
    QHash<QChar, int> porBloco;
    for (const Linha &l : linhas) {
        ++porTipo[l.reg];
        ++porBloco[l.reg.isEmpty() ? QChar() : l.reg.at(0)];
        const Contagem *c = contagem(l.reg);
        if (!c) {
            falha("REGISTRO", l.numero, QStringLiteral("registro desconhecido \"%1\"").arg(l.reg));
            continue;
        }
        const int esperado = c->camposDesde2017 && dtIni.isValid() && dtIni >= QDate(2017, 1, 1) ? c->camposDesde2017
                                                                                                   : c->campos;
        if (l.campos.size() != esperado)
            falha("CAMPOS", l.numero,
                  QStringLiteral("%1 com %2 campos, o leiaute pede %3").arg(l.reg).arg(l.campos.size()).arg(esperado));
        if (l.reg == QLatin1String("0000")) {
            const QString codVer = l.campos.value(1);
            if (codVer.size() != 3 || !soDigitos(codVer))
                falha("COD_VER", l.numero, QStringLiteral("COD_VER \"%1\" não tem três dígitos").arg(codVer));
            indAtiv = l.campos.value(14);
        }
        if (l.reg == QLatin1String("0005") && l.campos.value(7).size() > 11)
            falha("FONE", l.numero, QStringLiteral("FONE \"%1\" com mais de 11 caracteres").arg(l.campos.value(7)));
    }
    if (porTipo.contains(QStringLiteral("0002")) && indAtiv != QLatin1String("0"))
        falha("0002", 0, QStringLiteral("registro 0002 com IND_ATIV \"%1\"").arg(indAtiv));

    // Closing records: X990 counts the lines of its block, X001 to X990.
    QMap<QString, int> entradas;
    QSet<QString> repetidas;
    for (const Linha &l : linhas) {
        const QString &r = l.reg;
        if (r.size() == 4 && r.mid(1) == QLatin1String("990") && r != QLatin1String("9990")) {
            const int declarado = l.campos.value(1).toInt();
            if (declarado != porBloco.value(r.at(0)))
                falha("X990", l.numero,
                      QStringLiteral("%1 declara %2 linhas, o bloco tem %3").arg(r, l.campos.value(1)).arg(porBloco.value(r.at(0))));
        } else if (r == QLatin1String("9990")) {
            if (l.campos.value(1).toInt() != porBloco.value(QLatin1Char('9')))
                falha("9990", l.numero, QStringLiteral("9990 declara %1 linhas, o bloco 9 tem %2")
                                            .arg(l.campos.value(1)).arg(porBloco.value(QLatin1Char('9'))));
        } else if (r == QLatin1String("9999")) {
            if (l.campos.value(1).toInt() != linhas.size())
                falha("9999", l.numero,
                      QStringLiteral("9999 declara %1 linhas, o arquivo tem %2").arg(l.campos.value(1)).arg(linhas.size()));
        } else if (r == QLatin1String("9900")) {
            const QString tipo = l.campos.value(1);
            if (entradas.contains(tipo))
                repetidas.insert(tipo);
            entradas[tipo] = l.campos.value(2).toInt();
        }
    }
    for (const QString &t : std::as_const(repetidas))
        falha("9900", 0, QStringLiteral("mais de uma entrada 9900 para %1").arg(t));
    for (auto it = porTipo.cbegin(); it != porTipo.cend(); ++it) {
        if (!entradas.contains(it.key()))
            falha("9900", 0, QStringLiteral("nenhuma entrada 9900 para %1 (%2 linhas)").arg(it.key()).arg(it.value()));
        else if (entradas.value(it.key()) != it.value())
            falha("9900", 0, QStringLiteral("9900 de %1 declara %2, o arquivo tem %3")
                                 .arg(it.key()).arg(entradas.value(it.key())).arg(it.value()));
    }
    for (auto it = entradas.cbegin(); it != entradas.cend(); ++it)
        if (!porTipo.contains(it.key()) && it.value() != 0)
            falha("9900", 0, QStringLiteral("9900 de %1 declara %2, o arquivo não tem esse registro").arg(it.key()).arg(it.value()));
    return p;
}

QList<EfdProblema> EfdChecker::confereArquivo(const QString &caminho)
{
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        return {{QStringLiteral("LINHA"), 0, QStringLiteral("arquivo não pôde ser aberto: ") + caminho}};
    return confere(f.readAll());
}

QString EfdChecker::texto(const QList<EfdProblema> &problemas)
{
    QStringList l;
    for (const EfdProblema &p : problemas)
        l << QStringLiteral("%1 (linha %2): %3").arg(p.regra).arg(p.linha).arg(p.detalhe);
    return l.join(QLatin1Char('\n'));
}

bool EfdChecker::temRegra(const QList<EfdProblema> &problemas, const QString &regra)
{
    for (const EfdProblema &p : problemas)
        if (p.regra == regra)
            return true;
    return false;
}
