// One cartridge of the model's profile: the two chip codes it carries and its name.
#pragma once

#include <string>

#include "win/types.h"

struct CartridgeRecord {
    void Reset() { *this = CartridgeRecord(); }

    WORD IC1{0};
    WORD IC2{0};
    std::u16string strName;
};
