/*
 * Drives a menu of fiscal printer readings, printed reports and generated files. The first showing
 * loads the company, printer and SPED data and decides which buttons are usable; from then on the
 * command buttons run their handlers inside executa. Handlers that print check the printer's state
 * first, while those that write files build a name in pasta() and several sign the result with
 * assina. NomeArquivo keeps the name of the file last worked on. A handler that opens a wait panel
 * must call the closure it gets back to close it.
 */
#include "app/FrmMenuFiscal.h"
#include "data/Repeticao.h"
#include "app/FrmLiberacao.h"

#include "app/FrmDadosSPED.h"
#include "app/Mensagem.h"
#include "data/DmAuxiliar.h"
#include "data/DmNorvik.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "ecf/VURiECF.h"
#include "ecf/VURiECFIdentificacaoPAF.h"
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"
#include "paf/RegistrosPAFECF.h"
#include "paf/RelatoriosGerenciais.h"
#include "paf/FuncoesPAFGerencial.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "sped/filler/DmSPED.h"
#include "sped/filler/VendasPeriodo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextStream>
#include <QVBoxLayout>

namespace {
const QString CRLF = QStringLiteral("\r\n");
// Calendar order matters: the position in the combo plus one is the month number given to the
// identified-sales report.
const char *const kMeses[] = {"JANEIRO", "FEVEREIRO", "MARÇO", "ABRIL", "MAIO", "JUNHO",
                              "JULHO", "AGOSTO", "SETEMBRO", "OUTUBRO", "NOVEMBRO", "DEZEMBRO"};

// Files named to the second: one made in the same second would replace the other in silence.
bool recusaExistente(const QString &nome)
{
    // True means refused, with the operator already warned, so callers just return.
    if (!QFile::exists(nome))
        return false;
    ShowWarning(QStringLiteral("O arquivo ") + nome + QStringLiteral(" já existe e não foi substituído: o nome leva a "
                                                                      "hora da geração, ao segundo. Gere o arquivo de "
                                                                      "novo daqui a um segundo."));
    return true;
}
} // namespace

// This hook and the three below are function-local statics returned by reference: other code
// assigns them, and they are empty until then. Calling an empty std::function throws, so users
// test it first.
std::function<bool()> &TFrmMenuFiscal::emiteControleEncerrantes()
{
    static std::function<bool()> f;
    return f;
}
// The hook's result says whether the report came out; false makes the button's handler show an
// error.
std::function<bool()> &TFrmMenuFiscal::abastecimentosPendentes()
{
    static std::function<bool()> f;
    return f;
}
// Lets the operator pick the stock items for a partial register file; it is called after the list
// has been emptied.
std::function<void()> &TFrmMenuFiscal::selecionaListaEstoque()
{
    static std::function<void()> f;
    return f;
}
// When set, it supplies the time used in file names; when empty, the system clock does.
std::function<QDateTime()> &TFrmMenuFiscal::relogio()
{
    static std::function<QDateTime()> f;
    return f;
}

// State 1 blocks the printer readings and reports, state 2 leaves the X, Z and fiscal memory
// readings usable, and other values block nothing. The strings are looked up with findChild, so
// they must match the object names given in the constructor.
QStringList TFrmMenuFiscal::BotoesDesabilitados(int estado)
{
    if (estado == 1)
        return {QStringLiteral("BtnLeituraX"), QStringLiteral("BtnReducaoZ"), QStringLiteral("BtnLMF"), QStringLiteral("BtnIdentifica"),
                QStringLiteral("BtnParamentros"), QStringLiteral("BtnTransfMesa"), QStringLiteral("BtnEncerrantes"),
                QStringLiteral("BtnAbastecPend")};
    if (estado == 2)
        return {QStringLiteral("BtnIdentifica"), QStringLiteral("BtnParamentros"), QStringLiteral("BtnTransfMesa"),
                QStringLiteral("BtnEncerrantes"), QStringLiteral("BtnAbastecPend")};
    return {};
}

