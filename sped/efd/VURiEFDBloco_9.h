#pragma once
// Block 9: one 9900 line per record type of the file with its line count, the lines of block 9
// (9990) and of the whole file (9999).
#include "sped/efd/VURiEFDTipos.h"

class TRegistro9001 : public TOpenBlocos
{
public:
    TRegistro9001() { IND_MOV = imComDados; }
};

class TRegistro9900
{
public:
    QString REG_BLC;
    int QTD_REG_BLC = 0;
};
using TRegistro9900List = TRegistroList<TRegistro9900>;

class TRegistro9990
{
public:
    int QTD_LIN_9 = 0;
};

class TRegistro9999
{
public:
    int QTD_LIN = 0;
};

class TBloco_9 : public TBlocoEFD
{
public:
    TBloco_9();

    TRegistro9001 &Registro9001() { return *m_9001; }
    TRegistro9900List &Registro9900() { return *m_9900; }
    TRegistro9990 &Registro9990() { return m_9990; }
    TRegistro9999 &Registro9999() { return m_9999; }

    void WriteRegistro9001();
    // The 9900 lines; counts them with the 9990 and 9999 lines still to come.
    void WriteRegistro9900();
    void WriteRegistro9990();
    void WriteRegistro9999();

    TOpenBlocos &Abertura() override { return *m_9001; }
    int &QtdLinhas() override { return m_9990.QTD_LIN_9; }
    void CriaRegistros() override;
    void LiberaRegistros() override;

private:
    std::unique_ptr<TRegistro9001> m_9001;
    std::unique_ptr<TRegistro9900List> m_9900;
    TRegistro9990 m_9990;
    TRegistro9999 m_9999;
};
