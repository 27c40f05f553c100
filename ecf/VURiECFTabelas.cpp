// The component's face of the printer tables, and the operations the drivers reach back to:
// non-fiscal receipt, report and linked-coupon openings and lines, paper feed, tags and code pages.
#include "ecf/VURiECF.h"

#include "ecf/VURiECFUtil.h"
#include "platform/CodePage.h"
#include "platform/DelphiStr.h"

namespace {

// Each Descricao arrives holding the printer's raw bytes as characters, so it is turned back into
// bytes through Windows-1252 and then decoded by the driver. The result replaces the text in the
// list itself: run this once per load, because a second pass would decode text that is already
// system text. An empty list passes through untouched, but l must not be null.
template <class Lista>
void decodificaDescricoes(TVURiECFClass &d, Lista *l)
{
    for (int i = 0; i < l->Count(); ++i) {
        auto *it = l->GetObject(i);
        it->Descricao = d.DecodificarPaginaDeCodigoECF(CodePage::toWindows1252(it->Descricao));
    }
}

// Gives Windows-1252 bytes, not UTF-8 as the name may suggest. Labels built this way can be joined
// with arguments that are already QByteArray without converting those a second time.
QByteArray u8(const QString &s)
{
    return CodePage::toWindows1252(s);
}

} // namespace

// --- lists -------------------------------------------------------------------------------------

TVURiECFAliquotas *TVURiECF::Aliquotas()
{
    // The label is set before the driver is reached, so whatever happens inside the call falls
    // under this command. The other list accessors keep the same order.
    setComandoLOG(QByteArrayLiteral("Aliquotas"));
    return ECF()->Aliquotas();
}

TVURiECFFormasPagamento *TVURiECF::FormasPagamento()
{
    setComandoLOG(QByteArrayLiteral("FormasPagamento"));
    return ECF()->FormasPagamento();
}

TVURiECFRelatoriosGerenciais *TVURiECF::RelatoriosGerenciais()
{
    setComandoLOG(QByteArrayLiteral("RelatoriosGerenciais"));
    return ECF()->RelatoriosGerenciais();
}

TVURiECFComprovantesNaoFiscais *TVURiECF::ComprovantesNaoFiscais()
{
    setComandoLOG(QByteArrayLiteral("ComprovantesNaoFiscais"));
    return ECF()->ComprovantesNaoFiscais();
}

TVURiECFUnidadesMedida *TVURiECF::UnidadesMedida()
{
    setComandoLOG(QByteArrayLiteral("UnidadesMedida"));
    return ECF()->UnidadesMedida();
}

// Descriptions read from the printer are in its code page: decoded once the list is loaded.
// Texts in the lists are system text; the driver hands the printer's bytes over as Latin-1/ANSI.

void TVURiECF::CarregaAliquotas()
{
    // No decoding step follows here, unlike the loads below that pass their list through
    // decodificaDescricoes.
    setComandoLOG(QByteArrayLiteral("CarregaAliquotas"));
    ECF()->CarregaAliquotas();
}

void TVURiECF::LerTotaisAliquota()
{
    setComandoLOG(QByteArrayLiteral("LerTotaisAliquota"));
    ECF()->LerTotaisAliquota();
}

void TVURiECF::CarregaTotalizadoresNaoTributados()
{
    setComandoLOG(QByteArrayLiteral("CarregaTotalizadoresNaoTributados"));
    ECF()->CarregaTotalizadoresNaoTributados();
}

void TVURiECF::LerTotaisTotalizadoresNaoTributados()
{
    setComandoLOG(QByteArrayLiteral("LerTotaisTotalizadoresNaoTributados"));
    ECF()->LerTotaisTotalizadoresNaoTributados();
}

void TVURiECF::CarregaFormasPagamento()
{
    setComandoLOG(QByteArrayLiteral("CarregaFormasPagamento"));
    ECF()->CarregaFormasPagamento();
    // Has to come after the load, since it rewrites the freshly read texts in place. Fetching the
    // list through FormasPagamento() also sets that accessor's label, which replaces
    // "CarregaFormasPagamento"; the other loads that decode behave alike.
    decodificaDescricoes(*ECF(), FormasPagamento());
}

void TVURiECF::LerTotaisFormaPagamento()
{
    // Reads totals only and must not decode again: the descriptions in the list were already
    // converted by CarregaFormasPagamento.
    setComandoLOG(QByteArrayLiteral("LerTotaisFormaPagamento"));
    ECF()->LerTotaisFormaPagamento();
}

