/*
 * Checks the bytes of an EFD file against layout rules and returns a list of problems, each with a
 * rule code, a line number and a detail in Portuguese. confere() first cuts the bytes into lines
 * and fields, takes the version and period from record 0000, and then makes separate passes for
 * hierarchy, sums, field counts, block order and closing totals. Findings do not stop the run,
 * except when the file is empty or holds no well-formed line. The tables at the top give the
 * expected field counts and parents. confereArquivo() feeds the check from disk, and texto() and
 * temRegra() read its result.
 */
#include "testing/EfdChecker.h"

#include "platform/CodePage.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

// Number of fields of each record, the record code included, as the layout tables give them.
struct Contagem
{
    const char *reg;
    int campos;
    int camposDesde2017;   // 0: the same for every period
};
// The count includes the code: |0990|5| has 2 fields. A third number other than 0 replaces the
// second for periods starting in 2017 or later, as in 0200 with 12 and then 13. For the codes
// named in camposPorVersao() that function decides, so changing their number here has no effect.
const Contagem kCampos[] = {
    {"0000", 15, 0}, {"0001", 2, 0},  {"0002", 2, 0},  {"0005", 10, 0}, {"0100", 14, 0}, {"0150", 13, 0},
    {"0190", 3, 0},  {"0200", 12, 13}, {"0300", 7, 0},  {"0305", 4, 0},  {"0500", 7, 0},  {"0600", 4, 0},
    {"0990", 2, 0},  {"B001", 2, 0},  {"B990", 2, 0},  {"C001", 2, 0},  {"C100", 29, 0}, {"C170", 37, 0}, {"C171", 3, 0},  {"C190", 12, 0},
    {"C300", 11, 0}, {"C310", 2, 0},  {"C320", 9, 0},  {"C321", 10, 0}, {"C350", 12, 0}, {"C370", 7, 0},
    {"C390", 9, 0},  {"C400", 5, 0},  {"C405", 7, 0},  {"C420", 5, 0},  {"C425", 7, 0},  {"C460", 10, 0},
    {"C470", 11, 0}, {"C490", 8, 0},  {"C990", 2, 0},  {"D001", 2, 0},  {"D990", 2, 0},  {"E001", 2, 0},
    {"E990", 2, 0},  {"G001", 2, 0},  {"G990", 2, 0},  {"H001", 2, 0},  {"H990", 2, 0},  {"K001", 2, 0},
    {"G110", 10, 0},  {"G125", 10, 0}, {"G126", 9, 0},  {"G130", 8, 0},  {"G140", 3, 0},  {"H005", 3, 0},
    {"H010", 10, 0},  {"H020", 4, 0},
    {"E100", 3, 0},   {"E110", 15, 0}, {"E111", 4, 0},  {"E112", 6, 0},  {"E113", 9, 0},  {"E115", 4, 0},
    {"E116", 10, 0},  {"E200", 4, 0},  {"E210", 15, 0}, {"E220", 4, 0},  {"E230", 6, 0},  {"E240", 9, 0},
    {"E250", 10, 0},  {"E300", 4, 0},  {"E310", 22, 0}, {"E311", 4, 0},  {"E312", 6, 0},  {"E313", 10, 0},
    {"E316", 10, 0},  {"E500", 4, 0},  {"E510", 6, 0},  {"E520", 8, 0},  {"E530", 7, 0},
    {"K100", 3, 0},   {"K200", 6, 0},  {"K210", 6, 0},  {"K215", 3, 0},  {"K220", 5, 0},  {"K230", 6, 0},
    {"K235", 5, 0},   {"K250", 4, 0},  {"K255", 5, 0},  {"K260", 7, 0},  {"K265", 4, 0},  {"K270", 8, 0},
    {"K275", 5, 0},   {"K280", 7, 0},
    {"D100", 23, 0},  {"D101", 4, 0},  {"D110", 5, 0},  {"D120", 5, 0},  {"D130", 14, 0}, {"D140", 14, 0},
    {"D150", 11, 0},  {"D160", 8, 0},  {"D161", 8, 0},  {"D162", 10, 0}, {"D170", 14, 0}, {"D180", 17, 0},
    {"D190", 9, 0},   {"D195", 3, 0},  {"D197", 8, 0},  {"D300", 20, 0}, {"D301", 2, 0},  {"D310", 5, 0},
    {"D350", 5, 0},   {"D355", 7, 0},  {"D360", 3, 0},  {"D365", 5, 0},  {"D370", 6, 0},  {"D390", 11, 0},
    {"D400", 16, 0},  {"D410", 15, 0}, {"D411", 2, 0},  {"D420", 5, 0},  {"D500", 24, 0}, {"D510", 20, 0},
    {"D530", 7, 0},   {"D590", 11, 0}, {"D600", 1, 0},  {"D610", 1, 0},  {"D690", 1, 0},  {"D695", 9, 0},
    {"D696", 11, 0},  {"D697", 4, 0},
    {"1010", 10, 0},  {"1100", 12, 0}, {"1105", 7, 0},  {"1110", 10, 0}, {"1200", 7, 0},  {"1210", 4, 0},
    {"1300", 11, 0},  {"1310", 10, 0}, {"1320", 11, 0}, {"1350", 5, 0},  {"1360", 3, 0},  {"1370", 4, 0},
    {"1390", 2, 0},   {"1391", 17, 0}, {"1400", 4, 0},  {"1500", 27, 0}, {"1510", 21, 0}, {"1600", 4, 0},  {"1601", 6, 0},
    {"1700", 8, 0},   {"1710", 3, 0},  {"1800", 10, 0}, {"1900", 3, 0},  {"1910", 3, 0},  {"1920", 13, 0},
    {"1921", 4, 0},   {"1922", 6, 0},  {"1923", 9, 0},  {"1925", 4, 0},  {"1926", 10, 0},
    {"C101", 4, 0},   {"C105", 3, 0},  {"C110", 3, 0},  {"C111", 3, 0},  {"C112", 8, 0},  {"C113", 10, 0},
    {"C114", 6, 0},   {"C115", 10, 0}, {"C116", 6, 0},  {"C120", 6, 0},  {"C130", 8, 0},  {"C140", 7, 0},
    {"C141", 4, 0},   {"C160", 7, 0},  {"C165", 13, 0}, {"C172", 4, 0},  {"C173", 8, 0},  {"C174", 4, 0},
    {"C175", 5, 0},   {"C176", 9, 0},  {"C177", 3, 0},  {"C178", 4, 0},  {"C179", 6, 0},  {"C195", 3, 0},
    {"C197", 8, 0},   {"C410", 3, 0},  {"C495", 15, 0}, {"C500", 27, 0}, {"C510", 21, 0}, {"C590", 11, 0},
    {"C600", 22, 0},  {"C601", 2, 0},  {"C610", 17, 0}, {"C690", 11, 0}, {"C700", 9, 0},  {"C790", 11, 0},
    {"C791", 4, 0},   {"C800", 17, 0}, {"C850", 8, 0},  {"C860", 6, 0},  {"C890", 8, 0},
    {"K990", 2, 0},  {"1001", 2, 0},  {"1990", 2, 0},  {"9001", 2, 0},  {"9900", 3, 0},  {"9990", 2, 0},
    {"9999", 2, 0},
};

