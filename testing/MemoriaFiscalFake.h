#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

// What a fiscal printer keeps of a sale coupon and of the day, for the fake printers of every
// protocol: the coupon's state, its items, subtotal, payments and closing text, the counters
// (COO, CCF, GNF, CRZ, CRO, grand total) and the documents issued. A protocol plug-in decodes its
// frames into these operations and encodes the result in its own answers; the rules are those a
// fiscal printer applies (an item only in an open coupon, payments only after the subtotal, the
// coupon closed only when paid, the last coupon cancelled only right after it) and those of the
// fiscal day: the first document (or an X reading) opens the day on the movement date, a Z closes
// it, a day left open past midnight asks for a Z before anything else, and after a Z of today the
// printer takes no document until midnight.
//
// The plug-ins run on the fake's thread: they hold `mutex` while they decode a frame, and a test
// reads the state through copia().
class MemoriaFiscalFake
{
public:
    enum class Estado { Livre, Venda, Pagamento, NaoFiscal, Relatorio };
    // The fiscal day as the printer's clock sees it.
    enum class Dia {
        SemMovimento, // no day open: the first document opens it
        Aberto,       // the movement date is today
        RequerZ,      // the day open is past: a Z first
        Bloqueado,    // a Z of today was issued: nothing until midnight
        RequerX,      // `exigeLeituraX` and no day open: an X reading first
    };
    // Why an operation was refused; each plug-in maps it to its own error code.
    enum class Erro {
        Nenhum,
        CupomAberto,       // opening with a document open
        CupomFechado,      // a sale operation with no coupon open
        JaSubtotalizado,   // an item after the subtotal
        NaoSubtotalizado,  // a payment before the subtotal
        SemItens,          // the subtotal of a coupon without items
        ItemInexistente,   // cancelling an item that is not there, or already cancelled
        ItemRecusado,      // the item the test told the printer to refuse
        FormaInexistente,  // a payment form the printer does not know
        PagamentoIncompleto,
        CancelamentoNaoPermitido, // not right after the coupon, or already cancelled
        ValorInvalido,
        RequerZ,           // a document while the day open is past
        Bloqueada,         // a document after today's Z
        RequerX,           // a document before the X reading of the day
        SemNaoFiscal,      // a non-fiscal item or payment with no voucher open
    };
    struct Item
    {
        QByteArray codigo, descricao, aliquota, unidade;
        double qtd = 0, unitario = 0, desconto = 0, acrescimo = 0;
        bool cancelado = false;
        // The item's rounding indicator: quantity x price is cut to the cent unless the item (or
        // the printer's programming) asks for rounding.
        bool arredonda = false;
        double total() const;
    };
    struct Pagamento
    {
        QByteArray forma;
        double valor = 0;
    };
    // A coupon as the printer issued it (or cancelled it).
    struct Cupom
    {
        int coo = 0, ccf = 0;
        QList<Item> itens;
        double descontoAcrescimo = 0; // of the subtotal: negative a discount
        QList<Pagamento> pagamentos;
        QByteArray consumidor, rodape;
        bool fechado = false, cancelado = false;
        double subtotal() const;   // items not cancelled
        double total() const;      // subtotal with the subtotal's adjustment
        double pago() const;
        // The subtotal's adjustment shared over the items not cancelled, item by item (0 for the
        // others): each its net value's share to the cent, the last one what the shares leave.
        QList<double> partes() const;
    };
    // A non-fiscal voucher (supply, withdrawal, receipt): items by voucher code, then payments.
    struct NaoFiscal
    {
        int coo = 0;
        QList<Pagamento> itens; // code of the voucher and its value
        double descontoAcrescimo = 0;
        QList<Pagamento> pagamentos;
        bool fechado = false, cancelado = false;
        double total() const;
    };
    // A management report or linked coupon: the text it printed.
    struct Relatorio
    {
        int coo = 0;
        bool vinculado = false;
        QByteArray texto;
    };
    // What a Z recorded of its day: the counters after it, the day's totals by the tax code the
    // items were sold under (as the protocol sent it), cancellations, discounts, surcharges.
    // A non-fiscal totaliser's day: by the voucher code, its total and how many times it was used.
    struct TotalNaoFiscal
    {
        QByteArray codigo;
        double total = 0;
        int contador = 0;
    };
    struct Reducao
    {
        int crz = 0, cro = 0, coo = 0, gnf = 0, ccf = 0, grg = 0, cdc = 0, cooInicial = 0;
        double gt = 0, vendaBruta = 0, cancelamentos = 0, descontos = 0, acrescimos = 0;
        QList<QPair<QByteArray, double>> porAliquota;
        QList<TotalNaoFiscal> naoFiscais; // the vouchers closed, not cancelled
        QDate movimento;
        QDateTime emissao;
        double total(const QByteArray &aliquota) const;
        // The day's total of the untaxed family 'F' (substitution), 'I' (exempt) or 'N' (not
        // taxed), whatever each protocol adds to the letter.
        double familia(char letra) const;
        TotalNaoFiscal naoFiscal(const QByteArray &codigo) const;
        double totalNaoFiscais() const;
    };
    struct Dados
    {
        Estado estado = Estado::Livre;
        int coo = 120, ccf = 40, gnf = 15, grg = 3, cdc = 0, crz = 10, cro = 1;
        double gt = 1000.0; // grand total: every item sold adds to it
        QDate movimento;    // movement date: the day of the first document after the last Z;
                            // invalid while no day is open
        QDate diaFechado;   // the movement day the last Z closed (today's: blocked till midnight)
        QDateTime ultimaZ;  // when the last Z was issued
        // The last Z's figures: at first the one that left the counters above, a day without sales.
        Reducao reducao = [] {
            Reducao r;
            r.crz = 10, r.cro = 1, r.coo = 120, r.gnf = 15, r.ccf = 40, r.grg = 3, r.gt = 1000.0;
            return r;
        }();
        // The day's totals of coupons no longer in `emitidos` (a printer started again mid-day).
        Reducao acumulado;
        bool exigeLeituraX = false; // the day opens only with an X reading
        QDateTime relogio;  // the printer's clock when set (a test's "tomorrow"); else the machine's
        NaoFiscal naoFiscal;           // the voucher open (estado NaoFiscal) or the last one
        QList<NaoFiscal> naoFiscais;   // every voucher closed or cancelled, in order
        Relatorio relatorio;           // the report open (estado Relatorio) or the last one
        QList<Relatorio> relatorios;   // every report and linked coupon closed, in order
        Cupom atual;        // the coupon open (estado Venda/Pagamento) or the last one
        QList<Cupom> emitidos; // every coupon closed or cancelled, in order
        bool ultimoFoiCupom = false; // the last document was the coupon in `atual`
        QStringList eventos; // "abre 000121", "item 1 ...", "recusa item ...", "leitura x", "mudo"
        // Faults the test asks for.
        // The printer's programming of the item total (cut unless programmed to round): what
        // an item command without an indicator of its own follows.
        bool arredondaProgramado = false;
        QByteArray recusaCodigo;   // an item with this code is refused
        bool mudo = false;         // the printer answers nothing at all
        QByteArray mudoApos;       // after answering this operation ("abre", "item", "subtotal",
                                   // "pagamento", "fecha") the printer goes silent
        QByteArray caladoEm;       // this operation is done but its answer never leaves: the
                                   // printer hangs right after taking it, silent from then on
        bool respostaPerdida = false; // (the plug-in's answer to drop)
        int silenciosRestantes = 0; // while silent: talks again after ignoring this many frames
        bool caladoAteOutroQuadro = false; // after `caladoEm`: the resends of that frame are
                                   // ignored, the first other frame is answered
        QByteArray quadroCalado;   // (the frame whose answer was lost)
    };

