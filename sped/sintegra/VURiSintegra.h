#pragma once
#include "sped/sintegra/VURiSintegraRegistros.h"
#include <QHash>
#include <QString>
#include <QStringList>

class QIODevice;

enum class TVersaoValidador { vv523, vv524 };

// Writes the fixed-width Sintegra file from the records it is given. The file appears under
// FileName only when every line was written; the lists are emptied by every generation.
class TVURiSintegra
{
public:
    TVURiSintegra();

    QString FileName;
    TVersaoValidador VersaoValidador = TVersaoValidador::vv524;
    QString Versao() const { return QStringLiteral("0.9.0a"); }
    bool Informa88SME = false;
    bool Informa88SMS = false;
    bool Informa88EAN = false;
    bool Informa88C = false;
    bool InformaSapiMG = false;
    bool Ativo = true;

    TRegistro10 Registro10;
    TRegistro11 Registro11;
    TRegistro88EC Registro88EC;
    TRegistro88SF Registro88SF;

    TRegistros50 Registros50;
    TRegistros51 Registros51;
    TRegistros53 Registros53;
    TRegistros54 Registros54;
    TRegistros55 Registros55;
    TRegistros56 Registros56;
    TRegistros60M Registros60M;
    TRegistros60A Registros60A;
    TRegistros60D Registros60D;
    TRegistros60I Registros60I;
    TRegistros60R Registros60R;
    TRegistros61 Registros61;
    TRegistros61R Registros61R;
    TRegistros70 Registros70;
    TRegistros71 Registros71;
    TRegistros74 Registros74;
    TRegistros75 Registros75;
    TRegistros76 Registros76;
    TRegistros77 Registros77;
    TRegistros85 Registros85;
    TRegistros86 Registros86;
    TRegistros88Ean Registros88Ean;
    TRegistros88C Registros88C;
    TRegistros88D Registros88D;
    TRegistros88E Registros88E;
    TRegistros88T Registros88T;
    TRegistros88SP02 Registros88SP02;
    TRegistros88SP03 Registros88SP03;
    TRegistros88STES Registros88STES;
    TRegistros88STITNF Registros88STITNF;

    // Raises Exception with a Portuguese message (EInOutError for the file itself).
    void GeraArquivo();
    void LimparRegistros();

private:
    void escreveTudo(QIODevice &f);
    void linha(QIODevice &f, const QString &tipo, const QString &texto);
    void escreve60(QIODevice &f);
    void escreve54e56(QIODevice &f);
    void escreve90(QIODevice &f);

    QStringList m_tipos;          // types in order of first line, for the counts
    QHash<QString, int> m_linhas; // lines written per type
    int m_total = 0;
};
