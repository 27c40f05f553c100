/*
 * Runs the fuel-pump cycle: each Tick emits pending loss reports, reads the configuration and then
 * either connects to the configured concentrator or polls it. A dispense that was read is checked
 * against the stock, and on the CBC path also against the nozzle's totaliser, before it is
 * registered or parked. CBC records first enter the queue m_retidos and its spool file, because
 * the library delivers them once; SPI records stay in the concentrator until they are deleted
 * after registration. sConectado decides between connecting and polling, and an EConcentrador
 * error drops the library so that a later tick binds it again.
 */
#include "fuel/CiclosPosto.h"

#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "fuel/PostoSql.h"
#include "platform/DelphiStr.h"
#include "platform/FormatBR.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QFile>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>

namespace {

// Lies in Pasta and holds one queued dispense per line, as seven fields separated by semicolons.
const QString kSpool = QStringLiteral("abastecimentos_retidos.txt");

QString numeroTexto(double v)
{
    return QString::number(v, 'f', 4);
}

} // namespace

// Sets default factories and a default scheduler, which are plain function members and can be
// replaced. Pasta has to be set before carregaRetidos, which builds the spool path from it.
TCiclosPosto::TCiclosPosto(TDmPosto &dm) : m_dm(dm)
{
    CriaCompanytec = [] { return CarregaCompanytec(CaminhoCompanytec()); };
    CriaControlTech = [] { return CarregaControlTech(CaminhoControlTech()); };
    // Tying the timer to m_contexto makes Qt drop a pending call once that object is destroyed, so
    // the captured this is not used after the end of its life.
    Agenda = [this](int ms, std::function<void()> f) { QTimer::singleShot(ms, &m_contexto, std::move(f)); };
    Pasta = Paths::programDir();
    carregaRetidos();
}

TCiclosPosto::~TCiclosPosto()
{
    // m_dm is not owned here and holds a raw pointer to the library that m_cbc owns. Without this
    // reset the pointer would dangle.
    m_dm.Companytec = nullptr;
}

QString TCiclosPosto::arquivo(const QString &nome) const
{
    return Pasta + QLatin1Char('/') + nome;
}

// The message is logged even when no listener is set. The callback is tested first because calling
// an empty std::function throws; painel and cor follow the same rule.
void TCiclosPosto::aviso(const QString &m)
{
    Log::info(QStringLiteral("Posto"), m);
    if (Aviso)
        Aviso(m);
}

void TCiclosPosto::painel(const QString &t)
{
    if (Painel)
        Painel(t);
}

void TCiclosPosto::cor(Cor c)
{
    if (CorPainel)
        CorPainel(c);
}

// Clears the shared raw pointer before destroying the library it points to. Resetting m_bicosLidos
// makes the next connection read the nozzle list again; dispenses waiting in m_retidos are kept.
void TCiclosPosto::esqueceBiblioteca()
{
    m_dm.Companytec = nullptr;
    m_cbc.reset();
    m_spi.reset();
    m_bicosLidos = false;
    sConectado = false;
}

// --- the tick ---------------------------------------------------------------------------------

bool TCiclosPosto::Tick()
{
    // The reports have their own try block, so a failure there does not cost this tick its
    // polling.
    try {
        EmiteRelatoriosPerda();
    } catch (const Exception &e) {
        aviso(QStringLiteral("Relatórios de perda não emitidos: ") + e.Message());
    }
    try {
        m_dm.Dados_ConfigPosto();
        // A non-zero CONCENTRADOR takes precedence over TIPO_CBC. False is returned only when
        // neither selects a concentrator; a failed connection or poll still returns true.
        if (m_dm.Config.CONCENTRADOR != 0) {
            // A tick either connects or polls.
            if (!sConectado) {
                conectaSPI();
                return true;
            }
            ProcessaAbastecimentosSPI();
        } else if (m_dm.Config.TIPO_CBC == 1) {
            if (!sConectado) {
                conectaCBC();
                return true;
            }
            ProcessaAbastecimentosCBC();
        } else {
            return false;
        }
    } catch (const EConcentrador &e) {
        // The library is gone or hung: bound again on a later tick.
        esqueceBiblioteca();
        painel(e.Message());
        cor(Cor::Marrom);
    } catch (const Exception &e) {
        // An error of another kind leaves the library bound and sConectado unchanged, so the next
        // tick goes straight back to polling.
        aviso(e.Message());
    }
    return true;
}

