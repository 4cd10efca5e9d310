/*
 * Checks conversion between UTF-16 and byte code pages, both as round trips and at the edges of
 * the API's size and error rules. Narrow and Widen wrap the usual pair of calls, one to ask for
 * the size and one to convert, and check that both calls agree. Tests that need an exact length, a
 * short buffer or an error call the API directly instead.
 */
#include <gtest/gtest.h>

#include <string>

#include "ikw/machine.h"
#include "testing/TestRoot.h"
#include "win/codepage.h"
#include "win/error.h"

namespace {

// The length -1 makes the API count the terminator, so need includes it and it is removed again
// before returning. The used pointer goes to both calls and must be null for CP_UTF8, which
// rejects one.
std::string Narrow(UINT cp, const std::u16string& text, BOOL* used) {
    const int need = WideCharToMultiByte(cp, 0, text.c_str(), -1, nullptr, 0, nullptr, used);
    // Filled with a non-zero byte so that the check on out.back() proves the call itself wrote the
    // terminator.
    std::string out(static_cast<std::size_t>(need), '\xAA');
    EXPECT_EQ(WideCharToMultiByte(cp, 0, text.c_str(), -1, out.data(), need, nullptr, used), need);
    EXPECT_EQ(out.back(), 0);
    out.pop_back();
    return out;
}

std::u16string Widen(UINT cp, const std::string& text) {
    const int need = MultiByteToWideChar(cp, 0, text.c_str(), -1, nullptr, 0);
    std::u16string out(static_cast<std::size_t>(need), u'#');
    EXPECT_EQ(MultiByteToWideChar(cp, 0, text.c_str(), -1, out.data(), need), need);
    out.pop_back();
    return out;
}

TEST(CodePage, AnsiRoundTripsFollowTheMachineSetting) {
    const struct {
        const char* acp;
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {"", u"Принтер №1 ё", "\xCF\xF0\xE8\xED\xF2\xE5\xF0 \xB9\x31 \xB8"},
        {"1251", u"ЁЖ", "\xA8\xC6"},
        {"1252", u"Café €5 Ä", "Caf\xE9 \x80\x35 \xC4"},
    };
    for (const auto& c : cases) {
        ikw::testing::TestRoot root;
        if (*c.acp != 0) {
            ikw::SetSetting("IKW_ACP", c.acp);
        }
        // Starts as TRUE so that the check below shows the conversion cleared it.
        BOOL used = TRUE;
        EXPECT_EQ(Narrow(CP_ACP, c.text, &used), c.bytes);
        EXPECT_FALSE(used);
        EXPECT_EQ(Widen(CP_ACP, c.bytes), c.text);
    }
}

TEST(CodePage, UnmappableCharactersSetTheUsedDefaultFlag) {
    ikw::testing::TestRoot root;
    BOOL used = FALSE;
    EXPECT_EQ(Narrow(CP_ACP, u"Café", &used), "Caf?");
    EXPECT_TRUE(used);
    ikw::SetSetting("IKW_ACP", "1252");
    // One question mark for each of the seven Cyrillic letters, none of which exists in 1252.
    EXPECT_EQ(Narrow(CP_ACP, u"Принтер", &used), "???????");
    EXPECT_TRUE(used);
    // A chosen default character; a surrogate pair is one character.
    char out[8] = {};
    // Four UTF-16 units go in and three bytes come out, since the surrogate pair takes a single
    // "_". The explicit length means no terminator is written, so the result is read back by
    // count.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\xD83D\xDE00z", 4, out, 8, "_", &used), 3);
    EXPECT_EQ(std::string(out, 3), "a_z");
}

TEST(CodePage, SizesUtf8AndErrors) {
    ikw::testing::TestRoot root;
    EXPECT_EQ(Widen(CP_UTF8, "\xD0\x96\xF0\x9F\x98\x80"), u"Ж\xD83D\xDE00");
    EXPECT_EQ(Narrow(CP_UTF8, u"Ж", nullptr), "\xD0\x96");
    EXPECT_EQ(Widen(866, "\x80\xAF"), u"Ап");
    EXPECT_EQ(Widen(437, "\x81"), u"ü");
    EXPECT_EQ(Widen(1250, "\x8A"), u"Š");

    // Without -1 no terminator is counted; a short output buffer fails with nothing written past it.
    WCHAR two[2] = {u'#', u'#'};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, two, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // "ab" with its terminator needs three bytes, and only one is offered.
    char one[1];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab", -1, one, 1, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    BOOL used = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", -1, nullptr, 0, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // C0 80 is an overlong form of the zero character, which strict UTF-8 forbids. With
    // MB_ERR_INVALID_CHARS the call must fail rather than substitute something.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC0\x80", 2, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, 1, nullptr, 0), 0);
    // The defaults with neither code page set in this root.
    EXPECT_EQ(GetACP(), 1251u);
    EXPECT_EQ(GetOEMCP(), 866u);
}

} // namespace
