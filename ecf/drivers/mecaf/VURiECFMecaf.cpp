/*
 * Drives a fiscal printer over a serial port by sending framed text commands and cutting fixed
 * positions out of the answers. The public operations build a command, and envia passes it on;
 * EnviaComando_ECF writes the frame, strips the answer and turns a refusal into an exception.
 * State queries test bits of hexadecimal pairs, and the register queries go through registro,
 * which gives an empty answer when the printer refused. Ativar must run first, because it reads
 * the firmware version that later decides the column count and the field widths of a sale. The
 * version, identification numbers, rounding mode and pending voucher flag are kept between calls
 * and reset on activation.
 */
#include "ecf/drivers/mecaf/VURiECFMecaf.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "ecf/VURiECFUtil.h"
#include "platform/CodePage.h"

#include <chrono>
#include <cmath>
#include <thread>

using namespace DriverKit;

namespace {
// Zero and negative times return at once instead of reaching the sleep call.
void dorme(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Plain letters only: the printer's fields are ASCII.
QByteArray semAcentos(const QString &s) { return CodePage::toWindows1252(TiraAcentosECF(s)); }
// Decodes the Windows-1252 bytes to text first, so that both overloads strip accents through the
// same path.
QByteArray semAcentos(const QByteArray &b) { return semAcentos(CodePage::fromWindows1252(b)); }

// The result and ok follow different rules: "7" returns 7 but sets ok to false, because a status
// pair must have exactly two characters. Callers that leave ok out get 0, meaning no bit set, for
// an unreadable pair.
int hex2(const QByteArray &b, bool *ok = nullptr)
{
    bool k = false;
    const int v = b.toInt(&k, 16);
    if (ok)
        *ok = k && b.size() == 2;
    return k ? v : 0;
}

// A status pair that is not hexadecimal fails the read.
int hexOuFalha(const QByteArray &b)
{
    // An empty or one-character pair, as cut from a truncated answer, also throws here, so it
    // cannot pass for a status with every bit off.
    bool ok = false;
    const int v = hex2(b, &ok);
    if (!ok)
        throw EVURiECFErro(QStringLiteral("'%1' não é um valor hexadecimal válido").arg(QString::fromLatin1(b)));
    return v;
}

QByteArray ddmmaa(const QDateTime &d) { return d.date().toString(QStringLiteral("ddMMyy")).toLatin1(); }
// Counts calendar days and ignores the time and the order of the dates: 23:59 on the 1st to 00:01
// on the 2nd is one day. Used only to size timeouts.
int diasEntre(const QDateTime &a, const QDateTime &b) { return int(qAbs(a.date().daysTo(b.date()))); }

// Built once, on the first call, and shared by all instances. Codes that are not in the table get
// the generic text of MensagemErro.
const DriverKit::TabelaErros &tabela()
{
    static const DriverKit::TabelaErros t{
        {1, "Cabeçalho contém caracteres inválidos"},
        {2, "Comando inexistente"},
        {3, "Valor não numérico em campo numérico"},
        {4, "Caracteres inválidos no Comando"},
        {5, "Campo deve iniciar com `@´, `&´ ou `%´"},
        {6, "Campo deve iniciar com `$´, `#´ ou `?´"},
        {7, "O intervalo é inconsistente"},
        {9, "A palavra TOTAL não é aceita"},
        {10, "A sintaxe do comando está errada"},
        {11, "Excedeu o nº máximo de linhas permitidas pelo comando"},
        {12, "O terminador enviado não está obedecendo o protocolo de comunicação"},
        {13, "O checksum enviado está incorreto"},
        {14, "A situação tributária deve iniciar com `T´, `F´,`I´ ou ´N´"},
        {16, "Data Inválida"},
        {17, "Hora Inválida"},
        {18, "Aliquota não programada ou fora do Intervalo"},
        {20, "Comando só aceito em Intervenção Fiscal"},
        {21, "Comando só aceito em Modo Normal"},
        {22, "Necessário abrir cupom"},
        {23, "Comando não aceito durante Cupom Fiscal"},
        {26, "O relógio já está em horário de verão"},
        {27, "O relógio não está em horário de verão"},
        {28, "Necessário realizar Redução Z"},
        {29, "Fechamento diário (Redução Z) já realizada"},
        {31, "Item inexistente ou já cancelado"},
        {32, "Cupom anterior não pode ser cancelado"},
        {33, "Detectado falta de papel"},
        {37, "Necessário realizar intervenção fiscal"},
        {38, "Memória fiscal não permite mais realizar vendas. Só é possível efetuar Leitura X ou da Mem.Fiscal."},
        {39, "OCORREU ALGUM PROBLEMA NA MEMORIA FISCAL. Será necessário realizar uma Intervenção Técnica Só é possível "
             "efetuar Leitura X ou da Mem.Fiscal."},
        {40, "Necessário programar a Data do Relógio"},
        {41, "Número máximo de itens por cupom ultrapassado"},
        {44, "Impressora em Estado de impressão de cheque"},
        {46, "Necessário inserir o cheque"},
        {47, "Necessário inserir nova bobina"},
        {48, "Necessário executar uma Leitura X"},
        {49, "Detectado algum problema na Impressora. Papel encravado, sobretensão, etc..."},
        {50, "Cupom já foi totalizado"},
        {53, "Ocorreu erro de gravação na memória fiscal"},
        {58, "Falta completar valor do pagamento"},
        {61, "Troco não realizado"},
        {63, "Impressora não está respondendo"},
    };
    return t;
}
} // namespace

TVURiECFMecaf::TVURiECFMecaf(ECFFacade *AOwner) : TVURiECFClass(AOwner)
{
    if (Device())
        Device()->setHandShake(TVURiHandShake::hsRTS_CTS);
    fpModeloStr = QStringLiteral("Mecaf");
    // Starting value; Ativar changes it to 48 for some firmware versions once the version is
    // known.
    fpColunas = 40;
}

// Frames a command as STX, ESC, a dollar sign, the text and ETX, so "32" travels as the bytes 02
// 1B 24 33 32 03. The ETX is also the byte that VerificaFimLeitura waits for at the end of an
// answer.
QByteArray TVURiECFMecaf::MontaComando(const QByteArray &cmd) { return QByteArray("\x02\x1B$") + cmd + '\x03'; }

QString TVURiECFMecaf::MensagemErro(int codigo)
{
    const QString t = tabela().Texto(codigo);
    return t.isEmpty() ? QStringLiteral("Erro retornado pelo ECF: ") + QString::number(codigo) : t;
}

// Looks at the stored version without reading the printer, so it is false until GetNumVersao has
// filled it. A true result means shorter sale quantities, no consumer document on opening and no
// note on payments.
bool TVURiECFMecaf::VersaoRestrita()
{
    for (const char *v : {"201", "301", "400", "302"})
        if (fsNumVersao.contains(QLatin1String(v)))
            return true;
    return false;
}

bool TVURiECFMecaf::ComandoDeLeitura(const QByteArray &cmd) const
{
    // The status, the clock and the registers ("30".."34").
    return cmd.size() >= 2 && cmd.at(0) == '3' && cmd.at(1) >= '0' && cmd.at(1) <= '4';
}

// Sends one command and returns the answer without its first and last bytes. A body starting with
// '-' is a refusal and throws, except when paper has run out; any other start counts as accepted
// here, and for that reason registro tests for '+' itself.
QByteArray TVURiECFMecaf::EnviaComando_ECF(const QByteArray &cmd)
{
    ComandoEnviado.clear();
    RespostaComando.clear();
    fsUltimoErro = 0;
    const QByteArray frame = MontaComando(cmd);
    // ComandoEnviado is filled only after a successful write, so a write that returns false is
    // tried again with the device cleared first.
    while (ComandoEnviado.isEmpty()) {
        if (Device())
            Device()->Limpar();
        if (EscreveComandoPorta(frame))
            ComandoEnviado = frame;
    }
    dorme(20);
    AguardaRespostaECF();
    const QByteArray corpo = RespostaComando.mid(1, RespostaComando.size() - 2);
    // The same two positions hold the result code in a plain answer and the first data characters
    // in a query, so the number means a code only after the checks below.
    const int codigo = int(Inteiro(Copia(corpo, 6, 2)));
    if (!corpo.startsWith('-')) {
        // "01" is the low-paper code only where the answer holds nothing else: the data of the
        // status, the clock and the registers ("30".."34") often start with 01 (a coupon open).
        const bool consulta = cmd.size() >= 2 && cmd.at(0) == '3' && cmd.at(1) >= '0' && cmd.at(1) <= '4';
        if (corpo.startsWith('+') && codigo == 1 && corpo.size() == 7 && !consulta)
            DoOnMsgPoucoPapel();
        PausaAposComando(cmd);
        return corpo;
    }
    // Stored before the exception is built, because CancelaCupom reads it to tell one refusal from
    // another.
    fsUltimoErro = codigo;
    const QString msg =
        QStringLiteral("Erro retornado pela Impressora: ") + ModeloStr() + QStringLiteral("\n\n") + MensagemErro(codigo);
    // Out of paper is logged and reported through its own event, and the refused body is returned.
    // Callers that continue after it hold an answer starting with '-', not data.
    if (codigo == 33) {
        GravaLog(CodePage::toWindows1252(msg));
        DoOnErrorSemPapel();
        return corpo;
    }
    throw EVURiECFSemResposta(msg);
}

bool TVURiECFMecaf::VerificaFimLeitura(QByteArray &Retorno, QDateTime &)
{
    return !Retorno.isEmpty() && Retorno.endsWith('\x03');
}

// Checks the port and hands two steps to Ativa: the base activation and this driver's own
// start-up, which forgets all cached values and then reads the version. An empty version makes the
// activation fail.
void TVURiECFMecaf::Ativar()
{
    ExigePortaSerial(*this);
    if (Device())
        Device()->setHandShake(TVURiHandShake::hsRTS_CTS);
    Ativa(*this, [this] { TVURiECFClass::Ativar(); },
          [this] {
              fsNumVersao.clear();
              fsNumECF.clear();
              fsNumCRO.clear();
              fsCNPJ.clear();
              fsIE.clear();
              fsArredonda = QLatin1Char(' ');
              fsVinculado = false;
              if (GetNumVersao().isEmpty())
                  throw EVURiECFNaoInicializado(QStringLiteral("Erro inicializando a impressora ") + ModeloStr());
              // Must come after GetNumVersao, since VersaoRestrita only tests the stored text.
              if (VersaoRestrita())
                  fpColunas = 48;
              // Version 302 is also in the restricted list, so the test above has just given it 48
              // columns. This one has to come second to bring it back to 40.
              if (fsNumVersao.contains(QLatin1String("302")))
                  fpColunas = 40;
          });
}

// A timeout of zero or less selects the overload without a timeout argument.
QByteArray TVURiECFMecaf::envia(const QByteArray &cmd, int timeOutMin)
{
    return timeOutMin > 0 ? EnviaComando(cmd, timeOutMin) : EnviaComando(cmd);
}

// ================================================================================================
// State and registers

QList<int> TVURiECFMecaf::status()
{
    // Returns the pairs at positions 6, 10, 12 and 14 as elements 0 to 3; the pair at position 8
    // is skipped. GetEstado reads the same answer itself and calls elements 0, 2 and 3 s1, s3 and
    // s4.
    const QByteArray r = envia("32");
    return {hexOuFalha(Copia(r, 6, 2)), hexOuFalha(Copia(r, 10, 2)), hexOuFalha(Copia(r, 12, 2)),
            hexOuFalha(Copia(r, 14, 2))};
}

// Lenient on purpose of its callers: an unreadable pair counts as 0, so GetEstado then sees no
// open document. FechaRelatorio reads the same register strictly.
int TVURiECFMecaf::estadoDocumento() { return hex2(Copia(envia("34M84"), 6, 2)); }

TVURiECFEstado TVURiECFMecaf::GetEstado()
{
    if (!Ativo())
        return fpEstado = TVURiECFEstado::estNaoInicializada;
    // One answer feeds all the tests below, so the bits compared belong to the same moment.
    const QByteArray r = envia("32");
    const int s1 = hexOuFalha(Copia(r, 6, 2)), s3 = hexOuFalha(Copia(r, 12, 2)), s4 = hexOuFalha(Copia(r, 14, 2));
    QByteArray d;
    // The movement date costs another exchange, so it is asked for only when bit 0x04 is set.
    // "25/12/24" becomes "251224" to match the form ddmmaa gives for today.
    if (s1 & 0x04)
        d = Copia(envia("34M83"), 6, 8).replace("/", "");
    TVURiECFEstado e;
    // The order is the priority. With s1 at 0x25 the Z reduction wins although the coupon bit 0x01
    // is also set. With s1 at 0x01, an s4 of 0x10 means payment, while 0x08 misses the mask 0x32
    // and means sale. The document register is read only when no earlier test matched.
    if (s1 & 0x20)
        e = TVURiECFEstado::estRequerZ;
    else if (s3 & 0x80)
        e = TVURiECFEstado::estRequerX;
    else if ((s1 & 0x04) && d == ddmmaa(QDateTime::currentDateTime()))
        e = TVURiECFEstado::estBloqueada;
    else if ((s1 & 0x01) && (s4 & 0x32))
        e = TVURiECFEstado::estPagamento;
    else if (s1 & 0x01)
        e = TVURiECFEstado::estVenda;
    else
        e = (estadoDocumento() & 0x07) ? TVURiECFEstado::estRelatorio : TVURiECFEstado::estLivre;
    return fpEstado = e;
}

bool TVURiECFMecaf::GetGavetaAberta() { return status().at(1) & 0x02; }
bool TVURiECFMecaf::GetPoucoPapel() { return status().at(1) & 0x40; }
bool TVURiECFMecaf::GetHorarioVerao() { return status().at(0) & 0x40; }
bool TVURiECFMecaf::GetChequePronto() { return status().at(2) & 0x04; }

bool TVURiECFMecaf::GetArredonda()
{
    // A blank means not read yet. The first call asks the printer and keeps S or N until the next
    // activation.
    if (fsArredonda == QLatin1Char(' '))
        fsArredonda = (estadoDocumento() & 0x40) ? QLatin1Char('S') : QLatin1Char('N');
    return fsArredonda == QLatin1Char('S');
}

// A refused answer that did not throw, such as out of paper, becomes empty. Otherwise the error
// code at position 6 would be cut out as the start of the register's data.
QByteArray TVURiECFMecaf::registro(const char *reg)
{
    const QByteArray r = envia(QByteArray("34M") + reg);
    return r.startsWith('+') ? r : QByteArray();
}

double TVURiECFMecaf::valor(const char *reg, int pos, int n)
{
    return ArredondaECF::MeioAcima(Valor(Copia(registro(reg), pos, n), 2), 2);
}

namespace {
QString numero(const QByteArray &r, int pos, int n, int digitos)
{
    // Stays empty instead of becoming "0000", so GetNumECF and GetNumCRO do not cache a failed
    // reading and ask again on the next call.
    if (r.isEmpty())
        return {};
    return QString::fromLatin1(Zeros(Inteiro(Copia(r, pos, n)), digitos));
}
} // namespace

QString TVURiECFMecaf::GetNumVersao()
{
    if (fsNumVersao.isEmpty())
        fsNumVersao = QString::fromLatin1(Copia(registro("47"), 6, 7));
    return fsNumVersao;
}

QString TVURiECFMecaf::GetNumSerie() { return QString::fromLatin1(Copia(registro("49"), 6, 10)); }

QString TVURiECFMecaf::GetNumECF()
{
    if (fsNumECF.trimmed().isEmpty())
        fsNumECF = numero(registro("48"), 6, 6, 4);
    return fsNumECF;
}

QString TVURiECFMecaf::GetNumCRO()
{
    if (fsNumCRO.trimmed().isEmpty())
        fsNumCRO = numero(registro("43"), 6, 4, 4);
    return fsNumCRO;
}

QString TVURiECFMecaf::GetCNPJ()
{
    // One answer fills both fields: positions 6 to 23 hold the first and 24 to 38 the second. A
    // refused reading leaves both untouched.
    if (fsCNPJ.trimmed().isEmpty()) {
        const QByteArray r = registro("88");
        if (!r.isEmpty()) {
            fsCNPJ = QString::fromLatin1(Copia(r, 6, 18));
            fsIE = QString::fromLatin1(Copia(r, 24, 15));
        }
    }
    return fsCNPJ;
}

QString TVURiECFMecaf::GetIE()
{
    // Called for its side effect of filling fsIE; it makes no exchange when the other number is
    // already stored.
    GetCNPJ();
    return fsIE;
}

QString TVURiECFMecaf::GetNumCupom() { return numero(registro("41"), 6, 6, 6); }
QString TVURiECFMecaf::GetNumCCF() { return QString::fromLatin1(Copia(registro("82"), 6, 6)); }
// Comes from the same register as GetNumCCF, whose six characters end at position 11.
QString TVURiECFMecaf::GetNumCOOInicial() { return QString::fromLatin1(Copia(registro("82"), 12, 6)); }
QString TVURiECFMecaf::GetNumCRZ() { return QString::fromLatin1(Copia(registro("42"), 6, 4)); }

QString TVURiECFMecaf::GetNumGNF()
{
    const QByteArray r = envia("31");
    return r.startsWith('+') ? numero(r, 352, 4, 4) : QString();
}

double TVURiECFMecaf::GetSubtotal() { return valor("96"); }

// Derives the amount paid from the subtotal and the balance in register 97, whose sign is the last
// character. For a subtotal of 50.00, a balance of 20.00 followed by '-' gives 30.00 paid; without
// the '-' it gives 70.00, which EfetuaPagamento treats as overpaid.
double TVURiECFMecaf::GetTotalPago()
{
    const QByteArray r = registro("97");
    const double b = ArredondaECF::MeioAcima(Valor(Copia(r, 6, 15), 2), 2);
    const double sub = GetSubtotal();
    return ArredondaECF::MeioAcima(r.endsWith('-') ? sub - b : sub + b, 2);
}

QDateTime TVURiECFMecaf::GetDataHora()
{
    const QByteArray r = envia("33");
    // Non-numeric digits throw instead of quietly becoming midnight or zero minutes.
    auto n = [&](int pos) {
        bool ok = false;
        const int v = Copia(r, pos, 2).toInt(&ok);
        if (!ok)
            throw EVURiECFErro(QStringLiteral("'%1' não é um número válido").arg(QString::fromLatin1(Copia(r, pos, 2))));
        return v;
    };
    // Qt reads a two-digit year as 19xx, so "15/03/24" parses as 1924 and the added century makes
    // it 2024.
    const QDate d = QDate::fromString(QString::fromLatin1(Copia(r, 6, 8)), QStringLiteral("dd/MM/yy")).addYears(100);
    return QDateTime(d, QTime(n(15), n(18), n(21)));
}

QDateTime TVURiECFMecaf::GetDataMovimento()
{
    // The date may come with or without its slashes.
    const QByteArray d = Copia(envia("34M83"), 6, 8).replace("/", "");
    // An answer without slashes still has two extra characters in the eight that were cut, so only
    // the first six are the date.
    return DataHora(d.left(6));
}

// ================================================================================================
// Tables

void TVURiECFMecaf::CarregaAliquotas()
{
    // Both readings are done before the base method is called, so an exchange that throws does so
    // before the list is touched.
    const QByteArray iss = envia("34M86");
    const int h = hex2(Copia(iss, 8, 2)), l = hex2(Copia(iss, 10, 2));
    const QByteArray r = envia("30");
    TVURiECFClass::CarregaAliquotas();
    // Slot i takes four characters from position 6 + 4 * i, so slot 2 starts at 14. The flags are
    // split in two bytes, slots 0 to 7 in l and 8 to 15 in h: with h at 0x01 and l at 0x04, slots
    // 8 and 2 get type S.
    for (int i = 0; i <= 15; ++i) {
        const double v = ArredondaECF::MeioAcima(Valor(Copia(r, 6 + 4 * i, 4), 2), 2);
        // A slot with no positive rate is left out of the list, which is how ProgramaAliquota
        // finds it free.
        if (v <= 0)
            continue;
        auto *a = new TVURiECFAliquota();
        a->Indice = QStringLiteral("T") + QString::fromLatin1(Zeros(i, 2));
        a->Aliquota = v;
        if (i < 8 ? (l >> i) & 1 : (h >> (i - 8)) & 1)
            a->setTipo(QLatin1Char('S'));
        fpAliquotas->Add(a);
    }
}

void TVURiECFMecaf::LerTotaisAliquota()
{
    if (!fpAliquotas)
        CarregaAliquotas();
    for (int i = 0; i < fpAliquotas->Count(); ++i) {
        TVURiECFAliquota *a = fpAliquotas->GetObject(i);
        bool ok = false;
        // The digits of the index are also the register number: "T03" is read with "34M03". An
        // index without digits is skipped, and a refused reading keeps the old total.
        const int n = a->Indice.mid(1, 2).toInt(&ok);
        if (!ok)
            continue;
        const QByteArray r = envia("34M" + Zeros(n, 2));
        if (r.startsWith('+'))
            a->Total = ArredondaECF::MeioAcima(Valor(Copia(r, 6, 15), 2), 2);
    }
}

void TVURiECFMecaf::ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao)
{
    const QByteArray v = Numero(Aliquota, 2, 4);
    Tipo = Tipo.toUpper();
    const QByteArray tipo = Tipo == QLatin1Char('S') ? "001" : "000";
    // Reloaded before the search, so a free slot is judged by what the printer holds now.
    CarregaAliquotas();
    int n = Posicao.trimmed().toInt();
    // Text that is not a number converts to 0 and so starts the search, which begins at 1 and does
    // not offer slot 0. With slots 1 to 15 taken, n stops at 16 and the test below throws.
    if (n < 1 || n > 15) {
        n = 1;
        while (n <= 16 && AchaICMSIndice(QStringLiteral("T") + QString::fromLatin1(Zeros(n, 2))))
            ++n;
    }
    if (n > 15)
        throw EVURiECFErro(QStringLiteral("Não há espaço para programar novas Aliquotas"));
    envia("46" + Zeros(n, 2) + v + tipo);
    // Added only after the command went through, so a refusal that throws leaves the list
    // unchanged.
    auto *a = new TVURiECFAliquota();
    a->Indice = QStringLiteral("T") + QString::fromLatin1(Zeros(n, 2));
    a->Aliquota = Aliquota;
    if (Tipo == QLatin1Char('S'))
        a->setTipo(QLatin1Char('S'));
    Aliquotas()->Add(a);
}

