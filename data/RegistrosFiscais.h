#pragma once
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// The row stamps of the protected fiscal tables and the daily payment totals (paf_registro_a2)
// of the main data module, on gConexaoBD.

// Check kinds: 0 order (pID), 1 item pID1 of order pID, 2 and 3 product, 4 technical data,
// 5 reduction, 6 totaliser pID1 of reduction pID, 7 document-control row, 8 payment pID1 of
// order pID, 9 fuel dispense, 10 daily payment total. True only when the row exists and its
// stored stamp equals the stamp computed from it: a missing row, a missing pID1 or an unknown
// kind gives false, so the caller marks the record.
bool VerificaMD5Registro(int pTipo, int pID, int pID1 = 0);

// Adds Valor to (Somar) or subtracts it from the total of DataMov, Descricao and Cod_Tipo,
// creating the row when missing, stamped. Joins the connection's current transaction when there
// is one; false (the reason shown once) when the row could not be saved.
bool GravaRegistroA2(const QDate &DataMov, const QString &Descricao, int Cod_Tipo, double Valor, bool Somar);

// One Z reduction of a fiscal printer as the fiscal files read it: the registro60m row and its
// partial totalisers (registro60a: ALIQUOTA_TRIB "1800" for a rate, "F", "I", "N", "CANC",
// "DESC", "ACRE", and the total).
struct ReducaoZRegistro
{
    QDate movimento;
    QDateTime emissao;
    QString serial, caixa;
    int idEmpresa = 0;
    int cro = 0, crz = 0, cooInicial = 0, cooFinal = 0;
    double vendaBruta = 0, grandeTotal = 0;
    QList<QPair<QString, double>> totalizadores;
};

// Records the reduction, stamped, in one transaction: the id of its registro60m row, or 0 (the
// reason shown once) when nothing was saved. A reduction of that printer and CRZ already there
// is not recorded twice (its id is returned).
int GravaReducaoZ(const ReducaoZRegistro &z);
// The first COO of the reduction's day for a printer that does not report it: the one after the
// Z before it, when that one was recorded; else the first document the program recorded that day
// (a coupon of that printer, a document of that register); 0 when none.
int PrimeiroCOODoDia(const ReducaoZRegistro &z);
