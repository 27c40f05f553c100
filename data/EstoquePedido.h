#pragma once
#include <QString>
#include <memory>

class DataSet;
class FbTransaction;

// The writes of one order operation: in the connection's transaction behind a savepoint when one
// is in progress (a closing's), otherwise in a transaction of its own. Undone unless confirmed.
class EscopoGravacao
{
public:
    explicit EscopoGravacao(const QString &nome);
    ~EscopoGravacao();
    EscopoGravacao(const EscopoGravacao &) = delete;
    EscopoGravacao &operator=(const EscopoGravacao &) = delete;

    FbTransaction &tr() { return *m_tr; }
    void confirma();
    void desfaz();

private:
    void executa(const QString &sql);

    FbTransaction *m_tr = nullptr;
    std::unique_ptr<FbTransaction> m_proprio;
    QString m_savepoint;
    bool m_fim = false;
    bool m_aninhado = false;
};

// TDmNorvik::Movimenta_Estoque's walk over the items of an order (kind 0 out of stock, 1 back):
// every product row, company stock row (changed relatively, so two counters both count),
// movement-log row and composite part in one transaction, committed once, or joined behind a
// savepoint to the one in progress. False with nothing changed on any failure (shown).
bool MovimentaEstoquePedido(int fTipoMov, DataSet &fItens);

// With the no-negative-stock rule: whether the company's stock covers the order's uncancelled
// items of stock-controlled products, less what other orders already sent to the device (a CF-e
// session) or to the authority (an NFC-e key) and not yet recorded hold (an authorised sale still
// pending counts against stock). The stock rows are
// read WITH LOCK in the writing transaction in progress (raises outside one), in product order,
// so that two counters check one after the other. False with the Portuguese reason in falta.
bool EstoqueDisponivelPedido(int idPedido, QString &falta);
// With negative stock allowed: the stock rows the recording of the order will write, taken
// WITH LOCK in the writing transaction in progress (in product order), so that a row another
// counter holds is met before the document is issued, within the lock time-out (EDatabaseError
// with Conflito() after it).
void BloqueiaEstoquePedido(int idPedido);
