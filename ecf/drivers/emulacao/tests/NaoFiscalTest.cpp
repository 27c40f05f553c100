/*
 * Runs the emulated fiscal printer end to end through its public calls and compares the bytes it
 * prints and the keys it saves with fixed expectations. A test builds a bench on a temporary
 * folder, activates the component there, drives documents through it, then checks the printed
 * lines, the INI file and the driver's own getters. Printed text is consumed as it is read, so a
 * check sees what came out after the previous read, and the order of the calls inside a test
 * matters. The clock is a field of the bench: moving it forward or back is how the tests reach the
 * changes of day. Activating again on the same folder stands for a restart, because the INI file,
 * the buffer and the port file stay on disk between two components.
 */
#include "ecf/drivers/emulacao/VURiECFNaoFiscal.h"

#include "ecf/VURiECF.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "testing/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The emulated printer on a file port, its INI file beside the (test) program, a clock the test
// turns.
struct Bancada
{
    // Declared before the component, so it is destroyed after it: the folder with the port, INI
    // and buffer files still exists while the component goes away.
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    // The starting moment shows up in many expected texts: 10/03/2026 09:30:00 in the headers,
    // 10/03/26 in the footer and 100326093000 in the serial number. Changing it breaks those
    // checks.
    QDateTime agora{QDate(2026, 3, 10), QTime(9, 30, 0)};
    std::unique_ptr<TVURiECF> ecf;

    Bancada()
    {
        // Must precede any activation: the INI and buffer files go beside the program by default,
        // and this makes the temporary folder that place.
        Paths::setProgramDir(dir.path());
        RegistrarDriverNaoFiscal();
    }
    ~Bancada()
    {
        // The component goes first, while the program folder is still the temporary one and the
        // clock field its callback reads is still alive.
        ecf.reset();
        Paths::setProgramDir(QString());
    }
    // The port is an ordinary file, so what the printer received can be read back byte by byte.
    QString porta() const { return dir.filePath(QStringLiteral("IMPRESSORA.TXT")); }
    // The default name with printer number 001, the number a new memory starts with. The component
    // is given no other name, so both this path and the buffer's depend on that number.
    QString ini() const { return dir.filePath(QStringLiteral("VURiECF001.INI")); }
    QString buf() const { return dir.filePath(QStringLiteral("VURiECF001.BUF")); }
    // A new component on the same folder (a program start); the legal notice is answered Yes.
    void liga(bool responde = true)
    {
        // Assigning the new component directly would build it while the old one is still alive.
        // The reset ends the old one first, as the end of a program would.
        ecf.reset();
        ecf = std::make_unique<TVURiECF>();
        // Chooses the driver, and has to come before d() is used: d() casts whatever driver is
        // active to the emulation without checking it.
        ecf->setModelo(TVURiECFModelo::ecfNaoFiscal);
        ecf->setPorta(porta());
        ecf->setIntervaloAposComando(0);
        ecf->setExibeMensagem(false);
        ecf->setBloqueiaMouseTeclado(false);
        // Set before the activation because the first activation already uses the time, to form
        // the serial number. The callback reads the field at each call, so a later assignment to
        // agora takes effect at once.
        d()->Agora = [this] { return agora; };
        // The answer has to be queued before Ativar, which asks during the call. Passing false
        // queues none, for a start that is expected to ask nothing.
        if (responde)
            dialogs.answerYes();
        ecf->Ativar();
    }
    // The pointer belongs to the current component and dangles after the next liga, so the tests
    // fetch it anew at every use. Calls made through it skip the component and reach the driver
    // directly.
    TVURiECFNaoFiscal *d() { return static_cast<TVURiECFNaoFiscal *>(ecf->ECF()); }
    // Reads the port file from its start and leaves the position of impresso() alone. A missing
    // file gives empty bytes, the same as a printer that received nothing.
    QByteArray impressoBruto() const
    {
        QFile f(porta());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Printed text since the last call, as lines.
    QStringList impresso()
    {
        const QByteArray b = impressoBruto();
        // The position counts bytes of the port file, not of a component, so it stays valid across
        // restarts that go on writing to the same file. With nothing new the result is one empty
        // line, which lets value(0) and contem run without a special case.
        const QByteArray novo = b.mid(m_lido);
        m_lido = b.size();
        // The cut is at CR LF, so text that ends with a line break gives one more, empty, element:
        // "A", "B" and "" for two printed lines. Printer command bytes stay in the lines and are
        // part of the comparisons.
        return CodePage::fromWindows1252(novo).split(QStringLiteral("\r\n"));
    }
    QString iniTexto() const
    {
        // Read from disk at every call, so a check through it proves that the value was saved and
        // not just held in memory.
        QFile f(ini());
        return f.open(QIODevice::ReadOnly) ? CodePage::fromWindows1252(f.readAll()) : QString();
    }
    // The value of a key in a section of the INI file, or a null text.
    QString chave(const QString &secao, const QString &k) const
    {
        QString atual;
        // Follows the current section, because keys such as Descricao and TotalDia repeat in many
        // of them. The "=" is part of the comparison so that CuponsCancelados does not match the
        // line of CuponsCanceladosTotal.
        for (const QString &l : iniTexto().split(QStringLiteral("\r\n"))) {
            // For "[Cabecalho]" the closing bracket is at index 10, so 9 characters are taken from
            // index 1.
            if (l.startsWith(QLatin1Char('[')))
                atual = l.mid(1, l.indexOf(QLatin1Char(']')) - 1);
            else if (atual == secao && l.startsWith(k + QLatin1Char('=')))
                return l.mid(k.size() + 1);
        }
        // Null, unlike the empty text of a key that is there without a value; the isNull check on
        // LIN004 depends on the difference.
        return QString();
    }
    // The brackets are part of the search, so a name that is just the beginning of another
    // section's name does not match.
    bool secao(const QString &s) const { return iniTexto().contains(QLatin1Char('[') + s + QStringLiteral("]\r\n")); }
    void programa18()
    {
        // On a new memory this rate takes position 3, after FF, NN and II. The tests therefore
        // meet it as section Aliquota03, PosAliq 3 and code 04, which is the position plus one.
        ecf->ProgramaAliquota(18, QLatin1Char('T'));
        // Throws away what was printed so far, including the reset bytes of the activation, so
        // that the test's next read starts at its own document.
        impresso();
    }

private:
    // Bytes of the port file already handed out by impresso().
    qsizetype m_lido = 0;
};

// Compares whole lines, blanks included, so the column positions are checked along with the words.
// For a part of a line the tests search the text joined by linhas() instead.
bool contem(const QStringList &linhas, const QString &l) { return linhas.contains(l); }
QString linhas(const QStringList &l) { return l.join(QLatin1Char('\n')); }

// The two item lines have 48 and 47 characters, together the 95 of the default MascaraItem.
// Changing the mask's layout or the number of columns means rewriting them.
const QString ITEM1 = QStringLiteral("001 7             CAFE                          ");
// Shows the gross value, 3 x 1.50 = 4.50; the discount comes on a line of its own below.
const QString ITEM2 = QStringLiteral("      3        UNx1,50      T18,00%        4,50");
// 10% of 4.50 is 0.45, which leaves 4.05 as the item's net value.
const QString DESC = QStringLiteral("     DESCONTO     -10,00%     R$ -0,45      4,05");
const QString RODAPE = QStringLiteral("   ** N A O   E   C U P O M   F I S C A L **    ");

} // namespace

