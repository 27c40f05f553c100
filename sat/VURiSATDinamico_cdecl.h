/*
 * Binds the SAT operations to a shared library through fifteen typed function pointers, one per
 * public operation, held in a common base driver. The pointers start null, so the binding has to
 * come before any call through one. The two concrete drivers inherit all of this and differ only
 * in the model string they report.
 */
#pragma once
// Drivers that reach the manufacturer's shared library by its fifteen exports.
#include "sat/VURiSATClass.h"

// The fifteen exports, bound in this order. On x86-64 there is one calling convention, so the
// cdecl and stdcall settings both call the library natively; the setting is kept for the
// configuration files that name it.
class SatBibliotecaDinamica : public TVURiSATClass
{
public:
    using TVURiSATClass::TVURiSATClass;
    ~SatBibliotecaDinamica() override;

    void LoadDLLFunctions() override;
    void UnLoadDLLFunctions() override;

    QByteArray AssociarAssinatura(const QByteArray &CNPJvalue, const QByteArray &assinaturaCNPJs) override;
    QByteArray AtivarSAT(int subComando, const QByteArray &CNPJ, int cUF) override;
    QByteArray AtualizarSoftwareSAT() override;
    QByteArray BloquearSAT() override;
    QByteArray CancelarUltimaVenda(const QByteArray &chave, const QByteArray &dadosCancelamento) override;
    QByteArray ComunicarCertificadoICPBRASIL(const QByteArray &certificado) override;
    QByteArray ConfigurarInterfaceDeRede(const QByteArray &dadosConfiguracao) override;
    QByteArray ConsultarNumeroSessao(int cNumeroDeSessao) override;
    QByteArray ConsultarSAT() override;
    QByteArray ConsultarStatusOperacional() override;
    QByteArray DesbloquearSAT() override;
    QByteArray EnviarDadosVenda(const QByteArray &dadosVenda) override;
    QByteArray ExtrairLogs() override;
    QByteArray TesteFimAFim(const QByteArray &dadosVenda) override;
    QByteArray TrocarCodigoDeAtivacao(const QByteArray &codigoDeAtivacaoOuEmergencia, int opcao,
                                      const QByteArray &novoCodigo) override;

protected:
    using F_S_A = const char *(*)(int, const char *);
    using F_S_A_T = const char *(*)(int, const char *, const char *);
    using F_S_A_T_T = const char *(*)(int, const char *, const char *, const char *);
    using F_Ativar = const char *(*)(int, int, const char *, const char *, int);
    using F_S_A_I = const char *(*)(int, const char *, int);
    using F_S = const char *(*)(int);
    using F_Trocar = const char *(*)(int, const char *, int, const char *, const char *);

    // The pointer types must match the library's signatures exactly: an address looked up by name
    // carries no type, so a wrong parameter list still compiles and the call is then undefined
    // behaviour. Each type starts with an int, and all but F_S take at least one string. The
    // public signatures are shorter: BloquearSAT() has no parameters, yet its pointer takes an int
    // and a string.
    F_S_A_T_T xSAT_AssociarAssinatura = nullptr;
    F_Ativar xSAT_AtivarSAT = nullptr;
    F_S_A xSAT_AtualizarSoftwareSAT = nullptr;
    F_S_A xSAT_BloquearSAT = nullptr;
    F_S_A_T_T xSAT_CancelarUltimaVenda = nullptr;
    F_S_A_T xSAT_ComunicarCertificadoICPBRASIL = nullptr;
    F_S_A_T xSAT_ConfigurarInterfaceDeRede = nullptr;
    F_S_A_I xSAT_ConsultarNumeroSessao = nullptr;
    F_S xSAT_ConsultarSAT = nullptr;
    F_S_A xSAT_ConsultarStatusOperacional = nullptr;
    F_S_A xSAT_DesbloquearSAT = nullptr;
    F_S_A_T xSAT_EnviarDadosVenda = nullptr;
    F_S_A xSAT_ExtrairLogs = nullptr;
    F_S_A_T xSAT_TesteFimAFim = nullptr;
    // After the leading int this one takes three strings and an int, while the public method
    // receives two strings and an int.
    F_Trocar xSAT_TrocarCodigoDeAtivacao = nullptr;

private:
    int sessao() const;
    QByteArray codigo() const;
};

// The inherited constructors and binding are used as they are; only the model string is its own.
class TVURiSATDinamico_cdecl : public SatBibliotecaDinamica
{
public:
    using SatBibliotecaDinamica::SatBibliotecaDinamica;
    QString GetModeloStr() const override { return QStringLiteral("Emulador_SAT_Dinamico_cdecl"); }
};
