/*
 * Provides the Windows and C runtime string calls for 16-bit text on top of the ikw helpers for
 * length, views and case folding. Case changes go through FoldCase and a table built by inverting
 * it, and CharUpperW and CharLowerW do the work for _wcsupr and _wcslwr. Numbers are read by Scan,
 * whose result wcstol and wcstoul then fit to their own ranges. Both path splitters share
 * SplitPath and differ in whether a long part is cut or refused. The _s copies empty the target on
 * failure through Fail, while the plain copies trust the caller for room.
 */
#include "win/string.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "ikw/text.h"

namespace {

// Upper case is the inverse of the layer's folding; the first capital that folds to a small
// letter wins, so 'i' goes back to 'I' and not to the dotted capital.
const char16_t* UpperTable() {
    // Built on the first call and kept for the life of the process; initialization of a local
    // static is thread-safe. With 0x10000 entries each char16_t value is a valid index.
    static const std::unique_ptr<char16_t[]> table = [] {
        auto t = std::make_unique<char16_t[]>(0x10000);
        // Start from identity, so a character that nothing else folds to maps to itself.
        for (std::size_t c = 0; c < 0x10000; ++c) {
            t[c] = static_cast<char16_t>(c);
        }
        // make_unique zeroes the array, so each flag starts as false.
        std::unique_ptr<bool[]> taken = std::make_unique<bool[]>(0x10000);
        for (std::size_t c = 0; c < 0x10000; ++c) {
            const char16_t f = ikw::FoldCase(static_cast<char16_t>(c));
            if (f != c && !taken[f]) {
                t[f] = static_cast<char16_t>(c);
                taken[f] = true;
            }
        }
        return t;
    }();
    return table.get();
}

char16_t ToUpper(char16_t c) {
    return UpperTable()[c];
}

bool IsSpace(char16_t c) {
    // The range runs from 0x09 to 0x0D: tab, line feed, vertical tab, form feed and carriage
    // return.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'z') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'Z') {
        return c - u'A' + 10;
    }
    // 99 is above the largest base, 36, so the terminator and other non-digits end the loop in
    // Scan.
    return 99;
}

// The common scanner of wcstol/wcstoul: the magnitude saturates at `limit`.
struct Scanned {
    unsigned long long magnitude = 0;
    bool negative = false;
    bool overflow = false;
    // Just past the last digit, or the start of the input when no number was found.
    const WCHAR* end = nullptr;
};

Scanned Scan(const WCHAR* str, int base, unsigned long long limit) {
    Scanned r;
    r.end = str;
    // A null string or a bad base yields zero with end at the start, and no overflow is flagged.
    if (str == nullptr || base < 0 || base == 1 || base > 36) {
        return r;
    }
    const WCHAR* p = str;
    while (IsSpace(*p)) {
        ++p;
    }
    if (*p == u'+' || *p == u'-') {
        r.negative = *p == u'-';
        ++p;
    }
    // The prefix is taken only when a hex digit follows it. "0x1F" gives 31, but "0xg" gives 0
    // with end at the 'x'. The tests run left to right, so p[2] is read only once p[1] is known
    // not to be the terminator.
    if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') &&
        DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        // The leading zero is left in place as an octal digit, so a lone "0" still counts as a
        // number and "010" gives 8.
        base = p[0] == u'0' ? 8 : 10;
    }
    const WCHAR* digits = p;
    while (DigitValue(*p) < base) {
        // After an overflow the digits are still skipped, so end lands behind the whole number.
        // Before each step the magnitude is at most `limit`, which is 32 bits wide for both
        // callers, so multiplying by up to 36 cannot wrap 64 bits.
        if (!r.overflow) {
            r.magnitude = r.magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(DigitValue(*p));
            if (r.magnitude > limit) {
                r.overflow = true;
            }
        }
        ++p;
    }
    // Without digits the skipped spaces and sign are given back: for "  -x" end is the start of
    // the string.
    r.end = p == digits ? str : p;
    return r;
}