// --- lines ---------------------------------------------------------------------------------------

TEST(NaoFiscalLinhas, JustificaCentralizaMascara)
{
    using namespace NaoFiscalLinhas;
    // The four pieces take 8 + 7 + 8 + 4 = 27 characters, so 21 blanks are shared among four bars:
    // 5, 5, 5 and 6. The blank that does not divide goes to the last bar, which keeps the value at
    // the right margin.
    EXPECT_EQ(Justifica(QStringLiteral("|DESCONTO|-10,00%|R$ -0,45|4,05"), 48), DESC);
    // Without a bar there is nothing to stretch, and the line is filled with blanks on the right
    // up to the width.
    EXPECT_EQ(Justifica(QStringLiteral("SEM SEPARADOR"), 16), QStringLiteral("SEM SEPARADOR   "));
    EXPECT_EQ(Justifica(QStringLiteral("A|B"), 5), QStringLiteral("A   B"));
    // Cut to N first, then justified.
    EXPECT_EQ(Justifica(QStringLiteral("ABCDEFGH|I"), 4), QStringLiteral("ABCD"));
    // Five spare positions cannot be halved, so two go to the left and three to the right.
    EXPECT_EQ(Centraliza(QStringLiteral("AB"), 7), QStringLiteral("  AB   "));
    EXPECT_EQ(Centraliza(QStringLiteral(" X "), 9, QLatin1Char('-')), QStringLiteral("--- X ---"));
    // A text longer than the width is cut at its end instead of overflowing the line.
    EXPECT_EQ(Centraliza(QStringLiteral("LONGO DEMAIS"), 5), QStringLiteral("LONGO"));
    const QString m = QStringLiteral("AA-TTTT");
    // The other positions keep the line's characters (blanks past its end), not the mask's.
    EXPECT_EQ(AplicaMascara(QString(), m, QLatin1Char('T'), true, QStringLiteral("12")), QStringLiteral("     12"));
    // The T positions are 3 to 6. Aligned to the left, "12" takes 3 and 4 and blanks take the
    // rest; aligned to the right, as above, it takes 5 and 6.
    EXPECT_EQ(AplicaMascara(QStringLiteral("xy"), m, QLatin1Char('T'), false, QStringLiteral("12")),
              QStringLiteral("xy 12  "));
    // With the mask itself as the line, the positions of the other letters survive, so fields can
    // be filled one letter after another. A value shorter than its field still blanks the
    // remainder: the second A becomes a space.
    EXPECT_EQ(AplicaMascara(m, m, QLatin1Char('A'), false, QStringLiteral("B")), QStringLiteral("B -TTTT"));
    EXPECT_EQ(DecodificaBytes(QStringLiteral("#27,#64")), QByteArray("\x1B@"));
    // Byte 0x96 must come out as 150. Read as a signed char it would be -106, so this case guards
    // the conversion of bytes above 127.
    EXPECT_EQ(CodificaBytes(QByteArray("\x1Bv\x96")), QStringLiteral("#27,#118,#150"));
    EXPECT_TRUE(DecodificaBytes(QString()).isEmpty());
}

// --- first activation, INI file, legal notice ----------------------------------------------------

TEST(NaoFiscal, PrimeiraAtivacaoPerguntaECriaOINI)
{
    Bancada b;
    // "No" to the notice: nothing is created and the driver stays off.
    b.dialogs.answerNo();
    // Set up by hand because liga() waits for success and queues a Yes. The clock is not replaced
    // here, which does not matter since the refusal leaves no memory behind.
    b.ecf = std::make_unique<TVURiECF>();
    b.ecf->setModelo(TVURiECFModelo::ecfNaoFiscal);
    b.ecf->setPorta(b.porta());
    b.ecf->setExibeMensagem(false);
    // A try block instead of EXPECT_THROW, because the message is checked too; the failure after
    // the call reports an activation that went through.
    try {
        b.ecf->Ativar();
        ADD_FAILURE() << "ativou sem o aviso legal";
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Uso indevido do emulador"));
    }
    EXPECT_FALSE(b.ecf->Ativo());
    EXPECT_FALSE(QFile::exists(b.ini()));
    // An ASSERT, since the next checks look at the last dialog and would have none to look at if
    // the notice had not been shown.
    ASSERT_EQ(b.dialogs.count(), 1);
    EXPECT_EQ(b.dialogs.last().kind, DlgKind::Warning);
    EXPECT_EQ(b.dialogs.last().buttons, DlgButtons::YesNoCancel);
    EXPECT_TRUE(b.dialogs.last().text.startsWith(QStringLiteral("Este Emulador destina-se EXCLUSIVAMENTE")));
    EXPECT_TRUE(b.dialogs.last().text.endsWith(QStringLiteral("\r\n\r\nContinua com o uso do Emulador ?")));

    // Same folder, with the answer Yes. The refusal saved nothing, so this is still a first
    // activation and the notice is asked again.
    b.liga();
    EXPECT_TRUE(b.ecf->Ativo());
    ASSERT_TRUE(QFile::exists(b.ini()));
    EXPECT_EQ(b.chave("Variaveis", "Aviso_Legal"), QStringLiteral("SIM"));
    // Prefix, then day, month, two-digit year and time of the activation, all from the bench's
    // clock, and one blank at the end that is part of the saved value.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^VURI01NF100326093000 $")).match(b.chave("Variaveis", "NumSerie")).hasMatch())
        << b.chave("Variaveis", "NumSerie").toStdString();
    EXPECT_EQ(b.chave("Cabecalho", "LIN000"), QStringLiteral("Nome da Empresa"));
    EXPECT_EQ(b.chave("Cabecalho", "LIN003"), QStringLiteral("CNPJ: 01.234.567/0001-22    IE: 012.345.678.90"));
    EXPECT_TRUE(b.chave("Cabecalho", "LIN004").isNull());
    EXPECT_EQ(b.chave("Cabecalho_Item", "LIN000"), QStringLiteral("ITEM   CODIGO             DESCRICAO"));
    EXPECT_EQ(b.chave("Cabecalho_Item", "LIN002"), QString(48, QLatin1Char('-')));
    EXPECT_EQ(b.chave("Cabecalho_Item", "MascaraItem").size(), 95);
    EXPECT_EQ(b.chave("Impressora", "Colunas"), QStringLiteral("48"));
    // Printer commands are kept as decimal codes: #27,#64 here and #15 below are the bytes 1B 40
    // and 0F expected at the start of the port file.
    EXPECT_EQ(b.chave("Impressora", "Comando_Incializacao"), QStringLiteral("#27,#64"));
    EXPECT_EQ(b.chave("Impressora", "Comando_Ativar_Condensado"), QStringLiteral("#15"));
    EXPECT_EQ(b.chave("Impressora", "Comando_Expandido_uma_Linha"), QStringLiteral("#14"));
    EXPECT_EQ(b.chave("Impressora", "Comando_Fim_Expandido"), QStringLiteral("#20"));
    for (const char *k : {"Comando_Abrir_Gaveta", "Comando_Corta_Papel_Completo", "Comando_Corta_Papel_Parcial"})
        EXPECT_EQ(b.chave("Impressora", k), QString()) << k; // present and empty
    // FF, NN and II are created with the memory and hold positions 0 to 2, so the first programmed
    // rate lands in Aliquota03.
    EXPECT_EQ(b.chave("Aliquota00", "Descricao"), QStringLiteral("FF"));
    EXPECT_EQ(b.chave("Aliquota01", "Descricao"), QStringLiteral("NN"));
    EXPECT_EQ(b.chave("Aliquota02", "Descricao"), QStringLiteral("II"));
    EXPECT_FALSE(b.secao("Aliquota03"));
    EXPECT_EQ(b.chave("Forma_Pagamento00", "Indice"), QStringLiteral("01"));
    EXPECT_EQ(b.chave("Forma_Pagamento00", "Descricao"), QStringLiteral("DINHEIRO"));
    // The printer is reset and set to condensed.
    EXPECT_TRUE(b.impressoBruto().startsWith(QByteArray("\x1B@\x0F")));
    EXPECT_EQ(b.ecf->Estado(), TVURiECFEstado::estLivre);
    EXPECT_EQ(b.ecf->NumECF(), QStringLiteral("001"));

    // Another notice text: a restart asks nothing.
    b.ecf.reset();
    // The component is already gone, so it cannot write its own copy of the memory over the edited
    // text.
    QString t = b.iniTexto();
    t.replace(QStringLiteral("Aviso_Legal=SIM"), QStringLiteral("Aviso_Legal=NAO"));
    QFile f(b.ini());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(t.toLatin1());
    // Closed before the restart, so that the whole edited text is on disk when the new component
    // reads it.
    f.close();
    b.dialogs.clear();
    // The notice is not repeated although the saved answer is no longer SIM, and the restart keeps
    // the edited value as it stands.
    b.liga(false);
    EXPECT_EQ(b.dialogs.count(), 0);
    EXPECT_EQ(b.chave("Variaveis", "Aviso_Legal"), QStringLiteral("NAO"));
}

