#pragma once
// The two pump-controller libraries as one interface each, and the pure readers of their
// answers. A library is bound with dlopen of a configured absolute path, one handle per vendor
// (RTLD_LOCAL: both export AlteraPreco with different signatures); every call runs on the
// binding's own worker thread and is waited for at most a bounded time, so a library that hangs
// blocks the screen for that time only.
#include "platform/Exception.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

// A controller library missing, unbound, hung or failing a call.
class EConcentrador : public Exception
{
public:
    using Exception::Exception;
};

// --- answers read by position ---------------------------------------------------------------

// One dispense record of the COMPANYTEC library (layout A, or B read by LeAbastecimentoFid2).
struct RegistroCBC
{
    bool Valido = false;   // byte 0 not 0: the call returned a dispense
    double Valor = 0, Litros = 0, Preco = 0, Encerrante = 0;
    QString Bico, Data, Hora;
    QString Erro;   // a record out of the controller's format: why it was refused (Valido false)
};
// Litres beyond which a totaliser is no controller's (its thousandths must stay exact).
constexpr double kEncerranteMaximo = 1e12;
// Decimal places beyond which a totaliser answer is out of the controller's format.
constexpr int kCasasEncerranteMaximas = 9;
constexpr int kTamanhoRegistroA = 136, kTamanhoRegistroB = 168;
RegistroCBC LeRegistroCBC(const QByteArray &registro, bool fid2);

// 10 raised to the number of digits after the decimal separator of Valor: the last '.' or ','
// is the decimal one, earlier ones group thousands. 1 without a separator; EConcentrador beyond
// kCasasEncerranteMaximas places.
int RetornaCasasDecimais(const QString &Valor);
// The totaliser in the length-prefixed answer of LeSTEncerrante; 0 for " FALHA " or no answer;
// EConcentrador for an answer out of the controller's format.
double ValorEncerranteCBC(const QByteArray &resposta);

// A dispense of the ControlTech library's GetAbastecimento (91 characters).
struct AbastecimentoSPI
{
    bool Pronto = false;    // 'o' at position 1
    bool NaoLido = false;   // 'A' at position 6: kept in the controller
    int Registro = 0;       // positions 7-10; -1 when not a number
    double Preco = 0, Litros = 0, Valor = 0, Encerrante = 0;
    QDateTime Momento;      // invalid when the positions do not form a date and time
};
// Raises EConvertError on a numeric field that is not a number.
AbastecimentoSPI LeAbastecimentoSPI(const QString &resposta);
// The nozzles of one GetConfig answer (the pairs other than "00"); none when Ignorar and the
// position is marked 'U'.
QList<int> BicosDaConfig(const QString &resposta, bool Ignorar);

// --- number texts -------------------------------------------------------------------------------
// "05" for 5, "12" for 12.
QString FormataNumBico(int n);
// A nozzle text as the nozzle table holds it: "5" and " 5" become "05"; anything else trimmed.
QString NormalizaBico(const QString &bico);
QString FormataNumeroZeros(int Largura, int Decimais, double x);
QString FormataCasasDecimais(int Decimais, double x);

// --- the libraries ------------------------------------------------------------------------------
class ICompanytec
{
public:
    virtual ~ICompanytec() = default;
    virtual bool InicializaSerial(int porta) = 0;
    virtual bool InicializaSocket(const QString &ip) = 0;
    virtual bool Comunica() = 0;
    virtual bool SocketOpen() = 0;
    // The dispense record (kTamanhoRegistroA or B bytes).
    virtual QByteArray LeAbastecimento() = 0;
    virtual QByteArray LeAbastecimentoFid2() = 0;
    // The 256-byte length-prefixed answer.
    virtual QByteArray LeSTEncerrante(const QString &bico) = 0;
    virtual void AlteraPreco(const QString &bico, double preco, int casas) = 0;
    virtual void FechaSerial() = 0;
    virtual void FechaSocket() = 0;
};

class IControlTech
{
public:
    virtual ~IControlTech() = default;
    virtual int InicializaCom(int serial, const QString &host, int ip) = 0;
    virtual int StatusCom() = 0;
    virtual int GetTensoes(QString &buffer) = 0;
    virtual void SetLog(int nivel) = 0;
    virtual int CommBusy() = 0;
    virtual int GetConfig(int posicao, int subPosicao, QString &buffer) = 0;
    virtual int GetStatusBico(int bico, QString &buffer) = 0;
    virtual int GetDisplay(int bico, QString &buffer) = 0;
    virtual int GetAbastecimento(QString &buffer) = 0;
    virtual void ApagaAbastecimento(int registro) = 0;
    virtual int AutorizaAbastecimento(int bico) = 0;
    virtual int AlteraPreco(int bico, const QString &preco) = 0;
    virtual void FinalizaCom() = 0;
};

// Binds the library at an absolute path; raises EConcentrador ("controller unavailable") when
// the path is empty or relative, the file cannot be loaded or a function is missing. Each call
// waits at most limiteMs for the library.
std::unique_ptr<ICompanytec> CarregaCompanytec(const QString &caminho, int limiteMs = 1500);
std::unique_ptr<IControlTech> CarregaControlTech(const QString &caminho, int limiteMs = 1500);

// The configured paths (config.ini, section POSTO: COMPANYTEC, CONTROLTECH).
QString CaminhoCompanytec();
QString CaminhoControlTech();
