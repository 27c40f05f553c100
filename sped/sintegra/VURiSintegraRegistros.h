/*
 * Defines the records of a Sintegra file and the lists that collect them in order of arrival.
 * TRegistrosUnicos adds a hash from a key to a list position, so that a repeated key is not stored
 * again; the lists of records 74, 75 and 88Ean build on it and supply the key. The structs check
 * nothing themselves: the layout tables decide widths, padding and refusals when a line is built,
 * so the type of a member has to suit the format code of its column.
 */
#pragma once
#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
#include <vector>

// Sintegra records: plain values, copied into their lists. A list owns copies, so nothing is
// freed twice and a caller keeps its own object after Add.

enum class TTipoReceita { trPropria, trTerceiros, trRessarcimento };
// eanIndefinido leaves the choice to the length of the bar code when the line is written.
enum class TVersaoEan { eanIndefinido, ean8, ean12, ean13, ean14 };

// Appends every record; Add returns the index of the record in the list.
template<class R>
class TRegistrosLista
{
public:
    virtual ~TRegistrosLista() = default;
    // Virtual so that a list with unique keys can return the index of an earlier record instead of
    // appending.
    virtual int Add(R obj)
    {
        m_itens.push_back(std::move(obj));
        return int(m_itens.size()) - 1;
    }
    // at() throws std::out_of_range for a bad index, a negative one included, since it turns into
    // a huge size_t. The reference is good until the list grows or is cleared.
    const R &GetObject(int index) const { return m_itens.at(size_t(index)); }
    // Replaces an existing record and does not extend the list.
    virtual void SetObject(int index, R item) { m_itens.at(size_t(index)) = std::move(item); }
    int Count() const { return int(m_itens.size()); }
    virtual void Clear() { m_itens.clear(); }
    // Gives direct access that bypasses Add and SetObject. In a TRegistrosUnicos list the size,
    // the order and the key members must stay as they are, because the hash is not updated from
    // here.
    std::vector<R> &itens() { return m_itens; }
    const std::vector<R> &itens() const { return m_itens; }

protected:
    std::vector<R> m_itens;
};

// Keeps one record per key: a second Add of the same key leaves the first record and returns
// its index.
template<class R, class K>
class TRegistrosUnicos : public TRegistrosLista<R>
{
public:
    int Add(R obj) override
    {
        // Taken before obj is moved into the list, as the moved-from record could no longer supply
        // its key.
        const K k = chave(obj);
        const auto it = m_indice.constFind(k);
        if (it != m_indice.constEnd())
            return it.value();
        const int i = TRegistrosLista<R>::Add(std::move(obj));
        m_indice.insert(k, i);
        return i;
    }
    void SetObject(int index, R item) override
    {
        // The old key goes out before the new one goes in; the other way round, a replacement with
        // an unchanged key would erase its own entry. GetObject also throws on a bad index before
        // the hash is touched.
        m_indice.remove(chave(this->GetObject(index)));
        m_indice.insert(chave(item), index);
        TRegistrosLista<R>::SetObject(index, std::move(item));
    }
    void Clear() override
    {
        // Both must be emptied together: a key left in the hash would make a later Add return the
        // position of a record that is gone.
        TRegistrosLista<R>::Clear();
        m_indice.clear();
    }

protected:
    // Has to depend on the record's contents alone, since it is computed again in SetObject to
    // find the entry to remove.
    virtual K chave(const R &r) const = 0;

private:
    // Maps a key to its position in m_itens. Positions stay valid because the list offers no
    // removal of a single record.
    QHash<K, int> m_indice;
};

// Besides its own line, this record supplies the CNPJ for the 88SME and 88SMS lines.
struct TRegistro10
{
    QString CNPJ, Inscricao, RazaoSocial, Cidade, Estado, Telefone;
    QDate DataInicial, DataFinal;
    QString CodigoConvenio, NaturezaInformacoes, FinalidadeArquivo;
};

struct TRegistro11
{
    QString Endereco, Numero, Complemento, Bairro, Cep, Responsavel, Telefone;
};

// Defined ahead of TRegistro50, which holds a list of these by value.
struct TRegistro54
{
    QString CPFCNPJ, Modelo, Serie, Numero, CFOP, CST;
    int NumeroItem = 0;
    // Descricao has no column in layout54; the line carries Codigo alone.
    QString Codigo, Descricao;
    double Quantidade = 0, Valor = 0, ValorDescontoDespesa = 0, BasedeCalculo = 0, BaseST = 0,
           ValorIpi = 0, Aliquota = 0;
};
using TRegistros54 = TRegistrosLista<TRegistro54>;

