#pragma once
#include "platform/Exception.h"

#include <QString>
#include <vector>

class EVURiNcmException : public Exception
{
public:
    using Exception::Exception;
};

struct TVURiNCM
{
    QString CodigoNcm;
    QString DescricaoNcm;
};

// The NCM lookup on the public query page: fetches the page of one chapter (the code's first
// two digits), reads its code and description pairs and answers whether a code is among them.
// Each request waits at most TimeOut ms.
class TVURiNCMs
{
public:
    // The address up to and including its '?': config.ini [SERVICOS] NCM_URL.
    TVURiNCMs();

    QString UrlConsulta;
    int TimeOut = 10000;
    std::vector<TVURiNCM> NCMS;

    void ListarNcms(const QString &codigoCapitulo);
    bool Validar(const QString &CodigoNcm);

    // The page's entries (the reading of one body, without the network).
    static std::vector<TVURiNCM> lePagina(const QString &corpo);
    // The address of one chapter.
    QString enderecoCapitulo(const QString &capitulo) const;

private:
    QString httpGet(const QString &url);
};
