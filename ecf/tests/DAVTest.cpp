/*
 * Checks the text of the DAV, a sales document printed as a management report: header, item lines
 * and closing. Opening, registering items and closing must come in that order, with the component
 * keeping the item count and the running total in between. A hook on the recording driver takes
 * the text of each report block out of the component's command log, so the tests compare whole
 * blocks, tags included. Registering or closing while the printer has no report open is refused.
 */
#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingECFDriver.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace {

// The DAV's texts as sent, before the tags are translated (the label of each line call).
struct DAV : ::testing::Test
{
    TVURiECF ecf;
    // Not owned, and null until setModelo has run the factory.
    RecordingECFDriver *drv = nullptr;
    QStringList enviados;

    DAV()
    {
        ecf.setFabricaDriver(TVURiECFModelo::ecfDaruma, [this](TVURiECF &c) {
            auto d = std::make_unique<RecordingECFDriver>(&c);
            // A report counts as open from the start, since item registration and closing check
            // this state.
            d->Respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estRelatorio);
            d->setColunas(48);
            drv = d.get();
            return d;
        });
        ecf.setModelo(TVURiECFModelo::ecfDaruma);
        // The tests count on one driver call per block: one for the header, one per item and one
        // for the closing.
        ecf.setMaxLinhasBuffer(0);
        // The log is read during the driver call, while it still describes this command. The
        // prefix and the suffix cut off must match the log's format exactly, including the second
        // argument 0; a change there shifts the expected texts.
        drv->AoChamar = [this](const RecordingECFDriver::Chamada &c) {
            if (c.nome != QLatin1String("LinhaRelatorioGerencial"))
                return;
            QString l = CodePage::fromWindows1252(ecf.ComandoLOG());
            l = l.mid(QStringLiteral("LinhaRelatorioGerencial( \"").size());
            l.chop(QStringLiteral("\", 0 )").size());
            enviados << l;
        };
    }
    static QString sp(int n) { return QString(n, QLatin1Char(' ')); }
};

} // namespace

