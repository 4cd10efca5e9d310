// The "Language" section: its lines, its numbers, and which entry a language id picks.
#include <gtest/gtest.h>

#include <string>

#include "foundation/CLanguageSection.h"
#include "foundation/LanguageChoice.h"

namespace {

// Section text as the profile reader gives it: lines joined by NULs.
struct Section {
    std::u16string text;
    CLanguageSection list;
    // Each line gets its own NUL and the count handed to Parse includes the last one, with no
    // second closing NUL. With no lines the count is 0, and Parse must still return 0.
    explicit Section(std::initializer_list<std::u16string> lines) {
        for (const auto& line : lines) {
            text += line;
            text.push_back(0);
        }
        EXPECT_EQ(list.Parse(text.data(), static_cast<DWORD>(text.size())), 0);
    }
    std::u16string Pick(LANGID id) const {
        const LanguageEntry* entry = PickLanguageEntry(list.GetEntries(), list.GetCount(), id);
        // A null entry becomes a text that no case uses as a section name, so a missing pick fails
        // the comparison instead of crashing it.
        return entry == nullptr ? u"<none>" : std::u16string(entry->strSection);
    }
};

TEST(LanguagePick, ExactThenSamePrimaryThenEnglishThenFirst) {
    struct Case {
        const char* what;
        std::initializer_list<std::u16string> lines;
        LANGID id;
        std::u16string expected;
    };
    // A LANGID holds the primary language in its low ten bits and the sub-language above them:
    // 0x0407 is 07,01 and 0x0C07 is 07,03. The file's numbers are hexadecimal, so "1-9" with the
    // dash skipped is 0x19, the primary part of 0x0419, and 10007 cut to 16 bits is 0007.
    const Case cases[] = {
        {"exact match wins over earlier ones",
         {u"EnglishUS=09,01", u"Austrian=07,03", u"German=07,01"},
         0x0407,
         u"German"},
        {"same primary language", {u"EnglishUS=09,01", u"Austrian=07,03"}, 0x0407, u"Austrian"},
        {"English", {u"Japanese=11,01", u"EnglishUS=09,01"}, 0x0407, u"EnglishUS"},
        {"the first", {u"Japanese=11,01", u"Korean=12,01"}, 0x0407, u"Japanese"},
        {"the first English of several", {u"EnglishUK=09,02", u"EnglishUS=09,01"}, 0x0419, u"EnglishUK"},
        {"sub-language from the high six bits", {u"Austrian=07,03", u"German=07,01"}, 0x0C07, u"Austrian"},
        {"a 0x prefix reads the same", {u"Japanese=11,01", u"German=0x07,0x01"}, 0x0407, u"German"},
        {"other characters are skipped", {u"Russian= 1-9 , 0 1 ,more,text"}, 0x0419, u"Russian"},
        {"lower-case digits", {u"Other=1a,01", u"Hungarian=0e,01"}, 0x040E, u"Hungarian"},
        {"16 bits are kept", {u"Japanese=11,01", u"German=10007,01"}, 0x0407, u"German"},
        {"a line without numbers is primary 0", {u"Neutral", u"German=07,01"}, 0x0400, u"Neutral"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Section(c.lines).Pick(c.id), c.expected);
    }
    EXPECT_EQ(Section({}).Pick(0x0407), u"<none>");
}

TEST(LanguagePick, LinesSplitAtTheFirstEqualsAndCommas) {
    Section s({u"Name=A=1,2,3,4", u"NoComma=9"});
    // A wrong count must end the test here, since entries 0 and 1 are read next.
    ASSERT_EQ(s.list.GetCount(), 2);
    const LanguageEntry* e = s.list.GetEntries();
    EXPECT_EQ(e[0].strSection, u"Name");
    // Only the first equals sign splits, so the second stays in the value; the 3 and 4 after the
    // second comma reach neither number.
    EXPECT_EQ(e[0].strPrimary, u"A=1");
    EXPECT_EQ(e[0].strSubLanguage, u"2");
    EXPECT_EQ(e[1].strPrimary, u"9");
    EXPECT_EQ(e[1].strSubLanguage, u"");
}

} // namespace
