#pragma once
// An authorised NFC-e read by the NF-e reader, in plain figures, for the tests that hold the
// day's EFD against it (the NF-e model cannot share a unit with the CF-e one).
#include <QList>
#include <QString>

struct NFCeLida
{
    struct Item
    {
        QString situacao, cfop;   // orig + CST, or the CSOSN
        bool csosn = false;
        double aliq = 0, vProd = 0, vDesc = 0, vFrete = 0, vSeg = 0, vOutro = 0, vBC = 0, vICMS = 0, vICMSST = 0,
               vIPI = 0;
    };
    int numero = 0;
    bool regimeNormal = false;
    double vNF = 0, vDesc = 0, vProd = 0, vBC = 0, vICMS = 0;
    QList<Item> itens;
};

// False when the text is no NF-e the reader takes.
bool leNFCe(const QString &xml, NFCeLida &nota);
