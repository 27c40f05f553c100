// The fiscal printer's commands as the counter uses them: each turns the component's errors into
// a result and, where the counter needs one, a message.
#include "paf/FuncoesPAFECF.h"

#include "data/ClientDataSet.h"
#include "data/DmConexao.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "data/RegistrosFiscais.h"
#include "ecf/VURiECF.h"
#include "ecf/VURiECFDadosRZ.h"
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFGerencial.h"
#include "paf/RelatoriosGerenciais.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"
#include "platform/Log.h"

#include <algorithm>

namespace {

// Whether the last failure of tenta was a printer that did not answer (not one that refused).
bool ultimaFalhaSemResposta = false;

// Runs f; any error of the component (not the silent abort) gives false and, when given, the
// box with its fixed text.
template <class F>
bool tenta(F &&f, const std::function<void(const QString &detalhe)> &aviso = {})
{
    try {
        f();
        return true;
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        ultimaFalhaSemResposta = dynamic_cast<const EVURiECFSemResposta *>(&e) != nullptr
                                 || dynamic_cast<const EVURiECFTimeOut *>(&e) != nullptr;
        if (aviso)
            aviso(QString::fromUtf8(e.what()));
        return false;
    }
}

auto erro(const QString &texto)
{
    return [texto](const QString &) { ShowError(texto); };
}

// The order cuts each item total to the cent. A printer programmed to round would make a
// weighed item a cent apart from it: it is programmed to cut (items whose command carries its
// own indicator are sent as cut anyway). A printer that cannot be asked keeps its own.
void programaTruncamento(TVURiECF &e)
{
    bool arredonda = false;
    try {
        arredonda = e.Arredonda();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &) {
        return;
    }
    if (!arredonda)
        return;
    try {
        e.MudaArredondamento(false);
        Log::info(QStringLiteral("ECF"), QStringLiteral("A impressora fiscal arredondava o total dos itens: programada "
                                                        "para truncá-lo, como o pedido o calcula"));
    } catch (const EAbort &) {
        throw;
    } catch (const EVURiECFCMDInvalido &ex) {
        // A model whose rounding is fixed: nothing the operator could do at the counter, and a box
        // at each opening of the port would only be in the way; the support log keeps it.
        Log::aviso(QStringLiteral("ECF"), QStringLiteral("A impressora fiscal arredonda o total dos itens e este modelo "
                                                         "não tem comando para truncá-lo (%1): um item fracionado "
                                                         "pode diferir do pedido em um centavo.")
                                              .arg(QString::fromUtf8(ex.what()).simplified()));
    } catch (const std::exception &ex) {
        const QString texto = QStringLiteral("A impressora fiscal está programada para arredondar o total dos itens e "
                                             "não aceitou truncá-lo (%1): um item fracionado pode diferir do pedido em "
                                             "um centavo. Programe o truncamento na impressora (após a Redução Z).")
                                  .arg(QString::fromUtf8(ex.what()).trimmed());
        Log::aviso(QStringLiteral("ECF"), texto);
        ShowWarning(texto);
    }
}

QDateTime diaInteiro(const QDate &d)
{
    return QDateTime(d, QTime(0, 0));
}

QTime horaDe(const QDateTime &dt)
{
    return dt.isValid() ? dt.time() : QTime(0, 0);
}

// The printer's clock as the document's date and time, from one reading.
void relogioDoECF(TVURiECF &e)
{
    const QDateTime agora = e.DataHora();
    gDataDocECF = diaInteiro(agora.date());
    const QTime t = agora.time();
    gHoraDocECF = QDateTime(QDate(1899, 12, 30), QTime(t.hour(), t.minute(), t.second()));
}

// No after-document event follows some documents: their control row takes the clock now (an
// unreadable clock leaves the last document's).
void relogioDoECFSePuder(TVURiECF &e)
{
    try {
        relogioDoECF(e);
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &) {
    }
}

} // namespace

TVURiECF &TFuncoesPAF::ecf()
{
    if (!VURiECF && DmVuRi)
        VURiECF = &DmVuRi->VURiECF1;
    if (!VURiECF)
        throw EVURiECFErro(QStringLiteral("Componente VURiECF não está Ativo"));
    return *VURiECF;
}