void TVURiECF::CarregaRelatoriosGerenciais()
{
    setComandoLOG(QByteArrayLiteral("CarregaRelatoriosGerenciais"));
    ECF()->CarregaRelatoriosGerenciais();
    decodificaDescricoes(*ECF(), RelatoriosGerenciais());
}

void TVURiECF::LerTotaisRelatoriosGerenciais()
{
    setComandoLOG(QByteArrayLiteral("LerTotaisRelatoriosGerenciais"));
    ECF()->LerTotaisRelatoriosGerenciais();
}

void TVURiECF::CarregaComprovantesNaoFiscais()
{
    setComandoLOG(QByteArrayLiteral("CarregaComprovantesNaoFiscais"));
    ECF()->CarregaComprovantesNaoFiscais();
    decodificaDescricoes(*ECF(), ComprovantesNaoFiscais());
}

void TVURiECF::LerTotaisComprovanteNaoFiscal()
{
    setComandoLOG(QByteArrayLiteral("LerTotaisComprovanteNaoFiscal"));
    ECF()->LerTotaisComprovanteNaoFiscal();
}

void TVURiECF::CarregaUnidadesMedida()
{
    setComandoLOG(QByteArrayLiteral("CarregaUnidadesMedida"));
    ECF()->CarregaUnidadesMedida();
    // A failure in the driver's load leaves by exception before this point, so decoding never runs
    // on a list whose load was cut short.
    decodificaDescricoes(*ECF(), UnidadesMedida());
}

// --- lookups -----------------------------------------------------------------------------------

TVURiECFAliquota *TVURiECF::AchaICMSAliquota(QString &AliquotaICMS)
{
    // The pointer from constData() lives only until this statement ends, so rotula may use it
    // during the call but must not keep it. AliquotaICMS is then passed on as a non-const
    // reference, which lets the driver change the caller's string; the label shows the value from
    // before.
    rotula(u8(QStringLiteral("AchaICMSAliquota( ") + AliquotaICMS + QStringLiteral(" )")).constData(), false);
    return ECF()->AchaICMSAliquota(AliquotaICMS);
}

TVURiECFAliquota *TVURiECF::AchaICMSAliquota(double Aliquota, QChar Tipo)
{
    // Tipo is a QChar joined straight into the label, so a rate of type T reads "... , T )".
    rotula(u8(QStringLiteral("AchaICMSAliquota( ") + LogFloat(Aliquota) + QStringLiteral(" , ") + Tipo
              + QStringLiteral(" )"))
               .constData(),
           false);
    return ECF()->AchaICMSAliquota(Aliquota, Tipo);
}

TVURiECFAliquota *TVURiECF::AchaICMSIndice(const QString &Indice)
{
    // Trimmed once and used for both label and search, so " 01 " is logged and looked up as "01".
    // The other lookups by index do the same.
    const QString i = Trim(Indice);
    rotula(u8(QStringLiteral("AchaICMSIndice( ") + i + QStringLiteral(" )")).constData(), false);
    return ECF()->AchaICMSIndice(i);
}

TVURiECFTotalizadorNaoTributado *TVURiECF::AchaTotalizadorNaoTributadoIndice(const QString &Indice)
{
    const QString i = Trim(Indice);
    rotula(u8(QStringLiteral("AchaTotalizadorNaoTributadoIndice( ") + i + QStringLiteral(" )")).constData(), false);
    return ECF()->AchaTotalizadorNaoTributadoIndice(i);
}

TVURiECFFormaPagamento *TVURiECF::AchaFPGDescricao(const QString &Descricao, bool BuscaExata, bool IgnorarCase,
                                                   bool IgnorarAcentos)
{
    // Unlike an index, the description is not trimmed: leading or trailing spaces reach the driver
    // as part of the search text. The three switches go along unchanged, and how they affect the
    // comparison is up to the driver.
    rotula(u8(QStringLiteral("AchaFPGDescricao( ") + Descricao + QStringLiteral(", ") + LogBool(BuscaExata)
              + QStringLiteral(", ") + LogBool(IgnorarCase) + QStringLiteral(", ") + LogBool(IgnorarAcentos)
              + QStringLiteral(" )"))
               .constData(),
           false);
    return ECF()->AchaFPGDescricao(Descricao, BuscaExata, IgnorarCase, IgnorarAcentos);
}

TVURiECFFormaPagamento *TVURiECF::AchaFPGIndice(const QString &Indice)
{
    const QString i = Trim(Indice);
    rotula(u8(QStringLiteral("AchaFPGIndice( ") + i + QStringLiteral(" )")).constData(), false);
    return ECF()->AchaFPGIndice(i);
}

