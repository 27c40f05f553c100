/*
 * Translates the ECF operations into numbered commands for an ICash printer and decodes its
 * replies. EnviaComando_ECF frames a command, waits for the acknowledgement and then for an answer
 * whose end VerificaFimLeitura recognises, and raises an error unless the second status byte is a
 * blank. The first status byte gives the printer's state through a table. Getters and tables read
 * numbered registers with command 67 and cut fixed columns out of them. fsEsperaDados and
 * fsLeDadosSerial tell the end test which kind of answer is due, so they must be set before a
 * command goes out.
 */
#include "ecf/drivers/icash/VURiECFICash.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "platform/Exception.h"

#include <QThread>
#include <cmath>

using namespace DriverKit;

namespace {
// STX and ETX enclose a frame, ACK and NAK answer the printer's frames, and FF marks the end of a
// serial capture.
const char STX = '\x02', ETX = '\x03', ACK = '\x06', NAK = '\x15', FF = '\x0C';

// Rounds to whole cents what Valor makes of the trimmed field, so the result is the double nearest
// to a cent amount.
double centesimos(const QByteArray &digitos) { return std::round(Valor(digitos.trimmed(), 2) * 100.0) / 100.0; }

// Caps only the upper end: 150 with a maximum of 99 gives 99. The caller has to keep negative
// numbers out.
QByteArray zerosAte(int n, int maximo, int digitos) { return Zeros(qMin(n, maximo), digitos); }

struct Fase
{
    char st1;
    const char *texto;
    TVURiECFEstado estado;
};
// TextoST1 and EstadoST1 both take the first entry with a matching code, so a code must appear
// once only. Several codes share a state; code that needs the difference has to look at fsST1.
const Fase fases[] = {
    {'0', "Em período de vendas", TVURiECFEstado::estLivre},
    {'1', "Cupom Fiscal Aberto (Cabeçalho Impresso)", TVURiECFEstado::estVenda},
    {'2', "Cupom Fiscal em Posição de Efetuar Venda", TVURiECFEstado::estVenda},
    {'3', "Cupom Fiscal Totalizando Venda", TVURiECFEstado::estPagamento},
    {'4', "Cupom Fiscal Finalizando a Totalização (Formas de Pagamento)", TVURiECFEstado::estPagamento},
    {'5', "Cupom Fiscal com Totalização Finalizada", TVURiECFEstado::estPagamento},
    {'6', "Cupom Não Fiscal Aberto", TVURiECFEstado::estNaoFiscal},
    {'7', "Cupom Não Fiscal em Posição de Efetuar Venda", TVURiECFEstado::estNaoFiscal},
    {'8', "Cupom Não Fiscal Totalizando Venda", TVURiECFEstado::estNaoFiscal},
    {'9', "Cupom Não Fiscal Finalizando a Totalização", TVURiECFEstado::estNaoFiscal},
    {'A', "Cupom Não Fiscal com Totalização Finalizada", TVURiECFEstado::estNaoFiscal},
    {'B', "Emitindo Relatório Gerencial", TVURiECFEstado::estRelatorio},
    {'C', "Em Intervenção Técnica", TVURiECFEstado::estDesconhecido},
    {'D', "Dia já Encerrado", TVURiECFEstado::estBloqueada},
    {'E', "Obrigatório Fechar Dia", TVURiECFEstado::estRequerZ},
    {'F', "Comprovante de Crédito/Débito Aberto", TVURiECFEstado::estRelatorio},
    {'G', "Comprovante de Estorno Crédito/Débito Aberto", TVURiECFEstado::estDesconhecido},
    {'H', "Fora de Período de Vendas", TVURiECFEstado::estLivre},
};

const TabelaErros &errosST2()
{
    // The blank, which means success, is not listed: TextoST2 deals with it before it looks here.
    static const TabelaErros t{
        {'#', "Tamanho do Comando Inválido"},
        {'$', "Comando Inválido"},
        {'%', "O Comando deve ser executado após zerar toda a memória"},
        {'&', "Não é após Redução Z"},
        {'\'', "Erro de Cupom Aberto"},
        {'(', "Dados Numéricos Inválidos"},
        {')', "Data e Hora Inválida"},
        {'*', "Comando já executado ou proibido"},
        {'+', "Erro de Texto Inválido"},
        {',', "Erro de Sequencia de Operação"},
        {'-', "Erro de Parametro Inválido"},
        {'/', "Necessário Programação Prévia"},
        {'@', "Jumper de Intervenção na Posição Errada"},
        {'C', "Redução Z do Dia já Realizada"},
        {'D', "Efetuar Redução Z"},
        {'O', "Erro não Definido!"},
    };
    return t;
}

QDate dataDDMMAAAA(const QByteArray &t)
{
    // Only the first eight characters count, so a register that continues with the time can be
    // passed whole. An impossible date raises an error instead of giving back an invalid QDate.
    const QDate d = QDate::fromString(QString::fromLatin1(t.left(8)), QStringLiteral("ddMMyyyy"));
    if (!d.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(QString::fromLatin1(t)));
    return d;
}

// The first slot 1..maximo that no loaded entry holds.
template <class L>
QString primeiroLivre(L *lista, int maximo)
{
    for (int i = 1; i <= maximo; ++i) {
        bool usado = false;
        // Indices are compared as numbers, so "07" occupies slot 7. A null list counts as empty
        // and gives "01"; a full one ends in the error below.
        for (int k = 0; lista && k < lista->Count(); ++k)
            usado = usado || (*lista)[k]->Indice.toInt() == i;
        if (!usado)
            return QString::fromLatin1(Zeros(i, 2));
    }
    throw EVURiECFErro(QStringLiteral("Não há posição livre na tabela da impressora"));
}
} // namespace

