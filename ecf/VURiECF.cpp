/*
 * Puts one component between the application and the driver of a receipt printer. Calls usually
 * label themselves for the log, go to the driver object in fsECF, and come back rounded, trimmed
 * or decoded where needed. setModelo swaps that driver while the component is inactive and carries
 * the settings over; Ativar opens the connection, searching for a port when none is set, and
 * Desativar closes it. AcharECF and AcharPorta search by trying models and ports through these
 * same methods, so they change the same model, port and active flag as normal use.
 */
#include "ecf/VURiECF.h"

#include "ecf/VURiECFJanela.h"
#include "ecf/VURiECFUtil.h"
#include "platform/CodePage.h"
#include "platform/DelphiStr.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"

#include <chrono>
#include <thread>

namespace {

// The map is built on first use, so a driver can register from a static initialiser in another
// source file without depending on the order in which files are initialised.
QMap<int, ECFCriaDriver> &registroDrivers()
{
    static QMap<int, ECFCriaDriver> r;
    return r;
}

ECFCriaAssinador &criadorAssinador()
{
    static ECFCriaAssinador c;
    return c;
}

// Restores IgnorarErroSemPapel on every way out.
struct GuardaSemPapel
{
    // Plain pointer: the driver must outlive the guard, so setModelo must not run while one is in
    // scope.
    TVURiECFClass *d;
    bool antes;
    // Takes the flag's present value, so the guard has to be created before the flag is changed.
    explicit GuardaSemPapel(TVURiECFClass *driver) : d(driver), antes(driver->IgnorarErroSemPapel) {}
    ~GuardaSemPapel() { d->IgnorarErroSemPapel = antes; }
};

} // namespace

// Names stand in the order of the enumeration's values, so a model inserted there needs its name
// at the same place here, and the limit 18 raised. A value outside the table comes back as its
// number, for example "18".
QString ModeloECFNome(TVURiECFModelo m)
{
    static const char *const nomes[] = {"ecfNenhum",    "ecfNaoFiscal", "ecfBematech",  "ecfSweda",   "ecfDaruma",
                                        "ecfSchalter",  "ecfMecaf",     "ecfYanco",     "ecfDataRegis", "ecfUrano",
                                        "ecfICash",     "ecfQuattro",   "ecfFiscNET",   "ecfEpson",   "ecfNCR",
                                        "ecfSwedaSTX",  "ecfEscECF",    "ecfECFVirtual"};
    const int i = int(m);
    return (i >= 0 && i < 18) ? QString::fromLatin1(nomes[i]) : QString::number(i);
}

// Writes 0 to 9 as digits and 10 to 35 as letters, so 12 gives C and 31 gives V. Values outside 0
// to 35 give Z.
QChar DigitoBase36(int v)
{
    if (v >= 0 && v <= 9)
        return QChar('0' + v);
    if (v >= 10 && v <= 35)
        return QChar('A' + v - 10);
    return QLatin1Char('Z');
}

// Builds an eight-character name and a three-character extension. With RFDID "BE", serial "1234"
// and 31/12/2024 the parts are "BE1", "01234" and V, C, O, giving "BE101234.VCO". Note the
// different padding: the model is filled on the right with 1, the serial on the left with 0. An
// invalid date formats as empty text and ends in "000".
QString NomeArquivoCotepe(const QString &RFDID, const QString &NumSerie, const QDate &Data)
{
    const QString modelo = RFDID.left(3).leftJustified(3, QLatin1Char('1'));
    const QString serie = Trim(RightStr(NumSerie, 5)).rightJustified(5, QLatin1Char('0'));
    const QString ddmmyy = Data.toString(QStringLiteral("ddMMyy"));
    return modelo + serie + QLatin1Char('.') + DigitoBase36(ddmmyy.mid(0, 2).toInt())
        + DigitoBase36(ddmmyy.mid(2, 2).toInt()) + DigitoBase36(ddmmyy.mid(4, 2).toInt());
}

// ================================================================================================
// Creation

TVURiECF::TVURiECF()
{
    fsDevice.setPorta(QStringLiteral("COM1"));

    // Tags and help texts are paired by position, so an entry added to one list needs its partner
    // at the same index in the other.
    fsTagProcessor.AddTags({QStringLiteral("<e>"), QStringLiteral("</e>"), QStringLiteral("<n>"),
                            QStringLiteral("</n>"), QStringLiteral("<s>"), QStringLiteral("</s>"),
                            QStringLiteral("<c>"), QStringLiteral("</c>"), QStringLiteral("<i>"),
                            QStringLiteral("</i>"), QStringLiteral("</fn>")},
                           {QStringLiteral("Liga expandido"), QStringLiteral("Desliga expandido"),
                            QStringLiteral("Liga negrito"), QStringLiteral("Desliga negrito"),
                            QStringLiteral("Liga sublinhado"), QStringLiteral("Desliga sublinhado"),
                            QStringLiteral("Liga condensado"), QStringLiteral("Desliga condensado"),
                            QStringLiteral("Liga itálico"), QStringLiteral("Desliga itálico"),
                            QStringLiteral("Fonte normal")},
                           false);
    fsTagProcessor.AddTags({QStringLiteral("</linha_simples>"), QStringLiteral("</linha_dupla>"),
                            QStringLiteral("</pular_linhas>")},
                           {QStringLiteral("Imprime linha simples"), QStringLiteral("Imprime linha dupla"),
                            QStringLiteral("Pula N linhas")},
                           false);
    fsTagProcessor.AddTags({QStringLiteral("<ad>"), QStringLiteral("<ae>"), QStringLiteral("<ce>")},
                           {QStringLiteral("Alinhado à direita"), QStringLiteral("Alinhado à esquerda"),
                            QStringLiteral("Centralizado")},
                           true);
    QStringList ajudaBarras;
    // Cuts off the first and last character, the angle brackets, so a tag "<ean13>" would be
    // described with "EAN13".
    for (const QString &t : TVURiECFClass::TagsCodBarra())
        ajudaBarras << QStringLiteral("Código de barras %1").arg(t.mid(1, t.size() - 2).toUpper());
    fsTagProcessor.AddTags(TVURiECFClass::TagsCodBarra(), ajudaBarras, true);
    // These handlers capture this, so the component has to stay at the same address for as long as
    // the tag processor can call them.
    fsTagProcessor.OnTraduzirTag = [this](const QByteArray &t, QByteArray &r) { TraduzirTag(t, r); };
    fsTagProcessor.OnTraduzirTagBloco = [this](const QByteArray &t, const QByteArray &c, QByteArray &r) {
        TraduzirTagBloco(t, c, r);
    };

    // The plain base driver is in place from the start, which lets the forwarding methods use
    // fsECF without a null test before a model is chosen.
    fsECF = std::make_unique<TVURiECFClass>(this);

    fsConfigBarras.LarguraLinha = 0;
    fsConfigBarras.Altura = 0;
    fsConfigBarras.MostrarCodigo = true;
}

