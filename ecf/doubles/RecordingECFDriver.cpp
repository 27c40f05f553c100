/*
 * Stands in for a fiscal-printer driver by logging the calls it receives and answering from
 * prepared replies. An operation first passes registra, which stores name and arguments, runs the
 * AoChamar hook and raises a planned failure. After that, depending on the operation, it returns a
 * reply, calls TVURiECFClass, changes a small simulated state, or does nothing more. The items in
 * fsItensVendidos link AbreCupom, VendeItem, CancelaItemVendido, GetSubtotal and GetNumUltItem.
 * Tables, replies and failures must be set before the call they are to affect; nomes, conta and
 * args read the log back.
 */
#include "ecf/doubles/RecordingECFDriver.h"

#include <cmath>

#include <QFile>

// vez is compared with the total of logged calls of that name, counted from 1 and including those
// made before the failure was planned. After two LeituraX calls, planning vez 3 hits the next one,
// while planning vez 2 has no effect.
void RecordingECFDriver::falhaEm(const QString &nome, int vez, std::function<void()> lanca)
{
    fsFalhas.append({nome, vez, std::move(lanca)});
}

// Runs as the first step of the operations below, so a lanca that throws leaves the rest of the
// operation undone, while the call itself stays in the log.
void RecordingECFDriver::registra(const QString &nome, QVariantList args)
{
    fsChamadas.append({nome, std::move(args)});
    // The call is appended before the hook runs, so the hook can already find it through nomes,
    // conta and args.
    if (AoChamar)
        AoChamar(fsChamadas.back());
    // The count includes the call being logged, which is why the first call of a name matches vez
    // 1. It is taken after the hook, so calls of the same name made by the hook count too.
    const int n = conta(nome);
    // as_const gives the loop read access, so an implicitly shared container is not detached. Two
    // plans for the same name and vez run in the order they were added until one throws. An empty
    // lanca is skipped, since calling an empty std::function throws std::bad_function_call.
    for (const Falha &f : std::as_const(fsFalhas))
        if (f.nome == nome && f.vez == n && f.lanca)
            f.lanca();
}

// The reply stored under the operation's name serves as the file content. Without a reply the path
// is not touched, and a file already there keeps its content.
void RecordingECFDriver::escreveArquivo(const QString &nome, const QByteArray &arquivo)
{
    if (!temResposta(nome))
        return;
    // The path arrives as bytes in the local 8-bit encoding, while QFile takes a QString.
    QFile f(QString::fromLocal8Bit(arquivo));
    // Truncate drops earlier content, so the file ends up holding just the reply. If the file
    // cannot be opened, the method returns normally with nothing written.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(resposta(nome).toByteArray());
}

// Names come out in call order with repeats kept, so a whole sequence can be compared with one
// list, such as AbreCupom, VendeItem, VendeItem, FechaCupom.
QStringList RecordingECFDriver::nomes() const
{
    QStringList r;
    for (const Chamada &c : fsChamadas)
        r << c.nome;
    return r;
}

// Overloads that log the same name are counted together, as with the two MudaHorarioVerao and the
// two AchaICMSAliquota. A name that was not called gives 0.
int RecordingECFDriver::conta(const QString &nome) const
{
    int n = 0;
    for (const Chamada &c : fsChamadas)
        n += c.nome == nome;
    return n;
}

QVariantList RecordingECFDriver::args(const QString &nome, int vez) const
{
    // The increment sits behind the name comparison, so other operations do not advance n. In
    // AbreCupom, VendeItem, PulaLinhas, VendeItem, asking for vez 2 of VendeItem picks the fourth
    // call.
    int n = 0;
    for (const Chamada &c : fsChamadas)
        if (c.nome == nome && ++n == vez)
            return c.args;
    // Reached when vez is zero, negative or beyond the number of calls. The empty list looks the
    // same as that of a logged call without arguments; conta tells the two apart.
    return {};
}

// Creates the table on first use. Its mere existence, even with no rows, makes CarregaAliquotas
// skip the base load, so call this when the test means to supply the table itself.
TVURiECFAliquotas &RecordingECFDriver::tabelaAliquotas()
{
    if (!fpAliquotas)
        fpAliquotas = std::make_unique<TVURiECFAliquotas>();
    // The driver keeps ownership; the reference holds as long as fpAliquotas is not reset or
    // replaced.
    return *fpAliquotas;
}

// Once this has run, CarregaFormasPagamento no longer reaches the base loader. Rows go in with
// New() or Add(), and the list then owns them.
TVURiECFFormasPagamento &RecordingECFDriver::tabelaFormasPagamento()
{
    if (!fpFormasPagamento)
        fpFormasPagamento = std::make_unique<TVURiECFFormasPagamento>();
    return *fpFormasPagamento;
}

// Using this accessor just to read Count() already creates the table, and with it
// CarregaComprovantesNaoFiscais switches to the supplied rows.
TVURiECFComprovantesNaoFiscais &RecordingECFDriver::tabelaComprovantesNaoFiscais()
{
    if (!fpComprovantesNaoFiscais)
        fpComprovantesNaoFiscais = std::make_unique<TVURiECFComprovantesNaoFiscais>();
    return *fpComprovantesNaoFiscais;
}

// The list type uses the plain TVURiObjectList::Add, which numbers nothing, so the caller fills in
// Indice for the rows it adds.
TVURiECFRelatoriosGerenciais &RecordingECFDriver::tabelaRelatoriosGerenciais()
{
    if (!fpRelatoriosGerenciais)
        fpRelatoriosGerenciais = std::make_unique<TVURiECFRelatoriosGerenciais>();
    return *fpRelatoriosGerenciais;
}

// --- the 177 operations ------------------------------------------------------------------------

QString RecordingECFDriver::GetModeloStr()
{
    // The Get methods follow this pattern: log the call, return the prepared reply if there is
    // one, otherwise ask the base class. GetSubtotal and GetNumUltItem differ in the last step.
    registra(QStringLiteral("GetModeloStr"), {});
    if (temResposta(QStringLiteral("GetModeloStr")))
        return resposta(QStringLiteral("GetModeloStr")).toString();
    // The qualified name runs the base version directly; an unqualified call would enter this
    // override again and recurse without end.
    return TVURiECFClass::GetModeloStr();
}

QDateTime RecordingECFDriver::GetDataHora()
{
    registra(QStringLiteral("GetDataHora"), {});
    // The reply may be a QDateTime or an ISO 8601 text. A value that cannot be converted gives an
    // invalid QDateTime and raises no error.
    if (temResposta(QStringLiteral("GetDataHora")))
        return resposta(QStringLiteral("GetDataHora")).toDateTime();
    return TVURiECFClass::GetDataHora();
}

QString RecordingECFDriver::GetNumCupom()
{
    registra(QStringLiteral("GetNumCupom"), {});
    // Give counters as text when leading zeros matter: a reply of "000123" comes back as written,
    // while the number 123 comes back as "123".
    if (temResposta(QStringLiteral("GetNumCupom")))
        return resposta(QStringLiteral("GetNumCupom")).toString();
    return TVURiECFClass::GetNumCupom();
}

QString RecordingECFDriver::GetNumECF()
{
    // The literal must be identical in registra, temResposta and resposta. A difference would look
    // for the reply under another name than the one found in the log.
    registra(QStringLiteral("GetNumECF"), {});
    if (temResposta(QStringLiteral("GetNumECF")))
        return resposta(QStringLiteral("GetNumECF")).toString();
    return TVURiECFClass::GetNumECF();
}

QString RecordingECFDriver::GetNumLoja()
{
    registra(QStringLiteral("GetNumLoja"), {});
    if (temResposta(QStringLiteral("GetNumLoja")))
        return resposta(QStringLiteral("GetNumLoja")).toString();
    return TVURiECFClass::GetNumLoja();
}

// Has a name of its own apart from GetNumSerieMFD, so a test that needs both serial numbers
// prepares two replies.
QString RecordingECFDriver::GetNumSerie()
{
    registra(QStringLiteral("GetNumSerie"), {});
    if (temResposta(QStringLiteral("GetNumSerie")))
        return resposta(QStringLiteral("GetNumSerie")).toString();
    return TVURiECFClass::GetNumSerie();
}

QString RecordingECFDriver::GetNumSerieMFD()
{
    registra(QStringLiteral("GetNumSerieMFD"), {});
    if (temResposta(QStringLiteral("GetNumSerieMFD")))
        return resposta(QStringLiteral("GetNumSerieMFD")).toString();
    return TVURiECFClass::GetNumSerieMFD();
}

QString RecordingECFDriver::GetNumVersao()
{
    registra(QStringLiteral("GetNumVersao"), {});
    if (temResposta(QStringLiteral("GetNumVersao")))
        return resposta(QStringLiteral("GetNumVersao")).toString();
    return TVURiECFClass::GetNumVersao();
}

// The one amount getter whose fallback is computed here: it adds up the items sold since AbreCupom
// instead of asking the base.
double RecordingECFDriver::GetSubtotal()
{
    registra(QStringLiteral("GetSubtotal"), {});
    if (temResposta(QStringLiteral("GetSubtotal")))
        return resposta(QStringLiteral("GetSubtotal")).toDouble();
    // Cancelled items are skipped. Items of 10.00, a cancelled 5.50 and 2.25 give 12.25, and an
    // empty list gives 0.
    double t = 0;
    for (const ItemVendido &i : fsItensVendidos)
        if (!i.cancelado)
            t += i.valor;
    // Rounding to cents removes the residue of adding doubles: 0.1 + 0.2 is stored slightly above
    // 0.3 and comes back as 0.3.
    return std::round(t * 100) / 100;
}

