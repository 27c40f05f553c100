// The fiscal menu's printer files by keys on Bematech and Epson printers of the MFD generation:
// the real driver on its fake printer, and the maker's library (which reads the printer's
// memories over the port the driver lends it) standing in-process, writing what the fake printer
// holds. The operator's box, the file on disk and its signature are checked; a library that
// fails or writes nothing is never reported as a file made.
#include "VendaECFFixture.h"

#include "app/FrmMenuFiscal.h"
#include "app/MenuFiscalAtalho.h"
#include "ecf/drivers/DriverKit.h"
#include "ecf/drivers/bematech/VURiECFBematech.h"
#include "ecf/drivers/epson/VURiECFEpson.h"
#include "paf/VURiEAD.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeBematechFiscal.h"
#include "testing/FakeEpsonFiscal.h"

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

QByteArray valor(double v, int largura)
{
    return QByteArray::number(qRound64(v * 100)).rightJustified(largura, '0');
}
QByteArray seis(int n)
{
    return QByteArray::number(n).rightJustified(6, '0');
}

// What the makers' libraries write, read from the fake printer's memories. The MF and MFD
// downloads are this stand-in's own dump (a file the program only keeps and signs): the MF the
// printer and the Z it keeps, the MFD every document of the range in COO order.
QByteArray memoriaFiscal(const QByteArray &serie, const MemoriaFiscalFake::Dados &d)
{
    return "MF " + serie + " CRO " + QByteArray::number(d.cro) + "\r\nZ " + QByteArray::number(d.reducao.crz) + " COO "
           + QByteArray::number(d.reducao.coo) + " GT " + valor(d.reducao.gt, 18) + "\r\n";
}
QByteArray memoriaFita(const QByteArray &serie, const MemoriaFiscalFake::Dados &d, const std::function<bool(int)> &dentro)
{
    QList<QPair<int, QByteArray>> docs;
    for (const auto &c : d.emitidos)
        docs.append({c.coo, "CF " + seis(c.coo) + " CCF " + seis(c.ccf) + " " + valor(c.total(), 14)
                                + (c.cancelado ? " C" : " N")});
    for (const auto &n : d.naoFiscais)
        docs.append({n.coo, "CN " + seis(n.coo) + " " + valor(n.total(), 14)});
    for (const auto &g : d.relatorios)
        docs.append({g.coo, (g.vinculado ? "CC " : "RG ") + seis(g.coo)});
    std::sort(docs.begin(), docs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QByteArray mfd = "MFD " + serie + "\r\n";
    for (const auto &[coo, linha] : docs)
        if (dentro(coo))
            mfd += linha + "\r\n";
    return mfd;
}
// The MFD in the Ato COTEPE 17/04 records: E01 the printer, E14 each coupon of the range.
QByteArray atoCotepe(const QByteArray &serie, const QByteArray &marca, const QByteArray &modelo,
                     const MemoriaFiscalFake::Dados &d, const std::function<bool(int)> &dentro)
{
    const QByteArray s = serie.leftJustified(20, ' ', true), m = modelo.leftJustified(20, ' ', true);
    QByteArray txt = "E01" + s + " " + QByteArray("ECF-IF").leftJustified(7, ' ') + marca.leftJustified(20, ' ', true) + m
                     + "\r\n";
    const QByteArray dia = d.movimento.toString(QStringLiteral("yyyyMMdd")).toLatin1();
    for (const auto &c : d.emitidos) {
        if (!dentro(c.coo))
            continue;
        const double ajuste = c.descontoAcrescimo;
        txt += "E14" + s + " " + m + "01" + seis(c.ccf) + seis(c.coo) + dia + valor(c.subtotal(), 14)
               + valor(ajuste < 0 ? -ajuste : 0, 13) + "V" + valor(ajuste > 0 ? ajuste : 0, 13) + "V"
               + valor(c.total(), 14) + (c.cancelado ? "S" : "N") + "\r\n";
    }
    return txt;
}
// The range of dates (the movement day's documents) or of six-digit COO numbers; empty when the
// limits cannot be read.
std::function<bool(int)> porDatas(const QByteArray &i, const QByteArray &f, const QString &formato, const QDate &movimento)
{
    const QDate di = QDate::fromString(QString::fromLatin1(i), formato), df = QDate::fromString(QString::fromLatin1(f), formato);
    if (!di.isValid() || !df.isValid())
        return {};
    return [=](int) { return movimento.isValid() && di <= movimento && movimento <= df; };
}
std::function<bool(int)> porCOO(const QByteArray &i, const QByteArray &f)
{
    bool a = false, b = false;
    const int ci = i.toInt(&a), cf = f.toInt(&b);
    if (!a || !b || i.size() != 6 || f.size() != 6)
        return {};
    return [=](int coo) { return ci <= coo && coo <= cf; };
}

// A maker's library: it works only on the port the driver handed over and opened through it,
// and writes what the printer's memories hold.
class BibliotecaFalsa
{
public:
    BibliotecaFalsa(ImpressoraFiscalFake &imp, std::function<bool()> portaDoDriverAberta)
        : m_imp(imp), m_portaDoDriver(std::move(portaDoDriverAberta))
    {
    }
    virtual ~BibliotecaFalsa() { DriverKit::setFabricaBiblioteca({}); }

    // What each call was asked ("DownloadMFD 0  "), and the bytes each file got.
    QStringList pedidos;
    QMap<QString, QByteArray> gravados;
    // A fault: the function answers this code, or answers success and writes nothing.
    QByteArray funcaoQueFalha;
    int codigoDaFalha = 1;

protected:
    MemoriaFiscalFake::Dados dados() const { return m_imp.memoria().copia(); }
    bool portaDoDriverAberta() const { return m_portaDoDriver(); }
    bool grava(const char *funcao, const QByteArray &nome, const QByteArray &conteudo)
    {
        if (funcaoQueFalha == funcao)
            return true;
        QFile f(QString::fromLocal8Bit(nome));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(conteudo) != conteudo.size())
            return false;
        gravados[QString::fromLocal8Bit(nome)] = conteudo;
        return true;
    }
    bool aberta = false;

private:
    ImpressoraFiscalFake &m_imp;
    std::function<bool()> m_portaDoDriver;
};