// An exception leaving a destructor would end the program, so a failed Desativar is swallowed.
// Driver and internal signer were created with a reference to this component and are released
// here, while its other members, such as fsDevice, still exist.
TVURiECF::~TVURiECF()
{
    try {
        Desativar();
    } catch (...) {
    }
    fsECF.reset();
    fsEADInterno.reset();
}

// ================================================================================================
// Model

void TVURiECF::RegistrarDriver(TVURiECFModelo modelo, ECFCriaDriver cria)
{
    // Applies to the whole process, while setFabricaDriver affects one component. Registering a
    // model again replaces its earlier creator, but drivers already created stay in use.
    registroDrivers()[int(modelo)] = std::move(cria);
}

void TVURiECF::setFabricaDriver(TVURiECFModelo modelo, ECFCriaDriver cria)
{
    fsFabricas[int(modelo)] = std::move(cria);
}

// Looks in the component's own factories first, then in the shared registry, so a factory set here
// overrides a registered driver. Only ecfNenhum works without either, through the base class;
// other models give nullptr, which setModelo rules out beforehand.
std::unique_ptr<TVURiECFClass> TVURiECF::criaDriver(TVURiECFModelo modelo)
{
    if (fsFabricas.contains(int(modelo)) && fsFabricas[int(modelo)])
        return fsFabricas[int(modelo)](*this);
    if (registroDrivers().contains(int(modelo)) && registroDrivers()[int(modelo)])
        return registroDrivers()[int(modelo)](*this);
    if (modelo == TVURiECFModelo::ecfNenhum)
        return std::make_unique<TVURiECFClass>(this);
    return nullptr;
}

// Replaces the driver object and moves the user's settings to the new one. It is refused while
// active because the old driver would be destroyed with its connection open. Setting the current
// model again does nothing and keeps the same driver.
void TVURiECF::setModelo(TVURiECFModelo value)
{
    if (value == fsModelo)
        return;
    if (fsAtivo)
        throw EVURiECFErro(QStringLiteral("Não é possível mudar o Modelo com o ECF Ativo"));
    if (value == TVURiECFModelo::ecfECFVirtual)
        throw EVURiECFErro(QStringLiteral("VURiECF.ECFVirtual não foi atribuido"));
    // Checked before anything changes: an unknown model leaves the component as it was.
    const bool existe = fsFabricas.value(int(value)) || registroDrivers().value(int(value))
        || value == TVURiECFModelo::ecfNenhum;
    if (!existe)
        throw EVURiECFErro(QStringLiteral("O driver do modelo %1 não está disponível nesta versão do programa")
                               .arg(ModeloECFNome(value)));

    // o, and r further down, refer into the old driver, so whatever must survive is copied before
    // the reset. A new driver setting that should outlast a change of model needs both a copy here
    // and a line in the second half.
    TVURiECFClass &o = *fsECF;
    const bool retentar = o.Retentar, controle = o.ControlePorta;
    const int timeOut = TimeOut(), intervalo = o.IntervaloAposComando;
    const bool bloqueia = o.BloqueiaMouseTeclado;
    const QString msgAguarde = o.MsgAguarde, msgTrabalhando = o.MsgTrabalhando, operador = o.Operador,
                  msgRelatorio = o.MsgRelatorio, arqLog = o.ArqLOG, pathDll = o.PathDLL();
    const int pausa = o.PausaRelatorio, linhas = o.LinhasEntreCupons, maxLinhas = o.MaxLinhasBuffer;
    const bool porQtd = o.ArredondaPorQtd, itemMfd = o.ArredondaItemMFD;
    const int decPreco = o.DecimaisPreco(), decQtd = o.DecimaisQtd();
    const bool exibe = o.ExibeMensagem;
    const int tempoInicio = o.TempoInicioMsg, poucoPapel = o.MsgPoucoPapel;
    auto onMsgAguarde = o.OnMsgAguarde;
    auto onPoucoPapel = o.OnMsgPoucoPapel;
    auto onRetentar = o.OnMsgRetentar;
    const bool descricaoGrande = o.DescricaoGrande;
    auto onAguardando = o.OnAguardandoRespostaChange;
    auto onGravarLog = o.OnGravarLog;
    // The handlers the program bound before choosing the model go with it too.
    auto onSemPapel = o.OnErrorSemPapel;
    auto onCheque = o.OnChequeEstado;
    const bool ignorarTags = o.IgnorarTagsFormatacao;
    const TVURiECFRodape &r = o.InfoRodapeCupom();
    const bool cupomMania = r.CupomMania, minasLegal = r.MinasLegal, paraibaLegal = r.ParaibaLegal;
    const QString md5 = r.MD5();
    const bool ndfImprimir = r.NotaLegalDF.Imprimir, ndfCredito = r.NotaLegalDF.ProgramaDeCredito,
               restImprimir = r.Restaurante.Imprimir;

    // The old driver is destroyed before the new one is created, so the two never exist side by
    // side on the same fsDevice.
    fsECF.reset();
    fsECF = criaDriver(value);

    setReTentar(retentar);
    setControlePorta(controle);
    setTimeOut(timeOut);
    setIntervaloAposComando(intervalo);
    setTempoInicioMsg(tempoInicio);
    // Goes through the setter on purpose: when the name differs from the new driver's initial one,
    // fsIdentificarOperador is raised and the next Ativar identifies the operator to this driver
    // as well.
    setOperador(operador);
    setMsgAguarde(msgAguarde);
    setMsgTrabalhando(msgTrabalhando);
    setMsgRelatorio(msgRelatorio);
    setPausaRelatorio(pausa);
    setLinhasEntreCupons(linhas);
    setMaxLinhasBuffer(maxLinhas);
    setArredondaPorQtd(porQtd);
    setArredondaItemMFD(itemMfd);
    setDecimaisPreco(decPreco);
    setArqLOG(arqLog);
    setDecimaisQtd(decQtd);
    setExibeMensagem(exibe);
    setBloqueiaMouseTeclado(bloqueia);
    setMsgPoucoPapel(poucoPapel);
    setOnMsgAguarde(onMsgAguarde);
    setOnMsgPoucoPapel(onPoucoPapel);
    setOnMsgRetentar(onRetentar);
    setOnAguardandoRespostaChange(onAguardando);
    setOnGravarLog(onGravarLog);
    setOnErrorSemPapel(onSemPapel);
    setOnChequeEstado(onCheque);
    setDescricaoGrande(descricaoGrande);
    setIgnorarTagsFormatacao(ignorarTags);
    fsECF->setPathDLL(pathDll);
    TVURiECFRodape &n = fsECF->InfoRodapeCupom();
    n.CupomMania = cupomMania;
    n.MinasLegal = minasLegal;
    n.ParaibaLegal = paraibaLegal;
    n.setMD5(md5);
    n.NotaLegalDF.Imprimir = ndfImprimir;
    n.NotaLegalDF.ProgramaDeCredito = ndfCredito;
    n.Restaurante.Imprimir = restImprimir;
    // Set last, so fsModelo names the new model only once its driver has received the settings.
    fsModelo = value;
}

