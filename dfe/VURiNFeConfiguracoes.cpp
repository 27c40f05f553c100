/*
 * Keeps the NF-e settings consistent when they are set or copied, and works out the folders
 * documents are saved in. The Assign methods let the base copy its share, then add the NF-e fields
 * when the source has them. The folder methods choose a base path and a literal and leave the rest
 * to the inherited GetPath.
 */
#include "dfe/VURiNFeConfiguracoes.h"

#include <QDir>

void TGeralConfNFe::setModeloDF(TpcnModeloDF v)
{
    FModeloDF = v;
    FModeloDFCodigo = v == moNFCe ? 65 : 55;
}

void TGeralConfNFe::setIdCSC(const QString &v)
{
    // This also lets an empty text through while no id is set; otherwise it would fail the
    // conversion below.
    if (v == FIdCSC)
        return;
    bool ok = false;
    const qlonglong n = v.trimmed().toLongLong(&ok);
    // A zero would make every QR code of the NFC-e fail later, far from the cause.
    if (!ok || n < 0 || n > 999999)
        throw EVURiDFeException(QStringLiteral("IdCSC inválido: \"") + v + QLatin1Char('"'));
    // "1" is kept as "000001"; since the field is written last, a refused value leaves the earlier
    // id in place.
    FIdCSC = QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0'));
}

void TGeralConfNFe::Assign(const TGeralConf &Source)
{
    TGeralConf::Assign(Source);
    if (const auto *s = dynamic_cast<const TGeralConfNFe *>(&Source)) {
        setModeloDF(s->ModeloDF());
        setVersaoDF(s->VersaoDF());
        setAtualizarXMLCancelado(s->AtualizarXMLCancelado());
        // An empty id is skipped, as setIdCSC would raise on it when this object already holds
        // one.
        if (!s->IdCSC().isEmpty())
            setIdCSC(s->IdCSC());
        setCSC(s->CSC());
        setIncluirQRCodeXMLNFCe(s->IncluirQRCodeXMLNFCe());
    }
}

void TArquivosConfNFe::Assign(const TArquivosConf &Source)
{
    TArquivosConf::Assign(Source);
    if (const auto *s = dynamic_cast<const TArquivosConfNFe *>(&Source)) {
        EmissaoPathNFe = s->EmissaoPathNFe;
        SalvarEvento = s->SalvarEvento;
        SalvarApenasNFeProcessadas = s->SalvarApenasNFeProcessadas;
        PathNFe = s->PathNFe;
        PathInu = s->PathInu;
        PathEvento = s->PathEvento;
        DownloadNFe = s->DownloadNFe;
    }
}

QString TArquivosConfNFe::GetPathNFe(const QDateTime &Data, const QString &CNPJ, int Modelo)
{
    // Models other than 55 and 65, the default 0 among them, give an empty literal.
    const QString literal = Modelo == 55 ? QStringLiteral("NFe") : Modelo == 65 ? QStringLiteral("NFCe") : QString();
    return GetPath(PathNFe, literal, CNPJ, Data);
}

QString TArquivosConfNFe::GetPathInu(const QString &CNPJ)
{
    return GetPath(PathInu, QStringLiteral("Inu"), CNPJ);
}

QString TArquivosConfNFe::GetPathEvento(TpcnTpEvento tipoEvento, const QString &CNPJ, const QDateTime &Data)
{
    QString p = GetPath(PathEvento, QStringLiteral("Evento"), CNPJ, Data);
    if (AdicionarLiteral()) {
        if (!p.endsWith(QLatin1Char('/')))
            p += QLatin1Char('/');
        p += TpEventoToStr(tipoEvento);
    }
    // The event type's folder was added after GetPath returned, so the full path is created here.
    QDir().mkpath(p);
    return p;
}

QString TArquivosConfNFe::GetPathDownload(const QString &xNome, const QString &CNPJ, const QDateTime &Data)
{
    // The fallback is stored in the settings, so later calls keep this folder even if PathSalvar
    // changes.
    if (DownloadNFe.PathDownload.isEmpty())
        DownloadNFe.PathDownload = PathSalvar();
    QString pasta = DownloadNFe.PathDownload;
    if (DownloadNFe.SepararPorNome && !xNome.isEmpty()) {
        QString semAcento;
        // The decomposed form splits a letter from its accent, and dropping the marks turns "São
        // João" into "Sao Joao".
        for (const QChar c : xNome.normalized(QString::NormalizationForm_D))
            if (c.category() != QChar::Mark_NonSpacing)
                semAcento += c;
        if (!pasta.endsWith(QLatin1Char('/')))
            pasta += QLatin1Char('/');
        pasta += semAcento;
    }
    return GetPath(pasta, QStringLiteral("Down"), CNPJ, Data);
}

void TConfiguracoesNFe::Criar()
{
    TConfiguracoes::Criar();
    WebServices().setResourceName(QStringLiteral("VURiNFeServicos"));
}
