/*
 * Drives a fiscal receipt printer over a serial port with named text commands. A method names a
 * command, adds parameters to one shared command object and calls envia; the answer is parsed into
 * one shared object that the next command overwrites. A printer error becomes an exception whose
 * text carries its code and name, and several methods branch on that text. Ativar comes first: it
 * clears the cached values and reads the version, brand and model on which later choices rest. For
 * exports of the fiscal memories, some paths lend the port to the makers' libraries, chosen by
 * brand.
 */
#include "ecf/drivers/fiscnet/VURiECFFiscNET.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cmath>

using namespace DriverKit;

namespace {
const char ESC = '\x1B', GS = '\x1D';

QByteArray L(const QString &s) { return s.toLocal8Bit(); }

bool contem(const QString &msg, const char *t) { return msg.contains(QString::fromLatin1(t)); }

QString mensagem(const std::exception &e)
{
    const auto *ex = dynamic_cast<const Exception *>(&e);
    return ex ? ex->Message() : QString::fromLocal8Bit(e.what());
}

// Shortest decimal text with a decimal comma.
QByteArray curto(double v)
{
    // Four decimals are written first and then the tail is cut: 12.5 gives "12.5000", then "12.5",
    // then "12,5". The loop needs the point to be there, so 100 becomes "100." and then "100", and
    // the zeros of the whole part stay.
    QByteArray t = QByteArray::number(v, 'f', 4);
    while (t.contains('.') && (t.endsWith('0') || t.endsWith('.')))
        t.chop(1);
    // A tiny negative value such as -0.00001 is written as "-0.0000" and cut down to "-0", so the
    // sign is dropped here.
    if (t == "-0")
        t = "0";
    return t.replace('.', ',');
}

// Rounds to cents by way of decimal text. The digits are taken as an unsigned count of hundredths,
// which is why the sign is put back by hand.
double redondo2(double v) { return double(Numero(v, 2, 18).toLongLong()) / 100.0 * (v < 0 ? -1 : 1); }

// Breaks text into lines of at most `colunas` bytes, each ending in a line feed. With 5 columns
// "ABCDEFG" gives "ABCDE\n" and "FG\n". The step must be positive or the inner loop would not end,
// so callers pass qMax(1, ...).
QList<QByteArray> quebra(const QByteArray &texto, int colunas)
{
    QByteArray t = texto;
    t.replace("\r\n", "\n");
    // One final line feed is taken off because split would turn it into an extra blank line;
    // further ones stay as blank lines.
    if (t.endsWith('\n'))
        t.chop(1);
    QList<QByteArray> r;
    for (const QByteArray &l : t.split('\n')) {
        qsizetype p = 0;
        // The test comes after the body so that an empty line still yields its "\n". A line of
        // exactly 10 bytes in 5 columns gives two pieces, as p reaches 10 and stops.
        do {
            r << l.mid(p, colunas) + '\n';
            p += colunas;
        } while (p < l.size());
    }
    return r;
}
} // namespace

// --- command and answer ----------------------------------------------------------------------

void TVURiECFFiscNETComando::setNomeComando(const QString &nome)
{
    // The number runs from 1 to 250 and then starts again at 1. It moves once per command name,
    // not per write, so a repeated write carries the same number.
    fsCont = fsCont < 250 ? fsCont + 1 : 1;
    fsNomeComando = nome.trimmed();
    // The previous command's longer wait and its parameters must not leak into the new one, so the
    // name has to be set before any parameter is added.
    TimeOut = 0;
    fsParams.clear();
}

// Adds name="value" with the bytes made fit for the protocol. An empty value adds no parameter at
// all, and callers rely on this for optional fields such as the operator or the document filter.
void TVURiECFFiscNETComando::AddParamString(const QString &nome, const QByteArray &valor)
{
    if (valor.isEmpty())
        return;
    // Backslashes and quotes are escaped and nothing else is taken back: a literal "\x" in the
    // text reaches the printer as it was typed.
    QByteArray v;
    // Control bytes and bytes from 128 up travel as "\x" plus two hex digits, so a line feed is
    // sent as "\x0A" and byte 0x87 as "\x87". The value has to be in the printer's code page
    // already.
    for (char c : valor) {
        const quint8 u = quint8(c);
        if (c == '\\')
            v += "\\\\";
        else if (c == '"')
            v += "\\\"";
        else if (u < 32 || u >= 128)
            v += "\\x" + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        else
            v += c;
    }
    // Trailing spaces go after the escaping, so a value made only of spaces is still sent, as an
    // empty pair of quotes.
    while (v.endsWith(' '))
        v.chop(1);
    fsParams << nome.toLatin1() + "=\"" + v + "\"";
}

// Takes a parameter already written as name=value and adds it without escaping; blank lines are
// ignored.
void TVURiECFFiscNETComando::AddParamLinha(const QByteArray &linha)
{
    if (!linha.trimmed().isEmpty())
        fsParams << linha.trimmed();
}

void TVURiECFFiscNETComando::AddParamInteger(const QString &nome, qint64 valor)
{
    fsParams << nome.toLatin1() + "=" + QByteArray::number(valor);
}

// Rounds to four decimals before writing, so 1.23456 is sent as "1,2346" and 2.0 as "2". The digit
// text is read as an unsigned count of ten-thousandths and the sign is put back after it.
void TVURiECFFiscNETComando::AddParamDouble(const QString &nome, double valor)
{
    const double r = double(Numero(valor, 4, 18).toLongLong()) / 10000.0 * (valor < 0 ? -1 : 1);
    fsParams << nome.toLatin1() + "=" + curto(r);
}

void TVURiECFFiscNETComando::AddParamBool(const QString &nome, bool valor)
{
    fsParams << nome.toLatin1() + "=" + (valor ? "t" : "f");
}

// 'T' and 'H' choose the time; any other letter chooses the date. Both are wrapped in '#', the
// mark that setResposta also accepts around a value.
void TVURiECFFiscNETComando::AddParamDateTime(const QString &nome, const QDateTime &valor, QChar tipo)
{
    const QString v = tipo == QLatin1Char('T') || tipo == QLatin1Char('H') ? valor.toString(QStringLiteral("hh:mm:ss"))
                                                                            : valor.toString(QStringLiteral("dd/MM/yyyy"));
    fsParams << nome.toLatin1() + "=#" + v.toLatin1() + "#";
}

// Joins number, name, parameters and length. The length counts from the opening brace up to the
// last parameter, before the ';' that follows: command 1 without parameters gives
// "{1;AbreGaveta;;14}". Building the text changes nothing, so it can be done again.
QByteArray TVURiECFFiscNETComando::Comando() const
{
    QByteArray t = "{" + QByteArray::number(fsCont) + ";" + fsNomeComando.toLatin1() + ";";
    for (const QByteArray &p : fsParams)
        t += p.trimmed() + " ";
    t = t.trimmed();
    return t + ";" + QByteArray::number(t.size()) + "}";
}

// Splits an answer shaped as "{number;return code;parameters;length}". From
// "{5;0;ValorInteiro=12;20}" come number 5, code 0, one parameter and length 20. Old values are
// cleared first, so empty input leaves a blank answer with code 0.
void TVURiECFFiscNETResposta::setResposta(const QByteArray &r)
{
    fsParams.clear();
    fsCont = fsCodRetorno = fsTamanho = 0;
    fsResposta = r;
    if (r.isEmpty())
        return;
    QByteArray t = r.mid(1, r.size() - 2);
    // The length is looked for from the end because quoted values may hold ';' themselves. It is
    // stored and not compared with the text here.
    const qsizetype u = t.lastIndexOf(';');
    fsTamanho = int(Inteiro(t.mid(u + 1)));
    t = t.left(u);
    qsizetype p = t.indexOf(';');
    bool ok = false;
    fsCont = t.left(p).trimmed().toInt(&ok);
    if (!ok || p < 0)
        throw EVURiECFErro(QStringLiteral("Num.Identificação inválido"));
    t = t.mid(p + 1);
    p = t.indexOf(';');
    fsCodRetorno = (p < 0 ? t : t.left(p)).trimmed().toInt(&ok);
    if (!ok)
        throw EVURiECFErro(QStringLiteral("Cod.Retorno inválido"));
    QByteArray lista = p < 0 ? QByteArray() : t.mid(p + 1).trimmed();
    // An escaped quote is rewritten as its hex form before the list is cut; otherwise the search
    // for the closing quote would stop inside the value. The loop further down turns it back into
    // a quote.
    lista.replace("\\\"", "\\x22");
    while (lista.contains('=')) {
        const qsizetype eq = lista.indexOf('=');
        const char d = Byte(lista, eq + 1);
        qsizetype fim;
        // A value in quotes or '#' runs to the matching mark and may contain spaces; a bare value
        // ends at the next space. If the closing mark is absent, the rest of the list is taken.
        if (d == '"' || d == '#') {
            const qsizetype segundo = lista.indexOf(d, eq + 2);
            fim = segundo < 0 ? lista.size() : segundo + 1;
        } else {
            const qsizetype b = lista.indexOf(' ');
            fim = b < 0 ? lista.size() : b;
        }
        QByteArray item = lista.left(fim).trimmed();
        // The trim keeps the next name at the start of the list, which the search for a space
        // after a bare value depends on.
        lista = lista.mid(fim).trimmed();
        const qsizetype ie = item.indexOf('=');
        QByteArray valor = item.mid(ie + 1);
        if (d == '"' || d == '#') {
            valor = valor.mid(1, valor.size() - 2);
            QByteArray v;
            for (qsizetype i = 0; i < valor.size(); ++i) {
                // Turns "\x41" back into one byte. The bound makes sure both hex digits lie inside
                // the value, and text after "\x" that is not hex is copied as it stands.
                if (valor.at(i) == '\\' && Byte(valor, i + 1) == 'x' && i + 3 < valor.size() + 0) {
                    bool hex = false;
                    const int b = valor.mid(i + 2, 2).toInt(&hex, 16);
                    if (hex) {
                        v += char(b);
                        i += 3;
                        continue;
                    }
                }
                v += valor.at(i);
            }
            valor = v;
        }
        fsParams << item.left(ie) + "=" + valor;
    }
}

// The '=' is part of the comparison, so asking for "Valor" does not pick up "ValorInteiro". The
// first match wins, and an absent parameter looks the same as an empty one.
QByteArray TVURiECFFiscNETResposta::Valor(const QByteArray &nome) const
{
    for (const QByteArray &p : fsParams)
        if (p.startsWith(nome + "="))
            return p.mid(nome.size() + 1);
    return {};
}

// --- driver ----------------------------------------------------------------------------------

TVURiECFFiscNET::TVURiECFFiscNET(ECFFacade *AOwner) : TVURiECFClass(AOwner)
{
    // The line settings are put on the device only if there is one; the rest of the constructor
    // works without it.
    if (TVURiDevice *d = Device()) {
        d->setHandShake(TVURiHandShake::hsRTS_CTS);
        d->setBaud(115200);
        d->setParity(TVURiSerialParity::pEven);
    }
    fpModeloStr = QStringLiteral("FiscNET");
    PaginaDeCodigo = 850;
    // Starting width; Ativar lowers it for the models it recognises.
    fpColunas = 57;
    fpMFD = fpTermica = fpIdentificaConsumidorRodape = true;
}

bool TVURiECFFiscNET::ComandoDeLeitura(const QByteArray &cmd) const
{
    // `cmd`: the command's name. The reads of a variable (LeData, LeInteiro, LeMoeda...).
    const QByteArray nome = cmd.left(cmd.indexOf(';') < 0 ? cmd.size() : cmd.indexOf(';'));
    // LeImpressao is left out although its name starts with "Le": captura calls it until it comes
    // back empty, so each call is expected to hand over the next piece rather than a fixed value.
    return nome.startsWith("Le") && nome != "LeImpressao";
}