// Rewrites the caller's text into the code that the sale command needs, so the argument matters
// even when the result is null.
TVURiECFAliquota *TVURiECFMecaf::AchaICMSAliquota(QString &AliquotaICMS)
{
    // Brings "TT01" and "T01" to the same form before the first letter is examined.
    if (AliquotaICMS.startsWith(QLatin1String("TT")))
        AliquotaICMS = AliquotaICMS.mid(1, 5);
    const QChar c0 = AliquotaICMS.isEmpty() ? QChar() : AliquotaICMS.at(0);
    // These three kinds have no rate to look up: "NN" becomes "N00" and null is returned.
    // CancelaCupom depends on this rewriting.
    if (c0 == QLatin1Char('F') || c0 == QLatin1Char('I') || c0 == QLatin1Char('N')) {
        AliquotaICMS = QString(c0) + QStringLiteral("00");
        return nullptr;
    }
    // "TT01": the base drops the first T and looks "T01" up by index.
    if (c0 == QLatin1Char('T'))
        AliquotaICMS = QStringLiteral("TT") + AliquotaICMS.mid(1, 2).rightJustified(2, QLatin1Char('0'));
    return TVURiECFClass::AchaICMSAliquota(AliquotaICMS);
}

// Both tables sit in one run of registers starting at 50. Payment forms are entries 0 to 15,
// registers 50 to 65; vouchers are entries 16 to 31, registers 66 to 81.
void TVURiECFMecaf::carregaTotalizadores(int de, bool formas)
{
    if (formas)
        TVURiECFClass::CarregaFormasPagamento();
    else
        TVURiECFClass::CarregaComprovantesNaoFiscais();
    try {
        for (int i = de; i < de + 16; ++i) {
            const QByteArray r = envia("34M" + Zeros(50 + i, 2));
            const QString desc = CodePage::fromWindows1252(Copia(r, 6, 16)).trimmed();
            // A blank description marks an unprogrammed entry, which keeps its number free for
            // programaTotalizador.
            if (desc.isEmpty())
                continue;
            const double total = ArredondaECF::MeioAcima(Valor(Copia(r, 22, 15), 2), 2);
            const QString ind = QString::fromLatin1(Zeros(i, 2));
            if (formas) {
                auto *f = new TVURiECFFormaPagamento();
                f->Indice = ind;
                f->Descricao = desc;
                f->Total = total;
                fpFormasPagamento->Add(f);
            } else {
                auto *c = new TVURiECFComprovanteNaoFiscal();
                c->Indice = ind;
                c->Descricao = desc;
                c->Total = total;
                fpComprovantesNaoFiscais->Add(c);
            }
        }
    } catch (...) {
        // Drops the half-filled list, so that a later call does not take it for the complete
        // table.
        if (formas)
            fpFormasPagamento.reset();
        else
            fpComprovantesNaoFiscais.reset();
        throw;
    }
}

