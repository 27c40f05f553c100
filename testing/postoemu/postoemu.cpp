// A fake pump controller behind the exports of one vendor's library (POSTOEMU_COMPANYTEC or
// POSTOEMU_CONTROLTECH). Its state comes from a scenario file, one command per line ('#' starts a
// comment):
//   conexao ok|falha             the connection calls' answer
//   link up|down                 the link checks' answer
//   ocupado 0|1                  CommBusy
//   abastecimento bico=05 litros=10.000 encerrante=1010.000 preco=5.499 valor=54.99
//                 [data=17/12/2026] [hora=10:00:00] [casas_preco=3] [casas_litros=3] [naolido]
//                                a stored dispense, in queue order
//   encerrante 05 "0002718,250"  the LeSTEncerrante answer of a nozzle (quotes keep blanks)
//   config 1 1 [U] 01 02 00      a GetConfig position: its mark and up to eight nozzles
//   status 05 A                  a nozzle's state letter (its count is its stored dispenses;
//                                GetAbastecimento serves the nozzle last asked about first)
//   display 05 00010000 00005499 a nozzle's display: volume and price digits
//   falha Funcao [n]             the function fails n times (always without n)
//   trava Funcao ms              the function sleeps ms before answering
// Every call is logged as Funcao(arg;arg); the tests read the log and load scenarios through
// the PostoEmu_ exports. POSTOEMU_CENARIO names a scenario read at the first call.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Builds a fake pump library whose exports read one shared Estado, filled from a scenario text. An
// export takes the g_m lock and passes through chamada, which loads the scenario on first use,
// logs the call, sleeps if told to and says whether this call must fail. Only then does the export
// look at the link, queue or tables, so its answer reflects the loaded scenario. One of the two
// vendor sections is meant to be compiled in at a time: both define AlteraPreco with C linkage and
// different parameters. Dispenses leave the queue by being read in one section and by an explicit
// erase in the other.
#define EXPORTA extern "C" __attribute__((visibility("default")))

