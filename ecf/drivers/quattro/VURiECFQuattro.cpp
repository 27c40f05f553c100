/*
 * Drives Quattro fiscal printers over a serial port by turning each operation into a numeric
 * command with fixed-width fields. Commands pass through EnviaComando_ECF, which frames and writes
 * them, waits for the answer, classifies it and throws on an error. The readers then check the
 * echo at the start of the answer and cut values from fixed positions. Some state lives between
 * calls: the last answer sequence, a flag that says a coupon is being closed, and cached registers
 * that activation clears. The tables of rates, payment forms and receipts are rebuilt from several
 * register answers joined end to end, so the block sizes must agree with the slices taken.
 */
#include "ecf/drivers/quattro/VURiECFQuattro.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "platform/Exception.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cmath>

using namespace DriverKit;

namespace {
// Pairs the printer's error number with its text. The texts are UTF-8 literals and have to be read
// with fromUtf8 because of their accents.
struct ErroQuattro
{
    int numero;
    const char *texto;
};
// The numbering has gaps, such as 21, 22 and 24. A number without an entry gives an empty text,
// and ClassificaResposta then shows the printer's own words.
const ErroQuattro erros[] = {
    {2, "O parâmetro de código enviado no comando não pode ser zero."},
    {3, "O parâmetro de valor enviado no comando possui caracteres não numéricos."},
    {4, "O parâmetro de quantidade enviado no comando não pode ser zero."},
    {5, "O primeiro dígito do parâmetro deve ser obrigatoriamente zero."},
    {6, "O valor informado no comando não pode ser zero."},
    {7, "Foi detectado um byte não alfanumérico."},
    {8, "O parâmetro informado só possui espaços ou zeros"},
    {9, "O código de tributação não é válido."},
    {10, "O código de tributação não foi programado."},
    {11, "No há documento para autenticar."},
    {12, "O comando não foi terminado corretamente"},
    {13, "O preço total do item não pode ser zero."},
    {14, "O cabeçalho não foi programado"},
    {15, "O relógio não foi programado."},
    {16, "O número do caixa não foi programado."},
    {17, "O cupom está aberto."},
    {18, "O desconto não pode ser maior ou igual ao total."},
    {19, "A operação comandada não é permitida."},
    {20, "Código do par Contador/Totalizador é inválido."},
    {23, "Código de indicador inválido"},
    {25, "Número de linhas maior que 10."},
    {26, "Parâmetro diferente de “S”ou “N”."},
    {27, "A porcentagem não confere."},
    {28, "O cupom não está aberto."},
    {29, "Não está em intervenção técnica."},
    {31, "Taxa não pode ser zero ou espaços."},
    {32, "O comando deve ser terminado com 4 zeros."},
    {33, "A Tabela está completa."},
    {34, "Primeiro caracter diferente de “T” ou “S”"},
    {35, "Código de tributação inválido."},
    {36, "O valor não é válido."},
    {37, "A legenda não é válida."},
    {38, "O número da redução não é válido."},
    {39, "Registro não encontrado."},
    {40, "Não pode autenticar."},
    {42, "Comando não pode ser realizado neste modo de operação."},
    {43, "É preciso tirar leitura X."},
    {44, "É preciso executar redução Z."},
    {45, "Não é possível executar duas reduções no mesmo dia."},
    {49, "Comando permitido somente antes da primeira venda."},
    {50, "Não é permitido entrar no horário de verão das 23 às 24h."},
    {51, "Não é permitido sair do horário de verão das 24h à 1h."},
    {52, "Venda Bruta diária excederia 12 dígitos após o comando ou o valor total do item tem mais de 11 dígitos."},
    {53, "Número de caracteres ímpar."},
    {54, "Caracteres inválidos."},
    {55, "Modalidade de pagamento não ativa."},
    {56, "Acréscimo maior que o total."},
    {57, "Contador/Totalizador não fiscal desativado ou Tentativa de acumular em totalizadores não fiscais positivos e negativos no mesmo comprovante não fiscal."},
    {58, "Número de modalidades de pagamento maior que 10."},
    {59, "Cupom já foi totalizado. Falta fechar."},
    {60, "Não pode executar cancelamento."},
    {61, "O dia já foi encerrado."},
    {62, "O cupom está sendo totalizado."},
    {63, "A data é inválida."},
    {64, "Cupom com acumulador negativo não pode ser totalizado."},
    {65, "Comando válido apenas em cupom não fiscal."},
    {66, "Comando válido apenas em cupom fiscal."},
    {67, "Só é permitido um lançamento (ESC.07) em um comprovante não-fiscal"},
    {68, "Impressora sem papel."},
    {69, "Ocorreu falta de energia durante execução de comando."},
    {70, "A palavra TOTAL não é permitida."},
    {71, "Acerto de relógio no modo venda só pode ser feita com data igual."},
    {72, "Acerto de relógio em venda só até 5 minutos."},
    {73, "Acerto de relógio em venda só uma vez após a redução."},
    {75, "Já se encontra no horário de verão"},
    {76, "Já saiu do horário de verão"},
    {77, "Comando não-definido"},
    {78, "COO informado não consta na tabela"},
    {79, "Mais de 2 minutos dentro do Comprovante Vinculado"},
    {80, "<esc>.08 não é aceito neste modo"},
    {81, "Mais de 10 minutos dentro do relatório gerencial"},
    {83, "Item a cancelar não existe"},
    {84, "Item já foi cancelado"},
    {85, "Comando com tamanho errado"},
    {86, "Tabela de Vinculados vazia"},
    {87, "Cancelamento de item em cupom com acréscimo / Apenas um acréscimo por cupom / Apenas um desconto no subtotal por cupom / Nenhum item após acréscimo ou desconto no subtotal."},
    {88, "Comando não aceito em cupom vinculado"},
    {89, "Comando não aceito em relatório gerencial"},
    {90, "Não há Segunda via para imprimir"},
    {91, "Tipo de modalidade de pagamento não existe/ Tipo de parâmetro do comando não existe."},
    {92, "Valor do cheque não pode ser nulo ou valor não cabe no extenso."},
    {93, "Layout do cheque é inválido ou mecanismo de impressão do cheque não está disponível."},
    {94, "Não pode sair do horário de verão : existe uma redução com menos de uma hora de diferença."},
    {95, "Segunda via do comprovante não fiscal vinculado já foi impressa."},
    {96, "Erro na gravação de modelo com cheque"},
    {97, "Desconto em ISS desabilitado / Desconto maior que o valor tributado."},
    {98, "Impressora não está respondendo."},
};

// Rounds to cents, with halves going away from zero: 0.125 becomes 0.13.
double r2(double v) { return std::round(v * 100.0) / 100.0; }

// Reads six digits as day, month and year, with the year always in 2000 to 2099: 170326 is 17
// March 2026. Letters, a short text or an impossible date such as 310224 or 000000 throw instead
// of giving an invalid date.
QDate dataDDMMAA(const QByteArray &t)
{
    bool a, b, c;
    const int d = t.mid(0, 2).toInt(&a), m = t.mid(2, 2).toInt(&b), y = t.mid(4, 2).toInt(&c);
    const QDate r = a && b && c ? QDate(2000 + y, m, d) : QDate();
    if (!r.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(QString::fromLatin1(t)));
    return r;
}
} // namespace

