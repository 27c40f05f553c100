/*
 * Keeps the production and stock records of one file in a tree that callers fill before anything
 * is written. TRegistroK001 holds the K100 periods, a K100 holds eight lists of movements, and
 * five of those record types carry a detail list of their own. TBloco_K owns the tree, hands out
 * references to new records for the caller to fill, and writes them in WriteRegistroK001 followed
 * by WriteRegistroK990. The record classes accept whatever they are given.
 */
#pragma once
// Block K: production and stock control. Its records are validated while they are written; a
// failed validation raises and ends the generation (the earlier file stays in place).
#include "sped/efd/VURiEFDBloco_0.h"
#include "sped/efd/VURiEFDTipos.h"

// The implicit values are 0, 1 and 2. The last two involve a third party and make COD_PART
// mandatory in K200.
enum TVURiIndEstoque { estPropInformantePoder, estPropInformanteTerceiros, estPropTerceirosInformante };

class TRegistroK200
{
public:
    // Must equal DT_FIN of the K100 that holds the record, or writing stops.
    QDate DT_EST;
    QString COD_ITEM;
    double QTD = 0;
    TVURiIndEstoque IND_EST = estPropInformantePoder;
    QString COD_PART;
};

class TRegistroK215
{
public:
    QString COD_ITEM_DES;
    double QTD_DES = 0;
};

class TRegistroK210
{
public:
    // Both may stay unset when COD_DOC_OS is empty too; an open order has a start and no end.
    QDate DT_INI_OS, DT_FIN_OS;
    QString COD_DOC_OS, COD_ITEM_ORI;
    double QTD_ORI = 0;
    // The list type is spelled out because its alias comes further down; both names mean the same
    // type.
    TRegistroList<TRegistroK215> RegistroK215;
};

class TRegistroK220
{
public:
    QDate DT_MOV;
    // Both codes are looked up in block 0 when the record is written.
    QString COD_ITEM_ORI, COD_ITEM_DEST;
    double QTD = 0;
};

// K235, K255.
class TRegistroK235
{
public:
    // Must not lie before DT_INI_OP of the K230 that holds the record.
    QDate DT_SAIDA;
    QString COD_ITEM;
    double QTD = 0;
    QString COD_INS_SUBST;
};

class TRegistroK230
{
public:
    QDate DT_INI_OP, DT_FIN_OP;
    QString COD_DOC_OP, COD_ITEM;
    double QTD_ENC = 0;
    TRegistroList<TRegistroK235> RegistroK235;
};

class TRegistroK255
{
public:
    QDate DT_CONS;
    QString COD_ITEM;
    double QTD = 0;
    QString COD_INS_SUBST;
};

class TRegistroK250
{
public:
    QDate DT_PROD;
    QString COD_ITEM;
    double QTD = 0;
    TRegistroList<TRegistroK255> RegistroK255;
};

class TRegistroK265
{
public:
    QString COD_ITEM;
    double QTD_CONS = 0, QTD_RET = 0;
};

class TRegistroK260
{
public:
    QString COD_OP_OS, COD_ITEM;
    // Has to fall within the K100 period when the record is written.
    QDate DT_SAIDA;
    double QTD_SAIDA = 0;
    QDate DT_RET;
    double QTD_RET = 0;
    TRegistroList<TRegistroK265> RegistroK265;
};

class TRegistroK275
{
public:
    QString COD_ITEM;
    double QTD_COR_POS = 0, QTD_COR_NEG = 0;
    QString COD_INS_SUBST;
};

class TRegistroK270
{
public:
    QDate DT_INI_AP, DT_FIN_AP;
    QString COD_OP_OS, COD_ITEM;
    double QTD_COR_POS = 0, QTD_COR_NEG = 0;
    QString ORIGEM;
    TRegistroList<TRegistroK275> RegistroK275;
};

class TRegistroK280
{
public:
    // Refers to stock from before the K100 period, so it must be earlier than DT_INI.
    QDate DT_EST;
    QString COD_ITEM;
    double QTD_COR_POS = 0, QTD_COR_NEG = 0;
    TVURiIndEstoque IND_EST = estPropInformantePoder;
    QString COD_PART;
};