namespace {

struct Abastecimento
{
    std::string bico = "01", data = "17/12/2026", hora = "10:00:00";
    double litros = 0, encerrante = 0, preco = 0, valor = 0;
    // The two decimal counts set the scale of price and volume in the GetAbastecimento text;
    // registro is handed out by carrega and is the handle ApagaAbastecimento looks for.
    int casasPreco = 3, casasLitros = 3, registro = 0;
    bool naoLido = false;
};

// Everything a scenario sets, plus the log. It has no lock of its own: the helpers below assume
// the export that called them holds g_m.
struct Estado
{
    bool carregado = false;
    bool conexao = true, link = true, ocupado = false;
    std::deque<Abastecimento> fila;
    std::map<std::string, std::string> encerrantes, status;
    std::map<std::string, std::pair<std::string, std::string>> displays;
    std::map<std::pair<int, int>, std::pair<bool, std::vector<std::string>>> configs;
    // A positive count is used up call by call in chamada; 0 means the function works again.
    std::map<std::string, int> falhas;   // -1: always
    std::map<std::string, int> travas;
    std::vector<std::string> log;
    std::string logTexto;
    int proximoRegistro = 1;
    std::string bicoAtual;   // the nozzle of the last GetStatusBico: GetAbastecimento serves it first
};

std::mutex g_m;
Estado g;

// Nozzle keys are compared as two-character text, so both the scenario and the callers pass
// through here: "5" and "05" become the same key.
std::string bico2(const std::string &b)
{
    return b.size() == 1 ? "0" + b : b;
}
[[maybe_unused]] std::string bico2(int n)
{
    char s[16];
    std::snprintf(s, sizeof s, "%02d", n);
    return s;
}

// Builds a fresh state and swaps it in at the end, so nothing of the previous scenario survives
// except the call log. A null or unreadable path gives the defaults: connected, link up, empty
// queue. The caller holds g_m.
void carrega(const char *caminho)
{
    Estado novo;
    // Set even when the file cannot be read, so chamada does not try the environment variable
    // again on each call.
    novo.carregado = true;
    // The log is carried over so that a test can change scenario midway and still read the calls
    // made before; PostoEmu_LimpaRegistro is what empties it.
    novo.log = std::move(g.log);
    std::ifstream in(caminho ? caminho : "");
    std::string linha;
    while (std::getline(in, linha)) {
        // The cut is made before any parsing, so a '#' inside a quoted encerrante also ends the
        // line.
        if (const auto p = linha.find('#'); p != std::string::npos)
            linha.erase(p);
        std::istringstream ws(linha);
        std::string cmd;
        if (!(ws >> cmd))
            continue;
        if (cmd == "conexao") {
            std::string v;
            ws >> v;
            novo.conexao = v == "ok";
        } else if (cmd == "link") {
            std::string v;
            ws >> v;
            novo.link = v == "up";
        } else if (cmd == "ocupado") {
            int v = 0;
            ws >> v;
            novo.ocupado = v != 0;
        } else if (cmd == "abastecimento") {
            Abastecimento a;
            std::string t;
            while (ws >> t) {
                const auto eq = t.find('=');
                // Without '=' the whole word becomes the key and the value is empty, which is how
                // the bare word naolido is recognised.
                const std::string k = t.substr(0, eq), v = eq == std::string::npos ? "" : t.substr(eq + 1);
                if (k == "bico")
                    a.bico = bico2(v);
                else if (k == "litros")
                    a.litros = std::atof(v.c_str());
                else if (k == "encerrante")
                    a.encerrante = std::atof(v.c_str());
                else if (k == "preco")
                    a.preco = std::atof(v.c_str());
                else if (k == "valor")
                    a.valor = std::atof(v.c_str());
                else if (k == "data")
                    a.data = v;
                else if (k == "hora")
                    a.hora = v;
                else if (k == "casas_preco")
                    a.casasPreco = std::atoi(v.c_str());
                else if (k == "casas_litros")
                    a.casasLitros = std::atoi(v.c_str());
                else if (k == "naolido")
                    a.naoLido = true;
            }
            // Numbers restart at 1 with each scenario and follow the order of the lines, so the
            // first abastecimento line is record 1.
            a.registro = novo.proximoRegistro++;
            novo.fila.push_back(a);
        } else if (cmd == "encerrante") {
            std::string b, resto;
            ws >> b;
            std::getline(ws, resto);
            // The first and the last quote bound the text, keeping blanks at either end. With no
            // pair of quotes only the leading spaces are dropped, as getline still holds the one
            // after the nozzle.
            const auto i = resto.find('"'), j = resto.rfind('"');
            if (i != std::string::npos && j > i)
                resto = resto.substr(i + 1, j - i - 1);
            else
                resto.erase(0, resto.find_first_not_of(' '));
            novo.encerrantes[bico2(b)] = resto;
        } else if (cmd == "config") {
            int p = 0, s = 0;
            ws >> p >> s;
            std::pair<bool, std::vector<std::string>> c{false, {}};
            std::string t;
            while (ws >> t) {
                if (t == "U")
                    c.first = true;
                else
                    c.second.push_back(bico2(t));
            }
            novo.configs[{p, s}] = c;
        } else if (cmd == "status") {
            std::string b, l;
            ws >> b >> l;
            novo.status[bico2(b)] = l;
        } else if (cmd == "display") {
            std::string b, v, p;
            ws >> b >> v >> p;
            novo.displays[bico2(b)] = {v, p};
        } else if (cmd == "falha") {
            std::string f;
            int n = -1;
            ws >> f;
            // A failed number parse stores 0, which would mean "does not fail", so the value is
            // put back to -1 for "always".
            if (!(ws >> n))
                n = -1;
            novo.falhas[f] = n;
        } else if (cmd == "trava") {
            std::string f;
            int ms = 0;
            ws >> f >> ms;
            novo.travas[f] = ms;
        }
    }
    g = std::move(novo);
}

// Logs the call and answers whether it fails this time; sleeps first when it is to hang.
bool chamada(const std::string &funcao, const std::string &args)
{
    // The scenario is loaded lazily here, which is why exports call chamada before they read link,
    // conexao or the queue.
    if (!g.carregado)
        carrega(std::getenv("POSTOEMU_CENARIO"));
    // Logged before the sleep and the failure check, so calls that hang or fail still appear in
    // the log.
    g.log.push_back(funcao + "(" + args + ")");
    // The sleep happens with g_m held by the caller, so other exports, the PostoEmu_ ones
    // included, wait until it is over.
    if (const auto t = g.travas.find(funcao); t != g.travas.end() && t->second > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(t->second));
    const auto f = g.falhas.find(funcao);
    if (f == g.falhas.end() || f->second == 0)
        return false;
    // With "falha Comunica 2" the count goes 2, 1, 0: two calls fail and the third works. A count
    // of -1 is left alone and fails for good.
    if (f->second > 0)
        --f->second;
    return true;
}

[[maybe_unused]] std::string fmt(double v, int casas)
{
    char s[64];
    std::snprintf(s, sizeof s, "%.*f", casas, v);
    return s;
}

// Narrows a caller's UTF-16 text for the log and for lookups; null gives an empty string and
// characters outside ASCII become '?'.
std::string deU16(const char16_t *s)
{
    std::string r;
    for (; s && *s; ++s)
        r += char(*s < 128 ? *s : '?');
    return r;
}

// Writes at most max characters and adds the terminating zero only when the text is shorter than
// max. A fixed-length answer that fills its length, such as the 91 characters of GetAbastecimento,
// therefore ends without a terminator.
[[maybe_unused]] void paraU16(char16_t *dst, const std::string &s, size_t max)
{
    size_t i = 0;
    for (; i < s.size() && i < max; ++i)
        dst[i] = char16_t(static_cast<unsigned char>(s[i]));
    if (i < max)
        dst[i] = 0;
}

// Counts the dispenses still queued for a nozzle, so the figure in GetStatusBico drops as
// ApagaAbastecimento removes them.
[[maybe_unused]] int contaBico(const std::string &b)
{
    int n = 0;
    for (const Abastecimento &a : g.fila)
        n += a.bico == b;
    return n;
}

} // namespace

