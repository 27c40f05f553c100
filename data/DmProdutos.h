#pragma once
#include "data/ClientDataSet.h"

#include <QDateTime>
#include <QString>

// The master data of what is sold: products with their prices, taxes and flags, groups and
// subgroups, the NCM and CEST tables, the PIS/COFINS codes, the per-state tax rows, the
// composition and suppliers of a product, colours and sizes; and the stock of each product per
// company with its movement log.
//
// CdsProdutos is one cursor shared by the whole program: every use positions it with
// Dados_Produto right before reading, and CdsEstoque follows it to the product's stock row of
// the current company (gIDEmpresa), or to no row.
class TDmProdutos
{
public:
    // mascaraDec: money mask of the prices; empty: the fiscal-device object's gMascaraDec.
    // decimais: price decimals the computed sale price is cut to; -1: the fiscal-device
    // object's gDecimais, read at each save.
    explicit TDmProdutos(const QString &mascaraDec = QString(), int decimais = -1);
    ~TDmProdutos();
    TDmProdutos(const TDmProdutos &) = delete;
    TDmProdutos &operator=(const TDmProdutos &) = delete;

    ClientDataSet CdsProdutos, CdsProdutos2;
    ClientDataSet CdsGrupo, CdsSubGrupo, CdsNCM, CdsCest, CdsCSTPisCofins, CdsProduto_Aliquota;
    ClientDataSet CdsProdutoComposto, CdsProdutoFornecedor, CdsProdutoCor, CdsProdutoTamanho;
    ClientDataSet CdsEstoque, CdsMovimentoEst;

    // --- products ---
    bool Dados_Produto(int fID);
    // The exact, whole code; several products with one code come back in id order.
    bool Dados_Produto(const QString &fEAN13);
    // Every product named by the items of an order, in id order (one read for a walk over them).
    bool Dados_ProdutosPedido(int fIDPedido);
    // Every product, or (ApenasProdMovto) one row per item of the current company's confirmed
    // orders delivered between the two dates.
    bool Dados_Produto2(const QDateTime &pDatai, const QDateTime &pDataf, bool ApenasProdMovto);
    bool Dados_Grupo();
    bool Dados_SubGrupo(int fIDGrupo);
    bool Dados_NCM();
    bool Dados_NCM(const QString &pCodigo, int pExcecao);
    // Whether the NCM table holds any row, without reading it.
    bool existeNCM();
    // The CEST rows whose NCM starts with the text (every row for an empty text).
    bool Dados_Cest(const QString &pNCM);
    bool Dados_CST_Pis_Cofins();
    // The product's per-state rows, of one state or (empty pUF) of every state.
    bool Dados_Produto_Aliquota(int pIDProd, const QString &pUF);
    bool Dados_ProdComposto(int fID);
    bool Dados_ProdFornecedor(int fIDProduto);
    bool Dados_ProdCor();
    bool Dados_ProdTamanho();

    // --- stock ---
    bool Dados_Estoque(int pIDProduto, int pIDEmpresa);
    // Whether moving CdsProdutos reopens CdsEstoque on the product (the default). A walk over
    // many products that reads neither turns it off; turned on again, CdsEstoque follows the
    // current product once.
    void SeguirEstoque(bool seguir);
    bool Dados_MovimentoEst(int fID);
    // Appends and saves one movement of the current company: -fQuant for kind 0 (an exit),
    // +fQuant for any other kind. Joins the transaction in progress on the connection, so a
    // stock walk commits or rolls back as one. False when the save failed (already reported).
    bool Grava_TabMovEst(int fTipoMov, int fIdProduto, double fQuant);
    // The product's current quantity becomes the day's stock of the current company.
    void Grava_EstoqueDia(int pIDProd);

    // The registration form's two stock commands, on the product shown in CdsProdutos.
    // Manual adjustment: asks the counted quantity and writes it to the product's stock row of
    // the current company, creating the row when it is missing.
    void acertaEstoqueManual();
    // Creates the missing stock rows of the shown product, or of every product when none is shown.
    void geraDadosEstoque();

private:
    int decimaisPreco() const;
    bool produtoGravado() const;
    int produtoAtual() const;
    void criaEstoqueFaltante(int idProduto);
    void reabreProduto(int idProduto);

    int m_decimais;
    bool m_seguirEstoque = true;
};

extern TDmProdutos *DmProdutos;
