/*
 * Gives fiscal-printer drivers their common base: the command transport, the wait window, the
 * loaded tables, the report and non-fiscal sequences, and defaults that either return a neutral
 * value or throw "not implemented". A command goes through EnviaComando, which opens the port,
 * refuses overlapping use, waits out the last pause, checks the line and hands the bytes to
 * EnviaComando_ECF. EscreveComandoPorta, LeByteDoComando and AguardaRespostaECF are the writing
 * and reading steps, and the answer gathers in the shared RespostaComando. Compound operations
 * call fpOwner instead of this object, and the tables load through it on first read. Per-command
 * state, such as the busy flag, the command's window and ComandoLOG, has to be put back on success
 * and on failure alike.
 */
#include "ecf/VURiECFClass.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "ecf/VURiECFJanela.h"
#include "ecf/VURiECFUtil.h"
#include "platform/ArquivoPrivado.h"
#include "platform/CodePage.h"
#include "platform/DelphiStr.h"
#include "platform/DeviceTransport.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"
#include "platform/Paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <thread>

namespace {

const QByteArray CRLF = QByteArrayLiteral("\r\n");

void dorme(int ms)
{
    // Zero and negative times return at once, so callers may pass a computed remainder without
    // testing it.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Cases of a lookup text (B.4).
QString normalizaBusca(QString s, bool ignorarCase, bool ignorarAcentos)
{
    // Trailing blanks go first, so a padded table entry equals the same text typed without
    // padding; leading blanks still count.
    s = TrimRight(s);
    if (ignorarAcentos)
        s = TiraAcentosECF(s);
    if (ignorarCase)
        s = s.toUpper();
    return s;
}

template <class Lista, class Item>
Item *achaDescricao(Lista *lista, const QString &Descricao, bool BuscaExata, bool IgnorarCase, bool IgnorarAcentos)
{
    // The wanted text is normalised once, and its length then decides how much of each description
    // takes part in a partial search. Looking for "din" with IgnorarCase and without BuscaExata
    // cuts "Dinheiro" to "Din", and both become "DIN". An empty text in a partial search cuts
    // every description to nothing, so the first entry matches.
    const QString wanted = normalizaBusca(Descricao, IgnorarCase, IgnorarAcentos);
    const int L = int(wanted.size());
    for (int i = 0; i < lista->Count(); ++i) {
        Item *it = lista->GetObject(i);
        QString d = TrimRight(it->Descricao);
        if (!BuscaExata)
            d = d.left(L);
        // The cut description is normalised again because the cut may leave a blank at its end,
        // which has to go as it did from the wanted text.
        if (normalizaBusca(d, IgnorarCase, IgnorarAcentos) == wanted)
            return it;
    }
    return nullptr;
}

template <class Lista>
auto *achaIndice(Lista *lista, const QString &Indice)
{
    // The comparison is exact, case included, and the first of several equal indexes wins. The
    // ICMS and non-taxed lookups further down do their own search because they ignore case.
    for (int i = 0; i < lista->Count(); ++i)
        if (lista->GetObject(i)->Indice == Indice)
            return lista->GetObject(i);
    // The null gets the element pointer type through decltype, since with an auto return type both
    // return statements must deduce the same type.
    return decltype(lista->GetObject(0))(nullptr);
}

// A digit of a code as a number kept within 1..3 (1 when missing or not a digit).
int numeroTotalizador(const QString &code, int pos)
{
    // The position is tested before at() is used, as short codes such as "F" are normal input and
    // stand for the first totalizer.
    if (pos >= code.size() || !code.at(pos).isDigit())
        return 1;
    // Digits outside the range are pulled to its ends: "F0" gives 1, "F2" gives 2 and "F7" gives
    // 3.
    return qBound(1, code.at(pos).digitValue(), 3);
}

// A version line "dd.dd.dd" (B.3 of the basic-software date).
bool linhaVersao(const QString &l)
{
    // The length test has to come first, because the positions 0 to 7 are read without further
    // checks. What follows the eighth character is not looked at, so a line that continues with a
    // date and time still counts.
    if (l.size() < 8)
        return false;
    auto dig = [&](int i) { return l.at(i).isDigit(); };
    return dig(0) && dig(1) && l.at(2) == QLatin1Char('.') && dig(3) && dig(4) && l.at(5) == QLatin1Char('.')
        && dig(6) && dig(7);
}

} // namespace

// ================================================================================================
// Creation

TVURiECFClass::TVURiECFClass(ECFFacade *AOwner)
    : fpOwner(AOwner), fpDevice(nullptr), fpRodape(std::make_unique<TVURiECFRodape>())
{
    // The owner is checked before its first use two lines down; the methods below that go through
    // fpOwner rely on it being set.
    if (!AOwner)
        throw EVURiECFErro(QStringLiteral("Essa Classe deve ser instanciada por TVURiECF"));
    fpDevice = AOwner->DeviceECF();
    // The device may be absent. The transport methods of this class test fpDevice for that reason,
    // and a new one that uses it should do the same.
    if (fpDevice)
        fpDevice->SetDefaultValues();
}

TVURiECFClass::~TVURiECFClass()
{
    // An exception leaving a destructor would end the program, so errors from closing the port are
    // dropped. Even if Desativar is overridden, the call here reaches this class's version,
    // because the derived part of the object is already gone.
    try {
        Desativar();
    } catch (...) {
    }
    // The pointer is only forgotten, not deleted: the device was obtained from the owner.
    fpDevice = nullptr;
}

// ================================================================================================
// Settings

int TVURiECFClass::TimeOut() const
{
    // The time-out, in seconds, lives in the device and not in this class. Without a device it
    // reads as 0, which the read loop covers with its own minimum for the overall bound.
    return fpDevice ? fpDevice->TimeOut() : 0;
}

// Without a device the value is not kept anywhere, so a later TimeOut() still answers 0. An
// unchanged value is not written to the device again.
void TVURiECFClass::setTimeOut(int seconds)
{
    if (fpDevice && seconds != fpDevice->TimeOut())
        fpDevice->setTimeOut(seconds);
}

void TVURiECFClass::setAguardandoResposta(bool value)
{
    if (value == fpAguardandoResposta)
        return;
    // The new value is stored before the handler runs, so a handler that reads the state sees the
    // current one. Setting the same value twice raises no event.
    fpAguardandoResposta = value;
    if (OnAguardandoRespostaChange)
        OnAguardandoRespostaChange();
}

// Returns the configured folder as written, with a final separator added when it lacks one. An
// empty setting stays empty instead of turning into the root folder.
QString TVURiECFClass::PathDLL() const
{
    QString p = fpPathDLL.trimmed();
    if (!p.isEmpty() && !p.endsWith(QLatin1Char('\\')) && !p.endsWith(QLatin1Char('/')))
        p += QDir::separator() == QLatin1Char('\\') ? QLatin1Char('\\') : QLatin1Char('/');
    return p;
}

// Turns the same setting into a full path with forward slashes. An empty or relative setting is
// resolved beside the program, so the result does not depend on the working folder.
QString TVURiECFClass::PastaDLL() const
{
    QString p = QDir::fromNativeSeparators(QString(fpPathDLL).replace(QLatin1Char('\\'), QLatin1Char('/'))).trimmed();
    if (p.isEmpty() || QDir::isRelativePath(p))
        p = Paths::besideProgram(p);
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    // cleanPath drops a trailing slash, so one is put back for callers that append a file name
    // directly.
    return QDir::cleanPath(p) + QLatin1Char('/');
}

void TVURiECFClass::setAtivo(bool value)
{
    if (value)
        Ativar();
    else
        Desativar();
}

void TVURiECFClass::setInfoRodapeCupom(std::unique_ptr<TVURiECFRodape> rodape)
{
    // Ownership passes to this class. A null pointer is ignored and the current footer object
    // stays, so code that reads the footer does not lose it.
    if (rodape)
        fpRodape = std::move(rodape);
}

// ================================================================================================
// Tables, loaded through the owner on first read

namespace {

// The owner loads the table into the driver on first read; a table it could not load is empty.
template <class T>
T *tabelaCarregada(std::unique_ptr<T> &tabela, ECFFacade *owner, void (ECFFacade::*carrega)())
{
    // The loader is expected to fill the very pointer passed in by reference, which is why it is
    // tested again afterwards. If the loader throws, the pointer stays null and the next read
    // tries once more.
    if (!tabela)
        (owner->*carrega)();
    // A loader that returns without a table leaves an empty one here. That empty table then counts
    // as loaded, so later reads do not call the owner again until a Carrega method replaces it.
    if (!tabela)
        tabela = std::make_unique<T>();
    // The driver keeps ownership. The returned pointer, and pointers to entries in it, last until
    // the matching Carrega method builds a new table, so don't hold them across a reload.
    return tabela.get();
}

} // namespace

// This and the five getters below differ in the member they fill and the owner method that loads
// it. The load goes through the owner, not straight to this object's own Carrega method.
TVURiECFAliquotas *TVURiECFClass::Aliquotas()
{
    return tabelaCarregada(fpAliquotas, fpOwner, &ECFFacade::CarregaAliquotas);
}

TVURiECFTotalizadoresNaoTributados *TVURiECFClass::TotalizadoresNaoTributados()
{
    return tabelaCarregada(fpTotalizadoresNaoTributados, fpOwner, &ECFFacade::CarregaTotalizadoresNaoTributados);
}

TVURiECFFormasPagamento *TVURiECFClass::FormasPagamento()
{
    return tabelaCarregada(fpFormasPagamento, fpOwner, &ECFFacade::CarregaFormasPagamento);
}

TVURiECFRelatoriosGerenciais *TVURiECFClass::RelatoriosGerenciais()
{
    return tabelaCarregada(fpRelatoriosGerenciais, fpOwner, &ECFFacade::CarregaRelatoriosGerenciais);
}

TVURiECFComprovantesNaoFiscais *TVURiECFClass::ComprovantesNaoFiscais()
{
    return tabelaCarregada(fpComprovantesNaoFiscais, fpOwner, &ECFFacade::CarregaComprovantesNaoFiscais);
}

TVURiECFUnidadesMedida *TVURiECFClass::UnidadesMedida()
{
    return tabelaCarregada(fpUnidadesMedida, fpOwner, &ECFFacade::CarregaUnidadesMedida);
}

// ================================================================================================
// Errors

void TVURiECFClass::NaoImplementado(const QString &Operacao)
{
    // Ends in a throw on every call. Methods with a return value rely on that: EnviaComando_ECF,
    // EstornaCCD and others finish with this call and have no return statement.
    throw EVURiECFCMDInvalido(QStringLiteral("Procedure: %1 \r\n não implementada para a Impressora: %2")
                                  .arg(Operacao, ModeloStr())
                              + QStringLiteral("\r\n\r\nEsta operação não existe neste modelo de impressora.\r\n"
                                               "Consulte o suporte do Palmetra para saber como proceder."));
}

void TVURiECFClass::Recusa(const QString &Mensagem)
{
    // Refusals that carry their own text pass through DoOnMsgErro, which throws. CorrigeEstadoErro
    // and TestaPodeAbrirCupom depend on this call not coming back.
    DoOnMsgErro(EVURiECFCMDInvalido(Mensagem));
}

void TVURiECFClass::DoOnMsgErro(const EVURiECFCMDInvalido &E)
{
    // Throwing the reference copies it as an EVURiECFCMDInvalido, so an object of a derived class
    // would reach the handler as the base type.
    throw E;
}

// ================================================================================================
// Log

QByteArray TVURiECFClass::TraduzLog(const QByteArray &AString)
{
    // Makes a byte string readable for the log. Known control bytes get their short name,
    // printable ASCII stays as it is, and the rest appears as a decimal number in brackets: byte 2
    // becomes "[STX]", byte 4 "[4]" and byte 200 "[200]".
    QByteArray r;
    r.reserve(AString.size() * 2);
    for (char ch : AString) {
        // The unsigned copy matters because char may be signed: byte 200 would then be negative,
        // and its number in the log would be wrong.
        const quint8 b = quint8(ch);
        const char *nome = nullptr;
        switch (b) {
        case 0: nome = "[NUL]"; break;
        case 1: nome = "[SOH]"; break;
        case 2: nome = "[STX]"; break;
        case 3: nome = "[ETX]"; break;
        case 5: nome = "[ENQ]"; break;
        case 6: nome = "[ACK]"; break;
        case 8: nome = "[BS]"; break;
        case 9: nome = "[TAB]"; break;
        case 10: nome = "[LF]"; break;
        case 12: nome = "[FF]"; break;
        case 13: nome = "[CR]"; break;
        case 17: nome = "[WAK]"; break;
        case 21: nome = "[NAK]"; break;
        case 27: nome = "[ESC]"; break;
        case 28: nome = "[FS]"; break;
        case 29: nome = "[GS]"; break;
        default: break;
        }
        if (nome)
            r += nome;
        else if (b >= 32 && b <= 126)
            r += ch;
        else
            r += '[' + QByteArray::number(b) + ']';
    }
    return r;
}

void TVURiECFClass::GravaLog(const QByteArray &AString, bool Traduz)
{
    // Translation happens before the handler is called, so the handler and the file receive the
    // same text.
    const QByteArray texto = Traduz ? TraduzLog(AString) : AString;
    if (OnGravarLog) {
        bool tratado = false;
        OnGravarLog(texto, tratado);
        // A handler that sets its flag has taken charge of the record, and nothing goes to the
        // file. If it leaves the flag false, the file is written as well.
        if (tratado)
            return;
    }
    if (ArqLOG.isEmpty())
        return;
    // A bare name is a file beside the program, never in the working folder.
    QString nome = QString(ArqLOG).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isRelativePath(nome))
        nome = Paths::besideProgram(nome);
    // The file is opened for each record and closed when this object goes out of scope, so earlier
    // records are already in the file if the program stops during a command. A file that cannot be
    // opened drops the record without an error, which keeps logging from breaking a sale.
    QFile f(nome);
    // The log holds the items and values sent: owner-only.
    if (!AbreArquivoPrivado(f, QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QByteArray quando =
        FormatDateTime(QStringLiteral("dd/mm hh:nn:ss:zzz"), QDateTime::currentDateTime()).toLatin1();
    f.write("-- " + quando + ' ' + texto + CRLF);
}

// ================================================================================================
// Transport

void TVURiECFClass::AtivarPorta()
{
    // An open port or a missing device makes this a no-op, so EnviaComando and EscreveComandoPorta
    // can both call it before they send.
    if (!fpDevice || fpDevice->Ativo())
        return;
    GravaLog("-- Ativando a porta: " + fpDevice->Porta().toLatin1());
    fpDevice->Ativar();
}

// Unlike AtivarPorta, this does not ask whether the port is open: both the log record and the
// device call happen on each use with a device.
void TVURiECFClass::DesativarPorta()
{
    if (!fpDevice)
        return;
    GravaLog("-- Desativando a porta: " + fpDevice->Porta().toLatin1());
    fpDevice->Desativar();
}

QByteArray TVURiECFClass::EnviaComando(const QByteArray &cmd)
{
    QByteArray result;
    try {
        try {
            // The port is opened first because the test for an active device just below would
            // otherwise refuse each command when ControlePorta closes the port between commands.
            AtivarPorta();
            // ComandoLOG holds a description of the command set before the call. It is logged once
            // here and cleared on both ways out, so it cannot show up beside the next command.
            GravaLog(ComandoLOG, true);
            if (fpDevice && !fpDevice->Ativo())
                throw EVURiECFNaoInicializado(QStringLiteral("Componente VURiECF não está Ativo"));
            // A handler or a nested call that sends a second command while the first awaits its
            // answer is refused here. This lies outside the inner try, so the refusal leaves the
            // first command's busy flag and window alone.
            if (fpAguardandoResposta)
                throw EVURiECFOcupado(
                    QStringLiteral("Componente VURiECF ocupado\r\nAguardando resposta do comando anterior"));
            // The rest owed after the previous command comes before the line check, as that check
            // may also talk to the printer.
            AguardaFimDaPausa();
            VerificaEmLinha(3);
            ++fpComandosEnviados;
            // These fields belong to one command: the byte count from which LerResposta notices
            // new data, the start from which the wait message is timed, and the mark that the
            // operator gave up.
            fpBytesRecebidos = 0;
            fpInicioComando = QDateTime::currentDateTime();
            fpComandoDesistido = false;
            setAguardandoResposta(true);
            try {
                result = EnviaComando_ECF(cmd);
            } catch (...) {
                // Success and failure clean up in the same order: window first, then the busy
                // flag, then the one-command permission to ignore missing paper. Without this the
                // next command would be refused as busy, or would find a window already open.
                FechaJanelaDoComando();
                setAguardandoResposta(false);
                IgnorarErroSemPapel = false;
                GravaLog("    RX <- " + RespostaComando, true);
                // With ControlePorta the port stays open for a single command. An error from
                // closing it is swallowed here so that the command's own error is the one that
                // travels on.
                if (ControlePorta) {
                    try {
                        DesativarPorta();
                    } catch (...) {
                    }
                }
                throw;
            }
            FechaJanelaDoComando();
            setAguardandoResposta(false);
            IgnorarErroSemPapel = false;
            GravaLog("    RX <- " + RespostaComando, true);
            if (ControlePorta)
                DesativarPorta();
        } catch (const Exception &e) {
            // Errors of the Exception family get a framed entry in the log before they go on.
            // Others skip this entry but still pass the outer handler that clears ComandoLOG.
            GravaLog(CRLF + "----------------- ERRO -----------------" + CRLF + CodePage::toWindows1252(e.Message()) + CRLF
                     + QByteArray(40, '-') + CRLF);
            throw;
        }
    } catch (...) {
        ComandoLOG.clear();
        throw;
    }
    ComandoLOG.clear();
    return result;
}

QByteArray TVURiECFClass::EnviaComando(const QByteArray &cmd, int lTimeOut)
{
    // The time-out can only be raised for this one command. With 5 seconds set, asking for 3 keeps
    // 5, while asking for 30 uses 30 and then returns to 5. Both exits restore it, since the value
    // lives in the device and would otherwise stay for later commands.
    const int antes = TimeOut();
    if (lTimeOut > antes)
        setTimeOut(lTimeOut);
    try {
        QByteArray r = EnviaComando(cmd);
        setTimeOut(antes);
        return r;
    } catch (...) {
        setTimeOut(antes);
        throw;
    }
}

QByteArray TVURiECFClass::EnviaComando(const QByteArray &cmd, int lTimeOut, int lTempoInicioMsg)
{
    // Does the same for TempoInicioMsg, the seconds before the wait message appears, and leaves
    // the time-out to the overload above. The two restores nest, so each value is put back by the
    // call that changed it.
    const int antes = TempoInicioMsg;
    if (lTempoInicioMsg > antes)
        TempoInicioMsg = lTempoInicioMsg;
    try {
        QByteArray r = EnviaComando(cmd, lTimeOut);
        TempoInicioMsg = antes;
        return r;
    } catch (...) {
        TempoInicioMsg = antes;
        throw;
    }
}

QByteArray TVURiECFClass::EnviaComando_ECF(const QByteArray &cmd)
{
    Q_UNUSED(cmd);
    // The real exchange with the printer belongs to the driver; a model that does not supply it
    // fails on its first command.
    NaoImplementado(QStringLiteral("EnviaComando_ECF"));
}

bool TVURiECFClass::ComandoDeLeitura(const QByteArray &cmd) const
{
    // A true answer spares the command the IntervaloAposComando rest in PausaAposComando. Since
    // this version answers false, all commands are treated as writes unless a driver says
    // otherwise.
    Q_UNUSED(cmd);
    return false;
}

void TVURiECFClass::PausaAposComando(const QByteArray &cmd, int minimoMs)
{
    // Nothing sleeps here: the end of the rest is noted, and the next send waits for whatever is
    // left. With IntervaloAposComando at 100 and a minimum of 30, a write rests 100 ms and a read
    // 30 ms.
    int ms = minimoMs;
    if (!ComandoDeLeitura(cmd)) {
        ++fpPausas;
        ms = qMax(IntervaloAposComando, minimoMs);
    }
    // The later of the two end times is kept, so a short rest cannot cut a longer one already
    // running. The steady clock is used because a change of the computer's time must not stretch
    // or skip the rest.
    if (ms > 0)
        fpFimDaPausa = std::max(fpFimDaPausa, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

void TVURiECFClass::AguardaFimDaPausa()
{
    // Time the program spent elsewhere counts as rest: if 70 ms of a 100 ms pause have gone by,
    // about 30 ms are slept here.
    const auto falta = fpFimDaPausa - std::chrono::steady_clock::now();
    if (falta > std::chrono::steady_clock::duration::zero())
        std::this_thread::sleep_for(falta);
}

// The result asks the caller to act. True means the bytes were handed to the device, or there is
// no device; false means the write failed and a retry was chosen, so the caller has to call again,
// as nothing is resent here. Declining the retry ends in EVURiECFSemResposta.
bool TVURiECFClass::EscreveComandoPorta(const QByteArray &cmd)
{
    if (!fpDevice)
        return true;
    // A driver's own write outside EnviaComando still finds the printer rested.
    AguardaFimDaPausa();
    try {
        AtivarPorta();
        GravaLog(QByteArray(16, ' ') + "TX -> " + cmd, true);
        // Counted before the write, so failed attempts are included.
        ++fpEscritas;
        fpDevice->EnviaString(cmd);
        return true;
    } catch (const Exception &) {
        if (!DoOnMsgRetentar(QStringLiteral("Comandos não estão sendo enviados para Impressora %1 ").arg(ModeloStr()),
                             QStringLiteral("TransmitirComando")))
            throw EVURiECFSemResposta(
                QStringLiteral("Erro ao enviar comandos para a Impressora %1 ").arg(ModeloStr()));
        return false;
    }
}

void TVURiECFClass::AguardaRespostaECF()
{
    if (fpJanelaDoComando) {
        // The acknowledgement wait opened the window: the answer reads in it, and it closes
        // before the driver looks at the answer (its paper and error boxes).
        try {
            LerResposta();
        } catch (...) {
            FechaJanelaDoComando();
            throw;
        }
        // The window is closed before the answer is judged below, so that an error raised there
        // does not find it still on screen.
        FechaJanelaDoComando();
    } else if (PodeExibirFormMsg()) {
        // Without a system-wide input block (Linux) the read always runs inside the wait window,
        // which takes the keyboard for itself. Esc there gives the operator up on a printer
        // that stopped answering, as a time-out (the coupon is recovered at the next opening).
        FormMsgDoProcedure([this] { LerResposta(); }, 27);
    } else {
        LerResposta();
    }
    // LerResposta reports a time-out or an operator's Esc by putting "VURiErro: " before the bytes
    // read. Those ten characters are cut off again, so "VURiErro: AB" leaves "AB" in
    // RespostaComando for the log, and then the time-out is thrown.
    if (RespostaComando.startsWith("VURiErro:")) {
        RespostaComando = RespostaComando.mid(10);
        GravaLog("RespostaComando: " + RespostaComando, true);
        throw EVURiECFTimeOut(QStringLiteral("Impressora %1 não está respondendo").arg(ModeloStr()));
    }
}

// Collects the answer in RespostaComando until VerificaFimLeitura accepts it, the time runs out or
// the operator gives up. The last two do not throw here but mark the text with a prefix that
// AguardaRespostaECF turns into an exception. Without a device it returns at once and leaves
// RespostaComando as it was.
void TVURiECFClass::LerResposta()
{
    if (!fpDevice)
        return;
    struct Fim
    {
        TVURiECFClass *d;
        // Runs on every way out, exceptions included. AguardaImpressao therefore holds for one
        // read, and the wait text of the application is cleared even after an error.
        ~Fim()
        {
            d->AguardaImpressao = false;
            if (d->OnMsgAguarde)
                d->OnMsgAguarde(QString());
        }
    } fim{this};

    RespostaComando.clear();
    const bool pinta = JanelaDoTransporte();
    auto agora = [] { return QDateTime::currentDateTime(); };
    // This deadline slides: it is set again whenever bytes arrive, and VerificaFimLeitura may move
    // it too.
    QDateTime limite = agora().addSecs(TimeOut());
    // Bytes that keep coming move the deadline; this bound does not move (only an operator's
    // "retry" does), so a device that never stops talking cannot hold the counter.
    auto limiteTotal = [this, &agora] {
        // A positive LimiteLeituraMs sets the overall bound directly. Otherwise it is five times
        // the time-out: 10 seconds give 50, and a time-out of 0 counts as 1 and gives 5.
        return agora().addMSecs(LimiteLeituraMs > 0 ? LimiteLeituraMs : qint64(5) * qMax(1, TimeOut()) * 1000);
    };
    QDateTime fimAbsoluto = limiteTotal();
    // In the command's window the count-down goes on from the acknowledgement wait.
    const QDateTime inicioMsg = (fpJanelaDoComando ? fpInicioComando : agora()).addSecs(TempoInicioMsg);
    bool completo = false;
    for (;;) {
        if (pinta) {
            if (agora() >= inicioMsg) {
                const int resta = int(agora().secsTo(limite));
                QString texto;
                // Less than two seconds into the current time-out a neutral text is shown instead
                // of a countdown. With a time-out of 10, a remainder of 9 shows MsgTrabalhando and
                // a remainder of 8 starts counting.
                if (TimeOut() - resta < 2)
                    texto = MsgTrabalhando;
                else
                    texto = FormataMensagemECF(MsgAguarde, QStringLiteral("d"), {resta});
                FormMsgPinta(texto);
            } else {
                // Before the message is due, the keys are still read, so that the closing key
                // works from the start of the wait.
                FormMsgLeTeclas();
            }
            if (FormMsgEstado == TVURiFormMsgEstado::fmsAbortado) {
                // Sets the operator's choice apart from a silent printer, as both end in the same
                // prefix and the same exception type.
                fpComandoDesistido = true;
                RespostaComando.prepend("VURiErro: ");
                break;
            }
        }
        // Passing the overall bound or the size limit pulls the sliding deadline just into the
        // past. The time-out branch below then handles these cases too, including the retry
        // question.
        if (agora() > fimAbsoluto || RespostaComando.size() > TamanhoMaximoResposta)
            limite = qMin(limite, agora().addMSecs(-1));
        if (agora() > limite) {
            if (Retentar) {
                if (DoOnMsgRetentar(QStringLiteral("A impressora %1 não está repondendo.").arg(ModeloStr()),
                                    QStringLiteral("LerResposta"))) {
                    // A "yes" starts both time limits afresh. An oversized answer is thrown away,
                    // because it would trip the size test again on the next pass; a shorter
                    // partial answer is kept and added to.
                    limite = agora().addSecs(TimeOut());
                    fimAbsoluto = limiteTotal();
                    if (RespostaComando.size() > TamanhoMaximoResposta)
                        RespostaComando.clear();
                }
            }
            // The second test tells a granted retry, which has moved the deadline, from a refusal
            // or a read without Retentar, which ends here.
            if (agora() > limite) {
                RespostaComando.prepend("VURiErro: ");
                break;
            }
        }
        // Once the answer is complete the port is not read again, though the loop may go on
        // waiting for the paper while the deadline tests above still apply.
        if (!completo) {
            QElapsedTimer relogio;
            relogio.start();
            QByteArray lido;
            try {
                // An exception from a read counts as "nothing arrived yet", and the deadline
                // decides when to stop.
                lido = fpDevice->LeString(100, 0, {});
            } catch (const std::exception &) {
                dorme(10);
            }
            // Files, parallel and spooler ports (and some hooks) return at once: without this
            // pause the loop would spin at full CPU until the deadline.
            if (lido.isEmpty()) {
                const qint64 gasto = relogio.elapsed();
                // Fills an early return up towards 100 ms, but by no more than 50 ms at a time: a
                // read that came back after 1 ms sleeps 50, one that took 70 ms sleeps 30.
                if (gasto < 100)
                    dorme(int(qMin<qint64>(50, 100 - gasto)));
            }
            RespostaComando += lido;
            // A change in size means the printer is still sending, so the full time-out is granted
            // again from now.
            if (RespostaComando.size() != fpBytesRecebidos) {
                limite = agora().addSecs(TimeOut());
                fpBytesRecebidos = int(RespostaComando.size());
            }
            // Both arguments are passed by reference: the driver's check may edit the answer or
            // extend the deadline, and the loop goes on with the changed values.
            completo = VerificaFimLeitura(RespostaComando, limite);
        }
        if (completo) {
            if (!AguardaImpressao)
                break;
            // When the caller asked to wait for printing, a complete answer is not enough: the
            // printer is asked every 200 ms until it is done or the deadline passes.
            if (VerificaFimImpressao(limite))
                break;
            dorme(200);
        }
    }
}

bool TVURiECFClass::VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite)
{
    Q_UNUSED(Retorno);
    Q_UNUSED(TempoLimite);
    // Each protocol ends its answers differently, so there is no usable default. A driver that
    // reads through LerResposta must supply this check.
    throw EVURiECFErro(QStringLiteral("Erro Function VerificaFimLeitura não implementada em %1 ").arg(ModeloStr()));
}

bool TVURiECFClass::VerificaFimImpressao(QDateTime &TempoLimite)
{
    Q_UNUSED(TempoLimite);
    // By default a printer that reports itself in line again counts as having finished printing.
    return EmLinha(1);
}

// Returns when the printer is in line and throws otherwise. Without Retentar the first failed
// check is final; with it, the check repeats for as long as the operator agrees.
void TVURiECFClass::VerificaEmLinha(int lTimeOut)
{
    for (;;) {
        if (EmLinha(lTimeOut))
            return;
        if (!Retentar)
            break;
        if (!DoOnMsgRetentar(QStringLiteral("A impressora %1 não está pronta.").arg(ModeloStr()),
                             QStringLiteral("VerEmLinha")))
            break;
    }
    throw EVURiECFSemResposta(QStringLiteral("Impressora %1 não está em linha").arg(ModeloStr()));
}

bool TVURiECFClass::EmLinha(int lTimeOut)
{
    // A missing device counts as in line, in keeping with EscreveComandoPorta, which reports
    // success in that case.
    if (!fpDevice)
        return true;
    return fpDevice->EmLinha(lTimeOut);
}

bool TVURiECFClass::DoOnMsgRetentar(const QString &Mensagem, const QString &Situacao)
{
    // A question asked from inside a wait: the wait window gets out of its way first.
    if (fpFormMsgAberto && (OnMsgRetentar || Retentar))
        ECFJanelaEspera::current().encolhe();
    // The application's handler comes first and is asked even when Retentar is off; if it leaves
    // the answer alone, that means no retry. Without a handler the question box appears under
    // Retentar, and with neither the answer is no.
    if (OnMsgRetentar) {
        bool r = false;
        OnMsgRetentar(Mensagem, Situacao, r);
        return r;
    }
    if (Retentar)
        return AskYesNo(Mensagem + QStringLiteral("\r\n\r\nDeseja tentar novamente ?"), applicationTitle());
    return false;
}

// A negative MsgPoucoPapel turns the warning off; otherwise it is the least number of seconds
// between two warnings. With 60, a warning is followed by silence for 60 seconds, however often
// the printer reports low paper.
void TVURiECFClass::DoOnMsgPoucoPapel(const QString &Mensagem)
{
    if (MsgPoucoPapel < 0)
        return;
    const qint64 agora = ECFJanelaEspera::current().agoraMs();
    if (fpTemPoucoPapel && agora <= fpUltimoPoucoPapelMs + qint64(MsgPoucoPapel) * 1000)
        return;
    if (OnMsgPoucoPapel)
        OnMsgPoucoPapel();
    else
        DialogService::current().messageBox(DlgKind::Error, QStringLiteral("Erro"),
                                            Mensagem.isEmpty() ? QStringLiteral("Detectado pouco papel") : Mensagem,
                                            DlgButtons::Ok);
    // The time noted was taken before the warning was shown, so the interval also runs while the
    // box is open.
    fpUltimoPoucoPapelMs = agora;
    fpTemPoucoPapel = true;
}

void TVURiECFClass::DoOnErrorSemPapel()
{
    // The permission holds for one command, as EnviaComando resets it at the end. With a handler
    // set, the end of paper raises no exception here and the caller carries on unless the handler
    // itself throws.
    if (IgnorarErroSemPapel)
        return;
    if (OnErrorSemPapel)
        OnErrorSemPapel();
    else
        throw EVURiECFSemPapel(QStringLiteral("FIM DE PAPEL"));
}

void TVURiECFClass::DoOnChequeEstado(TVURiECFCHQEstado EstadoAtual, bool &Continuar)
{
    // Without a handler, Continuar keeps the value the caller gave it.
    if (OnChequeEstado)
        OnChequeEstado(EstadoAtual, Continuar);
}

// ================================================================================================
// Activation

void TVURiECFClass::Ativar()
{
    if (fpAtivo)
        return;
    if (fpDevice) {
        // The settings are logged before the port is opened, so a failed opening still leaves
        // model, port and time-out in the log.
        const QByteArray linha80(80, '-');
        GravaLog(CRLF + linha80 + CRLF + "ATIVAR - "
                 + FormatDateTime(QStringLiteral("dd/mm/yy hh:nn:ss:zzz"), QDateTime::currentDateTime()).toLatin1()
                 + " - Modelo: " + CodePage::toWindows1252(ModeloStr()) + " - Porta: " + fpDevice->Porta().toLatin1()
                 + " - TimeOut: " + QByteArray::number(TimeOut()) + CRLF + QByteArray(9, ' ') + "Device: "
                 + fpDevice->DeviceToString(false).toLatin1() + CRLF + linha80 + CRLF);
        fpDevice->Ativar();
    }
    // Reached only when the device opened without an error; otherwise the component stays
    // inactive. The state starts as unknown and not as free, because nothing has been asked of the
    // printer yet.
    fpEstado = TVURiECFEstado::estDesconhecido;
    fpAtivo = true;
}

void TVURiECFClass::Desativar()
{
    // These resets happen even when the component is not active. A busy flag left by a broken
    // command would otherwise block the first command after the next activation.
    setAguardandoResposta(false);
    AguardaImpressao = false;
    fpEstado = TVURiECFEstado::estNaoInicializada;
    if (fpAtivo) {
        if (fpDevice)
            fpDevice->Desativar();
        fpAtivo = false;
    }
}

// ================================================================================================
// Wait window

bool TVURiECFClass::PodeExibirFormMsg()
{
    // Decides whether a read gets its own wait window. Either showing a message or holding the
    // keyboard is reason enough for one.
    if (!ExibeMensagem && !BloqueiaMouseTeclado)
        return false;
    // A window that could show for less than two seconds is not opened: time-out 3 with a start
    // delay of 2 leaves 1, so the answer is no. Waiting for print lifts this rule, as that can
    // take longer than the time-out suggests.
    if (!AguardaImpressao && TimeOut() - TempoInicioMsg < 2)
        return false;
    return FormMsgControla && ECFJanelaEspera::current().disponivel();
}

void TVURiECFClass::FormMsgAbre(quint16 TeclaParaFechar)
{
    // Windows do not nest. The test comes before any field changes, so a refused second opening
    // does not disturb the key and state of the first.
    if (fpFormMsgAberto)
        throw EVURiECFErro(QStringLiteral("Erro. Chamada recurssiva de FormMsgDoProcedure"));
    FormMsgTeclaParaFechar = TeclaParaFechar;
    FormMsgEstado = TVURiFormMsgEstado::fmsProcessando;
    fpFormMsgAberto = true;
    ECFJanelaEspera::current().abrir();
}

void TVURiECFClass::FormMsgFecha()
{
    // The final state tells how the wait ended: still processing becomes concluded, and any other
    // state counts as aborted. It has to be worked out before the next opening sets it back to
    // processing.
    FormMsgEstado = FormMsgEstado == TVURiFormMsgEstado::fmsProcessando ? TVURiFormMsgEstado::fmsConcluido
                                                                       : TVURiFormMsgEstado::fmsAbortado;
    ECFJanelaEspera::current().fechar();
    fpFormMsgAberto = false;
    FormMsgTeclaParaFechar = 0;
}

// Runs the procedure with the window open and closes it whatever happens. It returns true or
// throws; false does not occur.
bool TVURiECFClass::FormMsgDoProcedure(const std::function<void()> &AProcedure, quint16 TeclaParaFechar)
{
    FormMsgAbre(TeclaParaFechar);
    std::exception_ptr erro;
    try {
        AProcedure();
    } catch (...) {
        // The caller gets the error raised in the window itself, so a time-out stays a time-out.
        erro = std::current_exception();
    }
    try {
        if (OnMsgAguarde)
            OnMsgAguarde(QString());
    } catch (...) {
        // An error from the clearing handler counts only when the procedure itself ended well, so
        // it cannot hide the printer's error.
        if (!erro)
            erro = std::current_exception();
    }
    // The window is closed before the error goes on, as whoever catches it may want to open a box
    // or another window.
    FormMsgFecha();
    if (erro)
        std::rethrow_exception(erro);
    return true;
}

void TVURiECFClass::FormMsgPinta(const QString &Texto)
{
    // The application's handler receives the text even when no window is open, and with its line
    // breaks; the window's copy gets blanks instead.
    if (OnMsgAguarde)
        OnMsgAguarde(Texto);
    if (!fpFormMsgAberto)
        return;
    ECFJanelaEspera &janela = ECFJanelaEspera::current();
    if (ExibeMensagem)
        janela.pinta(QString(Texto).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // Each painting also reads the keyboard, so loops that paint regularly notice the closing key
    // without a call of their own.
    FormMsgLeTeclas();
}

void TVURiECFClass::FormMsgLeTeclas()
{
    if (!fpFormMsgAberto)
        return;
    ECFJanelaEspera &janela = ECFJanelaEspera::current();
    // Empties the pending keys; zero means none are left. Keys other than the closing one are
    // discarded, so they do not reach the program after the wait.
    while (int k = janela.teclaPendente()) {
        int c = k;
        // Small letters are compared as capitals ('a', 97, becomes 65), so a letter used as the
        // closing key has to be given as a capital. A closing key of 0 means that no key ends the
        // wait.
        if (c >= 'a' && c <= 'z')
            c -= 32;
        if (FormMsgTeclaParaFechar != 0 && c == FormMsgTeclaParaFechar)
            FormMsgEstado = TVURiFormMsgEstado::fmsAbortado;
    }
}

// For waits outside LerResposta: it reads the keys and turns an operator's Esc into the same
// time-out exception a silent printer causes. Without a transport window it does nothing.
void TVURiECFClass::VerificaDesistencia()
{
    if (!JanelaDoTransporte())
        return;
    FormMsgLeTeclas();
    if (OperadorDesistiu()) {
        fpComandoDesistido = true;
        GravaLog("   Espera interrompida pelo operador");
        throw EVURiECFTimeOut(QStringLiteral("Impressora %1 não está respondendo").arg(ModeloStr()));
    }
}

void TVURiECFClass::AbreJanelaDoComando()
{
    // Esc there gives the printer up, as in the answer's own window.
    FormMsgAbre(27);
    // Set after the opening has succeeded, so the flag marks a window that belongs to this command
    // and FechaJanelaDoComando will not close somebody else's.
    fpJanelaDoComando = true;
}

void TVURiECFClass::FechaJanelaDoComando()
{
    // Makes repeated calls harmless: AguardaRespostaECF may already have closed the window when
    // EnviaComando comes to clean up. The flag is dropped before the handler runs, for the same
    // reason.
    if (!fpJanelaDoComando)
        return;
    fpJanelaDoComando = false;
    try {
        if (OnMsgAguarde)
            OnMsgAguarde(QString());
    } catch (...) {
        // Clearing a message must not stand in for the command's own outcome.
    }
    FormMsgFecha();
}

// Reads one byte within ms milliseconds while keeping the window and the keyboard alive. On a
// serial or TCP port the wait is cut into reads of at most 100 ms: a wait of 250 ms becomes about
// 100, 100 and 50, and then the time-out is thrown. Without a device it returns 0.
quint8 TVURiECFClass::LeByteDoComando(int ms, const QDateTime &fimEspera)
{
    TVURiDevice *dev = fpDevice;
    if (!dev)
        return 0;
    // Only a line read with a time-out can be cut into slices; the window is the transport's
    // own (a copy loop drives its window itself) and exists only while a command runs.
    const bool podeJanela = fpAguardandoResposta && FormMsgControla && (ExibeMensagem || BloqueiaMouseTeclado);
    const bool fatiada = ms > 0 && (dev->IsSerialPort() || dev->IsTCPPort())
                         && (JanelaDoTransporte() || (podeJanela && fimEspera.isValid() && !fpFormMsgAberto));
    // Other ports, waits without a time-out and waits that need no window use one plain read,
    // during which no keys are seen.
    if (!fatiada)
        return dev->LeByte(ms);
    // Opens the window at once when the time-out alone justifies it. The test in the loop below
    // covers waits that grow long only through repeats.
    if (!fpFormMsgAberto && PodeExibirFormMsg())
        AbreJanelaDoComando();
    const QDateTime inicioMsg = fpInicioComando.addSecs(TempoInicioMsg);
    QElapsedTimer relogio;
    relogio.start();
    for (;;) {
        const QDateTime agora = QDateTime::currentDateTime();
        // A wait that lasts longer than the window's start delay shows it even when the
        // command's own time-out alone would not (silent resends add up).
        if (!fpFormMsgAberto && fimEspera.isValid() && agora >= inicioMsg && ECFJanelaEspera::current().disponivel())
            AbreJanelaDoComando();
        // The countdown runs to fimEspera, which may lie beyond this single byte, and is held at
        // zero once that moment has passed.
        if (fpJanelaDoComando && fimEspera.isValid() && agora >= inicioMsg)
            FormMsgPinta(FormataMensagemECF(MsgAguarde, QStringLiteral("d"), {qMax(0, int(agora.secsTo(fimEspera)))}));
        VerificaDesistencia();
        const qint64 resta = ms - relogio.elapsed();
        try {
            // At least 1 ms is asked for even when the time is used up, so the device is not given
            // a zero or negative time-out.
            return dev->LeByte(int(qBound(qint64(1), resta, qint64(100))));
        } catch (const EDeviceTimeout &) {
            // The end of a slice is not yet a time-out for the caller; the exception goes on only
            // when the whole time has been used.
            if (relogio.elapsed() >= ms)
                throw;
        }
    }
}

void TVURiECFClass::BloquearMouseTeclado(bool Bloqueia, bool LimparBuffer)
{
    // No system-wide input block on this platform; the wait window takes the keyboard instead.
    Q_UNUSED(Bloqueia);
    Q_UNUSED(LimparBuffer);
}

// Waits PausaRelatorio seconds between two copies so that the paper can be torn off; Enter ends
// the pause early.
void TVURiECFClass::AguardaPausaRelatorio(int Via)
{
    ECFJanelaEspera &janela = ECFJanelaEspera::current();
    const qint64 limite = janela.agoraMs() + qint64(PausaRelatorio) * 1000;
    // Enter is made the closing key as well, because FormMsgPinta reads pending keys and would
    // otherwise discard an Enter pressed just before a repaint.
    FormMsgTeclaParaFechar = 13;
    int ultimo = -1;
    while (janela.agoraMs() < limite && FormMsgEstado == TVURiFormMsgEstado::fmsProcessando) {
        const int resta = int((limite - janela.agoraMs()) / 1000);
        // The loop turns about ten times a second, but the text is painted only when the number of
        // seconds changes.
        if (resta != ultimo) {
            FormMsgPinta(FormataMensagemECF(MsgPausaRelatorio, QStringLiteral("dd"), {Via, resta}));
            ultimo = resta;
        }
        // Without a window there is no keyboard to ask, so the loop sleeps for the same 100 ms and
        // the comma expression yields 0 for "no key".
        const int k = fpFormMsgAberto ? janela.esperaTecla(100) : (dorme(100), 0);
        if (k == 13)
            FormMsgEstado = TVURiFormMsgEstado::fmsAbortado;
    }
    FormMsgTeclaParaFechar = 0;
    // Enter was noted as an abort to leave the loop, but it only ended the pause. The state goes
    // back to processing so that the next pause works and the window closes as concluded.
    FormMsgEstado = TVURiFormMsgEstado::fmsProcessando;
}

void TVURiECFClass::RelatorioGerencial(const QStringList &Relatorio, int Vias, int Indice)
{
    try {
        // A report left open would block the new one. Usually none is open, and the error this
        // causes is ignored.
        fpOwner->FechaRelatorio();
    } catch (...) {
    }
    const QString msgAntes = MsgAguarde;
    // The wait text is changed only while the report is being opened and is restored on both
    // paths, so later commands show the usual one.
    MsgAguarde = QStringLiteral("Abrindo Relatório Gerencial, aguarde %d seg");
    try {
        fpOwner->AbreRelatorioGerencial(Indice);
    } catch (...) {
        MsgAguarde = msgAntes;
        throw;
    }
    MsgAguarde = msgAntes;

    const bool retentarAntes = Retentar;
    // With retries off, a silent printer ends the printing with an error instead of a question for
    // each line. The lambda below restores the setting on both exits.
    Retentar = false;
    auto restaura = [&] {
        // FormMsgControla comes back as true whatever it was before; a caller that had turned it
        // off must do so again.
        FormMsgControla = true;
        Retentar = retentarAntes;
    };
    try {
        if (ExibeMensagem) {
            // One window covers the whole report. Turning FormMsgControla off makes
            // PodeExibirFormMsg answer no, so the single commands inside do not try to open a
            // second window, which FormMsgAbre would refuse.
            FormMsgControla = false;
            FormMsgDoProcedure([&] { ImprimeViasRelatorioGerencial(Relatorio, Vias, Indice); }, 0);
        } else {
            ImprimeViasRelatorioGerencial(Relatorio, Vias, Indice);
        }
    } catch (...) {
        restaura();
        throw;
    }
    restaura();
}

void TVURiECFClass::CupomVinculado(const QString &COO, const QString &CodFormaPagto,
                                   const QString &CodComprovanteNaoFiscal, double Valor,
                                   const QStringList &Relatorio, int Vias)
{
    // The opening stands before the settings are changed, so an error here needs nothing restored.
    // The rest follows RelatorioGerencial: retries off, one window for all copies, and both
    // settings put back afterwards.
    fpOwner->AbreCupomVinculado(COO, CodFormaPagto, CodComprovanteNaoFiscal, Valor);
    const bool retentarAntes = Retentar;
    Retentar = false;
    auto restaura = [&] {
        FormMsgControla = true;
        Retentar = retentarAntes;
    };
    try {
        if (ExibeMensagem) {
            FormMsgControla = false;
            FormMsgDoProcedure([&] { ImprimeViasCupomVinculado(Relatorio, Vias); }, 0);
        } else {
            ImprimeViasCupomVinculado(Relatorio, Vias);
        }
    } catch (...) {
        restaura();
        throw;
    }
    restaura();
}

void TVURiECFClass::ImprimeViasRelatorioGerencial(const QStringList &Relatorio, int Vias, int Indice)
{
    Q_UNUSED(Indice);
    // The lines are joined and encoded once as Windows-1252, and the same bytes are sent for each
    // copy.
    const QByteArray texto = CodePage::toWindows1252(Relatorio.join(QStringLiteral("\r\n")));
    for (int i = 1; i <= Vias; ++i) {
        FormMsgPinta(FormataMensagemECF(MsgRelatorio, QStringLiteral("sd"), {QStringLiteral("Relatório Gerencial"), i}));
        fpOwner->LinhaRelatorioGerencial(texto, 0);
        // Feeding, cutting and pausing happen between copies and not after the last one: three
        // copies give two cuts and two pauses. With Vias at 0 nothing is printed, but the report
        // is still closed below.
        if (i < Vias) {
            fpOwner->PulaLinhas(0);
            fpOwner->CortaPapel(false);
            AguardaPausaRelatorio(i);
        }
    }
    FormMsgPinta(QStringLiteral("Fechando Relatório Gerencial"));
    fpOwner->FechaRelatorio();
}

void TVURiECFClass::ImprimeViasCupomVinculado(const QStringList &Relatorio, int Vias)
{
    // Works like the management report above, with the lines sent through LinhaCupomVinculado;
    // FechaRelatorio closes this kind of document too.
    const QByteArray texto = CodePage::toWindows1252(Relatorio.join(QStringLiteral("\r\n")));
    for (int i = 1; i <= Vias; ++i) {
        FormMsgPinta(FormataMensagemECF(MsgRelatorio, QStringLiteral("sd"), {QStringLiteral("Cupom Vinculado"), i}));
        fpOwner->LinhaCupomVinculado(texto);
        if (i < Vias) {
            fpOwner->PulaLinhas(0);
            fpOwner->CortaPapel(false);
            AguardaPausaRelatorio(i);
        }
    }
    FormMsgPinta(QStringLiteral("Fechando Cupom Vinculado"));
    fpOwner->FechaRelatorio();
}

// ================================================================================================
// Services for the drivers

void TVURiECFClass::ImprimeLinhaALinha(const QByteArray &Texto, const QByteArray &Prefixo)
{
    // Empty text stands for one blank line, so it is replaced by a full row of blanks. Both kinds
    // of line break are then reduced to LF before splitting.
    QByteArray t = Texto.isEmpty() ? QByteArray(fpColunas, ' ') : Texto;
    t.replace("\r\n", "\n");
    QList<QByteArray> partes = t.split('\n');
    // A final LF ends the last line: no blank line after it.
    if (partes.size() > 1 && partes.last().isEmpty())
        partes.removeLast();
    QList<QByteArray> linhas;
    for (const QByteArray &l : partes) {
        if (l.isEmpty()) {
            linhas << QByteArray();
            continue;
        }
        // Long lines are wrapped at the paper width: with 48 columns, 100 bytes become rows of 48,
        // 48 and 4. fpColunas is the step of this loop and must be above zero, or the loop would
        // not end.
        for (qsizetype p = 0; p < l.size(); p += fpColunas)
            linhas << l.mid(p, fpColunas);
    }
    for (const QByteArray &l : linhas) {
        // Each row is filled with blanks to exactly fpColunas bytes, and each command gets at
        // least 6 seconds to be answered.
        EnviaComando(Prefixo + l.leftJustified(fpColunas, ' ', true), qMax(6, TimeOut()));
        // A printer that is not thermal gets a short rest after each row.
        if (!fpTermica)
            dorme(100);
        try {
            // The result and any error are ignored: the call only gives the printer time to come
            // back in line, and a real fault will show at the next command.
            EmLinha(1);
        } catch (...) {
        }
    }
}

double TVURiECFClass::SomaTotalizadorNaoTributadoIndice(const QString &Indice)
{
    TVURiECFTotalizadoresNaoTributados *l = TotalizadoresNaoTributados();
    double soma = 0;
    for (int i = 0; i < l->Count(); ++i) {
        // Adds up the totals whose index is the given prefix followed by a digit from 1 to 9. "F"
        // takes "F1" and "F2" but not "FS1", which belongs to the prefix "FS". The length test
        // also keeps the character read below inside the text.
        const QString ind = l->GetObject(i)->Indice;
        if (!ind.startsWith(Indice, Qt::CaseInsensitive) || ind.size() <= Indice.size())
            continue;
        const QChar next = ind.at(Indice.size());
        if (next.isDigit() && next.digitValue() > 0)
            soma += l->GetObject(i)->Total;
    }
    // Rounding the finished sum to two places removes the small binary remainders that adding
    // doubles leaves.
    return ArredondaECF::MeioAcima(soma, 2);
}

void TVURiECFClass::PreparaDadosReducaoZ()
{
    TVURiECFDadosRZ &rz = fpDadosRZ;
    // Clearing first means that a value which cannot be read now stays blank and does not keep the
    // figure of the previous reduction.
    rz.Clear();
    // Each reading stands alone, so a model that lacks one of them still supplies the others.
    auto tenta = [](auto &&f) {
        try {
            f();
        } catch (const std::exception &) {
        }
    };
    tenta([&] { rz.DataDaImpressora = fpOwner->DataHora(); });
    tenta([&] { rz.NumeroDeSerie = fpOwner->NumSerie().toLatin1(); });
    tenta([&] { rz.NumeroDeSerieMFD = fpOwner->NumSerieMFD().toLatin1(); });
    tenta([&] { rz.NumeroDoECF = fpOwner->NumECF().toLatin1(); });
    tenta([&] { rz.NumeroDaLoja = fpOwner->NumLoja().toLatin1(); });
}

// ================================================================================================
// Getters

QString TVURiECFClass::GetModeloStr() { return fpModeloStr; }
// The getters in this group send nothing to the printer. They answer with the computer's clock,
// "001", empty text or zero, so a driver has to override those its model can really report.
QDateTime TVURiECFClass::GetDataHora() { return QDateTime::currentDateTime(); }
QString TVURiECFClass::GetNumCupom() { return {}; }
QString TVURiECFClass::GetNumECF() { return QStringLiteral("001"); }
QString TVURiECFClass::GetNumLoja() { return QStringLiteral("001"); }
QString TVURiECFClass::GetNumSerie() { return {}; }
QString TVURiECFClass::GetNumSerieMFD() { return {}; }
QString TVURiECFClass::GetNumVersao() { return {}; }
double TVURiECFClass::GetSubtotal() { return 0; }
double TVURiECFClass::GetTotalPago() { return 0; }

// Finds the remaining reductions in the text of a serial X reading. The search runs from the last
// line upwards, so the last mention wins, and empty text means that no line carried the label.
QString TVURiECFClass::GetNumReducoesZRestantes()
{
    QStringList linhas;
    LeituraXSerial(linhas);
    for (qsizetype i = linhas.size() - 1; i >= 0; --i) {
        const QString up = linhas[i].toUpper();
        if (!up.contains(QStringLiteral("REDUÇÕES RESTANTES:")))
            continue;
        // The number is taken from the 30th character on, and everything but digits is dropped, so
        // a rest such as ": 1.234" gives "1234".
        QString r = Trim(Copy(up, 30, 40));
        QString dig;
        for (QChar c : r)
            if (c.isDigit())
                dig += c;
        return Trim(dig);
    }
    return {};
}

QString TVURiECFClass::GetCNPJ() { return {}; }
QString TVURiECFClass::GetIE() { return {}; }
QString TVURiECFClass::GetIM() { return {}; }
QByteArray TVURiECFClass::GetCliche() { return {}; }
QString TVURiECFClass::GetUsuarioAtual() { return {}; }

// Obtains the date of the basic software from a fiscal-memory reading of the current reduction. If
// the heading or a version line is missing, the result is an invalid QDateTime.
QDateTime TVURiECFClass::GetDataHoraSB()
{
    bool ok = false;
    int n = fpOwner ? GetNumCRZ().toInt(&ok) : 1;
    // A counter that is not a number falls back to reduction 1, so there is still a reading to
    // search.
    if (!ok)
        n = 1;
    QStringList linhas;
    LeituraMemoriaFiscalSerialReducao(n, n, linhas, false);
    qsizetype i = 0;
    while (i < linhas.size() && !linhas[i].contains(QStringLiteral("SOFTWARE B")))
        ++i;
    if (i >= linhas.size())
        return {};
    ++i;
    while (i < linhas.size() && Trim(linhas[i]).isEmpty())
        ++i;
    if (i >= linhas.size() || !linhaVersao(linhas[i]))
        return {};
    // Version lines follow one another, and each later one replaces the one kept, so the last of
    // the unbroken run supplies the date.
    QString kept = linhas[i];
    for (++i; i < linhas.size() && linhaVersao(linhas[i]); ++i)
        kept = linhas[i];
    // Date and time are located by their first "/" and ":". In "01.00.02 15/03/2010 10:20:30"
    // these stand at 12 and 23, so ten characters from 10 give the date and eight from 21 give the
    // time.
    const int barra = Pos(QStringLiteral("/"), kept);
    const int dois = Pos(QStringLiteral(":"), kept);
    const QString texto = Copy(kept, barra - 2, 10) + QLatin1Char(' ') + Copy(kept, dois - 2, 8);
    return StrToDateTime(texto);
}

QString TVURiECFClass::GetSubModeloECF() { return {}; }
QString TVURiECFClass::GetPAF() { return {}; }
QDateTime TVURiECFClass::GetDataMovimento() { return QDateTime::currentDateTime(); }
QDateTime TVURiECFClass::GetDataHoraUltimaReducaoZ() { return {}; }
double TVURiECFClass::GetGrandeTotal() { return 0; }
QString TVURiECFClass::GetNumCRO() { return QStringLiteral("001"); }
QString TVURiECFClass::GetNumCCF() { return {}; }
QString TVURiECFClass::GetNumGNF() { return {}; }
QString TVURiECFClass::GetNumGRG() { return {}; }
QString TVURiECFClass::GetNumCDC() { return {}; }
QString TVURiECFClass::GetNumCFC() { return {}; }
QString TVURiECFClass::GetNumGNFC() { return {}; }
QString TVURiECFClass::GetNumCRZ() { return QStringLiteral("00000"); }
QString TVURiECFClass::GetNumCFD() { return {}; }
QString TVURiECFClass::GetNumNCN() { return {}; }
QString TVURiECFClass::GetNumCCDC() { return {}; }
double TVURiECFClass::GetVendaBruta() { return 0; }
double TVURiECFClass::GetTotalTroco() { return 0; }
double TVURiECFClass::GetTotalAcrescimos() { return 0; }
double TVURiECFClass::GetTotalCancelamentos() { return 0; }
double TVURiECFClass::GetTotalCancelamentosEmAberto() { return 0; }
double TVURiECFClass::GetTotalDescontos() { return 0; }
double TVURiECFClass::GetTotalSubstituicaoTributaria() { return 0; }
double TVURiECFClass::GetTotalNaoTributado() { return 0; }
double TVURiECFClass::GetTotalIsencao() { return 0; }

// Reads fresh totals before adding them up. Any failure gives 0, so a zero may also mean that the
// model cannot report these totals.
double TVURiECFClass::GetTotalNaoFiscal()
{
    try {
        LerTotaisComprovanteNaoFiscal();
        TVURiECFComprovantesNaoFiscais *l = ComprovantesNaoFiscais();
        double soma = 0;
        for (int i = 0; i < l->Count(); ++i)
            soma += l->GetObject(i)->Total;
        return soma;
    } catch (const std::exception &) {
        return 0;
    }
}

double TVURiECFClass::GetTotalAcrescimosISSQN() { return 0; }
double TVURiECFClass::GetTotalCancelamentosISSQN() { return 0; }
double TVURiECFClass::GetTotalDescontosISSQN() { return 0; }
double TVURiECFClass::GetTotalIsencaoISSQN() { return 0; }
double TVURiECFClass::GetTotalNaoTributadoISSQN() { return 0; }
double TVURiECFClass::GetTotalSubstituicaoTributariaISSQN() { return 0; }
double TVURiECFClass::GetTotalAcrescimosOPNF() { return 0; }
double TVURiECFClass::GetTotalCancelamentosOPNF() { return 0; }
double TVURiECFClass::GetTotalDescontosOPNF() { return 0; }
QString TVURiECFClass::GetNumCOOInicial() { return {}; }
int TVURiECFClass::GetNumUltItem() { return 0; }

QString TVURiECFClass::GetDadosUltimaReducaoZ()
{
    NaoImplementado(QStringLiteral("DadosUltimaReducaoZ"));
}

// Gathers the figures for the Z reduction into fpDadosRZ and returns them as text. The values are
// mostly read through the owner, each in its own guarded step, so one that fails keeps its cleared
// value and the rest still appears.
QString TVURiECFClass::GetDadosReducaoZ()
{
    TVURiECFDadosRZ &rz = fpDadosRZ;
    ECFFacade &o = *fpOwner;
    auto tenta = [](auto &&f) {
        try {
            f();
        } catch (const std::exception &) {
        }
    };
    // Counters arrive as text: blanks are trimmed, and text that is not a number counts as 0.
    auto inteiro = [](const QString &s) { return StrToIntDef(Trim(s), 0); };
    // Has to come first, because it clears the whole record before filling in the identification
    // of the printer.
    PreparaDadosReducaoZ();
    tenta([&] { rz.setDataDoMovimento(o.DataMovimento()); });
    tenta([&] { rz.NumeroCOOInicial = o.NumCOOInicial().toLatin1(); });
    tenta([&] { rz.COO = inteiro(o.NumCupom()); });
    tenta([&] { rz.GNF = inteiro(o.NumGNF()); });
    tenta([&] { rz.CRO = inteiro(o.NumCRO()); });
    tenta([&] { rz.CRZ = inteiro(o.NumCRZ()); });
    tenta([&] { rz.CCF = inteiro(o.NumCCF()); });
    tenta([&] { rz.CDC = inteiro(o.NumCDC()); });
    tenta([&] { rz.CFC = inteiro(o.NumCFC()); });
    tenta([&] { rz.GRG = inteiro(o.NumGRG()); });
    tenta([&] { rz.GNFC = inteiro(o.NumGNFC()); });
    tenta([&] { rz.CFD = inteiro(o.NumCFD()); });
    tenta([&] { rz.NCN = inteiro(o.NumNCN()); });
    tenta([&] { rz.CCDC = inteiro(o.NumCCDC()); });
    tenta([&] { rz.ValorGrandeTotal = o.GrandeTotal(); });
    tenta([&] { rz.ValorVendaBruta = o.VendaBruta(); });
    // Both parts are read in one step, so if either fails the field stays cleared and does not
    // show half of the sum.
    tenta([&] { rz.CancelamentoICMS = o.TotalCancelamentos() + o.TotalCancelamentosEmAberto(); });
    tenta([&] { rz.DescontoICMS = o.TotalDescontos(); });
    tenta([&] { rz.AcrescimoICMS = o.TotalAcrescimos(); });
    tenta([&] { rz.CancelamentoISSQN = o.TotalCancelamentosISSQN(); });
    tenta([&] { rz.DescontoISSQN = o.TotalDescontosISSQN(); });
    tenta([&] { rz.AcrescimoISSQN = o.TotalAcrescimosISSQN(); });
    tenta([&] { rz.CancelamentoOPNF = o.TotalCancelamentosOPNF(); });
    tenta([&] { rz.DescontoOPNF = o.TotalDescontosOPNF(); });
    tenta([&] { rz.AcrescimoOPNF = o.TotalAcrescimosOPNF(); });

    tenta([&] {
        // The table is reloaded before its totals are read, and the pointer is fetched after that,
        // as a pointer from before the reload may no longer be valid.
        o.CarregaAliquotas();
        o.LerTotaisAliquota();
        TVURiECFAliquotas *l = Aliquotas();
        for (int i = 0; i < l->Count(); ++i) {
            const TVURiECFAliquota *a = l->GetObject(i);
            bool letras = true;
            // An entry with a zero rate is skipped when its index consists of letters alone, and
            // an empty index counts as such. Index "FF" at 0 is left out, while "01" at 0 is kept.
            for (QChar c : a->Indice)
                letras = letras && c.isLetter();
            if (a->Aliquota <= 0 && letras)
                continue;
            // The record gets its own copies, so that a later reload of the driver's table does
            // not pull the entries from under it.
            auto *copia = new TVURiECFAliquota;
            copia->Assign(*a);
            rz.AdicionaAliquota(copia);
        }
    });
    tenta([&] { rz.SubstituicaoTributariaICMS = o.TotalSubstituicaoTributaria(); });
    tenta([&] { rz.IsentoICMS = o.TotalIsencao(); });
    tenta([&] { rz.NaoTributadoICMS = o.TotalNaoTributado(); });
    tenta([&] { rz.SubstituicaoTributariaISSQN = o.TotalSubstituicaoTributariaISSQN(); });
    tenta([&] { rz.IsentoISSQN = o.TotalIsencaoISSQN(); });
    tenta([&] { rz.NaoTributadoISSQN = o.TotalNaoTributadoISSQN(); });
    tenta([&] {
        o.CarregaComprovantesNaoFiscais();
        o.LerTotaisComprovanteNaoFiscal();
        TVURiECFComprovantesNaoFiscais *l = ComprovantesNaoFiscais();
        for (int i = 0; i < l->Count(); ++i) {
            auto *c = new TVURiECFComprovanteNaoFiscal;
            c->Assign(*l->GetObject(i));
            rz.TotalizadoresNaoFiscais().Add(c);
        }
        // Lies in the same guarded step as the list, so if the table or its totals cannot be read
        // this total stays cleared as well.
        rz.TotalOperacaoNaoFiscal = o.TotalNaoFiscal();
    });
    tenta([&] {
        // Only the list of reports is loaded here; no totals are read for it, unlike the rates,
        // the receipts and the payment forms.
        o.CarregaRelatoriosGerenciais();
        TVURiECFRelatoriosGerenciais *l = RelatoriosGerenciais();
        for (int i = 0; i < l->Count(); ++i) {
            auto *r = new TVURiECFRelatorioGerencial;
            r->Assign(*l->GetObject(i));
            rz.RelatorioGerencial().Add(r);
        }
    });
    tenta([&] {
        o.CarregaFormasPagamento();
        o.LerTotaisFormaPagamento();
        TVURiECFFormasPagamento *l = FormasPagamento();
        for (int i = 0; i < l->Count(); ++i) {
            auto *f = new TVURiECFFormaPagamento;
            f->Assign(*l->GetObject(i));
            rz.MeiosDePagamento().Add(f);
        }
    });
    tenta([&] { rz.TotalTroco = GetTotalTroco(); });
    // Computed values depend on the fields gathered above, so this belongs after the last reading
    // and before the text is built.
    rz.CalculaValoresVirtuais();
    return rz.MontaDadosReducaoZ();
}

// Answers with the state last stored, without asking the printer: not initialised after Desativar,
// unknown after Ativar.
TVURiECFEstado TVURiECFClass::GetEstado() { return fpEstado; }
bool TVURiECFClass::GetGavetaAberta() { return false; }
bool TVURiECFClass::GetPoucoPapel() { return false; }
bool TVURiECFClass::GetHorarioVerao() { return false; }
bool TVURiECFClass::GetArredonda() { return false; }
bool TVURiECFClass::GetChequePronto() { return true; }
// Takes the discount on services to be allowed when a municipal registration is present; the empty
// GetIM of this class therefore gives false.
bool TVURiECFClass::GetParamDescontoISSQN() { return !Trim(GetIM()).isEmpty(); }
TVURiECFTipoDocumento TVURiECFClass::GetTipoUltimoDocumento() { return TVURiECFTipoDocumento::docNenhum; }

void TVURiECFClass::SetDecimaisPreco(int value) { fpDecimaisPreco = value; }
void TVURiECFClass::SetDecimaisQtd(int value) { fpDecimaisQtd = value; }

// ================================================================================================
// Tables

void TVURiECFClass::CarregaAliquotas() { fpAliquotas = std::make_unique<TVURiECFAliquotas>(); }
void TVURiECFClass::LerTotaisAliquota() { NaoImplementado(QStringLiteral("LerTotaisAliquota")); }

TVURiECFAliquota *TVURiECFClass::AchaICMSAliquota(double Aliquota, QChar Tipo)
{
    // A type other than 'S' or 'T' means that either will do, and the first entry with the rate
    // wins.
    const QChar t = (Tipo == QLatin1Char('S') || Tipo == QLatin1Char('T')) ? Tipo : QLatin1Char(' ');
    const double wanted = ArredondaECF::MeioAcima(Aliquota, 2);
    TVURiECFAliquotas *l = Aliquotas();
    for (int i = 0; i < l->Count(); ++i) {
        TVURiECFAliquota *a = l->GetObject(i);
        // Both rates are rounded to two places before comparing, since equal rates may differ as
        // doubles: 17.999 and 18 both become 18.00.
        if (ArredondaECF::MeioAcima(a->Aliquota, 2) == wanted && (t == QLatin1Char(' ') || t == a->Tipo()))
            return a;
    }
    return nullptr;
}

// Resolves a rate code as typed and rewrites the argument to the index the printer uses. "T01" and
// "S01" name an index, "18" or "18T" a rate, and "F", "I" or "N" a non-taxed totalizer. Null is a
// normal result for the non-taxed codes, where the rewritten argument carries the answer.
TVURiECFAliquota *TVURiECFClass::AchaICMSAliquota(QString &AliquotaICMS)
{
    const QString code = AliquotaICMS;
    auto naoTributado = [&](const QString &normal) -> TVURiECFAliquota * {
        AliquotaICMS = normal;
        // The cleaned code must also exist in the table. With the table loaded by this class, "F"
        // becomes "F1" and passes, while "F2" is refused. The argument has already been rewritten
        // when the exception leaves.
        if (!AchaTotalizadorNaoTributadoIndice(normal))
            throw EVURiECFCMDInvalido(QStringLiteral("Aliquota inválida: ") + normal);
        return nullptr;
    };
    TVURiECFAliquota *found = nullptr;
    const QChar c0 = code.isEmpty() ? QChar() : code.at(0);
    if (c0 == QLatin1Char('F') || c0 == QLatin1Char('I') || c0 == QLatin1Char('N')) {
        // The two-letter service codes are tested first, as their number stands one place further
        // on: "FS2" reads its digit at position 2, and "F2" at position 1.
        if (code.size() > 1 && code.at(1) == QLatin1Char('S'))
            return naoTributado(code.left(2) + QString::number(numeroTotalizador(code, 2)));
        return naoTributado(QString(c0) + QString::number(numeroTotalizador(code, 1)));
    }
    if (c0 == QLatin1Char('S')) {
        const QChar c1 = code.size() > 1 ? code.at(1) : QChar();
        // The letters may also come the other way round: "SI" is turned into "IS1", the order in
        // which the table holds it.
        if (c1 == QLatin1Char('I') || c1 == QLatin1Char('N') || c1 == QLatin1Char('F'))
            return naoTributado(QString(c1) + QLatin1Char('S') + QString::number(numeroTotalizador(code, 2)));
        // The rest after the letter is taken as an index. An unknown one returns null with the
        // code unchanged and raises nothing, whereas an unknown rate in the last branch throws.
        found = AchaICMSIndice(code.mid(1));
    } else if (c0 == QLatin1Char('T')) {
        found = AchaICMSIndice(code.mid(1));
    } else {
        QString num = code;
        QChar tipo = QLatin1Char(' ');
        // A final letter limits the search to that type: "18.00T" looks for 18,00 among the 'T'
        // entries. The point is changed to a comma because the conversion expects the Brazilian
        // decimal sign.
        if (num.endsWith(QLatin1Char('S')) || num.endsWith(QLatin1Char('T'))) {
            tipo = num.back();
            num.chop(1);
        }
        double v = 0;
        if (!TryStrToFloat(QString(num).replace(QLatin1Char('.'), QLatin1Char(',')), v))
            throw EVURiECFCMDInvalido(QStringLiteral("Aliquota inválida: ") + code);
        found = AchaICMSAliquota(v, tipo);
        if (!found)
            throw EVURiECFCMDInvalido(QStringLiteral("Aliquota não encontrada: ") + code);
    }
    // From here on the caller works with the table's index and not with the text that was typed.
    if (found)
        AliquotaICMS = found->Indice;
    return found;
}

TVURiECFAliquota *TVURiECFClass::AchaICMSIndice(const QString &Indice)
{
    TVURiECFAliquotas *l = Aliquotas();
    // Case is ignored, so a code typed in small letters still finds its entry.
    for (int i = 0; i < l->Count(); ++i)
        if (l->GetObject(i)->Indice.toUpper() == Indice.toUpper())
            return l->GetObject(i);
    return nullptr;
}

void TVURiECFClass::ProgramaAliquota(double, QChar, const QString &)
{
    NaoImplementado(QStringLiteral("ProgramaAliquota"));
}

void TVURiECFClass::CarregaTotalizadoresNaoTributados()
{
    auto l = std::make_unique<TVURiECFTotalizadoresNaoTributados>();
    for (const char *i : {"F1", "I1", "N1"}) {
        auto *t = l->New();
        t->Indice = QString::fromLatin1(i);
        t->setTipo(QLatin1Char('T'));
    }
    if (fpMFD)
        for (const char *i : {"FS1", "IS1", "NS1"}) {
            auto *t = l->New();
            t->Indice = QString::fromLatin1(i);
            t->setTipo(QLatin1Char('S'));
        }
    fpTotalizadoresNaoTributados = std::move(l);
}

void TVURiECFClass::LerTotaisTotalizadoresNaoTributados()
{
    TVURiECFTotalizadoresNaoTributados *l = TotalizadoresNaoTributados();
    for (int i = 0; i < l->Count(); ++i) {
        TVURiECFTotalizadorNaoTributado *t = l->GetObject(i);
        if (t->Indice == QLatin1String("F1"))
            t->Total = GetTotalSubstituicaoTributaria();
        else if (t->Indice == QLatin1String("I1"))
            t->Total = GetTotalIsencao();
        else if (t->Indice == QLatin1String("N1"))
            t->Total = GetTotalNaoTributado();
        else if (t->Indice == QLatin1String("FS1"))
            t->Total = GetTotalSubstituicaoTributariaISSQN();
        else if (t->Indice == QLatin1String("IS1"))
            t->Total = GetTotalIsencaoISSQN();
        else if (t->Indice == QLatin1String("NS1"))
            t->Total = GetTotalNaoTributadoISSQN();
    }
}

TVURiECFTotalizadorNaoTributado *TVURiECFClass::AchaTotalizadorNaoTributadoIndice(const QString &Indice)
{
    TVURiECFTotalizadoresNaoTributados *l = TotalizadoresNaoTributados();
    for (int i = 0; i < l->Count(); ++i)
        if (l->GetObject(i)->Indice.toUpper() == Indice.toUpper())
            return l->GetObject(i);
    return nullptr;
}

void TVURiECFClass::CarregaFormasPagamento() { fpFormasPagamento = std::make_unique<TVURiECFFormasPagamento>(); }
void TVURiECFClass::LerTotaisFormaPagamento() { NaoImplementado(QStringLiteral("LerTotaisFormaPagamento")); }

TVURiECFFormaPagamento *TVURiECFClass::AchaFPGDescricao(const QString &Descricao, bool BuscaExata, bool IgnorarCase,
                                                        bool IgnorarAcentos)
{
    return achaDescricao<TVURiECFFormasPagamento, TVURiECFFormaPagamento>(FormasPagamento(), Descricao, BuscaExata,
                                                                          IgnorarCase, IgnorarAcentos);
}

TVURiECFFormaPagamento *TVURiECFClass::AchaFPGIndice(const QString &Indice)
{
    return achaIndice(FormasPagamento(), Indice);
}

void TVURiECFClass::ProgramaFormaPagamento(QByteArray &, bool, const QString &)
{
    NaoImplementado(QStringLiteral("ProgramaFormaPagamento"));
}

void TVURiECFClass::CarregaRelatoriosGerenciais()
{
    fpRelatoriosGerenciais = std::make_unique<TVURiECFRelatoriosGerenciais>();
}

void TVURiECFClass::LerTotaisRelatoriosGerenciais()
{
    NaoImplementado(QStringLiteral("LerTotaisRelatoriosGerenciais"));
}

TVURiECFRelatorioGerencial *TVURiECFClass::AchaRGDescricao(const QString &Descricao, bool BuscaExata,
                                                           bool IgnorarCase)
{
    // Accents count in this search, as the last argument is fixed at false; the payment-form
    // search lets its caller choose.
    return achaDescricao<TVURiECFRelatoriosGerenciais, TVURiECFRelatorioGerencial>(
        RelatoriosGerenciais(), Descricao, BuscaExata, IgnorarCase, false);
}

TVURiECFRelatorioGerencial *TVURiECFClass::AchaRGIndice(const QString &Indice)
{
    return achaIndice(RelatoriosGerenciais(), Indice);
}

void TVURiECFClass::ProgramaRelatorioGerencial(QByteArray &, const QString &)
{
    NaoImplementado(QStringLiteral("ProgramaRelatóriosGerenciais"));
}

void TVURiECFClass::CarregaComprovantesNaoFiscais()
{
    fpComprovantesNaoFiscais = std::make_unique<TVURiECFComprovantesNaoFiscais>();
}

void TVURiECFClass::LerTotaisComprovanteNaoFiscal()
{
    NaoImplementado(QStringLiteral("LerTotaisComprovanteNaoFiscal"));
}

TVURiECFComprovanteNaoFiscal *TVURiECFClass::AchaCNFDescricao(const QString &Descricao, bool BuscaExata,
                                                              bool IgnorarCase)
{
    return achaDescricao<TVURiECFComprovantesNaoFiscais, TVURiECFComprovanteNaoFiscal>(
        ComprovantesNaoFiscais(), Descricao, BuscaExata, IgnorarCase, false);
}

TVURiECFComprovanteNaoFiscal *TVURiECFClass::AchaCNFIndice(const QString &Indice)
{
    return achaIndice(ComprovantesNaoFiscais(), Indice);
}

TVURiECFComprovanteNaoFiscal *TVURiECFClass::AchaCNFFormaPagamento(const QString &CodFPG)
{
    // Finds the receipt tied to a payment form by its code, compared exactly; the first match
    // wins, and null means that none is tied to it.
    TVURiECFComprovantesNaoFiscais *l = ComprovantesNaoFiscais();
    for (int i = 0; i < l->Count(); ++i)
        if (l->GetObject(i)->FormaPagamento == CodFPG)
            return l->GetObject(i);
    return nullptr;
}

void TVURiECFClass::ProgramaComprovanteNaoFiscal(QByteArray &, const QString &, const QString &)
{
    NaoImplementado(QStringLiteral("ProgramaComprovanteNaoFiscal"));
}

void TVURiECFClass::CarregaUnidadesMedida() { fpUnidadesMedida = std::make_unique<TVURiECFUnidadesMedida>(); }

TVURiECFUnidadeMedida *TVURiECFClass::AchaUMDDescricao(const QString &Descricao)
{
    TVURiECFUnidadesMedida *l = UnidadesMedida();
    // Blanks on both sides and case are ignored here, so " kg" finds "KG". The other description
    // searches keep leading blanks and let the caller decide about case.
    const QString wanted = Trim(Descricao).toUpper();
    for (int i = 0; i < l->Count(); ++i)
        if (Trim(l->GetObject(i)->Descricao).toUpper() == wanted)
            return l->GetObject(i);
    return nullptr;
}

TVURiECFUnidadeMedida *TVURiECFClass::AchaUMDIndice(const QString &Indice)
{
    return achaIndice(UnidadesMedida(), Indice);
}

void TVURiECFClass::ProgramaUnidadeMedida(QByteArray &) { NaoImplementado(QStringLiteral("ProgramaUnidadeMedida")); }

// ================================================================================================
// Coupon and other operations

void TVURiECFClass::AbreCupom() { NaoImplementado(QStringLiteral("AbreCupom")); }
void TVURiECFClass::LegendaInmetroProximoItem() { NaoImplementado(QStringLiteral("LegendaInmetroProximoItem")); }

void TVURiECFClass::VendeItem(const QString &, const QString &, const QString &, double, double, double,
                              const QString &, const QString &, const QString &, int)
{
    NaoImplementado(QStringLiteral("VendeItem"));
}

void TVURiECFClass::VendeItemEx(const TVURiECFItemEx &) { NaoImplementado(QStringLiteral("VendeItemEx")); }

void TVURiECFClass::DescontoAcrescimoItemAnterior(double, const QString &, const QString &, int)
{
    NaoImplementado(QStringLiteral("DescontoAcrescimoItemAnterior"));
}

void TVURiECFClass::SubtotalizaCupom(double, const QByteArray &) { NaoImplementado(QStringLiteral("SubtotalizaCupom")); }

void TVURiECFClass::CancelaDescontoAcrescimoSubTotal(QChar)
{
    NaoImplementado(QStringLiteral("CancelaDescontoAcrescimoSubTotal"));
}

void TVURiECFClass::EfetuaPagamento(const QString &, double, const QByteArray &, bool, int)
{
    NaoImplementado(QStringLiteral("EfetuaPagamento"));
}

void TVURiECFClass::EstornaPagamento(const QString &, const QString &, double, const QByteArray &)
{
    NaoImplementado(QStringLiteral("EstornaPagamento"));
}

void TVURiECFClass::FechaCupom(const QByteArray &, int) { NaoImplementado(QStringLiteral("FechaCupom")); }
void TVURiECFClass::CancelaCupom(int) { NaoImplementado(QStringLiteral("CancelaCupom")); }
void TVURiECFClass::CancelaItemVendido(int) { NaoImplementado(QStringLiteral("CancelaItemVendido")); }

void TVURiECFClass::CancelaItemVendidoParcial(int, double)
{
    NaoImplementado(QStringLiteral("CancelaItemVendidoParcial"));
}

void TVURiECFClass::CancelaDescontoAcrescimoItem(int, const QString &)
{
    NaoImplementado(QStringLiteral("CancelaDescontoAcrescimoItem"));
}

void TVURiECFClass::NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto,
                                      const QByteArray &Obs, int IndiceBMP)
{
    // The opening stands outside the try, because if it fails there is no document to cancel.
    fpOwner->AbreNaoFiscal({}, {}, {});
    try {
        fpOwner->RegistraItemNaoFiscal(CodCNF, Valor, {});
        fpOwner->SubtotalizaNaoFiscal(0, {});
        // The payment equals the single item, so the document is paid in full with no change due.
        fpOwner->EfetuaPagamentoNaoFiscal(CodFormaPagto, Valor, {}, false);
        fpOwner->FechaNaoFiscal(Obs, IndiceBMP);
    } catch (...) {
        try {
            // A failure halfway must not leave an open document behind, as it would block the next
            // one. An error from cancelling is dropped, and the original one goes to the caller.
            fpOwner->CancelaNaoFiscal();
        } catch (...) {
        }
        throw;
    }
}

void TVURiECFClass::AbreNaoFiscal(const QString &, const QString &, const QString &)
{
    NaoImplementado(QStringLiteral("AbreNaoFiscal"));
}

void TVURiECFClass::RegistraItemNaoFiscal(const QString &, double, const QByteArray &)
{
    NaoImplementado(QStringLiteral("RegistraItemNaoFiscal"));
}

void TVURiECFClass::SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &MensagemRodape)
{
    // By default a non-fiscal document is subtotalled, paid, closed and cancelled with the coupon
    // commands. A driver whose printer uses the same commands for both needs to supply only the
    // coupon versions.
    SubtotalizaCupom(DescontoAcrescimo, MensagemRodape);
}

void TVURiECFClass::EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor,
                                             const QByteArray &Observacao, bool ImprimeVinculado)
{
    EfetuaPagamento(CodFormaPagto, Valor, Observacao, ImprimeVinculado, 0);
}

void TVURiECFClass::FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP)
{
    FechaCupom(Observacao, IndiceBMP);
}

