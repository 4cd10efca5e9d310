/*
 * Walks the chunks of a RIFF WAVE image once, remembers where the first format chunk and the first
 * data chunk lie, then checks the format and copies out the samples. Parse reads the caller's
 * bytes in place until that last step, so a refused image leaves no samples behind. The small byte
 * readers check no bounds; Parse makes sure of the length before it calls them.
 */
#include "WaveSound.h"

#include <cstring>

namespace ikw::sound {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
// The rates a sound device is asked for: the telephone rate up to studio rates.
constexpr unsigned kLowestRate = 8000;
constexpr unsigned kHighestRate = 192000;

// Built byte by byte, so neither the host's byte order nor the alignment of `p` matters: 44 AC 00
// 00 gives 44100. The casts come before the shifts because a top byte of 0x80 or more, shifted by
// 24, does not fit in an int.
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

bool Tag(const std::uint8_t* p, const char* tag) {
    return std::memcmp(p, tag, 4) == 0;
}

} // namespace

bool WaveSound::Parse(std::span<const std::uint8_t> image, std::string& why) {
    m_samples.clear();
    if (image.size() < 12 || !Tag(image.data(), "RIFF") || !Tag(image.data() + 8, "WAVE")) {
        why = "not a RIFF WAVE image";
        return false;
    }
    // Widened to 64 bits so that adding the 8 bytes of tag and size field cannot wrap. Bytes past
    // this end are ignored.
    const std::uint64_t riffEnd = std::uint64_t{Le32(image.data() + 4)} + 8;
    if (riffEnd > image.size()) {
        why = "its RIFF size runs past the data";
        return false;
    }
    const std::size_t end = static_cast<std::size_t>(riffEnd);
    const std::uint8_t* format = nullptr;
    std::span<const std::uint8_t> data;
    bool haveData = false;
    for (std::size_t at = 12; at < end;) {
        if (end - at < 8) {
            why = "a chunk header is cut short";
            return false;
        }
        const std::uint32_t size = Le32(image.data() + at + 4);
        const std::size_t body = at + 8;
        // Compared with the room left, not as a sum, which could wrap where size_t has 32 bits.
        if (size > end - body) {
            why = "a chunk's size runs past the data";
            return false;
        }
        if (Tag(image.data() + at, "fmt ") && format == nullptr) {
            if (size < 16) {
                why = "its format chunk is cut short";
                return false;
            }
            format = image.data() + body;
        } else if (Tag(image.data() + at, "data") && !haveData) {
            data = image.subspan(body, size);
            haveData = true;
        }
        // Chunks are padded to an even size; the pad of the last one may be missing.
        at = body + size + (size & 1U);
    }
    if (format == nullptr || !haveData) {
        why = format == nullptr ? "it has no format chunk" : "it has no data chunk";
        return false;
    }
    const std::uint16_t tag = Le16(format);
    const unsigned channels = Le16(format + 2);
    const unsigned rate = Le32(format + 4);
    const unsigned align = Le16(format + 12);
    const unsigned bits = Le16(format + 14);
    if (tag != kFormatPcm) {
        why = "its samples are not PCM (format " + std::to_string(tag) + ")";
        return false;
    }
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16)) {
        why = "it has " + std::to_string(channels) + " channels of " + std::to_string(bits) +
              " bits (one or two of 8 or 16 play)";
        return false;
    }
    if (rate < kLowestRate || rate > kHighestRate) {
        why = "its rate of " + std::to_string(rate) + " Hz is not one a device plays";
        return false;
    }
    if (align != channels * bits / 8) {
        why = "its block size " + std::to_string(align) + " does not fit its format";
        return false;
    }
    // A partial frame at the end is dropped: 10 bytes with a block of 4 keep 8. The checks above
    // leave `align` at 1, 2 or 4, so it is not zero here.
    const std::size_t whole = data.size() - data.size() % align;
    if (whole == 0) {
        why = "it holds no samples";
        return false;
    }
    m_channels = channels;
    m_rate = rate;
    m_bits = bits;
    m_samples.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(whole));
    return true;
}

} // namespace ikw::sound