// A null result means an unknown code, which confere() reports as REGISTRO; otherwise the pointer
// refers to the static table.
const Contagem *contagem(const QString &reg)
{
    for (const Contagem &c : kCampos)
        if (reg == QLatin1String(c.reg))
            return &c;
    return nullptr;
}

// Field counts that follow the layout version (and the period) in the published guide.
int camposPorVersao(const QString &reg, int base, int codVer, const QDate &dtIni, const QDate &dtFin)
{
    // For the codes named in this function base is ignored in both branches; it counts only at the
    // final return. Version 3 or lower, including 0 for an unreadable version, gives 10 here.
    if (reg == QLatin1String("E113") || reg == QLatin1String("E240"))
        return codVer <= 3 ? 10 : 9;
    // Version 3 alone has 9 fields; its neighbours 2 and 4 both give 10.
    if (reg == QLatin1String("E116") || reg == QLatin1String("E250"))
        return codVer == 3 ? 9 : 10;
    if (reg == QLatin1String("C113"))
        return codVer >= 11 ? 10 : 9;
    // The end of the period decides, not the version: up to 31/12/2016 the count is 14. An
    // unreadable date falls to 22.
    if (reg == QLatin1String("E310"))
        return dtFin.isValid() && dtFin <= QDate(2016, 12, 31) ? 14 : 22;
    if (reg == QLatin1String("G110"))
        return codVer == 3 ? 12 : 10;
    if (reg == QLatin1String("G125"))
        return codVer == 3 ? 11 : 10;
    // Both conditions must hold. A period ending 30/06/2012 under version 5 has 3 fields, one
    // ending 31/07/2012 under version 6 has 4.
    if (reg == QLatin1String("H005"))
        return codVer >= 5 && dtFin.isValid() && dtFin >= QDate(2012, 7, 1) ? 4 : 3;
    if (reg == QLatin1String("H010"))
        return dtIni.isValid() && dtIni >= QDate(2015, 1, 1) ? 11 : 10;
    // Layout changes of 013 to 020 (the published guides, record by record).
    if (reg == QLatin1String("C170"))
        return codVer >= 13 ? 38 : 37;
    // Version 12 gives 10 fields, 13 gives 13, and 14 or later gives 14. The higher limit has to
    // be tested first.
    if (reg == QLatin1String("1010"))
        return codVer >= 14 ? 14 : codVer >= 13 ? 13 : 10;
    if (reg == QLatin1String("1310"))
        return codVer >= 20 ? 11 : 10;
    return base;
}