TFrmMenuFiscal::TFrmMenuFiscal(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmMenuFiscal"));
    setWindowTitle(QStringLiteral("Menu Fiscal"));
    auto *raiz = new QVBoxLayout(this);

    // Top panel: the range, the readings' kind, the stock kind, the identified-sales inputs.
    GrpFaixa = new QGroupBox(QStringLiteral(" Faixa de Dados "), this);
    GrpFaixa->setObjectName(QStringLiteral("GrpFaixa"));
    auto *gf = new QGridLayout(GrpFaixa);
    ChData = new QCheckBox(QStringLiteral("Intervalo de data"), GrpFaixa);
    ChData->setObjectName(QStringLiteral("ChData"));
    // Checking the box here runs no handler; FormShow calls ChDataClick later to bring the range
    // fields into line.
    ChData->setChecked(true);
    ChCOO = new QCheckBox(QStringLiteral("Faixa de COO"), GrpFaixa);
    ChCOO->setObjectName(QStringLiteral("ChCOO"));
    EdInicio = new QLineEdit(GrpFaixa);
    EdInicio->setObjectName(QStringLiteral("EdInicio"));
    EdFim = new QLineEdit(GrpFaixa);
    EdFim->setObjectName(QStringLiteral("EdFim"));
    Datai = new QDateEdit(GrpFaixa);
    Datai->setObjectName(QStringLiteral("Datai"));
    Datai->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    Datai->setCalendarPopup(true);
    Dataf = new QDateEdit(GrpFaixa);
    Dataf->setObjectName(QStringLiteral("Dataf"));
    Dataf->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    Dataf->setCalendarPopup(true);
    gf->addWidget(ChData, 0, 0);
    gf->addWidget(ChCOO, 0, 1);
    gf->addWidget(EdInicio, 1, 0);
    gf->addWidget(EdFim, 1, 1);
    gf->addWidget(Datai, 2, 0);
    gf->addWidget(Dataf, 2, 1);
    raiz->addWidget(GrpFaixa);

    auto *linha = new QHBoxLayout;
    // Builds a pair of radio buttons in a group box of its own. Qt makes radio buttons with the
    // same parent exclusive, so the two pairs do not disturb each other. The first option starts
    // checked, and the references store the widgets in the form's members.
    auto radios = [&](const char *nome, const QString &titulo, QRadioButton *&a, const QString &ta, QRadioButton *&b,
                      const QString &tb) {
        auto *g = new QGroupBox(titulo, this);
        g->setObjectName(QString::fromLatin1(nome));
        auto *l = new QHBoxLayout(g);
        a = new QRadioButton(ta, g);
        b = new QRadioButton(tb, g);
        a->setChecked(true);
        l->addWidget(a);
        l->addWidget(b);
        linha->addWidget(g);
    };
    radios("RdLMF", QStringLiteral(" Leitura da Memoria Fiscal  "), RdLMFCompleta, QStringLiteral("LMF Completa"),
           RdLMFSimplificada, QStringLiteral("LMF Simplificada"));
    radios("RdEstoque", QStringLiteral(" Registros do PAF-ECF "), RdEstoqueTotal, QStringLiteral("Estoque Total"),
           RdEstoqueParcial, QStringLiteral("Estoque Parcial"));
    raiz->addLayout(linha);

    auto *ident = new QHBoxLayout;
    CbxMes = new QComboBox(this);
    CbxMes->setObjectName(QStringLiteral("CbxMes"));
    for (const char *m : kMeses)
        CbxMes->addItem(QString::fromUtf8(m));
    CbxAno = new QComboBox(this);
    CbxAno->setObjectName(QStringLiteral("CbxAno"));
    EdtCNPJCPF = new QLineEdit(this);
    EdtCNPJCPF->setObjectName(QStringLiteral("EdtCNPJCPF"));
    ident->addWidget(new QLabel(QStringLiteral("Mês"), this));
    ident->addWidget(CbxMes);
    ident->addWidget(new QLabel(QStringLiteral("Ano"), this));
    ident->addWidget(CbxAno);
    ident->addWidget(new QLabel(QStringLiteral("CPF/CNPJ"), this));
    ident->addWidget(EdtCNPJCPF, 1);
    raiz->addLayout(ident);

    // Two columns of buttons.
    auto *colunas = new QHBoxLayout;
    auto *esq = new QVBoxLayout, *dir = new QVBoxLayout;
    colunas->addLayout(esq);
    colunas->addLayout(dir);
    raiz->addLayout(colunas);
    // Each entry has its Alt letter (the caption's underlined one): a reading is two keys away.
    auto botao = [&](QPushButton *&b, const char *nome, const QString &texto, void (TFrmMenuFiscal::*cmd)(),
                     QVBoxLayout *coluna) {
        b = new QPushButton(texto, this);
        b->setObjectName(QString::fromLatin1(nome));
        // In a QDialog, push buttons are auto-default and Enter in a field would press one; here
        // that could start a reading by accident.
        b->setAutoDefault(false);
        coluna->addWidget(b);
        // The member pointer is captured by copy because the click comes long after this lambda's
        // parameters are gone.
        connect(b, &QPushButton::clicked, this, [this, cmd] { executa([this, cmd] { (this->*cmd)(); }); });
    };
    botao(BtnLeituraX, "BtnLeituraX", QStringLiteral("L&X"), &TFrmMenuFiscal::BtnLeituraXClick, esq);
    botao(BtnReducaoZ, "BtnReducaoZ", QStringLiteral("Redução &Z"), &TFrmMenuFiscal::BtnReducaoZClick, esq);
    botao(BtnLMF, "BtnLMF", QStringLiteral("L&MF"), &TFrmMenuFiscal::BtnLMFClick, esq);
    botao(BtnArqMF, "BtnArqMF", QStringLiteral("Arq. M&F"), &TFrmMenuFiscal::BtnArqMFClick, esq);
    botao(BtnArquivo, "BtnArquivo", QStringLiteral("Arq. MF&D"), &TFrmMenuFiscal::BtnArquivoClick, esq);
    botao(BtnArq1704, "BtnArq1704", QStringLiteral("Arq. &AC 17/04"), &TFrmMenuFiscal::BtnArq1704Click, esq);
    botao(BtnIdentifica, "BtnIdentifica", QStringLiteral("&Identificação do PAF-ECF"),
          &TFrmMenuFiscal::BtnIdentificaClick, esq);
    botao(BtnVendas, "BtnVendas", QStringLiteral("&Vendas do Período"), &TFrmMenuFiscal::BtnVendasClick, esq);
    botao(BtnTabIndTec, "BtnTabIndTec", QStringLiteral("&Tab. Índice Técnico Produção"),
          &TFrmMenuFiscal::BtnTabIndTecClick, esq);
    botao(BtnParamentros, "BtnParamentros", QStringLiteral("&Parâmetros de Configuração"),
          &TFrmMenuFiscal::BtnParamentrosClick, esq);
    botao(BtnMovimento, "BtnMovimento", QStringLiteral("&Registros do PAF-ECF"), &TFrmMenuFiscal::BtnMovimentoClick,
          dir);
    botao(BtnTransfMesa, "BtnTransfMesa", QStringLiteral("Transferência de Me&sas"),
          &TFrmMenuFiscal::BtnTransfMesaClick, dir);
    botao(BtnEncerrantes, "BtnEncerrantes", QStringLiteral("Relatório de E&ncerrantes"),
          &TFrmMenuFiscal::BtnEncerrantesClick, dir);
    botao(BtnAbastecPend, "BtnAbastecPend", QStringLiteral("A&bastecimentos Pendentes"),
          &TFrmMenuFiscal::BtnAbastecPendClick, dir);
    botao(BtnEspelho, "BtnEspelho", QStringLiteral("&Espelho MFD"), &TFrmMenuFiscal::BtnEspelhoClick, dir);
    botao(BtnFiscoRedZ, "BtnFiscoRedZ", QStringLiteral("Envio ao FISCO-RED&UÇÃO Z"),
          &TFrmMenuFiscal::BtnFiscoRedZClick, dir);
    botao(BtnFiscoEst, "BtnFiscoEst", QStringLiteral("Envio ao FISCO-EST&OQUE"), &TFrmMenuFiscal::BtnFiscoEstClick,
          dir);
    botao(BtnVendasIdent, "BtnVendasIdent", QStringLiteral("Vendas Identificadas pelo &CPF/CNPJ"),
          &TFrmMenuFiscal::BtnVendasIdentClick, dir);
    BtnEncerrar = new QPushButton(QStringLiteral("Encerrar"), this);
    BtnEncerrar->setObjectName(QStringLiteral("BtnEncerrar"));
    BtnEncerrar->setAutoDefault(false);
    dir->addWidget(BtnEncerrar);
    connect(BtnEncerrar, &QPushButton::clicked, this, &QDialog::accept);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // Hidden until needed; GeraVendasPeriodo shows the first bar while it generates a file.
    ProgressBar1->setVisible(false);
    ProgressBar2 = new QProgressBar(this);
    ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
    ProgressBar2->setVisible(false);
    raiz->addWidget(ProgressBar1);
    raiz->addWidget(ProgressBar2);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    PainelStatus = new QLabel(QStringLiteral("Pasta de gravação de arquivos: "), StatusBar1);
    PainelStatus->setMinimumWidth(500);
    StatusBar1->addWidget(PainelStatus, 1);
    raiz->addWidget(StatusBar1);

    // clicked is emitted for the operator's clicks and not for setChecked, so the handlers may
    // change the boxes without calling each other.
    connect(ChData, &QCheckBox::clicked, this, [this] { executa([this] { ChDataClick(); }); });
    connect(ChCOO, &QCheckBox::clicked, this, [this] { executa([this] { ChCOOClick(); }); });
    // Both datasets start empty; they are handed to the SPED generation when a file is asked for.
    CdsInventario.clear();
    CdsUFST.clear();
}