TVURiECFRelatorioGerencial *TVURiECF::AchaRGDescricao(const QString &Descricao, bool BuscaExata, bool IgnorarCase)
{
    rotula(u8(QStringLiteral("AchaRGDescricao( ") + Descricao + QStringLiteral(", ") + LogBool(BuscaExata)
              + QStringLiteral(", ") + LogBool(IgnorarCase) + QStringLiteral(" )"))
               .constData(),
           false);
    // The pointer comes straight from the driver, so the caller does not get a copy it could own
    // or delete.
    return ECF()->AchaRGDescricao(Descricao, BuscaExata, IgnorarCase);
}

TVURiECFRelatorioGerencial *TVURiECF::AchaRGIndice(const QString &Indice)
{
    const QString i = Trim(Indice);
    rotula(u8(QStringLiteral("AchaRGIndice( ") + i + QStringLiteral(" )")).constData(), false);
    return ECF()->AchaRGIndice(i);
}

TVURiECFComprovanteNaoFiscal *TVURiECF::AchaCNFDescricao(const QString &Descricao, bool BuscaExata, bool IgnorarCase)
{
    rotula(u8(QStringLiteral("AchaCNFDescricao( ") + Descricao + QStringLiteral(", ") + LogBool(BuscaExata)
              + QStringLiteral(", ") + LogBool(IgnorarCase) + QStringLiteral(" )"))
               .constData(),
           false);
    return ECF()->AchaCNFDescricao(Descricao, BuscaExata, IgnorarCase);
}

TVURiECFComprovanteNaoFiscal *TVURiECF::AchaCNFIndice(const QString &Indice)
{
    const QString i = Trim(Indice);
    rotula(u8(QStringLiteral("AchaCNFIndice( ") + i + QStringLiteral(" )")).constData(), false);
    return ECF()->AchaCNFIndice(i);
}

TVURiECFComprovanteNaoFiscal *TVURiECF::AchaCNFFormaPagamento(const QString &CodFPG)
{
    // CodFPG is a payment method's code, not a receipt index; it is trimmed like the indices, so
    // padding does not affect the search.
    const QString c = Trim(CodFPG);
    setComandoLOG(QStringLiteral("AchaCNFFormaPagamento( ") + c + QStringLiteral(" )"));
    return ECF()->AchaCNFFormaPagamento(c);
}

TVURiECFUnidadeMedida *TVURiECF::AchaUMDDescricao(const QString &Descricao)
{
    rotula(u8(QStringLiteral("AchaUMDDescricao( ") + Descricao + QStringLiteral(" )")).constData(), false);
    return ECF()->AchaUMDDescricao(Descricao);
}

TVURiECFUnidadeMedida *TVURiECF::AchaUMDIndice(const QString &Indice)
{
    const QString i = Trim(Indice);
    rotula(u8(QStringLiteral("AchaUMDIndice( ") + i + QStringLiteral(" )")).constData(), false);
    return ECF()->AchaUMDIndice(i);
}

double TVURiECF::SomaTotalizadorNaoTributadoIndice(const QString &Indice)
{
    // Sets no label of its own, unlike the lookups above; the index is still trimmed before the
    // driver sums.
    return ECF()->SomaTotalizadorNaoTributadoIndice(Trim(Indice));
}

// --- programming -------------------------------------------------------------------------------

void TVURiECF::ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao)
{
    // Posicao is passed on as given, without trimming, here and in the other programming calls.
    setComandoLOG(QStringLiteral("ProgramaAliquota( ") + LogFloat(Aliquota) + QStringLiteral(" , ") + Tipo
                  + QStringLiteral(" , ") + Posicao + QStringLiteral(" )"));
    ECF()->ProgramaAliquota(Aliquota, Tipo, Posicao);
}

void TVURiECF::ProgramaFormaPagamento(QString &Descricao, bool PermiteVinculado, const QString &Posicao)
{
    setComandoLOG(QStringLiteral("ProgramaFormaPagamento( ") + Descricao + QStringLiteral(" , ")
                  + LogBool(PermiteVinculado) + QStringLiteral(" , ") + Posicao + QStringLiteral(" )"));
    // The label above shows the system text, while the driver receives these bytes in the
    // printer's code page. They sit in a local variable, so nothing the driver does to them
    // reaches the caller's Descricao. The other programming calls with a description follow the
    // same pattern.
    QByteArray bytes = CodificarPaginaDeCodigoECF(Descricao);
    ECF()->ProgramaFormaPagamento(bytes, PermiteVinculado, Posicao);
}