// Amounts logged by EfetuaPagamento are not added up here. A test that needs a certain paid total
// sets it as a reply.
double RecordingECFDriver::GetTotalPago()
{
    registra(QStringLiteral("GetTotalPago"), {});
    if (temResposta(QStringLiteral("GetTotalPago")))
        return resposta(QStringLiteral("GetTotalPago")).toDouble();
    return TVURiECFClass::GetTotalPago();
}

QString RecordingECFDriver::GetNumReducoesZRestantes()
{
    registra(QStringLiteral("GetNumReducoesZRestantes"), {});
    if (temResposta(QStringLiteral("GetNumReducoesZRestantes")))
        return resposta(QStringLiteral("GetNumReducoesZRestantes")).toString();
    return TVURiECFClass::GetNumReducoesZRestantes();
}

QString RecordingECFDriver::GetCNPJ()
{
    registra(QStringLiteral("GetCNPJ"), {});
    if (temResposta(QStringLiteral("GetCNPJ")))
        return resposta(QStringLiteral("GetCNPJ")).toString();
    return TVURiECFClass::GetCNPJ();
}

QString RecordingECFDriver::GetIE()
{
    registra(QStringLiteral("GetIE"), {});
    if (temResposta(QStringLiteral("GetIE")))
        return resposta(QStringLiteral("GetIE")).toString();
    return TVURiECFClass::GetIE();
}

QString RecordingECFDriver::GetIM()
{
    registra(QStringLiteral("GetIM"), {});
    if (temResposta(QStringLiteral("GetIM")))
        return resposta(QStringLiteral("GetIM")).toString();
    return TVURiECFClass::GetIM();
}

QByteArray RecordingECFDriver::GetCliche()
{
    registra(QStringLiteral("GetCliche"), {});
    // The result is raw bytes. A reply given as a QString is turned into UTF-8 by toByteArray, so
    // pass a QByteArray when the bytes of another code page matter.
    if (temResposta(QStringLiteral("GetCliche")))
        return resposta(QStringLiteral("GetCliche")).toByteArray();
    return TVURiECFClass::GetCliche();
}

QString RecordingECFDriver::GetUsuarioAtual()
{
    registra(QStringLiteral("GetUsuarioAtual"), {});
    if (temResposta(QStringLiteral("GetUsuarioAtual")))
        return resposta(QStringLiteral("GetUsuarioAtual")).toString();
    return TVURiECFClass::GetUsuarioAtual();
}

QDateTime RecordingECFDriver::GetDataHoraSB()
{
    registra(QStringLiteral("GetDataHoraSB"), {});
    if (temResposta(QStringLiteral("GetDataHoraSB")))
        return resposta(QStringLiteral("GetDataHoraSB")).toDateTime();
    return TVURiECFClass::GetDataHoraSB();
}

QString RecordingECFDriver::GetSubModeloECF()
{
    registra(QStringLiteral("GetSubModeloECF"), {});
    if (temResposta(QStringLiteral("GetSubModeloECF")))
        return resposta(QStringLiteral("GetSubModeloECF")).toString();
    return TVURiECFClass::GetSubModeloECF();
}

QString RecordingECFDriver::GetPAF()
{
    registra(QStringLiteral("GetPAF"), {});
    if (temResposta(QStringLiteral("GetPAF")))
        return resposta(QStringLiteral("GetPAF")).toString();
    return TVURiECFClass::GetPAF();
}

QDateTime RecordingECFDriver::GetDataMovimento()
{
    registra(QStringLiteral("GetDataMovimento"), {});
    // A reply holding a QDate works too: toDateTime turns it into the start of that day.
    if (temResposta(QStringLiteral("GetDataMovimento")))
        return resposta(QStringLiteral("GetDataMovimento")).toDateTime();
    return TVURiECFClass::GetDataMovimento();
}

// Not linked to ReducaoZ, which logs its DataHora and keeps nothing. The date changes here through
// a reply or through the base.
QDateTime RecordingECFDriver::GetDataHoraUltimaReducaoZ()
{
    registra(QStringLiteral("GetDataHoraUltimaReducaoZ"), {});
    if (temResposta(QStringLiteral("GetDataHoraUltimaReducaoZ")))
        return resposta(QStringLiteral("GetDataHoraUltimaReducaoZ")).toDateTime();
    return TVURiECFClass::GetDataHoraUltimaReducaoZ();
}

// Sales made through VendeItem do not raise this total; it is whatever the reply or the base
// gives.
double RecordingECFDriver::GetGrandeTotal()
{
    registra(QStringLiteral("GetGrandeTotal"), {});
    if (temResposta(QStringLiteral("GetGrandeTotal")))
        return resposta(QStringLiteral("GetGrandeTotal")).toDouble();
    return TVURiECFClass::GetGrandeTotal();
}

QString RecordingECFDriver::GetNumCRO()
{
    registra(QStringLiteral("GetNumCRO"), {});
    if (temResposta(QStringLiteral("GetNumCRO")))
        return resposta(QStringLiteral("GetNumCRO")).toString();
    return TVURiECFClass::GetNumCRO();
}

QString RecordingECFDriver::GetNumCCF()
{
    registra(QStringLiteral("GetNumCCF"), {});
    if (temResposta(QStringLiteral("GetNumCCF")))
        return resposta(QStringLiteral("GetNumCCF")).toString();
    return TVURiECFClass::GetNumCCF();
}

// Operations that open documents, such as AbreNaoFiscal, do not advance the counters read here and
// in the getters below. The numbers come from replies or from the base.
QString RecordingECFDriver::GetNumGNF()
{
    registra(QStringLiteral("GetNumGNF"), {});
    if (temResposta(QStringLiteral("GetNumGNF")))
        return resposta(QStringLiteral("GetNumGNF")).toString();
    return TVURiECFClass::GetNumGNF();
}

QString RecordingECFDriver::GetNumGRG()
{
    registra(QStringLiteral("GetNumGRG"), {});
    if (temResposta(QStringLiteral("GetNumGRG")))
        return resposta(QStringLiteral("GetNumGRG")).toString();
    return TVURiECFClass::GetNumGRG();
}

QString RecordingECFDriver::GetNumCDC()
{
    registra(QStringLiteral("GetNumCDC"), {});
    if (temResposta(QStringLiteral("GetNumCDC")))
        return resposta(QStringLiteral("GetNumCDC")).toString();
    return TVURiECFClass::GetNumCDC();
}

QString RecordingECFDriver::GetNumCFC()
{
    registra(QStringLiteral("GetNumCFC"), {});
    if (temResposta(QStringLiteral("GetNumCFC")))
        return resposta(QStringLiteral("GetNumCFC")).toString();
    return TVURiECFClass::GetNumCFC();
}

QString RecordingECFDriver::GetNumGNFC()
{
    registra(QStringLiteral("GetNumGNFC"), {});
    if (temResposta(QStringLiteral("GetNumGNFC")))
        return resposta(QStringLiteral("GetNumGNFC")).toString();
    return TVURiECFClass::GetNumGNFC();
}

// A call to ReducaoZ leaves this answer alone. A test that expects the count to move sets a new
// reply between the two readings.
QString RecordingECFDriver::GetNumCRZ()
{
    registra(QStringLiteral("GetNumCRZ"), {});
    if (temResposta(QStringLiteral("GetNumCRZ")))
        return resposta(QStringLiteral("GetNumCRZ")).toString();
    return TVURiECFClass::GetNumCRZ();
}

QString RecordingECFDriver::GetNumCFD()
{
    registra(QStringLiteral("GetNumCFD"), {});
    if (temResposta(QStringLiteral("GetNumCFD")))
        return resposta(QStringLiteral("GetNumCFD")).toString();
    return TVURiECFClass::GetNumCFD();
}

QString RecordingECFDriver::GetNumNCN()
{
    registra(QStringLiteral("GetNumNCN"), {});
    if (temResposta(QStringLiteral("GetNumNCN")))
        return resposta(QStringLiteral("GetNumNCN")).toString();
    return TVURiECFClass::GetNumNCN();
}

QString RecordingECFDriver::GetNumCCDC()
{
    registra(QStringLiteral("GetNumCCDC"), {});
    if (temResposta(QStringLiteral("GetNumCCDC")))
        return resposta(QStringLiteral("GetNumCCDC")).toString();
    return TVURiECFClass::GetNumCCDC();
}

// Makes no use of fsItensVendidos, so it can differ from GetSubtotal for the same coupon.
double RecordingECFDriver::GetVendaBruta()
{
    registra(QStringLiteral("GetVendaBruta"), {});
    if (temResposta(QStringLiteral("GetVendaBruta")))
        return resposta(QStringLiteral("GetVendaBruta")).toDouble();
    return TVURiECFClass::GetVendaBruta();
}

double RecordingECFDriver::GetTotalTroco()
{
    registra(QStringLiteral("GetTotalTroco"), {});
    if (temResposta(QStringLiteral("GetTotalTroco")))
        return resposta(QStringLiteral("GetTotalTroco")).toDouble();
    return TVURiECFClass::GetTotalTroco();
}

double RecordingECFDriver::GetTotalAcrescimos()
{
    registra(QStringLiteral("GetTotalAcrescimos"), {});
    if (temResposta(QStringLiteral("GetTotalAcrescimos")))
        return resposta(QStringLiteral("GetTotalAcrescimos")).toDouble();
    return TVURiECFClass::GetTotalAcrescimos();
}

// Items marked by CancelaItemVendido drop out of GetSubtotal but are not summed here, so a test
// for cancelled amounts prepares this figure itself.
double RecordingECFDriver::GetTotalCancelamentos()
{
    registra(QStringLiteral("GetTotalCancelamentos"), {});
    if (temResposta(QStringLiteral("GetTotalCancelamentos")))
        return resposta(QStringLiteral("GetTotalCancelamentos")).toDouble();
    return TVURiECFClass::GetTotalCancelamentos();
}