// Empties the target if it has room for a terminator and hands the code back, so a caller can
// clean up and return in one statement.
errno_t Fail(WCHAR* dest, std::size_t destSize, errno_t code) {
    if (dest != nullptr && destSize > 0) {
        dest[0] = 0;
    }
    return code;
}

// Copies `part` into an optional target of `size` characters; false when it does not fit.
bool PutPart(const WCHAR* from, std::size_t n, WCHAR* to, std::size_t size, bool cut) {
    if (to == nullptr) {
        return true;
    }
    // The extra one is the terminator. With size 3 and a part of 5 characters, cutting keeps 2;
    // without cutting nothing is written.
    if (n + 1 > size) {
        if (!cut || size == 0) {
            return false;
        }
        n = size - 1;
    }
    std::memcpy(to, from, n * sizeof(WCHAR));
    to[n] = 0;
    return true;
}

// Finds the part boundaries first and copies afterwards. "C:\dir\a.tar.gz" splits into "C:",
// "\dir\", "a.tar" and ".gz"; joined again the parts give the original path. A null output is
// skipped.
errno_t SplitPath(const WCHAR* path, WCHAR* drive, std::size_t driveSize, WCHAR* dir, std::size_t dirSize,
                  WCHAR* fname, std::size_t fnameSize, WCHAR* ext, std::size_t extSize, bool cut) {
    if (path == nullptr) {
        for (auto [p, n] :
             {std::pair{drive, driveSize}, {dir, dirSize}, {fname, fnameSize}, {ext, extSize}}) {
            Fail(p, n, 0);
        }
        return EINVAL;
    }
    const std::size_t len = ikw::WideLength(path);
    std::size_t pos = 0;
    std::size_t driveLen = 0;
    // Only the colon is tested, so any character in front of it counts as a drive.
    if (len >= 2 && path[1] == u':') {
        driveLen = 2;
    }
    pos = driveLen;
    std::size_t lastSep = std::u16string::npos;
    for (std::size_t i = pos; i < len; ++i) {
        if (path[i] == u'\\' || path[i] == u'/') {
            lastSep = i;
        }
    }
    // The last separator belongs to the directory. Without one, nameStart equals pos and the
    // directory comes out empty.
    const std::size_t nameStart = lastSep == std::u16string::npos ? pos : lastSep + 1;
    std::size_t dot = std::u16string::npos;
    // The search starts at the name, so the dot in "a.b\c" does not begin an extension. The last
    // dot wins.
    for (std::size_t i = nameStart; i < len; ++i) {
        if (path[i] == u'.') {
            dot = i;
        }
    }
    // Without a dot the extension is empty; for ".txt" the name is empty and the extension is
    // ".txt".
    const std::size_t nameEnd = dot == std::u16string::npos ? len : dot;
    const bool ok = PutPart(path, driveLen, drive, driveSize, cut) &&
                    PutPart(path + pos, nameStart - pos, dir, dirSize, cut) &&
                    PutPart(path + nameStart, nameEnd - nameStart, fname, fnameSize, cut) &&
                    PutPart(path + nameEnd, len - nameEnd, ext, extSize, cut);
    // The chain stops at the first part that does not fit, with earlier parts already written, so
    // all four outputs are emptied to leave no half result.
    if (!ok) {
        for (auto [p, n] :
             {std::pair{drive, driveSize}, {dir, dirSize}, {fname, fnameSize}, {ext, extSize}}) {
            Fail(p, n, 0);
        }
        return ERANGE;
    }
    return 0;
}

int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// At most `max - 1` characters and the end; a null source copies as the empty string.
template <class Char>
Char* CopyAtMost(Char* to, const Char* from, int max) {
    // With no target or no room even for the terminator, nothing is written.
    if (to == nullptr || max <= 0) {
        return to;
    }
    int i = 0;
    if (from != nullptr) {
        for (; i < max - 1 && from[i] != 0; ++i) {
            to[i] = from[i];
        }
    }
    to[i] = 0;
    return to;
}

