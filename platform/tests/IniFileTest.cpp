#include "platform/CodePage.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace {
class IniFileTest : public ::testing::Test
{
protected:
    void put(const QByteArray &bytes)
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray contents() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString path() const { return dir.filePath("config.ini"); }

    QTemporaryDir dir;
};
} // namespace

TEST_F(IniFileTest, ReadsLikeTheWindowsProfileFunctions)
{
    put("; comentario\r\n"
        "[DADOS]\r\n"
        "  Path =  /dados/banco.fdb  \r\n"
        "USER=SYSDBA\r\n"
        "Quoted=\"  com espaços  \"\r\n"
        "Single='x'\r\n"
        "Empty=\r\n"
        "Eq=a=b\r\n"
        ";PASSWORD=nao\r\n"
        "linha sem igual\r\n"
        "user=segundo\r\n"
        "[ Outra ]\r\n"
        "Num=$10\r\n"
        "Bool=True\r\n"
        "Flag=1\r\n"
        "Preco=10,5\r\n"
        "[dados]\r\n"
        "Extra=ignorada\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("dados", "PATH", "x"), "/dados/banco.fdb");
    EXPECT_EQ(ini.ReadString("DADOS", "user", "x"), "SYSDBA");
    EXPECT_EQ(ini.ReadString("DADOS", "Quoted", "x"), "  com espaços  ");
    EXPECT_EQ(ini.ReadString("DADOS", "Single", "x"), "x");
    EXPECT_EQ(ini.ReadString("DADOS", "Empty", "def"), "");
    EXPECT_EQ(ini.ReadString("DADOS", "Eq", ""), "a=b");
    EXPECT_EQ(ini.ReadString("DADOS", "PASSWORD", "def"), "def");
    EXPECT_EQ(ini.ReadString("DADOS", "Extra", "def"), "def");   // first section wins
    EXPECT_EQ(ini.ReadString("NADA", "Path", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("outra", "num", 0), 16);
    EXPECT_EQ(ini.ReadInteger("outra", "Preco", 7), 7);
    EXPECT_TRUE(ini.ReadBool("OUTRA", "Flag", false));
    EXPECT_FALSE(ini.ReadBool("OUTRA", "Bool", false));   // not a number: the default
    EXPECT_EQ(ini.ReadFloat("OUTRA", "Preco", 0), 10.5);
    EXPECT_TRUE(ini.SectionExists("outra"));
    EXPECT_FALSE(ini.SectionExists("NADA"));
    EXPECT_TRUE(ini.ValueExists("dados", "EMPTY"));
    EXPECT_FALSE(ini.ValueExists("dados", "linha sem igual"));
    EXPECT_EQ(ini.ReadSection("DADOS"), QStringList({"Path", "USER", "Quoted", "Single", "Empty", "Eq"}));
    EXPECT_EQ(ini.ReadSections(), QStringList({"DADOS", "Outra"}));
    EXPECT_EQ(ini.ReadSectionValues("Outra"), QStringList({"Num=$10", "Bool=True", "Flag=1", "Preco=10,5"}));
}

TEST_F(IniFileTest, WritesChangeOnlyTheirLine)
{
    const QByteArray original = "; config do caixa\r\n"
                                "[DADOS]\r\n"
                                "Path=/a.fdb\r\n"
                                "\r\n"
                                "; senha abaixo\r\n"
                                "[SENHA]\r\n"
                                "PASSWORD=x\r\n";
    put(original);
    IniFile ini(path());
    ini.WriteString("dados", "PATH", "/b.fdb");
    ini.WriteString("dados", "PATH", "/a.fdb");
    EXPECT_EQ(contents(), original);
    ini.WriteString("dados", "PATH", "/b.fdb");
    ini.WriteString("DADOS", "USER", "SYSDBA");
    ini.WriteFloat("SPED", "Aliquota", 17.5);
    ini.WriteBool("SPED", "Ativo", true);
    EXPECT_EQ(contents().toStdString(), "; config do caixa\r\n"
                          "[DADOS]\r\n"
                          "Path=/b.fdb\r\n"
                          "USER=SYSDBA\r\n"
                          "\r\n"
                          "; senha abaixo\r\n"
                          "[SENHA]\r\n"
                          "PASSWORD=x\r\n"
                          "[SPED]\r\n"
                          "Aliquota=17,5\r\n"
                          "Ativo=1\r\n");
    ini.DeleteKey("dados", "user");
    ini.EraseSection("sped");
    ini.WriteString("DADOS", "Path", "/a.fdb");
    EXPECT_EQ(contents(), original);
    ini.WriteString("SENHA", "PASSWORD", "a\r\n[DADOS]\r\nPath=/x");   // no line injection
    EXPECT_EQ(ini.ReadString("DADOS", "Path", ""), "/a.fdb");
    EXPECT_EQ(ini.ReadSection("SENHA"), QStringList({"PASSWORD"}));
}

TEST_F(IniFileTest, NewFileAndUnixLineEnds)
{
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("A", "b", "d"), "d");
    ini.WriteInteger("A", "b", -3);
    EXPECT_EQ(contents(), "[A]\r\nb=-3\r\n");

    put("[A]\nb=1");   // no final line end
    ini.WriteString("A", "c", "2");
    EXPECT_EQ(contents(), "[A]\nb=1\nc=2\n");
}

TEST_F(IniFileTest, CodePages)
{
    // An old ANSI file stays Windows-1252; a UTF-8 file stays UTF-8.
    put("[EMPRESA]\r\nNome=Padaria S\xE3o Jo\xE3o\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("EMPRESA", "Nome", ""), QString::fromUtf8("Padaria São João"));
    ini.WriteString("EMPRESA", "Cidade", QString::fromUtf8("Maceió €"));
    EXPECT_EQ(contents(), "[EMPRESA]\r\nNome=Padaria S\xE3o Jo\xE3o\r\nCidade=Macei\xF3 \x80\r\n");

    put("[EMPRESA]\nNome=Padaria S\xC3\xA3o\n");
    EXPECT_EQ(ini.ReadString("EMPRESA", "Nome", ""), QString::fromUtf8("Padaria São"));
    ini.WriteString("EMPRESA", "Cidade", QString::fromUtf8("Maceió"));
    EXPECT_EQ(contents(), "[EMPRESA]\nNome=Padaria S\xC3\xA3o\nCidade=Macei\xC3\xB3\n");
    EXPECT_EQ(CodePage::fromWindows1252("\x80\x93\xFF"), QString::fromUtf8("€“ÿ"));
}

#include "platform/Exception.h"

#include <QFileInfo>
#include <unistd.h>

TEST_F(IniFileTest, AFileThatCannotBeReadIsNeverReplaced)
{
    const QByteArray content("[DADOS]\r\nPATH=/x/DADOS.GDB\r\nSENHA=segredo\r\n");
    const QString file = path();
    put(content);
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::Permissions()));
    // Root reads any file: the check then runs as an unprivileged user, in a folder it may write.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
        ASSERT_EQ(seteuid(65534), 0);
    }
    IniFile ini(file);
    EXPECT_EQ(ini.ReadString("DADOS", "PATH", "padrao"), "padrao");
    QString message;
    try {
        ini.WriteString("DADOS", "TEMPO_BLOQUEIO", "5");
    } catch (const EInOutError &e) {
        message = e.Message();
    }
    if (root)
        ASSERT_EQ(seteuid(0), 0);
    EXPECT_TRUE(message.contains(file)) << message.toStdString();
    EXPECT_TRUE(message.startsWith("Não foi possível ler o arquivo")) << message.toStdString();
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
}

