// What the resource compiler's parts share: the resource type numbers, ASCII upper case and
// widening, and the little-endian writer and readers of a resource's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RcCompiler.h"

namespace ikw::rc::detail {

// These are the numbers Windows defines for its standard resource types. They are written into the
// compiled table, so they must keep their values.
inline constexpr std::uint16_t kRtIcon = 3;
inline constexpr std::uint16_t kRtMenu = 4;
inline constexpr std::uint16_t kRtDialog = 5;
inline constexpr std::uint16_t kRtString = 6;
inline constexpr std::uint16_t kRtBitmap = 2;
inline constexpr std::uint16_t kRtRcData = 10;
inline constexpr std::uint16_t kRtGroupIcon = 14;
inline constexpr std::uint16_t kRtVersion = 16;
inline constexpr std::uint16_t kRtHtml = 23;

// Changes only a to z, leaving other letters as they are. ParseName stores names through this, so
// names differing only in ASCII case count as duplicates in Add.
inline std::u16string UpperAscii(std::u16string s) {
    for (char16_t& c : s) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return s;
}

// Each char becomes one UTF-16 unit without any decoding, so the text must be ASCII.
inline std::u16string Widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Appends to a vector the caller owns, which must outlive the writer. Offsets and alignment count
// from the start of that vector, not from where the writer began.
class Bytes {
public:
    explicit Bytes(std::vector<std::uint8_t>& out) : m_out(out) {}
    void U8(std::uint32_t v) { m_out.push_back(static_cast<std::uint8_t>(v)); }
    // Low byte first, higher bits dropped: 0x1234 is stored as 34 12.
    void U16(std::uint32_t v) {
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
    void U32(std::uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    // String table blocks pass false for nul, because each string there is preceded by its length
    // instead.
    void Wide(const std::u16string& s, bool nul = true) {
        for (char16_t c : s) {
            U16(c);
        }
        if (nul) {
            U16(0);
        }
    }
    // The 0xFFFF marks that a number follows rather than text: id 5 becomes FF FF 05 00.
    void NameOrOrdinal(const ResourceName& n) {
        if (n.isId) {
            U16(0xFFFF);
            U16(n.id);
        } else {
            Wide(n.text);
        }
    }
    // A size of 6 gets two zero bytes; a multiple of 4 gets none.
    void Align4() {
        while (m_out.size() % 4 != 0) {
            U8(0);
        }
    }
    // Overwrites two bytes already written, so at + 1 must be below Size().
    void Patch16(std::size_t at, std::uint32_t v) {
        m_out[at] = static_cast<std::uint8_t>(v & 0xFF);
        m_out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    std::size_t Size() const { return m_out.size(); }

private:
    std::vector<std::uint8_t>& m_out;
};

// The index is not checked: callers must first make sure that at + 3 lies inside the data.
inline std::uint32_t ReadU32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint16_t ReadU16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

} // namespace ikw::rc::detail
