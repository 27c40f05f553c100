// The TEF client of the fiscal-device object: requests to the card-payment manager, its
// acknowledgement and answer, the receipt held in the answer, and the outcome messages
// (confirmation, non-confirmation, cancellation) with the pending transactions of an order.
#include "paf/FuncoesPAFECF.h"
#include "data/Repeticao.h"

#include <algorithm>

#include "data/DataSet.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

namespace {

// A request is written under this name first and then moved to kSolicitacao, so the manager does
// not find a half-written IntPos.001.
const QString kTmp = QStringLiteral("IntPos.tmp");
const QString kSolicitacao = QStringLiteral("IntPos.001");
const QString kSTS = QStringLiteral("INTPOS.STS");
// Differs from kSolicitacao only in letter case, but the two stand in different folders: requests
// go to gPathReqTEF, and the answer and INTPOS.STS are looked for in gPathRespTEF.
const QString kResposta = QStringLiteral("INTPOS.001");
const QString kImprime = QStringLiteral("IMPRIME.000");
const QString kMsgGPDesativado = QStringLiteral("Gerenciador padrão desativado e será ativado automaticamente!");
const QString kMsgErroAtivar = QStringLiteral("Erro ao ativar o GP automaticamente. Proceda a ativação manual!");
const QString kMsgErroAtivarAdm =
    QStringLiteral("Erro ao ativar o GP automaticamente. Proceda a ativação manual e tente novamente!");
const QString kMsgImprimindo = QStringLiteral("Imprimindo Cupom TEF");
const QString kMsgDestaque = QStringLiteral("Por favor, destaque a 1ª Via");
const QString kTitulo = QStringLiteral("           CUPOM TEF VINCULADO           ");
const QString kCRLF = QStringLiteral("\r\n");
// Identifies this program to the other manager in its administrative request.
const QString kIdSoftwareHouse = QStringLiteral("PALMETRA");
// The answer to a cancellation is kept under its own number, so it never takes the place of the
// saved copy of another pending transaction of the same order (those are numbered from 1).
const int kControleCancelamento = 0;
// The copy of an answer the manager left for a program that died before reading it.
const int kControleDeixada = 99;
// The copy of a sale's card written again for its cancellation.
const int kControleCartaoVenda = 98;

// Modes 0 and 2 share one set of request fields and the program Tef_dial.exe; any other value
// takes the fields of the other manager. Test the dialect through this function, since mode 2
// differs from mode 0 only in how its receipt is printed.
bool dialetoPadrao(int tipo) { return tipo == 0 || tipo == 2; }

QString separador()
{
    // Eight empty lines move the end of the first copy out of the printer, so that it can be torn
    // off before the second one starts.
    QString s;
    for (int i = 0; i < 8; ++i)
        s += kCRLF;
    return s;
}

bool leArquivo(const QString &caminho, QByteArray &bytes)
{
    // A missing or locked file gives false and leaves bytes as it was, while an oversized one
    // throws. Callers can therefore pass the empty result of a failed search straight in and treat
    // it as "no copy".
    if (caminho.isEmpty())
        return false;
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // A manager's answer is a few kilobytes of text: anything far larger is not one.
    bytes = f.read(Tef::kMaxArquivoTEF + 1);
    // One byte more than the limit was asked for, so a file of exactly the limit passes and a
    // longer one is detected without being read whole.
    if (bytes.size() > Tef::kMaxArquivoTEF)
        throw EInOutError(QStringLiteral("O arquivo TEF %1 passa de %2 KB e não é uma resposta do Gerenciador "
                                         "Padrão: ele não foi lido nem apagado. Verifique o Gerenciador.")
                              .arg(caminho)
                              .arg(Tef::kMaxArquivoTEF / 1024));
    return true;
}

// The saved copy named by pArquivo (or of the control number) as it exists, whatever its case.
QString achaCopia(const QString &caminho)
{
    return Tef::acha(Tef::pastaDe(caminho), Tef::nomeDe(caminho));
}

// The lines of the saved answer whose fields are listed, in the order they stand, then its
// 999-999 line (one is added when the copy has none).
QStringList linhasCopiadas(const QStringList &salva, std::initializer_list<int> campos)
{
    // The closing line is collected apart, so it ends the message wherever it stood in the copy. A
    // copy with 000, 010, 012 and 999 and the list {10, 12} gives 010, 012, 999; the caller puts
    // its own 000 and 001 lines in front.
    QStringList copiadas, fim;
    for (const QString &l : salva) {
        const Tef::Linha a = Tef::analisaLinha(l);
        if (a.campo == 999)
            fim << l;
        else if (std::find(campos.begin(), campos.end(), a.campo) != campos.end())
            copiadas << l;
    }
    if (fim.isEmpty())
        fim << Tef::monta(QStringLiteral("999-999"), QStringLiteral("0"));
    return copiadas + fim;
}

int inteiro(const QString &v)
{
    // Text that is not a whole number counts as 0, so a damaged line count in an answer reads as
    // "no lines" instead of stopping the analysis.
    bool ok = false;
    const int n = v.trimmed().toInt(&ok);
    return ok ? n : 0;
}

} // namespace

Tef::Relogio &TFuncoesPAF::relogioTEF()
{
    // The pauses and the request ids of the TEF steps take their time from this clock, so a clock
    // set in RelogioTEF replaces both. Use it for new waits too, not a direct sleep.
    return RelogioTEF ? *RelogioTEF : Tef::relogioPadrao();
}

// --- folders, identification and hand-over ---------------------------------------------------

void TFuncoesPAF::CarregarDadosPathTEF()
{
    // Works out the folders again from gPathTEF on each call, with a default root when the path is
    // blank. It is called before most exchanges, so a changed path or changed waiting times take
    // effect without a restart.
    const QString raiz = Tef::normalizaPasta(gPathTEF.trimmed().isEmpty() ? QStringLiteral("C:\\Tef_Dial\\") : gPathTEF);
    gPathReqTEF = Tef::subPasta(raiz, QStringLiteral("Req"));
    gPathRespTEF = Tef::subPasta(raiz, QStringLiteral("Resp"));
    const QString programa = dialetoPadrao(sTipoTef) ? QStringLiteral("Tef_dial.exe") : QStringLiteral("ClientSitef.exe");
    const QString achado = Tef::acha(raiz, programa);
    // When the search finds no program, the plain path is still kept, so the later start attempt
    // fails with a message instead of running on an empty path.
    gPathGT = achado.isEmpty() ? raiz + programa : achado;

    const QString ini = ArquivoINI();
    if (QFileInfo::exists(ini)) {
        const IniFile f(ini);
        // Both waits are in seconds and are held within limits: a 0 in the file becomes 1, and
        // 5000 for the answer becomes 3600. Without the file the present values stay; with the
        // file but no entry, 7 and 180 are used.
        gTefEsperaSTS = qBound(1, f.ReadInteger(QStringLiteral("TEF"), QStringLiteral("ESPERA_STS"), 7), 600);
        gTefEsperaResposta = qBound(1, f.ReadInteger(QStringLiteral("TEF"), QStringLiteral("ESPERA_RESPOSTA"), 180), 3600);
    }
}

QString TFuncoesPAF::novoIdentificaTEF()
{
    // "hhmmss" repeats within a second: an answer to an earlier request would pass as the
    // answer to this one. An id already used in this run waits for the next second.
    for (;;) {
        // If the clock shows 14:30:05.300 and "143005" is already used, the wait is 700 ms and the
        // next turn yields "143006". The caller decides whether the id goes into gIdentifica,
        // which is what an answer is matched against.
        const QDateTime t = relogioTEF().agora();
        const QString id = t.toString(QStringLiteral("hhmmss"));
        if (!m_tefIdsUsados.contains(id)) {
            m_tefIdsUsados.insert(id);
            return id;
        }
        relogioTEF().pausa(qMax(1, 1000 - t.time().msec()));
    }
}