void TVURiECFMecaf::CarregaFormasPagamento() { carregaTotalizadores(0, true); }
void TVURiECFMecaf::CarregaComprovantesNaoFiscais() { carregaTotalizadores(16, false); }

// Finds a slot between de and ate, programs it and then adds it to the loaded list. Descricao is
// changed in place, so the caller sees the 16-character text that was sent.
void TVURiECFMecaf::programaTotalizador(QByteArray &Descricao, const QString &Posicao, int de, int ate,
                                        const QString &erro, bool formas)
{
    Descricao = Direita(Descricao, 16);
    if (formas)
        CarregaFormasPagamento();
    else
        CarregaComprovantesNaoFiscais();
    auto ocupado = [&](int n) {
        const QString ind = QString::fromLatin1(Zeros(n, 2));
        return formas ? AchaFPGIndice(ind) != nullptr : AchaCNFIndice(ind) != nullptr;
    };
    int n = Posicao.trimmed().toInt();
    // An empty or non-numeric position converts to 0, so 0 has to mean "not given" even for
    // payment forms, whose range starts there. The search may still choose 0, since it begins at
    // de.
    if (n < qMax(1, de) || n > ate) {
        n = de;
        // Runs one past the end so that a full table leaves n above ate, which is the failure
        // tested next.
        while (n <= ate + 1 && ocupado(n))
            ++n;
    }
    if (n > ate)
        throw EVURiECFErro(erro);
    const QString ind = QString::fromLatin1(Zeros(n, 2));
    envia("29" + ind.toLatin1() + Descricao);
    if (formas) {
        auto *f = new TVURiECFFormaPagamento();
        f->Indice = ind;
        f->Descricao = CodePage::fromWindows1252(Descricao).trimmed();
        FormasPagamento()->Add(f);
    } else {
        auto *c = new TVURiECFComprovanteNaoFiscal();
        c->Indice = ind;
        c->Descricao = CodePage::fromWindows1252(Descricao).trimmed();
        ComprovantesNaoFiscais()->Add(c);
    }
}

