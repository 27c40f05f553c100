#include "ecf/drivers/dataregis/VURiECFDataRegis.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "ecf/VURiECFUtil.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <cctype>
#include <chrono>
#include <cmath>
#include <thread>

using namespace DriverKit;

namespace {
constexpr char EOT = '\x04', ACKc = '\x06', BS = '\x08', CR = '\r', SUB = '\x1A';

void dorme(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

QByteArray W(const QString &s) { return CodePage::toWindows1252(s); }
double valor(const QByteArray &digitos) { return ArredondaECF::MeioAcima(Valor(digitos.trimmed(), 2), 2); }
QByteArray ddmmaa(const QDateTime &d) { return d.date().toString(QStringLiteral("ddMMyy")).toLatin1(); }
int diasEntre(const QDateTime &a, const QDateTime &b) { return int(qAbs(a.date().daysTo(b.date()))); }

QList<QByteArray> quebra(const QByteArray &texto, int colunas)
{
    QByteArray t = texto;
    t.replace("\r\n", "\n");
    QList<QByteArray> r;
    for (const QByteArray &l : t.split('\n'))
        for (qsizetype p = 0; p < qMax<qsizetype>(1, l.size()); p += colunas)
            r << l.mid(p, colunas);
    while (!r.isEmpty() && r.last().trimmed().isEmpty())
        r.removeLast();
    return r;
}

struct SemRetentar
{
    TVURiECFClass &d;
    bool antes;
    explicit SemRetentar(TVURiECFClass &x) : d(x), antes(x.Retentar) { d.Retentar = false; }
    ~SemRetentar() { d.Retentar = antes; }
};
} // namespace

TVURiECFDataRegis::TVURiECFDataRegis(ECFFacade *AOwner) : TVURiECFClass(AOwner)
{
    if (Device())
        Device()->setHandShake(TVURiHandShake::hsDTR_DSR);
    fpModeloStr = QStringLiteral("DataRegis");
    fpColunas = 40;
    fsEXEName = QCoreApplication::applicationFilePath();
}

// ================================================================================================
// Frame and answer

QByteArray TVURiECFDataRegis::PreparaComando(const QByteArray &cmd)
{
    if (cmd.isEmpty())
        return {};
    ++fsSEQ;
    if (fsSEQ > 250)
        fsSEQ = 1;
    // The checksum runs from the code to the last parameter, the length byte between them
    // included.
    QByteArray corpo = cmd.left(1) + char(quint8(cmd.size() - 1)) + cmd.mid(1);
    QByteArray f;
    f += char(254);
    f += char(quint8(fsSEQ));
    f += corpo;
    f += char(quint8(SomaBytes(corpo) % 256));
    return f;
}

QByteArray TVURiECFDataRegis::ExtraiResposta(const QByteArray &r)
{
    QByteArray dados;
    qsizetype p = r.indexOf(char(254));
    while (p >= 0) {
        const qsizetype ini = p + 4;
        qsizetype cr = r.indexOf(CR, ini);
        const qsizetype fim = cr < 0 ? r.size() : cr;
        qsizetype n = fim - ini;
        if (cr >= 0) {
            n -= 1; // checksum
            if (fim - 1 >= ini && r.at(fim - 1) == SUB)
                n -= 1;
        }
        if (n > 0)
            dados += r.mid(ini, n);
        p = cr < 0 ? -1 : r.indexOf(char(254), cr);
    }
    return dados;
}

QString TVURiECFDataRegis::MensagemErro(char status)
{
    static const TabelaErros t{
        {1, "Resposta do ECF inválida"},
        {2, "Não foi possivel detectar o Erro"},
        {'A', "Memoria Fiscal Trocada"},
        {'B', "Buffer de impressão Cheia"},
        {'C', "Comando Não Executado"},
        {'D', "Desconto Acima do Permitido"},
        {'E', "EPROM Fiscal Desconectada"},
        {'F', "ERRO FISCAL"},
        {'G', "Sem CNPJ;IE/CCM"},
        {'H', "Quantidade ou´Número de Relatórios Gerenciais Inválido"},
        {'I', "COMANDO INVÁLIDO"},
        {'J', "Venda Sujeita ao ICMS sem Inscrição Estadual programada"},
        {'M', "Memória Fiscal sem Logotipo"},
        {'N', "ESTADO INVÁLIDO"},
        {'P', "FIM DE PAPEL"},
        {'R', "Redução Z Obrigatória"},
        {'S', "Venda Sujeita ao ISSQN sem Inscrição Municipal Programada"},
        {'T', "Indice do Tributo Inválido"},
        {'U', "Unidade de Medida Inválida"},
        {'V', "Valor Total do Item Acima do Permitido"},
        {'W', "Falta Senha para Permitir Gravação da Senha do Primeiro Usuário"},
        {'X', "Leitura X Obrigatória para abertura do Caixa"},
        {'Y', "Tentativa de Redução Z com Data/Hora anterior a última redução Gravada"},
        {'Z', "Redução Z Realizada"},
        {'a', "Sem Número de Fabricação"},
        {'b', "Item de Cancelamento não encontrado"},
        {'c', "Cancelamento Acima do Limite"},
        {'d', "Data Inválida"},
        {'e', "Versão Incorreta do Software Básico"},
        {'f', "Sem Cliche"},
        {'g', "Quantidade ou Número de Comprovante Inválido"},
        {'h', "Esgotado Número de Vias para o Vinculado"},
        {'i', "DADOS DO COMANDO INVÁLIDO"},
        {'n', "Número de Finalizadora Inválido"},
        {'p', "Falha na Impressora"},
        {'s', "Desconto em Subtotal com Venda Sujeita ao ICMS/ISSQN não Permitido"},
        {'t', "Palavra TOTAL e/ou suas variantes encontrada"},
        {'v', "Cancelamento do Cupom Totalizado em Zero"},
        {'y', "Tentativa de Ajusta Relógio com Data/Hora anterior a última redução Gravada"},
        {'z', "Esgotamento da Capacidade de Gravação de dados na MF"},
    };
    const QString m = t.Texto(quint8(status));
    return m.isEmpty() ? QStringLiteral("Erro Código (") + QChar::fromLatin1(status) + QLatin1Char(')') : m;
}

void TVURiECFDataRegis::enviaDireto(const QByteArray &frame)
{
    if (!Device())
        return;
    try {
        Device()->Limpar();
        Device()->EnviaString(frame);
    } catch (const std::exception &) {
    }
}

bool TVURiECFDataRegis::ComandoDeLeitura(const QByteArray &cmd) const
{
    // The state (R), the clock (d), the identification (l, PS, PA), the counters and totals (o, V,
    // gSN), the subtotal (C) and the tables (Q, p, f, L, q, W, m).
    static const QList<QByteArray> leituras = {"R", "d", "l", "PS", "PA", "o", "V", "gSN", "C",
                                               "Q", "p", "f", "L", "q", "W", "m"};
    return leituras.contains(cmd);
}

QByteArray TVURiECFDataRegis::EnviaComando_ECF(const QByteArray &cmd)
{
    fsACK = 0;
    ComandoEnviado.clear();
    RespostaComando.clear();
    const bool antes = Retentar;
    if (cmd == "R")
        Retentar = false;
    struct Volta
    {
        TVURiECFClass &d;
        bool v;
        ~Volta() { d.Retentar = v; }
    } volta{*this, antes};

    const QByteArray frame = PreparaComando(cmd);
    // A frame the operator asked to resend is sent again, not waited for.
    while (ComandoEnviado.isEmpty()) {
        if (Device())
            Device()->Limpar();
        if (EscreveComandoPorta(frame))
            ComandoEnviado = frame;
    }
    if (Device() && Device()->IsSerialPort() && Device()->Ativo()) {
        try {
            if (!Device()->Serial().cts())
                Device()->Serial().setRTS(false);
        } catch (const std::exception &) {
        }
    }
    fsPediuStatus = false;
    fsBlocosConfirmados = 0;
    AguardaRespostaECF();

    const QByteArray &r = RespostaComando;
    QByteArray result;
    char status = 'K';
    if (r.size() > 1) {
        fsACK = quint8(r.at(0));
        if (fsACK == quint8(EOT)) {
            result.clear();
        } else if (fsACK == quint8(ACKc)) {
            result = ExtraiResposta(r);
            status = result.size() < 6 ? char(2) : result.at(5);
        } else if (fsACK == quint8(BS)) {
            result = ExtraiResposta(r);
            if (Byte(r, 4) != cmd.at(0))
                status = char(1);
        }
    }
    if (status == 'K') {
        // The model's own rest between any two commands (300 ms on firmware 03, 100 ms on the
        // others), reads included; IntervaloAposComando only lengthens it after the others.
        PausaAposComando(cmd, Versao03() ? 300 : 100);
        return result;
    }
    const QString msg = QStringLiteral("Erro retornado pela Impressora: ") + ModeloStr() + QStringLiteral("\n\n")
                        + MensagemErro(status);
    if (status == 'P') {
        GravaLog(W(msg));
        DoOnErrorSemPapel();
        return result;
    }
    throw EVURiECFSemResposta(msg);
}

bool TVURiECFDataRegis::VerificaFimLeitura(QByteArray &Retorno, QDateTime &)
{
    if (Retorno.size() < 2 || Retorno.back() != CR)
        return false;
    if (Retorno.size() == 2) {
        const char a = Retorno.at(0);
        if (a == EOT)
            return true;
        if (a == BS)
            return false;
        if (a == ACKc) {
            // Accepted: the status is asked for once, not at every look at the buffer.
            if (!fsPediuStatus) {
                fsPediuStatus = true;
                PreparaComando("R");
                enviaDireto(PreparaComando("R"));
            }
            return false;
        }
        return true;
    }
    // Each block is acknowledged once, when its CR has come.
    const int blocos = int(Retorno.mid(2).count(CR));
    if (blocos > fsBlocosConfirmados) {
        fsBlocosConfirmados = blocos;
        if (Device()) {
            try {
                Device()->EnviaString(QByteArray(1, EOT));
            } catch (const std::exception &) {
            }
        }
    }
    return Retorno.endsWith(QByteArray() + SUB + CR);
}

bool TVURiECFDataRegis::VerificaFimImpressao(QDateTime &TempoLimite)
{
    if (!EmLinha(1)) {
        dorme(100);
        return false;
    }
    const bool pediu = fsPediuStatus;
    const int confirmados = fsBlocosConfirmados;
    fsPediuStatus = false;
    fsBlocosConfirmados = 0;
    enviaDireto(PreparaComando("R"));
    QByteArray buf;
    bool completo = false;
    for (int i = 0; i < 10 && !completo; ++i) {
        try {
            buf += Device()->LeString(100, 0, {});
        } catch (const std::exception &) {
        }
        completo = VerificaFimLeitura(buf, TempoLimite);
    }
    fsPediuStatus = pediu;
    fsBlocosConfirmados = confirmados;
    if (!completo)
        return false;
    const QByteArray d = ExtraiResposta(buf);
    return !d.isEmpty() && d.at(0) != 'X';
}

QByteArray TVURiECFDataRegis::envia(const QByteArray &cmd, int timeOutMin, bool imprime)
{
    if (imprime)
        AguardaImpressao = true;
    return timeOutMin > 0 ? EnviaComando(cmd, timeOutMin) : EnviaComando(cmd);
}

// ================================================================================================
// Activation and the local coupon file

void TVURiECFDataRegis::Ativar()
{
    if (Device() && !Device()->IsSerialPort())
        throw EVURiECFErro(QStringLiteral("Esse modelo de impressora requer\nPorta Serial:  (COM1, COM2, COM3, ...)"));
    if (Device())
        Device()->setHandShake(TVURiHandShake::hsDTR_DSR);
    Ativa(*this, [this] { TVURiECFClass::Ativar(); },
          [this] {
              fsNumVersao.clear();
              fsNumSerie.clear();
              fsNumECF.clear();
              fsACK = 0;
              fsCupomAberto = false;
              if (GetNumVersao().isEmpty())
                  throw EVURiECFNaoInicializado(QStringLiteral("Erro inicializando a impressora ") + ModeloStr());
              fsArqINI = NomeArqINI.trimmed().isEmpty()
                             ? Paths::programDir() + QStringLiteral("/VURiECFDataRegis")
                                   + GetNumECF().trimmed().rightJustified(3, QLatin1Char('0')) + QStringLiteral(".ini")
                             : NomeArqINI;
              leArqINI();
          });
}

void TVURiECFDataRegis::gravaArqINI()
{
    if (fsArqINI.isEmpty())
        return;
    if (fsNumSerie.isEmpty())
        GetNumSerie();
    IniFile ini(fsArqINI);
    ini.WriteString(QStringLiteral("ECF"), QStringLiteral("NumECF"), fsNumECF);
    ini.WriteString(QStringLiteral("ECF"), QStringLiteral("NumSerie"), fsNumSerie);
    ini.WriteFloat(QStringLiteral("Variaveis"), QStringLiteral("TotalPago"), fsTotalPago);
    ini.WriteFloat(QStringLiteral("Variaveis"), QStringLiteral("DescontoAcrescimo"), fsDescontoAcrescimo);
    ini.WriteFloat(QStringLiteral("Variaveis"), QStringLiteral("TotalAcumulado"), fsTotalAcumulado);
    ini.WriteFloat(QStringLiteral("Variaveis"), QStringLiteral("TotalCupom"), fsTotalCupom);
    ini.EraseSection(QStringLiteral("Pagamento"));
    if (fsRetido.ativo) {
        ini.WriteString(QStringLiteral("Pagamento"), QStringLiteral("Forma"), fsRetido.forma);
        ini.WriteFloat(QStringLiteral("Pagamento"), QStringLiteral("Valor"), fsRetido.valor);
        ini.WriteString(QStringLiteral("Pagamento"), QStringLiteral("Observacao"),
                        QString::fromLatin1(fsRetido.observacao));
        ini.WriteFloat(QStringLiteral("Pagamento"), QStringLiteral("DescontoAcrescimo"), fsRetido.descontoAcrescimo);
    }
    ini.EraseSection(QStringLiteral("Itens"));
    if (fsTotalPago != 0) {
        fsItensCupom.clear();
        return;
    }
    for (int i = 0; i < fsItensCupom.size(); ++i)
        ini.WriteString(QStringLiteral("Itens"), QString::number(i).rightJustified(3, QLatin1Char('0')), fsItensCupom.at(i));
}

void TVURiECFDataRegis::leArqINI()
{
    fsItensCupom.clear();
    fsTotalPago = fsDescontoAcrescimo = fsTotalAcumulado = fsTotalCupom = 0;
    fsRetido = {};
    const TVURiECFEstado e = GetEstado();
    if (!QFile::exists(fsArqINI)) {
        if (e == TVURiECFEstado::estVenda)
            fsTotalAcumulado = GetSubtotal();
        return;
    }
    if (fsNumECF.isEmpty())
        GetNumECF();
    if (fsNumSerie.isEmpty())
        GetNumSerie();
    IniFile ini(fsArqINI);
    if (ini.ReadString(QStringLiteral("ECF"), QStringLiteral("NumECF"), {}).trimmed() != fsNumECF.trimmed()
        || ini.ReadString(QStringLiteral("ECF"), QStringLiteral("NumSerie"), {}).trimmed() != fsNumSerie.trimmed())
        return;
    fsTotalPago = ini.ReadFloat(QStringLiteral("Variaveis"), QStringLiteral("TotalPago"), 0);
    fsDescontoAcrescimo = ini.ReadFloat(QStringLiteral("Variaveis"), QStringLiteral("DescontoAcrescimo"), 0);
    fsTotalAcumulado = ini.ReadFloat(QStringLiteral("Variaveis"), QStringLiteral("TotalAcumulado"), 0);
    if (e == TVURiECFEstado::estVenda || e == TVURiECFEstado::estPagamento)
        fsTotalCupom = ini.ReadFloat(QStringLiteral("Variaveis"), QStringLiteral("TotalCupom"), 0);
    // A held payment counts only while the printer still has the coupon open.
    if ((e == TVURiECFEstado::estVenda || e == TVURiECFEstado::estPagamento)
        && ini.ValueExists(QStringLiteral("Pagamento"), QStringLiteral("Forma"))) {
        fsRetido.ativo = true;
        fsRetido.forma = ini.ReadString(QStringLiteral("Pagamento"), QStringLiteral("Forma"), {});
        fsRetido.valor = ini.ReadFloat(QStringLiteral("Pagamento"), QStringLiteral("Valor"), 0);
        fsRetido.observacao = ini.ReadString(QStringLiteral("Pagamento"), QStringLiteral("Observacao"), {}).toLatin1();
        fsRetido.descontoAcrescimo = ini.ReadFloat(QStringLiteral("Pagamento"), QStringLiteral("DescontoAcrescimo"), 0);
    } else {
        ini.EraseSection(QStringLiteral("Pagamento"));
    }
    if (fsTotalAcumulado > 0) {
        const double sub = GetSubtotal();
        if (sub != fsTotalAcumulado)
            fsTotalAcumulado = sub;
    }
    // A payment the printer took while the driver lost its answer (the printer went silent
    // before the end of its printing): what is still due on the printer says how much was paid.
    double falta = 0;
    if (e == TVURiECFEstado::estPagamento && fsTotalCupom > 0 && devido(falta)) {
        const double pago = ArredondaECF::MeioAcima(fsTotalCupom - falta, 2);
        if (pago > fsTotalPago + 0.004) {
            fsTotalPago = pago;
            fsDescontoAcrescimo = 0; // it went with the first payment
            fsTotalAcumulado = 0;
            gravaArqINI();
        }
    }
    if (e == TVURiECFEstado::estVenda) {
        for (int i = 0;; ++i) {
            const QString k = QString::number(i).rightJustified(3, QLatin1Char('0'));
            if (!ini.ValueExists(QStringLiteral("Itens"), k))
                break;
            fsItensCupom << ini.ReadString(QStringLiteral("Itens"), k, {});
        }
    } else {
        ini.EraseSection(QStringLiteral("Itens"));
        ini.WriteFloat(QStringLiteral("Variaveis"), QStringLiteral("TotalAcumulado"), 0);
    }
}

void TVURiECFDataRegis::zeraCupom()
{
    fsItensCupom.clear();
    fsTotalPago = fsDescontoAcrescimo = fsTotalAcumulado = fsTotalCupom = 0;
    fsCupomAberto = false;
    fsRetido = {};
    gravaArqINI();
}

// ================================================================================================
// State and registers

QByteArray TVURiECFDataRegis::dadosR() { return envia("R"); }

TVURiECFEstado TVURiECFDataRegis::GetEstado()
{
    if (!Ativo())
        return fpEstado = TVURiECFEstado::estNaoInicializada;
    const QByteArray d = dadosR();
    if (d.isEmpty())
        return fpEstado;
    switch (d.at(0)) {
    case 'X': fpEstado = TVURiECFEstado::estBloqueada; break;
    case 'O': fpEstado = TVURiECFEstado::estRequerZ; break;
    case 'A': fpEstado = TVURiECFEstado::estRequerX; break;
    case 'F': fpEstado = TVURiECFEstado::estPagamento; break;
    // With its only payment held the coupon is, for the caller, in payment.
    case 'V': fpEstado = fsRetido.ativo ? TVURiECFEstado::estPagamento : TVURiECFEstado::estVenda; break;
    case 'R': fpEstado = TVURiECFEstado::estRelatorio; break;
    case 'L': fpEstado = fsCupomAberto ? TVURiECFEstado::estVenda : TVURiECFEstado::estLivre; break;
    case 'I': fpEstado = TVURiECFEstado::estNaoFiscal; break;
    default: fpEstado = TVURiECFEstado::estDesconhecido;
    }
    return fpEstado;
}

// A status shorter than the flag's position reads as the flag not set.
bool TVURiECFDataRegis::GetGavetaAberta()
{
    const QByteArray d = dadosR();
    return d.size() >= 4 && d.at(3) != 'N';
}

bool TVURiECFDataRegis::GetPoucoPapel() { return Byte(dadosR(), 1) == 'N'; }

bool TVURiECFDataRegis::GetHorarioVerao() { return Byte(envia("d"), FirmwareNovo() ? 14 : 8) == 'V'; }

QString TVURiECFDataRegis::GetNumVersao()
{
    if (!fsNumVersao.isEmpty())
        return fsNumVersao;
    SemRetentar sr(*this);
    QByteArray v;
    try {
        v = Copia(envia("PS"), 1, 5);
    } catch (const std::exception &) {
        v.clear();
    }
    if (v.trimmed().isEmpty()) {
        try {
            v = Copia(envia("l"), 39, 5);
        } catch (const std::exception &) {
            try {
                v = Copia(envia("PA"), 1, 5);
            } catch (const std::exception &) {
                v.clear();
            }
        }
    }
    fsNumVersao = QString::fromLatin1(v);
    return fsNumVersao;
}

QString TVURiECFDataRegis::GetNumECF()
{
    if (fsNumECF.isEmpty()) {
        if (Versao03())
            fsNumECF = QString::fromLatin1(Copia(envia("PS"), 7, 3));
        else if (Versao04())
            fsNumECF = QString::fromLatin1(Copia(envia("PA"), 7, 3));
        else
            fsNumECF = QString::fromLatin1(Copia(envia("l"), 15, 3));
    }
    return fsNumECF;
}

QString TVURiECFDataRegis::GetNumSerie()
{
    QByteArray s;
    if (Versao03())
        s = Copia(envia("PS"), 14, 6);
    else if (Versao04())
        s = Copia(envia("PA"), 14, 6);
    else
        s = Copia(envia("l"), 32, 7);
    fsNumSerie = QString::fromLatin1(s.trimmed());
    return fsNumSerie;
}

QString TVURiECFDataRegis::GetCNPJ()
{
    if (Versao03())
        return QString::fromLatin1(Copia(envia("PS"), 141, 20));
    if (Versao04())
        return QString::fromLatin1(Copia(envia("PA"), 141, 20));
    return QString::fromLatin1(Copia(envia("l"), 195, 20));
}

QString TVURiECFDataRegis::GetIE()
{
    if (Versao03())
        return QString::fromLatin1(Copia(envia("PS"), 161, 20));
    if (Versao04())
        return QString::fromLatin1(Copia(envia("PA"), 161, 20));
    return QString::fromLatin1(Copia(envia("l"), 214, 20));
}

namespace {
// The number the printer gives the coupon it opens with the next item: the last one + 1.
QString seguinte(const QByteArray &contador)
{
    bool ok = false;
    const qint64 n = contador.trimmed().toLongLong(&ok);
    return ok ? QString::number(n + 1).rightJustified(int(contador.size()), QLatin1Char('0'))
              : QString::fromLatin1(contador);
}
} // namespace

QString TVURiECFDataRegis::GetNumCupom()
{
    const QByteArray n = FirmwareNovo() ? Copia(envia("d"), 16, 6) : Copia(envia("d"), 15, 6);
    return fsCupomAberto ? seguinte(n) : QString::fromLatin1(n);
}

QString TVURiECFDataRegis::GetNumCRZ()
{
    return QString::fromLatin1(FirmwareNovo() ? Copia(envia("gSN"), 88, 6) : Copia(envia("o"), 4, 4));
}

QString TVURiECFDataRegis::GetNumCOOInicial()
{
    return QString::fromLatin1(FirmwareNovo() ? Copia(envia("gSN"), 94, 6) : Copia(envia("o"), 38, 6));
}

QString TVURiECFDataRegis::GetNumCRO()
{
    return Versao04() || Versao05ou06() ? QString::fromLatin1(Copia(envia("o"), 1, 3)) : QString();
}

QString TVURiECFDataRegis::GetNumCCF()
{
    if (!Versao04() && !Versao05ou06())
        return QString();
    const QByteArray n = Copia(envia("o"), 8, 6);
    return fsCupomAberto ? seguinte(n) : QString::fromLatin1(n);
}

double TVURiECFDataRegis::GetGrandeTotal()
{
    return FirmwareNovo() ? valor(Copia(envia("gSN"), 118, 16)) : valor(Copia(envia("d"), 21, 16));
}

double TVURiECFDataRegis::GetVendaBruta()
{
    return FirmwareNovo() ? valor(Copia(envia("gSN"), 150, 14)) : valor(Copia(envia("V"), 33, 16));
}

double TVURiECFDataRegis::GetTotalCancelamentos()
{
    if (FirmwareNovo())
        return valor(Copia(envia("gSN"), 164, 14));
    const QByteArray v = envia("V");
    return ArredondaECF::MeioAcima(valor(Copia(v, 49, 14)) + valor(Copia(v, 91, 14)), 2);
}

double TVURiECFDataRegis::GetTotalAcrescimos()
{
    if (FirmwareNovo())
        return valor(Copia(envia("gSN"), 178, 14));
    const QByteArray v = envia("V");
    return ArredondaECF::MeioAcima(valor(Copia(v, 63, 14)) + valor(Copia(v, 105, 14)), 2);
}

double TVURiECFDataRegis::GetTotalDescontos()
{
    if (FirmwareNovo())
        return valor(Copia(envia("gSN"), 192, 14));
    const QByteArray v = envia("V");
    return ArredondaECF::MeioAcima(valor(Copia(v, 77, 14)) + valor(Copia(v, 119, 14)), 2);
}

QString TVURiECFDataRegis::GetDadosReducaoZ()
{
    TVURiECFClass::GetDadosReducaoZ();
    // The table's F, I and N entries are the day's substitution, exempt and not-taxed totals,
    // which the Z already carries as those: no rates of 0 %.
    TVURiECFDadosRZ &rz = DadosReducaoZClass();
    for (const QString &i : {fsIndFF, fsIndII, fsIndNN})
        if (!i.isEmpty())
            rz.RetiraAliquota(i);
    rz.TotalICMS = -1;
    rz.CalculaValoresVirtuais();
    return rz.MontaDadosReducaoZ();
}

double TVURiECFDataRegis::totalIndice(const QString &indice)
{
    LerTotaisAliquota();
    if (indice.isEmpty())
        return 0;
    TVURiECFAliquota *a = AchaICMSIndice(indice);
    return a ? a->Total : 0;
}

bool TVURiECFDataRegis::devido(double &valorDevido)
{
    try {
        const QByteArray c = envia("C");
        if (Byte(c, 0) != 'S')
            return false;
        valorDevido = ArredondaECF::MeioAcima(valor(Copia(c, 2, 14)), 2);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

double TVURiECFDataRegis::GetSubtotal()
{
    double r = 0;
    try {
        const QByteArray c = envia("C");
        const double v = valor(Copia(c, 2, 14)) + fsDescontoAcrescimo;
        const char k = Byte(c, 0);
        if (k == 'S')
            r = fsTotalPago + v;
        else if (k == 'T')
            r = fsTotalPago - v;
    } catch (const std::exception &) {
        r = 0;
    }
    return ArredondaECF::MeioAcima(r, 2);
}

QDateTime TVURiECFDataRegis::GetDataHora()
{
    const QByteArray d = envia("d");
    QDate data = QDate::fromString(QString::fromLatin1(Copia(d, 1, 8)), QStringLiteral("dd/MM/yy"));
    if (data.isValid() && data.year() < 1950)
        data = data.addYears(100);
    return QDateTime(data, QTime(int(Inteiro(Copia(d, 10, 2))), int(Inteiro(Copia(d, 13, 2)))));
}

// ================================================================================================
// Tables

void TVURiECFDataRegis::CarregaAliquotas()
{
    TVURiECFClass::CarregaAliquotas();
    fsIndFF.clear();
    fsIndII.clear();
    fsIndNN.clear();
    auto adiciona = [this](TVURiECFAliquota *a, char tipo) {
        tipo = char(std::toupper(uchar(tipo)));
        if (tipo == 'F')
            fsIndFF = a->Indice;
        else if (tipo == 'I')
            fsIndII = a->Indice;
        else if (tipo == 'N')
            fsIndNN = a->Indice;
        else if (tipo == 'S')
            a->setTipo(QLatin1Char('S'));
        fpAliquotas->Add(a);
    };
    try {
        if (FirmwareNovo()) {
            const QByteArray q = envia("Q");
            const int n = int(Inteiro(Copia(q, 1, 2)));
            for (int i = 0; i < n; ++i) {
                const QByteArray e = Copia(q, 3 + 5 * i, 5);
                auto *a = new TVURiECFAliquota();
                a->Indice = QString::fromLatin1(Zeros(i, 2));
                a->Aliquota = valor(e.mid(1, 4));
                adiciona(a, Byte(e, 0));
            }
        } else {
            QByteArray p = envia("p");
            p.chop(14);
            int cont = 0;
            qsizetype i = 0;
            while (i < p.size()) {
                qsizetype j = i + 1;
                while (j < p.size() && !std::isalpha(uchar(p.at(j))))
                    ++j;
                const QByteArray e = p.mid(i, j - i).leftJustified(33, '0');
                auto *a = new TVURiECFAliquota();
                a->Indice = QString::fromLatin1(Zeros(cont++, 2));
                a->Aliquota = valor(e.mid(1, 4));
                a->Total = valor(e.mid(5, 14));
                adiciona(a, e.at(0));
                i = j;
            }
        }
    } catch (...) {
        fpAliquotas.reset();
        throw;
    }
}

void TVURiECFDataRegis::LerTotaisAliquota()
{
    CarregaAliquotas();
    if (!FirmwareNovo())
        return;
    QByteArray g = envia("gSN").mid(229);
    for (int k = 0; k < fpAliquotas->Count(); ++k) {
        fpAliquotas->GetObject(k)->Total = valor(Copia(g, 6, 14));
        g = g.mid(33);
    }
}

void TVURiECFDataRegis::ProgramaAliquota(double Aliquota, QChar Tipo, const QString &)
{
    envia("Z01" + QByteArray(1, Tipo.toUpper().toLatin1()) + Numero(Aliquota, 2, 4), 20);
    CarregaAliquotas();
}

TVURiECFAliquota *TVURiECFDataRegis::AchaICMSAliquota(QString &AliquotaICMS)
{
    const QChar c0 = AliquotaICMS.isEmpty() ? QChar() : AliquotaICMS.at(0).toUpper();
    TVURiECFAliquota *achada = nullptr;
    if (c0 == QLatin1Char('F') || c0 == QLatin1Char('I') || c0 == QLatin1Char('N')) {
        Aliquotas();
        const QString &ind = c0 == QLatin1Char('F') ? fsIndFF : c0 == QLatin1Char('I') ? fsIndII : fsIndNN;
        if (!ind.isEmpty())
            achada = AchaICMSIndice(ind);
    } else if (c0 == QLatin1Char('S') || c0 == QLatin1Char('T')) {
        AliquotaICMS = QLatin1Char('T') + AliquotaICMS.mid(1, 2).rightJustified(2, QLatin1Char('0'));
    }
    if (achada) {
        AliquotaICMS = achada->Indice;
        return achada;
    }
    return TVURiECFClass::AchaICMSAliquota(AliquotaICMS);
}

void TVURiECFDataRegis::CarregaFormasPagamento()
{
    TVURiECFClass::CarregaFormasPagamento();
    try {
        if (FirmwareNovo()) {
            QByteArray f = envia("f");
            f.replace("\n", "");
            for (int i = 1; i <= 32; ++i) {
                const QByteArray slot = Copia(f, 30 * i - 29, 30).trimmed();
                if (slot.isEmpty())
                    continue;
                auto *p = new TVURiECFFormaPagamento();
                p->Indice = QString::fromLatin1(Zeros(i - 1, 2));
                p->Descricao = CodePage::fromWindows1252(Copia(slot, 3, 14)).trimmed();
                p->Total = valor(Copia(slot, 18, 14));
                p->PermiteVinculado = true;
                fpFormasPagamento->Add(p);
            }
        } else {
            QByteArray l = envia("L");
            l.replace("\n", "");
            int cont = 0;
            for (qsizetype i = 0; i + 1 <= l.size(); i += 29) {
                const QByteArray e = l.mid(i, 29);
                auto *p = new TVURiECFFormaPagamento();
                p->Indice = QString::fromLatin1(Zeros(cont++, 2));
                p->Descricao = CodePage::fromWindows1252(e.left(14)).trimmed();
                p->PermiteVinculado = Byte(e, 14) == 'T';
                p->Total = valor(e.mid(15, 14));
                fpFormasPagamento->Add(p);
            }
        }
    } catch (...) {
        fpFormasPagamento.reset();
        throw;
    }
}

void TVURiECFDataRegis::ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &)
{
    if (AchaFPGDescricao(CodePage::fromWindows1252(Descricao).trimmed(), true, true, false))
        throw EVURiECFErro(QStringLiteral("Forma de Pagamento já cadastrada"));
    Descricao = Direita(Descricao.trimmed(), 14);
    if (FirmwareNovo())
        envia("t01" + Descricao + "/");
    else
        envia("t01" + QByteArray(PermiteVinculado ? "T" : "N") + Descricao + "01");
    auto *p = new TVURiECFFormaPagamento();
    p->Indice = QString::fromLatin1(Zeros(FormasPagamento()->Count(), 2));
    p->Descricao = CodePage::fromWindows1252(Descricao).trimmed();
    p->PermiteVinculado = PermiteVinculado;
    FormasPagamento()->Add(p);
}

void TVURiECFDataRegis::CarregaComprovantesNaoFiscais()
{
    TVURiECFClass::CarregaComprovantesNaoFiscais();
    if (FirmwareNovo())
        return;
    try {
        const QByteArray q = envia("q", 5);
        int cont = 1;
        for (qsizetype i = 0; i < q.size(); i += 24) {
            auto *c = new TVURiECFComprovanteNaoFiscal();
            c->Indice = QString::fromLatin1(Zeros(cont++, 2));
            c->Descricao = CodePage::fromWindows1252(q.mid(i, 20)).trimmed();
            fpComprovantesNaoFiscais->Add(c);
        }
        const QByteArray w = envia("W", 5);
        cont = 90;
        for (qsizetype i = 0; i < w.size(); i += 30) {
            auto *c = new TVURiECFComprovanteNaoFiscal();
            c->Indice = QString::number(cont++);
            c->Descricao = CodePage::fromWindows1252(w.mid(i, 12)).trimmed();
            c->Total = valor(w.mid(i + 12, 14));
            fpComprovantesNaoFiscais->Add(c);
        }
    } catch (...) {
        fpComprovantesNaoFiscais.reset();
        throw;
    }
}

void TVURiECFDataRegis::ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &, const QString &)
{
    Descricao = Direita(Descricao, 20);
    envia("e01" + Descricao + "01");
    CarregaComprovantesNaoFiscais();
}

void TVURiECFDataRegis::CarregaUnidadesMedida()
{
    TVURiECFClass::CarregaUnidadesMedida();
    if (!Versao05ou06())
        return;
    try {
        const QByteArray m = envia("m", 5);
        for (qsizetype i = 0; i + 4 <= m.size(); i += 4) {
            bool ok = false;
            const int n = m.mid(i, 2).toInt(&ok);
            if (!ok)
                throw EVURiECFErro(QStringLiteral("'%1' não é um número válido").arg(QString::fromLatin1(m.mid(i, 2))));
            auto *u = new TVURiECFUnidadeMedida();
            u->Indice = QString::fromLatin1(Zeros(n, 2));
            u->Descricao = QString::fromLatin1(m.mid(i + 2, 2)).trimmed();
            fpUnidadesMedida->Add(u);
        }
    } catch (...) {
        fpUnidadesMedida.reset();
        throw;
    }
}

void TVURiECFDataRegis::ProgramaUnidadeMedida(QByteArray &Descricao)
{
    if (!Versao05ou06())
        return;
    Descricao = Direita(Descricao, 2);
    if (!AchaUMDDescricao(QString::fromLatin1(Descricao))) {
        envia("s01" + Descricao);
        CarregaUnidadesMedida();
    }
}

// ================================================================================================
// Readings and cheques

void TVURiECFDataRegis::LeituraX()
{
    if (FirmwareNovo())
        envia("GNS", 75, true);
    else
        envia("G", 33, true);
    zeraCupom();
}

void TVURiECFDataRegis::LeituraXSerial(QStringList &Linhas)
{
    Linhas.clear();
    QByteArray r = envia("GSN", 15);
    r.replace("\r\n", "\n");
    Linhas = CodePage::fromWindows1252(r).split(QLatin1Char('\n'));
}

void TVURiECFDataRegis::ReducaoZ(const QDateTime &)
{
    if (FirmwareNovo())
        envia("HN", 145, true);
    else
        envia("H", 35, true);
    zeraCupom();
}

void TVURiECFDataRegis::LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal, bool)
{
    if (FirmwareNovo())
        throw EVURiECFErro(QStringLiteral("Essa Impressora Fiscal não possui este recurso"));
    envia("IN" + ddmmaa(DataInicial) + ddmmaa(DataFinal), diasEntre(DataInicial, DataFinal) + 20, true);
}

