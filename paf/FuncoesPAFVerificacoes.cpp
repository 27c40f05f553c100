// The checks that the fiscal printer is the one this installation last worked with, and the
// readers of its counters and of its last Z reduction.
#include "paf/FuncoesPAFECF.h"

#include "data/DataSet.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "ecf/VURiECF.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace {

// Amounts compared in whole cents: doubles that print alike compare alike.
qint64 centavos(double v)
{
    return qint64(std::llround(v * 100.0));
}

QDateTime soHora(const QTime &t)
{
    return QDateTime(QDate(1899, 12, 30), QTime(t.hour(), t.minute(), t.second()));
}

int inteiroZ(const QString &texto, const char *chave)
{
    bool ok = false;
    const int v = texto.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("Dados da última redução Z do ECF inválidos: %1 = \"%2\"")
                                .arg(QLatin1String(chave), texto));
    return v;
}

} // namespace

std::function<std::function<void()>(const QString &Texto)> &TFuncoesPAF::PainelEspera()
{
    static std::function<std::function<void()>(const QString &)> f;
    return f;
}

bool TFuncoesPAF::VerificaImpressoraLigada()
{
    try {
        TVURiECF &e = ecf();
        if (e.Modelo() == TVURiECFModelo::ecfNenhum && gModeloECF != 0)
            configuraECF();
        e.Desativar();
        e.Ativar();
        const bool ativo = e.Ativo();
        if (!ativo)
            sControleECFAtivo = 1;
        return ativo;
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &) {
        return false;
    }
}

bool TFuncoesPAF::VerificacoesPAFECF(QString &Mensagem)
{
    if (!QFileInfo::exists(ArquivoINI())) {
        Mensagem = QStringLiteral("Arquivo de configuração não encontrado. Verifique!");
        return false;
    }
    LeArquivoINI();

    // The printer's data of this moment, not whatever an earlier step of the run left.
    try {
        CapturaDadosECF();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        Mensagem = QStringLiteral("Não foi possível ler os dados do ECF: ") + QString::fromUtf8(e.what());
        return false;
    }

    bool resultado = true;
    if (gSerial.trimmed() != gDadosECF.Serial.trimmed()) {
        Mensagem = QStringLiteral("Serial do ECF não confere. Verifique!");
        resultado = false;
    } else {
        double gtArquivo = 0;
        const bool gtLido = TryStrToFloat(gGT.trimmed(), gtArquivo);
        if (gtLido && std::llabs(centavos(gtArquivo) - centavos(gDadosECF.GT)) <= 1) {
            const QDateTime agora = QDateTime::currentDateTime();
            if (agora.date() != gDadosECF.Data.date()) {
                Mensagem = QStringLiteral("A Data ECF não confere. Verifique!");
            } else {
                const QTime hEcf = gDadosECF.Hora.time();
                const int diferenca = std::abs(hEcf.secsTo(agora.time()));
                if (diferenca > 15 * 60)
                    Mensagem = QStringLiteral("A hora do ECF não confere. Verifique!");
            }
        } else {
            int crzBanco = 0, croBanco = 0, crzECF = 0, croECF = 0;
            double vbBanco = 0, vbECF = 0;
            std::function<void()> fecha;
            if (PainelEspera())
                fecha = PainelEspera()(QStringLiteral("Aguarde... GT Invalido. Conferindo dados do sistema!"));
            try {
                const QString serie = ecf().NumSerie();
                CapturaDadosUltimaZBanco(crzBanco, croBanco, vbBanco, serie);
                CapturaDadosUltimaZECF(crzECF, croECF, vbECF);
            } catch (const EConvertError &e) {
                if (fecha)
                    fecha();
                Mensagem = e.Message();
                return false;
            } catch (...) {
                if (fecha)
                    fecha();
                throw;
            }
            if (fecha)
                fecha();
            if (croECF >= croBanco && crzECF == crzBanco && centavos(vbECF) == centavos(vbBanco)) {
                AtualizaINI(false);
            } else {
                Mensagem = QStringLiteral("O GT, CRO, CRZ ou Venda bruta não confere. Verifique!");
                resultado = false;
            }
        }
    }

    if (gPosto && resultado) {
        if (!gCdsMapaBicos || !gCdsMapaBicos->Active() || gCdsMapaBicos->IsEmpty()) {
            Mensagem = QStringLiteral("Não foi detectado a configuração dos bicos. Verifique!");
            resultado = false;
        } else {
            DataSet &mapa = *gCdsMapaBicos;
            for (mapa.First(); !mapa.Eof(); mapa.Next()) {
                const QString bomba = mapa.FieldByName(QStringLiteral("BOMBA")).AsString();
                const QString bico = mapa.FieldByName(QStringLiteral("BICO")).AsString();
                const QString tanque = mapa.FieldByName(QStringLiteral("TANQUE")).AsString();
                if (!VerificaBombaCadastrada(mapa.FieldByName(QStringLiteral("BOMBA")).AsInteger())) {
                    Mensagem = QStringLiteral("Bomba número ") + bomba
                               + QStringLiteral(", Não encontrada no cadastro. Verifique!");
                    resultado = false;
                }
                if (!VerificaBicoCadastrado(bico)) {
                    Mensagem = QStringLiteral("Bico número ") + bico
                               + QStringLiteral(", Não encontrada no cadastro. Verifique!");
                    resultado = false;
                }
                if (!VerificaTanqueCadastrado(mapa.FieldByName(QStringLiteral("TANQUE")).AsInteger())) {
                    Mensagem = QStringLiteral("Tanque número ") + tanque
                               + QStringLiteral(", Não encontrada no cadastro. Verifique!");
                    resultado = false;
                }
            }
        }
    }
    return resultado;
}