TEST(NaoFiscal, TabelasProgramadasEProcuradas)
{
    Bancada b;
    b.liga();
    b.ecf->ProgramaAliquota(18, QLatin1Char('T'));
    // The same value and type again adds no entry, while the same value as a service rate does,
    // and its type is accepted in lower case: 3 fixed rates + T18 + S18 = 5.
    b.ecf->ProgramaAliquota(18, QLatin1Char('T'));
    b.ecf->ProgramaAliquota(18, QLatin1Char('s'));
    ASSERT_EQ(b.d()->AliquotasEmulador().size(), 5);
    EXPECT_FALSE(b.d()->AliquotasEmulador().at(3).Iss);
    EXPECT_TRUE(b.d()->AliquotasEmulador().at(4).Iss);
    EXPECT_EQ(b.chave("Aliquota03", "Aliquota"), QStringLiteral("18"));
    EXPECT_EQ(b.chave("Aliquota04", "ISS"), QStringLiteral("1"));
    // The look-up rewrites its argument into the rate's code, the position plus one in two digits,
    // which is why a variable is passed.
    for (auto [de, para] : {std::pair{"FF", "01"}, {"NN", "02"}, {"II", "03"}}) {
        QString a = QString::fromLatin1(de);
        b.d()->AchaICMSAliquota(a);
        EXPECT_EQ(a, QString::fromLatin1(para));
    }
    // T + the rate's code, of one digit or two.
    QString a = QStringLiteral("T4");
    ASSERT_NE(b.d()->AchaICMSAliquota(a), nullptr);
    EXPECT_EQ(a, QStringLiteral("04"));
    // A payment form looked up by a new description is created, padded to 20.
    TVURiECFFormaPagamento *fpg = b.ecf->AchaFPGDescricao(QStringLiteral("CARTAO"));
    ASSERT_NE(fpg, nullptr);
    EXPECT_EQ(fpg->Indice, QStringLiteral("02"));
    EXPECT_EQ(b.chave("Forma_Pagamento01", "Descricao"), QStringLiteral("CARTAO              "));
    EXPECT_EQ(b.d()->FormasEmulador().at(1).Descricao, QStringLiteral("CARTAO              "));
    // Nothing of it was printed.
    EXPECT_EQ(b.impressoBruto(), QByteArray("\x1B@\x0F"));
}

// --- the sale coupon -----------------------------------------------------------------------------

