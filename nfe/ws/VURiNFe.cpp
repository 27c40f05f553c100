/*
 * Drives the NF-e and NFC-e work of the component: it sends batches of invoices and events, sorts
 * the authority's status codes, finds service addresses and builds the text of the NFC-e QR code.
 * Enviar and EnviarEvento check and complete what the caller loaded, then hand over to the service
 * objects in FWebServices, which work on the same invoice and event collections held here.
 * Addresses and versions come from the service table through the base class, picked by state,
 * environment and, for the services, emission form. A failed send surfaces as an exception, not as
 * a false result.
 */
#include "nfe/ws/VURiNFe.h"

#include "dfe/fdocAuxiliar.h"
#include "nfe/model/VURiNFeNotasFiscais.h"
#include "nfe/ws/NFeEvento.h"
#include "nfe/ws/VURiNFeWebServices.h"

#include <QCryptographicHash>

#include <chrono>
#include <thread>

// The factory makes the settings object a TConfiguracoesNFe, which is what lets Configuracoes()
// downcast with a static_cast. Both collections are created in the initialiser list because the
// services built in the body take references to them.
TVURiNFe::TVURiNFe()
    : TVURiDFe([](TVURiDFe &o) { return std::make_unique<TConfiguracoesNFe>(&o); }),
      FNotasFiscais(std::make_unique<TNotasFiscais>(*this)), FEventoNFe(std::make_unique<TEventoNFe>())
{
    // A virtual call inside a constructor resolves to this class's own GetNameSpaceURI, so an
    // override in a derived class has no effect here.
    SSL().setNameSpaceURI(GetNameSpaceURI());
    // Zero and negative waits return at once, so callers may pass a computed pause without testing
    // it first.
    Esperar = [](int ms) {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    // Built last, since the service constructors already use the SSL object, the settings and both
    // collections.
    FWebServices = std::make_unique<TWebServices>(*this);
}

TVURiNFe::~TVURiNFe()
{
    // Detaches the printer while this object is still whole; otherwise the printer would keep a
    // pointer to a destroyed component.
    setDANFE(nullptr);
}

void TVURiNFe::setDANFE(TVURiNFeDANFEClass *Value)
{
    if (Value == FDANFE)
        return;
    TVURiNFeDANFEClass *antigo = FDANFE;
    // Stored before either printer is told. The two setters call each other, and the recursion
    // ends because each finds the other side already pointing at the new value.
    FDANFE = Value;
    if (antigo && antigo->VURiNFe() == this)
        antigo->setVURiNFe(nullptr);
    if (Value && Value->VURiNFe() != this)
        Value->setVURiNFe(this);
}

TVURiNFeDANFEClass::~TVURiNFeDANFEClass()
{
    setVURiNFe(nullptr);
}

// Mirror of setDANFE. Moving a printer from component A to B also clears A's pointer, so a printer
// belongs to one component at a time.
void TVURiNFeDANFEClass::setVURiNFe(TVURiNFe *Value)
{
    if (Value == FVURiNFe)
        return;
    TVURiNFe *antigo = FVURiNFe;
    FVURiNFe = Value;
    if (antigo && antigo->DANFE() == this)
        antigo->setDANFE(nullptr);
    if (Value && Value->DANFE() != this)
        Value->setDANFE(this);
}

void TVURiNFe::SetStatus(TStatusVURiNFe stNewStatus)
{
    if (stNewStatus == FStatus)
        return;
    // Set before the callback, so a handler that reads Status() sees the new value. Setting the
    // same status again does not call the handler.
    FStatus = stNewStatus;
    if (OnStatusChange)
        OnStatusChange();
}

QString TVURiNFe::GetNomeModeloDFe() const
{
    return Configuracoes().Geral().ModeloDF() == moNFCe ? QStringLiteral("NFCe") : QStringLiteral("NFe");
}

QString TVURiNFe::NomeServicoToNomeSchema(const QString &NomeServico) const
{
    bool ok = false;
    // Goes from service name to layout to schema; a name that fails at either step gives an empty
    // string, which GerarNomeArqSchema passes on as no file.
    const TLayOut l = NomeServicoToLayOut(ok, NomeServico);
    if (!ok)
        return QString();
    const TSchemaNFe s = LayOutToSchema(l);
    if (s == schErro)
        return QString();
    return SchemaNFeToStr(s); // the name without "sch"
}

bool TVURiNFe::CstatConfirmada(int AValue)
{
    return AValue == 100 || AValue == 150;
}

bool TVURiNFe::CstatDenegada(int AValue)
{
    return AValue == 110 || AValue == 301 || AValue == 302 || AValue == 303;
}

bool TVURiNFe::CstatProcessado(int AValue)
{
    return CstatConfirmada(AValue) || CstatDenegada(AValue);
}

bool TVURiNFe::CstatCancelada(int AValue)
{
    // These codes lie outside CstatProcessado, so code that accepts both outcomes has to test both
    // functions, as TNFeConsulta does.
    return AValue == 101 || AValue == 151 || AValue == 155;
}

bool TVURiNFe::EhAutorizacao(TpcnVersaoDF AVersao, TpcnModeloDF AModelo, int AUFCodigo)
{
    // 4.00 knows only the authorisation services.
    if (AVersao == ve400)
        return true;
    // For NFC-e before 4.00 the state alone decides: code 13 gets the older batch services and any
    // other code the authorisation ones. For NF-e the layout decides, so 3.10 gives true.
    if (AModelo == moNFCe)
        return AUFCodigo != 13;
    // 4.00 knows only the authorisation services.
    return AVersao == ve310 || AVersao == ve400;
}

QString TVURiNFe::GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico)
{
    const QString nome = NomeServicoToNomeSchema(LayOutToNomeServico(ALayOut));
    if (nome.isEmpty())
        return QString();
    double v = VersaoServico;
    QString arq;
    AchaArquivoSchema(nome, v, arq);
    return arq;
}