void TVURiECFDataRegis::LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool)
{
    envia("iN" + Zeros(ReducaoInicial, 4) + Zeros(ReducaoFinal, 4), (ReducaoFinal - ReducaoInicial) / 2 + 10);
}

void TVURiECFDataRegis::LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                                       QStringList &Linhas, bool)
{
    if (FirmwareNovo())
        throw EVURiECFErro(QStringLiteral("Essa Impressora Fiscal não possui este recurso"));
    Linhas.clear();
    QByteArray r = envia("IS" + ddmmaa(DataInicial) + ddmmaa(DataFinal), diasEntre(DataInicial, DataFinal) / 2 + 10);
    r.replace("\r\n", "\n");
    Linhas = CodePage::fromWindows1252(r).split(QLatin1Char('\n'));
}

void TVURiECFDataRegis::LeituraMemoriaFiscalSerialReducao(int, int, QStringList &, bool)
{
    throw EVURiECFErro(QStringLiteral("Impressora fiscal não possui este recurso"));
}

const QStringList &TVURiECFDataRegis::ModelosChequePadrao()
{
    static const QStringList l = [] {
        static const char *const codigos[] = {
            "001", "003", "004", "006", "008", "022", "027", "028", "029", "031", "033", "034", "037", "038", "039",
            "041", "048", "070", "104", "106", "150", "151", "152", "153", "168", "207", "215", "219", "220", "230",
            "231", "237", "244", "254", "275", "282", "291", "294", "302", "320", "334", "341", "344", "346", "347",
            "353", "366", "369", "370", "372", "376", "388", "389", "392", "394", "399", "409", "415", "420", "422",
            "424", "434", "453", "466", "472", "473", "477", "479", "480", "487", "493", "494", "495", "498", "602",
            "605", "606", "611", "642", "748", "999", "756", "356"};
        static_assert(sizeof(codigos) / sizeof(codigos[0]) == 83);
        const QMap<QByteArray, QByteArray> proprios{{"001", "02750412070010001325"},
                                                   {"104", "01750410060009001537"},
                                                   {"237", "03720600090012001534"},
                                                   {"341", "02800512070010001334"},
                                                   {"415", "02730502080211021323"}};
        QStringList r;
        for (const char *c : codigos) {
            const QByteArray k(c);
            const QByteArray layout = proprios.value(k, "02750412070010001325");
            r << QString::fromLatin1(k + QByteArray("BANCO " + k).leftJustified(24, ' ') + layout);
        }
        return r;
    }();
    return l;
}

