#pragma once
// Shared pieces of the EFD ICMS/IPI blocks: enumerations with their code tables, the opening
// record base, the owning record lists and the block base that writes layouts and keeps one
// line counter per record type.
#include "sped/txt/SpedLayout.h"
#include "sped/txt/VURiTXTClass.h"

#include <QHash>

#include <memory>
#include <vector>

enum TVURiIndMov { imComDados, imSemDados };
enum TVURiCodVer {
    vlVersao100, vlVersao101, vlVersao102, vlVersao103, vlVersao104, vlVersao105,
    vlVersao106, vlVersao107, vlVersao108, vlVersao109, vlVersao110, vlVersao111,
    vlVersao112, vlVersao113, vlVersao114, vlVersao115, vlVersao116, vlVersao117,
    vlVersao118, vlVersao119
};
enum TVURiCodFin { raOriginal, raSubstituto };
enum TVURiIndPerfil { pfPerfilA, pfPerfilB, pfPerfilC };
enum TVURiIndAtiv { atIndustrial, atOutros };
enum TVURiTipoItem {
    tiMercadoriaRevenda, tiMateriaPrima, tiEmbalagem, tiProdutoProcesso, tiProdutoAcabado, tiSubproduto,
    tiProdutoIntermediario, tiMaterialConsumo, tiAtivoImobilizado, tiServicos, tiOutrosInsumos, tiOutras
};
enum TVURiIndOper { tpEntradaAquisicao, tpSaidaPrestacao };
enum TVURiIndEmit { edEmissaoPropria, edTerceiros };
enum TVURiCodSit {
    sdRegular, sdExtempRegular, sdCancelado, sdCanceladoExtemp, sdDoctoDenegado, sdDoctoNumInutilizada,
    sdFiscalCompl, sdExtempCompl, sdRegimeEspecNEsp
};
enum TVURiIndPgto { tpVista, tpPrazo, tpOutros, tpSemPagamento, tpNenhum };
enum TVURiIndFrt { tfPorContaEmitente, tfPorContaDestinatario, tfPorContaTerceiros, tfSemCobrancaFrete, tfNenhum };
enum TVURiIndMovFisica { mfSim, mfNao };
enum TVURiApuracaoIPI { iaMensal, iaDecendial, iaNenhum };
enum TVURiOrigemProcesso { opSefaz, opJusticaFederal, opJusticaEstadual, opSecexRFB, opOutros, opNenhum };
enum TVURiTipoTransporte { ttRodoviario, ttFerroviario, ttRodoFerroviario, ttAquaviario, ttDutoviario, ttAereo, ttOutros };
enum TVURiTpLigacao { tlNenhum, tlMonofasico, tlBifasico, tlTrifasico };
enum TVURiGrupoTensao {
    gtNenhum, gtA1, gtA2, gtA3, gtA3a, gtA4, gtAS, gtB107, gtB108, gtB209, gtB2Rural, gtB2Irrigacao, gtB3, gtB4a, gtB4b
};
enum TVURiIndRec { trPropria, trTerceiro };

namespace EfdCodigos {
extern const Sped::Codigo CodVer[20];
extern const Sped::Codigo IndPerfil[3];
extern const Sped::Codigo TipoItem[12];
extern const Sped::Codigo CodSit[9];
extern const Sped::Codigo IndFrt[5];        // from 2012-01-01
extern const Sped::Codigo IndFrtAte2011[5];
extern const Sped::Codigo IndPgto[5];       // from 2012-07-01
extern const Sped::Codigo IndPgtoAte2012[5];
extern const Sped::Codigo ApuracaoIPI[3];
extern const Sped::Codigo IndProcInteiro[6];   // "9" for opOutros and opNenhum
extern const Sped::Codigo IndProcCodigo[6];    // empty for opNenhum
extern const Sped::Codigo TpLigacao[4];        // empty for tlNenhum
extern const Sped::Codigo GrupoTensao[15];     // empty for gtNenhum
extern const Sped::Codigo IndCarga[7];
} // namespace EfdCodigos

