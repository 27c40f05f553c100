// The fiscal menu's printer files by keys on a Bematech printer of the MFD generation: the real
// driver on its fake printer, and the maker's library (which reads the printer's memories over
// the port the driver lends it) standing in-process, writing what the fake printer holds. The
// operator's box, the file on disk and its signature are checked; a library that fails or writes
// nothing is never reported as a file made.
#include "VendaECFFixture.h"

#include "app/FrmMenuFiscal.h"
#include "app/MenuFiscalAtalho.h"
#include "ecf/drivers/DriverKit.h"
#include "ecf/drivers/bematech/VURiECFBematech.h"
#include "paf/VURiEAD.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeBematechFiscal.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include <algorithm>
#include <cstring>

using namespace vendaecf;

namespace {

// The maker's library as the driver calls it. Like the real one it works only on the port the
// driver handed over and opened through it, refuses a range or user it cannot read (-2), and
// writes what the printer's memories hold: the MF and the MFD downloads (this stand-in's own
// dump of the fake's fiscal memory, a file the program only keeps and signs) and the MFD in the
// Ato COTEPE 17/04 records (E01 the printer, E14 each coupon of the range).
class BemafiFalsa
{
public:
    BemafiFalsa(FakeBematechFiscal &imp, std::function<bool()> portaDoDriverAberta)
        : m_imp(imp), m_portaDoDriver(std::move(portaDoDriverAberta))
    {
        atual = this;
        DriverKit::setFabricaBiblioteca([](const QString &caminho) {
            auto b = std::make_unique<DriverKit::BibliotecaEmProcesso>(caminho);
            b->Define("Bematech_FI_VersaoDll", &VersaoDll);
            b->Define("Bematech_FI_ReloadINIFile", &Recarrega);
            b->Define("Bematech_FI_AbrePortaSerial", &Abre);
            b->Define("Bematech_FI_FechaPortaSerial", &Fecha);
            b->Define("Bematech_FI_DownloadMF", &DownloadMF);
            b->Define("Bematech_FI_DownloadMFD", &DownloadMFD);
            b->Define("Bematech_FI_ArquivoMFDPath", &ArquivoMFDPath);
            return std::unique_ptr<DriverKit::BibliotecaFabricante>(std::move(b));
        });
    }
    ~BemafiFalsa()
    {
        DriverKit::setFabricaBiblioteca({});
        atual = nullptr;
    }

    // What each download was asked ("DownloadMFD 0  "), and the bytes each file got.
    QStringList pedidos;
    QMap<QString, QByteArray> gravados;
    // A fault: the function answers this code, or answers 1 and writes nothing.
    QByteArray funcaoQueFalha;
    int codigoDaFalha = 1;

private:
    static inline BemafiFalsa *atual = nullptr;
    FakeBematechFiscal &m_imp;
    std::function<bool()> m_portaDoDriver;
    bool m_aberta = false;

    static int VersaoDll(char *b)
    {
        std::memcpy(b, "6,1,1,6", 7);
        return 1;
    }
    static int Recarrega() { return 1; }
    static int Abre()
    {
        // The driver still holding the port: the library cannot open it.
        if (atual->m_portaDoDriver())
            return -5;
        atual->m_aberta = true;
        return 1;
    }
    static int Fecha()
    {
        atual->m_aberta = false;
        return 1;
    }
    // -6 without the port (the printer unreachable), the fault asked for, or 1.
    static int antes(const char *funcao)
    {
        if (!atual->m_aberta)
            return -6;
        if (atual->funcaoQueFalha == funcao)
            return atual->codigoDaFalha;
        return 1;
    }
    bool grava(const char *funcao, const char *nome, const QByteArray &conteudo)
    {
        if (funcaoQueFalha == funcao)
            return true; // answers 1, writes nothing
        QFile f(QString::fromLocal8Bit(nome));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(conteudo) != conteudo.size())
            return false;
        gravados[QString::fromLocal8Bit(nome)] = conteudo;
        return true;
    }
    static bool usuarioValido(const char *u)
    {
        const QByteArray s(u ? u : "");
        return s == QByteArray::number(1).rightJustified(2, '0');
    }
    static QByteArray valor(double v, int largura)
    {
        return QByteArray::number(qRound64(v * 100)).rightJustified(largura, '0');
    }
    MemoriaFiscalFake::Dados dados() const { return m_imp.memoria().copia(); }