// Sends one command and parses the answer. With an empty `cmd` it sends what comando and the
// AddParam calls have built; otherwise `cmd` is "Name;" followed by one parameter per line. The
// return value is empty either way: the result lies in fsFiscNETResposta.
QByteArray TVURiECFFiscNET::EnviaComando_ECF(const QByteArray &cmd)
{
    if (!cmd.isEmpty()) {
        const qsizetype p = cmd.indexOf(';');
        fsFiscNETComando.setNomeComando(QString::fromLatin1(p < 0 ? cmd : cmd.left(p)));
        if (p >= 0) {
            QByteArray resto = cmd.mid(p + 1);
            resto.replace("\r\n", "\n").replace('\r', '\n');
            // The caller's lines are parameters as they stand (name=value).
            for (const QByteArray &l : resto.split('\n'))
                fsFiscNETComando.AddParamLinha(l);
        }
    }
    // The text is built once, before the write loop, so that a second attempt repeats the same
    // command number.
    const QByteArray texto = fsFiscNETComando.Comando();
    ComandoEnviado.clear();
    RespostaComando.clear();
    // The old answer is wiped before sending, so a failure on the way cannot leave values of the
    // previous command to be read as new ones.
    fsFiscNETResposta.setResposta({});
    const int antes = TimeOut();
    // A command may only lengthen the wait, not shorten it: with a current value of 20, envia(5)
    // leaves 20 in force.
    if (fsFiscNETComando.TimeOut > antes)
        setTimeOut(fsFiscNETComando.TimeOut);
    // Puts the former timeout back on each way out, including the exceptions thrown while writing,
    // waiting or judging the answer.
    struct Restaura
    {
        TVURiECFFiscNET *d;
        int t;
        ~Restaura() { d->setTimeOut(t); }
    } restaura{this, antes};
    if (Device())
        Device()->Limpar();
    // Repeats until the port accepts the text; an exception is the only other way out of the loop.
    while (ComandoEnviado.isEmpty()) {
        if (Device())
            Device()->Limpar();
        if (EscreveComandoPorta(texto))
            ComandoEnviado = texto;
    }
    AguardaRespostaECF();
    QString erro;
    try {
        fsFiscNETResposta.setResposta(RespostaComando);
        // The wording matters beyond the display: callers search the message for codes such as
        // "8031" and for names such as "ErroProtNomeRegistrador". Dropping the code or NomeErro
        // from this text would disable their fallbacks.
        if (fsFiscNETResposta.CodRetorno() > 0)
            erro = QStringLiteral("Erro: %1 - %2\n%3")
                       .arg(fsFiscNETResposta.CodRetorno())
                       .arg(QString::fromLatin1(fsFiscNETResposta.Valor("NomeErro")),
                            QString::fromLatin1(fsFiscNETResposta.Valor("Circunstancia")));
    } catch (const EVURiECFErro &e) {
        // An answer that cannot be parsed is reported like a printer error, through the same
        // exception further down, though its return code may still be 0.
        erro = QStringLiteral("Resposta do ECF inválida\r\n") + e.Message();
    }
    if (!erro.isEmpty()) {
        const int c = fsFiscNETResposta.CodRetorno();
        // These three codes go to the out-of-paper handler in place of an exception. If the
        // handler returns, so does this method, and the stored answer is still the one with the
        // error.
        if (c == 7003 || c == 7004 || c == 15011) {
            DoOnErrorSemPapel();
            return {};
        }
        throw EVURiECFSemResposta(QStringLiteral("Erro retornado pela Impressora: %1\r\n\r\n%2").arg(ModeloStr(), erro));
    }
    PausaAposComando(fsFiscNETComando.NomeComando().toLatin1());
    return {};
}

// An answer is complete when it ends in '}' and holds at least three ';', the number in its fixed
// frame. A '}' inside a value does not end the reading while the length field's separator is still
// to come, as in "{5;0;Nome=\"a}".
bool TVURiECFFiscNET::VerificaFimLeitura(QByteArray &Retorno, QDateTime &)
{
    return Retorno.endsWith('}') && Retorno.count(';') > 2;
}

// Sends the command under construction. Zero keeps the timeout that comando reset. The reference
// returned points at the shared answer, so take the values out of it before anything else is sent.
const TVURiECFFiscNETResposta &TVURiECFFiscNET::envia(int timeout)
{
    if (timeout > 0)
        fsFiscNETComando.TimeOut = timeout;
    EnviaComando(QByteArray());
    return fsFiscNETResposta;
}

qint64 TVURiECFFiscNET::LerInteiro(const QByteArray &nome)
{
    comando("LeInteiro");
    fsFiscNETComando.AddParamString(QStringLiteral("NomeInteiro"), nome);
    return Inteiro(envia().Valor("ValorInteiro"));
}

// Reads an amount written as "1.234,56". Text that is not a number gives 0, while an error answer
// from the printer still raises an exception.
double TVURiECFFiscNET::LerMoeda(const QByteArray &nome)
{
    comando("LeMoeda");
    fsFiscNETComando.AddParamString(QStringLiteral("NomeDadoMonetario"), nome);
    QByteArray v = envia().Valor("ValorMoeda");
    // The thousands points must go before the comma becomes a point; in the other order the
    // decimal mark would be deleted too.
    v.replace(".", "").replace(',', '.');
    bool ok = false;
    const double d = v.trimmed().toDouble(&ok);
    return ok ? d : 0;
}

QByteArray TVURiECFFiscNET::LerTexto(const QByteArray &nome)
{
    comando("LeTexto");
    fsFiscNETComando.AddParamString(QStringLiteral("NomeTexto"), nome);
    return envia().Valor("ValorTexto");
}

// Reads a number and pads it with zeros, so 12 with five digits becomes "00012".
QString TVURiECFFiscNET::contador(const char *nome, int digitos)
{
    return QString::fromLatin1(Zeros(LerInteiro(nome), digitos));
}

bool TVURiECFFiscNET::indicador(const char *nome, bool toleraVersaoAntiga)
{
    try {
        comando("LeIndicador");
        fsFiscNETComando.AddParamString(QStringLiteral("NomeIndicador"), nome);
        return envia().Valor("ValorNumericoIndicador") == "1";
    } catch (const EVURiECFErro &) {
        if (toleraVersaoAntiga && fsNumVersao == QLatin1String("01.00.01"))
            return false;
        throw;
    }
}

// Adds the operator to the command being built, so it belongs between comando and envia. With no
// operator set, no parameter is sent.
void TVURiECFFiscNET::operador()
{
    fsFiscNETComando.AddParamString(QStringLiteral("Operador"), CodificarPaginaDeCodigoECF(Operador));
}

// Opens the printer and learns what it is. The port type is checked before the base class opens
// anything.
void TVURiECFFiscNET::Ativar()
{
    if (Device() && !Device()->IsSerialPort())
        throw EVURiECFErro(QStringLiteral("A impressora: %1 requer\r\nPorta Serial:  (COM1, COM2, COM3, ...)").arg(ModeloStr()));
    TVURiECFClass::Ativar();
    // Another printer may now be on the port, so whatever was cached from the last one is dropped.
    // Here -1 means the rounding mode has not been read, and 99 means the first index of a
    // day-total array has not been found.
    fsNumVersao.clear();
    fsNumECF.clear();
    fsNumLoja.clear();
    fsComandoVendeItem.clear();
    fsMarcaECF.clear();
    fsModeloECF.clear();
    fsArredonda = -1;
    fsBaseTotalDiaMeioPagamento = fsBaseTotalDiaNaoFiscal = 99;
    fpDecimaisQtd = 3;
    fpDecimaisPreco = 3;
    try {
        // The version is read first because it shows that the printer answers, and because later
        // fallbacks compare it with "01.00.01".
        if (GetNumVersao().isEmpty())
            throw EVURiECFNaoInicializado(QStringLiteral("Erro inicializando a impressora %1").arg(ModeloStr()));
        // Called for its effect: it loads fsPAF, which FechaCupom prints in the footer.
        GetPAF();
        const QByteArray marca = LerTexto("Marca");
        fpModeloStr = QStringLiteral("FiscNET: ") + QString::fromLatin1(marca);
        // Kept in lower case without outer spaces, the form that familia compares when it chooses
        // a library.
        fsMarcaECF = QString::fromLatin1(marca).trimmed().toLower();
        fsModeloECF = QString::fromLatin1(LerTexto("Modelo"));
        fpModeloStr += QStringLiteral(" - ") + fsModeloECF;
        // The model is searched for inside the list, not the other way round. An empty model would
        // be found in any string, hence the separate test for it.
        if (fsModeloECF == QLatin1String("TPF2001"))
            fpColunas = 40;
        else if (QStringLiteral("X5|3202DT|ELGIN FIT|ELGIN K|URANO/1FIT LOGGER|ZPM/1FIT LOGGER").contains(fsModeloECF)
                 && !fsModeloECF.isEmpty())
            fpColunas = 48;
        else if (fsModeloECF.toLower().contains(QStringLiteral("simulador")))
            fpColunas = 48;
    } catch (...) {
        // A half-finished start closes the connection again before the error goes on to the
        // caller.
        Desativar();
        throw;
    }
}

// --- state -----------------------------------------------------------------------------------

TVURiECFEstado TVURiECFFiscNET::GetEstado()
{
    if (!Ativo()) {
        fpEstado = TVURiECFEstado::estNaoInicializada;
        return fpEstado;
    }
    // Set before the query, so that a failed read leaves the state unknown and not the one from
    // last time.
    fpEstado = TVURiECFEstado::estDesconhecido;
    TVURiECFEstado e;
    switch (LerInteiro("EstadoFiscal")) {
    case 1: e = TVURiECFEstado::estLivre; break;
    case 2: e = TVURiECFEstado::estVenda; break;
    case 4: case 8: case 16: e = TVURiECFEstado::estPagamento; break;
    case 32: case 64: e = TVURiECFEstado::estRelatorio; break;
    case 128: e = TVURiECFEstado::estNaoFiscal; break;
    default: e = TVURiECFEstado::estDesconhecido; break;
    }
    // SubtotalizaCupom may start the payment phase without sending a command. The printer then
    // still reports a sale, and the local flag supplies the difference.
    if (e == TVURiECFEstado::estVenda && fsEmPagamento)
        e = TVURiECFEstado::estPagamento;
    if (e == TVURiECFEstado::estLivre || e == TVURiECFEstado::estDesconhecido) {
        // A free or unknown state may hide a block or a pending Z reduction, which are bits of
        // another register. The block is tested first: 160 is 128 + 32 and gives estBloqueada, not
        // estRequerZ.
        const qint64 i = LerInteiro("Indicadores");
        if (i & 32)
            e = TVURiECFEstado::estBloqueada;
        else if (i & 128)
            e = TVURiECFEstado::estRequerZ;
    }
    fpEstado = e;
    return fpEstado;
}

// Reads a named date register in dd/MM/yyyy. Text that is no date raises EConvertError, so callers
// do not receive an invalid QDate.
QDate TVURiECFFiscNET::lerData(const QByteArray &nome)
{
    comando("LeData");
    fsFiscNETComando.AddParamString(QStringLiteral("NomeData"), nome);
    const QByteArray v = envia().Valor("ValorData");
    const QDate d = QDate::fromString(QString::fromLatin1(v), QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(QString::fromLatin1(v)));
    return d;
}

namespace {
QTime horaDe(const QByteArray &h)
{
    // The parts are taken by position, as in "14:05:09", without looking at the separators. A part
    // that is not a number counts as 0; values out of range, such as hour 25, are refused.
    const QTime t(h.mid(0, 2).toInt(), h.mid(3, 2).toInt(), h.mid(6, 2).toInt());
    if (!t.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(QString::fromLatin1(h)));
    return t;
}
} // namespace

QDateTime TVURiECFFiscNET::GetDataHora()
{
    const QDate d = lerData("Data");
    QTime t;
    try {
        comando("LeHora");
        fsFiscNETComando.AddParamString(QStringLiteral("NomeHora"), "Hora");
        t = horaDe(envia().Valor("ValorHora"));
    } catch (const EVURiECFErro &) {
        // Firmware 01.00.01 may refuse the time register; the computer's clock then stands in, cut
        // to whole seconds like the printer's. With any other version the error goes on.
        if (fsNumVersao != QLatin1String("01.00.01"))
            throw;
        t = QTime::currentTime();
        t = QTime(t.hour(), t.minute(), t.second());
    }
    return QDateTime(d, t);
}

QString TVURiECFFiscNET::GetNumVersao()
{
    // The version is asked for once and kept until Ativar clears it. An empty answer is not kept,
    // so the next call asks again.
    if (fsNumVersao.isEmpty())
        fsNumVersao = QString::fromLatin1(LerTexto("VersaoSW"));
    return fsNumVersao;
}

QString TVURiECFFiscNET::GetNumECF()
{
    if (fsNumECF.isEmpty())
        fsNumECF = contador("ECF", 5);
    return fsNumECF;
}

QString TVURiECFFiscNET::GetNumLoja()
{
    if (fsNumLoja.isEmpty())
        fsNumLoja = contador("Loja", 3);
    return fsNumLoja;
}

QString TVURiECFFiscNET::GetPAF()
{
    // Not cached: each call reads the register again and replaces fsPAF, including a text set by
    // IdentificaPAF.
    fsPAF = QString::fromLatin1(LerTexto("TextoLivre"));
    return fsPAF;
}

TVURiECFTipoDocumento TVURiECFFiscNET::GetTipoUltimoDocumento()
{
    using D = TVURiECFTipoDocumento;
    // Several printer codes fall on one type. DocumentosToStr writes the same numbers in the other
    // direction, so the two tables must be changed together. EstornaCCD depends on 12 to 14 giving
    // docCCD.
    switch (LerInteiro("TipoUltimoDocEmitido")) {
    case 1: return D::docLX;
    case 2: return D::docRZ;
    case 3: return D::docCF;
    case 4: case 5: case 6: return D::docCNF;
    case 7: case 8: return D::docCFCancelamento;
    case 9: return D::docCNFCancelamento;
    case 10: return D::docCupomAdicional;
    case 11: return D::docLMF;
    case 12: case 13: case 14: return D::docCCD;
    case 15: return D::docRG;
    case 16: return D::docEstornoPagto;
    case 17: return D::docEstornoCCD;
    default: return D::docNenhum;
    }
}