// Bemafi32: 1 is success; -2 a range or user it cannot read; -6 without the port.
class BemafiFalsa : public BibliotecaFalsa
{
public:
    BemafiFalsa(FakeBematechFiscal &imp, std::function<bool()> portaDoDriverAberta)
        : BibliotecaFalsa(imp, std::move(portaDoDriverAberta)), m_bema(imp)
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
    ~BemafiFalsa() override { atual = nullptr; }

private:
    static inline BemafiFalsa *atual = nullptr;
    FakeBematechFiscal &m_bema;

    static int VersaoDll(char *b)
    {
        std::memcpy(b, "6,1,1,6", 7);
        return 1;
    }
    static int Recarrega() { return 1; }
    static int Abre()
    {
        // The driver still holding the port: the library cannot open it.
        if (atual->portaDoDriverAberta())
            return -5;
        atual->aberta = true;
        return 1;
    }
    static int Fecha()
    {
        atual->aberta = false;
        return 1;
    }
    static int antes(const char *funcao)
    {
        if (!atual->aberta)
            return -6;
        if (atual->funcaoQueFalha == funcao)
            return atual->codigoDaFalha;
        return 1;
    }
    static bool usuarioValido(const char *u) { return QByteArray(u ? u : "") == "01"; }

    static int DownloadMF(const char *nome)
    {
        const int r = antes("DownloadMF");
        if (r != 1)
            return r;
        atual->pedidos << QStringLiteral("DownloadMF");
        return atual->grava("DownloadMF", nome, memoriaFiscal(atual->m_bema.serie, atual->dados())) ? 1 : -8;
    }
    // "0" the whole MFD, "1" dates, "2" COO numbers.
    static int DownloadMFD(const char *nome, const char *tipo, const char *i, const char *f, const char *u)
    {
        const int r = antes("DownloadMFD");
        if (r != 1)
            return r;
        atual->pedidos << QStringLiteral("DownloadMFD %1 %2 %3").arg(QLatin1String(tipo), QLatin1String(i), QLatin1String(f));
        const MemoriaFiscalFake::Dados d = atual->dados();
        const QByteArray t(tipo);
        std::function<bool(int)> dentro;
        if (t == "0")
            dentro = [](int) { return true; };
        else if (t == "1") {
            dentro = porDatas(i, f, QStringLiteral("ddMMyyyy"), d.movimento);
            if (!dentro)
                dentro = porDatas(i, f, QStringLiteral("dd/MM/yyyy"), d.movimento);
        } else if (t == "2")
            dentro = porCOO(i, f);
        if (!dentro || !usuarioValido(u))
            return -2;
        return atual->grava("DownloadMFD", nome, memoriaFita(atual->m_bema.serie, d, dentro)) ? 1 : -8;
    }
    // The MFD's Ato COTEPE file (file type 1) of dates ("D", "dd/mm/yyyy") or COO numbers ("C"),
    // read from the printer (no source file).
    static int ArquivoMFDPath(const char *origem, const char *nome, const char *i, const char *f, const char *tipo,
                              const char *u, int arquivo, const char *, const char *, int)
    {
        const int r = antes("ArquivoMFDPath");
        if (r != 1)
            return r;
        atual->pedidos << QStringLiteral("ArquivoMFDPath %1 %2 %3 %4")
                              .arg(QLatin1String(tipo), QLatin1String(i), QLatin1String(f))
                              .arg(arquivo);
        const MemoriaFiscalFake::Dados d = atual->dados();
        const QByteArray t(tipo);
        const std::function<bool(int)> dentro = t == "D"   ? porDatas(i, f, QStringLiteral("dd/MM/yyyy"), d.movimento)
                                                : t == "C" ? porCOO(i, f)
                                                           : std::function<bool(int)>();
        if (origem || arquivo != 1 || !usuarioValido(u) || !dentro)
            return -2;
        const QByteArray &m = atual->m_bema.modelo;
        return atual->grava("ArquivoMFDPath", nome, atoCotepe(atual->m_bema.serie, m.left(15).trimmed(), m.mid(15).trimmed(), d, dentro))
                   ? 1
                   : -8;
    }
};

