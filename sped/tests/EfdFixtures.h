#pragma once
#include "platform/CodePage.h"
#include "sped/efd/VURiEFDVersoes.h"
#include "sped/efd/VURiSPEDFiscal.h"
#include "testing/EfdChecker.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << "\n  " << l.join(QStringLiteral("\n  ")).toStdString();
}

// A component writing into a private folder, with a fixed "today".
class EfdTeste : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        efd.setPath(dir.path());
        efd.setArquivo(QStringLiteral("SPED.TXT"));
        efd.setClock([] { return QDate(2026, 12, 16); });
    }

    // The month, written in the layout version valid on its last day (as the filler does).
    void periodo(int ano, int mes)
    {
        const QDate ini(ano, mes, 1);
        efd.setDT_INI(ini);
        efd.setDT_FIN(QDate(ano, mes, ini.daysInMonth()));
        const int v = EfdVersoes::versaoDoPeriodo(efd.DT_FIN());
        if (v >= 0)
            efd.Bloco_0().Registro0000().COD_VER = TVURiCodVer(v);
    }

    // A taxpayer whose registry data pass every check.
    void entidadeValida()
    {
        TRegistro0000 &r = efd.Bloco_0().Registro0000New();
        r.NOME = QStringLiteral("COMERCIO EXEMPLO LTDA");
        r.CNPJ = QStringLiteral("11222333000181");
        r.UF = QStringLiteral("SP");
        r.IE = QStringLiteral("110042490114");
        r.COD_MUN = 3550308;
        r.IND_PERFIL = pfPerfilA;
        r.IND_ATIV = atOutros;
    }

    void complementoValido()
    {
        efd.Bloco_0().Registro0001New().IND_MOV = imComDados;
        TRegistro0005 &c = efd.Bloco_0().Registro0005New();
        c.FANTASIA = QStringLiteral("EXEMPLO");
        c.CEP = QStringLiteral("01310100");
        c.ENDERECO = QStringLiteral("AV PAULISTA");
        c.NUM = QStringLiteral("1000");
        c.BAIRRO = QStringLiteral("BELA VISTA");
        c.FONE = QStringLiteral("1133334444");
        TRegistro0100 &k = efd.Bloco_0().Registro0100New();
        k.NOME = QStringLiteral("CONTADOR EXEMPLO");
        k.CPF = QStringLiteral("11144477735");
        k.CRC = QStringLiteral("SP123456");
        k.COD_MUN = 3550308;
    }

    QByteArray bytes() const
    {
        QFile f(dir.filePath(QStringLiteral("SPED.TXT")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The file's lines without their CR LF (the test on the line ends is separate).
    QStringList linhas() const
    {
        QString t = CodePage::fromWindows1252(bytes());
        QStringList l = t.split(QStringLiteral("\r\n"));
        if (!l.isEmpty() && l.last().isEmpty())
            l.removeLast();
        return l;
    }

    QStringList linhasDe(const QString &prefixo) const
    {
        QStringList r;
        for (const QString &l : linhas())
            if (l.startsWith(prefixo))
                r << l;
        return r;
    }

    // A test of a gate may write a version outside its period on purpose: the validator would
    // refuse that file, the rest of its structure must hold all the same.
    void versaoFixa(TVURiCodVer v)
    {
        efd.Bloco_0().Registro0000().COD_VER = v;
        versaoForaDoPeriodo = int(v) != EfdVersoes::versaoDoPeriodo(efd.DT_FIN());
    }

    void confereEstrutura() const
    {
        auto p = EfdChecker::confere(bytes());
        if (versaoForaDoPeriodo)
            p.removeIf([](const EfdProblema &x) { return x.regra == QLatin1String("COD_VER") && x.linha == 1; });
        EXPECT_TRUE(p.isEmpty()) << EfdChecker::texto(p).toStdString();
    }

    QTemporaryDir dir;
    TVURiSPEDFiscal efd;
    bool versaoForaDoPeriodo = false;
};

// "|F1|F2|...|" from the fields, the record code first.
inline QString linha(const QStringList &campos)
{
    return QLatin1Char('|') + campos.join(QLatin1Char('|')) + QLatin1Char('|');
}

inline Currency M(const char *texto)
{
    return Currency::fromString(QString::fromLatin1(texto));
}
