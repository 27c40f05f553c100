// nfeemu [--pasta DIR] [--porta N] [--cnpj DIGITS] [--uf UF] [--csc CSC] [--idcsc N] [--schemas DIR]
// A local state authority for the NFC-e road (document mode 1) of a homologation installation:
// HTTPS on 127.0.0.1:N (18443 by default), a client certificate of its test CA required, as
// strict as a state's (testing/NFeAutoridadeLocal.h: the official schemas of Schemas/ beside it
// or --schemas, the signature, the certificate's CNPJ, the key, the environment, the QR code
// against the registered CSC --csc/--idcsc, duplicates, 3.10 messages only at the 3.10
// addresses and 4.00 ones at the 4.00 addresses). The
// folder (NFeEmu/ beside the program by default) receives, on the first start, the test CA
// (pki/ca.pem), the server's certificate and the client certificate pki/cliente.pfx carrying the
// company's CNPJ (11111111000191, the demonstration company's, by default); later starts reuse
// them. Each start writes servicos.ini (the service table of the state's homologation services
// pointing here at both layouts; the QR code and consultation addresses a document must name are
// the state's published ones) and certificado.txt (serial and
// password of the client certificate). Every request and its answer's status (an event's kind too) go to
// nfeemu.log.
// Knobs, read again at each request from nfeemu.ini in the folder (absent: all defaults):
//   [AUTORIZACAO] STATUS=100 (110/301/302/303 deny, any other code refuses), TMED=1 (seconds),
//                 PROCESSANDO=1 (105 answers before the 104)
//   [EVENTO]      STATUS=135 (136/155 register, any other code refuses), LOTE=128
//   [INUTILIZACAO] STATUS=102
//   [FALHA]       MODO=NENHUMA | SOAP | HTTP500 | SILENCIO (reads the request, never answers) |
//                 CERTIFICADO (the client certificate refused at the handshake, from the next connection)
//   [TESTE]       MATAR_PID=<pid>: SIGKILL to that process once an authorisation with its
//                 protocols has been answered (once per pid), to test a counter that dies between
//                 the answer and its recording.
// It ends on SIGTERM or SIGINT.
#include "testing/NFeAutoridadeLocal.h"
#include "testing/TestPki.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

std::atomic<bool> g_parar{false};

void aoSinal(int)
{
    g_parar = true;
}

const char *const kUFs[][2] = {{"AC", "12"}, {"AL", "27"}, {"AP", "16"}, {"AM", "13"}, {"BA", "29"}, {"CE", "23"},
                               {"DF", "53"}, {"ES", "32"}, {"GO", "52"}, {"MA", "21"}, {"MT", "51"}, {"MS", "50"},
                               {"MG", "31"}, {"PA", "15"}, {"PB", "25"}, {"PR", "41"}, {"PE", "26"}, {"PI", "22"},
                               {"RJ", "33"}, {"RN", "24"}, {"RS", "43"}, {"RO", "11"}, {"RR", "14"}, {"SC", "42"},
                               {"SP", "35"}, {"SE", "28"}, {"TO", "17"}};

bool gravar(const QString &arquivo, const QByteArray &dados)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(dados);
    return true;
}

