#pragma once
#include "data/VdlnkTSolicitacao.h"
#include "paf/TefCliente.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// The pharmacy-benefit (PBM) client: fixed-width request files written into Pasta_Envio,
// answers of the outside PBM program read from Pasta_Resposta under the same names
// (TesteDeAtividade.txt, Consulta.txt, Venda.txt), Windows-1252 with CR LF. Each answer is polled
// once a second on the clock given (the real one when unset), never running the event loop, and
// the wait ends after a bounded number of polls. Messages go to the plain message box.
class TPBMVidaLink
{
public:
    TPBMVidaLink();

    // Folders without a trailing separator; a Windows path loses its drive (see Tef::normalizaPasta).
    QString Pasta_Envio, Pasta_Resposta;
    QString Pasta_VidaLink, CNPJ;   // kept, read by no operation
    TSolicitacao Solicitacao;

    // Pauses of the exchange; the real clock when unset.
    Tef::Relogio *Relogio = nullptr;
    // The sequence of an activity test, 0 to 9998; a random draw when unset.
    std::function<int()> Sorteio;
    // Most polls (one a second) of the activity answer and of the other answers.
    int EsperaAtividade = 15;
    int EsperaResposta = 90;
    // The largest answer file read (an answer is a few lines).
    static constexpr qint64 kMaxArquivoResposta = 256 * 1024;

    // Activity test, then the consultation of the authorisation (asked for when empty). True
    // when Solicitacao holds the accepted answer and its medicines.
    bool VerificaAutorizacao(const QString &nAutorizacao);

    // One medicine sold, as the sale confirmation sends it.
    struct ItemVenda
    {
        QString Ean;
        double Quantidade = 0;
    };
    // The sale confirmation of the medicines given (the items of the order that was sold).
    // True when the PBM accepted it; Solicitacao.ComprovanteVinculado then holds its receipt.
    bool ConfirmaVenda(const QString &nECF, const QString &nCupom, const QString &nAutorizacao,
                       const QList<ItemVenda> &itens);
    // The same with the medicines of the last consultation.
    bool ConfirmaVenda(const QString &nECF, const QString &nCupom, const QString &nAutorizacao);

    // Option 'S' removes '.' and ','; alignment 'D' fills on the left, 'E' on the right; a text
    // longer than the width is cut and upper-cased.
    static QString AlinhaString(const QString &texto, int largura, QChar opcao, QChar preenche, QChar alinhamento);

    QString Sequencia() const { return m_sequencia; }
    QString UltimaMensagem() const { return m_mensagem; }

private:
    enum class Tipo { Atividade, Consulta, Venda };
    enum class Desfecho { Aceita, Recusada, SemResposta };
    static QString nomeArquivo(Tipo t);
    Tef::Relogio &relogio();
    QString pastaEnvio() const;
    QString pastaResposta() const;
    bool removeRespostas();
    bool gravaPedido(Tipo t, const QStringList &linhas, QString &erro);
    // One poll: false while there is no answer to read; `desfecho` set once one was read.
    bool passoResposta(Tipo t, Desfecho &desfecho);
    Desfecho esperaResposta(Tipo t, int maxPassos);
    bool leConsulta();

    QString m_sequencia, m_autorizacao, m_mensagem;
    QByteArray m_resposta;   // the last answer read
};

// The client of this register: one for the whole run.
TPBMVidaLink &PBMVidaLink1();
// Its folders from the settings file (VIDALINK_ENVIO, VIDALINK_RESPOSTA) where these are set:
// the built-in ones name a Windows drive.
void AplicaPastasVidaLink(TPBMVidaLink &cliente, const QString &envio, const QString &resposta);