void TCiclosPosto::EmiteRelatoriosPerda()
{
    // The callback is tested first, so the database check is skipped when nobody takes the report.
    if (relatorios.PerdaComunicacao && m_dm.VerificaComunicacaoBicos(false, false, QDate()))
        relatorios.PerdaComunicacao(m_dm.CdsBicoComunica);
    if (relatorios.RetornoComunicacao && m_dm.VerificaRetornoComunicacaoBico(false))
        relatorios.RetornoComunicacao(m_dm.CdsBicoComunica);
    if (relatorios.PerdaCombustivel && m_dm.Dados_TanquePerda())
        relatorios.PerdaCombustivel(m_dm.CdsTanquePerda);
}

bool TCiclosPosto::conectaSPI()
{
    painel(QStringLiteral("Conectando..."));
    try {
        if (!m_spi)
            m_spi = CriaControlTech();
        const TDmPosto::ConfigPosto &c = m_dm.Config;
        QString tensoes;
        // The calls run in this order and stop at the first non-zero answer. The voltages are read
        // as a last proof that the device replies; their text is not used further.
        if (m_spi->InicializaCom(c.SPI_SERIAL, c.SPI_HOST, c.SPI_IP) == 0 && m_spi->StatusCom() == 0
            && m_spi->GetTensoes(tensoes) == 0) {
            sConectado = sComunica = true;
            m_spi->SetLog(0);
            // The nozzle list survives a plain reconnection and is read again only after
            // esqueceBiblioteca has cleared the flag.
            if (!m_bicosLidos)
                CarregaListaBicos();
            cor(Cor::Verde);
            painel(QStringLiteral("Conectado."));
            return true;
        }
        // A refused connection keeps the library loaded, so the next tick retries without loading
        // it again. An EConcentrador drops it instead.
        painel(QStringLiteral("Erro ao iniciar comunicação."));
    } catch (const EConcentrador &e) {
        esqueceBiblioteca();
        painel(e.Message());
    }
    cor(Cor::Marrom);
    return false;
}

bool TCiclosPosto::conectaCBC()
{
    painel(QStringLiteral("Conectando..."));
    const TDmPosto::ConfigPosto &c = m_dm.Config;
    bool ok = false;
    try {
        if (!m_cbc)
            m_cbc = CriaCompanytec();
        // m_cbc keeps ownership; m_dm only borrows the pointer, so the two have to be cleared
        // together.
        m_dm.Companytec = m_cbc.get();
        // A port below 1 selects the socket at IP_CBC, otherwise it is the serial port number.
        // FechaConexao and the link test in ProcessaAbastecimentosCBC repeat this choice and must
        // agree with it.
        ok = c.PORTA_CBC < 1 ? m_cbc->InicializaSocket(c.IP_CBC) : m_cbc->InicializaSerial(c.PORTA_CBC);
    } catch (const EConcentrador &e) {
        // No library is not a loss of communication with the pumps.
        esqueceBiblioteca();
        painel(e.Message());
        cor(Cor::Marrom);
        return false;
    }
    if (ok) {
        painel(c.PORTA_CBC < 1 ? QStringLiteral("IP:") + c.IP_CBC : QStringLiteral("PORTA:") + QString::number(c.PORTA_CBC));
        sConectado = sComunica = true;
        cor(Cor::Verde);
        // The first argument 0 reports a nozzle as communicating and 1 reports a loss; here each
        // nozzle gets its current totaliser along with it.
        for (const TDmPosto::Bico &b : m_dm.Dados_Bicos())
            m_dm.GravaPerdaComunicacaoBico(0, b.BICO_CONCENTRADOR, m_dm.RetornaEncBicoConcentrador(b.BICO_CONCENTRADOR));
        // Runs a second later, outside Tick and its handlers, so it needs its own. An exception
        // must not escape into the Qt event loop.
        Agenda(1000, [this] {
            try {
                empurraPrecosCBC();
            } catch (const EConcentrador &e) {
                esqueceBiblioteca();
                painel(e.Message());
            } catch (const Exception &e) {
                aviso(e.Message());
            }
        });
        return true;
    }
    painel(QStringLiteral("Perda de comunicação geral..."));
    // An empty nozzle code stands for the loss of the whole link. It is written only when
    // VerificaComunicacaoBicos returns false.
    if (!m_dm.VerificaComunicacaoBicos(true, false, QDate()))
        m_dm.GravaPerdaComunicacaoBico(1, QString(), 0);
    cor(Cor::Marrom);
    return false;
}

