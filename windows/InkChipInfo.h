// What one cartridge's chip reports to the "ii" command, as parsed from its "@BDC PS" reply.
#pragma once

#include <string>

#include "win/types.h"

struct InkChipInfo {
    // Every byte field 0xFF, every 16-bit field 0xFFFF and no vendor text: nothing is known.
    void Reset() { *this = InkChipInfo(); }

    BYTE FormatVersion{0xFF}; // 0: the vendor text gets no verdict
    BYTE bReserved1{0xFF};
    WORD wReserved2{0xFFFF};
    BYTE PDY{0xFF}; // production year, last two digits
    BYTE PDM{0xFF}; // production month
    WORD IC1{0xFFFF};
    WORD IC2{0xFFFF};
    BYTE IK1{0xFF};
    BYTE IK2{0xFF};
    BYTE bReserved3[2]{0xFF, 0xFF};
    std::u16string LOG; // one character per byte of the reply
};