// Converts exactly `count` characters in place and does not stop at a zero, so the caller must
// pass a length that lies within the buffer.
template <class Map>
DWORD MapBuffer(LPWSTR text, DWORD count, Map map) {
    if (text == nullptr) {
        return 0;
    }
    for (DWORD i = 0; i < count; ++i) {
        text[i] = map(text[i]);
    }
    return count;
}

} // namespace

int lstrlenW(LPCWSTR lpString) {
    return static_cast<int>(ikw::WideLength(lpString));
}

int lstrlenA(LPCSTR lpString) {
    return lpString == nullptr ? 0 : static_cast<int>(std::strlen(lpString));
}

LPWSTR lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
    if (lpString1 == nullptr) {
        return nullptr;
    }
    // The length is taken before anything moves. This lets lstrcatW append a string to itself:
    // "ab" becomes "abab", although the copy overwrites the old terminator.
    const std::size_t n = ikw::WideLength(lpString2);
    // memmove allows the buffers to overlap, and the literal keeps a null source out of the call.
    std::memmove(lpString1, lpString2 == nullptr ? u"" : lpString2, n * sizeof(WCHAR));
    lpString1[n] = 0;
    return lpString1;
}

LPWSTR lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) {
    return CopyAtMost(lpString1, lpString2, iMaxLength);
}

LPSTR lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength) {
    return CopyAtMost(lpString1, lpString2, iMaxLength);
}

LPWSTR lstrcatW(LPWSTR lpString1, LPCWSTR lpString2) {
    if (lpString1 == nullptr) {
        return nullptr;
    }
    lstrcpyW(lpString1 + ikw::WideLength(lpString1), lpString2);
    return lpString1;
}

int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) {
    // Windows orders words, not code points: letters first without case, then a small letter
    // before its capital ("a" < "A" < "b").
    const std::u16string_view a = ikw::WideView(lpString1);
    const std::u16string_view b = ikw::WideView(lpString2);
    const int folded = ikw::CompareNoCase(a, b);
    if (folded != 0) {
        return Sign(folded);
    }
    // Indexing b by the length of a relies on a folded result of zero meaning that both lengths
    // are equal.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            // At the first difference, the side that folding leaves unchanged holds the small
            // letter and sorts first. For "aB" against "ab" the 'B' changes, so the result is 1.
            return ikw::FoldCase(a[i]) == a[i] ? -1 : 1;
        }
    }
    return 0;
}

int lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) {
    return Sign(ikw::CompareNoCase(ikw::WideView(lpString1), ikw::WideView(lpString2)));
}

int lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2) {
    // Bytes are compared as unsigned, so those above 0x7F sort after ASCII. A null string counts
    // as empty.
    const auto* a = reinterpret_cast<const unsigned char*>(lpString1 == nullptr ? "" : lpString1);
    const auto* b = reinterpret_cast<const unsigned char*>(lpString2 == nullptr ? "" : lpString2);
    for (;; ++a, ++b) {
        const int x = (*a >= 'A' && *a <= 'Z') ? *a + 0x20 : *a;
        const int y = (*b >= 'A' && *b <= 'Z') ? *b + 0x20 : *b;
        // If one string ends first, x and y differ; equal values of zero mean that both ended
        // together.
        if (x != y || x == 0) {
            return Sign(x - y);
        }
    }
}

LPWSTR CharPrevW(LPCWSTR lpszStart, LPCWSTR lpszCurrent) {
    if (lpszCurrent == nullptr || lpszStart == nullptr || lpszCurrent <= lpszStart) {
        return const_cast<LPWSTR>(lpszStart);
    }
    // Since lpszCurrent lies beyond the start here, p is still inside the string, and the p >
    // lpszStart test guards the read of p[-1].
    LPCWSTR p = lpszCurrent - 1;
    // A low surrogate after its high surrogate is one character.
    if (p > lpszStart && *p >= 0xDC00 && *p <= 0xDFFF && p[-1] >= 0xD800 && p[-1] <= 0xDBFF) {
        --p;
    }
    return const_cast<LPWSTR>(p);
}