// ================================================================================================
// Settings

void TVURiECF::setOperador(const QString &v)
{
    if (v == fsECF->Operador)
        return;
    // Only stores the name. The flag makes the next Ativar send it; while already active,
    // IdentificaOperador has to be called to send it at once.
    fsECF->Operador = v;
    fsIdentificarOperador = true;
}

void TVURiECF::setDecimaisPreco(int v)
{
    if (v < 0 || v > 3)
        throw EVURiECFErro(QStringLiteral("Valor de DecimaisPreco deve estar entre 0-3"));
    fsECF->SetDecimaisPreco(v);
}

void TVURiECF::setDecimaisQtd(int v)
{
    if (v < 0 || v > 4)
        throw EVURiECFErro(QStringLiteral("Valor de DecimaisQtd deve estar entre 0-4"));
    fsECF->SetDecimaisQtd(v);
}

void TVURiECF::setComandoLOG(const QByteArray &v)
{
    // Every operation starts here: a driver that sends no command (the emulation) still
    // forgets a known sale state.
    fsDriverEmVenda = nullptr;
    fsECF->ComandoLOG = v;
    // Command and reply are emptied together with the new label, so they cannot be taken for
    // results of the operation that starts now.
    fsECF->ComandoEnviado.clear();
    fsECF->RespostaComando.clear();
}

void TVURiECF::setComandoLOG(const QString &v)
{
    setComandoLOG(CodePage::toWindows1252(v));
}

QString TVURiECF::LogFloat(double v)
{
    return FloatToStr(v);
}

// Wraps a call in optional handlers. An exception from antes leaves at once, without reaching
// erro. When chamada throws, erro may set its flag to true, which swallows the exception and still
// runs depois; otherwise the same exception goes on and depois is skipped.
void TVURiECF::ExecutaComEventos(const std::function<void()> &antes, const std::function<void()> &chamada,
                                 const std::function<void(bool &)> &erro, const std::function<void()> &depois)
{
    if (antes)
        antes();
    try {
        chamada();
    } catch (...) {
        bool tratado = false;
        if (erro)
            erro(tratado);
        if (!tratado)
            throw;
    }
    if (depois)
        depois();
}

// ================================================================================================
// Activation

void TVURiECF::Ativar()
{
    if (fsAtivo)
        return;
    if (fsModelo == TVURiECFModelo::ecfNenhum)
        throw EVURiECFErro(QStringLiteral("Modelo não definido"));
    // AcharPorta tries candidates through procuraPortas, which sets a port name and calls this
    // method again. The nested call sees a concrete name and does not search, so the recursion
    // goes one level deep.
    if (Porta().isEmpty() || Porta().toLower() == QLatin1String("procurar"))
        AcharPorta(3);
    fsECF->Ativar();
    // Set before the reads below: should one of them throw, a later Desativar still finds the
    // component active and closes the driver.
    fsAtivo = true;
    fsNumSerieCache.clear();
    const TVURiECFEstado e = Estado();
    // A receipt may still be open from an earlier run. Item count, subtotal and amount paid are
    // read back so that the component's own figures continue from it.
    if (e == TVURiECFEstado::estVenda || e == TVURiECFEstado::estPagamento) {
        fsMemoItens = NumUltItem();
        fsSubTotalPagto = Subtotal();
        fsTotalPago = TotalPago();
    }
    // A refusal does not prevent activation. IdentificaOperador lowers the flag only after
    // success, so the next activation tries again.
    if (fsIdentificarOperador) {
        try {
            IdentificaOperador(Operador());
        } catch (const std::exception &) {
        }
    }
}

