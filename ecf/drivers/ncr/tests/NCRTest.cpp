/*
 * Checks the NCR driver at two levels. The first tests build packets, parse answers, look up error
 * texts and format numbers directly on the driver's classes. The others open the whole component
 * on a fake port, where a scripted printer records each command and keeps its answer until the
 * driver polls for it. A test changes the printer's canned fields or errors, calls the component,
 * and compares the recorded commands, the returned values or the exception. Activation has its own
 * traffic, so the bench clears the record before a test body starts.
 */
#include "ecf/drivers/ncr/VURiECFNCR.h"

#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingFacade.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeNCR.h"
#include "testing/ScriptedDialogs.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QMap>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>

// Printable ASCII is copied as it is and every other byte becomes its hex code in angle brackets,
// so a checksum byte of 253 shows as <FD> in a failure message.
inline std::string DriverKit_Texto(const QByteArray &b)
{
    std::string r;
    for (char c : b) {
        // Where char is signed, the byte 0xFD would be -3 and print as a run of F digits; the cast
        // keeps the value between 0 and 255 for both the range test and the two hex digits.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126) {
            char x[8];
            std::snprintf(x, sizeof x, "<%02X>", u);
            r += x;
        } else {
            r += c;
        }
    }
    return r;
}
// Byte texts read as text in the failure messages.
void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << DriverKit_Texto(b) << '"'; }

namespace {

// Builds bytes from plain numbers, so that expected packets can hold zeros and control bytes that
// would be awkward in a string literal.
QByteArray B(std::initializer_list<int> v)
{
    QByteArray r;
    for (int b : v)
        r += char(b);
    return r;
}

// The answer data of a command: each field blank-padded to its width.
QByteArray campos(int cmd, const QList<QByteArray> &f)
{
    const QList<int> w = TVURiECFNCRResposta::Larguras(cmd);
    QByteArray r;
    // The loop stops at the shorter list, so fields beyond the width table are dropped. A field
    // longer than its width is cut, because the last argument of leftJustified allows truncation.
    for (int i = 0; i < f.size() && i < w.size(); ++i)
        r += f.at(i).leftJustified(w.at(i), ' ', true);
    return r;
}

// One recorded command. Equality needs the same parameters in the same order and number, so a
// missing empty parameter counts as a difference.
struct Pedido
{
    QByteArray cmd;
    QList<QByteArray> params;
    bool operator==(const Pedido &o) const { return cmd == o.cmd && params == o.params; }
};
// Each parameter gets its own brackets, which makes an empty one visible as [] when a comparison
// fails.
std::ostream &operator<<(std::ostream &o, const Pedido &p)
{
    o << p.cmd.constData() << "(";
    for (const QByteArray &x : p.params)
        o << "[" << x.constData() << "]";
    return o << ")";
}

// An NCR printer: acknowledges a packet, keeps its answer for the next ENQ.
struct Impressora
{
    // Held by responde, lista and limpa while they touch pedidos. It is not recursive: primeiro
    // and cmds get their data through lista and must not lock it themselves.
    std::mutex m;
    QList<Pedido> pedidos;
    // The answer is built when the command arrives and handed over at the next 0x05 poll. It is
    // not cleared by the poll, so a repeated poll gets the same bytes.
    QByteArray pendente;
    // Sent in the reply to SYN. The first command after it is expected to carry the next number,
    // 41.
    int seq = 40;
    QMap<QByteArray, QList<QByteArray>> fixos; // command -> fields
    QMap<QByteArray, QPair<int, int>> erros;   // command -> CAN group/detail
    // Handed out one by one by command 169; command 168 starts again from the first. Past the last
    // entry value() yields an empty field.
    QList<QByteArray> formas = {"02", "03"};
    int proximaForma = 0;