LPWSTR CharNextW(LPCWSTR lpsz) {
    // At the terminator the pointer stays put, so a loop that steps forward cannot run off the
    // end.
    if (lpsz == nullptr || *lpsz == 0) {
        return const_cast<LPWSTR>(lpsz);
    }
    // lpsz[0] is not zero here, so lpsz[1] is at worst the terminator. A high surrogate without
    // its partner advances by one.
    if (lpsz[0] >= 0xD800 && lpsz[0] <= 0xDBFF && lpsz[1] >= 0xDC00 && lpsz[1] <= 0xDFFF) {
        return const_cast<LPWSTR>(lpsz + 2);
    }
    return const_cast<LPWSTR>(lpsz + 1);
}

LPWSTR CharUpperW(LPWSTR lpsz) {
    // A value that fits in 16 bits is a single character rather than a pointer, and it is returned
    // converted in the same form. Null falls in this range too, so it never reaches the buffer
    // call.
    if (IS_INTRESOURCE(lpsz)) {
        return reinterpret_cast<LPWSTR>(
            static_cast<ULONG_PTR>(ToUpper(static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(lpsz)))));
    }
    CharUpperBuffW(lpsz, static_cast<DWORD>(ikw::WideLength(lpsz)));
    return lpsz;
}

LPWSTR CharLowerW(LPWSTR lpsz) {
    if (IS_INTRESOURCE(lpsz)) {
        return reinterpret_cast<LPWSTR>(
            static_cast<ULONG_PTR>(ikw::FoldCase(static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(lpsz)))));
    }
    CharLowerBuffW(lpsz, static_cast<DWORD>(ikw::WideLength(lpsz)));
    return lpsz;
}

DWORD CharUpperBuffW(LPWSTR lpsz, DWORD cchLength) {
    return MapBuffer(lpsz, cchLength, ToUpper);
}

DWORD CharLowerBuffW(LPWSTR lpsz, DWORD cchLength) {
    return MapBuffer(lpsz, cchLength, [](char16_t c) { return ikw::FoldCase(c); });
}

// Case is defined by the mappings: a character is upper if folding changes it and lower if ToUpper
// does. One that neither mapping changes is neither.
BOOL IsCharUpperW(WCHAR ch) {
    return ikw::FoldCase(ch) != ch;
}

BOOL IsCharLowerW(WCHAR ch) {
    return ToUpper(ch) != ch;
}

BOOL IsCharAlphaW(WCHAR ch) {
    // Starting from zero makes the answer FALSE if the call writes no type.
    WORD type = 0;
    GetStringTypeW(CT_CTYPE1, &ch, 1, &type);
    return (type & C1_ALPHA) != 0;
}

BOOL IsCharAlphaNumericW(WCHAR ch) {
    WORD type = 0;
    GetStringTypeW(CT_CTYPE1, &ch, 1, &type);
    return (type & (C1_ALPHA | C1_DIGIT)) != 0;
}

int MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0) {
        return -1;
    }
    const long long product = static_cast<long long>(nNumber) * nNumerator;
    // Half the divisor is added away from zero before the division truncates, which rounds halves
    // outward: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 * 1 / 2 gives (-7 - 1) / 2 = -4. Since
    // `half` has the divisor's sign, the same two forms also serve negative divisors.
    const long long half = static_cast<long long>(nDenominator) / 2;
    const long long result = ((product < 0) != (nDenominator < 0)) ? (product - half) / nDenominator
                                                                   : (product + half) / nDenominator;
    // The failure value -1 is also a possible true result, so callers cannot tell them apart by
    // value.
    if (result > INT_MAX || result < INT_MIN) {
        return -1;
    }
    return static_cast<int>(result);
}

errno_t wcscpy_s(WCHAR* dest, std::size_t destSize, const WCHAR* src) {
    if (dest == nullptr || destSize == 0) {
        return EINVAL;
    }
    if (src == nullptr) {
        return Fail(dest, destSize, EINVAL);
    }
    const std::size_t n = ikw::WideLength(src);
    if (n + 1 > destSize) {
        return Fail(dest, destSize, ERANGE);
    }
    std::memmove(dest, src, n * sizeof(WCHAR));
    dest[n] = 0;
    return 0;
}