void TVURiECFDataRegis::carregaModelosCheque()
{
    if (!fsArqPrgBcoTXT.isEmpty() && !QFile::exists(fsArqPrgBcoTXT)) {
        fsModelosCheque = ModelosChequePadrao();
        throw EVURiECFErro(QStringLiteral("Arquivo ") + fsArqPrgBcoTXT
                           + QStringLiteral(" não encontrado. Valores padrões serão utilizados."));
    }
    const QString arq = fsArqPrgBcoTXT.isEmpty() ? Paths::programDir() + QStringLiteral("/prgbco.txt") : fsArqPrgBcoTXT;
    fsModelosCheque.clear();
    QFile f(arq);
    if (f.open(QIODevice::ReadOnly)) {
        for (QByteArray l : f.readAll().split('\n')) {
            l.replace("\r", "");
            if (!l.isEmpty())
                fsModelosCheque << CodePage::fromWindows1252(l);
        }
    } else {
        fsModelosCheque = ModelosChequePadrao();
    }
}

const QStringList &TVURiECFDataRegis::ModelosCheque()
{
    if (fsModelosCheque.isEmpty())
        carregaModelosCheque();
    return fsModelosCheque;
}

void TVURiECFDataRegis::setArqPrgBcoTXT(const QString &arquivo)
{
    fsArqPrgBcoTXT = arquivo;
    carregaModelosCheque();
}

