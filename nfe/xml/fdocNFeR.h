#pragma once
// Reader of a stored NF-e/NFC-e (a bare NFe or an nfeProc envelope) into the document model, on
// the text-search reader: first occurrence of a tag at any depth, case ignored; missing groups
// leave the model as it was.
#include "dfe/fdocLeitor.h"
#include "nfe/model/fdocNFe.h"

#include <memory>

class TNFeR
{
public:
    explicit TNFeR(TNFe &AOwner);
    ~TNFeR();
    TNFeR(const TNFeR &) = delete;
    TNFeR &operator=(const TNFeR &) = delete;

    TLeitor &Leitor() { return *m_leitor; }
    TNFe &NFe() { return *m_nfe; }

    // Reads the text held by Leitor().Arquivo() into NFe(). Raises Exception "Não encontrei o
    // atributo: Id" / "...: versao", and EConvertError for an item number or a date that is no
    // value of its kind; true otherwise.
    bool LerXml();

private:
    void LerIde();
    void LerPartes();
    void LerItens();
    void LerItem(TDetCollectionItem &d);
    void LerImposto(TDetCollectionItem &d);
    void LerTotais();
    void LerTransp();
    void LerCobrPag();
    void LerAdicionais();
    void LerAssinaturaProtocolo();

    std::unique_ptr<TLeitor> m_leitor;
    TNFe *m_nfe;
};

// The value of an element's content or attribute as text: each character reference and entity
// (the XML ones, decimal and hexadecimal references, the named accented letters) decoded once,
// a CDATA section taken as it stands; trimmed.
QString DecodificaValorXML(const QString &bruto);