    Impressora()
    {
        fixos["63"] = {"0"};
        fixos["187"] = {"001", "0", "1", "0", "0", "1", "0", "0", "0", "000", "0", "48", "0000"};
        fixos["65"] = {"0", "170326"};
        fixos["64"] = {"15", "00"};
        fixos["12"] = {"170326", "101500", "0"};
        fixos["68"] = {"1"};
        fixos["224"] = {"0", "0", "0"};
        fixos["160"] = {"02"};
        fixos["167"] = {"02"};
        fixos["163"] = {"01"};
        fixos["165"] = {"01"};
        fixos["162"] = {"SANGRIA"};
        fixos["189"] = {"01", "02", "03"};
        fixos["3"] = {"001", "12345678000199", "ISENTO"};
    }
    // Works out the answer from the parameters for the commands whose result depends on them, and
    // takes the rest from fixos. A command found in neither place gets empty data.
    QByteArray dados(const QByteArray &c, const QList<QByteArray> &p)
    {
        const int n = c.toInt();
        if (c == "220" || c == "221")
            return campos(n, {p.value(0) == "02" ? "000123" : p.value(0) == "03" ? "000042" : "000007"});
        // Rates come in hundredths of a percent: index 01 is 18.00 and any other index is 7.00.
        if (c == "161")
            return campos(n, {p.value(1) == "01" ? "1800" : "0700"});
        if (c == "72")
            return campos(n, {"", "000000000000005678"});
        if (c == "168")
            proximaForma = 0;
        if (c == "169")
            return campos(n, {formas.value(proximaForma++)});
        if (c == "166")
            return campos(n, {"1", p.value(0) == "02" ? "DINHEIRO" : "CARTAO"});
        // The two amounts are 1500.00 and 1200.00 in cents. Their difference, 300.00, is the gross
        // sale that the totals test expects.
        if (c == "69" || c == "70" || c == "71")
            return campos(n, {p.value(0) == "10" && c == "69" ? "000000000000150000" : "000000000000120000"});
        if (c == "216")
            return "<12345678<0123456789>123456789012:";
        return campos(n, fixos.value(c));
    }
    // SYN and the 0x05 poll are answered before anything is recorded, so pedidos holds real
    // commands only. A command is recorded, its answer is stored in pendente, and just the
    // acknowledgement goes back.
    FakeReply responde(const FakeFrame &f)
    {
        std::lock_guard l(m);
        FakeReply r;
        r.semAck = true;
        if (f.comando == "\x16") {
            r.corpo = QByteArray(1, '\x16') + char(seq);
            return r;
        }
        if (f.comando == "\x05") {
            r.corpo = pendente;
            return r;
        }
        pedidos << Pedido{f.comando, f.campos};
        // A scripted error wins over the data, and dados is then not called, so the payment-form
        // position does not move.
        if (erros.contains(f.comando))
            pendente = FakeNCR::can(erros[f.comando].first, erros[f.comando].second);
        else
            pendente = FakeNCR::resposta(f.seq, f.comando.toInt(), dados(f.comando, f.campos));
        r.semAck = false;
        return r;
    }
    // What was asked, without the state reads and the payment-form table the component looks up.
    QList<Pedido> lista()
    {
        // A copy is returned, so the caller can walk it after the lock is gone.
        std::lock_guard l(m);
        QList<Pedido> r;
        static const QList<QByteArray> leituras = {"65", "64", "60", "12", "167", "168", "169", "166"};
        for (const Pedido &p : pedidos)
            if (!leituras.contains(p.cmd))
                r << p;
        return r;
    }
    // Searches the filtered list, so a command that lista leaves out is not found here either.
    // Without a match the result is an empty request, which fails the caller's comparison instead
    // of crashing.
    Pedido primeiro(const QByteArray &cmd)
    {
        for (const Pedido &p : lista())
            if (p.cmd == cmd)
                return p;
        return {};
    }
    QList<QByteArray> cmds()
    {
        QList<QByteArray> r;
        for (const Pedido &p : lista())
            r << p.cmd;
        return r;
    }
    // Forgets the recorded commands only; the scripted fields, the errors and the pending answer
    // stay as the test set them.
    void limpa()
    {
        std::lock_guard l(m);
        pedidos.clear();
    }
};

// The bench each port test runs on. Members are destroyed in reverse order, so the component goes
// before the fake port and the temporary directory it works with.
struct Bancada
{
    QTemporaryDir dir;
    FakeFiscalPrinter fake{std::make_unique<FakeNCR>()};
    Impressora imp;
    TVURiECF ecf;
    ScriptedDialogs dialogs;