QByteArray TVURiECFDataRegis::AchaModeloBanco(const QString &Banco)
{
    const QString cod = Banco.trimmed().rightJustified(3, QLatin1Char('0')).left(3);
    for (const QString &l : ModelosCheque())
        if (l.left(3) == cod)
            return l.mid(27, 20).toLatin1();
    return {};
}

void TVURiECFDataRegis::ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido,
                                      const QString &Cidade, const QDateTime &Data, const QString &)
{
    const QByteArray modelo = AchaModeloBanco(Banco);
    if (modelo.isEmpty())
        throw EVURiECFErro(QStringLiteral("Modelo de cheque do Banco: ") + Banco + QStringLiteral(" não encontrado"));
    envia("UA" + modelo + Numero(Valor, 2, 14) + Direita(W(Favorecido), 50) + Direita(W(Cidade), 20) + ddmmaa(Data), 30,
          true);
}

void TVURiECFDataRegis::CancelaImpressaoCheque()
{
    throw EVURiECFErro(QStringLiteral("Impressora ") + ModeloStr()
                       + QStringLiteral(" não possui comando para cancelar a impressão de cheques. \r\nPor favor "
                                        "desligue e ligue a impressora ou insira um documento."));
}

// ================================================================================================
// Coupon

void TVURiECFDataRegis::AbreCupom()
{
    fsCupomAberto = false;
    if (GetEstado() == TVURiECFEstado::estLivre) {
        // A payment held for a coupon the printer no longer has is void.
        fsRetido = {};
        FechaCupom({}, 0);
        fsCupomAberto = true;
    }
}

