#include <string>

#include "SoundLibrary.h"
#include "ikw/latelibrary.h"

namespace ikw::sound {
namespace {

// ALSA writes its own lines to standard error for every device it fails to find (no card, a
// missing plugin); the player traces one line of its own instead.
void Silent(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/, const char* /*fmt*/,
            ...) {}

struct Loaded {
    const SoundLibrary* table{nullptr};
    std::string why;
};

Loaded Load() {
    Loaded loaded;
    LateLibrary late("libasound.so.2");
    auto* table = new SoundLibrary;
#define IKW_SOUND_BIND(name) late.Bind(table->name, #name);
    IKW_SOUND_FUNCTIONS(IKW_SOUND_BIND)
#undef IKW_SOUND_BIND
    if (!late.Ok()) {
        loaded.why = late.Why();
        delete table;
        return loaded;
    }
    table->snd_lib_error_set_handler(&Silent);
    loaded.table = table;
    return loaded;
}

} // namespace

const SoundLibrary* Alsa(std::string& why) {
    static const Loaded loaded = Load();
    why = loaded.why;
    return loaded.table;
}

} // namespace ikw::sound
