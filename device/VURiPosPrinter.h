/*
 * Declares a receipt printer built from three cooperating parts: a device channel, a tag processor
 * and a replaceable dialect object that supplies the command bytes. Text enters through the line
 * buffer or the print methods as QString, while finished commands and device replies travel as
 * QByteArray. The printer owns the dialect, and the dialect keeps a plain pointer back to it.
 * Settings are mostly public fields, so assigning one sends nothing by itself. Font style,
 * alignment and initialisation state are kept in the printer, not in the dialect.
 */
#pragma once
#include "platform/Exception.h"
#include "device/VURiDevice.h"
#include "device/VURiEscPosPaginaCodigo.h"
#include "device/VURiTagProcessor.h"

#include <QFlags>
#include <QStringList>
#include <functional>
#include <memory>

enum class TVURiPosPrinterModelo { ppTexto, ppEscPosEpson, ppEscBematech, ppEscDaruma, ppEscElgin, ppEscDiebold };

// Each value is a separate bit, so styles can be combined: ftCondensado with ftNegrito gives 0x02
// + 0x08 = 0x0A. ftNormal has its own bit too, so an empty set and ftNormal are different values.
enum class TVURiPosTipoFonte : unsigned {
    ftNormal = 0x01, ftCondensado = 0x02, ftExpandido = 0x04, ftNegrito = 0x08,
    ftSublinhado = 0x10, ftInvertido = 0x20, ftItalico = 0x40, ftFonteB = 0x80
};
Q_DECLARE_FLAGS(TVURiPosFonteStatus, TVURiPosTipoFonte)
Q_DECLARE_OPERATORS_FOR_FLAGS(TVURiPosFonteStatus)

enum class TVURiPosTipoAlinhamento { alEsquerda, alCentro, alDireita };

// One bit per condition, because several can hold at once: stPoucoPapel with stTampaAberta is 0x04
// + 0x80 = 0x84. A new condition needs an unused bit.
enum class TVURiPosTipoStatus : unsigned {
    stErro = 0x01, stNaoSerial = 0x02, stPoucoPapel = 0x04, stSemPapel = 0x08,
    stGavetaAberta = 0x10, stImprimindo = 0x20, stOffLine = 0x40, stTampaAberta = 0x80
};
Q_DECLARE_FLAGS(TVURiPosStatus, TVURiPosTipoStatus)
Q_DECLARE_OPERATORS_FOR_FLAGS(TVURiPosStatus)

class EPosPrinterException : public Exception
{
public:
    using Exception::Exception;
};

// The setters clamp instead of rejecting, so the fields stay in range and callers get no error for
// a bad value.
class TVURiConfigQRCode
{
public:
    int Tipo() const { return m_tipo; }
    // Keeps 1 or 2: passing 0 stores 1 and passing 7 stores 2.
    void setTipo(int v) { m_tipo = v < 1 ? 1 : v > 2 ? 2 : v; }
    int LarguraModulo() const { return m_largura; }
    // Keeps 1 to 16, so 20 is stored as 16.
    void setLarguraModulo(int v) { m_largura = v < 1 ? 1 : v > 16 ? 16 : v; }
    int ErrorLevel() const { return m_error; }
    // Unlike the other two settings, this one accepts zero; the range is 0 to 3.
    void setErrorLevel(int v) { m_error = v < 0 ? 0 : v > 3 ? 3 : v; }

private:
    int m_tipo = 2;
    int m_largura = 4;
    int m_error = 0;
};

struct TVURiConfigLogo
{
    // These are unsigned bytes with no setter to clamp them: an int of 256 assigned here wraps to
    // 0.
    quint8 KeyCode1 = 32;
    quint8 KeyCode2 = 32;
    quint8 FatorX = 1;
    quint8 FatorY = 1;
    bool IgnorarLogo = false;
};

// Pulse of the cash-drawer kick: times are one byte each on the wire (0..255).
struct TVURiConfigGaveta
{
    // Check the range before assigning, since a larger int is reduced modulo 256: 300 would become
    // 44.
    quint8 TempoON = 50;
    quint8 TempoOFF = 200;
    bool SinalInvertido = false;
};

struct TVURiPosRazaoColunaFonte
{
    double Condensada = 0.75;
    double Expandida = 2.0;
};

