// WAVE images as PlaySoundW takes them from memory: the RIFF chunks and the format checks, and,
// for what passes, opening ALSA's silent device with the sound's format. The image is exactly as
// long as its RIFF header says (written there, as a caller's image is), so a read past it is
// caught; the chunks inside may say anything.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzRoot.h"
#include "ikw/machine.h"
#include "win/windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        fuzzroot::OwnRoot("wave");
        ikw::SetSetting("IKW_SOUND_DEVICE", "null");
        return true;
    }();
    (void)once;
    if (size < 8 || size > 0x100000) {
        return 0;
    }
    std::vector<std::uint8_t> image(data, data + size);
    const auto riff = static_cast<std::uint32_t>(size - 8);
    for (int i = 0; i < 4; ++i) {
        image[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    }
    // Asynchronous: a sound that passes plays on while the next input stops it.
    PlaySoundW(reinterpret_cast<LPCWSTR>(image.data()), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
    return 0;
}
