/*
 * Sells a prepaid phone recharge over TEF. ActConfirmarExecute checks the typed data, sends the
 * sale, reads the answer, prints the slip if there is one and leaves the record and the
 * confirmation to registraEConfirma. All TEF work goes through the shared object behind PAF(),
 * whose Painel callback points at this dialog's label from showEvent until the destructor. Once
 * the operator has agreed to the recharge, each attempt ends in aguarda, which readies the dialog
 * for the next one.
 */
#include "sale/FrmRecargaPre.h"

#include "app/LibraryForms.h"
#include "data/DmNorvik.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"
#include "sale/BloqueioEntrada.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace {

const QString kAguardando = QStringLiteral("Aguardando os dados para recarga");

TFuncoesPAF &PAF()
{
    return *DmNorvik->PAFECF;
}

QLineEdit *campo(QWidget *pai, const char *nome, const QString &mascara)
{
    auto *e = new QLineEdit(pai);
    e->setObjectName(QString::fromLatin1(nome));
    e->setInputMask(mascara);
    return e;
}

} // namespace

TFrmRecargaPre::TFrmRecargaPre(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmRecargaPre"));
    setWindowTitle(QStringLiteral("Recarga de Pré pago"));
    auto *lay = new QVBoxLayout(this);
    auto grupo = [&](QGroupBox *&g, const char *nome, const QString &titulo, std::initializer_list<QWidget *> ws) {
        g = new QGroupBox(titulo, this);
        g->setObjectName(QString::fromLatin1(nome));
        auto *gl = new QHBoxLayout(g);
        for (QWidget *w : ws) {
            // The edits were created as children of the dialog; here they move into their group
            // box.
            w->setParent(g);
            gl->addWidget(w);
        }
        lay->addWidget(g);
    };
    // Area code of up to two digits; number and postal code every digit.
    EdtDDD1 = campo(this, "EdtDDD1", QStringLiteral("00;_"));
    EdtCelular1 = campo(this, "EdtCelular1", QStringLiteral("99999-9999;_"));
    EdtDDD2 = campo(this, "EdtDDD2", QStringLiteral("00;_"));
    EdtCelular2 = campo(this, "EdtCelular2", QStringLiteral("99999-9999;_"));
    EdtCEP = campo(this, "EdtCEP", QStringLiteral("99999999;_"));
    grupo(GroupBox1, "GroupBox1", QStringLiteral(" DDD + Nº do celular "), {EdtDDD1, EdtCelular1});
    grupo(GroupBox2, "GroupBox2", QStringLiteral("Conformação do dados "), {EdtDDD2, EdtCelular2});
    grupo(GroupBox3, "GroupBox3", QStringLiteral(" CEP "), {EdtCEP});
    PnInforma = new QLabel(kAguardando, this);
    PnInforma->setObjectName(QStringLiteral("PnInforma"));
    lay->addWidget(PnInforma);
    auto *botoes = new QHBoxLayout;
    BtnConfirmar = new QPushButton(QStringLiteral("Confirmar"), this);
    BtnConfirmar->setObjectName(QStringLiteral("BtnConfirmar"));
    BtnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
    for (QPushButton *b : {BtnConfirmar, BtnCancelar}) {
        // In a dialog an auto-default button would take the Enter key, which the fields need for
        // themselves.
        b->setAutoDefault(false);
        botoes->addWidget(b);
    }
    lay->addLayout(botoes);
    ActConfirmar = criaAcao(QStringLiteral("ActConfirmar"), QStringLiteral("Confirmar"), QKeySequence(Qt::Key_F2),
                            [this] { ActConfirmarExecute(); });
    ActCancelar = criaAcao(QStringLiteral("ActCancelar"), QStringLiteral("Cancelar"), QKeySequence(Qt::Key_F3),
                           [this] { TFrmPadrao::reject(); });
    // The buttons trigger the actions, so a click and its shortcut key (F2 or F3) run the same
    // code.
    connect(BtnConfirmar, &QPushButton::clicked, ActConfirmar, &QAction::trigger);
    connect(BtnCancelar, &QPushButton::clicked, ActCancelar, &QAction::trigger);
}