// Closes the link but keeps the library loaded, so reconnecting needs no new load. If the close
// itself raises EConcentrador, the library is dropped.
void TCiclosPosto::FechaConexao()
{
    try {
        if (m_spi)
            m_spi->FinalizaCom();
        else if (m_cbc) {
            if (m_dm.Config.PORTA_CBC < 1)
                m_cbc->FechaSocket();
            else
                m_cbc->FechaSerial();
        }
    } catch (const EConcentrador &) {
        esqueceBiblioteca();
    }
    // Closed: the next tick connects again instead of reading a link it closed itself.
    sConectado = false;
}

void TCiclosPosto::empurraPrecosCBC()
{
    // The library may have been dropped during the delay between scheduling and running.
    if (!m_cbc)
        return;
    for (const auto &[bico, preco] : m_dm.PrecosCombustivel())
        m_cbc->AlteraPreco(bico, preco, 3);
}

void TCiclosPosto::empurraPrecosSPI()
{
    if (!m_spi)
        return;
    for (const auto &[bico, preco] : m_dm.PrecosCombustivel())
        m_spi->AlteraPreco(bico.toInt(), FormatFloat(QStringLiteral("0.000"), preco));
}

// --- COMPANYTEC -------------------------------------------------------------------------------

void TCiclosPosto::ProcessaAbastecimentosCBC()
{
    if (!sConectado || !m_cbc)
        return;
    const TDmPosto::ConfigPosto &c = m_dm.Config;
    // The identifier "N" changes the read call, the handling of inactive nozzles and, in
    // classificaRegistra, which totaliser gaps can be excused.
    const bool varianteN = c.CBC_IDENTIFICADOR == QLatin1String("N");
    // What an earlier tick took but could not record goes first.
    registraRetidos(varianteN);
    bool link = false;
    try {
        link = c.PORTA_CBC > 0 ? m_cbc->Comunica() : m_cbc->SocketOpen();
    } catch (const EConcentrador &) {
        // A library failure has to reach Tick, which unbinds it. Anything else just counts as the
        // link being down and goes through the loss handling below.
        throw;
    } catch (...) {
        link = false;
    }
    // Filled only while the link is up; the last block of this method relies on Valido to know
    // whether a dispense arrived.
    RegistroCBC r;
    if (varianteN) {
        if (link) {
            sComunica = true;
            cor(Cor::Verde);
            r = LeRegistroCBC(m_cbc->LeAbastecimento(), false);
            if (!r.Erro.isEmpty())
                aviso(r.Erro);
            if (m_dm.VerificaPerdaComunicacaoBicos())
                for (const TDmPosto::Bico &b : m_dm.Dados_Bicos())
                    m_dm.GravaPerdaComunicacaoBico(0, b.BICO_CONCENTRADOR,
                                                   m_dm.RetornaEncBicoConcentrador(b.BICO_CONCENTRADOR));
        } else if (sComunica) {
            // Testing sComunica makes the general loss be written once, on the change from up to
            // down, rather than on each tick while the link stays down.
            cor(Cor::Marrom);
            m_dm.GravaPerdaComunicacaoBico(1, QString(), 0);
            painel(QStringLiteral("Perda de comunicação geral..."));
            sComunica = false;
        }
        // At this point sComunica equals the link state, so single nozzles are not checked during
        // a general loss.
        if (sComunica)
            verificaBicosInativos();
    } else {
        if (link) {
            sComunica = true;
            r = LeRegistroCBC(m_cbc->LeAbastecimentoFid2(), true);
            if (!r.Erro.isEmpty())
                aviso(r.Erro);
            // A valid record proves that its nozzle is communicating, so the report carries the
            // record's own totaliser.
            if (r.Valido)
                m_dm.GravaPerdaComunicacaoBico(0, r.Bico, r.Encerrante);
        } else if (sComunica) {
            m_dm.GravaPerdaComunicacaoBico(1, QString(), 0);
            aviso(QStringLiteral("Foi identificado perda de comunicação geral. Verifique!"));
            sComunica = false;
        }
        for (const TDmPosto::Bico &b : m_dm.Dados_Bicos()) {
            // Any value other than "N" counts as active, a blank one included.
            if (b.ATIVO != QLatin1String("N")) {
                m_dm.GravaPerdaComunicacaoBico(0, b.BICO_CONCENTRADOR, m_dm.RetornaUltimoEncerranteBico(b.BICO_CONCENTRADOR));
            } else if (!m_dm.VerificaRegistroSemComunicacao(b.BICO_CONCENTRADOR)) {
                // Reached only when the nozzle has no open loss record yet, which keeps the notice
                // from repeating on each tick.
                m_dm.GravaPerdaComunicacaoBico(1, b.BICO_CONCENTRADOR, 0);
                aviso(QStringLiteral("Foi identificado perda de comunicação do bico ") + b.BICO_CONCENTRADOR
                      + QStringLiteral(". Verifique!"));
            }
        }
    }
    if (r.Valido) {
        // Kept before anything can fail: the library hands a dispense over once.
        m_retidos << r;
        // The file is written before registration starts, so a crash in between leaves the
        // dispense on disk for the constructor to load.
        salvaRetidos();
        registraRetidos(varianteN);
    }
}

