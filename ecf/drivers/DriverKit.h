#pragma once
#include "ecf/VURiECFClass.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

// What every model driver needs and no driver should write again: fixed-width fields, 1-based
// cutting of answers, checksums, sequence numbers, the one-byte acknowledgement loop, code ->
// message tables, the activation frame and the bridge to a maker's native library.
// Pure functions over bytes unless they take the driver.
namespace DriverKit {

// --- fields ----------------------------------------------------------------------------------

// Cut to n bytes or filled with blanks on the right.
QByteArray Direita(const QByteArray &texto, int n);
// Cut to n bytes (the first ones) or filled with `fill` on the left.
QByteArray Esquerda(const QByteArray &texto, int n, char fill = ' ');
// A non-negative integer zero-padded to `digitos`; a longer number keeps its last digits
// (a field never grows), a negative one is written as its absolute value.
QByteArray Zeros(qint64 valor, int digitos);
// |valor| x 10^casas rounded to the nearest integer (a tie to the even neighbour), zero-padded.
QByteArray Numero(double valor, int casas, int digitos);
// The same, truncated toward zero.
QByteArray NumeroTruncado(double valor, int casas, int digitos);
// A decimal text with an explicit separator, never the process locale: (1234.5, 2, ',') -> "1234,50".
QByteArray Decimal(double valor, int casas, char separador);
// Only ASCII letters and digits.
QByteArray SoAlfanumericos(const QByteArray &texto);
// Only the digits.
QByteArray SoDigitos(const QByteArray &texto);

// Whether the command begins with one of the prefixes (a driver's reads, told by their codes).
bool ComecaCom(const QByteArray &comando, std::initializer_list<const char *> prefixos);

// --- answers ---------------------------------------------------------------------------------

// The byte at index i (0-based), `padrao` past the end.
inline char Byte(const QByteArray &b, qsizetype i, char padrao = '\0')
{
    return i >= 0 && i < b.size() ? b.at(i) : padrao;
}
// n bytes from position pos (1-based); out-of-range parts are simply absent, never an error.
QByteArray Copia(const QByteArray &texto, int pos, int n);
// Digits read as an integer; `padrao` when the trimmed text is empty or not all digits.
qint64 Inteiro(const QByteArray &digitos, qint64 padrao = 0);
// Digits read as an integer divided by 10^casas; 0 when not a number.
double Valor(const QByteArray &digitos, int casas);
// Packed BCD: each byte two decimal digits, high nibble first.
QByteArray BCDParaDigitos(const QByteArray &bcd);
// "ddmmyy" / "ddmmyyyy" (+ "hhnnss") to a date-time; null when the date is zeros or invalid.
QDateTime DataHora(const QByteArray &ddmmaa, const QByteArray &hhnnss = {});

// --- checksums -------------------------------------------------------------------------------

quint32 SomaBytes(const QByteArray &b);        // plain sum of the unsigned bytes
quint16 Soma16(const QByteArray &b);           // the same modulo 65536
quint8 SomaXor(const QByteArray &b);           // XOR of every byte
QByteArray Hex4(quint16 v);                    // four upper-case hexadecimal digits

// --- sequence numbers ------------------------------------------------------------------------

// A counter running min..max and starting again at min after max.
class Sequencia
{
public:
    Sequencia(int minimo, int maximo, int inicial) : m_min(minimo), m_max(maximo), m_atual(inicial) {}
    int Atual() const { return m_atual; }
    int Proximo()
    {
        m_atual = (m_atual < m_min || m_atual >= m_max) ? m_min : m_atual + 1;
        return m_atual;
    }

private:
    int m_min, m_max, m_atual;
};

// --- message tables --------------------------------------------------------------------------

struct CodigoTexto
{
    int codigo;
    const char *texto; // UTF-8
};

// A printer's codes and their messages. A code that is not in the table has no text; the drivers
// treat such a code as an error of its own ("código N"), never as success.
class TabelaErros
{
public:
    TabelaErros(std::initializer_list<CodigoTexto> itens);
    // Empty when the code is not listed.
    QString Texto(int codigo) const;
    bool Contem(int codigo) const;
    int Tamanho() const { return int(m_itens.size()); }
    const std::vector<CodigoTexto> &Itens() const { return m_itens; }

private:
    std::vector<CodigoTexto> m_itens;
};

// --- answers of the ESC family ("." commands, "}" end) ----------------------------------------

// ".+" done, ".-" refused, ".-P" the link or the printer's status digits. The shape and the paper
// rules are shared; each model names its own codes.
struct RespostaESC
{
    QString erro;            // empty: success
    bool falha = false;      // the link or the printer failed (the operator's check list is added)
    bool semPapel = false;   // paper out
    bool poucoPapel = false; // only a warning
};

struct TabelaRespostaESC
{
    // The answer taken for silence.
    QByteArray vazia;
    // ".-P00" + digit, 7 bytes: the link to the printer failed.
    std::vector<std::pair<char, const char *>> falhasLinha;
    // ".-P": the positions (0-based) that hold status digits, and the failing digits by priority.
    std::vector<int> posicoesStatus;
    std::vector<std::pair<char, const char *>> falhasStatus;
    // The text of a ".-" refusal (and whether it means paper out).
    std::function<RespostaESC(const QByteArray &resposta)> recusa;
};

// Status digit '5' at position 5 is little paper, or paper out when the answer carries the
// sequence of the last success (`seqSucesso`, 4 bytes from position 9).
RespostaESC ClassificaRespostaESC(const QByteArray &resposta, const QByteArray &seqSucesso,
                                  const TabelaRespostaESC &tabela);

// --- acknowledgement -------------------------------------------------------------------------

// How a model answers a frame with one byte.
struct PoliticaACK
{
    // Bytes that end the loop (ACK, and for some models STX: the answer itself).
    QByteArray aceitos = QByteArray(1, '\x06');
    // Resends without asking the operator after the first failures.
    int reenviosSilenciosos = 0;
    int pausaEntreReenviosMs = 100;
    // The message of a refused byte: 0 = nothing came, 21 = NAK, other = unexpected.
    std::function<QString(quint8 byte)> mensagem;
    // One log line per byte read (optional).
    std::function<void(quint8 byte, int falhas)> registra;
};

// Purges, writes the frame, reads one byte within TimeOut; a refused byte is resent silently, then
// only when the operator asks for it (DoOnMsgRetentar "LerACK"); a refused retry raises
// EVURiECFSemResposta. Returns the accepted byte. The overall number of resends is bounded.
// The byte is read in the command's wait window when it shows (LeByteDoComando): Esc there
// raises the silent printer's EVURiECFTimeOut at once, without resends or question.
quint8 EnviaAteACK(TVURiECFClass &d, const QByteArray &frame, const PoliticaACK &p);
// The standard advice added to an unacknowledged frame's retry question.
QString ConselhoCabos();

// --- activation ------------------------------------------------------------------------------

// Serial port required ("A impressora: X requer / Porta Serial..."), unless `aceita` also takes
// the port; then the base activation and the model's own start-up; a start-up failure leaves the
// driver inactive and passes on.
void ExigePortaSerial(TVURiECFClass &d);
void Ativa(TVURiECFClass &d, const std::function<void()> &ativaBase, const std::function<void()> &inicializa);

// --- makers' libraries -----------------------------------------------------------------------

// The functions of a maker's native library, found by name. Three back-ends: a native file
// (dlopen of an absolute path only), "not available", and an in-process table for tests.
class BibliotecaFabricante
{
public:
    virtual ~BibliotecaFabricante() = default;
    // The entry point, or the maker's "cannot load" error naming the function and the file.
    void *Funcao(const char *nome);
    virtual QString Arquivo() const = 0;

protected:
    virtual void *procura(const char *nome) = 0;
};

// A library file given by its absolute path; a relative or empty path is never searched for.
std::unique_ptr<BibliotecaFabricante> AbreBibliotecaNativa(const QString &caminhoAbsoluto);
// A library that has no function at all (program built without it, or a file that is missing).
std::unique_ptr<BibliotecaFabricante> BibliotecaAusente(const QString &arquivo);

// An in-process library: name -> function pointer (the tests' maker library).
class BibliotecaEmProcesso : public BibliotecaFabricante
{
public:
    explicit BibliotecaEmProcesso(QString arquivo) : m_arquivo(std::move(arquivo)) {}
    template <class F>
    void Define(const char *nome, F *funcao)
    {
        m_funcoes.push_back({nome, reinterpret_cast<void *>(funcao)});
    }
    QString Arquivo() const override { return m_arquivo; }

protected:
    void *procura(const char *nome) override;

private:
    QString m_arquivo;
    std::vector<std::pair<QByteArray, void *>> m_funcoes;
};

// Builds the library a driver uses (tests put an in-process one here).
using FabricaBiblioteca = std::function<std::unique_ptr<BibliotecaFabricante>(const QString &caminho)>;
void setFabricaBiblioteca(FabricaBiblioteca f);
std::unique_ptr<BibliotecaFabricante> CriaBiblioteca(const QString &caminho);

// Lends the driver's port to a library for one call: the driver is made inactive (its port
// closed) and, at the end of the scope, normal or by an exception, made active again exactly
// when it was active before. `reativa` replaces the plain activation when the model needs tries.
class EmprestimoPorta
{
public:
    explicit EmprestimoPorta(TVURiECFClass &d, std::function<void()> reativa = {});
    ~EmprestimoPorta() noexcept(false);
    EmprestimoPorta(const EmprestimoPorta &) = delete;
    EmprestimoPorta &operator=(const EmprestimoPorta &) = delete;
    bool EstavaAtivo() const { return m_estavaAtivo; }

private:
    TVURiECFClass &m_d;
    std::function<void()> m_reativa;
    bool m_estavaAtivo;
    int m_excecoes;
};

} // namespace DriverKit
