#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class TVURiECF;

// The file signer the fiscal-printer component signs its files with ("EAD" line). The fiscal
// records layer above fulfils it with its RSA signer and registers how to create one.
class ECFAssinador
{
public:
    virtual ~ECFAssinador() = default;
    // Signs the file in place (an earlier "EAD" line removed when asked); returns the "EAD" line.
    virtual QByteArray AssinarArquivoComEAD(const QString &NomeArquivo, bool RemoveEADSeExistir) = 0;
    // The signature of the whole file, without the "EAD" prefix; the file is not changed.
    virtual QByteArray CalcularEADArquivo(const QString &NomeArquivo) = 0;
};

// Creates the component's own signer when none is linked; the creator routes the signer's
// private-key request to the component's OnPAFGetKeyRSA.
using ECFCriaAssinador = std::function<std::unique_ptr<ECFAssinador>(TVURiECF &componente)>;
