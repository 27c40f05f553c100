#pragma once
// The poll cycles of the dispense screen: each tick connects to the configured controller or
// polls it, registers or parks the dispenses it reports, records totaliser gaps, stock
// shortfalls and communication losses, pushes the fuel prices and answers the command file of
// the ControlTech controller.
//
// A tick never blocks the screen beyond the bounded library calls: its messages go to Aviso
// (a panel on the screen, never a modal box), the pause before the price push is scheduled
// through Agenda, and a tick that fails (no library, no connection, a database error) leaves
// polling on for the next one. A dispense is deleted from the ControlTech controller only
// after it is committed; one taken from the COMPANYTEC library is kept (in memory and in a
// spool file beside the program) until it is recorded; one offered again is recognised by its
// nozzle, totaliser and volume and recorded once.
#include "fuel/Concentradores.h"
#include "fuel/DmPosto.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class DataSet;

class TCiclosPosto
{
public:
    explicit TCiclosPosto(TDmPosto &dm);
    ~TCiclosPosto();

    enum class Cor { Cinza, Verde, Marrom };

    // --- seams ---
    std::function<std::unique_ptr<ICompanytec>()> CriaCompanytec;     // default: the configured path
    std::function<std::unique_ptr<IControlTech>()> CriaControlTech;
    std::function<void(const QString &texto)> Painel;
    std::function<void(Cor)> CorPainel;
    std::function<void(const QString &mensagem)> Aviso;
    std::function<void(const QString &titulo)> AtivaAplicacao;
    // Runs f after ms (default a single-shot Qt timer tied to this object).
    std::function<void(int ms, std::function<void()> f)> Agenda;
    // The management reports of the losses (the fiscal printer's); unset, not printed.
    struct Relatorios
    {
        std::function<bool(DataSet &)> PerdaComunicacao, RetornoComunicacao, PerdaCombustivel;
    } relatorios;
    // Folder of comando.vwc and retorno.vwc, and of the spool of retained dispenses.
    QString Pasta;

    // --- state ---
    bool sConectado = false, sComunica = false;
    struct ItemBico
    {
        int Numero = 0;
        QString Caption;
        int Estado = 0;
        int Contagem = 0;
    };
    QList<ItemBico> ListaAbastecimentos;
    QString QuantidadeAtual, PrecoAtual;

    // The ControlTech nozzles (GetConfig), read once per binding.
    void CarregaListaBicos();
    QList<int> RetornaBicosConcentrador(bool Ignorar);

    // One timer step; answers whether the timer goes on (false only with no controller set).
    bool Tick();
    // The connection toggle's close: the link closed and the next tick connecting again.
    void FechaConexao();
    void EmiteRelatoriosPerda();

    // The COMPANYTEC dispenses taken from the library and not yet recorded.
    int Retidos() const { return int(m_retidos.size()); }

    void ProcessaAbastecimentosCBC();
    void ProcessaAbastecimentosSPI();
    void ProcessaArquivoComando();

private:
    bool conectaCBC();
    bool conectaSPI();
    void empurraPrecosCBC();
    void empurraPrecosSPI();
    void classificaRegistra(const RegistroCBC &r, bool variante_N);
    void registraRetidos(bool variante_N);
    // A dispense of L litres met a system stock s below it: the shortfall is recorded and said.
    void registraFalta(const QString &bico, double L, double s);
    void verificaBicosInativos();
    void aviso(const QString &m);
    void painel(const QString &t);
    void cor(Cor c);
    void salvaRetidos();
    void carregaRetidos();
    void esqueceBiblioteca();
    QString arquivo(const QString &nome) const;

    TDmPosto &m_dm;
    std::unique_ptr<ICompanytec> m_cbc;
    std::unique_ptr<IControlTech> m_spi;
    QList<RegistroCBC> m_retidos;
    bool m_bicosLidos = false;
    QList<int> m_bicos;
    QObject m_contexto;
};