// Works through the queue oldest first and stops at the first failure. The order matters because
// classificaRegistra compares each dispense with the nozzle's last totaliser: recording a later
// one first would make the earlier one look like a gap.
void TCiclosPosto::registraRetidos(bool variante_N)
{
    bool mudou = false;
    while (!m_retidos.isEmpty()) {
        const RegistroCBC r = m_retidos.front();
        try {
            // A dispense may have been recorded just before a crash, with the spool still listing
            // it. It is then removed from the queue without being written twice.
            if (!m_dm.AbastecimentoJaGravado(r.Bico, r.Encerrante, r.Litros))
                classificaRegistra(r, variante_N);
        } catch (const Exception &e) {
            aviso(QStringLiteral("O abastecimento do bico %1 (%2 litros) ficou guardado para nova gravação: %3")
                      .arg(r.Bico, FormatFloat(QStringLiteral("0.000"), r.Litros), e.Message()));
            // The failed record stays at the front, ahead of the newer ones, until the next call.
            break;
        }
        m_retidos.pop_front();
        mudou = true;
    }
    // When the very first record fails the queue has not changed, so there is nothing to rewrite.
    if (mudou)
        salvaRetidos();
}

// s is the stock and L the dispensed litres. With L = 40 and s = 25 the shortfall is 15; with s =
// -10 it is 40, not 50, because a negative stock counts as zero. Both callers check s < L first,
// so the result is not negative.
void TCiclosPosto::registraFalta(const QString &bico, double L, double s)
{
    if (AtivaAplicacao)
        AtivaAplicacao(QStringLiteral("Abastec"));
    // Every shortfall is recorded (the nozzle is not held for it): the litres the stock did not
    // hold, all of them once the stock is already below zero.
    const double falta = TruncaValor(3, L - std::max(s, 0.0));
    m_dm.GravaPerdaCombustivel(bico, falta);
    aviso(QStringLiteral("Perda de estoque de %1 L registrada no bico %2: o estoque do tanque não cobre o "
                         "abastecimento. F6 - Perdas de estoque.")
              .arg(FormatFloat(QStringLiteral("0.000"), falta), bico));
}