bool TFuncoesPAF::entregaSolicitacaoTEF(const QStringList &linhas)
{
    // Writes the whole request aside and then moves it into place without replacing a file already
    // there. An unread IntPos.001 may be a confirmation or a cancellation, and overwriting it
    // would lose that message, so the new request is refused and the operator is told.
    Tef::grava(gPathReqTEF, kTmp, Tef::codifica(linhas));
    if (Tef::moveSemSubstituir(gPathReqTEF, kTmp, kSolicitacao))
        return true;
    qWarning("TEF: %s ainda esta na pasta de solicitacoes; a nova solicitacao nao foi entregue",
             qPrintable(gPathReqTEF + kSolicitacao));
    ShowWarning(QStringLiteral("Existe uma solicitação TEF anterior (IntPos.001) ainda não lida pelo Gerenciador "
                               "Padrão. A nova solicitação não foi enviada."));
    return false;
}

QString TFuncoesPAF::ArquivoCopiaTEF(int pControle) const
{
    // Copies stand in the folder of ArqTemp, or beside the program when that is empty. Control
    // number 3 gives INTPOS3.001. A restarted program finds a pending transaction through this
    // name alone, so the folder and the pattern must stay the same between runs.
    const QString pasta = ArqTemp.isEmpty() ? Paths::programDir() + QLatin1Char('/') : Tef::pastaDe(ArqTemp);
    return pasta + QStringLiteral("INTPOS") + QString::number(pControle) + QStringLiteral(".001");
}

QString TFuncoesPAF::ArquivoImprimeTEF() const
{
    return Paths::besideProgram(kImprime);
}

QString TFuncoesPAF::ValorTEF(double pValor)
{
    // The amount goes out in cents without a separator: 12.5 is formatted with two decimals and
    // then reduced to its digits, 1250. AnalizaArquivoRetorno divides by 100 to go the other way.
    return RetornaSomenteNumeros(FormatFloat(QStringLiteral("0.00"), pValor));
}

QString TFuncoesPAF::NumeroCupomTEF(const QString &pCOO)
{
    return PreencheZerosEsquerda(pCOO, 6);
}

// --- the manager --------------------------------------------------------------------------

bool TFuncoesPAF::VerificaArquivoSTS()
{
    // Looks once a second for the acknowledgement and once more after the last pause: with 7
    // seconds set, that is eight looks. The file is removed when found, so one acknowledgement
    // serves one wait and a second call needs a new one.
    const int testes = qMax(1, gTefEsperaSTS);
    for (int i = 0; i < testes; ++i) {
        if (Tef::existe(gPathRespTEF, kSTS)) {
            Tef::remove(gPathRespTEF, kSTS);
            return true;
        }
        relogioTEF().pausa(1000);
    }
    if (Tef::existe(gPathRespTEF, kSTS)) {
        Tef::remove(gPathRespTEF, kSTS);
        return true;
    }
    return false;
}

bool TFuncoesPAF::VerificaGerenciadorPadrao(const QString &Identifica)
{
    // Sends an ATV request and takes its acknowledgement as proof that the manager is running. The
    // probe puts its own id into gIdentifica; a caller that still expects the answer to another
    // request passes that id in, and it is put back at the end.
    ExibeMensagem(0, QStringLiteral("verifica GP ativo"));
    gIdentifica = novoIdentificaTEF();
    const QStringList linhas{Tef::monta(QStringLiteral("000-000"), QStringLiteral("ATV")),
                             Tef::monta(QStringLiteral("001-000"), gIdentifica),
                             Tef::monta(QStringLiteral("999-999"), QStringLiteral("0"))};
    // An acknowledgement left from an earlier request would make a stopped manager look active, so
    // it goes before the probe is delivered.
    Tef::remove(gPathRespTEF, kSTS);
    bool ok = entregaSolicitacaoTEF(linhas);
    if (ok && !VerificaArquivoSTS()) {
        // Not taken: withdrawn, so that it does not stand in the way of the next request.
        Tef::remove(gPathReqTEF, kSolicitacao);
        ok = false;
    }
    if (!Identifica.isEmpty())
        gIdentifica = Identifica;
    return ok;
}

bool TFuncoesPAF::AbreGerenciadorPadrao()
{
    // The exchange files go; the saved copies stay: they are the only record of the
    // transactions still waiting for their outcome.
    ApagaArquivosTEF(-1);
    // Starts the manager's program and gives it two seconds to come up. True means that the
    // program was started, not that it answers: callers probe again with
    // VerificaGerenciadorPadrao.
    QString motivo;
    if (!Tef::iniciaPrograma(gPathGT, &motivo)) {
        ShowWarning(QStringLiteral("Applicativo GP não encontrado!"));
        return false;
    }
    relogioTEF().pausa(2000);
    CarregarDadosPathTEF();
    return true;
}

bool TFuncoesPAF::RestauraAplicativo()
{
    // Runs the two window hooks where they are set. A failing hook only gives false, because
    // bringing the window forward must not break a payment step; EAbort is passed on, so its
    // handler has to stay ahead of the general one.
    try {
        if (RestauraJanelaPrincipal())
            RestauraJanelaPrincipal()();
        if (OnRestauraAplicativo)
            OnRestauraAplicativo();
        return true;
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &) {
        return false;
    }
}

void TFuncoesPAF::ExibeMensagem(int Tempo, const QString &Mensagem)
{
    // No panel, no text: the device and TEF steps go on without one.
    if (!Painel)
        return;
    RestauraAplicativo();
    // The panel repaints itself; the event loop is not entered while a device waits.
    Painel(Mensagem);
    // Tempo is in seconds and is cut at MaxTempoMensagem before the conversion to milliseconds.
    // With 0 the text is shown and the work goes on at once.
    if (Tempo > 0)
        relogioTEF().pausa(std::min(Tempo, MaxTempoMensagem) * 1000);
}

QString TFuncoesPAF::RemoveAspas(const QString &pTexto)
{
    // Receipt lines arrive in the answer between quotation marks; they are taken out before a line
    // is printed.
    QString t = pTexto;
    t.remove(QLatin1Char('"'));
    return t;
}

bool TFuncoesPAF::GarantaGerenciadorPadrao(int pControle, bool pAdministrativo)
{
    // Clears the exchange files and the copy saved under pControle before the new transaction
    // starts. The number passed in must therefore not belong to a transaction that is still
    // waiting for its outcome, or its record is lost.
    ApagaArquivosTEF(pControle);
    CarregarDadosPathTEF();
    if (VerificaGerenciadorPadrao(QString()))
        return true;
    RestauraAplicativo();
    ShowMessage(kMsgGPDesativado);
    // The result of the start is not used: a manager started by hand while the message was open is
    // found by the second probe just as well.
    AbreGerenciadorPadrao();
    if (VerificaGerenciadorPadrao(QString()))
        return true;
    ShowMessage(pAdministrativo ? kMsgErroAtivarAdm : kMsgErroAtivar);
    return false;
}

// --- requests -------------------------------------------------------------------------------

bool TFuncoesPAF::FuncaoAdministrativaTEF()
{
    ExibeMensagem(0, QStringLiteral("Realizando TEF administrativo."));
    // The id is kept in gIdentifica, so AnalizaArquivoRetorno can recognise the answer. This
    // method only delivers the request; reading the answer is left to the caller.
    gIdentifica = novoIdentificaTEF();
    QStringList l{Tef::monta(QStringLiteral("000-000"), QStringLiteral("ADM")),
                  Tef::monta(QStringLiteral("001-000"), gIdentifica)};
    if (dialetoPadrao(sTipoTef)) {
        l << Tef::monta(QStringLiteral("701-000"), gNOME_EXECUTAVEL + QStringLiteral(" v") + gVERSAO)
          << Tef::monta(QStringLiteral("706-000"), QStringLiteral("3"))
          << Tef::monta(QStringLiteral("716-000"), gRazao_social);
    } else {
        // The other manager receives field 210-084 twice: first the software house, then the
        // product, made of up to six characters of the program name, two version digits and "10".
        // A version "3.1.7" has the digits 317 and so ends the field with 3110.
        l << Tef::monta(QStringLiteral("210-084"), kIdSoftwareHouse)
          << Tef::monta(QStringLiteral("210-084"),
                        gNOME_EXECUTAVEL.left(6) + RetornaSomenteNumeros(gVERSAO).left(2) + QStringLiteral("10"))
          << Tef::monta(QStringLiteral("701-034"), QStringLiteral("4"));
    }
    l << Tef::monta(QStringLiteral("999-999"), QStringLiteral("0"));
    if (!entregaSolicitacaoTEF(l))
        return false;
    relogioTEF().pausa(2000);
    return true;
}