TEST(NaoFiscal, CupomComDescontoTrocoECancelamentoDepoisDeFechado)
{
    Bancada b;
    b.liga();
    b.programa18();
    b.ecf->AbreCupom();
    QStringList l = b.impresso();
    // Header: condensed + the centred lines, the date line with the COO; then the heading.
    EXPECT_EQ(l.value(0), QStringLiteral("\x0F") + NaoFiscalLinhas::Centraliza(QStringLiteral("Nome da Empresa"), 48));
    EXPECT_TRUE(contem(l, QStringLiteral("10/03/2026 09:30:00                   COO:000001"))) << linhas(l).toStdString();
    EXPECT_TRUE(contem(l, QStringLiteral("          COMPROVANTE  * NAO FISCAL *           ")));
    EXPECT_TRUE(contem(l, QStringLiteral(".             QTDxUNITARIO   Aliq    VALOR (R$)")));
    // The state is saved as a number. The tests here meet 2 free, 3 selling, 4 paying, 6 blocked,
    // 7 Z required and 8 X required; renumbering them would change the meaning of memories already
    // written.
    EXPECT_EQ(b.chave("Variaveis", "Estado"), QStringLiteral("3"));
    EXPECT_EQ(b.chave("Variaveis", "NumCupom"), QStringLiteral("1"));
    EXPECT_EQ(b.chave("Variaveis", "NumCCF"), QStringLiteral("1"));

    // The rate is given by its value, 18, and the discount as 10 percent. Driver calls made
    // through d() give the rate's two-digit code instead.
    b.ecf->VendeItem(QStringLiteral("7"), QStringLiteral("CAFE"), QStringLiteral("18"), 3, 1.5, 10, QStringLiteral("UN"),
                     QStringLiteral("%"), QStringLiteral("D"));
    l = b.impresso();
    EXPECT_EQ(l.mid(0, 3), (QStringList{ITEM1, ITEM2, DESC})) << linhas(l).toStdString();
    // Subtotal and rate total take the net 4.05, while gross sales and grand total take 4.50,
    // before the discount.
    EXPECT_DOUBLE_EQ(b.d()->GetSubtotal(), 4.05);
    EXPECT_DOUBLE_EQ(b.d()->GetVendaBruta(), 4.5);
    EXPECT_DOUBLE_EQ(b.d()->GetGrandeTotal(), 4.5);
    EXPECT_EQ(b.chave("Item_Cupom000", "Descricao"), QStringLiteral("CAFE"));
    EXPECT_EQ(b.chave("Item_Cupom000", "Qtd"), QStringLiteral("3"));
    // Numbers are saved with a decimal comma and without trailing zeros, whatever the printed
    // format was.
    EXPECT_EQ(b.chave("Item_Cupom000", "ValorUnit"), QStringLiteral("1,5"));
    EXPECT_EQ(b.chave("Item_Cupom000", "PosAliq"), QStringLiteral("3"));
    EXPECT_EQ(b.chave("Item_Cupom000", "BaseICMS"), QStringLiteral("4,05"));
    EXPECT_EQ(b.chave("Item_Cupom000", "Desconto"), QStringLiteral("-0,45"));
    EXPECT_EQ(b.chave("Variaveis", "SubTotal"), QStringLiteral("4,05"));
    EXPECT_EQ(b.chave("Variaveis", "GrandeTotal"), QStringLiteral("4,5"));
    // The rate's day total already grows when the item is sold, not when the coupon closes, so a
    // cancel has to take it back.
    EXPECT_EQ(b.chave("Aliquota03", "TotalDia"), QStringLiteral("4,05"));

    b.ecf->SubtotalizaCupom(0);
    l = b.impresso();
    // Expanded characters are twice as wide, so the text between the two command bytes is composed
    // for 24 columns, half of 48. The letter after \x0E must not be a hexadecimal digit, or C++
    // would read it as part of the escape.
    EXPECT_EQ(l.value(0), QStringLiteral("\x0ETOTAL  R$           4,05\x14")) << linhas(l).toStdString();
    EXPECT_EQ(b.chave("Variaveis", "Estado"), QStringLiteral("4"));

    b.ecf->EfetuaPagamento(QStringLiteral("01"), 10);
    l = b.impresso();
    EXPECT_EQ(l.value(0), QStringLiteral("DINHEIRO                                   10,00")) << linhas(l).toStdString();
    EXPECT_FALSE(linhas(l).contains(QStringLiteral("SOMA")));
    // 10.00 - 4.05 = 5.95. The change is printed and saved as a second payment, negative and in
    // the same form, so DINHEIRO keeps 10 - 5.95 = 4.05 for the day.
    EXPECT_EQ(l.value(1), QStringLiteral("\x0ETROCO  R$           5,95\x14"));
    EXPECT_EQ(b.chave("Pagamento_Cupom00", "PosFPG"), QStringLiteral("0"));
    EXPECT_EQ(b.chave("Pagamento_Cupom00", "ValorPago"), QStringLiteral("10"));
    EXPECT_EQ(b.chave("Pagamento_Cupom01", "PosFPG"), QStringLiteral("0"));
    EXPECT_EQ(b.chave("Pagamento_Cupom01", "ValorPago"), QStringLiteral("-5,95"));
    EXPECT_EQ(b.chave("Forma_Pagamento00", "TotalDia"), QStringLiteral("4,05"));
    // Counts the money handed over, not reduced by the change.
    EXPECT_EQ(b.chave("Variaveis", "TotalPago"), QStringLiteral("10"));

    b.ecf->FechaCupom("Volte sempre");
    l = b.impresso();
    EXPECT_TRUE(contem(l, QStringLiteral("Volte sempre"))) << linhas(l).toStdString();
    EXPECT_TRUE(contem(l, QString(48, QLatin1Char('-'))));
    EXPECT_TRUE(contem(l, QStringLiteral("N.Serie VURI01NF100326093000   Maq 001   v0.9.0a")));
    EXPECT_TRUE(contem(l, QStringLiteral("Oper.                          10/03/26 09:30:00")));
    EXPECT_TRUE(contem(l, RODAPE));
    EXPECT_TRUE(contem(l, QString(48, QLatin1Char('='))));
    EXPECT_EQ(b.ecf->Estado(), TVURiECFEstado::estLivre);
    EXPECT_EQ(b.chave("Variaveis", "Estado"), QStringLiteral("2"));
    // The closed coupon keeps its total and lists (for a cancel or a linked voucher).
    EXPECT_EQ(b.chave("Variaveis", "SubTotal"), QStringLiteral("4,05"));
    EXPECT_EQ(b.chave("Variaveis", "TotalPago"), QStringLiteral("0"));
    EXPECT_TRUE(b.secao("Item_Cupom000"));

    // Cancel after the close: a document of its own with a new COO.
    b.ecf->CancelaCupom();
    l = b.impresso();
    EXPECT_TRUE(contem(l, QStringLiteral("10/03/2026 09:30:00                   COO:000002"))) << linhas(l).toStdString();
    EXPECT_TRUE(contem(l, QStringLiteral("\x0E*** CUPOM CANCELADO *** \x14")));
    // Names the coupon being cancelled, number 1, while the header above carries the new
    // document's number 2.
    EXPECT_TRUE(contem(l, QStringLiteral("COO do Cupom Cancelado:                   000001")));
    EXPECT_TRUE(contem(l, QStringLiteral("Valor da Operacao  R$:                      4,05")));
    EXPECT_TRUE(contem(l, QStringLiteral("Telefone do Cosumidor:")));
    EXPECT_TRUE(contem(l, RODAPE));
    EXPECT_EQ(b.chave("Variaveis", "Estado"), QStringLiteral("2"));
    EXPECT_EQ(b.chave("Variaveis", "NumCupom"), QStringLiteral("2"));
    EXPECT_EQ(b.chave("Variaveis", "CuponsCancelados"), QStringLiteral("1"));
    EXPECT_EQ(b.chave("Variaveis", "CuponsCanceladosTotal"), QStringLiteral("4,05"));
    EXPECT_EQ(b.chave("Variaveis", "SubTotal"), QStringLiteral("0"));
    // The cancel takes the net 4.05 back from the rate, and both payments, 10 and -5.95, back from
    // the form, so both totals return to zero.
    EXPECT_EQ(b.chave("Aliquota03", "TotalDia"), QStringLiteral("0"));
    EXPECT_EQ(b.chave("Forma_Pagamento00", "TotalDia"), QStringLiteral("0"));
    // Grand total and gross sales are not reduced.
    EXPECT_EQ(b.chave("Variaveis", "GrandeTotal"), QStringLiteral("4,5"));
    EXPECT_EQ(b.chave("Variaveis", "VendaBruta"), QStringLiteral("4,5"));
    EXPECT_FALSE(b.secao("Item_Cupom000"));
    EXPECT_FALSE(b.secao("Pagamento_Cupom00"));
    // Nothing is left to reprint.
    EXPECT_EQ(QFileInfo(b.buf()).size(), 0);
    // A second cancel has nothing to cancel.
    EXPECT_THROW(b.ecf->CancelaCupom(), EVURiECFErro);
}

