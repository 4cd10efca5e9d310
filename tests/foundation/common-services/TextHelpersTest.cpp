// Text tests, the right-to-left message box, ANSI narrowing and the platform test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/MessageBoxes.h"
#include "foundation/TextHelpers.h"
#include "foundation/WinVersion.h"
#include "ikw/machine.h"
#include "ikw/messagebox.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "win/error.h"
#include "win/messagebox.h"

// The extension runs from the last dot and is compared without regard to case: "Help.chm\Q7.hlp"
// is judged by ".hlp", and ".chmx" passes because its first four characters are ".chm". A null or
// empty path is FALSE.
TEST(TextHelpers, ChmFilesByTheirLastDot) {
    ikw::testing::TestRoot root;
    struct Case {
        const char16_t* path;
        BOOL chm;
    };
    const Case cases[] = {
        {u"C:\\Help\\Q7.chm", TRUE},
        {u"C:\\Help\\Q7.CHM", TRUE},
        {u"C:\\Help\\Q7.chmx", TRUE}, // only four characters count
        {u"C:\\Help.chm\\Q7.hlp", FALSE},
        {u"C:\\Help\\Q7.ch", FALSE},
        {u"C:\\Help\\Q7", FALSE},
        {u"", FALSE},
        {nullptr, FALSE},
    };
    for (const Case& c : cases) {
        // The null row needs its own label, because length() would read through the pointer.
        SCOPED_TRACE(c.path != nullptr
                         ? std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path))
                         : "null");
        EXPECT_EQ(IsChmFile(c.path), c.chm);
    }
}

// At most count characters are compared, so "STATUS" and "STAMP" are equal for 3 and differ at the
// fourth, T against M. A null text counts as empty, and a count of 0 makes any pair here equal.
TEST(TextHelpers, CompareAnsiNoCaseFoldsOnlyLatinLetters) {
    ikw::testing::TestRoot root; // code page 1251
    struct Case {
        const char* left;
        const char* right;
        int count;
        bool equal;
    };
    const Case cases[] = {
        {"@BDC ST2", "@bdc st2", 8, true},
        {"STATUS", "STAMP", 3, true},
        {"STATUS", "STAMP", 4, false},
        {"AB", "ABC", 3, false},    // a shorter text ends first
        {"AB", "ab", 10, true},     // a count beyond both ends stops at the terminator
        {"\xC0", "\xE0", 1, false}, // Cyrillic capitals are not folded
        {"\xC0x", "\xC0X", 2, true},
        {nullptr, "", 1, true},
        {nullptr, "A", 1, false},
        {"A", "B", 0, true},
    };
    for (const Case& c : cases) {
        // Only the left text is null in the table, so only it is guarded before it goes into a
        // string.
        SCOPED_TRACE(std::string(c.left ? c.left : "null") + " / " + c.right);
        EXPECT_EQ(CompareAnsiNoCase(c.left, c.right, c.count) == 0, c.equal);
    }
    EXPECT_LT(CompareAnsiNoCase("a", "b", 1), 0);
    // The sign must come from the folded letters: as raw bytes "B" (0x42) is below "a" (0x61), but
    // folded, b follows a.
    EXPECT_GT(CompareAnsiNoCase("B", "a", 1), 0);
}

// One right-to-left text is enough, in the message or in the caption, to turn the whole box.
// Cyrillic is not ASCII but reads left to right, so it adds no flags.
TEST(TextHelpers, MessageBoxesReadRightToLeftForEitherText) {
    ikw::testing::TestRoot root;
    struct Case {
        const char16_t* text;
        const char16_t* caption;
        bool rtl;
    };
    const Case cases[] = {
        {u"Printer offline", u"\u05de\u05d3\u05e4\u05e1\u05ea", true},    // Hebrew caption
        {u"\u0627\u0644\u0637\u0627\u0628\u0639\u0629", u"Status", true}, // Arabic text
        {u"Printer offline", u"\u041f\u0440\u0438\u043d\u0442\u0435\u0440", false},
        {u"", nullptr, false},
    };
    for (const Case& c : cases) {
        ikw::ClearMessageBoxRecords();
        // The answer is queued before the call, and IDNO must come back unchanged as the result.
        ikw::QueueMessageBoxAnswer(IDNO);
        EXPECT_EQ(ShowMessageBox(nullptr, c.text, c.caption, MB_YESNO | MB_ICONWARNING), IDNO);
        const auto records = ikw::MessageBoxRecords();
        // The records were cleared for this row, so a size of 1 shows that each call opens exactly
        // one box.
        ASSERT_EQ(records.size(), 1u);
        const UINT expected = MB_YESNO | MB_ICONWARNING | (c.rtl ? MB_RTLREADING | MB_RIGHT : 0);
        // The whole value is compared: the caller's buttons and icon must survive, and nothing
        // else may be added.
        EXPECT_EQ(records[0].type, expected);
        EXPECT_EQ(HasRightToLeftText(c.text) || HasRightToLeftText(c.caption), c.rtl ? TRUE : FALSE);
    }
    EXPECT_FALSE(HasRightToLeftText(nullptr));
}