double RecordingECFDriver::GetTotalCancelamentosEmAberto()
{
    registra(QStringLiteral("GetTotalCancelamentosEmAberto"), {});
    if (temResposta(QStringLiteral("GetTotalCancelamentosEmAberto")))
        return resposta(QStringLiteral("GetTotalCancelamentosEmAberto")).toDouble();
    return TVURiECFClass::GetTotalCancelamentosEmAberto();
}

double RecordingECFDriver::GetTotalDescontos()
{
    registra(QStringLiteral("GetTotalDescontos"), {});
    if (temResposta(QStringLiteral("GetTotalDescontos")))
        return resposta(QStringLiteral("GetTotalDescontos")).toDouble();
    return TVURiECFClass::GetTotalDescontos();
}

double RecordingECFDriver::GetTotalSubstituicaoTributaria()
{
    registra(QStringLiteral("GetTotalSubstituicaoTributaria"), {});
    if (temResposta(QStringLiteral("GetTotalSubstituicaoTributaria")))
        return resposta(QStringLiteral("GetTotalSubstituicaoTributaria")).toDouble();
    return TVURiECFClass::GetTotalSubstituicaoTributaria();
}

double RecordingECFDriver::GetTotalNaoTributado()
{
    registra(QStringLiteral("GetTotalNaoTributado"), {});
    if (temResposta(QStringLiteral("GetTotalNaoTributado")))
        return resposta(QStringLiteral("GetTotalNaoTributado")).toDouble();
    return TVURiECFClass::GetTotalNaoTributado();
}

double RecordingECFDriver::GetTotalIsencao()
{
    registra(QStringLiteral("GetTotalIsencao"), {});
    if (temResposta(QStringLiteral("GetTotalIsencao")))
        return resposta(QStringLiteral("GetTotalIsencao")).toDouble();
    return TVURiECFClass::GetTotalIsencao();
}

double RecordingECFDriver::GetTotalNaoFiscal()
{
    registra(QStringLiteral("GetTotalNaoFiscal"), {});
    if (temResposta(QStringLiteral("GetTotalNaoFiscal")))
        return resposta(QStringLiteral("GetTotalNaoFiscal")).toDouble();
    return TVURiECFClass::GetTotalNaoFiscal();
}

// The ISSQN totals are looked up under their own names; a reply prepared for GetTotalAcrescimos
// does not answer this call. The OPNF totals further down are kept apart in the same way.
double RecordingECFDriver::GetTotalAcrescimosISSQN()
{
    registra(QStringLiteral("GetTotalAcrescimosISSQN"), {});
    if (temResposta(QStringLiteral("GetTotalAcrescimosISSQN")))
        return resposta(QStringLiteral("GetTotalAcrescimosISSQN")).toDouble();
    return TVURiECFClass::GetTotalAcrescimosISSQN();
}

double RecordingECFDriver::GetTotalCancelamentosISSQN()
{
    registra(QStringLiteral("GetTotalCancelamentosISSQN"), {});
    if (temResposta(QStringLiteral("GetTotalCancelamentosISSQN")))
        return resposta(QStringLiteral("GetTotalCancelamentosISSQN")).toDouble();
    return TVURiECFClass::GetTotalCancelamentosISSQN();
}

double RecordingECFDriver::GetTotalDescontosISSQN()
{
    registra(QStringLiteral("GetTotalDescontosISSQN"), {});
    if (temResposta(QStringLiteral("GetTotalDescontosISSQN")))
        return resposta(QStringLiteral("GetTotalDescontosISSQN")).toDouble();
    return TVURiECFClass::GetTotalDescontosISSQN();
}

double RecordingECFDriver::GetTotalIsencaoISSQN()
{
    registra(QStringLiteral("GetTotalIsencaoISSQN"), {});
    if (temResposta(QStringLiteral("GetTotalIsencaoISSQN")))
        return resposta(QStringLiteral("GetTotalIsencaoISSQN")).toDouble();
    return TVURiECFClass::GetTotalIsencaoISSQN();
}

double RecordingECFDriver::GetTotalNaoTributadoISSQN()
{
    registra(QStringLiteral("GetTotalNaoTributadoISSQN"), {});
    if (temResposta(QStringLiteral("GetTotalNaoTributadoISSQN")))
        return resposta(QStringLiteral("GetTotalNaoTributadoISSQN")).toDouble();
    return TVURiECFClass::GetTotalNaoTributadoISSQN();
}

double RecordingECFDriver::GetTotalSubstituicaoTributariaISSQN()
{
    registra(QStringLiteral("GetTotalSubstituicaoTributariaISSQN"), {});
    if (temResposta(QStringLiteral("GetTotalSubstituicaoTributariaISSQN")))
        return resposta(QStringLiteral("GetTotalSubstituicaoTributariaISSQN")).toDouble();
    return TVURiECFClass::GetTotalSubstituicaoTributariaISSQN();
}

double RecordingECFDriver::GetTotalAcrescimosOPNF()
{
    registra(QStringLiteral("GetTotalAcrescimosOPNF"), {});
    if (temResposta(QStringLiteral("GetTotalAcrescimosOPNF")))
        return resposta(QStringLiteral("GetTotalAcrescimosOPNF")).toDouble();
    return TVURiECFClass::GetTotalAcrescimosOPNF();
}

double RecordingECFDriver::GetTotalCancelamentosOPNF()
{
    registra(QStringLiteral("GetTotalCancelamentosOPNF"), {});
    if (temResposta(QStringLiteral("GetTotalCancelamentosOPNF")))
        return resposta(QStringLiteral("GetTotalCancelamentosOPNF")).toDouble();
    return TVURiECFClass::GetTotalCancelamentosOPNF();
}

double RecordingECFDriver::GetTotalDescontosOPNF()
{
    registra(QStringLiteral("GetTotalDescontosOPNF"), {});
    if (temResposta(QStringLiteral("GetTotalDescontosOPNF")))
        return resposta(QStringLiteral("GetTotalDescontosOPNF")).toDouble();
    return TVURiECFClass::GetTotalDescontosOPNF();
}

QString RecordingECFDriver::GetNumCOOInicial()
{
    registra(QStringLiteral("GetNumCOOInicial"), {});
    if (temResposta(QStringLiteral("GetNumCOOInicial")))
        return resposta(QStringLiteral("GetNumCOOInicial")).toString();
    return TVURiECFClass::GetNumCOOInicial();
}

int RecordingECFDriver::GetNumUltItem()
{
    registra(QStringLiteral("GetNumUltItem"), {});
    if (temResposta(QStringLiteral("GetNumUltItem")))
        return resposta(QStringLiteral("GetNumUltItem")).toInt();
    // Cancelled items still count, because CancelaItemVendido marks them without removing them.
    // After three sales and a cancelled second item the answer stays 3, and the next sale is item
    // 4.
    return int(fsItensVendidos.size());
}

QString RecordingECFDriver::GetDadosUltimaReducaoZ()
{
    registra(QStringLiteral("GetDadosUltimaReducaoZ"), {});
    // Prepare a report of several lines as one string with its line breaks; toString passes it
    // through unchanged.
    if (temResposta(QStringLiteral("GetDadosUltimaReducaoZ")))
        return resposta(QStringLiteral("GetDadosUltimaReducaoZ")).toString();
    return TVURiECFClass::GetDadosUltimaReducaoZ();
}

QString RecordingECFDriver::GetDadosReducaoZ()
{
    registra(QStringLiteral("GetDadosReducaoZ"), {});
    if (temResposta(QStringLiteral("GetDadosReducaoZ")))
        return resposta(QStringLiteral("GetDadosReducaoZ")).toString();
    return TVURiECFClass::GetDadosReducaoZ();
}

TVURiECFEstado RecordingECFDriver::GetEstado()
{
    registra(QStringLiteral("GetEstado"), {});
    // The reply is the numeric value of the state: 3 selects estVenda, the same position
    // EstadoECFNome uses. It is returned ahead of the base, whatever fpEstado holds after Ativar
    // or Desativar, and the cast does not check its range.
    if (temResposta(QStringLiteral("GetEstado")))
        return TVURiECFEstado(resposta(QStringLiteral("GetEstado")).toInt());
    return TVURiECFClass::GetEstado();
}

bool RecordingECFDriver::GetGavetaAberta()
{
    registra(QStringLiteral("GetGavetaAberta"), {});
    // toBool reads an empty text, "0" and "false" as false and other texts as true, so a reply of
    // "nao" would count as true. A bool or a number avoids the question.
    if (temResposta(QStringLiteral("GetGavetaAberta")))
        return resposta(QStringLiteral("GetGavetaAberta")).toBool();
    return TVURiECFClass::GetGavetaAberta();
}

bool RecordingECFDriver::GetPoucoPapel()
{
    registra(QStringLiteral("GetPoucoPapel"), {});
    if (temResposta(QStringLiteral("GetPoucoPapel")))
        return resposta(QStringLiteral("GetPoucoPapel")).toBool();
    return TVURiECFClass::GetPoucoPapel();
}

// MudaHorarioVerao logs the request but keeps no flag, so this answer does not follow it.
bool RecordingECFDriver::GetHorarioVerao()
{
    registra(QStringLiteral("GetHorarioVerao"), {});
    if (temResposta(QStringLiteral("GetHorarioVerao")))
        return resposta(QStringLiteral("GetHorarioVerao")).toBool();
    return TVURiECFClass::GetHorarioVerao();
}

// Not fed by MudaArredondamento. VendeItem does not consult this answer either and rounds its item
// values in the same way whatever is prepared here.
bool RecordingECFDriver::GetArredonda()
{
    registra(QStringLiteral("GetArredonda"), {});
    if (temResposta(QStringLiteral("GetArredonda")))
        return resposta(QStringLiteral("GetArredonda")).toBool();
    return TVURiECFClass::GetArredonda();
}