bool TFuncoesPAF::FuncaoVendaTEF(int pTipo)
{
    ExibeMensagem(0, QStringLiteral("Realizando TEF venda."));
    // Type 1 becomes a CHQ request and type 2 a CRT one. Another type is refused before an id is
    // used or a file is written.
    if (pTipo != 1 && pTipo != 2) {
        qWarning("TEF: tipo de documento %d sem solicitacao de venda", pTipo);
        return false;
    }
    relogioTEF().pausa(1000);
    gIdentifica = novoIdentificaTEF();
    // The coupon number and the amount come from gNumeroCupom and gValor, which must be filled
    // beforehand in their wire form; ExecutaTransacaoTEF does this with NumeroCupomTEF and
    // ValorTEF.
    QStringList l{Tef::monta(QStringLiteral("000-000"), pTipo == 1 ? QStringLiteral("CHQ") : QStringLiteral("CRT")),
                  Tef::monta(QStringLiteral("001-000"), gIdentifica),
                  Tef::monta(QStringLiteral("002-000"), gNumeroCupom),
                  Tef::monta(QStringLiteral("003-000"), gValor)};
    if (dialetoPadrao(sTipoTef)) {
        l << Tef::monta(QStringLiteral("004-000"), QStringLiteral("0"))
          << Tef::monta(QStringLiteral("701-000"), gNOME_APLICACAO + QStringLiteral(" v") + gVERSAO)
          << Tef::monta(QStringLiteral("706-000"), QStringLiteral("3"))
          << Tef::monta(QStringLiteral("716-000"), gRazao_social);
    } else {
        l << Tef::monta(QStringLiteral("004-000"), QStringLiteral("R$"))
          << Tef::monta(QStringLiteral("210-084"),
                        gNOME_APLICACAO.left(6) + RetornaSomenteNumeros(gVERSAO).left(2) + QStringLiteral("10"))
          << Tef::monta(QStringLiteral("701-034"), QStringLiteral("4"));
    }
    l << Tef::monta(QStringLiteral("999-999"), QStringLiteral("0"));
    if (!entregaSolicitacaoTEF(l))
        return false;
    relogioTEF().pausa(2000);
    return true;
}

bool TFuncoesPAF::FuncaoVendaRecarga(const QString &pDDD, const QString &pNumTel, const QString &pCEP)
{
    ExibeMensagem(0, QStringLiteral("Realizando Recarga de Pré pago."));
    relogioTEF().pausa(500);
    // The recharge uses the same frame in both dialects: operation, id, its own fields and the
    // closing line. As with a sale, true means delivered, not approved.
    gIdentifica = novoIdentificaTEF();
    const QStringList l{Tef::monta(QStringLiteral("000-000"), QStringLiteral("CEL")),
                        Tef::monta(QStringLiteral("001-000"), gIdentifica),
                        Tef::monta(QStringLiteral("150-001"), pDDD),
                        Tef::monta(QStringLiteral("150-002"), pNumTel),
                        Tef::monta(QStringLiteral("210-036"), pCEP),
                        Tef::monta(QStringLiteral("999-999"), QStringLiteral("0"))};
    if (!entregaSolicitacaoTEF(l))
        return false;
    relogioTEF().pausa(1000);
    return true;
}

// --- the answer -----------------------------------------------------------------------------

bool TFuncoesPAF::AnalizaArquivoRetorno(bool &Aprovado, QString &Mensagem, bool &EhCheque, int pControle,
                                        const QString &ArqOrigCancelamento)
{
    // Waits for the acknowledgement and the answer to gIdentifica, fills the fields of the
    // transaction and keeps a copy under pControle. The return value says whether an answer was
    // read; approval is told by Aprovado alone. Without an acknowledgement Aprovado is not
    // touched, so callers set it to false first.
    EhCheque = false;
    // Data of the previous answer is cleared before the wait, since receipt printing and the
    // closing read these members later and would otherwise mix two transactions.
    gQuantLinhas = 0;
    gLinhaCorte = 0;
    gNomeRede.clear();
    gNSU.clear();
    gBinCartao.clear();
    gPossuiCampo29 = gPossuiCampo711 = gPossuiCampo713 = gPossuiCampo715 = false;
    gCodTrans.clear();
    gDataHoraTEF = QDateTime();
    gParcelas = 0;
    gVrOriginalTEF = gVrSaqueTEF = gVrDescontoTEF = 0;
    bool lida = false;
    // Set only when the operator stops waiting, which lets a caller tell "no answer came" from
    // "the manager refused".
    gDesistiuSemResposta = false;

    if (!VerificaArquivoSTS()) {
        ShowWarning(QStringLiteral("Erro ao comunicar com o Gerenciador Padão!"));
    } else {
        const qint64 limite = qint64(gTefEsperaResposta) * 1000;
        qint64 esperado = 0;
        while (!lida) {
            const QString arquivo = Tef::acha(gPathRespTEF, kResposta);
            if (arquivo.isEmpty()) {
                // The limit does not end the wait by itself: the operator is asked, and a yes
                // starts the count again from zero. Only a no leaves the loop, with a message for
                // the caller to show.
                if (esperado >= limite) {
                    if (ConfirmaMensagem(QStringLiteral("O Gerenciador Padrão não respondeu em %1 segundos. "
                                                        "Tentar novamente?")
                                             .arg(gTefEsperaResposta))) {
                        esperado = 0;
                        continue;
                    }
                    Aprovado = false;
                    Mensagem = QStringLiteral("O Gerenciador Padrão não respondeu. Transação não realizada.");
                    gDesistiuSemResposta = true;
                    break;
                }
                // The screen says what the register waits for and how long it still may.
                if (esperado % 1000 == 0)
                    ExibeMensagem(0, QStringLiteral("Aguardando o Gerenciador Padrão (TEF)... %1 s")
                                         .arg((limite - esperado) / 1000));
                relogioTEF().pausa(500);
                esperado += 500;
                continue;
            }
            // The file can be seen while the manager is still writing it; this pause gives it time
            // to be completed before it is read.
            relogioTEF().pausa(2000);
            esperado += 2000;
            QByteArray bytes;
            // An unreadable answer is an error and not a refusal, because it may hold an approval.
            // The exception leaves before the clean-up at the end, so the file stays on disk for
            // ResolveRespostaDeixadaTEF.
            if (!leArquivo(arquivo, bytes))
                throw EInOutError(QStringLiteral("Não foi possível ler a resposta TEF %1").arg(arquivo));
            const QStringList linhas = Tef::decodifica(bytes);

            bool destaSolicitacao = false;
            // The first line with field 1 decides whether the answer belongs to this request. An
            // answer without that field counts as foreign too.
            for (const QString &l : linhas) {
                const Tef::Linha a = Tef::analisaLinha(l);
                if (a.campo == 1) {
                    destaSolicitacao = a.valor == gIdentifica;
                    break;
                }
            }
            if (!destaSolicitacao) {
                // An answer of another request: dropped, and the wait goes on.
                qWarning("TEF: resposta de outra solicitacao descartada (esperada %s)", qPrintable(gIdentifica));
                QFile::remove(arquivo);
                relogioTEF().pausa(1000);
                esperado += 1000;
                continue;
            }

            // Approved only by a status 009 "0"; the lines after it see the status.
            bool aprovado = false, cancelamento = false, copiaGravada = false;
            // One pass in file order. The operation in field 0 and the status in field 9 have to
            // come before the fields that depend on them: a network name standing ahead of the
            // status would be ignored.
            for (const QString &l : linhas) {
                const Tef::Linha a = Tef::analisaLinha(l);
                switch (a.campo) {
                case -1:
                    qWarning("TEF: linha sem numero de campo ignorada: %s", qPrintable(l));
                    break;
                case 0:
                    gOperacao = a.valor;
                    if (a.valor == QLatin1String("CHQ"))
                        EhCheque = true;
                    if (a.valor == QLatin1String("CNC"))
                        cancelamento = true;
                    break;
                case 9: aprovado = a.valor.trimmed() == QLatin1String("0"); break;
                case 10:
                    if (a.sequencia == QLatin1String("000") && aprovado)
                        gNomeRede = a.valor;
                    break;
                case 12:
                    if (aprovado)
                        gNSU = a.valor;
                    break;
                case 28:
                    // Field 28 announces receipt lines. Sequence 000 carries their number and 001
                    // the line after which the image is cut, so "028-000" with 40 and "028-001"
                    // with 20 describe two copies of 20 lines.
                    if (inteiro(a.valor) >= 1 && aprovado) {
                        // Once a cancellation is approved with receipt lines, the saved answer of
                        // the cancelled transaction has served its purpose; the copy written below
                        // belongs to the cancellation itself.
                        if (cancelamento && !ArqOrigCancelamento.isEmpty())
                            QFile::remove(ArqOrigCancelamento);
                        if (a.sequencia == QLatin1String("000")) {
                            gQuantLinhas = inteiro(a.valor);
                            gPossuiCampo29 = true;
                            const QString copia = ArquivoCopiaTEF(pControle);
                            Tef::grava(Tef::pastaDe(copia), Tef::nomeDe(copia), bytes);
                            copiaGravada = true;
                        } else if (a.sequencia == QLatin1String("001")) {
                            gLinhaCorte = inteiro(a.valor);
                        }
                    }
                    break;
                // What the closing records of the payment: transaction kind (debit or credit),
                // instalments, and the original, cash-back and discount amounts in cents.
                case 11:
                    if (aprovado)
                        gCodTrans = a.valor.trimmed();
                    break;
                case 18:
                    if (aprovado)
                        gParcelas = inteiro(a.valor);
                    break;
                case 22:
                    // Date and time come in separate fields, 22 and 23, and are put together in
                    // one value; gDataHoraTEF was reset above so that neither half comes from an
                    // earlier answer.
                    if (aprovado)
                        gDataHoraTEF.setDate(QDate::fromString(a.valor.trimmed(), QStringLiteral("ddMMyyyy")));
                    break;
                case 23:
                    if (aprovado)
                        gDataHoraTEF.setTime(QTime::fromString(a.valor.trimmed(), QStringLiteral("HHmmss")));
                    break;
                // The card number as the manager shows it (masked): its first six digits are the
                // BIN kept with a prepaid recharge.
                case 740:
                    if (aprovado)
                        gBinCartao = RetornaSomenteNumeros(a.valor).left(6);
                    break;
                case 707:
                case 708:
                case 709:
                    if (aprovado) {
                        // Amounts arrive in cents: 1050 becomes 10.50. Text that is not a number
                        // gives 0.
                        const double v = inteiro(a.valor) / 100.0;
                        (a.campo == 707 ? gVrOriginalTEF : a.campo == 708 ? gVrSaqueTEF : gVrDescontoTEF) = v;
                    }
                    break;
                case 30: Mensagem = a.valor; break;
                // Fields 710, 712 and 714 hold line counts; the flags are named after the fields
                // 711, 713 and 715 that carry the lines themselves, which imprimeLinhasTEF chooses
                // between.
                case 710:
                    if (inteiro(a.valor) >= 1 && aprovado)
                        gPossuiCampo711 = true;
                    break;
                case 712:
                    if (inteiro(a.valor) >= 1 && aprovado)
                        gPossuiCampo713 = true;
                    break;
                case 714:
                    if (inteiro(a.valor) >= 1 && aprovado)
                        gPossuiCampo715 = true;
                    break;
                default: break;
                }
            }
            // Every approval keeps its copy, receipt lines or not: it is how the transaction is
            // confirmed or undone later.
            if (aprovado && !copiaGravada) {
                const QString copia = ArquivoCopiaTEF(pControle);
                Tef::grava(Tef::pastaDe(copia), Tef::nomeDe(copia), bytes);
            }
            Aprovado = aprovado;
            lida = true;
        }
    }
    // The number -1 stands for "no saved copy": the exchange files go, while the copy just written
    // under pControle stays for the confirmation or the undoing.
    ApagaArquivosTEF(-1);
    return lida;
}