// InterfaceEpson: 0 is success; 1 a range it cannot read or a port it cannot open.
class InterfaceEpsonFalsa : public BibliotecaFalsa
{
public:
    InterfaceEpsonFalsa(FakeEpsonFiscal &imp, std::function<bool()> portaDoDriverAberta)
        : BibliotecaFalsa(imp, std::move(portaDoDriverAberta)), m_epson(imp)
    {
        atual = this;
        DriverKit::setFabricaBiblioteca([](const QString &caminho) {
            auto b = std::make_unique<DriverKit::BibliotecaEmProcesso>(caminho);
            b->Define("EPSON_Serial_Abrir_Porta", &Abre);
            b->Define("EPSON_Serial_Fechar_Porta", &Fecha);
            b->Define("EPSON_Config_Habilita_EAD", &Ead);
            b->Define("EPSON_Send_From_FileEXX", &Envia);
            b->Define("EPSON_Obter_Dados_MF_MFD", &Dados);
            b->Define("EPSON_Obter_Arquivos_Binarios", &Binarios);
            b->Define("EPSON_Obter_Arquivo_Binario_MF", &BinarioMF);
            b->Define("EPSON_Obter_Arquivo_Binario_MFD", &BinarioMFD);
            return std::unique_ptr<DriverKit::BibliotecaFabricante>(std::move(b));
        });
    }
    ~InterfaceEpsonFalsa() override { atual = nullptr; }

private:
    static inline InterfaceEpsonFalsa *atual = nullptr;
    FakeEpsonFiscal &m_epson;