void TVURiECFClass::CancelaNaoFiscal() { CancelaCupom(0); }
void TVURiECFClass::CancelaItemNaoFiscal(int) { NaoImplementado(QStringLiteral("CancelaItemNaoFiscal")); }

void TVURiECFClass::Sangria(double Valor, const QByteArray &Obs, const QString &DescricaoCNF,
                            const QString &DescricaoFPG, int IndiceBMP)
{
    Q_UNUSED(IndiceBMP);
    // Both names are looked up before anything is sent, so a wrong description fails without
    // opening a document. The whole description must match, ignoring case but not accents.
    TVURiECFComprovanteNaoFiscal *cnf = AchaCNFDescricao(DescricaoCNF, true, true);
    if (!cnf)
        throw EVURiECFErro(
            QStringLiteral("Não existe nenhum Comprovante Não Fiscal cadastrado como: \"%1\" ").arg(DescricaoCNF));
    TVURiECFFormaPagamento *fpg = AchaFPGDescricao(DescricaoFPG, true, true, false);
    if (!fpg)
        throw EVURiECFErro(
            QStringLiteral("Não existe nenhuma Forma de Pagamento cadastrada como: \"%1\" ").arg(DescricaoFPG));
    // IndiceBMP is not used; the document is closed with 0.
    NaoFiscalCompleto(cnf->Indice, Valor, fpg->Indice, Obs, 0);
}