namespace {
QString marcaImpresso(const QString &copia)
{
    // Cuts the four characters of ".001": INTPOS3.001 gives INTPOS3.IMP. The mark thus shares the
    // number of the copy it speaks of.
    return Tef::nomeDe(copia).chopped(4) + QStringLiteral(".IMP");
}
} // namespace

void TFuncoesPAF::MarcaComprovanteImpresso(int pControle)
{
    // Leaves a small file beside the saved copy to record that the slip came out.
    // VerificaResolvePendenciaTEF reads it at start-up to decide whether a card of a recorded sale
    // may stand, so it must be set after the printing and not before.
    const QString copia = ArquivoCopiaTEF(pControle);
    Tef::grava(Tef::pastaDe(copia), marcaImpresso(copia), QByteArrayLiteral("1\r\n"));
}

bool TFuncoesPAF::ComprovanteImpresso(int pControle) const
{
    const QString copia = ArquivoCopiaTEF(pControle);
    return Tef::existe(Tef::pastaDe(copia), marcaImpresso(copia));
}

void TFuncoesPAF::ApagaArquivosTEF(int pControle)
{
    // Removes the exchange files and then the copy and print mark of one control number. Passing
    // -1 builds the name INTPOS-1.001, which no transaction here uses, so it clears the exchange
    // alone and spares pending copies.
    ExibeMensagem(0, QStringLiteral("Aguarde processamento..."));
    relogioTEF().pausa(2000);
    try {
        CarregarDadosPathTEF();
        Tef::remove(gPathRespTEF, kSTS);
        Tef::remove(gPathRespTEF, kResposta);
        Tef::remove(gPathReqTEF, kSolicitacao);
        Tef::remove(Paths::programDir(), kImprime);
        const QString copia = ArquivoCopiaTEF(pControle);
        Tef::remove(Tef::pastaDe(copia), Tef::nomeDe(copia));
        Tef::remove(Tef::pastaDe(copia), marcaImpresso(copia));
    } catch (const std::exception &e) {
        // A failed removal is logged and not thrown, so the clean-up cannot replace the outcome
        // the caller already has. The removals after the failed one are skipped.
        qWarning("TEF: arquivos nao apagados: %s", e.what());
    }
}

void TFuncoesPAF::ApagaArquivosTemporariosTEF()
{
    // Covers the copies of the sale's cards, numbered from 1 to gCartoes. The cancellation's copy
    // has number 0 and is outside this range.
    for (int n = 1; n <= gCartoes; ++n) {
        const QString copia = ArquivoCopiaTEF(n);
        Tef::remove(Tef::pastaDe(copia), Tef::nomeDe(copia));
    }
}

// --- one payment of the sale screen ---------------------------------------------------------

bool TFuncoesPAF::ExecutaTransacaoTEF(int pTipo, int pControle, double pValor, const QString &pCOO, QString &Mensagem,
                                      bool &EhCheque)
{
    // Takes one payment from probe to answer: manager ready, request delivered, answer analysed.
    // An approval is not yet final: its copy stays under pControle until ConfirmaTransacao or one
    // of the undoing methods sends the outcome.
    Mensagem.clear();
    EhCheque = false;
    if (!GarantaGerenciadorPadrao(pControle))
        return false;
    gValor = ValorTEF(pValor);
    gNumeroCupom = NumeroCupomTEF(pCOO);
    if (!FuncaoVendaTEF(pTipo)) {
        // The request did not go out, so there is nothing to wait for; the leftovers are cleared
        // before the next attempt.
        ApagaArquivosTEF(pControle);
        return false;
    }
    relogioTEF().pausa(2000);
    bool aprovado = false;
    AnalizaArquivoRetorno(aprovado, Mensagem, EhCheque, pControle, QString());
    RestauraAplicativo();
    if (aprovado) {
        // In mode 1 an approved cheque is closed with a dialog the operator has to answer; other
        // approvals show the manager's message for five seconds and go on.
        if (EhCheque && sTipoTef == 1) {
            ExibeMensagem(0, Mensagem);
            ShowInformation(QStringLiteral("Operação concluida com sucesso!"));
        } else {
            ExibeMensagem(5, Mensagem);
        }
        return true;
    }
    // A refused or unanswered payment must leave no copy behind, or a later check for pending
    // transactions would try to settle it.
    ApagaArquivosTEF(pControle);
    if (!Mensagem.isEmpty())
        ShowMessage(Mensagem);
    return false;
}

