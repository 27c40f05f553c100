/*
 * Holds the records of block 0 in memory and gives access to them through TBloco_0. The caller
 * fills 0000, sets IND_MOV in 0001, adds the other records with the New methods and then calls the
 * three write methods in record order. Repeating records sit in lists inside TRegistro0001,
 * whereas 0000, 0005 and 0100 are single objects that exist from construction. Handlers placed in
 * Events are called during writing.
 */
#pragma once
// Block 0: the taxpayer and the period (0000), its registers of participants, units and items
// with their look-ups, assets, accounts and cost centres.
#include "sped/efd/VURiEFDTipos.h"

class TRegistro0000
{
public:
    // Block 1 reads this version too, to choose between records 1600 and 1601, so set it before
    // either block is written.
    TVURiCodVer COD_VER = vlVersao100;
    TVURiCodFin COD_FIN = raOriginal;
    QDate DT_INI;
    QDate DT_FIN;
    QString NOME;
    QString CNPJ;
    QString CPF;
    QString UF;
    QString IE;
    int COD_MUN = 0;
    QString IM;
    QString SUFRAMA;
    TVURiIndPerfil IND_PERFIL = pfPerfilA;
    TVURiIndAtiv IND_ATIV = atIndustrial;
};

class TRegistro0005
{
public:
    QString FANTASIA, CEP, ENDERECO, NUM, COMPL, BAIRRO, FONE, FAX, EMAIL;
};

class TRegistro0100
{
public:
    QString NOME, CPF, CRC, CNPJ, CEP, ENDERECO, NUM, COMPL, BAIRRO, FONE, FAX, EMAIL;
    int COD_MUN = 0;
};

class TRegistro0150
{
public:
    // The three look-up keys are Sped::Chave instead of QString because TRegistro0150List::New
    // binds them to its indexes. A key turned into a plain string could no longer be bound.
    Sped::Chave COD_PART;
    QString NOME;
    QString COD_PAIS;
    Sped::Chave CNPJ;
    Sped::Chave CPF;
    QString IE;
    int COD_MUN = 0;
    QString SUFRAMA, ENDERECO, NUM, COMPL, BAIRRO;
};

class TRegistro0190
{
public:
    Sped::Chave UNID;
    QString DESCR;
};

class TRegistro0200
{
public:
    // Bound to the index of TRegistro0200List, like UNID in its own list.
    Sped::Chave COD_ITEM;
    QString DESCR_ITEM, COD_BARRA, COD_ANT_ITEM, UNID_INV;
    TVURiTipoItem TIPO_ITEM = tiMercadoriaRevenda;
    // COD_GEN is changed by writing: a code of one digit comes back with a leading zero.
    QString COD_NCM, EX_IPI, COD_GEN, COD_LST;
    QVariant ALIQ_ICMS;   // unassigned until set: an empty field
    QString CEST;
};

class TRegistro0305
{
public:
    QString COD_CCUS, FUNC;
    int VIDA_UTIL = 0;
};

class TRegistro0300
{
public:
    QString COD_IND_BEM;
    int IDENT_MERC = 0;
    QString DESCR_ITEM, COD_PRNC, COD_CTA;
    double NR_PARC = 0;
    // Held by value, so an asset has exactly one 0305. It reaches the file only when COD_CCUS and
    // FUNC are both filled.
    TRegistro0305 &Registro0305() { return m_0305; }
    const TRegistro0305 &Registro0305() const { return m_0305; }

private:
    TRegistro0305 m_0305;
};

class TRegistro0500
{
public:
    QDate DT_ALT;
    QString COD_NAT_CC, IND_CTA, NIVEL, COD_CTA, NOME_CTA;
};

class TRegistro0600
{
public:
    QDate DT_ALT;
    QString COD_CCUS, CCUS;
};

class TRegistro0990
{
public:
    int QTD_LIN_0 = 0;
};

// The participant list: LocalizaRegistro by CNPJ (a 14-character key), CPF (11) or COD_PART.
class TRegistro0150List : public TRegistroList<TRegistro0150>
{
public:
    // Takes the place of the base class's New so that the keys get bound. A record added by
    // calling the base version directly would be in the list but not in the indexes.
    TRegistro0150 &New();
    bool LocalizaRegistro(const QString &Value);
    void Clear();

private:
    // Each index refers to records by their position in the list, so the list must not be
    // reordered without rebuilding them.
    Sped::IndiceLista m_porCNPJ, m_porCPF, m_porCodigo;
};

