/*
 * Fetches the query page of one chapter, or of chapters 1 to 98, and picks code and description
 * pairs out of its text. Validar calls ListarNcms, which builds the addresses with
 * enderecoCapitulo, downloads each with httpGet and appends what lePagina finds to NCMS. NCMS
 * grows from call to call, and Validar searches the whole of it. A failed download throws
 * EVURiNcmException and leaves the entries of the pages read before it in the list.
 */
#include "registry/VURiNCMs.h"

#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QRegularExpression>
#include <QStringList>

#include <curl/curl.h>

TVURiNCMs::TVURiNCMs()
{
    IniFile ini(Paths::besideProgram(QStringLiteral("config.ini")));
    UrlConsulta = ini.ReadString(QStringLiteral("SERVICOS"), QStringLiteral("NCM_URL"), QString());
    TimeOut = ini.ReadInteger(QStringLiteral("SERVICOS"), QStringLiteral("NCM_TIMEOUT"), TimeOut);
}

QString TVURiNCMs::enderecoCapitulo(const QString &capitulo) const
{
    // A full code serves as well: 22021000 gives chapter 22, sent as both codigo and
    // codigoCapitulo.
    const QString c = capitulo.left(2);
    return UrlConsulta + QStringLiteral("codigo=") + c + QStringLiteral("&codigoCapitulo=") + c
           + QStringLiteral("&codigoPosicao=&button=Exibir+NCMs");
}

std::vector<TVURiNCM> TVURiNCMs::lePagina(const QString &corpo)
{
    QString texto = corpo;
    texto.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    // Each escaped '>' also ends a line, because the loop looks for the marker and the closing tag
    // within one line.
    texto.replace(QStringLiteral("&gt;"), QStringLiteral(">\r\n"));
    std::vector<TVURiNCM> r;
    const QStringList linhas = texto.split(QRegularExpression(QStringLiteral("\r\n|\n")));
    for (const QString &linha : linhas) {
        const QString marca = QStringLiteral("codNCM.value=");
        const qsizetype ini = linha.indexOf(marca);
        const qsizetype fim = linha.indexOf(QStringLiteral("</a>"));
        // The closing tag found is the first of the line and may stand before the marker; the last
        // test then keeps the length given to mid from going negative.
        if (ini < 0 || fim < 0 || fim < ini + marca.size())
            continue;
        const QString trecho = linha.mid(ini + marca.size(), fim - ini - marca.size());
        if (trecho.trimmed().isEmpty())
            continue;
        // 1-based characters 13 to 20, and 24 to the end.
        r.push_back({trecho.mid(12, 8).trimmed(), trecho.mid(23).trimmed()});
    }
    return r;
}

namespace {
struct Corpo
{
    QByteArray dados;
    QByteArray tipo;
};
// libcurl may deliver a body in several pieces, so each is appended; returning fewer bytes than
// received would abort the transfer.
size_t escreve(char *p, size_t t, size_t n, void *u)
{
    static_cast<Corpo *>(u)->dados.append(p, qsizetype(t * n));
    return t * n;
}
} // namespace

QString TVURiNCMs::httpGet(const QString &url)
{
    CURL *curl = curl_easy_init();
    if (!curl)
        throw EVURiNcmException(QStringLiteral("Erro ao consultar Ncm\r\nNão foi possível iniciar a comunicação HTTP"));
    char errbuf[CURL_ERROR_SIZE] = {0};
    Corpo corpo;
    const QByteArray u = url.toUtf8();
    // libcurl keeps a pointer to this list, so it is freed after the transfer.
    curl_slist *cab = curl_slist_append(nullptr, "Accept-Charset: utf-8;q=*;q=0.7");
    curl_easy_setopt(curl, CURLOPT_URL, u.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 11L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(TimeOut));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(TimeOut));
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, cab);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, escreve);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &corpo);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char *ct = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &ct);
    // ct points into the handle's memory, so it is copied before the cleanup; it is null when the
    // response names no type.
    const QByteArray tipo = ct ? QByteArray(ct).toLower() : QByteArray();
    curl_slist_free_all(cab);
    curl_easy_cleanup(curl);
    // Failures are thrown after the handle and the header list are released, so neither leaks.
    if (rc != CURLE_OK) {
        const QString det = errbuf[0] ? QString::fromUtf8(errbuf) : QString::fromUtf8(curl_easy_strerror(rc));
        throw EVURiNcmException(QStringLiteral("Erro ao consultar Ncm\r\n") + det);
    }
    if (status != 200)
        throw EVURiNcmException(QStringLiteral("Erro ao consultar Ncm\r\nErro HTTP: %1\r\nURL: %2").arg(status).arg(url));
    // The XML prolog is consulted just for an xhtml type that does not name utf-8; a body
    // recognised by neither test is read as Windows-1252.
    const bool utf8 = tipo.contains("utf-8")
                      || (tipo.contains("xhtml") && corpo.dados.left(50).toLower().contains("encoding=\"utf-8\""));
    return utf8 ? QString::fromUtf8(corpo.dados) : CodePage::fromWindows1252(corpo.dados);
}

void TVURiNCMs::ListarNcms(const QString &codigoCapitulo)
{
    QStringList enderecos;
    if (!codigoCapitulo.trimmed().isEmpty())
        enderecos << enderecoCapitulo(codigoCapitulo);
    else
        for (int c = 1; c <= 98; ++c)
            enderecos << enderecoCapitulo(QStringLiteral("%1").arg(c, 2, 10, QLatin1Char('0')));
    for (const QString &e : enderecos) {
        const std::vector<TVURiNCM> itens = lePagina(httpGet(e));
        NCMS.insert(NCMS.end(), itens.begin(), itens.end());
    }
}

bool TVURiNCMs::Validar(const QString &CodigoNcm)
{
    ListarNcms(CodigoNcm.left(2));
    for (const TVURiNCM &n : NCMS)
        if (n.CodigoNcm == CodigoNcm)
            return true;
    return false;
}
