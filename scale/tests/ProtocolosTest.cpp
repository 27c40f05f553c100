// One table per model: reply bytes and the weight or weight code they must give, under the C
// locale and under pt-BR. Rows of a table run in order on one model object, so a state that
// outlives a reply (the divisor of Toledo and Magellan) shows.
#include "ScaleTestUtil.h"

#include "testing/ScriptedTransport.h"

#include <vector>

namespace {

// One row of a reply table. The replies are written as raw bytes, framing included, because how
// each parser finds its field inside the frame is part of what is tested.
struct Caso
{
    // Goes into the failure trace, so it should say what is special about the reply.
    const char *nome;
    QByteArray resposta;
    // Kilograms when positive. The codes are -1 unstable pan, -2 negative, -9 damaged or
    // unreadable field and -10 overload, while 0 means that the reply holds no weight. Models
    // differ on whether an empty field is 0 or -9, so take the value from the model's own table.
    double peso;
};

// Feeds the replies straight to the parser, with no port and no wait. Each call builds its own
// object, so a divisor or a field position can pass from row to row but not from one call to the
// next. A row that depends on the state left by another must therefore stay in the same table,
// below it.
void conferir(TVURiBALModelo modelo, const std::vector<Caso> &casos, int posIni = -1, int posFim = -1)
{
    TVURiBAL bal;
    // A negative value means not given: the setter is skipped and the object keeps the position it
    // was built with, which the balNenhum table relies on.
    if (posIni >= 0)
        bal.setPosIni(posIni);
    // This value acts as a length, not as the last position: with 7 and 9 the field covers
    // characters 7 to 15, since 7 + 9 - 1 = 15.
    if (posFim >= 0)
        bal.setPosFim(posFim);
    bal.setModelo(modelo);
    for (const Caso &c : casos) {
        // The reply is printed in hex because STX, ETX and the high-bit digits of Saturno would
        // not be readable in a failure message.
        SCOPED_TRACE(std::string(c.nome) + " [" + c.resposta.toHex(' ').toStdString() + "]");
        // A mismatch does not stop the loop. When a row that sets a divisor fails, the rows after
        // it may fail for the same reason, so read the first failure first.
        EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso(c.resposta), c.peso);
    }
}

// The control characters are separate constants because a hex escape in a C++ literal takes in the
// hex digits that follow it: "\x02" written together with "01250" would be read as one oversized
// escape. Being QByteArray, they also make + join bytes where two literals could not be added.
const QByteArray STX("\x02");
const QByteArray ETX("\x03");
const QByteArray SOH("\x01");
const QByteArray CR("\r");
const QByteArray LF("\n");

} // namespace

// Runs each TEST_P below once per locale. Rows with a point and rows with a comma expect the same
// weight, so a conversion that followed the decimal separator of the locale would fail in one of
// the runs.
class Protocolos : public EmCadaLocale
{
};
SCALE_EM_CADA_LOCALE(Protocolos);

// An integer is taken as grams, 1250 / 1000 = 1.25, while a number with a separator is already in
// kilograms. An empty reply gives 0, but a field of blanks, or one that starts beyond the end of a
// reply that did arrive, gives -9.
TEST_P(Protocolos, Generica)
{
    conferir(TVURiBALModelo::balGenerica,
             {
                 {"inteiro em gramas", "1250", 1.25},
                 {"ponto", "1.250", 1.25},
                 {"virgula", "1,250", 1.25},
                 {"zero a esquerda", "0500", 0.5},
                 {"brancos em volta", "  1250  ", 1.25},
                 {"instavel", "I", -1},
                 {"negativo", "N", -2},
                 {"sobrecarga", "SOBRE", -10},
                 {"outra letra", "X", 0},
                 {"resposta vazia", "", 0},
                 {"campo so de brancos", "          ", -9},
                 // A weight is digits with one separator: anything else that starts as a number is
                 // a damaged reply, never a billion kilograms.
                 {"expoente", "+1E9", -9},
                 {"dois separadores", "1.2.50", -9},
                 {"sinal no meio", "12-50", -9},
                 {"digitos demais", "1234567890", -9},
             },
             1, 10);
    // Characters 7 to 15: the N before and the S after the field would turn it into a code.
    conferir(TVURiBALModelo::balGenerica,
             {
                 {"caracteres 7 a 15", "xxxxxN  1.25000Szz", 1.25},
                 {"campo alem do fim", "12", -9},
             },
             7, 9);
    // With this model and no positions set there is no field to read, so even the letter N gives 0
    // and not the negative code.
    conferir(TVURiBALModelo::balNenhum, {{"sem posicoes", "1250", 0}, {"sem posicoes, letra", "N", 0}});
}

