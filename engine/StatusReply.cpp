/*
 * Picks single values out of raw reply bytes without copying the reply. The prefix test decides
 * whether a reply has the short form before the tag search walks its fields, and the hex helper
 * stands apart from both.
 */
#include "engine/StatusReply.h"

#include "ikw/text.h"

namespace {

constexpr char kHbmPrefix[] = "hbm";
constexpr int kHbmPrefixLength = 3;
constexpr BYTE kHbmEndTag = 0xFF;

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

IKW_POLL_PATH bool StartsWithAnsiNoCase(const char* text, int length, const char* prefix, int count) {
    if (text == nullptr || length < count) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (FoldAscii(text[i]) != FoldAscii(prefix[i])) {
            return false;
        }
    }
    return true;
}

int FindHbmTag(const char* reply, int length, BYTE tag, BYTE* destination) {
    if (!StartsWithAnsiNoCase(reply, length, kHbmPrefix, kHbmPrefixLength)) {
        return -1;
    }
    const auto* bytes = reinterpret_cast<const BYTE*>(reply);
    int pos = kHbmPrefixLength;
    while (length - pos >= 2) {
        const BYTE fieldTag = bytes[pos];
        const int fieldLength = bytes[pos + 1];
        // A length that runs past the reply ends the walk. With "hbm" 01 02 AA BB (7 bytes), pos
        // is 3 and 2 data bytes remain, so length 2 fits; pos then becomes 7 and the loop ends.
        if (fieldTag == kHbmEndTag || fieldLength > length - pos - 2) {
            break;
        }
        // A tag without data has no first byte to give; a later copy of the tag may still carry one.
        if (fieldTag == tag && fieldLength > 0) {
            if (destination != nullptr) {
                *destination = bytes[pos + 2];
            }
            return 0;
        }
        pos += 2 + fieldLength;
    }
    return 1;
}

int HexPairToByte(const char* pair, BYTE* out) {
    if (pair == nullptr) {
        return 0;
    }
    const int high = ikw::HexDigitValue(pair[0]);
    // The second character is read only after a valid first digit, so an empty string isn't read
    // beyond its terminator.
    const int low = high < 0 ? -1 : ikw::HexDigitValue(pair[1]);
    if (low < 0) {
        return 0;
    }
    if (out != nullptr) {
        *out = static_cast<BYTE>(high * 16 + low);
    }
    return 1;
}