void TVURiECFClass::Suprimento(double Valor, const QByteArray &Obs, const QString &DescricaoCNF,
                               const QString &DescricaoFPG, int IndiceBMP)
{
    // Prints the same kind of document as a withdrawal; only the receipt and payment descriptions
    // chosen by the caller make it a supply of change.
    Sangria(Valor, Obs, DescricaoCNF, DescricaoFPG, IndiceBMP);
}

int TVURiECFClass::EstornaCCD(bool) { NaoImplementado(QStringLiteral("EstornaCCD")); }

void TVURiECFClass::AbreGaveta()
{
    Recusa(QStringLiteral("A Impressora %1 não manipula Gavetas").arg(ModeloStr()));
}

void TVURiECFClass::LeituraX() { NaoImplementado(QStringLiteral("LeituraX")); }
void TVURiECFClass::LeituraXSerial(QStringList &) { NaoImplementado(QStringLiteral("LeituraXSerial")); }
void TVURiECFClass::ReducaoZ(const QDateTime &) { NaoImplementado(QStringLiteral("ReducaoZ")); }
void TVURiECFClass::AbreRelatorioGerencial(int) { NaoImplementado(QStringLiteral("AbreRelatorioGerencial")); }

void TVURiECFClass::LinhaRelatorioGerencial(const QByteArray &, int)
{
    NaoImplementado(QStringLiteral("LinhaRelatorioGerencial"));
}