// The field lies between STX and ETX and is cut at six characters: 001250000000 becomes 001250,
// which is 1.25. An empty field is 0 here, while the same two bytes give -9 for Toledo.
TEST_P(Protocolos, Filizola)
{
    conferir(TVURiBALModelo::balFilizola, {
                                              {"STX 01250 ETX", STX + "01250" + ETX, 1.25},
                                              {"ponto", STX + "1.250" + ETX, 1.25},
                                              {"brancos em volta", STX + " 1250 " + ETX, 1.25},
                                              {"campo longo: seis primeiros", STX + "001250000000" + ETX, 1.25},
                                              {"instavel", STX + "I" + ETX, -1},
                                              {"negativo", STX + "N" + ETX, -2},
                                              {"sobrecarga", STX + "S" + ETX, -10},
                                              {"campo vazio", STX + ETX, 0},
                                              {"resposta vazia", "", 0},
                                          });
}

// Three reply forms share one parser, and the status of form A chooses the divisor. '0' is 0x30
// and '8' is 0x38, so they differ in bit 3: clear gives 1250 / 1000 = 1.25, set gives 1250 / 100 =
// 12.5. The rows with the bit set come just before a B or C reply to prove that the divisor
// returns to 1000; reordering them would lose that check.
TEST_P(Protocolos, Toledo)
{
    // Protocol A: STX at 1, weight at 3..8, status at 9, CR at 22 (a + 21).
    auto protA = [](char status, const char *peso = "001250") {
        // The lengths place the fields: 1 + 1 + 6 characters put the status at 9, and twelve zeros
        // fill 10 to 21 so that CR lands at 22. A weight that is not six characters long would
        // shift the status and the CR.
        return STX + "X" + peso + QByteArray(1, status) + QByteArray(12, '0') + CR;
    };
    conferir(TVURiBALModelo::balToledo, {
                                            {"A, bit do divisor limpo", protA('0'), 1.25},
                                            {"A, bit do divisor ligado", protA('8'), 12.5},
                                            {"A, bit limpo de novo", protA('0'), 1.25},
                                            {"A com bit, depois B inteiro", protA('8'), 12.5},
                                            {"B inteiro: divisor 1000", STX + "01250" + ETX, 1.25},
                                            {"A com bit, depois C inteiro", protA('8'), 12.5},
                                            {"C inteiro: divisor 1000", STX + "1250" + CR, 1.25},
                                            {"B", STX + " 1.250" + ETX, 1.25},
                                            {"C", STX + "1,250" + CR, 1.25},
                                            {"C sem CR", STX + "1250", 1.25},
                                            {"ultimo STX conta", STX + "9999" + ETX + STX + "1250" + ETX, 1.25},
                                            {"instavel", STX + "I" + ETX, -1},
                                            {"negativo", STX + "N" + ETX, -2},
                                            {"sobrecarga", STX + "S" + ETX, -10},
                                            {"resposta vazia", "", 0},
                                            {"campo vazio", STX + ETX, -9},
                                        });
}