struct TRegistro56
{
    QString Cnpj, Modelo, Serie, Numero, Cfop, Cst;
    int NumeroItem = 0;
    QString Codigo, TipoOperacao, CnpjConcessionaria;
    double Ipi = 0;
    QString Chassi;
};
using TRegistros56 = TRegistrosLista<TRegistro56>;

struct TRegistro50
{
    QString CPFCNPJ, Inscricao;
    QDate DataDocumento;
    QString UF, Modelo, Serie, Numero, Cfop, EmissorDocumento;
    // These must be finite and must not round to a negative amount, or the line is refused.
    double ValorContabil = 0, BasedeCalculo = 0, Icms = 0, Isentas = 0, Outras = 0, Aliquota = 0;
    QString Situacao;
    // Kept for the callers; the writer never reads them.
    TRegistros54 Registros54;
    // Held by value, so copying a TRegistro50 copies both lists with it.
    TRegistros56 Registros56;
};
using TRegistros50 = TRegistrosLista<TRegistro50>;

struct TRegistro51
{
    QString CPFCNPJ, Inscricao;
    QDate DataDocumento;
    QString Estado, Serie, Numero, CFOP;
    double ValorContabil = 0, ValorIpi = 0, ValorOutras = 0, ValorIsentas = 0;
    QString Situacao;
};
using TRegistros51 = TRegistrosLista<TRegistro51>;

struct TRegistro53
{
    QString CPFCNPJ, Inscricao;
    QDate DataDocumento;
    QString Estado, Modelo, Serie, Numero, CFOP, Emitente;
    double BaseST = 0, IcmsRetido = 0, Despesas = 0;
    QString Situacao, CodigoAntecipacao;
};
using TRegistros53 = TRegistrosLista<TRegistro53>;

struct TRegistro55
{
    QString CNPJ, Inscricao;
    QDate DataPagamento;
    QString UF, UFFavorecida;
    // Written with three and four digits: bank 1 becomes 001, and a larger number than fits is
    // refused.
    int Banco = 0, Agencia = 0;
    QString Numero;
    double Valor = 0;
    QDate Vencimento;
    QString MesAno, NumeroConvenio;
};
using TRegistros55 = TRegistrosLista<TRegistro55>;

struct TRegistro60A
{
    QDate Emissao;
    // StAliquota is text and loses its punctuation when written, so "18,00" becomes 1800.
    QString NumSerie, StAliquota;
    double Valor = 0;
};
using TRegistros60A = TRegistrosLista<TRegistro60A>;

struct TRegistro60D
{
    QDate Emissao;
    QString NumSerie, Codigo;
    double Quantidade = 0, Valor = 0, BaseDeCalculo = 0;
    QString StAliquota;
    double ValorIcms = 0;
};
using TRegistros60D = TRegistrosLista<TRegistro60D>;

struct TRegistro60I
{
    QDate Emissao;
    QString NumSerie, ModeloDoc, Cupom;
    int Item = 0;
    QString Codigo;
    double Quantidade = 0, Valor = 0, BaseDeCalculo = 0;
    QString StAliquota;
    double ValorIcms = 0;
};
using TRegistros60I = TRegistrosLista<TRegistro60I>;

struct TRegistro60M
{
    // These three lists belong to this record and are copied with it; layout60M reads none of
    // them.
    TRegistros60A Regs60A;
    TRegistros60D Regs60D;
    TRegistros60I Regs60I;
    QDate Emissao;
    QString NumSerie;
    int NumOrdem = 0;
    QString ModeloDoc;
    // The line has six digits for the first three and three for CRO; a longer number is refused.
    int CooInicial = 0, CooFinal = 0, CRZ = 0, CRO = 0;
    double VendaBruta = 0, ValorGT = 0;
};
using TRegistros60M = TRegistrosLista<TRegistro60M>;

struct TRegistro60R
{
    QString MesAno, Codigo;
    double Qtd = 0, Valor = 0, BaseDeCalculo = 0;
    QString Aliquota;
};
using TRegistros60R = TRegistrosLista<TRegistro60R>;

struct TRegistro61
{
    QDate Emissao;
    QString Modelo, Serie, SubSerie;
    // Longer numbers are shortened to their last six digits in the line.
    int NumOrdemInicial = 0, NumOrdemFinal = 0;
    double Valor = 0, BaseDeCalculo = 0, ValorIcms = 0, Isentas = 0, Outras = 0, Aliquota = 0;
};
using TRegistros61 = TRegistrosLista<TRegistro61>;

struct TRegistro61R
{
    QString MesAno, Codigo;
    double Qtd = 0, Valor = 0, BaseDeCalculo = 0, Aliquota = 0;
};
using TRegistros61R = TRegistrosLista<TRegistro61R>;