// --- the receipt ----------------------------------------------------------------------------

bool TFuncoesPAF::imprimeLinhasTEF(int pVias, const QStringList &imagem,
                                   const std::function<bool(const QString &)> &linha,
                                   const std::function<bool()> &separa)
{
    // Feeds the paper, gives the operator five seconds to tear off the first copy and then shows
    // the printing text again. A failed feed stops the receipt before the second copy runs on.
    auto separaVias = [&]() {
        if (!separa())
            return false;
        ExibeMensagem(5, kMsgDestaque);
        ExibeMensagem(0, kMsgImprimindo);
        return true;
    };
    // Prints the lines of one field in the order they stand in the answer and stops at the first
    // line the printer refuses.
    auto linhasDe = [&](int campo) {
        for (const QString &l : imagem) {
            const Tef::Linha a = Tef::analisaLinha(l);
            if (a.campo == campo && !linha(RemoveAspas(a.valor)))
                return false;
        }
        return true;
    };

    // Chooses which fields of the answer make up the receipt and sends them through the two
    // callbacks, so the fiscal and the receipt printer share one layout. The flags and gLinhaCorte
    // come from AnalizaArquivoRetorno and must belong to the same answer as imagem. A mode outside
    // 0 to 2 prints nothing and reports success.
    switch (sTipoTef) {
    case 0:
    case 1:
        for (int via = 1; via <= pVias; ++via) {
            // With sTEFViaUnica the image holds one copy and is printed again for the second; the
            // separation comes before the second pass.
            if (via == 2 && sTEFViaUnica && gPossuiCampo29 && !separaVias())
                return false;
            if (!gPossuiCampo29)
                continue;
            // The other manager's image holds both copies, cut after line gLinhaCorte.
            const bool corta = sTipoTef == 1 && !sTEFViaUnica && gLinhaCorte > 0;
            int impressas = 0;
            for (const QString &l : imagem) {
                const Tef::Linha a = Tef::analisaLinha(l);
                if (a.campo != 29)
                    continue;
                if (corta && impressas == gLinhaCorte && !separaVias())
                    return false;
                if (!linha(RemoveAspas(a.valor)))
                    return false;
                ++impressas;
            }
        }
        return true;
    case 2:
        // Mode 2 has separate images. The first copy comes from 711, else 713, else 29; the second
        // from 715, else 29. pVias plays no part here: two copies are printed.
        if (!linhasDe(gPossuiCampo711 ? 711 : gPossuiCampo713 ? 713 : 29))
            return false;
        if (!separaVias())
            return false;
        return linhasDe(gPossuiCampo715 ? 715 : 29);
    default:
        return true;
    }
}

bool TFuncoesPAF::ImprimeTransacaoTEF(int pTipoRel, int pVias, double pValor, const QString &pCOO,
                                      const QString &pFormaPag, int pControle)
{
    // Prints the saved answer of pControle as a non-fiscal document on the fiscal printer. False
    // means that the receipt is not complete; the document may then still be open, and the caller
    // closes it before trying again, as CancelaTransacaoTEF does.
    TefImpressoraFiscal &ecf = ImpressoraFiscalTEF;
    if (!ecf.disponivel()) {
        qWarning("TEF: comprovante na impressora fiscal sem impressora fiscal disponivel");
        return false;
    }
    relogioTEF().pausa(1000);
    const QString copia = achaCopia(ArquivoCopiaTEF(pControle));
    if (copia.isEmpty()) {
        // No receipt of this transaction: nothing printed is no success.
        ecf.FechaCupomNaoFiscalECF();
        return false;
    }
    QByteArray bytes;
    if (!leArquivo(copia, bytes))
        return false;
    Tef::remove(Paths::programDir(), kImprime);
    // The answer being printed is also put beside the program as IMPRIME.000, where
    // ApagaArquivosTEF removes it later. The lines sent to the printer come from the bytes in
    // memory.
    Tef::grava(Tef::pastaDe(ArquivoImprimeTEF()), kImprime, bytes);
    ExibeMensagem(0, kMsgImprimindo);
    try {
        // The receipt opens a document of its own, which cannot start inside a report that is
        // still open.
        if (ecf.EmRelatorioGerencial())
            return false;
        if (!ecf.AbreCupomNaoFiscalECF(pTipoRel, pFormaPag, pCOO, pValor))
            return false;
        ecf.GravaDadosDocECF(pTipoRel == 0 ? QStringLiteral("CC") : QStringLiteral("RG"), 0);
        const QString sep = separador();
        if (!imprimeLinhasTEF(pVias, Tef::decodifica(bytes),
                              [&](const QString &t) { return ecf.ImprimeLinhaDocNaoFiscalECF(pTipoRel, t); },
                              [&] { return ecf.ImprimeLinhaDocNaoFiscalECF(pTipoRel, sep); }))
            return false;
    } catch (const std::exception &e) {
        qWarning("TEF: comprovante nao impresso: %s", e.what());
        return false;
    }
    ecf.FechaCupomNaoFiscalECF();
    return true;
}

bool TFuncoesPAF::ImprimeTransacaoTEFNFCe(int pTipoRel, int pVias, double pValor, const QString &pCOO,
                                          const QString &pFormaPag, int pControle)
{
    // The parameters match those of ImprimeTransacaoTEF, so a caller can choose between the two by
    // gModoDocumento; the receipt printer opens no fiscal document and needs neither type, amount,
    // coupon number nor payment form.
    Q_UNUSED(pTipoRel);
    Q_UNUSED(pValor);
    Q_UNUSED(pCOO);
    Q_UNUSED(pFormaPag);
    relogioTEF().pausa(1000);
    const QString copia = achaCopia(ArquivoCopiaTEF(pControle));
    QByteArray bytes;
    if (copia.isEmpty() || !leArquivo(copia, bytes))
        return false;
    Tef::remove(Paths::programDir(), kImprime);
    Tef::grava(Tef::pastaDe(ArquivoImprimeTEF()), kImprime, bytes);
    ExibeMensagem(0, kMsgImprimindo);
    try {
        std::unique_ptr<TefSaidaCupom> imp = ImpressoraCupomTEF ? ImpressoraCupomTEF() : TefImpressoraCupomPadrao();
        if (!imp)
            return false;
        imp->OpenDoc(QStringLiteral("Cupom TEF"));
        // ESC @ is the ESC/POS reset: it clears settings an earlier job may have left in the
        // printer.
        imp->SendData(QString(QChar(27)) + QChar(64));
        // Each line gets its own line end: the receipt's width is not the printer's.
        imp->SendData(kTitulo + kCRLF);
        const QString sep = separador();
        // Both callbacks return true, so the result says nothing here; a printer failure shows up
        // as an exception and is turned into false below.
        imprimeLinhasTEF(pVias, Tef::decodifica(bytes),
                         [&](const QString &t) {
                             imp->SendData(t + kCRLF);
                             return true;
                         },
                         [&] {
                             imp->SendData(sep);
                             return true;
                         });
        // A form feed ends the receipt before the document is closed.
        imp->SendData(QString(QChar(12)));
        imp->CloseDoc();
    } catch (const std::exception &e) {
        qWarning("TEF: comprovante nao impresso na impressora de cupom: %s", e.what());
        return false;
    }
    return true;
}

// --- outcome messages -----------------------------------------------------------------------