// ImprimeCheque and CancelaImpressaoCheque do not influence this; a test that plays a cheque being
// inserted changes the reply itself.
bool RecordingECFDriver::GetChequePronto()
{
    registra(QStringLiteral("GetChequePronto"), {});
    if (temResposta(QStringLiteral("GetChequePronto")))
        return resposta(QStringLiteral("GetChequePronto")).toBool();
    return TVURiECFClass::GetChequePronto();
}

bool RecordingECFDriver::GetParamDescontoISSQN()
{
    registra(QStringLiteral("GetParamDescontoISSQN"), {});
    if (temResposta(QStringLiteral("GetParamDescontoISSQN")))
        return resposta(QStringLiteral("GetParamDescontoISSQN")).toBool();
    return TVURiECFClass::GetParamDescontoISSQN();
}

TVURiECFTipoDocumento RecordingECFDriver::GetTipoUltimoDocumento()
{
    registra(QStringLiteral("GetTipoUltimoDocumento"), {});
    // Prepared as a number, since the value passes through toInt. A text that is not a number
    // becomes 0 and so selects the member of value 0.
    if (temResposta(QStringLiteral("GetTipoUltimoDocumento")))
        return TVURiECFTipoDocumento(resposta(QStringLiteral("GetTipoUltimoDocumento")).toInt());
    return TVURiECFClass::GetTipoUltimoDocumento();
}

// A setter has nothing to answer, so it logs the value as given and passes it to the base. A
// planned failure stops it before the base is reached.
void RecordingECFDriver::SetDecimaisPreco(int value)
{
    registra(QStringLiteral("SetDecimaisPreco"), {QVariant::fromValue(value)});
    TVURiECFClass::SetDecimaisPreco(value);
}

// The simulated sum in VendeItem uses neither this setting nor that of SetDecimaisPreco; it rounds
// to two places regardless.
void RecordingECFDriver::SetDecimaisQtd(int value)
{
    registra(QStringLiteral("SetDecimaisQtd"), {QVariant::fromValue(value)});
    TVURiECFClass::SetDecimaisQtd(value);
}

// A prepared reply takes the place of the whole exchange, so the base sending code does not run.
// Without one the command goes to the base.
QByteArray RecordingECFDriver::EnviaComando_ECF(const QByteArray& cmd)
{
    // The command is logged byte for byte as it reaches this method, before the base sees it.
    registra(QStringLiteral("EnviaComando_ECF"), {QVariant::fromValue(cmd)});
    if (temResposta(QStringLiteral("EnviaComando_ECF")))
        return resposta(QStringLiteral("EnviaComando_ECF")).toByteArray();
    return TVURiECFClass::EnviaComando_ECF(cmd);
}

// No reply is looked up here: after logging, the waiting is left to the base.
void RecordingECFDriver::AguardaRespostaECF()
{
    registra(QStringLiteral("AguardaRespostaECF"), {});
    TVURiECFClass::AguardaRespostaECF();
}

// A reply of false plays a refused write and true an accepted one, in both cases without entering
// the base.
bool RecordingECFDriver::EscreveComandoPorta(const QByteArray& cmd)
{
    registra(QStringLiteral("EscreveComandoPorta"), {QVariant::fromValue(cmd)});
    if (temResposta(QStringLiteral("EscreveComandoPorta")))
        return resposta(QStringLiteral("EscreveComandoPorta")).toBool();
    return TVURiECFClass::EscreveComandoPorta(cmd);
}

// Both parameters are references. The log keeps copies of their values on entry, and a prepared
// reply returns without changing either one; the base receives the originals and may write to
// them.
bool RecordingECFDriver::VerificaFimLeitura(QByteArray& Retorno, QDateTime& TempoLimite)
{
    registra(QStringLiteral("VerificaFimLeitura"), {QVariant::fromValue(Retorno), QVariant::fromValue(TempoLimite)});
    if (temResposta(QStringLiteral("VerificaFimLeitura")))
        return resposta(QStringLiteral("VerificaFimLeitura")).toBool();
    return TVURiECFClass::VerificaFimLeitura(Retorno, TempoLimite);
}

// With a prepared reply TempoLimite keeps the value the caller passed; otherwise the base gets the
// reference.
bool RecordingECFDriver::VerificaFimImpressao(QDateTime& TempoLimite)
{
    registra(QStringLiteral("VerificaFimImpressao"), {QVariant::fromValue(TempoLimite)});
    if (temResposta(QStringLiteral("VerificaFimImpressao")))
        return resposta(QStringLiteral("VerificaFimImpressao")).toBool();
    return TVURiECFClass::VerificaFimImpressao(TempoLimite);
}

// There is no return value to prepare, so a test steers the outcome with a planned failure or
// leaves it to the base.
void RecordingECFDriver::VerificaEmLinha(int lTimeOut)
{
    registra(QStringLiteral("VerificaEmLinha"), {QVariant::fromValue(lTimeOut)});
    TVURiECFClass::VerificaEmLinha(lTimeOut);
}

// Logged first, then run by the base. Overrides of this class that the base calls on the way
// appear after this entry in nomes.
void RecordingECFDriver::ImprimeViasRelatorioGerencial(const QStringList& Relatorio, int Vias, int Indice)
{
    // The QStringList becomes one argument, not one per line: args returns three values here, at
    // positions 0 to 2.
    registra(QStringLiteral("ImprimeViasRelatorioGerencial"), {QVariant::fromValue(Relatorio), QVariant::fromValue(Vias), QVariant::fromValue(Indice)});
    TVURiECFClass::ImprimeViasRelatorioGerencial(Relatorio, Vias, Indice);
}

// Read the logged report back with toStringList on the first argument; Vias follows as the second.
void RecordingECFDriver::ImprimeViasCupomVinculado(const QStringList& Relatorio, int Vias)
{
    registra(QStringLiteral("ImprimeViasCupomVinculado"), {QVariant::fromValue(Relatorio), QVariant::fromValue(Vias)});
    TVURiECFClass::ImprimeViasCupomVinculado(Relatorio, Vias);
}

// With UsaPorta set, activation goes through the base. Otherwise the two fields are set directly
// and the base activation code does not run.
void RecordingECFDriver::Ativar()
{
    registra(QStringLiteral("Ativar"), {});
    if (UsaPorta)
        TVURiECFClass::Ativar();
    else {
        // Desativar undoes this pair. A failure planned for Ativar is raised before this point, so
        // the driver keeps its former state.
        fpAtivo = true;
        fpEstado = TVURiECFEstado::estDesconhecido;
    }
}

// UsaPorta is read again here, so it should keep the same value from Ativar to Desativar;
// otherwise one of them would go through the base and the other would not.
void RecordingECFDriver::Desativar()
{
    registra(QStringLiteral("Desativar"), {});
    if (UsaPorta)
        TVURiECFClass::Desativar();
    else {
        fpAtivo = false;
        fpEstado = TVURiECFEstado::estNaoInicializada;
    }
}

void RecordingECFDriver::CarregaAliquotas()
{
    // Logged even when a supplied table makes the load unnecessary, so conta still shows how often
    // a load was requested.
    registra(QStringLiteral("CarregaAliquotas"), {});
    // The table the test gave stands for what the printer holds.
    if (!fpAliquotas)
        TVURiECFClass::CarregaAliquotas();
}

// Stops at the log: Total in the rows keeps what the test entered, so the totals must be in the
// table beforehand.
void RecordingECFDriver::LerTotaisAliquota()
{
    registra(QStringLiteral("LerTotaisAliquota"), {});
}

TVURiECFAliquota* RecordingECFDriver::AchaICMSAliquota(double Aliquota, QChar Tipo)
{
    // The QChar is stored as a one-character QString, so the logged type can be compared with a
    // text such as "T".
    registra(QStringLiteral("AchaICMSAliquota"), {QVariant::fromValue(Aliquota), QVariant(QString(Tipo))});
    return TVURiECFClass::AchaICMSAliquota(Aliquota, Tipo);
}

// The base receives AliquotaICMS by reference, while the log holds the text as the caller gave it.
// Both overloads share a name, and the number of arguments tells them apart: one here, two above.
TVURiECFAliquota* RecordingECFDriver::AchaICMSAliquota(QString& AliquotaICMS)
{
    registra(QStringLiteral("AchaICMSAliquota"), {QVariant::fromValue(AliquotaICMS)});
    return TVURiECFClass::AchaICMSAliquota(AliquotaICMS);
}

// The search methods look up no reply. They return a pointer to a table row, and that comes from
// the base.
TVURiECFAliquota* RecordingECFDriver::AchaICMSIndice(const QString& Indice)
{
    registra(QStringLiteral("AchaICMSIndice"), {QVariant::fromValue(Indice)});
    return TVURiECFClass::AchaICMSIndice(Indice);
}

// Adds no row to fpAliquotas. A test that expects to find the new entry afterwards puts the row in
// through tabelaAliquotas.
void RecordingECFDriver::ProgramaAliquota(double Aliquota, QChar Tipo, const QString& Posicao)
{
    registra(QStringLiteral("ProgramaAliquota"), {QVariant::fromValue(Aliquota), QVariant(QString(Tipo)), QVariant::fromValue(Posicao)});
}

void RecordingECFDriver::CarregaTotalizadoresNaoTributados()
{
    // A failure planned for this name strikes before the table is looked at, so it works with a
    // supplied table as well as without one.
    registra(QStringLiteral("CarregaTotalizadoresNaoTributados"), {});
    // The table the test gave stands for what the printer holds.
    if (!fpTotalizadoresNaoTributados)
        TVURiECFClass::CarregaTotalizadoresNaoTributados();
}

// Goes on to the base after logging, in contrast to the total readers for rates, payment forms,
// reports and receipts, which stop at the log.
void RecordingECFDriver::LerTotaisTotalizadoresNaoTributados()
{
    registra(QStringLiteral("LerTotaisTotalizadoresNaoTributados"), {});
    TVURiECFClass::LerTotaisTotalizadoresNaoTributados();
}

