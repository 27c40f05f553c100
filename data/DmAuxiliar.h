#pragma once
#include "data/ClientDataSet.h"

#include <QDate>
#include <QString>

// General-purpose datasets: the Sintegra record data of a period read from the database's
// procedures, the manual notes (record 61) of the fiscal registry file, the lookup of a daily
// payment total (record A2), and the in-memory lists of the Sintegra counters and of the
// products chosen for a partial stock list. Each method runs its own fixed statement with bound
// parameters; the record readers return true when their dataset holds a row and leave it open
// (empty when the period has nothing). The current company is gIDEmpresa.
//
// The pharmacy-benefit client lives with the fiscal-device functions, which attach it here.
class TDmAuxiliar
{
public:
    TDmAuxiliar();
    ~TDmAuxiliar();
    TDmAuxiliar(const TDmAuxiliar &) = delete;
    TDmAuxiliar &operator=(const TDmAuxiliar &) = delete;

    // Read only.
    SqlQuery CdsRegistros, CdsRegAuxiliar, CdsRegAuxiliar1, CdsGeral;
    // Statement set by its user.
    SqlQuery QryAux;
    // In memory: Registro text(2), Total integer.
    ClientDataSet CdsRegAuxVP;
    // In memory: IDPRODUTO integer, DESCRICAO text(50), UNIDADE text(3).
    ClientDataSet CdsListaEstoque;

    bool AbreDadosRegistro50(const QDate &pDatai, const QDate &pDataf);
    bool AbreDadosRegistro54(const QDate &pDatai, const QDate &pDataf);
    bool AbreDadosRegistro60M(const QDate &pDatai, const QDate &pDataf);
    bool AbreDadosRegistro61(const QDate &pDatai, const QDate &pDataf);
    bool AbreDadosRegistro60A(int Cd_Reg60m);
    // These three show a database error in a box and return false.
    bool AbreDadosRegistro60D(const QDate &DtaEmis);
    bool AbreDadosRegistro60I(const QDate &DtaEmis);
    bool AbreDadosRegistro60R(const QString &pNumSerie, const QDate &pDatai, const QDate &pDataf);
    // Manual notes of the period: one row per note with the sum of its values (R04), one row
    // per item with the product's unit (R05).
    bool AbreDadosReg61R4(const QDate &pDatai, const QDate &pDataf);
    bool AbreDadosReg61R5(const QDate &pDatai, const QDate &pDataf);

    // Id of the daily payment total of that date, description and type; 0 when there is none
    // (a database error is shown in an error box and gives 0).
    int RetornaIDA2Movimento(const QString &Descricao, int Cod_Tipo, const QDate &DataMov);

private:
    bool abre(SqlQuery &q, const QString &sql, const std::vector<std::pair<QString, QVariant>> &params);
    bool abreMostrandoErro(SqlQuery &q, const QString &sql, const std::vector<std::pair<QString, QVariant>> &params);
};

extern TDmAuxiliar *DmAuxiliar;
