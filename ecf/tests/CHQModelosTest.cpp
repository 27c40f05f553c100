/*
 * Loads cheque layouts, one per bank, from an ini file and looks them up by bank code. The first
 * test lets a lookup trigger the load, which writes the default file into the chosen folder when
 * it is absent; the second names its own files and checks which lines are accepted. A layout line
 * carries thirteen numbers, columns first and then rows.
 */
#include "ecf/VURiCHQModelos.h"
#include "platform/Exception.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void grava(const QString &nome, const QByteArray &b)
{
    QFile f(nome);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(b);
}

} // namespace

TEST(CHQModelos, ArquivoPadraoCriadoEBancosAchados)
{
    QTemporaryDir dir;
    TVURiCHQModelos t;
    t.PastaPadrao = dir.path();
    // All three spellings reach the entry 001, so a short code matches as if filled with zeros on
    // the left.
    for (const char *b : {"1", "01", "001"}) {
        SCOPED_TRACE(b);
        TVURiCHQModelo *m = t.AchaModeloBanco(QString::fromLatin1(b));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->Banco, QStringLiteral("001"));
        EXPECT_EQ(m->ColunaValor, 51);
        EXPECT_EQ(m->ColunaExtenso1, 10);
        EXPECT_EQ(m->ColunaAno, 71);
        EXPECT_EQ(m->LinhaValor, 2);
        EXPECT_EQ(m->LinhaLocal, 12);
    }
    EXPECT_EQ(t.Count(), 90);
    // A bank with no layout of its own gets the generic entry 000, not a null pointer.
    ASSERT_TRUE(t.AchaModeloBanco(QStringLiteral("999")));
    EXPECT_EQ(t.AchaModeloBanco(QStringLiteral("999"))->Banco, QStringLiteral("000"));

    // Deleted: the next load writes the 90 entries again.
    const QString ini = dir.filePath(QStringLiteral("BemaFi32.ini"));
    ASSERT_TRUE(QFile::remove(ini));
    TVURiCHQModelos outra;
    outra.PastaPadrao = dir.path();
    ASSERT_TRUE(outra.AchaModeloBanco(QStringLiteral("756")));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray texto = f.readAll();
    EXPECT_TRUE(texto.startsWith("[Formato]\r\n000=51,04,01,05,06,60,65,81,01,06,08,11,14\r\n"));
    EXPECT_TRUE(texto.contains("\r\n996=61,10,01,03,57,30,30,25,16,04,06,09,02\r\n"));
    // Each entry holds one equals sign, so counting them counts the entries.
    EXPECT_EQ(texto.count('='), 90);
}

TEST(CHQModelos, LinhasDoArquivo)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("meu.ini"));
    // Only 341 survives: 111 lies outside [Formato], 237 has twelve numbers, and 104 has a second
    // equals sign. Bars work as separators like commas, and the text after the last number is
    // dropped, leaving 15 as LinhaLocal.
    grava(ini, "[Outra]\r\n111=1,2,3,4,5,6,7,8,9,10,11,12,13\r\n[Formato]\r\n"
               "341=54|08|01|05|18|50|54|72|02|06|09|12|15 banco do teste\r\n"
               "237=1,2,3,4,5,6,7,8,9,10,11,12\r\n"
               "104=1,2,3,4,5,6,7,8,9,10,11,12,13=2\r\n");
    TVURiCHQModelos t;
    t.PastaPadrao = dir.path();
    t.setArquivoBemaFiINI(ini);
    ASSERT_EQ(t.Count(), 1);
    EXPECT_EQ(t.Objects(0)->Banco, QStringLiteral("341"));
    EXPECT_EQ(t.Objects(0)->LinhaLocal, 15);
    EXPECT_EQ(t.Objects(0)->ColunaValor, 54);

    // No usable line: the format error, the old file kept.
    const QString ruim = dir.filePath(QStringLiteral("ruim.ini"));
    grava(ruim, "[Formato]\r\n001=1,2,3,4,5,6,7,8,9,10,11,12\r\n");
    try {
        t.setArquivoBemaFiINI(ruim);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro lendo arquivo: ") + ruim
                                   + QStringLiteral("\r\nFormatação do arquivo não está correta \r\nUse o mesmo formato "
                                                    "do arquivo BemaFI32.INI da Bematech \r\n(Valores padrões serão "
                                                    "utilizados.)"));
    }
    EXPECT_EQ(t.ArquivoBemaFiINI(), ini);
    // A file named explicitly must exist; unlike the default one, it is not created.
    EXPECT_THROW(t.setArquivoBemaFiINI(dir.filePath(QStringLiteral("nao.ini"))), Exception);
}