// --- control of the fake ----------------------------------------------------------------------

EXPORTA void PostoEmu_Cenario(const char *caminho)
{
    std::lock_guard<std::mutex> l(g_m);
    carrega(caminho);
}

// Joins the log into g.logTexto so the returned pointer outlives the call. It is good until the
// next PostoEmu_Registro or scenario load, both of which replace that text; callers should copy
// it.
EXPORTA const char *PostoEmu_Registro()
{
    std::lock_guard<std::mutex> l(g_m);
    g.logTexto.clear();
    for (const std::string &s : g.log)
        g.logTexto += s + "\n";
    return g.logTexto.c_str();
}

EXPORTA void PostoEmu_LimpaRegistro()
{
    std::lock_guard<std::mutex> l(g_m);
    g.log.clear();
}

// Reads the queue without going through chamada, so it does not trigger the lazy load and gives 0
// until a scenario has been loaded.
EXPORTA int PostoEmu_Pendentes()
{
    std::lock_guard<std::mutex> l(g_m);
    return int(g.fila.size());
}

#ifdef POSTOEMU_COMPANYTEC

namespace {

// Writes a length byte followed by the characters, without a terminator, so dst needs max + 1
// bytes and max must not exceed 255. Longer text is cut.
void shortString(unsigned char *dst, const std::string &s, size_t max)
{
    const size_t n = std::min(s.size(), max);
    dst[0] = static_cast<unsigned char>(n);
    std::memcpy(dst + 1, s.data(), n);
}

// Fills the binary dispense record for both read exports. The two layouts share the offsets up to
// the time text and differ in total size and in where encerrante sits, the last 8 bytes of each:
// 128 of 136, or 160 of 168.
void registro(void *buffer, bool fid2, const char *funcao)
{
    std::lock_guard<std::mutex> l(g_m);
    const bool falhou = chamada(funcao, "");
    auto *b = static_cast<unsigned char *>(buffer);
    // Cleared first so that a failure, a link that is down or an empty queue returns a record
    // whose first byte is 0; a filled one has 1 there.
    std::memset(b, 0, fid2 ? 168 : 136);
    if (falhou || !g.link || g.fila.empty())
        return;
    // The library hands a dispense over once.
    const Abastecimento a = g.fila.front();
    g.fila.pop_front();
    b[0] = 1;
    // Money travels as 64-bit integers in ten-thousandths: 54.99 becomes 549900 and 5.499 becomes
    // 54990. Rounding is needed because the double may lie just below the exact product.
    const int64_t valor = int64_t(std::llround(a.valor * 10000)), preco = int64_t(std::llround(a.preco * 10000));
    std::memcpy(b + 8, &valor, 8);
    std::memcpy(b + 16, &a.litros, 8);
    std::memcpy(b + 24, &preco, 8);
    // Each text takes its length byte plus its maximum: 41 to 43, 44 to 54 and 55 to 63, so the
    // three fields touch without overlapping.
    shortString(b + 41, a.bico, 2);
    shortString(b + 44, a.data, 10);
    shortString(b + 55, a.hora, 8);
    std::memcpy(b + (fid2 ? 160 : 128), &a.encerrante, 8);
}

} // namespace