    Bancada()
    {
        // The directory, the port name and the handler are all in place before Ativar, because
        // activation already exchanges commands with the printer.
        Paths::setProgramDir(dir.path());
        PortNames::setMapping(QStringLiteral("COM7"), fake.slavePath());
        RegistrarDriverNCR();
        fake.setHandler([this](const FakeFrame &f) { return imp.responde(f); });
        // The driver has to be registered before its model is chosen, and driver() can be used
        // only after this call.
        ecf.setModelo(TVURiECFModelo::ecfNCR);
        ecf.setPorta(QStringLiteral("COM7"));
        ecf.Device().Serial().setModemLines(fake.modemLines());
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        // Without retries a refused or silent command surfaces as an exception that the test can
        // catch.
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        // Short pauses and a limit of 3 keep the busy tests fast; the busy test counts on that
        // limit.
        driver()->PausaOcupadoMs = 20;
        driver()->LimiteOcupado = 3;
        driver()->PausaAntesDoPollMs = 0;
        ecf.Ativar();
        // Drops the activation's commands from the record. The fake port's own frames() still has
        // them, which the sequence test relies on.
        imp.limpa();
    }
    // Closing may throw, and an exception leaving a destructor would end the test program. The
    // port names and the program directory are global, so they are put back even when closing
    // fails.
    ~Bancada()
    {
        try {
            ecf.Desativar();
        } catch (...) {
        }
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    TVURiECFNCR *driver() { return static_cast<TVURiECFNCR *>(ecf.ECF()); }
};

} // namespace

TEST(NCRProtocolo, Pacotes)
{
    TVURiECFNCRComando c;
    c.setComando("63");
    // The bytes are 1, the sequence, the command, the parameter length, the parameters and a
    // checksum. Here 2 + 63 + 0 gives 65; the leading 1 is not added in.
    EXPECT_EQ(c.PacoteEnvio(), B({1, 2, 63, 0, 65}));
    c.setComando("220");
    c.AddParam("02");
    c.AddParam("");
    // Sum of 3, 220, 4, '0', '2', '\', '\' = 509 -> 253.
    EXPECT_EQ(c.PacoteEnvio(), B({1, 3, 220, 4, 48, 50, 92, 92, 253}));
    // The sequence goes from 255 to 1 and skips 0.
    c.setSeq(255);
    c.setComando("63");
    EXPECT_EQ(c.Seq(), 1);
    c.setComando("233");
    // Each parameter is followed by a backslash, so 255 characters take 256 bytes, one more than
    // the length byte can express. With 254 the total is 255, which still fits; its size also
    // shows that setComando dropped the earlier parameter.
    c.AddParam(QByteArray(255, 'x'));
    EXPECT_THROW(c.PacoteEnvio(), EVURiECFCMDInvalido);
    c.setComando("233");
    c.AddParam(QByteArray(254, 'x'));
    EXPECT_EQ(c.PacoteEnvio().size(), 5 + 255);
}

TEST(NCRProtocolo, RespostasSaoCortadasPorCampos)
{
    TVURiECFNCRResposta r;
    // Command 12 has widths 6, 6 and 1. What remains after the last field is ignored.
    r.setResposta(FakeNCR::resposta(9, 12, "170326101500" "1" "SOBRA"));
    EXPECT_EQ(r.Seq(), 9);
    EXPECT_EQ(r.Params(), (QList<QByteArray>{"170326", "101500", "1"}));
    r.setResposta(FakeNCR::can(12, 15));
    EXPECT_EQ(r.Retorno(), B({12, 15}));
    EXPECT_EQ(r.DescRetorno(), QStringLiteral("O comando enviado não pode ser executado pois o ECF está em repouso."));
    QByteArray ruim = FakeNCR::resposta(9, 12, "170326101500" "1");
    // Raising the last byte by one spoils the checksum and leaves the data intact, so only the
    // checksum check can refuse it.
    ruim[ruim.size() - 1] = char(ruim.at(ruim.size() - 1) + 1);
    try {
        r.setResposta(ruim);
        ADD_FAILURE();
    } catch (const EVURiECFErro &e) {
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("Resposta inválida. CheckSum da Resposta não está correto.")));
    }
    EXPECT_THROW(r.setResposta("\x06xxxx"), EVURiECFErro);
    // No widths are known for command 99, so its data yields no fields rather than an error.
    r.setResposta(FakeNCR::resposta(1, 99, "ABC"));
    EXPECT_TRUE(r.Params().isEmpty());
}