void TVURiECF::Desativar()
{
    if (!fsAtivo)
        return;
    setComandoLOG(DateToStr(QDate::currentDate()) + QStringLiteral(" Desativar"));
    try {
        fsECF->Desativar();
    } catch (...) {
        // The flag falls even when the driver fails to close, so the component does not stay
        // active with a failed driver; the error still reaches the caller.
        fsAtivo = false;
        throw;
    }
    fsAtivo = false;
}

// Reads several values and shows them, activating only if needed, and then restores the earlier
// active state on both ways out. The reads come before the message box, so it appears only when
// they have succeeded.
bool TVURiECF::TestarDialog()
{
    const bool estava = fsAtivo;
    bool conseguiu = false;
    try {
        if (!fsAtivo)
            Ativar();
        const QString serie = NumSerie();
        const QString numero = NumECF();
        const QString data = FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss "), DataHora());
        const QString modelo = fsECF->ModeloStr();
        const QString versao = NumVersao();
        const int colunas = Colunas();
        DialogService::current().messageBox(
            DlgKind::Information, QStringLiteral("Informação"),
            QStringLiteral("Impressora: ") + modelo + QStringLiteral("\r\nVersão: ") + versao
                + QStringLiteral("\r\nColunas: ") + QString::number(colunas) + QStringLiteral("\r\n\r\nNumero de Serie: ")
                + serie + QStringLiteral("\r\nNumero do ECF: ") + numero + QStringLiteral("\r\nData / Hora: ") + data,
            DlgButtons::Ok);
    } catch (...) {
        conseguiu = fsAtivo;
        setAtivo(estava);
        throw;
    }
    // Taken before setAtivo, which may deactivate the component and would turn the result into
    // false.
    conseguiu = fsAtivo;
    setAtivo(estava);
    return conseguiu;
}

bool TVURiECF::EmLinha(int lTimeOut)
{
    return fsECF->EmLinha(lTimeOut);
}

QString TVURiECF::MontaDadosReducaoZ()
{
    return fsECF->DadosReducaoZClass().MontaDadosReducaoZ();
}

bool TVURiECF::TestaPodeAbrirCupom()
{
    setComandoLOG(QByteArrayLiteral("TestaPodeAbrirCupom"));
    return fsECF->TestaPodeAbrirCupom();
}

// ================================================================================================
// State, counters and totals

void TVURiECF::rotula(const char *label, bool sempre)
{
    fsDriverEmVenda = nullptr;
    if (sempre || fsECF->ComandoLOG.isEmpty())
        setComandoLOG(QByteArray(label));
}

// Totals pass through here on their way out, so callers get amounts with two decimals whatever
// precision the driver returns.
double TVURiECF::dois(double v)
{
    return ArredondaECF::ParEven(v, 2);
}

// In the reads below, the second argument decides whether the label of a surrounding operation is
// kept (false) or replaced (true). Changing it alters the log, not the value read.
QDateTime TVURiECF::DataHora() { rotula("DataHora", false); return fsECF->GetDataHora(); }
QString TVURiECF::NumCupom() { rotula("NumCupom", false); return fsECF->GetNumCupom(); }
QString TVURiECF::NumECF() { rotula("NumECF", false); return fsECF->GetNumECF(); }
QString TVURiECF::NumLoja() { rotula("NumLoja", false); return fsECF->GetNumLoja(); }
QString TVURiECF::NumSerie() { rotula("NumSerie", false); return fsECF->GetNumSerie(); }
QString TVURiECF::NumSerieMFD() { rotula("NumSerieMFD", true); return fsECF->GetNumSerieMFD(); }
QString TVURiECF::NumVersao() { rotula("NumVersao", true); return fsECF->GetNumVersao(); }
double TVURiECF::Subtotal() { rotula("Subtotal", true); return dois(fsECF->GetSubtotal()); }
double TVURiECF::TotalPago() { rotula("TotalPago", true); return dois(fsECF->GetTotalPago()); }
QString TVURiECF::NumReducoesZRestantes() { rotula("NumReducoesZRestantes", true); return fsECF->GetNumReducoesZRestantes(); }
QString TVURiECF::CNPJ() { rotula("CNPJ", false); return Trim(fsECF->GetCNPJ()); }
QString TVURiECF::IE() { rotula("IE", false); return Trim(fsECF->GetIE()); }
QString TVURiECF::IM() { rotula("IM", true); return Trim(fsECF->GetIM()); }

QString TVURiECF::Cliche()
{
    rotula("Cliche", true);
    QByteArray c = fsECF->GetCliche();
    // NUL bytes are removed while the text is still raw bytes; the decoding from the printer's
    // code page comes after.
    c.replace('\0', QByteArray());
    return fsECF->DecodificarPaginaDeCodigoECF(c);
}

QString TVURiECF::UsuarioAtual() { rotula("UsuarioAtual", false); return fsECF->GetUsuarioAtual(); }
QDateTime TVURiECF::DataHoraSB() { rotula("DataHoraSB", true); return fsECF->GetDataHoraSB(); }
QString TVURiECF::SubModeloECF() { rotula("SubModeloECF", true); return fsECF->GetSubModeloECF(); }
QString TVURiECF::PAF() { rotula("PAF", true); return fsECF->GetPAF(); }
QDateTime TVURiECF::DataMovimento() { rotula("DataMovimento", false); return fsECF->GetDataMovimento(); }

QDateTime TVURiECF::DataHoraUltimaReducaoZ()
{
    rotula("DataHoraUltimaReducaoZ", false);
    return fsECF->GetDataHoraUltimaReducaoZ();
}

