#pragma once
#include "platform/Exception.h"
#include "platform/SerialPort.h"
#include "platform/TcpSocket.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>

// Kinds of channel, deduced from the port string.
enum class TVURiDeviceType { dtFile, dtSerial, dtParallel, dtTCP, dtRawPrinter, dtHook };
enum class TVURiSerialParity { pNone, pOdd, pEven, pMark, pSpace };
enum class TVURiSerialStop { s1, s1eMeio, s2 };
enum class TVURiHandShake { hsNenhum, hsXON_XOFF, hsRTS_CTS, hsDTR_DSR };

// Shared with the fiscal-printer component and its drivers.
enum class TVURiECFEstado {
    estNaoInicializada, estDesconhecido, estLivre, estVenda, estPagamento, estRelatorio, estBloqueada,
    estRequerZ, estRequerX, estNaoFiscal
};
enum class TVURiECFTipoDocumento {
    docRZ, docLX, docCF, docCFBP, docCupomAdicional, docCFCancelamento, docCCD, docAdicionalCCD, docSegViaCCD,
    docReimpressaoCCD, docEstornoCCD, docCNF, docCNFCancelamento, docSangria, docSuprimento, docEstornoPagto,
    docRG, docLMF, docTodos, docNenhum
};
enum class TVURiECFFinalizaArqMFD { finMF, finMFD, finTDM, finRZ, finRFD, finNFP, finNFPTDM, finSintegra, finSPED };
enum class TVURiECFTipoContador { tpcCOO, tpcCRZ };
enum class TVURiECFTipoDownloadMFD { tdmfdTotal, tdmfdData, tdmfdCOO };
enum class TVURiAlinhamento { alDireita, alEsquerda, alCentro };
enum class TVURiECFCHQEstado { chqIdle, chqPosicione, chqImprimindo, chqFimImpressao, chqRetire, chqAutenticacao };

// Barcode settings of the receipt printer and of the fiscal-printer component.
struct TVURiECFConfigBarras
{
    bool MostrarCodigo = false; // print the human-readable text
    int Altura = 0;             // bar height
    int LarguraLinha = 0;       // module width
    int Margem = 0;
    void Assign(const TVURiECFConfigBarras &o) { *this = o; }
};

// Errors of the channel itself (port rules, settings). Errors of the line below (port not found,
// time-outs) come as EDeviceError / EDeviceTimeout.
class EVURiDeviceException : public Exception
{
public:
    using Exception::Exception;
};

using TVURiDeviceHookEnviaString = std::function<void(const QByteArray &cmd)>;
using TVURiDeviceHookLeString = std::function<void(int NumBytes, int ATimeOut, QByteArray &Retorno)>;

// The one byte channel to a device: serial port, parallel port, TCP socket, spooler printer in raw
// mode, plain file, or a pair of callbacks, chosen by the port string. Protocols (receipt printer,
// fiscal printers, scales) talk through it and never touch a file descriptor.
//
// Linux: the Windows port names COMn and LPTn reach a device only through the [PORTAS] map of
// portas.ini (PortNames); waits block with bounded time-outs and never run an event loop.
class TVURiDevice
{
public:
    TVURiDevice();
    ~TVURiDevice();
    TVURiDevice(const TVURiDevice &) = delete;
    TVURiDevice &operator=(const TVURiDevice &) = delete;

    void SetDefaultValues();
    void Assign(const TVURiDevice &other);

    const QString &Porta() const { return fsPorta; }
    void setPorta(const QString &value);
    TVURiDeviceType DeviceType() const { return fsDeviceType; }
    void setDeviceType(TVURiDeviceType value);
    static TVURiDeviceType DeduzirTipoPorta(const QString &porta);

    bool IsSerialPort() const { return fsDeviceType == TVURiDeviceType::dtSerial; }
    bool IsParallelPort() const { return fsDeviceType == TVURiDeviceType::dtParallel; }
    bool IsTCPPort() const { return fsDeviceType == TVURiDeviceType::dtTCP; }
    bool IsRawPort() const { return fsDeviceType == TVURiDeviceType::dtRawPrinter; }
    bool IsTXTFilePort() const { return fsDeviceType == TVURiDeviceType::dtFile; }
    bool IsDLLPort() const { return fsDeviceType == TVURiDeviceType::dtHook; }