void TFuncoesPAF::configuraECF()
{
    TVURiECF &e = ecf();
    e.setOperador(gCaixa);
    e.setModelo(TVURiECFModelo(gModeloECF));
    e.setPorta(gPortaECF);
    if (gModeloECF != int(TVURiECFModelo::ecfSweda)) {
        // The settings file keeps the device channel's values and ordinals.
        TVURiDevice &d = e.Device();
        d.setBaud(gBaudRateECF);
        d.setData(gDataBitsECF);
        d.setParity(TVURiSerialParity(qBound(0, gParityECF, int(TVURiSerialParity::pSpace))));
        d.setStop(TVURiSerialStop(qBound(0, gStopBitsECF, int(TVURiSerialStop::s2))));
        d.setHandShake(TVURiHandShake(qBound(0, gHandShakingECF, int(TVURiHandShake::hsDTR_DSR))));
        d.setHardFlow(gHardFlowECF);
        d.setSoftFlow(gSoftFlowECF);
    }
}

bool TFuncoesPAF::AbrePortaSerial()
{
    if (gModeloECF == 0) {
        ShowInformation(QStringLiteral("É necessário configurar uma impressora!"));
        if (TDmConexao::OnSolicitaTermino)
            TDmConexao::OnSolicitaTermino();
    }
    const bool aberta = tenta(
        [&] {
            TVURiECF &e = ecf();
            if (e.Ativo())
                e.Desativar();
            configuraECF();
            e.Ativar();
            if (!e.Ativo())
                throw EVURiECFErro(QStringLiteral("ECF não ativado"));
        },
        erro(QStringLiteral("Erro ao comunicar com ECF. Verifique o ECF!")));
    if (aberta)
        programaTruncamento(ecf());
    return aberta;
}

void TFuncoesPAF::FechaPortaSerial()
{
    if (VURiECF || DmVuRi)
        ecf().Desativar();
}

bool TFuncoesPAF::AbreCupomFiscal()
{
    return tenta(
        [&] {
            const TClienteCupom &c = gClienteCupom;
            // No document, or the default consumer's, opens an anonymous coupon.
            const QString cpf = c.CPF.trimmed();
            if (!cpf.isEmpty() && cpf != QLatin1String("11111111111"))
                ecf().AbreCupom(c.CPF, c.Cliente,
                                c.Endereco + QLatin1Char(',') + c.Numero + QLatin1Char('-') + c.Bairro);
            else
                ecf().AbreCupom(QString(), QString(), QString());
        },
        erro(QStringLiteral("Erro ao abrir cupom fiscal. Verifique o ECF!")));
}

bool TFuncoesPAF::ImprimeItemECF(const QString &pUnid, const QString &pEAN, const QString &pDesc,
                                 const QString &pAliq, const QString &pTipo, const QString &tipoDescAcre,
                                 double pQuant, double pVal, double pDesconto)
{
    Q_UNUSED(pTipo);
    return tenta([&] {
        ecf().VendeItem(pEAN, pDesc, pAliq, pQuant, pVal, pDesconto, pUnid, QStringLiteral("$"), tipoDescAcre, -1);
    });
}

bool TFuncoesPAF::UltimaFalhaSemResposta() const { return ultimaFalhaSemResposta; }

bool TFuncoesPAF::LeItensCupomECF(int &pNumUltItem, double &pSubtotal)
{
    TVURiECF *e = nullptr;
    try {
        e = &ecf();
    } catch (const std::exception &) {
        return false;
    }
    // Two reads of variables that print nothing: a short wait, so a printer that stays silent
    // after an item costs the operator a few seconds more, not the item's whole wait again.
    struct Pergunta
    {
        TVURiECF &e;
        bool antes;
        int tempo;
        ~Pergunta()
        {
            e.setReTentar(antes);
            e.setTimeOut(tempo);
        }
    } pergunta{*e, e->ReTentar(), e->TimeOut()};
    e->setReTentar(false);
    e->setTimeOut(std::min(e->TimeOut(), 1));
    return tenta([&] {
        pNumUltItem = e->NumUltItem();
        pSubtotal = e->Subtotal();
    });
}

bool TFuncoesPAF::CancelarItemCupom(const QString &pItem)
{
    return tenta([&] {
        bool ok = false;
        const int item = pItem.trimmed().toInt(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(pItem));
        ecf().CancelaItemVendido(item);
    });
}

bool TFuncoesPAF::IniciaFechamentoCupom(const QString &pTipo, const QString &pVal)
{
    Q_UNUSED(pTipo);
    return tenta([&] { ecf().SubtotalizaCupom(StrToFloat(pVal), QByteArray()); },
                 erro(QStringLiteral("Erro ao subtotalizar o cupom fiscal. Verifique o ECF!")));
}

