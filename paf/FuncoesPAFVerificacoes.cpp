// The checks that the fiscal printer is the one this installation last worked with, and the
// readers of its counters and of its last Z reduction.
#include "paf/FuncoesPAFECF.h"

#include "data/DataSet.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "ecf/VURiECF.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace {

// Amounts compared in whole cents: doubles that print alike compare alike.
qint64 centavos(double v)
{
    // Rounds instead of truncating: 19.99 * 100 can come out just under 1999, and a plain cast
    // would give 1998.
    return qint64(std::llround(v * 100.0));
}

// Puts a time on day zero of the Delphi calendar and drops the milliseconds, so the value carries
// a time of day and no real date.
QDateTime soHora(const QTime &t)
{
    return QDateTime(QDate(1899, 12, 30), QTime(t.hour(), t.minute(), t.second()));
}

// Strict on purpose of the comparison that follows: blank or non-numeric text raises EConvertError
// naming the key, where a silent 0 would pass for a real counter. ConfereUltimaZ turns that
// exception into its message and a false result.
int inteiroZ(const QString &texto, const char *chave)
{
    bool ok = false;
    const int v = texto.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("Dados da última redução Z do ECF inválidos: %1 = \"%2\"")
                                .arg(QLatin1String(chave), texto));
    return v;
}

} // namespace

std::function<std::function<void()>(const QString &Texto)> &TFuncoesPAF::PainelEspera()
{
    // The installed function receives the text to show and returns the one that closes the panel.
    // Either may be empty, so ConfereUltimaZ tests both before calling.
    static std::function<std::function<void()>(const QString &)> f;
    return f;
}

bool TFuncoesPAF::VerificaImpressoraLigada()
{
    try {
        TVURiECF &e = ecf();
        // The driver is configured here just when it has no model yet although the settings name
        // one; an already configured driver is left alone.
        if (e.Modelo() == TVURiECFModelo::ecfNenhum && gModeloECF != 0)
            configuraECF();
        // Closing before opening forces a new connection, so the answer reflects the printer now
        // and not a state left from earlier.
        e.Desativar();
        e.Ativar();
        const bool ativo = e.Ativo();
        if (!ativo)
            Bloqueia(1, QString());
        return ativo;
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &) {
        // A communication error ends as false without touching the block state; ConfereBloqueio
        // sets state 1 itself when it gets false.
        return false;
    }
}

void TFuncoesPAF::Bloqueia(int estado, const QString &motivo)
{
    // State 0 means sales are free, 1 that the printer did not answer, 2 that its data failed the
    // check. The reason may be empty, in which case MotivoBloqueio supplies a text from the state.
    sControleECFAtivo = estado;
    sMotivoBloqueio = motivo;
    if (estado > 0)
        Log::aviso(QStringLiteral("ECF"), QStringLiteral("Venda bloqueada (%1): %2").arg(estado).arg(motivo));
}

QString TFuncoesPAF::MotivoBloqueio() const
{
    const QString motivo = sMotivoBloqueio.trimmed();
    // A recorded reason wins. The generic texts below apply just to a positive state with
    // gModoDocumento at 0; otherwise the empty reason is returned as it is.
    if (!motivo.isEmpty() || gModoDocumento != 0 || sControleECFAtivo <= 0)
        return motivo;
    return sControleECFAtivo == 1
               ? QStringLiteral("A impressora fiscal não respondeu: verifique se está ligada e conectada e tente de novo.")
               : QStringLiteral("A conferência dos dados da impressora fiscal falhou: tente de novo para conferir outra "
                                "vez.");
}

QString TFuncoesPAF::MensagemBloqueio() const
{
    const QString motivo = MotivoBloqueio();
    return QStringLiteral("Sistema bloqueado. Tenter entrar novamente!") + (motivo.isEmpty() ? QString() : QStringLiteral("\n") + motivo);
}