TVURiECFICash::TVURiECFICash(ECFFacade *AOwner) : TVURiECFClass(AOwner)
{
    // The device is null when the owner has none, so its settings are touched only if it is there.
    if (TVURiDevice *d = Device())
        d->setHandShake(TVURiHandShake::hsNenhum);
    fpIdentificaConsumidorRodape = true;
    fpModeloStr = QStringLiteral("ICash");
    fpRFDID = QStringLiteral("IC");
}

QByteArray TVURiECFICash::PreparaComando(const QByteArray &cmd)
{
    if (cmd.isEmpty())
        return {};
    // The check value is computed over STX, command and ETX and appended high byte first.
    // VerificaFimLeitura rebuilds received frames with this same method, so both directions change
    // together.
    QByteArray f = STX + cmd + ETX;
    const quint16 s = Soma16(f);
    return f + char(s >> 8) + char(s & 0xFF);
}

QString TVURiECFICash::TextoST1(int st1)
{
    // Zero is the value set before each command, meaning that no status has arrived, so there is
    // nothing to describe.
    if (st1 == 0)
        return {};
    for (const Fase &f : fases)
        if (f.st1 == st1)
            return QString::fromUtf8(f.texto);
    return QStringLiteral("Status retornado pelo ECF ICash: %1").arg(st1);
}

QString TVURiECFICash::TextoST2(int st2)
{
    // A blank is the only success code. For any other value the text is not empty, and
    // EnviaComando_ECF takes that as an error; this includes the 0 left by an answer that is too
    // short.
    if (st2 == ' ')
        return {};
    const QString t = errosST2().Texto(st2);
    return t.isEmpty() ? QStringLiteral("Erro retornado pelo ECF ICash: %1").arg(st2) : t;
}

TVURiECFEstado TVURiECFICash::EstadoST1(int st1)
{
    for (const Fase &f : fases)
        if (f.st1 == st1)
            return f.estado;
    // A code outside the table gives an unknown state rather than a free one, so the caller does
    // not take the printer for ready.
    return TVURiECFEstado::estDesconhecido;
}

bool TVURiECFICash::ComandoDeLeitura(const QByteArray &cmd) const
{
    // The status (10), the registers (67) and the coupon's totals (2E).
    return DriverKit::ComecaCom(cmd, {"10", "67", "2E"});
}

QByteArray TVURiECFICash::EnviaComando_ECF(const QByteArray &cmd)
{
    // Cleared first, so that a command that fails on the way does not leave the status of the one
    // before.
    fsACK = fsST1 = fsST2 = 0;
    ComandoEnviado.clear();
    RespostaComando.clear();
    // A register read or the coupon totals always bring data: their first two bytes are not the end.
    fsEsperaDados = cmd.startsWith("67") || cmd == "2E";
    // Lowers the capture flag on every way out, exceptions included. If it stayed up, the next
    // ordinary command would wait for a form feed and take its status from the wrong end.
    struct Limpa
    {
        TVURiECFICash *d;
        ~Limpa() { d->fsLeDadosSerial = false; }
    } limpa{this};

    const QByteArray frame = PreparaComando(cmd);
    PoliticaACK p;
    p.reenviosSilenciosos = 2;
    p.pausaEntreReenviosMs = 100;
    // Chooses the message by the byte received in place of ACK: 0 for silence, 21 for NAK,
    // anything else as an invalid answer with its number.
    p.mensagem = [this](quint8 b) {
        if (b == 0)
            return QStringLiteral("Impressora %1 não responde (ACK = 0)").arg(ModeloStr());
        if (b == 21)
            return QStringLiteral("Impressora %1 não reconheceu o Comando\r\n (ACK = 21)").arg(ModeloStr());
        return QStringLiteral("Erro. Resposta da Impressora %1 inválida\r\n (ACK = %2)").arg(ModeloStr()).arg(b);
    };
    fsACK = EnviaAteACK(*this, frame, p);
    // Recorded only after the ACK, so it stays empty when the printer did not accept the frame.
    ComandoEnviado = frame;
    AguardaRespostaECF();

    const QByteArray &r = RespostaComando;
    // A capture carries its two status bytes at the end, after the form feed; other answers carry
    // them at the start.
    if (fsLeDadosSerial) {
        fsST1 = r.size() >= 2 ? quint8(r.at(r.size() - 2)) : 0;
        fsST2 = r.size() >= 1 ? quint8(r.at(r.size() - 1)) : 0;
    } else {
        fsST1 = quint8(Byte(r, 0));
        fsST2 = quint8(Byte(r, 1));
    }
    // In a framed answer the payload starts at offset 3, after two status bytes and STX, and its
    // first two bytes are dropped too. The last three bytes are ETX and the check value, or FF and
    // the status in a capture. Of 20 bytes, 5 to 16 remain; a two-byte answer gives an empty
    // result.
    const QByteArray resultado = r.mid(5, r.size() - 8);
    const QString erro = TextoST2(fsST2);
    // Thrown only after both status bytes are stored, so a caller that catches it can still read
    // them.
    if (!erro.isEmpty())
        throw EVURiECFSemResposta(QStringLiteral("Erro retornado pela Impressora: %1\r\n\r\nErro..: %2\r\nStatus: %3")
                                      .arg(ModeloStr(), erro, TextoST1(fsST1)));
    PausaAposComando(cmd);
    return resultado;
}