bool TFuncoesPAF::RegistraFormaPagtoCupom(const QString &pFormaPag, double pVal)
{
    return tenta([&] { ecf().EfetuaPagamento(pFormaPag, pVal, QByteArray(), false); },
                 erro(QStringLiteral("Erro ao registrar o pagamento no cupom fiscal. Verifique o ECF!")));
}

bool TFuncoesPAF::TerminaFechamentoCupom(const QString &pMensagem)
{
    return tenta([&] { ecf().FechaCupom(CodePage::toWindows1252(pMensagem)); },
                 erro(QStringLiteral("Erro ao fechar o cupom fiscal. Verifique o ECF!")));
}

bool TFuncoesPAF::CancelaCupomECF()
{
    const bool cancelado = tenta([&] { ecf().CancelaCupom(); },
                                 [](const QString &) { ShowWarning(QStringLiteral("Erro ao comunicar com a impressora!")); });
    // The cancelled items stay in the printer's grand total: the file follows it now, or the
    // next opening would find them missing.
    if (cancelado)
        AtualizaINI(false);
    return cancelado;
}

bool TFuncoesPAF::movimentoCaixa(bool sangria, const QString &pValor)
{
    double valor = 0;
    const bool emitido = tenta(
        [&] {
            valor = StrToFloat(pValor);
            if (valor <= 0)
                return;
            if (sangria)
                ecf().Sangria(valor, QByteArray(), QStringLiteral("SANGRIA"), QStringLiteral("DINHEIRO"));
            else
                ecf().Suprimento(valor, QByteArray(), QStringLiteral("SUPRIMENTO"), QStringLiteral("DINHEIRO"));
        },
        [](const QString &) { ShowWarning(QStringLiteral("Falha de comunicação com ECF!")); });
    // The document went out: a control row that cannot be saved is reported by the save itself
    // and does not undo what the printer issued.
    if (emitido && valor > 0) {
        relogioDoECFSePuder(ecf());
        GravaDadosDocECF(QStringLiteral("CN"), 0);
    }
    return emitido;
}

bool TFuncoesPAF::EfetuaSangria(const QString &pValor)
{
    return movimentoCaixa(true, pValor);
}

bool TFuncoesPAF::EfetuaSuprimento(const QString &pValor)
{
    return movimentoCaixa(false, pValor);
}

bool TFuncoesPAF::ECFSemComprovantesNaoFiscais()
{
    // A printer that does not answer is no model without vouchers: its withdrawal is tried and refused.
    try {
        const TVURiECFComprovantesNaoFiscais *c = ecf().ComprovantesNaoFiscais();
        return c && c->Count() == 0;
    } catch (const std::exception &) {
        return false;
    }
}

bool TFuncoesPAF::LeituraX(bool Arquivo, const QString &NomeArquivo)
{
    const bool emitida = tenta(
        [&] {
            if (Arquivo)
                ecf().LeituraXSerial(NomeArquivo);
            else
                ecf().LeituraX();
        },
        [](const QString &) { ShowWarning(QStringLiteral("Falha de comunicação com ECF!")); });
    // The reading printed is a document of the printer's: the registry file's R06 lists it ("LX").
    if (emitida && !Arquivo) {
        relogioDoECFSePuder(ecf());
        GravaDadosDocECF(QStringLiteral("LX"), 2);
    }
    return emitida;
}

namespace {

// The reduction's counters and totals as the fiscal files keep them; the rates of ISS and the
// figures the printer did not report stay out.
ReducaoZRegistro registroDaReducao(TVURiECFDadosRZ &rz)
{
    ReducaoZRegistro z;
    z.movimento = rz.DataDoMovimento();
    z.emissao = rz.DataHoraEmissao;
    z.serial = QString::fromLatin1(rz.NumeroDeSerie).trimmed();
    z.cro = std::max(rz.CRO, 0);
    z.crz = std::max(rz.CRZ, 0);
    z.cooFinal = std::max(rz.COO, 0);
    z.cooInicial = QString::fromLatin1(rz.NumeroCOOInicial).trimmed().toInt();
    z.vendaBruta = std::max(rz.ValorVendaBruta, 0.0);
    z.grandeTotal = std::max(rz.ValorGrandeTotal, 0.0);
    for (const TVURiECFAliquota *a : rz.ICMS())
        z.totalizadores << qMakePair(QString::number(qRound(a->Aliquota * 100)).rightJustified(4, QLatin1Char('0')),
                                     std::max(a->Total, 0.0));
    const auto parte = [&](const char *codigo, double v) {
        if (v > -1)
            z.totalizadores << qMakePair(QString::fromLatin1(codigo), std::max(v, 0.0));
    };
    parte("F", rz.SubstituicaoTributariaICMS);
    parte("I", rz.IsentoICMS);
    parte("N", rz.NaoTributadoICMS);
    parte("CANC", rz.CancelamentoICMS);
    parte("DESC", rz.DescontoICMS);
    parte("ACRE", rz.AcrescimoICMS);
    return z;
}

} // namespace