double TVURiECF::GrandeTotal()
{
    // The out-of-paper error is ignored during this read, so the total can be had from a printer
    // without paper. The guard comes first because it has to remember the flag as it was.
    GuardaSemPapel g(fsECF.get());
    fsECF->IgnorarErroSemPapel = true;
    rotula("GrandeTotal", false);
    return dois(fsECF->GetGrandeTotal());
}

QString TVURiECF::NumCRO() { rotula("NumCRO", true); return fsECF->GetNumCRO(); }
QString TVURiECF::NumCCF() { rotula("NumCCF", true); return fsECF->GetNumCCF(); }
QString TVURiECF::NumGNF() { rotula("NumGNF", true); return fsECF->GetNumGNF(); }
QString TVURiECF::NumGRG() { rotula("NumGRG", true); return fsECF->GetNumGRG(); }
QString TVURiECF::NumCDC() { rotula("NumCDC", true); return fsECF->GetNumCDC(); }
QString TVURiECF::NumCFC() { rotula("NumCFC", true); return fsECF->GetNumCFC(); }
QString TVURiECF::NumGNFC() { rotula("NumGNFC", true); return fsECF->GetNumGNFC(); }
QString TVURiECF::NumCRZ() { rotula("NumCRZ", true); return fsECF->GetNumCRZ(); }
QString TVURiECF::NumCFD() { rotula("NumCFD", true); return fsECF->GetNumCFD(); }
QString TVURiECF::NumNCN() { rotula("NumNCN", true); return fsECF->GetNumNCN(); }
QString TVURiECF::NumCCDC() { rotula("NumCCDC", true); return fsECF->GetNumCCDC(); }
double TVURiECF::VendaBruta() { rotula("VendaBruta", true); return dois(fsECF->GetVendaBruta()); }
double TVURiECF::TotalTroco() { rotula("TotalTroco", true); return dois(fsECF->GetTotalTroco()); }
double TVURiECF::TotalAcrescimos() { rotula("TotalAcrescimos", true); return dois(fsECF->GetTotalAcrescimos()); }
double TVURiECF::TotalCancelamentos() { rotula("TotalCancelamentos", true); return dois(fsECF->GetTotalCancelamentos()); }

double TVURiECF::TotalCancelamentosEmAberto()
{
    rotula("TotalCancelamentosEmAberto", true);
    return dois(fsECF->GetTotalCancelamentosEmAberto());
}

double TVURiECF::TotalDescontos() { rotula("TotalDescontos", true); return dois(fsECF->GetTotalDescontos()); }

double TVURiECF::TotalSubstituicaoTributaria()
{
    rotula("TotalSubstituicaoTributaria", true);
    return dois(fsECF->GetTotalSubstituicaoTributaria());
}

double TVURiECF::TotalNaoTributado() { rotula("TotalNaoTributado", true); return dois(fsECF->GetTotalNaoTributado()); }
double TVURiECF::TotalIsencao() { rotula("TotalIsencao", true); return dois(fsECF->GetTotalIsencao()); }
double TVURiECF::TotalNaoFiscal() { rotula("TotalNaoFiscal", true); return dois(fsECF->GetTotalNaoFiscal()); }

double TVURiECF::TotalAcrescimosISSQN()
{
    rotula("TotalAcrescimosISSQN", true);
    return dois(fsECF->GetTotalAcrescimosISSQN());
}

double TVURiECF::TotalCancelamentosISSQN()
{
    rotula("TotalCancelamentosISSQN", true);
    return dois(fsECF->GetTotalCancelamentosISSQN());
}

double TVURiECF::TotalDescontosISSQN()
{
    rotula("TotalDescontosISSQN", true);
    return dois(fsECF->GetTotalDescontosISSQN());
}

double TVURiECF::TotalIsencaoISSQN() { rotula("TotalIsencaoISSQN", true); return dois(fsECF->GetTotalIsencaoISSQN()); }

double TVURiECF::TotalNaoTributadoISSQN()
{
    rotula("TotalNaoTributadoISSQN", true);
    return dois(fsECF->GetTotalNaoTributadoISSQN());
}

double TVURiECF::TotalSubstituicaoTributariaISSQN()
{
    rotula("TotalSubstituicaoTributariaISSQN", true);
    return dois(fsECF->GetTotalSubstituicaoTributariaISSQN());
}

double TVURiECF::TotalAcrescimosOPNF() { rotula("TotalAcrescimosOPNF", true); return dois(fsECF->GetTotalAcrescimosOPNF()); }

double TVURiECF::TotalCancelamentosOPNF()
{
    rotula("TotalCancelamentosOPNF", true);
    return dois(fsECF->GetTotalCancelamentosOPNF());
}

double TVURiECF::TotalDescontosOPNF() { rotula("TotalDescontosOPNF", true); return dois(fsECF->GetTotalDescontosOPNF()); }
QString TVURiECF::NumCOOInicial() { rotula("NumCOOInicial", true); return fsECF->GetNumCOOInicial(); }
// The label differs from the method's name, so the log shows this read as NumUltimoItem.
int TVURiECF::NumUltItem() { rotula("NumUltimoItem", true); return fsECF->GetNumUltItem(); }

QString TVURiECF::DadosUltimaReducaoZ()
{
    rotula("DadosUltimaReducaoZ", false);
    return fsECF->GetDadosUltimaReducaoZ();
}

QString TVURiECF::DadosReducaoZ() { rotula("DadosReducaoZ", false); return fsECF->GetDadosReducaoZ(); }

TVURiECFDadosRZ &TVURiECF::DadosReducaoZClass()
{
    rotula("DadosReducaoZClass", false);
    return fsECF->DadosReducaoZClass();
}

// Remembers that the driver is known to be in a sale, together with its command count. It has to
// come after the last labelled call of an operation, because setComandoLOG and rotula clear the
// mark.
void TVURiECF::marcaEmVenda()
{
    fsDriverEmVenda = fsECF.get();
    fsComandosEmVenda = fsECF->ComandosEnviados();
}

