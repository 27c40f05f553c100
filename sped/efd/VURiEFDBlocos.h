/*
 * Holds the data of blocks B, G and H as plain records with public fields, nested through owning
 * lists. Each block object owns its opening record, and through it the whole tree, plus a closing
 * record whose count the base class raises through QtdLinhas(). Callers fill the records by
 * reference and then call the opening and closing writers. References last until CriaRegistros or
 * LiberaRegistros destroys the tree.
 */
#pragma once
// Blocks B, G and H: their opening and closing records, with the record trees that hang under the
// opening records and are written between the two. Block B (ISS) has data only in the Distrito
// Federal; elsewhere it is its opening record with IND_DAD "1" and its closing record.
#include "sped/efd/VURiEFDBloco_0.h"
#include "sped/efd/VURiEFDTipos.h"

class TRegistroB001 : public TOpenBlocos
{
};

// With B001 and B990 both accepted, the count ends at 2.
class TRegistroB990
{
public:
    int QTD_LIN_B = 0;
};

class TBloco_B : public TBlocoEFD
{
public:
    TBloco_B();

    TRegistroB001 &RegistroB001() { return *m_abertura; }
    TRegistroB990 &RegistroB990() { return m_fechamento; }

    void WriteRegistroB001();
    void WriteRegistroB990();

    TOpenBlocos &Abertura() override { return *m_abertura; }
    int &QtdLinhas() override { return m_fechamento.QTD_LIN_B; }
    void CriaRegistros() override;
    // Leaves m_abertura null while the closing record and counts stay. CriaRegistros has to run
    // before RegistroB001() or Abertura() is used again.
    void LiberaRegistros() override { m_abertura.reset(); }

private:
    std::unique_ptr<TRegistroB001> m_abertura;
    TRegistroB990 m_fechamento;
};

// kTipoMov lists its codes in this same order; keep the two in step.
enum TVURiMovimentoBens { mbcSI, mbcIM, mbcIA, mbcCI, mbcMC, mbcBA, mbcAT, mbcPE, mbcOT };
enum TVURiMotInv { miFinalPeriodo, miMudancaTributacao, miBaixaCadastral, miRegimePagamento, miDeterminacaoFiscos };
// Has no code table: the layout writes the number itself, so the values 0, 1 and 2 are what the
// file carries and the order is fixed.
enum TVURiIndProp { piInformante, piInformanteNoTerceiro, piTerceiroNoInformante };

class TRegistroG140
{
public:
    QString NUM_ITEM, COD_ITEM;
};
using TRegistroG140List = TRegistroList<TRegistroG140>;

class TRegistroG130
{
public:
    TVURiIndEmit IND_EMIT = edEmissaoPropria;
    QString COD_PART, COD_MOD, SERIE, NUM_DOC, CHV_NFE_CTE;
    QDate DT_DOC;
    TRegistroG140List RegistroG140;
};
using TRegistroG130List = TRegistroList<TRegistroG130>;

class TRegistroG126
{
public:
    QDate DT_INI, DT_FIN;
    int NUM_PARC = 0;
    Currency VL_PARC_PASS, VL_TRIB_OC, VL_TOTAL;
    double IND_PER_SAI = 0;
    Currency VL_PARC_APROP;
};
using TRegistroG126List = TRegistroList<TRegistroG126>;

class TRegistroG125
{
public:
    QString COD_IND_BEM;
    QDate DT_MOV;
    TVURiMovimentoBens TIPO_MOV = mbcSI;
    Currency VL_IMOB_ICMS_OP, VL_IMOB_ICMS_ST, VL_IMOB_ICMS_FRT, VL_IMOB_ICMS_DIF;
    int NUM_PARC = 0;
    // VL_PARC_APROP is written only in the 003 form of G125.
    Currency VL_PARC_PASS, VL_PARC_APROP;
    TRegistroG130List RegistroG130;
    // Declared after RegistroG130 but written before it.
    TRegistroG126List RegistroG126;
};
using TRegistroG125List = TRegistroList<TRegistroG125>;

// Has no dates of its own; DT_INI and DT_FIN of the line come from the block. MODO_CIAP and
// SALDO_FN_ICMS are written only in the 003 form.
class TRegistroG110
{
public:
    QString MODO_CIAP;
    Currency SALDO_IN_ICMS, SALDO_FN_ICMS, SOM_PARC, VL_TRIB_EXP, VL_TOTAL;
    double IND_PER_SAI = 0;
    Currency ICMS_APROP, SOM_ICMS_OC;
    TRegistroG125List RegistroG125;
};
using TRegistroG110List = TRegistroList<TRegistroG110>;