// Covers three-decimal rounding, a cancelled item, a discount spread over the items and an exact
// payment in two forms, all in one coupon.
TEST(NaoFiscal, SomaSemTrocoDescontoNoSubtotalEItemCancelado)
{
    Bancada b;
    b.liga();
    b.programa18();
    QString cartao = QStringLiteral("CARTAO");
    b.ecf->ProgramaFormaPagamento(cartao);
    b.ecf->AbreCupom();
    b.ecf->VendeItem(QStringLiteral("1"), QStringLiteral("PAO"), QStringLiteral("FF"), 0.5, 1.005);
    b.ecf->VendeItem(QStringLiteral("2"), QStringLiteral("LEITE"), QStringLiteral("18"), 2, 3);
    b.ecf->VendeItem(QStringLiteral("3"), QStringLiteral("SUCO"), QStringLiteral("18"), 1, 4);
    QStringList l = b.impresso();
    // 0.5 x 1.005: quantity and price with three decimals.
    EXPECT_TRUE(linhas(l).contains(QStringLiteral("0,500")));
    EXPECT_TRUE(linhas(l).contains(QStringLiteral("UNx1,005")));
    // Items are numbered from 1 on paper and from 0 in the memory, so item 3 is Item_Cupom002. It
    // stays in the list with quantity 0, which keeps the numbering and lets a second cancel be
    // refused.
    b.ecf->CancelaItemVendido(3);
    l = b.impresso();
    EXPECT_EQ(l.value(0), QStringLiteral("CANCELADO ITEM: 003"));
    EXPECT_THROW(b.ecf->CancelaItemVendido(3), EVURiECFErro);
    EXPECT_EQ(b.chave("Item_Cupom002", "Qtd"), QStringLiteral("0"));
    EXPECT_EQ(b.chave("Aliquota03", "TotalDia"), QStringLiteral("6"));
    // 0.50 (0.5 x 1.005 = 0.5025, rounded) + 6.00 = 6.50; a discount of 0.65 on the subtotal.
    EXPECT_DOUBLE_EQ(b.d()->GetSubtotal(), 6.5);
    // 0.65 is 10% of 6.50, so the net values 0.50 and 6.00 lose 0.05 and 0.60. The cancelled item
    // takes no share.
    b.ecf->SubtotalizaCupom(-0.65);
    l = b.impresso();
    EXPECT_EQ(l.value(0), QStringLiteral("SUBTOTAL   R$                               6,50")) << linhas(l).toStdString();
    EXPECT_EQ(l.value(1), QStringLiteral("Desconto   R$                              -0,65"));
    EXPECT_EQ(l.value(2), QStringLiteral("\x0ETOTAL  R$           5,85\x14"));
    // The discount is shared on the net values: the rate totals add up to the coupon.
    EXPECT_EQ(b.chave("Aliquota00", "TotalDia"), QStringLiteral("0,45"));
    EXPECT_EQ(b.chave("Aliquota03", "TotalDia"), QStringLiteral("5,4"));
    b.ecf->EfetuaPagamento(QStringLiteral("02"), 2);
    b.ecf->EfetuaPagamento(QStringLiteral("01"), 3.85);
    l = b.impresso();
    // 2.00 + 3.85 covers the 5.85 exactly. With more than one payment the sum line is expected,
    // and with nothing over there is no change line.
    EXPECT_TRUE(contem(l, QStringLiteral("SOMA  R$                                    5,85"))) << linhas(l).toStdString();
    EXPECT_FALSE(linhas(l).contains(QStringLiteral("TROCO")));
    // Once the total is covered, a further payment is refused.
    EXPECT_THROW(b.ecf->EfetuaPagamento(QStringLiteral("01"), 1), EVURiECFErro);
    b.ecf->FechaCupom();
    EXPECT_EQ(b.chave("Forma_Pagamento01", "TotalDia"), QStringLiteral("2"));
    EXPECT_EQ(b.chave("Forma_Pagamento00", "TotalDia"), QStringLiteral("3,85"));
    // Grand total counts the cancelled item too (printed, not reduced).
    EXPECT_DOUBLE_EQ(b.d()->GetGrandeTotal(), 10.5);
}

TEST(NaoFiscal, RecusasDoCupom)
{
    Bancada b;
    b.liga();
    b.programa18();
    try {
        // Goes straight to the driver, which must itself refuse a sale while no coupon is open.
        b.d()->VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("04"), 1, 1, 0, QStringLiteral("UN"),
                         QStringLiteral("%"), QStringLiteral("D"), -1);
        ADD_FAILURE();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("O Estado da Impressora nao é \"VENDA\" Cupom não Aberto"));
    }
    b.ecf->AbreCupom();
    try {
        // The largest discount accepted is 99.99%, so an item cannot be brought down to zero this
        // way.
        b.ecf->VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("18"), 1, 1, 100);
        ADD_FAILURE();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("DESCONTO maior do que 99,99%"));
    }
    try {
        // Four rates exist at this point, codes 01 to 04, so 09 points past the table.
        b.d()->VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("09"), 1, 1, 0, QStringLiteral("UN"),
                         QStringLiteral("%"), QStringLiteral("D"), -1);
        ADD_FAILURE();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Aliquota 09 Inválida"));
    }
    EXPECT_THROW(b.ecf->SubtotalizaCupom(), EVURiECFErro); // nothing sold
    EXPECT_TRUE(b.d()->ItensCupom().isEmpty());
    // A cancel of the open coupon prints its total and the footer.
    b.ecf->VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("18"), 1, 2);
    b.impresso();
    // Unlike the cancel of a closed coupon, this ends the open document itself: the total and the
    // cancel line follow the item, and the COO stays 1.
    b.ecf->CancelaCupom();
    const QStringList l = b.impresso();
    EXPECT_EQ(l.value(0), QStringLiteral("\x0ETOTAL  R$           2,00\x14")) << linhas(l).toStdString();
    EXPECT_EQ(l.value(1), QStringLiteral("\x0E*** CUPOM CANCELADO *** \x14"));
    EXPECT_EQ(b.chave("Variaveis", "NumCupom"), QStringLiteral("1"));
    EXPECT_EQ(b.ecf->Estado(), TVURiECFEstado::estLivre);
}

// A memory that cannot be written after the printing is said, not swallowed, and nothing of it
// is kept.
TEST(NaoFiscal, FalhaAoGravarDepoisDeImprimirEhInformada)
{
    Bancada b;
    b.liga();
    b.programa18();
    b.ecf->AbreCupom();
    b.impresso();
    // The INI file becomes a folder: every atomic write fails from now on.
    ASSERT_TRUE(QFile::remove(b.ini()));
    // The inner folder keeps the one with the INI file's name from being empty, so it cannot
    // simply be removed to make room for a file.
    ASSERT_TRUE(QDir().mkpath(b.ini() + QStringLiteral("/x")));
    try {
        b.ecf->VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("18"), 1, 2);
        ADD_FAILURE() << "a falha de gravação não foi informada";
    } catch (const EVURiECFErro &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("O item foi impresso, mas não pôde ser registrado"))) << e.Message().toStdString();
    }
    // The item did reach the paper, yet the list, subtotal, grand total and rate total checked
    // below are back at their values from before the sale. The message tells the operator about
    // that difference.
    EXPECT_TRUE(b.impresso().value(0).startsWith(QStringLiteral("001 1")));
    EXPECT_TRUE(b.d()->ItensCupom().isEmpty());
    EXPECT_DOUBLE_EQ(b.d()->GetSubtotal(), 0);
    EXPECT_DOUBLE_EQ(b.d()->GetGrandeTotal(), 0);
    EXPECT_DOUBLE_EQ(b.d()->AliquotasEmulador().at(3).TotalDia, 0);
}