// Retries the checks behind a block and tells whether selling may go on. State 0 returns at once
// without touching the printer. Otherwise the connection is tested first, then the stored data,
// then the last Z, and the state goes back to 0 after all three pass. An exception that escapes on
// the way leaves the sale blocked.
bool TFuncoesPAF::ConfereBloqueio()
{
    if (sControleECFAtivo == 0)
        return true;
    // Only a fiscal printer has anything to look at again.
    if (gModoDocumento != 0)
        return false;
    if (!VerificaImpressoraLigada()) {
        Bloqueia(1, QString());
        return false;
    }
    // The grand total taken into the file by a document since the block says nothing: the last Z
    // is compared whatever it says.
    QString msg;
    // The second check is skipped when the first fails, so msg holds the reason of the one that
    // stopped the sequence.
    if (!VerificacoesPAFECF(msg) || !ConfereUltimaZ(msg)) {
        Bloqueia(2, msg);
        return false;
    }
    Log::info(QStringLiteral("ECF"), QStringLiteral("Conferência da impressora fiscal refeita: a venda está liberada"));
    Bloqueia(0, QString());
    return true;
}

// Compares the printer with what the configuration file remembers, then the nozzle map when gPosto
// is set. The result and Mensagem are separate answers: a wrong date or clock fills Mensagem yet
// still returns true, so a caller that wants to show those warnings must look at the text even on
// success.
bool TFuncoesPAF::VerificacoesPAFECF(QString &Mensagem)
{
    if (!QFileInfo::exists(ArquivoINI())) {
        Mensagem = QStringLiteral("Arquivo de configuração não encontrado. Verifique!");
        return false;
    }
    LeArquivoINI();

    // The printer's data of this moment, not whatever an earlier step of the run left.
    try {
        CapturaDadosECF();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        Mensagem = QStringLiteral("Não foi possível ler os dados do ECF: ") + QString::fromUtf8(e.what());
        return false;
    }

    bool resultado = true;
    // Another printer makes its totals meaningless here, so a serial mismatch skips the comparison
    // of totals.
    if (gSerial.trimmed() != gDadosECF.Serial.trimmed()) {
        Mensagem = QStringLiteral("Serial do ECF não confere. Verifique!");
        resultado = false;
    } else {
        double gtArquivo = 0;
        const bool gtLido = TryStrToFloat(gGT.trimmed(), gtArquivo);
        // One cent of difference is accepted: 1000.00 against 1000.01 passes, against 1000.02 goes
        // to the last Z check. A stored total that is not a number counts as a mismatch too.
        if (gtLido && std::llabs(centavos(gtArquivo) - centavos(gDadosECF.GT)) <= 1) {
            const QDateTime agora = QDateTime::currentDateTime();
            if (agora.date() != gDadosECF.Data.date()) {
                Mensagem = QStringLiteral("A Data ECF não confere. Verifique!");
            } else {
                const QTime hEcf = gDadosECF.Hora.time();
                // secsTo is signed, so abs treats a fast and a slow clock alike. The limit is 900
                // seconds: 10:00:00 against 10:15:00 passes, against 10:15:01 gives the warning.
                const int diferenca = std::abs(hEcf.secsTo(agora.time()));
                if (diferenca > 15 * 60)
                    Mensagem = QStringLiteral("A hora do ECF não confere. Verifique!");
            }
        } else if (!ConfereUltimaZ(Mensagem)) {
            // A differing grand total is not a failure by itself; the last Z decides. On this path
            // the date and clock are not compared.
            resultado = false;
        }
    }

    if (gPosto && resultado) {
        // No data set, a closed one and an empty one all mean that there are no nozzles to check,
        // and fail with the same message.
        if (!gCdsMapaBicos || !gCdsMapaBicos->Active() || gCdsMapaBicos->IsEmpty()) {
            Mensagem = QStringLiteral("Não foi detectado a configuração dos bicos. Verifique!");
            resultado = false;
        } else {
            DataSet &mapa = *gCdsMapaBicos;
            // The walk does not stop at a failure, and later messages replace earlier ones: with
            // pump 3 and then nozzle 5 missing, Mensagem ends up naming nozzle 5.
            for (mapa.First(); !mapa.Eof(); mapa.Next()) {
                const QString bomba = mapa.FieldByName(QStringLiteral("BOMBA")).AsString();
                const QString bico = mapa.FieldByName(QStringLiteral("BICO")).AsString();
                const QString tanque = mapa.FieldByName(QStringLiteral("TANQUE")).AsString();
                if (!VerificaBombaCadastrada(mapa.FieldByName(QStringLiteral("BOMBA")).AsInteger())) {
                    Mensagem = QStringLiteral("Bomba número ") + bomba
                               + QStringLiteral(", Não encontrada no cadastro. Verifique!");
                    resultado = false;
                }
                if (!VerificaBicoCadastrado(bico)) {
                    Mensagem = QStringLiteral("Bico número ") + bico
                               + QStringLiteral(", Não encontrada no cadastro. Verifique!");
                    resultado = false;
                }
                if (!VerificaTanqueCadastrado(mapa.FieldByName(QStringLiteral("TANQUE")).AsInteger())) {
                    Mensagem = QStringLiteral("Tanque número ") + tanque
                               + QStringLiteral(", Não encontrada no cadastro. Verifique!");
                    resultado = false;
                }
            }
        }
    }
    return resultado;
}

