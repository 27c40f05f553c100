// scaleemu [--modo estavel|instavel|negativo|sobrecarga|silencio|assenta] [--peso GRAMAS]
//          [--arquivo FILE]
// A shop scale on a pseudo-terminal: it prints the terminal's path (and writes it to --arquivo)
// and answers each request ENQ (05h) with STX + five digits of grams + ETX, the frame of the
// request/answer scales; IIIII is an unstable pan, NNNNN a negative weight, SSSSS an overload.
// "silencio" answers nothing; "assenta" answers IIIII to the first two requests of a reading
// (requests less than a second apart) and then the weight. It ends on SIGTERM or SIGINT.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_fim = 0;
void termina(int) { g_fim = 1; }

long long agoraMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::string quadro(const std::string &corpo)
{
    return std::string("\x02") + corpo + "\x03";
}

} // namespace

int main(int argc, char **argv)
{
    std::string modo = "estavel", arquivo;
    long peso = 1234;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--modo")
            modo = v;
        else if (k == "--peso")
            peso = std::strtol(v.c_str(), nullptr, 10);
        else if (k == "--arquivo")
            arquivo = v;
    }
    if (modo != "estavel" && modo != "instavel" && modo != "negativo" && modo != "sobrecarga" && modo != "silencio"
        && modo != "assenta") {
        std::fprintf(stderr, "scaleemu: modo desconhecido: %s\n", modo.c_str());
        return 2;
    }
    if (peso < 0 || peso > 99999) {
        std::fprintf(stderr, "scaleemu: peso fora de 0..99999 gramas\n");
        return 2;
    }
    const int mestre = posix_openpt(O_RDWR | O_NOCTTY);
    if (mestre < 0 || grantpt(mestre) != 0 || unlockpt(mestre) != 0) {
        std::fprintf(stderr, "scaleemu: pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string caminho = ptsname(mestre);
    // The far end stays open, so the line lives while the program closes and opens it.
    const int escravo = open(caminho.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    if (escravo >= 0 && tcgetattr(escravo, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(escravo, TCSANOW, &t);
    }
    std::printf("%s\n", caminho.c_str());
    std::fflush(stdout);
    if (!arquivo.empty()) {
        if (FILE *f = std::fopen(arquivo.c_str(), "w")) {
            std::fprintf(f, "%s\n", caminho.c_str());
            std::fclose(f);
        }
    }
    std::signal(SIGTERM, termina);
    std::signal(SIGINT, termina);
    char gramas[8];
    std::snprintf(gramas, sizeof gramas, "%05ld", peso);
    int pedidosDaLeitura = 0;
    long long ultimoPedido = 0;
    while (!g_fim) {
        pollfd p{mestre, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0 || !(p.revents & POLLIN))
            continue;
        char buf[64];
        const ssize_t n = read(mestre, buf, sizeof buf);
        if (n <= 0)
            continue;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\x05')
                continue;
            const long long agora = agoraMs();
            pedidosDaLeitura = agora - ultimoPedido < 1000 ? pedidosDaLeitura + 1 : 1;
            ultimoPedido = agora;
            std::string resposta;
            if (modo == "estavel" || (modo == "assenta" && pedidosDaLeitura > 2))
                resposta = quadro(gramas);
            else if (modo == "instavel" || modo == "assenta")
                resposta = quadro("IIIII");
            else if (modo == "negativo")
                resposta = quadro("NNNNN");
            else if (modo == "sobrecarga")
                resposta = quadro("SSSSS");
            if (!resposta.empty() && write(mestre, resposta.data(), resposta.size()) < 0)
                std::fprintf(stderr, "scaleemu: escrita: %s\n", std::strerror(errno));
        }
    }
    if (escravo >= 0)
        close(escravo);
    close(mestre);
    return 0;
}
