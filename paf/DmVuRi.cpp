#include "paf/DmVuRi.h"

#include "data/DmNorvik.h"
#include "paf/FuncoesPAFECF.h"

TDmVuRi *DmVuRi = nullptr;

TDmVuRi::TDmVuRi()
{
    // SAT: a development library path until the set-up replaces it from the configuration.
    VURiSAT1.setNomeDLL(QStringLiteral("c:\\sat\\SAT.DLL"));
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

    // The main data module hands over the company's activation code and signature each time it
    // loads a company; what it already loaded is taken now.
    if (::DmNorvik) {
        m_norvik = ::DmNorvik;
        FuncoesPAF = m_norvik->PAFECF;
        sCodAtivacao = m_norvik->sCodAtivacao;
        sSwHAssinatura = m_norvik->sSwHAssinatura;
        m_norvik->OnDadosSAT = [this](const QString &codAtivacao, const QString &swhAssinatura) {
            sCodAtivacao = codAtivacao;
            sSwHAssinatura = swhAssinatura;
        };
    }
}

TDmVuRi::~TDmVuRi()
{
    VURiSATExtratoESCPOS1.setPosPrinter(nullptr);
    VURiSAT1.setExtrato(nullptr);
    VURiSAT1.OnGetcodigoDeAtivacao = nullptr;
    VURiSAT1.OnGetsignAC = nullptr;
    VURiEAD1.OnGetChavePrivada = nullptr;
    if (m_norvik && ::DmNorvik == m_norvik)
        m_norvik->OnDadosSAT = nullptr;
    if (DmVuRi == this)
        DmVuRi = nullptr;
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