struct TRegistro70
{
    QString CPFCNPJ, Inscricao;
    QDate DataDocumento;
    QString UF, Modelo, Serie, SubSerie, Numero, Cfop;
    double ValorContabil = 0, BasedeCalculo = 0, Icms = 0, Isentas = 0, Outras = 0;
    QString CifFobOutros, Situacao;
};
using TRegistros70 = TRegistrosLista<TRegistro70>;

struct TRegistro71
{
    QString CPFCNPJ, Inscricao;
    QDate DataDocumento;
    QString Modelo, Serie, SubSerie, Numero, UF, CPFCNPJNF, InscricaoNF;
    QDate DataNF;
    QString ModeloNF, SerieNF, NumeroNF, UFNF;
    double ValorNF = 0;
};
using TRegistros71 = TRegistrosLista<TRegistro71>;

struct TRegistro74
{
    QDate Data;
    QString Codigo;
    double Quantidade = 0, ValorProduto = 0;
    QString CodigoPosse, CNPJPossuidor, InscricaoPossuidor, UFPossuidor;
};
// Stock of a product is one record per holder: keyed on the product and the holder.
class TRegistros74 : public TRegistrosUnicos<TRegistro74, QString>
{
protected:
    // Each part prefixed by its length, so that no two triples give the same key.
    QString chave(const TRegistro74 &r) const override
    {
        // Codigo "12", CodigoPosse "1" and an empty CNPJ give "2:121:10:". Plain joining would
        // give "121" both for "12" with "1" and for "1" with "21". Date and quantity are not in
        // the key, so a second Add for the same holder with another quantity changes nothing.
        QString k;
        for (const QString *s : {&r.Codigo, &r.CodigoPosse, &r.CNPJPossuidor})
            k += QString::number(s->size()) + QLatin1Char(':') + *s;
        return k;
    }
};

struct TRegistro75
{
    QDate DataInicial, DataFinal;
    QString Codigo, NCM, Descricao, Unidade;
    double AliquotaIpi = 0, AliquotaICMS = 0, Reducao = 0, BaseST = 0;
};
// Keyed on the product code alone, compared exactly: a second record with the same code is ignored
// even when its dates, description or rates differ.
class TRegistros75 : public TRegistrosUnicos<TRegistro75, QString>
{
protected:
    QString chave(const TRegistro75 &r) const override { return r.Codigo; }
};

struct TRegistro76
{
    QString CPFCNPJ, Inscricao;
    int Modelo = 0;
    QString Serie, SubSerie;
    int Numero = 0;
    QString Cfop;
    // The line shows the ordinal plus 1, so the order of the enum's values is part of the file
    // format.
    TTipoReceita TipoReceita = TTipoReceita::trPropria;
    QDate DataDocumento;
    QString Uf;
    double ValorTotal = 0, BasedeCalculo = 0, Icms = 0, Isentas = 0, Outras = 0;
    // A whole number written in two columns; it cannot hold decimals.
    int Aliquota = 0;
    QString Situacao;
};
using TRegistros76 = TRegistrosLista<TRegistro76>;

struct TRegistro77
{
    QString CPFCNPJ;
    int Modelo = 0;
    QString Serie, SubSerie;
    int Numero = 0;
    QString Cfop;
    TTipoReceita TipoReceita = TTipoReceita::trPropria;
    int NumeroItem = 0;
    QString Codigo;
    double Quantidade = 0, ValorServico = 0, ValorDesconto = 0, BaseDeCalculo = 0;
    int Aliquota = 0;
    QString CNPJMF;
    int NumeroTerminal = 0;
};
using TRegistros77 = TRegistrosLista<TRegistro77>;

struct TRegistro85
{
    QString Declaracao;
    QDate DataDeclaracao;
    QString NaturezaExportacao, RegistroExportacao;
    QDate DataRegistro;
    QString Conhecimento;
    QDate DataConhecimento;
    QString TipoConhecimento, Pais;
    QDate DataAverbacao;
    // Not shortened to six characters as in record 50: a longer number makes the line fail.
    QString NumeroNotaFiscal;
    QDate DataNotaFiscal;
    QString Modelo, Serie;
};
using TRegistros85 = TRegistrosLista<TRegistro85>;

struct TRegistro86
{
    QString RegistroExportacao;
    QDate DataRegistro;
    QString CPFCNPJ, Inscricao, UF, NumeroNotaFiscal;
    QDate DataDocumento;
    QString Modelo, Serie, Codigo;
    double Quantidade = 0, ValorUnitario = 0, ValorTotalProduto = 0;
    QString Relacionamento;
};
using TRegistros86 = TRegistrosLista<TRegistro86>;