QString TVURiNFe::GetURLConsultaNFCe(int CUF, TpcnTipoAmbiente TipoAmbiente)
{
    return LerURLDeParams(QStringLiteral("NFCe"), RetornaSiglaUF(CUF), TipoAmbiente,
                          QStringLiteral("URL-ConsultaNFCe"), 0);
}

QString TVURiNFe::GetURLChaveNFCe(int CUF, TpcnTipoAmbiente TipoAmbiente)
{
    const QString u = LerURLDeParams(QStringLiteral("NFCe"), RetornaSiglaUF(CUF), TipoAmbiente,
                                     QStringLiteral("URL-ChaveNFCe"), 0);
    // An authority without its own key address falls back to the general consultation address,
    // which may itself be empty.
    return u.isEmpty() ? GetURLConsultaNFCe(CUF, TipoAmbiente) : u;
}

namespace {
QString hexa(const QString &s, bool minusculas)
{
    // Each Latin-1 byte becomes two hex digits: "O=" gives 4F3D, or 4f3d in lower case.
    const QByteArray h = s.toLatin1().toHex().toUpper();
    return minusculas ? QString::fromLatin1(h).toLower() : QString::fromLatin1(h);
}

QString valor2(Currency v)
{
    // QString::number ignores the locale, so the separator is a point: 10 gives 10.00.
    return QString::number(v.toDouble(), 'f', 2);
}
} // namespace

