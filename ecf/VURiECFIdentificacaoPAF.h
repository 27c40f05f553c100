/*
 * Plain data holders that the application fills and the report methods read. Public members keep
 * what they are given, while the private ones go through setters that cut the text to a fixed
 * width. TVURiECFIdentificacaoPAF holds the company, the program, the file lists and the
 * authorised printers by value, so one object carries a whole identification report. The DAV list
 * travels apart from it, to a report of its own.
 */
#pragma once
#include "ecf/VURiECFTipos.h"

// Who made the point-of-sale program, its files with their digests, its PAF-ECF parameters, the
// printers it may drive and the DAVs it issued: what the PAF-ECF reports print.

enum class TVURiPAFTipoFuncionamento { tpfStandAlone, tpfEmRede, tpfParametrizavel };
enum class TVURiPAFTipoDesenvolvimento { tpdComercializavel, tpdExclusivoProprio, tpdExclusivoTerceirizado };
enum class TVURiPAFTipoIntegracao { tpiRetaguarda, tpiPED, tpiAmbos, tpiNaoIntegra };

class TVURiECFEmpresa
{
public:
    const QString &CNPJ() const { return fsCNPJ; }
    // Keeps the first 14 ASCII digits and drops punctuation.
    void setCNPJ(const QString &v);
    QString RazaoSocial, Endereco, Cep, Cidade, Uf, Telefone, Contato, Email;
    const QString &IE() const { return fsIE; }
    // "ISENTO" stays as it comes; anything else keeps its digits.
    void setIE(const QString &v);
    const QString &IM() const { return fsIM; }
    void setIM(const QString &v);

private:
    QString fsCNPJ, fsIE, fsIM;
};

class TVURiECFArquivo
{
public:
    const QString &Nome() const { return fsNome; }
    // Cut to 40 characters, then trimmed. A folder in the name counts towards the 40.
    void setNome(const QString &v);
    const QString &MD5() const { return fsMD5; }
    // At most 32 characters, stored in upper case.
    void setMD5(const QString &v);

private:
    QString fsNome, fsMD5;
};

class TVURiECFArquivos : public TVURiObjectList<TVURiECFArquivo>
{
public:
    using TVURiObjectList::Add;
    // Creates the entry and hands it to the inherited Add, whose result it returns. The using line
    // is needed because this overload would otherwise hide the inherited ones.
    int Add(const QString &Nome);
};

class TVURiECFInfoPaf
{
public:
    QString Nome;
    const QString &Versao() const { return fsVersao; }
    // At most 10 characters: "1.2.3.4567-beta" is stored as "1.2.3.4567".
    void setVersao(const QString &v) { fsVersao = v.left(10).trimmed(); }
    QString BancoDados, Linguagem, SistemaOperacional;
    TVURiECFArquivo PrincipalExe;
    TVURiPAFTipoFuncionamento TipoFuncionamento = TVURiPAFTipoFuncionamento::tpfStandAlone;
    TVURiPAFTipoDesenvolvimento TipoDesenvolvimento = TVURiPAFTipoDesenvolvimento::tpdComercializavel;
    TVURiPAFTipoIntegracao IntegracaoPAFECF = TVURiPAFTipoIntegracao::tpiRetaguarda;
    // Off until set, so a flag the application never touches prints as N where the parameters
    // report shows it.
    bool RealizaPreVenda = false, RealizaDAVECF = false, RealizaDAVNaoFiscal = false, RealizaDAVOS = false,
         DAVConfAnexoII = false, RealizaLancamentoMesa = false, IndiceTecnicoProd = false,
         BarSimilarECFRestaurante = false, BarSimilarECFComum = false, BarSimilarBalanca = false,
         UsaImpressoraNaoFiscal = false, DAVDiscrFormula = false, ImpedeVendaVlrZero = false,
         AcumulaVolumeDiario = false, ArmazenaEncerranteIniFinal = false, EmiteContrEncerrAposREDZLEIX = false,
         IntegradoComBombas = false, CriaAbastDivergEncerrante = false, CadastroPlacaBomba = false,
         TransportePassageiro = false, TotalizaValoresLista = false, TransfPreVenda = false, TransfDAV = false,
         RecompoeGT = false, RecompoeNumSerie = false, EmitePED = false, CupomMania = false, MinasLegal = false,
         NotaLegalDF = false, ParaibaLegal = false, TrocoEmCartao = false;
    QString PerfilRequisitos, UFContribuinte;

private:
    QString fsVersao;
};

// The identification report prints only the serial number of these entries.
struct TVURiAACECF
{
    QString NumeroSerie;
    int CRO = 0;
    double ValorGT = 0;
    QDateTime DtHrAtualizado;
    int CNI = 0;
};
using TVURiAACECFs = TVURiObjectList<TVURiAACECF>;

class TVURiECFIdentificacaoPAF
{
public:
    QString NumeroLaudo;
    QDateTime DataLaudo;
    QString NumeroCredencimento;
    QString VersaoER;
    TVURiECFEmpresa Empresa;
    TVURiECFInfoPaf Paf;
    TVURiECFArquivos OutrosArquivos;
    TVURiAACECFs ECFsAutorizados;
    TVURiECFArquivo ArquivoListaAutenticados;
};

struct TVURiECFDAV
{
    QString Numero, Titulo;
    double Valor = 0;
    // May be left invalid; the sort then places the DAV as if issued on 30/12/1899.
    QDateTime DtEmissao;
    int COO_Dav = 0, COO_Cupom = 0;
    void Assign(const TVURiECFDAV &o) { *this = o; }
};

class TVURiECFDAVs : public TVURiObjectList<TVURiECFDAV>
{
public:
    // By emission day (yyyymmdd) and trimmed number, ordinal; stable for equal keys.
    void Ordenar();
    // Plain sum without rounding; 0 for an empty list.
    double ValorTotalAcumulado() const;
};
