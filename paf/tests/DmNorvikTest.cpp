#include "data/DmNorvik.h"
#include "paf/FuncoesPAFECF.h"

#include "data/Library.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class DmNorvikTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        InstalaFuncoesPAFNoDmNorvik();   // as the start-up does
    }
    void exec(const QString &sql) { conn->ExecuteDirect(sql); }
    // Tables of the order modules that are not in the schema yet: only what these tests read.
    void garanteTabela(const QString &nome, const QString &ddl)
    {
        SqlQuery q;
        q.setSQL("select count(*) from rdb$relations where rdb$relation_name = :pNome");
        q.ParamByName("pNome").setAsString(nome.toUpper());
        q.Open();
        if (q.Fields().front()->AsInteger() == 0)
            exec(ddl);
    }
};

TEST_F(DmNorvikTest, CreationReadsTheSettingsAndOpensTheTwoFiscalDatasets)
{
    writeAll(db->dir() + "/cupom.ini", "[IMPRESSORA]\r\nNOME=Termica Caixa\r\n");
    writeAll(db->dir() + "/ArqVerifica.ini", "[GERAL]\r\nDECIMAIS=3\r\n[PAFECF]\r\nCAIXA=001\r\n");
    {
        TDmNorvik dm;
        EXPECT_EQ(gImpressoraCupom, "Termica Caixa");
        ASSERT_NE(dm.PAFECF, nullptr);
        EXPECT_EQ(dm.PAFECF->gCaixa, "001");
        EXPECT_EQ(dm.PAFECF->sCdsControleDoc, &dm.CdsControleDoc);
        EXPECT_EQ(dm.PAFECF->sCdsDadosTecnico, &dm.CdsDadosTecnicos);
        EXPECT_TRUE(dm.CdsControleDoc.Active());
        EXPECT_TRUE(dm.CdsControleDoc.IsEmpty());
        EXPECT_TRUE(dm.CdsDadosTecnicos.Active());
        EXPECT_FALSE(dm.CdsEmpresa.Active());
        ASSERT_NE(gCdsAbastecPedido, nullptr);
        ASSERT_NE(gCdsMapaBicos, nullptr);

        // Money formats follow the decimals of the settings.
        const QString m3 = "###,###,###,###0.000";
        EXPECT_EQ(dm.CdsPedidos.FieldByName("VALOR").DisplayFormat(), m3);
        EXPECT_EQ(dm.CdsPedidos.FieldByName("VALOR").EditFormat(), m3);
        EXPECT_EQ(dm.CdsPedidoItens.FieldByName("VALOR").EditFormat(), "");
        EXPECT_EQ(dm.CdsCaixaMov.FieldByName("VALOR").DisplayFormat(), m3);
        EXPECT_EQ(dm.CdsPedidos.FieldByName("DATA_PEDIDO").EditMask(), "!99/99/0000;1; ");
        EXPECT_EQ(dm.CdsPedidos.FieldByName("HORA_PEDIDO").DisplayFormat(), "hh:mm");
        EXPECT_EQ(dm.CdsPedidos.FieldByName("HORA_PEDIDO").EditMask(), "");
        EXPECT_EQ(dm.CdsMesasItens.FieldByName("QUANT").DisplayFormat(), "###,###,###0.000");
        EXPECT_EQ(dm.CdsTabelaComissao.FieldByName("COMISSAO").DisplayFormat(), "##,##0.00");
    }
    EXPECT_EQ(gCdsAbastecPedido, nullptr);
}

TEST_F(DmNorvikTest, CreationWithoutDatabaseShowsTheErrorAndGoesOn)
{
    gConexaoBD = nullptr;
    ScriptedDialogs dialogs;
    TDmNorvik dm;   // no settings file: the printer lookup fails, then the two datasets
    EXPECT_NE(dm.PAFECF, nullptr);
    EXPECT_GE(dialogs.count(), 1);
    EXPECT_EQ(gImpressoraCupom, " ");
    EXPECT_TRUE(dm.PAFECF->gDAVPV);
}