TVURiECFEstado TVURiECF::EstadoNaVenda()
{
    // Spares a state query. If 41 commands had been sent at the mark and the count is still 41 on
    // the same driver, the answer is estVenda without asking; at 42, or after a change of driver,
    // the printer is asked. Estado then clears the mark through setComandoLOG.
    if (fsDriverEmVenda && fsDriverEmVenda == fsECF.get() && fsECF->ComandosEnviados() == fsComandosEmVenda)
        return TVURiECFEstado::estVenda;
    return Estado();
}

// Asks the driver for its state, with the out-of-paper error ignored, and reports a change through
// OnChangeEstado.
TVURiECFEstado TVURiECF::Estado()
{
    GuardaSemPapel g(fsECF.get());
    setComandoLOG(QByteArrayLiteral("Estado"));
    fsECF->IgnorarErroSemPapel = true;
    const TVURiECFEstado atual = fsECF->GetEstado();
    if (atual != fpUltimoEstadoObtido) {
        const TVURiECFEstado anterior = fpUltimoEstadoObtido;
        try {
            if (OnChangeEstado)
                OnChangeEstado(anterior, atual);
        } catch (...) {
            // The remembered state is updated whether the handler returns or throws, so one that
            // fails is not told of the same change again. While it runs, fpUltimoEstadoObtido
            // still holds the former state.
            fpUltimoEstadoObtido = atual;
            throw;
        }
        fpUltimoEstadoObtido = atual;
    }
    return atual;
}

// Comparing with GavetaSinalInvertido flips the signal when that setting is true: a driver answer
// of false then means open, and true means closed.
bool TVURiECF::GavetaAberta() { rotula("GavetaAberta", true); return fsECF->GetGavetaAberta() != GavetaSinalInvertido; }
bool TVURiECF::PoucoPapel() { rotula("PoucoPapel", false); return fsECF->GetPoucoPapel(); }
bool TVURiECF::HorarioVerao() { rotula("HorarioVerao", false); return fsECF->GetHorarioVerao(); }

bool TVURiECF::Arredonda()
{
    rotula("Arredonda", false);
    // The driver's own answer comes first; otherwise rounding needs both a printer with MFD and
    // the ArredondaItemMFD setting.
    return fsECF->GetArredonda() || (fsECF->MFD() && fsECF->ArredondaItemMFD);
}

bool TVURiECF::ChequePronto() { rotula("ChequePronto", true); return fsECF->GetChequePronto(); }

bool TVURiECF::ParamDescontoISSQN()
{
    rotula("ParamDescontoISSQNClass", true);
    return fsECF->GetParamDescontoISSQN();
}

TVURiECFTipoDocumento TVURiECF::TipoUltimoDocumento()
{
    rotula("TipoUltimoDocumento", true);
    return fsECF->GetTipoUltimoDocumento();
}

QString TVURiECF::MFAdicional()
{
    // Returns the serial number's last character if it is an unaccented letter: "0001A" gives "A",
    // while "00012" and an empty serial give an empty string.
    rotula("MF Adicional", false);
    const QString serie = fsECF->GetNumSerie();
    if (serie.isEmpty())
        return {};
    const QChar c = serie.back();
    if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')))
        return QString(c);
    return {};
}

TVURiECFTotalizadoresNaoTributados *TVURiECF::TotalizadoresNaoTributados()
{
    rotula("TotalizadoresNaoTributados", true);
    return fsECF->TotalizadoresNaoTributados();
}

// ================================================================================================
// Search, arithmetic and identification

bool TVURiECF::AcharECF(bool ProcuraModelo, bool ProcuraPorta, int ATimeOut)
{
    if (fsProcurandoECF || (!ProcuraModelo && !ProcuraPorta))
        return false;
    // This word makes procuraPortas list the serial ports. AcharPorta puts it back after a failed
    // try, so the next model searches the ports afresh.
    if (ProcuraPorta)
        setPorta(QStringLiteral("procurar"));
    QByteArray linha = "AcharECF: ";
    if (ProcuraModelo)
        linha += " ProcuraModelo";
    if (ProcuraPorta)
        linha += " ProcuraPorta";
    fsECF->GravaLog(linha);

    fsProcurandoECF = true;
    fsCancelouBusca = false;
    bool achou = false;
    try {
        if (ProcuraModelo) {
            // Models without a driver make setModelo throw and are passed over by the catch below.
            // Cancelling sets fsCancelouBusca in AcharPorta, which ends the whole search and not
            // just the current model.
            for (int m = int(TVURiECFModelo::ecfBematech); m <= int(TVURiECFModelo::ecfECFVirtual) && !fsCancelouBusca;
                 ++m) {
                try {
                    setModelo(TVURiECFModelo(m));
                    if (AcharPorta(ATimeOut)) {
                        achou = true;
                        break;
                    }
                } catch (const std::exception &) {
                }
            }
        } else {
            achou = AcharPorta(ATimeOut);
        }
    } catch (...) {
        fsProcurandoECF = false;
        Desativar();
        throw;
    }
    fsProcurandoECF = false;
    // AcharPorta leaves the component active on success. It is closed here, and the model can only
    // be reset to ecfNenhum while inactive.
    Desativar();
    if (!achou && ProcuraModelo)
        setModelo(TVURiECFModelo::ecfNenhum);
    return achou;
}