bool TVURiECFICash::VerificaFimLeitura(QByteArray &Retorno, QDateTime &)
{
    const qsizetype n = Retorno.size();
    // Two bytes are a whole answer only when no data are to follow: an error, or a command
    // that answers with its status alone.
    if (n == 2 && ((!fsEsperaDados && !fsLeDadosSerial) || Retorno.at(1) != ' '))
        return true;
    // The form feed is followed by the two status bytes, so it stands third from the end. A
    // capture is complete on that alone; the check value below applies to framed answers.
    if (fsLeDadosSerial)
        return n > 3 && Retorno.at(n - 3) == FF;
    if (n > 8 && Retorno.at(n - 3) == ETX) {
        // Rebuilds the frame from the payload and compares it from STX on, which tests the check
        // value. Only a match is acknowledged and ends the reading.
        if (PreparaComando(Retorno.mid(3, n - 6)) == Retorno.mid(2)) {
            if (Device())
                Device()->EnviaByte(ACK);
            return true;
        }
        // After a mismatch, what was received and what is still in the port are thrown away before
        // the NAK, so the repeated answer starts on an empty buffer. Returning false keeps the
        // reading going.
        Retorno.clear();
        if (Device()) {
            Device()->Limpar();
            Device()->EnviaByte(NAK);
        }
    }
    return false;
}

void TVURiECFICash::Ativar()
{
    // Checked before the base activation, so a port of another kind is refused before anything is
    // opened.
    if (Device() && !Device()->IsSerialPort())
        throw EVURiECFErro(QStringLiteral("A impressora: %1 requer\nPorta Serial:  (COM1, COM2, COM3, ...)").arg(ModeloStr()));
    Ativa(*this, [this] { TVURiECFClass::Ativar(); },
          [this] {
              // The cached identification may belong to another printer, so it is dropped. With
              // the cache empty, GetNumVersao has to ask the printer, which makes it the proof
              // that an ICash answers.
              fsNumVersao.clear();
              fsNumECF.clear();
              fsNumLoja.clear();
              fsNumCRO.clear();
              if (GetNumVersao().isEmpty())
                  throw EVURiECFNaoInicializado(QStringLiteral("Erro inicializando a impressora %1").arg(ModeloStr()));
          });
}

TVURiECFEstado TVURiECFICash::GetEstado()
{
    // Answers without touching the port while the driver is inactive.
    if (!Ativo()) {
        fpEstado = TVURiECFEstado::estNaoInicializada;
        return fpEstado;
    }
    // The answer leaves its first status byte in fsST1, which FechaRelatorio still uses after this
    // call.
    EnviaComando("10");
    fpEstado = EstadoST1(fsST1);
    return fpEstado;
}

// --- registers -------------------------------------------------------------------------------

QByteArray TVURiECFICash::registrador(int n) { return EnviaComando("67" + Zeros(n, 3)); }

// For registers that hold a single amount and nothing else.
double TVURiECFICash::valor(int n) { return centesimos(registrador(n)); }

// Adds the amounts of two neighbouring registers, 13 characters from column 8 in each. It costs
// two commands, one for each register.
double TVURiECFICash::par(int n) { return centesimos(Copia(registrador(n), 8, 13)) + centesimos(Copia(registrador(n + 1), 8, 13)); }

QString TVURiECFICash::GetNumCRO()
{
    // Read once and kept until Ativar clears it. A blank answer is not taken as known, so the next
    // call asks again.
    if (fsNumCRO.trimmed().isEmpty())
        fsNumCRO = QString::fromLatin1(registrador(0));
    return fsNumCRO;
}