// Matches the printer's last Z against a reference taken from the database, else from the stored
// first reading, else from the printer itself. Returns false with Mensagem filled on a mismatch or
// unreadable Z data; other exceptions pass to the caller. The waiting panel is closed on each of
// these paths.
bool TFuncoesPAF::ConfereUltimaZ(QString &Mensagem)
{
    int crzRef = 0, croRef = 0, crzECF = 0, croECF = 0;
    double vbRef = 0, vbECF = 0;
    bool zGravada = false, zInicial = false;
    QString serie;
    std::function<void()> fecha;
    if (PainelEspera())
        fecha = PainelEspera()(QStringLiteral("Aguarde... GT Invalido. Conferindo dados do sistema!"));
    try {
        // The serial number selects the reference, so a Z recorded for a different printer is not
        // used.
        serie = ecf().NumSerie();
        zGravada = CapturaDadosUltimaZBanco(crzRef, croRef, vbRef, serie);
        CapturaDadosUltimaZECF(crzECF, croECF, vbECF);
    } catch (const EConvertError &e) {
        if (fecha)
            fecha();
        Mensagem = e.Message();
        return false;
    } catch (...) {
        // Communication and file errors are not a verdict on the data: the panel is closed and the
        // exception goes on unchanged.
        if (fecha)
            fecha();
        throw;
    }
    if (fecha)
        fecha();
    // The grand total moves with every item, a coupon in progress included, so what is compared
    // is the last Z. Before the program recorded any Z of this printer, the reference is the Z the
    // installation first read of it; without one, the printer's own.
    if (!zGravada) {
        zInicial = LeZInicial(serie, crzRef, croRef, vbRef);
        // With the references copied from the printer, the comparison below passes this first
        // time; the stored reading is what later runs are held to.
        if (!zInicial) {
            crzRef = crzECF;
            croRef = croECF;
            vbRef = vbECF;
            // What was just read is the installation's first reading of this printer.
            GravaZInicial(serie, crzECF, croECF, vbECF);
        }
    }
    // CRZ and gross sales must be equal, while CRO may have grown. Against a reference of CRZ 120,
    // CRO 2 and 5000.00, a printer at 120, 3 and 5000.00 passes; CRO 1 or CRZ 121 fails.
    if (croECF >= croRef && crzECF == crzRef && centavos(vbECF) == centavos(vbRef)) {
        AtualizaINI(false);
        return true;
    }
    double gtArquivo = 0;
    const bool gtLido = TryStrToFloat(gGT.trimmed(), gtArquivo);
    const QString ref = zGravada ? QStringLiteral("última redução Z gravada no sistema")
                                 : QStringLiteral("leitura da instalação");
    QStringList dif;
    // The grand totals are listed for information and play no part in this verdict. gDadosECF must
    // already have been filled by CapturaDadosECF, as VerificacoesPAFECF does before coming here.
    dif << QStringLiteral("Grande total do ECF: R$ %1; gravado no sistema: R$ %2.")
               .arg(FormatFloat(QStringLiteral("#,##0.00"), gDadosECF.GT),
                    gtLido ? FormatFloat(QStringLiteral("#,##0.00"), gtArquivo) : gGT.trimmed());
    // These three tests are the negation of the condition above, one by one; change them together
    // or the message will not name what failed.
    if (crzECF != crzRef)
        dif << QStringLiteral("CRZ do ECF: %1; %2: %3.").arg(crzECF).arg(ref).arg(crzRef);
    if (croECF < croRef)
        dif << QStringLiteral("CRO do ECF: %1; %2: %3.").arg(croECF).arg(ref).arg(croRef);
    if (centavos(vbECF) != centavos(vbRef))
        dif << QStringLiteral("Venda bruta da última redução Z do ECF: R$ %1; %2: R$ %3.")
                   .arg(FormatFloat(QStringLiteral("#,##0.00"), vbECF), ref, FormatFloat(QStringLiteral("#,##0.00"), vbRef));
    Mensagem = QStringLiteral("O GT, CRO, CRZ ou Venda bruta não confere. Verifique!\n") + dif.join(QLatin1Char('\n'))
               + QStringLiteral("\nConfira se esta é a impressora deste caixa e se as reduções Z dela foram emitidas "
                                "por este sistema. A venda fica bloqueada até os dados conferirem: saia da tela de "
                                "venda e entre de novo para conferir outra vez, ou chame o suporte técnico.");
    Log::aviso(QStringLiteral("ECF"), Mensagem);
    return false;
}