// Sends one dispense either to the regular table, also moving the nozzle's totaliser forward, or
// to the temporary one. continuo decides: it starts false and becomes true only for a registered
// nozzle with no open communication loss and no blocking gap record.
void TCiclosPosto::classificaRegistra(const RegistroCBC &r, bool variante_N)
{
    const QString B = NormalizaBico(r.Bico);
    const double L = r.Litros, E = r.Encerrante;
    bool continuo = false;
    const QDate D = MomentoAbastecimento(r.Data, r.Hora).date();
    // Records the gap and clears continuo, which sends the dispense to the temporary table at the
    // end.
    const auto lacuna = [&](const QString &mensagem, double gap, double ef, double ea) {
        m_dm.AdicionaPerdaBico(B, QStringLiteral("S"), gap, ef, ea);
        aviso(mensagem);
        continuo = false;
    };
    TDmPosto::Bico bico;
    const bool cadastrado = m_dm.Dados_Bicos(B, bico);
    if (cadastrado && !m_dm.VerificaRegistroSemComunicacao(B)) {
        // A shortfall is recorded whatever the continuity check decides afterwards, so it does not
        // influence where the dispense goes.
        const double s = RetornaEstoqueBico(B);
        if (s < L)
            registraFalta(B, L, s);
        if (!m_dm.Dados_Bicos_Perda(B, QStringLiteral("S"), 2)) {
            // EA is the totaliser before this dispense, worked back from the reading. With E =
            // 1050.500 and L = 20.500 it is 1030.000. If the last recorded EF is also 1030.000 the
            // gap is 0; if EF is 1025.000 the gap is 5000 thousandths, or 5 litres.
            const double EA = TruncaValor(3, E - L);
            const double EF = TruncaValor(3, m_dm.RetornaUltimoEncerranteBico(B));
            // Compared in thousandths: 2000.001 is above 2000, a float remainder is not.
            const qint64 gap = qRound64((EA - EF) * 1000.0);
            const double gapL = double(gap) / 1000.0;
            // A gap of exactly zero matches none of the branches below, so continuo stays true and
            // the dispense is registered.
            continuo = true;
            const QString msg = QStringLiteral("Foi identificado descontinuidade do encerrante. Verifique!");
            // A positive gap means litres passed the pump without being recorded. A 1320 record
            // for that nozzle and day excuses it only in variant N. The limit of 2000000
            // thousandths is 2000 litres, and beyond it only the message differs.
            if (gap > 0 && gap <= 2000000) {
                if (!(variante_N && m_dm.VerificaRegistro1320(B, D)))
                    lacuna(msg, gapL, EF, EA);
            } else if (gap < 0) {
                // The totaliser before this dispense lies below the last one recorded. Here a 1320
                // record excuses the gap in both variants.
                if (!m_dm.VerificaRegistro1320(B, D))
                    lacuna(msg, gapL, EF, EA);
            } else if (gap > 2000000) {
                if (!(variante_N && m_dm.VerificaRegistro1320(B, D)))
                    lacuna(QStringLiteral("Foi identificado descontinuidade do encerrante maior que 2000. Verifique!"),
                           gapL, EF, EA);
            }
        }
    }
    if (continuo) {
        m_dm.RegistraAbastecimentos(B, r.Data, r.Hora, E, L, r.Preco, r.Valor, false, false, QString());
        // Updated after the registration, so if that throws, the retry still compares against the
        // old totaliser.
        m_dm.GravaEncerranteBico(B, E);
        return;
    }
    // In doubt (an open loss, a blocking gap, a gap just found, an inactive or unknown nozzle):
    // parked, never dropped.
    m_dm.RegistraAbastTemporario(B, r.Data, r.Hora, E, L, r.Preco, r.Valor, false, false, QString());
}