QString TVURiECFICash::GetNumCupom()
{
    // Register 2 holds two numbers side by side: "000100000123" means first coupon 000100 and
    // current coupon 000123. A short or non-numeric field raises an error, since part of a number
    // would look like a valid coupon.
    const QByteArray c = Copia(registrador(2), 7, 6);
    if (c.size() != 6 || SoDigitos(c) != c)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(c)));
    return QString::fromLatin1(c);
}

QString TVURiECFICash::GetNumCOOInicial() { return QString::fromLatin1(Copia(registrador(2), 1, 6)); }

QString TVURiECFICash::GetNumLoja()
{
    if (fsNumLoja.trimmed().isEmpty())
        fsNumLoja = QString::fromLatin1(registrador(85));
    return fsNumLoja;
}

QString TVURiECFICash::GetNumECF()
{
    if (fsNumECF.trimmed().isEmpty())
        fsNumECF = QString::fromLatin1(registrador(86));
    return fsNumECF;
}

QString TVURiECFICash::GetNumVersao()
{
    // The version is cached as well, but only a truly empty text is asked for again.
    if (fsNumVersao.isEmpty())
        fsNumVersao = QString::fromLatin1(registrador(89));
    return fsNumVersao;
}

QDateTime TVURiECFICash::GetDataHora()
{
    // Date and time share one register: "17032026101530" is 17/03/2026 at 10:15:30, with the time
    // starting at column 9. One read keeps both from the same moment.
    const QByteArray r = registrador(81);
    const QTime t = QTime::fromString(QString::fromLatin1(Copia(r, 9, 6)), QStringLiteral("HHmmss"));
    if (!t.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(QString::fromLatin1(r)));
    return QDateTime(dataDDMMAAAA(r), t);
}

QDateTime TVURiECFICash::GetDataMovimento() { return QDateTime(dataDDMMAAAA(registrador(83)), QTime(0, 0)); }

// Command 2E answers with the coupon's totals in 14-character columns: the subtotal is the first,
// and the amount paid starts at column 29.
double TVURiECFICash::GetSubtotal() { return centesimos(Copia(EnviaComando("2E"), 1, 14)); }

double TVURiECFICash::GetTotalPago() { return centesimos(Copia(EnviaComando("2E"), 29, 14)); }

// --- tables ----------------------------------------------------------------------------------

void TVURiECFICash::CarregaAliquotas()
{
    // The base call comes first because the rates read below are added to fpAliquotas.
    TVURiECFClass::CarregaAliquotas();
    try {
        for (int i = 1; i <= 17; ++i) {
            // Slots 1 to 17 are registers 19 to 35. A register that does not start with T or S
            // holds no rate and is skipped, so the table can have gaps.
            const QByteArray r = registrador(18 + i);
            const char t = Byte(r, 0);
            if (t != 'T' && t != 'S')
                continue;
            auto *a = new TVURiECFAliquota;
            // The index joins type and slot, not the position in the list: an S rate in slot 3 is
            // S03.
            a->Indice = QString(QLatin1Char(t)) + QString::fromLatin1(Zeros(i, 2));
            bool ok = false;
            a->Aliquota = QString::fromLatin1(Copia(r, 2, 5)).trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
            if (!ok)
                a->Aliquota = 0;
            a->setTipo(QLatin1Char(t));
            a->Total = centesimos(Copia(r, 8, 13));
            fpAliquotas->Add(a);
        }
    } catch (...) {
        // Half a table would pass for a complete one, so it is discarded before the error goes on.
        // The other two table loaders do the same.
        fpAliquotas.reset();
        throw;
    }
}

TVURiECFAliquota *TVURiECFICash::AchaICMSAliquota(QString &AliquotaICMS)
{
    QString a = AliquotaICMS.toUpper();
    if (a.startsWith(QStringLiteral("TT")))
        a = a.mid(1);
    const QChar c = a.isEmpty() ? QChar() : a.at(0);
    if (c == QLatin1Char('F') || c == QLatin1Char('I') || c == QLatin1Char('N')) {
        AliquotaICMS = (QString(c) + QLatin1Char('1')).leftJustified(7);
        return nullptr;
    }
    if (c == QLatin1Char('T') || c == QLatin1Char('S'))
        a = QStringLiteral("T") + c + a.mid(1, 2).rightJustified(2, QLatin1Char('0'));
    TVURiECFAliquota *r = TVURiECFClass::AchaICMSAliquota(a);
    if (r) {
        // Padded to five characters so that the text is seven long: a rate of 5 gives T05,00%.
        QString v = QString::fromLatin1(Decimal(r->Aliquota, 2, ',')).rightJustified(5, QLatin1Char('0'));
        AliquotaICMS = QString(r->Tipo()) + v + QLatin1Char('%');
    }
    return r;
}

