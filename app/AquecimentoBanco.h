#pragma once
#include <QString>
#include <memory>

// The first attach of a run starts the embedded engine (plugins, configuration, character-set
// libraries) and opens the database file: the larger part of the connection's cost. This
// attaches once more, in its own thread, with the credentials of config.ini, while the splash
// is being shown; the connection module's own attach then finds the engine up and the file open.
// Nothing is reported: any failure is the connection module's to show. A database on a server
// is left alone (there is no engine to start in this process).
class AquecimentoBanco
{
public:
    // `arquivoConfig`: config.ini beside the program; a missing file reads as its defaults.
    explicit AquecimentoBanco(const QString &arquivoConfig);
    // Lets the connection go, waiting a bounded time for the thread.
    ~AquecimentoBanco();
    AquecimentoBanco(const AquecimentoBanco &) = delete;
    AquecimentoBanco &operator=(const AquecimentoBanco &) = delete;

    // Waits (bounded) until the spare attach has ended: two attaches under way at once on one
    // file hold each other up.
    void aguardaConexao();
    // The connection module is attached: the spare connection is closed now.
    void libera();

    struct Estado;

private:
    std::shared_ptr<Estado> m_estado;
};