TFrmRecargaPre::~TFrmRecargaPre()
{
    // The callback set in showEvent captures this, so it must not outlive the dialog. The pointers
    // are tested because the data module may already be gone when the dialog is destroyed.
    if (DmNorvik && DmNorvik->PAFECF)
        PAF().Painel = m_painelAnterior;
}

void TFrmRecargaPre::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    executa([this] {
        TFuncoesPAF &paf = PAF();
        m_painelAnterior = paf.Painel;
        paf.Painel = [this](const QString &t) {
            PnInforma->setText(t);
            // repaint() draws at once, where update() would wait for the event loop, which does
            // not run while a TEF call holds the thread.
            PnInforma->repaint();
        };
        QString cep;
        // The company's own postal code is the default. Without the company row or the CEP field
        // the edit starts empty, and the operator has to type one.
        if (DmNorvik->Dados_Empresa(gIDEmpresa) && DmNorvik->CdsEmpresa.FindField(QStringLiteral("CEP")))
            cep = RetornaSomenteNumeros(DmNorvik->CdsEmpresa.FieldByName(QStringLiteral("CEP")).AsString());
        EdtCEP->setText(cep);
        aguarda();
    });
}

bool TFrmRecargaPre::keyPreview(QKeyEvent *e)
{
    if (qobject_cast<QLineEdit *>(focusWidget()))
        return ProcessaTeclaEnter(this, e);
    return false;
}

void TFrmRecargaPre::aguarda()
{
    // The postal code is left out on purpose of this list: it stays for the next recharge, while
    // both copies of the number must be typed anew.
    for (QLineEdit *e : {EdtDDD1, EdtCelular1, EdtDDD2, EdtCelular2})
        e->clear();
    PnInforma->setText(kAguardando);
    EdtDDD1->setFocus();
}

// Returns true only when the row is written and the transaction confirmed. Each failure shows its
// own warning here, so a caller need not report it again.
bool TFrmRecargaPre::registraEConfirma(const QString &ddd, const QString &celular)
{
    TFuncoesPAF &paf = PAF();
    int id = 0;
    if (!DmNorvik->GravaDadosRecarga(ddd, celular, &id)) {
        // Charged and not recorded would be worse: the transaction is undone.
        paf.NaoConfirmaTransacao(1, QString(), true);
        ShowWarning(QStringLiteral("A recarga não pôde ser registrada: a transação TEF foi desfeita."));
        return false;
    }
    // The row is written first because both steps can then be taken back: an unconfirmed
    // transaction can still be undone, and the row can be deleted by the id that GravaDadosRecarga
    // filled in.
    if (!paf.ConfirmaTransacao(1, QString())) {
        DmNorvik->ExcluiDadosRecarga(id);
        ShowWarning(QStringLiteral("A transação TEF da recarga não foi confirmada: a recarga não foi registrada."));
        return false;
    }
    return true;
}