void TVURiECFDataRegis::VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF,
                                  double Qtd, double ValorUnitario, double ValorDescontoAcrescimo,
                                  const QString &Unidade, const QString &TipoDescontoAcrescimo,
                                  const QString &DescontoAcrescimo, int)
{
    if (ArredondaECF::ParEven(Qtd, 3) > 999.999)
        throw EVURiECFCMDInvalido(QStringLiteral("Quantidade deve ser inferior a 1000."));
    QByteArray codigo = W(Codigo);
    if (codigo.trimmed().size() < 6)
        codigo = codigo.trimmed().rightJustified(6, '0');
    QByteArray desc = codigo + ' ' + Zeros(fsItensCupom.size() + 1, 3) + ' ' + W(Descricao).trimmed();
    desc = Direita(desc, DescricaoGrande && desc.size() > 36 ? 76 : 36);
    const QByteArray qtd = Numero(Qtd, 3, 6);
    QByteArray desconto;
    if (TipoDescontoAcrescimo == QLatin1String("%")) {
        desconto = Numero(ValorDescontoAcrescimo, 2, 4);
    } else if (ValorDescontoAcrescimo == 0) {
        desconto = "0000";
    } else {
        // The printer takes a percentage with two decimals: an amount it cannot express exactly is
        // refused rather than changed.
        const double total = ArredondaECF::ParEven(ValorUnitario * Qtd, 2);
        if (total <= 0)
            throw EVURiECFCMDInvalido(QStringLiteral("Desconto em valor não é possível num item de total zero."));
        const double pct = ArredondaECF::ParEven(ValorDescontoAcrescimo / total * 100.0, 2);
        if (pct >= 100)
            throw EVURiECFCMDInvalido(QStringLiteral("Desconto deve ser inferior ao total do item."));
        if (ArredondaECF::MeioAcima(total * pct / 100.0, 2) != ArredondaECF::MeioAcima(ValorDescontoAcrescimo, 2))
            throw EVURiECFCMDInvalido(QStringLiteral("ECF %1 aceita desconto no item só em percentual: R$ %2 não é um "
                                                     "percentual exato de R$ %3.")
                                          .arg(ModeloStr(),
                                               QString::fromLatin1(Decimal(ValorDescontoAcrescimo, 2, ',')),
                                               QString::fromLatin1(Decimal(total, 2, ','))));
        desconto = Numero(pct, 2, 4);
    }
    const bool acrescimo = DescontoAcrescimo == QLatin1String("A");
    const bool tresCasas = ArredondaECF::ParEven(ValorUnitario, 2) != ValorUnitario;
    QByteArray preco, marca;
    char letra;
    if (tresCasas) {
        preco = Numero(ValorUnitario, 3, 9);
        marca = "A";
        letra = acrescimo ? 'w' : 'a';
    } else {
        preco = Numero(ValorUnitario, 2, 9);
        letra = acrescimo ? 'v' : 'A';
    }
    QByteArray registro = desc + AliquotaECF.toLatin1() + qtd + preco + desconto;
    QByteArray cmd = letra + registro + marca;
    if (Versao05ou06()) {
        TVURiECFUnidadeMedida *u = AchaUMDDescricao(Unidade);
        if (!u)
            u = AchaUMDDescricao(QStringLiteral("UN"));
        if (!u)
            throw EVURiECFErro(QStringLiteral("Unidade de Medida não cadastrada"));
        cmd += u->Indice.toLatin1();
        registro += u->Indice.toLatin1();
    }
    const bool primeiro = fsItensCupom.isEmpty();
    if (primeiro)
        envia(cmd, 10, true);
    else
        envia(cmd);
    fsDescontoAcrescimo = 0;
    fsTotalPago = 0;
    fsTotalCupom = 0;
    fsCupomAberto = false;
    fsItensCupom << QString::fromLatin1(registro);
    const double bruto = Qtd * ValorUnitario;
    fsTotalAcumulado = ArredondaECF::MeioAcima(
        fsTotalAcumulado + (tresCasas ? ArredondaECF::ABNT(bruto, 2) : ArredondaECF::Trunca(bruto, 2)), 2);
    if (primeiro) {
        gravaArqINI();
    } else if (!fsArqINI.isEmpty()) {
        IniFile ini(fsArqINI);
        ini.WriteFloat(QStringLiteral("Variaveis"), QStringLiteral("TotalAcumulado"), fsTotalAcumulado);
        ini.WriteString(QStringLiteral("Itens"), QString::number(fsItensCupom.size() - 1).rightJustified(3, QLatin1Char('0')),
                        fsItensCupom.last());
    }
}

