#pragma once
#include "platform/Exception.h"

// The one exception class of the fiscal XML layer; the NF-e component derives its own from it.
class EVURiDFeException : public Exception
{
public:
    using Exception::Exception;
    static EVURiDFeException CreateDef(const QString &Msg) { return EVURiDFeException(Msg); }
};