// The COD_VER valid on a period's last day (the external table of layout versions and the
// technical notes for 018 to 020); 0 when none is published.
int versaoValidaEm(const QDate &dtFin)
{
    // Outside these limits the 0 makes confere() report any other version as COD_VER, so the upper
    // date has to move along with newly published versions.
    if (!dtFin.isValid() || dtFin < QDate(2009, 1, 1) || dtFin > QDate(2026, 12, 31))
        return 0;
    // 2012 has two versions, so the offset from the year changes after it: 2011 gives 4, the
    // halves of 2012 give 5 and 6, 2013 gives 7 and 2026 gives 20.
    if (dtFin.year() == 2012)
        return dtFin < QDate(2012, 7, 1) ? 5 : 6;
    return dtFin.year() < 2012 ? dtFin.year() - 2007 : dtFin.year() - 2006;
}

// The parent of each record that hangs under another one.
struct Pai
{
    const char *filho;
    const char *pai;
};
// A record absent here, such as 0150 or E990, gets no hierarchy check. The chains end at the
// opening record of the block: C171 leads to C170, C100 and C001.
const Pai kPais[] = {
    {"C100", "C001"}, {"C101", "C100"}, {"C105", "C100"}, {"C110", "C100"}, {"C111", "C110"}, {"C112", "C110"},
    {"C113", "C110"}, {"C114", "C110"}, {"C115", "C110"}, {"C116", "C110"}, {"C120", "C100"}, {"C130", "C100"},
    {"C140", "C100"}, {"C141", "C140"}, {"C160", "C100"}, {"C165", "C100"}, {"C170", "C100"}, {"C171", "C170"},
    {"C172", "C170"}, {"C173", "C170"}, {"C174", "C170"}, {"C175", "C170"}, {"C176", "C170"}, {"C177", "C170"},
    {"C178", "C170"}, {"C179", "C170"}, {"C190", "C100"}, {"C195", "C100"}, {"C197", "C195"}, {"C300", "C001"},
    {"C310", "C300"}, {"C320", "C300"}, {"C321", "C320"}, {"C350", "C001"}, {"C370", "C350"}, {"C390", "C350"},
    {"C400", "C001"}, {"C405", "C400"}, {"C410", "C405"}, {"C420", "C405"}, {"C425", "C420"}, {"C460", "C405"},
    {"C470", "C460"}, {"C490", "C405"}, {"C495", "C001"}, {"C500", "C001"}, {"C510", "C500"}, {"C590", "C500"},
    {"C600", "C001"}, {"C601", "C600"}, {"C610", "C600"}, {"C690", "C600"}, {"C700", "C001"}, {"C790", "C700"},
    {"C791", "C790"}, {"C800", "C001"}, {"C850", "C800"}, {"C860", "C001"}, {"C890", "C860"},
    {"D100", "D001"}, {"D101", "D100"}, {"D110", "D100"}, {"D120", "D110"}, {"D130", "D100"}, {"D140", "D100"},
    {"D150", "D100"}, {"D160", "D100"}, {"D161", "D160"}, {"D162", "D160"}, {"D170", "D100"}, {"D180", "D100"},
    {"D190", "D100"}, {"D195", "D100"}, {"D197", "D195"}, {"D300", "D001"}, {"D301", "D300"}, {"D310", "D300"},
    {"D350", "D001"}, {"D355", "D350"}, {"D360", "D355"}, {"D365", "D355"}, {"D370", "D365"}, {"D390", "D355"},
    {"D400", "D001"}, {"D410", "D400"}, {"D411", "D410"}, {"D420", "D400"}, {"D500", "D001"}, {"D510", "D500"},
    {"D530", "D500"}, {"D590", "D500"}, {"D600", "D001"}, {"D610", "D600"}, {"D690", "D600"}, {"D695", "D001"},
    {"D696", "D695"}, {"D697", "D696"},
    {"1010", "1001"}, {"1100", "1001"}, {"1105", "1100"}, {"1110", "1105"}, {"1200", "1001"}, {"1210", "1200"},
    {"1300", "1001"}, {"1310", "1300"}, {"1320", "1310"}, {"1350", "1001"}, {"1360", "1350"}, {"1370", "1350"},
    {"1390", "1001"}, {"1391", "1390"}, {"1400", "1001"}, {"1500", "1001"}, {"1510", "1500"}, {"1600", "1001"},
    {"1601", "1001"},
    {"1700", "1001"}, {"1710", "1700"}, {"1800", "1001"}, {"1900", "1001"}, {"1910", "1900"}, {"1920", "1910"},
    {"1921", "1920"}, {"1922", "1921"}, {"1923", "1921"}, {"1925", "1920"}, {"1926", "1920"},
    {"E100", "E001"}, {"E110", "E100"}, {"E111", "E110"}, {"E112", "E111"}, {"E113", "E111"}, {"E115", "E110"},
    {"E116", "E110"}, {"E200", "E001"}, {"E210", "E200"}, {"E220", "E210"}, {"E230", "E220"}, {"E240", "E220"},
    {"E250", "E210"}, {"E300", "E001"}, {"E310", "E300"}, {"E311", "E310"}, {"E312", "E311"}, {"E313", "E311"},
    {"E316", "E310"}, {"E500", "E001"}, {"E510", "E500"}, {"E520", "E500"}, {"E530", "E520"},
    {"G110", "G001"}, {"G125", "G110"}, {"G126", "G125"}, {"G130", "G125"}, {"G140", "G130"},
    {"K100", "K001"}, {"K200", "K100"}, {"K210", "K100"}, {"K215", "K210"}, {"K220", "K100"}, {"K230", "K100"},
    {"K235", "K230"}, {"K250", "K100"}, {"K255", "K250"}, {"K260", "K100"}, {"K265", "K260"}, {"K270", "K100"},
    {"K275", "K270"}, {"K280", "K100"},
    {"H005", "H001"}, {"H010", "H005"}, {"H020", "H010"},
};
const char *paiDe(const QString &reg)
{
    for (const Pai &p : kPais)
        if (reg == QLatin1String(p.filho))
            return p.pai;
    return nullptr;
}

