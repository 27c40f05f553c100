#pragma once
// The NFC-e road of the sale screen (document mode 1): the DANFE printer and the main data
// module's NFC-e emission owned by the screen, the order lists of the pending, issued and
// contingency documents, and the hooks of the screen's NFC-e options.
#include "app/FrmPadrao.h"
#include "nfe/danfe/VURiNFeDANFCeFortes.h"
#include "sale/DmNorvikNFCe.h"

#include <QStringList>

class QKeyEvent;
class QLabel;
class QTableWidget;
class TFrmEmiCupom;

// What one sale screen holds of mode 1: its DANFE printer and the NFC-e road over it.
struct TNFCeTela
{
    TNFCeTela(TDmNorvik &norvik, TDmVuRi &vuri);
    TVURiNFeDANFCeFortes Danfe;
    TDmNorvikNFCe Dm;
};

// A list of orders to choose one from: Enter or a double click chooses the row (sIDPedido),
// Esc closes with 0.
class TFrmListaPedidosNFCe : public TFrmPadrao
{
public:
    TFrmListaPedidosNFCe(const QString &titulo, const QString &sql, const QStringList &colunas,
                         QWidget *parent = nullptr);
    QTableWidget *Grid = nullptr;
    int sIDPedido = 0;
    // Reads the list again from the database.
    void Atualiza();
    // The row's text in the named column.
    QString valor(int linha, const QString &coluna) const;

protected:
    // The chosen row: true closes with its order.
    virtual bool escolhe(int linha);
    virtual void pintaLinha(int) {}
    bool keyPreview(QKeyEvent *e) override;
    void showEvent(QShowEvent *event) override;
    QString m_sql;
    QStringList m_colunas;
};

// "Selecionar NFCe pendente": orders closed without a document, for another F4.
class TFrmNFCePendente : public TFrmListaPedidosNFCe
{
public:
    explicit TFrmNFCePendente(QWidget *parent = nullptr);
    // Below the list: the numbers given out that no document holds (to be voided); hidden
    // when there are none.
    void mostraLacunas(const QList<int> &numeros);
    QLabel *LblLacunas = nullptr;
};

// "Selecionar NFCe emitida": today's issued NFC-e, for the cancellation (F5).
class TFrmNFCeEmitida : public TFrmListaPedidosNFCe
{
public:
    explicit TFrmNFCeEmitida(QWidget *parent = nullptr);

protected:
    bool escolhe(int linha) override;
    void pintaLinha(int linha) override;
};

// "Lista NFCe em Contigencia": the NFC-e issued off-line, sent from here (Alt+F or Enter),
// their protocol typed in when authorised by other means (F5), Alt+S or Esc closes.
class TFrmListaContigencia : public TFrmListaPedidosNFCe
{
public:
    TFrmListaContigencia(TDmNorvikNFCe &nfce, QWidget *parent = nullptr);
    void ActEnviarExecute();
    void ActAjustarExecute();
    QAction *ActEnviar = nullptr, *ActAjustar = nullptr, *ActFechar = nullptr;

protected:
    bool escolhe(int linha) override;

private:
    TDmNorvikNFCe &m_nfce;
};

// The screen's mode-1 hooks over DmNorvik and DmVuRi: the component's set-up at each opening,
// the closing and cancelling back-end (DmNFCe), the pending-contingency warning and the five
// NFC-e options (status, voiding, PDF of an XML, re-send of a pending order, contingency list).
void InstalaNFCeNaTelaVenda(TFrmEmiCupom &tela);
// The pending NFC-e check of the program's start (mode 1): the component set up, each order
// sent and not recorded asked for (never sent), what it records or leaves pending shown.
void VerificaPendentesNFCeInicio();
// Orders of this register sent to the authority and not recorded, other than idAtual.
QList<int> NFCeEnviadasSemGravacao(int idAtual);