TVURiECFTotalizadorNaoTributado* RecordingECFDriver::AchaTotalizadorNaoTributadoIndice(const QString& Indice)
{
    registra(QStringLiteral("AchaTotalizadorNaoTributadoIndice"), {QVariant::fromValue(Indice)});
    return TVURiECFClass::AchaTotalizadorNaoTributadoIndice(Indice);
}

void RecordingECFDriver::CarregaFormasPagamento()
{
    // Repeated calls keep the supplied rows and their totals, since neither the table nor its
    // items are touched here.
    registra(QStringLiteral("CarregaFormasPagamento"), {});
    // The table the test gave stands for what the printer holds.
    if (!fpFormasPagamento)
        TVURiECFClass::CarregaFormasPagamento();
}

// Leaves Total of the payment forms as it is; payments logged by EfetuaPagamento do not flow into
// it.
void RecordingECFDriver::LerTotaisFormaPagamento()
{
    registra(QStringLiteral("LerTotaisFormaPagamento"), {});
}

TVURiECFFormaPagamento* RecordingECFDriver::AchaFPGDescricao(const QString& Descricao, bool BuscaExata, bool IgnorarCase, bool IgnorarAcentos)
{
    // The flags are logged in parameter order, so args holds BuscaExata at position 1, IgnorarCase
    // at 2 and IgnorarAcentos at 3.
    registra(QStringLiteral("AchaFPGDescricao"), {QVariant::fromValue(Descricao), QVariant::fromValue(BuscaExata), QVariant::fromValue(IgnorarCase), QVariant::fromValue(IgnorarAcentos)});
    return TVURiECFClass::AchaFPGDescricao(Descricao, BuscaExata, IgnorarCase, IgnorarAcentos);
}

TVURiECFFormaPagamento* RecordingECFDriver::AchaFPGIndice(const QString& Indice)
{
    registra(QStringLiteral("AchaFPGIndice"), {QVariant::fromValue(Indice)});
    return TVURiECFClass::AchaFPGIndice(Indice);
}

// Descricao is a non-const reference but is not written here: the caller keeps it unchanged, and
// the log holds the same bytes.
void RecordingECFDriver::ProgramaFormaPagamento(QByteArray& Descricao, bool PermiteVinculado, const QString& Posicao)
{
    registra(QStringLiteral("ProgramaFormaPagamento"), {QVariant::fromValue(Descricao), QVariant::fromValue(PermiteVinculado), QVariant::fromValue(Posicao)});
}

void RecordingECFDriver::CarregaRelatoriosGerenciais()
{
    registra(QStringLiteral("CarregaRelatoriosGerenciais"), {});
    // The table the test gave stands for what the printer holds.
    if (!fpRelatoriosGerenciais)
        TVURiECFClass::CarregaRelatoriosGerenciais();
}

// Contador of the supplied reports is left alone, so set it when adding the rows.
void RecordingECFDriver::LerTotaisRelatoriosGerenciais()
{
    registra(QStringLiteral("LerTotaisRelatoriosGerenciais"), {});
}

// Takes one flag fewer than AchaFPGDescricao: accents have no switch here, so the logged list has
// three entries.
TVURiECFRelatorioGerencial* RecordingECFDriver::AchaRGDescricao(const QString& Descricao, bool BuscaExata, bool IgnorarCase)
{
    registra(QStringLiteral("AchaRGDescricao"), {QVariant::fromValue(Descricao), QVariant::fromValue(BuscaExata), QVariant::fromValue(IgnorarCase)});
    return TVURiECFClass::AchaRGDescricao(Descricao, BuscaExata, IgnorarCase);
}

TVURiECFRelatorioGerencial* RecordingECFDriver::AchaRGIndice(const QString& Indice)
{
    registra(QStringLiteral("AchaRGIndice"), {QVariant::fromValue(Indice)});
    return TVURiECFClass::AchaRGIndice(Indice);
}

// The report table and its Count() stay as they were; the request can be checked through args.
void RecordingECFDriver::ProgramaRelatorioGerencial(QByteArray& Descricao, const QString& Posicao)
{
    registra(QStringLiteral("ProgramaRelatorioGerencial"), {QVariant::fromValue(Descricao), QVariant::fromValue(Posicao)});
}

void RecordingECFDriver::CarregaComprovantesNaoFiscais()
{
    registra(QStringLiteral("CarregaComprovantesNaoFiscais"), {});
    // The table the test gave stands for what the printer holds.
    if (!fpComprovantesNaoFiscais)
        TVURiECFClass::CarregaComprovantesNaoFiscais();
}

// Total and Contador of the supplied receipts keep the values they were given.
void RecordingECFDriver::LerTotaisComprovanteNaoFiscal()
{
    registra(QStringLiteral("LerTotaisComprovanteNaoFiscal"), {});
}

TVURiECFComprovanteNaoFiscal* RecordingECFDriver::AchaCNFDescricao(const QString& Descricao, bool BuscaExata, bool IgnorarCase)
{
    registra(QStringLiteral("AchaCNFDescricao"), {QVariant::fromValue(Descricao), QVariant::fromValue(BuscaExata), QVariant::fromValue(IgnorarCase)});
    return TVURiECFClass::AchaCNFDescricao(Descricao, BuscaExata, IgnorarCase);
}

TVURiECFComprovanteNaoFiscal* RecordingECFDriver::AchaCNFIndice(const QString& Indice)
{
    registra(QStringLiteral("AchaCNFIndice"), {QVariant::fromValue(Indice)});
    return TVURiECFClass::AchaCNFIndice(Indice);
}

TVURiECFComprovanteNaoFiscal* RecordingECFDriver::AchaCNFFormaPagamento(const QString& CodFPG)
{
    registra(QStringLiteral("AchaCNFFormaPagamento"), {QVariant::fromValue(CodFPG)});
    return TVURiECFClass::AchaCNFFormaPagamento(CodFPG);
}

// Tipo is a QString in this operation and is logged at whatever length it has, whereas the QChar
// types elsewhere become texts of length one.
void RecordingECFDriver::ProgramaComprovanteNaoFiscal(QByteArray& Descricao, const QString& Tipo, const QString& Posicao)
{
    registra(QStringLiteral("ProgramaComprovanteNaoFiscal"), {QVariant::fromValue(Descricao), QVariant::fromValue(Tipo), QVariant::fromValue(Posicao)});
}

void RecordingECFDriver::CarregaUnidadesMedida()
{
    // An existing fpUnidadesMedida stops the base load below even if the list is empty, because
    // the test is on the pointer and not on the number of rows.
    registra(QStringLiteral("CarregaUnidadesMedida"), {});
    // The table the test gave stands for what the printer holds.
    if (!fpUnidadesMedida)
        TVURiECFClass::CarregaUnidadesMedida();
}

TVURiECFUnidadeMedida* RecordingECFDriver::AchaUMDDescricao(const QString& Descricao)
{
    registra(QStringLiteral("AchaUMDDescricao"), {QVariant::fromValue(Descricao)});
    return TVURiECFClass::AchaUMDDescricao(Descricao);
}

TVURiECFUnidadeMedida* RecordingECFDriver::AchaUMDIndice(const QString& Indice)
{
    registra(QStringLiteral("AchaUMDIndice"), {QVariant::fromValue(Indice)});
    return TVURiECFClass::AchaUMDIndice(Indice);
}

// Has no position parameter, so the log holds the description alone.
void RecordingECFDriver::ProgramaUnidadeMedida(QByteArray& Descricao)
{
    registra(QStringLiteral("ProgramaUnidadeMedida"), {QVariant::fromValue(Descricao)});
}

bool RecordingECFDriver::EmLinha(int lTimeOut)
{
    registra(QStringLiteral("EmLinha"), {QVariant::fromValue(lTimeOut)});
    // A prepared answer settles the matter without using lTimeOut; the timeout the caller chose
    // can still be read from the log.
    if (temResposta(QStringLiteral("EmLinha")))
        return resposta(QStringLiteral("EmLinha")).toBool();
    return TVURiECFClass::EmLinha(lTimeOut);
}

void RecordingECFDriver::AbreCupom()
{
    registra(QStringLiteral("AbreCupom"), {});
    // A new coupon starts from an empty list, so its first sale is item 1 and the subtotal begins
    // at 0. Clearing happens here and not on closing, so the last coupon can still be read after
    // FechaCupom.
    fsItensVendidos.clear();
}

// Sets no mark for the next VendeItem; the link between the two shows in the order of the log.
void RecordingECFDriver::LegendaInmetroProximoItem()
{
    registra(QStringLiteral("LegendaInmetroProximoItem"), {});
}

// Logs the raw arguments, then keeps the net value of the item for GetSubtotal. The base version
// is not called, and AliquotaECF, Unidade and CodDepartamento have no part in the sum.
void RecordingECFDriver::VendeItem(const QString& Codigo, const QString& Descricao, const QString& AliquotaECF, double Qtd, double ValorUnitario, double ValorDescontoAcrescimo, const QString& Unidade, const QString& TipoDescontoAcrescimo, const QString& DescontoAcrescimo, int CodDepartamento)
{
    registra(QStringLiteral("VendeItem"), {QVariant::fromValue(Codigo), QVariant::fromValue(Descricao), QVariant::fromValue(AliquotaECF), QVariant::fromValue(Qtd), QVariant::fromValue(ValorUnitario), QVariant::fromValue(ValorDescontoAcrescimo), QVariant::fromValue(Unidade), QVariant::fromValue(TipoDescontoAcrescimo), QVariant::fromValue(DescontoAcrescimo), QVariant::fromValue(CodDepartamento)});
    // The item as a printer sums it: its total with its discount or surcharge.
    double valor = std::round(Qtd * ValorUnitario * 100) / 100;
    // The percent sign may come in either text argument, so both are tested. Without it
    // ValorDescontoAcrescimo is taken as an amount for the whole item.
    const bool percentual = TipoDescontoAcrescimo == QLatin1String("%") || DescontoAcrescimo == QLatin1String("%");
    // Rounding the product before dividing by 100 leaves whole cents: 2 times 3.33 is 6.66, and 10
    // percent of it gives round(66.6) / 100 = 0.67.
    const double ajuste = percentual ? std::round(valor * ValorDescontoAcrescimo) / 100 : ValorDescontoAcrescimo;
    // An "A" or "a" at the start of either text means a surcharge. Other texts, empty ones
    // included, are treated as a discount, which changes nothing when the value is 0.
    const bool acrescimo = TipoDescontoAcrescimo.startsWith(QLatin1Char('A'), Qt::CaseInsensitive)
                           || DescontoAcrescimo.startsWith(QLatin1Char('A'), Qt::CaseInsensitive);
    // With 6.66 and 0.67 the item is stored as 5.99 for a discount or 7.33 for a surcharge. It
    // enters as not cancelled, at the list position one below its item number.
    fsItensVendidos.append({acrescimo ? valor + ajuste : valor - ajuste, false});
}

