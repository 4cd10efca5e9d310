#include "win/sound.h"

#include <mutex>

#include "ikw/machine.h"
#include "ikw/sound.h"
#include "ikw/text.h"
#include "win/resource.h"

namespace ikw {
namespace {

struct Sounds {
    std::mutex lock;
    std::vector<SoundRecord> records;
};

Sounds& TheSounds() {
    static auto* sounds = new Sounds;
    return *sounds;
}

} // namespace

std::vector<SoundRecord> SoundRecords() {
    std::lock_guard guard(TheSounds().lock);
    return TheSounds().records;
}

void ClearSoundRecords() {
    std::lock_guard guard(TheSounds().lock);
    TheSounds().records.clear();
}

[[maybe_unused]] const bool g_resetSounds = (AddMachineReset(&ClearSoundRecords), true);

} // namespace ikw

BOOL PlaySoundW(LPCWSTR pszSound, HMODULE hmod, DWORD fdwSound) {
    ikw::SoundRecord record;
    record.module = hmod;
    record.flags = fdwSound;
    if (pszSound == nullptr) {
        record.stop = true;
    } else if (IS_INTRESOURCE(pszSound)) {
        record.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(pszSound));
    } else {
        record.name = ikw::WideView(pszSound);
    }
    if (pszSound != nullptr && (fdwSound & SND_RESOURCE) == SND_RESOURCE) {
        record.found = FindResourceW(hmod, pszSound, u"WAVE") != nullptr;
    }
    const BOOL played = record.found ? TRUE : FALSE;
    std::lock_guard guard(ikw::TheSounds().lock);
    ikw::TheSounds().records.push_back(std::move(record));
    return played;
}