TEST(NCRProtocolo, TextosDeErroPorCodigo)
{
    // Pins the size of the table, so an entry lost or added by accident shows up here.
    EXPECT_EQ(TVURiECFNCRResposta::TamanhoTabela(), 310);
    // Group 1 gives one text for details 1 and 99, while in group 7 the detail matters: 1 and 12
    // differ and 8 has no text. Unknown pairs yield an empty string.
    struct Caso
    {
        int g, d;
        const char *texto;
    } casos[] = {
        {1, 1, "Tamanho do parâmetro menor que o mínimo permitido."},
        {1, 99, "Tamanho do parâmetro menor que o mínimo permitido."},
        {2, 0, "Tamanho do parâmetro maior que o máximo permitido."},
        {4, 7, "Falta parâmetro."},
        {6, 255, "Caractere inválido no parâmetro."},
        {7, 1, "Ocorreu erro no envio do pacote de comando."},
        {7, 12, "A porta serial não foi iniciada."},
        {12, 15, "O comando enviado não pode ser executado pois o ECF está em repouso."},
        {31, 18, "Tamanho da linha adicional inválido."},
        {32, 1, "Velocidade da porta serial inválida."},
        {7, 8, ""},
        {32, 2, ""},
        {200, 1, ""},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.g).arg(c.d).toStdString());
        EXPECT_EQ(TVURiECFNCRResposta::Texto(c.g, c.d), QString::fromUtf8(c.texto));
    }
}

TEST(NCRProtocolo, NumerosComVirgulaQualquerQueSejaALocale)
{
    // The default locale belongs to the whole process, so it is saved here and restored at the
    // end. The US locale is chosen because its decimal point would show through if Num followed
    // it.
    const QLocale antes;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(TVURiECFNCR::Num(1.5), QByteArray("1,5"));
    EXPECT_EQ(TVURiECFNCR::Num(10), QByteArray("10"));
    EXPECT_EQ(TVURiECFNCR::Num(0.335), QByteArray("0,335"));
    EXPECT_EQ(TVURiECFNCR::Num(1234.56), QByteArray("1234,56"));
    QLocale::setDefault(antes);
}

TEST(NCRNaPorta, AtivacaoSincronizaELeOsRecursos)
{
    Bancada b;
    EXPECT_TRUE(b.ecf.Ativo());
    EXPECT_TRUE(b.driver()->ImprimeChequeDisponivel());
    EXPECT_TRUE(b.driver()->LeituraCMC7Disponivel());
    // The sequence follows the printer's: SYN answered 40, the first command carried 41.
    int primeiro = -1;
    for (const FakeFrame &f : b.fake.frames())
        if (f.comando == "63" && primeiro < 0)
            primeiro = f.seq;
    EXPECT_EQ(primeiro, 41);
    EXPECT_EQ(b.ecf.NumVersao(), QStringLiteral("01.02.03"));
    EXPECT_EQ(b.ecf.CNPJ(), QStringLiteral("12345678000199"));
    b.ecf.Desativar();
    // The same printer now answers 1 to command 63. Activation must fail with the intervention
    // text and leave the component inactive.
    b.imp.fixos["63"] = {"1"};
    try {
        b.ecf.Ativar();
        ADD_FAILURE();
    } catch (const EVURiECFNaoInicializado &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Erro inicializando a impressora NCR 7167/7197")));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("intervenção")));
    }
    EXPECT_FALSE(b.ecf.Ativo());
}

