#pragma once
// The program's EFD ICMS/IPI filler: reads the company's database and creates the record
// objects of the file component block by block (0, C, D, E, G, H, 1). It never writes text;
// the component writes the file afterwards.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DataSet;
class TVURiSPEDFiscal;

// The inventory handed from block 0 to block H.
struct TInventarioItem
{
    int cd_produto = 0;
    QString unidade;
    double quantidade = 0, valor = 0, total = 0;
};
using TCdsInventario = QList<TInventarioItem>;

// ICMS-ST credits and debits per state, summed by block C and read by block E.
struct TUFSTItem
{
    QString UF;
    double CREDITO = 0, DEBITO = 0;
};
using TCdsUFST = QList<TUFSTItem>;

// The accountant of record 0100 as the SPED settings give it.
struct TContabilista
{
    QString NOME, CPF, CRC, CNPJ, CEP, ENDERECO, NUM, COMPL, BAIRRO, FONE, FAX, EMAIL;
    int COD_MUN = 0;
};

class TSPED_EFD
{
public:
    explicit TSPED_EFD(TVURiSPEDFiscal &efd) : m_efd(efd) {}
    static TSPED_EFD *CrieInstancia(TVURiSPEDFiscal &efd) { return new TSPED_EFD(efd); }
    void DestruaInstancia() { delete this; }

    bool sNotasEntrada = false;
    double sDebitos = 0, sCreditos = 0, sDebitosST = 0, sCreditosST = 0;
    bool sControleBlocoG = false;
    // The status text and the progress of the long phases: (text, position, maximum). Called
    // every few rows, never re-entering the event loop; unset, nothing is shown.
    std::function<void(const QString &texto, int posicao, int maximo)> sProgresso;
    QString sCNPJEmpresa, sUFEmpresa;
    // When set, record 0100 comes from it instead of the accountant row.
    std::optional<TContabilista> sContabilista;

    // The layout version (index of the component's versions) valid on a period's last day; -1
    // when no known version covers that day.
    static int VersaoLeiaute(const QDate &dia);
    // The company's municipality code (IBGE, 7 digits): its own column, else the code of its
    // city and state in the municipality table; 0 when neither gives one.
    static int MunicipioEmpresa(DataSet &CdsEmpresa);

    // The period covers Datai 00:00 to the end of Dataf (a sale stamped with its time on the
    // last day belongs to it).
    void DadosBloco_0(TCdsInventario &CdsInventario, TCdsUFST &CdsUFST, DataSet &CdsEmpresa, DataSet &CdsContabil,
                      const QDate &Datai, const QDate &Dataf, const QString &CodEmp, bool ListaBlocosG,
                      bool ListaBlocosH, int pCOD_VER, int pPERFIL, int pINDICADOR, int pCOD_FIN,
                      bool pTipoProdBensConsumo, const QDateTime &pDataInventario);
    void DadosBloco_C(TCdsUFST &CdsUFST, const QString &Notas, const QString &BufNotas, const QString &CodEmp,
                      const QDate &Datai, const QDate &Dataf, bool VerificaSTIPI,
                      bool CalcularIndiceDespesasAcessorias, int pPerfil);
    void DadosBloco_D();
    void DadosBloco_E(const TCdsUFST &CdsUFST, const QDate &Datai, const QDate &Dataf, const QString &CodRec,
                      const QString &CodEmp, bool pTruncado, int pINDICADOR);
    void DadosBloco_G(const QDate &Datai, const QDate &Dataf, const QString &CodEmp);
    void DadosBloco_H(const TCdsInventario &CdsInventario, bool Processar, const QDate &Datai, const QDate &Dataf);
    void DadosBloco_1(const QDate &pDatai, const QDate &pDataf);

    // Quantity on hand at the base moment: current + sold after − bought after.
    double RetornaEstoqueData(int idProduto, int idEmpresa, double quantidadeAtual, const QDateTime &base);
    static QString CodigoParticipante(char tipo, int id);

private:
    void GravaInventario(TCdsInventario &cds, int id, double custo, double quantidade, const QString &unidade);
    QString RetornaUFParticipante(int id);
    void AcumulaSTPorUF(TCdsUFST &cds, const QString &uf, double credito, double debito);
    QString RetornaTanqueProduto(int idProduto);
    bool PossuiItensST(int id, int tipo);
    bool PossuiItensIPI(int id, int tipo);
    void progresso(const QString &texto, int pos, int max);

    void unidade(const QString &un);
    void notas(TCdsUFST &CdsUFST, int empresa, const QDate &Datai, const QDate &Dataf, bool VerificaSTIPI, bool indice,
               bool entrada);
    void notasCanceladas(int empresa, const QDate &Datai, const QDate &Dataf);
    void blocoCConsumidorB(int empresa, const QDate &Datai, const QDate &Dataf);
    void blocoCConsumidorA(int empresa, const QDate &Datai, const QDate &Dataf);
    void blocoCECF(int empresa, const QDate &Datai, const QDate &Dataf, int pPerfil);
    void blocoCCFe(int empresa, const QDate &Datai, const QDate &Dataf, int pPerfil);
    // The period's sales of one kind as a derived table (indexes of kind and date when the
    // database has them).
    QString vendasDoPeriodo(const char *condicao, const char *indice);

    // The coupons of the period and of its Z reductions' COO ranges, read once by block 0 (its
    // item list) and kept for the coupon records of block C.
    struct CuponsECF;
    static std::shared_ptr<CuponsECF> leCupons(int empresa, const QDateTime &ini, const QDateTime &fim, bool periodo,
                                               QList<QPair<int, int>> faixas);
    std::shared_ptr<CuponsECF> m_cupons;

    TVURiSPEDFiscal &m_efd;
    int m_empresa = 0;
    int m_indicesPorTipo = -1;   // -1 not looked up yet
    bool m_simples = false;      // the company's CRT is 0 (Simples Nacional)
};