bool TFuncoesPAF::ReducaoZ()
{
    TVURiECF &e = ecf();
    // The day's totals before the Z closes them: every model answers these.
    ReducaoZRegistro antes;
    const bool temAntes = tenta([&] {
        e.DadosReducaoZ();
        antes = registroDaReducao(e.DadosReducaoZClass());
    });
    if (!tenta([&] { e.ReducaoZ(); }, [](const QString &detalhe) {
            ShowWarning(QStringLiteral("A Redução Z não foi emitida.\n") + detalhe);
        }))
        return false;
    // The printer's own record of the Z where the model has one; else the totals read before it
    // with the counters the Z moved on.
    ReducaoZRegistro z;
    const bool temUltima = tenta([&] {
        e.DadosUltimaReducaoZ();
        z = registroDaReducao(e.DadosReducaoZClass());
    }) && z.crz > 0;
    if (!temUltima) {
        z = antes;
        tenta([&] { z.crz = StrToInt(e.NumCRZ()); });
        tenta([&] { z.cooFinal = StrToInt(e.NumCupom()); });
        tenta([&] { z.grandeTotal = e.GrandeTotal(); });
    } else if (temAntes) {
        // The day's first COO as read before the Z: after it some models give the next day's.
        if (antes.cooInicial > 0 || z.cooInicial <= 0)
            z.cooInicial = antes.cooInicial;
        if (!z.movimento.isValid())
            z.movimento = antes.movimento;
        if (z.serial.isEmpty())
            z.serial = antes.serial;
    }
    if (!z.movimento.isValid())
        z.movimento = QDate::currentDate();
    if (!z.emissao.isValid())
        z.emissao = QDateTime::currentDateTime();
    if (z.serial.isEmpty())
        z.serial = gSerial.trimmed();
    z.caixa = gCaixa;
    z.idEmpresa = gIDEmpresa;
    // A model that does not report the day's first document (Yanco): from what the program recorded.
    if (z.cooInicial <= 0) {
        try {
            z.cooInicial = PrimeiroCOODoDia(z);
        } catch (const std::exception &) {
            // Recorded without it rather than not at all.
        }
    }
    if (GravaReducaoZ(z) == 0)
        ShowWarning(QStringLiteral("A Redução Z foi emitida, mas os seus dados não foram gravados no banco de dados. "
                                   "Os arquivos fiscais do dia %1 sairão sem ela.")
                        .arg(z.movimento.toString(QStringLiteral("dd/MM/yyyy"))));
    return true;
}

void TFuncoesPAF::MemoriaFiscal(const QString &pInicio, const QString &pFim, const QDate &pDatai,
                                const QDate &pDataf, bool pTipo, bool pInterval, bool pTipoLeitura,
                                const QString &pNomeArq)
{
    TVURiECF &e = ecf();
    if (pTipo) {
        if (pInterval)
            e.LeituraMemoriaFiscalSerial(diaInteiro(pDatai), diaInteiro(pDataf), pNomeArq, pTipoLeitura);
        else
            e.LeituraMemoriaFiscalSerial(StrToInt(pInicio), StrToInt(pFim), pNomeArq, pTipoLeitura);
    } else {
        if (pInterval)
            e.LeituraMemoriaFiscal(diaInteiro(pDatai), diaInteiro(pDataf), pTipoLeitura);
        else
            e.LeituraMemoriaFiscal(StrToInt(pInicio), StrToInt(pFim), pTipoLeitura);
    }
}

bool TFuncoesPAF::EspelhoMFD(const QString &pArquivo, const QString &pInicio, const QString &pFim,
                             const QDate &pDatai, const QDate &pDataf, bool pinterval)
{
    return tenta([&] {
        if (pinterval)
            ecf().PafMF_MFD_Espelho(diaInteiro(pDatai), diaInteiro(pDataf), pArquivo);
        else
            ecf().PafMF_MFD_Espelho(StrToInt(pInicio), StrToInt(pFim), pArquivo);
    });
}