// --- restart, buffer ------------------------------------------------------------------------------

TEST(NaoFiscal, ReinicioNoMeioDoCupomORestaura)
{
    // Stops with one payment made and part of the total still due: 4.05 + 6.00 = 10.05, less 5.00.
    // The second start has to rebuild items, payments and state from the INI file.
    Bancada b;
    b.liga();
    b.programa18();
    b.ecf->AbreCupom();
    b.ecf->VendeItem(QStringLiteral("7"), QStringLiteral("CAFE"), QStringLiteral("18"), 3, 1.5, 10);
    b.ecf->VendeItem(QStringLiteral("8"), QStringLiteral("BOLO"), QStringLiteral("FF"), 1, 6);
    b.ecf->SubtotalizaCupom();
    b.ecf->EfetuaPagamento(QStringLiteral("01"), 5);

    b.liga(); // program restart
    EXPECT_EQ(b.ecf->Estado(), TVURiECFEstado::estPagamento);
    ASSERT_EQ(b.d()->ItensCupom().size(), 2);
    EXPECT_EQ(b.d()->ItensCupom().at(0).Descricao, QStringLiteral("CAFE"));
    EXPECT_DOUBLE_EQ(b.d()->ItensCupom().at(0).BaseICMS, 4.05);
    EXPECT_DOUBLE_EQ(b.d()->ItensCupom().at(0).Desconto, -0.45);
    EXPECT_EQ(b.d()->ItensCupom().at(1).PosAliq, 0);
    ASSERT_EQ(b.d()->PagamentosCupom().size(), 1);
    EXPECT_DOUBLE_EQ(b.d()->GetSubtotal(), 10.05);
    EXPECT_DOUBLE_EQ(b.d()->GetTotalPago(), 5);
    EXPECT_EQ(b.ecf->NumCupom(), QStringLiteral("000001"));
    b.impresso();
    // The 5.05 completes the coupon only if the 5.00 paid before the restart still counts, and the
    // 10.05 in the sum line proves it.
    b.ecf->EfetuaPagamento(QStringLiteral("01"), 5.05);
    const QStringList l = b.impresso();
    EXPECT_TRUE(contem(l, QStringLiteral("SOMA  R$                                   10,05"))) << linhas(l).toStdString();
    b.ecf->FechaCupom();
    EXPECT_EQ(b.ecf->Estado(), TVURiECFEstado::estLivre);
    EXPECT_DOUBLE_EQ(b.d()->AliquotasEmulador().at(0).TotalDia, 6);
    EXPECT_DOUBLE_EQ(b.d()->FormasEmulador().at(0).TotalDia, 10.05);
}

TEST(NaoFiscal, LinhasQueFicaramNoBufferSaoReimpressas)
{
    Bancada b;
    b.liga();
    // The old component is ended before the buffer is written by hand, so the lines are found by
    // the next activation and by nothing earlier.
    b.ecf.reset();
    {
        // The inner block closes the file, and so flushes it, before the restart reads it.
        QFile f(b.buf());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("LINHA QUE NAO SAIU 1\r\nLINHA QUE NAO SAIU 2\r\n");
    }
    b.impresso();
    b.liga();
    const QStringList l = b.impresso();
    EXPECT_EQ(l.mid(0, 2), (QStringList{QStringLiteral("\x1B@\x0FLINHA QUE NAO SAIU 1"), QStringLiteral("LINHA QUE NAO SAIU 2")}))
        << linhas(l).toStdString();
    // A size of 0 is also what QFileInfo gives for a missing file, so both an emptied and a
    // deleted buffer pass.
    EXPECT_EQ(QFileInfo(b.buf()).size(), 0);
    // Once out, a restart prints them no more.
    b.liga();
    EXPECT_FALSE(linhas(b.impresso()).contains(QStringLiteral("NAO SAIU")));
}

// --- readings and the day cycle ------------------------------------------------------------------

TEST(NaoFiscal, LeituraXEReducaoZComOsTotais)
{
    Bancada b;
    b.liga();
    b.programa18();
    b.ecf->AbreCupom();
    // Net sales are 4.05 + 6.00 = 10.05, and the cancelled coupon below adds 2.00. The grand total
    // counts gross values and cancels: 4.50 + 6.00 + 2.00 = 12.50.
    b.ecf->VendeItem(QStringLiteral("7"), QStringLiteral("CAFE"), QStringLiteral("18"), 3, 1.5, 10);
    b.ecf->VendeItem(QStringLiteral("8"), QStringLiteral("BOLO"), QStringLiteral("FF"), 1, 6);
    b.ecf->SubtotalizaCupom();
    b.ecf->EfetuaPagamento(QStringLiteral("01"), 20);
    b.ecf->FechaCupom();
    b.ecf->AbreCupom();
    b.ecf->VendeItem(QStringLiteral("9"), QStringLiteral("AGUA"), QStringLiteral("18"), 1, 2);
    b.ecf->CancelaCupom();
    b.impresso();

    b.ecf->LeituraX();
    QStringList l = b.impresso();
    const QString t = linhas(l);
    EXPECT_TRUE(contem(l, QStringLiteral("\x0E       LEITURA X        \x14"))) << t.toStdString();
    EXPECT_TRUE(contem(l, QStringLiteral("------------------ Contadores ------------------")));
    EXPECT_TRUE(contem(l, QStringLiteral("Reducoes Z:                                 0000")));
    // The reading prints its counter as it stood before itself and raises it afterwards; the Z
    // further down then shows 000001. The last coupon's COO is likewise 2, while the reading
    // itself is document 3.
    EXPECT_TRUE(contem(l, QStringLiteral("Leitura  X:                               000000")));
    EXPECT_TRUE(contem(l, QStringLiteral("Cancelamentos de Cupom:                   000001")));
    EXPECT_TRUE(contem(l, QStringLiteral("COO do Ultimo Cupom:                      000002")));
    EXPECT_TRUE(contem(l, QStringLiteral("Totalizador Geral:                         12,50")));
    EXPECT_TRUE(contem(l, QStringLiteral("Venda Bruta Diaria:                        10,05")));
    EXPECT_TRUE(contem(l, QStringLiteral("Substituicao Tributaria (FF)                6,00")));
    EXPECT_TRUE(contem(l, QStringLiteral("Isencao (II)                                0,00")));
    // The rate is listed by its position, 03, not by its code 04. Payment forms further down are
    // listed by their code, so DINHEIRO appears as 01.
    EXPECT_TRUE(contem(l, QStringLiteral("03                 T18,00%                  4,05")));
    EXPECT_TRUE(contem(l, QStringLiteral("Total Cancelado R$                          2,00")));
    EXPECT_TRUE(contem(l, QStringLiteral("T O T A L   R$                             10,05")));
    EXPECT_TRUE(contem(l, QStringLiteral("01  DINHEIRO                               10,05")));
    EXPECT_TRUE(contem(l, RODAPE));
    // The X is a document: new COO, counter raised, the day's totals kept.
    EXPECT_EQ(b.ecf->NumCupom(), QStringLiteral("000003"));
    EXPECT_EQ(b.d()->LeiturasX(), 1);
    EXPECT_DOUBLE_EQ(b.d()->AliquotasEmulador().at(3).TotalDia, 4.05);

    b.ecf->ReducaoZ();
    l = b.impresso();
    EXPECT_TRUE(contem(l, QStringLiteral("\x0E       REDUCAO Z        \x14"))) << linhas(l).toStdString();
    EXPECT_TRUE(contem(l, QStringLiteral("Leitura  X:                               000001")));
    // The day's totals must be printed before they are zeroed: the paper shows 10,05 while the
    // memory checked below already holds 0.
    EXPECT_TRUE(contem(l, QStringLiteral("T O T A L   R$                             10,05")));
    EXPECT_EQ(b.d()->ReducoesZ(), 1);
    EXPECT_EQ(b.ecf->Estado(), TVURiECFEstado::estBloqueada);
    EXPECT_EQ(b.chave("Variaveis", "Estado"), QStringLiteral("6"));
    // The day's totals are zeroed, the grand total is not.
    EXPECT_EQ(b.chave("Aliquota03", "TotalDia"), QStringLiteral("0"));
    EXPECT_EQ(b.chave("Forma_Pagamento00", "TotalDia"), QStringLiteral("0"));
    EXPECT_EQ(b.chave("Variaveis", "CuponsCanceladosTotal"), QStringLiteral("0"));
    EXPECT_EQ(b.chave("Variaveis", "VendaBruta"), QStringLiteral("0"));
    EXPECT_EQ(b.chave("Variaveis", "GrandeTotal"), QStringLiteral("12,5"));
    // Coupons 1 and 2 and the X, 3, came before, so 4 is the Z's own number: it is the first
    // document of the new count.
    EXPECT_EQ(b.chave("Variaveis", "COOInicial"), QStringLiteral("4"));
}