// Logs Item.Codigo and stores no sold item, so GetSubtotal and GetNumUltItem do not count this
// sale. Prepare replies for those two when testing this path.
void RecordingECFDriver::VendeItemEx(const TVURiECFItemEx& Item)
{
    registra(QStringLiteral("VendeItemEx"), {QVariant(Item.Codigo)});
}

// The stored value of the item does not change, so GetSubtotal keeps the figure from VendeItem.
// DescontoAcrescimo precedes TipoDescontoAcrescimo here, the reverse of VendeItem, and the log
// follows this order.
void RecordingECFDriver::DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString& DescontoAcrescimo, const QString& TipoDescontoAcrescimo, int NumItem)
{
    registra(QStringLiteral("DescontoAcrescimoItemAnterior"), {QVariant::fromValue(ValorDescontoAcrescimo), QVariant::fromValue(DescontoAcrescimo), QVariant::fromValue(TipoDescontoAcrescimo), QVariant::fromValue(NumItem)});
}

// The adjustment is logged with its sign but not applied: GetSubtotal still returns the plain sum
// of the items.
void RecordingECFDriver::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray& MensagemRodape)
{
    registra(QStringLiteral("SubtotalizaCupom"), {QVariant::fromValue(DescontoAcrescimo), QVariant::fromValue(MensagemRodape)});
}

// The type is logged as a text of length one, to be compared with a string rather than with a
// QChar.
void RecordingECFDriver::CancelaDescontoAcrescimoSubTotal(QChar TipoAcrescimoDesconto)
{
    registra(QStringLiteral("CancelaDescontoAcrescimoSubTotal"), {QVariant(QString(TipoAcrescimoDesconto))});
}

// Payments are not accumulated, and Valor is not compared with the subtotal. A test checks them
// one by one through args with rising vez.
void RecordingECFDriver::EfetuaPagamento(const QString& CodFormaPagto, double Valor, const QByteArray& Observacao, bool ImprimeVinculado, int CodMeioPagamento)
{
    registra(QStringLiteral("EfetuaPagamento"), {QVariant::fromValue(CodFormaPagto), QVariant::fromValue(Valor), QVariant::fromValue(Observacao), QVariant::fromValue(ImprimeVinculado), QVariant::fromValue(CodMeioPagamento)});
}

// CodFormaPagtoEstornar is logged at position 0 and CodFormaPagtoEfetivar at position 1, so
// arguments swapped by the caller show up in args.
void RecordingECFDriver::EstornaPagamento(const QString& CodFormaPagtoEstornar, const QString& CodFormaPagtoEfetivar, double Valor, const QByteArray& Observacao)
{
    registra(QStringLiteral("EstornaPagamento"), {QVariant::fromValue(CodFormaPagtoEstornar), QVariant::fromValue(CodFormaPagtoEfetivar), QVariant::fromValue(Valor), QVariant::fromValue(Observacao)});
}

// fsItensVendidos stays filled and fpEstado is not changed. Code that expects another state after
// closing needs a reply for GetEstado.
void RecordingECFDriver::FechaCupom(const QByteArray& Observacao, int IndiceBMP)
{
    registra(QStringLiteral("FechaCupom"), {QVariant::fromValue(Observacao), QVariant::fromValue(IndiceBMP)});
}

// Marks no item: the list and the subtotal remain until the next AbreCupom. A test that expects 0
// after cancelling prepares that answer for GetSubtotal.
void RecordingECFDriver::CancelaCupom(int NumCOOCancelar)
{
    registra(QStringLiteral("CancelaCupom"), {QVariant::fromValue(NumCOOCancelar)});
}

void RecordingECFDriver::CancelaItemVendido(int NumItem)
{
    registra(QStringLiteral("CancelaItemVendido"), {QVariant::fromValue(NumItem)});
    // Item numbers start at 1, list positions at 0. A number outside the list is logged and
    // otherwise ignored, and cancelling the same item twice has no further effect. Marking instead
    // of removing keeps the numbers of the later items.
    if (NumItem >= 1 && NumItem <= fsItensVendidos.size())
        fsItensVendidos[NumItem - 1].cancelado = true;
}

// The item keeps its full value and is not marked, so a partial quantity does not reach
// GetSubtotal.
void RecordingECFDriver::CancelaItemVendidoParcial(int NumItem, double Quantidade)
{
    registra(QStringLiteral("CancelaItemVendidoParcial"), {QVariant::fromValue(NumItem), QVariant::fromValue(Quantidade)});
}

// VendeItem stored the value with its adjustment already included, and the gross value is not
// restored here.
void RecordingECFDriver::CancelaDescontoAcrescimoItem(int NumItem, const QString& TipoAcrescimoDesconto)
{
    registra(QStringLiteral("CancelaDescontoAcrescimoItem"), {QVariant::fromValue(NumItem), QVariant::fromValue(TipoAcrescimoDesconto)});
}

// Handed to the base after logging, whereas the single steps from AbreNaoFiscal to FechaNaoFiscal
// stop at the log. If the base uses those steps, their entries follow this one.
void RecordingECFDriver::NaoFiscalCompleto(const QString& CodCNF, double Valor, const QString& CodFormaPagto, const QByteArray& Obs, int IndiceBMP)
{
    registra(QStringLiteral("NaoFiscalCompleto"), {QVariant::fromValue(CodCNF), QVariant::fromValue(Valor), QVariant::fromValue(CodFormaPagto), QVariant::fromValue(Obs), QVariant::fromValue(IndiceBMP)});
    TVURiECFClass::NaoFiscalCompleto(CodCNF, Valor, CodFormaPagto, Obs, IndiceBMP);
}

// Does not clear fsItensVendidos as AbreCupom does, so the items of the last coupon can still be
// counted.
void RecordingECFDriver::AbreNaoFiscal(const QString& CPF_CNPJ, const QString& Nome, const QString& Endereco)
{
    registra(QStringLiteral("AbreNaoFiscal"), {QVariant::fromValue(CPF_CNPJ), QVariant::fromValue(Nome), QVariant::fromValue(Endereco)});
}

// The value goes to the log alone. Non-fiscal items are not put in fsItensVendidos and so do not
// mix with the coupon subtotal.
void RecordingECFDriver::RegistraItemNaoFiscal(const QString& CodCNF, double Valor, const QByteArray& Obs)
{
    registra(QStringLiteral("RegistraItemNaoFiscal"), {QVariant::fromValue(CodCNF), QVariant::fromValue(Valor), QVariant::fromValue(Obs)});
}

// No non-fiscal total is kept, so the adjustment can be checked in args and not through a getter
// computed here.
void RecordingECFDriver::SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray& MensagemRodape)
{
    registra(QStringLiteral("SubtotalizaNaoFiscal"), {QVariant::fromValue(DescontoAcrescimo), QVariant::fromValue(MensagemRodape)});
}

// Logs four arguments, one fewer than EfetuaPagamento, which also takes CodMeioPagamento.
void RecordingECFDriver::EfetuaPagamentoNaoFiscal(const QString& CodFormaPagto, double Valor, const QByteArray& Observacao, bool ImprimeVinculado)
{
    registra(QStringLiteral("EfetuaPagamentoNaoFiscal"), {QVariant::fromValue(CodFormaPagto), QVariant::fromValue(Valor), QVariant::fromValue(Observacao), QVariant::fromValue(ImprimeVinculado)});
}

// Observacao stays a QByteArray in the log, so compare it with bytes in the encoding the caller
// used.
void RecordingECFDriver::FechaNaoFiscal(const QByteArray& Observacao, int IndiceBMP)
{
    registra(QStringLiteral("FechaNaoFiscal"), {QVariant::fromValue(Observacao), QVariant::fromValue(IndiceBMP)});
}

void RecordingECFDriver::CancelaNaoFiscal()
{
    registra(QStringLiteral("CancelaNaoFiscal"), {});
}

// AItem is not matched with an earlier RegistraItemNaoFiscal, so a number that does not exist is
// logged like one that does.
void RecordingECFDriver::CancelaItemNaoFiscal(int AItem)
{
    registra(QStringLiteral("CancelaItemNaoFiscal"), {QVariant::fromValue(AItem)});
}

// The base runs the operation with the same arguments after they are logged, so a description the
// caller left empty is still empty in args.
void RecordingECFDriver::Sangria(double Valor, const QByteArray& Obs, const QString& DescricaoCNF, const QString& DescricaoFPG, int IndiceBMP)
{
    registra(QStringLiteral("Sangria"), {QVariant::fromValue(Valor), QVariant::fromValue(Obs), QVariant::fromValue(DescricaoCNF), QVariant::fromValue(DescricaoFPG), QVariant::fromValue(IndiceBMP)});
    TVURiECFClass::Sangria(Valor, Obs, DescricaoCNF, DescricaoFPG, IndiceBMP);
}

