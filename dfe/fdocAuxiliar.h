#pragma once
// Small fiscal routines shared by the document writers and readers: the access key of the
// NF-e family, state and IBGE codes, code checks, the XML text operations and the time zones.
#include "dfe/DFeClock.h"

#include <QDate>
#include <QDateTime>
#include <QString>

// ---- access key ------------------------------------------------------------------------------

// cNF 0 draws a random non-zero code from a cryptographic source, -1 derives it from nNF
// (GeraCodigoNumerico), -2 writes 0. False and an empty key when a field does not fit its width.
bool GeraChaveAcesso(QString &AChave, int AUF, int ACodigo, const QString &ADocumento, const QDate &AData,
                     int ATpEmi, int ANumero, int ASerie, int AModelo);
int GeraCodigoNumerico(int ANumero);
bool CalculaDigitoChave(int &Digito, const QString &Chave);
bool ValidaChaveAcesso(const QString &AChave);
bool ValidaAnoMes(const QString &AAMM);
int ExtraiCodigoNumericoChave(const QString &AChave, double AVersao);
int RetornaUltimoDigito(const QString &Texto);
QString ExtraiModeloChave(const QString &AChave);
int ExtraiCodigoUFChave(const QString &AChave);

// ---- states and codes ------------------------------------------------------------------------

QString RetornaSiglaUF(int ACodigo);
int RetornaCodigoUF(const QString &ASigla);
bool VerificaCodigoUF(int ACodigo);
bool VerificaSiglaUF(const QString &ASigla);
bool VerificaCodigoMunicipio(int ACodigo);
int VerificaCodigoPais(int ACodigo); // 1 listed, 0 check digit right, -1 wrong
bool VerificaItemListaServico(int AItem);
bool VerificaModeloNFReferenciada(int AModelo, double AVersao);
bool VerificaCNPJ(const QString &ACNPJ);
bool VerificaCPF(const QString &ACPF);
bool VerificaIE(const QString &AIE, const QString &AUF);
bool VerificaInscricaoSuframa(const QString &AInscricao);

// ---- text ------------------------------------------------------------------------------------

void PreparaTextoXML(bool RetirarEspacos, const QString &Texto, bool RetirarAcentos, QString &Resultado,
                     bool SubstituirQuebras);
QString PreparaTextoXML(const QString &Texto, bool RetirarEspacos = true, bool RetirarAcentos = true,
                        bool SubstituirQuebras = true);
// True when PreparaTextoXML would give the text back as it is (printable ASCII, nothing to escape,
// collapse or trim).
bool TextoXMLLimpo(QStringView Texto, bool RetirarEspacos);
// Decodes each entity once; a "&#x" reference that is not hexadecimal raises EConvertError.
QString RestauraTextoXML(const QString &Texto);
QString ExtraiDigitos(const QString &Texto);
bool VerificaSomenteDigitos(const QString &Texto);
QString ExtraiTextoEntre(const QString &Texto, const QString &Inicio, const QString &Fim);
bool TagNaLista(const QString &Tag, const QString &Lista);
int PosicaoDesde(const QString &SubTexto, const QString &Texto, int Inicio); // 1-based, 0 none
// Raises EVURiDFeException when the number is negative or has more digits than the width.
QString FormataComZeros(qint64 Numero, int Largura);
QString AjustaNumeroEndereco(bool Ajustar, const QString &Numero);
template <typename T>
T EscolherValor(bool Condicao, const T &Primeiro, const T &Segundo)
{
    return Condicao ? Primeiro : Segundo;
}
QString HexParaTexto(const QString &Hex);
qint64 HexParaInteiro(const QString &Hex);

// ---- time zones and summer time --------------------------------------------------------------

enum TTimeZoneModoDeteccao : std::uint8_t { tzSistema, tzPCN, tzManual };

class TTimeZoneConf
{
public:
    // The clock gives the system offset for tzSistema and for the fills below; it must outlive
    // the object.
    explicit TTimeZoneConf(const DFeClock &clock = systemDFeClock()) : m_clock(&clock) {}

    TTimeZoneModoDeteccao ModoDeteccao() const { return m_modo; }
    void setModoDeteccao(TTimeZoneModoDeteccao modo);
    const QString &TimeZoneStr() const { return m_timeZoneStr; }
    // Checked in tzManual only; a bad text raises Exception with the message of the first failed
    // check and keeps the stored text.
    void setTimeZoneStr(const QString &valor);
    // Copies both fields as they are, without the setters' checks.
    void Assign(const TTimeZoneConf &Source);

    const DFeClock &Clock() const { return *m_clock; }

private:
    const DFeClock *m_clock;
    TTimeZoneModoDeteccao m_modo = tzSistema;
    QString m_timeZoneStr;
};

QString FormataDataHoraXML(const QDateTime &DataHora);
QString RetornaFusoHorario(const QString &UF, const QDateTime &DataHora, const TTimeZoneConf &Conf);
bool VerificaHorarioVerao(const QString &UF, const QDateTime &DataHora);
// The state's wall-clock time at an instant, by the state table (whatever the machine's zone):
// the date-time a document of that state carries beside the state's offset.
QDateTime HoraLegalDaUF(const QString &UF, const QDateTime &Instante);
QDate InicioHorarioVerao(int Ano);
QDate FimHorarioVerao(int Ano);
QDate TerceiroDomingo(int Ano, int Mes);
QDate DataCarnaval(int Ano);
QDate DataPascoa(int Ano);
QString FusoHorarioSistema(const DFeClock &clock = systemDFeClock());
