#pragma once
#include <QDate>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class FbConnection;

// The cash ("caixa") of one register and its movements ("caixa_mov"). What belongs together is
// written in one transaction: the opening with its float, the closing withdrawal with the day
// close. Every statement binds its values.
// The one name of a payment kind (TIPO_DOCUMENTO of pedido_formapag) wherever it is written or
// shown: 0 Dinheiro, 1 Cheque, 2 Cartão, 3 A Prazo, 4 Carnet, 5 Boleto, 6 Duplicata.
QString NomeFormaPagamento(int tipoDocumento);

class CaixaDiario
{
public:
    explicit CaixaDiario(FbConnection &conexao) : m_con(conexao) {}

    struct Aberto {
        int ID = 0;
        QDate DATA_ABERTURA;
        int IDOPERADOR = 0;
        int IDFUNC = 0;
        QString usuario;   // login of the user who opened it
    };

    // The open cash of the register (the first when there are several).
    std::optional<Aberto> VerificaCaixaAberto(const QString &caixa) const;

    // A new open row for the register with its opening float; the float row "SUPRIMENTO DE
    // CAIXA" when the float is above 0. Returns the new row's ID. A register whose cash is
    // already open (another counter may have opened it a moment ago) raises EDatabaseError
    // with a clear message and writes nothing.
    // `operacao` (a printer operation or voucher) runs after the rows are written and before the
    // commit: when it throws, nothing is recorded; when the rows cannot be written, it never runs.
    using Operacao = std::function<void()>;

    int AbreCaixa(const QString &caixa, int idEmpresa, int idFunc, int idOperador, const QString &numSerieFab,
                  double valorAbertura, const Operacao &operacao = {});

    // One movement row on an open cash (amount rounded to 2 decimals).
    void GravaMovimento(const Aberto &caixa, const QString &historico, const QString &dc, double valor,
                        const Operacao &operacao = {});

    // The closing withdrawal of the total, then the day close of the cash row: both or neither.
    // The balance counts every movement of this cash, from its opening to this closing.
    void FechaCaixa(const Aberto &caixa, double dinheiro, double cartao, double cheque, double outros,
                    const Operacao &operacao = {});

    // Credits minus debits of the cash's movements.
    double Saldo(int idCaixa) const;

    // What the cash should hold at its closing. The money in the drawer is what its movements
    // say (float, supplies, withdrawals, the sales' cash and their cancellations); the other
    // kinds are the sales of this cash (confirmed, not cancelled) paid by forms that move no
    // cash, net of change. The sales by kind are listed as well, whatever their form. The
    // recharges the cash took count by their kind beside the sales.
    struct Resumo {
        double abertura = 0, suprimentos = 0, sangrias = 0, saldo = 0;
        struct Forma {
            int tipo = 0;           // TIPO_DOCUMENTO
            QString descricao;
            double valor = 0;
        };
        QList<Forma> vendas;        // by kind, in kind order
        QList<Forma> foraDoCaixa;   // the same, only the forms that move no cash
        // The prepaid recharges of this cash by kind (0 cash, in the drawer; 2 card).
        QList<Forma> recargas;
        double totalRecargas() const;
        double esperadoDinheiro() const;
        double esperadoCartao() const;
        double esperadoCheque() const;
        double esperadoOutros() const;
        double esperado() const;
    };
    Resumo ResumoFechamento(const Aberto &caixa) const;

    // The cash that took an order's money: the cash of the order's register and company opened
    // last at or before the order was opened, whether it is still open or not.
    struct DoPedido {
        int ID = 0;
        int IDFUNC = 0;
        bool Fechado = false;
    };
    std::optional<DoPedido> CaixaDoPedido(int idPedido) const;
    // The orders of this cash closed without their document (unconfirmed, not cancelled, with
    // payments), oldest first.
    QList<int> PedidosSemDocumento(int idCaixa) const;

private:
    FbConnection &m_con;
};