QDateTime TVURiECFFiscNET::GetDataMovimento()
{
    // Reads the text form of a flag, a different answer field from the one that indicador reads.
    auto ind = [this](const char *n) {
        comando("LeIndicador");
        fsFiscNETComando.AddParamString(QStringLiteral("NomeIndicador"), n);
        return envia().Valor("ValorTextoIndicador");
    };
    const bool aberto = ind("DiaAberto") == "1";
    const bool fechado = ind("DiaFechado") == "1";
    // With the day opened or already closed, the movement date is that of the opening, even after
    // midnight. Otherwise the printer's current date is used. The time part is set to 00:00.
    return QDateTime(lerData(aberto || fechado ? "DataAbertura" : "Data"), QTime(0, 0));
}

QDateTime TVURiECFFiscNET::GetDataHoraUltimaReducaoZ()
{
    // The counter goes through a number to lose its leading zeros, so "0123" asks for
    // DataReducao[123].
    const QByteArray n = QByteArray::number(Inteiro(Owner()->NumCRZ().toLatin1()));
    const QDate d = lerData("DataReducao[" + n + "]");
    try {
        comando("LeHora");
        fsFiscNETComando.AddParamString(QStringLiteral("NomeHora"), "HoraReducao[" + n + "]");
        return QDateTime(d, horaDe(envia().Valor("ValorHora")));
    } catch (const EVURiECFErro &e) {
        // Error 11000 on the time register still gives a result, the date at midnight. The date is
        // read outside the try, so a failure there is passed on.
        if (!contem(e.Message(), "11000"))
            throw;
        return QDateTime(d, QTime(0, 0));
    }
}

// Read once and cached. A printer that does not know the register is stored as 1, which gives
// false, so it is not asked again before the next Ativar.
bool TVURiECFFiscNET::GetArredonda()
{
    if (fsArredonda < 0) {
        try {
            fsArredonda = int(LerInteiro("Arredondamento"));
        } catch (const EVURiECFErro &e) {
            if (!contem(e.Message(), "ErroProtNomeRegistrador"))
                throw;
            fsArredonda = 1;
        }
    }
    return fsArredonda == 0 || fsArredonda == 2;
}

bool TVURiECFFiscNET::GetParamDescontoISSQN()
{
    try {
        // Only the value 15 counts as permitted. An unknown register means no, and any other error
        // is passed on.
        return LerInteiro("PermiteISS") == 15;
    } catch (const EVURiECFErro &e) {
        if (contem(e.Message(), "ErroProtNomeRegistrador"))
            return false;
        throw;
    }
}

// --- tables ----------------------------------------------------------------------------------

// Entries the printer does not define are skipped; any other failure leaves the table unloaded
// and is shown: an empty table would look like a printer without rates or payment forms.
template <class L, class F>
void TVURiECFFiscNET::carrega(std::unique_ptr<L> &lista, const char *cmd, const char *param, int de, int ate,
                              const char *erroIndefinido, F preenche)
{
    try {
        for (int i = de; i <= ate; ++i) {
            // Index -1 is not asked for. This matters to the payment forms, whose range begins at
            // -2.
            if (i == -1)
                continue;
            comando(cmd);
            fsFiscNETComando.AddParamInteger(QString::fromLatin1(param), i);
            try {
                envia();
            } catch (const EVURiECFErro &e) {
                // The undefined entry is recognised by its error name in the message, so each
                // table passes the name that belongs to its own command.
                if (contem(e.Message(), erroIndefinido))
                    continue;
                throw;
            }
            preenche(fsFiscNETResposta);
        }
    } catch (...) {
        // Dropping a half-filled table makes a later test of the pointer see it as not loaded.
        lista.reset();
        throw;
    }
}

void TVURiECFFiscNET::CarregaAliquotas()
{
    // The base call comes first, because the callback adds to fpAliquotas without testing it.
    TVURiECFClass::CarregaAliquotas();
    carrega(fpAliquotas, "LeAliquota", "CodAliquotaProgramavel", 0, 15, "ErroCMDAliquotaNaoCarregada",
            [this](const TVURiECFFiscNETResposta &r) {
                bool ok = false;
                const double v = QString::fromLatin1(r.Valor("PercentualAliquota")).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
                // A rate that cannot be read stops the load, and carrega then discards the table;
                // storing it as 0 would change the tax on a sale.
                if (!ok)
                    throw EVURiECFErro(QStringLiteral("Percentual de alíquota inválido: %1")
                                           .arg(QString::fromLatin1(r.Valor("PercentualAliquota"))));
                auto *a = new TVURiECFAliquota;
                a->Indice = QString::fromLatin1(r.Valor("CodAliquotaProgramavel"));
                a->Aliquota = v;
                const char t = char(QChar::fromLatin1(Byte(r.Valor("AliquotaICMS"), 0)).toUpper().toLatin1());
                // 'F' and 'N' in the ICMS flag mark a service rate ('S'); anything else, an absent
                // flag included, is taken as 'T'.
                a->setTipo(t == 'F' || t == 'N' ? QLatin1Char('S') : QLatin1Char('T'));
                fpAliquotas->Add(a);
            });
}

void TVURiECFFiscNET::LerTotaisAliquota()
{
    TVURiECFAliquotas *l = Aliquotas();
    // Totals are asked for by the printer's own index, since undefined rates are skipped on
    // loading and list positions may differ from it. A table that is not loaded ends the loop at
    // once.
    for (int k = 0; l && k < l->Count(); ++k)
        (*l)[k]->Total = LerMoeda("TotalDiaValorAliquota[" + (*l)[k]->Indice.trimmed().toLatin1() + "]");
}

void TVURiECFFiscNET::ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao)
{
    const QChar t = Tipo.toUpper() == QLatin1Char('S') ? QLatin1Char('S') : QLatin1Char('T');
    bool ok = false;
    const int pos = Posicao.trimmed().toInt(&ok);
    comando("DefineAliquota");
    fsFiscNETComando.AddParamBool(QStringLiteral("AliquotaICMS"), t == QLatin1Char('T'));
    // Without a numeric position -1 is sent. The index stored in the table further down is taken
    // from the answer, not from `pos`.
    fsFiscNETComando.AddParamInteger(QStringLiteral("CodAliquotaProgramavel"), ok ? pos : -1);
    fsFiscNETComando.AddParamString(QStringLiteral("DescricaoAliquota"),
                                    (t == QLatin1Char('T') ? "ICMS: " : "ISS: ") + Decimal(Aliquota, 2, ',') + "%");
    fsFiscNETComando.AddParamDouble(QStringLiteral("PercentualAliquota"), Aliquota);
    envia();
    // The new entry is added only to a table already in memory; otherwise the next load will read
    // it from the printer.
    if (fpAliquotas) {
        auto *a = new TVURiECFAliquota;
        a->Indice = QString::fromLatin1(fsFiscNETResposta.Valor("CodAliquotaProgramavel"));
        a->Aliquota = Aliquota;
        a->setTipo(t);
        fpAliquotas->Add(a);
    }
}

// Changes its argument in place. "T03" becomes "T3" before the base class searches the table, and
// exempt and similar codes become the negative numbers that VendeItem sends, so "FS1" leaves here
// as "-11".
TVURiECFAliquota *TVURiECFFiscNET::AchaICMSAliquota(QString &AliquotaICMS)
{
    if (!AliquotaICMS.isEmpty() && AliquotaICMS.at(0).toUpper() == QLatin1Char('T')) {
        bool ok = false;
        const int n = AliquotaICMS.mid(1, 2).toInt(&ok);
        // 'T' must be followed by a number of one or two digits; "TX" is refused before the table
        // is searched.
        if (!ok)
            throw EVURiECFCMDInvalido(QStringLiteral("Aliquota inválida: %1").arg(AliquotaICMS));
        AliquotaICMS = QStringLiteral("T") + QString::number(n);
    }
    TVURiECFAliquota *r = TVURiECFClass::AchaICMSAliquota(AliquotaICMS);
    // A copy is compared because the argument is overwritten in the branches. The two-letter codes
    // must be tested first: "FS" also starts with 'F' and would otherwise end up as -2.
    const QString a = AliquotaICMS;
    if (a.startsWith(QLatin1String("FS")))
        AliquotaICMS = QStringLiteral("-11");
    else if (a.startsWith(QLatin1String("NS")))
        AliquotaICMS = QStringLiteral("-13");
    else if (a.startsWith(QLatin1String("IS")))
        AliquotaICMS = QStringLiteral("-12");
    else if (a.startsWith(QLatin1Char('F')))
        AliquotaICMS = QStringLiteral("-2");
    else if (a.startsWith(QLatin1Char('I')))
        AliquotaICMS = QStringLiteral("-3");
    else if (a.startsWith(QLatin1Char('N')))
        AliquotaICMS = QStringLiteral("-4");
    return r;
}

void TVURiECFFiscNET::CarregaFormasPagamento()
{
    TVURiECFClass::CarregaFormasPagamento();
    // Asks for -2 and for 0 to 14, sixteen commands in all, since carrega leaves out -1.
    carrega(fpFormasPagamento, "LeMeioPagamento", "CodMeioPagamentoProgram", -2, 14, "ErroCMDFormaPagamentoIndefinida",
            [this](const TVURiECFFiscNETResposta &r) {
                auto *f = fpFormasPagamento->New();
                f->Indice = QString::fromLatin1(r.Valor("CodMeioPagamentoProgram"));
                f->Descricao = DecodificarPaginaDeCodigoECF(r.Valor("NomeMeioPagamento"));
                // The flag may come back as 'T' or as 'Y', in either case of letter; an absent one
                // means that no linked voucher is allowed.
                const char c = char(QChar::fromLatin1(Byte(r.Valor("PermiteVinculado"), 0)).toUpper().toLatin1());
                f->PermiteVinculado = c == 'T' || c == 'Y';
            });
}

// The first index the printer accepts in a day-total array, searched over the two-digit indices.
int TVURiECFFiscNET::base(const char *prefixo, int &campo)
{
    // Probes 00 to 98 by reading each total. If 00 and 01 are refused with 11017 and 02 is
    // accepted, the result is 2. It is written to the caller's field, so later calls skip the loop
    // until Ativar sets 99 again.
    for (int i = 0; campo == 99 && i < 99; ++i) {
        comando("LeMoeda");
        fsFiscNETComando.AddParamString(QStringLiteral("NomeDadoMonetario"), prefixo + Zeros(i, 2) + "]");
        try {
            envia();
            campo = i;
        } catch (const EVURiECFErro &e) {
            if (!contem(e.Message(), "11017"))
                throw;
        }
    }
    if (campo == 99)
        throw EVURiECFErro(QStringLiteral("A impressora não aceita nenhum índice de %1").arg(QString::fromLatin1(prefixo)));
    return campo;
}

void TVURiECFFiscNET::LerTotaisFormaPagamento()
{
    TVURiECFFormasPagamento *l = FormasPagamento();
    const int b = base("TotalDiaMeioPagamento[", fsBaseTotalDiaMeioPagamento);
    // The list position chooses the total here, not the Indice. Position 0 has its own register,
    // and the others start at the base: with base 1, position 3 reads TotalDiaMeioPagamento[03].
    for (int p = 0; l && p < l->Count(); ++p)
        (*l)[p]->Total = p == 0 ? LerMoeda("TotalDiaDinheiro") : LerMoeda("TotalDiaMeioPagamento[" + Zeros(b + p - 1, 2) + "]");
}

void TVURiECFFiscNET::ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao)
{
    bool ok = false;
    const int pos = Posicao.trimmed().toInt(&ok);
    comando("DefineMeioPagamento");
    // The position is sent only if it is a number from 0 up. Without it the index must come from
    // the answer, which is what the table entry uses.
    if (ok && pos >= 0)
        fsFiscNETComando.AddParamInteger(QStringLiteral("CodMeioPagamentoProgram"), pos);
    // The same text fills a long and a short name, cut to 80 and 16 bytes. It arrives in the
    // printer's code page, hence the decoding for the table.
    fsFiscNETComando.AddParamString(QStringLiteral("DescricaoMeioPagamento"), Descricao.left(80));
    fsFiscNETComando.AddParamString(QStringLiteral("NomeMeioPagamento"), Descricao.left(16));
    fsFiscNETComando.AddParamBool(QStringLiteral("PermiteVinculado"), PermiteVinculado);
    envia();
    if (fpFormasPagamento) {
        auto *f = fpFormasPagamento->New();
        f->Indice = QString::fromLatin1(fsFiscNETResposta.Valor("CodMeioPagamentoProgram"));
        f->Descricao = DecodificarPaginaDeCodigoECF(Descricao);
        f->PermiteVinculado = PermiteVinculado;
    }
}

void TVURiECFFiscNET::CarregaComprovantesNaoFiscais()
{
    TVURiECFClass::CarregaComprovantesNaoFiscais();
    carrega(fpComprovantesNaoFiscais, "LeNaoFiscal", "CodNaoFiscal", 0, 14, "ErroCMDNaoFiscalIndefinido",
            [this](const TVURiECFFiscNETResposta &r) {
                auto *c = fpComprovantesNaoFiscais->New();
                c->Indice = QString::fromLatin1(r.Valor("CodNaoFiscal"));
                c->Descricao = DecodificarPaginaDeCodigoECF(r.Valor("NomeNaoFiscal"));
            });
}