class TRegistroG001 : public TOpenBlocos
{
public:
    TRegistroG110List RegistroG110;
};

class TRegistroG990
{
public:
    int QTD_LIN_G = 0;
};

class TBloco_G : public TBlocoEFD
{
public:
    TBloco_G();

    // Not owned. It supplies the layout version and the 0200 item list, so it has to stay alive
    // while the block is written.
    TBloco_0 *Bloco_0 = nullptr;

    TRegistroG001 &RegistroG001() { return *m_abertura; }
    TRegistroG990 &RegistroG990() { return m_fechamento; }
    // Returns the existing opening record and neither creates nor clears anything; CriaRegistros
    // does that.
    TRegistroG001 &RegistroG001New() { return *m_abertura; }
    // The list stores pointers, so the reference stays valid when more records are added.
    TRegistroG110 &RegistroG110New() { return m_abertura->RegistroG110.New(); }
    TRegistroG125 &RegistroG125New();
    TRegistroG130 &RegistroG130New();
    TRegistroG140 &RegistroG140New();

    void WriteRegistroG001();

    // Counts lines written, not records in the tree: it is 0 before writing, and three G126
    // records under version 003 still count 0.
    int RegistroG110Count() const { return Count("G110"); }
    int RegistroG125Count() const { return Count("G125"); }
    int RegistroG126Count() const { return Count("G126"); }
    int RegistroG130Count() const { return Count("G130"); }
    int RegistroG140Count() const { return Count("G140"); }
    void WriteRegistroG990();

    TOpenBlocos &Abertura() override { return *m_abertura; }
    int &QtdLinhas() override { return m_fechamento.QTD_LIN_G; }
    void CriaRegistros() override;
    void LiberaRegistros() override { m_abertura.reset(); }

private:
    std::unique_ptr<TRegistroG001> m_abertura;
    TRegistroG990 m_fechamento;
};

class TRegistroH020
{
public:
    QString CST_ICMS;
    Currency BC_ICMS, VL_ICMS;
};
using TRegistroH020List = TRegistroList<TRegistroH020>;

class TRegistroH010
{
public:
    QString COD_ITEM, UNID;
    double QTD = 0, VL_UNIT = 0;
    Currency VL_ITEM;
    TVURiIndProp IND_PROP = piInformante;
    QString COD_PART, TXT_COMPL, COD_CTA;
    double VL_ITEM_IR = 0;
    TRegistroH020List RegistroH020;
};
using TRegistroH010List = TRegistroList<TRegistroH010>;

class TRegistroH005
{
public:
    QDate DT_INV;
    Currency VL_INV;
    // Ignored when the short H005 form is chosen.
    TVURiMotInv MOT_INV = miFinalPeriodo;
    TRegistroH010List RegistroH010;
};
using TRegistroH005List = TRegistroList<TRegistroH005>;

class TRegistroH001 : public TOpenBlocos
{
public:
    TRegistroH005List RegistroH005;
};

class TRegistroH990
{
public:
    int QTD_LIN_H = 0;
};

class TBloco_H : public TBlocoEFD
{
public:
    TBloco_H();

    // Not owned, and read only for the layout version; null means vlVersao110.
    TBloco_0 *Bloco_0 = nullptr;

    TRegistroH001 &RegistroH001() { return *m_abertura; }
    TRegistroH990 &RegistroH990() { return m_fechamento; }
    // Like RegistroG001New, hands back the current record with its H005 list intact.
    TRegistroH001 &RegistroH001New() { return *m_abertura; }
    TRegistroH005 &RegistroH005New() { return m_abertura->RegistroH005.New(); }
    TRegistroH010 &RegistroH010New();

    void WriteRegistroH001();

    int RegistroH005Count() const { return Count("H005"); }
    int RegistroH010Count() const { return Count("H010"); }
    int RegistroH020Count() const { return Count("H020"); }
    void WriteRegistroH990();

    TOpenBlocos &Abertura() override { return *m_abertura; }
    int &QtdLinhas() override { return m_fechamento.QTD_LIN_H; }
    void CriaRegistros() override;
    // Frees the H005 tree and leaves m_abertura null until CriaRegistros runs.
    void LiberaRegistros() override { m_abertura.reset(); }

private:
    std::unique_ptr<TRegistroH001> m_abertura;
    TRegistroH990 m_fechamento;
};