// One DAV from opening to closing, with an ordinary item, a cancelled item with a discount, and
// both a discount and a surcharge at the end.
TEST_F(DAV, CabecalhoItensEFechamento)
{
    ecf.DAV_Abrir(QDateTime(QDate(2026, 3, 5), QTime(14, 7)), QStringLiteral("ORCAMENTO"), QStringLiteral("58"),
                  QString(), QString(50, QLatin1Char('V')), QString(), QStringLiteral("123"),
                  QStringLiteral("ANA <ean13>1</ean13>"), QStringLiteral("RUA A</pular_linhas>"), QString(), QString(),
                  QString(), QString(), QStringLiteral("ABC1D23"), QString(), 2);
    EXPECT_EQ(drv->args(QStringLiteral("AbreRelatorioGerencial")).at(0).toInt(), 2);
    ASSERT_EQ(enviados.size(), 1);
    // Sections depend on the data: the vehicle block is there because a plate was given. The
    // seller is cut to 38 characters, which with the 10 of the label fills the 48 columns. In
    // customer data a < becomes <lt>, so that a name cannot act as a tag.
    EXPECT_EQ(enviados.at(0), QStringList({
        QStringLiteral("</linha_simples>"),
        QStringLiteral("<ce>DOCUMENTO AUXILIAR DE VENDA</ce>"),
        QStringLiteral("</linha_simples>"),
        QStringLiteral("<ce>ORCAMENTO N.58</ce>"),
        QStringLiteral("</linha_simples>"),
        QStringLiteral("<ce>NÃO É DOCUMENTO FISCAL</ce>"),
        QStringLiteral("<ce>NÃO COMPROVA PAGAMENTO</ce>"),
        QStringLiteral("<ce>NÃO É VÁLIDO COMO RECIBO E COMO</ce>"),
        QStringLiteral("<ce>GARANTIA DE MERCADORIA</ce>"),
        QStringLiteral("</linha_simples>"),
        QStringLiteral("Emissao.: 05/03/2026 14:07"),
        QStringLiteral("Vendedor: ") + QString(38, QLatin1Char('V')),
        QString(),
        QStringLiteral("IDENTIFICACAO DO DESTINATÁRIO"),
        QStringLiteral("</linha_simples>"),
        QStringLiteral("CNPJ/CPF: 123"),
        QStringLiteral("Nome: ANA <lt>ean13>1<lt>/ean13>"),
        QStringLiteral("Endereço: RUA A<lt>/pular_linhas>"),
        QString(),
        QStringLiteral("VEÍCULO"),
        QStringLiteral("</linha_simples>"),
        QStringLiteral("Placa: ABC1D23"),
        QString(),
        QStringLiteral("</linha_simples>"),
        QStringLiteral("CODIGO DESCRICAO QTD UN VL.UNIT VL.DESC VL.TOTAL"),
        QStringLiteral("</linha_simples>"),
    }).join(QLatin1Char('\n')));

    ecf.DAV_RegistrarItem(QStringLiteral("123"), QStringLiteral("ARROZ"), QStringLiteral("UN"), 2, 10.5);
    ecf.DAV_RegistrarItem(QStringLiteral("7"), QStringLiteral("FEIJÃO"), QStringLiteral("KG"), 1.5, 4, 0.5, 0, true);
    // The code is padded to 14 characters and the quantity right-aligned in 11. A whole quantity
    // has no decimals, and a fractional one gets three.
    ASSERT_EQ(enviados.size(), 3);
    EXPECT_EQ(enviados.at(1), QStringLiteral("001 123") + sp(11) + QStringLiteral(" ARROZ\n") + sp(10)
                                  + QStringLiteral("2 UN R$") + sp(6) + QStringLiteral("10,50R$") + sp(7)
                                  + QStringLiteral("21,00"));
    // 1.5 x 4 - 0.5 = 5.50. The discount gets a line of its own below the item.
    EXPECT_EQ(enviados.at(2), QStringLiteral("002 7") + sp(13) + QStringLiteral(" FEIJÃO\n") + sp(6)
                                  + QStringLiteral("1,500 KG R$") + sp(7) + QStringLiteral("4,00R$") + sp(8)
                                  + QStringLiteral("5,50 Cancelado\ndesconto item 002: R$ 0,50"));
    // The cancelled item keeps its number and is counted, but adds nothing to the total: 2 x 10.5
    // = 21.
    EXPECT_EQ(ecf.DAVItemCount(), 2);
    EXPECT_DOUBLE_EQ(ecf.DAVTotal(), 21);

    ecf.DAV_Fechar(QStringLiteral("Validade 5 dias"), 1, 0.5);
    ASSERT_EQ(enviados.size(), 4);
    const QStringList fim = enviados.at(3).split(QLatin1Char('\n'));
    const QStringList esperado{
        QString(),
        QStringLiteral("Validade 5 dias"),
        QStringLiteral("</linha_simples>"),
        QStringLiteral("2 itens") + sp(5) + sp(9) + QStringLiteral("Valor Total: R$") + sp(7) + QStringLiteral("21,00"),
        sp(21) + QStringLiteral("Total Desc.: R$") + sp(8) + QStringLiteral("1,00"),
        sp(21) + QStringLiteral("Total Acre.: R$") + sp(8) + QStringLiteral("0,50"),
        sp(22) + QStringLiteral("Valor Liq.: R$") + sp(7) + QStringLiteral("20,50"),
        QString(),
        QString(),
        QStringLiteral("</linha_dupla>"),
        QStringLiteral("<ce>É VEDADA A AUTENTICAÇÃO DESTE DOCUMENTO</ce>"),
        QStringLiteral("</linha_dupla>"),
        QString(),
        QString(),
    };
    EXPECT_EQ(fim, esperado);
    // The four total lines must fill the 48 columns exactly, which keeps the amounts aligned at
    // the right edge.
    for (int i = 3; i <= 6; ++i)
        EXPECT_EQ(fim.at(i).size(), 48) << i;
    EXPECT_EQ(drv->conta(QStringLiteral("FechaRelatorio")), 1);
    // Closing resets the count, so the next DAV starts again at item 001.
    EXPECT_EQ(ecf.DAVItemCount(), 0);
}

// The item count is written in the singular for 0 and 1, and the same component can open one DAV
// after another.
TEST_F(DAV, ContagemENenhumRelatorioAberto)
{
    const struct
    {
        int itens;
        const char *texto;
    } casos[] = {{0, "0 item"}, {1, "1 item"}, {2, "2 itens"}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.itens);
        enviados.clear();
        ecf.DAV_Abrir(QDateTime(QDate(2026, 3, 5), QTime(0, 0)), QStringLiteral("PEDIDO"), QStringLiteral("1"),
                      QString(), QString(), QString(), QString(), QString(), QString());
        for (int i = 0; i < c.itens; ++i)
            ecf.DAV_RegistrarItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("UN"), 1, 1);
        ecf.DAV_Fechar();
        const QStringList fim = enviados.last().split(QLatin1Char('\n'));
        // Without a closing message the totals line moves up to index 1. The count is padded to 12
        // characters so that the amount keeps its column.
        EXPECT_TRUE(fim.at(1).startsWith(QString::fromLatin1(c.texto).leftJustified(12, QLatin1Char(' ')) + QLatin1Char(' ')));
        // No closing discount: no net line.
        EXPECT_EQ(fim.at(2), QString());
    }
    // The printer now reports itself free, so both calls must be refused. The record is cleared as
    // well, for the zero count at the end to prove that no line was sent.
    drv->Respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estLivre);
    drv->limpa();
    try {
        ecf.DAV_RegistrarItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("UN"), 1, 1);
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Efetue a abertura do DAV antes de continuar."));
    }
    EXPECT_THROW(ecf.DAV_Fechar(), EVURiECFErro);
    EXPECT_EQ(drv->conta(QStringLiteral("LinhaRelatorioGerencial")), 0);
}
