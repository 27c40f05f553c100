#pragma once
// A fake PBM program on a request folder and an answer folder: it takes each request file
// (TesteDeAtividade.txt, Consulta.txt, Venda.txt) and answers under the same name, in
// Windows-1252 with CR LF, as its script says. It records every request it got.
//
// The activity test is answered "OK" unless `inativo` is set (then nothing is touched). A
// consultation or a sale confirmation takes the next step of the script; with the script used
// up, it is accepted (a consultation with no medicine). Steps, one a line:
//   aprova [itens=EAN:QTD:VENDA:REEMBOLSO:SUBSIDIO:ARECEBER,...] [autorizacao=X] [cupom=A@B@] [atraso=MS]
//   recusa [msg=TEXT] [atraso=MS]
//   silencio            the request is taken and never answered
//   malformado          a consultation with an unreadable medicine line; otherwise a line 1
//                       without the layout
//   outra_sequencia     accepted, but with a sequence that is not the request's
//   grande              an answer far larger than any real one
// Amounts are in cents; '_' in a value stands for a blank.
//
// It acts only when `passo` is called with the time in milliseconds: tests call it from the
// client's clock, the pbmemu program from its loop.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class PBMVidaLinkFalso
{
public:
    PBMVidaLinkFalso(const QString &pastaEnvio, const QString &pastaResposta);

    struct Recebida
    {
        QString arquivo;      // the request's file name
        QStringList linhas;
    };

    void roteiro(const QStringList &passos) { m_roteiro = passos; }
    bool carregaRoteiro(const QString &arquivo);
    bool inativo = false;

    bool passo(qint64 agoraMs);

    const QList<Recebida> &recebidas() const { return m_recebidas; }
    QList<Recebida> recebidas(const QString &arquivo) const;
    int passosRestantes() const { return int(m_roteiro.size()); }

private:
    struct Pendente
    {
        qint64 quando = 0;
        QString arquivo;
        QByteArray bytes;
    };
    QByteArray resposta(const Recebida &r, const QString &passo);
    void grava(const QString &arquivo, const QByteArray &bytes);

    QString m_envio, m_resposta;
    QStringList m_roteiro;
    QList<Recebida> m_recebidas;
    QList<Pendente> m_pendentes;
};