TEST_F(IniFileTest, APrivateFileIsCreatedForItsOwnerOnly)
{
    const QString file = dir.filePath("ArqVerifica.ini");
    IniFile ini(file);
    ini.setPrivado(true);
    ini.WriteString("VERIFICA", "CHAVE", "x");
    EXPECT_EQ(QFileInfo(file).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // An existing file keeps the mode its owner gave it.
    const auto modo = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(file, modo));
    ini.WriteString("VERIFICA", "OUTRA", "y");
    EXPECT_EQ(QFileInfo(file).permissions() & 0x7077, modo);
}

// A key is what the reader makes of it: only blanks and tabs are stripped, so a key ending in a
// non-breaking space or starting with a form feed keeps that character through its own write.
TEST_F(IniFileTest, AWriteKeepsTheKeyAsTheReaderNamesIt)
{
    struct Caso
    {
        const char *linha; // UTF-8, as in the file
        const char *chave; // the name the program asks for
    };
    const Caso casos[] = {
        {"Nome\xC2\xA0=velho", "Nome\xC2\xA0"},       // ends in a non-breaking space
        {"\x0C" "Nome=velho", "\x0C" "Nome"},          // starts with a form feed
        {"\x0B" "Nome=velho", "\x0B" "Nome"},          // vertical tab
        {"Nome\xE2\x80\x83=velho", "Nome\xE2\x80\x83"}, // em space
        {" \tNome \t=velho", "Nome"},                  // blanks and tabs are no part of it
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.linha);
        put(QByteArray("[S]\r\nOutra=x\r\n") + c.linha + "\r\n");
        IniFile ini(path());
        const QString chave = QString::fromUtf8(c.chave);
        ASSERT_EQ(ini.ReadString("S", chave, "?"), "velho");
        ini.WriteString("S", chave, "novo");
        EXPECT_EQ(ini.ReadString("S", chave, "?"), "novo");
        EXPECT_EQ(ini.ReadSection("S"), (QStringList{"Outra", chave}));
        EXPECT_EQ(contents(), QByteArray("[S]\r\nOutra=x\r\n") + c.chave + "=novo\r\n");
    }
}

