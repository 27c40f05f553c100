/*
 * Binds the SAT library's exports to function pointers and forwards each driver command to its
 * export. LoadDLLFunctions must succeed before any command runs, because the commands call through
 * the pointers without testing them. Each command adds the session number, and all but
 * ConsultarSAT an activation code, then returns a copy of the library's answer. Unloading closes
 * the library and resets the pointers, so a later load can bind them afresh.
 */
#include "sat/VURiSATDinamico_cdecl.h"
#include "sat/VURiSAT.h"

#if !defined(__x86_64__) && !defined(__aarch64__)
#error "SAT library binding: only 64-bit targets, where one calling convention serves both settings"
#endif

// Runs while the pointers still exist. The base destructor unloads again afterwards, which does
// nothing because the handle is already null.
SatBibliotecaDinamica::~SatBibliotecaDinamica()
{
    SatBibliotecaDinamica::UnLoadDLLFunctions();
}

// Binding stops at the first export that cannot be found, as CarregarFuncaoDLL throws. Pointers
// bound before that keep their values, and a new attempt skips them and goes on with the rest.
void SatBibliotecaDinamica::LoadDLLFunctions()
{
    auto bind = [this](const char *name, auto &ptr) {
        // CarregarFuncaoDLL works on a void pointer, so the typed pointer is copied out and back.
        // Its current value must go in, since a non-null value is what tells the loader to skip
        // it.
        void *p = reinterpret_cast<void *>(ptr);
        CarregarFuncaoDLL(QLatin1String(name), &p);
        ptr = reinterpret_cast<std::remove_reference_t<decltype(ptr)>>(p);
    };
    bind("AssociarAssinatura", xSAT_AssociarAssinatura);
    bind("AtivarSAT", xSAT_AtivarSAT);
    bind("AtualizarSoftwareSAT", xSAT_AtualizarSoftwareSAT);
    bind("BloquearSAT", xSAT_BloquearSAT);
    bind("CancelarUltimaVenda", xSAT_CancelarUltimaVenda);
    bind("ComunicarCertificadoICPBRASIL", xSAT_ComunicarCertificadoICPBRASIL);
    bind("ConfigurarInterfaceDeRede", xSAT_ConfigurarInterfaceDeRede);
    bind("ConsultarNumeroSessao", xSAT_ConsultarNumeroSessao);
    bind("ConsultarSAT", xSAT_ConsultarSAT);
    bind("ConsultarStatusOperacional", xSAT_ConsultarStatusOperacional);
    bind("DesbloquearSAT", xSAT_DesbloquearSAT);
    bind("EnviarDadosVenda", xSAT_EnviarDadosVenda);
    bind("ExtrairLogs", xSAT_ExtrairLogs);
    bind("TesteFimAFim", xSAT_TesteFimAFim);
    bind("TrocarCodigoDeAtivacao", xSAT_TrocarCodigoDeAtivacao);
}

// Every pointer bound in LoadDLLFunctions must be reset here. One left set would point into the
// closed library, and the next load would skip it as already bound. A new export therefore needs a
// line in both methods.
void SatBibliotecaDinamica::UnLoadDLLFunctions()
{
    TVURiSATClass::UnLoadDLLFunctions();
    xSAT_AssociarAssinatura = nullptr;
    xSAT_AtivarSAT = nullptr;
    xSAT_AtualizarSoftwareSAT = nullptr;
    xSAT_BloquearSAT = nullptr;
    xSAT_CancelarUltimaVenda = nullptr;
    xSAT_ComunicarCertificadoICPBRASIL = nullptr;
    xSAT_ConfigurarInterfaceDeRede = nullptr;
    xSAT_ConsultarNumeroSessao = nullptr;
    xSAT_ConsultarSAT = nullptr;
    xSAT_ConsultarStatusOperacional = nullptr;
    xSAT_DesbloquearSAT = nullptr;
    xSAT_EnviarDadosVenda = nullptr;
    xSAT_ExtrairLogs = nullptr;
    xSAT_TesteFimAFim = nullptr;
    xSAT_TrocarCodigoDeAtivacao = nullptr;
}

// The value comes from the context of the calling thread, so a command on a worker thread keeps
// the session it was started with.
int SatBibliotecaDinamica::sessao() const { return numeroSessaoChamada(); }
QByteArray SatBibliotecaDinamica::codigo() const { return codigoDeAtivacaoChamada(); }