void TVURiECFFiscNET::LerTotaisComprovanteNaoFiscal()
{
    TVURiECFComprovantesNaoFiscais *l = ComprovantesNaoFiscais();
    // The base found on the totals array is used for the CON counters as well: with base 2, the
    // first entry reads TotalDiaNaoFiscal[02] and CON[02].
    const int b = base("TotalDiaNaoFiscal[", fsBaseTotalDiaNaoFiscal);
    for (int i = 0; l && i < l->Count(); ++i) {
        (*l)[i]->Total = LerMoeda("TotalDiaNaoFiscal[" + Zeros(b + i, 2) + "]");
        (*l)[i]->Contador = int(LerInteiro("CON[" + Zeros(b + i, 2) + "]"));
    }
}

void TVURiECFFiscNET::ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao)
{
    bool ok = false;
    const int pos = Posicao.trimmed().toInt(&ok);
    const QChar t = Tipo.isEmpty() ? QLatin1Char(' ') : Tipo.at(0).toUpper();
    comando("DefineNaoFiscal");
    fsFiscNETComando.AddParamInteger(QStringLiteral("CodNaoFiscal"), ok ? pos : -1);
    fsFiscNETComando.AddParamString(QStringLiteral("DescricaoNaoFiscal"), Descricao);
    fsFiscNETComando.AddParamString(QStringLiteral("NomeNaoFiscal"), Descricao);
    // The type is true unless it begins with '-', '0' or 'F'. An empty type becomes a space and
    // therefore counts as true.
    fsFiscNETComando.AddParamBool(QStringLiteral("TipoNaoFiscal"),
                                  !(t == QLatin1Char('-') || t == QLatin1Char('0') || t == QLatin1Char('F')));
    envia();
    if (fpComprovantesNaoFiscais) {
        auto *c = fpComprovantesNaoFiscais->New();
        c->Indice = QString::fromLatin1(fsFiscNETResposta.Valor("CodNaoFiscal"));
        c->Descricao = DecodificarPaginaDeCodigoECF(Descricao);
    }
}

void TVURiECFFiscNET::CarregaRelatoriosGerenciais()
{
    TVURiECFClass::CarregaRelatoriosGerenciais();
    carrega(fpRelatoriosGerenciais, "LeGerencial", "CodGerencial", 0, 19, "ErroCMDGerencialNaoDefinido",
            [this](const TVURiECFFiscNETResposta &r) {
                auto *g = fpRelatoriosGerenciais->New();
                g->Indice = QString::fromLatin1(r.Valor("CodGerencial"));
                g->Descricao = DecodificarPaginaDeCodigoECF(r.Valor("NomeGerencial"));
            });
}

void TVURiECFFiscNET::LerTotaisRelatoriosGerenciais()
{
    TVURiECFRelatoriosGerenciais *l = RelatoriosGerenciais();
    // Counters are asked for by the printer's index, so gaps in the loaded table do no harm.
    for (int k = 0; l && k < l->Count(); ++k)
        (*l)[k]->Contador = int(LerInteiro("CER[" + (*l)[k]->Indice.toLatin1() + "]"));
}

void TVURiECFFiscNET::ProgramaRelatorioGerencial(QByteArray &Descricao, const QString &Posicao)
{
    bool ok = false;
    const int pos = Posicao.trimmed().toInt(&ok);
    comando("DefineGerencial");
    if (ok && pos >= 0)
        fsFiscNETComando.AddParamInteger(QStringLiteral("CodGerencial"), pos);
    fsFiscNETComando.AddParamString(QStringLiteral("DescricaoGerencial"), Descricao);
    fsFiscNETComando.AddParamString(QStringLiteral("NomeGerencial"), Descricao);
    envia();
    if (fpRelatoriosGerenciais) {
        auto *g = fpRelatoriosGerenciais->New();
        g->Indice = QString::fromLatin1(fsFiscNETResposta.Valor("CodGerencial"));
        g->Descricao = DecodificarPaginaDeCodigoECF(Descricao);
    }
}

// --- documents -------------------------------------------------------------------------------

void TVURiECFFiscNET::identificaConsumidor(const char *cmd, const QString &doc, const QString &nome, const QString &end)
{
    comando(cmd);
    fsFiscNETComando.AddParamString(QStringLiteral("IdConsumidor"), CodificarPaginaDeCodigoECF(doc).left(29));
    if (!nome.isEmpty())
        fsFiscNETComando.AddParamString(QStringLiteral("NomeConsumidor"), CodificarPaginaDeCodigoECF(nome).left(30));
    if (!end.isEmpty())
        fsFiscNETComando.AddParamString(QStringLiteral("EnderecoConsumidor"), CodificarPaginaDeCodigoECF(end).left(80));
}

void TVURiECFFiscNET::AbreCupom()
{
    identificaConsumidor("AbreCupomFiscal", Consumidor().Documento(), Consumidor().Nome(), Consumidor().Endereco());
    envia(10);
    // Set only after the printer has accepted the opening, so that FechaCupom does not identify
    // the same consumer again.
    Consumidor().setEnviado(true);
    fsEmPagamento = false;
}

// Sells one item, with up to two retries for printers that refuse the department or the command
// name. The discount or surcharge follows as a command of its own once the sale has been accepted.
void TVURiECFFiscNET::VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                                double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                                const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo,
                                int CodDepartamento)
{
    const QByteArray unidade = Direita(CodificarPaginaDeCodigoECF(Unidade), 2);
    bool ok = false;
    // The rate must be an integer code by now, such as the "-2" written by AchaICMSAliquota; a
    // letter code is refused before anything is sent.
    const int aliq = AliquotaECF.trimmed().toInt(&ok);
    if (!ok)
        throw EVURiECFCMDInvalido(QStringLiteral("Aliquota Inválida: %1").arg(AliquotaECF));
    int depto = CodDepartamento;
    // -1 means that the caller gave no department. Department 1 is then filled in if item rounding
    // is wanted and the printer's own mode does not give it.
    if (depto == -1 && ArredondaItemMFD && !GetArredonda())
        depto = 1;
    fsFiscNETComando.setNomeComando(fsComandoVendeItem.isEmpty() ? QStringLiteral("VendeItem") : fsComandoVendeItem);
    if (depto != -1)
        fsFiscNETComando.AddParamInteger(QStringLiteral("CodDepartamento"), depto);
    fsFiscNETComando.AddParamInteger(QStringLiteral("CodAliquota"), aliq);
    fsFiscNETComando.AddParamString(QStringLiteral("CodProduto"), CodificarPaginaDeCodigoECF(Codigo).left(48));
    fsFiscNETComando.AddParamString(QStringLiteral("NomeProduto"), CodificarPaginaDeCodigoECF(Descricao).left(200));
    fsFiscNETComando.AddParamDouble(QStringLiteral("PrecoUnitario"), ValorUnitario);
    fsFiscNETComando.AddParamDouble(QStringLiteral("Quantidade"), Qtd);
    fsFiscNETComando.AddParamString(QStringLiteral("Unidade"), unidade);
    try {
        envia();
    } catch (const EVURiECFErro &e) {
        // The printer refused the department chosen here, not one from the caller. Item rounding
        // is switched off and the sale repeated without it. In the second run the department stays
        // -1, so this branch cannot be taken again.
        if (contem(e.Message(), "8031") && CodDepartamento == -1 && depto != -1) {
            ArredondaItemMFD = false;
            VendeItem(Codigo, Descricao, AliquotaECF, Qtd, ValorUnitario, ValorDescontoAcrescimo, Unidade,
                      TipoDescontoAcrescimo, DescontoAcrescimo, -1);
            // The inner call has already applied the discount, so going on from here would apply
            // it twice.
            return;
        }
        // Some printers know the command under another name. The name is kept for later sales, and
        // as it is no longer empty the retry happens once.
        if (contem(e.Message(), "ComandoInexistente") && fsComandoVendeItem.isEmpty()) {
            fsComandoVendeItem = QStringLiteral("VendaDeItem");
            VendeItem(Codigo, Descricao, AliquotaECF, Qtd, ValorUnitario, ValorDescontoAcrescimo, Unidade,
                      TipoDescontoAcrescimo, DescontoAcrescimo, -1);
            return;
        }
        throw;
    }
    // Mind the argument order: the direction comes before the type here, the reverse of
    // VendeItem's own parameters. Item number 0 leaves NumItem out of the command.
    if (ValorDescontoAcrescimo > 0)
        DescontoAcrescimoItemAnterior(ValorDescontoAcrescimo, DescontoAcrescimo, TipoDescontoAcrescimo, 0);
    fsEmPagamento = false;
}

void TVURiECFFiscNET::DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString &DescontoAcrescimo,
                                                    const QString &TipoDescontoAcrescimo, int NumItem)
{
    comando("AcresceItemFiscal");
    fsFiscNETComando.AddParamBool(QStringLiteral("Cancelar"), false);
    if (NumItem > 0)
        fsFiscNETComando.AddParamInteger(QStringLiteral("NumItem"), NumItem);
    // One command serves both directions, and the sign tells them apart: 5 with "D" and "%" is
    // sent as ValorPercentual=-5. Any direction other than "D" is a surcharge.
    const double v = DescontoAcrescimo == QLatin1String("D") ? -ValorDescontoAcrescimo : ValorDescontoAcrescimo;
    fsFiscNETComando.AddParamDouble(TipoDescontoAcrescimo == QLatin1String("%") ? QStringLiteral("ValorPercentual")
                                                                               : QStringLiteral("ValorAcrescimo"),
                                    v);
    envia();
}

// The same command that applied the change takes it back with Cancelar set; no amount is needed.
void TVURiECFFiscNET::CancelaDescontoAcrescimoItem(int NumItem, const QString &)
{
    comando("AcresceItemFiscal");
    fsFiscNETComando.AddParamBool(QStringLiteral("Cancelar"), true);
    if (NumItem > 0)
        fsFiscNETComando.AddParamInteger(QStringLiteral("NumItem"), NumItem);
    envia();
}

void TVURiECFFiscNET::CancelaItemVendido(int NumItem)
{
    comando("CancelaItemFiscal");
    fsFiscNETComando.AddParamInteger(QStringLiteral("NumItem"), NumItem);
    envia();
}

void TVURiECFFiscNET::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &)
{
    // Set before the early return, because with no discount nothing is sent and GetEstado could
    // not learn that the payment has begun.
    fsEmPagamento = true;
    if (DescontoAcrescimo == 0)
        return;
    comando("AcresceSubtotal");
    fsFiscNETComando.AddParamBool(QStringLiteral("Cancelar"), false);
    // The sign goes through unchanged, so a negative amount is a discount.
    fsFiscNETComando.AddParamDouble(QStringLiteral("ValorAcrescimo"), DescontoAcrescimo);
    envia();
}

void TVURiECFFiscNET::EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao, bool, int)
{
    bool ok = false;
    const int cod = CodFormaPagto.trimmed().toInt(&ok);
    // The code is checked before the command is started; negative indices are accepted, as the
    // table may hold -2.
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(CodFormaPagto));
    comando("PagaCupom");
    fsFiscNETComando.AddParamInteger(QStringLiteral("CodMeioPagamento"), cod);
    fsFiscNETComando.AddParamString(QStringLiteral("TextoAdicional"), Observacao);
    fsFiscNETComando.AddParamDouble(QStringLiteral("Valor"), Valor);
    envia();
}

// Closes the receipt in a fixed order: footer text, consumer if not sent yet, then the closing
// command, after which the printer takes no more text for this document.
void TVURiECFFiscNET::FechaCupom(const QByteArray &Observacao, int)
{
    QByteArray obs = Observacao;
    const QByteArray paf = CodificarPaginaDeCodigoECF(fsPAF);
    // The program's identification is put in front unless the caller's text already has it. As it
    // comes first, the cut to NumMaxLinhasRodape removes lines of the observation before it. Text
    // that already contains it is sent without wrapping.
    if (!paf.isEmpty() && !obs.contains(paf)) {
        obs = obs.isEmpty() ? paf : paf + '\n' + obs;
        obs = quebra(obs, qMax(1, Colunas())).mid(0, NumMaxLinhasRodape()).join();
    }
    if (!obs.isEmpty()) {
        comando("ImprimeTexto");
        fsFiscNETComando.AddParamString(QStringLiteral("TextoLivre"), obs);
        envia();
    }
    if (!Consumidor().Enviado()) {
        identificaConsumidor("IdentificaConsumidor", Consumidor().Documento(), Consumidor().Nome(), Consumidor().Endereco());
        try {
            envia();
            Consumidor().setEnviado(true);
        } catch (const EVURiECFErro &e) {
            // A refused identification is logged and the receipt is closed all the same; Enviado
            // stays false.
            GravaLog("   IdentificaConsumidor recusado: " + e.Message().toUtf8());
        }
    }
    comando("EncerraDocumento");
    operador();
    envia(5);
    fsEmPagamento = false;
}