TVURiECFQuattro::TVURiECFQuattro(ECFFacade *AOwner) : TVURiECFClass(AOwner)
{
    // The driver can be built without a device, so the handshake is set only when there is one.
    if (TVURiDevice *d = Device())
        d->setHandShake(TVURiHandShake::hsDTR_DSR);
    // The footer lines of FechaCupom are cut and filled to this width through Colunas().
    fpColunas = 40;
    fpModeloStr = QStringLiteral("Quattro");
    fpRFDID = QStringLiteral("QT");
}

QString TVURiECFQuattro::TextoErro(int numero)
{
    for (const ErroQuattro &e : erros)
        if (e.numero == numero)
            return QString::fromUtf8(e.texto);
    return {};
}

// Feeds the Quattro texts and an error reader to the shared classifier, then copies its result
// into this class's own type. The table is static and built once, on the first call.
TVURiECFQuattro::Classificacao TVURiECFQuattro::ClassificaResposta(const QByteArray &resposta, const QByteArray &oldSeq)
{
    static const TabelaRespostaESC tabela = {
        ".-0001ERRO:         98}",
        {{'2', "Comando não foi enviado a Impressora."},
         {'3', "Impressora fora de linha ou sem papel."},
         {'4', "Não foi recebida a resposta da Impressora."},
         {'6', "Não foi recebida a resposta da Impressora."}},
        {5},
        {{'1', "Impressora fora de linha\r\n"}},
        [](const QByteArray &r) {
            // The number is in the three characters before the closing brace: ".-0001ERRO:
            // 98}" gives 98. Text that is not a number becomes -1, which matches no entry, and the
            // message falls back to the answer without its six leading characters and its brace.
            RespostaESC c;
            const int n = int(Inteiro(r.mid(r.size() - 4, 3), -1));
            c.erro = TextoErro(n);
            if (c.erro.isEmpty())
                c.erro = QString::fromLatin1(r.mid(6, r.size() - 7));
            // Error 68 is singled out because EnviaComando_ECF reports missing paper through an
            // event and does not throw for it.
            c.semPapel = n == 68;
            return c;
        },
    };
    const RespostaESC r = ClassificaRespostaESC(resposta, oldSeq, tabela);
    Classificacao c;
    c.erro = r.erro;
    c.semPapel = r.semPapel;
    c.poucoPapel = r.poucoPapel;
    return c;
}

bool TVURiECFQuattro::ComandoDeLeitura(const QByteArray &cmd) const
{
    // The status (28), the registers (27x) and the readings 5601..5610.
    return cmd == "28" || DriverKit::ComecaCom(cmd, {"27", "56"});
}

// Sends one command and returns its raw answer. An error answer throws EVURiECFSemResposta, except
// for missing paper, where the negative answer is returned; that is why callers test the echo
// before they cut fields.
QByteArray TVURiECFQuattro::EnviaComando_ECF(const QByteArray &cmd)
{
    // "++" asks for the next block of a report in progress. The input is not cleared for it, since
    // bytes already waiting may belong to that report.
    const bool proximo = cmd == "++";
    ComandoEnviado.clear();
    RespostaComando.clear();
    const QByteArray frame = MontaComando(cmd);
    TVURiDevice *dev = Device();
    // ComandoEnviado stays empty until a write succeeds, so a write that returns false leads to
    // another attempt; an exception is the other way out.
    while (ComandoEnviado.isEmpty()) {
        if (dev && !proximo)
            dev->Limpar();
        if (EscreveComandoPorta(frame))
            ComandoEnviado = frame;
    }
    AguardaRespostaECF();
    // Silence is turned into an ordinary error answer with code 98, so it takes the same path as a
    // refusal by the printer.
    QByteArray r = RespostaComando.isEmpty() ? QByteArray(".-0001ERRO:         98}") : RespostaComando;
    // The classifier gets the sequence of the previous good answer, so fsOldSeq may be updated
    // only after this call.
    const Classificacao c = ClassificaResposta(r, fsOldSeq);
    // Only positive answers move the sequence on: ".+0123" leaves 0123 for the next comparison.
    if (r.startsWith(".+"))
        fsOldSeq = r.mid(2, 4);
    // Low paper is just a warning: the event fires and the answer goes on to the caller as a
    // success.
    if (c.poucoPapel) {
        DoOnMsgPoucoPapel(QStringLiteral("Papel acabando"));
    } else if (!c.erro.isEmpty()) {
        if (c.semPapel) {
            DoOnErrorSemPapel();
            return r;
        }
        throw EVURiECFSemResposta(QStringLiteral("Erro retornado pela Impressora: %1\r\n\r\n%2").arg(ModeloStr(), c.erro));
    }
    PausaAposComando(cmd);
    return r;
}

// An answer is complete when it ends with the closing brace and has at least three bytes. The time
// limit is left untouched.
bool TVURiECFQuattro::VerificaFimLeitura(QByteArray &Retorno, QDateTime &)
{
    return Retorno.size() >= 3 && Retorno.endsWith('}');
}

// Answers whether printing has ended. An off-line printer counts as still busy, after a short
// sleep that keeps the caller from spinning, and a driver without a device counts as finished.
bool TVURiECFQuattro::VerificaFimImpressao(QDateTime &)
{
    if (!EmLinha(1)) {
        QThread::msleep(100);
        return false;
    }
    TVURiDevice *dev = Device();
    if (!dev)
        return true;
    QByteArray r;
    QDateTime limite;
    try {
        // Command 23 goes straight to the device and not through EnviaComando, so ComandoEnviado,
        // RespostaComando and fsOldSeq keep the values of the command being waited for.
        dev->Limpar();
        dev->EnviaString(MontaComando("23"));
        QThread::msleep(20);
        // The answer may arrive in pieces, so up to ten reads are joined until the closing brace
        // shows up. If a read throws, the text stays incomplete and the result is false, which
        // means not finished yet.
        for (int i = 0; i < 10 && !VerificaFimLeitura(r, limite); ++i)
            r += dev->LeString(100);
    } catch (const std::exception &) {
    }
    return VerificaFimLeitura(r, limite) && Byte(r, 5) == '0';
}

void TVURiECFQuattro::Ativar()
{
    // A device that is not a serial port is refused before the base class opens anything.
    if (Device() && !Device()->IsSerialPort())
        throw EVURiECFErro(QStringLiteral("A impressora: %1 requer\nPorta Serial:  (COM1, COM2, COM3, ...)").arg(ModeloStr()));
    Ativa(*this, [this] { TVURiECFClass::Ativar(); },
          [this] {
              // The cached registers are cleared on each activation, so values from a printer used
              // earlier cannot be returned for this one.
              fsNumVersao.clear();
              fsNumECF.clear();
              fsNumCRO.clear();
              fpModeloStr = QStringLiteral("Quattro");
              if (Device())
                  Device()->Limpar();
              QThread::msleep(100);
              // The version doubles as a test of the line: it stays empty when the answer to 5604
              // lacks the expected echo, and activation then fails.
              if (GetNumVersao().isEmpty())
                  throw EVURiECFNaoInicializado(QStringLiteral("Erro inicializando a impressora %1").arg(ModeloStr()));
          });
}