// The connection exports of this section answer 1 for success. chamada stands on the left of && so
// the call is logged and the scenario loaded even when conexao is then found false.
EXPORTA uint8_t InicializaSerial(int32_t porta)
{
    std::lock_guard<std::mutex> l(g_m);
    return !chamada("InicializaSerial", std::to_string(porta)) && g.conexao;
}
EXPORTA uint8_t InicializaSocket(const char *ip)
{
    std::lock_guard<std::mutex> l(g_m);
    return !chamada("InicializaSocket", ip ? ip : "") && g.conexao;
}
EXPORTA uint8_t Comunica()
{
    std::lock_guard<std::mutex> l(g_m);
    return !chamada("Comunica", "") && g.link;
}
EXPORTA uint8_t SocketOpen()
{
    std::lock_guard<std::mutex> l(g_m);
    return !chamada("SocketOpen", "") && g.link;
}
EXPORTA void LeAbastecimento(void *r) { registro(r, false, "LeAbastecimento"); }
EXPORTA void LeAbastecimentoFid2(void *r) { registro(r, true, "LeAbastecimentoFid2"); }
EXPORTA void LeSTEncerrante(uint8_t *buffer, const char16_t *tipo, const char16_t *bico)
{
    std::lock_guard<std::mutex> l(g_m);
    const std::string b = deU16(bico);
    // This text stays as the answer when the call fails, when the link is down and when the
    // scenario has no encerrante for the nozzle.
    std::string resposta = " FALHA ";
    if (!chamada("LeSTEncerrante", deU16(tipo) + ";" + b) && g.link) {
        const auto e = g.encerrantes.find(bico2(b));
        if (e != g.encerrantes.end())
            resposta = e->second;
    }
    std::memset(buffer, 0, 256);
    shortString(buffer, resposta, 255);
}
// No price is stored; the call only leaves a log line such as AlteraPreco(05;5.499;3), which a
// test can compare.
EXPORTA void AlteraPreco(const char16_t *bico, double preco, int32_t casas)
{
    std::lock_guard<std::mutex> l(g_m);
    chamada("AlteraPreco", deU16(bico) + ";" + fmt(preco, 3) + ";" + std::to_string(casas));
}
EXPORTA void FechaSerial()
{
    std::lock_guard<std::mutex> l(g_m);
    chamada("FechaSerial", "");
}
EXPORTA void FechaSocket()
{
    std::lock_guard<std::mutex> l(g_m);
    chamada("FechaSocket", "");
}