void TVURiECFDataRegis::CancelaItemVendido(int NumItem)
{
    if (NumItem < 1 || NumItem > fsItensCupom.size())
        throw EVURiECFErro(QStringLiteral("Item (") + QString::fromLatin1(Zeros(NumItem, 3)) + QStringLiteral(") não encontrado"));
    envia("b" + fsItensCupom.at(NumItem - 1).toLatin1());
    fsTotalAcumulado = GetSubtotal();
}

void TVURiECFDataRegis::programaMensagemRodape(const QByteArray &texto)
{
    if (texto.trimmed().isEmpty())
        return;
    const QList<QByteArray> linhas = quebra(texto, Colunas()).mid(0, 6);
    QByteArray cmd = "S";
    for (int i = 0; i < 6; ++i)
        cmd += i < linhas.size() ? "S" + Direita(linhas.at(i), Colunas()) : "N" + QByteArray(Colunas(), ' ');
    envia(cmd);
}

void TVURiECFDataRegis::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &MensagemRodape)
{
    if (fsTotalPago != 0 || fsRetido.ativo)
        throw EVURiECFErro(QStringLiteral("SubTotalizaCupom já efetuado"));
    programaMensagemRodape(MensagemRodape);
    fsDescontoAcrescimo = DescontoAcrescimo;
    fsTotalPago = 0;
    gravaArqINI();
}