    int Baud() const { return fsBaud; }
    void setBaud(int value);
    int Data() const { return fsData; }
    void setData(int value);
    TVURiSerialParity Parity() const;
    void setParity(TVURiSerialParity value);
    TVURiSerialStop Stop() const;
    void setStop(TVURiSerialStop value);
    TVURiHandShake HandShake() const { return fsHandShake; }
    void setHandShake(TVURiHandShake value);
    bool HardFlow() const { return fsHardFlow; }
    void setHardFlow(bool value);
    bool SoftFlow() const { return fsSoftFlow; }
    void setSoftFlow(bool value);
    int MaxBandwidth() const;
    void setMaxBandwidth(int value);
    int SendBytesCount() const { return fsSendBytesCount; }
    void setSendBytesCount(int value) { fsSendBytesCount = value < 0 ? 0 : value; }
    int SendBytesInterval() const { return fsSendBytesInterval; }
    void setSendBytesInterval(int value) { fsSendBytesInterval = value < 0 ? 0 : value; }
    // Kept for the stored settings; a wait never processes user-interface messages.
    bool ProcessMessages() const { return fProcessMessages; }
    void setProcessMessages(bool value) { fProcessMessages = value; }
    int TimeOut() const { return fsTimeOut; }
    void setTimeOut(int seconds);

    QString ParamsString() const { return DeviceToString(true); }
    void setParamsString(const QString &value);
    QString DeviceToString(bool OnlyException) const;

    bool Ativo() const { return fsAtivo; }
    void setAtivo(bool value);
    void Ativar();
    void Desativar();

    void EnviaString(const QByteArray &AString);
    void EnviaByte(quint8 b) { EnviaString(QByteArray(1, char(b))); }
    QByteArray LeString(int ATimeOut = 0, int NumBytes = 0, const QByteArray &Terminador = {});
    quint8 LeByte(int ATimeOut = 0);
    void Limpar();
    int BytesParaLer();
    bool EmLinha(int ATimeOut = 1);
    static void AcharPortasSeriais(QStringList &AStringList, int UltimaPorta = 64);
    void ImprimePos(int Linha, int Coluna, const QByteArray &AString);
    void Eject();

    // Puts a transport of the caller (a scripted double in tests) in place of the serial port or
    // socket of a serial or TCP port; nullptr returns to the real ones. Not owned.
    void setTransporte(DeviceTransport *transporte) { m_override = transporte; }

    SerialPort &Serial() { return m_serial; }
    TcpSocket &Socket() { return m_socket; }
    // Print head position used by ImprimePos (X = line, Y = column).
    QPoint PosImp;

    TVURiDeviceHookEnviaString HookEnviaString;
    TVURiDeviceHookLeString HookLeString;

    // Resolved targets of the current port (for messages and tests).
    QString TCPIP() const { return fTCPIP; }
    QString TCPPort() const { return fTCPPort; }
    // The file (or parallel device) path a dtFile / dtParallel port writes to.
    QString NomeArquivo() const;
    // The spooler queue a dtRawPrinter port prints on; raises when it does not exist.
    QString AcharImpressora() const;

private:
    void ConfigurarSerial();
    void ParseTCP();
    void EnviaArquivo(const QByteArray &data, bool append);
    DeviceTransport *Transporte();

    bool fsHardFlow = false;
    bool fsSoftFlow = false;
    char fsParity = 'N';
    int fsData = 8;
    int fsBaud = 9600;
    int fsStop = 0;
    QString fsPorta;
    TVURiDeviceType fsDeviceType = TVURiDeviceType::dtFile;
    int fsTimeOut = 3;
    bool fsAtivo = false;
    TVURiHandShake fsHandShake = TVURiHandShake::hsNenhum;
    int fsSendBytesCount = 0;
    int fsSendBytesInterval = 0;
    bool fProcessMessages = true;
    QString fTCPIP;
    QString fTCPPort;
    SerialPort m_serial;
    TcpSocket m_socket;
    DeviceTransport *m_override = nullptr;
};