    static int Abre(int velocidade, int porta)
    {
        if (atual->portaDoDriverAberta() || velocidade <= 0 || porta <= 0)
            return 1;
        atual->aberta = true;
        return 0;
    }
    static int Fecha()
    {
        atual->aberta = false;
        return 0;
    }
    static int Ead(int) { return atual->aberta ? 0 : 1; }
    // The commands go through the library only on its own port, which this counter does not use.
    static int Envia(const char *, char *, char *) { return 1; }
    static int antes(const char *funcao)
    {
        if (!atual->aberta)
            return 1;
        if (atual->funcaoQueFalha == funcao)
            return atual->codigoDaFalha;
        return 0;
    }
    static int BinarioMF(const char *nome)
    {
        if (const int r = antes("BinarioMF"))
            return r;
        atual->pedidos << QStringLiteral("BinarioMF");
        return atual->grava("BinarioMF", nome, memoriaFiscal(atual->m_epson.serie, atual->dados())) ? 0 : 1;
    }
    static int BinarioMFD(const char *nome)
    {
        if (const int r = antes("BinarioMFD"))
            return r;
        atual->pedidos << QStringLiteral("BinarioMFD");
        return atual->grava("BinarioMFD", nome, memoriaFita(atual->m_epson.serie, atual->dados(), [](int) { return true; }))
                   ? 0
                   : 1;
    }
    static int Binarios(const char *i, const char *f, int faixa, const char *, const char *mfd)
    {
        if (const int r = antes("Binarios"))
            return r;
        atual->pedidos << QStringLiteral("Binarios %1 %2 %3").arg(QLatin1String(i), QLatin1String(f)).arg(faixa);
        const MemoriaFiscalFake::Dados d = atual->dados();
        const auto dentro = faixa == 0 ? porDatas(i, f, QStringLiteral("ddMMyyyy"), d.movimento)
                            : faixa == 2 ? porCOO(i, f)
                                         : std::function<bool(int)>();
        if (!dentro)
            return 1;
        return atual->grava("Binarios", mfd, memoriaFita(atual->m_epson.serie, d, dentro)) ? 0 : 1;
    }
    // The Ato COTEPE file of the MFD (file kind 2) of dates ("ddmmyyyy") or COO numbers, into the
    // prefix + "_CTP.txt".
    static int Dados(const char *i, const char *f, int faixa, int mascara, int geracao, int tipo, const char *prefixo)
    {
        if (const int r = antes("Dados"))
            return r;
        atual->pedidos << QStringLiteral("Dados %1 %2 %3 %4 %5 %6")
                              .arg(QLatin1String(i), QLatin1String(f))
                              .arg(faixa)
                              .arg(mascara)
                              .arg(geracao)
                              .arg(tipo);
        const MemoriaFiscalFake::Dados d = atual->dados();
        const auto dentro = faixa == 0 ? porDatas(i, f, QStringLiteral("ddMMyyyy"), d.movimento)
                            : faixa == 2 ? porCOO(i, f)
                                         : std::function<bool(int)>();
        if (!dentro || geracao != 2 || tipo != 0)
            return 1;
        return atual->grava("Dados", QByteArray(prefixo) + "_CTP.txt",
                            atoCotepe(atual->m_epson.serie, "EPSON", atual->m_epson.subModelo, d, dentro))
                   ? 0
                   : 1;
    }
};

} // namespace