// Cancels the receipt. If credit or debit vouchers stand in the way, they are reversed one by one,
// newest first, and the cancellation is tried again after each.
void TVURiECFFiscNET::CancelaCupom(int)
{
    QString m;
    try {
        comando("CancelaCupom");
        operador();
        envia(30);
    } catch (const EVURiECFErro &e) {
        m = e.Message();
        // Counting starts at the number of the current document and goes down, on the assumption
        // that the vouchers were the last documents issued.
        qint64 n = Inteiro(GetNumCupom().toLatin1());
        // Each pass reverses one credit/debit voucher; a printer that keeps asking ends the loop.
        for (int estornos = 0; contem(m, "8000") || contem(m, "8086"); ++estornos) {
            if (estornos >= LimiteEstornos)
                throw EVURiECFErro(m);
            // An empty message at the end of a pass means that all three commands worked. An error
            // other than 8000 or 8086 ends the loop and is thrown below.
            m.clear();
            try {
                comando("EstornaCreditoDebito");
                fsFiscNETComando.AddParamInteger(QStringLiteral("COO"), n);
                // Lowered before the command is sent, so a pass that fails moves on to the
                // previous number. Starting from 120, the passes try 120, 119, 118.
                --n;
                envia();
                comando("EncerraDocumento");
                operador();
                envia();
                comando("CancelaCupom");
                operador();
                envia();
            } catch (const EVURiECFErro &e2) {
                m = e2.Message();
            }
        }
        if (!m.isEmpty())
            throw EVURiECFErro(m);
    }
    fsEmPagamento = false;
    // Sends a closing command only if the printer is still in a report; otherwise it does nothing.
    FechaRelatorio();
}

int TVURiECFFiscNET::EstornaCCD(bool Todos)
{
    if (GetTipoUltimoDocumento() != TVURiECFTipoDocumento::docCCD)
        return 0;
    qint64 n = Inteiro(GetNumCupom().toLatin1());
    int conta = 0;
    do {
        try {
            comando("EstornaCreditoDebito");
            fsFiscNETComando.AddParamInteger(QStringLiteral("COO"), n);
            envia();
            comando("EncerraDocumento");
            operador();
            envia();
        } catch (const EVURiECFErro &e) {
            // The first number that is not a voucher ends the run without an error. With vouchers
            // 56 and 57, the refusal of 55 gives a count of 2.
            if (contem(e.Message(), "ErroCMDCOOInvalido"))
                break;
            throw;
        }
        --n;
        ++conta;
    } while (Todos && n > 0);
    return conta;
}

void TVURiECFFiscNET::AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco)
{
    identificaConsumidor("AbreCupomNaoFiscal", CPF_CNPJ, Nome, Endereco);
    envia(5);
}

void TVURiECFFiscNET::RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &)
{
    bool ok = false;
    const int cod = CodCNF.trimmed().toInt(&ok);
    // Checked before comando, so a bad code leaves nothing sent.
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(CodCNF));
    comando("EmiteItemNaoFiscal");
    fsFiscNETComando.AddParamInteger(QStringLiteral("CodNaoFiscal"), cod);
    fsFiscNETComando.AddParamDouble(QStringLiteral("Valor"), Valor);
    envia(5);
}

// Issues a whole non-fiscal receipt through the owner's methods and not through this class
// directly. A failure after the opening cancels the document, and the first error is the one the
// caller sees.
void TVURiECFFiscNET::NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto,
                                        const QByteArray &Obs, int)
{
    ECFFacade &c = *Owner();
    c.AbreNaoFiscal({}, {}, {});
    try {
        c.RegistraItemNaoFiscal(CodCNF, Valor, {});
        // A refusal of the subtotal or the payment does not stop the sequence; whether the
        // document can be closed decides the outcome.
        try {
            c.SubtotalizaNaoFiscal(0, {});
            c.EfetuaPagamentoNaoFiscal(CodFormaPagto, Valor, {}, false);
        } catch (const EVURiECFErro &) {
        }
        // If closing with the observation fails, it is tried once more without any. A second
        // failure goes to the outer handler, which cancels.
        try {
            c.FechaNaoFiscal(Obs, 0);
        } catch (const EVURiECFErro &) {
            c.FechaNaoFiscal({}, 0);
        }
    } catch (...) {
        // Errors of the cancellation are swallowed so that the rethrow below carries the original
        // cause.
        try {
            c.CancelaNaoFiscal();
        } catch (...) {
        }
        throw;
    }
}

void TVURiECFFiscNET::AbreRelatorioGerencial(int Indice)
{
    // Report 0 is made on demand: if reading it fails for whatever reason, it is defined with a
    // standard name. Other indices must have been registered before.
    if (Indice == 0) {
        try {
            comando("LeGerencial");
            fsFiscNETComando.AddParamInteger(QStringLiteral("CodGerencial"), 0);
            envia();
        } catch (const EVURiECFErro &) {
            comando("DefineGerencial");
            fsFiscNETComando.AddParamInteger(QStringLiteral("CodGerencial"), 0);
            fsFiscNETComando.AddParamString(QStringLiteral("DescricaoGerencial"), "Relatorio Gerencial");
            fsFiscNETComando.AddParamString(QStringLiteral("NomeGerencial"), "Relatorio Gerencial");
            envia();
        }
    }
    comando("AbreGerencial");
    fsFiscNETComando.AddParamInteger(QStringLiteral("CodGerencial"), Indice);
    envia(5);
}

// Wraps the text to the paper width and sends it in pieces of at most 492 bytes, cut at line ends.
// With 48 columns a full line takes 49 bytes, so ten lines, 490 bytes, fit in one piece.
void TVURiECFFiscNET::LinhaRelatorioGerencial(const QByteArray &Linha, int)
{
    const int col = qMax(1, Colunas());
    QByteArray t = quebra(Linha, col).join();
    while (!t.isEmpty()) {
        qsizetype n = t.size();
        if (n > 492) {
            // lastIndexOf gives -1 when the piece has no line feed, so n becomes 0; taking one
            // line's width instead keeps the loop moving.
            n = t.left(492).lastIndexOf('\n') + 1;
            if (n == 0)
                n = col;
        }
        const QByteArray peca = t.left(n);
        // The wait grows with the number of lines, a quarter of it in whole numbers: 10 lines give
        // 2. From 16 lines on it exceeds 3 and AguardaImpressao is switched on.
        const int espera = int(peca.count('\n') / 4);
        AguardaImpressao = espera > 3;
        comando("ImprimeTexto");
        fsFiscNETComando.AddParamString(QStringLiteral("TextoLivre"), peca);
        envia(espera);
        // After a cut at the full width without a line feed, the feed that follows is skipped;
        // otherwise the next piece would begin with a blank line.
        if (n == col && !peca.endsWith('\n') && Byte(t, n) == '\n')
            ++n;
        t.remove(0, n);
    }
}

void TVURiECFFiscNET::AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &, double Valor)
{
    // The payment form must be in the loaded table, so an unknown one is reported by name before
    // the printer is involved.
    if (!AchaFPGIndice(CodFormaPagto))
        throw EVURiECFErro(QStringLiteral("Forma de Pagamento: %1 não foi cadastrada.").arg(CodFormaPagto));
    comando("AbreCreditoDebito");
    fsFiscNETComando.AddParamInteger(QStringLiteral("CodMeioPagamento"), Inteiro(CodFormaPagto.toLatin1()));
    fsFiscNETComando.AddParamInteger(QStringLiteral("COO"), Inteiro(COO.toLatin1()));
    fsFiscNETComando.AddParamDouble(QStringLiteral("Valor"), Valor);
    envia(5);
}

void TVURiECFFiscNET::FechaRelatorio()
{
    // Lets callers use this in any state: outside a report nothing is closed. The check itself
    // costs a query to the printer.
    if (GetEstado() != TVURiECFEstado::estRelatorio)
        return;
    comando("EncerraDocumento");
    operador();
    envia(5);
}

void TVURiECFFiscNET::AbreGaveta()
{
    comando("AbreGaveta");
    envia();
}

void TVURiECFFiscNET::PulaLinhas(int NumLinhas)
{
    comando("AvancaPapel");
    // Zero stands for the usual gap between receipts. Each line counts as 30 units of advance, so
    // 5 lines send Avanco=150.
    fsFiscNETComando.AddParamInteger(QStringLiteral("Avanco"), (NumLinhas == 0 ? LinhasEntreCupons : NumLinhas) * 30);
    envia();
}

void TVURiECFFiscNET::CortaPapel(bool CorteParcial)
{
    comando("CortaPapel");
    fsFiscNETComando.AddParamInteger(QStringLiteral("TipoCorte"), CorteParcial ? 1 : 0);
    envia();
    QThread::msleep(100);
}

void TVURiECFFiscNET::MudaHorarioVerao(bool EHorarioVerao)
{
    comando("AcertaHorarioVerao");
    fsFiscNETComando.AddParamInteger(QStringLiteral("EntradaHV"), EHorarioVerao ? 1 : 0);
    envia();
}

void TVURiECFFiscNET::IdentificaPAF(const QString &NomeVersao, const QString &MD5)
{
    // The hash comes first and the name on the next line. The trim avoids a blank line if one of
    // them is empty. The value is kept for FechaCupom and also written to the register from which
    // GetPAF reads it after a restart.
    fsPAF = (MD5 + QLatin1Char('\n') + NomeVersao).trimmed();
    comando("EscreveTexto");
    fsFiscNETComando.AddParamString(QStringLiteral("NomeTexto"), "TextoLivre");
    fsFiscNETComando.AddParamString(QStringLiteral("ValorTexto"), CodificarPaginaDeCodigoECF(fsPAF));
    envia();
}

void TVURiECFFiscNET::CancelaImpressaoCheque()
{
    comando("ChancelaCheque");
    envia();
}

QByteArray TVURiECFFiscNET::LeituraCMC7()
{
    AguardaImpressao = true;
    const QByteArray r = LerTexto("CMC7Documento");
    QThread::msleep(500);
    return r;
}

void TVURiECFFiscNET::CorrigeEstadoErro(bool Reducao)
{
    TVURiECFClass::CorrigeEstadoErro(Reducao);
    // The reset is tried only if the base class has not freed the printer. A refusal is ignored,
    // so the caller has to ask for the state again to know whether it helped.
    if (GetEstado() == TVURiECFEstado::estLivre)
        return;
    try {
        comando("ReinicializaEquipamento");
        envia();
        QThread::msleep(200);
    } catch (const EVURiECFErro &) {
    }
}

// Turns a text style tag into printer bytes, in one of two dialects chosen by model; a tag not
// handled here gives nothing.
QByteArray TVURiECFFiscNET::TraduzirTag(const QByteArray &ATag)
{
    const bool lista = !fsModeloECF.isEmpty()
                       && QStringLiteral("3202DT|X5|ELGIN FIT|ELGIN K|URANO/1FIT LOGGER").contains(fsModeloECF);
    if (ATag == "<e>")
        return lista ? QByteArray("\x1B!\x20", 3) : QByteArray(1, '\x0E');
    // The length has to be given because the last byte is zero and would end the literal. The
    // other dialect sends nothing for this tag.
    if (ATag == "</e>")
        return lista ? QByteArray("\x1B!\x00", 3) : QByteArray();
    if (ATag == "<n>")
        return lista ? QByteArray("\x1B!\x08", 3) : QByteArray("\x1B" "E");
    if (ATag == "</n>")
        return lista ? QByteArray("\x1B!\x00", 3) : QByteArray("\x1B" "F");
    return {};
}

// Builds the byte sequence for a barcode: caption, optional height and width, then the type, the
// content and a closing zero byte. A tag that is not in the table returns its content unchanged.
QByteArray TVURiECFFiscNET::TraduzirTagBloco(const QByteArray &ATag, const QByteArray &Conteudo)
{
    static const struct
    {
        const char *tag;
        char tipo;
    } t[] = {{"<ean8>", 3}, {"<ean13>", 2}, {"<inter>", 5}, {"<code39>", 4}, {"<upca>", 0}, {"<codabar>", 6}};
    for (const auto &x : t) {
        if (ATag != x.tag)
            continue;
        const TVURiECFConfigBarras &cb = ConfigBarras();
        QByteArray r;
        if (cb.MostrarCodigo)
            r += QByteArray("\x1DH\x02\x1D" "f", 5) + '\0';
        else
            r += QByteArray("\x1DH", 2) + '\0';
        // Zero or less sends no height, leaving the printer's setting alone. Otherwise the value
        // must fit in one byte, so 300 is sent as 255; the width below is held between 2 and 6 in
        // the same way.
        if (cb.Altura > 0)
            r += QByteArray("\x1Dh", 2) + char(qBound(1, cb.Altura, 255));
        if (cb.LarguraLinha > 0)
            r += QByteArray("\x1Dw", 2) + char(qBound(2, cb.LarguraLinha, 6));
        return r + QByteArray("\x1Dk", 2) + x.tipo + Conteudo + '\0';
    }
    return Conteudo;
}