    mutable std::recursive_mutex mutex;

    Dados copia() const;
    // Changes under the lock (from the test).
    void altera(const std::function<void(Dados &)> &f);
    Dados &dados() { return m_d; } // for the plug-ins, under `mutex`

    // The operations; each returns the refusal, or Erro::Nenhum and records the event.
    Erro abre(const QByteArray &consumidor = {});
    Erro vende(const Item &item);
    Erro cancelaItem(int numero);
    Erro subtotaliza(double descontoAcrescimo);
    // For the printers that take the subtotal's discount or surcharge after the subtotal, before
    // the first payment.
    Erro ajustaSubtotal(double descontoAcrescimo);
    Erro paga(const QByteArray &forma, double valor);
    // For the printers whose first payment ends the items: the subtotal without adjustment first.
    Erro pagaComSubtotal(const QByteArray &forma, double valor);
    Erro fecha(const QByteArray &rodape);
    // The open coupon, or the last one right after it was closed.
    Erro cancela();
    // Opening and closing a non-fiscal document (report, receipt): COO and GNF move on.
    Erro abreNaoFiscal(bool relatorio);
    Erro fechaNaoFiscal();
    // A linked (credit or debit) coupon: a report-like document that also moves CDC on.
    Erro abreVinculado();
    // A block of text printed on the report or linked coupon open.
    Erro textoRelatorio(const QByteArray &texto);
    // The voucher's steps (the printers that register it item by item).
    Erro itemNaoFiscal(const QByteArray &codigo, double valor);
    Erro subtotalizaNaoFiscal(double descontoAcrescimo);
    Erro pagaNaoFiscal(const QByteArray &forma, double valor);
    Erro cancelaNaoFiscal();
    // The day: an X reading opens it (a document of its own), a Z closes it.
    Erro leituraX();
    Erro reducaoZ();
    // The day's totals so far (the coupons after the last Z, with `acumulado`).
    Reducao totaisDoDia() const;
    // What the day's coupons and vouchers (not cancelled) took in a payment form, by the code the
    // protocol sent it under.
    double totalForma(const QByteArray &forma) const;
    // The grand total when the day opened: what it held before the day's sales, the coupon in
    // progress included.
    double gtInicial() const;