// Runs like Sangria and with the same argument order, but under its own name, so failures and
// counts for the two stay separate.
void RecordingECFDriver::Suprimento(double Valor, const QByteArray& Obs, const QString& DescricaoCNF, const QString& DescricaoFPG, int IndiceBMP)
{
    registra(QStringLiteral("Suprimento"), {QVariant::fromValue(Valor), QVariant::fromValue(Obs), QVariant::fromValue(DescricaoCNF), QVariant::fromValue(DescricaoFPG), QVariant::fromValue(IndiceBMP)});
    TVURiECFClass::Suprimento(Valor, Obs, DescricaoCNF, DescricaoFPG, IndiceBMP);
}

int RecordingECFDriver::EstornaCCD(bool Todos)
{
    registra(QStringLiteral("EstornaCCD"), {QVariant::fromValue(Todos)});
    if (temResposta(QStringLiteral("EstornaCCD")))
        return resposta(QStringLiteral("EstornaCCD")).toInt();
    // Empty braces give 0 for an int. Without a reply that is the result, and the base is not
    // asked.
    return {};
}

// Does not affect GetGavetaAberta; a test that expects an open drawer afterwards sets that reply
// as well.
void RecordingECFDriver::AbreGaveta()
{
    registra(QStringLiteral("AbreGaveta"), {});
}

void RecordingECFDriver::LeituraX()
{
    registra(QStringLiteral("LeituraX"), {});
}

void RecordingECFDriver::LeituraXSerial(QStringList& Linhas)
{
    // Logged before the reply is added, so the argument shows the list as the caller passed it.
    registra(QStringLiteral("LeituraXSerial"), {QVariant::fromValue(Linhas)});
    // The reply is appended, so lines already in Linhas stay in front. A reply given as a single
    // text adds one entry, whatever line breaks it holds.
    if (temResposta(QStringLiteral("LeituraXSerial")))
        Linhas += resposta(QStringLiteral("LeituraXSerial")).toStringList();
}

// An invalid DataHora is logged like a valid one, and nothing is reset: sold items, tables and
// state stay the same.
void RecordingECFDriver::ReducaoZ(const QDateTime& DataHora)
{
    registra(QStringLiteral("ReducaoZ"), {QVariant::fromValue(DataHora)});
}

// The index is logged without checking that fpRelatoriosGerenciais holds such a report.
void RecordingECFDriver::AbreRelatorioGerencial(int Indice)
{
    registra(QStringLiteral("AbreRelatorioGerencial"), {QVariant::fromValue(Indice)});
}

// Makes one log entry per call, so a report can be rebuilt by reading args for vez 1, 2 and so on
// up to conta.
void RecordingECFDriver::LinhaRelatorioGerencial(const QByteArray& Linha, int IndiceBMP)
{
    registra(QStringLiteral("LinhaRelatorioGerencial"), {QVariant::fromValue(Linha), QVariant::fromValue(IndiceBMP)});
}

// None of the codes is checked against the tables, and COO is not compared with an earlier coupon.
void RecordingECFDriver::AbreCupomVinculado(const QString& COO, const QString& CodFormaPagto, const QString& CodComprovanteNaoFiscal, double Valor)
{
    registra(QStringLiteral("AbreCupomVinculado"), {QVariant::fromValue(COO), QVariant::fromValue(CodFormaPagto), QVariant::fromValue(CodComprovanteNaoFiscal), QVariant::fromValue(Valor)});
}

// The line is the whole argument list; there is no bitmap index as in LinhaRelatorioGerencial.
void RecordingECFDriver::LinhaCupomVinculado(const QByteArray& Linha)
{
    registra(QStringLiteral("LinhaCupomVinculado"), {QVariant::fromValue(Linha)});
}

// Logs the request without repeating the LinhaCupomVinculado entries, so a test should not count
// the lines twice.
void RecordingECFDriver::SegundaViaVinculado()
{
    registra(QStringLiteral("SegundaViaVinculado"), {});
}

void RecordingECFDriver::ReimpressaoVinculado()
{
    registra(QStringLiteral("ReimpressaoVinculado"), {});
}

// Does not check that a report or linked coupon was opened before; whether the order was right can
// be seen in nomes.
void RecordingECFDriver::FechaRelatorio()
{
    registra(QStringLiteral("FechaRelatorio"), {});
}

// A zero or negative NumLinhas is logged as given.
void RecordingECFDriver::PulaLinhas(int NumLinhas)
{
    registra(QStringLiteral("PulaLinhas"), {QVariant::fromValue(NumLinhas)});
}

void RecordingECFDriver::CortaPapel(bool CorteParcial)
{
    registra(QStringLiteral("CortaPapel"), {QVariant::fromValue(CorteParcial)});
}

// The value is kept as a double and the date as a QDateTime, so a test can compare them without
// going through a text format.
void RecordingECFDriver::ImprimeCheque(const QString& Banco, double Valor, const QString& Favorecido, const QString& Cidade, const QDateTime& Data, const QString& Observacao)
{
    registra(QStringLiteral("ImprimeCheque"), {QVariant::fromValue(Banco), QVariant::fromValue(Valor), QVariant::fromValue(Favorecido), QVariant::fromValue(Cidade), QVariant::fromValue(Data), QVariant::fromValue(Observacao)});
}

void RecordingECFDriver::CancelaImpressaoCheque()
{
    registra(QStringLiteral("CancelaImpressaoCheque"), {});
}

QByteArray RecordingECFDriver::LeituraCMC7()
{
    registra(QStringLiteral("LeituraCMC7"), {});
    if (temResposta(QStringLiteral("LeituraCMC7")))
        return resposta(QStringLiteral("LeituraCMC7")).toByteArray();
    // Without a reply the caller gets an empty QByteArray, and the base is not asked.
    return {};
}

// Shares its name with the overload below, so conta adds up both; an empty argument list marks
// this one.
void RecordingECFDriver::MudaHorarioVerao()
{
    registra(QStringLiteral("MudaHorarioVerao"), {});
}

void RecordingECFDriver::MudaHorarioVerao(bool EHorarioVerao)
{
    registra(QStringLiteral("MudaHorarioVerao"), {QVariant::fromValue(EHorarioVerao)});
}

void RecordingECFDriver::MudaArredondamento(bool Arredondar)
{
    registra(QStringLiteral("MudaArredondamento"), {QVariant::fromValue(Arredondar)});
}

// A failure planned for PreparaTEF is raised before the base takes its first step.
void RecordingECFDriver::PreparaTEF()
{
    registra(QStringLiteral("PreparaTEF"), {});
    TVURiECFClass::PreparaTEF();
}

// The correction is left to the base. If it asks for the state through GetEstado, a prepared reply
// there decides what it sees.
void RecordingECFDriver::CorrigeEstadoErro(bool Reducao)
{
    registra(QStringLiteral("CorrigeEstadoErro"), {QVariant::fromValue(Reducao)});
    TVURiECFClass::CorrigeEstadoErro(Reducao);
}

// NivelForca is logged without a range check.
void RecordingECFDriver::ImpactoAgulhas(int NivelForca)
{
    registra(QStringLiteral("ImpactoAgulhas"), {QVariant::fromValue(NivelForca)});
}

// Neither the validity nor the order of the two dates is checked, so an inverted period appears in
// the log just as it was passed.
void RecordingECFDriver::LeituraMemoriaFiscalData(const QDateTime& DataInicial, const QDateTime& DataFinal, bool Simplificada)
{
    registra(QStringLiteral("LeituraMemoriaFiscalData"), {QVariant::fromValue(DataInicial), QVariant::fromValue(DataFinal), QVariant::fromValue(Simplificada)});
}

void RecordingECFDriver::LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada)
{
    registra(QStringLiteral("LeituraMemoriaFiscalReducao"), {QVariant::fromValue(ReducaoInicial), QVariant::fromValue(ReducaoFinal), QVariant::fromValue(Simplificada)});
}

void RecordingECFDriver::LeituraMemoriaFiscalSerialData(const QDateTime& DataInicial, const QDateTime& DataFinal, QStringList& Linhas, bool Simplificada)
{
    registra(QStringLiteral("LeituraMemoriaFiscalSerialData"), {QVariant::fromValue(DataInicial), QVariant::fromValue(DataFinal), QVariant::fromValue(Linhas), QVariant::fromValue(Simplificada)});
}

void RecordingECFDriver::LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList& Linhas, bool Simplificada)
{
    registra(QStringLiteral("LeituraMemoriaFiscalSerialReducao"), {QVariant::fromValue(ReducaoInicial), QVariant::fromValue(ReducaoFinal), QVariant::fromValue(Linhas), QVariant::fromValue(Simplificada)});
    // Works like LeituraXSerial: the reply goes behind the lines already there, after the call has
    // been logged with the original list.
    if (temResposta(QStringLiteral("LeituraMemoriaFiscalSerialReducao")))
        Linhas += resposta(QStringLiteral("LeituraMemoriaFiscalSerialReducao")).toStringList();
}

void RecordingECFDriver::LeituraMFDSerialData(const QDateTime& DataInicial, const QDateTime& DataFinal, QStringList& Linhas, TVURiECFTipoDocumentoSet Documentos)
{
    // The document set is logged as its bit mask in an int: docTodos alone is bit 18 and gives
    // 262144, and an empty set gives 0.
    registra(QStringLiteral("LeituraMFDSerialData"), {QVariant::fromValue(DataInicial), QVariant::fromValue(DataFinal), QVariant::fromValue(Linhas), QVariant(int(Documentos.bits()))});
}

