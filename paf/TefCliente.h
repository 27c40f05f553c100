#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The pieces of the TEF file exchange that do not depend on the working state: the line format
// of requests and answers, file names matched without regard to case (the manager's side was
// written for a file system that ignores it), the clock of every pause, and the start of the
// manager program. The exchange itself is made of methods of TFuncoesPAF (FuncoesPAFTEF.cpp).
namespace Tef {

// One line "NNN-NNN = value": field number in characters 1 to 3, sequence in 5 to 7, value from
// character 11. campo is -1 when the first three characters are not a number.
struct Linha
{
    int campo = -1;
    QString sequencia;
    QString valor;
    QString texto;   // the whole line, as read
};
Linha analisaLinha(const QString &linha);
// "000-000 = ATV": the field and sequence as written, " = " and the value.
QString monta(const QString &campoSequencia, const QString &valor);
// The largest TEF file read (a request, answer or saved copy is a few kilobytes).
constexpr qint64 kMaxArquivoTEF = 256 * 1024;
// Windows-1252, CR LF after every line (the last one included).
QByteArray codifica(const QStringList &linhas);
// Lines of a file in Windows-1252 (CR LF or LF); a last empty line is dropped.
QStringList decodifica(const QByteArray &bytes);

// A folder path ending with '/': backslashes become '/', a drive letter is dropped ("C:\Tef\"
// is "/Tef/"), a relative path is taken beside the program.
QString normalizaPasta(const QString &pasta);
// The sub-folder `nome` of `pasta` as it exists on disk whatever its case, or pasta + nome + '/'
// when none exists.
QString subPasta(const QString &pasta, const QString &nome);
// The path of the file `nome` in `pasta` whatever its case; empty when there is none.
QString acha(const QString &pasta, const QString &nome);
inline bool existe(const QString &pasta, const QString &nome) { return !acha(pasta, nome).isEmpty(); }
// Removes every file of `pasta` named `nome` whatever its case; errors are ignored.
void remove(const QString &pasta, const QString &nome);
// Splits a path into its folder (with '/') and its name.
QString pastaDe(const QString &caminho);
QString nomeDe(const QString &caminho);

// Writes the bytes to `nome` in `pasta` (created or overwritten). Raises EInOutError.
void grava(const QString &pasta, const QString &nome, const QByteArray &bytes);
// Moves `origem` to `destino` in the same folder, never over an existing file of that name in
// any case: false (and the source left) when one is there.
bool moveSemSubstituir(const QString &pasta, const QString &origem, const QString &destino);

// Time of day and pauses of the exchange. The pauses block the caller's thread: nothing here
// runs the event loop. Tests install a clock of their own.
class Relogio
{
public:
    virtual ~Relogio() = default;
    virtual QDateTime agora();
    virtual void pausa(int ms);
};
Relogio &relogioPadrao();

// Starts the program at `caminho` (no shell, no arguments) when it is an existing regular file
// that this user may execute; every attempt is logged. False with the reason otherwise.
bool iniciaPrograma(const QString &caminho, QString *motivo);

} // namespace Tef

// The fiscal-printer operations that the TEF receipt and the cancellation need. The fiscal
// printer wrappers fill it; unfilled, the fiscal-printer receipt reports that the printer is
// not available.
struct TefImpressoraFiscal
{
    std::function<bool()> VerificaImpressoraLigada;
    std::function<bool()> EmRelatorioGerencial;   // the printer's state is the management report
    std::function<bool(int pTipoRel, const QString &pFormaPag, const QString &pCOO, double pValor)> AbreCupomNaoFiscalECF;
    std::function<bool(const QString &pSigla, int pTipo)> GravaDadosDocECF;
    std::function<bool(int pTipoRel, const QString &pTexto)> ImprimeLinhaDocNaoFiscalECF;
    std::function<bool()> FechaCupomNaoFiscalECF;
    std::function<void(int pTipoDoc)> FechaRelatorioGerencial;

    bool disponivel() const
    {
        return VerificaImpressoraLigada && EmRelatorioGerencial && AbreCupomNaoFiscalECF && GravaDadosDocECF
               && ImprimeLinhaDocNaoFiscalECF && FechaCupomNaoFiscalECF;
    }
};

// The receipt printer of the TEF receipt: one raw job. Every failure raises.
class TefSaidaCupom
{
public:
    virtual ~TefSaidaCupom() = default;
    virtual void OpenDoc(const QString &titulo) = 0;
    virtual void SendData(const QString &texto) = 0;
    virtual void CloseDoc() = 0;
};
// The raw spooler printer named in cupom.ini (the simulated printer when it names none).
std::unique_ptr<TefSaidaCupom> TefImpressoraCupomPadrao();