void TVURiECFICash::ProgramaAliquota(double, QChar, const QString &)
{
    throw EVURiECFErro(QStringLiteral("ECF %1 só permite programação de Aliquotas em Estado de Intervenção técnica.")
                           .arg(ModeloStr()));
}

void TVURiECFICash::CarregaFormasPagamento()
{
    TVURiECFClass::CarregaFormasPagamento();
    try {
        for (int i = 1; i <= 10; ++i) {
            // Slots 1 to 10 are registers 65 to 74. A blank description marks a slot that is not
            // in use.
            const QByteArray r = registrador(64 + i);
            const QByteArray d = Copia(r, 16, 15).trimmed();
            if (d.isEmpty())
                continue;
            auto *f = fpFormasPagamento->New();
            f->Indice = QString::fromLatin1(Zeros(i, 2));
            f->Descricao = DecodificarPaginaDeCodigoECF(d);
            f->Total = centesimos(Copia(r, 1, 14));
            // Copia counts from 1 but Byte from 0, so this is the 31st character, the one right
            // after the 15 of the description.
            f->PermiteVinculado = Byte(r, 30) == '1';
        }
    } catch (...) {
        fpFormasPagamento.reset();
        throw;
    }
}

void TVURiECFICash::ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao)
{
    QString pos = Posicao.trimmed();
    if (pos.isEmpty())
        pos = primeiroLivre(FormasPagamento(), 10);
    EnviaComando("0A" + pos.toLatin1() + Direita(Descricao, 15) + (PermiteVinculado ? "1" : "0"));
    // Read again at once, so the table in memory includes the entry just programmed.
    CarregaFormasPagamento();
}

void TVURiECFICash::CarregaComprovantesNaoFiscais()
{
    TVURiECFClass::CarregaComprovantesNaoFiscais();
    try {
        for (int i = 1; i <= 20; ++i) {
            // Slots 1 to 20 are registers 45 to 64, right below those of the payment means. The
            // total comes first, then the counter at column 15 and the description at column 19.
            const QByteArray r = registrador(44 + i);
            const QByteArray d = Copia(r, 19, 15).trimmed();
            if (d.isEmpty())
                continue;
            auto *c = fpComprovantesNaoFiscais->New();
            c->Indice = QString::fromLatin1(Zeros(i, 2));
            c->Descricao = DecodificarPaginaDeCodigoECF(d);
            c->Total = centesimos(Copia(r, 1, 13));
            c->Contador = int(Inteiro(Copia(r, 15, 4)));
        }
    } catch (...) {
        fpComprovantesNaoFiscais.reset();
        throw;
    }
}

void TVURiECFICash::ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao)
{
    QString pos = Posicao.trimmed();
    if (pos.isEmpty())
        pos = primeiroLivre(ComprovantesNaoFiscais(), 20);
    const QString t = Tipo.trimmed();
    // An empty type counts as "+", an entry of money; anything else is sent as 2.
    EnviaComando("09" + pos.toLatin1() + (t.isEmpty() || t == QLatin1String("+") ? "1" : "2") + Direita(Descricao, 15));
}

// --- documents -------------------------------------------------------------------------------

QList<QByteArray> TVURiECFICash::BlocosRodape(const QByteArray &Observacao) const
{
    QList<QByteArray> linhas;
    if (!Observacao.isEmpty()) {
        QByteArray t = Observacao;
        t.replace("\r\n", "\n");
        for (const QByteArray &l : t.split('\n')) {
            // Wraps a long line at the printer's width. The test for p == 0 keeps an empty line as
            // one blank line, and the step of at least 1 prevents an endless loop if Colunas were
            // 0.
            for (qsizetype p = 0; p == 0 || p < l.size(); p += qMax(1, Colunas()))
                linhas << l.mid(p, qMax(1, Colunas()));
        }
    }
    // Eight lines at most are printed, which makes two blocks; the rest of the text is dropped.
    linhas = linhas.mid(0, 8);
    QList<QByteArray> blocos;
    for (int b = 0; b * 4 < linhas.size(); ++b) {
        QByteArray bloco;
        // A block always has four lines, each with a leading 0. For five lines the second block
        // holds the fifth and three empty ones, because value() gives an empty text past the end.
        for (int i = 0; i < 4; ++i)
            bloco += '0' + Direita(linhas.value(b * 4 + i), 48);
        blocos << bloco;
    }
    return blocos;
}

