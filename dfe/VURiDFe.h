#pragma once
// Base of the fiscal-document components: owns the settings and the security facade, writes the
// component's XML files, finds schemas, looks up service addresses and channels log and errors.
#include "dfe/DFeClock.h"
#include "dfe/VURiDFeConfiguracoes.h"
#include "dfe/VURiDFeSSL.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The INI text of the service table, read in memory (sections and keys without regard to case).
class TMemIniServicos
{
public:
    void SetStrings(const QStringList &linhas);
    bool SectionExists(const QString &secao) const;
    // Key names of the section as written, in file order.
    QStringList ReadSection(const QString &secao) const;
    QString ReadString(const QString &secao, const QString &chave, const QString &padrao = QString()) const;
    int Count() const { return int(m_secoes.size()); }

private:
    struct Secao {
        QString nome;
        QList<QPair<QString, QString>> chaves;
    };
    const Secao *secao(const QString &nome) const;
    QList<Secao> m_secoes;
};

class TVURiDFe
{
public:
    using CriadorConfiguracoes = std::function<std::unique_ptr<TConfiguracoes>(TVURiDFe &)>;
    using TransmitErrorEvent = std::function<void(int HttpError, int InternalError, const QString &URL,
                                                  const QString &DadosEnviados, const QString &SoapAction,
                                                  bool &Retentar, bool &Tratado)>;

    // The descendant passes the creator of its settings (default: a plain TConfiguracoes) and
    // sets the facade's NameSpaceURI from its own GetNameSpaceURI.
    explicit TVURiDFe(CriadorConfiguracoes criador = {});
    virtual ~TVURiDFe();
    TVURiDFe(const TVURiDFe &) = delete;
    TVURiDFe &operator=(const TVURiDFe &) = delete;

    TransmitErrorEvent OnTransmitError;
    std::function<void()> OnStatusChange;
    std::function<void(const QString &ALogLine, bool &Tratado)> OnGerarLog;
    void setOnAntesDeAssinar(TDFeSSLAntesDeAssinar ev) { FSSL->AntesDeAssinar = std::move(ev); }

    TDFeSSL &SSL() const { return *FSSL; }
    TConfiguracoes &Configuracoes() const { return *FPConfiguracoes; }

    // Where save names take the time from.
    const DFeClock &Clock() const { return *FClock; }
    void setClock(const DFeClock &clock) { FClock = &clock; }

    virtual QString GetAbout() const { return QStringLiteral("VURiDFe Ver: 0.1.0a"); }
    virtual void CarregarTabelaServicos(bool SoSeNaoCarregada);
    virtual QString GetNomeModeloDFe() const { return QString(); }
    virtual QString GetNameSpaceURI() const { return QString(); }
    virtual void EnviarEmail(const QString &sPara, const QString &sAssunto, const QStringList &sMensagem,
                             const QStringList &sCC, const QStringList &Anexos, const QByteArray &StreamNFe,
                             const QString &NomeArq);
    virtual QString NomeServicoToNomeSchema(const QString &NomeServico) const;
    virtual double LerVersaoDeParams(const QString &ModeloDFe, const QString &UF, TpcnTipoAmbiente TipoAmbiente,
                                     const QString &NomeServico, double VersaoBase);
    virtual QString LerURLDeParams(const QString &ModeloDFe, const QString &UF, TpcnTipoAmbiente TipoAmbiente,
                                   const QString &NomeServico, double VersaoBase);

    // Writes through a temporary file renamed into place; false only when the log event handled
    // the failure.
    bool Gravar(const QString &NomeArquivo, const QString &ConteudoXML, const QString &aPath = QString(),
                bool ConteudoEhUTF8 = true);
    void AchaArquivoSchema(const QString &NomeSchema, double &Versao, QString &ArqSchema);
    void LerServicoChaveDeParams(const QString &NomeSessao, const QString &NomeServico, double &Versao,
                                 QString &URL);
    void LerServicoDeParams(const QString &ModeloDFe, const QString &UF, TpcnTipoAmbiente TipoAmbiente,
                            const QString &NomeServico, double &Versao, QString &URL);
    void FazerLog(const QString &Msg, bool &Tratado);
    // Logs "ERRO: " + the text and raises it unless the log event handled the line.
    void GerarException(const QString &Msg, const std::exception *E = nullptr);

    const TMemIniServicos &IniParams() const { return FPIniParams; }

protected:
    std::unique_ptr<TDFeSSL> FSSL;
    QStringList FListaDeSchemas;
    bool FListaDeSchemasCarregada = false;
    std::unique_ptr<TConfiguracoes> FPConfiguracoes;
    TMemIniServicos FPIniParams;
    bool FPIniParamsCarregado = false;
    const DFeClock *FClock = &systemDFeClock();
};