bool TFuncoesPAF::esperaAtivacaoGP(const QString &idPropria)
{
    // Starts the manager once and then probes it for as long as the operator wants to go on. The
    // id is handed to each probe, so gIdentifica is back in place when the wait ends.
    AbreGerenciadorPadrao();
    while (!VerificaGerenciadorPadrao(idPropria)) {
        if (!ConfirmaMensagem(kMsgErroAtivar + QStringLiteral("\r\nTentar novamente?")))
            return false;
    }
    return true;
}

bool TFuncoesPAF::enviaMensagemDesfechoTEF(const QStringList &linhas, const QString &idPropria, bool avisoEmCaixa,
                                           bool esperaSTS)
{
    // Common path of CNF, NCN and CNC: makes sure the manager is active, delivers the lines and,
    // if asked, waits for the acknowledgement. False tells the caller that the transaction's
    // outcome is still open, so its saved copy must be kept.
    relogioTEF().pausa(1000);
    if (!VerificaGerenciadorPadrao(idPropria)) {
        RestauraAplicativo();
        if (avisoEmCaixa)
            ShowWarning(kMsgGPDesativado);
        else
            ShowMessage(kMsgGPDesativado);
        if (!esperaAtivacaoGP(idPropria)) {
            qWarning("TEF: %s nao enviada: gerenciador inativo", qPrintable(Tef::analisaLinha(linhas.value(0)).valor));
            return false;
        }
    }
    if (!entregaSolicitacaoTEF(linhas))
        return false;
    // A cancellation stops here: AnalizaArquivoRetorno waits for the acknowledgement itself, and
    // since the file is removed when found, taking it here would leave that wait without one.
    if (!esperaSTS)
        return true;
    relogioTEF().pausa(2000);
    while (!VerificaArquivoSTS()) {
        if (!ConfirmaMensagem(QStringLiteral("O Gerenciador Padrão não confirmou o recebimento da mensagem TEF. "
                                             "Tentar novamente?")))
            return false;
    }
    return true;
}

bool TFuncoesPAF::ConfirmaTransacao(int pControle, const QString &pArquivo)
{
    // Sends the CNF for a saved answer, under a new id and with the identifying fields of the
    // original. It leaves the copy in place; the caller removes it after a true result. gNSU is
    // filled on the way and VerificaResolvePendenciaTEF collects it.
    ExibeMensagem(0, QStringLiteral("Confirma a Transação"));
    QByteArray bytes;
    if (!leArquivo(achaCopia(pArquivo.isEmpty() ? ArquivoCopiaTEF(pControle) : pArquivo), bytes))
        return false;
    const QStringList salva = Tef::decodifica(bytes);
    gNSU.clear();
    for (const QString &l : salva) {
        const Tef::Linha a = Tef::analisaLinha(l);
        if (a.campo == 0)
            gTransacao = a.valor;
        else if (a.campo == 12)
            gNSU = a.valor;
    }
    // Outside modes 0 and 2 a confirmation without an NSU is not sent, as it would not tell the
    // manager which transaction is meant.
    if (gNSU.isEmpty() && !dialetoPadrao(sTipoTef)) {
        qWarning("TEF: confirmacao do controle %d sem NSU: nada enviado", pControle);
        return false;
    }
    const QStringList msg = QStringList{Tef::monta(QStringLiteral("000-000"), QStringLiteral("CNF")),
                                        Tef::monta(QStringLiteral("001-000"), novoIdentificaTEF())}
                            + linhasCopiadas(salva, {2, 10, 12, 27});
    return enviaMensagemDesfechoTEF(msg, QString(), true, true);
}

bool TFuncoesPAF::NaoConfirmaTransacao(int pControle, const QString &pArquivo, bool pExibeMensagemTef)
{
    // Sends the NCN that undoes a transaction not yet confirmed, then tells the operator what was
    // undone. One already confirmed needs CancelaTransacaoTEF instead.
    ExibeMensagem(0, QStringLiteral("Não confirma a transação"));
    gNSU.clear();
    gValor.clear();
    gNomeRede.clear();
    bool existia = false, enviada = false;
    QByteArray bytes;
    if (leArquivo(achaCopia(pArquivo.isEmpty() ? ArquivoCopiaTEF(pControle) : pArquivo), bytes)) {
        existia = true;
        const QStringList salva = Tef::decodifica(bytes);
        for (const QString &l : salva) {
            const Tef::Linha a = Tef::analisaLinha(l);
            switch (a.campo) {
            case 0: gTransacao = a.valor; break;
            case 3: gValor = a.valor; break;
            case 10: gNomeRede = a.valor; break;
            case 12: gNSU = a.valor; break;
            default: break;
            }
        }
        const QStringList msg = QStringList{Tef::monta(QStringLiteral("000-000"), QStringLiteral("NCN")),
                                            Tef::monta(QStringLiteral("001-000"), novoIdentificaTEF())}
                                + linhasCopiadas(salva, {10, 12, 27});
        enviada = enviaMensagemDesfechoTEF(msg, QString(), false, true);
    }
    // The saved amount is in cents, so 1234 is shown as 12.34 with two decimals. A text that
    // already has a comma has been formatted and is left alone.
    if (!gValor.trimmed().isEmpty() && !gValor.contains(QLatin1Char(',')))
        gValor = FormatFloat(QStringLiteral("0.00"), StrToFloatDef(gValor.trimmed(), 0) / 100.0);
    if (enviada) {
        // In modes 0 and 2 the operator sees network, NSU and amount whatever pExibeMensagemTef
        // says; the flag counts for the other manager, where VerificaResolvePendenciaTEF gives one
        // notice for the whole order.
        if (dialetoPadrao(sTipoTef)) {
            QString texto = QStringLiteral("Cancelada a Transação") + QStringLiteral("\r\r") + QStringLiteral("Rede:   ")
                            + gNomeRede + QLatin1Char('\r');
            if (!gNSU.isEmpty())
                texto += QStringLiteral("NSU:    ") + gNSU + QLatin1Char('\r');
            if (!gValor.isEmpty())
                texto += QStringLiteral("Valor:  ") + gValor;
            ShowWarning(texto);
        } else if (pExibeMensagemTef) {
            ShowWarning(QStringLiteral("Transação nao efetuada. Favor reter o cupom!!!"));
        }
    }
    gNSU.clear();
    // A message that did not go out keeps its saved copy for the next attempt.
    ApagaArquivosTEF(existia && !enviada ? -1 : pControle);
    QFile::remove(ArqTemp);
    return enviada;
}

bool TFuncoesPAF::CancelaCartaoTEF(const QString &pRede, const QString &pNSU, double pValor, const QDateTime &pQuando)
{
    // The transaction's own answer is long gone: its copy is written again from the sale's row.
    const QString copia = ArquivoCopiaTEF(kControleCartaoVenda);
    Tef::grava(Tef::pastaDe(copia), Tef::nomeDe(copia),
               Tef::codifica({Tef::monta(QStringLiteral("000-000"), QStringLiteral("CRT")),
                              Tef::monta(QStringLiteral("003-000"), ValorTEF(pValor)),
                              Tef::monta(QStringLiteral("010-000"), pRede.trimmed()),
                              Tef::monta(QStringLiteral("012-000"), pNSU.trimmed()),
                              Tef::monta(QStringLiteral("022-000"), pQuando.toString(QStringLiteral("ddMMyyyy"))),
                              Tef::monta(QStringLiteral("023-000"), pQuando.toString(QStringLiteral("HHmmss"))),
                              Tef::monta(QStringLiteral("999-999"), QStringLiteral("0"))}));
    const bool enviada = CancelaTransacaoTEF(kControleCartaoVenda, QString());
    // Removed whatever the outcome, as a new attempt writes it again from the sale's data.
    Tef::remove(Tef::pastaDe(copia), Tef::nomeDe(copia));
    // Delivery alone is not enough here: the manager must also have approved the cancellation.
    return enviada && gCancelamentoAprovado;
}

