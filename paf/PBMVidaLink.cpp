/*
 * Exchanges text files with the VIDALINK program: a request goes into the sending folder and the
 * answer is polled for under the same name in the answer folder. VerificaAutorizacao runs the
 * activity test, then the consultation, and fills Solicitacao; ConfirmaVenda sends the items sold
 * and stores the receipt lines there. Old answers are removed before a request, and m_sequencia
 * ties an answer to the request it belongs to. passoResposta leaves the raw answer in m_resposta,
 * which leConsulta decodes again, and the refusal text in m_mensagem. The calls block until an
 * answer comes or the polls run out.
 */
#include "paf/PBMVidaLink.h"

#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtDebug>

#include <cfenv>
#include <cmath>

namespace {

const QString CR = QStringLiteral("\r");

QString semNumero(int segundos)
{
    return QStringLiteral("O servidor VIDALINK não respondeu em %1 segundos.").arg(segundos);
}

// Positions from 1, as the layout gives them.
QString pos(const QString &linha, int inicio, int tamanho)
{
    return linha.mid(inicio - 1, tamanho);
}

// Digits with two implied decimals; what does not convert is 0.
Currency centavos(const QString &campo)
{
    // The field counts cents and a cent is Scale / 100 raw units, so "0001250" gives n = 1250 and
    // the amount 12.50 without passing through floating point.
    bool ok = false;
    const qint64 n = campo.trimmed().toLongLong(&ok);
    return ok ? Currency::fromRaw(n * (Currency::Scale / 100)) : Currency();
}
double percentual(const QString &campo)
{
    // Two implied decimals as well: "01550" gives 15.5, and a field that does not convert gives 0.
    bool ok = false;
    const qint64 n = campo.trimmed().toLongLong(&ok);
    return ok ? double(n) / 100.0 : 0.0;
}

} // namespace

TPBMVidaLink::TPBMVidaLink()
    : Pasta_Envio(QStringLiteral("C:\\PDV01\\ENVIO")), Pasta_Resposta(QStringLiteral("C:\\PDV01\\RESPOSTA"))
{
}

QString TPBMVidaLink::nomeArquivo(Tipo t)
{
    switch (t) {
    case Tipo::Atividade: return QStringLiteral("TesteDeAtividade.txt");
    case Tipo::Consulta: return QStringLiteral("Consulta.txt");
    case Tipo::Venda: return QStringLiteral("Venda.txt");
    }
    return QString();
}

Tef::Relogio &TPBMVidaLink::relogio()
{
    return Relogio ? *Relogio : Tef::relogioPadrao();
}

QString TPBMVidaLink::pastaEnvio() const
{
    // Normalised on each call, so a change to the public Pasta_Envio counts from the next exchange
    // on.
    return Tef::normalizaPasta(Pasta_Envio);
}

QString TPBMVidaLink::pastaResposta() const
{
    return Tef::normalizaPasta(Pasta_Resposta);
}

QString TPBMVidaLink::AlinhaString(const QString &texto, int largura, QChar opcao, QChar preenche, QChar alinhamento)
{
    // The alignment letter is accepted in either case, while the option must be a capital 'S'.
    // With 'S', '0' and 'D', "1.234" at width 12 loses its point and becomes "000000001234". An
    // unknown alignment shows a message and returns an empty string.
    const QChar a = alinhamento.toUpper();
    if (a != QLatin1Char('E') && a != QLatin1Char('D')) {
        ShowMessage(QStringLiteral("Problemas na funcao AlinhaString"));
        return QString();
    }
    QString t = texto.trimmed();
    if (opcao == QLatin1Char('S')) {
        t.remove(QLatin1Char('.'));
        t.remove(QLatin1Char(','));
    }
    // The cut keeps the left end: "12345" at width 4 gives "1234". Past this test the text is no
    // longer than the width, so the fill count below cannot be negative.
    if (t.size() > largura)
        return t.left(largura).toUpper();
    const QString fill(largura - int(t.size()), preenche);
    return a == QLatin1Char('D') ? fill + t : t + fill;
}

bool TPBMVidaLink::removeRespostas()
{
    // Goes on to the other answer names after a failure, so one locked file does not keep the rest
    // in place; the result is true only when nothing was left behind.
    bool ok = true;
    const QString pasta = pastaResposta();
    for (Tipo t : {Tipo::Consulta, Tipo::Atividade, Tipo::Venda}) {
        // Whatever the case the other program wrote the name in.
        for (QString arquivo = Tef::acha(pasta, nomeArquivo(t)); !arquivo.isEmpty();
             arquivo = Tef::acha(pasta, nomeArquivo(t))) {
            // The search would find an undeletable file again on the next turn, so without the
            // break this loop would not end.
            if (!QFile::remove(arquivo)) {
                ShowMessage(QStringLiteral("Problemas ao excluir o arquivo: ") + CR + arquivo);
                ok = false;
                break;
            }
        }
    }
    return ok;
}