QString TVURiNFe::GetURLQRCode(int CUF, TpcnTipoAmbiente TipoAmbiente, const QString &AChaveNFe,
                               const QString &Destinatario, const QDateTime &DataHoraEmissao, Currency ValorTotalNF,
                               Currency ValorTotalICMS, const QString &DigestValue, double VersaoNFe,
                               bool DestinatarioEstrangeiro)
{
    const QString uf = RetornaSiglaUF(CUF);
    const QString base = LerURLDeParams(QStringLiteral("NFCe"), uf, TipoAmbiente, QStringLiteral("URL-QRCode"), 0);
    // The small tolerance keeps a version that floating point left a hair under 4.00 from being
    // taken for an older layout.
    const double versao = VersaoNFe > 0 ? VersaoNFe : VersaoDFToDbl(Configuracoes().Geral().VersaoDF());
    if (versao < 4.00 - 1e-9)
        return QRCodeVersao1(base, CUF, TipoAmbiente, AChaveNFe, Destinatario, DataHoraEmissao, ValorTotalNF,
                             ValorTotalICMS, DigestValue);
    const int qr = VersaoQRCode(CUF, TipoAmbiente);
    const QString chNFe = ExtraiDigitos(AChaveNFe);
    // The emission type is the key's 35th digit: 9 is the off-line contingency.
    const bool offLine = chNFe.size() == 44 && chNFe.at(34) == QLatin1Char('9');
    QString p = chNFe + QLatin1Char('|') + QString::number(qr) + QLatin1Char('|') +
                (TipoAmbiente == taProducao ? QStringLiteral("1") : QStringLiteral("2"));
    // Padded to two digits, so day 5 is written 05.
    const QString dia = QStringLiteral("%1").arg(DataHoraEmissao.date().day(), 2, 10, QLatin1Char('0'));
    if (qr >= 3) {
        // On-line: nothing more. Off-line: the day, the total, the consumer and the emitter's signature.
        if (offLine) {
            const QString doc = DestinatarioEstrangeiro ? QString() : ExtraiDigitos(Destinatario);
            // The consumer type follows from the document: foreign 3, 14 digits 1, 11 digits 2.
            // Another length leaves the type empty, and the number is then left out too.
            const QString tipo = DestinatarioEstrangeiro ? QStringLiteral("3")
                                 : doc.size() == 14  ? QStringLiteral("1")
                                 : doc.size() == 11  ? QStringLiteral("2")
                                                     : QString();
            // The separators stay even when type and document are empty, so the fields keep their
            // positions; a foreign consumer gives 3 followed by an empty field.
            p += QLatin1Char('|') + dia + QLatin1Char('|') + valor2(ValorTotalNF) + QLatin1Char('|') + tipo +
                 QLatin1Char('|') + (tipo.isEmpty() ? QString() : doc);
            // The signature covers p exactly as built so far, so each field must be appended
            // before this step and only the signature itself after it.
            const QByteArray assinatura = SSL().CalcHash(p.toLatin1(), dgstSHA1, outBase64, true);
            p += QLatin1Char('|') + QString::fromLatin1(assinatura);
        }
    } else {
        bool ok = false;
        // An identifier that is not a number leaves ok false, and 0 is written in its place
        // further down.
        const qlonglong id = Configuracoes().Geral().IdCSC().toLongLong(&ok);
        const QString csc = Configuracoes().Geral().CSC();
        if (csc.isEmpty())
            throw EVURiNFeException(QStringLiteral("CSC não configurado: o QR Code da NFC-e não pode ser gerado"));
        if (offLine)
            p += QLatin1Char('|') + dia + QLatin1Char('|') + valor2(ValorTotalNF) + QLatin1Char('|') +
                 hexa(DigestValue, true);
        p += QLatin1Char('|') + QString::number(ok ? id : 0);
        // The CSC is joined to p only for the hash and never appears in the address. An on-line
        // text therefore reads key, version, environment, identifier and hash, split by bars.
        p += QLatin1Char('|') + QString::fromLatin1(QCryptographicHash::hash((p + csc).toLatin1(), QCryptographicHash::Sha1)
                                                        .toHex()
                                                        .toUpper());
    }
    // A base address that already has a query string gets p as a further parameter.
    return base + (base.contains(QLatin1Char('?')) ? QStringLiteral("&p=") : QStringLiteral("?p=")) + p;
}

int TVURiNFe::VersaoQRCode(int CUF, TpcnTipoAmbiente TipoAmbiente)
{
    // The table names the version per authority and environment; version 2 where it is silent.
    const int v = LerURLDeParams(QStringLiteral("NFCe"), RetornaSiglaUF(CUF), TipoAmbiente, QStringLiteral("VersaoQRCode"), 0)
                      .trimmed()
                      .toInt();
    // An empty or non-numeric entry converts to 0 and so ends as 2, as does a 1; a 3 stays 3.
    return v >= 2 ? v : 2;
}