using TRegistroK200List = TRegistroList<TRegistroK200>;
using TRegistroK210List = TRegistroList<TRegistroK210>;
using TRegistroK215List = TRegistroList<TRegistroK215>;
using TRegistroK220List = TRegistroList<TRegistroK220>;
using TRegistroK230List = TRegistroList<TRegistroK230>;
using TRegistroK235List = TRegistroList<TRegistroK235>;
using TRegistroK250List = TRegistroList<TRegistroK250>;
using TRegistroK255List = TRegistroList<TRegistroK255>;
using TRegistroK260List = TRegistroList<TRegistroK260>;
using TRegistroK265List = TRegistroList<TRegistroK265>;
using TRegistroK270List = TRegistroList<TRegistroK270>;
using TRegistroK275List = TRegistroList<TRegistroK275>;
using TRegistroK280List = TRegistroList<TRegistroK280>;

// Declared after its children because it holds their lists by value. Its own dates must lie within
// the period of the file, and several child dates are checked against them.
class TRegistroK100
{
public:
    QDate DT_INI, DT_FIN;
    TRegistroK200List RegistroK200;
    TRegistroK210List RegistroK210;
    TRegistroK220List RegistroK220;
    TRegistroK230List RegistroK230;
    TRegistroK250List RegistroK250;
    TRegistroK260List RegistroK260;
    TRegistroK270List RegistroK270;
    TRegistroK280List RegistroK280;
};
using TRegistroK100List = TRegistroList<TRegistroK100>;

class TRegistroK001 : public TOpenBlocos
{
public:
    TRegistroK100List RegistroK100;
};

class TRegistroK990
{
public:
    int QTD_LIN_K = 0;
};

class TBloco_K : public TBlocoEFD
{
public:
    TBloco_K();

    // Not owned. It supplies the file's period and the item list for the checks, so it should be
    // assigned before WriteRegistroK001 runs.
    TBloco_0 *Bloco_0 = nullptr;

    TRegistroK001 &RegistroK001() { return *m_abertura; }
    TRegistroK990 &RegistroK990() { return m_fechamento; }
    // Returns the existing opening record, the same one as RegistroK001().
    TRegistroK001 &RegistroK001New() { return *m_abertura; }
    // Call this first: the other New methods place their record beneath a K100.
    TRegistroK100 &RegistroK100New() { return m_abertura->RegistroK100.New(); }
    TRegistroK200 &RegistroK200New();
    TRegistroK210 &RegistroK210New();
    TRegistroK220 &RegistroK220New();
    TRegistroK230 &RegistroK230New();
    TRegistroK250 &RegistroK250New();
    TRegistroK260 &RegistroK260New();
    TRegistroK270 &RegistroK270New();
    TRegistroK280 &RegistroK280New();
    TRegistroK215 &RegistroK215New();
    TRegistroK235 &RegistroK235New();
    TRegistroK255 &RegistroK255New();
    TRegistroK265 &RegistroK265New();
    TRegistroK275 &RegistroK275New();

    void WriteRegistroK001();
    void WriteRegistroK990();

    // Asked for by record name, not by list size; CriaRegistros() resets the counts.
    int RegistroK100Count() const { return Count("K100"); }
    int RegistroK200Count() const { return Count("K200"); }
    int RegistroK210Count() const { return Count("K210"); }
    int RegistroK215Count() const { return Count("K215"); }
    int RegistroK220Count() const { return Count("K220"); }
    int RegistroK230Count() const { return Count("K230"); }
    int RegistroK235Count() const { return Count("K235"); }
    int RegistroK250Count() const { return Count("K250"); }
    int RegistroK255Count() const { return Count("K255"); }
    int RegistroK260Count() const { return Count("K260"); }
    int RegistroK265Count() const { return Count("K265"); }
    int RegistroK270Count() const { return Count("K270"); }
    int RegistroK275Count() const { return Count("K275"); }
    int RegistroK280Count() const { return Count("K280"); }

    TOpenBlocos &Abertura() override { return *m_abertura; }
    int &QtdLinhas() override { return m_fechamento.QTD_LIN_K; }
    void CriaRegistros() override;
    // Empties m_abertura but not the line total. CriaRegistros() must run again before records are
    // added or written.
    void LiberaRegistros() override { m_abertura.reset(); }

private:
    TRegistroK100 &UltimoK100();
    void Item(const char *reg, const QString &codigo);

    // Sole owner of the tree; replacing or resetting it invalidates references to the opening
    // record.
    std::unique_ptr<TRegistroK001> m_abertura;
    TRegistroK990 m_fechamento;
};
