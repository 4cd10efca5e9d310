#include <gtest/gtest.h>

#include <string>

#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "win/format.h"

namespace {

template <class... A>
std::u16string W(const char16_t* format, const A&... args) {
    WCHAR buffer[1100];
    const int n = wsprintfW(buffer, format, args...);
    EXPECT_EQ(n, static_cast<int>(ikw::WideLength(buffer)));
    return buffer;
}

template <class... A>
std::string A8(const char* format, const A&... args) {
    char buffer[1100];
    const int n = wsprintfA(buffer, format, args...);
    EXPECT_EQ(n, static_cast<int>(std::char_traits<char>::length(buffer)));
    return buffer;
}

struct Case {
    std::u16string got;
    std::u16string want;
};

TEST(Format, FollowsTheWindowsRules) {
    ikw::testing::TestRoot root;
    const WCHAR wide[] = u"Принтер";
    const Case cases[] = {
        // The trace line head and the other conversions the system writes.
        {W(u"%04X;%04X;%5u:%02u.%03u; ", 0x1a2bu, 7u, 12u, 5u, 42u), u"1A2B;0007;   12:05.042; "},
        {W(u"TSS%03d", 7), u"TSS007"},
        {W(u"20%02d/%02d", 9, 12), u"2009/12"},
        {W(u"%.2d|%016d|%016u", 5, -42, 42u), u"05|-000000000000042|0000000000000042"},
        {W(u"%#x %#X %x %08x", 255, 255, 0u, 0xBEEFu), u"0xff 0XFF 0 0000beef"},
        {W(u"%lx %X", 0xFFFFFFFFul, -1), u"ffffffff FFFFFFFF"},
        {W(u"%u %d", -1, 0x80000000u), u"4294967295 -2147483648"},
        {W(u"%I64d %lld", -5000000000ll, 5000000000ll), u"-5000000000 5000000000"},
        {W(u"[%5s|%-5s|%.2s]", u"ab", u"ab", u"abcd"), u"[   ab|ab   |ab]"},
        {W(u"%-4d|%+d|% d", 7, 7, 7), u"7   |+7| 7"},
        {W(u"%*d|%.*d", 4, 1, 3, 2), u"   1|002"},
        {W(u"%d%%", 50), u"50%"},
        {W(u"%c%C%lc", u'Ж', 'A', u'ё'), u"ЖAё"},
        // %s is wide in a wide format; %S and %hs are narrow (ANSI code page).
        {W(u"%s/%S/%hs/%ls", wide, "ab", "cd", u"ef"), u"Принтер/ab/cd/ef"},
        {W(u"Страница:%d/%d", 2, 10), u"Страница:2/10"},
        {W(u"%p", reinterpret_cast<void*>(0x1234)), u"00001234"},
        {W(u"%s", static_cast<const WCHAR*>(nullptr)), u"(null)"},
        {W(u"%y%"), u"y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ikw::ToUtf8(c.got), ikw::ToUtf8(c.want));
    }
}

TEST(Format, MissingOrMismatchedArgumentsAreSafe) {
    ikw::testing::TestRoot root;
    const Case cases[] = {
        // 31086-like templates: more conversions than arguments.
        {W(u"%d: %s, %s, %s", 3), u"3: , , "},
        {W(u"%s and %s", u"one"), u"one and "},
        {W(u"%08x|%5d|%c"), u"||"},
        // A number where text belongs prints nothing (no read through it); text for a number
        // prints nothing either; a pointer for %x prints its value.
        {W(u"[%s]", 1234), u"[]"},
        {W(u"[%d]", u"text"), u"[]"},
        {W(u"[%x]", reinterpret_cast<void*>(0xABCD)), u"[abcd]"},
        // A narrow text for %s is widened rather than misread.
        {W(u"%s", "narrow"), u"narrow"},
        {W(u"%n%d", nullptr, 5), u"5"},
        {W(u"abc%", 1), u"abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ikw::ToUtf8(c.got), ikw::ToUtf8(c.want));
    }
}

TEST(Format, BoundsEveryOutput) {
    ikw::testing::TestRoot root;
    const std::u16string longText(3000, u'x');
    // wsprintfW stores at most 1024 characters with the terminator.
    EXPECT_EQ(W(u"%s", longText.c_str()).size(), 1023u);
    EXPECT_EQ(W(u"%2000d", 1).size(), 1023u);
    // An array buffer smaller than that is never overrun.
    struct {
        WCHAR text[16];
        WCHAR guard[4] = {u'G', u'G', u'G', u'G'};
    } framed;
    EXPECT_EQ(wsprintfW(framed.text, u"%s", longText.c_str()), 15);
    EXPECT_EQ(framed.guard[0], u'G');
    char narrow[4];
    EXPECT_EQ(wsprintfA(narrow, "%d", 123456), 3);
    EXPECT_STREQ(narrow, "123");

    WCHAR small[8];
    for (WCHAR& c : small) {
        c = u'#';
    }
    EXPECT_EQ(swprintf(small, 8, u"%d", 1234567), 7);
    EXPECT_EQ(std::u16string(small), u"1234567");
    EXPECT_EQ(swprintf(small, 8, u"%d", 12345678), -1);
    EXPECT_EQ(std::u16string(small), u"1234567");

    WCHAR sized[6];
    EXPECT_EQ(swprintf_s(sized, u"%s", u"abcde"), 5);
    EXPECT_EQ(swprintf_s(sized, u"%s", u"abcdef"), -1);
    EXPECT_EQ(sized[0], 0);

    // _snwprintf keeps the Windows contract: the terminator only when there is room.
    WCHAR raw[5] = {u'#', u'#', u'#', u'#', u'#'};
    EXPECT_EQ(_snwprintf(raw, 4, u"%s", u"abcd"), 4);
    EXPECT_EQ(std::u16string(raw, 5), u"abcd#");
    EXPECT_EQ(_snwprintf(raw, 4, u"%s", u"abcdef"), -1);
    EXPECT_EQ(raw[4], u'#');
}

TEST(Format, NarrowFormatterMirrorsTheWideOne) {
    ikw::testing::TestRoot root;
    EXPECT_EQ(A8("%d%%", 75), "75%");
    EXPECT_EQ(A8("%s/%S/%hs", "a", u"b", "c"), "a/b/c");
    // Wide text narrows to the ANSI code page (1251 by default).
    EXPECT_EQ(A8("%S", u"Да"), "\xC4\xE0");
    EXPECT_EQ(A8("%s %d"), " ");
}

int CallThroughVaList(WCHAR* buffer, const WCHAR* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = wvsprintfW(buffer, format, ap);
    va_end(ap);
    return n;
}

TEST(Format, VaListFormReadsWhatTheFormatNames) {
    ikw::testing::TestRoot root;
    WCHAR buffer[64];
    EXPECT_EQ(CallThroughVaList(buffer, u"%s=%d %S %I64u", u"key", -3, "n", 1ull << 40), 22);
    EXPECT_EQ(std::u16string(buffer), u"key=-3 n 1099511627776");
}

} // namespace