// The counter with the maker's printer and library; each fixture below names its maker.
class ArquivosMemoriaECF : public VendaECFTela
{
protected:
    template <class Fake, class Biblioteca>
    void liga(TVURiECFModelo modelo, void (*registra)(), const char *dinheiro, const char *cartao)
    {
        registra();
        auto fake = std::make_unique<Fake>();
        serie = fake->serie;
        Fake &f = *fake;
        imp = std::move(fake);
        imp->memoria().altera([](auto &d) { d.movimento = QDate::currentDate(); });
        ligaImpressoraFalsa(imp->pty(), modelo);
        if (HasFatalFailure())
            return;
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        paf.gDINHEIRO = QString::fromLatin1(dinheiro);
        paf.gCARTAO = QString::fromLatin1(cartao);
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
        lib = std::make_unique<Biblioteca>(f, [&ecf] { return ecf.Device().Ativo(); });
    }
    void TearDown() override
    {
        if (HasFailure() && imp)
            conversa(*imp);
        TFrmMenuFiscal::relogio() = nullptr;
        lib.reset();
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
        return prefixo + QString::fromLatin1(serie) + "_" + agora.toString("ddMMyyyy") + "_"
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

    // An MF or MFD download by its entry: the name, the box, the file as the library wrote it and
    // its signature in the TXT beside it; the driver holds the port again. The file's bytes.
    QByteArray confereDownload(const char *botao, const QString &tipo, const QString &pedido)
    {
        SCOPED_TRACE(botao);
        lib->pedidos.clear();
        const QString nome = pressionaNoMenu(botao);
        EXPECT_EQ(QFileInfo(nome).fileName(), nomeDoArquivo("", "." + tipo));
        const QString txt = nome.left(nome.size() - tipo.size()) + "TXT";
        EXPECT_EQ(textos(), QStringList{"Arquivo " + tipo + " " + nome + " e \r\nArquivo TXT " + txt
                                        + "\r\ngerado com sucesso!!!"});
        EXPECT_EQ(lib->pedidos, QStringList{pedido});
        const QByteArray binario = le(nome);
        EXPECT_FALSE(binario.isEmpty());
        EXPECT_EQ(binario, lib->gravados.value(nome));
        const QByteArray ead = le(txt);
        EXPECT_TRUE(ead.startsWith("EAD") && ead.endsWith("\r\n")) << ead.toStdString();
        QBuffer b;
        b.setData(binario);
        EXPECT_TRUE(b.open(QIODevice::ReadOnly));
        EXPECT_NO_THROW(EXPECT_TRUE(verificador().VerificarEAD(b, QString::fromLatin1(ead.trimmed()))));
        EXPECT_EQ(m.vuri->VURiECF1.Estado(), TVURiECFEstado::estLivre);
        return binario;
    }
    // "Arq. AC 17/04" with the range `faixa` sets: the name, the box, what the library wrote
    // (under `gerado` in the menu's folder, else under the menu's name) followed by one EAD line
    // of the installation's key, the printer's serial in E01. The file's bytes.
    QByteArray confereAtoCotepe(const std::function<void(QWidget *)> &faixa, const QString &pedido,
                                const QString &gerado = {})
    {
        lib->pedidos.clear();
        const QString nome = pressionaNoMenu("BtnArq1704", faixa);
        EXPECT_EQ(QFileInfo(nome).fileName(), nomeDoArquivo("MFD", ".TXT"));
        EXPECT_EQ(textos(), QStringList{"Arquivo " + nome + "\r\ngerado com sucesso!!!"});
        EXPECT_EQ(lib->pedidos, QStringList{pedido});
        const QByteArray arquivo = le(nome);
        const QByteArray escrito = lib->gravados.value(gerado.isEmpty() ? nome : QFileInfo(nome).path() + "/" + gerado);
        EXPECT_FALSE(escrito.isEmpty());
        EXPECT_TRUE(arquivo.startsWith(escrito));
        const QString resto = QString::fromLatin1(arquivo.mid(escrito.size()));
        EXPECT_TRUE(QRegularExpression("^EAD[0-9A-F]{256}(\\r\\n)?$").match(resto).hasMatch()) << resto.toStdString();
        EXPECT_NO_THROW(EXPECT_TRUE(verificador().VerificarEADArquivo(nome)));
        EXPECT_TRUE(arquivo.startsWith("E01" + serie.leftJustified(20, ' '))) << arquivo.left(60).toStdString();
        EXPECT_EQ(m.vuri->VURiECF1.Estado(), TVURiECFEstado::estLivre);
        return arquivo;
    }

    std::unique_ptr<ImpressoraFiscalFake> imp;
    std::unique_ptr<BibliotecaFalsa> lib;
    QByteArray serie, publica, privada;
    QDateTime agora = QDateTime(QDate::currentDate(), QTime(10, 0, 0));
};

class ArquivosMemoriaECFTest : public ArquivosMemoriaECF
{
protected:
    void SetUp() override
    {
        VendaECFTela::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        liga<FakeBematechFiscal, BemafiFalsa>(TVURiECFModelo::ecfBematech, &RegistrarDriverBematech, "Dinheiro",
                                              "Cartao");
    }
};

class ArquivosMemoriaEpsonTest : public ArquivosMemoriaECF
{
protected:
    void SetUp() override
    {
        VendaECFTela::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        liga<FakeEpsonFiscal, InterfaceEpsonFalsa>(TVURiECFModelo::ecfEpson, &RegistrarDriverEpson, "DINHEIRO",
                                                   "CARTAO");
    }
};

// "Arq. MF" and "Arq. MFD": the printer's whole memories downloaded into the names of the serial
// and the second, each with its signature file beside it, and the box names both files.
TEST_F(ArquivosMemoriaECFTest, TheMFAndMFDAreThePrintersWholeMemoriesEachSignedInItsTXT)
{
    const QList<int> coos = vendeDoisCupons();
    ASSERT_EQ(coos.size(), 2);
    confereDownload("BtnArqMF", "MF", "DownloadMF");
    // The whole MFD, every coupon of it, not a range of days.
    const QByteArray mfd = confereDownload("BtnArquivo", "MFD", "DownloadMFD 0  ");
    for (int coo : coos)
        EXPECT_TRUE(mfd.contains("CF " + QByteArray::number(coo).rightJustified(6, '0'))) << coo << "\n" << mfd.toStdString();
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
    {
        SCOPED_TRACE("the day");
        EXPECT_EQ(cooDosCupons(confereAtoCotepe({}, "ArquivoMFDPath D " + hoje + " " + hoje + " 1")), coos);
    }
    SCOPED_TRACE("the first coupon's COO");
    const auto faixa = [&](QWidget *w) {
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
    };
    EXPECT_EQ(cooDosCupons(confereAtoCotepe(faixa, "ArquivoMFDPath C " + primeiro + " " + primeiro + " 1")),
              QList<int>{coos[0]});
}

// The Epson printer by the same keys: its library's whole downloads, and its Ato COTEPE file of
// the day, written under the library's own name and copied into the menu's.
TEST_F(ArquivosMemoriaEpsonTest, TheMFMFDAndAC1704AreThePrintersInTheMenusNamesSigned)
{
    const QList<int> coos = vendeDoisCupons();
    ASSERT_EQ(coos.size(), 2);
    confereDownload("BtnArqMF", "MF", "BinarioMF");
    const QByteArray mfd = confereDownload("BtnArquivo", "MFD", "BinarioMFD");
    for (int coo : coos)
        EXPECT_TRUE(mfd.contains("CF " + QByteArray::number(coo).rightJustified(6, '0'))) << coo;
    const QString hoje = QDate::currentDate().toString("ddMMyyyy");
    EXPECT_EQ(cooDosCupons(confereAtoCotepe({}, "Dados " + hoje + " " + hoje + " 0 0 2 0", "VURi_CTP.txt")), coos);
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
        lib->funcaoQueFalha = c.funcao;
        lib->codigoDaFalha = c.codigo;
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