void TFuncoesPAF::CapturaContadoresECF(int pTipo)
{
    // Any type other than 0 clears the counters without talking to the printer.
    if (pTipo != 0) {
        gCDC = gCOO = gGNF = gGRG = gCCF = gCRZ = gCRO = 0;
        return;
    }
    try {
        TVURiECF &e = ecf();
        // A counter the model does not keep answers nothing and counts 0; it must not cost the
        // others (a printer without CDC left the coupon's COO at 0).
        const auto contador = [](const QString &v) { return v.trimmed().isEmpty() ? 0 : StrToInt(v); };
        gCDC = contador(e.NumCDC());
        // COO, CRZ and CRO skip the blank-tolerant conversion: a blank one is an error and ends
        // the capture. Counters assigned before the error keep their new values, those after it
        // their old ones.
        gCOO = StrToInt(e.NumCupom());
        gGNF = contador(e.NumGNF());
        gGRG = contador(e.NumGRG());
        gCCF = contador(e.NumCCF());
        gCRZ = StrToInt(e.NumCRZ());
        gCRO = StrToInt(e.NumCRO());
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &) {
        // The failure ends in a warning and a normal return, so the caller gets no sign that the
        // counters may be incomplete.
        ShowWarning(QStringLiteral("Erro ao comunicar com o ECF!"));
    }
}

void TFuncoesPAF::CapturaDadosECF()
{
    // Errors are left to the caller, which may find gDadosECF partly updated.
    TVURiECF &e = ecf();
    gDadosECF.Serial = e.NumSerie();
    gDadosECF.GT = e.GrandeTotal();
    // Date and time come from a single reading, so midnight cannot fall between them. They are
    // then split into a date at 00:00 and a time on day zero.
    const QDateTime dh = e.DataHora();
    gDadosECF.Data = QDateTime(dh.date(), QTime(0, 0));
    gDadosECF.Hora = soHora(dh.time());
}