// Compares with the ASCII digits because QChar::isDigit() would also take digits of other scripts.
// An empty text does not pass.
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
    // Splitting text that ends in LF leaves an empty last piece, which is not a line: two
    // terminated lines give three pieces.
    if (brutas.size() > 0 && brutas.last().isEmpty())
        brutas.removeLast();
    // numero is the physical line, kept because malformed lines are dropped from the list. Field n
    // of a record is campos[n - 1], so field 13 is read with value(12).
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
        // A last line without any terminator is not reported here, since the check of the file's
        // end has already done so.
        if (b.endsWith('\r'))
            b.chop(1);
        else if (i + 1 < brutas.size() || arquivo.endsWith('\n'))
            falha("CRLF", n, QStringLiteral("linha terminada só com LF"));
        if (b.contains('\r'))
            falha("CRLF", n, QStringLiteral("CR dentro da linha"));
        for (char ch : b) {
            const uchar u = uchar(ch);
            // Windows-1252 leaves the five listed codes unassigned. CR is left out because the
            // check above reports it, and the break limits the rule to one report per line.
            if (u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D || (u < 0x20 && u != '\r')) {
                falha("CP1252", n, QStringLiteral("byte 0x%1 fora da página de código").arg(u, 2, 16, QLatin1Char('0')));
                break;
            }
        }
        const QString t = CodePage::fromWindows1252(b);
        // Six characters is the shortest form, |0000|. A line that fails is left out of linhas, so
        // it is missing from the counts that X990, 9900 and 9999 are compared with and can cause
        // further findings there.
        if (!t.startsWith(QLatin1Char('|')) || !t.endsWith(QLatin1Char('|')) || t.size() < 6) {
            falha("LINHA", n, QStringLiteral("a linha não tem a forma |REG|...|: ") + t);
            continue;
        }
        // The outer bars leave an empty piece at each end: |0990|5| splits into four, of which
        // 0990 and 5 remain. Empty fields inside stay and keep the positions.
        QStringList partes = t.split(QLatin1Char('|'));
        partes.removeFirst();
        partes.removeLast();
        linhas.append({n, partes.value(0), partes});
    }
    // first() and last() below need at least one record.
    if (linhas.isEmpty())
        return p;

    // Period of the file, for the field counts that changed with it.
    QDate dtIni, dtFin;
    // 0 stands for an unknown version, also when the text is not a number, and keeps the checks
    // guarded by a minimum version from running. value() gives an empty string for an absent
    // field, so a short 0000 record yields 0 or invalid dates instead of an access outside the
    // list.
    int codVer = 0;
    if (linhas.first().reg == QLatin1String("0000")) {
        codVer = linhas.first().campos.value(1).toInt();
        dtIni = QDate::fromString(linhas.first().campos.value(3), QStringLiteral("ddMMyyyy"));
        dtFin = QDate::fromString(linhas.first().campos.value(4), QStringLiteral("ddMMyyyy"));
    }
    if (linhas.first().reg != QLatin1String("0000"))
        falha("ORDEM", linhas.first().numero, QStringLiteral("a primeira linha não é o registro 0000"));
    if (linhas.last().reg != QLatin1String("9999"))
        falha("ORDEM", linhas.last().numero, QStringLiteral("a última linha não é o registro 9999"));

    // Parent and child: a child follows its parent, possibly after the parent's other children.
    QStringList pilha;
    for (const Linha &l : linhas) {
        // An opening record starts a new stack, so no parent is found across blocks.
        if (l.reg.size() == 4 && l.reg.mid(1) == QLatin1String("001")) {
            pilha = {l.reg};
            continue;
        }
        const char *pai = paiDe(l.reg);
        if (!pai)
            continue;
        // Closes records until the parent is on top. With C001, C100, C170 and C171 open, a C190
        // removes C171 and C170 and settles under C100. If the parent is not open the stack ends
        // empty, so later children in the block are reported as well until the next opening
        // record.
        while (!pilha.isEmpty() && pilha.last() != QLatin1String(pai))
            pilha.removeLast();
        if (pilha.isEmpty())
            falha("HIERARQUIA", l.numero, QStringLiteral("%1 sem o registro pai %2").arg(l.reg, QLatin1String(pai)));
        else
            pilha.append(l.reg);
    }

    // The amounts due of E116 add up to E110's VL_ICMS_RECOLHER plus DEB_ESP (E116 exists from 003).
    auto valor = [](const QString &t) { return qRound64(QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble() * 100); };
    for (int i = 0; i < linhas.size(); ++i) {
        const Linha &l = linhas.at(i);
        if (l.reg != QLatin1String("E110") || codVer < 3)
            continue;
        // valor() turns an amount into whole cents, "1234,56" into 123456, so the comparison is
        // exact; an empty or unreadable field counts as 0. Amounts of 100,00 and 5,00 here ask for
        // 10500 cents in E116.
        const qint64 devido = valor(l.campos.value(12)) + valor(l.campos.value(14));
        qint64 soma = 0;
        bool temE116 = false;
        // Stops where another period or the closing record begins, so that the E116 lines after
        // the next E100 are not added to this E110.
        for (int j = i + 1; j < linhas.size() && !QStringList{"E100", "E200", "E300", "E500", "E990"}.contains(linhas.at(j).reg); ++j)
            if (linhas.at(j).reg == QLatin1String("E116")) {
                soma += valor(linhas.at(j).campos.value(2));
                temE116 = true;
            }
        // An E110 with nothing due and no E116 passes; an E116 that is present must match even
        // when the amount due is 0.
        if ((temE116 || devido != 0) && soma != devido)
            falha("E116", l.numero, QStringLiteral("E116 soma %1 centavos, E110 pede %2").arg(soma).arg(devido));
    }
    // Every item of block K is in 0200.
    QSet<QString> itens;
    // Collected in a pass of its own, so an item counts wherever its 0200 stands in the file.
    for (const Linha &l : linhas)
        if (l.reg == QLatin1String("0200"))
            itens.insert(l.campos.value(1));
    for (const Linha &l : linhas) {
        // Position of COD_ITEM (or of the item of origin) in each block K record.
        static const QHash<QString, int> kItem{{"K200", 2}, {"K210", 4}, {"K215", 1}, {"K220", 2}, {"K230", 4},
                                                {"K235", 2}, {"K250", 2}, {"K255", 2}, {"K260", 2}, {"K265", 1},
                                                {"K270", 4}, {"K275", 1}, {"K280", 2}};
        // 0 means the record is not in the table; it cannot be a real position, since campos[0] is
        // the record code.
        const int pos = kItem.value(l.reg, 0);
        if (pos && !itens.contains(l.campos.value(pos)))
            falha("0200", l.numero, QStringLiteral("%1: item \"%2\" fora do 0200").arg(l.reg, l.campos.value(pos)));
    }
    // Block 1 with data carries 1010.
    bool bloco1ComDados = false, tem1010 = false;
    for (const Linha &l : linhas) {
        bloco1ComDados = bloco1ComDados || (l.reg == QLatin1String("1001") && l.campos.value(1) == QLatin1String("0"));
        tem1010 = tem1010 || l.reg == QLatin1String("1010");
    }
    if (bloco1ComDados && !tem1010)
        falha("1010", 0, QStringLiteral("bloco 1 com dados sem o registro 1010"));

    QString indAtiv;
    QMap<QString, int> porTipo;
    QHash<QChar, int> porBloco;
    for (const Linha &l : linhas) {
        // Counted before the exit for unknown records, because the totals of 9900 and X990 are
        // compared with those lines included.
        ++porTipo[l.reg];
        ++porBloco[l.reg.isEmpty() ? QChar() : l.reg.at(0)];
        const Contagem *c = contagem(l.reg);
        if (!c) {
            falha("REGISTRO", l.numero, QStringLiteral("registro desconhecido \"%1\"").arg(l.reg));
            continue;
        }
        // The 2017 choice comes first and the version rules may then replace it. 0200 expects 13
        // fields in a period starting 01/01/2017, and 12 in one starting 01/12/2016 or with an
        // unreadable date.
        const int esperado = camposPorVersao(
            l.reg, c->camposDesde2017 && dtIni.isValid() && dtIni >= QDate(2017, 1, 1) ? c->camposDesde2017 : c->campos,
            codVer, dtIni, dtFin);
        if (l.campos.size() != esperado)
            falha("CAMPOS", l.numero,
                  QStringLiteral("%1 com %2 campos, o leiaute pede %3").arg(l.reg).arg(l.campos.size()).arg(esperado));
        if (l.reg == QLatin1String("0000")) {
            // The text is needed here and hides the outer number: "17" and "017" both convert to
            // 17, but only the second has three digits.
            const QString codVer = l.campos.value(1);
            if (codVer.size() != 3 || !soDigitos(codVer))
                falha("COD_VER", l.numero, QStringLiteral("COD_VER \"%1\" não tem três dígitos").arg(codVer));
            indAtiv = l.campos.value(14);
        }
        if (l.reg == QLatin1String("0005") && l.campos.value(7).size() > 11)
            falha("FONE", l.numero, QStringLiteral("FONE \"%1\" com mais de 11 caracteres").arg(l.campos.value(7)));
    }
    // The version must be the one valid on DT_FIN.
    if (dtFin.isValid() && codVer != versaoValidaEm(dtFin))
        falha("COD_VER", 1, QStringLiteral("COD_VER %1 não vale em %2 (a versão válida é %3)")
                                .arg(codVer, 3, 10, QLatin1Char('0'))
                                .arg(dtFin.toString(QStringLiteral("dd/MM/yyyy")))
                                .arg(versaoValidaEm(dtFin), 3, 10, QLatin1Char('0')));
    // Blocks in the order 0, B, C, D, E, G, H, K, 1, 9; B from 013, K from 2016, each opened once.
    {
        // The index is the block's place: 0 gives 0, C gives 2, 1 gives 8 and 9 gives 9.
        const QString ordem = QStringLiteral("0BCDEGHK19");
        int ultimo = -1;
        QSet<QChar> abertos;
        for (const Linha &l : linhas) {
            const int pos = ordem.indexOf(l.reg.isEmpty() ? QChar() : l.reg.at(0));
            if (pos < 0)
                continue;
            if (pos < ultimo)
                falha("ORDEM", l.numero, QStringLiteral("%1 depois de um bloco posterior").arg(l.reg));
            // Keeps the furthest block reached. After an E record each later C record is reported,
            // and the E position remains the measure.
            ultimo = std::max(ultimo, pos);
            if (l.reg.mid(1) == QLatin1String("001"))
                abertos.insert(l.reg.at(0));
        }
        // Version 12 must not have B001 and version 13 must; with the unknown version 0 neither
        // test applies.
        if (codVer >= 13 && !abertos.contains(QLatin1Char('B')))
            falha("BLOCO_B", 0, QStringLiteral("a versão %1 pede o bloco B (B001 e B990)").arg(codVer));
        if (codVer > 0 && codVer < 13 && abertos.contains(QLatin1Char('B')))
            falha("BLOCO_B", 0, QStringLiteral("o bloco B não existe na versão %1").arg(codVer));
        if (dtIni.isValid() && dtIni >= QDate(2016, 1, 1) && !abertos.contains(QLatin1Char('K')))
            falha("BLOCO_K", 0, QStringLiteral("um período de 2016 em diante tem o bloco K"));
    }
    // Without a leading 0000 the state is empty, which counts as outside the DF.
    const QString uf = linhas.first().reg == QLatin1String("0000") ? linhas.first().campos.value(8) : QString();
    for (const Linha &l : linhas) {
        // Outside the Distrito Federal block B has no data.
        if (l.reg == QLatin1String("B001") && uf != QLatin1String("DF") && l.campos.value(1) != QLatin1String("1"))
            falha("BLOCO_B", l.numero, QStringLiteral("B001 IND_DAD \"%1\" fora do DF").arg(l.campos.value(1)));
        if (codVer >= 17 && l.reg == QLatin1String("C800") && !l.campos.value(8).isEmpty())
            falha("C800", l.numero, QStringLiteral("C800 CNPJ_CPF \"%1\": desde 2023 o comprador não é informado")
                                        .arg(l.campos.value(8)));
        if (codVer >= 17 && l.reg == QLatin1String("C100")
            && (l.campos.value(5) == QLatin1String("04") || l.campos.value(5) == QLatin1String("05")))
            falha("C100", l.numero, QStringLiteral("C100 COD_SIT %1: desde 2023 denegada e inutilizada não são escrituradas")
                                        .arg(l.campos.value(5)));
        // An NFC-e has no participant and no ST, IPI or PIS/COFINS amounts.
        if (codVer >= 13 && l.reg == QLatin1String("C100") && l.campos.value(4) == QLatin1String("65"))
            for (const int i : {3, 22, 23, 24, 25, 26, 27, 28})
                if (!l.campos.value(i).isEmpty())
                    falha("C100", l.numero, QStringLiteral("C100 de NFC-e com o campo %1 preenchido (\"%2\")")
                                                .arg(i + 1, 2, 10, QLatin1Char('0'))
                                                .arg(l.campos.value(i)));
        // The amount due names the state's revenue code it is paid under (a required field).
        if (codVer >= 3 && l.reg == QLatin1String("E116") && l.campos.value(4).trimmed().isEmpty())
            falha("E116", l.numero, QStringLiteral("E116 de %1 sem COD_REC").arg(l.campos.value(2)));
        // 16 is the version of 2022 in versaoValidaEm(). Both directions use the rule code 1600,
        // so temRegra() cannot tell them apart.
        if (codVer >= 16 && l.reg == QLatin1String("1600"))
            falha("1600", l.numero, QStringLiteral("1600 vale até 2021; desde 2022 é o 1601"));
        if (codVer > 0 && codVer < 16 && l.reg == QLatin1String("1601"))
            falha("1600", l.numero, QStringLiteral("1601 só existe desde 2022"));
    }
    if (porTipo.contains(QStringLiteral("0002")) && indAtiv != QLatin1String("0"))
        falha("0002", 0, QStringLiteral("registro 0002 com IND_ATIV \"%1\"").arg(indAtiv));

    // Closing records: X990 counts the lines of its block, X001 to X990.
    QMap<QString, int> entradas;
    QSet<QString> repetidas;
    for (const Linha &l : linhas) {
        const QString &r = l.reg;
        // 9990 has its own branch. porBloco groups by the first character, so 0000 counts in block
        // 0: 0000, 0001 and 0990 alone make 3 lines. An unreadable count becomes 0 and never
        // matches, as the closing line itself is counted.
        if (r.size() == 4 && r.mid(1) == QLatin1String("990") && r != QLatin1String("9990")) {
            const int declarado = l.campos.value(1).toInt();
            if (declarado != porBloco.value(r.at(0)))
                falha("X990", l.numero,
                      QStringLiteral("%1 declara %2 linhas, o bloco tem %3").arg(r, l.campos.value(1)).arg(porBloco.value(r.at(0))));
        } else if (r == QLatin1String("9990")) {
            // Block 9 includes the 9999 that stands after 9990: 9001, four 9900, 9990 and 9999
            // make 7.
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
            // A repeated type overwrites the earlier count, so the comparison below uses the last
            // entry.
            entradas[tipo] = l.campos.value(2).toInt();
        }
    }
    for (const QString &t : std::as_const(repetidas))
        falha("9900", 0, QStringLiteral("mais de uma entrada 9900 para %1").arg(t));
    // Every type present needs its entry, the 9900 record itself included: with 30 lines of 9900,
    // one of them has to declare 30 for 9900.
    for (auto it = porTipo.cbegin(); it != porTipo.cend(); ++it) {
        if (!entradas.contains(it.key()))
            falha("9900", 0, QStringLiteral("nenhuma entrada 9900 para %1 (%2 linhas)").arg(it.key()).arg(it.value()));
        else if (entradas.value(it.key()) != it.value())
            falha("9900", 0, QStringLiteral("9900 de %1 declara %2, o arquivo tem %3")
                                 .arg(it.key()).arg(entradas.value(it.key())).arg(it.value()));
    }
    // The reverse direction; an entry with count 0 for an absent record is accepted.
    for (auto it = entradas.cbegin(); it != entradas.cend(); ++it)
        if (!porTipo.contains(it.key()) && it.value() != 0)
            falha("9900", 0, QStringLiteral("9900 de %1 declara %2, o arquivo não tem esse registro").arg(it.key()).arg(it.value()));
    return p;
}

QList<EfdProblema> EfdChecker::confereArquivo(const QString &caminho)
{
    QFile f(caminho);
    // Failure to open comes back as an ordinary finding under LINHA, so callers handle one kind of
    // result. The Text flag is left out because it could alter the line ends that the CRLF rule
    // looks at.
    if (!f.open(QIODevice::ReadOnly))
        return {{QStringLiteral("LINHA"), 0, QStringLiteral("arquivo não pôde ser aberto: ") + caminho}};
    return confere(f.readAll());
}

QString EfdChecker::texto(const QList<EfdProblema> &problemas)
{
    QStringList l;
    // The detail is inserted last, because a later arg() would replace a marker such as %1
    // contained in it.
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