void TVURiECFClass::AbreCupomVinculado(const QString &, const QString &, const QString &, double)
{
    NaoImplementado(QStringLiteral("AbreCupomVinculado"));
}

void TVURiECFClass::LinhaCupomVinculado(const QByteArray &) { NaoImplementado(QStringLiteral("LinhaCupomVinculado")); }
void TVURiECFClass::SegundaViaVinculado() { NaoImplementado(QStringLiteral("SegundaViaVinculado")); }
void TVURiECFClass::ReimpressaoVinculado() { NaoImplementado(QStringLiteral("ReimpressãoVinculado")); }
void TVURiECFClass::FechaRelatorio() { NaoImplementado(QStringLiteral("FechaRelatorio")); }

void TVURiECFClass::PulaLinhas(int NumLinhas)
{
    // Zero asks for the configured LinhasEntreCupons, and a negative count feeds nothing. The feed
    // is sent as report text, so by default it needs a printer that accepts report lines.
    const int n = NumLinhas == 0 ? LinhasEntreCupons : NumLinhas;
    LinhaRelatorioGerencial(QByteArray(qMax(n, 0), '\n'), 0);
}

// Without a cutter command the paper is advanced three lines instead, and the choice between full
// and partial cut has no effect.
void TVURiECFClass::CortaPapel(bool) { LinhaRelatorioGerencial(QByteArray(3, '\n'), 0); }

