// pbmemu --envio DIR --resposta DIR [--roteiro FILE] [--ocioso MS]
// The scripted PBM program on the request and answer folders a counter's settings name
// (VIDALINK_ENVIO, VIDALINK_RESPOSTA). It ends when "pbmemu.parar" appears in the answer folder
// or when no request came for --ocioso milliseconds (default 600000).
#include "testing/PBMVidaLinkFalso.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    QString envio, resposta, roteiro;
    qint64 ocioso = 600000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString k = QString::fromLocal8Bit(argv[i]), v = QString::fromLocal8Bit(argv[i + 1]);
        if (k == QLatin1String("--envio"))
            envio = v;
        else if (k == QLatin1String("--resposta"))
            resposta = v;
        else if (k == QLatin1String("--roteiro"))
            roteiro = v;
        else if (k == QLatin1String("--ocioso"))
            ocioso = v.toLongLong();
    }
    if (envio.isEmpty() || resposta.isEmpty()) {
        std::fprintf(stderr, "uso: pbmemu --envio PASTA --resposta PASTA [--roteiro ARQUIVO] [--ocioso MS]\n");
        return 2;
    }
    PBMVidaLinkFalso pbm(envio, resposta);
    if (!roteiro.isEmpty() && !pbm.carregaRoteiro(roteiro)) {
        std::fprintf(stderr, "pbmemu: roteiro %s nao lido\n", qPrintable(roteiro));
        return 2;
    }
    const QString parar = resposta + QStringLiteral("/pbmemu.parar");
    QElapsedTimer t;
    t.start();
    qint64 ultimo = 0;
    while (!QFile::exists(parar)) {
        if (pbm.passo(t.elapsed()))
            ultimo = t.elapsed();
        else if (t.elapsed() - ultimo > ocioso)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