TEST(NCRNaPorta, Estado)
{
    Bancada b;
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    // With 04 in the first field the second one decides: 02 is a sale and 05 is payment.
    b.imp.fixos["64"] = {"04", "02"};
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estVenda);
    b.imp.fixos["64"] = {"04", "05"};
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estPagamento);
    b.imp.fixos["64"] = {"14", "00"};
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estRelatorio);
    b.imp.fixos["64"] = {"09", "00"};
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estNaoFiscal);
    // Command 64 still says 09 here, so the need for a Z reduction is shown to win over the open
    // document.
    b.imp.fixos["65"] = {"9", "170326"};
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estRequerZ);
    b.imp.fixos["65"] = {"1", "000000"};
    b.imp.fixos["60"] = {"0", "000000"};
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estRequerX);
    // The last movement is of the 15th and the clock shows the 16th. At 01:59 the day is still
    // blocked, and at 02:01 an X reading is asked for, so the limit lies between the two times.
    b.imp.fixos["60"] = {"0", "150324"};
    b.imp.fixos["12"] = {"160324", "015900", "0"};
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estBloqueada);
    b.imp.fixos["12"] = {"160324", "020100", "1"};
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estRequerX);
    EXPECT_TRUE(b.ecf.HorarioVerao());
    EXPECT_EQ(b.ecf.DataHora(), QDateTime(QDate(2024, 3, 16), QTime(2, 1)));
}

TEST(NCRNaPorta, CupomInteiro)
{
    Bancada b;
    // Loads the rates beforehand, so that their look-ups do not mix with the coupon's commands.
    b.ecf.Aliquotas();
    b.imp.limpa();
    b.ecf.AbreCupom(QStringLiteral("123.456.789-09"), QStringLiteral("JOSE"), QStringLiteral("RUA A, 1"));
    // 3 x 0.335 is 1.005, and the 10% discount reaches the printer as the amount 0,1, not as a
    // percentage.
    b.ecf.VendeItem(QStringLiteral("7891"), QStringLiteral("ARROZ"), QStringLiteral("T01"), 3, 0.335, 10,
                    QStringLiteral("UN"), QStringLiteral("%"), QStringLiteral("D"));
    b.ecf.VendeItem(QStringLiteral("7892"), QStringLiteral("FEIJAO"), QStringLiteral("F"), 1.5, 2, 0.5,
                    QStringLiteral("KG"), QStringLiteral("$"), QStringLiteral("A"));
    b.ecf.CancelaItemVendido(2);
    b.ecf.SubtotalizaCupom(-1.25);
    b.ecf.EfetuaPagamento(QStringLiteral("02"), 10, "TROCO");
    b.ecf.FechaCupom("L1\nL2\nL3");
    // The order is part of the check: the consumer's data, given when the coupon was opened, is
    // expected only after the payment and before the message lines.
    const QList<Pedido> esperado = {
        {"21", {"4"}},
        {"30", {"7891", "ARROZ", "3", "UN", "0,335", "1", "1", "18,00"}},
        {"31", {"0", "0,1"}},
        {"30", {"7892", "FEIJAO", "1,5", "KG", "2", "3", "3", "0,00"}},
        {"33", {"0", "0,5"}},
        {"35", {"2"}},
        {"38", {"1,25"}},
        {"36", {}},
        {"42", {"02", "1", "10", "TROCO"}},
        {"207", {"123.456.789-09", "JOSE", "RUA A, 1", ""}},
        // Every line of the observation reaches the printer, two per command.
        {"233", {"L1", "L2"}},
        {"233", {"L3"}},
        {"22", {}},
    };
    EXPECT_EQ(b.imp.lista(), esperado);
}

