// Interpretation of the printer's status replies. The reply parsers need no state of the object,
// so they are static and callable without one.
#pragma once

#include "engine/StatusBuff.h"
#include "win/types.h"

class CStatusInfo {
public:
    virtual ~CStatusInfo() = default;

    // Starts out from the record's initial values and parses a coded ("@BDC ST2") or text
    // ("@BDC ST") reply into it; nonzero when the reply is one of them and parsed.
    static int ConvertStatusInfo(StatusBuff* out, const char* reply, int length);
    // Coded reply: TRUE when it parsed and held at least one state field.
    static BOOL ConvertBinaryStatus(StatusBuff* out, const char* reply, int length);
    // Text reply: the number of "ST:" fields, 0 on failure.
    static int ConvertAsciiStatus(StatusBuff* out, const char* reply, int length);
    // Short reply ("hbm"): 1 and the status number its tag 0xFE carries, else 0.
    static int ConvertHbmStatus(int* statusNo, const char* reply, int length);
};