bool TFuncoesPAF::ArqAC1704(const QString &pArquivo, const QString &pInicio, const QString &pFim,
                            const QDate &pDatai, const QDate &pDataf, bool pinterval)
{
    return tenta(
        [&] {
            if (pinterval)
                ecf().PafMF_MFD_Cotepe1704(diaInteiro(pDatai), diaInteiro(pDataf), pArquivo);
            else
                ecf().PafMF_MFD_Cotepe1704(StrToInt(pInicio), StrToInt(pFim), pArquivo);
        },
        [](const QString &m) { ShowMessage(m); });
}

bool TFuncoesPAF::ArquivoMF(const QString &pArquivo)
{
    return tenta([&] { ecf().PafMF_ArqMF_Binario(pArquivo, true); }, [](const QString &m) { ShowMessage(m); });
}

bool TFuncoesPAF::ArquivoMFD(const QString &pArquivo)
{
    return tenta([&] { ecf().PafMF_ArqMFD_Binario(pArquivo, QDateTime(), QDateTime(), true); },
                 [](const QString &m) { ShowMessage(m); });
}

bool TFuncoesPAF::Abre_RelatorioGerencial(int Indice)
{
    return tenta([&] { ecf().AbreRelatorioGerencial(Indice <= 0 ? 0 : Indice); },
                 erro(QStringLiteral("Erro ao comunicar com a impressora!!!")));
}

bool TFuncoesPAF::ImprimeRelatorioGerencial(const QString &pTexto)
{
    return tenta([&] { ecf().LinhaRelatorioGerencial(CodePage::toWindows1252(pTexto + QStringLiteral("\r\n")), 0); },
                 erro(QStringLiteral("Erro ao comunicar com a impressora!!!")));
}

bool TFuncoesPAF::fechaDocumentoECF(const QString &pSigla, int pTipo)
{
    const bool fechado = tenta(
        [&] {
            ecf().FechaRelatorio();
            relogioDoECF(ecf());
        },
        erro(QStringLiteral("Erro ao comunicar com a impressora!!!")));
    if (fechado)
        GravaDadosDocECF(pSigla, pTipo);
    return fechado;
}

bool TFuncoesPAF::FechaRelatorioGerencial(int pTipoDoc)
{
    return fechaDocumentoECF(pTipoDoc == 1 ? QStringLiteral("CM") : QStringLiteral("RG"), pTipoDoc);
}

bool TFuncoesPAF::FechaCupomVinculadoECF()
{
    return fechaDocumentoECF(QStringLiteral("CC"), 0);
}

bool TFuncoesPAF::RelatorioGerencial(int Indice, const QStringList &linhas, int pTipoDoc)
{
    GerencialFuncoesPAF g(*this);
    return RelatoriosGerenciais::imprimeGerencial(g, Indice, linhas, pTipoDoc);
}

bool TFuncoesPAF::AbreCupomNaoFiscalECF(int pTipoRel, const QString &pFormaPag, const QString &pCOO, double pValor)
{
    if (pTipoRel == 0) {
        // The receipt names the means as the settings do ("Cartao"); the printer opens the linked
        // receipt by the index of its payment form.
        TVURiECF &e = ecf();
        QString forma = pFormaPag.trimmed();
        if (!forma.isEmpty() && !e.AchaFPGIndice(forma))
            if (const TVURiECFFormaPagamento *f = e.AchaFPGDescricao(forma))
                forma = f->Indice;
        e.AbreCupomVinculado(pCOO, forma, pValor);
    } else if (pTipoRel == 1)
        ecf().AbreRelatorioGerencial(gIndiceGerencial < 1 ? 0 : gIndiceGerencial);
    return true;
}

bool TFuncoesPAF::ImprimeLinhaDocNaoFiscalECF(int pTipoRel, const QString &pTexto)
{
    return tenta([&] {
        const QByteArray linha = CodePage::toWindows1252(pTexto);
        if (pTipoRel == 0)
            ecf().LinhaCupomVinculado(linha);
        else if (pTipoRel == 1)
            ecf().LinhaRelatorioGerencial(linha, 0);
    });
}

bool TFuncoesPAF::FechaCupomNaoFiscalECF()
{
    return tenta([&] { ecf().FechaRelatorio(); });
}

void TFuncoesPAF::CancelarCupomNaoFiscal()
{
    ecf().CancelaNaoFiscal();
}

