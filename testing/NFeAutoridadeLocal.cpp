#include "testing/NFeAutoridadeLocal.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

const QString kNs = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
const QString kSoap12 = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");

// Text of the first element of that name (attributes allowed), empty when absent.
QString campo(const QString &xml, const QString &nome)
{
    const QRegularExpression re(QStringLiteral("<(?:\\w+:)?%1(?:\\s[^>]*)?>(.*?)</(?:\\w+:)?%1>").arg(nome),
                                QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(xml);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString escapar(const QString &s)
{
    QString r = s;
    r.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    r.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    r.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return r;
}

QString motivoTexto(int cStat)
{
    switch (cStat) {
    case 100: return QStringLiteral("Autorizado o uso da NF-e");
    case 101: return QStringLiteral("Cancelamento de NF-e homologado");
    case 102: return QStringLiteral("Inutilização de número homologado");
    case 103: return QStringLiteral("Lote recebido com sucesso");
    case 104: return QStringLiteral("Lote processado");
    case 105: return QStringLiteral("Lote em processamento");
    case 107: return QStringLiteral("Serviço em Operação");
    case 110: return QStringLiteral("Uso Denegado");
    case 128: return QStringLiteral("Lote de Evento Processado");
    case 135: return QStringLiteral("Evento registrado e vinculado a NF-e");
    case 136: return QStringLiteral("Evento registrado, mas não vinculado a NF-e");
    case 155: return QStringLiteral("Cancelamento homologado fora de prazo");
    case 217: return QStringLiteral("Rejeição: NF-e não consta na base de dados da SEFAZ");
    case 241: return QStringLiteral("Rejeição: Um número da faixa já foi utilizado");
    case 301: return QStringLiteral("Uso Denegado: Irregularidade fiscal do emitente");
    case 539: return QStringLiteral("Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso");
    case 563: return QStringLiteral("Rejeição: Já existe pedido de Inutilização com a mesma faixa de inutilização");
    case 573: return QStringLiteral("Rejeição: Duplicidade de evento");
    default: return QStringLiteral("Rejeição: código %1 & outros").arg(cStat);
    }
}

// As it stands in the answer's XML.
QString motivo(int cStat)
{
    return escapar(motivoTexto(cStat));
}

// The message of nfeDadosMsg and the checks of the envelope.
QString conferirEnvelope(const QByteArray &corpo, PedidoNFe &p)
{
    QXmlStreamReader r(corpo);
    bool envelope = false, cabec = false, dados = false;
    QString nsCabec, nsDados;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        const QString nome = r.name().toString();
        if (!envelope) {
            if (nome != QLatin1String("Envelope") || r.namespaceUri() != kSoap12)
                return QStringLiteral("raiz não é um Envelope SOAP 1.2");
            envelope = true;
        } else if (nome == QLatin1String("nfeCabecMsg")) {
            cabec = true;
            nsCabec = r.namespaceUri().toString();
        } else if (cabec && nome == QLatin1String("cUF") && p.cUF.isEmpty()) {
            p.cUF = r.readElementText();
        } else if (cabec && nome == QLatin1String("versaoDados") && p.versaoDados.isEmpty()) {
            p.versaoDados = r.readElementText();
        } else if (nome == QLatin1String("nfeDadosMsg")) {
            dados = true;
            nsDados = r.namespaceUri().toString();
        }
    }
    if (r.hasError())
        return QStringLiteral("envelope malformado: ") + r.errorString();
    if (!cabec || p.cUF.isEmpty() || p.versaoDados.isEmpty())
        return QStringLiteral("nfeCabecMsg ausente ou incompleto");
    if (!dados)
        return QStringLiteral("nfeDadosMsg ausente");
    const QString servicoNs = kNs + QStringLiteral("/wsdl/") + p.servico;
    if (nsCabec != servicoNs || nsDados != servicoNs)
        return QStringLiteral("namespace do serviço errado: ") + nsCabec;
    const QString texto = QString::fromUtf8(corpo);
    const qsizetype a = texto.indexOf(QLatin1String("<nfeDadosMsg"));
    const qsizetype b = texto.indexOf(QLatin1Char('>'), a);
    const qsizetype c = texto.lastIndexOf(QLatin1String("</nfeDadosMsg>"));
    p.mensagem = texto.mid(b + 1, c - b - 1);
    return QString();
}

} // namespace