void TFuncoesPAF::CapturaContadoresECF(int pTipo)
{
    if (pTipo != 0) {
        gCDC = gCOO = gGNF = gGRG = gCCF = gCRZ = gCRO = 0;
        return;
    }
    try {
        TVURiECF &e = ecf();
        // A counter the model does not keep answers nothing and counts 0; it must not cost the
        // others (a printer without CDC left the coupon's COO at 0).
        const auto contador = [](const QString &v) { return v.trimmed().isEmpty() ? 0 : StrToInt(v); };
        gCDC = contador(e.NumCDC());
        gCOO = StrToInt(e.NumCupom());
        gGNF = contador(e.NumGNF());
        gGRG = contador(e.NumGRG());
        gCCF = contador(e.NumCCF());
        gCRZ = StrToInt(e.NumCRZ());
        gCRO = StrToInt(e.NumCRO());
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &) {
        ShowWarning(QStringLiteral("Erro ao comunicar com o ECF!"));
    }
}

void TFuncoesPAF::CapturaDadosECF()
{
    TVURiECF &e = ecf();
    gDadosECF.Serial = e.NumSerie();
    gDadosECF.GT = e.GrandeTotal();
    const QDateTime dh = e.DataHora();
    gDadosECF.Data = QDateTime(dh.date(), QTime(0, 0));
    gDadosECF.Hora = soHora(dh.time());
}

void TFuncoesPAF::GravaDadosImpressoraPDV(const QString &pCaixa)
{
    TVURiECF &e = ecf();
    const QString serial = e.NumSerie().trimmed();
    if (serial.isEmpty())
        return;
    // The driver's name is the brand, with the model after it on drivers that say which. Only
    // what the drivers keep from their start is asked: the software date would take a reading
    // of the fiscal memory at every opening, so DATA_SB and HORA_SB stay as they are.
    const QString nome = e.ModeloStr().trimmed();
    const QString marca = nome.section(QLatin1Char(' '), 0, 0);
    QString modelo = e.SubModeloECF().trimmed();
    if (modelo.isEmpty())
        modelo = nome.section(QLatin1Char(' '), 1).trimmed();
    if (modelo.isEmpty())
        modelo = nome;
    const QString versao = e.NumVersao().trimmed().left(10);
    const QString letra = e.MFAdicional().trimmed().left(1);
    LibrarySql::emTransacao([&](FbTransaction &tr) {
        FbStatement st(LibrarySql::conexao());
        // Written only when something changed, so that an unchanged row keeps its sync mark.
        st.Prepare(tr, QStringLiteral(
                           "update dados_pdv set serial_ecf = :pSerial, marca_ecf = :pMarca, modelo_ecf = :pModelo, "
                           "tipo_ecf = 'ECF-IF', versao_ecf = :pVersao, letra_add = :pLetra, sincronizado = 'N' "
                           "where caixa = cast(:pCaixa as varchar(3)) and ("
                           "serial_ecf is distinct from :pSerial or marca_ecf is distinct from :pMarca or "
                           "modelo_ecf is distinct from :pModelo or tipo_ecf is distinct from 'ECF-IF' or "
                           "versao_ecf is distinct from :pVersao or letra_add is distinct from :pLetra)"));
        st.setParam(QStringLiteral("pSerial"), serial.left(20));
        st.setParam(QStringLiteral("pMarca"), marca.left(20));
        st.setParam(QStringLiteral("pModelo"), modelo.left(20));
        st.setParam(QStringLiteral("pVersao"), versao);
        st.setParam(QStringLiteral("pLetra"), letra.isEmpty() ? QVariant() : QVariant(letra));
        st.setParam(QStringLiteral("pCaixa"), pCaixa);
        st.Execute(tr);
    });
}

