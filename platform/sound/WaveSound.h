// A WAVE image taken apart into what a sound device needs: the PCM format and the samples. Only
// what plays as it is written is taken (PCM, 8 or 16 bits, one or two channels); anything else,
// and every image whose chunks do not fit in its bytes, is refused with the reason, so nothing
// is ever played as noise or read past the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ikw::sound {

class WaveSound {
public:
    // Takes the image apart; false with `why` set when it is refused.
    bool Parse(std::span<const std::uint8_t> image, std::string& why);

    unsigned Channels() const { return m_channels; }
    unsigned Rate() const { return m_rate; }
    unsigned Bits() const { return m_bits; }
    // Bytes of one frame (a sample of every channel).
    unsigned FrameBytes() const { return m_channels * m_bits / 8; }
    std::size_t Frames() const { return m_samples.size() / FrameBytes(); }
    // The samples as the file holds them (8 bits unsigned, 16 bits signed little-endian), whole
    // frames only; a copy, so the sound outlives the module or memory it came from.
    const std::vector<std::uint8_t>& Samples() const { return m_samples; }

private:
    unsigned m_channels{0};
    unsigned m_rate{0};
    unsigned m_bits{0};
    std::vector<std::uint8_t> m_samples;
};

} // namespace ikw::sound