void TVURiECF::ProgramaComprovanteNaoFiscal(QString &Descricao, const QString &Tipo, const QString &Posicao)
{
    setComandoLOG(QStringLiteral("ProgramaComprovanteNaoFiscal( ") + Descricao + QStringLiteral(" , ") + Tipo
                  + QStringLiteral(" , ") + Posicao + QStringLiteral(" )"));
    QByteArray bytes = CodificarPaginaDeCodigoECF(Descricao);
    ECF()->ProgramaComprovanteNaoFiscal(bytes, Tipo, Posicao);
}

void TVURiECF::ProgramaRelatoriosGerenciais(QString &Descricao, const QString &Posicao)
{
    setComandoLOG(QStringLiteral("ProgramaRelatoriosGerenciais( ") + Descricao + QStringLiteral(" , ") + Posicao
                  + QStringLiteral(" )"));
    // Encoding goes through the driver as well, so the bytes written here match the code page that
    // decodificaDescricoes uses when the list is read back.
    QByteArray bytes = CodificarPaginaDeCodigoECF(Descricao);
    ECF()->ProgramaRelatorioGerencial(bytes, Posicao);
}

void TVURiECF::ProgramaUnidadeMedida(QString &Descricao)
{
    setComandoLOG(QStringLiteral("ProgramaUnidadeMedida( ") + Descricao + QStringLiteral(" )"));
    QByteArray bytes = CodificarPaginaDeCodigoECF(Descricao);
    ECF()->ProgramaUnidadeMedida(bytes);
}

// --- non-fiscal receipt (labels and events; the receipt's own checks come with the documents) ---

void TVURiECF::AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco)
{
    setComandoLOG(QStringLiteral("AbreNaoFiscal( ") + CPF_CNPJ + QLatin1Char(',') + Nome + QLatin1Char(',') + Endereco
                  + QStringLiteral(" )"));
    // The wrapping lambda would count as a set handler even when none is assigned, so an empty
    // function is passed in that case. The lambdas capture the arguments by reference and must
    // therefore run before this method returns. The error handler needs no wrapper, as it does not
    // receive the receipt's arguments.
    ExecutaComEventos(OnAntesAbreNaoFiscal ? [&] { OnAntesAbreNaoFiscal(CPF_CNPJ, Nome, Endereco); }
                                           : std::function<void()>(),
                      [&] { ECF()->AbreNaoFiscal(CPF_CNPJ, Nome, Endereco); }, OnErrorAbreNaoFiscal,
                      OnDepoisAbreNaoFiscal ? [&] { OnDepoisAbreNaoFiscal(CPF_CNPJ, Nome, Endereco); }
                                            : std::function<void()>());
}

void TVURiECF::RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs)
{
    // Obs is already bytes, so only the text before it goes through u8; converting the whole label
    // would need Obs as a QString first. No events are raised for an item, only the driver call.
    setComandoLOG(u8(QStringLiteral("RegistraItemNaoFiscal( ") + CodCNF + QStringLiteral(" , ") + LogFloat(Valor)
                     + QStringLiteral(" , "))
                  + Obs + " )");
    ECF()->RegistraItemNaoFiscal(CodCNF, Valor, Obs);
}

void TVURiECF::SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &MensagemRodape)
{
    setComandoLOG(u8(QStringLiteral("SubtotalizaNaoFiscal( ") + LogFloat(DescontoAcrescimo) + QStringLiteral(" , "))
                  + MensagemRodape + " )");
    // The events receive the same discount or surcharge and footer bytes as the driver, before and
    // after the call, so a handler sees exactly what is sent.
    ExecutaComEventos(
        OnAntesSubtotalizaNaoFiscal ? [&] { OnAntesSubtotalizaNaoFiscal(DescontoAcrescimo, MensagemRodape); }
                                    : std::function<void()>(),
        [&] { ECF()->SubtotalizaNaoFiscal(DescontoAcrescimo, MensagemRodape); }, OnErrorSubtotalizaNaoFiscal,
        OnDepoisSubtotalizaNaoFiscal ? [&] { OnDepoisSubtotalizaNaoFiscal(DescontoAcrescimo, MensagemRodape); }
                                     : std::function<void()>());
}