// The weight is taken from the second line, so a good frame on its own gives 0. The status letter
// is accepted in both cases for x and s: x is a weight, r is negative and s is overload. A line of
// 15 characters, or one without STX among its first two, gives 0.
TEST_P(Protocolos, Toledo2090)
{
    // Status at 3, weight at 5..11; 16 characters in thousandths, 17 in hundredths.
    auto l16 = [](char st, const char *peso = "0012500") { return STX + "0" + st + "0" + peso + "00000"; };
    // One digit fewer in the weight and one zero more at the end: 0001250 / 100 = 12.5, the same
    // weight that the 16-character line writes as 0012500 / 1000. Reading one length with the
    // divisor of the other would be wrong by a factor of ten.
    auto l17 = [](char st) { return STX + "0" + st + "0" + "0001250" + "000000"; };
    conferir(TVURiBALModelo::balToledo2090, {
                                                {"16, x, CR LF", "P" + CR + LF + l16('x') + CR + LF, 12.5},
                                                {"16, x, CR", "P" + CR + l16('x') + CR, 12.5},
                                                {"16, x, LF", "P" + LF + l16('x'), 12.5},
                                                {"16, X maiusculo", "P\r\n" + l16('X') + CR, 12.5},
                                                {"brancos em volta", "P\r\n" + l16('x', " 012500") + CR, 12.5},
                                                {"16, r", "P\r\n" + l16('r') + CR, -2},
                                                {"16, s", "P\r\n" + l16('s') + CR, -10},
                                                {"16, S", "P\r\n" + l16('S') + CR, -10},
                                                {"17, x", "P\r\n" + l17('x') + CR, 12.5},
                                                {"17, r", "P\r\n" + l17('r') + CR, -2},
                                                {"17, s", "P\r\n" + l17('s') + CR, -10},
                                                {"STX como segundo", "P\r\n0" + STX + "x00012500" + "00000\r", 12.5},
                                                {"uma linha so", l16('x') + CR, 0},
                                                {"15 caracteres", "P\r\n" + l16('x').left(15) + CR, 0},
                                                {"sem STX", "P\r\n00x00012500000000\r", 0},
                                                {"campo vazio", "P\r\n" + l16('x', "       ") + CR, 0},
                                                {"campo nao numerico", "P\r\n" + l16('x', "ABCDEFG") + CR, 0},
                                                {"resposta vazia", "", 0},
                                            });
}

// The grave accent marks where the six digits begin, and a reply without it gives 0. The last
// digit is tenths, so 001250 is 1250 / 10 = 125.0 and 000505 is 50.5.
TEST_P(Protocolos, Toledo2180)
{
    conferir(TVURiBALModelo::balToledo2180, {
                                                {"001250: uma casa decimal", "`001250", 125.0},
                                                {"com moldura", STX + "`000505" + CR, 50.5},
                                                {"sem acento grave", "001250", 0},
                                                {"campo nao numerico", "`ABCDEF", 0},
                                                {"resposta vazia", "", 0},
                                            });
}

TEST_P(Protocolos, LucasTec)
{
    conferir(TVURiBALModelo::balLucasTec,
             {
                 {"liquido", STX + "LIQ 1.250 kg L TAR 0.100 kg T BRU 1.350 kg B ", 1.25},
                 {"rotulos em qualquer caixa", STX + "LIQ 1.250 KG L TAR 0.100 Kg t BRU 1.350 kg B ", 1.25},
                 {"sem liquido: bruto", STX + "LIQ 0.000 kg L TAR 0.000 kg T BRU 1.350 kg B ", 1.35},
                 {"tara acima do bruto", STX + "LIQ 0.000 kg L TAR 2.000 kg T BRU 1.350 kg B ", -2},
                 {"sem \"kg B \"", STX + "LIQ 1.250 kg L TAR 0.100 kg T BRU 1.350 kg B", 0},
                 {"so o status", STX + "I", 0},
                 {"resposta vazia", "", 0},
             });
}

TEST_P(Protocolos, Magna)
{
    conferir(TVURiBALModelo::balMagna, {
                                           {"ate o k", " 01.250kg\r\n", 1.25},
                                           {"sem k: ate o penultimo", " 01.250\r\n", 1.25},
                                           {"campo longo", " 00125000000kg\r\n", 1.25},
                                           {"negativo", " N kg\r\n", -2},
                                           {"instavel nao conta", " I kg\r\n", 0},
                                           {"sem LF", " 01.250kg", 0},
                                           {"resposta vazia", "", 0},
                                       });
}