// --- state and registers ---------------------------------------------------------------------

TVURiECFEstado TVURiECFQuattro::GetEstado()
{
    // The tests run from the most binding condition to the least: a due Z reduction, a due X
    // reading, a closed day, then payment, sale and report. Changing the order would hide one
    // state behind another, for example a due reduction behind an open sale.
    if (!Ativo()) {
        fpEstado = TVURiECFEstado::estNaoInicializada;
        return fpEstado;
    }
    const QByteArray r = EnviaComando("28");
    // Without the mark the answer cannot be trusted for positions, so the last known state is
    // returned unchanged.
    if (!r.contains('!'))
        return fpEstado;
    // Byte counts from 0, so these are the 18th and the 124th characters. A shorter answer gives a
    // blank, which matches none of the tests.
    const char c18 = Byte(r, 17, ' '), c124 = Byte(r, 123, ' ');
    if (c18 == 'F')
        fpEstado = TVURiECFEstado::estRequerZ;
    else if (c124 == 'N')
        fpEstado = TVURiECFEstado::estRequerX;
    else if (c18 == 'S')
        fpEstado = TVURiECFEstado::estBloqueada;
    else if (fsFechando)
        fpEstado = TVURiECFEstado::estPagamento;
    else if (EnviaComando("5608").mid(4, 2).contains('S'))
        fpEstado = TVURiECFEstado::estPagamento;
    else {
        // After the echo ".+06S" the next character flags a sale and the one after it a report:
        // ".+06SS" is a sale and ".+06SNS" a report. Otherwise register 5605 is asked before the
        // printer is taken as free.
        const QByteArray r6 = EnviaComando("5606");
        if (r6.startsWith(".+06S") && Byte(r6, 5) == 'S')
            fpEstado = TVURiECFEstado::estVenda;
        else if (r6.startsWith(".+06S") && Byte(r6, 6) == 'S')
            fpEstado = TVURiECFEstado::estRelatorio;
        else if (EnviaComando("5605").startsWith(".+05S"))
            fpEstado = TVURiECFEstado::estRelatorio;
        else
            fpEstado = TVURiECFEstado::estLivre;
    }
    return fpEstado;
}

bool TVURiECFQuattro::GetHorarioVerao()
{
    const QByteArray r = EnviaComando("28");
    return r.contains('!') && Byte(r, 53) == 'S';
}

// A blank in fsArredonda means not known yet. A failed read leaves the blank, so the next call
// asks again; until then the result is false and item totals are truncated.
bool TVURiECFQuattro::GetArredonda()
{
    if (fsArredonda == QLatin1Char(' ')) {
        const QByteArray r = EnviaComando("5610", 6);
        if (r.startsWith(".+10"))
            fsArredonda = QLatin1Char(Byte(r, 4));
    }
    return fsArredonda == QLatin1Char('S');
}

// Returns the answer only if it starts with the expected echo, and otherwise an empty array. The
// missing-paper answer, which comes back without an exception, is filtered out here as well.
QByteArray TVURiECFQuattro::registro(const QByteArray &cmd, const char *eco)
{
    const QByteArray r = EnviaComando(cmd);
    return r.startsWith(eco) ? r : QByteArray();
}

// The register holds digits without a separator; the last two are the cents.
double TVURiECFQuattro::valor(const QByteArray &cmd, int pos, int n)
{
    return Valor(Copia(registro(cmd, ".+C"), pos, n).trimmed(), 2);
}

// The printer keeps four digits and the caller gets six, so 0123 becomes 000123. Six blanks mean
// that the register could not be read.
QString TVURiECFQuattro::GetNumCupom()
{
    const QByteArray r = registro("5609", ".+09");
    return r.isEmpty() ? QString(6, QLatin1Char(' ')) : QString::fromLatin1(Zeros(Inteiro(Copia(r, 5, 4)), 6));
}

QString TVURiECFQuattro::GetNumCCF() { return QString::fromLatin1(Zeros(Inteiro(Copia(registro("271", ".+C"), 121, 4)), 6)); }

// Asked once and then kept until the next activation clears it, unlike the reduction count in
// GetNumCRZ, which is read on every call.
QString TVURiECFQuattro::GetNumCRO()
{
    if (fsNumCRO.trimmed().isEmpty())
        fsNumCRO = QString::fromLatin1(Zeros(Inteiro(Copia(registro("5602", ".+02"), 5, 4)), 4));
    return fsNumCRO;
}

QString TVURiECFQuattro::GetNumECF()
{
    if (fsNumECF.trimmed().isEmpty())
        fsNumECF = QString::fromLatin1(Zeros(Inteiro(Copia(registro("27", ".+C"), 4, 3)), 4));
    return fsNumECF;
}

QString TVURiECFQuattro::GetNumSerie() { return QString::fromLatin1(Copia(registro("5603", ".+03"), 5, 6).trimmed()); }

// Only a non-empty version counts as cached, so a failed read is repeated on the next call. Ativar
// depends on the empty result to notice a printer that does not answer.
QString TVURiECFQuattro::GetNumVersao()
{
    if (fsNumVersao.isEmpty())
        fsNumVersao = QString::fromLatin1(Copia(registro("5604", ".+04"), 5, 5));
    return fsNumVersao;
}

QString TVURiECFQuattro::GetNumCRZ() { return QString::fromLatin1(Zeros(Inteiro(Copia(registro("5601", ".+01"), 5, 4)), 4)); }

QString TVURiECFQuattro::GetNumCOOInicial() { return QString::fromLatin1(Copia(registro("271", ".+C"), 14, 4)); }

// Gives 0 for an answer of another shape, but throws when the four characters in the number's
// place are not digits.
int TVURiECFQuattro::GetNumUltItem()
{
    const QByteArray r = EnviaComando("28");
    if (!r.startsWith(".+0"))
        return 0;
    bool ok = false;
    const int n = Copia(r, 3, 4).toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(Copia(r, 3, 4))));
    return n;
}

QDateTime TVURiECFQuattro::GetDataHora()
{
    const QByteArray r = EnviaComando("28");
    // The date and time are found from the mark and not from a fixed position: "!1703261015" is 17
    // March 2026 at 10:15, with no seconds. Without the mark the result is an invalid QDateTime,
    // while a bad date throws from dataDDMMAA.
    const qsizetype p = r.indexOf('!');
    if (p < 0)
        return {};
    const QDate d = dataDDMMAA(r.mid(p + 1, 6));
    const QTime t(int(Inteiro(r.mid(p + 7, 2))), int(Inteiro(r.mid(p + 9, 2))));
    return QDateTime(d, t);
}