class TRegistro0190List : public TRegistroList<TRegistro0190>
{
public:
    TRegistro0190 &New();
    bool LocalizaRegistro(const QString &pUNID);
    void Clear();

private:
    Sped::IndiceLista m_indice;
};

class TRegistro0200List : public TRegistroList<TRegistro0200>
{
public:
    TRegistro0200 &New();
    bool LocalizaRegistro(const QString &pCOD_ITEM);
    void Clear();

private:
    Sped::IndiceLista m_indice;
};

using TRegistro0300List = TRegistroList<TRegistro0300>;
using TRegistro0500List = TRegistroList<TRegistro0500>;
using TRegistro0600List = TRegistroList<TRegistro0600>;

// The order of the members is not what decides the order in the file; TBloco_0::WriteRegistro0001
// does that.
class TRegistro0001 : public TOpenBlocos
{
public:
    TRegistro0005 &Registro0005() { return m_0005; }
    TRegistro0100 &Registro0100() { return m_0100; }
    TRegistro0150List Registro0150;
    TRegistro0190List Registro0190;
    TRegistro0200List Registro0200;
    TRegistro0300List Registro0300;
    TRegistro0500List Registro0500;
    TRegistro0600List Registro0600;

private:
    TRegistro0005 m_0005;
    TRegistro0100 m_0100;
};

class TEventsBloco_0
{
public:
    TWriteRegistroEvent OnBeforeWriteRegistro0200, OnWriteRegistro0200, OnAfterWriteRegistro0200;
    TWriteRegistroEvent OnBeforeWriteRegistro0206, OnWriteRegistro0206, OnAfterWriteRegistro0206;
    TWriteRegistroEvent OnBeforeWriteRegistro0500, OnWriteRegistro0500, OnAfterWriteRegistro0500;
    TWriteRegistroEvent OnBeforeWriteRegistro0600, OnWriteRegistro0600, OnAfterWriteRegistro0600;
    TWriteRegistroEvent OnBeforeWriteRegistro0990, OnWriteRegistro0990, OnAfterWriteRegistro0990;
};

class TBloco_0 : public TBlocoEFD
{
public:
    TBloco_0();

    // These accessors dereference without a test and are valid only between CriaRegistros and
    // LiberaRegistros. The constructor already calls the former.
    TRegistro0000 &Registro0000() { return *m_0000; }
    TRegistro0001 &Registro0001() { return *m_0001; }
    TRegistro0990 &Registro0990() { return m_0990; }

    // For the four single records, New returns the existing object with the values it already has.
    // Only the list records below get a fresh object on each call.
    TRegistro0000 &Registro0000New() { return *m_0000; }
    TRegistro0001 &Registro0001New() { return *m_0001; }
    TRegistro0005 &Registro0005New() { return m_0001->Registro0005(); }
    TRegistro0100 &Registro0100New() { return m_0001->Registro0100(); }
    TRegistro0150 &Registro0150New() { return m_0001->Registro0150.New(); }
    TRegistro0190 &Registro0190New() { return m_0001->Registro0190.New(); }
    TRegistro0200 &Registro0200New() { return m_0001->Registro0200.New(); }
    TRegistro0300 &Registro0300New() { return m_0001->Registro0300.New(); }
    TRegistro0305 &Registro0305New();
    TRegistro0500 &Registro0500New() { return m_0001->Registro0500.New(); }
    TRegistro0600 &Registro0600New() { return m_0001->Registro0600.New(); }

    void WriteRegistro0000();
    void WriteRegistro0001();
    void WriteRegistro0990();

    TEventsBloco_0 Events;

    // The counts come from the base class's tally by record code, which CriaRegistros zeroes, and
    // not from the size of the lists.
    int Registro0005Count() const { return Count("0005"); }
    int Registro0150Count() const { return Count("0150"); }
    int Registro0190Count() const { return Count("0190"); }
    int Registro0200Count() const { return Count("0200"); }
    int Registro0300Count() const { return Count("0300"); }
    int Registro0305Count() const { return Count("0305"); }
    int Registro0500Count() const { return Count("0500"); }
    int Registro0600Count() const { return Count("0600"); }

    TOpenBlocos &Abertura() override { return *m_0001; }
    // Returned by reference, so the base class can update the count inside 0990 without knowing
    // that record's type.
    int &QtdLinhas() override { return m_0990.QTD_LIN_0; }

    void CriaRegistros() override;
    void LiberaRegistros() override;

private:
    std::unique_ptr<TRegistro0000> m_0000;
    std::unique_ptr<TRegistro0001> m_0001;
    TRegistro0990 m_0990;
};