// Seven characters after STX. Without a separator they are hundredths, 0000125 / 100 = 1.25, and
// with one they are already kilograms, 12.50. STX with nothing after it is a damaged reply, -9,
// unlike an empty reply, which is 0.
TEST_P(Protocolos, Digitron)
{
    conferir(TVURiBALModelo::balDigitron, {
                                              {"centesimos", STX + "0000125" + ETX, 1.25},
                                              {"decimal", STX + "  12.50" + ETX, 12.5},
                                              {"instavel", STX + "I" + ETX, -1},
                                              {"negativo", STX + "N" + ETX, -2},
                                              {"sobrecarga", STX + "S" + ETX, -10},
                                              {"campo vazio", STX + "       " + ETX, -9},
                                              {"so o STX", STX, -9},
                                              {"resposta vazia", "", 0},
                                          });
}

// The length tells the two forms apart. The long one built here has 1 + 1 + 6 + 1 + 12 = 21
// characters, the first length above 20. Its status chooses the divisor as in Toledo form A, 100
// for '8' and 1000 for '0', and a short reply that follows a set bit must go back to 1000.
TEST_P(Protocolos, Magellan)
{
    // Long form: status at 9, weight at 3..8, more than 20 characters.
    auto longa = [](char status) { return STX + "X" + "001250" + QByteArray(1, status) + QByteArray(12, '0'); };
    conferir(TVURiBALModelo::balMagellan, {
                                              {"curta, ponto", STX + "1.250" + ETX, 1.25},
                                              {"curta, virgula fica", STX + "1,250" + ETX, 1.25},
                                              {"brancos em volta", STX + " 1.250 " + ETX, 1.25},
                                              {"curta, ate o CR", STX + "1250" + CR, 1.25},
                                              {"curta, ate o fim", STX + "01250", 1.25},
                                              {"longa, bit limpo", longa('0'), 1.25},
                                              {"longa, bit ligado", longa('8'), 12.5},
                                              {"longa, bit limpo de novo", longa('0'), 1.25},
                                              {"longa com bit, depois curta", longa('8'), 12.5},
                                              {"curta inteira: divisor 1000", STX + "01250" + ETX, 1.25},
                                              {"instavel", STX + "I" + ETX, -1},
                                              {"sobrecarga", STX + "S" + ETX, -10},
                                              {"campo vazio", STX + ETX, 0},
                                              {"resposta vazia", "", 0},
                                          });
}

TEST_P(Protocolos, UranoPOP)
{
    conferir(TVURiBALModelo::balUranoPOP, {
                                              {"PESO L: 01.250kg", "PESO L: 01.250kg", 1.25},
                                              {"com moldura", STX + "PESO L: 01.250kg" + CR, 1.25},
                                              {"virgula", "PESO L: 01,250kg", 1.25},
                                              {"brancos em volta", "PESO L:  1.250kg", 1.25},
                                              {"instavel", "I", -1},
                                              {"negativo", "N", -2},
                                              {"S nao conta", "S", 0},
                                              {"campo vazio", "PESO L:kg", 0},
                                              {"resposta vazia", "", 0},
                                          });
}

// The state is found by position: a blank two characters before PESO means unstable, and a minus
// right after the colon means negative. The N of N0 must not be taken for the negative code, so
// that reply still gives 1.25. A reply cut before the final g gives 0.
TEST_P(Protocolos, Urano)
{
    conferir(TVURiBALModelo::balUrano, {
                                           {"PESO no inicio", "PESO L: 01.250kg", 1.25},
                                           {"branco dois antes de PESO", "  PESO L: 01.250kg", -1},
                                           {"sinal", "PESO L:-01.250kg", -2},
                                           {"N0 sem dois-pontos", "N0 1.250kg", 1.25},
                                           {"so a letra", "I", -1},
                                           {"outra letra", "X", 0},
                                           {"sem g", "PESO L: 01.250", 0},
                                           {"resposta vazia", "", 0},
                                       });
}