void TVURiECFClass::ImprimeCheque(const QString &, double, const QString &, const QString &, const QDateTime &,
                                  const QString &)
{
    Recusa(QStringLiteral("Rotina de Impressão de Cheques não implementada para Impressora %1 ").arg(ModeloStr()));
}

void TVURiECFClass::CancelaImpressaoCheque() { NaoImplementado(QStringLiteral("CancelaImpressaoCheque")); }

QByteArray TVURiECFClass::LeituraCMC7()
{
    // No return statement follows because Recusa throws on every call.
    Recusa(QStringLiteral("Rotina de Leitura de CMC7 de Cheques não implementada para Impressora %1 ")
               .arg(ModeloStr()));
}

void TVURiECFClass::MudaHorarioVerao() { NaoImplementado(QStringLiteral("MudaHorarioVerao")); }

void TVURiECFClass::MudaHorarioVerao(bool)
{
    NaoImplementado(QStringLiteral("MudaHorarioVerao(EHorarioVerao: Boolean)"));
}

void TVURiECFClass::MudaArredondamento(bool) { NaoImplementado(QStringLiteral("MudaArredondamento")); }

void TVURiECFClass::PreparaTEF()
{
    try {
        // An open report would get in the way of the payment receipts. The error when none is open
        // is ignored.
        fpOwner->FechaRelatorio();
    } catch (...) {
    }
    // The three tables are loaded again even if they were read before, so the lookups for the
    // transfer use the printer's current programming. Pointers into the old tables must not be
    // used afterwards.
    fpOwner->CarregaAliquotas();
    fpOwner->CarregaFormasPagamento();
    fpOwner->CarregaComprovantesNaoFiscais();
}

