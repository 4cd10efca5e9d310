// UTF-16 text helpers of the layer: conversions and the case folding every name lookup uses.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace ikw {

IKW_API std::string ToUtf8(std::u16string_view text);
IKW_API std::u16string FromUtf8(std::string_view text);

// Simple Unicode case folding (ASCII, Latin-1, Latin Extended-A/B, Greek, Cyrillic): the way
// registry keys and values, printer names, INI names, file components and class names compare.
IKW_API char16_t FoldCase(char16_t c);
IKW_API std::u16string FoldString(std::u16string_view text);
// <0, 0 or >0 as the folded texts order.
IKW_API int CompareNoCase(std::u16string_view a, std::u16string_view b);
inline bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    return CompareNoCase(a, b) == 0;
}

// Length of a NUL-terminated UTF-16 text (0 for a null pointer).
inline std::size_t WideLength(const WCHAR* text) {
    std::size_t n = 0;
    if (text != nullptr) {
        while (text[n] != 0) {
            ++n;
        }
    }
    return n;
}
inline std::u16string_view WideView(const WCHAR* text) {
    return {text, WideLength(text)};
}

// Whether a program's command line (after its name) is "--help" alone: a person at a terminal
// asking for the usage, never the system, which starts its programs with their own switches.
inline bool AsksForHelp(const WCHAR* arguments) {
    std::u16string_view line = WideView(arguments);
    while (!line.empty() && (line.back() == u' ' || line.back() == u'\t')) {
        line.remove_suffix(1);
    }
    return line == u"--help";
}

// The value of a hexadecimal digit of either case; -1 for any other character (a negative char
// included).
constexpr int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return static_cast<int>(c - u'0');
    }
    if (c >= u'a' && c <= u'f') {
        return static_cast<int>(c - u'a') + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return static_cast<int>(c - u'A') + 10;
    }
    return -1;
}
constexpr int HexDigitValue(char c) {
    return HexDigitValue(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

} // namespace ikw