#endif

#ifdef POSTOEMU_CONTROLTECH

namespace {

// Rounds to an integer and pads with zeros to exactly largura characters. The cut to that width
// keeps the fields after it at their fixed positions.
std::string digitos(double v, int largura)
{
    char s[64];
    std::snprintf(s, sizeof s, "%0*lld", largura, static_cast<long long>(std::llround(v)));
    return std::string(s).substr(0, size_t(largura));
}

double pot10(int n)
{
    double p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Turns the outcome of chamada into this section's convention, where 0 is success and 1 is
// failure, the reverse of the exports in the other section.
int resultado(const char *funcao, const std::string &args)
{
    return chamada(funcao, args) ? 1 : 0;
}

} // namespace

EXPORTA int32_t InicializaCom(int32_t serial, const char16_t *host, int32_t ip)
{
    std::lock_guard<std::mutex> l(g_m);
    const int r = resultado("InicializaCom", std::to_string(serial) + ";" + deU16(host) + ";" + std::to_string(ip));
    return r != 0 || !g.conexao ? 1 : 0;
}
EXPORTA int32_t StatusCom()
{
    std::lock_guard<std::mutex> l(g_m);
    return resultado("StatusCom", "") != 0 || !g.link ? 1 : 0;
}
EXPORTA int32_t GetTensoes(char16_t *buffer)
{
    std::lock_guard<std::mutex> l(g_m);
    // Seven groups of three digits fill the 21 characters; they are written even when the call
    // then reports failure.
    paraU16(buffer, "220220220220220220220", 21);
    return resultado("GetTensoes", "");
}
EXPORTA void SetLog(int32_t nivel)
{
    std::lock_guard<std::mutex> l(g_m);
    chamada("SetLog", std::to_string(nivel));
}
EXPORTA int32_t CommBusy()
{
    std::lock_guard<std::mutex> l(g_m);
    return resultado("CommBusy", "") != 0 || g.ocupado ? 1 : 0;
}
EXPORTA int32_t GetConfig(int32_t pos, int32_t sub, char16_t *buffer)
{
    std::lock_guard<std::mutex> l(g_m);
    if (resultado("GetConfig", std::to_string(pos) + ";" + std::to_string(sub)))
        return 1;
    const auto c = g.configs.find({pos, sub});
    if (c == g.configs.end())
        return 1;
    // The answer is 27 characters, zero wherever nothing is set. "config 1 1 U 01 02 00" gives
    // C00U00001020000 00000000000.
    std::string r(27, '0');
    r[0] = 'C';
    r[3] = c->second.first ? 'U' : 'N';
    r[15] = ' ';
    // Offsets of the eight two-digit nozzles, four on each side of the blank at 15. Places the
    // scenario does not fill stay "00".
    const size_t lugares[] = {7, 9, 11, 13, 16, 18, 20, 22};
    for (size_t i = 0; i < 8; ++i) {
        const std::string b = i < c->second.second.size() ? c->second.second[i] : "00";
        r[lugares[i]] = b[0];
        r[lugares[i] + 1] = b[1];
    }
    paraU16(buffer, r, 27);
    return 0;
}
EXPORTA int32_t GetStatusBico(int32_t bico, char16_t *buffer)
{
    std::lock_guard<std::mutex> l(g_m);
    if (resultado("GetStatusBico", std::to_string(bico)))
        return 1;
    const std::string b = bico2(bico);
    // Remembered for the next GetAbastecimento. A failed status call returns earlier and leaves
    // the previous nozzle selected.
    g.bicoAtual = b;
    const auto s = g.status.find(b);
    char cont[8];
    std::snprintf(cont, sizeof cont, "%04d", contaBico(b));
    // One state letter and a four-digit count: nozzle 05 in state A with two queued dispenses
    // reads A0002. A nozzle without a status line reads L.
    paraU16(buffer, (s == g.status.end() ? std::string("L") : s->second.substr(0, 1)) + cont, 5);
    return 0;
}
EXPORTA int32_t GetDisplay(int32_t bico, char16_t *buffer)
{
    std::lock_guard<std::mutex> l(g_m);
    if (resultado("GetDisplay", std::to_string(bico)))
        return 1;
    const auto d = g.displays.find(bico2(bico));
    const std::string v = d == g.displays.end() ? "00000000" : d->second.first;
    const std::string p = d == g.displays.end() ? "00000000" : d->second.second;
    // One letter, two nozzle digits, a zero and twice eight digits make the 20 characters,
    // provided the scenario gives eight digits for volume and price.
    paraU16(buffer, "D" + bico2(bico) + "0" + v + p, 20);
    return 0;
}
// Returns a dispense as fixed-position text without removing it; the same one comes back until
// ApagaAbastecimento erases its record number.
EXPORTA int32_t GetAbastecimento(char16_t *buffer)
{
    std::lock_guard<std::mutex> l(g_m);
    if (resultado("GetAbastecimento", "") || g.fila.empty())
        return 1;   // the buffer is not touched
    // The oldest dispense is the fallback; the loop replaces it with the oldest one of the nozzle
    // last asked about, if that nozzle has any.
    const Abastecimento *p = &g.fila.front();
    for (const Abastecimento &x : g.fila)
        if (x.bico == g.bicoAtual) {
            p = &x;
            break;
        }
    const Abastecimento &a = *p;
    std::string r;
    r += 'o';
    r += bico2(a.bico);
    r += "00";
    r += a.naoLido ? 'A' : 'F';
    r += digitos(a.registro, 4);
    r += "00";
    // hhmmss then ddmmyy from "hh:mm:ss" and "dd/mm/yyyy"
    r += a.hora.substr(0, 2) + a.hora.substr(3, 2) + a.hora.substr(6, 2);
    // Picks fixed positions, so 17/12/2026 becomes 171226. The scenario must keep the full
    // dd/mm/yyyy and hh:mm:ss forms, since substr throws when it starts past the end.
    r += a.data.substr(0, 2) + a.data.substr(3, 2) + a.data.substr(8, 2);
    r += char('0' + a.casasPreco);
    r += char('0' + a.casasLitros);
    // With three decimals a price of 5.499 is sent as 5499 and 10.000 litres as 00010000; the two
    // count digits before them tell the reader where the point goes.
    r += digitos(a.preco * pot10(a.casasPreco), 4);
    r += digitos(a.litros * pot10(a.casasLitros), 8);
    r += digitos(a.valor * 100, 8);
    r += digitos(a.encerrante * 100, 8);
    r.resize(91, '0');
    paraU16(buffer, r, 91);
    return 0;
}
EXPORTA void ApagaAbastecimento(int32_t registro)
{
    std::lock_guard<std::mutex> l(g_m);
    if (chamada("ApagaAbastecimento", std::to_string(registro)))
        return;   // lost on the way: the controller keeps it
    // Only the matching record is erased; an unknown number changes nothing, so repeating an erase
    // is harmless.
    for (auto it = g.fila.begin(); it != g.fila.end(); ++it)
        if (it->registro == registro) {
            g.fila.erase(it);
            break;
        }
}
EXPORTA int32_t AutorizaAbastecimento(int32_t bico)
{
    std::lock_guard<std::mutex> l(g_m);
    return resultado("AutorizaAbastecimento", std::to_string(bico));
}
EXPORTA int32_t AlteraPreco(int32_t bico, const char16_t *preco)
{
    std::lock_guard<std::mutex> l(g_m);
    return resultado("AlteraPreco", std::to_string(bico) + ";" + deU16(preco));
}
EXPORTA void FinalizaCom()
{
    std::lock_guard<std::mutex> l(g_m);
    chamada("FinalizaCom", "");
}

#endif