QByteArray TVURiECFICash::CampoDocumento(const QString &Documento)
{
    // Both forms fill 32 characters. Up to 11 digits make a CPF on the right: 12345678909 becomes
    // 18 blanks and 123.456.789-09. More digits make a CNPJ followed by 14 blanks, keeping the
    // last 14 if there are too many.
    const QByteArray d = SoDigitos(Documento.toLatin1()).trimmed();
    if (d.size() <= 11) {
        const QByteArray c = d.rightJustified(11, '0');
        return QByteArray(18, ' ') + c.mid(0, 3) + '.' + c.mid(3, 3) + '.' + c.mid(6, 3) + '-' + c.mid(9, 2);
    }
    const QByteArray c = d.rightJustified(14, '0').right(14);
    return c.mid(0, 2) + '.' + c.mid(2, 3) + '.' + c.mid(5, 3) + '/' + c.mid(8, 4) + '-' + c.mid(12, 2)
           + QByteArray(14, ' ');
}

// Replaces one for one, so the columns of a captured text stay where they were.
QByteArray TVURiECFICash::SubstituiNulos(QByteArray texto) { return texto.replace('\0', ' '); }

void TVURiECFICash::EnviaConsumidor()
{
    TVURiECFConsumidor &c = Consumidor();
    // Runs when a coupon opens and again when it closes; whichever call first finds a document
    // sends it. Without a document, name and address are not sent either.
    if (c.Enviado() || c.Documento().trimmed().isEmpty())
        return;
    EnviaComando("2C" + Direita(CodificarPaginaDeCodigoECF(c.Nome()), 30)
                 + Direita(CodificarPaginaDeCodigoECF(c.Endereco()), 79) + CampoDocumento(c.Documento()));
    // Set only after the printer has accepted the data, so a failed attempt is made again at the
    // next call.
    c.setEnviado(true);
}

QByteArray TVURiECFICash::bloco(double valor)
{
    // The sign chooses the kind, 2 for a discount and 4 for a surcharge, and the amount goes
    // without it. The four zeros fill the percentage field: -1.5 gives 2, 0000 and then 1.50 in 12
    // digits.
    return QByteArray(valor < 0 ? "2" : "4") + "0000" + Numero(std::fabs(valor), 2, 12);
}

void TVURiECFICash::AbreCupom()
{
    EnviaComando("200", 10);
    EnviaConsumidor();
}

void TVURiECFICash::VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                              double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                              const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo, int)
{
    // The quantity field has seven digits, three of them decimals, so a quantity of 10000 would
    // not fit.
    if (Qtd > 9999)
        throw EVURiECFCMDInvalido(QStringLiteral("Quantidade deve ser inferior a 9999."));
    // The price goes with two decimals if it is whole in cents, otherwise with three: 3.5 uses 2
    // and 1.999 uses 3. The tolerance absorbs binary rounding. The number of places is sent along,
    // so the printer can place the decimal point.
    const int casas = std::fabs(std::round(ValorUnitario * 100) / 100 - ValorUnitario) < 1e-9 ? 2 : 3;
    const QByteArray r =
        EnviaComando("21" + Direita(CodificarPaginaDeCodigoECF(Codigo), 14)
                         + Direita(CodificarPaginaDeCodigoECF(Descricao), 28) + Numero(Qtd, 3, 7)
                         + Direita(CodificarPaginaDeCodigoECF(Unidade), 3) + Numero(ValorUnitario, casas, 8)
                         + QByteArray::number(casas) + Direita(AliquotaECF.toLatin1(), 7),
                     7);
    // The item is already sold at this point; without a positive adjustment nothing more is sent.
    if (ValorDescontoAcrescimo <= 0)
        return;
    const bool desconto = DescontoAcrescimo == QLatin1String("D");
    QByteArray b;
    // The block has a four-digit percentage and a 12-digit amount, and the unused one is zero. A
    // 2.5 % discount fills the first with 0250. Any kind other than "%" counts as money and any
    // direction other than "D" as a surcharge.
    if (TipoDescontoAcrescimo == QLatin1String("%"))
        b = QByteArray(desconto ? "1" : "3") + Numero(ValorDescontoAcrescimo, 2, 4) + QByteArray(12, '0');
    else
        b = QByteArray(desconto ? "2" : "4") + "0000" + Numero(ValorDescontoAcrescimo, 2, 12);
    // The first three characters of the sale's answer are sent back here, so that answer must be
    // kept until the adjustment goes out.
    EnviaComando("26" + b + r.left(3), 4);
}

void TVURiECFICash::CancelaItemVendido(int NumItem) { EnviaComando("25" + Zeros(NumItem, 3), 10); }

void TVURiECFICash::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &)
{
    // With nothing to discount or add, no command is sent and the printer's status does not change
    // through this call.
    if (DescontoAcrescimo != 0)
        EnviaComando("27" + bloco(DescontoAcrescimo));
}

void TVURiECFICash::EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &, bool, int)
{
    EnviaComando("22" + CodFormaPagto.toLatin1() + Numero(Valor, 2, 13));
}