QDateTime TVURiECFQuattro::GetDataMovimento()
{
    const QByteArray r = registro("271", ".+C");
    // An unreadable register yields today at midnight, so a caller cannot tell that case from a
    // real movement opened today.
    if (r.isEmpty())
        return QDateTime(QDate::currentDate(), QTime(0, 0));
    return QDateTime(dataDDMMAA(Copia(r, 8, 6)), QTime(0, 0));
}

double TVURiECFQuattro::GetSubtotal()
{
    const QByteArray r = EnviaComando("28");
    return r.contains('!') ? r2(Valor(Copia(r, 19, 12), 2)) : 0;
}

// The printer reports the subtotal and what is still due, and the amount paid is the difference:
// 50.00 less 20.00 gives 30.00. Outside payment the result is 0, and a negative difference is also
// returned as 0.
double TVURiECFQuattro::GetTotalPago()
{
    if (!EnviaComando("5608").mid(4, 2).contains('S'))
        return 0;
    const QByteArray r = EnviaComando("28");
    if (!r.contains('!'))
        return 0;
    const double v = r2(r2(Valor(Copia(r, 19, 12), 2)) - r2(Valor(Copia(r, 100, 12), 2)));
    return v > 0 ? v : 0;
}

// Finds the latest entry of a history kept in the tables 29A to 29E, two records in each. Records
// are read in order until one made only of dashes, the first unused one, and the record before it
// is returned. If none is unused, the last one read is returned; tables that do not answer are
// skipped.
QString TVURiECFQuattro::proprietario(int pos1, int n, int pos2)
{
    QByteArray ultimo;
    for (char l = 'A'; l <= 'E'; ++l) {
        const QByteArray r = registro(QByteArray("29") + l, ".+T");
        if (r.isEmpty())
            continue;
        for (int pos : {pos1, pos2}) {
            const QByteArray reg = Copia(r, pos, n);
            if (reg == QByteArray(n, '-'))
                return QString::fromLatin1(ultimo.trimmed());
            ultimo = reg;
        }
    }
    return QString::fromLatin1(ultimo.trimmed());
}

// --- tables ----------------------------------------------------------------------------------

void TVURiECFQuattro::CarregaAliquotas()
{
    // The table has 15 entries of 16 characters, split as 64, 112 and 64 over three answers. Each
    // part is requested only if the one before it arrived, because a hole would shift every later
    // entry.
    QByteArray t;
    QByteArray r = registro("293", ".+T");
    if (!r.isEmpty()) {
        t += Copia(r, 49, 64);
        r = registro("294", ".+T");
        if (!r.isEmpty()) {
            t += Copia(r, 8, 112);
            r = registro("295", ".+T");
            if (!r.isEmpty())
                t += Copia(r, 8, 64);
        }
    }
    // The printer is read before this call, so an exception while reading leaves the current list
    // as it was.
    TVURiECFClass::CarregaAliquotas();
    for (int i = 0; i < 15; ++i) {
        // An entry starts with its type and two-digit number and has the rate in hundredths at
        // offset 8: T01 with 1800 there is 18%. Entries numbered zero, or of a type other than T
        // or S, are unused.
        const QByteArray e = t.mid(16 * i, 16);
        const char tipo = Byte(e, 0);
        if (Inteiro(e.mid(1, 2)) <= 0 || (tipo != 'T' && tipo != 'S'))
            continue;
        auto *a = new TVURiECFAliquota;
        a->Indice = QString::fromLatin1(e.left(3));
        a->Aliquota = double(Inteiro(e.mid(8, 4))) / 100.0;
        if (tipo == 'S')
            a->setTipo(QLatin1Char('S'));
        fpAliquotas->Add(a);
    }
}

void TVURiECFQuattro::LerTotaisAliquota()
{
    // The totals are written into existing entries, so the table has to be loaded before them.
    if (!fpAliquotas)
        CarregaAliquotas();
    QByteArray t = Copia(registro("272", ".+C"), 95, 15);
    for (const char *c : {"273", "274", "275"})
        t += Copia(registro(c, ".+C"), 8, 115);
    for (int k = 0; k < fpAliquotas->Count(); ++k)
        (*fpAliquotas)[k]->Total = r2(Valor(t.mid(15 * k + 3, 12), 2));
}

// Uses the requested position when it is between 1 and 15, and otherwise looks for the first free
// one. The rate joins the local list only after the command has returned, so a refusal by
// exception adds nothing.
void TVURiECFQuattro::ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao)
{
    const QByteArray campo = Numero(Aliquota, 2, 4);
    // Reloaded first, so that the search for a free position sees what the printer holds now.
    CarregaAliquotas();
    bool ok = false;
    int pos = Posicao.trimmed().toInt(&ok);
    if (!ok || pos < 1 || pos > 15) {
        // A number is taken if either a T or an S rate has it, since both types share the 15
        // positions. With all of them in use the search stops beyond 15 and the request is refused
        // below.
        pos = 1;
        while (pos <= 16 && (AchaICMSIndice(QStringLiteral("T") + QString::fromLatin1(Zeros(pos, 2)))
                             || AchaICMSIndice(QStringLiteral("S") + QString::fromLatin1(Zeros(pos, 2)))))
            ++pos;
    }
    if (pos > 15)
        throw EVURiECFErro(QStringLiteral("Não há espaço para programar novas Aliquotas"));
    const char letra = Tipo.toUpper() == QLatin1Char('S') ? 'S' : 'T';
    EnviaComando("33" + QByteArray(1, letra) + Zeros(pos, 2) + campo);
    auto *a = new TVURiECFAliquota;
    a->Indice = QString(QLatin1Char(letra)) + QString::fromLatin1(Zeros(pos, 2));
    a->Aliquota = Aliquota;
    a->setTipo(QLatin1Char(letra));
    fpAliquotas->Add(a);
}

// Brings the different ways of naming a rate to one form before the base search: T1, T01 and TT01
// all become TT01, and S2 becomes TS02. Text such as 18 passes through unchanged. The caller's
// string is overwritten with the result.
TVURiECFAliquota *TVURiECFQuattro::AchaICMSAliquota(QString &AliquotaICMS)
{
    QString a = AliquotaICMS.toUpper();
    // A doubled letter is reduced to one here, and the prefix added below puts it back, so both
    // spellings end up alike.
    if (QStringLiteral("TT,SS").contains(a.left(2)) && a.size() >= 2)
        a = a.mid(1, 5);
    const QChar c = a.isEmpty() ? QChar() : a.at(0);
    // These three have no entry in the table. The letter is padded to the three characters of the
    // item command's rate field, and the null result says that no rate belongs to it.
    if (c == QLatin1Char('F') || c == QLatin1Char('I') || c == QLatin1Char('N')) {
        AliquotaICMS = QString(c) + QStringLiteral("  ");
        return nullptr;
    }
    if (c == QLatin1Char('T') || c == QLatin1Char('S'))
        a = QStringLiteral("T") + c + a.mid(1, 2).rightJustified(2, QLatin1Char('0'));
    TVURiECFAliquota *r = TVURiECFClass::AchaICMSAliquota(a);
    AliquotaICMS = a;
    return r;
}