    // The fiscal memory: the printer and the Z it keeps.
    static int DownloadMF(const char *nome)
    {
        const int r = antes("DownloadMF");
        if (r != 1)
            return r;
        atual->pedidos << QStringLiteral("DownloadMF");
        const MemoriaFiscalFake::Dados d = atual->dados();
        QByteArray mf = "MF " + atual->m_imp.serie + " CRO " + QByteArray::number(d.cro) + "\r\n";
        mf += "Z " + QByteArray::number(d.reducao.crz) + " COO " + QByteArray::number(d.reducao.coo) + " GT "
              + valor(d.reducao.gt, 18) + "\r\n";
        return atual->grava("DownloadMF", nome, mf) ? 1 : -8;
    }

    // The MFD: every document of the kind's range in COO order ("0" whole, "1" dates of the
    // movement day, "2" COO numbers of six digits).
    static int DownloadMFD(const char *nome, const char *tipo, const char *i, const char *f, const char *u)
    {
        const int r = antes("DownloadMFD");
        if (r != 1)
            return r;
        atual->pedidos << QStringLiteral("DownloadMFD %1 %2 %3").arg(QLatin1String(tipo), QLatin1String(i), QLatin1String(f));
        const QByteArray t(tipo);
        std::function<bool(int)> dentro;
        if (t == "0")
            dentro = [](int) { return true; };
        else if (t == "1") {
            const auto dia = [](const char *s) {
                const QDate d = QDate::fromString(QString::fromLatin1(s), QStringLiteral("ddMMyyyy"));
                return d.isValid() ? d : QDate::fromString(QString::fromLatin1(s), QStringLiteral("dd/MM/yyyy"));
            };
            const QDate di = dia(i), df = dia(f), mov = atual->dados().movimento;
            if (!di.isValid() || !df.isValid())
                return -2;
            dentro = [=](int) { return mov.isValid() && di <= mov && mov <= df; };
        } else if (t == "2") {
            bool a = false, b = false;
            const int ci = QByteArray(i).toInt(&a), cf = QByteArray(f).toInt(&b);
            if (!a || !b || std::strlen(i) != 6 || std::strlen(f) != 6)
                return -2;
            dentro = [=](int coo) { return ci <= coo && coo <= cf; };
        } else
            return -2;
        if (!usuarioValido(u))
            return -2;
        const MemoriaFiscalFake::Dados d = atual->dados();
        QList<QPair<int, QByteArray>> docs;
        for (const auto &c : d.emitidos)
            docs.append({c.coo, "CF " + QByteArray::number(c.coo).rightJustified(6, '0') + " CCF "
                                    + QByteArray::number(c.ccf).rightJustified(6, '0') + " " + valor(c.total(), 14)
                                    + (c.cancelado ? " C" : " N")});
        for (const auto &n : d.naoFiscais)
            docs.append({n.coo, "CN " + QByteArray::number(n.coo).rightJustified(6, '0') + " " + valor(n.total(), 14)});
        for (const auto &g : d.relatorios)
            docs.append({g.coo, (g.vinculado ? "CC " : "RG ") + QByteArray::number(g.coo).rightJustified(6, '0')});
        std::sort(docs.begin(), docs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QByteArray mfd = "MFD " + atual->m_imp.serie + "\r\n";
        for (const auto &[coo, linha] : docs)
            if (dentro(coo))
                mfd += linha + "\r\n";
        return atual->grava("DownloadMFD", nome, mfd) ? 1 : -8;
    }

    // The MFD's Ato COTEPE file (file type 1) of a range of dates ("D", "dd/mm/yyyy") or COO
    // numbers ("C", six digits), read from the printer (no source file).
    static int ArquivoMFDPath(const char *origem, const char *nome, const char *i, const char *f, const char *tipo,
                              const char *u, int arquivo, const char *, const char *, int)
    {
        const int r = antes("ArquivoMFDPath");
        if (r != 1)
            return r;
        atual->pedidos << QStringLiteral("ArquivoMFDPath %1 %2 %3 %4")
                              .arg(QLatin1String(tipo), QLatin1String(i), QLatin1String(f))
                              .arg(arquivo);
        if (origem || arquivo != 1 || !usuarioValido(u))
            return -2;
        const MemoriaFiscalFake::Dados d = atual->dados();
        const QByteArray t(tipo);
        std::function<bool(int)> dentro;
        if (t == "D") {
            const QDate di = QDate::fromString(QString::fromLatin1(i), QStringLiteral("dd/MM/yyyy")),
                        df = QDate::fromString(QString::fromLatin1(f), QStringLiteral("dd/MM/yyyy"));
            if (!di.isValid() || !df.isValid())
                return -2;
            const QDate mov = d.movimento;
            dentro = [=](int) { return mov.isValid() && di <= mov && mov <= df; };
        } else if (t == "C") {
            bool a = false, b = false;
            const int ci = QByteArray(i).toInt(&a), cf = QByteArray(f).toInt(&b);
            if (!a || !b || std::strlen(i) != 6 || std::strlen(f) != 6)
                return -2;
            dentro = [=](int coo) { return ci <= coo && coo <= cf; };
        } else
            return -2;
        const QByteArray serie = atual->m_imp.serie.leftJustified(20, ' ', true);
        const QByteArray marca = atual->m_imp.modelo.left(15).trimmed().leftJustified(20, ' ', true);
        const QByteArray modelo = atual->m_imp.modelo.mid(15).trimmed().leftJustified(20, ' ', true);
        QByteArray txt = "E01" + serie + " " + QByteArray("ECF-IF").leftJustified(7, ' ') + marca + modelo + "\r\n";
        const QByteArray dia = d.movimento.toString(QStringLiteral("yyyyMMdd")).toLatin1();
        for (const auto &c : d.emitidos) {
            if (!dentro(c.coo))
                continue;
            const double ajuste = c.descontoAcrescimo;
            txt += "E14" + serie + " " + modelo + "01" + QByteArray::number(c.ccf).rightJustified(6, '0')
                   + QByteArray::number(c.coo).rightJustified(6, '0') + dia + valor(c.subtotal(), 14)
                   + valor(ajuste < 0 ? -ajuste : 0, 13) + "V" + valor(ajuste > 0 ? ajuste : 0, 13) + "V"
                   + valor(c.total(), 14) + (c.cancelado ? "S" : "N") + "\r\n";
        }
        return atual->grava("ArquivoMFDPath", nome, txt) ? 1 : -8;
    }
};

} // namespace