bool TPBMVidaLink::gravaPedido(Tipo t, const QStringList &linhas, QString &erro)
{
    // Failures of the file layer stop here and become false plus an upper-case text in erro, which
    // the callers show; on success erro is not touched.
    try {
        Tef::grava(pastaEnvio(), nomeArquivo(t), Tef::codifica(linhas));
        return true;
    } catch (const Exception &e) {
        erro = e.Message().toUpper();
    } catch (const std::exception &e) {
        erro = QString::fromLocal8Bit(e.what()).toUpper();
    }
    return false;
}

bool TPBMVidaLink::passoResposta(Tipo t, Desfecho &desfecho)
{
    // The pause comes before the look, so even the first poll gives the other program a second to
    // answer.
    relogio().pausa(1000);
    const QString arquivo = Tef::acha(pastaResposta(), nomeArquivo(t));
    if (arquivo.isEmpty())
        return false;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return false;   // still being written: the next poll tries again
    // Reading one byte past the limit tells a file of exactly the maximum size, which is accepted,
    // from a larger one, without loading the larger one whole.
    m_resposta = f.read(kMaxArquivoResposta + 1);
    f.close();
    if (m_resposta.size() > kMaxArquivoResposta) {
        m_resposta.clear();
        m_mensagem = QStringLiteral("O arquivo de resposta %1 passa de %2 KB e não é uma resposta do servidor "
                                    "VIDALINK: ele não foi lido.")
                         .arg(arquivo)
                         .arg(kMaxArquivoResposta / 1024);
        qWarning("VIDALINK: %s", qPrintable(m_mensagem));
        desfecho = Desfecho::Recusada;
        return true;
    }
    const QStringList linhas = Tef::decodifica(m_resposta);
    const QString l1 = linhas.value(0);
    // The first line starts with the sequence (1 to 4), the function (5 to 6), the result (7 to 8)
    // and a message (9 to 48). In "000712OK" the sequence is 0007 and the result OK. The sequence
    // is tested first, so an answer to another request is refused even when it says OK.
    if (pos(l1, 1, 4) != m_sequencia) {
        ShowMessage(QStringLiteral("Numero de seqüência da consulta inválida !"));
        desfecho = Desfecho::Recusada;
    } else if (pos(l1, 7, 2) != QLatin1String("OK")) {
        m_mensagem = pos(l1, 9, 40);
        desfecho = Desfecho::Recusada;
    } else {
        desfecho = Desfecho::Aceita;
        if (t == Tipo::Venda)
            m_mensagem = linhas.value(1);
    }
    if (t == Tipo::Venda) {
        relogio().pausa(500);
        Solicitacao.ComprovanteVinculado.clear();
        if (desfecho == Desfecho::Aceita) {
            // The receipt comes as one line with '@' between its parts: "A@B@" splits into "A",
            // "B" and an empty end, which is dropped, leaving two lines. A missing second line
            // splits into one empty part and so ends as an empty list.
            QStringList c = linhas.value(1).split(QLatin1Char('@'));
            if (!c.isEmpty() && c.last().isEmpty())
                c.removeLast();
            Solicitacao.ComprovanteVinculado = c;
        } else {
            // A refused sale keeps the whole answer, undivided, in place of the receipt.
            Solicitacao.ComprovanteVinculado = linhas;
        }
        relogio().pausa(500);
    }
    return true;
}

TPBMVidaLink::Desfecho TPBMVidaLink::esperaResposta(Tipo t, int maxPassos)
{
    // The message of an earlier exchange is cleared first, so a text found afterwards belongs to
    // this one. At least one poll is made even when maxPassos is 0 or negative.
    Desfecho d = Desfecho::SemResposta;
    m_mensagem.clear();
    for (int i = 0; i < qMax(1, maxPassos); ++i)
        if (passoResposta(t, d))
            return d;
    // Withdrawn, so that the other program does not act on it after we gave up.
    Tef::remove(pastaEnvio(), nomeArquivo(t));
    qWarning("VIDALINK: sem resposta a %s em %d s", qPrintable(nomeArquivo(t)), maxPassos);
    return Desfecho::SemResposta;
}