void TVURiECFQuattro::CarregaFormasPagamento()
{
    // Ten names of 15 characters, 45 in the first answer and 105 in the second. The second is
    // asked for only when the first arrived.
    QByteArray t;
    QByteArray r = registro("295", ".+T");
    if (!r.isEmpty()) {
        t += Copia(r, 72, 45);
        r = registro("296", ".+T");
        if (!r.isEmpty())
            t += Copia(r, 8, 105);
    }
    TVURiECFClass::CarregaFormasPagamento();
    for (int i = 0; i < 10; ++i) {
        // Only blanks at the end are removed; the first character must keep its place because it
        // may be the '$' mark.
        QByteArray e = t.mid(15 * i, 15);
        while (e.endsWith(' '))
            e.chop(1);
        if (e.isEmpty())
            continue;
        auto *f = fpFormasPagamento->New();
        // The index is the printer's slot and not the position in the list: with slot 2 blank,
        // slot 3 is still 03.
        f->Indice = QString::fromLatin1(Zeros(i + 1, 2));
        f->Descricao = DecodificarPaginaDeCodigoECF(e);
        // A leading '$' marks a form that allows a linked receipt. ProgramaFormaPagamento writes
        // the same mark, and it remains part of the description.
        f->PermiteVinculado = e.startsWith('$');
    }
}

void TVURiECFQuattro::LerTotaisFormaPagamento()
{
    if (!fpFormasPagamento)
        CarregaFormasPagamento();
    const QByteArray t = Copia(registro("275", ".+C"), 8, 119) + Copia(registro("276", ".+C"), 8, 48);
    for (int k = 0; k < fpFormasPagamento->Count(); ++k) {
        // Totals follow the printer's slots: a slot left blank keeps its block.
        const int slot = (*fpFormasPagamento)[k]->Indice.toInt() - 1;
        (*fpFormasPagamento)[k]->Total = r2(Valor(t.mid(16 * slot + 4, 12), 2));
    }
}

void TVURiECFQuattro::ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &)
{
    // The mark is added before the text is fitted to 15 characters, so it uses one of them.
    // Descricao is a reference, so the caller sees the text as it was sent.
    if (PermiteVinculado && !Descricao.startsWith('$'))
        Descricao.prepend('$');
    Descricao = Direita(Descricao, 15);
    EnviaComando("37" + Descricao);
    // The printer chose the slot: the table is read back for it.
    if (fpFormasPagamento)
        CarregaFormasPagamento();
}

void TVURiECFQuattro::CarregaComprovantesNaoFiscais()
{
    const QByteArray a = registro("297", ".+T");
    const QByteArray b = a.isEmpty() ? QByteArray() : registro("298", ".+T");
    const QByteArray c = b.isEmpty() ? QByteArray() : registro("299", ".+T");
    // All three parts are needed. If one is missing, a table loaded earlier is kept, and without
    // one the base class sets up the list.
    if (a.isEmpty() || b.isEmpty() || c.isEmpty()) {
        if (!fpComprovantesNaoFiscais)
            TVURiECFClass::CarregaComprovantesNaoFiscais();
        return;
    }
    // 120 + 120 + 60 characters make 20 names of 15.
    const QByteArray t = Copia(a, 8, 120) + Copia(b, 8, 120) + Copia(c, 8, 60);
    TVURiECFClass::CarregaComprovantesNaoFiscais();
    for (int i = 0; i < 20; ++i) {
        const QByteArray e = t.mid(15 * i, 15).trimmed();
        if (e.isEmpty() || e == QByteArray(15, '-'))
            continue;
        auto *n = fpComprovantesNaoFiscais->New();
        // The numbering starts at 11, so the 20 slots run from 11 to 30. Blank slots and slots of
        // dashes are skipped but keep their number.
        n->Indice = QString::fromLatin1(Zeros(i + 11, 2));
        n->Descricao = DecodificarPaginaDeCodigoECF(e);
    }
}

void TVURiECFQuattro::LerTotaisComprovanteNaoFiscal()
{
    if (!fpComprovantesNaoFiscais)
        CarregaComprovantesNaoFiscais();
    // The four slices are joined into blocks of 16: 4 blocks, then 7, then 7, and the rest. A
    // slice of another length would move every later block.
    const QByteArray t = Copia(registro("276", ".+C"), 56, 64) + Copia(registro("277", ".+C"), 8, 112)
                         + Copia(registro("278", ".+C"), 8, 112) + Copia(registro("279", ".+C"), 8, 60);
    for (int k = 0; k < fpComprovantesNaoFiscais->Count(); ++k) {
        // Goes back from the index to the slot: 15 is slot 4, the first block of register 277.
        // Each block has a four-digit counter followed by a total of twelve digits in cents.
        const int slot = (*fpComprovantesNaoFiscais)[k]->Indice.toInt() - 11;
        const QByteArray bloco = t.mid(16 * slot, 16);
        (*fpComprovantesNaoFiscais)[k]->Contador = int(Inteiro(bloco.left(4)));
        (*fpComprovantesNaoFiscais)[k]->Total = r2(Valor(bloco.mid(4, 12), 2));
    }
}

void TVURiECFQuattro::ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &)
{
    QString t = Tipo.trimmed();
    // An empty type means an entry of money. Anything but the three signs is refused before a
    // command is sent.
    if (t.isEmpty())
        t = QStringLiteral("+");
    if (t != QLatin1String("&") && t != QLatin1String("+") && t != QLatin1String("-"))
        throw EVURiECFErro(QStringLiteral("Os Tipos válidos para Quattro são:\r\n&  Criaçao de um novo Grupo (Titulo)\r\n+  "
                                          "Entrada de Recursos\r\n-  Saida de Recursos"));
    // The sign becomes the first character of the name and takes up one of its 15 positions.
    EnviaComando("38N" + Direita(t.toLatin1() + Descricao, 15));
    if (fpComprovantesNaoFiscais)
        CarregaComprovantesNaoFiscais();
}

// --- documents -------------------------------------------------------------------------------

void TVURiECFQuattro::AbreCupom()
{
    // Raised ahead of the command it concerns; after EnviaComando it would come too late for this
    // document.
    AguardaImpressao = true;
    QByteArray cmd = "17";
    const QString doc = Consumidor().Documento().trimmed();
    if (!doc.isEmpty())
        cmd += Direita(CodificarPaginaDeCodigoECF(doc), 20);
    EnviaComando(cmd, 10);
    fsFechando = false;
    // The opening command carries the document only. The consumer counts as sent just when there
    // is no name or address left over for later.
    if (!doc.isEmpty() && Consumidor().Nome().trimmed().isEmpty() && Consumidor().Endereco().trimmed().isEmpty())
        Consumidor().setEnviado(true);
}