NFeAutoridadeLocal::NFeAutoridadeLocal(const TestPki &pki, bool outroHost)
{
    const TestCert &c = outroHost ? pki.servidorNomeErrado() : pki.servidor();
    m_http = std::make_unique<HttpsAuthority>(c.certPem, c.keyPem, pki.caPem());
    ligar();
}

NFeAutoridadeLocal::NFeAutoridadeLocal(const QString &certPem, const QString &keyPem, const QString &caPem, quint16 porta)
{
    m_http = std::make_unique<HttpsAuthority>(certPem, keyPem, caPem, porta);
    ligar();
}

void NFeAutoridadeLocal::ligar()
{
    m_http->setRespondedor([this](const HttpsPedido &p) { return responder(p); });
    m_http->setDepoisDaResposta([this] {
        std::function<void(const PedidoNFe &, const QString &, bool)> f;
        PedidoNFe p;
        QString r;
        bool silencio;
        {
            std::lock_guard<std::mutex> l(m_mutex);
            f = depoisDaResposta;
            p = m_ultimo;
            r = m_ultimaResposta;
            silencio = m_ultimoSilencio;
        }
        if (f)
            f(p, r, silencio);
    });
}

NFeAutoridadeLocal::~NFeAutoridadeLocal()
{
    m_http->setRespondedor({});
    m_http->setDepoisDaResposta({});
}

QString NFeAutoridadeLocal::url(const QString &servico) const
{
    return QStringLiteral("https://localhost:%1/ws/%2.asmx").arg(port()).arg(servico);
}

QString NFeAutoridadeLocal::tabelaServicos(const QString &familia, const QString &uf, const QString &amb) const
{
    return QStringLiteral("[%1_%2_%3]\n").arg(familia, uf, amb) +
           QStringLiteral("NfeStatusServico_3.10=%1\n").arg(url(QStringLiteral("NfeStatusServico2"))) +
           QStringLiteral("NfeAutorizacao_3.10=%1\n").arg(url(QStringLiteral("NfeAutorizacao"))) +
           QStringLiteral("NFeRetAutorizacao_3.10=%1\n").arg(url(QStringLiteral("NfeRetAutorizacao"))) +
           QStringLiteral("NfeRecepcao_2.00=%1\n").arg(url(QStringLiteral("NfeRecepcao2"))) +
           QStringLiteral("NfeRetRecepcao_2.00=%1\n").arg(url(QStringLiteral("NfeRetRecepcao2"))) +
           QStringLiteral("NfeInutilizacao_3.10=%1\n").arg(url(QStringLiteral("NfeInutilizacao2"))) +
           QStringLiteral("NfeConsultaProtocolo_3.10=%1\n").arg(url(QStringLiteral("NfeConsulta2"))) +
           QStringLiteral("RecepcaoEvento_1.00=%1\n").arg(url(QStringLiteral("RecepcaoEvento")));
}

QList<PedidoNFe> NFeAutoridadeLocal::pedidos() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_pedidos;
}

void NFeAutoridadeLocal::limpar()
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_pedidos.clear();
}

QString NFeAutoridadeLocal::agora() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("-03:00");
}

QString NFeAutoridadeLocal::envelope(const QString &servico, const QString &resultado, const QString &mensagem) const
{
    QString msg = mensagem;
    if (prefixo) {
        // Every element of the message under "ns2:", its namespace declared once.
        msg.replace(QRegularExpression(QStringLiteral("<(/?)([A-Za-z])")), QStringLiteral("<\\1ns2:\\2"));
        msg.replace(QStringLiteral(" xmlns=\""), QStringLiteral(" xmlns:ns2=\""));
    }
    const QString nome = outraCaixa ? resultado.left(1).toUpper() + resultado.mid(1) : resultado;
    const QString conteudo = escapado ? escapar(msg) : msg;
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
                          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body>") +
           QStringLiteral("<%1 xmlns=\"%2/wsdl/%3\">").arg(nome, kNs, servico) + conteudo +
           QStringLiteral("</%1></soap:Body></soap:Envelope>").arg(nome);
}

