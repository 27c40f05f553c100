/*
 * Builds and writes the closing block: the caller fills the 9900 list and the totals, and each
 * Write method turns them into lines through a layout. WriteRegistro9900 has to run before
 * WriteRegistro9990, which prints the count it raises.
 */
#include "sped/efd/VURiEFDBloco_9.h"

using Sped::F;
using Sped::Layout;

namespace {

const Layout<TRegistro9900> k9900{"9900", '9', {
    F("REG_BLC", &TRegistro9900::REG_BLC),
    F("QTD_REG_BLC", &TRegistro9900::QTD_REG_BLC, "i"),
}, {}};

const Layout<TRegistro9990> k9990{"9990", '9', {
    F("QTD_LIN_9", &TRegistro9990::QTD_LIN_9, "i"),
}, {}};

const Layout<TRegistro9999> k9999{"9999", '9', {
    F("QTD_LIN", &TRegistro9999::QTD_LIN, "i"),
}, {}};

} // namespace

TBloco_9::TBloco_9() : TBlocoEFD('9')
{
    CriaRegistros();
}

void TBloco_9::CriaRegistros()
{
    m_9001 = std::make_unique<TRegistro9001>();
    m_9900 = std::make_unique<TRegistro9900List>();
    m_9990 = TRegistro9990();
    m_9999 = TRegistro9999();
    ZeraContagem();
}

void TBloco_9::LiberaRegistros()
{
    m_9001.reset();
    m_9900.reset();
}

void TBloco_9::WriteRegistro9001()
{
    if (m_9001)
        WriteAbertura();
}

void TBloco_9::WriteRegistro9900()
{
    if (!m_9900)
        return;
    for (const auto &e : *m_9900)
        Add(Sped::montaLinha(*this, k9900, *e));
    // With 12 lines in the list this adds 14. It adds on each call, so a second call would count
    // the lines again.
    m_9990.QTD_LIN_9 += m_9900->Count() + 2;
}

void TBloco_9::WriteRegistro9990()
{
    Add(Sped::montaLinha(*this, k9990, m_9990));
}

void TBloco_9::WriteRegistro9999()
{
    Add(Sped::montaLinha(*this, k9999, m_9999));
}