bool TFuncoesPAF::CancelaTransacaoTEF(int pControle, const QString &pArquivo)
{
    // Sends a CNC for a confirmed transaction, reads the answer and settles the cancellation,
    // which is a transaction of its own with a receipt and a confirmation. True means that the
    // request was delivered; whether it was approved stands in gCancelamentoAprovado.
    gCancelamentoAprovado = false;
    ExibeMensagem(0, QStringLiteral("Cancelamento de transação."));
    gNSU.clear();
    gValor.clear();
    gNomeRede.clear();
    // One id serves the whole exchange. The probe for an active manager takes ids of its own, so
    // this one is passed along and set again before the answer is read; otherwise the right answer
    // would be dropped as foreign.
    const QString id = novoIdentificaTEF();
    gIdentifica = id;
    bool existia = false, enviada = false;
    const QString arquivo = achaCopia(pArquivo.isEmpty() ? ArquivoCopiaTEF(pControle) : pArquivo);
    QByteArray bytes;
    if (leArquivo(arquivo, bytes)) {
        existia = true;
        const QStringList salva = Tef::decodifica(bytes);
        for (const QString &l : salva) {
            const Tef::Linha a = Tef::analisaLinha(l);
            switch (a.campo) {
            case 3:
            case 4: gValor = a.valor; break;
            case 10: gNomeRede = a.valor; break;
            case 12: gNSU = a.valor; break;
            default: break;
            }
        }
        // Unlike the NCN, the CNC also repeats the amount and the date and time of the original,
        // from fields 3, 4, 22 and 23.
        const QStringList msg = QStringList{Tef::monta(QStringLiteral("000-000"), QStringLiteral("CNC")),
                                            Tef::monta(QStringLiteral("001-000"), id)}
                                + linhasCopiadas(salva, {3, 4, 10, 12, 22, 23, 27});
        relogioTEF().pausa(2000);
        enviada = enviaMensagemDesfechoTEF(msg, id, false, false);
        if (enviada) {
            QFile::remove(arquivo);
            relogioTEF().pausa(2000);
            CarregarDadosPathTEF();
            gIdentifica = id;
            bool aprovado = false, ehCheque = false;
            QString mensagem;
            // The answer is saved under number 0, away from the numbered cards of the order, and
            // the printing, confirming and undoing below refer to that number.
            AnalizaArquivoRetorno(aprovado, mensagem, ehCheque, kControleCancelamento, pArquivo);
            RestauraAplicativo();
            gCancelamentoAprovado = aprovado;
            // Two passes are needed when the image holds one copy; otherwise one pass is enough,
            // because the image itself carries what is to be printed.
            const int vias = sTEFViaUnica && gPossuiCampo29 ? 2 : 1;
            TefImpressoraFiscal &ecf = ImpressoraFiscalTEF;
            auto removeCopiaCancelamento = [&] {
                const QString c = ArquivoCopiaTEF(kControleCancelamento);
                Tef::remove(Tef::pastaDe(c), Tef::nomeDe(c));
            };
            if (!aprovado) {
                ApagaArquivosTEF(kControleCancelamento);
                RestauraAplicativo();
                if (!mensagem.isEmpty())
                    ShowMessage(mensagem);
            } else {
                // A report or document left open on the fiscal printer would make
                // ImprimeTransacaoTEF refuse the receipt, so both are closed first.
                if (ecf.disponivel() && ecf.VerificaImpressoraLigada()) {
                    if (ecf.EmRelatorioGerencial() && ecf.FechaRelatorioGerencial)
                        ecf.FechaRelatorioGerencial(0);
                    ecf.FechaCupomNaoFiscalECF();
                }
                if (dialetoPadrao(sTipoTef)) {
                    if (gQuantLinhas >= 1) {
                        ExibeMensagem(5, mensagem);
                        // Repeats until the receipt is out or the operator gives up, and each way
                        // out settles the cancellation: a CNF after printing, an NCN after giving
                        // up.
                        for (;;) {
                            // The receipt goes where the document mode prints.
                            const bool impresso =
                                gModoDocumento == 0
                                    ? ImprimeTransacaoTEF(1, vias, 0, QStringLiteral("0"), QStringLiteral("0"),
                                                          kControleCancelamento)
                                    : ImprimeTransacaoTEFNFCe(1, vias, 0, QStringLiteral("0"), QStringLiteral("0"),
                                                              kControleCancelamento);
                            if (impresso) {
                                // The confirmation reads the saved copy, so it has to come before
                                // the removals.
                                ConfirmaTransacao(kControleCancelamento, QString());
                                ApagaArquivosTEF(kControleCancelamento);
                                removeCopiaCancelamento();
                                QFile::remove(ArqTemp);
                                break;
                            }
                            if (!ConfirmaMensagem(QStringLiteral("Impressora não responde. Tentar novamente? "))) {
                                NaoConfirmaTransacao(kControleCancelamento, QString(), true);
                                ApagaArquivosTEF(kControleCancelamento);
                                removeCopiaCancelamento();
                                QFile::remove(ArqTemp);
                                break;
                            }
                            // A failed attempt can leave the document half printed and open; it is
                            // closed before the next try opens a new one.
                            if (gModoDocumento == 0 && ecf.disponivel() && ecf.VerificaImpressoraLigada())
                                ecf.FechaCupomNaoFiscalECF();
                        }
                    } else {
                        // Without receipt lines there is nothing to wait for on the printer, and
                        // the cancellation is confirmed at once.
                        ConfirmaTransacao(kControleCancelamento, QString());
                        ApagaArquivosTEF(kControleCancelamento);
                        if (!mensagem.isEmpty())
                            ShowMessage(mensagem);
                    }
                }
            }
        }
    }
    // As in NaoConfirmaTransacao, a request that did not go out keeps the saved copy of the
    // original, so the cancellation can be tried again.
    ApagaArquivosTEF(existia && !enviada ? -1 : pControle);
    QFile::remove(ArqTemp);
    return existia && enviada;
}

// --- pending transactions -------------------------------------------------------------------

bool TFuncoesPAF::VerificaCupomFiscalFechado(int pIDPedido)
{
    // Tells whether the sale behind the card payments was recorded, which decides between
    // confirming and undoing them. Early returns leave this at false, so doubt counts as "not
    // recorded".
    bool confirmado = false;
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            // In mode 0 the sale is found through today's highest coupon number. If that is 120
            // and belongs to order 45, asking for 45 gives true once it is marked S, while asking
            // for 44 gives false. An id of 0 or less accepts whichever order has that coupon.
            if (gModoDocumento == 0) {
                FbStatement coo(LibrarySql::conexao());
                coo.Prepare(tr, QStringLiteral("select max(c.coo) from controledocecf c "
                                               "where c.sigla = 'RV' "
                                               "and c.data = :pdata"));
                // Today at midnight, to match rows that hold the day without a time.
                coo.setParam(QStringLiteral("pdata"), QDateTime(QDate::currentDate(), QTime(0, 0)));
                coo.Execute(tr);
                if (!coo.Fetch() || coo.value(0).isNull())
                    return;   // no sale coupon today
                FbStatement ped(LibrarySql::conexao());
                ped.Prepare(tr, QStringLiteral("select p.id, p.confirmada from pedido p where p.coo = :pCOO"));
                ped.setParam(QStringLiteral("pCOO"), coo.value(0).toInt());
                ped.Execute(tr);
                while (ped.Fetch())
                    if ((pIDPedido <= 0 || ped.value(0).toInt() == pIDPedido)
                        && ped.value(1).toString().trimmed() == QLatin1String("S"))
                        confirmado = true;
                return;
            }
            // The other modes look the order up by its id alone, so without one the answer is
            // false.
            if (pIDPedido <= 0)
                return;
            FbStatement ped(LibrarySql::conexao());
            ped.Prepare(tr, QStringLiteral("select p.confirmada from pedido p where p.id = :pID"));
            ped.setParam(QStringLiteral("pID"), pIDPedido);
            ped.Execute(tr);
            confirmado = ped.Fetch() && ped.value(0).toString().trimmed() == QLatin1String("S");
        },
        true);
    return confirmado;
}