TFrmMenuFiscal::~TFrmMenuFiscal() = default;

TFuncoesPAF &TFrmMenuFiscal::paf()
{
    // Turns missing data modules into a readable error, so callers can use the returned reference
    // without a test of their own.
    if (!DmNorvik || !DmNorvik->PAFECF)
        throw Exception(QStringLiteral("Os dados do sistema não estão carregados."));
    return *DmNorvik->PAFECF;
}

TVURiECF *TFrmMenuFiscal::ecf()
{
    TFuncoesPAF &p = paf();
    // The printer component is attached on first use. The result is still null when there is no
    // such component, so callers must test it.
    if (!p.VURiECF && DmVuRi)
        p.VURiECF = &DmVuRi->VURiECF1;
    return p.VURiECF;
}

QString TFrmMenuFiscal::pasta()
{
    // Gives a folder that ends in a separator, so a file name can be appended directly:
    // C:\PAF\Menu becomes C:/PAF/Menu/. An empty setting falls back to a folder beside the
    // program.
    QString p = paf().gPathArqMenu;
    if (p.isEmpty())
        p = Paths::besideProgram(QStringLiteral("Menu Fiscal\\"));
    // The folder is kept with the old trailing backslash; on this system it is a separator.
    QString local = p;
    local.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!local.endsWith(QLatin1Char('/')))
        local += QLatin1Char('/');
    // mkpath also creates missing parent folders and accepts one that already exists.
    QDir().mkpath(local);
    return local;
}

QString TFrmMenuFiscal::serialECF()
{
    TVURiECF *e = ecf();
    if (!e)
        return QString();
    // The serial is only a part of file names here, so a printer that does not answer yields an
    // empty text and the file can still be made.
    try {
        return e->NumSerie();
    } catch (const Exception &) {
        return QString();
    }
}

std::function<void()> TFrmMenuFiscal::painel(const QString &texto)
{
    // The returned closure shares ownership of the panel, which therefore lives until the handler
    // lets go of the closure. The handler calls it to take the panel off the screen, normally
    // before the final message and also when an error passes through.
    auto p = std::make_shared<TFormMensagem>(texto, 550, 100, QColor(Qt::black), TFormMensagem::clSilver());
    p->mostrar();
    repaint();
    return [p] { p->destruir(); };
}

void TFrmMenuFiscal::assina(const QString &arquivo)
{
    paf().AssinarArquivoComEAD(arquivo);
}

void TFrmMenuFiscal::exigeEstado(bool bloqueadaPermitida)
{
    TVURiECF *e = ecf();
    // Starts as unknown and stays so when there is no printer or the state cannot be read; unknown
    // is refused below like any other unsuitable state.
    TVURiECFEstado est = TVURiECFEstado::estDesconhecido;
    if (e) {
        try {
            est = e->Estado();
        } catch (const Exception &) {
            est = TVURiECFEstado::estDesconhecido;
        }
    }
    // A free printer always passes. A blocked one passes just for callers that allow it, such as
    // the X reading and the fiscal memory.
    if (est == TVURiECFEstado::estLivre || (bloqueadaPermitida && est == TVURiECFEstado::estBloqueada))
        return;
    ShowWarning(QStringLiteral("Existe um cupom aberto na ECF. Verifique!"));
    // EAbort stops the calling handler before it has removed a file or sent a command.
    throw EAbort();
}

// --- show ----------------------------------------------------------------------------------------

void TFrmMenuFiscal::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    if (!m_mostrado) {
        // Set before the call, so the start-up steps run once per form, even if they fail or the
        // window is hidden and shown again.
        m_mostrado = true;
        executa([this] { FormShow(); });
    }
}