void RecordingECFDriver::LeituraMFDSerialCOO(int COOInicial, int COOFinal, QStringList& Linhas, TVURiECFTipoDocumentoSet Documentos)
{
    // To look for one document in the logged mask, compare with TVURiECFTipoDocumentoSet(d).bits()
    // and not with the enum value, which is a bit position.
    registra(QStringLiteral("LeituraMFDSerialCOO"), {QVariant::fromValue(COOInicial), QVariant::fromValue(COOFinal), QVariant::fromValue(Linhas), QVariant(int(Documentos.bits()))});
}

// No file is created under NomeArquivo, in contrast to the two Binario operations below. A caller
// that opens the file afterwards needs one put there by the test.
void RecordingECFDriver::EspelhoMFD_DLLData(const QDateTime& DataInicial, const QDateTime& DataFinal, const QByteArray& NomeArquivo, TVURiECFTipoDocumentoSet Documentos)
{
    registra(QStringLiteral("EspelhoMFD_DLLData"), {QVariant::fromValue(DataInicial), QVariant::fromValue(DataFinal), QVariant::fromValue(NomeArquivo), QVariant(int(Documentos.bits()))});
}

// The limits are ints instead of dates, while the file name and the mask keep the positions 2 and
// 3 they have in the date variant.
void RecordingECFDriver::EspelhoMFD_DLLCOO(int COOInicial, int COOFinal, const QByteArray& NomeArquivo, TVURiECFTipoDocumentoSet Documentos)
{
    registra(QStringLiteral("EspelhoMFD_DLLCOO"), {QVariant::fromValue(COOInicial), QVariant::fromValue(COOFinal), QVariant::fromValue(NomeArquivo), QVariant(int(Documentos.bits()))});
}

// Finalidade is logged as its numeric value behind the mask, at position 4.
void RecordingECFDriver::ArquivoMFD_DLLData(const QDateTime& DataInicial, const QDateTime& DataFinal, const QByteArray& NomeArquivo, TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade)
{
    registra(QStringLiteral("ArquivoMFD_DLLData"), {QVariant::fromValue(DataInicial), QVariant::fromValue(DataFinal), QVariant::fromValue(NomeArquivo), QVariant(int(Documentos.bits())), QVariant(int(Finalidade))});
}

// TipoContador, again as a number, comes last at position 5, so this call has one argument more
// than the date variant.
void RecordingECFDriver::ArquivoMFD_DLLContador(int ContInicial, int ContFinal, const QByteArray& NomeArquivo, TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade, TVURiECFTipoContador TipoContador)
{
    registra(QStringLiteral("ArquivoMFD_DLLContador"), {QVariant::fromValue(ContInicial), QVariant::fromValue(ContFinal), QVariant::fromValue(NomeArquivo), QVariant(int(Documentos.bits())), QVariant(int(Finalidade)), QVariant(int(TipoContador))});
}

void RecordingECFDriver::ArquivoMF_Binario_DLL(const QByteArray& NomeArquivo)
{
    registra(QStringLiteral("ArquivoMF_Binario_DLL"), {QVariant::fromValue(NomeArquivo)});
    // Comes after registra, so a planned failure leaves no new file behind.
    escreveArquivo(QStringLiteral("ArquivoMF_Binario_DLL"), NomeArquivo);
}

void RecordingECFDriver::ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD Tipo, const QByteArray& NomeArquivo, const QByteArray& StrInicial, const QByteArray& StrFinal)
{
    registra(QStringLiteral("ArquivoMFD_Binario_DLL"), {QVariant(int(Tipo)), QVariant::fromValue(NomeArquivo), QVariant::fromValue(StrInicial), QVariant::fromValue(StrFinal)});
    // Tipo, StrInicial and StrFinal do not influence the content and can be seen in the log alone.
    // NomeArquivo is the second logged argument here, where ArquivoMF_Binario_DLL has it first.
    escreveArquivo(QStringLiteral("ArquivoMFD_Binario_DLL"), NomeArquivo);
}

// Producing the output is left to the base. As the log comes first, the period, folder and serial
// number are on record even if the base throws.
void RecordingECFDriver::PafMF_GerarCAT52(const QDateTime& DataInicial, const QDateTime& DataFinal, const QString& DirArquivos, const QString& NumeroSerie)
{
    registra(QStringLiteral("PafMF_GerarCAT52"), {QVariant::fromValue(DataInicial), QVariant::fromValue(DataFinal), QVariant::fromValue(DirArquivos), QVariant::fromValue(NumeroSerie)});
    TVURiECFClass::PafMF_GerarCAT52(DataInicial, DataFinal, DirArquivos, NumeroSerie);
}

// Does not change what GetUsuarioAtual answers; prepare that reply separately.
void RecordingECFDriver::IdentificaOperador(const QString& Nome)
{
    registra(QStringLiteral("IdentificaOperador"), {QVariant::fromValue(Nome)});
}

// Leaves the answer of GetPAF as it was; the two texts can be checked through args at positions 0
// and 1.
void RecordingECFDriver::IdentificaPAF(const QString& NomeVersao, const QString& MD5)
{
    registra(QStringLiteral("IdentificaPAF"), {QVariant::fromValue(NomeVersao), QVariant::fromValue(MD5)});
}

QByteArray RecordingECFDriver::RetornaInfoECF(const QString& Registrador)
{
    registra(QStringLiteral("RetornaInfoECF"), {QVariant::fromValue(Registrador)});
    // The lookup uses the operation name alone, so Registrador does not select between answers. It
    // can be read from the log to see what was asked.
    if (temResposta(QStringLiteral("RetornaInfoECF")))
        return resposta(QStringLiteral("RetornaInfoECF")).toByteArray();
    return {};
}

// With a reply the base check does not run, so the answer can disagree with fpEstado; without one
// the base decides.
bool RecordingECFDriver::TestaPodeAbrirCupom()
{
    registra(QStringLiteral("TestaPodeAbrirCupom"), {});
    if (temResposta(QStringLiteral("TestaPodeAbrirCupom")))
        return resposta(QStringLiteral("TestaPodeAbrirCupom")).toBool();
    return TVURiECFClass::TestaPodeAbrirCupom();
}

bool RecordingECFDriver::DecodificaTexto(QChar Operacao, const QString& Texto, QString& Resposta)
{
    registra(QStringLiteral("DecodificaTexto"), {QVariant(QString(Operacao)), QVariant::fromValue(Texto), QVariant::fromValue(Resposta)});
    // The reply supplies the return value alone: Resposta keeps the caller's text. Without a reply
    // the result is false.
    if (temResposta(QStringLiteral("DecodificaTexto")))
        return resposta(QStringLiteral("DecodificaTexto")).toBool();
    return {};
}

// The alignment is logged as its number. The file at APathArquivo is not opened, so it need not
// exist.
void RecordingECFDriver::ProgramarBitmapPromocional(int AIndice, const QByteArray& APathArquivo, TVURiAlinhamento AAlinhamento)
{
    registra(QStringLiteral("ProgramarBitmapPromocional"), {QVariant::fromValue(AIndice), QVariant::fromValue(APathArquivo), QVariant(int(AAlinhamento))});
}

// ATag takes no part in the reply lookup, so a prepared answer is not tied to one tag. Leave the
// reply unset to have the base translate.
QByteArray RecordingECFDriver::TraduzirTag(const QByteArray& ATag)
{
    registra(QStringLiteral("TraduzirTag"), {QVariant::fromValue(ATag)});
    if (temResposta(QStringLiteral("TraduzirTag")))
        return resposta(QStringLiteral("TraduzirTag")).toByteArray();
    return TVURiECFClass::TraduzirTag(ATag);
}

QByteArray RecordingECFDriver::TraduzirTagBloco(const QByteArray& ATag, const QByteArray& Conteudo)
{
    // Tag and content are logged apart, as first and second argument, in the form they had before
    // translation.
    registra(QStringLiteral("TraduzirTagBloco"), {QVariant::fromValue(ATag), QVariant::fromValue(Conteudo)});
    if (temResposta(QStringLiteral("TraduzirTagBloco")))
        return resposta(QStringLiteral("TraduzirTagBloco")).toByteArray();
    return TVURiECFClass::TraduzirTagBloco(ATag, Conteudo);
}

// A reply replaces the inspection of ATexto, so the answer need not match what the text contains.
bool RecordingECFDriver::PossuiTagCodBarra(const QString& ATexto)
{
    registra(QStringLiteral("PossuiTagCodBarra"), {QVariant::fromValue(ATexto)});
    if (temResposta(QStringLiteral("PossuiTagCodBarra")))
        return resposta(QStringLiteral("PossuiTagCodBarra")).toBool();
    return TVURiECFClass::PossuiTagCodBarra(ATexto);
}

// Takes a QString and returns bytes, so the reply should be a QByteArray already in the printer's
// page; a QString reply would come out as UTF-8.
QByteArray RecordingECFDriver::CodificarPaginaDeCodigoECF(const QString& ATexto)
{
    registra(QStringLiteral("CodificarPaginaDeCodigoECF"), {QVariant::fromValue(ATexto)});
    if (temResposta(QStringLiteral("CodificarPaginaDeCodigoECF")))
        return resposta(QStringLiteral("CodificarPaginaDeCodigoECF")).toByteArray();
    return TVURiECFClass::CodificarPaginaDeCodigoECF(ATexto);
}

QString RecordingECFDriver::DecodificarPaginaDeCodigoECF(const QByteArray& ATexto)
{
    registra(QStringLiteral("DecodificarPaginaDeCodigoECF"), {QVariant::fromValue(ATexto)});
    // The opposite direction of the method above: toString reads a QByteArray reply as UTF-8, so
    // give text from another page as an already decoded QString.
    if (temResposta(QStringLiteral("DecodificarPaginaDeCodigoECF")))
        return resposta(QStringLiteral("DecodificarPaginaDeCodigoECF")).toString();
    return TVURiECFClass::DecodificarPaginaDeCodigoECF(ATexto);
}