// Command table of a dialect (empty in the plain-text base).
struct TVURiPosComandos
{
    // An entry that is never assigned is an empty array, and appending it adds no bytes. When a
    // command contains a zero byte, build the array with an explicit length, because construction
    // from a plain C string stops at the first zero.
    QByteArray Beep, AlinhadoCentro, AlinhadoDireita, AlinhadoEsquerda, CorteParcial, DesligaInvertido,
        EspacoEntreLinhasPadrao, LigaInvertido, FonteNormal, LigaCondensado, CorteTotal, EspacoEntreLinhas,
        LigaExpandido, DesligaCondensado, DesligaExpandido, DesligaItalico, DesligaNegrito, DesligaSublinhado,
        FonteA, FonteB, LigaItalico, LigaNegrito, LigaSublinhado, Zera;
};

class TVURiPosPrinter;

// Plain-text base of the printer dialects (ppTexto): no commands, so known tags just disappear.
class TVURiPosPrinterClass
{
public:
    explicit TVURiPosPrinterClass(TVURiPosPrinter *owner);
    // Must stay virtual: the printer holds dialects through a base-class unique_ptr and deletes
    // them through that type.
    virtual ~TVURiPosPrinterClass();

    virtual QByteArray TraduzirTagBloco(const QByteArray &ATag, const QByteArray &ConteudoBloco);
    virtual QByteArray ComandoCodBarras(const QByteArray &ATag, const QByteArray &ACodigo);
    virtual QByteArray ComandoQrCode(const QByteArray &ACodigo);
    virtual QByteArray ComandoEspacoEntreLinhas(quint8 Espacos);
    virtual QByteArray ComandoPaginaCodigo(TVURiPosPaginaCodigo APagCodigo);
    virtual QByteArray ComandoLogo();
    // Default arguments are chosen by the static type of the call, so an override should repeat
    // the same default of 1.
    virtual QByteArray ComandoGaveta(int NumGaveta = 1);
    virtual QByteArray ComandoInicializa();
    virtual QByteArray ComandoPuloLinhas(int NLinhas);
    virtual QByteArray ComandoFonte(TVURiPosTipoFonte TipoFonte, bool Ligar);
    // The result goes into the caller's set rather than a return value, so the caller decides what
    // it contains beforehand.
    virtual void LerStatus(TVURiPosStatus &AStatus);
    virtual QString LerInfo();

    TVURiPosComandos Cmd;
    TVURiPosRazaoColunaFonte RazaoColunaFonte;
    QStringList TagsNaoSuportadas;
    const QString &ModeloStr() const { return fpModeloStr; }

protected:
    QString fpModeloStr = QStringLiteral("Texto");
    // Not owned; the printer has to outlive its dialect.
    TVURiPosPrinter *fpPosPrinter;
};

// Lines waiting to be printed; every change lets the printer check its LinhasBuffer limit.
class TVURiPosBuffer
{
public:
    // The callback must not be empty, because the methods that add lines call it without testing,
    // and an empty std::function throws.
    explicit TVURiPosBuffer(std::function<void()> changed) : m_changed(std::move(changed)) {}
    void Add(const QString &line) { m_lines << line; m_changed(); }
    // The index must lie between 0 and Count(); Count() itself appends.
    void Insert(int i, const QString &line) { m_lines.insert(i, line); m_changed(); }
    // Calls back once for the whole list, after it is stored. With 2 lines waiting and 3 added,
    // the callback sees a count of 5 and never 3 or 4, so a limit check cannot rely on equality.
    void AddStrings(const QStringList &lines) { m_lines << lines; m_changed(); }
    // Does not call back, so the callback itself can empty the buffer without triggering another
    // round.
    void Clear() { m_lines.clear(); }
    int Count() const { return int(m_lines.size()); }
    // Refers to the live list; take a copy before doing anything that may add or clear lines.
    const QStringList &Lines() const { return m_lines; }
    TVURiPosBuffer &operator<<(const QString &line) { Add(line); return *this; }

private:
    QStringList m_lines;
    std::function<void()> m_changed;
};

// A receipt printer driven by text in the tag language: converts the text to the printer's code
// page, replaces every tag by the dialect's bytes, sends the initialisation once per activation and
// writes the result to its device channel. Text from outside must pass through escapeTagText().
class TVURiPosPrinter
{
public:
    TVURiPosPrinter();
    ~TVURiPosPrinter();
    // A copy would share neither the dialect nor its back pointer correctly. Declaring these also
    // suppresses moves, so the object keeps its address.
    TVURiPosPrinter(const TVURiPosPrinter &) = delete;
    TVURiPosPrinter &operator=(const TVURiPosPrinter &) = delete;