void TFuncoesPAF::GravaDadosImpressoraPDV(const QString &pCaixa)
{
    TVURiECF &e = ecf();
    const QString serial = e.NumSerie().trimmed();
    // Without a serial there is nothing to identify the printer by, and the register's row keeps
    // its former data.
    if (serial.isEmpty())
        return;
    // The driver's name is the brand, with the model after it on drivers that say which. Only
    // what the drivers keep from their start is asked: the software date would take a reading
    // of the fiscal memory at every opening, so DATA_SB and HORA_SB stay as they are.
    const QString nome = e.ModeloStr().trimmed();
    // The first word is the brand and the rest may serve as the model: "Abc X 100" gives "Abc" and
    // "X 100". The driver's own submodel has priority, and a one-word name ends up as both.
    const QString marca = nome.section(QLatin1Char(' '), 0, 0);
    QString modelo = e.SubModeloECF().trimmed();
    if (modelo.isEmpty())
        modelo = nome.section(QLatin1Char(' '), 1).trimmed();
    if (modelo.isEmpty())
        modelo = nome;
    const QString versao = e.NumVersao().trimmed().left(10);
    const QString letra = e.MFAdicional().trimmed().left(1);
    LibrarySql::emTransacao([&](FbTransaction &tr) {
        FbStatement st(LibrarySql::conexao());
        // Written only when something changed, so that an unchanged row keeps its sync mark.
        st.Prepare(tr, QStringLiteral(
                           "update dados_pdv set serial_ecf = :pSerial, marca_ecf = :pMarca, modelo_ecf = :pModelo, "
                           "tipo_ecf = 'ECF-IF', versao_ecf = :pVersao, letra_add = :pLetra, sincronizado = 'N' "
                           "where caixa = cast(:pCaixa as varchar(3)) and ("
                           "serial_ecf is distinct from :pSerial or marca_ecf is distinct from :pMarca or "
                           "modelo_ecf is distinct from :pModelo or tipo_ecf is distinct from 'ECF-IF' or "
                           "versao_ecf is distinct from :pVersao or letra_add is distinct from :pLetra)"));
        // Texts are cut before they are bound, so the same shortened value is both written and
        // compared. Comparing the full text with a cut column would find a change at each run.
        st.setParam(QStringLiteral("pSerial"), serial.left(20));
        st.setParam(QStringLiteral("pMarca"), marca.left(20));
        st.setParam(QStringLiteral("pModelo"), modelo.left(20));
        st.setParam(QStringLiteral("pVersao"), versao);
        // A missing letter is stored as NULL. The "is distinct from" test treats two NULLs as
        // equal, where "<>" would give neither true nor false.
        st.setParam(QStringLiteral("pLetra"), letra.isEmpty() ? QVariant() : QVariant(letra));
        st.setParam(QStringLiteral("pCaixa"), pCaixa);
        st.Execute(tr);
    });
}

// Reads the counters of the record with the highest id for this serial. Returns false with the
// outputs at zero when there is none, which lets the caller tell "no Z recorded" from a Z whose
// values are zero.
bool TFuncoesPAF::CapturaDadosUltimaZBanco(int &CRZ, int &CRO, double &VB, const QString &NumSerie)
{
    bool achou = false;
    CRZ = 0;
    CRO = 0;
    VB = 0;
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatement st(LibrarySql::conexao());
            st.Prepare(tr, QStringLiteral("select x.contador_reinicio,x.contador_reducao,"
                                          "x.venda_bruta from registro60m x "
                                          "where x.id = (select max(y.id) from registro60m y "
                                          "where y.seriaecf = cast(:pNumSerie as varchar(30)))"));
            st.setParam(QStringLiteral("pNumSerie"), NumSerie);
            st.Execute(tr);
            if (st.Fetch()) {
                achou = true;
                // The query returns CRO first and CRZ second, the reverse of the parameter order.
                CRO = st.value(0).toInt();
                CRZ = st.value(1).toInt();
                VB = LibrarySql::paraDouble(st.value(2));
            }
        },
        true);
    return achou;
}