void TVURiECF::EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                        bool ImprimeVinculado)
{
    // LogBool gives text, so it passes through u8 before joining the bytes of Observacao. The note
    // itself is not encoded for the printer at this level; the driver gets the caller's bytes.
    setComandoLOG(u8(QStringLiteral("EfetuaPagamentoNaoFiscal( ") + CodFormaPagto + QStringLiteral(" , ")
                     + LogFloat(Valor) + QStringLiteral(" , "))
                  + Observacao + ", " + u8(LogBool(ImprimeVinculado)) + " )");
    ExecutaComEventos(
        OnAntesEfetuaPagamentoNaoFiscal
            ? [&] { OnAntesEfetuaPagamentoNaoFiscal(CodFormaPagto, Valor, Observacao, ImprimeVinculado); }
            : std::function<void()>(),
        [&] { ECF()->EfetuaPagamentoNaoFiscal(CodFormaPagto, Valor, Observacao, ImprimeVinculado); },
        OnErrorEfetuaPagamentoNaoFiscal,
        OnDepoisEfetuaPagamentoNaoFiscal
            ? [&] { OnDepoisEfetuaPagamentoNaoFiscal(CodFormaPagto, Valor, Observacao, ImprimeVinculado); }
            : std::function<void()>());
}

void TVURiECF::FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP)
{
    // IndiceBMP is left out of the label but still goes to the driver and to both events.
    setComandoLOG("FechaNaoFiscal( " + Observacao + " )");
    ExecutaComEventos(OnAntesFechaNaoFiscal ? [&] { OnAntesFechaNaoFiscal(Observacao, IndiceBMP); }
                                            : std::function<void()>(),
                      [&] { ECF()->FechaNaoFiscal(Observacao, IndiceBMP); }, OnErrorFechaNaoFiscal,
                      OnDepoisFechaNaoFiscal ? [&] { OnDepoisFechaNaoFiscal(Observacao, IndiceBMP); }
                                             : std::function<void()>());
}

void TVURiECF::CancelaNaoFiscal()
{
    setComandoLOG(QByteArrayLiteral("CancelaNaoFiscal"));
    // These events take no arguments, so they are handed over directly; an unassigned one is
    // already empty and needs no conditional wrapper.
    ExecutaComEventos(OnAntesCancelaNaoFiscal, [&] { ECF()->CancelaNaoFiscal(); }, OnErrorCancelaNaoFiscal,
                      OnDepoisCancelaNaoFiscal);
}

// --- reports and linked coupons ----------------------------------------------------------------

void TVURiECF::FechaRelatorio()
{
    setComandoLOG(QByteArrayLiteral("FechaRelatorio"));
    // Closes whatever report is open, general or linked, since the driver call takes no kind or
    // index.
    ExecutaComEventos(OnAntesFechaRelatorio, [&] { ECF()->FechaRelatorio(); }, OnErrorFechaRelatorio,
                      OnDepoisFechaRelatorio);
}

// Runs the sequence of events by hand because the error handler here also receives Indice. Without
// a handler, or when it leaves tratado false, the driver's exception goes on to the caller and the
// after-event is not raised. When the handler sets tratado to true, the error is swallowed and the
// method continues as after a normal opening, including the after-event.
void TVURiECF::AbreRelatorioGerencial(int Indice)
{
    setComandoLOG(QByteArrayLiteral("AbreRelatorioGerencial"));
    // Kept before the driver call, so enviaBlocoRelatorio knows which report to open again if the
    // printer has closed it.
    fsIndiceGerencial = Indice;
    if (OnAntesAbreRelatorioGerencial)
        OnAntesAbreRelatorioGerencial(Indice);
    try {
        ECF()->AbreRelatorioGerencial(Indice);
    } catch (...) {
        bool tratado = false;
        if (OnErrorAbreRelatorioGerencial)
            OnErrorAbreRelatorioGerencial(tratado, Indice);
        // A bare throw keeps the original exception with its type, whereas a new object would lose
        // it.
        if (!tratado)
            throw;
    }
    if (OnDepoisAbreRelatorioGerencial)
        OnDepoisAbreRelatorioGerencial(Indice);
}