void TFrmRecargaPre::ActConfirmarExecute()
{
    TFuncoesPAF &paf = PAF();
    // Shows the reason and puts the cursor on the field to correct. These refusals come before fim
    // exists, so the typed data stays.
    const auto recusa = [](QLineEdit *e, const QString &m) {
        ShowWarning(m);
        e->selectAll();
        e->setFocus();
    };
    // 2.
    const QString ddd = RetornaSomenteNumeros(EdtDDD1->text());
    // text() includes the hyphen of the mask: "98765-4321" becomes "987654321", and this
    // digits-only form is what gets compared and sent.
    const QString celular = RetornaSomenteNumeros(EdtCelular1->text());
    if (ddd != RetornaSomenteNumeros(EdtDDD2->text()))
        return recusa(EdtDDD1, QStringLiteral("DDD diferente. Verifique!"));
    if (celular != RetornaSomenteNumeros(EdtCelular2->text()))
        return recusa(EdtCelular1, QStringLiteral("Nº do celular diferente. Verifique!"));
    if (!ValidaCEP(RetornaSomenteNumeros(EdtCEP->text())))
        return recusa(EdtCEP, QStringLiteral("CEP inválido. Verifique!"));
    if (!ConfirmaMensagem(QStringLiteral("Confirma a recarga?")))
        return;
    // The typed texts, mask characters included, are what the row keeps.
    const QString dddTexto = EdtDDD1->text(), celularTexto = EdtCelular1->text();
    // The destructor calls aguarda on every way out from here on, early returns and exceptions
    // included. It is declared after the question, so answering no keeps the typed data.
    struct Fim
    {
        TFrmRecargaPre *f;
        ~Fim() { f->aguarda(); }
    } fim{this};
    // 3.
    if (!paf.GarantaGerenciadorPadrao(1))
        return;
    // 4.
    if (!paf.FuncaoVendaRecarga(ddd, celular, RetornaSomenteNumeros(EdtCEP->text()))) {
        paf.ApagaArquivosTEF(1);
        return;
    }
    bool aprovado = false, ehCheque = false;
    QString mensagem;
    paf.AnalizaArquivoRetorno(aprovado, mensagem, ehCheque, 1, QString());
    // Two copies are asked for only when both flags are set, otherwise one; either print call
    // below receives this number.
    paf.RestauraAplicativo();
    // 5.
    const int vias = paf.sTEFViaUnica && paf.gPossuiCampo29 ? 2 : 1;
    // 6.
    if (!aprovado) {
        paf.ApagaArquivosTEF(1);
        paf.RestauraAplicativo();
        if (!mensagem.isEmpty())
            ShowMessage(mensagem);
        return;
    }
    // 7.
    const bool bloqueia = paf.sTipoTef == 0;
    // With no slip lines there is nothing to print, so the recharge is recorded and confirmed at
    // once. The TEF message is shown only on success, since a failure has already shown its
    // warning.
    if (paf.gQuantLinhas < 1) {
        const bool ok = registraEConfirma(dddTexto, celularTexto);
        paf.ApagaArquivosTEF(1);
        if (ok && !mensagem.isEmpty())
            ShowMessage(mensagem);
        return;
    }
    paf.ExibeMensagem(2, mensagem);
    // Each pass is one attempt to print. A retry repeats only the printing, not the sale, and the
    // loop ends when the slip is out or the operator gives up.
    for (;;) {
        bool impresso = false;
        {
            // The input lock exists only for TEF type 0 and only inside this block. It must be
            // released before the retry question below, which needs the operator's answer.
            std::optional<BloqueioEntrada> bloqueio;
            if (bloqueia)
                bloqueio.emplace();
            impresso = gModoDocumento == 0
                           ? paf.ImprimeTransacaoTEF(1, vias, 0, QStringLiteral("0"), QStringLiteral("0"), 1)
                           : paf.ImprimeTransacaoTEFNFCe(1, vias, 0, QStringLiteral("0"), QStringLiteral("0"), 1);
        }
        if (impresso) {
            registraEConfirma(dddTexto, celularTexto);
            break;
        }
        if (ConfirmaMensagem(QStringLiteral("Impressora não responde. Tentar novamente? ")))
            continue;
        // The operator gave up on the printer. For type 0 the transaction is undone and nothing is
        // recorded; for the other types it is recorded and confirmed without a slip, and the
        // operator is told to reprint it.
        if (paf.sTipoTef == 0) {
            paf.NaoConfirmaTransacao(1, QString(), true);
        } else if (registraEConfirma(dddTexto, celularTexto)) {
            ShowInformation(QStringLiteral("Transação TEF confirmada. Favor reimprimir a ultima transação!"));
        }
        break;
    }
    // Both breaks of the loop lead here, so the files are removed only after the attempt to
    // confirm or undo the transaction.
    paf.ApagaArquivosTEF(1);
    paf.ApagaArquivosTemporariosTEF();
}