void TFrmMenuFiscal::FormShow()
{
    // Comes first because it throws when DmNorvik is missing, and the next step dereferences
    // DmNorvik.
    TFuncoesPAF &p = paf();
    // 1.
    DmNorvik->Dados_Empresa(gIDEmpresa);
    // 2.
    TRegistrosPAFECF(p).RetornaDadosImpressora(p.gCaixa);
    // 3.
    if (!DmSPED)
        DmSPED = new TDmSPED();
    DmSPED->LeIni();
    // 4.
    BtnTransfMesa->setVisible(p.gRestaurante);
    BtnEncerrantes->setVisible(p.gPosto);
    BtnAbastecPend->setVisible(p.gPosto);
    // 5. The filler's progress goes to the first bar, painted at once.
    DmSPED->oSpedEFD->sProgresso = [this](const QString &, int pos, int max) {
        // Without a total there is no proportion to show, and the bar is left as it is.
        if (max <= 0)
            return;
        if (ProgressBar1->maximum() != max)
            ProgressBar1->setMaximum(max);
        // Repainted about a hundred times per phase, not per row.
        const int passo = std::max(1, max / 100);
        if (pos % passo == 0 || pos == max) {
            ProgressBar1->setValue(pos);
            ProgressBar1->repaint();
        }
    };
    // 6.
    PainelStatus->setText(QStringLiteral("Pasta de gravação de arquivos: ") + p.gPathArqMenu);
    // 7.
    CbxAno->clear();
    // The range starts at 2000 and covers the current year, which is then found by its text.
    for (int a = 2000; a <= 2200; ++a)
        CbxAno->addItem(QString::number(a));
    const QDate hoje = DataAtual();
    CbxAno->setCurrentIndex(CbxAno->findText(QString::number(hoje.year())));
    // Months run from 1 to 12 and combo positions from 0, so March, month 3, is position 2.
    CbxMes->setCurrentIndex(hoje.month() - 1);
    // 8.
    Datai->setDate(hoje);
    Dataf->setDate(hoje);
    // Called directly, since setting the dates does not trigger it; it shows the date fields or
    // the number fields to suit the box.
    ChDataClick();
    // 9.
    m_estado = gModoDocumento == 0 ? p.sControleECFAtivo : 1;
    // Must come before the loop below: it enables every button first and would undo the blocking
    // of those that need a fiscal printer.
    HabilitaBotoes(m_estado);
    // The fiscal memory and MFD files come from a fiscal printer, which modes 1 to 3 do not use.
    if (gModoDocumento != 0)
        for (const QString &nome : BotoesSemImpressora())
            if (QPushButton *b = findChild<QPushButton *>(nome)) {
                // These stay visible but disabled, and the tooltip tells the operator why.
                b->setEnabled(false);
                b->setToolTip(QStringLiteral("Disponível apenas com impressora fiscal (ECF)."));
            }
}

QStringList TFrmMenuFiscal::BotoesSemImpressora()
{
    // Object names again, resolved with findChild by FormShow.
    return {QStringLiteral("BtnArqMF"), QStringLiteral("BtnArquivo"), QStringLiteral("BtnArq1704"),
            QStringLiteral("BtnEspelho")};
}

void TFrmMenuFiscal::HabilitaBotoes(int estado)
{
    // Starting from all enabled means that buttons blocked for an earlier state do not stay
    // blocked in the new one.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setEnabled(true);
    for (const QString &nome : BotoesDesabilitados(estado))
        if (QPushButton *b = findChild<QPushButton *>(nome))
            b->setEnabled(false);
}

void TFrmMenuFiscal::ChDataClick()
{
    // Sets up the CRZ layout first: two number fields of up to four digits, the dates hidden. If
    // the date box is checked, the block below replaces it with the date layout. The COO box is
    // cleared either way, so leaving the date range always lands on CRZ.
    GrpFaixa->setTitle(QStringLiteral(" Faixa de Dados - CRZ "));
    ChCOO->setEnabled(true);
    ChCOO->setChecked(false);
    EdInicio->clear();
    EdFim->clear();
    EdInicio->setMaxLength(4);
    EdFim->setMaxLength(4);
    EdInicio->setVisible(true);
    EdFim->setVisible(true);
    Datai->setVisible(false);
    Dataf->setVisible(false);
    if (ChData->isChecked()) {
        GrpFaixa->setTitle(QStringLiteral(" Faixa de Dados - Data "));
        // Date and COO ranges exclude each other, so the COO box cannot be used while dates are
        // chosen.
        ChCOO->setEnabled(false);
        EdInicio->setVisible(false);
        EdFim->setVisible(false);
        Datai->setVisible(true);
        Dataf->setVisible(true);
    }
}

void TFrmMenuFiscal::ChCOOClick()
{
    // The numbers typed so far belong to the other kind of range, so they are dropped when the
    // kind changes.
    EdInicio->clear();
    EdFim->clear();
    EdInicio->setMaxLength(4);
    EdFim->setMaxLength(4);
    GrpFaixa->setTitle(QStringLiteral(" Faixa de Dados - CRZ "));
    if (ChCOO->isChecked()) {
        GrpFaixa->setTitle(QStringLiteral(" Faixa de Dados - COO "));
        // COO numbers may have six digits, CRZ numbers four; unchecking the box returns to the
        // four set above.
        EdInicio->setMaxLength(6);
        EdFim->setMaxLength(6);
    }
}

// --- readings and reports -----------------------------------------------------------------------

void TFrmMenuFiscal::BtnLeituraXClick()
{
    exigeEstado(true);
    TFuncoesPAF &p = paf();
    NomeArquivo = pasta() + QStringLiteral("LeituraX.txt");
    // The name is fixed, so the earlier reading goes first; if this one fails, no old file is left
    // to be taken for it.
    QFile::remove(NomeArquivo);
    const auto fecha = painel(QStringLiteral("Aguarde... Emitindo Leitura X!"));
    p.LeituraX(false, NomeArquivo);
    fecha();
    // At a fuel station a control state of 0 lets the totaliser report follow the reading,
    // provided its hook is set.
    if (p.gPosto && p.sControleECFAtivo == 0) {
        if (emiteControleEncerrantes())
            emiteControleEncerrantes()();
    } else if (p.gPosto) {
        // A fuel station whose checks failed: its totaliser report cannot follow the reading.
        TVURiECF *e = ecf();
        if (e && e->Estado() != TVURiECFEstado::estBloqueada)
            ShowWarning(QStringLiteral("Existe dados incoerentes na configuração do sistema!"));
    }
}