class ArquivosMemoriaECFTest : public VendaECFTela
{
protected:
    void SetUp() override
    {
        VendaECFTela::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RegistrarDriverBematech();
        imp = std::make_unique<FakeBematechFiscal>();
        imp->memoria().altera([](auto &d) { d.movimento = QDate::currentDate(); });
        ligaImpressoraFalsa(imp->pty(), TVURiECFModelo::ecfBematech);
        if (HasFatalFailure())
            return;
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        paf.gDINHEIRO = "Dinheiro";
        paf.gCARTAO = "Cartao";
        paf.AtualizaINI(false);
        // The installation's key, in the file a new installation reads beside the program (the
        // settings are read again before each document), owner-only.
        TVURiEAD().GerarChaves(publica, privada);
        QFile chave(Paths::besideProgram(QStringLiteral("chave_privada.pem")));
        ASSERT_TRUE(chave.open(QIODevice::WriteOnly | QIODevice::Truncate));
        chave.write(privada);
        chave.close();
        chave.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        TVURiECF &ecf = m.vuri->VURiECF1;
        bemafi = std::make_unique<BemafiFalsa>(*imp, [&ecf] { return ecf.Device().Ativo(); });
    }
    void TearDown() override
    {
        if (HasFailure() && imp)
            conversa(*imp);
        TFrmMenuFiscal::relogio() = nullptr;
        bemafi.reset();
        QFile::remove(Paths::besideProgram(QStringLiteral("chave_privada.pem")));
        VendaECFTela::TearDown();
        imp.reset();
        PortNames::reset();
    }
    MemoriaFiscalFake::Dados impressora() { return imp->memoria().copia(); }

