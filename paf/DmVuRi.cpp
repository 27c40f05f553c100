#include "paf/DmVuRi.h"

#include "data/DmNorvik.h"
#include "data/Library.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"

TDmVuRi *DmVuRi = nullptr;

QString LinhaLogDispositivo(QString linha)
{
    // An XML document: its name and size only (it carries the customer's CPF).
    const qsizetype xml = linha.indexOf(QLatin1Char('<'));
    if (xml >= 0) {
        const qsizetype fim = linha.lastIndexOf(QLatin1Char('>'));
        const qsizetype tamanho = (fim > xml ? fim : linha.size() - 1) - xml + 1;
        linha = linha.left(xml) + QStringLiteral("[XML de %1 caracteres]").arg(tamanho) + linha.mid(xml + tamanho);
    }
    // Base64 documents of an answer (runs of 100 or more of its characters): their size only.
    // Walked by hand: every device call passes here, answers of tens of kilobytes among them.
    auto base64 = [](char16_t u) {
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/'
               || u == '=';
    };
    const char16_t *d = QStringView(linha).utf16();
    const qsizetype n = linha.size();
    QString out;
    qsizetype ultimo = 0;
    for (qsizetype i = 0; i < n;) {
        if (!base64(d[i])) {
            ++i;
            continue;
        }
        qsizetype fim = i;
        while (fim < n && base64(d[fim]))
            ++fim;
        if (fim - i >= 100) {
            out += QStringView(linha).mid(ultimo, i - ultimo);
            out += QStringLiteral("[documento de %1 caracteres]").arg(fim - i);
            ultimo = fim;
        }
        i = fim;
    }
    if (ultimo == 0)
        return linha;
    out += QStringView(linha).mid(ultimo);
    return out;
}

