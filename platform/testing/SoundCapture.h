// A sound card for a test that keeps what it plays: ALSA's default device becomes its `file`
// plugin over the `null` device, writing the raw samples of each sound played to a file of its
// own in the test's root, in the order played (ALSA_CONFIG_PATH names a configuration of the
// root's own, and IKW_SOUND_DEVICE is cleared, so the layer opens ALSA's default device as on a
// desktop). A second device, "capture2", writes to files of its own, and "failing" fails at
// its first samples (it writes to a full disk). Both settings are put back
// when the object goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/TestRoot.h"

namespace ikw::testing {

class SoundCapture {
public:
    explicit SoundCapture(const TestRoot& root);
    ~SoundCapture();
    SoundCapture(const SoundCapture&) = delete;
    SoundCapture& operator=(const SoundCapture&) = delete;

    using Sounds = std::vector<std::vector<std::uint8_t>>;
    // The samples the default device (or "capture2") has taken so far, one entry for each time
    // the device was opened, in order.
    Sounds Played() const { return Read(m_file); }
    Sounds PlayedOnSecond() const { return Read(m_second); }
    // Waits until `done` holds of what the default device took, and gives it; what it took when
    // the wait gave up (a minute) otherwise.
    Sounds WaitUntil(const std::function<bool(const Sounds&)>& done) const;

private:
    // The file plugin writes the first opening to the file it names and each later one, rather
    // than write over it, to the name with ".0001", ".0002", ... after it.
    static Sounds Read(const std::string& file);

    std::string m_file;
    std::string m_second;
    std::optional<std::string> m_oldConfig;
    std::optional<std::string> m_oldDevice;
};

// The PCM samples of a WAVE image's data chunk, as a device takes them (empty when it has none).
std::vector<std::uint8_t> WaveSamples(const std::vector<std::uint8_t>& image);
// A PCM WAVE image of these samples.
std::vector<std::uint8_t> MakeWave(unsigned rate, unsigned channels, unsigned bits,
                                   const std::vector<std::uint8_t>& samples);

} // namespace ikw::testing