errno_t wcsncpy_s(WCHAR* dest, std::size_t destSize, const WCHAR* src, std::size_t count) {
    if (dest == nullptr || destSize == 0) {
        return EINVAL;
    }
    if (src == nullptr) {
        // Copying zero characters from null succeeds and leaves an empty string.
        return Fail(dest, destSize, count == 0 ? 0 : EINVAL);
    }
    std::size_t n = 0;
    const std::size_t want = count == _TRUNCATE ? destSize : count;
    while (n < want && src[n] != 0 && n < destSize) {
        ++n;
    }
    // Reaching destSize leaves no place for the terminator. For "abcd" and destSize 4, a count of
    // 3 stores "abc", a count of 4 empties the target with ERANGE, and _TRUNCATE stores "abc" and
    // returns STRUNCATE.
    if (n >= destSize) {
        if (count != _TRUNCATE) {
            return Fail(dest, destSize, ERANGE);
        }
        std::memmove(dest, src, (destSize - 1) * sizeof(WCHAR));
        dest[destSize - 1] = 0;
        return STRUNCATE;
    }
    std::memmove(dest, src, n * sizeof(WCHAR));
    dest[n] = 0;
    return 0;
}

errno_t wcscat_s(WCHAR* dest, std::size_t destSize, const WCHAR* src) {
    if (dest == nullptr || destSize == 0) {
        return EINVAL;
    }
    const std::size_t have = wcsnlen(dest, destSize);
    // A length equal to destSize means the target holds no terminator, so there is no end to
    // append at.
    if (src == nullptr || have == destSize) {
        return Fail(dest, destSize, EINVAL);
    }
    const std::size_t n = ikw::WideLength(src);
    if (have + n + 1 > destSize) {
        return Fail(dest, destSize, ERANGE);
    }
    std::memmove(dest + have, src, n * sizeof(WCHAR));
    dest[have + n] = 0;
    return 0;
}

int _wcsicmp(const WCHAR* string1, const WCHAR* string2) {
    return ikw::CompareNoCase(ikw::WideView(string1), ikw::WideView(string2));
}

int _wcsnicmp(const WCHAR* string1, const WCHAR* string2, std::size_t count) {
    // substr clamps the count to the length, so a count beyond the end of a string compares all of
    // it.
    return ikw::CompareNoCase(ikw::WideView(string1).substr(0, count),
                              ikw::WideView(string2).substr(0, count));
}

WCHAR* _wcsupr(WCHAR* str) {
    return CharUpperW(str == nullptr ? nullptr : str);
}

WCHAR* _wcslwr(WCHAR* str) {
    return CharLowerW(str == nullptr ? nullptr : str);
}

int _wtoi(const WCHAR* str) {
    return static_cast<int>(wcstol(str, nullptr, 10));
}

LONG _wtol(const WCHAR* str) {
    return wcstol(str, nullptr, 10);
}

// The buffer sizes are not passed in, so each non-null buffer must hold the matching _MAX_
// constant. Longer parts are cut to fit.
void _wsplitpath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* fname, WCHAR* ext) {
    SplitPath(path, drive, _MAX_DRIVE, dir, _MAX_DIR, fname, _MAX_FNAME, ext, _MAX_EXT, true);
}

// A part that does not fit is refused, which empties all outputs and returns ERANGE.
errno_t _wsplitpath_s(const WCHAR* path, WCHAR* drive, std::size_t driveSize, WCHAR* dir, std::size_t dirSize,
                      WCHAR* fname, std::size_t fnameSize, WCHAR* ext, std::size_t extSize) {
    return SplitPath(path, drive, driveSize, dir, dirSize, fname, fnameSize, ext, extSize, false);
}

std::size_t wcslen(const WCHAR* str) {
    return ikw::WideLength(str);
}

// Returns maxCount when no terminator is found within it, which wcscat_s uses to detect an
// unterminated target.
std::size_t wcsnlen(const WCHAR* str, std::size_t maxCount) {
    std::size_t n = 0;
    while (str != nullptr && n < maxCount && str[n] != 0) {
        ++n;
    }
    return n;
}

