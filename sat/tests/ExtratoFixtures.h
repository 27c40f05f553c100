/*
 * Fills documents owned by the caller with fixed data that the receipt tests compare against
 * literally. Each function clears its target first, so a document can be refilled. The amounts are
 * tied together: items add up to the totals, and payments less change equal the sale's total. The
 * keys repeat the issuer, series and number set in the fields, and the cancellation points back to
 * the sale by its key. Change a value together with its partners and with the expected texts in
 * the tests.
 */
#pragma once
// A sale and its cancellation as the SAT device returns them: accented names, a fuel item, item
// discount and surcharge, an ISSQN deduction, fiscal notes, a delivery address, taxpayer notes
// with ";" breaks and the approximate tax burden.
#include "sat/fdocCFe.h"
#include "sat/fdocCFeCanc.h"

#include <QDate>
#include <QTime>

namespace ExtratoTeste {

// The digits agree with the fields below: 35 is cUF, 1501 the year and month, 08723218000186 the
// CNPJ, 59 the model, 900004019 the series and 000024 the number.
inline const QString kChaveVenda = QStringLiteral("35150108723218000186599000040190000241114585");
// Shares its first 22 digits with the sale's key, so a test must look at the second half to tell
// the two apart.
inline const QString kChaveCanc = QStringLiteral("35150108723218000186599000040190000251114589");
inline const QString kAssinatura = QString(344, QLatin1Char('A'));

inline void preencherVenda(TCFe &c)
{
    // Items and payments are appended below, so without this a second call would double them.
    c.Clear();
    c.infCFe.ID = kChaveVenda;
    c.infCFe.versao = 0.07;
    c.ide.cUF = 35;
    c.ide.modelo = 59;
    c.ide.nserieSAT = 900004019;
    c.ide.nCFe = 24;
    c.ide.setdEmi(QDate(2015, 1, 2));
    c.ide.sethEmi(QTime(13, 30, 5));
    c.ide.tpAmb = taProducao;
    c.ide.assinaturaQRCODE = kAssinatura;
    c.Emit.CNPJ = QStringLiteral("08723218000186");
    c.Emit.xNome = QStringLiteral("Padaria São João Ltda");
    c.Emit.xFant = QStringLiteral("PADARIA SÃO JOÃO");
    c.Emit.IE = QStringLiteral("149626224113");
    c.Emit.IM = QStringLiteral("123123");
    c.Emit.EnderEmit.xLgr = QStringLiteral("Rua da Conceição");
    c.Emit.EnderEmit.nro = QStringLiteral("120");
    c.Emit.EnderEmit.xCpl = QStringLiteral("Loja 2");
    c.Emit.EnderEmit.xBairro = QStringLiteral("Centro");
    c.Emit.EnderEmit.xMun = QStringLiteral("São Paulo");
    // Held as an integer, so the leading zero of 01310-100 is not there.
    c.Emit.EnderEmit.CEP = 1310100;
    c.Emit.cRegTrib = RTSimplesNacional;
    c.Dest.CNPJCPF = QStringLiteral("12345678909");
    c.Dest.xNome = QStringLiteral("José Antônio Ribeirão");

    // Returns the new item by reference so that the fuel and service items can get extra fields;
    // each is finished before the next one is added.
    auto item = [&](int n, const char *cod, const char *ean, const QString &desc, const char *un, double qtd,
                    double unit, double desconto, double acrescimo, double trib) -> TDetCollectionItem & {
        TDetCollectionItem &d = c.Det.Add();
        d.nItem = n;
        d.Prod.cProd = QLatin1String(cod);
        d.Prod.cEAN = QLatin1String(ean);
        d.Prod.xProd = desc;
        d.Prod.uCom = QLatin1String(un);
        d.Prod.qCom = Currency::fromDouble(qtd);
        d.Prod.vUnCom = unit;
        d.Prod.vProd = Currency::fromDouble(qtd * unit);
        d.Prod.vDesc = Currency::fromDouble(desconto);
        d.Prod.vOutro = Currency::fromDouble(acrescimo);
        d.Imposto.vItem12741 = Currency::fromDouble(trib);
        return d;
    };
    item(1, "1001", "7891000053508", QStringLiteral("Pão francês"), "KG", 1.5, 12.90, 0, 0, 1.23);
    // Has no EAN, a description too long for one line and a discount, which serves the fallback,
    // shortening and discount checks.
    item(2, "2002", "", QStringLiteral("Café torrado e moído extraforte 500g embalagem a vácuo"), "UN", 2, 15.5,
         1.00, 0, 4.10);
    // The tags in the description are there for the escaping test.
    item(3, "3003", "7896005800010", QStringLiteral("Açúcar cristal <n>promoção</n>"), "UN", 1, 4.79, 0, 0.50, 0);
    TDetCollectionItem &gas = item(4, "4004", "", QStringLiteral("Gasolina comum"), "L", 10, 1234.567, 0, 0, 0);
    gas.Prod.EhCombustivel = true;
    gas.Prod.vProd = Currency::fromDouble(12345.67);
    TDetCollectionItem &serv = item(5, "5005", "", QStringLiteral("Serviço de entrega"), "UN", 1, 8, 0, 0, 0);
    // The service costs 8, of which 2 are deducted, leaving the taxable base of 6.
    serv.Imposto.ISSQN.vDeducISSQN = Currency::fromDouble(2);
    serv.Imposto.ISSQN.vBC = Currency::fromDouble(6);

    // Sums the five items to 12408.81.
    c.Total.ICMSTot.vProd = Currency::fromDouble(19.35 + 31 + 4.79 + 12345.67 + 8);
    c.Total.ICMSTot.vDesc = Currency::fromDouble(1.00);
    c.Total.ICMSTot.vOutro = Currency::fromDouble(0.50);
    c.Total.DescAcrEntr.vDescSubtot = Currency::fromDouble(0.31);
    // 12408.81 - 1.00 + 0.50 - 0.31 = 12408.00, the total the tests expect.
    c.Total.vCFe = c.Total.ICMSTot.vProd - c.Total.ICMSTot.vDesc + c.Total.ICMSTot.vOutro -
                   c.Total.DescAcrEntr.vDescSubtot;
    // 1.23 + 4.10 from the first two items.
    c.Total.vCFeLei12741 = Currency::fromDouble(5.33);
    TMPCollectionItem &din = c.Pagto.Add();
    din.cMP = mpDinheiro;
    din.vMP = Currency::fromDouble(12000);
    TMPCollectionItem &cart = c.Pagto.Add();
    cart.cMP = mpCartaodeCredito;
    // 12408 - 12000 + 10 = 418: the card covers the rest plus the 10 given back as change.
    cart.vMP = c.Total.vCFe - Currency::fromDouble(12000) + Currency::fromDouble(10);
    c.Pagto.vTroco = Currency::fromDouble(10);
    TobsFiscoCollectionItem &o = c.InfAdic.obsFisco.Add();
    o.xCampo = QStringLiteral("xCampo1");
    o.xTexto = QStringLiteral("Observação do fisco");
    // The ";" marks a line break in the printed note.
    c.InfAdic.infCpl = QStringLiteral("Obrigado pela preferência;Volte sempre!");
    c.Entrega.xLgr = QStringLiteral("Av. Paulista");
    c.Entrega.nro = QStringLiteral("1000");
    c.Entrega.xBairro = QStringLiteral("Bela Vista");
    c.Entrega.xMun = QStringLiteral("São Paulo");
    c.Entrega.UF = QStringLiteral("SP");
}

inline void preencherCancelamento(TCFeCanc &k)
{
    k.Clear();
    k.infCFe.ID = kChaveCanc;
    // The reference to the sale carries the "CFe" prefix, while the ID fields hold bare digits.
    k.infCFe.chCanc = QStringLiteral("CFe") + kChaveVenda;
    k.ide.nserieSAT = 900004019;
    k.ide.nCFe = 25;
    k.ide.setdEmi(QDate(2015, 1, 2));
    k.ide.sethEmi(QTime(13, 45, 10));
    // Another letter than the sale's signature, so a QR code built from the wrong document is
    // noticed.
    k.ide.assinaturaQRCODE = QString(344, QLatin1Char('B'));
    k.Dest.CNPJCPF = QStringLiteral("12345678909");
    // Differs from the sale's 12408.00, which shows whose total was used.
    k.Total.vCFe = Currency::fromDouble(12408.50);
}

} // namespace ExtratoTeste