QString TVURiNFe::QRCodeVersao1(const QString &base, int CUF, TpcnTipoAmbiente TipoAmbiente, const QString &AChaveNFe,
                                const QString &Destinatario, const QDateTime &DataHoraEmissao, Currency ValorTotalNF,
                                Currency ValorTotalICMS, const QString &DigestValue)
{
    const QString chNFe = ExtraiDigitos(AChaveNFe);
    const QString cDest = Destinatario.trimmed();
    // For these three state codes the hex fields are in lower case. The hash is taken over the
    // text as written, so the case changes the hash as well.
    const bool minusculas = CUF == 35 || CUF == 41 || CUF == 50;
    // The state's time-zone offset is appended before the hex conversion and so becomes part of
    // the encoded value.
    const QString emissao = DataHoraEmissao.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
                            RetornaFusoHorario(RetornaSiglaUF(CUF), DataHoraEmissao,
                                               Configuracoes().WebServices().TimeZoneConf());
    const QString dhEmi = hexa(emissao, minusculas);
    const QString digVal = hexa(DigestValue, minusculas);

    bool ok = false;
    const qlonglong id = Configuracoes().Geral().IdCSC().toLongLong(&ok);
    // Six digits with leading zeros: 1 gives 000001, and 1234567 keeps its last six, 234567. A
    // missing, invalid or negative identifier gives 000000.
    const QString cIdToken = QStringLiteral("%1").arg(ok && id > 0 ? id % 1000000 : 0, 6, 10, QLatin1Char('0'));
    const QString csc = Configuracoes().Geral().CSC();
    if (csc.isEmpty())
        throw EVURiNFeException(QStringLiteral("CSC não configurado: o QR Code da NFC-e não pode ser gerado"));

    QString P = QStringLiteral("chNFe=") + chNFe + QStringLiteral("&nVersao=100&tpAmb=") +
                (TipoAmbiente == taProducao ? QStringLiteral("1") : QStringLiteral("2"));
    if (!cDest.isEmpty())
        P += QStringLiteral("&cDest=") + cDest;
    P += QStringLiteral("&dhEmi=") + dhEmi + QStringLiteral("&vNF=") + valor2(ValorTotalNF) + QStringLiteral("&vICMS=") +
         valor2(ValorTotalICMS) + QStringLiteral("&digVal=") + digVal + QStringLiteral("&cIdToken=");
    // P ends with an open cIdToken parameter, so the token follows it directly and then the CSC.
    // The same P and token go into the address, but without the CSC; changing the parameter order
    // in one place only would break the match.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash((P + cIdToken + csc).toLatin1(), QCryptographicHash::Sha1).toHex().toUpper());
    return base + (base.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) + P + cIdToken +
           QStringLiteral("&cHashQRCode=") + hash;
}

void TVURiNFe::LerServicoDeParams(TLayOut LayOutServico, double &Versao, QString &URL)
{
    const TGeralConfNFe &g = Configuracoes().Geral();
    // Under an SVC contingency the service table is searched by the contingency authority's
    // section instead of the state's.
    QString uf = Configuracoes().WebServices().UF();
    if (g.FormaEmissao() == teSVCAN)
        uf = QStringLiteral("SVC-AN");
    else if (g.FormaEmissao() == teSVCRS)
        uf = QStringLiteral("SVC-RS");
    Versao = VersaoDFToDbl(g.VersaoDF());
    URL.clear();
    TVURiDFe::LerServicoDeParams(GetNomeModeloDFe(), uf, Configuracoes().WebServices().Ambiente(),
                                 LayOutToNomeServico(LayOutServico), Versao, URL);
}

QString TVURiNFe::LerVersaoDeParams(TLayOut LayOutServico)
{
    const double v = TVURiDFe::LerVersaoDeParams(GetNomeModeloDFe(), Configuracoes().WebServices().UF(),
                                                 Configuracoes().WebServices().Ambiente(),
                                                 LayOutToNomeServico(LayOutServico),
                                                 VersaoDFToDbl(Configuracoes().Geral().VersaoDF()));
    // Always two decimals, so 4 becomes 4.00, the form the version takes in the messages.
    return QString::number(v, 'f', 2);
}