void TVURiECFICash::fecha(const QByteArray &rodape, const QByteArray &Observacao, const QByteArray &fechamento)
{
    // Footer blocks and consumer data must reach the printer while the document is still open, so
    // the closing command comes last. Fiscal and non-fiscal coupons share this order and differ
    // only in the command numbers.
    for (const QByteArray &b : BlocosRodape(Observacao))
        EnviaComando(rodape + b, 6);
    EnviaConsumidor();
    EnviaComando(fechamento, 5);
}

void TVURiECFICash::FechaCupom(const QByteArray &Observacao, int) { fecha("23", Observacao, "17"); }

void TVURiECFICash::CancelaCupom(int)
{
    // The state is asked from the printer first: if it is free no coupon is open and 2A is sent,
    // otherwise 29 cancels the open one.
    if (GetEstado() == TVURiECFEstado::estLivre)
        EnviaComando("2A", 20);
    else
        EnviaComando("29", 8);
}

void TVURiECFICash::AbreNaoFiscal(const QString &CPF_CNPJ, const QString &, const QString &)
{
    const QString doc = CPF_CNPJ.trimmed();
    // Only the document is replaced; name and address set earlier are kept. An empty document
    // leaves the consumer as it was.
    if (!doc.isEmpty())
        Consumidor().AtribuiConsumidor(doc, Consumidor().Nome(), Consumidor().Endereco());
    EnviaComando("30", 10);
    EnviaConsumidor();
}

void TVURiECFICash::RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &)
{
    EnviaComando("31" + Numero(Valor, 2, 12) + CodCNF.toLatin1());
}

void TVURiECFICash::SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &)
{
    if (DescontoAcrescimo != 0)
        EnviaComando("37" + bloco(DescontoAcrescimo));
}

void TVURiECFICash::EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor, const QByteArray &, bool)
{
    EnviaComando("32" + CodFormaPagto.toLatin1() + Numero(Valor, 2, 13));
}

void TVURiECFICash::FechaNaoFiscal(const QByteArray &Observacao, int) { fecha("33", Observacao, "18"); }

void TVURiECFICash::CancelaNaoFiscal() { EnviaComando(GetEstado() == TVURiECFEstado::estNaoFiscal ? "38" : "39", 16); }

void TVURiECFICash::Sangria(double Valor, const QByteArray &Obs, const QString &DescricaoCNF,
                            const QString &DescricaoFPG, int)
{
    // Both names are looked up before command 41 is built, so an unknown receipt or payment means
    // raises an error without starting the document.
    TVURiECFComprovanteNaoFiscal *cnf = AchaCNFDescricao(DescricaoCNF, true, true);
    if (!cnf)
        throw EVURiECFErro(
            QStringLiteral("Não existe nenhum Comprovante Não Fiscal cadastrado como: \"%1\"").arg(DescricaoCNF));
    TVURiECFFormaPagamento *fpg = AchaFPGDescricao(DescricaoFPG, true, true, false);
    if (!fpg)
        throw EVURiECFErro(
            QStringLiteral("Não existe nenhuma Forma de Pagamento cadastrada como: \"%1\"").arg(DescricaoFPG));
    // The command has room for one block, so only the first four lines are printed. Without an
    // observation nothing is appended.
    const QList<QByteArray> blocos = BlocosRodape(Obs);
    EnviaComando("41" + cnf->Indice.toLatin1() + fpg->Indice.toLatin1() + Numero(Valor, 2, 13) + blocos.value(0), 15);
}

void TVURiECFICash::Suprimento(double Valor, const QByteArray &Obs, const QString &DescricaoCNF,
                               const QString &DescricaoFPG, int IndiceBMP)
{
    // Both operations use the same command and differ only in the receipt chosen. The usual name
    // SUPRIMENTO is replaced by FUNDO DE CAIXA before the lookup; other names pass unchanged.
    const QString cnf = DescricaoCNF.trimmed().compare(QLatin1String("SUPRIMENTO"), Qt::CaseInsensitive) == 0
                            ? QStringLiteral("FUNDO DE CAIXA")
                            : DescricaoCNF;
    Sangria(Valor, Obs, cnf, DescricaoFPG, IndiceBMP);
}

void TVURiECFICash::AbreRelatorioGerencial(int) { EnviaComando("5601", 50); }

void TVURiECFICash::LinhaRelatorioGerencial(const QByteArray &Linha, int) { ImprimeLinhaALinha(Linha, "570"); }

void TVURiECFICash::AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &, double Valor)
{
    EnviaComando("47" + CodFormaPagto.toLatin1() + "01" + Numero(Valor, 2, 13) + COO.toLatin1());
}

void TVURiECFICash::LinhaCupomVinculado(const QByteArray &Linha) { ImprimeLinhaALinha(Linha, "420"); }

void TVURiECFICash::FechaRelatorio()
{
    // Makes the call harmless when no report is open, and refreshes fsST1 for the choice below.
    if (GetEstado() != TVURiECFEstado::estRelatorio)
        return;
    // Two codes lead to estRelatorio: B, the management report, closed by 58, and F, the credit or
    // debit receipt, closed by 43. No command may come between GetEstado and this line.
    EnviaComando(fsST1 == 'B' ? "58" : "43");
}