    TVURiPosPrinterModelo Modelo() const { return FModelo; }
    void setModelo(TVURiPosPrinterModelo value);
    QString Porta() const { return FDevice.Porta(); }
    void setPorta(const QString &value) { FDevice.setPorta(value); }
    TVURiPosPaginaCodigo PaginaDeCodigo = TVURiPosPaginaCodigo::pc850;
    int ColunasFonteNormal = 48;
    quint8 EspacoEntreLinhas = 0;
    TVURiECFConfigBarras ConfigBarras;
    TVURiConfigQRCode ConfigQRCode;
    TVURiConfigLogo ConfigLogo;
    TVURiConfigGaveta ConfigGaveta;
    int LinhasEntreCupons = 0;
    bool CortaPapel = true;
    bool TraduzirTags() const { return FTagProcessor.TraduzirTags; }
    void setTraduzirTags(bool v) { FTagProcessor.TraduzirTags = v; }
    bool IgnorarTags() const { return FTagProcessor.IgnorarTags; }
    void setIgnorarTags(bool v) { FTagProcessor.IgnorarTags = v; }
    int LinhasBuffer = 0;
    bool ControlePorta = false;
    QString ArqLOG;
    // The bool is passed by reference so that a handler can answer its caller.
    std::function<void(const QString &ALogLine, bool &Tratado)> OnGravarLog;
    std::function<void(const QByteArray &ALinha, bool &Tratado)> OnEnviarStringDevice;

    TVURiPosBuffer &Buffer() { return FBuffer; }
    bool Ativo() const { return FDevice.Ativo(); }
    void setAtivo(bool value) { FDevice.setAtivo(value); }
    TVURiDevice &Device() { return FDevice; }
    int Colunas() const;
    int ColunasFonteCondensada() const;
    int ColunasFonteExpandida() const;
    // The reference belongs to the current dialect and dies with it, so do not keep it across a
    // replacement of that object.
    const QStringList &TagsNaoSuportadas() const { return FPosPrinterClass->TagsNaoSuportadas; }
    TVURiPosFonteStatus FonteStatus() const { return FFonteStatus; }
    TVURiPosTipoAlinhamento Alinhamento() const { return FTipoAlinhamento; }
    bool Inicializada() const { return FInicializada; }
    TVURiPosPrinterClass &PosPrinterClass() { return *FPosPrinterClass; }
    TVURiTagProcessor &TagProcessor() { return FTagProcessor; }

    void Ativar();
    void Desativar();
    void Imprimir(const QString &AString = QString(), bool PulaLinha = false, bool DecodificarTags = true,
                  bool CodificarPagina = true, int Copias = 1);
    void ImprimirLinha(const QString &AString);
    void ImprimirCmd(const QByteArray &AString);
    void Zerar();
    void Inicializar();
    void AbrirGaveta();
    void CortarPapel(bool Parcial = false);
    void PularLinhas(int NumLinhas = 0);
    TVURiPosStatus LerStatusImpressora();
    QString LerInfoImpressora();
    QByteArray TxRx(const QByteArray &ACmd, quint8 BytesToRead = 1, int ATimeOut = 500, bool WaitForTerminator = false);
    void RetornarTags(QStringList &AStringList, bool IncluiAjuda = true) const;
    void ImprimirTags();
    // Log lines are a trace of bytes: control bytes as [ESC], [LF]...; nothing else goes into them.
    void GravarLog(const QByteArray &AString, bool Traduz = false, bool AdicionaTempo = false);

    // Milliseconds AbrirGaveta and CortarPapel wait for the mechanism (tests shorten it).
    int EsperaMecanismo = 500;

    static QByteArray TraduzirParaLog(const QByteArray &bytes);

private:
    void RegistrarTags();
    void TraduzirTag(const QByteArray &ATag, QByteArray &TagTraduzida);
    void TraduzirTagBloco(const QByteArray &ATag, const QByteArray &ConteudoBloco, QByteArray &BlocoTraduzido);
    void EnviarStringDevice(const QByteArray &AString);
    void VerificarBuffer();
    QByteArray PrepararCodBarras(const QByteArray &ATag, const QByteArray &ACodigo) const;
    void LigarEstilo(TVURiPosTipoFonte f, bool on);

    TVURiPosPrinterModelo FModelo = TVURiPosPrinterModelo::ppTexto;
    TVURiDevice FDevice;
    TVURiTagProcessor FTagProcessor;
    // Members are destroyed in reverse order, so the buffer goes first and then the dialect, while
    // the tag processor and device still exist.
    std::unique_ptr<TVURiPosPrinterClass> FPosPrinterClass;
    TVURiPosBuffer FBuffer;
    TVURiPosTipoAlinhamento FTipoAlinhamento = TVURiPosTipoAlinhamento::alEsquerda;
    TVURiPosFonteStatus FFonteStatus;
    bool FInicializada = false;
    bool FImprimindoBuffer = false;
};

QString modeloToStr(TVURiPosPrinterModelo m);