void TFrmMenuFiscal::BtnReducaoZClick()
{
    // A state that cannot be read stays unknown and is then refused by exigeEstado.
    TVURiECF *e = ecf();
    TVURiECFEstado est = TVURiECFEstado::estDesconhecido;
    try {
        if (e)
            est = e->Estado();
    } catch (const Exception &) {
    }
    // Tested ahead of the general check so that a blocked printer gets its own explanation.
    if (est == TVURiECFEstado::estBloqueada) {
        ShowWarning(QStringLiteral("Redução Z de hoje já emitida, ECF bloqueado até as 00:00"));
        return;
    }
    // A printer that demands the Z reduction is not free, and exigeEstado would refuse it. It is
    // let through, as this is the very command it is waiting for.
    if (est != TVURiECFEstado::estRequerZ)
        exigeEstado(false);
    if (!ConfirmaMensagem(QStringLiteral("Confirma a emissão da Redução Z? Depois dela o ECF não emite documentos "
                                         "até as 00:00.")))
        return;
    // Confirmation comes first, then a release by an authorised user. sOk alone decides, so a
    // cancelled dialog ends the command before anything is printed.
    TFrmLiberacao liberacao(this);
    liberacao.exec();
    if (!liberacao.sOk)
        return;
    const auto fecha = painel(QStringLiteral("Aguarde... Emitindo Redução Z!"));
    paf().ReducaoZ();
    fecha();
}

void TFrmMenuFiscal::BtnLMFClick()
{
    exigeEstado(true);
    const bool data = ChData->isChecked(), simplificada = RdLMFSimplificada->isChecked();
    // Kind and range make up the name: a simplified reading by date is LMFS_DATA.TXT, a complete
    // one by number LMFC_CRZ.TXT. A repeated reading of the same sort replaces its file.
    NomeArquivo = pasta() + (simplificada ? QStringLiteral("LMFS_") : QStringLiteral("LMFC_"))
                  + (data ? QStringLiteral("DATA.TXT") : QStringLiteral("CRZ.TXT"));
    QFile::remove(NomeArquivo);
    const auto fecha = painel(QStringLiteral("Aguarde... Emitindo Leitura da Memória Fiscal!"));
    try {
        paf().MemoriaFiscal(EdInicio->text(), EdFim->text(), Datai->date(), Dataf->date(), false, data, simplificada,
                            NomeArquivo);
    } catch (...) {
        fecha();
        throw;
    }
    fecha();
}

void TFrmMenuFiscal::BtnIdentificaClick()
{
    exigeEstado(false);
    TFuncoesPAF &p = paf();
    TVURiECF *e = ecf();
    TVURiECFIdentificacaoPAF id;
    DmNorvik->Dados_DadosTecnicos();
    DataSet &t = DmNorvik->CdsDadosTecnicos;
    // Reads one technical-data column as text. An empty table or a missing column gives an empty
    // string, so the report is still printed with that item blank.
    const auto c = [&](const char *n) {
        Field *f = t.IsEmpty() ? nullptr : t.FindField(QString::fromLatin1(n));
        return f ? f->AsString() : QString();
    };
    id.NumeroLaudo = c("NR_LAUDO_TECNICO");
    id.VersaoER = c("VERSAO_ERPAFECF");
    id.Empresa.RazaoSocial = c("EMPRESA");
    id.Empresa.setCNPJ(c("CNPJ"));
    id.Empresa.Endereco = c("ENDERECO");
    id.Empresa.Cidade = c("CIDADE");
    id.Empresa.Uf = c("UF");
    id.Empresa.Cep = c("CEP");
    id.Empresa.Telefone = c("TELEFONE");
    id.Empresa.Contato = c("CONTATO");
    id.Empresa.Email = c("EMAIL");
    QFile md5(Paths::besideProgram(QStringLiteral("ArqMD5.txt")));
    // Without the list file the report goes out with no program names or checksums.
    if (md5.exists() && md5.open(QIODevice::ReadOnly)) {
        id.ArquivoListaAutenticados.setNome(QStringLiteral("ArqMD5.txt"));
        id.ArquivoListaAutenticados.setMD5(p.gMD5);
        QTextStream in(&md5);
        while (!in.atEnd()) {
            const QString l = in.readLine();
            // The list has other record kinds too; just the N3 lines carry a file name and its
            // checksum.
            if (!l.startsWith(QLatin1String("N3")))
                continue;
            // Fixed columns: after the two characters of the record kind come 50 for the name,
            // padded with spaces, and then 32 for the MD5 in hexadecimal.
            const QString nome = l.mid(2, 50).trimmed();
            const QString soma = l.mid(52, 32);
            // The line whose name matches the PAFECF column, ignoring case and outer spaces,
            // describes the main program; the others are listed as further files.
            if (nome.toUpper() == c("PAFECF").trimmed().toUpper()) {
                id.Paf.Nome = c("DENOMINACAO");
                id.Paf.setVersao(c("VERSAO"));
                id.Paf.PrincipalExe.setNome(c("PAFECF"));
                id.Paf.PrincipalExe.setMD5(soma);
            } else {
                TVURiECFArquivo *a = id.OutrosArquivos.New();
                a->setNome(nome);
                a->setMD5(soma);
            }
        }
    }
    id.ECFsAutorizados.Clear();
    // Read before the panel opens, so an error from the printer here leaves no panel behind.
    id.ECFsAutorizados.New()->NumeroSerie = e ? e->NumSerie() : QString();
    const auto fecha = painel(QStringLiteral("Aguarde... Emitindo Identificação do PAF-ECF!"));
    try {
        // Thrown inside the try so that the handler below closes the panel on this path too.
        if (!e)
            throw Exception(QStringLiteral("Impressora fiscal não configurada."));
        // A negative report index is sent as 0.
        e->PafMF_RelIdentificacaoPafECF(&id, p.gIndiceIdentifica > 0 ? p.gIndiceIdentifica : 0);
        const QDateTime agora = e->DataHora();
        // The date is kept at midnight and the time is cut to whole seconds, dropping the
        // milliseconds.
        gDataDocECF = QDateTime(agora.date(), QTime(0, 0));
        gHoraDocECF = QDateTime(agora.date(), QTime(agora.time().hour(), agora.time().minute(), agora.time().second()));
        // Reached only after the report was printed, so a failed print leaves no document record.
        p.GravaDadosDocECF(QStringLiteral("RG"), 1);
    } catch (...) {
        fecha();
        throw;
    }
    fecha();
}