void TVURiECFMecaf::ProgramaFormaPagamento(QByteArray &Descricao, bool, const QString &Posicao)
{
    programaTotalizador(Descricao, Posicao, 0, 15, QStringLiteral("Não há espaço para programar novas Formas de Pagamento"),
                        true);
}

void TVURiECFMecaf::ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &, const QString &Posicao)
{
    programaTotalizador(Descricao, Posicao, 16, 31,
                        QStringLiteral("Não há espaço para programar novos Comprovantes não Fiscais"), false);
}

// ================================================================================================
// Readings

void TVURiECFMecaf::LeituraX() { envia("150", 40); }
void TVURiECFMecaf::ReducaoZ(const QDateTime &) { envia("160", 40); }

void TVURiECFMecaf::LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool)
{
    // The timeout grows with the size of the report: reductions 1 to 100 give 99 + 400 = 499.
    envia("18" + Zeros(ReducaoInicial, 4) + Zeros(ReducaoFinal, 4), ReducaoFinal - ReducaoInicial + 400);
}

void TVURiECFMecaf::LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal, bool)
{
    envia("17" + ddmmaa(DataInicial) + ddmmaa(DataFinal), diasEntre(DataInicial, DataFinal) + 400);
}

void TVURiECFMecaf::leituraSerial(const QByteArray &cmd, int timeOutMin, QStringList &Linhas)
{
    // Cleared first, so a failed reading leaves an empty list and not the lines of an earlier one.
    Linhas.clear();
    QByteArray r = envia(cmd, timeOutMin);
    // One space for each NUL keeps the columns aligned. CR LF is reduced to LF next, or every line
    // would keep a CR after the split.
    r.replace('\0', ' ');
    r.replace("\r\n", "\n");
    Linhas = CodePage::fromWindows1252(r).split(QLatin1Char('\n'));
}

