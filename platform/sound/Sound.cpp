#include "win/sound.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "SoundPlayer.h"
#include "WaveSound.h"
#include "ikw/machine.h"
#include "ikw/root.h"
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

void ResetSounds() {
    ClearSoundRecords();
    // A sound of the machine before must not play on into this one.
    sound::SoundPlayer::StopAny();
}

// A sound is seconds long: 64 MiB is more than a minute even at the highest rate a device is
// asked for (192 kHz, two channels of 16 bits). A larger file is no sound the layer plays, and
// reading it whole could ask for more memory than the machine has (a RIFF image may claim 4 GiB,
// a sparse file far more).
constexpr std::size_t kMaxSoundFileBytes = std::size_t{64} << 20;

// The bytes of a file, or false: a pipe or a device is never read, nor waited on. A file found
// and not read (past the size of any sound) is true with `refused` set.
bool ReadSoundFile(std::u16string_view name, std::vector<std::uint8_t>& bytes, std::string& refused) {
    std::string host;
    DWORD error = 0;
    if (!MapPath(name, host, error)) {
        return false;
    }
    const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    const bool found = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (found && static_cast<std::uintmax_t>(info.st_size) > kMaxSoundFileBytes) {
        refused = "its " + std::to_string(info.st_size) + " bytes are more than any sound's " +
                  std::to_string(kMaxSoundFileBytes);
    } else if (found) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) {
                break;
            }
            at += static_cast<std::size_t>(n);
        }
        bytes.resize(at);
    }
    ::close(fd);
    return found;
}

std::uint32_t RiffSize(const std::uint8_t* image) {
    return static_cast<std::uint32_t>(image[4]) | (static_cast<std::uint32_t>(image[5]) << 8) |
           (static_cast<std::uint32_t>(image[6]) << 16) | (static_cast<std::uint32_t>(image[7]) << 24);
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

[[maybe_unused]] const bool g_resetSounds = (AddMachineReset(&ResetSounds), true);

} // namespace ikw

BOOL PlaySoundW(LPCWSTR pszSound, HMODULE hmod, DWORD fdwSound) {
    const bool resource = (fdwSound & SND_RESOURCE) == SND_RESOURCE;
    const bool memory = !resource && (fdwSound & SND_MEMORY) != 0;
    ikw::SoundRecord record;
    record.module = hmod;
    record.flags = fdwSound;
    if (pszSound == nullptr) {
        record.stop = true;
    } else if (IS_INTRESOURCE(pszSound)) {
        record.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(pszSound));
    } else if (!memory) {
        record.name = ikw::WideView(pszSound);
    }
    // The image as its source holds it: a resource of the module, the caller's memory, or a file.
    std::span<const std::uint8_t> image;
    std::vector<std::uint8_t> fileBytes;
    std::string what;
    std::string refused;
    if (pszSound != nullptr && resource) {
        HRSRC found = FindResourceW(hmod, pszSound, u"WAVE");
        const void* bytes = found != nullptr ? LockResource(LoadResource(hmod, found)) : nullptr;
        record.found = bytes != nullptr;
        if (bytes != nullptr) {
            image = std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(bytes),
                                                  SizeofResource(hmod, found));
        }
        what = record.id != 0 ? "WAVE resource " + std::to_string(record.id)
                              : "WAVE resource \"" + ikw::ToUtf8(record.name) + "\"";
    } else if (pszSound != nullptr && memory) {
        // An image in memory is as long as its RIFF header says, as Windows takes it.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(pszSound);
        image = std::span<const std::uint8_t>(bytes, std::size_t{ikw::RiffSize(bytes)} + 8);
        what = "WAVE image in memory";
    } else if (pszSound != nullptr) {
        record.found = ikw::ReadSoundFile(record.name, fileBytes, refused);
        image = fileBytes;
        what = "WAVE file \"" + ikw::ToUtf8(record.name) + "\"";
    }
    {
        std::lock_guard guard(ikw::TheSounds().lock);
        ikw::TheSounds().records.push_back(record);
    }
    if (pszSound == nullptr || (fdwSound & SND_PURGE) != 0) {
        ikw::sound::SoundPlayer::StopAny();
        return TRUE;
    }
    if (!record.found) {
        // The layer has no default sound to play instead, with SND_NODEFAULT or without.
        std::fprintf(stderr, "sound: no %s: no sound plays\n", what.c_str());
        return FALSE;
    }
    auto wave = std::make_shared<ikw::sound::WaveSound>();
    std::string why = refused;
    if (!why.empty() || !wave->Parse(image, why)) {
        std::fprintf(stderr, "sound: the %s is refused: %s\n", what.c_str(), why.c_str());
        return FALSE;
    }
    const bool played =
        ikw::sound::SoundPlayer::The().Play(std::move(wave), ikw::Setting("IKW_SOUND_DEVICE", "default"),
                                            (fdwSound & SND_NOWAIT) != 0, (fdwSound & SND_ASYNC) == 0);
    return played ? TRUE : FALSE;
}
