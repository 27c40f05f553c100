/*
 * Supplies the shared work of printer drivers: building fixed-width fields, reading answers,
 * exchanging frames and borrowing native libraries. The field builders end in one digit formatter,
 * and the answer readers rely on Copia and Inteiro to absorb short or malformed input. The
 * functions that take a driver add the control flow: EnviaAteACK repeats a frame until a byte is
 * accepted, Ativa undoes a failed start-up, and EmprestimoPorta releases the port for one scope.
 * Libraries come from CriaBiblioteca, which prefers an installed factory over dlopen.
 */
#include "ecf/drivers/DriverKit.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECFUtil.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

#include <dlfcn.h>

namespace DriverKit {

bool ComecaCom(const QByteArray &comando, std::initializer_list<const char *> prefixos)
{
    for (const char *p : prefixos)
        if (comando.startsWith(p))
            return true;
    return false;
}

namespace {
void dorme(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Drops the sign and any fraction, then fits the digits to n places: 7 with n = 3 gives "007",
// 12345 gives "345". Callers must round beforehand, because the conversion to an integer only
// truncates.
QByteArray digitos(long double escalado, int n)
{
    const long double a = std::fabs(escalado);
    QByteArray s = QByteArray::number(qulonglong(a));
    if (s.size() > n)
        s = s.right(n);
    return s.rightJustified(n, '0');
}
} // namespace

// The last argument of leftJustified makes it cut as well as pad: with n = 3, "ABCDE" gives "ABC"
// and "A" gives "A" plus two blanks.
QByteArray Direita(const QByteArray &texto, int n)
{
    return n <= 0 ? QByteArray() : texto.leftJustified(n, ' ', true);
}

// The cut keeps the front of the text, unlike Zeros, which keeps the last digits. ("ABCDE", 3)
// gives "ABC" and ("7", 3, '0') gives "007".
QByteArray Esquerda(const QByteArray &texto, int n, char fill)
{
    return n <= 0 ? QByteArray() : texto.left(n).rightJustified(n, fill);
}

QByteArray Zeros(qint64 valor, int digitosN)
{
    return digitos((long double)valor, digitosN);
}

QByteArray Numero(double valor, int casas, int n)
{
    const double arred = ArredondaECF::ParEven(std::fabs(valor), casas);
    // Scaling can land just below the integer: 1.15 x 100 is 114.99..., which digitos alone would
    // cut to 114. llround brings it back to 115.
    return digitos(std::llround((long double)arred * std::pow(10.0L, casas)), n);
}

QByteArray NumeroTruncado(double valor, int casas, int n)
{
    return digitos(ArredondaECF::TruncaEscalado((long double)std::fabs(valor) * std::pow(10.0L, casas)), n);
}

QByteArray Decimal(double valor, int casas, char separador)
{
    // Rounded before formatting, so ties follow the same rule as in Numero. Unlike there, the sign
    // is kept.
    const double arred = ArredondaECF::ParEven(valor, casas);
    QByteArray s = QByteArray::number(arred, 'f', casas);
    if (casas > 0)
        s.replace('.', separador);
    return s;
}

QByteArray SoAlfanumericos(const QByteArray &texto)
{
    QByteArray r;
    // Explicit ASCII ranges, so accented letters are dropped in any encoding and whatever the
    // locale.
    for (char c : texto)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            r += c;
    return r;
}

QByteArray SoDigitos(const QByteArray &texto)
{
    QByteArray r;
    for (char c : texto)
        if (c >= '0' && c <= '9')
            r += c;
    return r;
}

QByteArray Copia(const QByteArray &texto, int pos, int n)
{
    if (n <= 0)
        return {};
    // A start before the first byte uses up part of the length: pos = -1 with n = 5 becomes pos =
    // 1 with n = 3, so only the part that overlaps the text is returned.
    if (pos < 1) {
        n += pos - 1;
        pos = 1;
    }
    if (n <= 0 || pos > texto.size())
        return {};
    return texto.mid(pos - 1, n);
}

qint64 Inteiro(const QByteArray &d, qint64 padrao)
{
    const QByteArray t = d.trimmed();
    if (t.isEmpty())
        return padrao;
    bool ok = false;
    // A leading sign is accepted, so "-5" gives -5. A number too large for 64 bits fails the
    // conversion and gives padrao.
    const qint64 v = t.toLongLong(&ok);
    return ok ? v : padrao;
}

double Valor(const QByteArray &d, int casas)
{
    const QByteArray t = d.trimmed();
    bool ok = !t.isEmpty();
    // Lets only digits and '-' through, which rules out a decimal point or a plus sign. A
    // misplaced '-', as in "1-2", passes here but fails the conversion below, which then yields 0.
    // "12345" with two places gives 123.45.
    for (char c : t)
        if ((c < '0' || c > '9') && c != '-')
            ok = false;
    if (!ok)
        return 0;
    return double((long double)t.toLongLong() / std::pow(10.0L, casas));
}

QByteArray BCDParaDigitos(const QByteArray &bcd)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray r;
    r.reserve(bcd.size() * 2);
    for (char c : bcd) {
        // Made unsigned first: where char is signed, a byte of 0x80 or more would otherwise give a
        // negative index. Nibbles above 9 come out as letters, so 0x3F becomes "3F".
        const quint8 b = quint8(c);
        r += hex[b >> 4];
        r += hex[b & 0x0F];
    }
    return r;
}

QDateTime DataHora(const QByteArray &data, const QByteArray &hora)
{
    // Covers empty and non-numeric text as well as zeros, since Inteiro gives 0 for all of them.
    if (Inteiro(data, 0) == 0)
        return {};
    // A missing or unreadable part becomes -1, which makes the QDate invalid and the result null.
    int d = int(Inteiro(Copia(data, 1, 2), -1)), m = int(Inteiro(Copia(data, 3, 2), -1));
    int a = int(Inteiro(data.mid(4), -1));
    // Only the six-byte form has a two-digit year: 49 becomes 2049 and 50 becomes 1950.
    if (data.size() == 6)
        a += a < 50 ? 2000 : 1900;
    const QDate dt(a, m, d);
    if (!dt.isValid())
        return {};
    QTime t(0, 0);
    // Absent parts read as 0, so "1230" means 12:30:00. An invalid time falls back to midnight and
    // the date is kept.
    if (!hora.isEmpty())
        t = QTime(int(Inteiro(Copia(hora, 1, 2))), int(Inteiro(Copia(hora, 3, 2))), int(Inteiro(Copia(hora, 5, 2))));
    return QDateTime(dt, t.isValid() ? t : QTime(0, 0));
}

quint32 SomaBytes(const QByteArray &b)
{
    quint32 s = 0;
    for (char c : b)
        s += quint8(c);
    return s;
}

quint16 Soma16(const QByteArray &b) { return quint16(SomaBytes(b) & 0xFFFF); }

quint8 SomaXor(const QByteArray &b)
{
    quint8 x = 0;
    for (char c : b)
        x ^= quint8(c);
    return x;
}

QByteArray Hex4(quint16 v) { return QByteArray::number(v, 16).toUpper().rightJustified(4, '0'); }

// --- tables ----------------------------------------------------------------------------------

TabelaErros::TabelaErros(std::initializer_list<CodigoTexto> itens) : m_itens(itens) {}

QString TabelaErros::Texto(int codigo) const
{
    // The first match wins, so of two entries with the same code only the earlier one supplies the
    // text.
    for (const CodigoTexto &i : m_itens)
        if (i.codigo == codigo)
            return QString::fromUtf8(i.texto);
    return {};
}

// Tells a listed code with an empty text from an unlisted one; Texto returns an empty string for
// both.
bool TabelaErros::Contem(int codigo) const
{
    for (const CodigoTexto &i : m_itens)
        if (i.codigo == codigo)
            return true;
    return false;
}

// --- acknowledgement -------------------------------------------------------------------------

QString ConselhoCabos()
{
    return QStringLiteral("\r\n\r\nSe o problema persistir, verifique os cabos, ou\r\n"
                          "experimente desligar a impressora durante 5 seg,\r\n"
                          "liga-la novamente, e repetir a operação...");
}

quint8 EnviaAteACK(TVURiECFClass &d, const QByteArray &frame, const PoliticaACK &p)
{
    TVURiDevice *dev = d.Device();
    int falhas = 0;
    // An operator who keeps answering "yes" still ends somewhere.
    constexpr int limiteReenvios = 50;
    // TimeOut is in seconds; a zero or negative setting still waits one second.
    const int tempoMs = qMax(1, d.TimeOut()) * 1000;
    // The whole wait before anything is asked: the first try and the silent resends.
    const int silenciosos = qMax(0, p.reenviosSilenciosos);
    // With a 5 s timeout, two silent resends and a 100 ms pause this is 3 x 5000 + 2 x 100 = 15200
    // ms.
    QDateTime fimEspera = QDateTime::currentDateTime().addMSecs(qint64(1 + silenciosos) * tempoMs
                                                                + qint64(silenciosos) * p.pausaEntreReenviosMs);
    for (;;) {
        quint8 byte = 0;
        // Clears leftovers of an earlier exchange, which could otherwise be taken for the answer
        // to this frame.
        if (dev)
            dev->Limpar();
        if (!d.EscreveComandoPorta(frame))
            continue;
        try {
            if (dev)
                byte = d.LeByteDoComando(tempoMs, fimEspera);
        } catch (const std::exception &) {
            // Esc in the wait window: the printer is given up at once, no resend, no question.
            if (d.OperadorDesistiu())
                throw;
            // Any other standard exception during the read counts as silence, reported as byte 0.
            // A driver without a device gets the same value.
            byte = 0;
        }
        if (p.registra)
            p.registra(byte, falhas);
        if (p.aceitos.contains(char(byte)))
            return byte;
        const QString msg = p.mensagem ? p.mensagem(byte)
                                       : QStringLiteral("Impressora %1 não responde (ACK = %2)").arg(d.ModeloStr()).arg(byte);
        if (dev)
            dev->Limpar();
        ++falhas;
        // With two silent resends, failures 1 and 2 repeat the frame after the pause and failure 3
        // reaches the operator's question.
        if (falhas <= p.reenviosSilenciosos) {
            dorme(p.pausaEntreReenviosMs);
            continue;
        }
        if (falhas > limiteReenvios)
            throw EVURiECFSemResposta(msg);
        if (!d.DoOnMsgRetentar(msg + ConselhoCabos(), QStringLiteral("LerACK")))
            throw EVURiECFSemResposta(msg);
        // The first deadline covered the silent tries; each retry the operator grants gets a fresh
        // one of a single timeout.
        fimEspera = QDateTime::currentDateTime().addMSecs(tempoMs);
    }
}

// --- answers of the ESC family ----------------------------------------------------------------

RespostaESC ClassificaRespostaESC(const QByteArray &respostaIn, const QByteArray &seqSucesso,
                                  const TabelaRespostaESC &t)
{
    // This exact text doubles as a marker: a table or a recusa callback that yields it gets
    // semPapel set near the end, so the wording must match.
    static const QString fimDePapel = QStringLiteral("FIM DE PAPEL");
    RespostaESC c;
    const QByteArray r = respostaIn.isEmpty() ? t.vazia : respostaIn;
    // Leaves erro untouched when the digit is not listed.
    auto texto = [](const std::vector<std::pair<char, const char *>> &tab, char k, QString &erro) {
        for (const auto &e : tab)
            if (e.first == k) {
                erro = QString::fromUtf8(e.second);
                return true;
            }
        return false;
    };
    if (r.startsWith(".-P00") && r.size() == 7) {
        // Set even for an unlisted digit, in which case erro holds just the check list added at
        // the end.
        c.falha = true;
        texto(t.falhasLinha, r.at(5), c.erro);
    } else if (r.startsWith(".-P")) {
        // The outer loop runs over the failing digits, so their order in the table sets the
        // priority, not their position in the answer. Byte supplies a blank past the end, which
        // keeps short answers within bounds.
        for (const auto &f : t.falhasStatus) {
            bool achou = false;
            for (int pos : t.posicoesStatus)
                achou = achou || Byte(r, pos, ' ') == f.first;
            if (achou) {
                c.erro = QString::fromUtf8(f.second);
                c.falha = true;
                break;
            }
        }
        // Checked after the failure table, so paper out replaces an error found there, while
        // little paper leaves it standing.
        if (Byte(r, 5, ' ') == '5') {
            if (Copia(r, 9, 4) == seqSucesso)
                c.erro = fimDePapel;
            else
                c.poucoPapel = true;
        }
    } else if (r.startsWith(".-") && t.recusa) {
        // Replaces the whole result, so the callback also decides falha and both paper flags.
        // Answers starting with ".-P" are handled above and do not get here.
        c = t.recusa(r);
    }
    if (c.erro == fimDePapel)
        c.semPapel = true;
    if (c.falha && !c.semPapel)
        c.erro += QStringLiteral("\r\nVerifique:\r\n- A impressora está ligada ? \r\n- A tampa está aberta ?\r\n- Os "
                                 "cabos estão conectados ?");
    return c;
}

// --- activation ------------------------------------------------------------------------------

void ExigePortaSerial(TVURiECFClass &d)
{
    if (d.Device() && !d.Device()->IsSerialPort())
        throw EVURiECFErro(
            QStringLiteral("A impressora: %1 requer\r\nPorta Serial:  (COM1, COM2, COM3, ...)").arg(d.ModeloStr()));
}

void Ativa(TVURiECFClass &d, const std::function<void()> &ativaBase, const std::function<void()> &inicializa)
{
    // Outside the try: if the base activation throws, Desativar is not called from here.
    ativaBase();
    try {
        inicializa();
    } catch (...) {
        // An error from Desativar is swallowed so that the rethrow below still carries the
        // start-up failure, the one that explains the problem.
        try {
            d.Desativar();
        } catch (...) {
        }
        throw;
    }
}

// --- libraries -------------------------------------------------------------------------------

void *BibliotecaFabricante::Funcao(const char *nome)
{
    if (void *f = procura(nome))
        return f;
    throw EVURiECFErro(QStringLiteral("Erro ao carregar a função:%1 de: %2")
                           .arg(QString::fromLatin1(nome), QFileInfo(Arquivo()).fileName()));
}

namespace {
// Owns the dlopen handle and closes it on destruction, so pointers obtained from Funcao must not
// be used after this object is gone.
class Nativa : public BibliotecaFabricante
{
public:
    Nativa(QString caminho, void *h) : m_caminho(std::move(caminho)), m_h(h) {}
    ~Nativa() override
    {
        if (m_h)
            ::dlclose(m_h);
    }
    QString Arquivo() const override { return m_caminho; }

protected:
    void *procura(const char *nome) override { return m_h ? ::dlsym(m_h, nome) : nullptr; }

private:
    QString m_caminho;
    void *m_h;
};

// Lets a driver hold a library object even when nothing could be loaded: the failure appears at
// the first Funcao call, as an error naming the function and the file.
class Ausente : public BibliotecaFabricante
{
public:
    explicit Ausente(QString arquivo) : m_arquivo(std::move(arquivo)) {}
    QString Arquivo() const override { return m_arquivo; }

protected:
    void *procura(const char *) override { return nullptr; }

private:
    QString m_arquivo;
};

FabricaBiblioteca &fabrica()
{
    // A local static is built on first use, so a factory may be installed even during static
    // initialization.
    static FabricaBiblioteca f;
    return f;
}
} // namespace

std::unique_ptr<BibliotecaFabricante> AbreBibliotecaNativa(const QString &caminho)
{
    // Only a configured absolute path: never the system's library search.
    if (caminho.isEmpty() || !QDir::isAbsolutePath(caminho) || !QFileInfo::exists(caminho))
        return BibliotecaAusente(caminho);
    // RTLD_NOW makes unresolved functions fail here rather than in the middle of a later call, and
    // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded
    // afterwards.
    void *h = ::dlopen(QFile::encodeName(caminho).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
        return BibliotecaAusente(caminho);
    return std::make_unique<Nativa>(caminho, h);
}

std::unique_ptr<BibliotecaFabricante> BibliotecaAusente(const QString &arquivo)
{
    return std::make_unique<Ausente>(arquivo);
}

void *BibliotecaEmProcesso::procura(const char *nome)
{
    // The first definition of a name wins; defining it again does not replace it.
    for (auto &f : m_funcoes)
        if (f.first == nome)
            return f.second;
    return nullptr;
}

// Applies to the whole process until changed; an empty function brings back the native loader.
void setFabricaBiblioteca(FabricaBiblioteca f) { fabrica() = std::move(f); }

std::unique_ptr<BibliotecaFabricante> CriaBiblioteca(const QString &caminho)
{
    if (fabrica())
        return fabrica()(caminho);
    return AbreBibliotecaNativa(caminho);
}

EmprestimoPorta::EmprestimoPorta(TVURiECFClass &d, std::function<void()> reativa)
    : m_d(d), m_reativa(std::move(reativa)), m_estavaAtivo(d.Ativo()), m_excecoes(std::uncaught_exceptions())
{
    // The active state and the exception count were taken in the initializer list, before the
    // driver is deactivated; the destructor depends on both.
    d.GravaLog("   Desativando VURiECF");
    if (m_estavaAtivo)
        d.Desativar();
}

// Destructors are noexcept by default, so without noexcept(false) a failed reactivation would end
// the program instead of reaching the caller.
EmprestimoPorta::~EmprestimoPorta() noexcept(false)
{
    if (!m_estavaAtivo || m_d.Ativo())
        return;
    m_d.GravaLog("   Ativar VURi: SIM");
    // Compared with the count at construction, not with zero: a guard created while another
    // exception is already unwinding can still tell whether its own scope failed.
    const bool desenrolando = std::uncaught_exceptions() > m_excecoes;
    try {
        if (m_reativa)
            m_reativa();
        else
            m_d.Ativar();
    } catch (...) {
        // The operation's own error is the one the operator must see; a failed reactivation
        // shows at the next command.
        if (!desenrolando)
            throw;
    }
}

} // namespace DriverKit