// Walks through three dates: a Z on its own day blocks the printer, the day after needs an X, and
// a day left without a Z needs one before anything is sold.
TEST(NaoFiscal, CicloDoDia)
{
    Bancada b;
    b.liga();
    b.programa18();
    b.ecf->AbreCupom();
    b.ecf->VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("18"), 1, 2);
    b.ecf->SubtotalizaCupom();
    b.ecf->EfetuaPagamento(QStringLiteral("01"), 2);
    b.ecf->FechaCupom();

    // Z on the day: blocked until midnight.
    b.ecf->ReducaoZ();
    EXPECT_EQ(b.ecf->Estado(), TVURiECFEstado::estBloqueada);
    try {
        b.ecf->AbreCupom();
        ADD_FAILURE();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Reduçao Z de hoje já emitida, ECF bloqueado até as 00:00"));
    }
    try {
        // Called on the driver with a null date, and still refused, because this day's Z has
        // already been issued.
        b.d()->ReducaoZ(QDateTime());
        ADD_FAILURE();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Dia já foi fechado. Redução Z já emitida"));
    }
    // The state survives a restart.
    b.liga();
    EXPECT_EQ(b.ecf->Estado(), TVURiECFEstado::estBloqueada);

    // The next day: an X first, which starts the day.
    b.agora = QDateTime(QDate(2026, 3, 11), QTime(8, 0));
    // Asking for the state is what notices the new date and saves the change. Nothing else runs
    // between the clock's move and the check of the INI file below, so the order of the two checks
    // matters.
    EXPECT_EQ(b.ecf->Estado(), TVURiECFEstado::estRequerX);
    EXPECT_EQ(b.chave("Variaveis", "Estado"), QStringLiteral("8"));
    EXPECT_THROW(b.ecf->AbreCupom(), EVURiECFErro);
    b.ecf->LeituraX();
    EXPECT_EQ(b.ecf->Estado(), TVURiECFEstado::estLivre);
    EXPECT_EQ(b.chave("Variaveis", "DiaMovimento"), QStringLiteral("11/03/2026"));
    EXPECT_EQ(b.chave("Variaveis", "COOInicial"), b.chave("Variaveis", "NumCupom"));
    b.ecf->AbreCupom();
    b.ecf->VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("18"), 1, 3);
    b.ecf->SubtotalizaCupom();
    b.ecf->EfetuaPagamento(QStringLiteral("01"), 3);
    b.ecf->FechaCupom();

    // A later day without a Z: the Z is required first, and it starts the new day.
    b.agora = QDateTime(QDate(2026, 3, 12), QTime(7, 0));
    EXPECT_EQ(b.ecf->Estado(), TVURiECFEstado::estRequerZ);
    EXPECT_EQ(b.chave("Variaveis", "Estado"), QStringLiteral("7"));
    EXPECT_THROW(b.ecf->AbreCupom(), EVURiECFErro);
    b.impresso();
    // This Z closes the 11th while the clock is on the 12th, so it leaves the printer free instead
    // of blocked until midnight.
    b.ecf->ReducaoZ();
    // Just the 3.00 of the 11th, since the first Z zeroed the 2.00 of the 10th. The grand total
    // goes on over both: 2 + 3 = 5.
    EXPECT_TRUE(contem(b.impresso(), QStringLiteral("03                 T18,00%                  3,00")));
    EXPECT_EQ(b.ecf->Estado(), TVURiECFEstado::estLivre);
    EXPECT_EQ(b.chave("Variaveis", "DiaMovimento"), QStringLiteral("12/03/2026"));
    EXPECT_DOUBLE_EQ(b.d()->AliquotasEmulador().at(3).TotalDia, 0);
    EXPECT_DOUBLE_EQ(b.d()->GetGrandeTotal(), 5);
    b.ecf->AbreCupom();
    b.ecf->CancelaCupom();

    // A clock set back before the movement day stops the documents.
    b.agora = QDateTime(QDate(2026, 3, 11), QTime(23, 0));
    // Kept to prove that the refused reading used up no document number; LeiturasX likewise stays
    // at the one X of the 11th.
    const QString coo = b.ecf->NumCupom();
    try {
        b.ecf->LeituraX();
        ADD_FAILURE();
    } catch (const EVURiECFErro &e) {
        // U+201A looks like a comma but is another character. It is given by its code so that
        // nobody types a plain comma, which would not match the message.
        EXPECT_EQ(e.Message(), QStringLiteral("Erro ! A Data da Impressora: 12/03/2026") + QChar(0x201A)
                                   + QStringLiteral(" maior do que a Data atual: 11/03/2026"));
    }
    EXPECT_EQ(b.ecf->NumCupom(), coo);
    EXPECT_EQ(b.d()->LeiturasX(), 1);
}