void TVURiECFMecaf::LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas, bool)
{
    leituraSerial("37" + Zeros(ReducaoInicial, 4) + Zeros(ReducaoFinal, 4), ReducaoFinal - ReducaoInicial + 60, Linhas);
}

void TVURiECFMecaf::LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                                   QStringList &Linhas, bool)
{
    leituraSerial("36" + ddmmaa(DataInicial) + ddmmaa(DataFinal), diasEntre(DataInicial, DataFinal) + 60, Linhas);
}

// ================================================================================================
// Coupon

void TVURiECFMecaf::AbreCupom()
{
    ZeraUltimaMsgPoucoPapel();
    QByteArray doc;
    const QString d = Consumidor().Documento();
    // Restricted versions open the coupon without the document, and doc stays empty.
    if (!VersaoRestrita() && !d.isEmpty())
        doc = Direita(semAcentos(d), 28);
    envia("10" + doc, 8);
    // The command carries only the document. The consumer counts as sent only if there is no name
    // or address still to be printed.
    Consumidor().setEnviado(!doc.isEmpty() && Consumidor().Nome().trimmed().isEmpty()
                            && Consumidor().Endereco().trimmed().isEmpty());
}

// Makes its checks before anything is sent, then joins fixed-width fields, so a wrong width would
// shift everything after it. The limit of 9999 fits the seven-digit quantity: 9999 units are sent
// as "9999000".
void TVURiECFMecaf::VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                              double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                              const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo, int)
{
    if (Qtd > 9999)
        throw EVURiECFCMDInvalido(QStringLiteral("Quantidade deve ser inferior a 9999."));
    if (ValorDescontoAcrescimo > 0 && DescontoAcrescimo == QLatin1String("A"))
        throw EVURiECFCMDInvalido(QStringLiteral("ECF ") + ModeloStr() + QStringLiteral(" não permite Acréscimo por Item"));
    // The quantity is rounded before the limit is tested because 999.9996 is below 1000 but rounds
    // to 1000.000, which needs a seventh digit.
    const bool restrita = VersaoRestrita();
    // Six digits of thousandths hold less than 1000 units.
    if (restrita && ArredondaECF::ParEven(Qtd, 3) >= 1000)
        throw EVURiECFCMDInvalido(QStringLiteral("Quantidade deve ser inferior a 1000."));
    const QByteArray codigo = Direita(semAcentos(Codigo), 13);
    const QByteArray unidade = Direita(semAcentos(Unidade), 2);
    QByteArray qtd, prefixo, preco;
    if (restrita) {
        qtd = Numero(Qtd, 3, 6);
        prefixo = DescricaoGrande ? "" : "-";
        preco = Numero(ValorUnitario, 2, 11);
    } else {
        qtd = Numero(Qtd, 3, 7);
        // The letter tells the printer how many decimals the price has. 1.999 goes as H with
        // "00000001999", and 2.50 as G with "00000000250".
        if (ArredondaECF::ParEven(ValorUnitario, 2) != ValorUnitario) {
            prefixo = "H";
            preco = Numero(ValorUnitario, 3, 11);
        } else {
            prefixo = "G";
            preco = Numero(ValorUnitario, 2, 11);
        }
    }
    // The field is always present, even with no discount, when its digits are all zero. A
    // percentage takes four digits, so 10 is "%1000"; a value takes fifteen.
    const QByteArray desconto = TipoDescontoAcrescimo == QLatin1String("%")
                                    ? "%" + Numero(ValorDescontoAcrescimo, 2, 4)
                                    : "&" + Numero(ValorDescontoAcrescimo, 2, 15);
    QByteArray desc = semAcentos(Descricao);
    // Trailing spaces go first, since the length decides how many lines the description uses.
    while (desc.endsWith(' '))
        desc.chop(1);
    // 190 is five lines of 38, the longest form built below.
    desc = desc.left(190);
    // This digit precedes the description and gives its layout: 0 for the 20-character form,
    // otherwise the count of 38-character lines. Fifty characters give (50 + 37) / 38 = 2 lines,
    // brought to 76 characters.
    int linhas = 0;
    if (desc.size() <= 20 || !DescricaoGrande) {
        desc = Direita(desc, 20);
    } else if (desc.size() <= 38) {
        linhas = 1;
        desc = Direita(desc, 38);
    } else {
        linhas = qMin(5, int((desc.size() + 37) / 38));
        desc = Direita(desc, linhas * 38);
    }
    envia("11" + prefixo + qtd + preco + AliquotaECF.toLatin1() + desconto + unidade + codigo
              + QByteArray::number(linhas) + desc,
          2);
}