void TVURiECFICash::PulaLinhas(int NumLinhas) { EnviaComando("44" + zerosAte(qMax(0, NumLinhas), 99, 2)); }

void TVURiECFICash::IdentificaOperador(const QString &Nome)
{
    const QString atual = QString::fromLatin1(registrador(90)).trimmed().toUpper();
    // Compared without case and outer blanks, so naming the current operator again sends nothing
    // but the read.
    if (atual != Nome.trimmed().toUpper())
        EnviaComando("70" + Direita(CodificarPaginaDeCodigoECF(Nome), 10));
}

void TVURiECFICash::MudaHorarioVerao(bool EHorarioVerao)
{
    if (EHorarioVerao != GetHorarioVerao())
        MudaHorarioVerao();
}

// --- readings --------------------------------------------------------------------------------

void TVURiECFICash::leituraSerial(const QByteArray &cmd, QStringList &Linhas)
{
    // Raised just before the command, because the end test and the status decoding depend on it.
    // EnviaComando_ECF lowers it again, even when it fails.
    fsLeDadosSerial = true;
    const QByteArray r = SubstituiNulos(EnviaComando(cmd, 20));
    // Reached only after a successful reading, so an error leaves the caller's list untouched.
    Linhas.clear();
    QString t = DecodificarPaginaDeCodigoECF(r);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Linhas = t.split(QLatin1Char('\n'));
    // A text that ends in a line break splits into one empty piece too many; only that one is
    // removed, and blank lines within the text stay.
    if (!Linhas.isEmpty() && Linhas.last().isEmpty())
        Linhas.removeLast();
}

void TVURiECFICash::LeituraXSerial(QStringList &Linhas) { leituraSerial("650", Linhas); }

void TVURiECFICash::ReducaoZ(const QDateTime &DataHora)
{
    QByteArray cmd = "72";
    // Without a valid date no correction is asked for, and the printer's clock is not read.
    if (!DataHora.isValid()) {
        cmd += "00";
    } else {
        const QDateTime impressora = GetDataHora();
        // The distance in seconds between the requested time and the printer's clock, limited to 5
        // so that it fits one digit. A printer at 23:00:03 asked for 23:00:00 gets 7213; one four
        // minutes behind gets 7205.
        const qint64 dif = qMin<qint64>(5, std::llabs(DataHora.secsTo(impressora)));
        if (dif == 0)
            cmd += "00";
        else
            cmd += QByteArray(impressora >= DataHora ? "1" : "0") + QByteArray::number(dif);
    }
    EnviaComando(cmd, 50);
}

void TVURiECFICash::LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal, bool Simplificada)
{
    // Both dates go as ddMMyyyy, followed by 1 for the short form. The second argument grows with
    // the range: 1 to 31 March gives 30 + 60 = 90.
    EnviaComando("55" + DataInicial.date().toString(QStringLiteral("ddMMyyyy")).toLatin1()
                     + DataFinal.date().toString(QStringLiteral("ddMMyyyy")).toLatin1() + (Simplificada ? "1" : "0"),
                 int(DataInicial.date().daysTo(DataFinal.date())) + 60);
}

void TVURiECFICash::LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada)
{
    // Reductions 10 to 20 in the short form give 54001000201, with 70 as the second argument.
    EnviaComando("54" + Zeros(ReducaoInicial, 4) + Zeros(ReducaoFinal, 4) + (Simplificada ? "1" : "0"),
                 ReducaoFinal - ReducaoInicial + 60);
}

// The capture carries its range like the printed reading: "660" by dates, "661" by Z numbers.
void TVURiECFICash::LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                                   QStringList &Linhas, bool Simplificada)
{
    leituraSerial("660" + DataInicial.date().toString(QStringLiteral("ddMMyyyy")).toLatin1()
                      + DataFinal.date().toString(QStringLiteral("ddMMyyyy")).toLatin1() + (Simplificada ? "1" : "0"),
                  Linhas);
}

void TVURiECFICash::LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                                      bool Simplificada)
{
    // Uses the same range fields as command 54 under the prefix 661, so 10 to 20 in the short form
    // gives 661001000201.
    leituraSerial("661" + Zeros(ReducaoInicial, 4) + Zeros(ReducaoFinal, 4) + (Simplificada ? "1" : "0"), Linhas);
}

void RegistrarDriverICash()
{
    // Has to run before the model ecfICash is chosen. The function creates a new driver for the
    // component it receives, so two components do not share status bytes or cached numbers.
    TVURiECF::RegistrarDriver(TVURiECFModelo::ecfICash, [](TVURiECF &c) { return std::make_unique<TVURiECFICash>(&c); });
}
