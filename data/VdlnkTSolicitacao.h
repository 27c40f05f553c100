#pragma once
#include "platform/Currency.h"

#include <QList>
#include <QString>
#include <QStringList>

// One medicine of a pharmacy-benefit authorisation, as the PBM client's consultation answer
// gives it.
struct TMedicamentos
{
    Currency Preco_AVista, Preco_AReceber, Preco_Medio, Preco_Venda, Valor_Reembolso, Valor_Subsidio;
    double Qtd_Autorizada = 0, Percentual_Repos = 0, Percentual_VidaLink = 0;
    QString Ean;
};

// The answer of the last consultation of the PBM client: its header and the authorised
// medicines, with the receipt lines of the last sale confirmation. A plain record, kept here so
// that the order records (main data module) and the client (fiscal library) share it.
class TSolicitacao
{
public:
    QString Cod_Rdsposta, CNPJ, Sequencia, Id_Funcao, Autorizacao, Cod_Conveniado, NSU_Autorizacao, Nome_Conveniado,
        Tipo_Autorizacao, Mensagem, Plano_Convenio;
    QStringList ComprovanteVinculado;

    TMedicamentos &Add()
    {
        m_itens.append(TMedicamentos());
        return m_itens.last();
    }
    int Count() const { return int(m_itens.size()); }
    const TMedicamentos &GetItem(int i) const { return m_itens.at(i); }
    void SetItem(int i, const TMedicamentos &m) { m_itens[i] = m; }
    const QList<TMedicamentos> &Itens() const { return m_itens; }
    // The collection's Clear: the items only; the header stays until the next answer is read.
    void Clear() { m_itens.clear(); }

private:
    QList<TMedicamentos> m_itens;
};