NFeAutoridadeLocal::Falha falhaDe(const QString &s)
{
    const QString m = s.trimmed().toUpper();
    if (m == QLatin1String("SOAP"))
        return NFeAutoridadeLocal::FalhaSOAP;
    if (m == QLatin1String("HTTP500"))
        return NFeAutoridadeLocal::Http500;
    if (m == QLatin1String("SILENCIO"))
        return NFeAutoridadeLocal::Silencio;
    if (m == QLatin1String("CERTIFICADO"))
        return NFeAutoridadeLocal::CertificadoRecusado;
    return NFeAutoridadeLocal::Nenhuma;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString pasta, cnpj = QStringLiteral("11111111000191"), uf = QStringLiteral("SP"), schemas;
    QString csc = QStringLiteral("A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6"), idcsc = QStringLiteral("1");
    int porta = 18443;
    bool latin1 = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &k = args[i];
        const QString v = args.value(i + 1);
        if (k == QLatin1String("--pasta"))
            pasta = v, ++i;
        else if (k == QLatin1String("--porta"))
            porta = v.toInt(), ++i;
        else if (k == QLatin1String("--cnpj"))
            cnpj = v, ++i;
        else if (k == QLatin1String("--uf"))
            uf = v.toUpper(), ++i;
        else if (k == QLatin1String("--csc"))
            csc = v.trimmed(), ++i;
        else if (k == QLatin1String("--idcsc"))
            idcsc = v.trimmed(), ++i;
        else if (k == QLatin1String("--schemas"))
            schemas = v, ++i;
        else if (k == QLatin1String("--latin1"))
            latin1 = true;
        else {
            std::fprintf(stderr, "uso: nfeemu [--pasta DIR] [--porta N] [--cnpj DIGITOS] [--uf UF] [--csc CSC] "
                                 "[--idcsc N] [--schemas DIR] [--latin1]\n");
            return 2;
        }
    }
    QString cUF;
    for (const auto &e : kUFs)
        if (uf == QLatin1String(e[0]))
            cUF = QLatin1String(e[1]);
    if (cUF.isEmpty() || porta <= 0 || porta > 65535 || !QRegularExpression(QStringLiteral("^\\d{14}$")).match(cnpj).hasMatch() ||
        csc.isEmpty() || idcsc.toLongLong() <= 0) {
        std::fprintf(stderr, "nfeemu: UF, porta, CNPJ, CSC ou id do CSC inválido\n");
        return 2;
    }
    if (pasta.isEmpty())
        pasta = QCoreApplication::applicationDirPath() + QStringLiteral("/NFeEmu");
    pasta = QDir(pasta).absolutePath();
    const QString dirPki = pasta + QStringLiteral("/pki");
    QDir().mkpath(dirPki);

    // The certificates once: the counter keeps the CA and the client certificate it was given.
    const QString ca = dirPki + QStringLiteral("/ca.pem"), srv = dirPki + QStringLiteral("/servidor.pem"),
                  srvKey = dirPki + QStringLiteral("/servidor-key.pem"), pfx = dirPki + QStringLiteral("/cliente.pfx");
    const QString dados = pasta + QStringLiteral("/certificado.txt");
    if (!QFile::exists(ca) || !QFile::exists(srv) || !QFile::exists(srvKey) || !QFile::exists(pfx) ||
        !QFile::exists(dados)) {
        try {
            TestPki pki(dirPki);
            const TestCert c = pki.emitir(QStringLiteral("cliente"), QStringLiteral("EMPRESA HOMOLOGACAO:") + cnpj, cnpj, 3650);
            gravar(dados, QStringLiteral("SERIE=%1\nSENHA=%2\nCNPJ=%3\n")
                              .arg(c.serial, QString::fromUtf8(TestPki::senha()), cnpj)
                              .toUtf8());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "nfeemu: certificados não criados: %s\n", e.what());
            return 1;
        }
    }

    std::unique_ptr<NFeAutoridadeLocal> a;
    try {
        a = std::make_unique<NFeAutoridadeLocal>(srv, srvKey, ca, quint16(porta));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "nfeemu: %s\n", e.what());
        return 1;
    }
    a->csc = csc;
    a->idCSC = idcsc;
    a->respostaLatin1 = latin1;
    if (!schemas.isEmpty())
        a->pastaSchemas = QDir(schemas).absolutePath();
    if (!QFileInfo::exists(a->pastaSchemas + QStringLiteral("/enviNFe_v4.00.xsd"))) {
        std::fprintf(stderr, "nfeemu: os schemas oficiais não estão em %s (use --schemas)\n", qPrintable(a->pastaSchemas));
        return 1;
    }
    // Receipts and protocols carry 12 digits of sequence: seconds since 2020 times 100 never
    // meets the numbers of an earlier run.
    a->setSequencia((QDateTime::currentSecsSinceEpoch() - 1577836800LL) * 100);
    // Started again, it knows what it authorised, cancelled and voided before, as a state does.
    a->setArquivoEstado(pasta + QStringLiteral("/estado.json"));
    const QString base = QStringLiteral("https://localhost:%1").arg(porta);
    // The web services point here; the QR code and consultation addresses are the state's
    // published ones, which the counter's built-in table carries: a document naming others is
    // refused, as the state refuses it (395, 878).
    const QString tabela = a->tabelaServicos(QStringLiteral("NFCe"), uf, QStringLiteral("H"));
    gravar(pasta + QStringLiteral("/servicos.ini"), tabela.toUtf8());
    const QSettings publicados(QStringLiteral(":/nfeemu/VURiNFeServicos400.ini"), QSettings::IniFormat);
    const auto endereco = [&](const char *chave) {
        return publicados.value(QStringLiteral("NFCe_%1_H/%2").arg(uf, QLatin1String(chave))).toStringList().join(QLatin1Char(','));
    };
    a->urlQRCode = endereco("URL-QRCode");
    a->urlChave = endereco("URL-ConsultaNFCe");
    if (a->urlQRCode.isEmpty() || a->urlChave.isEmpty()) {
        std::fprintf(stderr, "nfeemu: a UF %s não tem endereços de QR code e de consulta publicados\n", qPrintable(uf));
        return 1;
    }

    const QString controle = pasta + QStringLiteral("/nfeemu.ini");
    const QString arqLog = pasta + QStringLiteral("/nfeemu.log");
    QSet<qint64> mortos;
    qint64 matar = 0;
    a->antesDoPedido = [&] {
        QSettings s(controle, QSettings::IniFormat);
        const int st = s.value(QStringLiteral("AUTORIZACAO/STATUS"), 100).toInt();
        a->statusDocumentos = QList<int>(50, st);
        a->tMed = s.value(QStringLiteral("AUTORIZACAO/TMED"), 1).toInt();
        a->processando = s.value(QStringLiteral("AUTORIZACAO/PROCESSANDO"), 1).toInt();
        // No status set: each event decided as a state does (217, 222, 573...).
        a->statusEventos = s.contains(QStringLiteral("EVENTO/STATUS"))
                               ? QList<int>(20, s.value(QStringLiteral("EVENTO/STATUS")).toInt())
                               : QList<int>();
        a->statusLoteEvento = s.value(QStringLiteral("EVENTO/LOTE"), 128).toInt();
        a->statusInutilizacao = s.value(QStringLiteral("INUTILIZACAO/STATUS"), 102).toInt();
        a->falha = falhaDe(s.value(QStringLiteral("FALHA/MODO")).toString());
        matar = s.value(QStringLiteral("TESTE/MATAR_PID"), 0).toLongLong();
    };
    a->antesDaConexao = a->antesDoPedido;
    a->depoisDaResposta = [&](const PedidoNFe &p, const QString &resposta, bool silencio) {
        static const QRegularExpression reSt(QStringLiteral("<(?:\\w+:)?cStat>(\\d+)<"));
        static const QRegularExpression reCh(QStringLiteral("<(?:\\w+:)?chNFe>(\\d{44})<"));
        QStringList st, ch;
        for (auto it = reSt.globalMatch(resposta); it.hasNext();)
            st << it.next().captured(1);
        for (auto it = reCh.globalMatch(resposta); it.hasNext();) {
            const QString c = it.next().captured(1);
            if (!ch.contains(c))
                ch << c;
        }
        QString linha = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                        QLatin1Char(' ') + p.servico + QStringLiteral(" cStat=") + st.join(QLatin1Char(',')) +
                        QStringLiteral(" chNFe=") + ch.join(QLatin1Char(','));
        // An event's kind (110111: the cancellation) beside its status.
        static const QRegularExpression reEv(QStringLiteral("<(?:\\w+:)?tpEvento>(\\d+)<"));
        QStringList ev;
        for (auto it = reEv.globalMatch(resposta); it.hasNext();)
            ev << it.next().captured(1);
        if (!ev.isEmpty())
            linha += QStringLiteral(" tpEvento=") + ev.join(QLatin1Char(','));
        if (silencio)
            linha += QStringLiteral(" (sem resposta)");
        if (!p.erro.isEmpty())
            linha += QStringLiteral(" erro=") + p.erro;
        const bool protocolos = !silencio &&
                                (p.servico == QLatin1String("NfeRetAutorizacao") ||
                                 p.servico == QLatin1String("NfeAutorizacao") ||
                                 p.servico == QLatin1String("NFeRetAutorizacao4") ||
                                 p.servico == QLatin1String("NFeAutorizacao4")) &&
                                resposta.contains(QLatin1String("protNFe"));
        const bool matarAgora = protocolos && matar > 0 && !mortos.contains(matar);
        if (matarAgora) {
            mortos.insert(matar);
            ::kill(pid_t(matar), SIGKILL);
            linha += QStringLiteral(" (SIGKILL %1)").arg(matar);
        }
        QFile f(arqLog);
        if (f.open(QIODevice::Append))
            f.write((linha + QLatin1Char('\n')).toUtf8());
    };

    std::printf("nfeemu: %s em 127.0.0.1:%d (UF %s); tabela de serviços %s/servicos.ini; CA %s; certificado do "
                "cliente %s (dados em %s); CSC id %s; schemas %s\n",
                qPrintable(base), porta, qPrintable(uf), qPrintable(pasta), qPrintable(ca), qPrintable(pfx),
                qPrintable(dados), qPrintable(idcsc), qPrintable(a->pastaSchemas));
    std::fflush(stdout);
    std::signal(SIGTERM, aoSinal);
    std::signal(SIGINT, aoSinal);
    while (!g_parar)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