bool TFuncoesPAF::GravaDadosDocECF(const QString &pSigla, int pTipo)
{
    return tenta([&] {
        QTime hora = horaDe(gHoraDocECF);
        if (pTipo == 0)
            hora = hora.addSecs(-1);
        else if (pTipo == 1)
            hora = hora.addSecs(-2);
        gHoraDocECF = QDateTime(QDate(1899, 12, 30), hora);
        CapturaContadoresECF(0);
        if (!sCdsControleDoc)
            throw Exception(QStringLiteral("Controle de documentos não disponível"));
        ClientDataSet &ds = *sCdsControleDoc;
        if (!ds.Active())
            ds.Open();
        ds.Append();
        ds.FieldByName(QStringLiteral("SIGLA")).setAsString(pSigla);
        ds.FieldByName(QStringLiteral("DATA")).setAsDateTime(gDataDocECF);
        ds.FieldByName(QStringLiteral("HORA")).setAsDateTime(gHoraDocECF);
        if (!GravaDataSet(ds)) {
            // Nothing of this row stays pending for a later save.
            if (ds.State() == dsInsert || ds.State() == dsEdit)
                ds.Cancel();
            ds.CancelUpdates();
            throw Exception(QStringLiteral("Controle de documentos não gravado"));
        }
    });
}

bool TFuncoesPAF::RetornaIndiceAliquota(DataSet &CdsTotalizador)
{
    // Without the printer there is nothing to tell: rates of its own would reach the fiscal files.
    if (sControleECFAtivo != 0)
        return false;
    TVURiECF &e = ecf();
    e.LerTotaisAliquota();
    TVURiECFAliquotas *aliquotas = e.Aliquotas();
    if (!aliquotas)
        return false;
    for (int i = 0; i < aliquotas->Count(); ++i) {
        const TVURiECFAliquota *a = (*aliquotas)[i];
        CdsTotalizador.Append();
        // The rate's position: an index that carries its kind ("T01" on Epson) gives its digits.
        const QString digitos = RetornaSomenteNumeros(a->Indice);
        CdsTotalizador.FieldByName(QStringLiteral("TOTALIZADOR"))
            .setAsString(PreencheZerosEsquerda(digitos.isEmpty() ? a->Indice : digitos, 2));
        CdsTotalizador.FieldByName(QStringLiteral("ALIQUOTA")).setAsFloat(a->Aliquota);
        CdsTotalizador.Post();
    }
    return true;
}

bool TFuncoesPAF::EmiteGerencialSangria(const QString &pCaixa, const QString &pOperador, const QDate &pData,
                                        double pValor)
{
    GerencialFuncoesPAF g(*this);
    return RelatoriosGerenciais::EmiteGerencialSangria(g, gIndiceGerencial, pCaixa, pOperador, pData, pValor);
}

bool TFuncoesPAF::ImprimirFechamentoCaixa(const QString &Operador, const QString &Caixa, double Valor)
{
    GerencialFuncoesPAF g(*this);
    return RelatoriosGerenciais::ImprimirFechamentoCaixa(g, gIndiceGerencial, Operador, Caixa, Valor);
}

bool TFuncoesPAF::EmiteGerencialVendaPrazo(const QString &pCliente, const QDate &pData, double pValor)
{
    GerencialFuncoesPAF g(*this);
    return RelatoriosGerenciais::EmiteGerencialVendaPrazo(g, gIndiceGerencial, pCliente, pData, pValor);
}

bool TFuncoesPAF::EmiteGerencialVidaLink(const QString &Texto, const QString &pCOO, const QString &pFormaPag,
                                         double pValor)
{
    GerencialFuncoesPAF g(*this);
    return RelatoriosGerenciais::EmiteGerencialVidaLink(g, Texto, pCOO, pFormaPag, pValor);
}

bool TFuncoesPAF::MesasTransferidas()
{
    GerencialFuncoesPAF g(*this);
    return RelatoriosGerenciais::MesasTransferidas(g, gIndiceTransfMesa);
}

bool GerencialFuncoesPAF::AbreCupomVinculado(const QString &pCOO, const QString &pFormaPag, double pValor)
{
    try {
        return m_paf.AbreCupomNaoFiscalECF(0, pFormaPag, pCOO, pValor);
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        // Refused (no such payment in the coupon, no coupon): the caller prints it another way.
        qInfo("Comprovante vinculado recusado pela impressora: %s", e.what());
        return false;
    }
}