bool TPBMVidaLink::leConsulta()
{
    const QStringList linhas = Tef::decodifica(m_resposta);
    const QString l1 = linhas.value(0);
    // The medicines are gathered in a local list first, so a bad line returns false with
    // Solicitacao still as it was.
    QList<TMedicamentos> itens;
    for (int i = 1; i < linhas.size(); ++i) {
        const QString l = linhas.at(i);
        if (l.trimmed().isEmpty())
            continue;
        TMedicamentos m;
        // Columns of a medicine line: EAN 1 to 13, quantity 14 to 15, six amounts of seven digits
        // from 16 to 57, two percentages of five digits from 58 to 67.
        m.Ean = pos(l, 1, 13);
        bool ok = false;
        const int q = pos(l, 14, 2).trimmed().toInt(&ok);
        // Only the EAN and the quantity can reject the line; amounts that do not convert become 0.
        // The message shows i + 1 because i counts from 0.
        if (!ok || m.Ean.trimmed().isEmpty()) {
            ShowMessage(QStringLiteral("Erro no retorno da consulta: \r\rLinha %1 da resposta do servidor VIDALINK "
                                       "inválida: \"%2\".")
                            .arg(i + 1)
                            .arg(l.trimmed()));
            return false;
        }
        m.Qtd_Autorizada = q;
        m.Preco_Medio = centavos(pos(l, 16, 7));
        m.Preco_Venda = centavos(pos(l, 23, 7));
        m.Preco_AVista = centavos(pos(l, 30, 7));
        m.Preco_AReceber = centavos(pos(l, 37, 7));
        m.Valor_Subsidio = centavos(pos(l, 44, 7));
        m.Valor_Reembolso = centavos(pos(l, 51, 7));
        m.Percentual_Repos = percentual(pos(l, 58, 5));
        m.Percentual_VidaLink = percentual(pos(l, 63, 5));
        itens << m;
    }
    // The old consultation is dropped only now, when the whole answer has been read.
    Solicitacao.Clear();
    Solicitacao.Sequencia = pos(l1, 1, 4);
    Solicitacao.Id_Funcao = pos(l1, 5, 2);
    Solicitacao.Cod_Rdsposta = pos(l1, 7, 2);
    Solicitacao.Mensagem = pos(l1, 9, 40);
    Solicitacao.Autorizacao = pos(l1, 49, 12);
    Solicitacao.CNPJ = pos(l1, 61, 14);
    Solicitacao.Plano_Convenio = pos(l1, 75, 8);
    Solicitacao.Cod_Conveniado = pos(l1, 83, 30);
    Solicitacao.Nome_Conveniado = pos(l1, 113, 40);
    Solicitacao.Tipo_Autorizacao = pos(l1, 153, 1);
    Solicitacao.NSU_Autorizacao.clear();
    for (const TMedicamentos &m : itens)
        Solicitacao.Add() = m;
    return true;
}

bool TPBMVidaLink::VerificaAutorizacao(const QString &nAutorizacao)
{
    // 1.
    QString numero = nAutorizacao;
    if (numero.trimmed().isEmpty())
        numero = InputBox(QStringLiteral("Entre com o número da autorização"), QStringLiteral("NSU"), QString());
    if (numero.trimmed().isEmpty()) {
        ShowMessage(QStringLiteral("Numero da autorização em branco..."));
        return false;
    }
    // 2.
    m_autorizacao = AlinhaString(numero, 12, QLatin1Char('S'), QLatin1Char('0'), QLatin1Char('D'));
    // isDigit also accepts the digits of other scripts, hence the second test: the request must
    // carry plain ASCII digits.
    for (const QChar c : m_autorizacao)
        if (!c.isDigit() || c.unicode() > 127) {
            ShowMessage(QStringLiteral("Número inválido !"));
            return false;
        }
    // 3.
    if (!removeRespostas()) {
        ShowMessage(QStringLiteral("Não é possível continuar !"));
        return false;
    }
    // 4.
    const int sorteio = Sorteio ? Sorteio() : int(QRandomGenerator::global()->bounded(9999));
    // The clamp holds a Sorteio supplied from outside to the range of the random draw, 0 to 9998;
    // 7 becomes "0007".
    m_sequencia = AlinhaString(QString::number(qBound(0, sorteio, 9998)), 4, QLatin1Char('N'), QLatin1Char('0'),
                               QLatin1Char('D'));
    QString erro;
    if (!gravaPedido(Tipo::Atividade, {m_sequencia + QStringLiteral("11")}, erro)) {
        ShowMessage(QStringLiteral("Problemas na consulta de atividade do SERVIDOR VIDALINK.\r\rErro: \r") + erro + CR);
        ShowMessage(QStringLiteral("Servidor VIDALINK INATIVO !"));
        return false;
    }
    // A refusal and a timeout are reported alike here.
    if (esperaResposta(Tipo::Atividade, EsperaAtividade) != Desfecho::Aceita) {
        ShowMessage(QStringLiteral("Servidor VIDALINK INATIVO !"));
        return false;
    }
    // 5.
    removeRespostas();
    relogio().pausa(1000);
    // The same sequence serves both requests. With 0007 and the authorisation 1234567 the line is
    // "000712" followed by "000001234567".
    if (!gravaPedido(Tipo::Consulta, {m_sequencia + QStringLiteral("12") + m_autorizacao}, erro)) {
        ShowMessage(QStringLiteral("Problemas na geração de consulta aos itens.\r\rErro: \r") + erro + CR);
        return false;
    }
    // 6.
    const Desfecho d = esperaResposta(Tipo::Consulta, EsperaResposta);
    // A timeout leaves m_mensagem empty, so its text is built from the poll limit instead.
    if (d == Desfecho::SemResposta) {
        ShowMessage(QStringLiteral("Erro no retorno da consulta: \r\r") + semNumero(EsperaResposta));
        return false;
    }
    if (d == Desfecho::Recusada) {
        ShowMessage(QStringLiteral("Erro no retorno da consulta: \r\r") + m_mensagem);
        return false;
    }
    // 7.
    return leConsulta();
}