// --- readings --------------------------------------------------------------------------------

QByteArray TVURiECFFiscNET::FormataTextoImpressao(const QByteArray &texto) const
{
    int largura = Colunas();
    const qsizetype p = texto.indexOf(QByteArray(40, '-'));
    if (p >= 0) {
        qsizetype f = p;
        while (f < texto.size() && texto.at(f) == '-')
            ++f;
        largura = int(f - p);
    }
    QByteArray t = texto;
    // The order counts: the longer sequences come before the shorter ones they begin with.
    // Removing ESC E first would leave the '1' of ESC E1 in the text.
    static const QList<QByteArray> seq = {QByteArray("\x1B" "E1"), QByteArray("\x1B" "E0"), QByteArray("\x1B!("),
                                          QByteArray("\x1B!\x01"), QByteArray("\x1B!\x02"), QByteArray("\x1B" "W1"),
                                          QByteArray("\x1B" "W0"), QByteArray("\x1B" "E"), QByteArray("\x1B" "F"),
                                          QByteArray(1, '\x1E'), QByteArray(1, '\x0C')};
    for (const QByteArray &s : seq)
        t.replace(s, "");
    return quebra(t, qMax(1, largura)).join();
}

// Fetches a report that the printer sends over the line, piece by piece, until an empty piece
// comes. The pause beforehand gives it time to prepare the data, and a negative PausaLeituraMs
// counts as none.
QStringList TVURiECFFiscNET::captura(int pausaMs)
{
    QThread::msleep(ulong(pausaMs));
    QByteArray buf;
    for (;;) {
        comando("LeImpressao");
        const QByteArray t = envia().Valor("TextoImpressao");
        if (t.isEmpty())
            break;
        buf += t;
        QThread::msleep(ulong(qMax(0, PausaLeituraMs)));
    }
    // Pieces are joined before wrapping, since a piece may end in the middle of a line. Wrapping
    // comes before decoding, so the width counts printer bytes.
    QString s = DecodificarPaginaDeCodigoECF(FormataTextoImpressao(buf));
    QStringList l = s.split(QLatin1Char('\n'));
    // The last line feed leaves an empty entry behind, which is dropped. Even an empty capture
    // therefore gives a list with one blank line.
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

void TVURiECFFiscNET::LeituraX()
{
    comando("EmiteLeituraX");
    fsFiscNETComando.AddParamString(QStringLiteral("Destino"), "I");
    operador();
    envia(30);
}

void TVURiECFFiscNET::LeituraXSerial(QStringList &Linhas)
{
    comando("EmiteLeituraX");
    // "S" sends the report down the line, where captura collects it; "I" in LeituraX prints it.
    fsFiscNETComando.AddParamString(QStringLiteral("Destino"), "S");
    operador();
    envia(10);
    Linhas = captura(500);
}

void TVURiECFFiscNET::ReducaoZ(const QDateTime &DataHora)
{
    comando("EmiteReducaoZ");
    if (DataHora.isValid())
        fsFiscNETComando.AddParamDateTime(QStringLiteral("Hora"), DataHora, QLatin1Char('T'));
    operador();
    try {
        envia(900);
    } catch (const EVURiECFErro &e) {
        // Error 8092 with a time given leads to a second attempt without it. The invalid QDateTime
        // in that call fails this test, so there is no third one.
        if (!DataHora.isValid() || !contem(e.Message(), "8092"))
            throw;
        ReducaoZ(QDateTime());
    }
}

// Shared by the four fiscal memory readings. A non-null `di` selects the range by date and then
// needs `df` too; otherwise zi and zf give the range of reductions.
void TVURiECFFiscNET::leituraMF(bool serial, const QDateTime *di, const QDateTime *df, int zi, int zf, bool simplificada,
                                QStringList *Linhas)
{
    comando("EmiteLeituraMF");
    int to;
    if (di) {
        fsFiscNETComando.AddParamDateTime(QStringLiteral("DataFinal"), *df, QLatin1Char('D'));
        fsFiscNETComando.AddParamDateTime(QStringLiteral("DataInicial"), *di, QLatin1Char('D'));
        // The timeout grows with the range: 1 to 31 January is 30 days and gives 60, while
        // reductions 10 to 20 give 40.
        to = int(di->date().daysTo(df->date())) + 30;
    } else {
        to = zf - zi + 30;
    }
    fsFiscNETComando.AddParamString(QStringLiteral("Destino"), serial ? "S" : "I");
    fsFiscNETComando.AddParamBool(QStringLiteral("LeituraSimplificada"), simplificada);
    operador();
    // The reduction range is added down here and not beside the dates, which keeps the parameters
    // in alphabetical order.
    if (!di) {
        fsFiscNETComando.AddParamInteger(QStringLiteral("ReducaoFinal"), zf);
        fsFiscNETComando.AddParamInteger(QStringLiteral("ReducaoInicial"), zi);
    }
    envia(to);
    if (serial && Linhas)
        *Linhas = captura(500);
}

void TVURiECFFiscNET::LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada)
{
    leituraMF(false, nullptr, nullptr, ReducaoInicial, ReducaoFinal, Simplificada, nullptr);
}

void TVURiECFFiscNET::LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal, bool Simplificada)
{
    leituraMF(false, &DataInicial, &DataFinal, 0, 0, Simplificada, nullptr);
}

void TVURiECFFiscNET::LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                                        bool Simplificada)
{
    leituraMF(true, nullptr, nullptr, ReducaoInicial, ReducaoFinal, Simplificada, &Linhas);
}

void TVURiECFFiscNET::LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                                     QStringList &Linhas, bool Simplificada)
{
    leituraMF(true, &DataInicial, &DataFinal, 0, 0, Simplificada, &Linhas);
}

// Writes the chosen document types as the printer's numbers. An empty result, for docTodos or an
// empty set, makes AddParamString leave the parameter out, so no filter is sent.
QString TVURiECFFiscNET::DocumentosToStr(TVURiECFTipoDocumentoSet d)
{
    using D = TVURiECFTipoDocumento;
    auto tem = [&](D x) { return d.contains(x); };
    if (tem(D::docTodos))
        return {};
    QStringList r;
    if (tem(D::docLX)) r << QStringLiteral("1");
    if (tem(D::docRZ)) r << QStringLiteral("2");
    if (tem(D::docCF)) r << QStringLiteral("3");
    // Code 4,5,6 already covers supply and withdrawal, so those two are looked at only without
    // docCNF; docLX, docCNF and docSangria together give "1,4,5,6".
    if (tem(D::docCNF)) {
        r << QStringLiteral("4,5,6");
    } else {
        if (tem(D::docSuprimento)) r << QStringLiteral("5");
        if (tem(D::docSangria)) r << QStringLiteral("6");
    }
    if (tem(D::docCFCancelamento)) r << QStringLiteral("7,8");
    if (tem(D::docCNFCancelamento)) r << QStringLiteral("9");
    if (tem(D::docCupomAdicional)) r << QStringLiteral("10");
    if (tem(D::docLMF)) r << QStringLiteral("11");
    if (tem(D::docCCD)) r << QStringLiteral("12,13,14");
    if (tem(D::docRG)) r << QStringLiteral("15");
    if (tem(D::docEstornoPagto)) r << QStringLiteral("16");
    if (tem(D::docEstornoCCD)) r << QStringLiteral("17");
    return r.join(QLatin1Char(','));
}

// Reads the detail tape by date if `di` is set, by document number otherwise. The timeout is the
// length of the range plus 5, so documents 100 to 150 give 55.
void TVURiECFFiscNET::leituraMFD(const QDateTime *di, const QDateTime *df, int ci, int cf, TVURiECFTipoDocumentoSet d,
                                 QStringList &Linhas)
{
    comando("EmiteLeituraFitaDetalhe");
    int to;
    if (di) {
        fsFiscNETComando.AddParamDateTime(QStringLiteral("DataFinal"), *df, QLatin1Char('D'));
        fsFiscNETComando.AddParamDateTime(QStringLiteral("DataInicial"), *di, QLatin1Char('D'));
        to = int(di->date().daysTo(df->date())) + 5;
    } else {
        fsFiscNETComando.AddParamInteger(QStringLiteral("COOFinal"), cf);
        fsFiscNETComando.AddParamInteger(QStringLiteral("COOInicial"), ci);
        to = cf - ci + 5;
    }
    fsFiscNETComando.AddParamString(QStringLiteral("Destino"), "S");
    fsFiscNETComando.AddParamString(QStringLiteral("TipoDocumento"), DocumentosToStr(d).toLatin1());
    envia(to);
    Linhas = captura(di ? 500 : 400);
}

void TVURiECFFiscNET::LeituraMFDSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                                           TVURiECFTipoDocumentoSet Documentos)
{
    leituraMFD(&DataInicial, &DataFinal, 0, 0, Documentos, Linhas);
}

void TVURiECFFiscNET::LeituraMFDSerialCOO(int COOInicial, int COOFinal, QStringList &Linhas,
                                          TVURiECFTipoDocumentoSet Documentos)
{
    leituraMFD(nullptr, nullptr, COOInicial, COOFinal, Documentos, Linhas);
}

// --- last Z ----------------------------------------------------------------------------------

QString TVURiECFFiscNET::GetDadosUltimaReducaoZ()
{
    PreparaDadosReducaoZ();
    // The tables are fetched before the long text, as loading them sends commands of their own.
    TVURiECFAliquotas *aliquotas = Aliquotas();
    TVURiECFComprovantesNaoFiscais *cnfs = ComprovantesNaoFiscais();
    TVURiECFDadosRZ &z = DadosReducaoZClass();
    int crz = -1, cro = -1;
    try {
        crz = int(Inteiro(Owner()->NumCRZ().toLatin1()));
    } catch (const EVURiECFErro &) {
    }
    try {
        cro = int(Inteiro(GetNumCRO().toLatin1()));
    } catch (const EVURiECFErro &) {
    }
    QDateTime emissao;
    try {
        // The catch is wider here than for the counters, because reading a date can also fail on
        // its conversion, with EConvertError.
        emissao = Owner()->DataHoraUltimaReducaoZ();
    } catch (const std::exception &) {
    }
    double vb = -1;
    try {
        vb = LerMoeda("VendaBrutaReducao[" + QByteArray::number(crz) + "]");
    } catch (const EVURiECFErro &) {
    }
    const QByteArray r = LerTexto("DadosUltimaReducaoZ");
    z.DataHoraEmissao = emissao;
    z.CRO = cro;
    z.CRZ = crz;
    z.ValorVendaBruta = vb;
    // A field that is not a number is "not reported" (-1), never an amount of -0,01.
    auto dinheiro = [&](int pos, int n, double padrao) {
        // Positions count from 1: in the 468-byte layout the last field starts at 467 and is two
        // bytes long. Amounts are in cents, so "00000000012345" gives 123.45.
        const QByteArray d = Copia(r, pos, n).trimmed();
        bool ok = !d.isEmpty() && SoDigitos(d) == d;
        return ok ? redondo2(double(d.toLongLong()) / 100.0) : padrao;
    };
    // Copies the rate before setting the total, so that the figures of the Z do not overwrite
    // those held in the shared table.
    auto aliquotaCopia = [&](const TVURiECFAliquota *a, double total) {
        auto *c = new TVURiECFAliquota;
        c->Assign(*a);
        c->Total = total;
        z.AdicionaAliquota(c);
    };
    // The length tells the two layouts apart; their positions differ after the first three
    // amounts.
    if (r.trimmed().size() == 468) {
        const QByteArray coo = Copia(r, 451, 6).trimmed();
        z.COO = SoDigitos(coo) == coo && !coo.isEmpty() ? coo.toInt() : -1;
        const QDate d = QDate::fromString(QString::fromLatin1(Copia(r, 463, 2) + "/" + Copia(r, 465, 2) + "/" + Copia(r, 467, 2)),
                                          QStringLiteral("dd/MM/yy"));
        if (d.isValid()) {
            // A two-digit year is read as 19xx, so "24" comes back as 1924 and is moved to 2024.
            const QDate d4(d.year() < 2000 ? d.year() + 100 : d.year(), d.month(), d.day());
            // The date comes from the text and the time from the earlier reading, or midnight if
            // that failed.
            z.DataHoraEmissao = QDateTime(d4, z.DataHoraEmissao.isValid() ? z.DataHoraEmissao.time() : QTime(0, 0));
            z.setDataDoMovimento(d4);
        }
        z.ValorGrandeTotal = dinheiro(3, 18, -1);
        z.CancelamentoICMS = dinheiro(21, 14, -1);
        z.DescontoICMS = dinheiro(35, 14, -1);
        z.AcrescimoICMS = dinheiro(63, 14, -1);
        z.ValorVendaBruta = dinheiro(77, 14, -1);
        z.SubstituicaoTributariaICMS = dinheiro(395, 14, -1);
        z.IsentoICMS = dinheiro(409, 14, -1);
        z.NaoTributadoICMS = dinheiro(423, 14, -1);
        for (int i = 0; aliquotas && i < aliquotas->Count(); ++i)
            aliquotaCopia((*aliquotas)[i], dinheiro(155 + 14 * i, 14, 0));
        // Computed only if all three amounts are known. With a gross of 100 and a discount of -1
        // for "not reported", the subtraction would give 101.
        z.VendaLiquida = z.ValorVendaBruta >= 0 && z.DescontoICMS >= 0 && z.CancelamentoICMS >= 0
                             ? z.ValorVendaBruta - z.DescontoICMS - z.CancelamentoICMS
                             : -1;
        z.TotalISSQN = 0;
    } else {
        z.ValorGrandeTotal = dinheiro(3, 18, -1);
        z.CancelamentoICMS = dinheiro(21, 14, -1);
        z.DescontoICMS = dinheiro(35, 14, -1);
        for (int i = 0; aliquotas && i < aliquotas->Count(); ++i) {
            const TVURiECFAliquota *a = (*aliquotas)[i];
            bool ok = false;
            // In this layout the printer's index finds the slot, with the list position as a
            // substitute. The 16 slots of 14 bytes run from 113 to 336, right up to the next field
            // at 337; an index outside them gives 0.
            int k = a->Indice.trimmed().toInt(&ok);
            if (!ok)
                k = i;
            aliquotaCopia(a, k >= 0 && k < 16 ? dinheiro(113 + 14 * k, 14, 0) : 0);
        }
        z.SubstituicaoTributariaICMS = dinheiro(337, 14, -1);
        z.IsentoICMS = dinheiro(351, 14, -1);
        z.NaoTributadoICMS = dinheiro(365, 14, -1);
        // There is room for nine entries: totals from 407 to 532 and four-digit counters from 533
        // to 568, directly before the document number at 569.
        for (int i = 0; cnfs && i < cnfs->Count() && i < 9; ++i) {
            auto *c = new TVURiECFComprovanteNaoFiscal;
            c->Assign(*(*cnfs)[i]);
            c->Total = dinheiro(407 + 14 * i, 14, 0);
            c->Contador = int(Inteiro(Copia(r, 533 + 4 * i, 4)));
            z.TotalizadoresNaoFiscais().Add(c);
        }
        // The fields from here on are optional; a shorter text leaves them as they were.
        if (r.size() > 569)
            z.COO = int(Inteiro(Copia(r, 569, 6)));
        if (r.size() > 587) {
            const QDate d = QDate::fromString(QString::fromLatin1(Copia(r, 583, 2) + "/" + Copia(r, 585, 2) + "/" + Copia(r, 587, 2)),
                                              QStringLiteral("dd/MM/yy"));
            if (d.isValid())
                z.setDataDoMovimento(QDate(d.year() < 2000 ? d.year() + 100 : d.year(), d.month(), d.day()));
        }
        if (r.size() > 589)
            z.AcrescimoICMS = dinheiro(589, 14, -1);
    }
    // Must follow the filling of the fields above, and come before the text is put together.
    z.CalculaValoresVirtuais();
    return z.MontaDadosReducaoZ();
}

