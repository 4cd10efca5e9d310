/*
 * Makes ALSA write what a test plays into files, and builds and takes apart the WAVE images such a
 * test needs. The constructor remembers two settings, writes a configuration into the test root
 * and points ALSA at it; the destructor puts the settings back. Reading goes over the files afresh
 * at each call, so WaitUntil can poll until the sounds satisfy its caller. The settings hold for
 * the whole process, so captures that overlap have to end in reverse order.
 */
#include "testing/SoundCapture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "ikw/machine.h"

namespace ikw::testing {
namespace {

// Keeps an unset variable apart from one set to the empty string, so that Restore can clear the
// first and set the second.
std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
        SetSetting(name, *value);
    } else {
        ClearSetting(name);
    }
}

// The text of one `file` device. It passes the sound on to "silent", which the constructor defines
// in the same configuration.
std::string Device(const std::string& file) {
    return "{\n    type file\n    slave.pcm \"silent\"\n    file \"" + file +
           "\"\n    format \"raw\"\n    truncate false\n}\n";
}

// WAVE numbers are little-endian, so the lowest byte goes first whatever the host's byte order: 16
// becomes 10 00 00 00 in hexadecimal.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

} // namespace

// The old settings are read in the initialiser list, before the body changes them.
SoundCapture::SoundCapture(const TestRoot& root)
    : m_file(root.Path() + "/played.raw"), m_second(root.Path() + "/played2.raw"),
      m_oldConfig(Environment("ALSA_CONFIG_PATH")), m_oldDevice(Environment("IKW_SOUND_DEVICE")) {
    const std::string config = root.Path() + "/asound.conf";
    std::ofstream(config)
        << "pcm.silent {\n    type null\n}\n"
        << "pcm.!default " << Device(m_file) << "pcm.capture2 " << Device(m_second)
        << "pcm.failing {\n    type file\n    slave.pcm \"silent\"\n    file \"/dev/full\"\n"
        << "    format \"raw\"\n}\n";
    SetSetting("ALSA_CONFIG_PATH", config);
    ClearSetting("IKW_SOUND_DEVICE");
}

SoundCapture::~SoundCapture() {
    Restore("ALSA_CONFIG_PATH", m_oldConfig);
    Restore("IKW_SOUND_DEVICE", m_oldDevice);
}

// Tries the plain name, then ".0001", ".0002" and so on, and stops at the first file that can't be
// opened. A file that exists but is empty counts as a sound without samples.
SoundCapture::Sounds SoundCapture::Read(const std::string& file) {
    Sounds sounds;
    for (unsigned n = 0;; ++n) {
        char suffix[16] = "";
        if (n > 0) {
            std::snprintf(suffix, sizeof suffix, ".%04u", n);
        }
        std::ifstream in(file + suffix, std::ios::binary);
        if (!in) {
            return sounds;
        }
        sounds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

// `done` is asked before the clock, so sounds that satisfy it are returned even when the time is
// up. The result looks the same after a timeout, so the caller has to test it again.
SoundCapture::Sounds SoundCapture::WaitUntil(const std::function<bool(const Sounds&)>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        Sounds played = Played();
        if (done(played) || std::chrono::steady_clock::now() > deadline) {
            return played;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<std::uint8_t> WaveSamples(const std::vector<std::uint8_t>& image) {
    // The first chunk follows the 12 bytes of "RIFF", size and "WAVE". A chunk needs 8 bytes for
    // its name and size, so a shorter rest ends the search.
    for (std::size_t at = 12; at + 8 <= image.size();) {
        const std::uint32_t size = static_cast<std::uint32_t>(image[at + 4]) | (image[at + 5] << 8) |
                                   (image[at + 6] << 16) | (static_cast<std::uint32_t>(image[at + 7]) << 24);
        if (image[at] == 'd' && image[at + 1] == 'a' && image[at + 2] == 't' && image[at + 3] == 'a') {
            // A data chunk that claims more than the image holds is cut at the image's end.
            const std::size_t end = std::min(image.size(), at + 8 + size);
            return {image.begin() + static_cast<std::ptrdiff_t>(at + 8),
                    image.begin() + static_cast<std::ptrdiff_t>(end)};
        }
        // Chunks start at even offsets: one of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1U);
    }
    return {};
}

std::vector<std::uint8_t> MakeWave(unsigned rate, unsigned channels, unsigned bits,
                                   const std::vector<std::uint8_t>& samples) {
    std::vector<std::uint8_t> out{'R', 'I', 'F', 'F'};
    // The RIFF size counts what follows it: 4 for "WAVE", 24 for the format chunk, 8 for the data
    // header, then the samples. `samples` holds bytes, so 100 of them give 136.
    Put32(out, static_cast<std::uint32_t>(4 + 24 + 8 + samples.size()));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The format chunk has 16 bytes of content, and the format tag 1 after it means PCM.
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, static_cast<std::uint16_t>(channels));
    Put32(out, rate);
    // Bytes per second, then bytes per frame: 44100 Hz, 2 channels and 16 bits give 176400 and 4.
    Put32(out, rate * channels * bits / 8);
    Put16(out, static_cast<std::uint16_t>(channels * bits / 8));
    Put16(out, static_cast<std::uint16_t>(bits));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, static_cast<std::uint32_t>(samples.size()));
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

} // namespace ikw::testing