// Works in two stages. Inactive nozzles without an open loss record get one; only when there are
// none left are active nozzles with an open record reported as communicating again. A record is
// open while its fim is null.
void TCiclosPosto::verificaBicosInativos()
{
    const auto inativos = posto::linhas(QStringLiteral("select b.bico_concentrador from bicos_abastec b "
                                                       "where b.ativo = 'N' and not exists (select 1 from bico_comunica c "
                                                       "where c.id_bico = b.id and c.fim is null) "
                                                       "order by b.bico_concentrador"));
    if (!inativos.empty()) {
        for (const QVariantList &l : inativos) {
            const QString b = l[0].toString().trimmed();
            m_dm.GravaPerdaComunicacaoBico(1, b, 0);
            aviso(QStringLiteral("Foi identificado perda de comunicação do bico ") + b + QStringLiteral(". Verifique!"));
        }
        // Ends the tick's check here; the second stage waits for a later tick that finds no
        // inactive nozzle to report.
        return;
    }
    for (const QVariantList &l : posto::linhas(QStringLiteral("select b.bico_concentrador from bicos_abastec b "
                                                              "where b.ativo = 'S' and exists (select 1 from "
                                                              "bico_comunica c where c.id_bico = b.id and "
                                                              "c.fim is null) order by b.bico_concentrador"))) {
        const QString b = l[0].toString().trimmed();
        m_dm.GravaPerdaComunicacaoBico(0, b, m_dm.RetornaEncBicoConcentrador(b));
    }
}

void TCiclosPosto::salvaRetidos()
{
    // QSaveFile writes to a temporary file and replaces the old one only on commit, so an
    // interrupted write leaves the earlier spool whole.
    QSaveFile f(arquivo(kSpool));
    if (m_retidos.isEmpty()) {
        // With an empty queue the file has to go, or its old lines would be loaded again at the
        // next start.
        QFile::remove(arquivo(kSpool));
        return;
    }
    if (!f.open(QIODevice::WriteOnly))
        return;
    for (const RegistroCBC &r : m_retidos)
        f.write((QStringList{r.Bico, r.Data, r.Hora, numeroTexto(r.Litros), numeroTexto(r.Encerrante),
                             numeroTexto(r.Preco), numeroTexto(r.Valor)}
                     .join(QLatin1Char(';'))
                 + QLatin1Char('\n'))
                    .toUtf8());
    f.commit();
}

// Reverses salvaRetidos: same field order and same dot decimals. Lines with fewer than seven
// fields are skipped.
void TCiclosPosto::carregaRetidos()
{
    QFile f(arquivo(kSpool));
    if (!f.open(QIODevice::ReadOnly))
        return;
    while (!f.atEnd()) {
        const QStringList c = QString::fromUtf8(f.readLine()).trimmed().split(QLatin1Char(';'));
        if (c.size() < 7)
            continue;
        RegistroCBC r;
        // Not stored in the file, because only valid records enter the queue, yet it must be set
        // again here.
        r.Valido = true;
        r.Bico = c[0];
        r.Data = c[1];
        r.Hora = c[2];
        r.Litros = c[3].toDouble();
        r.Encerrante = c[4].toDouble();
        r.Preco = c[5].toDouble();
        r.Valor = c[6].toDouble();
        m_retidos << r;
    }
}

// --- ControlTech ------------------------------------------------------------------------------