TEST_P(Protocolos, Lider)
{
    conferir(TVURiBALModelo::balLider,
             {
                 {"SOH 1.250E STX", SOH + "1.250E" + STX, 1.25},
                 {"brancos viram zeros", SOH + "  1.250E" + STX, 1.25},
                 {"ultimo quadro completo", SOH + "1.250E" + STX + SOH + "2.000E" + STX + SOH + "3.0", 2.0},
                 {"instavel", SOH + "1.250I" + STX, -1},
                 {"outro status", SOH + "1.250X" + STX, 0},
                 {"lixo", "abc", 0},
                 {"resposta vazia", "", 0},
             });
}

TEST_P(Protocolos, RinnertEMuller)
{
    // Replies that both models must read alike. With ETX the separator is honoured, so +1,25 is
    // 1.25 kg. What they do without ETX is tested apart, in the calls below.
    const std::vector<Caso> comuns = {
        {"com ETX", "+01.250" + ETX, 1.25},
        {"com moldura e ETX", STX + "+001.250" + ETX, 1.25},
        {"virgula", "+1,25" + ETX, 1.25},
        {"brancos em volta", "+ 1.250" + ETX, 1.25},
        {"instavel", "I" + ETX, -1},
        {"negativo", " N" + ETX, -2},
        {"so o sinal", "+", 0},
        {"resposta vazia", "", 0},
    };
    conferir(TVURiBALModelo::balRinnert, comuns);
    conferir(TVURiBALModelo::balRinnert, {{"sem ETX", "+01.250", 1.25}, {"sem ETX, sobrecarga", "S", -10}});
    conferir(TVURiBALModelo::balMuller, comuns);
    // Without ETX only the digits count, in grams as the weight conversion reads them.
    conferir(TVURiBALModelo::balMuller, {{"sem ETX", "+01.250", 1.25}, {"sem ETX, inteiro", "+01250", 1.25}});
}

// A final E or O ends the weight in either case, and it may be absent. The O in NO is that ending,
// so the N before it still gives the negative code. An E with nothing before it gives 0.
TEST_P(Protocolos, Saturno)
{
    // The ending letter is joined later with +, not written in this literal, because E is a hex
    // digit and would become part of the escape \xB0.
    const QByteArray digitos("\xB1\x2E\xB2\xB5\xB0"); // 1.250 with the high bit on the digits
    conferir(TVURiBALModelo::balSaturno, {
                                             {"B1 2E B2 B5 B0 E", digitos + "E", 1.25},
                                             {"e minusculo", digitos + "e", 1.25},
                                             {"O", digitos + "O" + CR, 1.25},
                                             {"brancos em volta", " " + digitos + " E", 1.25},
                                             {"sem E nem O", "1,250", 1.25},
                                             {"instavel", "I", -1},
                                             {"negativo", "NO", -2},
                                             {"sobrecarga", "S", -10},
                                             {"nada antes do E", "E", 0},
                                             {"resposta vazia", "", 0},
                                         });
}

// The digits arrive last first: 052.1 read backwards is 1.250. The first character is framing and
// is skipped, whether it is X or STX. A field of blanks gives -9.
TEST_P(Protocolos, AFTS)
{
    conferir(TVURiBALModelo::balAFTS, {
                                          {"052.1 de tras para frente", "X052.1" + CR, 1.25},
                                          {"virgula", STX + "052,1", 1.25},
                                          {"brancos em volta", "X 052.1 ", 1.25},
                                          {"instavel", STX + "I", -1},
                                          {"campo vazio", STX + "       " + CR, -9},
                                          {"resposta vazia", "", 0},
                                      });
}