// The code texts of Part of the block writers' conversions.
QString CodVerToStr(TVURiCodVer v);
QString IndFrtToStr(TVURiIndFrt v);

class TOpenBlocos
{
public:
    virtual ~TOpenBlocos() = default;
    TVURiIndMov IND_MOV = imSemDados;
};

// An owning list of records in insertion order.
template <class T>
class TRegistroList
{
public:
    TRegistroList() = default;
    TRegistroList(const TRegistroList &) = delete;
    TRegistroList &operator=(const TRegistroList &) = delete;

    int Count() const { return int(m_itens.size()); }
    bool isEmpty() const { return m_itens.empty(); }
    T &Items(int i) const { return *m_itens.at(indice(i)); }
    T &GetItem(int i) const { return Items(i); }
    T &New()
    {
        m_itens.push_back(std::make_unique<T>());
        return *m_itens.back();
    }
    void Clear() { m_itens.clear(); }
    T *Last() const { return m_itens.empty() ? nullptr : m_itens.back().get(); }

    auto begin() const { return m_itens.begin(); }
    auto end() const { return m_itens.end(); }

protected:
    size_t indice(int i) const
    {
        if (i < 0 || i >= Count())
            throw EVURiSPEDException(QStringLiteral("Índice da lista fora dos limites (%1)").arg(i));
        return size_t(i);
    }
    std::vector<std::unique_ptr<T>> m_itens;
};

// The last record of a parent list, or the structural error naming both records.
template <class T>
T &UltimoPai(const TRegistroList<T> &lista, const char *filho, const char *pai)
{
    T *p = lista.Last();
    if (!p)
        throw EVURiSPEDFiscalException(
            QStringLiteral("O registro %1 deve ser filho do registro %2, e não existe nenhum %2 pai!")
                .arg(QLatin1String(filho), QLatin1String(pai)));
    return *p;
}

// Base of the block objects: the opening and closing records, the line count of the block and
// one counter per record type, by code.
class TBlocoEFD : public TVURiSPED
{
public:
    explicit TBlocoEFD(char letra) : m_letra(letra) {}

    char Letra() const { return m_letra; }
    // Lines of that record type written by this block since its records were last cleared.
    int Count(const char *reg) const { return m_contagem.value(chave(reg), 0); }
    // Every record type this block wrote, with its count (for the entries block 9 has no
    // fixed place for).
    QList<QPair<QString, int>> Contagens() const;

    virtual TOpenBlocos &Abertura() = 0;
    virtual int &QtdLinhas() = 0;

    // Writes the opening record ("X001") with IND_MOV.
    void WriteAbertura();
    // Writes the closing record ("X990") with the block's line count, its own line included.
    void WriteFechamento(const TWriteRegistroEvent &antes = {}, const TWriteRegistroEvent &linha = {},
                         const TWriteRegistroEvent &depois = {});

    // The record's line, through the line hook when set, added and counted.
    template <class R>
    void Escreve(const Sped::Layout<R> &lay, const R &r, const TWriteRegistroEvent &hook = {})
    {
        QString linha = Sped::montaLinha(*this, lay, r);
        if (hook)
            hook(linha);
        if (Add(linha) >= 0) {
            ++QtdLinhas();
            ++m_contagem[chave(lay.reg)];
        }
    }
    // A Before or After hook: a text it leaves is a line of its own, counted nowhere.
    void Gancho(const TWriteRegistroEvent &hook);
    // The "(X-REG) " prefix of a check.
    QString Prefixo(const char *reg) const { return Sped::prefixo(m_letra, reg); }

    // Line count and per-type counts back to zero (a new generation).
    void ZeraContadores()
    {
        QtdLinhas() = 0;
        m_contagem.clear();
    }

protected:
    void ZeraContagem() { m_contagem.clear(); }

private:
    static quint32 chave(const char *reg)
    {
        quint32 k = 0;
        for (int i = 0; i < 4 && reg[i]; ++i)
            k = (k << 8) | quint8(reg[i]);
        return k;
    }
    char m_letra;
    QHash<quint32, int> m_contagem;
};