// Sends the item with command 01 and, if there is a discount, its amount with command 02. Both
// refusals come first, so a rejected call leaves the coupon as it was.
void TVURiECFQuattro::VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                                double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                                const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo, int)
{
    // The quantity field has seven digits, three of them decimals, so four are left for the whole
    // part.
    if (Qtd > 9999)
        throw EVURiECFCMDInvalido(QStringLiteral("Quantidade deve ser inferior a 9999."));
    if (ValorDescontoAcrescimo > 0 && DescontoAcrescimo == QLatin1String("A"))
        throw EVURiECFCMDInvalido(QStringLiteral("ECF %1 não permite Acréscimo por Item").arg(ModeloStr()));
    QByteArray desc = CodificarPaginaDeCodigoECF(Descricao);
    if (!Unidade.isEmpty())
        desc += ' ' + Direita(CodificarPaginaDeCodigoECF(Unidade), 2);
    QByteArray longa;
    // What does not fit in the 23-character description is sent at the end in blocks of 40, four
    // at most. A rest of 50 characters gives 50 / 40 + 1 = 2 blocks, so 80 characters; a rest of
    // 200 is limited to 160.
    if (DescricaoGrande) {
        longa = desc.mid(23).trimmed();
        if (!longa.isEmpty()) {
            const int n = qMin(4, int(longa.size() / 40) + 1);
            longa = Direita(longa, 40 * n).left(160);
        }
    }
    // The percentage must apply to the total as the printer computes it: 3 x 0.333 is 1.00 when it
    // rounds and 0.99 when it truncates. The small addend is for binary products that fall just
    // short, as 0.29 x 100 does, which would otherwise lose a cent.
    const double total = GetArredonda() ? r2(Qtd * ValorUnitario) : std::trunc(Qtd * ValorUnitario * 100 + 1e-6) / 100;
    EnviaComando("01" + Direita(CodificarPaginaDeCodigoECF(Codigo), 13) + Numero(Qtd, 3, 7) + Numero(ValorUnitario, 3, 9)
                 + QByteArray(12, ' ') + "~" + Direita(desc, 23) + Direita(AliquotaECF.toLatin1(), 3) + longa);
    fsFechando = false;
    if (ValorDescontoAcrescimo > 0) {
        // Command 02 takes an amount, so a percentage is converted here: 10% of 1.00 is sent as
        // 0.10.
        const double v = TipoDescontoAcrescimo == QLatin1String("%") ? r2(ValorDescontoAcrescimo / 100 * total)
                                                                     : ValorDescontoAcrescimo;
        EnviaComando("02" + QByteArray(10, ' ') + Numero(v, 2, 12));
    }
}

void TVURiECFQuattro::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &)
{
    // The sign chooses the command: a negative value is a discount and goes out as its absolute
    // amount, a positive one is a surcharge. Zero sends nothing, yet the coupon still counts as
    // being closed from here on.
    if (DescontoAcrescimo < 0)
        EnviaComando("03" + QByteArray(10, ' ') + Numero(std::fabs(DescontoAcrescimo), 2, 12), 3);
    else if (DescontoAcrescimo > 0)
        EnviaComando("11  0000" + Numero(DescontoAcrescimo, 2, 11), 3);
    fsFechando = true;
}

void TVURiECFQuattro::EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao, bool, int)
{
    // The brace separates the amount from the free text, which is limited to 80 characters.
    EnviaComando("10" + CodFormaPagto.toLatin1() + Numero(Valor, 2, 12) + "{" + Observacao.left(80), 5, 5);
    fsFechando = true;
}

void TVURiECFQuattro::EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                               bool)
{
    // Same command as for a coupon, but fsFechando is left alone, so GetEstado goes on asking the
    // printer about a non-fiscal receipt.
    EnviaComando("10" + CodFormaPagto.toLatin1() + Numero(Valor, 2, 12) + "{" + Observacao.left(80), 5, 5);
}

// Breaks the message into rows of the printer's width and keeps the first eight. At 40 columns a
// line of 90 characters gives rows of 40, 40 and 10. An empty line in the middle still yields one
// row, because the inner loop always runs for position 0.
QList<QByteArray> TVURiECFQuattro::rodape(const QByteArray &Observacao) const
{
    QList<QByteArray> r;
    QByteArray t = Observacao;
    t.replace("\r\n", "\n");
    // Only one final line break is dropped, so that it does not add an empty row.
    if (t.endsWith('\n'))
        t.chop(1);
    if (t.isEmpty())
        return r;
    // The column count is also the loop's step; a value of 0 would never advance.
    const int col = qMax(1, Colunas());
    for (const QByteArray &l : t.split('\n'))
        for (qsizetype p = 0; p == 0 || p < l.size(); p += col)
            r << l.mid(p, col);
    return r.mid(0, 8);
}

void TVURiECFQuattro::FechaCupom(const QByteArray &Observacao, int)
{
    // Each row is sent as a '0' followed by the text at full width, all within the one closing
    // command.
    QByteArray cmd = "12";
    for (const QByteArray &l : rodape(Observacao))
        cmd += '0' + Direita(l, Colunas());
    AguardaImpressao = true;
    EnviaComando(cmd, 10);
    // Reached only when the close did not throw; after a failure the coupon still counts as in
    // payment.
    fsFechando = false;
}

// Tries the plain cancel first and looks at the state only when that is refused. In any state but
// payment the original exception is passed on.
void TVURiECFQuattro::CancelaCupom(int)
{
    AguardaImpressao = true;
    try {
        EnviaComando("05", 25);
    } catch (const EVURiECFSemResposta &) {
        // A coupon already in payment must be paid and closed before the printer cancels it; the
        // refusal of the first cancel is what leads here.
        if (GetEstado() != TVURiECFEstado::estPagamento)
            throw;
        // Pays the whole subtotal with form 01, closes the coupon without a message and cancels
        // again. A failure in one of these steps goes straight to the caller.
        EnviaComando("1001" + Numero(GetSubtotal(), 2, 12));
        EnviaComando("12", 10);
        EnviaComando("05", 25);
    }
    // Nothing is left in payment once the coupon is cancelled.
    fsFechando = false;
    // Closes a report or linked receipt that is still open after the cancellation; it sends no
    // closing command when the printer reports none.
    FechaRelatorio();
}

void TVURiECFQuattro::RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &)
{
    EnviaComando("07" + CodCNF.toLatin1() + Numero(Valor, 2, 12), 3);
}

void TVURiECFQuattro::AbreRelatorioGerencial(int)
{
    AguardaImpressao = true;
    // The letter tells the two uses of command 13 apart: S opens a report for free text here, and
    // N in LeituraX prints the plain reading.
    EnviaComando("13S", 50);
}

void TVURiECFQuattro::AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &, double)
{
    bool ok = false;
    // The number is checked before anything is sent and goes out with four digits, so 123 becomes
    // 0123. The amount is not part of the command.
    const int coo = COO.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(COO));
    AguardaImpressao = true;
    EnviaComando("1900" + Zeros(coo, 4) + CodFormaPagto.toLatin1(), 10);
}