TEST_F(DmNorvikTest, CarregaDadosEmpresaFillsTheStateFromTheCompanyRow)
{
    exec("insert into empresa (id, razao_social) values (3, 'Mercado Tres')");
    exec("insert into empresa (id, razao_social) values (4, 'Sem Config')");
    exec("insert into config (id_empresa, tipo_empresa, tipo_comissao, margem_lucro, tipo_calc_perc, atualizar_preco, "
         "estoque_negatico, permitirvalornegativo, numped_seq, controlar_estcomp, verifica_gtin, gerar_gtin, "
         "nfe_salvar_arq, nfe_ws_uf, nfe_ws_ambiente, nfe_token, cod_atv_sat, sat_modelo, sat_rede_ip, "
         "sat_pos_colunas, sat_qrcode) values (3, 2, 1, 35.5, 1, 'S', 'N', 'S', 'N', 'S', 'N', 'S', 'T', 'SP', 2, "
         "'TOKEN1', '123456789', 1, '10.0.0.5', 48, 'S')");
    exec("insert into dados_tecnicos (id, swh_assinatura) values (1, 'ASSINATURA-SH')");
    exec("insert into contador (id, cnpj, cpf_contador) values (1, '', '12345678909')");

    TDmNorvik dm;
    QString codigo, assinatura;
    dm.OnDadosSAT = [&](const QString &c, const QString &s) { codigo = c; assinatura = s; };
    ASSERT_TRUE(dm.Dados_Empresa(3));
    ASSERT_TRUE(dm.CdsConfig.Active());   // the configuration follows the company
    dm.CarregaDadosEmpresa();

    EXPECT_EQ(gTipoEmpresa, 2);
    EXPECT_EQ(gTipoComissao, 1);
    EXPECT_DOUBLE_EQ(gMargemLucro, 35.5);
    EXPECT_EQ(gTipoCalcPerc, 1);
    EXPECT_EQ(gAtualizarPreco, "S");
    EXPECT_EQ(gEstoqueNegativo, "N");
    EXPECT_EQ(gPermitirValorNegativo, "S");
    EXPECT_EQ(gNumPedSeq, "N");
    EXPECT_EQ(gControlarEstComp, "S");
    EXPECT_EQ(gVerificaGTIN, "N");
    EXPECT_EQ(gGerarGTIN, "S");
    EXPECT_TRUE(dm.sSalvaArq);
    EXPECT_EQ(dm.sUFWS, "SP");
    EXPECT_EQ(dm.sAmbiente, 2);
    EXPECT_EQ(dm.sToken, "TOKEN1");
    EXPECT_EQ(dm.sCOD_ATV_SAT, "123456789");
    EXPECT_EQ(dm.sSAT_MODELO, 1);
    EXPECT_EQ(dm.sSAT_REDE_IP, "10.0.0.5");
    EXPECT_EQ(dm.sSAT_POS_COLUNAS, 48);
    EXPECT_EQ(dm.sSAT_QRCODE, "S");
    EXPECT_EQ(codigo, "123456789");
    EXPECT_EQ(assinatura, "ASSINATURA-SH");
    EXPECT_EQ(dm.sCNPJContador, "12345678909");   // CNPJ empty: the accountant's CPF

    // A company without configuration leaves every copied value empty or 0.
    ASSERT_TRUE(dm.Dados_Empresa(4));
    dm.CarregaDadosEmpresa();
    EXPECT_EQ(gTipoEmpresa, 0);
    EXPECT_EQ(gAtualizarPreco, "");
    EXPECT_FALSE(dm.sSalvaArq);
    EXPECT_EQ(dm.sCOD_ATV_SAT, "");
}

TEST_F(DmNorvikTest, RegistersAndTheirPrinters)
{
    exec("insert into dados_pdv (caixa, descricao, serial_ecf, modelo_ecf, ativo, sincronizado, idempresa) "
         "values ('001', 'Um', 'BE''01', 'MP-4000', 'T', 'S', 1)");
    exec("insert into dados_pdv (caixa, descricao, serial_ecf, modelo_ecf, ativo, sincronizado, idempresa) "
         "values ('002', 'Dois', 'SW02', '', 'T', 'S', 1)");
    TDmNorvik dm;
    dm.PAFECF->pModeloECF = "DO ECF";
    dm.PAFECF->gSerial = "SERIAL-ATUAL";

    EXPECT_TRUE(dm.Dados_PDV("002"));
    EXPECT_EQ(dm.CdsPDV.RecordCount(), 1);
    EXPECT_FALSE(dm.Dados_PDV("003"));
    // The serial is a bound value: a quote in it is just a character.
    EXPECT_EQ(dm.RetornaModeloECF("BE'01"), "MP-4000");
    EXPECT_EQ(dm.RetornaModeloECF("SW02"), "DO ECF");      // empty model: the printer's own
    EXPECT_EQ(dm.RetornaModeloECF("' or 1=1 --"), "DO ECF");

    dm.GravaPDVNaoSincronizado();
    SqlQuery q;
    q.setSQL("select count(*) from dados_pdv where sincronizado = 'N'");
    q.Open();
    EXPECT_EQ(q.Fields().front()->AsInteger(), 2);

    garanteTabela("pedido", "create table pedido (id integer not null primary key, pedido_num varchar(10), "
                            "coo integer, idempresa integer, caixa varchar(3), numserieecf varchar(30), "
                            "data_entrega timestamp)");
    exec("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, coo, numserieecf, data_entrega) values (1, 1, 1, 1, 1, 55, 'ECF-A', '2024-03-15')");
    exec("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, coo, numserieecf, data_entrega) values (2, 1, 1, 1, 1, 56, '', '2024-03-15')");
    EXPECT_EQ(dm.RetornaSerialECF(55, QDate(2024, 3, 15)), "ECF-A");
    EXPECT_EQ(dm.RetornaSerialECF(55, QDate(2024, 3, 16)), "SERIAL-ATUAL");
    EXPECT_EQ(dm.RetornaSerialECF(56, QDate(2024, 3, 15)), "SERIAL-ATUAL");
}

