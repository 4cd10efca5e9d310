// The sound library (ALSA) as the player calls it, loaded the first time a process plays a
// sound rather than with the layer: a program that never plays one (the tray program) maps none
// of it, and reads none of its configuration.
#pragma once

#include <alsa/asoundlib.h>

// clang-format off
#define IKW_SOUND_FUNCTIONS(X) \
    X(snd_lib_error_set_handler) \
    X(snd_pcm_close) \
    X(snd_pcm_drain) \
    X(snd_pcm_drop) \
    X(snd_pcm_nonblock) \
    X(snd_pcm_open) \
    X(snd_pcm_recover) \
    X(snd_pcm_set_params) \
    X(snd_pcm_state) \
    X(snd_pcm_wait) \
    X(snd_pcm_writei) \
    X(snd_strerror)
// clang-format on

namespace ikw::sound {

struct SoundLibrary {
#define IKW_SOUND_ENTRY(name) decltype(&::name) name{nullptr};
    IKW_SOUND_FUNCTIONS(IKW_SOUND_ENTRY)
#undef IKW_SOUND_ENTRY
};

// The table, or null when the library or one of its entries cannot be found (`why` then says
// which, once); its own error messages are silenced, since the layer says what failed.
const SoundLibrary* Alsa(std::string& why);

} // namespace ikw::sound
