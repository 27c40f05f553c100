#include "sped/efd/VURiEFDBlocos.h"

TBloco_D::TBloco_D() : TBlocoEFD('D')
{
    CriaRegistros();
}

void TBloco_D::CriaRegistros()
{
    m_abertura = std::make_unique<TRegistroD001>();
    m_abertura->IND_MOV = imSemDados;
    m_fechamento = TRegistroD990();
    ZeraContagem();
}

void TBloco_D::WriteRegistroD001()
{
    WriteAbertura();
}

void TBloco_D::WriteRegistroD990()
{
    WriteFechamento();
}

TBloco_E::TBloco_E() : TBlocoEFD('E')
{
    CriaRegistros();
}

void TBloco_E::CriaRegistros()
{
    m_abertura = std::make_unique<TRegistroE001>();
    m_abertura->IND_MOV = imSemDados;
    m_fechamento = TRegistroE990();
    ZeraContagem();
}

void TBloco_E::WriteRegistroE001()
{
    WriteAbertura();
}

void TBloco_E::WriteRegistroE990()
{
    WriteFechamento(Events.OnBeforeWriteRegistroE990, Events.OnWriteRegistroE990, Events.OnAfterWriteRegistroE990);
}

TBloco_G::TBloco_G() : TBlocoEFD('G')
{
    CriaRegistros();
}

void TBloco_G::CriaRegistros()
{
    m_abertura = std::make_unique<TRegistroG001>();
    m_abertura->IND_MOV = imSemDados;
    m_fechamento = TRegistroG990();
    ZeraContagem();
}

void TBloco_G::WriteRegistroG001()
{
    WriteAbertura();
}

void TBloco_G::WriteRegistroG990()
{
    WriteFechamento();
}

TBloco_H::TBloco_H() : TBlocoEFD('H')
{
    CriaRegistros();
}

void TBloco_H::CriaRegistros()
{
    m_abertura = std::make_unique<TRegistroH001>();
    m_abertura->IND_MOV = imSemDados;
    m_fechamento = TRegistroH990();
    ZeraContagem();
}

void TBloco_H::WriteRegistroH001()
{
    WriteAbertura();
}

void TBloco_H::WriteRegistroH990()
{
    WriteFechamento();
}

TBloco_K::TBloco_K() : TBlocoEFD('K')
{
    CriaRegistros();
}

void TBloco_K::CriaRegistros()
{
    m_abertura = std::make_unique<TRegistroK001>();
    m_abertura->IND_MOV = imSemDados;
    m_fechamento = TRegistroK990();
    ZeraContagem();
}

void TBloco_K::WriteRegistroK001()
{
    WriteAbertura();
}

void TBloco_K::WriteRegistroK990()
{
    WriteFechamento();
}

TBloco_1::TBloco_1() : TBlocoEFD('1')
{
    CriaRegistros();
}

void TBloco_1::CriaRegistros()
{
    m_abertura = std::make_unique<TRegistro1001>();
    m_abertura->IND_MOV = imSemDados;
    m_fechamento = TRegistro1990();
    ZeraContagem();
}

void TBloco_1::WriteRegistro1001()
{
    WriteAbertura();
}

void TBloco_1::WriteRegistro1990()
{
    WriteFechamento();
}