    // Two coupons closed by keys: their COOs.
    QList<int> vendeDoisCupons()
    {
        QList<int> coos;
        abreTela();
        for (int n = 0; n < 2; ++n) {
            if (abreCupomComItens({"7891234567895", "0000000000002"}) <= 0)
                return coos;
            dialogs.clear();
            fechaComCartaoEDinheiro("30");
            const auto d = impressora();
            if (d.estado != MemoriaFiscalFake::Estado::Livre || d.emitidos.isEmpty() || !d.emitidos.last().fechado) {
                ADD_FAILURE() << textos().join(" / ").toStdString();
                return coos;
            }
            coos << d.emitidos.last().coo;
        }
        return coos;
    }

    // Ctrl+Alt+M on the sale screen, `prepara` on the menu's range, then the entry pressed: the
    // file the menu named, or empty when it did not open. Each press a second of its own.
    QString pressionaNoMenu(const char *botao, const std::function<void(QWidget *)> &prepara = {})
    {
        TFrmEmiCupom &t = *tela;
        t.ExibeMenuFiscal = [&t] { AbreMenuFiscal(&t); };
        QString nome;
        bool aberto = false;
        auto vivo = std::make_shared<bool>(true);
        quandoModal([&, vivo](QWidget *w) {
            if (!*vivo || w->objectName() != QLatin1String("FrmMenuFiscal"))
                return;
            aberto = true;
            if (prepara)
                prepara(w);
            auto *b = filho<QPushButton>(w, botao);
            b->setFocus();
            QTest::keyClick(b, Qt::Key_Space);
            nome = static_cast<TFrmMenuFiscal *>(w)->NomeArquivo;
            QTest::keyClick(filho<QPushButton>(w, "BtnEncerrar"), Qt::Key_Space);
        });
        agora = agora.addSecs(1);
        TFrmMenuFiscal::relogio() = [t = agora] { return t; };
        dialogs.clear();
        QTest::keyClick(t.EdtProduto, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
        reativa();
        *vivo = false;
        TFrmMenuFiscal::relogio() = nullptr;
        EXPECT_TRUE(aberto) << textos().join(" / ").toStdString();
        return nome;
    }
    // The name of the menu's files: the printer's serial, the day and the time to the second.
    QString nomeDoArquivo(const QString &prefixo, const QString &extensao) const
    {
        return prefixo + QString::fromLatin1(imp->serie) + "_" + agora.toString("ddMMyyyy") + "_"
               + agora.toString("HHmmss") + extensao;
    }
    static QByteArray le(const QString &nome)
    {
        QFile f(nome);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    TVURiEAD verificador()
    {
        TVURiEAD v;
        v.OnGetChavePublica = [k = publica](QByteArray &c) { c = k; };
        return v;
    }
    // The COO of each coupon record of an Ato COTEPE file.
    static QList<int> cooDosCupons(const QByteArray &arquivo)
    {
        QList<int> r;
        for (const QByteArray &l : arquivo.split('\n'))
            if (l.startsWith("E14"))
                r << l.mid(52, 6).toInt();
        return r;
    }

    std::unique_ptr<FakeBematechFiscal> imp;
    std::unique_ptr<BemafiFalsa> bemafi;
    QByteArray publica, privada;
    QDateTime agora = QDateTime(QDate::currentDate(), QTime(10, 0, 0));
};

// "Arq. MF" and "Arq. MFD": the printer's whole memories downloaded into the names of the serial
// and the second, each with its signature file beside it, and the box names both files.
TEST_F(ArquivosMemoriaECFTest, TheMFAndMFDAreThePrintersWholeMemoriesEachSignedInItsTXT)
{
    const QList<int> coos = vendeDoisCupons();
    ASSERT_EQ(coos.size(), 2);
    struct Caso
    {
        const char *botao, *tipo;
    } casos[] = {{"BtnArqMF", "MF"}, {"BtnArquivo", "MFD"}};
    QString mfd;
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.botao);
        bemafi->pedidos.clear();
        const QString nome = pressionaNoMenu(c.botao);
        const QString tipo = QString::fromLatin1(c.tipo);
        if (tipo == "MFD")
            mfd = nome;
        EXPECT_EQ(QFileInfo(nome).fileName(), nomeDoArquivo("", "." + tipo));
        const QString txt = nome.left(nome.size() - tipo.size()) + "TXT";
        EXPECT_EQ(textos(), QStringList{"Arquivo " + tipo + " " + nome + " e \r\nArquivo TXT " + txt
                                        + "\r\ngerado com sucesso!!!"});
        // The download as the library wrote it, untouched; its signature in the TXT.
        const QByteArray binario = le(nome);
        EXPECT_FALSE(binario.isEmpty());
        EXPECT_EQ(binario, bemafi->gravados.value(nome));
        const QByteArray ead = le(txt);
        ASSERT_TRUE(ead.startsWith("EAD") && ead.endsWith("\r\n")) << ead.toStdString();
        QBuffer b;
        b.setData(binario);
        ASSERT_TRUE(b.open(QIODevice::ReadOnly));
        EXPECT_TRUE(verificador().VerificarEAD(b, QString::fromLatin1(ead.trimmed())));
        // The driver holds the port again: the printer answers.
        EXPECT_EQ(m.vuri->VURiECF1.Estado(), TVURiECFEstado::estLivre);
    }
    // The whole MFD, every coupon of it, not a range of days.
    EXPECT_EQ(bemafi->pedidos, QStringList{"DownloadMFD 0  "});
    const QByteArray baixado = le(mfd);
    for (int coo : coos)
        EXPECT_TRUE(baixado.contains("CF " + QByteArray::number(coo).rightJustified(6, '0')))
            << coo << "\n" << baixado.toStdString();
}

