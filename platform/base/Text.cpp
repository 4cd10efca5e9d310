/*
 * Converts text between UTF-16 and UTF-8 and compares UTF-16 text without regard to case. A lone
 * surrogate or a broken byte sequence becomes U+FFFD instead of failing the call. FoldCase maps
 * one unit to one unit, and both FoldString and CompareNoCase rest on it, so folding keeps the
 * length of a text. Nothing here depends on a locale or on shared state.
 */
#include "ikw/text.h"

#include <algorithm>

namespace ikw {

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // Steps over the low half, or the next turn would take it for a lone surrogate.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // a lone surrogate cannot be written as UTF-8
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // For example U+20AC becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    // Enough for any input, since a byte yields at most one unit and a four-byte sequence yields
    // two.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Stays U+FFFD for a byte that cannot start a sequence, such as a stray 0x80.
        char32_t c = 0xFFFD;
        std::size_t need = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            need = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            need = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            need = 3;
        }
        // The first byte is consumed whatever follows, so the loop moves on even through garbage.
        ++i;
        bool ok = b < 0x80 || need > 0;
        for (std::size_t k = 0; ok && k < need; ++k) {
            // The byte that breaks a sequence is not consumed and is decoded afresh: C3 41 gives
            // U+FFFD and then 'A'.
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
            ++i;
        }
        // Four bytes can encode more than Unicode holds: F4 90 80 80 comes to 0x110000.
        if (!ok || c > 0x10FFFF) {
            c = 0xFFFD;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

char16_t FoldCase(char16_t c) {
    if (c < 0x80) {
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
    }
    // Latin-1 capitals (but the multiplication sign).
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        return static_cast<char16_t>(c + 0x20);
    }
    // Latin Extended-A: mostly capital/small pairs at even/odd code points.
    if (c >= 0x0100 && c <= 0x017F) {
        // The even/odd rule below would turn this into U+0131, the dotless i.
        if (c == 0x0130) {
            return u'i';
        }
        // The small form of this capital lies back in Latin-1, not at the next code point.
        if (c == 0x0178) {
            return 0x00FF;
        }
        // In these two runs the capitals are odd: 0x0141 folds to 0x0142.
        const bool oddCapitals = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
        if (oddCapitals) {
            return (c & 1) ? static_cast<char16_t>(c + 1) : c;
        }
        // Letters without a partner here; 0x0138 is even, so the last rule would wrongly move it
        // to 0x0139.
        if (c == 0x0131 || c == 0x0138 || c == 0x0149 || c == 0x017F) {
            return c;
        }
        return (c & 1) ? c : static_cast<char16_t>(c + 1);
    }
    // Greek.
    if (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) {
        return static_cast<char16_t>(c + 0x20);
    }
    switch (c) {
    case 0x0386:
        return 0x03AC;
    case 0x0388:
    case 0x0389:
    case 0x038A:
        return static_cast<char16_t>(c + 0x25);
    case 0x038C:
        return 0x03CC;
    case 0x038E:
    case 0x038F:
        return static_cast<char16_t>(c + 0x3F);
    default:
        break;
    }
    // Cyrillic.
    if (c >= 0x0400 && c <= 0x040F) {
        return static_cast<char16_t>(c + 0x50);
    }
    if (c >= 0x0410 && c <= 0x042F) {
        return static_cast<char16_t>(c + 0x20);
    }
    // The gap from 0x0482 to 0x0489 holds signs and combining marks, which have no case.
    if ((c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF) || (c >= 0x04D0 && c <= 0x052F)) {
        return (c & 1) ? c : static_cast<char16_t>(c + 1);
    }
    // Its small form closes the block, outside the pairs of the next range.
    if (c == 0x04C0) {
        return 0x04CF;
    }
    if (c >= 0x04C1 && c <= 0x04CE) {
        return (c & 1) ? static_cast<char16_t>(c + 1) : c;
    }
    // Armenian capitals.
    if (c >= 0x0531 && c <= 0x0556) {
        return static_cast<char16_t>(c + 0x30);
    }
    // Fullwidth Latin capitals.
    if (c >= 0xFF21 && c <= 0xFF3A) {
        return static_cast<char16_t>(c + 0x20);
    }
    return c;
}

std::u16string FoldString(std::u16string_view text) {
    std::u16string out(text);
    std::transform(out.begin(), out.end(), out.begin(), FoldCase);
    return out;
}

// The first differing folded unit decides, by its value and not by dictionary order; if none
// differs, the shorter text comes first. "File" against "file2" gives -1.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = FoldCase(a[i]);
        const char16_t y = FoldCase(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

} // namespace ikw