void TFuncoesPAF::CapturaDadosUltimaZBanco(int &CRZ, int &CRO, double &VB, const QString &NumSerie)
{
    CRZ = 0;
    CRO = 0;
    VB = 0;
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatement st(LibrarySql::conexao());
            st.Prepare(tr, QStringLiteral("select x.contador_reinicio,x.contador_reducao,"
                                          "x.venda_bruta from registro60m x "
                                          "where x.id = (select max(y.id) from registro60m y "
                                          "where y.seriaecf = cast(:pNumSerie as varchar(30)))"));
            st.setParam(QStringLiteral("pNumSerie"), NumSerie);
            st.Execute(tr);
            if (st.Fetch()) {
                CRO = st.value(0).toInt();
                CRZ = st.value(1).toInt();
                VB = LibrarySql::paraDouble(st.value(2));
            }
        },
        true);
}

void TFuncoesPAF::CapturaDadosUltimaZECF(int &CRZ, int &CRO, double &VB)
{
    CRZ = 0;
    CRO = 0;
    VB = 0;
    QString dados;
    try {
        dados = ecf().DadosUltimaReducaoZ();
    } catch (const EVURiECFCMDInvalido &) {
        // A model that does not give its last Z: the check ends as with unreadable Z data.
        throw EConvertError(QStringLiteral("O ECF %1 não informa os dados da última redução Z: o CRZ, o CRO e a "
                                           "venda bruta não podem ser conferidos. Verifique!")
                                .arg(ecf().ModeloStr()));
    }
    const QString arquivo = Paths::besideProgram(QStringLiteral("TempECF.ini"));
    // The new text replaces the old file whole, or the old file stays.
    QSaveFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly))
        throw EInOutError(QStringLiteral("Não foi possível gravar %1: %2").arg(arquivo, f.errorString()));
    const QByteArray bytes = CodePage::toWindows1252(dados);
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw EInOutError(QStringLiteral("Não foi possível gravar %1: %2").arg(arquivo, f.errorString()));

    const IniFile ini(arquivo);
    CRZ = inteiroZ(ini.ReadString(QStringLiteral("ECF"), QStringLiteral("NumCRZ"), QString()), "NumCRZ");
    CRO = inteiroZ(ini.ReadString(QStringLiteral("ECF"), QStringLiteral("NumCRO"), QString()), "NumCRO");
    const QString vb = ini.ReadString(QStringLiteral("Totalizadores"), QStringLiteral("VendaBruta"), QStringLiteral("0"));
    bool temDigito = false;
    for (const QChar c : vb)
        temDigito = temDigito || c.isDigit();
    if (temDigito)
        VB = StrToFloat(vb);
}

bool TFuncoesPAF::VerificaJornadaFiscal()
{
    try {
        TVURiECF &e = ecf();
        const QDate movimento = e.DataMovimento().date();
        const QDate hoje = QDate::currentDate();
        // No day open since the last Z: the next document opens today's, unless the printer
        // wants a reading first.
        if (!movimento.isValid() || movimento <= QDate(1899, 12, 30)) {
            const TVURiECFEstado est = e.Estado();
            return est != TVURiECFEstado::estRequerX && est != TVURiECFEstado::estRequerZ;
        }
        if (hoje > movimento)
            return false;
        return !(hoje == movimento && e.Estado() == TVURiECFEstado::estRequerX);
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &) {
        ShowWarning(QStringLiteral("Erro ao comunicar com a impressora!!!"));
        throw EAbort();
    }
}