TEST(NCRNaPorta, CancelamentoNaoFiscalERelatorios)
{
    Bancada b;
    b.imp.fixos["224"] = {"0001", "0000", "0001"};
    b.imp.fixos["225"] = {"01", "00", "2", "02", ""};
    b.ecf.CancelaCupom();
    b.ecf.AbreCupomVinculado(QStringLiteral("1"), QStringLiteral("02"), 5);
    // The refused form still reads 224 and 225, but no second 210 is sent.
    EXPECT_THROW(b.ecf.AbreCupomVinculado(QStringLiteral("1"), QStringLiteral("09"), 5), EVURiECFErro);
    b.ecf.LinhaCupomVinculado("VIA");
    b.ecf.FechaRelatorio();
    b.imp.erros["22"] = {12, 15};
    b.ecf.FechaRelatorio(); // at rest: nothing to close
    b.imp.erros.clear();
    b.ecf.AbreRelatorioGerencial(1);
    // 50 characters exceed the 48 columns, so two 204 commands are expected, the first with 48
    // characters.
    b.ecf.LinhaRelatorioGerencial(QByteArray(50, 'a'), 0);
    b.ecf.LeituraX();
    b.ecf.ReducaoZ();
    b.ecf.PulaLinhas(0);
    b.ecf.AbreGaveta();
    QList<QByteArray> c = b.imp.cmds();
    // The first six commands belong to the cancellation: the linked receipt is reversed with 211
    // and closed with 22 before 37 cancels the coupon.
    EXPECT_EQ(c, (QList<QByteArray>{"68", "224", "225", "211", "22", "37", "224", "225", "210", "224", "225", "204",
                                    "22", "22", "28", "204", "204", "19", "17", "205", "206"}));
    EXPECT_EQ(b.imp.primeiro("211"), (Pedido{"211", {"01", "1", "0"}}));
    EXPECT_EQ(b.imp.primeiro("210"), (Pedido{"210", {"01", "1", "0"}}));
    EXPECT_EQ(b.imp.lista().at(15), (Pedido{"204", {QByteArray(48, 'a')}}));
    EXPECT_EQ(b.imp.primeiro("205"), (Pedido{"205", {QByteArray::number(b.ecf.ECF()->LinhasEntreCupons)}}));
    b.imp.fixos["68"] = {"0"};
    EXPECT_THROW(b.ecf.CancelaCupom(), EVURiECFErro);

    b.imp.limpa();
    b.ecf.Sangria(10, {}, QStringLiteral("SANGRIA"), QStringLiteral("DINHEIRO"));
    QList<QByteArray> s = b.imp.cmds();
    // Whatever was looked up before 21 is skipped; the check starts at the opening of the
    // document.
    EXPECT_EQ(s.mid(s.indexOf("21")), (QList<QByteArray>{"21", "201", "36", "42", "22"}));
    EXPECT_EQ(b.imp.lista().at(s.indexOf("201")), (Pedido{"201", {"01", "", "10"}}));
}