TDmVuRi::TDmVuRi()
{
    // SAT: the library, its calling convention and the environment come from the company's
    // configuration once the main data module has loaded it (below); until then no library.
    VURiSAT1.setNomeDLL(QString());
    TVURiSATConfig &cfg = VURiSAT1.Config();
    cfg.infCFe_versaoDadosEnt = 0.05;
    cfg.ide_numeroCaixa = 0;
    cfg.ide_tpAmb = taHomologacao;
    cfg.emit_cRegTrib = RTSimplesNacional;
    cfg.emit_cRegTribISSQN = RTISSMicroempresaMunicipal;
    cfg.emit_indRatISSQN = irSim;
    cfg.setEhUTF8(true);
    cfg.PaginaDeCodigo = 65001;
    VURiSAT1.ConfigArquivos().PrefixoArqCFe = QStringLiteral("AD");
    VURiSAT1.ConfigArquivos().PrefixoArqCFeCanc = QStringLiteral("ADC");
    TRede &rede = VURiSAT1.Rede();
    rede.tipoInter = infETHE;
    rede.seg = segNONE;
    rede.tipoLan = lanDHCP;
    rede.proxy = 0;
    rede.proxy_porta = 0;
    VURiSAT1.OnGetcodigoDeAtivacao = [this](QByteArray &c) { VURiSAT1GetcodigoDeAtivacao(c); };
    VURiSAT1.OnGetsignAC = [this](QByteArray &c) { VURiSAT1GetsignAC(c); };
    // Every device call also reaches the support log, its documents left out (the component's
    // own log file, when configured, still gets the whole line).
    VURiSAT1.OnGravarLog = [](const QString &linha, bool &) { Log::dispositivo(QStringLiteral("SAT"), LinhaLogDispositivo(linha)); };

    // NF-e: the stored settings; the set-up of the NFC-e mode replaces most of them.
    TConfiguracoesNFe &nfe = VURiNFe1.Configuracoes();
    nfe.Geral().setSSLLib(libCapicomSoapHTTP);
    nfe.Geral().setFormaEmissao(teContingencia);
    nfe.Geral().setIncluirQRCodeXMLNFCe(false);
    nfe.WebServices().setUF(QStringLiteral("SP"));
    nfe.WebServices().setAguardarConsultaRet(15000);
    nfe.WebServices().setAjustaAguardaConsultaRet(true);
    nfe.WebServices().setQuebradeLinha(QStringLiteral("|"));

    VURiSATExtratoFortes1.Mask_qCom = QStringLiteral("0.0000");
    VURiSATExtratoFortes1.Mask_vUnCom = QStringLiteral("0.000");
    VURiSATExtratoFortes1.ImprimeQRCode = false;

    VURiSATExtratoESCPOS1.Mask_qCom = QStringLiteral("0.0000");
    VURiSATExtratoESCPOS1.Mask_vUnCom = QStringLiteral("0.000");

    VURiPosPrinter1.ConfigBarras.MostrarCodigo = false;
    VURiPosPrinter1.ConfigBarras.LarguraLinha = 0;
    VURiPosPrinter1.ConfigBarras.Altura = 0;
    VURiPosPrinter1.ConfigBarras.Margem = 0;
    VURiPosPrinter1.ConfigQRCode.setTipo(2);
    VURiPosPrinter1.ConfigQRCode.setLarguraModulo(4);
    VURiPosPrinter1.ConfigQRCode.setErrorLevel(0);
    VURiPosPrinter1.LinhasEntreCupons = 0;
    VURiPosPrinter1.CortaPapel = false;

    VURiEAD1.OnGetChavePrivada = [this](QByteArray &c) { VURiEAD1GetChavePrivada(c); };

    // Fiscal printer: the settings it is stored with.
    VURiECF1.setPorta(QStringLiteral("procurar"));
    VURiECF1.setReTentar(false);
    VURiECF1.setDescricaoGrande(true);
    VURiECF1.QuebraLinhaRodape = false;
    VURiECF1.setMsgAguarde(QStringLiteral("Aguardando a resposta da Impressora: %d segundos"));
    VURiECF1.setMsgTrabalhando(QStringLiteral("Impressora está trabalhando"));
    VURiECF1.setMsgRelatorio(QStringLiteral("Imprimindo %s  %dª Via "));
    VURiECF1.setMsgPausaRelatorio(QStringLiteral("Destaque a %dª via, <ENTER> proxima, %d seg."));
    VURiECF1.setPaginaDeCodigo(0);
    VURiECF1.setDecimaisPreco(2);
    VURiECF1.setArqLOG(QStringLiteral("vurilog.txt"));
    VURiECF1.ConfigBarras().MostrarCodigo = true;
    VURiECF1.ConfigBarras().LarguraLinha = 3;
    VURiECF1.ConfigBarras().Altura = 10;
    VURiECF1.ConfigBarras().Margem = 0;
    VURiECF1.InfoRodapeCupom().Imposto.ModoCompacto = false;
    VURiECF1.setEAD(&AssinadorVURiEAD1);
    RegistraAssinadorProprioECF();
    VURiECF1.OnDepoisAbreCupom = [this](const QString &, const QString &, const QString &) { VURiECF1DepoisDocumento(); };
    VURiECF1.OnDepoisLeituraX = [this] { VURiECF1DepoisDocumento(); };
    VURiECF1.OnDepoisReducaoZ = [this] { VURiECF1DepoisDocumento(); };
    VURiECF1.OnDepoisAbreRelatorioGerencial = [this](int) { VURiECF1DepoisDocumento(); };
    VURiECF1.OnDepoisFechaRelatorio = [this] { VURiECF1DepoisDocumento(); };
    VURiECF1.setOnErrorSemPapel([this] { VURiECF1ErrorSemPapel(); });

    // Scale.
    VURiBAL1.setPorta(QStringLiteral("COM1"));

    // The main data module hands over the company's activation code and signature each time it
    // loads a company; what it already loaded is taken now.
    if (::DmNorvik) {
        m_norvik = ::DmNorvik;
        LigaFuncoesPAF(m_norvik->PAFECF);
        sCodAtivacao = m_norvik->sCodAtivacao;
        sSwHAssinatura = m_norvik->sSwHAssinatura;
        Log::registraSegredo(sCodAtivacao);
        if (!m_norvik->sNOME_DLL_SAT.isEmpty())
            ConfiguraBibliotecaSAT(*m_norvik);
        m_norvik->OnDadosSAT = [this](const QString &codAtivacao, const QString &swhAssinatura) {
            sCodAtivacao = codAtivacao;
            sSwHAssinatura = swhAssinatura;
            Log::registraSegredo(codAtivacao);
            for (const QString *senha : {&m_norvik->sSAT_WIFI_SENHA, &m_norvik->sSAT_PPPoE_LOGIN,
                                         &m_norvik->sSAT_REDE_LOGIN})
                Log::registraSegredo(*senha);
            // A device in use keeps its library until the sale screen's set-up.
            if (!VURiSAT1.Inicializado())
                ConfiguraBibliotecaSAT(*m_norvik);
        };
    }
}