// Libratek reads its status in the read itself, so its table goes through LeSerial over an
// in-memory line.
TEST_P(Protocolos, Libratek)
{
    // The first two letters decide. OL covers two states and the sign separates them: with a minus
    // it is -2, otherwise -10. An unknown code gives 0, but ST promises a weight, so ST with
    // letters in the field or with nothing after it is -9.
    const Caso casos[] = {
        {"ST", "ST,GS,+0001.250kg\r\n", 1.25},
        {"OL com -", "OL,GS,-0000.000kg\r\n", -2},
        {"OL sem -", "OL,GS,+9999.999kg\r\n", -10},
        {"US", "US,GS,+0001.250kg\r\n", -1},
        {"outro", "XX,GS,+0001.250kg\r\n", 0},
        {"ST nao numerico", "ST,GS,+ABCD.EFGkg\r\n", -9},
        {"ST curto", "ST", -9},
    };
    // One object serves the whole table, so a result left over from the row before would show: XX
    // comes right after US and must give 0, not -1.
    TVURiBAL bal;
    bal.setModelo(TVURiBALModelo::balLibratek);
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        abrirComResposta(bal, c.resposta);
        // Called below LePeso, so the result is not returned here but read back through
        // UltimoPesoLido and UltimaResposta.
        bal.BAL().LeSerial(500);
        EXPECT_DOUBLE_EQ(bal.UltimoPesoLido(), c.peso);
        EXPECT_EQ(bal.UltimaResposta(), c.resposta);
        // The port is closed while its transport is still attached, and the transport is detached
        // afterwards, so the next row opens on its own bytes.
        bal.Desativar();
        bal.Device().setTransporte(nullptr);
    }
}

// Multi-line reads: which lines must agree, and a missing line ends the read as -9.
TEST_P(Protocolos, LinhasQuePrecisamConcordar)
{
    // Hides the Caso of the top of the file inside this test: here a row is a series of lines, not
    // a single reply.
    struct Caso
    {
        TVURiBALModelo modelo;
        QList<QByteArray> linhas;
        double peso;
    };
    // a is 125.0 kg and b is 126.0 kg. x is the tail of a line, as when the read starts in the
    // middle of one.
    const QByteArray a = "`001250", b = "`001260", x = "250";
    // Tare and gross stay fixed, so two lines built with different arguments differ in the net
    // weight alone.
    auto lt = [](const char *liq) { return STX + "LIQ " + liq + " kg L TAR 0.100 kg T BRU 1.350 kg B "; };
    // Toledo 2180 takes five lines and compares the third to the fifth: x and b in front do no
    // harm, while b in any of the last three places gives -1. LucasTec takes four, skips the first
    // and compares the rest. With one line too few the result is -9, even though the lines that
    // came agree.
    const Caso casos[] = {
        {TVURiBALModelo::balToledo2180, {x, b, a, a, a}, 125.0},
        {TVURiBALModelo::balToledo2180, {a, a, b, a, a}, -1},
        {TVURiBALModelo::balToledo2180, {a, a, a, b, a}, -1},
        {TVURiBALModelo::balToledo2180, {a, a, a, a, b}, -1},
        {TVURiBALModelo::balToledo2180, {a, a, a, a}, -9},
        {TVURiBALModelo::balLucasTec, {x, lt("1.250"), lt("1.250"), lt("1.250")}, 1.25},
        {TVURiBALModelo::balLucasTec, {lt("1.250"), lt("1.260"), lt("1.250"), lt("1.250")}, -1},
        {TVURiBALModelo::balLucasTec, {lt("1.250"), lt("1.250"), lt("1.250"), lt("1.260")}, -1},
        {TVURiBALModelo::balLucasTec, {lt("1.250"), lt("1.250"), lt("1.250")}, -9},
    };
    for (const Caso &c : casos) {
        // A new object for each row, unlike the Libratek table, so no line or weight of one series
        // can count towards the next.
        TVURiBAL bal;
        bal.setModelo(c.modelo);
        // The index tells apart rows of the same model. It comes from the address of c, which
        // works because c is a reference into casos; a copy would make the subtraction
        // meaningless.
        SCOPED_TRACE(bal.ModeloStr().toStdString() + " " + std::to_string(&c - casos));
        QByteArray todas;
        // The last line gets its CR too, so the short series fail for lack of a line and not
        // because of an unfinished one.
        for (const QByteArray &l : c.linhas)
            todas += l + "\r";
        abrirComResposta(bal, todas);
        bal.BAL().LeSerial(100);
        EXPECT_DOUBLE_EQ(bal.UltimoPesoLido(), c.peso);
        bal.Desativar();
        bal.Device().setTransporte(nullptr);
    }
}