// The code page is guessed at every read: a write never makes the other values read as other text.
TEST_F(IniFileTest, AWriteChangesOnlyTheTextOfItsKey)
{
    struct Caso
    {
        const char *nome;
        QByteArray arquivo;     // the file as an old program left it
        const char *chave;
        const char *valor;      // UTF-8
    };
    // "JoÃ£o" in Windows-1252 is C3 A3 in the middle, which alone would read as UTF-8 "ã": the
    // file is ANSI only because of the byte F3 on the line the write replaces.
    const Caso casos[] = {
        {"ANSI whose last invalid byte goes", "[E]\r\nNome=Jo\xC3\xA3o\r\nCidade=Macei\xF3\r\n", "Cidade", "Recife"},
        {"ANSI taking a character ANSI lacks", "[E]\r\nNome=S\xE3o\r\nCidade=Macei\xF3\r\n", "Cidade",
         "Maceió \xE2\x86\x92 Recife"},
        {"ANSI staying ANSI", "[E]\r\nNome=S\xE3o\r\nCidade=Macei\xF3\r\n", "Cidade", "Jaú"},
        {"UTF-8", "[E]\r\nNome=S\xC3\xA3o\r\nCidade=Macei\xC3\xB3\r\n", "Cidade", "Jaú"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        put(c.arquivo);
        IniFile ini(path());
        const QString nome = ini.ReadString("E", "Nome", "?");
        ini.WriteString("E", c.chave, QString::fromUtf8(c.valor));
        EXPECT_EQ(ini.ReadString("E", "Nome", "?"), nome);
        EXPECT_EQ(ini.ReadString("E", c.chave, "?"), QString::fromUtf8(c.valor));
    }
    // An ANSI file the write keeps ANSI keeps its bytes.
    put("[E]\r\nNome=S\xE3o\r\nCidade=Macei\xF3\r\n");
    IniFile(path()).WriteString("E", "Cidade", QString::fromUtf8("Jaú"));
    EXPECT_EQ(contents(), "[E]\r\nNome=S\xE3o\r\nCidade=Ja\xFA\r\n");
}

// A write that changes nothing leaves the file alone (no new file renamed over it); an update
// reads once and writes once, at its end, only when something changed.
TEST_F(IniFileTest, NothingIsWrittenWhenNothingChangesAndAnUpdateWritesOnce)
{
    auto inode = [&] {
        struct stat st{};
        return ::stat(QFile::encodeName(path()).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    put("[S]\r\nA=1\r\nB = \"dois\"\r\n");
    IniFile ini(path());
    const ino_t antes = inode();
    ini.WriteString("S", "A", "1");
    ini.WriteString("s", "b", "dois");
    ini.WriteInteger("S", "A", 1);
    EXPECT_EQ(inode(), antes);
    EXPECT_EQ(contents(), "[S]\r\nA=1\r\nB = \"dois\"\r\n");

    ini.BeginUpdate();
    ini.WriteString("S", "A", "1");
    EXPECT_FALSE(ini.EndUpdate());
    EXPECT_EQ(inode(), antes);

    ini.BeginUpdate();
    ini.WriteString("S", "A", "3");
    ini.WriteString("S", "C", "novo");
    ini.DeleteKey("S", "B");
    EXPECT_EQ(ini.ReadString("S", "A", "?"), "3");   // the update reads its own copy
    EXPECT_EQ(contents(), "[S]\r\nA=1\r\nB = \"dois\"\r\n");
    EXPECT_EQ(inode(), antes);
    EXPECT_TRUE(ini.EndUpdate());
    EXPECT_EQ(contents(), "[S]\r\nA=3\r\nC=novo\r\n");
    // After the update every write goes to the disk again.
    ini.WriteString("S", "A", "4");
    EXPECT_EQ(IniFile(path()).ReadString("S", "A", "?"), "4");
}


TEST_F(IniFileTest, AWholeSectionIsReadInOneReadOfTheFile)
{
    QByteArray texto = "[Outra]\r\nK1=fora\r\n[Grande]\r\n";
    for (int i = 1; i <= 10000; ++i)
        texto += "K" + QByteArray::number(i) + " = v" + QByteArray::number(i) + "\r\n";
    texto += "k5=repetida\r\n; K7=comentario\r\n";
    put(texto);
    const IniFile ini(path());

    const quint64 antes = IniFile::LeiturasDoDisco();
    const QStringList valores = ini.ReadSectionValues("grande");
    EXPECT_EQ(IniFile::LeiturasDoDisco() - antes, 1u);
    ASSERT_EQ(valores.size(), 10000);   // the second K5 is no new key
    EXPECT_EQ(valores.front(), "K1=v1");
    EXPECT_EQ(valores.at(4), "K5=v5");
    EXPECT_EQ(valores.back(), "K10000=v10000");

    const quint64 antesSecao = IniFile::LeiturasDoDisco();
    const IniSecao s = ini.LeSecao("GRANDE");
    EXPECT_EQ(IniFile::LeiturasDoDisco() - antesSecao, 1u);
    EXPECT_TRUE(s.Existe());
    EXPECT_EQ(s.Chaves().size(), 10000);
    EXPECT_EQ(s.ReadString(" k5 ", "?"), "v5");   // as ReadString: blanks and case do not count
    EXPECT_EQ(s.ReadString("K7", "?"), "v7");
    EXPECT_EQ(s.ReadString("K10001", "?"), "?");
    EXPECT_FALSE(ini.LeSecao("Nenhuma").Existe());
    EXPECT_EQ(ini.LeSecao("Nenhuma").ReadString("K1", "?"), "?");
}
