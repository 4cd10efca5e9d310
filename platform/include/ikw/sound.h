// What tests see of PlaySoundW.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace ikw {

struct SoundRecord {
    bool stop = false;   // pszSound was NULL (SND_PURGE or a stop)
    WORD id = 0;         // MAKEINTRESOURCE id, 0 for a named sound
    std::u16string name; // the name, empty for an id
    HMODULE module = nullptr;
    DWORD flags = 0;
    bool found = true; // with SND_RESOURCE: the module holds a "WAVE" resource of that name
};

IKW_API std::vector<SoundRecord> SoundRecords();
IKW_API void ClearSoundRecords();

} // namespace ikw
