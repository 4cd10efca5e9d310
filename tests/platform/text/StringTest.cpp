/*
 * Checks the Windows string routines on comparison, case mapping, bounded copying, number parsing,
 * path splitting and character classes. Most tests are tables or short runs of calls on literals,
 * and no machine settings are involved. Some checks reuse the buffer left by the previous call, so
 * their order matters: a copy that fails leaves an empty string, and the next step starts from
 * there.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

#include "win/error.h"
#include "win/string.h"

namespace {

TEST(String, CompareWithoutCaseFoldsCyrillicAndLatin) {
    EXPECT_EQ(lstrcmpiW(u"ПРИНТЕР Ёж", u"принтер ёж"), 0);
    EXPECT_EQ(lstrcmpiW(u"ÄÖÜ", u"äöü"), 0);
    EXPECT_EQ(_wcsicmp(u"ResDll", u"RESDLL"), 0);
    EXPECT_LT(lstrcmpiW(u"абв", u"АБГ"), 0);
    EXPECT_GT(lstrcmpiW(u"b", u"A"), 0);
    // With case, words order as on Windows: a small letter just before its capital.
    EXPECT_LT(lstrcmpW(u"ResDll", u"RESDLL"), 0);
    // The letter decides before its case does. By code value "B" (0x42) would come before "a"
    // (0x61), so a plain unit comparison fails here.
    EXPECT_LT(lstrcmpW(u"a", u"B"), 0);
    EXPECT_LT(lstrcmpW(u"a", u"A"), 0);
    EXPECT_LT(lstrcmpW(u"A", u"b"), 0);
    EXPECT_EQ(lstrcmpW(u"Ёж", u"Ёж"), 0);
    // Only the first six characters count; the seventh, X against y, would differ.
    EXPECT_EQ(_wcsnicmp(u"BmpDllX", u"bmpdlly", 6), 0);
    EXPECT_EQ(lstrcmpiW(nullptr, u""), 0);

    // Both conversions work in place, so the lower-case check starts from the upper-case result. ß
    // stays as it is, because its capital form "SS" would need a second character.
    WCHAR upper[] = u"ink-Ёлка ß";
    EXPECT_EQ(std::u16string(_wcsupr(upper)), u"INK-ЁЛКА ß");
    EXPECT_EQ(std::u16string(CharLowerW(upper)), u"ink-ёлка ß");
    // A character in the low word converts by value.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(u'я')))),
              static_cast<ULONG_PTR>(u'Я'));
}

TEST(String, BoundedCopiesFailWhenTheTextDoesNotFit) {
    // Five units hold four letters and the terminator, so "abcd" just fits and "abcde" does not.
    WCHAR buffer[5] = u"old";
    EXPECT_EQ(wcscpy_s(buffer, u"abcd"), 0);
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    EXPECT_EQ(wcscpy_s(buffer, u"abcde"), ERANGE);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(wcscpy_s(buffer, nullptr), EINVAL);
    EXPECT_EQ(wcscpy_s(nullptr, 5, u"a"), EINVAL);

    EXPECT_EQ(wcscpy_s(buffer, u"ab"), 0);
    EXPECT_EQ(wcscat_s(buffer, u"cd"), 0);
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    EXPECT_EQ(wcscat_s(buffer, u"e"), ERANGE);
    EXPECT_EQ(buffer[0], 0);

    // With _TRUNCATE the copy keeps what fits and reports STRUNCATE. A plain count has no such
    // leave: 3 copies "abc", but 6 needs seven units and gives ERANGE.
    EXPECT_EQ(wcsncpy_s(buffer, u"abcdefgh", _TRUNCATE), STRUNCATE);
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    EXPECT_EQ(wcsncpy_s(buffer, u"abcdefgh", 3), 0);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(wcsncpy_s(buffer, u"abcdefgh", 6), ERANGE);

    WCHAR small[4];
    EXPECT_EQ(std::u16string(lstrcpynW(small, u"abcdef", 4)), u"abc");
    EXPECT_EQ(lstrlenW(nullptr), 0);
}

struct NumberCase {
    const char16_t* text;
    int base;
    LONG value;
    // Units from the start of text to the end pointer, including leading blanks, sign and prefix:
    // "  -42z" gives 5.
    std::size_t consumed;
};

TEST(String, WcstolStopsAtTheFirstNonDigitAndSaturates) {
    // Overflow limits the value but not the scan, so all 20 nines are consumed. Without any digit
    // the end pointer returns to the start, as for "abc". In "0xg" no hex digit follows the
    // prefix, so only the "0" counts as a number and one unit is consumed.
    const NumberCase cases[] = {
        {u"12abc", 10, 12, 2},
        {u"abc", 10, 0, 0},
        {u"0xFFFFFFFF", 16, INT32_MAX, 10},
        {u"0x1A", 16, 26, 4},
        {u"0x1A", 0, 26, 4},
        {u"  -42z", 10, -42, 5},
        {u"99999999999999999999", 10, INT32_MAX, 20},
        {u"-2147483648", 10, INT32_MIN, 11},
        {u"-2147483649", 10, INT32_MIN, 11},
        {u"2147483647", 10, INT32_MAX, 10},
        {u"0xg", 16, 0, 1},
        {u"", 10, 0, 0},
    };
    for (const NumberCase& c : cases) {
        // Narrows each unit to a char, which works because the texts in the table are ASCII.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        WCHAR* end = nullptr;
        EXPECT_EQ(wcstol(c.text, &end, c.base), c.value);
        EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.consumed);
    }
    EXPECT_EQ(wcstoul(u"0xFFFFFFFF", nullptr, 16), 0xFFFFFFFFu);
    EXPECT_EQ(wcstoul(u"0x100000000", nullptr, 16), 0xFFFFFFFFu);
    EXPECT_EQ(_wtoi(u"  17 pages"), 17);
    EXPECT_EQ(_wtoi(u"-99999999999"), INT32_MIN);
}

TEST(String, MulDivRoundsLikeWindows) {
    // Each row holds the two factors, the divisor and the expected result. Halves round away from
    // zero, so -7.5 becomes -8. A zero divisor or a result beyond int gives -1, while INT_MAX *
    // INT_MAX / INT_MAX shows that the product itself may exceed 32 bits.
    const int cases[][4] = {
        {10, 3, 4, 8}, // 7.5 rounds up
        {-10, 3, 4, -8},
        {10, -3, 4, -8},
        {10, 3, -4, -8},
        {-10, -3, -4, -8},
        {7, 1, 2, 4},
        {5, 1, 3, 2},
        {1, 1, 0, -1},
        {INT_MAX, INT_MAX, 1, -1},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MulDiv(c[0], c[1], c[2]), c[3]) << c[0] << "*" << c[1] << "/" << c[2];
    }
}

TEST(String, SplitPathAndCharPrev) {
    WCHAR drive[_MAX_DRIVE];
    WCHAR dir[_MAX_DIR];
    WCHAR name[_MAX_FNAME];
    WCHAR ext[_MAX_EXT];
    _wsplitpath(u"C:\\Program Files\\Norva\\IKWTRAY1.EXE", drive, dir, name, ext);
    EXPECT_EQ(std::u16string(drive), u"C:");
    EXPECT_EQ(std::u16string(dir), u"\\Program Files\\Norva\\");
    EXPECT_EQ(std::u16string(name), u"IKWTRAY1");
    EXPECT_EQ(std::u16string(ext), u".EXE");
    // The dot belongs to the directory, so it must not start an extension. A null output pointer
    // skips that part.
    _wsplitpath(u"a.b\\noext", nullptr, dir, name, ext);
    EXPECT_EQ(std::u16string(dir), u"a.b\\");
    EXPECT_EQ(std::u16string(name), u"noext");
    EXPECT_EQ(std::u16string(ext), u"");

    WCHAR tiny[3];
    // "file" needs five units with its terminator, so tiny is too short and must be left empty.
    EXPECT_EQ(_wsplitpath_s(u"C:\\dir\\file.txt", nullptr, 0, nullptr, 0, tiny, 3, nullptr, 0), ERANGE);
    EXPECT_EQ(tiny[0], 0);

    const WCHAR path[] = u"C:\\X\\";
    const WCHAR* end = path + lstrlenW(path);
    EXPECT_EQ(*CharPrevW(path, end), u'\\');
    EXPECT_EQ(CharPrevW(path, path), path);
    const WCHAR pair[] = u"a\xD83D\xDE00";
    // Stepping back from the end crosses both halves of the surrogate pair and lands on the first.
    EXPECT_EQ(CharPrevW(pair, pair + 3), pair + 1);
    EXPECT_EQ(CharNextW(pair + 1), pair + 3);
}

TEST(String, RightToLeftTextIsDetected) {
    const struct {
        const char16_t* text;
        bool rtl;
    } cases[] = {
        {u"שלום", true},   {u"مرحبا", true},  {u"ܫܠܡܐ", true},     {u"ދިވެހި", true},         {u"ߒߞߏ", true},
        {u"\xFB1D", true}, {u"\xFEFC", true}, {u"Printer", false}, {u"Принтер 12", false},
    };
    for (const auto& c : cases) {
        // One entry is written per unit, and -1 includes the terminator, so a text in the table
        // may have at most 15 units.
        WORD types[16] = {};
        ASSERT_TRUE(GetStringTypeExW(LOCALE_SYSTEM_DEFAULT, CT_CTYPE2, c.text, -1, types));
        EXPECT_EQ(types[0] == C2_RIGHTTOLEFT, c.rtl);
    }
    WORD types[4] = {};
    // An explicit count of 4 leaves out the terminator and fills types exactly.
    ASSERT_TRUE(GetStringTypeExW(LOCALE_SYSTEM_DEFAULT, CT_CTYPE2, u"a1 \x0661", 4, types));
    EXPECT_EQ(types[0], C2_LEFTTORIGHT);
    EXPECT_EQ(types[1], C2_EUROPENUMBER);
    EXPECT_EQ(types[2], C2_WHITESPACE);
    EXPECT_EQ(types[3], C2_ARABICNUMBER);
    EXPECT_FALSE(GetStringTypeExW(LOCALE_SYSTEM_DEFAULT, CT_CTYPE2, nullptr, -1, types));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
