/*
 * Fills a caller's TCFe with a ready-made sale and loads the stored bytes that a test compares its
 * output with. vendaSimples and vendaNormal both begin with cabecalho, append their lines through
 * item(), overwrite the defaults that do not fit, and finish with subtotal, tax total and
 * payments. Nothing is calculated here: amounts that depend on each other, such as a price and its
 * tax base, are typed in by hand and have to be changed together.
 */
#pragma once
// Fixture sales of the CF-e tests: one of the Simples Nacional regime and one of the normal
// regime, between them every tax form the writer knows, a fuel item, a service item, item and
// subtotal discounts and surcharges.
#include "sat/fdocCFe.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <ostream>

// Readable amounts in test failures.
inline void PrintTo(const Currency &v, std::ostream *os) { *os << v.toString().toStdString(); }

namespace satfix {

// Takes the amount as text so that no binary double comes between the literal and the Currency;
// 0.1, for one, has no exact double.
inline Currency c(const char *s) { return Currency::fromString(QString::fromLatin1(s)); }

// The prefix is exactly as long as the 12 characters it replaces, so the text keeps its length of
// 344. A prefix of another length needs that count changed too.
inline const QString kSignAC = QString(344, QLatin1Char('A')).replace(0, 12, QStringLiteral("SGR-SAT-TEST"));

// Has to be the first call on a sale, because Clear runs here. A caller that wants another
// versaoDadosEnt sets it afterwards, as vendaNormal does.
inline void cabecalho(TCFe &cfe, TpcnRegTrib regime)
{
    cfe.Clear();
    cfe.infCFe.versaoDadosEnt = 0.07;
    cfe.ide.CNPJ = QStringLiteral("16716114000172");
    cfe.ide.signAC = kSignAC;
    cfe.ide.numeroCaixa = 1;
    cfe.ide.modelo = 59;
    // Punctuated, while ide.CNPJ above is bare digits, so both spellings reach the code under
    // test.
    cfe.Emit.CNPJ = QStringLiteral("11.111.111/0001-91");
    cfe.Emit.IE = QStringLiteral("111.111.111.111");
    cfe.Emit.IM = QStringLiteral("12345");
    cfe.Emit.cRegTrib = regime;
    cfe.Emit.cRegTribISSQN = RTISSMicroempresaMunicipal;
    cfe.Emit.indRatISSQN = irNao;
    cfe.Dest.CNPJCPF = QStringLiteral("111.444.777-35");
    // The accent depends on the right encoding, and an ampersand has to be escaped in XML.
    cfe.Dest.xNome = QStringLiteral("JOSÉ DA SILVA & FILHOS");
}

// Appends one line and returns a reference to it, so the caller can go on with the taxes. NCM,
// CFOP and unit are only defaults, which the fuel and service items partly overwrite. The
// description is read as UTF-8 because it may carry accents.
inline TDetCollectionItem &item(TCFe &cfe, const char *cod, const char *desc, const char *qtd, double preco)
{
    TDetCollectionItem &d = cfe.Det.Add();
    // Counted after Add, so the first item gets number 1.
    d.nItem = cfe.Det.Count();
    d.Prod.cProd = QString::fromLatin1(cod);
    d.Prod.cEAN = QStringLiteral("7891234567895");
    d.Prod.xProd = QString::fromUtf8(desc);
    d.Prod.NCM = QStringLiteral("22021000");
    d.Prod.CFOP = QStringLiteral("5.102");
    d.Prod.uCom = QStringLiteral("UN");
    d.Prod.qCom = c(qtd);
    d.Prod.vUnCom = preco;
    return d;
}

// Pays 170.00 in all, while the items of vendaSimples come to about 97.50 after discounts and
// surcharges, so the sale is overpaid.
inline void pagamentos(TCFe &cfe)
{
    TMPCollectionItem &a = cfe.Pagto.Add();
    a.cMP = mpDinheiro;
    a.vMP = c("150.00");
    TMPCollectionItem &b = cfe.Pagto.Add();
    b.cMP = mpCartaodeCredito;
    b.vMP = c("20.00");
    b.cAdmC = 5;
}

inline void vendaSimples(TCFe &cfe)
{
    cabecalho(cfe, RTSimplesNacional);
    {
        TDetCollectionItem &d = item(cfe, "001", "REFRIGERANTE GUARANÁ 2L", "2", 10.5);
        d.Prod.vDesc = c("1.00");
        d.Prod.obsFiscoDet.Add() = {QStringLiteral("Cod.Produto ANVISA"), QStringLiteral("1234567")};
        d.Imposto.ICMS.CSOSN = csosn102;
        d.Imposto.PIS.CST = pis49;
        d.Imposto.COFINS.CST = cof49;
        d.Imposto.vItem12741 = c("2.50");
        // Angle brackets inside free text: written raw, they would read as a tag in XML.
        d.infAdProd = QStringLiteral("Lote 15 <frágil>");
    }
    {
        TDetCollectionItem &d = item(cfe, "002", "PARAFUSO 3/8", "3", 1.235);
        d.Prod.vOutro = c("0.20");
        d.Imposto.ICMS.orig = oeEstrangeiraImportacaoDireta;
        d.Imposto.ICMS.CSOSN = csosn900;
        d.Imposto.ICMS.pICMS = c("18.00");
        d.Imposto.PIS.CST = pis49;
        d.Imposto.COFINS.CST = cof49;
        // 3 x 1.235 = 3.705, entered as 3.71. PISST states base and rate, COFINSST below states
        // quantity and amount per unit, so one item covers both ways.
        d.Imposto.PISST.vBc = c("3.71");
        d.Imposto.PISST.pPis = c("0.0065");
        d.Imposto.COFINSST.qBCProd = c("3");
        d.Imposto.COFINSST.vAliqProd = c("0.1000");
    }
    {
        // 10.2550 x 4.299 = 44.086245, so the line total depends on how the fraction of a cent is
        // treated.
        TDetCollectionItem &d = item(cfe, "003", "GASOLINA COMUM", "10.2550", 4.299);
        d.Prod.EhCombustivel = true;
        d.Prod.uCom = QStringLiteral("LT");
        d.Prod.NCM = QStringLiteral("27101259");
        d.Prod.CFOP = QStringLiteral("5656");
        d.Imposto.ICMS.CSOSN = csosn500;
        d.Imposto.PIS.CST = pis49;
        d.Imposto.COFINS.CST = cof49;
    }
    {
        TDetCollectionItem &d = item(cfe, "004", "INSTALAÇÃO", "1", 30.0);
        d.Prod.NCM = QStringLiteral("00");
        d.Prod.CFOP = QStringLiteral("5933");
        // A service fills the ISSQN group and leaves ICMS untouched.
        d.Imposto.ISSQN.cNatOp = 1;
        d.Imposto.ISSQN.vAliq = c("5.00");
        d.Imposto.ISSQN.vDeducISSQN = c("0.00");
        d.Imposto.ISSQN.cMunFG = 3550308;
        d.Imposto.ISSQN.cListServ = QStringLiteral("14.01");
        d.Imposto.ISSQN.cServTribMun = QStringLiteral("12345678901234567890");
        d.Imposto.PIS.CST = pis49;
        d.Imposto.COFINS.CST = cof49;
    }
    cfe.Total.DescAcrEntr.vDescSubtot = c("0.50");
    cfe.Total.vCFeLei12741 = c("3.21");
    pagamentos(cfe);
    // The two spaces in a row are part of the text; tidying them would change the output.
    cfe.InfAdic.infCpl = QStringLiteral("Obrigado,  volte sempre");
}

inline void vendaNormal(TCFe &cfe)
{
    cabecalho(cfe, RTRegimeNormal);
    // Must follow cabecalho, which has just written 0.07.
    cfe.infCFe.versaoDadosEnt = 0.08;
    {
        TDetCollectionItem &d = item(cfe, "101", "CAFÉ TORRADO 500G", "1", 12.9);
        d.Prod.CEST = QStringLiteral("1709600");
        d.Imposto.ICMS.CST = cst00;
        d.Imposto.ICMS.pICMS = c("18.00");
        d.Imposto.PIS.CST = pis01;
        d.Imposto.PIS.vBC = c("12.90");
        d.Imposto.PIS.pPIS = c("0.0165");
        d.Imposto.COFINS.CST = cof01;
        d.Imposto.COFINS.vBC = c("12.90");
        d.Imposto.COFINS.pCOFINS = c("0.0760");
    }
    {
        TDetCollectionItem &d = item(cfe, "102", "CERVEJA LATA", "6", 3.49);
        // 6 x 3.49 = 20.94, which this discount brings to an even 20.00.
        d.Prod.vDesc = c("0.94");
        d.Imposto.ICMS.CST = cst60;
        d.Imposto.PIS.CST = pis03;
        // Taxed by quantity: the 6 repeats the item's quantity, giving 6 x 0.12 = 0.72.
        d.Imposto.PIS.qBCProd = c("6");
        d.Imposto.PIS.vAliqProd = c("0.1200");
        d.Imposto.COFINS.CST = cof03;
        d.Imposto.COFINS.qBCProd = c("6");
        d.Imposto.COFINS.vAliqProd = c("0.5500");
    }
    {
        TDetCollectionItem &d = item(cfe, "103", "ARROZ 5KG", "1", 22.0);
        d.Imposto.ICMS.CST = cst40;
        d.Imposto.PIS.CST = pis04;
        d.Imposto.COFINS.CST = cof06;
    }
    {
        TDetCollectionItem &d = item(cfe, "104", "ÓLEO DIESEL S10", "20.0000", 5.879);
        d.Prod.EhCombustivel = true;
        d.Prod.uCom = QStringLiteral("LT");
        d.Imposto.ICMS.CST = cst60;
        d.Imposto.PIS.CST = pis99;
        // 20 x 5.879 = 117.58, so a new price or quantity needs a new base.
        d.Imposto.PIS.vBC = c("117.58");
        d.Imposto.PIS.pPIS = c("0.0100");
        d.Imposto.COFINS.CST = cof49;
    }
    {
        TDetCollectionItem &d = item(cfe, "105", "LAVAGEM", "1", 25.0);
        d.Prod.CFOP = QStringLiteral("5933");
        d.Imposto.ISSQN.cNatOp = 1;
        d.Imposto.ISSQN.vAliq = c("2.00");
        d.Imposto.ISSQN.vDeducISSQN = c("5.00");
        d.Imposto.ISSQN.cMunFG = 3550308;
        d.Imposto.ISSQN.cListServ = QStringLiteral("14.01");
        d.Imposto.ISSQN.indIncFisc = iiSim;
        d.Imposto.PIS.CST = pis01;
        // The base is the full price; the ISSQN deduction of 5.00 is not taken off.
        d.Imposto.PIS.vBC = c("25.00");
        d.Imposto.PIS.pPIS = c("0.0165");
        d.Imposto.COFINS.CST = cof01;
        d.Imposto.COFINS.vBC = c("25.00");
        d.Imposto.COFINS.pCOFINS = c("0.0760");
    }
    cfe.Total.DescAcrEntr.vAcresSubtot = c("1.00");
    cfe.Total.vCFeLei12741 = c("9.99");
    // Uses its own payments instead of pagamentos() to bring in a debit card: 230.00 against a
    // sale of 198.48.
    TMPCollectionItem &a = cfe.Pagto.Add();
    a.cMP = mpDinheiro;
    a.vMP = c("200.00");
    TMPCollectionItem &b = cfe.Pagto.Add();
    b.cMP = mpCartaodeDebito;
    b.vMP = c("30.00");
    b.cAdmC = 12;
}

// Golden files: PALMETRA_UPDATE_GOLDEN=1 rewrites them from the current output.
inline QByteArray golden(const QString &nome, const QByteArray &atual)
{
    const QString path = QStringLiteral(PALMETRA_TEST_DATA) + QLatin1Char('/') + nome;
    // Only the presence of the variable counts, so the value 0 also triggers the rewrite.
    if (qEnvironmentVariableIsSet("PALMETRA_UPDATE_GOLDEN")) {
        QDir().mkpath(QStringLiteral(PALMETRA_TEST_DATA));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(atual);
    }
    // The writing QFile was closed at the end of its block, so an update run reads back the fresh
    // bytes. A file that cannot be opened gives an empty array, just as an empty file does.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace satfix