// Every text goes as a NUL-terminated buffer; an empty QByteArray's constData() is "" (never null).
QByteArray SatBibliotecaDinamica::AssociarAssinatura(const QByteArray &CNPJvalue, const QByteArray &assinaturaCNPJs)
{
    // The array returned by codigo() is a temporary that lives until the end of the full
    // expression, so its buffer stays valid during the library call and the copy. Keeping only the
    // constData() pointer in a variable would leave it dangling. The other commands rely on the
    // same rule.
    return copiaResposta(xSAT_AssociarAssinatura(sessao(), codigo().constData(), CNPJvalue.constData(),
                                                 assinaturaCNPJs.constData()));
}

QByteArray SatBibliotecaDinamica::AtivarSAT(int subComando, const QByteArray &CNPJ, int cUF)
{
    return copiaResposta(xSAT_AtivarSAT(sessao(), subComando, codigo().constData(), CNPJ.constData(), cUF));
}

QByteArray SatBibliotecaDinamica::AtualizarSoftwareSAT()
{
    return copiaResposta(xSAT_AtualizarSoftwareSAT(sessao(), codigo().constData()));
}

QByteArray SatBibliotecaDinamica::BloquearSAT()
{
    return copiaResposta(xSAT_BloquearSAT(sessao(), codigo().constData()));
}

QByteArray SatBibliotecaDinamica::CancelarUltimaVenda(const QByteArray &chave, const QByteArray &dadosCancelamento)
{
    return copiaResposta(
        xSAT_CancelarUltimaVenda(sessao(), codigo().constData(), chave.constData(), dadosCancelamento.constData()));
}

QByteArray SatBibliotecaDinamica::ComunicarCertificadoICPBRASIL(const QByteArray &certificado)
{
    return copiaResposta(xSAT_ComunicarCertificadoICPBRASIL(sessao(), codigo().constData(), certificado.constData()));
}

QByteArray SatBibliotecaDinamica::ConfigurarInterfaceDeRede(const QByteArray &dadosConfiguracao)
{
    return copiaResposta(
        xSAT_ConfigurarInterfaceDeRede(sessao(), codigo().constData(), dadosConfiguracao.constData()));
}

// Two session numbers are sent: sessao() identifies this call, and cNumeroDeSessao is the earlier
// session being asked about.
QByteArray SatBibliotecaDinamica::ConsultarNumeroSessao(int cNumeroDeSessao)
{
    return copiaResposta(xSAT_ConsultarNumeroSessao(sessao(), codigo().constData(), cNumeroDeSessao));
}

// The export takes the session number alone, so no activation code is sent.
QByteArray SatBibliotecaDinamica::ConsultarSAT() { return copiaResposta(xSAT_ConsultarSAT(sessao())); }

QByteArray SatBibliotecaDinamica::ConsultarStatusOperacional()
{
    return copiaResposta(xSAT_ConsultarStatusOperacional(sessao(), codigo().constData()));
}

QByteArray SatBibliotecaDinamica::DesbloquearSAT()
{
    return copiaResposta(xSAT_DesbloquearSAT(sessao(), codigo().constData()));
}

QByteArray SatBibliotecaDinamica::EnviarDadosVenda(const QByteArray &dadosVenda)
{
    return copiaResposta(xSAT_EnviarDadosVenda(sessao(), codigo().constData(), dadosVenda.constData()));
}

QByteArray SatBibliotecaDinamica::ExtrairLogs()
{
    return copiaResposta(xSAT_ExtrairLogs(sessao(), codigo().constData()));
}

QByteArray SatBibliotecaDinamica::TesteFimAFim(const QByteArray &dadosVenda)
{
    return copiaResposta(xSAT_TesteFimAFim(sessao(), codigo().constData(), dadosVenda.constData()));
}

QByteArray SatBibliotecaDinamica::TrocarCodigoDeAtivacao(const QByteArray &codigoDeAtivacaoOuEmergencia, int opcao,
                                                         const QByteArray &novoCodigo)
{
    // An empty first argument means the current activation code. The result is held in a named
    // array so that its buffer lasts through the call below.
    const QByteArray atual = codigoDeAtivacaoOuEmergencia.isEmpty() ? codigo() : codigoDeAtivacaoOuEmergencia;
    // The new code is sent twice, as the export takes it and its confirmation as separate
    // arguments; callers pass it once, so any comparison with what a user retyped must be made
    // before this call.
    return copiaResposta(xSAT_TrocarCodigoDeAtivacao(sessao(), atual.constData(), opcao, novoCodigo.constData(),
                                                     novoCodigo.constData()));
}