// An open document is not turned into "Z required" by the change of day: it can still be
// finished (or cancelled).
TEST(NaoFiscal, DocumentoAbertoAtravessaAMeiaNoite)
{
    Bancada b;
    b.liga();
    b.programa18();
    b.ecf->AbreCupom();
    b.ecf->VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("18"), 1, 2);
    b.agora = QDateTime(QDate(2026, 3, 11), QTime(0, 5));
    EXPECT_EQ(b.ecf->Estado(), TVURiECFEstado::estVenda);
    b.ecf->SubtotalizaCupom();
    b.ecf->EfetuaPagamento(QStringLiteral("01"), 2);
    b.ecf->FechaCupom();
    // The movement of the 10th is still open, so the requirement held back during the coupon
    // appears as soon as the document is closed.
    EXPECT_EQ(b.ecf->Estado(), TVURiECFEstado::estRequerZ);
}

// --- vouchers and reports ------------------------------------------------------------------------

TEST(NaoFiscal, RelatorioVinculadoENaoFiscal)
{
    Bancada b;
    b.liga();
    b.programa18();
    QString cartao = QStringLiteral("CARTAO");
    b.ecf->ProgramaFormaPagamento(cartao);
    QString sangria = QStringLiteral("SANGRIA");
    b.ecf->ProgramaComprovanteNaoFiscal(sangria);
    b.ecf->AbreCupom();
    b.ecf->VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("18"), 1, 20);
    b.ecf->SubtotalizaCupom();
    // Paid with form 02, CARTAO. That is what makes the voucher for 01 fail and the one for 02
    // succeed below.
    b.ecf->EfetuaPagamento(QStringLiteral("02"), 20);
    b.ecf->FechaCupom();
    b.impresso();

    // A linked voucher for a form the coupon did not use is refused with its name.
    try {
        b.d()->AbreCupomVinculado(QStringLiteral("1"), QStringLiteral("01"), QString(), 20);
        ADD_FAILURE();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Forma de Pagamento: DINHEIRO não foi utilizada no Cupom anterior"));
    }
    b.d()->AbreCupomVinculado(QStringLiteral("1"), QStringLiteral("02"), QString(), 20);
    b.d()->LinhaCupomVinculado("VIA DO CLIENTE");
    b.ecf->FechaRelatorio();
    QStringList l = b.impresso();
    // A linked voucher raises the general non-fiscal counter and its own CDC. The management
    // report later raises GNF to 2 but starts its own GRG at 1.
    EXPECT_TRUE(contem(l, QStringLiteral("         GNF:000001         CDC:000001          "))) << linhas(l).toStdString();
    EXPECT_TRUE(contem(l, QStringLiteral("        COMPROVANTE NAO FISCAL VINCULADO        ")));
    EXPECT_TRUE(contem(l, QStringLiteral("COO do documento de compra:               000001")));
    EXPECT_TRUE(contem(l, QStringLiteral("VALOR TOTAL DA COMPRA   R$:                20,00")));
    EXPECT_TRUE(contem(l, QStringLiteral("VIA DO CLIENTE")));
    EXPECT_EQ(b.ecf->Estado(), TVURiECFEstado::estLivre);
    EXPECT_EQ(b.ecf->NumCDC(), QStringLiteral("000001"));

    // A management report; then a linked voucher has no coupon to link to.
    b.d()->AbreRelatorioGerencial(0);
    // 60 characters do not fit in 48 columns, so the line is expected in two pieces, 48 and 12.
    b.d()->LinhaRelatorioGerencial(QByteArray(60, 'A'), 0);
    b.ecf->FechaRelatorio();
    b.ecf->FechaRelatorio(); // outside a report: nothing
    l = b.impresso();
    EXPECT_TRUE(contem(l, QStringLiteral("         GNF:000002         GRG:000001          "))) << linhas(l).toStdString();
    EXPECT_TRUE(contem(l, QStringLiteral("\x0E  RELATORIO GERENCIAL   \x14")));
    EXPECT_TRUE(contem(l, QString(48, QLatin1Char('A'))));
    EXPECT_TRUE(contem(l, QString(12, QLatin1Char('A'))));
    // One footer for two closing calls: the second call finds no open report and prints nothing.
    EXPECT_EQ(int(linhas(l).count(RODAPE)), 1);
    try {
        // Form 02 was accepted earlier, but the report has been the last document since, so there
        // is no coupon to link to.
        b.d()->AbreCupomVinculado(QStringLiteral("1"), QStringLiteral("02"), QString(), 20);
        ADD_FAILURE();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Ultimo Documento não é Cupom"));
    }

    // A non-fiscal voucher runs the coupon road.
    b.d()->AbreNaoFiscal(QString(), QString(), QString());
    EXPECT_EQ(b.ecf->Estado(), TVURiECFEstado::estNaoFiscal);
    // Voucher code 01 is SANGRIA, at position 0, so its 50.00 is saved under
    // Comprovante_nao_Fiscal00.
    b.d()->RegistraItemNaoFiscal(QStringLiteral("01"), 50, QByteArray());
    b.d()->SubtotalizaCupom(0, QByteArray());
    b.d()->EfetuaPagamento(QStringLiteral("01"), 50, QByteArray(), false, 0);
    b.d()->FechaCupom(QByteArray(), 0);
    l = b.impresso();
    EXPECT_TRUE(contem(l, QStringLiteral("001          SANGRIA                       50,00"))) << linhas(l).toStdString();
    EXPECT_EQ(b.chave("Comprovante_nao_Fiscal00", "TotalDia"), QStringLiteral("50"));
    // The reading lists the voucher's day total too, and counts the one management report issued.
    b.ecf->LeituraX();
    l = b.impresso();
    EXPECT_TRUE(contem(l, QStringLiteral("01  SANGRIA                                50,00"))) << linhas(l).toStdString();
    EXPECT_TRUE(contem(l, QStringLiteral("Relatorio Geral:                          000001")));
}

TEST(NaoFiscal, GavetaCorteVeraoEComandoDireto)
{
    Bancada b;
    b.liga();
    b.impresso();
    // Drawer and cut keys present and empty: nothing is sent.
    b.ecf->AbreGaveta();
    b.ecf->CortaPapel(false);
    // Reads the whole port file, so the activation bytes are still there although impresso() has
    // already passed them; anything sent for the drawer or the cut would follow them.
    EXPECT_EQ(b.impressoBruto(), QByteArray("\x1B@\x0F"));
    b.ecf->MudaHorarioVerao(true);
    EXPECT_TRUE(b.ecf->HorarioVerao());
    EXPECT_EQ(b.chave("Variaveis", "HorarioVerao"), QStringLiteral("1"));
    b.d()->EnviaComando_ECF(QByteArray(50, 'B'));
    // Joined and split again on LF alone, so the check holds whether the pieces of the command end
    // in CR LF or in a single LF. The 50 characters come out as 48 and 2.
    const QStringList l = b.impresso().join(QLatin1Char('\n')).split(QLatin1Char('\n'));
    EXPECT_EQ(l.value(0), QString(48, QLatin1Char('B')));
    EXPECT_EQ(l.value(1), QStringLiteral("BB"));
    // The V-mark follows the flag.
    b.ecf->AbreCupom();
    // The mark takes the place of one blank, 19 + 1 + 18 + 10 = 48, so the COO stays in its
    // columns.
    EXPECT_TRUE(contem(b.impresso(), QStringLiteral("10/03/2026 09:30:00V                  COO:000001")));
}