struct TRegistro88Ean
{
    TVersaoEan VersaoEan = TVersaoEan::eanIndefinido;
    // A number and not text, so codes that differ only in leading zeros are the same key; the line
    // pads it to 14 digits.
    qint64 Codigo = 0;
    QString Descricao, Unidade, CodigoBarras;
};
class TRegistros88Ean : public TRegistrosUnicos<TRegistro88Ean, qint64>
{
protected:
    qint64 chave(const TRegistro88Ean &r) const override { return r.Codigo; }
};

struct TRegistro88EC
{
    QString NomeContabilista, CPFContabilista, CRCContabilista, TelefoneContabilista, EmailContabilista;
    // Needs a value from 0 to 9, because its column is one character wide and is neither padded
    // nor cut.
    int AlteraContabilista = 0;
};

struct TRegistro88SF
{
    QString NomeEmpresa, CNPJEmpresa, CPFTecnico, TelefoneEmpresa, EmailEmpresa;
    int AlteraEmpresa = 0;
};

struct TRegistro88C
{
    QString CPFCNPJ, Modelo, Serie, Numero, CFOP;
    int NumeroItem = 0;
    QString Codigo;
    double Quantidade = 0, BaseST = 0, ValorIcmsSTRepassar = 0, ValorIcmsSTComplementar = 0,
           BasedeCalculoRetencao = 0, ValorParcelaImpostoRetido = 0;
};
using TRegistros88C = TRegistrosLista<TRegistro88C>;

struct TRegistro88D
{
    QString CPFCNPJ, Inscricao, UF, Modelo, Serie, Numero, EmissorDocumento;
    QDate DataDocumento, DataSaidaEntrada;
    QString CNPJLocalSaida, UFLocalSaida, IeLocalSaida, CNPJLocalEntrega, UFLocalEntrega, IeLocalEntrega;
};
using TRegistros88D = TRegistrosLista<TRegistro88D>;

struct TRegistro88E
{
    QString CPFCNPJ, Inscricao, CodigoInformate, CodigoSefaz;
};
using TRegistros88E = TRegistrosLista<TRegistro88E>;

struct TRegistro88T
{
    QString CPFCNPJ;
    QDate DataDocumento;
    QString UF, Modelo, Serie, Numero, EmissorDocumento, CifFob, CPFCNPJFrete, UFFrete, IeFrete;
    // Has a single column, where a value above 9 would keep just its first digit.
    int Modal = 0;
    QString Placa1, UFPlaca1, Placa2, UFPlaca2, Placa3, UFPlaca3;
};
using TRegistros88T = TRegistrosLista<TRegistro88T>;

struct TRegistro88SP02
{
    QDate DataEstoque;
    QString CodProduto, Descricao, UnidadeMedida;
    double Quantidade = 0, ValorUnitario = 0, ValorTotal = 0;
    QString CodigoPosse, Cnpj, Ie, Uf;
};
using TRegistros88SP02 = TRegistrosLista<TRegistro88SP02>;

struct TRegistro88SP03
{
    QString Cnpj, Ie;
    QDate DataRecebimento;
    // Modelo and Cfop are written as given, cut and blank-padded, so the CFOP must come without
    // its dot to fit four columns.
    QString Uf, Modelo, Serie, Numero, Cfop, Emitente;
    double ValorTotal = 0, BaseCalculo = 0, ValorIcms = 0, Isentas = 0, Outras = 0, Aliquota = 0;
    QString Situacao, BeneficioFiscal;
    double AliquotaInterna = 0;
    QDate DataEmissao;
    QString MicroEmpresa;
};
using TRegistros88SP03 = TRegistrosLista<TRegistro88SP03>;

struct TRegistro88STES
{
    QString CNPJ;
    QDate DataInventario;
    // Padded with zeros on the left to 14 columns, so "A1" is written as twelve zeros and A1; a
    // longer code is refused.
    QString CodigoProduto;
    double Quantidade = 0, VlrICMSST = 0, VlrICMSOP = 0;
};
using TRegistros88STES = TRegistrosLista<TRegistro88STES>;

struct TRegistro88STITNF
{
    QString CNPJ, Modelo, Serie, Numero, CFOP, CST;
    int NumeroItem = 0;
    QDate DataEntrada;
    QString CodigoProduto;
    double Quantidade = 0, VlrProduto = 0, ValorDesconto = 0, BaseICMSOP = 0, BaseICMSST = 0,
           AliquotaICMSST = 0, AliquotaICMSOP = 0, VlrIPI = 0;
};
using TRegistros88STITNF = TRegistrosLista<TRegistro88STITNF>;