// Searches a port for the current model and, on success, returns with the component active on it.
// Time-out and retry setting are put back in either case, the former port only after a failure.
bool TVURiECF::AcharPorta(int ATimeOut)
{
    if (fsProcurandoPorta)
        return false;
    fsECF->GravaLog("AcharPorta( " + QByteArray::number(ATimeOut) + " )");
    if (fsModelo == TVURiECFModelo::ecfNenhum)
        throw EVURiECFErro(QStringLiteral("Modelo não definido"));
    if (fsModelo == TVURiECFModelo::ecfNaoFiscal)
        throw EVURiECFErro(QStringLiteral("Modelo: %1 não consegue efetuar busca automática de Porta\r\n"
                                          "Favor definir a Porta Ex: (COM1, LPT1, /dev/lp0, etc)")
                               .arg(fsECF->ModeloStr()));
    const QString portaAntes = Porta();
    const int timeOutAntes = TimeOut();
    const bool retentarAntes = ReTentar();
    fsProcurandoPorta = true;
    bool achou = false;
    // Runs on both ways out and reads achou by reference, so achou has to be final before the
    // call. Clean-up errors are swallowed after a failed search, so that they do not replace the
    // error being passed on.
    auto restaura = [&] {
        fsECF->FormMsgControla = true;
        fsProcurandoPorta = false;
        setTimeOut(timeOutAntes);
        setReTentar(retentarAntes);
        if (!achou) {
            try {
                Desativar();
            } catch (...) {
            }
            try {
                // The component's Desativar does nothing when activation never completed, so
                // driver and device are closed separately before the port name changes.
                fsECF->Desativar();
                fsDevice.Desativar();
                setPorta(portaAntes);
            } catch (...) {
            }
        }
    };
    try {
        // Retrying is off during the search, so a port that does not answer fails and the next one
        // gets its turn. A time-out of 0 keeps the current one.
        setReTentar(false);
        if (ATimeOut != 0)
            setTimeOut(ATimeOut);
        fsECF->FormMsgControla = false;
        fsECF->FormMsgDoProcedure([this] { procuraPortas(); }, quint16('C'));
        // procuraPortas returns its outcome through Porta: "abortado" after a cancel, empty when
        // nothing answered, otherwise the port found.
        if (Porta() == QLatin1String("abortado")) {
            setPorta(QString());
            fsCancelouBusca = true;
        }
        achou = !Porta().isEmpty();
    } catch (...) {
        restaura();
        throw;
    }
    restaura();
    return achou;
}