// Sends one ready chunk, already translated and fitted, and recovers once if the report is no
// longer open. Only errors derived from std::exception are handled; anything else passes straight
// through. The error first raised is replaced by EVURiECFErro with the same message, while an
// error during the retry leaves with its own type.
void TVURiECF::enviaBlocoRelatorio(const QByteArray &bloco, int IndiceBMP)
{
    setComandoLOG("LinhaRelatorioGerencial( \"" + bloco + "\", " + QByteArray::number(IndiceBMP) + " )");
    try {
        ECF()->LinhaRelatorioGerencial(bloco, IndiceBMP);
    } catch (const std::exception &e) {
        // The printer may have closed the report under us (after an interval): reopen it and
        // send the chunk again; otherwise the driver's message goes up.
        const QString msg = dynamic_cast<const Exception *>(&e) ? static_cast<const Exception &>(e).Message()
                                                                 : QString::fromUtf8(e.what());
        // The state query below may take longer than a short timeout allows, so it is raised to at
        // least 5: 3 becomes 5, while 10 stays 10. Every way out from here must put timeOutAntes
        // back, or the raised value would stay in force for later commands.
        const int timeOutAntes = TimeOut();
        setTimeOut(qMax(timeOutAntes, 5));
        bool livre = false;
        // A failed query must not hide the first error: livre stays false and the saved message is
        // raised below.
        try {
            livre = Estado() == TVURiECFEstado::estLivre;
        } catch (...) {
        }
        // A free printer means no report is open, so opening it again makes sense. In any other
        // state a new opening could collide with the document in progress.
        if (livre) {
            try {
                // Uses the component's own method, so the opening events are raised again for the
                // reopened report. The chunk then goes directly to the driver, not through
                // enviaBlocoRelatorio, which limits the recovery to one attempt. Chunks sent
                // before the failure are not repeated.
                AbreRelatorioGerencial(fsIndiceGerencial);
                ECF()->LinhaRelatorioGerencial(bloco, IndiceBMP);
            } catch (...) {
                setTimeOut(timeOutAntes);
                throw;
            }
            setTimeOut(timeOutAntes);
            return;
        }
        setTimeOut(timeOutAntes);
        throw EVURiECFErro(msg);
    }
}

namespace {

// Line fitting: CR LF to LF, cut at each LF and at the width; every line ends with LF.
QByteArray ajustaLinhas(QByteArray texto, int colunas)
{
    texto.replace("\r\n", "\n");
    // split would turn a final LF into one extra empty line. Only one is removed, so "a\n\n" still
    // gives "a" and one blank line, and an empty text gives a single blank line.
    if (texto.endsWith('\n'))
        texto.chop(1);
    QByteArray out;
    for (const QByteArray &l : texto.split('\n')) {
        // An empty line would never enter the cutting loop and would vanish, so it is written
        // here. With no valid width the loop could not move forward, so the line is left uncut.
        if (l.isEmpty() || colunas <= 0) {
            out += l + '\n';
            continue;
        }
        // Cuts by byte count, not at words: 100 bytes at width 40 become lines of 40, 40 and 20.
        // Printer commands already put in by the tags count towards the width too.
        for (qsizetype p = 0; p < l.size(); p += colunas)
            out += l.mid(p, colunas) + '\n';
    }
    return out;
}

} // namespace

// Translates the tags first, then either sends the text whole or cuts it into chunks of at most
// MaxLinhasBuffer() lines. The tags must come before the split, because a tag may expand into
// several lines or enclose text that runs across a chunk's edge.
void TVURiECF::LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP)
{
    // Zero or less switches buffering off: the text goes in one call without line fitting, and
    // without the reopening done in enviaBlocoRelatorio.
    if (MaxLinhasBuffer() <= 0) {
        setComandoLOG("LinhaRelatorioGerencial( \"" + Linha + "\", " + QByteArray::number(IndiceBMP) + " )");
        ECF()->LinhaRelatorioGerencial(DecodificarTagsFormatacao(Linha, true), IndiceBMP);
        return;
    }
    const QByteArray texto = ajustaLinhas(DecodificarTagsFormatacao(Linha, true), Colunas());
    qsizetype pos = 0;
    while (pos < texto.size()) {
        qsizetype fim = pos;
        int n = 0;
        qsizetype at = -1;
        // Moves fim past one LF at a time until the chunk is full or no LF remains. With 7 lines
        // and a buffer of 3, the chunks hold 3, 3 and 1 lines.
        while (n < MaxLinhasBuffer() && (at = texto.indexOf('\n', fim)) >= 0) {
            fim = at + 1;
            ++n;
        }
        // Fewer lines than the limit means the text has run out, so the chunk takes all the rest.
        // This also moves pos to the end when no LF is found; otherwise fim would equal pos and
        // the loop would not finish.
        if (n < MaxLinhasBuffer())
            fim = texto.size();
        const QByteArray bloco = texto.mid(pos, fim - pos);
        if (!bloco.isEmpty())
            enviaBlocoRelatorio(bloco, IndiceBMP);
        pos = fim;
    }
}

void TVURiECF::AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, double Valor)
{
    // Rounded once, so the label and the driver carry the same amount. The driver gets an empty
    // receipt code in this form.
    const double v = ArredondaECF::ParEven(Valor, 2);
    const QString fpg = Trim(CodFormaPagto);
    setComandoLOG(QStringLiteral("AbreCupomVinculado( ") + COO + QStringLiteral(" , ") + fpg + QStringLiteral(" , ")
                  + LogFloat(v) + QStringLiteral(" )"));
    ExecutaComEventos(OnAntesAbreCupomVinculado, [&] { ECF()->AbreCupomVinculado(COO, fpg, QString(), v); },
                      OnErrorAbreCupomVinculado, OnDepoisAbreCupomVinculado);
}

