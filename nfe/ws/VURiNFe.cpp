#include "nfe/ws/VURiNFe.h"

#include "dfe/fdocAuxiliar.h"
#include "nfe/model/VURiNFeNotasFiscais.h"

#include <QCryptographicHash>

TVURiNFe::TVURiNFe()
    : TVURiDFe([](TVURiDFe &o) { return std::make_unique<TConfiguracoesNFe>(&o); }),
      FNotasFiscais(std::make_unique<TNotasFiscais>(*this))
{
    SSL().setNameSpaceURI(GetNameSpaceURI());
}

TVURiNFe::~TVURiNFe() = default;

void TVURiNFe::SetStatus(TStatusVURiNFe stNewStatus)
{
    if (stNewStatus == FStatus)
        return;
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
    switch (AValue) {
    case 100: case 110: case 150: case 301: case 302: case 303: return true;
    default: return false;
    }
}

bool TVURiNFe::CstatProcessado(int AValue)
{
    return CstatConfirmada(AValue);
}

bool TVURiNFe::CstatCancelada(int AValue)
{
    return AValue == 101 || AValue == 151 || AValue == 155;
}

bool TVURiNFe::EhAutorizacao(TpcnVersaoDF AVersao, TpcnModeloDF AModelo, int AUFCodigo)
{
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
    return u.isEmpty() ? GetURLConsultaNFCe(CUF, TipoAmbiente) : u;
}

namespace {
QString hexa(const QString &s, bool minusculas)
{
    const QByteArray h = s.toLatin1().toHex().toUpper();
    return minusculas ? QString::fromLatin1(h).toLower() : QString::fromLatin1(h);
}

QString valor2(Currency v)
{
    return QString::number(v.toDouble(), 'f', 2);
}
} // namespace

QString TVURiNFe::GetURLQRCode(int CUF, TpcnTipoAmbiente TipoAmbiente, const QString &AChaveNFe,
                               const QString &Destinatario, const QDateTime &DataHoraEmissao, Currency ValorTotalNF,
                               Currency ValorTotalICMS, const QString &DigestValue)
{
    const QString base = LerURLDeParams(QStringLiteral("NFCe"), RetornaSiglaUF(CUF), TipoAmbiente,
                                        QStringLiteral("URL-QRCode"), 0);
    const QString chNFe = ExtraiDigitos(AChaveNFe);
    const QString cDest = Destinatario.trimmed();
    const bool minusculas = CUF == 35 || CUF == 41 || CUF == 50;
    const QString emissao = DataHoraEmissao.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
                            RetornaFusoHorario(RetornaSiglaUF(CUF), DataHoraEmissao,
                                               Configuracoes().WebServices().TimeZoneConf());
    const QString dhEmi = hexa(emissao, minusculas);
    const QString digVal = hexa(DigestValue, minusculas);

    bool ok = false;
    const qlonglong id = Configuracoes().Geral().IdCSC().toLongLong(&ok);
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
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash((P + cIdToken + csc).toLatin1(), QCryptographicHash::Sha1).toHex().toUpper());
    return base + (base.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) + P + cIdToken +
           QStringLiteral("&cHashQRCode=") + hash;
}
