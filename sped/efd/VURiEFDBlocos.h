#pragma once
// Blocks D, E, G, H, K and 1: their opening and closing records. Their record trees hang under
// the opening records and are written between the two.
#include "sped/efd/VURiEFDBloco_0.h"
#include "sped/efd/VURiEFDTipos.h"

class TEventsBloco_D
{
public:
    TWriteRegistroEvent OnBeforeWriteRegistroD100, OnWriteRegistroD100, OnAfterWriteRegistroD100;
    TWriteRegistroEvent OnBeforeWriteRegistroD110, OnWriteRegistroD110, OnAfterWriteRegistroD110;
    TWriteRegistroEvent OnBeforeWriteRegistroD510, OnWriteRegistroD510, OnAfterWriteRegistroD510;
};

class TEventsBloco_E
{
public:
    TWriteRegistroEvent OnBeforeWriteRegistroE990, OnWriteRegistroE990, OnAfterWriteRegistroE990;
};

class TRegistroD001 : public TOpenBlocos
{
};

class TRegistroD990
{
public:
    int QTD_LIN_D = 0;
};

class TBloco_D : public TBlocoEFD
{
public:
    TBloco_D();

    TBloco_0 *Bloco_0 = nullptr;
    TEventsBloco_D Events;

    TRegistroD001 &RegistroD001() { return *m_abertura; }
    TRegistroD990 &RegistroD990() { return m_fechamento; }
    TRegistroD001 &RegistroD001New() { return *m_abertura; }

    void WriteRegistroD001();
    void WriteRegistroD990();

    TOpenBlocos &Abertura() override { return *m_abertura; }
    int &QtdLinhas() override { return m_fechamento.QTD_LIN_D; }
    void CriaRegistros() override;
    void LiberaRegistros() override { m_abertura.reset(); }

private:
    std::unique_ptr<TRegistroD001> m_abertura;
    TRegistroD990 m_fechamento;
};

class TRegistroE001 : public TOpenBlocos
{
};

class TRegistroE990
{
public:
    int QTD_LIN_E = 0;
};

class TBloco_E : public TBlocoEFD
{
public:
    TBloco_E();

    TBloco_0 *Bloco_0 = nullptr;
    TEventsBloco_E Events;

    TRegistroE001 &RegistroE001() { return *m_abertura; }
    TRegistroE990 &RegistroE990() { return m_fechamento; }
    TRegistroE001 &RegistroE001New() { return *m_abertura; }

    void WriteRegistroE001();
    void WriteRegistroE990();

    TOpenBlocos &Abertura() override { return *m_abertura; }
    int &QtdLinhas() override { return m_fechamento.QTD_LIN_E; }
    void CriaRegistros() override;
    void LiberaRegistros() override { m_abertura.reset(); }

private:
    std::unique_ptr<TRegistroE001> m_abertura;
    TRegistroE990 m_fechamento;
};

class TRegistroG001 : public TOpenBlocos
{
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

    TBloco_0 *Bloco_0 = nullptr;

    TRegistroG001 &RegistroG001() { return *m_abertura; }
    TRegistroG990 &RegistroG990() { return m_fechamento; }
    TRegistroG001 &RegistroG001New() { return *m_abertura; }

    void WriteRegistroG001();
    void WriteRegistroG990();

    TOpenBlocos &Abertura() override { return *m_abertura; }
    int &QtdLinhas() override { return m_fechamento.QTD_LIN_G; }
    void CriaRegistros() override;
    void LiberaRegistros() override { m_abertura.reset(); }

private:
    std::unique_ptr<TRegistroG001> m_abertura;
    TRegistroG990 m_fechamento;
};

class TRegistroH001 : public TOpenBlocos
{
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

    TBloco_0 *Bloco_0 = nullptr;

    TRegistroH001 &RegistroH001() { return *m_abertura; }
    TRegistroH990 &RegistroH990() { return m_fechamento; }
    TRegistroH001 &RegistroH001New() { return *m_abertura; }

    void WriteRegistroH001();
    void WriteRegistroH990();

    TOpenBlocos &Abertura() override { return *m_abertura; }
    int &QtdLinhas() override { return m_fechamento.QTD_LIN_H; }
    void CriaRegistros() override;
    void LiberaRegistros() override { m_abertura.reset(); }

private:
    std::unique_ptr<TRegistroH001> m_abertura;
    TRegistroH990 m_fechamento;
};

class TRegistroK001 : public TOpenBlocos
{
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

    TBloco_0 *Bloco_0 = nullptr;

    TRegistroK001 &RegistroK001() { return *m_abertura; }
    TRegistroK990 &RegistroK990() { return m_fechamento; }
    TRegistroK001 &RegistroK001New() { return *m_abertura; }

    void WriteRegistroK001();
    void WriteRegistroK990();

    TOpenBlocos &Abertura() override { return *m_abertura; }
    int &QtdLinhas() override { return m_fechamento.QTD_LIN_K; }
    void CriaRegistros() override;
    void LiberaRegistros() override { m_abertura.reset(); }

private:
    std::unique_ptr<TRegistroK001> m_abertura;
    TRegistroK990 m_fechamento;
};

class TRegistro1001 : public TOpenBlocos
{
};

class TRegistro1990
{
public:
    int QTD_LIN_1 = 0;
};

class TBloco_1 : public TBlocoEFD
{
public:
    TBloco_1();

    TBloco_0 *Bloco_0 = nullptr;

    TRegistro1001 &Registro1001() { return *m_abertura; }
    TRegistro1990 &Registro1990() { return m_fechamento; }
    TRegistro1001 &Registro1001New() { return *m_abertura; }

    void WriteRegistro1001();
    void WriteRegistro1990();

    TOpenBlocos &Abertura() override { return *m_abertura; }
    int &QtdLinhas() override { return m_fechamento.QTD_LIN_1; }
    void CriaRegistros() override;
    void LiberaRegistros() override { m_abertura.reset(); }

private:
    std::unique_ptr<TRegistro1001> m_abertura;
    TRegistro1990 m_fechamento;
};