void TVURiECFMecaf::CancelaItemVendido(int NumItem) { envia("12" + Zeros(NumItem, 3), 1); }

// Cancels in one step when the printer allows it; otherwise sells a one-cent item so that there is
// something to cancel and tries again.
void TVURiECFMecaf::CancelaCupom(int)
{
    try {
        envia("14", 18);
    } catch (const EVURiECFSemResposta &) {
        // Refusal 51: an open coupon with no item cannot be cancelled. Only that code (not a text
        // that happens to hold "51") earns the emergency item, which the second cancel takes away.
        if (fsUltimoErro != 51)
            throw;
        QString aliquota = QStringLiteral("NN");
        // Only the rewriting of aliquota to "N00" is wanted; the result is ignored.
        AchaICMSAliquota(aliquota);
        VendeItem(QStringLiteral("00000"), QStringLiteral("CUPOM SERA CANCELADO"), aliquota, 1, 0.01, 0,
                  QString(), QStringLiteral("%"), QStringLiteral("D"), -1);
        try {
            envia("14", 18);
        } catch (...) {
            // Never leave the emergency item sold in an open coupon.
            try {
                // The coupon was empty, so the emergency item is number 1. A failure here is
                // swallowed so that the error of the second cancel is the one the caller receives.
                CancelaItemVendido(1);
            } catch (...) {
            }
            throw;
        }
    }
    FechaRelatorio();
}