    QDateTime agora() const { return m_d.relogio.isValid() ? m_d.relogio : QDateTime::currentDateTime(); }
    Dia dia() const;

    int itens() const { return int(m_d.atual.itens.size()); }
    double subtotal() const { return m_d.atual.subtotal(); }
    double totalPago() const { return m_d.atual.pago(); }
    bool cupomAberto() const { return m_d.estado == Estado::Venda || m_d.estado == Estado::Pagamento; }
    // True when the fault asks for silence now; `operacao` just answered may start it.
    bool silencio() const { return m_d.mudo; }
    void depoisDe(const QByteArray &operacao);
    void registra(const QString &evento) { m_d.eventos << evento; }

private:
    void documento();
    Erro podeEmitir() const;
    Dados m_d;
};

#include "testing/FakeFiscalPrinter.h"

// The fields the plug-ins write and read.
namespace campo {
// |v| zero-padded to n digits.
QByteArray zeros(qint64 v, int n);
// A value in cents (rounded).
qint64 centavos(double v);
// Digits read as a number with `casas` decimals (blanks around ignored).
double numero(const QByteArray &digitos, int casas);
} // namespace campo

// A fake printer of one protocol on a pseudo-terminal with its fiscal memory: the plug-in of the
// protocol cuts the frames (FakeFiscalPrinter), responde() decodes each one into the memory's
// operations under its lock, and a silent memory answers nothing. Commands the fake does not know
// are answered as accepted without data and listed in desconhecidos().
class ImpressoraFiscalFake
{
public:
    explicit ImpressoraFiscalFake(std::unique_ptr<FakeProtocol> protocolo);
    virtual ~ImpressoraFiscalFake() = default;
    ImpressoraFiscalFake(const ImpressoraFiscalFake &) = delete;
    ImpressoraFiscalFake &operator=(const ImpressoraFiscalFake &) = delete;

    FakeFiscalPrinter &pty() { return m_pty; }
    MemoriaFiscalFake &memoria() { return m_memoria; }
    QList<QByteArray> desconhecidos() const;

protected:
    // The derived fake's constructor calls it last, once responde() can run.
    void liga();
    virtual FakeReply responde(const FakeFrame &f) = 0;
    void desconhecido(const QByteArray &comando);

private:
    MemoriaFiscalFake m_memoria;
    FakeFiscalPrinter m_pty;
    QList<QByteArray> m_desconhecidos;
};