TDmVuRi::~TDmVuRi()
{
    VURiSATExtratoESCPOS1.setPosPrinter(nullptr);
    VURiSAT1.setExtrato(nullptr);
    VURiSAT1.OnGetcodigoDeAtivacao = nullptr;
    VURiSAT1.OnGetsignAC = nullptr;
    VURiSAT1.OnGravarLog = nullptr;
    VURiEAD1.OnGetChavePrivada = nullptr;
    if (FuncoesPAF && FuncoesPAF->VURiECF == &VURiECF1) {
        FuncoesPAF->VURiECF = nullptr;
        FuncoesPAF->VURiBAL = nullptr;
        FuncoesPAF->LeDadosECF = nullptr;
    }
    if (m_norvik && ::DmNorvik == m_norvik)
        m_norvik->OnDadosSAT = nullptr;
    if (DmVuRi == this)
        DmVuRi = nullptr;
}

void TDmVuRi::ConfiguraBibliotecaSAT(const TDmNorvik &n)
{
    const int modelo = n.sSAT_MODELO;
    VURiSAT1.setModelo(TVURiSATModelo(modelo >= 0 && modelo <= 2 ? modelo : 0));
    VURiSAT1.ArqLOG = n.sPATH_ARQ_LOG_SAT;
    VURiSAT1.setNomeDLL(n.sNOME_DLL_SAT);
    VURiSAT1.Config().ide_tpAmb = n.sAMBIENTE_SAT == 1 ? taHomologacao : taProducao;
}

void TDmVuRi::VURiSAT1GetcodigoDeAtivacao(QByteArray &Chave) const
{
    Chave = sCodAtivacao.toUtf8();
}

void TDmVuRi::VURiSAT1GetsignAC(QByteArray &Chave) const
{
    Chave = sSwHAssinatura.toUtf8();
}

void TDmVuRi::VURiEAD1GetChavePrivada(QByteArray &Chave) const
{
    Chave = FuncoesPAF ? FuncoesPAF->gChavePriv.toUtf8() : QByteArray();
}

void TDmVuRi::LigaFuncoesPAF(TFuncoesPAF *paf)
{
    FuncoesPAF = paf;
    if (paf) {
        paf->VURiECF = &VURiECF1;
        paf->VURiBAL = &VURiBAL1;
        // The settings file's serial and grand total come from the printer.
        paf->LeDadosECF = [paf](QString &serial, double &gt) {
            paf->CapturaDadosECF();
            serial = gDadosECF.Serial;
            gt = gDadosECF.GT;
            return true;
        };
    }
}

void TDmVuRi::VURiECF1DepoisDocumento()
{
    // One reading: a document closed at midnight must not pair the new time with the old date.
    const QDateTime agora = VURiECF1.DataHora();
    gDataDocECF = QDateTime(agora.date(), QTime(0, 0));
    const QTime t = agora.time();
    gHoraDocECF = QDateTime(QDate(1899, 12, 30), QTime(t.hour(), t.minute(), t.second()));
}

void TDmVuRi::VURiECF1ErrorSemPapel()
{
    try {
        ShowWarning(QStringLiteral("ECF Sem papel. Verifique!"));
    } catch (...) {
    }
}

namespace {

// The signer of a fiscal-printer component that has none linked: the RSA file signer with the
// private key the component's own key event gives.
class AssinadorProprioECF : public ECFAssinador
{
public:
    explicit AssinadorProprioECF(TVURiECF &ecf)
    {
        m_ead.OnGetChavePrivada = [&ecf](QByteArray &Chave) {
            if (ecf.OnPAFGetKeyRSA)
                ecf.OnPAFGetKeyRSA(Chave);
        };
    }
    QByteArray AssinarArquivoComEAD(const QString &NomeArquivo, bool RemoveEADSeExistir) override
    {
        return m_ead.AssinarArquivoComEAD(NomeArquivo, RemoveEADSeExistir).toLatin1();
    }
    QByteArray CalcularEADArquivo(const QString &NomeArquivo) override
    {
        return m_ead.CalcularEADArquivo(NomeArquivo).toLatin1();
    }

private:
    TVURiEAD m_ead;
};

} // namespace

void RegistraAssinadorProprioECF()
{
    TVURiECF::RegistrarCriadorAssinador(
        [](TVURiECF &ecf) -> std::unique_ptr<ECFAssinador> { return std::make_unique<AssinadorProprioECF>(ecf); });
}

QByteArray TDmVuRi::AssinadorEAD::AssinarArquivoComEAD(const QString &NomeArquivo, bool RemoveEADSeExistir)
{
    return m_ead.AssinarArquivoComEAD(NomeArquivo, RemoveEADSeExistir).toLatin1();
}

QByteArray TDmVuRi::AssinadorEAD::CalcularEADArquivo(const QString &NomeArquivo)
{
    return m_ead.CalcularEADArquivo(NomeArquivo).toLatin1();
}
