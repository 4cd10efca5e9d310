/*
 * Converts between text and values: one parser reads a whole string as a signed integer, and a
 * pair of functions turns hex digits into bytes and back. The parsers return false on malformed
 * text.
 */
#include "printersim/Text.h"

#include <charconv>

namespace printersim {

bool ParseNumber(std::string_view text, long long& out) {
    int base = 10;
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && digits[0] == '-') {
        negative = true;
        digits.remove_prefix(1);
    }
    // A bare "0x" stays in base 10 and fails at the x; "-0x1F" gives -31.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    // from_chars would take a second sign ("--1", "0x-1") as part of the number.
    if (digits.empty() || digits[0] == '-') {
        return false;
    }
    long long value = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // Parsing must reach the end of the text, or "12a" would pass as 12.
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) {
        return false;
    }
    out = negative ? -value : value;
    return true;
}

// Two digits make one byte: "0AFF" gives 10 and 255. Empty text succeeds with no bytes, as "none"
// does. After a failure, out may hold the bytes before the bad pair.
bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& out) {
    out.clear();
    if (text == "none") {
        return true;
    }
    if (text.size() % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        const auto res = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
        if (res.ec != std::errc() || res.ptr != text.data() + i + 2) {
            return false;
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

std::string HexBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xF]);
    }
    return out;
}

} // namespace printersim
