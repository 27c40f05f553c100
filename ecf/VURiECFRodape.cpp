/*
 * Empties the per-sale footer data and stores the MD5 text without its prefix; the constructor
 * also runs Clear.
 */
#include "ecf/VURiECFRodape.h"

void TVURiECFRodape::Clear()
{
    Dav.clear();
    DavOs.clear();
    PreVenda.clear();
    NF.clear();
    Restaurante.Imprimir = false;
    Restaurante.CER = Restaurante.COO = Restaurante.ECF = 0;
    NotaLegalDF.ValorICMS = NotaLegalDF.ValorISS = 0;
    Imposto.ValorAproximado = Imposto.ValorAproximadoFederal = Imposto.ValorAproximadoEstadual =
        Imposto.ValorAproximadoMunicipal = 0;
    Imposto.Fonte.clear();
    Imposto.Chave.clear();
    Imposto.ModoCompacto = false;
}

void TVURiECFRodape::setMD5(const QString &value)
{
    if (value == fsMD5)
        return;
    // The upper-case copy serves only the test, so value keeps its case. The colon form is tried
    // before plain MD5, or "MD5:ab" would leave ":ab".
    const QString up = value.toUpper();
    if (up.startsWith(QStringLiteral("MD-5:")))
        fsMD5 = value.mid(5);
    else if (up.startsWith(QStringLiteral("MD5:")))
        fsMD5 = value.mid(4);
    else if (up.startsWith(QStringLiteral("MD5")))
        fsMD5 = value.mid(3);
    else
        fsMD5 = value;
}