// Asks the printer what is open before it closes anything, so calling it with nothing open is
// harmless. Register 5606 is read after the first close and therefore reflects its effect.
void TVURiECFQuattro::FechaRelatorio()
{
    if (EnviaComando("5605").startsWith(".+05S")) {
        AguardaImpressao = true;
        EnviaComando("08", 10);
    }
    if (EnviaComando("5606").startsWith(".+06S")) {
        AguardaImpressao = true;
        EnviaComando("12", 10);
    }
}

void TVURiECFQuattro::PulaLinhas(int NumLinhas)
{
    // Zero stands for the configured gap between coupons. The command has room for one digit, so
    // larger values are held at 9.
    const int n = NumLinhas == 0 ? LinhasEntreCupons : NumLinhas;
    EnviaComando("089" + QByteArray::number(qBound(0, n, 9)));
}

void TVURiECFQuattro::MudaArredondamento(bool Arredondar)
{
    EnviaComando(Arredondar ? "5701S" : "5701N", 3);
    // Forgets the cached mode, so the next item asks the printer which one is really in force.
    fsArredonda = QLatin1Char(' ');
}

// --- cheques ---------------------------------------------------------------------------------

const QStringList &TVURiECFQuattro::ModelosChequePadrao()
{
    // Built-in cheque layouts: the first three digits are the bank and the rest is the layout that
    // AchaModeloBanco returns. The order matters for a bank listed twice, such as 356, because the
    // first entry is used.
    static const QStringList l = {
        QStringLiteral("00108080607071005"),
        QStringLiteral("00308080707061005"),
        QStringLiteral("00408080707071005"),
        QStringLiteral("00808080607061005"),
        QStringLiteral("02108080706071005"),
        QStringLiteral("02208080607071005"),
        QStringLiteral("02408080607071005"),
        QStringLiteral("02708080707061005"),
        QStringLiteral("02908120607081005"),
        QStringLiteral("03108080706071005"),
        QStringLiteral("03208070607081005"),
        QStringLiteral("03308080608071005"),
        QStringLiteral("03408070607071005"),
        QStringLiteral("03608070707061005"),
        QStringLiteral("03708080706071005"),
        QStringLiteral("03808110707061005"),
        QStringLiteral("04108070708071005"),
        QStringLiteral("04808080606061005"),
        QStringLiteral("07008080707071005"),
        QStringLiteral("10408080708091005"),
        QStringLiteral("15110070607071005"),
        QStringLiteral("15308080608061005"),
        QStringLiteral("18408080707071005"),
        QStringLiteral("20108090706061005"),
        QStringLiteral("21408080808081005"),
        QStringLiteral("23008080805091005"),
        QStringLiteral("23108080706081005"),
        QStringLiteral("23308080707061005"),
        QStringLiteral("23709090706071005"),
        QStringLiteral("24408080607071005"),
        QStringLiteral("25808100607061005"),
        QStringLiteral("26708080808061005"),
        QStringLiteral("29108060706071005"),
        QStringLiteral("29408080607071005"),
        QStringLiteral("30808080607071005"),
        QStringLiteral("32008080707081005"),
        QStringLiteral("34108100808081005"),
        QStringLiteral("34708090607081005"),
        QStringLiteral("35108080606081005"),
        QStringLiteral("35308080606061005"),
        QStringLiteral("35608110506061005"),
        QStringLiteral("35609100605071005"),
        QStringLiteral("36608090607061005"),
        QStringLiteral("36908090607061005"),
        QStringLiteral("37008070707061005"),
        QStringLiteral("37208080706081005"),
        QStringLiteral("37608100808081005"),
        QStringLiteral("38908100807081005"),
        QStringLiteral("39208070807071005"),
        QStringLiteral("39408060707091005"),
        QStringLiteral("39908080707071005"),
        QStringLiteral("40909090706061005"),
        QStringLiteral("42008070706071005"),
        QStringLiteral("42208080707071005"),
        QStringLiteral("42408100706071005"),
        QStringLiteral("47208060707081005"),
        QStringLiteral("47908100607061005"),
        QStringLiteral("48708080607071005"),
        QStringLiteral("48908070707071005"),
        QStringLiteral("49908070707071005"),
        QStringLiteral("61108080707061005"),
        QStringLiteral("74514070706071005"),
        QStringLiteral("90005050505050505")
    };
    return l;
}

void TVURiECFQuattro::CarregaModelosCheque()
{
    // When a configured file is missing, the built-in list is put in place before the exception. A
    // caller that catches it can go on printing cheques.
    if (!fsArqFormato_ChequeTXT.isEmpty() && !QFileInfo::exists(fsArqFormato_ChequeTXT)) {
        fsModelosCheque = ModelosChequePadrao();
        throw EVURiECFErro(QStringLiteral("Arquivo %1 não encontrado. Valores padrões serão utilizados.").arg(fsArqFormato_ChequeTXT));
    }
    const QString arq = fsArqFormato_ChequeTXT.isEmpty() ? Paths::besideProgram(QStringLiteral("Formato_cheque.txt"))
                                                         : fsArqFormato_ChequeTXT;
    fsModelosCheque.clear();
    QFile f(arq);
    if (f.exists() && f.open(QIODevice::ReadOnly)) {
        // Trimming also removes the carriage return of files with Windows line ends, and blank
        // lines are skipped.
        for (const QByteArray &l : f.readAll().split('\n'))
            if (!l.trimmed().isEmpty())
                fsModelosCheque << QString::fromLatin1(l.trimmed());
    } else {
        // With no configured file, the absence of the one beside the program is not an error; the
        // built-in list is used silently.
        fsModelosCheque = ModelosChequePadrao();
    }
}

const QStringList &TVURiECFQuattro::ModelosCheque()
{
    // Loaded on first use. A file without usable lines leaves the list empty, so it is read again
    // on the next call.
    if (fsModelosCheque.isEmpty())
        CarregaModelosCheque();
    return fsModelosCheque;
}

void TVURiECFQuattro::setArqFormato_ChequeTXT(const QString &arquivo)
{
    // The name is stored before loading, so it stays set even if the load throws for a missing
    // file.
    fsArqFormato_ChequeTXT = arquivo;
    CarregaModelosCheque();
}

QByteArray TVURiECFQuattro::AchaModeloBanco(const QString &Banco)
{
    // Banks are compared with three digits, so 1 matches the entries that start with 001. An
    // unknown bank gives an empty layout, and ImprimeCheque refuses it.
    const QString b = Banco.trimmed().rightJustified(3, QLatin1Char('0'));
    for (const QString &l : ModelosCheque())
        if (l.left(3) == b)
            return SoDigitos(l.mid(3).toLatin1());
    return {};
}