void TFrmMenuFiscal::BtnParamentrosClick()
{
    exigeEstado(false);
    TFuncoesPAF &p = paf();
    TVURiECF *e = ecf();
    // Checked before the panel is opened, so there is nothing to close when it throws.
    if (!e)
        throw Exception(QStringLiteral("Impressora fiscal não configurada."));
    TVURiECFInfoPaf info;
    // One setting, gDAVPV, answers for both the DAV and the pre-sale entries of the report.
    info.RealizaDAVECF = p.gDAVPV;
    info.RealizaPreVenda = p.gDAVPV;
    info.RealizaLancamentoMesa = p.gRestaurante;
    info.IntegradoComBombas = p.gPosto;
    const auto fecha = painel(QStringLiteral("Aguarde... Emitindo Parâmetros de Configuração!"));
    try {
        e->PafMF_RelParametrosConfiguracao(&info, p.gIndiceParametro);
    } catch (...) {
        fecha();
        throw;
    }
    fecha();
}

void TFrmMenuFiscal::BtnTransfMesaClick()
{
    exigeEstado(false);
    TFuncoesPAF &p = paf();
    // Adapts the PAF functions to what the report routine expects; it lives just for this call.
    GerencialFuncoesPAF g(p);
    RelatoriosGerenciais::MesasTransferidas(g, p.gIndiceTransfMesa);
}

void TFrmMenuFiscal::BtnEncerrantesClick()
{
    exigeEstado(false);
    // The report works on dates alone, so a CRZ or COO range is refused before the hook is called.
    if (!ChData->isChecked()) {
        ShowWarning(QStringLiteral("Apenas por intervado de data!"));
        throw EAbort();
    }
    if (!emiteControleEncerrantes()) {
        ShowInformation(QStringLiteral("O relatório de encerrantes não está disponível nesta instalação."));
        return;
    }
    // The first pair of parentheses fetches the stored function, the second calls it.
    emiteControleEncerrantes()();
}

void TFrmMenuFiscal::BtnAbastecPendClick()
{
    exigeEstado(false);
    if (!abastecimentosPendentes()) {
        ShowInformation(QStringLiteral("O relatório de abastecimentos pendentes não está disponível nesta instalação."));
        return;
    }
    // Reaching this point means that the hook is set; false from it is a failed report, not a
    // missing one.
    if (!abastecimentosPendentes()())
        ShowError(QStringLiteral("Erro ao emitir relatorio de abastecimentos pendentes!!!"));
}

void TFrmMenuFiscal::BtnFiscoRedZClick()
{
    try {
        // Argument 0 counts the pending Z reduction files; the stock button passes 1 to the same
        // function.
        const int n = paf().RetornaQuantArqXML(0);
        if (n > 0)
            ShowInformation(QStringLiteral("Arquivo pendentes de envio: ") + QString::number(n));
        else
            ShowInformation(QStringLiteral("Não há arquivos de redução Z pendentes de envio ao fisco em ") + pasta()
                            + QStringLiteral("."));
    } catch (const Exception &e) {
        // A failed count is shown in the operator's wording and goes no further.
        ShowMessage(TextoOperador(e));
    }
}

void TFrmMenuFiscal::BtnFiscoEstClick()
{
    try {
        // Argument 1 selects the stock files. Zero is a normal answer and names the folder that
        // was meant.
        const int n = paf().RetornaQuantArqXML(1);
        if (n > 0)
            ShowInformation(QStringLiteral("Arquivo pendentes de envio: ") + QString::number(n));
        else
            ShowInformation(QStringLiteral("Não há arquivos de estoque pendentes de envio ao fisco em ") + pasta()
                            + QStringLiteral("."));
    } catch (const Exception &e) {
        ShowMessage(TextoOperador(e));
    }
}

// --- files -------------------------------------------------------------------------------------

void TFrmMenuFiscal::BtnArqMFClick()
{
    // The two memory buttons differ in the extension and in the function that produces the file;
    // naming, checks and messages are shared.
    geraArquivoMemoria(QStringLiteral("MF"), [this](const QString &f) { return paf().ArquivoMF(f); });
}

void TFrmMenuFiscal::BtnArquivoClick()
{
    geraArquivoMemoria(QStringLiteral("MFD"), [this](const QString &f) { return paf().ArquivoMFD(f); });
}

void TFrmMenuFiscal::geraArquivoMemoria(const QString &tipo, const std::function<bool(const QString &)> &gera)
{
    // One clock reading names both files.
    const QDateTime agora = relogio() ? relogio()() : QDateTime::currentDateTime();
    // Serial, date and time make up the name: serial ABC123 on 5 March 2024 at 14:07:09 gives
    // ABC123_05032024_140709, followed by .MF or .MFD. With no serial the name begins at the
    // underscore.
    const QString base = pasta() + serialECF() + QStringLiteral("_") + agora.toString(QStringLiteral("ddMMyyyy"))
                         + QStringLiteral("_") + agora.toString(QStringLiteral("HHmmss"));
    const QString arquivo = base + QStringLiteral(".") + tipo;
    // The MF's and the MFD's text files share the name.
    const QString txt = base + QStringLiteral(".TXT");
    // Both names are tested: an MFD made in the same second as an MF has a new name of its own,
    // but its text file would replace the other's.
    if (recusaExistente(arquivo) || recusaExistente(txt))
        return;
    NomeArquivo = arquivo;
    const auto fecha = painel(QStringLiteral("Aguarde... Criando arquivo ") + tipo + QStringLiteral("!"));
    const bool ok = gera(NomeArquivo);
    // A good return value is not enough; the file must also be on the disk before success is
    // reported.
    if (ok && QFile::exists(NomeArquivo))
        ShowInformation(QStringLiteral("Arquivo ") + tipo + QStringLiteral(" ") + NomeArquivo + QStringLiteral(" e ") + CRLF
                        + QStringLiteral("Arquivo TXT ") + txt + CRLF + QStringLiteral("gerado com sucesso!!!"));
    else
        ShowWarning(QStringLiteral("Erro ao gerar o arquivo. Verifique a DLL."));
    fecha();
}