WCHAR* wcscpy(WCHAR* dest, const WCHAR* src) {
    return lstrcpyW(dest, src);
}

WCHAR* wcsncpy(WCHAR* dest, const WCHAR* src, std::size_t count) {
    std::size_t i = 0;
    for (; i < count && src[i] != 0; ++i) {
        dest[i] = src[i];
    }
    // The rest is filled with zeros. If the source has `count` or more characters, nothing is left
    // to fill and the result has no terminator.
    for (; i < count; ++i) {
        dest[i] = 0;
    }
    return dest;
}

WCHAR* wcscat(WCHAR* dest, const WCHAR* src) {
    return lstrcatW(dest, src);
}

WCHAR* wcsncat(WCHAR* dest, const WCHAR* src, std::size_t count) {
    WCHAR* end = dest + ikw::WideLength(dest);
    std::size_t i = 0;
    for (; i < count && src[i] != 0; ++i) {
        end[i] = src[i];
    }
    // The terminator comes on top of `count`, so the target needs room for its old text, up to
    // `count` characters and one more.
    end[i] = 0;
    return dest;
}

int wcscmp(const WCHAR* string1, const WCHAR* string2) {
    // Compares by code unit, unlike lstrcmpW, so "B" sorts before "a" here.
    return ikw::WideView(string1).compare(ikw::WideView(string2));
}

int wcsncmp(const WCHAR* string1, const WCHAR* string2, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (string1[i] != string2[i]) {
            return string1[i] < string2[i] ? -1 : 1;
        }
        if (string1[i] == 0) {
            return 0;
        }
    }
    return 0;
}

const WCHAR* wcschr(const WCHAR* str, WCHAR c) {
    for (;; ++str) {
        // The match is tested before the end, so searching for zero returns the terminator's
        // position.
        if (*str == c) {
            return str;
        }
        if (*str == 0) {
            return nullptr;
        }
    }
}

const WCHAR* wcsrchr(const WCHAR* str, WCHAR c) {
    const WCHAR* found = nullptr;
    for (;; ++str) {
        if (*str == c) {
            found = str;
        }
        if (*str == 0) {
            return found;
        }
    }
}

const WCHAR* wcsstr(const WCHAR* str, const WCHAR* search) {
    const auto pos = ikw::WideView(str).find(ikw::WideView(search));
    return pos == std::u16string_view::npos ? nullptr : str + pos;
}

LONG wcstol(const WCHAR* str, WCHAR** endPtr, int base) {
    // The limit is the magnitude of the smallest LONG, so "-2147483648" passes without overflow.
    // The same digits without a minus also pass Scan and are caught by the check against
    // 0x7FFFFFFF below.
    const Scanned r = Scan(str, base, 0x80000000ull);
    if (endPtr != nullptr) {
        *endPtr = const_cast<WCHAR*>(r.end);
    }
    if (r.negative) {
        if (r.overflow) {
            errno = ERANGE;
            return INT32_MIN;
        }
        // Negated in 64 bits, because 0x80000000 has no positive 32-bit signed form.
        return static_cast<LONG>(-static_cast<long long>(r.magnitude));
    }
    if (r.overflow || r.magnitude > 0x7FFFFFFFull) {
        errno = ERANGE;
        return INT32_MAX;
    }
    return static_cast<LONG>(r.magnitude);
}

ULONG wcstoul(const WCHAR* str, WCHAR** endPtr, int base) {
    const Scanned r = Scan(str, base, 0xFFFFFFFFull);
    if (endPtr != nullptr) {
        *endPtr = const_cast<WCHAR*>(r.end);
    }
    if (r.overflow) {
        errno = ERANGE;
        return 0xFFFFFFFFu;
    }
    const auto v = static_cast<ULONG>(r.magnitude);
    // A minus sign wraps the value around instead of failing: "-1" gives 0xFFFFFFFF and leaves
    // errno alone.
    return r.negative ? static_cast<ULONG>(0u - v) : v;
}
