// scaleemu [--modelo N] [--modo estavel|instavel|negativo|sobrecarga|silencio|assenta]
//          [--peso GRAMAS] [--arquivo FILE] [--controle FILE]
// A shop scale on a pseudo-terminal: it prints the terminal's path (and writes it to --arquivo)
// and speaks the protocol of model N of the settings (1 to 17, default 1: ENQ (05h) answered
// with STX + five digits of grams + ETX; IIIII an unstable pan, NNNNN a negative weight, SSSSS
// an overload). Models 11 and 17 send a frame every 100 ms unasked; the others answer their
// request (ENQ, "P" for 7, "W" for 9). A state the model's protocol cannot say is answered with
// nothing. "silencio" answers nothing; "assenta" is unstable for the first two requests of a
// reading (requests less than a second apart; the first two frames of a stream) and then
// stable. With --controle, a mode (and a weight in grams after it) written in that file takes
// over from the next request on, so a scenario changes the pan without a new terminal. It ends
// on SIGTERM or SIGINT.
#include "QuadrosBalanca.h"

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

} // namespace

int main(int argc, char **argv)
{
    std::string modo = "estavel", arquivo, controle;
    long peso = 1234;
    int modelo = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--modo")
            modo = v;
        else if (k == "--peso")
            peso = std::strtol(v.c_str(), nullptr, 10);
        else if (k == "--arquivo")
            arquivo = v;
        else if (k == "--controle")
            controle = v;
        else if (k == "--modelo")
            modelo = int(std::strtol(v.c_str(), nullptr, 10));
    }
    if (!quadrosbalanca::modeloValido(modelo)) {
        std::fprintf(stderr, "scaleemu: modelo fora de 1..17 (16 não existe)\n");
        return 2;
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
    using quadrosbalanca::Estado;
    const auto estado = [&](int n) {
        if (modo == "estavel" || (modo == "assenta" && n > 2))
            return Estado::Estavel;
        if (modo == "negativo")
            return Estado::Negativo;
        if (modo == "sobrecarga")
            return Estado::Sobrecarga;
        return Estado::Instavel;
    };
    const auto leControle = [&] {
        if (controle.empty())
            return;
        FILE *f = std::fopen(controle.c_str(), "r");
        if (!f)
            return;
        char m[32] = {0};
        long g = -1;
        if (std::fscanf(f, "%31s %ld", m, &g) >= 1) {
            const std::string novo = m;
            if (novo == "estavel" || novo == "instavel" || novo == "negativo" || novo == "sobrecarga"
                || novo == "silencio" || novo == "assenta")
                modo = novo;
            if (g >= 0 && g <= 99999)
                peso = g;
        }
        std::fclose(f);
    };
    const auto responde = [&](int n) {
        leControle();
        if (modo == "silencio")
            return;
        const std::string r = quadrosbalanca::quadro(modelo, estado(n), peso);
        if (!r.empty() && write(mestre, r.data(), r.size()) < 0)
            std::fprintf(stderr, "scaleemu: escrita: %s\n", std::strerror(errno));
    };
    const std::string pedido = quadrosbalanca::pedido(modelo);
    const bool fluxo = quadrosbalanca::fluxoContinuo(modelo);
    int pedidosDaLeitura = 0, quadros = 0;
    long long ultimoPedido = 0, ultimoQuadro = 0;
    std::string recebido;
    while (!g_fim) {
        if (fluxo && agoraMs() - ultimoQuadro >= 100) {
            ultimoQuadro = agoraMs();
            responde(++quadros);
        }
        pollfd p{mestre, POLLIN, 0};
        if (poll(&p, 1, fluxo ? 20 : 200) <= 0 || !(p.revents & POLLIN))
            continue;
        char buf[64];
        const ssize_t n = read(mestre, buf, sizeof buf);
        if (n <= 0 || fluxo)
            continue;
        recebido.append(buf, size_t(n));
        for (size_t at; (at = recebido.find(pedido)) != std::string::npos;) {
            recebido.erase(0, at + pedido.size());
            const long long agora = agoraMs();
            pedidosDaLeitura = agora - ultimoPedido < 1000 ? pedidosDaLeitura + 1 : 1;
            ultimoPedido = agora;
            responde(pedidosDaLeitura);
        }
        if (recebido.size() > 64)
            recebido.erase(0, recebido.size() - 8);
    }
    if (escravo >= 0)
        close(escravo);
    close(mestre);
    return 0;
}