QString NFeAutoridadeLocal::protocolo(const Lote &lote, int i, const QString &tpAmb, const QString &cUF)
{
    const int st = statusDocumentos.value(i, 100);
    const bool processado = st == 100 || st == 110 || st == 301 || st == 302 || st == 303;
    const QString nProt =
        processado ? cUF + QStringLiteral("5") + QString::number(++m_seq).rightJustified(12, QLatin1Char('0')) : QString();
    const QString dig = digValErrado ? QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA=") : lote.digests.value(i);
    const QString prot = QStringLiteral("<protNFe versao=\"3.10\"><infProt Id=\"ID%1\"><tpAmb>%2</tpAmb>"
                                        "<verAplic>SP_NFCE_PL_008i2</verAplic><chNFe>%3</chNFe><dhRecbto>%4</dhRecbto>")
                             .arg(nProt.isEmpty() ? lote.chaves[i] : nProt, tpAmb, lote.chaves[i], agora()) +
                         (nProt.isEmpty() ? QString() : QStringLiteral("<nProt>%1</nProt>").arg(nProt)) +
                         QStringLiteral("<digVal>%1</digVal><cStat>%2</cStat><xMotivo>%3</xMotivo></infProt></protNFe>")
                             .arg(dig)
                             .arg(st)
                             .arg(motivo(st));
    if (processado) {
        m_protocolos.insert(lote.chaves[i], prot);
        situacao.insert(lote.chaves[i], st);
    }
    return prot;
}

std::pair<int, QByteArray> NFeAutoridadeLocal::responder(const HttpsPedido &h)
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (antesDoPedido)
        antesDoPedido();
    PedidoNFe p;
    p.clientSubject = h.clientSubject;
    QString acao = QString::fromUtf8(h.header("SOAPAction"));
    acao.remove(QLatin1Char('"'));
    p.soapAction = acao;
    p.servico = acao.section(QLatin1Char('/'), -1);
    if (p.servico.isEmpty())
        p.servico = QString::fromUtf8(h.requestLine.split(' ').value(1)).section(QLatin1Char('/'), -1).section(
            QLatin1Char('.'), 0, 0);
    p.erro = conferirEnvelope(h.body, p);
    if (p.erro.isEmpty() && validador)
        p.erro = validador(p.servico, p.mensagem);

    QString resposta;
    int status = 200;
    if (falha == Http500) {
        status = 500;
        resposta = QStringLiteral("<html><body>Internal Server Error</body></html>");
    } else if (falha == FalhaSOAP || !p.erro.isEmpty()) {
        status = 500;
        resposta = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                                  "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault>"
                                  "<soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason>"
                                  "<soap:Text xml:lang=\"pt\">") +
                   escapar(p.erro.isEmpty() ? QStringLiteral("Servidor indisponível") : p.erro) +
                   QStringLiteral("</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>");
    } else {
        resposta = tratar(p);
    }
    m_pedidos.append(p);
    m_ultimo = p;
    m_ultimaResposta = resposta;
    m_ultimoSilencio = falha == Silencio;
    m_http->setSilencioso(falha == Silencio);
    return {status, resposta.toUtf8()};
}