// --- the makers' libraries -------------------------------------------------------------------

namespace {
using FnGeraPeriodo = int (*)(const char *, const char *, const char *, const char *, const char *);
using FnLeMemorias = int (*)(const char *, const char *, const char *, char);
using FnATO17 = int (*)(const char *, const char *, const char *, const char *, char, const char *, const char *);
using FnElginVoid = int (*)();
using FnElginDownload = int (*)(const char *, const char *, const char *, const char *, const char *);
using FnElginFormato = int (*)(const char *, const char *, const char *, const char *, const char *, const char *,
                               const char *);
using FnElginBinario = int (*)(const char *, const char *, int);
using FnElginATO17 = int (*)(const char *, const char *, const char *, const char *, char, const char *, const char *);

// Returns the folder with its separator, so that a file name can be appended directly. Both kinds
// of slash count; a bare file name gives an empty folder and so the working directory.
QByteArray pastaDe(const QByteArray &arquivo)
{
    const QString f = QString::fromLocal8Bit(arquivo);
    const qsizetype p = qMax(f.lastIndexOf(QLatin1Char('/')), f.lastIndexOf(QLatin1Char('\\')));
    return L(p < 0 ? QString() : f.left(p + 1));
}

bool existe(const QByteArray &arquivo) { return QFileInfo::exists(QString::fromLocal8Bit(arquivo)); }

// finNFPTDM is a TDM file only for a range of dates; by counter it falls through to "MFD".
QByteArray tipoArquivo(TVURiECFFinalizaArqMFD f, bool porData)
{
    if (f == TVURiECFFinalizaArqMFD::finMF)
        return "MF";
    if (f == TVURiECFFinalizaArqMFD::finTDM || (porData && f == TVURiECFFinalizaArqMFD::finNFPTDM))
        return "TDM";
    return "MFD";
}
} // namespace

QString TVURiECFFiscNET::DescricaoErroDLL(int r)
{
    static const char *t[] = {"Erro ao executar comando EmiteLeituraX.",
                              "Erro ao executar comando EmiteLeituraMF.",
                              "Erro ao executar comando EmiteLeituraFitaDetalhe.",
                              "Comando Inexistente.",
                              "Erro ao obter dados de impressão.",
                              "Erro ao acessar o arquivo.",
                              "Erro ao executar comando.Data inválida.",
                              "Não existe redução executada na data informada.",
                              "Modelo não permitido.",
                              "Comando inválido.",
                              "Biblioteca não foi encontrada.",
                              "Sem Sinal de CTS.",
                              "Nome do arquivo inválido",
                              "Intervalo de data não permitido",
                              "Caminho de origem não permitido.",
                              "Caminho de destino não permitido.",
                              "Erro Desconhecido."};
    // Codes run from -1 to -17 and the table from 0 to 16, so -8 picks entry 7. Other codes give
    // an empty text.
    return r <= -1 && r >= -17 ? QString::fromUtf8(t[-r - 1]) : QString();
}

TVURiECFFiscNET::Familia TVURiECFFiscNET::familia() const
{
    // The brand is searched for inside the list, and an empty one is excluded because it would
    // match. Before Ativar has read the brand the result is Outras.
    if (!fsMarcaECF.isEmpty() && QStringLiteral("dataregis|termoprinter").contains(fsMarcaECF))
        return Familia::DataRegis;
    return fsMarcaECF == QLatin1String("elgin") ? Familia::Elgin : Familia::Outras;
}

// Loads the libraries of the printer's family and runs `f` while they have the port. The second
// library exists for Familia::Outras alone and is null for the others, which is why it is passed
// as a pointer.
void TVURiECFFiscNET::chamaBiblioteca(const std::function<void(BibliotecaFabricante &, BibliotecaFabricante *)> &f)
{
    const QString pasta = PastaDLL();
    std::unique_ptr<BibliotecaFabricante> a, b;
    switch (familia()) {
    case Familia::DataRegis:
        a = CriaBiblioteca(pasta + QStringLiteral("DLLG2_Gerador.dll"));
        // Each function is looked up now, with the result ignored, so that the lookups happen
        // before the port is lent out.
        for (const char *n : {"Gera_AtoCotepe1704_Periodo_MFD", "Gera_AtoCotepe1704_Periodo_MF", "Gera_PAF"})
            a->Funcao(n);
        break;
    case Familia::Elgin:
        a = CriaBiblioteca(pasta + QStringLiteral("Elgin.dll"));
        for (const char *n : {"Elgin_AbrePortaSerial", "Elgin_FechaPortaSerial", "Elgin_DownloadMFD",
                              "Elgin_FormatoDadosMFD", "Elgin_LeMemoriasBinario", "Elgin_GeraArquivoATO17Binario"})
            a->Funcao(n);
        break;
    case Familia::Outras:
        a = CriaBiblioteca(pasta + QStringLiteral("Leitura.dll"));
        a->Funcao("DLLReadLeMemorias");
        b = CriaBiblioteca(pasta + QStringLiteral("ATO17.dll"));
        b->Funcao("DLLATO17GeraArquivo");
        break;
    }
    // Declared after the libraries and therefore destroyed before them: the loan ends, also on an
    // exception, while they are still loaded. The driver must not talk to the printer inside `f`.
    EmprestimoPorta emprestimo(*this);
    f(*a, b.get());
}

void TVURiECFFiscNET::abrePortaElgin(BibliotecaFabricante &lib, const QByteArray &porta, const QByteArray &pasta)
{
    // The cast is not checked by the compiler: the signature has to match the library's export
    // exactly.
    auto abre = reinterpret_cast<FnElginVoid>(lib.Funcao("Elgin_AbrePortaSerial"));
    int r = abre();
    // For these two codes the port and folders are written to the library's settings file beside
    // the program, and the opening is tried once more. Any final result but 1 is an error.
    if (r == -4 || r == -5) {
        IniFile ini(Paths::besideProgram(QStringLiteral("ELGIN.ini")));
        ini.WriteString(QStringLiteral("Sistema"), QStringLiteral("Porta"), QString::fromLocal8Bit(porta));
        ini.WriteString(QStringLiteral("Sistema"), QStringLiteral("Path"), QString::fromLocal8Bit(pasta));
        ini.WriteString(QStringLiteral("Sistema"), QStringLiteral("PathRFD"), QString::fromLocal8Bit(pasta));
        ini.WriteString(QStringLiteral("Sistema"), QStringLiteral("Gera_RFD_REDZ"), QStringLiteral("1"));
        r = abre();
    }
    if (r != 1)
        throw EVURiECFErro(QStringLiteral("Erro: %1 ao abrir a Porta com:\r\nElgin_AbrePortaSerial()").arg(r));
}

namespace {
// Closes the Elgin connection when the branch ends, however it ends.
struct FechaElgin
{
    BibliotecaFabricante &lib;
    ~FechaElgin() { reinterpret_cast<FnElginVoid>(lib.Funcao("Elgin_FechaPortaSerial"))(); }
};

[[noreturn]] void falhaArquivo(const QString &funcao, const QByteArray &arquivo)
{
    throw EVURiECFErro(QStringLiteral("Erro na execução de %1.\r\nArquivo: \"%2\" não gerado")
                           .arg(funcao, QString::fromLocal8Bit(arquivo)));
}

QString codigo(int r) { return QStringLiteral("\r\nCod.: %1 - %2").arg(r).arg(TVURiECFFiscNET::DescricaoErroDLL(r)); }
} // namespace

void TVURiECFFiscNET::EspelhoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                         const QByteArray &NomeArquivo, TVURiECFTipoDocumentoSet Documentos)
{
    // The other families need no library: the text is read over the line and written here in the
    // printer's code page. Documentos takes effect on this path alone.
    if (familia() != Familia::Elgin) {
        QStringList linhas;
        LeituraMFDSerialData(DataInicial, DataFinal, linhas, Documentos);
        QFile f(QString::fromLocal8Bit(NomeArquivo));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(CodificarPaginaDeCodigoECF(linhas.join(QLatin1Char('\n')) + QLatin1Char('\n'))) < 0)
            throw EVURiECFErro(QStringLiteral("Não foi possível gravar %1").arg(f.fileName()));
        return;
    }
    const QByteArray ini = DataInicial.toString(QStringLiteral("ddMMyy")).toLatin1();
    const QByteArray fim = DataFinal.toString(QStringLiteral("ddMMyy")).toLatin1();
    // Port name and folder are taken before the call, while the driver still has the port.
    const QByteArray porta = Device() ? Device()->Porta().toLatin1() : QByteArray();
    const QByteArray pasta = pastaDe(NomeArquivo);
    chamaBiblioteca([&](BibliotecaFabricante &lib, BibliotecaFabricante *) {
        abrePortaElgin(lib, porta, pasta);
        // Created after the opening succeeded, so a failed opening is not followed by a close. It
        // ends with the lambda, before the port returns to the driver.
        FechaElgin fecha{lib};
        const QByteArray baixa = pasta + ".mfd";
        // An old download is removed first, so the existence test below speaks of this run.
        QFile::remove(QString::fromLocal8Bit(baixa));
        // "1" goes with a range of dates and no user; the variant by document number passes "2"
        // and the user's number. Success is 1 for this library.
        int r = reinterpret_cast<FnElginDownload>(lib.Funcao("Elgin_DownloadMFD"))(baixa.constData(), "1", ini.constData(),
                                                                                  fim.constData(), nullptr);
        if (r != 1)
            throw EVURiECFErro(QStringLiteral("Erro ao executar Elgin_DownloadMFD.\r\nCod.: %1").arg(r));
        if (!existe(baixa))
            falhaArquivo(QStringLiteral("Elgin_DownloadMFD"), baixa);
        r = reinterpret_cast<FnElginFormato>(lib.Funcao("Elgin_FormatoDadosMFD"))(
            baixa.constData(), NomeArquivo.constData(), "0", "1", ini.constData(), fim.constData(), nullptr);
        if (r != 1)
            throw EVURiECFErro(QStringLiteral("Erro ao executar Elgin_FormatoDadosMFD.\r\nCod.: %1").arg(r));
        if (!existe(NomeArquivo))
            falhaArquivo(QStringLiteral("Elgin_FormatoDadosMFD"), NomeArquivo);
        QFile::remove(QString::fromLocal8Bit(baixa));
    });
}