void TFrmMenuFiscal::BtnEspelhoClick()
{
    auto fecha = painel(QStringLiteral("Aguarde... Criando arquivo de espelho MFD!"));
    // Two fixed names, one for a date range and one for a number range; a new mirror replaces the
    // last of its kind.
    NomeArquivo = pasta() + (ChData->isChecked() ? QStringLiteral("ESPELHO_MFD_DATA.TXT")
                                                 : QStringLiteral("ESPELHO_MFD_COO.TXT"));
    QFile::remove(NomeArquivo);
    const bool ok = paf().EspelhoMFD(NomeArquivo, EdInicio->text(), EdFim->text(), Datai->date(), Dataf->date(),
                                     ChData->isChecked());
    fecha();
    // Success needs both the function's answer and the file itself; otherwise the handler leaves
    // before signing.
    if (!ok || !QFile::exists(NomeArquivo)) {
        ShowError(QStringLiteral("Erro ao gerar o arquivo ") + NomeArquivo + QStringLiteral("."));
        return;
    }
    // The printer's own signature line is replaced by the installation's.
    assina(NomeArquivo);
    ShowInformation(QStringLiteral("Arquivo ") + NomeArquivo + CRLF + QStringLiteral("gerado com sucesso!!!"));
}

void TFrmMenuFiscal::BtnArq1704Click()
{
    const QDateTime agora = relogio() ? relogio()() : QDateTime::currentDateTime();
    const QString arquivo = pasta() + QStringLiteral("MFD") + serialECF() + QStringLiteral("_")
                            + agora.toString(QStringLiteral("ddMMyyyy")) + QStringLiteral("_")
                            + agora.toString(QStringLiteral("HHmmss")) + QStringLiteral(".TXT");
    // This name carries the second of its making, so an existing file is kept and the operator
    // asked to try again, unlike the fixed names, which are replaced.
    if (recusaExistente(arquivo))
        return;
    NomeArquivo = arquivo;
    auto fecha = painel(QStringLiteral("Aguarde... Criando arquivo AC 17/04!"));
    const bool ok = paf().ArqAC1704(NomeArquivo, EdInicio->text(), EdFim->text(), Datai->date(), Dataf->date(),
                                    ChData->isChecked());
    // Closed ahead of both outcomes, so the panel does not cover the message that follows.
    fecha();
    if (!ok || !QFile::exists(NomeArquivo)) {
        ShowError(QStringLiteral("Erro ao gerar o arquivo ") + NomeArquivo + QStringLiteral("."));
        return;
    }
    assina(NomeArquivo);
    ShowInformation(QStringLiteral("Arquivo ") + NomeArquivo + CRLF + QStringLiteral("gerado com sucesso!!!"));
}

void TFrmMenuFiscal::BtnMovimentoClick()
{
    if (!ChData->isChecked()) {
        ShowWarning(QStringLiteral("Apenas por intervado de data!"));
        throw EAbort();
    }
    if (DmAuxiliar) {
        // Emptied on every run, so items picked for an earlier partial file do not reach this one.
        // The list is filled again only for a partial stock with its selection hook set.
        DmAuxiliar->CdsListaEstoque.EmptyDataSet();
        if (RdEstoqueParcial->isChecked() && selecionaListaEstoque())
            selecionaListaEstoque()();
    }
    TFuncoesPAF &p = paf();
    const auto fecha = painel(QStringLiteral("Aguarde... Criando arquivo de registros do PAF-ECF!"));
    try {
        // The name receives the first day of the range and not the last.
        NomeArquivo = TRegistrosPAFECF::NomeArquivoRegistros(pasta(), p.gCodNacional, serialECF(), Datai->date());
        QFile::remove(NomeArquivo);
        // The file is signed and announced only when the registers were written; signing stays
        // inside the try so that its errors also close the panel.
        if (TRegistrosPAFECF(p).RegistrosECF(NomeArquivo, Datai->date(), Dataf->date(), false)) {
            assina(NomeArquivo);
            ShowInformation(QStringLiteral("Arquivo gerado em: ") + NomeArquivo);
        }
    } catch (...) {
        fecha();
        throw;
    }
    fecha();
}

void TFrmMenuFiscal::BtnTabIndTecClick()
{
    NomeArquivo = pasta() + QStringLiteral("TAB.IND.TEC.PRODUCAO.TXT");
    QFile::remove(NomeArquivo);
    // A failed report returns before the signature, which needs a finished file.
    if (!DmNorvik->GeraRelatorioEstoqueComposto(NomeArquivo)) {
        ShowError(QStringLiteral("Erro ao gerar o arquivo ") + NomeArquivo + QStringLiteral("."));
        return;
    }
    assina(NomeArquivo);
    ShowInformation(QStringLiteral("Arquivo \"") + NomeArquivo + QStringLiteral("\",") + CRLF
                    + QStringLiteral("gerado com sucesso!!!"));
}

void TFrmMenuFiscal::BtnVendasIdentClick()
{
    // The year is read before the old file goes.
    bool ok = false;
    const int ano = CbxAno->currentText().trimmed().toInt(&ok);
    // toInt refuses an empty or non-numeric text, and the old file is still in place at that
    // point.
    if (!ok) {
        ShowWarning(QStringLiteral("Informe o ano das vendas identificadas."));
        return;
    }
    NomeArquivo = pasta() + QStringLiteral("Vendas_Identifidacadas.txt");
    QFile::remove(NomeArquivo);
    // The month combo counts from 0: JANEIRO is position 0 and is passed as month 1.
    if (TRegistrosPAFECF(paf()).VendasIdentificadas(NomeArquivo, EdtCNPJCPF->text(), CbxMes->currentIndex() + 1, ano)) {
        assina(NomeArquivo);
        ShowInformation(QStringLiteral("Arquivo gerado em: ") + NomeArquivo);
    }
}

// --- period sales ------------------------------------------------------------------------------