void TVURiECFMecaf::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &)
{
    // An amount above zero gets an "@" before the "&": 2.50 is sent as "06@&000000000000250".
    envia("06" + QByteArray(DescontoAcrescimo > 0 ? "@" : "") + "&" + Numero(DescontoAcrescimo, 2, 15), 2);
    fsVinculado = false;
}

void TVURiECFMecaf::EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                    bool ImprimeVinculado, int)
{
    // Tested before the payment is sent, since a coupon takes only one linked voucher.
    if (ImprimeVinculado && fsVinculado)
        throw EVURiECFErro(QStringLiteral("Já existe Forma de Pagamento com \ncomprovante NAO fiscal vinculado pendente. "
                                          "\nImpressora: ")
                           + ModeloStr()
                           + QStringLiteral(" aceita apenas um \nComprovante não Fiscal Viculado por Cupom."));
    const QByteArray obs = VersaoRestrita() ? QByteArray() : semAcentos(Observacao);
    // The leading digit selects the width of the note. A single character goes without a digit,
    // and an empty note adds nothing to the command.
    QByteArray campo;
    // Forty columns hold at most 40 characters: a 41st goes to the 80-column form.
    if (obs.size() > 40)
        campo = "4" + Direita(obs, 80);
    else if (obs.size() >= 2)
        campo = "2" + Direita(obs, 40);
    else
        campo = obs;
    envia("07" + CodFormaPagto.toLatin1() + Numero(Valor, 2, 15) + campo, 5);
    // Pending only once the printer took the payment.
    if (ImprimeVinculado)
        fsVinculado = true;
    // Needs fresh readings after every payment. If 60.00 was paid for 50.00, a second "07" with a
    // value of zero is sent on the cash form, or on index "00" when no form called "Dinheiro" is
    // found.
    if (GetTotalPago() > GetSubtotal()) {
        TVURiECFFormaPagamento *f = AchaFPGDescricao(QStringLiteral("Dinheiro"), false, true, false);
        envia("07" + (f ? f->Indice.toLatin1() : QByteArray("00")) + QByteArray(15, '0'), 5);
    }
}