void TVURiECFFiscNET::EspelhoMFD_DLLCOO(int COOInicial, int COOFinal, const QByteArray &NomeArquivo,
                                        TVURiECFTipoDocumentoSet Documentos)
{
    if (familia() != Familia::Elgin) {
        QStringList linhas;
        LeituraMFDSerialCOO(COOInicial, COOFinal, linhas, Documentos);
        QFile f(QString::fromLocal8Bit(NomeArquivo));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(CodificarPaginaDeCodigoECF(linhas.join(QLatin1Char('\n')) + QLatin1Char('\n'))) < 0)
            throw EVURiECFErro(QStringLiteral("Não foi possível gravar %1").arg(f.fileName()));
        return;
    }
    // Document numbers are passed as six digits, so 42 becomes "000042".
    const QByteArray ini = Zeros(COOInicial, 6), fim = Zeros(COOFinal, 6);
    bool ok = false;
    const int u = GetUsuarioAtual().toInt(&ok);
    // A user that is not a number is replaced by 1.
    const QByteArray usuario = QByteArray::number(ok ? u : 1);
    const QByteArray porta = Device() ? Device()->Porta().toLatin1() : QByteArray();
    const QByteArray pasta = pastaDe(NomeArquivo);
    chamaBiblioteca([&](BibliotecaFabricante &lib, BibliotecaFabricante *) {
        abrePortaElgin(lib, porta, pasta);
        FechaElgin fecha{lib};
        const QByteArray baixa = pasta + ".mfd";
        QFile::remove(QString::fromLocal8Bit(baixa));
        int r = reinterpret_cast<FnElginDownload>(lib.Funcao("Elgin_DownloadMFD"))(baixa.constData(), "2", ini.constData(),
                                                                                  fim.constData(), usuario.constData());
        if (r != 1)
            throw EVURiECFErro(QStringLiteral("Erro ao executar Elgin_DownloadMFD.\r\nCod.: %1").arg(r));
        if (!existe(baixa))
            falhaArquivo(QStringLiteral("Elgin_DownloadMFD"), baixa);
        r = reinterpret_cast<FnElginFormato>(lib.Funcao("Elgin_FormatoDadosMFD"))(
            baixa.constData(), NomeArquivo.constData(), "0", "2", ini.constData(), fim.constData(), usuario.constData());
        if (r != 1)
            throw EVURiECFErro(QStringLiteral("Erro ao executar Elgin_FormatoDadosMFD.\r\nCod.: %1").arg(r));
        if (!existe(NomeArquivo))
            falhaArquivo(QStringLiteral("Elgin_FormatoDadosMFD"), NomeArquivo);
        QFile::remove(QString::fromLocal8Bit(baixa));
    });
}

// Makes the export file with the library of the printer's family. `ini` and `fim` must already
// have the form that family expects: dates if porData is set, six-digit counters if not.
void TVURiECFFiscNET::arquivoMFD(const QByteArray &ini, const QByteArray &fim, bool porData, const QByteArray &NomeArquivo,
                                 TVURiECFFinalizaArqMFD Finalidade)
{
    // Serial number and user are read from the printer first; inside the lambda the port is on
    // loan.
    const QByteArray serie = GetNumSerie().toLatin1();
    const QByteArray submodelo = fsModeloECF.toLatin1();
    bool ok = false;
    const int u = GetUsuarioAtual().toInt(&ok);
    const QByteArray usuario = QByteArray::number(ok ? u : 1);
    const QByteArray tipo = tipoArquivo(Finalidade, porData);
    const QByteArray porta = Device() ? Device()->Porta().toLatin1() : QByteArray();
    const QByteArray pasta = pastaDe(NomeArquivo);
    // Used for Familia::Outras. The Elgin branch writes its own letter for a range of dates, 'D'
    // where this has 'M'.
    const char kind = porData ? 'M' : 'C';
    chamaBiblioteca([&](BibliotecaFabricante &a, BibliotecaFabricante *b) {
        switch (familia()) {
        case Familia::DataRegis: {
            const char *fn = !porData ? "Gera_PAF"
                             : Finalidade == TVURiECFFinalizaArqMFD::finMF ? "Gera_AtoCotepe1704_Periodo_MF"
                                                                           : "Gera_AtoCotepe1704_Periodo_MFD";
            const int r = reinterpret_cast<FnGeraPeriodo>(a.Funcao(fn))(porta.constData(), submodelo.constData(),
                                                                        NomeArquivo.constData(), ini.constData(),
                                                                        fim.constData());
            const QString nome = porData ? QStringLiteral("Gera_AtoCotepe1704_Periodo_MFD") : QStringLiteral("Gera_PAF");
            // Success is 0 here and in the last branch, but 1 in the Elgin branch, so the tests
            // cannot be merged.
            if (r != 0)
                throw EVURiECFErro(QStringLiteral("Erro ao executar %1.").arg(nome) + codigo(r));
            if (!existe(NomeArquivo))
                falhaArquivo(nome, NomeArquivo);
            break;
        }
        case Familia::Elgin: {
            abrePortaElgin(a, porta, pasta);
            FechaElgin fecha{a};
            const QByteArray bin = pasta + "Memoria.tdm";
            // Two steps: the memory is first saved as a binary file beside the target, then that
            // file is converted to the requested range and type.
            int r = reinterpret_cast<FnElginBinario>(a.Funcao("Elgin_LeMemoriasBinario"))(bin.constData(), serie.constData(), 1);
            if (r != 1)
                throw EVURiECFErro(QStringLiteral("Erro ao executar Elgin_LeMemoriasBinario.\r\nCod.: %1").arg(r));
            if (!existe(bin))
                throw EVURiECFErro(QStringLiteral("Erro na execução de Elgin_LeMemoriasBinario.\r\nArquivo binário não gerado!"));
            r = reinterpret_cast<FnElginATO17>(a.Funcao("Elgin_GeraArquivoATO17Binario"))(
                bin.constData(), NomeArquivo.constData(), ini.constData(), fim.constData(), porData ? 'D' : 'C',
                usuario.constData(), tipo.constData());
            if (r != 1)
                throw EVURiECFErro(QStringLiteral("Erro ao executar Elgin_GeraArquivoATO17Binario.\r\nCod.: %1").arg(r));
            if (!existe(NomeArquivo))
                falhaArquivo(QStringLiteral("Elgin_GeraArquivoATO17Binario"), NomeArquivo);
            break;
        }
        case Familia::Outras: {
            const QByteArray bin = pasta + "VURi.TDM";
            // Removed beforehand so that the final check cannot be satisfied by a file from an
            // earlier run.
            QFile::remove(QString::fromLocal8Bit(NomeArquivo));
            int r = reinterpret_cast<FnLeMemorias>(a.Funcao("DLLReadLeMemorias"))(porta.constData(), bin.constData(),
                                                                                  serie.constData(), '1');
            if (r != 0)
                throw EVURiECFErro(QStringLiteral("Erro ao executar DLLReadLeMemorias.") + codigo(r));
            r = reinterpret_cast<FnATO17>(b->Funcao("DLLATO17GeraArquivo"))(bin.constData(), NomeArquivo.constData(),
                                                                           ini.constData(), fim.constData(), kind, "1",
                                                                           tipo.constData());
            if (r != 0)
                throw EVURiECFErro(QStringLiteral("Erro ao executar DLLATO17GeraArquivo.") + codigo(r));
            // The library may answer 0 and still write nothing.
            if (!existe(NomeArquivo))
                falhaArquivo(QStringLiteral("DLLATO17GeraArquivo"), NomeArquivo);
            break;
        }
        }
    });
}

void TVURiECFFiscNET::ArquivoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                         const QByteArray &NomeArquivo, TVURiECFTipoDocumentoSet,
                                         TVURiECFFinalizaArqMFD Finalidade)
{
    QByteArray nome = NomeArquivo;
    // If only a folder was given for this purpose, the file name is formed from the
    // identification, serial number and first date. Any other purpose uses the name as given.
    if (Finalidade == TVURiECFFinalizaArqMFD::finNFPTDM
        && QFileInfo(QString::fromLocal8Bit(nome)).fileName().trimmed().isEmpty())
        nome += L(NomeArquivoCotepe(RFDID(), GetNumSerie(), DataInicial.date()));
    // The form of the date depends on the library: 15 March 2024 is "15/03/2024" for DataRegis and
    // "20240315" for the others.
    const QString formato = familia() == Familia::DataRegis ? QStringLiteral("dd/MM/yyyy") : QStringLiteral("yyyyMMdd");
    arquivoMFD(DataInicial.toString(formato).toLatin1(), DataFinal.toString(formato).toLatin1(), true, nome, Finalidade);
}

void TVURiECFFiscNET::ArquivoMFD_DLLContador(int ContInicial, int ContFinal, const QByteArray &NomeArquivo,
                                             TVURiECFTipoDocumentoSet, TVURiECFFinalizaArqMFD Finalidade,
                                             TVURiECFTipoContador)
{
    arquivoMFD(Zeros(ContInicial, 6), Zeros(ContFinal, 6), false, NomeArquivo, Finalidade);
}

// Saves a raw memory image under a fixed name beside the target and then copies it there. The
// range is used in the DataRegis branch; the other two read without one.
void TVURiECFFiscNET::binario(bool mfd, const QByteArray &NomeArquivo, const QByteArray &ini, const QByteArray &fim)
{
    const QByteArray serie = GetNumSerie().toLatin1();
    const QByteArray submodelo = fsModeloECF.toLatin1();
    const QByteArray porta = Device() ? Device()->Porta().toLatin1() : QByteArray();
    const QByteArray pasta = pastaDe(NomeArquivo);
    const QByteArray bin = pasta + (mfd ? "VURiMFD.MFD" : "VURiMF.MF");
    // The target is replaced only by a binary that was made: nothing is deleted before.
    QFile::remove(QString::fromLocal8Bit(bin));
    chamaBiblioteca([&](BibliotecaFabricante &a, BibliotecaFabricante *) {
        switch (familia()) {
        case Familia::DataRegis: {
            const int r = reinterpret_cast<FnGeraPeriodo>(a.Funcao("Gera_PAF"))(porta.constData(), submodelo.constData(),
                                                                                bin.constData(), ini.constData(), fim.constData());
            if (r != 0)
                throw EVURiECFErro(QStringLiteral("Erro ao executar Gera_PAF.") + codigo(r));
            break;
        }
        case Familia::Elgin: {
            abrePortaElgin(a, porta, pasta);
            FechaElgin fecha{a};
            const int r = reinterpret_cast<FnElginBinario>(a.Funcao("Elgin_LeMemoriasBinario"))(bin.constData(), serie.constData(), 1);
            if (r != 1)
                throw EVURiECFErro(QStringLiteral("Erro ao executar Elgin_LeMemoriasBinario.\r\nCod.: %1").arg(r));
            break;
        }
        case Familia::Outras: {
            const int r = reinterpret_cast<FnLeMemorias>(a.Funcao("DLLReadLeMemorias"))(porta.constData(), bin.constData(),
                                                                                        serie.constData(), '1');
            if (r != 0)
                throw EVURiECFErro(QStringLiteral("Erro ao executar DLLReadLeMemorias.") + codigo(r));
            break;
        }
        }
    });
    // Checked after the library has returned, since a success code alone does not prove that the
    // file was written.
    if (!existe(bin))
        falhaArquivo(familia() == Familia::DataRegis ? QStringLiteral("Gera_PAF")
                     : familia() == Familia::Elgin   ? QStringLiteral("Elgin_LeMemoriasBinario")
                                                     : QStringLiteral("DLLReadLeMemorias"),
                     bin);
    const QString origem = QString::fromLocal8Bit(bin), alvo = QString::fromLocal8Bit(NomeArquivo);
    // If the target is the fixed file itself, the work is done; going on would delete the result
    // before copying it. Case is ignored in the comparison.
    if (origem.compare(alvo, Qt::CaseInsensitive) == 0)
        return;
    // QFile::copy does not overwrite, so an existing target has to go first.
    QFile::remove(alvo);
    if (!QFile::copy(origem, alvo))
        throw EVURiECFErro(QStringLiteral("Não foi possível copiar %1 para %2").arg(origem, alvo));
}

// Passes the widest range that six digits can hold, from 1 to 999999.
void TVURiECFFiscNET::ArquivoMF_Binario_DLL(const QByteArray &NomeArquivo) { binario(false, NomeArquivo, "000001", "999999"); }

void TVURiECFFiscNET::ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD, const QByteArray &NomeArquivo,
                                             const QByteArray &StrInicial, const QByteArray &StrFinal)
{
    binario(true, NomeArquivo, StrInicial, StrFinal);
}

void RegistrarDriverFiscNET()
{
    // Registers a factory and not an instance: each call of the lambda makes a new driver owned by
    // the caller, with the given component as its owner object.
    TVURiECF::RegistrarDriver(TVURiECFModelo::ecfFiscNET,
                              [](TVURiECF &c) { return std::make_unique<TVURiECFFiscNET>(&c); });
}