bool TPBMVidaLink::ConfirmaVenda(const QString &nECF, const QString &nCupom, const QString &nAutorizacao)
{
    // Takes the authorised quantities as the quantities sold.
    QList<ItemVenda> itens;
    for (const TMedicamentos &m : Solicitacao.Itens())
        itens << ItemVenda{m.Ean, m.Qtd_Autorizada};
    return ConfirmaVenda(nECF, nCupom, nAutorizacao, itens);
}

bool TPBMVidaLink::ConfirmaVenda(const QString &nECF, const QString &nCupom, const QString &nAutorizacao,
                                 const QList<ItemVenda> &itens)
{
    // 1.
    m_sequencia = QStringLiteral("0001");
    // 2.
    if (itens.isEmpty()) {
        ShowMessage(QStringLiteral("Nenhum produto vendido !"));
        return false;
    }
    // 3.
    if (!removeRespostas()) {
        ShowMessage(QStringLiteral("Não é possível continuar !"));
        return false;
    }
    // 4. Quantities to the nearest whole number, halves to even.
    const int modo = std::fegetround();
    // nearbyint follows the current rounding mode, so the mode is set for these lines and put back
    // afterwards: 2.5 is sent as "02" and 3.5 as "04".
    std::fesetround(FE_TONEAREST);
    // ECF 1 and coupon 123 give "0001" + "13" + "0001" + "000123", followed by the authorisation
    // exactly as the caller passed it.
    QStringList linhas{m_sequencia + QStringLiteral("13")
                       + AlinhaString(nECF, 4, QLatin1Char('N'), QLatin1Char('0'), QLatin1Char('D'))
                       + AlinhaString(nCupom, 6, QLatin1Char('N'), QLatin1Char('0'), QLatin1Char('D')) + nAutorizacao};
    for (const ItemVenda &i : itens)
        linhas << i.Ean.trimmed()
                      + AlinhaString(QString::number(qint64(std::nearbyint(i.Quantidade))), 2, QLatin1Char('N'),
                                     QLatin1Char('0'), QLatin1Char('D'));
    std::fesetround(modo);
    QString erro;
    if (!gravaPedido(Tipo::Venda, linhas, erro)) {
        ShowMessage(QStringLiteral("Problemas no retorno da venda !\r\r") + erro);
        return false;
    }
    // 5.
    switch (esperaResposta(Tipo::Venda, EsperaResposta)) {
    case Desfecho::Aceita: return true;
    // A refusal already left its text in m_mensagem; a timeout needs one made here.
    case Desfecho::SemResposta: m_mensagem = semNumero(EsperaResposta); break;
    case Desfecho::Recusada: break;
    }
    ShowMessage(QStringLiteral("Problemas no retorno da venda !\r\r") + m_mensagem);
    return false;
}

TPBMVidaLink &PBMVidaLink1()
{
    // Built on the first call and shared by later callers, so folders set on it stay in force for
    // the run.
    static TPBMVidaLink cliente;
    return cliente;
}

void AplicaPastasVidaLink(TPBMVidaLink &cliente, const QString &envio, const QString &resposta)
{
    // A blank setting keeps the folder the client already has.
    if (!envio.trimmed().isEmpty())
        cliente.Pasta_Envio = envio.trimmed();
    if (!resposta.trimmed().isEmpty())
        cliente.Pasta_Resposta = resposta.trimmed();
}