void TVURiECFDataRegis::pagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                  bool comDesconto, bool grava)
{
    const QByteArray obs = FirmwareNovo() ? Direita(Observacao, 18) : QByteArray();
    if (comDesconto && fsDescontoAcrescimo != 0) {
        const double d = ArredondaECF::MeioAcima(ArredondaECF::MeioAcima(std::fabs(fsDescontoAcrescimo), 4), 2);
        envia("c" + CodFormaPagto.toLatin1() + obs + Numero(Valor, 2, 14) + Numero(d, 2, 14)
                  + (fsDescontoAcrescimo > 0 ? "A" : "D"),
              15, true);
    } else {
        envia("D" + CodFormaPagto.toLatin1() + obs + Numero(Valor, 2, 14), 15, true);
    }
    fsTotalAcumulado = 0;
    // What the customer handed over; the subtotal discount lowers what is due, not what was paid.
    fsTotalPago = ArredondaECF::MeioAcima(fsTotalPago + Valor, 2);
    fsDescontoAcrescimo = 0;
    if (grava)
        gravaArqINI();
}

void TVURiECFDataRegis::enviaRetido()
{
    if (!fsRetido.ativo)
        return;
    // A refusal leaves it held: the closing is retried with it.
    fsDescontoAcrescimo = fsRetido.descontoAcrescimo;
    pagamento(fsRetido.forma, fsRetido.valor, fsRetido.observacao, true, false);
    fsRetido = {};
    gravaArqINI();
}

void TVURiECFDataRegis::EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao, bool,
                                        int)
{
    // One held that did not complete the coupon after all goes first.
    enviaRetido();
    // What is still due, with the subtotal discount that goes with the first payment.
    // Firmware 03 and 04 close the coupon on the payment that covers it, before the PAF footer
    // the closing brings: that payment waits for the closing. The others take it at once.
    const bool primeiro = fsTotalPago == 0 && fsTotalCupom == 0;
    const double subtotal = FirmwareNovo() || primeiro ? GetSubtotal() : 0;
    if (primeiro) {
        // In the file before the payment leaves: a restart may find it taken and unanswered.
        fsTotalCupom = subtotal;
        gravaArqINI();
    }
    const double falta = FirmwareNovo() ? ArredondaECF::MeioAcima(subtotal - fsTotalPago, 2) : 0;
    if (FirmwareNovo() && ArredondaECF::MeioAcima(Valor, 2) >= falta) {
        fsRetido = {true, CodFormaPagto, Valor, Observacao, fsDescontoAcrescimo};
        fsTotalAcumulado = 0;
        gravaArqINI();
        return;
    }
    pagamento(CodFormaPagto, Valor, Observacao, true, true);
}