void TVURiECFQuattro::ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido, const QString &Cidade,
                                    const QDateTime &Data, const QString &Observacao)
{
    bool ok = false;
    int banco = Banco.trimmed().toInt(&ok);
    // A bank that is not a number is treated as bank 1.
    if (!ok)
        banco = 1;
    const QByteArray modelo = AchaModeloBanco(QString::number(banco));
    // Without the bank's layout the printer would print the cheque on nothing: refused first.
    if (modelo.isEmpty())
        throw EVURiECFErro(QStringLiteral("Banco %1 não tem modelo de cheque cadastrado").arg(QString::fromLatin1(Zeros(banco, 3))));
    const QByteArray obs = CodificarPaginaDeCodigoECF(Observacao);
    // Commands 5901 to 5908 only hand over the parts of the cheque; 5909 prints it with the
    // layout, so it has to come last. If one of them throws, the cheque is not printed.
    EnviaComando("5901" + CodificarPaginaDeCodigoECF(Favorecido).left(65));
    EnviaComando("5902" + CodificarPaginaDeCodigoECF(Cidade).left(30));
    EnviaComando("5903" + Data.date().toString(QStringLiteral("ddMMyy")).toLatin1());
    EnviaComando("5904" + Numero(Valor, 2, 12));
    // The note has two lines of 60 characters, and anything beyond 120 is left out.
    EnviaComando("5905" + obs.mid(0, 60));
    EnviaComando("5906" + obs.mid(60, 60));
    EnviaComando("5907Real");
    EnviaComando("5908Reais");
    AguardaImpressao = true;
    EnviaComando("5909" + Zeros(banco, 3) + "S" + modelo, 30);
}

void TVURiECFQuattro::CancelaImpressaoCheque()
{
    // No command is sent: the message tells the operator what to do at the printer.
    throw EVURiECFErro(QStringLiteral("Impressora %1 não possui comando para cancelar a impressão de cheques. \r\nPor favor "
                                      "desligue e ligue a impressora ou insira um documento.")
                           .arg(ModeloStr()));
}

// --- readings --------------------------------------------------------------------------------

void TVURiECFQuattro::LeituraX()
{
    AguardaImpressao = true;
    EnviaComando("13N", 45);
}

void TVURiECFQuattro::ReducaoZ(const QDateTime &DataHora)
{
    AguardaImpressao = true;
    // The reduction goes first and the clock second. Without a valid date the clock is left as it
    // is.
    EnviaComando("14N", 50);
    if (!DataHora.isValid())
        return;
    try {
        // The time comes before the date: 10:15:00 on 17 March 2026 is sent as 101500170326.
        EnviaComando("35" + DataHora.toString(QStringLiteral("hhmmssddMMyy")).toLatin1());
    } catch (const EVURiECFErro &e) {
        // The reduction was made; the operator must know the clock was not set.
        throw EVURiECFErro(QStringLiteral("Redução Z emitida, mas o relógio não foi acertado:\r\n%1").arg(e.Message()));
    }
}

void TVURiECFQuattro::LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool)
{
    AguardaImpressao = true;
    // The time allowed grows with the range: reductions 1 to 10 get 9 + 20 = 29.
    EnviaComando("15" + Zeros(ReducaoInicial, 4) + Zeros(ReducaoFinal, 4), ReducaoFinal - ReducaoInicial + 20);
}

void TVURiECFQuattro::LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal, bool)
{
    AguardaImpressao = true;
    // As with reductions, the limit follows the length of the period: 1 to 17 March gives 16 + 20
    // = 36.
    EnviaComando("16" + DataInicial.date().toString(QStringLiteral("ddMMyy")).toLatin1()
                     + DataFinal.date().toString(QStringLiteral("ddMMyy")).toLatin1(),
                 int(DataInicial.date().daysTo(DataFinal.date())) + 20);
}

void TVURiECFQuattro::LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas, bool)
{
    // The same command as the printed reading, but the bar at the end has the report returned over
    // the serial line.
    CapturaSerial("15" + Zeros(ReducaoInicial, 4) + Zeros(ReducaoFinal, 4) + "|", Linhas);
}

void TVURiECFQuattro::LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                                     QStringList &Linhas, bool)
{
    CapturaSerial("16" + DataInicial.date().toString(QStringLiteral("ddMMyy")).toLatin1()
                      + DataFinal.date().toString(QStringLiteral("ddMMyy")).toLatin1() + "|",
                  Linhas);
}

// Collects a report block by block: the first command starts it, "++" fetches each further block,
// and ".]}" marks the end. The joined text is then cut into lines. Linhas is emptied at the start
// and filled only at the end, so after an exception it is empty and not half full.
void TVURiECFQuattro::CapturaSerial(const QByteArray &cmd, QStringList &Linhas)
{
    Linhas.clear();
    const bool retentar = Retentar;
    const int inicio = TempoInicioMsg;
    // Retries are off during the capture, so a block that fails ends the reading at once instead
    // of being requested again.
    Retentar = false;
    TempoInicioMsg = 10;
    // Puts both settings back on every way out, exceptions included. It is declared outside the
    // try block, so the 41 sent while handling an error still runs with the capture's settings.
    struct Restaura
    {
        TVURiECFQuattro *d;
        bool r;
        int t;
        ~Restaura()
        {
            d->Retentar = r;
            d->TempoInicioMsg = t;
        }
    } restaura{this, retentar, inicio};
    try {
        QByteArray buf = EnviaComando(cmd, 10);
        // A report has an end; a printer that never sends it ends the capture at a bound.
        for (int blocos = 0; !buf.contains(".]}") && blocos < 10000; ++blocos) {
            // If a further block fails, the transfer is stopped with 41 and the blocks already
            // received are still returned as the result.
            try {
                buf += EnviaComando("++", 10);
            } catch (const EVURiECFErro &) {
                EnviaComando("41");
                break;
            }
        }
        buf.replace(".]}", "");
        QStringList l;
        while (!buf.isEmpty()) {
            qsizetype e = buf.indexOf('}');
            if (e < 0)
                e = buf.size();
            // A block is ".+", four sequence characters, the text and a brace, so ".+0012LINHA}"
            // gives LINHA. If no header comes before the brace, everything up to it is taken as
            // the line.
            const qsizetype s = buf.indexOf(".+");
            const QByteArray linha = s < 0 || s > e ? buf.left(e) : buf.mid(s + 6, e - s - 6);
            l << DecodificarPaginaDeCodigoECF(linha);
            // Removes the line together with its brace. For a last piece without a brace this
            // empties the buffer, which ends the loop.
            buf.remove(0, e + 1);
        }
        Linhas = l;
    } catch (...) {
        // A failure of the stop command is swallowed, so the caller gets the error that
        // interrupted the capture.
        try {
            EnviaComando("41");
        } catch (...) {
        }
        throw;
    }
}

// Makes the model known to the component. The function given here builds a new driver with that
// component as its owner, so it must be registered before the model is used.
void RegistrarDriverQuattro()
{
    TVURiECF::RegistrarDriver(TVURiECFModelo::ecfQuattro, [](TVURiECF &c) { return std::make_unique<TVURiECFQuattro>(&c); });
}