// Tries the candidate ports in turn until Ativar succeeds on one, and returns with that port open.
// A concrete port already set is the only candidate; otherwise the serial ports are listed.
void TVURiECF::procuraPortas()
{
    QStringList portas;
    auto excluida = [this](const QString &p) {
        // Names are compared by their key from PortNames, not by their text, so the spelling in
        // PortasExcluidas need not be identical.
        for (const QString &e : PortasExcluidas)
            if (PortNames::key(e) == PortNames::key(p))
                return true;
        return false;
    };
    if (!Porta().isEmpty() && Porta().toLower() != QLatin1String("procurar")) {
        portas << Porta();
    } else {
        // Only the COM names mapped in portas.ini exist here.
        TVURiDevice::AcharPortasSeriais(portas, 64);
    }
    TVURiECFClass *d = fsECF.get();
    for (const QString &p : std::as_const(portas)) {
        // Any state other than fmsProcessando, such as a cancel, ends the search before another
        // port is touched.
        if (d->FormMsgEstado != TVURiFormMsgEstado::fmsProcessando)
            break;
        if (excluida(p))
            continue;
        try {
            Desativar();
            try {
                fsDevice.Limpar();
            } catch (...) {
            }
            // A driver whose activation failed may have left the line open.
            fsECF->Desativar();
            fsDevice.Desativar();
            setPorta(p);
            QString msg = QStringLiteral("Procurando por ECF: %1 na porta: %2 ").arg(d->ModeloStr(), p);
            if (d->ExibeMensagem || d->BloqueiaMouseTeclado)
                msg += QStringLiteral(" Pressione <C> para cancelar");
            d->FormMsgPinta(msg);
            // Tested again after painting the message, so a cancel that came in meanwhile stops
            // the search before this port is opened.
            if (d->FormMsgEstado == TVURiFormMsgEstado::fmsProcessando) {
                Ativar();
                return;
            }
        } catch (const std::exception &) {
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    try {
        Desativar();
        fsECF->Desativar();
        fsDevice.Desativar();
    } catch (...) {
    }
    // Reached only when no port answered or the search was stopped; a port that was found has
    // already returned above.
    setPorta(d->FormMsgEstado == TVURiFormMsgEstado::fmsAbortado ? QStringLiteral("abortado") : QString());
}

// Raises Qtd in steps of its last decimal until the truncated total equals the rounded one. With
// Precisao -2, F is 100. For 0.335 at 1.99 and three decimals, 66.665 rounds to 67 but truncates
// to 66; 0.336 still gives 66, and 0.337 gives 67.063, so Qtd becomes 0.337.
void TVURiECF::ArredondarPorQtd(double &Qtd, double ValorUnitario, int Precisao)
{
    const long double F = powl(10.0L, (long double)(-Precisao));
    const int dq = DecimaisQtd();
    const double passo = std::pow(10.0, -dq);
    auto atual = [&](double q) { return ArredondaECF::TruncaEscalado((long double)q * ValorUnitario * F); };
    const long double alvo = truncl((long double)ArredondaECF::MeioAcima(double((long double)Qtd * ValorUnitario * F), 0));
    long double cur = atual(Qtd);
    while (cur < alvo) {
        const double q = ArredondaECF::ParEven(Qtd + passo, dq);
        // Stops when rounding to dq decimals brings no larger quantity, which would otherwise loop
        // for ever.
        if (q <= Qtd)
            break;
        Qtd = q;
        cur = atual(Qtd);
        // A coarse step can jump past the target. With no decimals, 1 at 0.555 aims at 56 but 2
        // already gives 111, so the quantity goes back to 1.
        if (cur > alvo) {
            Qtd = ArredondaECF::ParEven(Qtd - passo, dq);
            break;
        }
    }
}

// Computes an item total, rounded or truncated. FlagAT, in either case, decides by A for rounding
// and T for truncation; any other value leaves it to Arredonda, which asks the driver, and to the
// MFD setting. For 0.335 at 1.99 the product is 0.66665: rounding gives 0.67 and truncation 0.66.
double TVURiECF::CalculaTotalItem(double AValorUnitario, double AQtd, int ADecimais, QChar FlagAT)
{
    double total = AValorUnitario * AQtd;
    const QChar flag = FlagAT.toUpper();
    bool arredonda;
    if (flag == QLatin1Char('A'))
        arredonda = true;
    else if (flag == QLatin1Char('T'))
        arredonda = false;
    else
        arredonda = Arredonda() || ArredondaItemMFD();
    if (arredonda)
        return ArredondaECF::ABNT(total, ADecimais);
    if (ArredondaPorQtd()) {
        double q = AQtd;
        // The decimals are passed as a negative exponent. Only the local copy q is adjusted, so
        // truncation below yields the rounded amount (0.337 at 1.99 gives 0.67) while the caller's
        // quantity stays as it was.
        ArredondarPorQtd(q, AValorUnitario, -ADecimais);
        total = AValorUnitario * q;
    }
    return ArredondaECF::Trunca(total, ADecimais);
}

void TVURiECF::IdentificaOperador(const QString &Nome)
{
    setComandoLOG(QStringLiteral("IdentificaOperador(") + Nome + QLatin1Char(')'));
    fsECF->IdentificaOperador(Nome);
    // Written directly, because setOperador would raise fsIdentificarOperador again. Name and flag
    // change only after the driver has accepted the operator.
    fsECF->Operador = Nome;
    fsIdentificarOperador = false;
}

// Brings the MD5 to one form for the driver: "MD5:abc", "MD5abc", "MD-5:abc" and "abc" all become
// "MD-5:abc", and a blank one stays empty.
void TVURiECF::IdentificaPAF(const QString &NomeVersao, const QString &MD5)
{
    setComandoLOG(QStringLiteral("IdentificaPAF(") + NomeVersao + QStringLiteral(" , ") + MD5 + QLatin1Char(')'));
    QString normal;
    if (!Trim(MD5).isEmpty()) {
        const QString up = MD5.toUpper();
        QString resto = MD5;
        // The longer prefixes are tested first; testing "MD5" before "MD5:" would leave the colon
        // in the rest and give "MD-5::abc".
        if (up.startsWith(QStringLiteral("MD-5:")))
            resto = MD5.mid(5);
        else if (up.startsWith(QStringLiteral("MD5:")))
            resto = MD5.mid(4);
        else if (up.startsWith(QStringLiteral("MD5")))
            resto = MD5.mid(3);
        normal = QStringLiteral("MD-5:") + resto;
    }
    try {
        // With NotaLegalDF printing on, the driver gets empty texts and the MD5 goes to the
        // receipt footer instead, as the caller wrote it. The footer is also the fallback when the
        // driver refuses the identification.
        if (InfoRodapeCupom().NotaLegalDF.Imprimir) {
            try {
                fsECF->IdentificaPAF(QString(), QString());
            } catch (const std::exception &) {
            }
            InfoRodapeCupom().setMD5(MD5);
        } else {
            fsECF->IdentificaPAF(NomeVersao, normal);
        }
    } catch (const std::exception &) {
        InfoRodapeCupom().setMD5(MD5);
    }
}

QByteArray TVURiECF::RetornaInfoECF(const QString &Registrador)
{
    setComandoLOG(QStringLiteral("RetornaInfoECF(") + Registrador + QLatin1Char(')'));
    return fsECF->RetornaInfoECF(Registrador);
}

bool TVURiECF::DecodificaTexto(QChar Operacao, const QString &Texto, QString &Resposta)
{
    setComandoLOG(QByteArrayLiteral("DecodificaTexto"));
    return fsECF->DecodificaTexto(Operacao, Texto, Resposta);
}

void TVURiECF::ProgramarBitmapPromocional(int AIndice, const QByteArray &APathArquivo, TVURiAlinhamento AAlinhamento)
{
    // The word is for the log label only; the driver receives the alignment itself. Whatever is
    // neither right nor left is logged as "Centro".
    const char *al = AAlinhamento == TVURiAlinhamento::alDireita    ? "Direita"
                     : AAlinhamento == TVURiAlinhamento::alEsquerda ? "Esquerda"
                                                                    : "Centro";
    setComandoLOG("ProgramarBitmapPromocional(" + QByteArray::number(AIndice) + ',' + APathArquivo + ',' + al + ')');
    fsECF->ProgramarBitmapPromocional(AIndice, APathArquivo, AAlinhamento);
}

// ================================================================================================
// Signer

void TVURiECF::setEAD(ECFAssinador *assinador)
{
    if (assinador == fsEAD)
        return;
    fsEAD = assinador;
    if (assinador)
        fsEADInterno.reset();
}

// Returns the signer set from outside or else an internal one, created on the first call and kept.
// Without a creator, or when the creator returns nothing, it throws, so the returned reference is
// never null.
ECFAssinador &TVURiECF::Assinador()
{
    if (fsEAD)
        return *fsEAD;
    if (!fsEADInterno) {
        if (!criadorAssinador())
            throw EVURiECFErro(QStringLiteral("Nenhum assinador de arquivos (EAD) disponível"));
        fsEADInterno = criadorAssinador()(*this);
        if (!fsEADInterno)
            throw EVURiECFErro(QStringLiteral("Nenhum assinador de arquivos (EAD) disponível"));
    }
    return *fsEADInterno;
}

void TVURiECF::RegistrarCriadorAssinador(ECFCriaAssinador cria)
{
    // Shared by the whole process. A component that already has an internal signer keeps it; the
    // new creator is used from the next creation on.
    criadorAssinador() = std::move(cria);
}