QString NFeAutoridadeLocal::tratar(PedidoNFe &p)
{
    const QString &m = p.mensagem;
    const QString tpAmb = campo(m, QStringLiteral("tpAmb"));
    const QString cUF = p.cUF;
    const QString cab = QStringLiteral("<tpAmb>%1</tpAmb><verAplic>SP_NFCE_PL_008i2</verAplic>").arg(tpAmb);
    auto resultado = [&](const QString &nome, const QString &msg) { return envelope(p.servico, nome, msg); };

    if (p.servico == QLatin1String("NfeStatusServico2")) {
        return resultado(QStringLiteral("nfeStatusServicoNF2Result"),
                         QStringLiteral("<retConsStatServ versao=\"3.10\" xmlns=\"%1\">").arg(kNs) + cab +
                             QStringLiteral("<cStat>107</cStat><xMotivo>%1</xMotivo><cUF>%2</cUF><dhRecbto>%3</dhRecbto>"
                                            "<tMed>%4</tMed>")
                                 .arg(motivo(107), cUF, dhRecbtoStatus.isEmpty() ? agora() : dhRecbtoStatus)
                                 .arg(tMed) +
                             (dhRetornoStatus.isEmpty() ? QString()
                                                        : QStringLiteral("<dhRetorno>%1</dhRetorno>").arg(dhRetornoStatus)) +
                             QStringLiteral("</retConsStatServ>"));
    }
    if (p.servico == QLatin1String("NfeAutorizacao")) {
        Lote lote;
        static const QRegularExpression reId(QStringLiteral("Id=\"NFe(\\d{44})\""));
        static const QRegularExpression reDig(QStringLiteral("<DigestValue>([^<]*)</DigestValue>"));
        auto it = reId.globalMatch(m);
        while (it.hasNext())
            lote.chaves.append(it.next().captured(1));
        auto id = reDig.globalMatch(m);
        while (id.hasNext())
            lote.digests.append(id.next().captured(1));
        if (campo(m, QStringLiteral("indSinc")) == QLatin1String("1") && !lote.chaves.isEmpty())
            return resultado(QStringLiteral("nfeAutorizacaoLoteResult"),
                             QStringLiteral("<retEnviNFe versao=\"3.10\" xmlns=\"%1\">").arg(kNs) + cab +
                                 QStringLiteral("<cStat>104</cStat><xMotivo>%1</xMotivo><cUF>%2</cUF><dhRecbto>%3"
                                                "</dhRecbto>")
                                     .arg(motivo(104), cUF, agora()) +
                                 protocolo(lote, 0, tpAmb, cUF) + QStringLiteral("</retEnviNFe>"));
        const QString nRec = cUF + QStringLiteral("1") + QString::number(++m_seq).rightJustified(12, QLatin1Char('0'));
        m_lotes.insert(nRec, lote);
        return resultado(QStringLiteral("nfeAutorizacaoLoteResult"),
                         QStringLiteral("<retEnviNFe versao=\"3.10\" xmlns=\"%1\">").arg(kNs) + cab +
                             QStringLiteral("<cStat>103</cStat><xMotivo>%1</xMotivo><cUF>%2</cUF><dhRecbto>%3</dhRecbto>"
                                            "<infRec><nRec>%4</nRec><tMed>%5</tMed></infRec></retEnviNFe>")
                                 .arg(motivo(103), cUF, agora(), nRec)
                                 .arg(tMed));
    }
    if (p.servico == QLatin1String("NfeRetAutorizacao")) {
        const QString nRec = campo(m, QStringLiteral("nRec"));
        QString corpo = QStringLiteral("<retConsReciNFe versao=\"3.10\" xmlns=\"%1\">").arg(kNs) + cab +
                        QStringLiteral("<nRec>%1</nRec>").arg(nRec);
        if (!m_lotes.contains(nRec)) {
            corpo += QStringLiteral("<cStat>106</cStat><xMotivo>Rejeição: Lote não localizado</xMotivo><cUF>%1</cUF>")
                         .arg(cUF);
        } else if (m_lotes[nRec].consultas++ < processando) {
            corpo += QStringLiteral("<cStat>105</cStat><xMotivo>%1</xMotivo><cUF>%2</cUF>").arg(motivo(105), cUF);
        } else {
            const Lote &lote = m_lotes[nRec];
            corpo += QStringLiteral("<cStat>104</cStat><xMotivo>%1</xMotivo><cUF>%2</cUF><dhRecbto>%3</dhRecbto>")
                         .arg(motivo(104), cUF, agora());
            for (int i = 0; i < lote.chaves.size(); ++i)
                corpo += protocolo(lote, i, tpAmb, cUF);
        }
        return resultado(QStringLiteral("nfeRetAutorizacaoResult"), corpo + QStringLiteral("</retConsReciNFe>"));
    }
    if (p.servico == QLatin1String("NfeConsulta2")) {
        const QString ch = campo(m, QStringLiteral("chNFe"));
        const int st = situacao.value(ch, 217);
        QString corpo = QStringLiteral("<retConsSitNFe versao=\"3.10\" xmlns=\"%1\">").arg(kNs) + cab +
                        QStringLiteral("<cStat>%1</cStat><xMotivo>%2</xMotivo><cUF>%3</cUF><dhRecbto>%4</dhRecbto>"
                                       "<chNFe>%5</chNFe>")
                            .arg(st)
                            .arg(motivo(st), cUF, agora(), ch);
        if (st != 217) {
            QString prot = m_protocolos.value(ch);
            if (prot.isEmpty())
                prot = QStringLiteral("<protNFe versao=\"3.10\"><infProt><tpAmb>%1</tpAmb><verAplic>SP</verAplic>"
                                      "<chNFe>%2</chNFe><dhRecbto>%3</dhRecbto><nProt>%4</nProt><digVal></digVal>"
                                      "<cStat>100</cStat><xMotivo>%5</xMotivo></infProt></protNFe>")
                           .arg(tpAmb, ch, agora(), cUF + QStringLiteral("5000000000042"), motivo(100));
            corpo += prot;
        }
        if (st == 101 || st == 155) {
            QString ev = m_eventos.value(ch);
            if (ev.isEmpty())
                ev = QStringLiteral("<procEventoNFe versao=\"1.00\"><evento versao=\"1.00\"><infEvento "
                                    "Id=\"ID110111%101\"><cOrgao>%2</cOrgao><tpAmb>%3</tpAmb><CNPJ>%4</CNPJ>"
                                    "<chNFe>%1</chNFe><dhEvento>%5</dhEvento><tpEvento>110111</tpEvento>"
                                    "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
                                    "<descEvento>Cancelamento</descEvento><nProt>%6</nProt><xJust>DESISTENCIA DO "
                                    "CLIENTE</xJust></detEvento></infEvento></evento><retEvento versao=\"1.00\">"
                                    "<infEvento><tpAmb>%3</tpAmb><verAplic>SP</verAplic><cOrgao>%2</cOrgao>"
                                    "<cStat>135</cStat><xMotivo>%7</xMotivo><chNFe>%1</chNFe><tpEvento>110111</tpEvento>"
                                    "<xEvento>Cancelamento registrado</xEvento><nSeqEvento>1</nSeqEvento>"
                                    "<dhRegEvento>%5</dhRegEvento><nProt>%8</nProt></infEvento></retEvento>"
                                    "</procEventoNFe>")
                         .arg(ch, cUF, tpAmb, ch.mid(6, 14), agora(), cUF + QStringLiteral("5000000000042"),
                              motivo(135), cUF + QStringLiteral("5000000000043"));
            corpo += ev;
        }
        return resultado(QStringLiteral("NfeConsultaNF2Result"), corpo + QStringLiteral("</retConsSitNFe>"));
    }
    if (p.servico == QLatin1String("NfeInutilizacao2")) {
        const int st = statusInutilizacao;
        const QString id = QRegularExpression(QStringLiteral("Id=\"(ID\\d+)\"")).match(m).captured(1);
        QString corpo = QStringLiteral("<retInutNFe versao=\"3.10\" xmlns=\"%1\"><infInut>").arg(kNs) + cab +
                        QStringLiteral("<cStat>%1</cStat><xMotivo>%2</xMotivo><cUF>%3</cUF>").arg(st).arg(motivo(st), cUF);
        if (st == 102 || st == 563)
            corpo += QStringLiteral("<ano>%1</ano><CNPJ>%2</CNPJ><mod>%3</mod><serie>%4</serie><nNFIni>%5</nNFIni>"
                                    "<nNFFin>%6</nNFFin><dhRecbto>%7</dhRecbto>")
                         .arg(campo(m, QStringLiteral("ano")), campo(m, QStringLiteral("CNPJ")),
                              campo(m, QStringLiteral("mod")), campo(m, QStringLiteral("serie")),
                              campo(m, QStringLiteral("nNFIni")), campo(m, QStringLiteral("nNFFin")), agora());
        if (st == 102)
            corpo += QStringLiteral("<nProt>%1</nProt>").arg(cUF + QStringLiteral("5") +
                                                           QString::number(++m_seq).rightJustified(12, QLatin1Char('0')));
        Q_UNUSED(id);
        return resultado(QStringLiteral("nfeInutilizacaoNF2Result"), corpo + QStringLiteral("</infInut></retInutNFe>"));
    }
    if (p.servico == QLatin1String("RecepcaoEvento")) {
        QString corpo = QStringLiteral("<retEnvEvento versao=\"1.00\" xmlns=\"%1\"><idLote>%2</idLote>")
                            .arg(kNs, campo(m, QStringLiteral("idLote"))) +
                        cab +
                        QStringLiteral("<cOrgao>%1</cOrgao><cStat>%2</cStat><xMotivo>%3</xMotivo>")
                            .arg(cUF)
                            .arg(statusLoteEvento)
                            .arg(motivo(statusLoteEvento));
        if (statusLoteEvento == 128) {
            static const QRegularExpression reEv(QStringLiteral("<evento[ >].*?</evento>"),
                                                 QRegularExpression::DotMatchesEverythingOption);
            auto it = reEv.globalMatch(m);
            int i = 0;
            while (it.hasNext()) {
                const QString ev = it.next().captured(0);
                const int st = statusEventos.value(i++, 135);
                const QString ch = campo(ev, QStringLiteral("chNFe"));
                const bool registrado = st == 135 || st == 136 || st == 155;
                const QString nProt = cUF + QStringLiteral("5") + QString::number(++m_seq).rightJustified(12, QLatin1Char('0'));
                const QString inf = QStringLiteral("<infEvento><tpAmb>%1</tpAmb><verAplic>SP_EVENTOS_PL_100</verAplic>"
                                                   "<cOrgao>%2</cOrgao><cStat>%3</cStat><xMotivo>%4</xMotivo>"
                                                   "<chNFe>%5</chNFe><tpEvento>%6</tpEvento><xEvento>Cancelamento "
                                                   "registrado</xEvento><nSeqEvento>%7</nSeqEvento>"
                                                   "<dhRegEvento>%8</dhRegEvento>")
                                        .arg(tpAmb, cUF)
                                        .arg(st)
                                        .arg((motivo(st)), ch, campo(ev, QStringLiteral("tpEvento")),
                                             campo(ev, QStringLiteral("nSeqEvento")), agora()) +
                                    (registrado ? QStringLiteral("<nProt>%1</nProt>").arg(nProt) : QString()) +
                                    QStringLiteral("</infEvento>");
                corpo += QStringLiteral("<retEvento versao=\"1.00\">") + inf + QStringLiteral("</retEvento>");
                if (registrado && campo(ev, QStringLiteral("tpEvento")) == QLatin1String("110111")) {
                    situacao.insert(ch, 101);
                    QString evNs = ev;
                    m_eventos.insert(ch, QStringLiteral("<procEventoNFe versao=\"1.00\">") + evNs +
                                             QStringLiteral("<retEvento versao=\"1.00\">") + inf +
                                             QStringLiteral("</retEvento></procEventoNFe>"));
                }
            }
        }
        return resultado(QStringLiteral("nfeRecepcaoEventoResult"), corpo + QStringLiteral("</retEnvEvento>"));
    }
    return envelope(p.servico, QStringLiteral("erro"), QStringLiteral("<erro>serviço desconhecido</erro>"));
}
