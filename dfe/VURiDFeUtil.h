#pragma once
// Small routines of the fiscal XML layer: display formats, checks of import and export
// document numbers, the signed element's identifier and the test for a signature.
#include "dfe/DFeClock.h"

#include <QString>

QString FormataNumeroDocumento(const QString &ANumero); // 000.005.678
QString FormataChaveAcesso(const QString &AChave);      // 11 groups of four digits

// The "current year" of the checks comes from the clock.
bool VerificaNumeroDSI(const QString &ANumero, const DFeClock &clock = systemDFeClock());
bool VerificaNumeroDI(const QString &ANumero, const DFeClock &clock = systemDFeClock());
bool VerificaNumeroRE(const QString &ANumero, const DFeClock &clock = systemDFeClock());
bool VerificaNumeroDrawback(const QString &ANumero, const DFeClock &clock = systemDFeClock());
bool VerificaNumeroRECOPI(const QString &ANumero);
bool VerificaNVE(const QString &ANVE);

// Value of the first Id attribute from the 6th character on; empty when there is none.
// Raises EVURiDFeException when its double quotes are missing.
QString ExtraiURI(const QString &AXML);
bool XMLPossuiAssinatura(const QString &AXML);