bool TVURiNFe::Enviar(const QString &ALote, bool Imprimir, bool Sincrono)
{
    const int n = FNotasFiscais->Count();
    if (n <= 0)
        GerarException(QStringLiteral("ERRO: Nenhuma NF-e adicionada ao Lote"));
    if (n > 50)
        GerarException(QStringLiteral("ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. "
                                      "Quantidade atual: ") +
                       QString::number(n));
    // Signing comes before validation, so what is checked is the signed document that will be
    // sent.
    FNotasFiscais->Assinar();
    FNotasFiscais->Validar();
    const bool r = FWebServices->Envia(ALote, Sincrono);
    // Reached only after a successful send. In a batch with mixed results just the authorised
    // invoices are printed, and none without an attached printer.
    if (Imprimir && FDANFE)
        for (int i = 0; i < n; ++i)
            if (FNotasFiscais->Items(i).Confirmada())
                FNotasFiscais->Items(i).Imprimir();
    return r;
}

bool TVURiNFe::EnviarEvento(qint64 idLote)
{
    TNFeColecao<TInfEventoCollectionItem> &ev = FEventoNFe->Evento;
    if (ev.Count() <= 0)
        GerarException(QStringLiteral("ERRO: Nenhum Evento adicionado ao Lote"));
    if (ev.Count() > 20)
        GerarException(QStringLiteral("ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. "
                                      "Quantidade atual: ") +
                       QString::number(ev.Count()));
    TWebServices &ws = *FWebServices;
    ws.EnvEvento().idLote = idLote;
    for (int i = 0; i < ev.Count(); ++i) {
        TInfEvento &e = ev[i].InfEvento;
        // Zero counts as not filled in and becomes the first sequence number.
        if (e.nSeqEvento == 0)
            e.nSeqEvento = 1;
        e.tpAmb = Configuracoes().WebServices().Ambiente();
        // Without loaded invoices nothing can be completed from them, so the event must already
        // carry its key, CNPJ and protocol.
        if (FNotasFiscais->Count() <= 0)
            continue;
        const QString chave = ExtraiDigitos(e.chNFe);
        NotaFiscal *nota = nullptr;
        // An event without a key is taken to refer to the first loaded invoice; one with a key
        // must match a loaded invoice or the whole batch is refused.
        if (chave.isEmpty()) {
            nota = &FNotasFiscais->Items(0);
        } else {
            for (int j = 0; j < FNotasFiscais->Count() && !nota; ++j)
                if (FNotasFiscais->Items(j).NumID() == chave)
                    nota = &FNotasFiscais->Items(j);
            if (!nota)
                GerarException(QStringLiteral("Não existe NFe com a chave [") + chave + QStringLiteral("] carregada"));
        }
        if (e.CNPJ.trimmed().isEmpty())
            e.CNPJ = nota->NFe().Emit.CNPJCPF;
        if (chave.isEmpty())
            e.chNFe = nota->NumID();
        // A cancellation needs the authorisation protocol. It is taken from the event, then from
        // the invoice, and only if both are blank is the authority queried, which costs an extra
        // call per event.
        if (e.tpEvento == teCancelamento && e.detEvento.nProt.trimmed().isEmpty()) {
            e.detEvento.nProt = nota->NFe().procNFe.nProt;
            if (e.detEvento.nProt.trimmed().isEmpty()) {
                ws.Consulta().setNFeChave(e.chNFe);
                if (!ws.Consulta().Executar())
                    GerarException(ws.Consulta().Msg);
                e.detEvento.nProt = ws.Consulta().Protocolo;
            }
        }
    }
    if (!ws.EnvEvento().Executar())
        GerarException(ws.EnvEvento().Msg);
    return true;
}

qint64 TVURiNFe::GerarLote()
{
    // The second of the call and a counter of this run: unique unless a thousand batches are
    // formed in one second.
    const QString carimbo = Clock().now().toString(QStringLiteral("yyMMddHHmmss"));
    // Runs from 1 to 999 and then back to 1. Padded to three digits, a counter of 7 adds 007 to
    // the twelve digits of the time, and the fifteen digits fit a qint64.
    FSeqLote = FSeqLote % 999 + 1;
    return (carimbo + QString::number(FSeqLote).rightJustified(3, QLatin1Char('0'))).toLongLong();
}