QList<int> TCiclosPosto::RetornaBicosConcentrador(bool Ignorar)
{
    // Once the list is cached, Ignorar has no effect: the value passed on the first read decides
    // the contents until esqueceBiblioteca clears the flag.
    if (m_bicosLidos)
        return m_bicos;
    m_bicos.clear();
    // Asks for 6 x 4 = 24 configuration slots and skips those that do not answer 0. One slot may
    // add several nozzles.
    for (int pos = 1; pos <= 6; ++pos)
        for (int sub = 1; sub <= 4; ++sub) {
            QString buf;
            if (m_spi && m_spi->GetConfig(pos, sub, buf) == 0)
                m_bicos << BicosDaConfig(buf, Ignorar);
        }
    m_bicosLidos = true;
    return m_bicos;
}

void TCiclosPosto::CarregaListaBicos()
{
    ListaAbastecimentos.clear();
    for (int n : RetornaBicosConcentrador(false)) {
        ItemBico i;
        i.Numero = n;
        // The caption is the nozzle code, a carriage return and the quantity; polling rewrites it
        // from the pump display.
        i.Caption = FormataNumBico(n) + QStringLiteral("\r0,000");
        ListaAbastecimentos << i;
    }
}

void TCiclosPosto::ProcessaAbastecimentosSPI()
{
    if (!sConectado || !m_spi)
        return;
    // Zero from both calls means the link is up and idle. Otherwise this tick reads nothing,
    // though the price update below is still scheduled.
    if (m_spi->StatusCom() == 0 && m_spi->CommBusy() == 0) {
        try {
            // Has its own handler, so a bad command file does not stop the nozzles from being
            // polled.
            ProcessaArquivoComando();
        } catch (const EConcentrador &) {
            throw;
        } catch (const Exception &e) {
            aviso(e.Message());
        }
        for (ItemBico &item : ListaAbastecimentos) {
            // Caught per nozzle, so an ordinary error on one leaves the others polled. A library
            // failure ends the loop, since it affects them all.
            try {
                const int n = item.Numero;
                const QString bico = FormataNumBico(n);
                QString st;
                if (m_spi->GetStatusBico(n, st) == 0) {
                    // Reset for each nozzle, so one that is not in state "A" does not show the
                    // amounts of the one before it.
                    QuantidadeAtual = PrecoAtual = QStringLiteral("00000000");
                    const QString letra = Copy(st, 1, 1);
                    if (letra == QLatin1String("A")) {
                        item.Estado = 1;
                        QString d;
                        if (m_spi->GetDisplay(n, d) == 0) {
                            // Copy counts from 1: characters 5 to 12 hold the quantity in
                            // thousandths and 13 to 20 the price. "00012345" is shown as 12.345
                            // litres.
                            QuantidadeAtual = Copy(d, 5, 8);
                            PrecoAtual = Copy(d, 13, 8);
                            item.Caption = bico + QLatin1Char('\r')
                                           + FormatFloat(QStringLiteral(",0.000"), QuantidadeAtual.toDouble() / 1000.0);
                        }
                    } else if (letra == QLatin1String("B")) {
                        item.Estado = 2;
                    } else if (letra == QLatin1String("L")) {
                        item.Estado = 3;
                    } else if (letra == QLatin1String("O") || letra == QLatin1String("e")) {
                        item.Estado = 4;
                    } else if (letra == QLatin1String("P")) {
                        item.Estado = 0;
                    }
                    bool ok = false;
                    // The status is a letter followed by a four-digit count of waiting dispenses:
                    // "B0002" gives 2. If the digits cannot be read, the previous count stays in
                    // use.
                    const int cont = Copy(st, 2, 4).toInt(&ok);
                    if (ok)
                        item.Contagem = cont;
                }
                if (item.Contagem <= 0)
                    continue;
                QString buf;
                // A failed read leaves the buffer unread: nothing is deleted on its account.
                if (m_spi->GetAbastecimento(buf) != 0)
                    continue;
                const AbastecimentoSPI a = LeAbastecimentoSPI(buf);
                // Registro is needed to delete the entry afterwards, so a record without a usable
                // number is left alone, like one that is not ready.
                if (!a.Pronto || a.NaoLido || a.Registro < 0)
                    continue;
                if (m_dm.AbastecimentoJaGravado(bico, a.Encerrante, a.Litros)) {
                    m_spi->ApagaAbastecimento(a.Registro);   // recorded on an earlier tick
                    continue;
                }
                // The pump gave the fuel: beyond the stock it is registered all the same, its
                // shortfall recorded as a loss.
                const double estoque = RetornaEstoqueBico(bico);
                // An invalid moment is passed on as empty date and time texts, not as an invented
                // one.
                const QString data = a.Momento.isValid() ? a.Momento.toString(QStringLiteral("dd/MM/yyyy")) : QString();
                const QString hora = a.Momento.isValid() ? a.Momento.toString(QStringLiteral("hh:mm:ss")) : QString();
                m_dm.RegistraAbastecimentos(bico, data, hora, a.Encerrante, a.Litros, a.Preco, a.Valor, false, false,
                                            QString());
                if (estoque < a.Litros)
                    registraFalta(bico, a.Litros, estoque);
                m_dm.GravaEncerranteBico(bico, a.Encerrante);
                // Deleted last: if a step above throws, the record stays in the concentrator and
                // is read again. Should it already be registered by then, the duplicate check
                // above deletes it without a second entry.
                m_spi->ApagaAbastecimento(a.Registro);
            } catch (const EConcentrador &) {
                throw;
            } catch (const Exception &e) {
                aviso(QStringLiteral("Bico %1: %2").arg(FormataNumBico(item.Numero), e.Message()));
            }
        }
    }
    // Prices are pushed after each polling pass, even one that found the link busy, whereas the
    // CBC path does so only after connecting. The handlers are needed because this runs outside
    // Tick.
    Agenda(1000, [this] {
        try {
            empurraPrecosSPI();
        } catch (const EConcentrador &e) {
            esqueceBiblioteca();
            painel(e.Message());
        } catch (const Exception &e) {
            aviso(e.Message());
        }
    });
}