TEST(TextHelpers, WideToAnsiNarrowsOrFailsWithoutWritingAReplacement) {
    ikw::testing::TestRoot root; // code page 1251
    char out[16];
    // Size asked with no buffer, then the terminated text.
    EXPECT_EQ(WideToAnsi(nullptr, u"Q7 \u041f", 0), 5);
    std::memset(out, 'x', sizeof(out));
    EXPECT_EQ(WideToAnsi(out, u"Q7 \u041f", sizeof(out)), 5);
    EXPECT_STREQ(out, "Q7 \xCF");
    // A size of 0 with a buffer writes nothing.
    std::memset(out, 'x', sizeof(out));
    // Only a null buffer turns the call into a size query; a size of 0 alone does not.
    EXPECT_EQ(WideToAnsi(out, u"Q7", 0), 0);
    EXPECT_EQ(out[0], 'x');
    // Too small: nothing usable is left behind.
    EXPECT_EQ(WideToAnsi(out, u"Quillon", 4), 0);
    // "Quillon" needs 8 bytes and got 4, so the buffer must read as an empty text, not as a cut
    // one.
    EXPECT_EQ(out[0], '\0');
    // A character the code page cannot hold is not turned into "?".
    std::memset(out, 'x', sizeof(out));
    EXPECT_EQ(WideToAnsi(out, u"Q7 \u3042", sizeof(out)), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // All 16 bytes are searched, since a failed call need not leave a terminated text.
    EXPECT_EQ(std::memchr(out, '?', sizeof(out)), nullptr);
    // The size query fails as well, so a caller learns of the unfit character before allocating.
    EXPECT_EQ(WideToAnsi(nullptr, u"\u3042", 0), 0);
    // Another ANSI code page holds other characters.
    ikw::SetSetting("IKW_ACP", "1252");
    // The accented letter takes one byte in 1252 and the terminator another. The Cyrillic letter
    // that became 0xCF under 1251 now fails.
    EXPECT_EQ(WideToAnsi(out, u"\u00e9", sizeof(out)), 2);
    EXPECT_EQ(WideToAnsi(out, u"\u041f", sizeof(out)), 0);
}

// Only "%s" is a marker, filled from left to right; a marker with no value left becomes empty.
// "%%" is no escape, so in "%%s" the first percent sign stays and the rest is replaced, giving
// "%A".
TEST(TextHelpers, TemplatesFromOutsideAreFilledWithoutPrintf) {
    struct Case {
        const char16_t* templ;
        std::u16string expected;
    };
    const Case all[] = {
        {u"%sText", u"AText"},
        {u"%s and %s, %s", u"A and B, "},
        {u"100%% %d %x %n %S %", u"100%% %d %x %n %S %"},
        {u"%%s", u"%A"},
        {u"", u""},
    };
    for (const Case& c : all) {
        EXPECT_EQ(FillTemplate(c.templ, {u"A", u"B"}), c.expected) << ikw::ToUtf8(c.templ);
    }
    EXPECT_EQ(FillTemplate(u"%s%s", {}), u"");
    // A fixed order of markers: only the expected ones, in their order.
    EXPECT_EQ(FillTemplateInOrder(u"%sText %s", {u"%s"}, {u"names\r\n"}), u"names\r\nText %s");
    // Each listed marker is used once, so the second "%s" stays as it is.
    EXPECT_EQ(FillTemplateInOrder(u"%d pages of %s (%s)", {u"%d", u"%s"}, {u"3", u"ink"}),
              u"3 pages of ink (%s)");
    // The search for "%s" starts after the filled "%d". The earlier "%s" is passed over and no
    // later one exists, so "ink" is not used.
    EXPECT_EQ(FillTemplateInOrder(u"%s then %d", {u"%d", u"%s"}, {u"3", u"ink"}), u"%s then 3");
    // An expected marker without a value is removed, as in FillTemplate.
    EXPECT_EQ(FillTemplateInOrder(u"%d and %s", {u"%d", u"%s"}, {u"3"}), u"3 and ");
}

TEST(WinVersion, FollowsTheReportedPlatform) {
    ikw::testing::TestRoot root;
    const std::pair<const char*, BOOL> systems[] = {
        {"95", FALSE}, {"me", FALSE}, {"nt4", TRUE}, {"xp", TRUE}, {"7", TRUE}};
    for (const auto& [os, nt] : systems) {
        SCOPED_TRACE(os);
        // The system changes between calls in one process, so IsWinNT must look again each time:
        // keeping the FALSE of "95" would fail at "nt4".
        ikw::SetSetting("IKW_OS", os);
        EXPECT_EQ(IsWinNT(), nt);
    }
}
