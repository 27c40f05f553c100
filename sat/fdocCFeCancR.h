/*
 * Declares the reader that fills a caller-owned TCFeCanc; load the text through Leitor() before
 * LerXml.
 */
#pragma once
#include "dfe/fdocLeitor.h"
#include "sat/fdocCFeCanc.h"

class TCFeCancR
{
public:
    explicit TCFeCancR(TCFeCanc *AOwner) : m_canc(AOwner) {}
    bool LerXml();
    TLeitor &Leitor() { return m_leitor; }
    TCFeCanc *CFeCanc() const { return m_canc; }

private:
    TLeitor m_leitor;
    TCFeCanc *m_canc;
};