void TVURiECF::AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto,
                                  const QString &CodComprovanteNaoFiscal, double Valor)
{
    const double v = ArredondaECF::ParEven(Valor, 2);
    const QString fpg = Trim(CodFormaPagto), cnf = Trim(CodComprovanteNaoFiscal);
    setComandoLOG(QStringLiteral("AbreCupomVinculado( ") + COO + QStringLiteral(" , ") + fpg + QStringLiteral(" , ")
                  + cnf + QStringLiteral(" , ") + LogFloat(v) + QStringLiteral(" )"));
    // With an explicit receipt code the call goes straight to the driver, without the before,
    // after and error events of the shorter form.
    ECF()->AbreCupomVinculado(COO, fpg, cnf, v);
}

// Makes no attempt to reopen, unlike enviaBlocoRelatorio. An error leaves LinhaCupomVinculado at
// once, with the earlier chunks already sent and the later ones not.
void TVURiECF::enviaLinhaVinculado(const QByteArray &bloco)
{
    setComandoLOG("LinhaCupomVinculado( " + bloco + " )");
    ECF()->LinhaCupomVinculado(bloco);
}

void TVURiECF::LinhaCupomVinculado(const QByteArray &Linha)
{
    if (MaxLinhasBuffer() <= 0) {
        setComandoLOG("LinhaCupomVinculado( " + Linha + " )");
        ECF()->LinhaCupomVinculado(DecodificarTagsFormatacao(Linha, true));
        return;
    }
    QByteArray texto = ajustaLinhas(DecodificarTagsFormatacao(Linha, true), Colunas());
    // ajustaLinhas ends every line with LF; the last one goes, or split would add an empty line at
    // the end.
    texto.chop(1);
    const QList<QByteArray> linhas = texto.split('\n');
    QByteArray acc;
    for (int k = 0; k < linhas.size(); ++k) {
        // Fitting works with LF alone, but the lines of a linked coupon are sent ending in CR LF.
        acc += linhas[k] + "\r\n";
        if (k % MaxLinhasBuffer() == 0) {
            enviaLinhaVinculado(acc);
            acc.clear();
        }
    }
    if (!acc.isEmpty())
        enviaLinhaVinculado(acc);
}

void TVURiECF::PulaLinhas(int NumLinhas)
{
    setComandoLOG("PulaLinhas( " + QByteArray::number(NumLinhas) + " ) ");
    ECF()->PulaLinhas(NumLinhas);
}

void TVURiECF::CortaPapel(bool CorteParcial)
{
    setComandoLOG(QByteArrayLiteral("CortaPapel"));
    ECF()->CortaPapel(CorteParcial);
}

void TVURiECF::RelatorioGerencial(const QStringList &Relatorio, int Vias, int Indice)
{
    setComandoLOG(QStringLiteral("RelatorioGerencial( ") + Relatorio.join(QStringLiteral("\r\n"))
                  + QStringLiteral(" , ") + QString::number(Vias) + QStringLiteral(" , ") + QString::number(Indice)
                  + QStringLiteral(" )"));
    // Copies, opening and closing are left to the driver: the whole list goes over in one call,
    // with no tags translated at this level.
    ECF()->RelatorioGerencial(Relatorio, Vias, Indice);
}

void TVURiECF::CupomVinculado(const QString &COO, const QString &CodFormaPagto, double Valor,
                              const QStringList &Relatorio, int Vias)
{
    const double v = ArredondaECF::ParEven(Valor, 2);
    const QString fpg = Trim(CodFormaPagto);
    setComandoLOG(QStringLiteral("CupomVinculado( ") + COO + QStringLiteral(" , ") + fpg + QStringLiteral(" , ")
                  + LogFloat(v) + QStringLiteral(" , ") + Relatorio.join(QStringLiteral("\r\n")) + QStringLiteral(" , ")
                  + QString::number(Vias) + QStringLiteral(" )"));
    // As in the short AbreCupomVinculado, the driver gets the rounded amount, the trimmed payment
    // code and an empty receipt code.
    ECF()->CupomVinculado(COO, fpg, QString(), v, Relatorio, Vias);
}

