#pragma once
// The text the fiscal printer prints at the end of a coupon (mode 0), built from the order as a
// plain function of its values.
#include <QDate>
#include <QList>
#include <QString>

struct TAbastecimentoFechamento
{
    QString Bico;
    double EncerranteInicial = 0, EncerranteFinal = 0;
    bool Automatico = false;
};

struct TDadosFechamentoECF
{
    // From a document (the screen's sDAV): the pre-sale number, else the DAV number and the
    // order classification's TIPO (4: service order).
    bool DAV = false;
    QString NUMPV, NUMDAV;
    int TipoClassificacao = 0;
    QString NotaManual, NotaEletronica;
    QString AutorizacaoVidaLink;
    // Table order: ID_MESA, its number, the conference coupon's CER and COO, the register.
    int IDMesa = 0;
    QString NumeroMesa;
    int CER = 0, COOConfMesa = 0;
    QString Caixa;
    bool Abastecimento = false;
    QList<TAbastecimentoFechamento> Abastecimentos;
    // Company state and CNPJ; the order's date, totals and consumer document.
    QString UF, CNPJEmpresa;
    QDate DataEntrega;
    double ValorTotal = 0, ValorCargaTrib = 0;
    QString CNPJCPF;
    QString Placa, Odometro;
    double ValCargaFed = 0, ValCargaEst = 0, ValCargaMun = 0;
    QString MascaraDec = QStringLiteral("#,##0.00");
};

// Every line ends with CR LF except the last, "Obrigado! Volte sempre!!!".
QString TextoFechamentoECF(const TDadosFechamentoECF &d);