// Tries to bring the printer back to the free state. First it takes the one step that suits the
// state it reports, and then it tries the general closings below. Errors from the first step
// mostly reach the caller, while those from the closings are swallowed.
void TVURiECFClass::CorrigeEstadoErro(bool Reducao)
{
    switch (GetEstado()) {
    case TVURiECFEstado::estVenda:
    case TVURiECFEstado::estPagamento:
        CancelaCupom(0);
        break;
    case TVURiECFEstado::estRelatorio:
        FechaRelatorio();
        break;
    case TVURiECFEstado::estBloqueada:
        // There is no break because the refusal throws; a printer blocked for the day cannot be
        // released by a command.
        Recusa(QStringLiteral("Reduçao Z de hoje já emitida, ECF bloqueado até as 00:00"));
    case TVURiECFEstado::estRequerZ:
        // A Z reduction closes the fiscal day, so it is printed only when the caller allows it. If
        // it fails, an open coupon may be the cause: that is cancelled and the reduction tried
        // once more, with errors ignored from then on.
        if (Reducao) {
            try {
                ReducaoZ(QDateTime::currentDateTime());
            } catch (...) {
                try {
                    CancelaCupom(0);
                } catch (...) {
                }
                try {
                    ReducaoZ(QDateTime::currentDateTime());
                } catch (...) {
                }
            }
        }
        break;
    case TVURiECFEstado::estRequerX:
        LeituraX();
        break;
    case TVURiECFEstado::estNaoFiscal:
        CancelaNaoFiscal();
        break;
    default:
        break;
    }
    // One pass of the three closings, each after a fresh state read: a jammed printer that never
    // comes back to free does not keep the program here.
    const std::function<void()> fechamentos[] = {
        [this] { FechaNaoFiscal({}, 0); },
        [this] { CancelaNaoFiscal(); },
        [this] { FechaRelatorio(); },
    };
    for (const auto &fecha : fechamentos) {
        try {
            // The state is read again before each closing, so the pass stops as soon as the
            // printer is free. After the third closing it is not checked, and a caller who needs
            // to be sure has to read the state.
            if (GetEstado() == TVURiECFEstado::estLivre)
                return;
            fecha();
        } catch (...) {
        }
    }
}