// Gets the last Z from the printer as INI text, saves it beside the program and reads the values
// back through IniFile. The outputs start at zero, but an exception may leave some of them filled,
// so they count just after a normal return.
void TFuncoesPAF::CapturaDadosUltimaZECF(int &CRZ, int &CRO, double &VB)
{
    CRZ = 0;
    CRO = 0;
    VB = 0;
    QString dados;
    try {
        dados = ecf().DadosUltimaReducaoZ();
    } catch (const EVURiECFCMDInvalido &) {
        // A model that does not give its last Z: the check ends as with unreadable Z data.
        throw EConvertError(QStringLiteral("O ECF %1 não informa os dados da última redução Z: o CRZ, o CRO e a "
                                           "venda bruta não podem ser conferidos. Verifique!")
                                .arg(ecf().ModeloStr()));
    }
    const QString arquivo = Paths::besideProgram(QStringLiteral("TempECF.ini"));
    // The new text replaces the old file whole, or the old file stays.
    QSaveFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly))
        throw EInOutError(QStringLiteral("Não foi possível gravar %1: %2").arg(arquivo, f.errorString()));
    const QByteArray bytes = CodePage::toWindows1252(dados);
    // A short write is tested before commit, since commit is what puts the new file in place.
    // Reading the INI has to wait until then, or it would see the previous printer data.
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw EInOutError(QStringLiteral("Não foi possível gravar %1: %2").arg(arquivo, f.errorString()));

    const IniFile ini(arquivo);
    // A missing key reads as an empty string, which inteiroZ rejects, so an incomplete answer
    // cannot pass as counter 0.
    CRZ = inteiroZ(ini.ReadString(QStringLiteral("ECF"), QStringLiteral("NumCRZ"), QString()), "NumCRZ");
    CRO = inteiroZ(ini.ReadString(QStringLiteral("ECF"), QStringLiteral("NumCRO"), QString()), "NumCRO");
    const QString vb = ini.ReadString(QStringLiteral("Totalizadores"), QStringLiteral("VendaBruta"), QStringLiteral("0"));
    bool temDigito = false;
    // Gross sales are more lenient than the counters: a missing key or a text without digits, such
    // as "-", leaves VB at 0. Text with a digit must still convert.
    for (const QChar c : vb)
        temDigito = temDigito || c.isDigit();
    if (temDigito)
        VB = StrToFloat(vb);
}

// Tells whether the printer's fiscal day allows another document. It compares the movement date
// with the computer's date and asks the printer's state where the dates alone do not settle it.
bool TFuncoesPAF::VerificaJornadaFiscal()
{
    try {
        TVURiECF &e = ecf();
        const QDate movimento = e.DataMovimento().date();
        const QDate hoje = QDate::currentDate();
        // No day open since the last Z: the next document opens today's, unless the printer
        // wants a reading first.
        if (!movimento.isValid() || movimento <= QDate(1899, 12, 30)) {
            const TVURiECFEstado est = e.Estado();
            return est != TVURiECFEstado::estRequerX && est != TVURiECFEstado::estRequerZ;
        }
        // The open day is from an earlier date: a movement of the 10th seen on the 11th gives
        // false whatever the printer's state.
        if (hoje > movimento)
            return false;
        // For today's movement, a pending X reading is what refuses; a movement dated after today
        // is accepted.
        return !(hoje == movimento && e.Estado() == TVURiECFEstado::estRequerX);
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &) {
        ShowWarning(QStringLiteral("Erro ao comunicar com a impressora!!!"));
        // The error has already been shown, so EAbort stops the caller's operation instead of
        // returning an answer about the day that was never obtained.
        throw EAbort();
    }
}