TEST(NCRNaPorta, TabelasTotaisEProgramacao)
{
    Bancada b;
    TVURiECFAliquotas *a = b.ecf.Aliquotas();
    ASSERT_EQ(a->Count(), 2);
    EXPECT_DOUBLE_EQ((*a)[0]->Aliquota, 18);
    // The rate's register holds cents: 5678 is 56.78.
    EXPECT_DOUBLE_EQ((*a)[0]->Total, 56.78);
    EXPECT_EQ(b.imp.lista().at(2), (Pedido{"72", {"1", "18"}}));
    EXPECT_DOUBLE_EQ(b.ecf.VendaBruta(), 300);
    EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000123"));
    EXPECT_EQ(b.ecf.NumCRZ(), QStringLiteral("000042"));
    // Error 12/15, the printer at rest, counts as a subtotal of zero, while another error such as
    // 3/1 must reach the caller.
    b.imp.erros["70"] = {12, 15};
    EXPECT_DOUBLE_EQ(b.ecf.Subtotal(), 0);
    b.imp.erros["70"] = {3, 1};
    EXPECT_THROW(b.ecf.Subtotal(), EVURiECFSemResposta);
    b.imp.erros.clear();

    TVURiECFFormasPagamento *fp = b.ecf.FormasPagamento();
    ASSERT_EQ(fp->Count(), 2);
    EXPECT_EQ((*fp)[0]->Descricao, QStringLiteral("DINHEIRO"));
    b.imp.limpa();
    QString desc = QStringLiteral("CHEQUE");
    // "02" and "03" are loaded: a free position is 4, and a taken one is refused.
    b.ecf.ProgramaFormaPagamento(desc, true, QStringLiteral("0"));
    EXPECT_EQ(b.imp.lista().value(0), (Pedido{"109", {"4", "1", "CHEQUE"}}));
    EXPECT_THROW(b.ecf.ProgramaFormaPagamento(desc, true, QStringLiteral("3")), EVURiECFErro);
    // Position 4 was free a moment ago and is refused now, so the driver must have noted the form
    // it has just programmed.
    EXPECT_THROW(b.ecf.ProgramaFormaPagamento(desc, true, QStringLiteral("4")), EVURiECFErro);
    b.ecf.ProgramaFormaPagamento(desc, false, QStringLiteral("5"));
    EXPECT_EQ(b.imp.lista().value(1), (Pedido{"109", {"5", "0", "CHEQUE"}}));

    b.imp.limpa();
    b.ecf.LeituraMemoriaFiscal(1, 10, true);
    b.ecf.LeituraMemoriaFiscal(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 17), QTime()));
    EXPECT_EQ(b.imp.lista(), (QList<Pedido>{{"24", {"1", "10"}}, {"25", {"010326", "170326"}}}));
    EXPECT_EQ(b.ecf.LeituraCMC7(), QByteArray("<12345678<0123456789>123456789012:"));
}

TEST(NCRNaPorta, OcupadoNakSilencioECan)
{
    Bancada b;
    FakeReply dc1;
    dc1.semAck = true;
    dc1.corpo = QByteArray(1, '\x11');
    // Busy once at the packet and once at the poll: both waited for.
    b.fake.once("206", dc1);
    b.fake.once("\x05", dc1);
    b.ecf.AbreGaveta();
    EXPECT_EQ(b.imp.cmds(), QList<QByteArray>{"206"});
    // Busy for ever: bounded (LimiteOcupado 3: the fourth busy answer ends it).
    for (int i = 0; i < 4; ++i)
        b.fake.once("206", dc1);
    // The clock proves that the driver gives up by itself instead of waiting on a printer that
    // stays busy.
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(b.ecf.AbreGaveta(), EVURiECFSemResposta);
    EXPECT_LT(t.elapsed(), 3000);
    for (int i = 0; i < 4; ++i)
        b.fake.once("\x05", dc1);
    EXPECT_THROW(b.ecf.AbreGaveta(), EVURiECFSemResposta);
    // An ordinary command must still work after both failures.
    b.ecf.AbreGaveta();

    b.fake.once("206", FakeReply::Nak());
    try {
        b.ecf.AbreGaveta();
        ADD_FAILURE();
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Impressora NCR 7167/7197 não reconheceu o Comando\r\n (NAK)"));
    }
    b.fake.once("206", FakeReply::Silencio());
    t.restart();
    EXPECT_THROW(b.ecf.AbreGaveta(), EVURiECFSemResposta);
    EXPECT_LT(t.elapsed(), 3500);
    // 99/99 has no text in the table, so the message ends after the dash; both codes are padded to
    // three digits.
    b.imp.erros["206"] = {99, 99};
    try {
        b.ecf.AbreGaveta();
        ADD_FAILURE();
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro retornado pela Impressora: NCR 7167/7197\n\nErro: 099/099 - "));
    }
}