void TVURiECFClass::ImpactoAgulhas(int)
{
    Recusa(QStringLiteral("A Impressora %1 não permite ajustar o Impacto das Agulhas").arg(ModeloStr()));
}

void TVURiECFClass::LeituraMemoriaFiscalData(const QDateTime &, const QDateTime &, bool)
{
    NaoImplementado(QStringLiteral("LeituraMemoriaFiscal"));
}

void TVURiECFClass::LeituraMemoriaFiscalReducao(int, int, bool)
{
    NaoImplementado(QStringLiteral("LeituraMemoriaFiscal"));
}

void TVURiECFClass::LeituraMemoriaFiscalSerialData(const QDateTime &, const QDateTime &, QStringList &, bool)
{
    NaoImplementado(QStringLiteral("LeituraMemoriaFiscalSerial"));
}

void TVURiECFClass::LeituraMemoriaFiscalSerialReducao(int, int, QStringList &, bool)
{
    NaoImplementado(QStringLiteral("LeituraMemoriaFiscalSerial"));
}

void TVURiECFClass::LeituraMFDSerialData(const QDateTime &, const QDateTime &, QStringList &,
                                         TVURiECFTipoDocumentoSet)
{
    NaoImplementado(QStringLiteral("LeituraMFDSerial"));
}