void TVURiECFMecaf::FechaCupom(const QByteArray &Observacao, int)
{
    QByteArray t = semAcentos(Observacao);
    t.replace("\r\n", "\n");
    QList<QByteArray> linhas;
    // Wraps each line at the column count, so 90 characters in 40 columns become 40, 40 and 10.
    // The minimum of 1 keeps an empty line as one blank row.
    for (const QByteArray &l : t.split('\n'))
        for (qsizetype p = 0; p < qMax<qsizetype>(1, l.size()); p += Colunas())
            linhas << l.mid(p, Colunas());
    // Trailing blank rows go before the cut to eight. If nothing remains, one blank row is put
    // back so that the footer is not empty.
    while (!linhas.isEmpty() && linhas.last().trimmed().isEmpty())
        linhas.removeLast();
    if (linhas.isEmpty())
        linhas << QByteArray();
    linhas = linhas.mid(0, 8);
    QByteArray rodape;
    for (const QByteArray &l : linhas)
        rodape += Direita(l, Colunas()) + '\n';
    // The three-digit length is enough: eight rows of 48 columns plus their line feeds are 392
    // bytes.
    envia("08S" + Zeros(rodape.size(), 3) + rodape, int(linhas.size()) + 7);
    fsVinculado = false;
}

// ================================================================================================
// Non-fiscal, reports and linked vouchers

void TVURiECFMecaf::AbreNaoFiscal(const QString &, const QString &, const QString &) { envia("22", 10); }

void TVURiECFMecaf::RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs)
{
    // The "&" with fifteen zeros fills the adjustment field, as no discount is passed.
    envia("23" + CodCNF.toLatin1() + Numero(Valor, 2, 15) + "&" + QByteArray(15, '0'), 5);
    // The note is limited to two printed lines, 80 or 96 characters according to the columns.
    if (!Obs.trimmed().isEmpty())
        LinhaRelatorioGerencial(Obs.left(2 * Colunas()), 0);
}

void TVURiECFMecaf::FechaNaoFiscal(const QByteArray &, int) { envia("21", 12); }
void TVURiECFMecaf::CancelaNaoFiscal() { envia("25", 10); }
// The command of LeituraX with a last digit of 1, which leaves the report open until
// FechaRelatorio.
void TVURiECFMecaf::AbreRelatorioGerencial(int) { envia("151", 40); }

void TVURiECFMecaf::LinhaRelatorioGerencial(const QByteArray &Linha, int) { ImprimeLinhaALinha(semAcentos(Linha), "260"); }

void TVURiECFMecaf::AbreCupomVinculado(const QString &, const QString &, const QString &, double) { envia("20", 8); }

// Sends the close only when the low three bits show an open document, so CancelaCupom can call it
// without knowing the state. An unreadable pair throws instead of passing for "nothing open".
void TVURiECFMecaf::FechaRelatorio()
{
    const QByteArray r = envia("34M84");
    if (hexOuFalha(Copia(r, 6, 2)) & 0x07)
        envia("21", 12);
}

void TVURiECFMecaf::ImprimeCheque(const QString &, double Valor, const QString &Favorecido, const QString &Cidade,
                                  const QDateTime &Data, const QString &Observacao)
{
    const QByteArray fav = Direita(semAcentos(Favorecido), 80);
    const QByteArray cid = Direita(semAcentos(Cidade), 20);
    // Cut but not brought to a fixed width, because it is the last field of the command; the payee
    // and the city before it have fixed lengths.
    const QByteArray obs = semAcentos(Observacao.left(160));
    const QByteArray data = Data.date().toString(QStringLiteral("ddMMyy")).toLatin1();
    envia("011");
    QByteArray layout;
    // Each number is added as one raw byte, not as digits, so the layout is exactly twelve bytes
    // long.
    for (int b : {36, 75, 72, 10, 36, 10, 36, 36, 40, 36, 36, 75})
        layout += char(b);
    envia("02" + layout + Numero(Valor, 2, 15) + fav + cid + "1" + data + obs, 10);
}

void TVURiECFMecaf::CancelaImpressaoCheque() { envia("04"); }

void TVURiECFMecaf::AbreGaveta()
{
    dorme(300);
    // The escape ends at 14 because P is not a hexadecimal digit; the command is five bytes long.
    envia("240\x14P");
}

// Without an argument it switches to the opposite of what the printer reports, which costs a
// status reading first.
void TVURiECFMecaf::MudaHorarioVerao() { MudaHorarioVerao(!GetHorarioVerao()); }
void TVURiECFMecaf::MudaHorarioVerao(bool EHorarioVerao) { envia(EHorarioVerao ? "27+" : "27-", 3); }
void TVURiECFMecaf::MudaArredondamento(bool Arredondar) { envia(Arredondar ? "501" : "500"); }

void RegistrarDriverMecaf()
{
    // The lambda builds a new driver for each component and passes that component as its owner.
    TVURiECF::RegistrarDriver(TVURiECFModelo::ecfMecaf, [](TVURiECF &c) { return std::make_unique<TVURiECFMecaf>(&c); });
}
