// The logo flag evaluation that the cartridge checks share.
#pragma once

#include "win/types.h"

class VornWrDlg {
public:
    static constexpr int kCartridges = 4;

    // Zeroes size bytes of out (at most the four words) and sets out[i] to 1 for each slot
    // whose chip logo is not the maker's (bit i of the logo flags' low or second byte), among
    // the slots of the ink mask.
    static void CheckLOGOflagErr(int logoFlags, unsigned inkMask, int* out, int size);
};