void TVURiECFDataRegis::FechaCupom(const QByteArray &Observacao, int)
{
    if (fsRetido.ativo) {
        programaMensagemRodape(Observacao);
        enviaRetido();
    }
    fsCupomAberto = false;
    fsItensCupom.clear();
    fsTotalPago = 0;
    fsDescontoAcrescimo = 0;
    fsTotalCupom = 0;
    gravaArqINI();
}

void TVURiECFDataRegis::CancelaCupom(int)
{
    // Opened here and no item sold: the printer has no coupon to cancel.
    if (fsCupomAberto) {
        zeraCupom();
        return;
    }
    // A held payment never reached the printer.
    fsRetido = {};
    const TVURiECFEstado e = GetEstado();
    if (e == TVURiECFEstado::estVenda) {
        const double sub = GetSubtotal();
        fsTotalPago = 0;
        SubtotalizaCupom(0, {});
        pagamento(QStringLiteral("00"), sub, {}, true, true);
    } else if (e == TVURiECFEstado::estPagamento) {
        pagamento(QStringLiteral("00"), GetSubtotal(), {}, true, true);
    }
    // Also after a coupon of subtotal 0: paying 0 closed it, and only "F" cancels it.
    envia("F", 20, true);
    zeraCupom();
}

// ================================================================================================
// Non-fiscal, reports and linked vouchers

void TVURiECFDataRegis::AbreNaoFiscal(const QString &, const QString &, const QString &)
{
    fsTotalPago = 0;
    fsDescontoAcrescimo = 0;
}

void TVURiECFDataRegis::RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs)
{
    QByteArray t = Obs.trimmed();
    if (t.isEmpty())
        t = QByteArray(36, '_');
    else
        t = Direita(t, t.size() > 36 ? 76 : 36);
    bool ok = false;
    const int cod = CodCNF.trimmed().toInt(&ok);
    if (!ok)
        throw EVURiECFErro(QStringLiteral("'%1' não é um número válido").arg(CodCNF));
    if (cod < 90 || cod > 99)
        throw EVURiECFErro(QStringLiteral("CodCnf fora da faixa permitida de 90 a 99"));
    envia("A" + t + CodCNF.toLatin1() + "001000" + Numero(Valor, 2, 9) + "000000", 0, true);
}

void TVURiECFDataRegis::SubtotalizaNaoFiscal(double, const QByteArray &MensagemRodape)
{
    programaMensagemRodape(MensagemRodape);
    if (fsTotalPago != 0)
        throw EVURiECFErro(QStringLiteral("SubTotalizaCupom já efetuado"));
    fsTotalPago = 0;
}

void TVURiECFDataRegis::EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor,
                                                 const QByteArray &Observacao, bool)
{
    pagamento(CodFormaPagto, Valor, Observacao, false, false);
}

void TVURiECFDataRegis::FechaNaoFiscal(const QByteArray &Observacao, int) { programaMensagemRodape(Observacao); }

void TVURiECFDataRegis::CancelaNaoFiscal()
{
    throw EVURiECFErro(QStringLiteral("Impressora Dataregis não possui esse recurso"));
}

void TVURiECFDataRegis::NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto,
                                          const QByteArray &Obs, int)
{
    AbreNaoFiscal({}, {}, {});
    RegistraItemNaoFiscal(CodCNF, Valor, Obs);
    SubtotalizaNaoFiscal(0, {});
    EfetuaPagamentoNaoFiscal(CodFormaPagto, Valor, {}, false);
    FechaNaoFiscal({}, 0);
}

void TVURiECFDataRegis::AbreRelatorioGerencial(int)
{
    if (FirmwareNovo())
        envia("j" + QByteArray(Colunas(), ' '), 75, true);
    else
        envia("j00" + QByteArray(Colunas(), ' '), 15, true);
}

void TVURiECFDataRegis::LinhaRelatorioGerencial(const QByteArray &Linha, int)
{
    ImprimeLinhaALinha(Linha, FirmwareNovo() ? "j" : "j00");
}

void TVURiECFDataRegis::AbreCupomVinculado(const QString &, const QString &CodFormaPagto,
                                           const QString &CodComprovanteNaoFiscal, double)
{
    if (!AchaFPGIndice(CodFormaPagto))
        throw EVURiECFErro(QStringLiteral("Forma de Pagamento: ") + CodFormaPagto + QStringLiteral(" não foi cadastrada."));
    if (FirmwareNovo()) {
        envia("J" + CodFormaPagto.toLatin1() + QByteArray(38, ' '), 15, true);
    } else {
        const QByteArray cnf = CodComprovanteNaoFiscal.trimmed().isEmpty() ? QByteArray("00") : CodComprovanteNaoFiscal.toLatin1();
        envia("J" + cnf + QByteArray(40, ' '), 15, true);
    }
}

void TVURiECFDataRegis::LinhaCupomVinculado(const QByteArray &Linha)
{
    ImprimeLinhaALinha(Linha, FirmwareNovo() ? "J" : "J00");
}

void TVURiECFDataRegis::FechaRelatorio()
{
    if (GetEstado() != TVURiECFEstado::estRelatorio)
        return;
    try {
        envia("k", 15, true);
    } catch (const EVURiECFErro &) {
        envia("K", 15, true);
    }
}

void TVURiECFDataRegis::AbreGaveta() { envia("N"); }

void TVURiECFDataRegis::MudaHorarioVerao()
{
    const QTime agora = GetDataHora().time();
    if (GetHorarioVerao()) {
        if (agora < QTime(23, 0))
            throw EVURiECFErro(QStringLiteral("Não é possível retornar do horário de verão.\rAguarde ate as 00:00 para "
                                              "poder alterar."));
        envia("TD", 10, true);
    } else {
        if (agora > QTime(0, 0) && agora < QTime(1, 0))
            throw EVURiECFErro(QStringLiteral("Não é possível mudar para o horário de verão.\rAguarde ate a hora 01:00 "
                                              "para poder alterar"));
        envia("TA", 10, true);
    }
}

void TVURiECFDataRegis::MudaHorarioVerao(bool EHorarioVerao)
{
    if (EHorarioVerao != GetHorarioVerao())
        MudaHorarioVerao();
}

void TVURiECFDataRegis::SetOperador(qint64 Codigo)
{
    if (FirmwareNovo()) {
        if (Codigo < 0 || Codigo > 999999)
            throw EVURiECFErro(QStringLiteral("Valor Inválido para o Operador"));
        envia("O" + Zeros(Codigo, 6));
    } else {
        if (Codigo < 0)
            throw EVURiECFErro(QStringLiteral("Valor Inválido para o Operador"));
        envia("O" + Zeros(Codigo, 10));
    }
}

qint64 TVURiECFDataRegis::GetOperador()
{
    const QByteArray t = FirmwareNovo() ? Copia(envia("gSN"), 8, 6) : Copia(envia("l"), 22, 10);
    bool ok = false;
    const qint64 v = t.trimmed().toLongLong(&ok);
    if (!ok)
        throw EVURiECFErro(QStringLiteral("'%1' não é um número válido").arg(QString::fromLatin1(t)));
    return v;
}

void TVURiECFDataRegis::IdentificaOperador(const QString &Nome)
{
    const QByteArray d = SoDigitos(Nome.toLatin1());
    if (!d.isEmpty())
        SetOperador(d.left(18).toLongLong());
}

void RegistrarDriverDataRegis()
{
    TVURiECF::RegistrarDriver(TVURiECFModelo::ecfDataRegis,
                              [](TVURiECF &c) { return std::make_unique<TVURiECFDataRegis>(&c); });
}