// "Arq. AC 17/04" of the day (the menu's dates) and of a range of COO: the printer's file of that
// period, its serial and the coupons of the range, named "MFD" + serial + day + time, ending with
// one signature line, the installation's.
TEST_F(ArquivosMemoriaECFTest, TheAC1704FileHoldsThePeriodsCouponsAndEndsWithOneSignature)
{
    const QList<int> coos = vendeDoisCupons();
    ASSERT_EQ(coos.size(), 2);
    const QString hoje = QDate::currentDate().toString("dd/MM/yyyy");
    const QString primeiro = QString::number(coos[0]).rightJustified(6, '0');
    struct Caso
    {
        const char *nome;
        std::function<void(QWidget *)> faixa;
        QString pedido;
        QList<int> cupons;
    } casos[] = {
        {"the day", {}, "ArquivoMFDPath D " + hoje + " " + hoje + " 1", coos},
        {"the first coupon's COO",
         [&](QWidget *w) {
             // "Intervalo de data" off, "Faixa de COO" on, the numbers typed.
             for (const char *caixa : {"ChData", "ChCOO"}) {
                 auto *c = filho<QCheckBox>(w, caixa);
                 c->setFocus();
                 QTest::keyClick(c, Qt::Key_Space);
             }
             for (const char *campo : {"EdInicio", "EdFim"}) {
                 auto *e = filho<QLineEdit>(w, campo);
                 e->setFocus();
                 QTest::keyClicks(e, QString::number(coos[0]));
             }
         },
         "ArquivoMFDPath C " + primeiro + " " + primeiro + " 1", {coos[0]}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        bemafi->pedidos.clear();
        const QString nome = pressionaNoMenu("BtnArq1704", c.faixa);
        EXPECT_EQ(QFileInfo(nome).fileName(), nomeDoArquivo("MFD", ".TXT"));
        EXPECT_EQ(textos(), QStringList{"Arquivo " + nome + "\r\ngerado com sucesso!!!"});
        EXPECT_EQ(bemafi->pedidos, QStringList{c.pedido});
        const QByteArray arquivo = le(nome);
        // What the printer wrote, then one EAD line.
        const QByteArray escrito = bemafi->gravados.value(nome);
        ASSERT_FALSE(escrito.isEmpty());
        EXPECT_TRUE(arquivo.startsWith(escrito));
        const QString resto = QString::fromLatin1(arquivo.mid(escrito.size()));
        EXPECT_TRUE(QRegularExpression("^EAD[0-9A-F]{256}(\\r\\n)?$").match(resto).hasMatch()) << resto.toStdString();
        EXPECT_TRUE(verificador().VerificarEADArquivo(nome));
        // E01: the printer's serial; E14: the coupons of the period, as the printer issued them.
        EXPECT_TRUE(arquivo.startsWith("E01" + imp->serie.leftJustified(20, ' '))) << arquivo.left(60).toStdString();
        EXPECT_EQ(cooDosCupons(arquivo), c.cupons);
        EXPECT_EQ(m.vuri->VURiECF1.Estado(), TVURiECFEstado::estLivre);
    }
}

// A library that fails, or answers success with no file, leaves no file and no signature behind,
// and the operator is told, never "gerado com sucesso"; the driver takes the port back.
TEST_F(ArquivosMemoriaECFTest, ALibraryThatFailsOrWritesNothingIsNeverReportedAsAFileMade)
{
    abreTela();
    struct Caso
    {
        const char *botao, *funcao;
        int codigo;
        std::function<QStringList(const QString &)> mensagens;
    } casos[] = {
        {"BtnArqMF", "DownloadMF", 0,
         [](const QString &) {
             return QStringList{"Erro ao executar xBematech_FI_ArquivoMF.\r\nCod.: 0 - Erro de Comunicação !",
                                "Erro ao gerar o arquivo. Verifique a DLL."};
         }},
        {"BtnArqMF", "DownloadMF", 1,
         [](const QString &n) {
             return QStringList{"Arquivo MF: \"" + n + "\" não foi gerado", "Erro ao gerar o arquivo. Verifique a DLL."};
         }},
        {"BtnArquivo", "DownloadMFD", -6,
         [](const QString &) {
             return QStringList{"Erro ao executar xBematech_FI_ArquivoMFD.\r\nCod.: -6 - Impressora Desligada ou Desconectada",
                                "Erro ao gerar o arquivo. Verifique a DLL."};
         }},
        {"BtnArq1704", "ArquivoMFDPath", -2,
         [](const QString &n) {
             return QStringList{"Erro ao executar xBematech_FI_ArquivoMFDPath.\r\nCod.: -2 - Parâmetro Inválido !",
                                "Erro ao gerar o arquivo " + n + "."};
         }},
        {"BtnArq1704", "ArquivoMFDPath", 1,
         [](const QString &n) {
             return QStringList{"Erro na execução de xBematech_FI_ArquivoMFDPath.\r\nArquivo: \"" + n + "\" não gerado",
                                "Erro ao gerar o arquivo " + n + "."};
         }},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(std::string(c.botao) + " " + std::to_string(c.codigo));
        bemafi->funcaoQueFalha = c.funcao;
        bemafi->codigoDaFalha = c.codigo;
        const QString nome = pressionaNoMenu(c.botao);
        ASSERT_FALSE(nome.isEmpty());
        EXPECT_EQ(textos(), c.mensagens(nome));
        EXPECT_FALSE(QFile::exists(nome));
        const QString txt = QFileInfo(nome).path() + "/" + QFileInfo(nome).completeBaseName() + ".TXT";
        if (txt != nome) {
            EXPECT_FALSE(QFile::exists(txt)) << txt.toStdString();
        }
        EXPECT_EQ(m.vuri->VURiECF1.Estado(), TVURiECFEstado::estLivre);
    }
}
