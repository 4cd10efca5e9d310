/*
 * Answers GetStringTypeW from fixed ranges and rules, one 16-bit result per UTF-16 unit. Type1
 * collects flags that may hold together, while Type2 picks a single direction class by the first
 * test that matches; both lean on IsLetter. GetStringTypeExW passes its other arguments on and
 * ignores the locale. A unit is judged without its neighbours.
 */
#include <iterator>

#include "ikw/text.h"
#include "win/error.h"
#include "win/string.h"

namespace {

// Both ends belong to the range.
struct Range {
    char16_t first;
    char16_t last;
};

// Scripts written right to left: Hebrew, Arabic, Syriac, Arabic Supplement, Thaana, NKo, the
// Samaritan to Arabic Extended blocks, and the Hebrew and Arabic presentation forms.
constexpr Range kRightToLeft[] = {
    {0x0590, 0x05FF}, {0x0600, 0x06FF}, {0x0700, 0x074F}, {0x0750, 0x077F}, {0x0780, 0x07BF},
    {0x07C0, 0x07FF}, {0x0800, 0x08FF}, {0xFB1D, 0xFDFF}, {0xFE70, 0xFEFE},
};

// Digits inside the right-to-left blocks read as numbers, not as letters.
constexpr Range kArabicDigits[] = {{0x0660, 0x0669}, {0x06F0, 0x06F9}};

bool InRanges(char16_t c, const Range* begin, const Range* end) {
    for (const Range* r = begin; r != end; ++r) {
        if (c >= r->first && c <= r->last) {
            return true;
        }
    }
    return false;
}

bool IsLetter(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
        return true;
    }
    // Between ASCII and 0xC0 only the two ordinal signs and the micro sign are letters.
    if (c < 0xC0) {
        return c == 0xAA || c == 0xB5 || c == 0xBA;
    }
    // The multiplication and division signs stand in the middle of the accented Latin letters.
    if (c == 0xD7 || c == 0xF7) {
        return false;
    }
    // Latin, Greek, Cyrillic, Armenian, the right-to-left scripts and everything from the Indic
    // scripts on count as letters except the general punctuation and symbol blocks.
    if (c >= 0x2000 && c <= 0x2BFF) {
        return false;
    }
    if (c >= 0x3000 && c <= 0x303F) {
        return false;
    }
    if ((c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF20) || c >= 0xFFF0) {
        return false;
    }
    // Half of a surrogate pair does not tell which character it belongs to.
    if (c >= 0xD800 && c <= 0xDFFF) {
        return false;
    }
    if (InRanges(c, std::begin(kArabicDigits), std::end(kArabicDigits))) {
        return false;
    }
    return true;
}

WORD Type1(char16_t c) {
    WORD t = 0;
    // The flags add up: a tab ends as blank, space and control together.
    if (c == u' ' || c == u'\t' || c == 0xA0 || c == 0x3000) {
        t |= C1_BLANK;
    }
    if (c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A)) {
        t |= C1_SPACE;
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        t |= C1_CNTRL;
    }
    if (c >= u'0' && c <= u'9') {
        t |= C1_DIGIT | C1_XDIGIT;
    }
    if ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')) {
        t |= C1_XDIGIT;
    }
    if (IsLetter(c)) {
        t |= C1_ALPHA;
        // A letter that case folding changes counts as upper case; for the rest IsCharLowerW
        // decides, and a letter that passes neither test gets no case flag.
        if (ikw::FoldCase(c) != c) {
            t |= C1_UPPER;
        } else if (IsCharLowerW(c)) {
            t |= C1_LOWER;
        }
    } else if ((c > 0x20 && c < 0x7F && !(t & C1_DIGIT)) || (c >= 0xA1 && c <= 0xBF) || c == 0xD7 ||
               c == 0xF7 || (c >= 0x2010 && c <= 0x2BFF)) {
        t |= C1_PUNCT;
    }
    t |= C1_DEFINED;
    return t;
}

WORD Type2(char16_t c) {
    // The order matters: 0x0665 also lies in the right-to-left range 0x0600 to 0x06FF, so the
    // digits have to be asked first.
    if (InRanges(c, std::begin(kArabicDigits), std::end(kArabicDigits))) {
        return C2_ARABICNUMBER;
    }
    if (InRanges(c, std::begin(kRightToLeft), std::end(kRightToLeft))) {
        return C2_RIGHTTOLEFT;
    }
    if (c >= u'0' && c <= u'9') {
        return C2_EUROPENUMBER;
    }
    if (c == u'+' || c == u'-') {
        return C2_EUROPESEPARATOR;
    }
    if (c == u'#' || c == u'$' || c == u'%' || c == 0xA2 || c == 0xA3 || c == 0xA5 || c == 0xB0) {
        return C2_EUROPETERMINATOR;
    }
    if (c == u',' || c == u'.' || c == u':' || c == u'/' || c == 0xA0) {
        return C2_COMMONSEPARATOR;
    }
    if (c == u'\n' || c == u'\r' || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x85 || c == 0x2029) {
        return C2_BLOCKSEPARATOR;
    }
    if (c == u'\t' || c == 0x0B || c == 0x1F) {
        return C2_SEGMENTSEPARATOR;
    }
    if (c == u' ' || c == 0x0C || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x3000) {
        return C2_WHITESPACE;
    }
    // Line feed, tab and the other controls with a role in layout were taken above; placed
    // earlier, this test would swallow them.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        return C2_NOTAPPLICABLE;
    }
    if (IsLetter(c)) {
        return C2_LEFTTORIGHT;
    }
    return C2_OTHERNEUTRAL;
}

} // namespace

BOOL GetStringTypeW(DWORD dwInfoType, LPCWSTR lpSrcStr, int cchSrc, LPWORD lpCharType) {
    // Bad arguments are refused before anything is written; a count of 0 is one of them.
    if (lpSrcStr == nullptr || lpCharType == nullptr || cchSrc == 0 || cchSrc < -1 ||
        (dwInfoType != CT_CTYPE1 && dwInfoType != CT_CTYPE2 && dwInfoType != CT_CTYPE3)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A count of -1 means up to and with the terminator: "ab" gives 3 results. A positive count is
    // taken as it is, nulls included, and lpCharType needs room for n words.
    const std::size_t n = cchSrc == -1 ? ikw::WideLength(lpSrcStr) + 1 : static_cast<std::size_t>(cchSrc);
    for (std::size_t i = 0; i < n; ++i) {
        switch (dwInfoType) {
        case CT_CTYPE1:
            lpCharType[i] = Type1(lpSrcStr[i]);
            break;
        case CT_CTYPE2:
            lpCharType[i] = Type2(lpSrcStr[i]);
            break;
        default:
            lpCharType[i] = 0; // no character needs the third set
            break;
        }
    }
    return TRUE;
}

BOOL GetStringTypeExW(LCID /*Locale*/, DWORD dwInfoType, LPCWSTR lpSrcStr, int cchSrc, LPWORD lpCharType) {
    return GetStringTypeW(dwInfoType, lpSrcStr, cchSrc, lpCharType);
}