TEST_F(DmNorvikTest, NewRowDefaults)
{
    TDmNorvik dm;
    dm.Dados_Empresa(0);
    dm.CdsEmpresa.Append();
    const int id = dm.CdsEmpresa.FieldByName("ID").AsInteger();
    EXPECT_GT(id, 0);
    EXPECT_EQ(gIDEmpresa, id);
    EXPECT_EQ(dm.CdsEmpresa.FieldByName("PERFIL_PAFECF").AsString(), "N");
    dm.CdsEmpresa.FieldByName("RAZAO_SOCIAL").setAsString("Nova");
    ASSERT_TRUE(GravaDataSet(dm.CdsEmpresa));

    dm.Dados_Config(id);
    dm.CdsConfig.Append();
    EXPECT_EQ(dm.CdsConfig.FieldByName("ID_EMPRESA").AsInteger(), id);
    EXPECT_EQ(dm.CdsConfig.FieldByName("TIPO_CALC_PERC").AsInteger(), 1);
    EXPECT_EQ(dm.CdsConfig.FieldByName("ATUALIZAR_PRECO").AsString(), "S");
    EXPECT_EQ(dm.CdsConfig.FieldByName("COMISSAO_INTEGRAL_DOM").AsString(), "F");
    ASSERT_TRUE(GravaDataSet(dm.CdsConfig));

    dm.Dados_PDV("009");
    dm.CdsPDV.Append();
    EXPECT_EQ(dm.CdsPDV.FieldByName("ATIVO").AsString(), "T");
    EXPECT_EQ(dm.CdsPDV.FieldByName("SINCRONIZADO").AsString(), "S");
    dm.CdsPDV.Cancel();
}

TEST_F(DmNorvikTest, CashRowsOfThisRegisterOnly)
{
    const QString hoje = QDate::currentDate().toString("yyyy-MM-dd");
    exec(QString("insert into caixa (id, data_abertura, idfunc, fechado, idempresa, caixa, idoperador) "
                 "values (1, '%1', 1, 'N', 1, '002', 1)").arg(hoje));
    exec(QString("insert into caixa (id, data_abertura, idfunc, fechado, idempresa, caixa, idoperador) "
                 "values (2, '%1', 5, 'N', 1, '001', 1)").arg(hoje));
    exec(QString("insert into caixa (id, data_abertura, idfunc, fechado, idempresa, caixa, idoperador) "
                 "values (3, '%1', 1, 'S', 1, '001', 1)").arg(hoje));
    writeAll(db->dir() + "/ArqVerifica.ini", "[PAFECF]\r\nCAIXA=001\r\n");
    TDmNorvik dm;
    gIDEmpresa = 1;

    ASSERT_TRUE(dm.Dados_Caixa(QDate::currentDate(), true));
    EXPECT_EQ(dm.CdsCaixa.RecordCount(), 1);
    EXPECT_EQ(dm.CdsCaixa.FieldByName("ID").AsInteger(), 2);
    ASSERT_TRUE(dm.Dados_Caixa(QDate::currentDate(), false));
    EXPECT_EQ(dm.CdsCaixa.RecordCount(), 2);
    gIDEmpresa = 2;
    EXPECT_FALSE(dm.Dados_Caixa(QDate::currentDate(), false));

    // A movement row takes the current cash row.
    gIDEmpresa = 1;
    dm.Dados_Caixa(QDate::currentDate(), true);
    dm.Dados_CaixaMov(0);
    dm.CdsCaixaMov.Append();
    EXPECT_EQ(dm.CdsCaixaMov.FieldByName("ID_CAIXA").AsInteger(), 2);
    EXPECT_EQ(dm.CdsCaixaMov.FieldByName("IDFUNC").AsInteger(), 5);
    dm.CdsCaixaMov.FieldByName("DC").setAsString("C");
    dm.CdsCaixaMov.FieldByName("VALOR").setAsFloat(10);
    ASSERT_TRUE(GravaDataSet(dm.CdsCaixaMov));
    EXPECT_TRUE(dm.Dados_CaixaMov(2));
}

} // namespace