void TVURiECF::CupomVinculado(const QString &COO, const QString &CodFormaPagto,
                              const QString &CodComprovanteNaoFiscal, double Valor, const QStringList &Relatorio,
                              int Vias)
{
    const double v = ArredondaECF::ParEven(Valor, 2);
    const QString fpg = Trim(CodFormaPagto);
    setComandoLOG(QStringLiteral("CupomVinculado( ") + COO + QStringLiteral(" , ") + fpg + QStringLiteral(" , ")
                  + CodComprovanteNaoFiscal + QStringLiteral(" , ") + LogFloat(v) + QStringLiteral(" , ")
                  + Relatorio.join(QStringLiteral("\r\n")) + QStringLiteral(" , ") + QString::number(Vias)
                  + QStringLiteral(" )"));
    // Only the payment code is trimmed in this form; the receipt code goes over as given.
    ECF()->CupomVinculado(COO, fpg, CodComprovanteNaoFiscal, v, Relatorio, Vias);
}

QByteArray TVURiECF::EnviaComando(const QByteArray &cmd)
{
    setComandoLOG("EnviaComando( " + cmd + " )");
    // The command goes out byte for byte and the driver's reply comes back unchanged; this form
    // leaves the timeout to the driver.
    return ECF()->EnviaComando(cmd);
}

QByteArray TVURiECF::EnviaComando(const QByteArray &cmd, int lTimeOut)
{
    setComandoLOG("EnviaComando( " + cmd + ", " + QByteArray::number(lTimeOut) + " )");
    return ECF()->EnviaComando(cmd, lTimeOut);
}

// --- tags and code pages -----------------------------------------------------------------------

QByteArray TVURiECF::DecodificarTagsFormatacao(const QByteArray &AString, bool CodificarPaginaDeCodigo)
{
    // The input is taken as Windows-1252. When asked, it is encoded for the printer before the
    // tags are replaced; the other way round, the command bytes that tags produce would be
    // converted as if they were text and could be damaged.
    QByteArray texto = AString;
    if (CodificarPaginaDeCodigo)
        texto = CodificarPaginaDeCodigoECF(CodePage::fromWindows1252(AString));
    return fsTagProcessor.DecodificarTagsFormatacao(texto);
}

void TVURiECF::TraduzirTag(const QByteArray &ATag, QByteArray &TagTraduzida)
{
    // The driver's translation has priority, and an empty result leads to the general ones below.
    // Ignoring tags skips only the driver, so rules and line feeds are still produced, and an
    // unknown tag ends up as nothing.
    TagTraduzida = IgnorarTagsFormatacao() ? QByteArray() : ECF()->TraduzirTag(ATag);
    if (!TagTraduzida.isEmpty())
        return;
    // Tags match in any case. At 48 columns, the simple rule becomes 48 hyphens.
    const QByteArray t = ATag.toLower();
    if (t == "</linha_simples>")
        TagTraduzida = QByteArray(Colunas(), '-');
    else if (t == "</linha_dupla>")
        TagTraduzida = QByteArray(Colunas(), '=');
    else if (t == "</pular_linhas>")
        TagTraduzida = QByteArray(qMax(LinhasEntreCupons(), 0), '\n');
}

void TVURiECF::TraduzirTagBloco(const QByteArray &ATag, const QByteArray &ConteudoBloco, QByteArray &BlocoTraduzido)
{
    // A result equal to the content is read as the driver not having handled the tag. With tags
    // ignored the content is taken as it is, so the alignment below still applies.
    BlocoTraduzido = IgnorarTagsFormatacao() ? ConteudoBloco : ECF()->TraduzirTagBloco(ATag, ConteudoBloco);
    if (BlocoTraduzido != ConteudoBloco)
        return;
    const QByteArray t = ATag.toLower();
    const int cols = Colunas();
    // Text wider than the line is cut so that an aligned block never exceeds one line. Blocks with
    // other tags keep their full content, since c is used only for the three alignments.
    const QByteArray c = ConteudoBloco.left(cols);
    // Centring puts the odd space on the right: 5 characters in 40 columns get 17 spaces before
    // and 18 after.
    if (t == "<ad>")
        BlocoTraduzido = c.rightJustified(cols, ' ');
    else if (t == "<ae>")
        BlocoTraduzido = c.leftJustified(cols, ' ');
    else if (t == "<ce>")
        BlocoTraduzido = (QByteArray((cols - c.size()) / 2, ' ') + c).leftJustified(cols, ' ');
}

QByteArray TVURiECF::CodificarPaginaDeCodigoECF(const QString &ATexto)
{
    // Both directions are delegated to the driver, so the code page is decided in one place for
    // descriptions, programming and report text.
    return ECF()->CodificarPaginaDeCodigoECF(ATexto);
}

QString TVURiECF::DecodificarPaginaDeCodigoECF(const QByteArray &ATexto)
{
    return ECF()->DecodificarPaginaDeCodigoECF(ATexto);
}