bool TFuncoesPAF::VerificaResolvePendenciaTEF(DataSet &CdsPedidoFP, bool FechamentoCupom, bool AberturaSistema)
{
    TefImpressoraFiscal &ecf = ImpressoraFiscalTEF;
    // An open report would block the receipts that may follow. At system start this step is left
    // out.
    if (!AberturaSistema && ecf.disponivel() && ecf.FechaRelatorioGerencial && ecf.VerificaImpressoraLigada()
        && ecf.EmRelatorioGerencial())
        ecf.FechaRelatorioGerencial(0);
    // The dataset must be open and standing on the first payment to settle; false here means that
    // there was no row to work on.
    if (!CdsPedidoFP.Active() || CdsPedidoFP.IsEmpty() || CdsPedidoFP.Eof())
        return false;

    const int idPedido = CdsPedidoFP.FieldByName(QStringLiteral("IDPEDIDO")).AsInteger();
    // Starts at the number of linked payments and goes down with the rows, which come last first:
    // three payments take control numbers 3, 2 and 1. A change in the order of the rows would pair
    // payments with the wrong saved copies.
    int n = RetornaQuantPagtoVinculado(idPedido);
    // A sale that went through keeps its card payments: they are confirmed, never undone.
    // Also after a failed receipt of the closing (FechamentoCupom): the sale is recorded, so its
    // payments stand.
    Q_UNUSED(FechamentoCupom);
    const bool vendaConfirmada = VerificaCupomFiscalFechado(idPedido);
    bool resultado = true, houveNaoConfirmacao = false;
    QStringList nsus;
    // The rows come last first: a card whose slip never printed is met before the ones
    // confirmed in the closing ahead of it.
    bool semComprovante = false;
    for (; !CdsPedidoFP.Eof(); CdsPedidoFP.Next(), --n) {
        CarregarDadosPathTEF();
        const QString confirmado = CdsPedidoFP.FieldByName(QStringLiteral("CONFIRMADO")).AsString().trimmed();
        if (vendaConfirmada) {
            const QString copia = ArquivoCopiaTEF(n);
            const bool pendente = !achaCopia(copia).isEmpty();
            // No card is charged without its slip: a recorded sale whose slip never printed
            // (the run died between the document and the slip) loses its cards.
            if (AberturaSistema && dialetoPadrao(sTipoTef) && pendente
                && (semComprovante || (confirmado != QLatin1String("S") && !ComprovanteImpresso(n)))) {
                // CONFIRMADO tells which message can still undo the card: one already confirmed
                // needs a cancellation, one not yet confirmed a non-confirmation.
                resultado = confirmado == QLatin1String("S") ? CancelaTransacaoTEF(n, QString())
                                                              : NaoConfirmaTransacao(n, QString(), true);
                // From here on the cards met later in this loop are undone as well, even those
                // marked S, provided their copies still exist: the sale loses its cards together,
                // not in part.
                semComprovante = true;
                gPedidoSemComprovanteTEF = idPedido;
                continue;
            }
            if (dialetoPadrao(sTipoTef) && confirmado == QLatin1String("S")) {
                resultado = true;   // confirmed during the closing
                continue;
            }
            // The payment row is marked after the CNF has gone out, so a failure leaves it open
            // for the next run.
            resultado = ConfirmaTransacao(n, QString());
            if (resultado)
                MarcaPagamentoConfirmado(CdsPedidoFP.FieldByName(QStringLiteral("ID")).AsInteger());
            if (resultado && !gNSU.isEmpty())
                nsus << gNSU;
        } else if (dialetoPadrao(sTipoTef)) {
            // The sale was not recorded, so its cards are undone: those marked N with a
            // non-confirmation, the others with a cancellation.
            resultado = confirmado == QLatin1String("N") ? NaoConfirmaTransacao(n, QString(), true)
                                                          : CancelaTransacaoTEF(n, QString());
        } else {
            // The notice is held back here and given once after the loop, so an order with three
            // cards does not show it three times.
            resultado = NaoConfirmaTransacao(n, QString(), false);
            if (resultado)
                houveNaoConfirmacao = true;
        }
    }
    if (!resultado)
        return false;
    ApagaArquivosTemporariosTEF();
    if (sTipoTef == 1) {
        if (houveNaoConfirmacao)
            ShowWarning(QStringLiteral("Transação nao efetuada. Favor reter o cupom!!!"));
        // The confirmed NSUs are listed together, since the operator needs them to reprint the
        // coupon.
        if (!nsus.isEmpty())
            ShowWarning(QStringLiteral("Transação TEF efetuada. Favor re-imprimir último cupom.") + kCRLF
                        + QStringLiteral("NSU(s): ") + nsus.join(QLatin1Char(',')) + kCRLF
                        + QStringLiteral("Para Rede Cielo utilizar últimos 6 digitos"));
    }
    return true;
}

void TFuncoesPAF::Verifica_Campo9()
{
    // Removes an answer with status FF, which is neither an approval nor a refusal of a request.
    // Other answers stay untouched for ResolveRespostaDeixadaTEF.
    CarregarDadosPathTEF();
    QByteArray bytes;
    if (!leArquivo(Tef::acha(gPathRespTEF, kResposta), bytes))
        return;
    for (const QString &l : Tef::decodifica(bytes)) {
        const Tef::Linha a = Tef::analisaLinha(l);
        if (a.campo == 9 && a.valor.trimmed() == QLatin1String("FF")) {
            qInfo("TEF: resposta com status FF da execucao anterior apagada");
            Tef::remove(gPathRespTEF, kResposta);
            Tef::remove(gPathRespTEF, kSTS);
            return;
        }
    }
}

bool TFuncoesPAF::ResolveRespostaDeixadaTEF(int pIDPedido)
{
    // Settles an answer that an earlier run did not read. It is taken from the response folder
    // first; if none is there, the copy under number 99 from an earlier unfinished attempt is
    // used.
    CarregarDadosPathTEF();
    const QString deixada = ArquivoCopiaTEF(kControleDeixada);
    QByteArray bytes;
    try {
        const QString arquivo = Tef::acha(gPathRespTEF, kResposta);
        if (!arquivo.isEmpty()) {
            if (!leArquivo(arquivo, bytes))
                return false;
            QString status;
            for (const QString &l : Tef::decodifica(bytes)) {
                const Tef::Linha a = Tef::analisaLinha(l);
                if (a.campo == 9)
                    status = a.valor.trimmed();
            }
            if (status == QLatin1String("FF"))
                return false;   // the manager's own leftover: Verifica_Campo9 removes it
            // A refusal, or an answer without a status, has moved no money and needs no message to
            // the manager; it is removed so that it cannot meet the next request.
            if (status != QLatin1String("0")) {
                qInfo("TEF: resposta recusada da execucao anterior apagada (status %s)", qPrintable(status));
                Tef::remove(gPathRespTEF, kResposta);
                Tef::remove(gPathRespTEF, kSTS);
                return true;
            }
            // An approval: kept on disk as its own copy before the answer goes, so that a second
            // failure still finds it.
            Tef::grava(Tef::pastaDe(deixada), Tef::nomeDe(deixada), bytes);
            Tef::remove(gPathRespTEF, kResposta);
            Tef::remove(gPathRespTEF, kSTS);
        } else if (!leArquivo(achaCopia(deixada), bytes)) {
            return false;   // nothing left over
        }
    } catch (const EInOutError &e) {
        // The operator is told and the file stays where it is, so the next start can try again.
        ShowWarning(TextoOperador(e));
        return false;
    }
    // Confirmed when the register's last order went through, undone otherwise.
    const bool vendaConfirmada = pIDPedido > 0 && VerificaCupomFiscalFechado(pIDPedido);
    qInfo("TEF: resposta aprovada da execucao anterior %s", vendaConfirmada ? "confirmada" : "desfeita");
    // NaoConfirmaTransacao spares its copy when the message does not go out, so the result can be
    // returned as it is.
    if (!vendaConfirmada)
        return NaoConfirmaTransacao(kControleDeixada, QString(), true);   // removes the copy once sent
    if (!ConfirmaTransacao(kControleDeixada, QString()))
        return false;   // the copy stays for the next start
    // ConfirmaTransacao does not delete what it confirmed. Without this removal the next start
    // would find the copy and settle the same transaction again.
    Tef::remove(Tef::pastaDe(deixada), Tef::nomeDe(deixada));
    return true;
}
