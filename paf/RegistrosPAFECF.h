#pragma once
#include <QDate>
#include <QString>
#include <QStringList>

class TFuncoesPAF;
class SqlQuery;

// The fiscal-printer program's registry file (U1 ... R07) and identified-sales file (Z1 ... Z9):
// fixed-width records, CR LF after each, in the Latin-1 code page, read from the database with
// bound parameters. A record whose source row's stamp no longer matches has its marked field
// filled with "?". The printer data of each register are loaded into the fiscal-device object
// as they are read. The caller signs the file (EAD) afterwards.
class TRegistrosPAFECF
{
public:
    explicit TRegistrosPAFECF(TFuncoesPAF &paf) : m_paf(paf) {}

    // Writes every family for the period (first and last day, both included). Raises on a
    // database or file error: the caller then neither signs nor announces the file.
    bool RegistrosECF(const QString &fNomeArquivo, const QDate &fDatai, const QDate &fDataf, bool ApenasProdMovto);
    // The month's sales to identified buyers (CNPJCPF empty: every buyer). False after an error,
    // whose message was shown; the partial file is removed then.
    bool VendasIdentificadas(const QString &fNomeArquivo, const QString &CNPJCPF, int Mes, int Ano);

    // The registry file's name: menu folder, national code (6 digits), the printer's serial
    // (its last 14 characters), the period's first day DDMMYYYY and ".TXT".
    static QString NomeArquivoRegistros(const QString &pasta, const QString &codNacional, const QString &serial,
                                        const QDate &datai);

    // Loads the register's printer data (dados_pdv) into the fiscal-device object; false and
    // nothing changed when the register has no row.
    bool RetornaDadosImpressora(const QString &pCaixa);

    // The records written so far (also what reached the file).
    const QStringList &Linhas() const { return m_linhas; }

    // Field kinds of the fixed-width records.
    static QString Texto(const QString &v, int w);         // spaces on the right, cut to w
    static QString Numero(const QString &v, int w);        // trimmed, "0" on the left
    static QString Digitos(const QString &v, int w);       // digits only, then Numero
    static QString Valor(double v, int w);                 // two decimals, digits only, "0" on the left
    static QString Quantidade(double v, int w);            // three decimals, likewise
    static QString Data(const QDateTime &v);               // YYYYMMDD, eight spaces when empty
    static QString Hora(const QDateTime &v);               // HHMMSS, six spaces when empty
    static QString Marcado(const QString &v, int w, bool valido);   // "?" fill when not valid

private:
    void CriaRegistroU1();
    void CriaRegistroA2(const QDate &pDatai, const QDate &pDataf);
    void CriaRegistroP2(const QDate &pDatai, const QDate &pDataf, bool ApenasProdMovto);
    void CriaRegistroE2(const QDate &pDatai, const QDate &pDataf, bool ApenasProdMovto);
    void CriaRegistroE3();
    void CriaRegistroDAV(const QDate &pDatai, const QDate &pDataf, bool nfce);
    void CriaRegistroB2(const QDate &pDatai, const QDate &pDataf);
    void CriaRegistroC2(const QDate &pDatai, const QDate &pDataf);
    void CriaRegistroS2(const QDate &pDatai, const QDate &pDataf);
    void CriaRegistroR01(const QDate &pDatai, const QDate &pDataf);
    void CriaRegistroR02R03(const QDate &pDatai, const QDate &pDataf);
    void CriaRegistroR04R05(const QDate &pDatai, const QDate &pDataf);
    void CriaRegistroR06(const QDate &pDatai, const QDate &pDataf);
    void CriaRegistroR07(const QDate &pDatai, const QDate &pDataf);
    void CriaRegistroZ1();
    void CriaRegistroZ2();
    void CriaRegistroZ3();
    void CriaRegistroZ4(int &TotalReg, const QDate &pDatai, const QDate &pDataf, const QString &pCNPJCPF);
    void CriaRegistroZ9(int TotalReg);

    void abreEmpresa();
    void abreTecnicos();
    QStringList caixas();
    QString letra() const;
    QString modeloDoSerial(const QString &serial);
    void escreve(const QString &linha) { m_linhas << linha; }
    void grava(const QString &fNomeArquivo);

    TFuncoesPAF &m_paf;
    QStringList m_linhas;
    struct Linha;
    std::shared_ptr<SqlQuery> m_empresa, m_tecnicos;
};