void TVURiECFClass::LeituraMFDSerialCOO(int, int, QStringList &, TVURiECFTipoDocumentoSet)
{
    NaoImplementado(QStringLiteral("LeituraMFDSerial"));
}

void TVURiECFClass::EspelhoMFD_DLLData(const QDateTime &, const QDateTime &, const QByteArray &,
                                       TVURiECFTipoDocumentoSet)
{
    NaoImplementado(QStringLiteral("EspelhoMFD_DLL"));
}

void TVURiECFClass::EspelhoMFD_DLLCOO(int, int, const QByteArray &, TVURiECFTipoDocumentoSet)
{
    NaoImplementado(QStringLiteral("EspelhoMFD_DLL"));
}

void TVURiECFClass::ArquivoMFD_DLLData(const QDateTime &, const QDateTime &, const QByteArray &,
                                       TVURiECFTipoDocumentoSet, TVURiECFFinalizaArqMFD)
{
    NaoImplementado(QStringLiteral("ArquivoMFD_DLL"));
}

void TVURiECFClass::ArquivoMFD_DLLContador(int, int, const QByteArray &, TVURiECFTipoDocumentoSet,
                                           TVURiECFFinalizaArqMFD, TVURiECFTipoContador)
{
    NaoImplementado(QStringLiteral("ArquivoMFD_DLL"));
}

void TVURiECFClass::ArquivoMF_Binario_DLL(const QByteArray &) { NaoImplementado(QStringLiteral("ArquivoMF_Binario_DLL")); }

void TVURiECFClass::ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD, const QByteArray &, const QByteArray &,
                                           const QByteArray &)
{
    NaoImplementado(QStringLiteral("ArquivoMFD_Binario_DLL"));
}

void TVURiECFClass::PafMF_GerarCAT52(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                     const QString &DirArquivos, const QString &NumeroSerie)
{
    // Without a serial number from the caller, the printer's own goes into the file names.
    const QString serie = NumeroSerie.isEmpty() ? GetNumSerie() : NumeroSerie;
    QString dir = DirArquivos;
    if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\')))
        dir += QLatin1Char('/');
    QDateTime dia = DataInicial;
    // Writes one file per day, from the first date on: 1 to 3 March gives three files. The first
    // day is done before the dates are compared, so there is one file even if the last date lies
    // earlier. The comparison includes the time of day, which DataInicial passes on to each
    // following day.
    do {
        const QString arquivo = dir + NomeArquivoCotepe(fpRFDID, serie, dia.date());
        ArquivoMFD_DLLData(dia, dia, QFile::encodeName(arquivo), docTodosSet(), TVURiECFFinalizaArqMFD::finNFPTDM);
        dia = dia.addDays(1);
    } while (dia <= DataFinal);
}

// Does nothing instead of refusing, so a caller may name the operator on a model without such a
// command.
void TVURiECFClass::IdentificaOperador(const QString &) {}
void TVURiECFClass::IdentificaPAF(const QString &, const QString &) { NaoImplementado(QStringLiteral("IdentificaPAF")); }
QByteArray TVURiECFClass::RetornaInfoECF(const QString &) { NaoImplementado(QStringLiteral("RetornaInfoECF")); }

// Returns true or throws with the reason; false does not occur. The state comes from GetEstado, so
// the answer is as fresh as the driver's version of that.
bool TVURiECFClass::TestaPodeAbrirCupom()
{
    const TVURiECFEstado e = GetEstado();
    QString msg;
    switch (e) {
    case TVURiECFEstado::estLivre:
        return true;
    case TVURiECFEstado::estNaoInicializada:
        msg = QStringLiteral("Impressora nao foi Inicializada (Ativo = false)");
        break;
    case TVURiECFEstado::estVenda:
        msg = QStringLiteral("Cupom Fiscal aberto");
        break;
    case TVURiECFEstado::estBloqueada:
        msg = QStringLiteral("Reduçao Z de hoje já emitida, ECF bloqueado até as 00:00");
        break;
    case TVURiECFEstado::estRequerZ:
        msg = QStringLiteral("Redução Z de dia anterior não emitida.\n Imprima uma Redução Z para poder vender");
        break;
    case TVURiECFEstado::estRequerX:
        msg = QStringLiteral("A impressora %1 requer Leitura X todo inicio de dia.\n Imprima uma Leitura X para poder vender")
                  .arg(ModeloStr());
        break;
    default:
        // States without a text of their own are reported by name.
        msg = QStringLiteral("Estado da impressora %1  é \r\n %2 (não é Livre) ").arg(ModeloStr(), EstadoECFNome(e));
        break;
    }
    Recusa(msg);
}

bool TVURiECFClass::DecodificaTexto(QChar, const QString &, QString &)
{
    NaoImplementado(QStringLiteral("DecodificaTexto"));
}

void TVURiECFClass::ProgramarBitmapPromocional(int, const QByteArray &, TVURiAlinhamento)
{
    NaoImplementado(QStringLiteral("ProgramarBitmapPromocional"));
}

// ================================================================================================
// Tags and code pages

const QStringList &TVURiECFClass::TagsCodBarra()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QStringList tags = {
        QStringLiteral("<ean8>"),     QStringLiteral("<ean13>"),    QStringLiteral("<std>"),
        QStringLiteral("<inter>"),    QStringLiteral("<code11>"),   QStringLiteral("<code39>"),
        QStringLiteral("<code93>"),   QStringLiteral("<code128>"),  QStringLiteral("<upca>"),
        QStringLiteral("<upce>"),     QStringLiteral("<codabar>"),  QStringLiteral("<msi>"),
        QStringLiteral("<code128a>"), QStringLiteral("<code128b>"), QStringLiteral("<code128c>"),
        QStringLiteral("<qrcode>")};
    return tags;
}

// An empty translation makes tags disappear from the text; a driver returns the printer's codes
// for those it knows.
QByteArray TVURiECFClass::TraduzirTag(const QByteArray &) { return {}; }

QByteArray TVURiECFClass::TraduzirTagBloco(const QByteArray &ATag, const QByteArray &Conteudo)
{
    const QByteArray t = ATag.toLower();
    const QByteArray abre = TraduzirTag(t);
    // The closing tag is made from the opening one: "<b>" loses its first character and becomes
    // "</b>". With the empty translations of this class the content comes back unchanged.
    return abre + Conteudo + TraduzirTag("</" + t.mid(1));
}

bool TVURiECFClass::PossuiTagCodBarra(const QString &ATexto)
{
    // The comparison minds case, and the list holds small letters: "<ean13>" is found and
    // "<EAN13>" is not, so text has to be lowered beforehand if its tags may be in capitals.
    for (const QString &t : TagsCodBarra())
        if (ATexto.contains(t))
            return true;
    return false;
}

QByteArray TVURiECFClass::CodificarPaginaDeCodigoECF(const QString &ATexto)
{
    // Encoding and the decoding below both use PaginaDeCodigo, so text read back matches text sent
    // as long as the setting does not change in between.
    return PaginaCodigoECF::Codificar(ATexto, PaginaDeCodigo);
}

QString TVURiECFClass::DecodificarPaginaDeCodigoECF(const QByteArray &ATexto)
{
    return PaginaCodigoECF::Decodificar(ATexto, PaginaDeCodigo);
}