// Serves a peer program through two files. The command is a letter, a two-digit nozzle and, for
// "P", a four-character price: "L05" authorises nozzle 5, and "P035899" sends the price text
// "5899" to nozzle 3.
void TCiclosPosto::ProcessaArquivoComando()
{
    const QString comando = arquivo(QStringLiteral("comando.vwc"));
    if (!QFile::exists(comando))
        return;
    QByteArray bytes;
    {
        QFile f(comando);
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
    }
    // Removed before it is carried out, so a command that fails or throws is not run again on the
    // next tick.
    QFile::remove(comando);
    // One 8-bit text ending at its NUL, in both files.
    const int nul = int(bytes.indexOf('\0'));
    const QString texto = QString::fromLatin1(nul >= 0 ? bytes.left(nul) : bytes);
    const QString letra = Copy(texto, 1, 1);
    bool ok = false;
    int n = Copy(texto, 2, 2).toInt(&ok);
    if (!ok || n < 0)
        n = 0;   // answered as refused, so the peer is not left waiting
    QString resultado = QStringLiteral("e");
    if (n > 0 && m_spi) {
        if (letra == QLatin1String("L") && m_spi->AutorizaAbastecimento(n) == 0)
            resultado = QStringLiteral("o");
        else if (letra == QLatin1String("P") && m_spi->AlteraPreco(n, Copy(texto, 4, 4)) == 0)
            resultado = QStringLiteral("o");
    }
    // Written through QSaveFile, so the peer finds either the complete answer or no new file, not
    // a half-written one.
    QSaveFile r(arquivo(QStringLiteral("retorno.vwc")));
    if (r.open(QIODevice::WriteOnly)) {
        // The answer repeats the letter in lower case and the nozzle number, followed by "o" when
        // the command was accepted or "e" when it was refused.
        QByteArray resposta = (letra.toLower() + FormataNumeroZeros(2, 0, n) + resultado).toLatin1();
        resposta.append('\0');
        r.write(resposta);
        r.commit();
    }
}