void TFrmMenuFiscal::BtnVendasClick()
{
    if (!ChData->isChecked()) {
        ShowWarning(QStringLiteral("Apenas por intervado de data!"));
        throw EAbort();
    }
    QString tipo;
    // Cancelling the question ends the command without a message.
    if (!InputQuery(QStringLiteral("Selecione o Tipo de Relatorio"), QStringLiteral("S - Sintegra / E - SPED EFD"), tipo))
        return;
    // Spaces and lower case are forgiven, so " e " counts as E; any text other than S or E is
    // refused.
    tipo = tipo.trimmed().toUpper();
    if (tipo != QLatin1String("S") && tipo != QLatin1String("E")) {
        ShowWarning(QStringLiteral("O tipo de relatório selecionado é inválido!"));
        return;
    }
    // The SPED file needs its own data confirmed first; the Sintegra file goes straight to
    // generation.
    if (tipo == QLatin1String("E") && !confirmaDadosSPED())
        return;
    GeraVendasPeriodo(tipo, Datai->date(), Dataf->date());
}

// The file's own data (activity, layout version, accountant) are confirmed in their form; what
// records 0000 and 0100 still lack is named before any file is touched.
bool TFrmMenuFiscal::confirmaDadosSPED()
{
    if (!DmSPED)
        DmSPED = new TDmSPED();
    // The company is loaded first because its row tells which accountant to load. Without a
    // company row the accountant id is 0.
    DmNorvik->Dados_Empresa(gIDEmpresa);
    const int contador = DmNorvik->CdsEmpresa.IsEmpty()
                             ? 0
                             : DmNorvik->CdsEmpresa.FieldByName(QStringLiteral("IDCONTADOR")).AsInteger();
    DmNorvik->Dados_Contador(contador);
    TFrmDadosSPED f(*DmSPED, DmNorvik->CdsContador, this);
    if (f.exec() != QDialog::Accepted)
        return false;
    // Asked after the form was accepted, because the form stores what the operator typed in the
    // settings examined here. An empty answer means that nothing stands in the way.
    const QString recusa =
        VendasPeriodo::RecusaSPED(*DmSPED, DmNorvik->CdsEmpresa, DmNorvik->CdsContador, Dataf->date());
    if (recusa.isEmpty())
        return true;
    ShowWarning(recusa);
    return false;
}

void TFrmMenuFiscal::GeraVendasPeriodo(const QString &Tipo, const QDate &pDatai, const QDate &pDataf)
{
    // Equal dates pass and give a file for a single day.
    if (pDataf < pDatai) {
        ShowWarning(QStringLiteral("A data final é anterior à data inicial."));
        return;
    }
    // Read once at the start, so the time in the name is that of the request and not of the later
    // steps.
    const QDateTime inicio = relogio() ? relogio()() : QDateTime::currentDateTime();
    // 1.
    DmNorvik->Dados_Empresa(gIDEmpresa);
    // The rows are loaded again here, so the generation does not rely on the confirmation form
    // having run, which it does not for Sintegra.
    const int contador = DmNorvik->CdsEmpresa.IsEmpty()
                             ? 0
                             : DmNorvik->CdsEmpresa.FieldByName(QStringLiteral("IDCONTADOR")).AsInteger();
    DmNorvik->Dados_Contador(contador);
    DmNorvik->Dados_DadosTecnicos();
    QString laudo;
    // Without a technical row or that column the report number stays empty, and the name simply
    // starts with the date.
    if (!DmNorvik->CdsDadosTecnicos.IsEmpty())
        if (Field *f = DmNorvik->CdsDadosTecnicos.FindField(QStringLiteral("NR_LAUDO_TECNICO")))
            laudo = f->AsString().trimmed();
    const QString folder = pasta();
    // Report number, first day and time of the run, with no separators: ABC1, 1 March 2024 and
    // 09:15:30 give ABC101032024091530.TXT. The last day is not part of the name.
    const QString arquivo = laudo + pDatai.toString(QStringLiteral("ddMMyyyy")) + inicio.toString(QStringLiteral("HHmmss"))
                            + QStringLiteral(".TXT");
    // Named once written: a refused file leaves the last one's name.
    const QString nome = folder + arquivo;
    // Both kinds share the name.
    if (recusaExistente(nome))
        return;
    if (!DmSPED)
        DmSPED = new TDmSPED();

    const auto fecha = painel(QStringLiteral("Aguarde... Gerando o arquivo de vendas do período!"));
    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(true);
    // Success and failure both end through this one closure, so neither the bar nor the panel is
    // left on the screen.
    const auto termina = [&] {
        ProgressBar1->setVisible(false);
        fecha();
    };
    QStringList avisos;
    try {
        if (Tipo == QLatin1String("S")) {
            VendasPeriodo::GeraSintegra(DmNorvik->CdsEmpresa, nome, pDatai, pDataf);
        } else {
            // The SPED generation takes the folder and the file name apart and returns its
            // validation warnings, which do not prevent the file from being made.
            avisos = VendasPeriodo::GeraSPED(*DmSPED, CdsInventario, CdsUFST, DmNorvik->CdsEmpresa,
                                             DmNorvik->CdsContador, gIDEmpresa, pDatai, pDataf, folder, arquivo);
        }
        // Signs either kind. Inside the try, so an error while signing also clears the panel and
        // the bar.
        assina(nome);
    } catch (...) {
        termina();
        throw;
    }
    termina();
    NomeArquivo = nome;
    ShowInformation(QStringLiteral("Arquios gerados em: ") + NomeArquivo);
    if (!avisos.isEmpty()) {
        // Keeps the message short enough to read: with 13 warnings the first 10 are listed,
        // followed by a line saying that 3 more exist. The heading still gives the full count.
        QStringList mostra = avisos.mid(0, 10);
        if (avisos.size() > 10)
            mostra << QStringLiteral("... e mais %1.").arg(avisos.size() - 10);
        ShowWarning(QStringLiteral("O arquivo foi gerado com %1 advertência(s) de validação:").arg(avisos.size()) + CRLF
                    + mostra.join(CRLF));
    }
}
