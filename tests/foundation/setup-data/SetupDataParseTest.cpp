// The setup data format on its own: lines, sections, fields, value forms and conditions, and
// what the "Install" section declares for a given system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/CDatFile.h"
#include "foundation/CDatRegTable.h"
#include "foundation/SetupDataValues.h"
#include "ikw/text.h"

namespace {

// Narrow text for trace and failure messages.
std::string U8(std::u16string_view text) {
    return ikw::ToUtf8(text);
}

struct OsRow {
    const char* name;
    SetupOsVersion os;
};
// The systems the conditions tell apart (platform, major, minor).
const OsRow kSystems[] = {
    {"95", {1, 4, 0}},   {"98", {1, 4, 10}}, {"me", {1, 4, 90}},   {"nt4", {2, 4, 0}},
    {"2000", {2, 5, 0}}, {"xp", {2, 5, 1}},  {"vista", {2, 6, 0}}, {"7", {2, 6, 1}},
};

// These three repeat rows of kSystems for tests that need one particular system.
const SetupOsVersion kWin2000{2, 5, 0};
const SetupOsVersion kWinXp{2, 5, 1};
const SetupOsVersion kWin98{1, 4, 10};
constexpr std::u16string_view kDriverDir = u"C:\\WINDOWS\\System32\\spool\\DRIVERS\\W32X86\\3";
constexpr std::u16string_view kSystemDir = u"C:\\WINDOWS\\System32";
// Queries give the key without its root: the REGPATH line spells HKEY_LOCAL_MACHINE in front of
// this same path.
constexpr std::u16string_view kDriverKey = u"Software\\NORVA\\IKW3\\Driver\\IKW Sample";

// Whole vectors are compared, so a missing or surplus field fails as well as a wrong one. Blanks
// around a field go, its outer quotes stay, and a doubled quote becomes a single one.
TEST(SetupDataFields, SplitsQuotedAndPlainFields) {
    struct Case {
        std::u16string_view value;
        std::vector<std::u16string> fields;
    };
    const Case cases[] = {
        {u"A, \"Name\" ,5", {u"A", u"\"Name\"", u"5"}},
        // A quoted field runs to the first comma after its closing quote.
        {u"\"a,b\",c", {u"\"a,b\"", u"c"}},
        {u"\"say \"\"hi\"\"\",x", {u"\"say \"hi\"\"", u"x"}},
        {u"a\"\"b", {u"a\"b"}},
        // Text after the comma that ends the last field is one more, empty field.
        {u"a,", {u"a", u""}},
        {u"a,,b", {u"a", u"", u"b"}},
        // An unclosed quote empties that field and all after it.
        {u"a,\"open,b,c", {u"a"}},
        {u"\"x\"tail,y", {u"\"x\"tail", u"y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.value));
        EXPECT_EQ(CDatFile::SplitFields(c.value), c.fields);
    }
    // An index past the last field answers empty instead of failing, so callers can ask for
    // optional fields without counting first.
    EXPECT_EQ(CDatFile::Field(CDatFile::SplitFields(u"a,b"), 5), u"");
}

// The file keeps a reading position: FindSection sets it, and each FindKey goes on from the last
// match. Repeated calls with one key therefore walk through its lines in order until the next
// section header.
TEST(SetupDataFile, ReadsOnlyTheKeysOfItsSection) {
    CDatFile file;
    file.Load("; header comment\r\n"
              "[Other]\r\n"
              "REGPATH=NotThis\r\n"
              "  [install]  \r\n"
              "\r\n"
              "regpath = one ; comment\r\n"
              "noequals\r\n"
              "REGPATH=\r\n"
              " = novalue\r\n"
              "REGPATH=\"two;three\"\r\n"
              "[Next]\r\n"
              "REGPATH=after\r\n");
    // Section names match without case, and blanks around the header line do not matter. The
    // REGPATH under [Other] comes earlier and must not be seen.
    ASSERT_TRUE(file.FindSection(u"INSTALL"));
    std::u16string value;
    ASSERT_TRUE(file.FindKey(u"REGPATH", value));
    // The comment is cut at the semicolon first, then the blank before it is trimmed: "one ;
    // comment" leaves "one".
    EXPECT_EQ(value, u"one");
    // The second call passes over the line without an equals sign, the REGPATH with no value and
    // the line with no key, and stops at the quoted one.
    ASSERT_TRUE(file.FindKey(u"REGPATH", value));
    EXPECT_EQ(value, u"\"two"); // the semicolon cuts even inside quotes
    EXPECT_FALSE(file.FindKey(u"REGPATH", value));
    EXPECT_FALSE(file.FindKey(u"REGPATH", value)); // stays at the section's end
    // A failed section search leaves no section to read from, so the key search after it fails
    // too, although the file still holds REGPATH lines.
    EXPECT_FALSE(file.FindSection(u"Missing"));
    EXPECT_FALSE(file.FindKey(u"REGPATH", value));
}

// Bytes are widened as signed chars, not through a code page: 0x80 is -128 and becomes 0xFF80,
// 0xFF is -1 and becomes 0xFFFF, while plain ASCII keeps its value.
TEST(SetupDataFile, HighBytesCarryTheirSign) {
    CDatFile file;
    // The literal is split before the "a" because a hex escape takes in every hex digit that
    // follows it.
    file.Load("[Install]\nK=\x80\xFF"
              "a\n");
    ASSERT_TRUE(file.FindSection(u"Install"));
    std::u16string value;
    ASSERT_TRUE(file.FindKey(u"K", value));
    EXPECT_EQ(value, (std::u16string{0xFF80, 0xFFFF, u'a'}));
}

// Reading stops at the first character that does not fit, and text with no digits gives 0. A
// leading zero does not mean octal, so "010" is 10; a sign may stand before 0x but not apart from
// its digits. Values out of range stick at the nearest limit instead of wrapping.
TEST(SetupDataValues, ParsesNumbersLikeASigned32BitRead) {
    struct Case {
        std::u16string_view text;
        LONG number;
    };
    // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int before
    // the minus is applied.
    const Case cases[] = {
        {u"0x1F", 31},
        {u"0X1f", 31},
        {u"010", 10},
        {u"12abc", 12},
        {u"abc", 0},
        {u"", 0},
        {u"  -42", -42},
        {u"+7", 7},
        {u"-0x10", -16},
        {u"0x", 0},
        {u"0xg", 0},
        {u"- 5", 0},
        {u"2147483647", 2147483647},
        {u"2147483648", 2147483647},
        {u"0xFFFFFFFF", 2147483647},
        {u"-2147483648", -2147483647 - 1},
        {u"-99999999999999999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.text));
        EXPECT_EQ(ParseNumber(c.text), c.number);
    }
}

// The names are matched without case. WIN2000 holds from 2000 onward, whereas Win2kLater starts at
// xp. A word that is not known, such as WINXP, holds nowhere, and neither does an empty condition.
TEST(SetupDataValues, ConditionsFollowTheRunningSystem) {
    // Expected per system, in the order of kSystems: 95 98 me nt4 2000 xp vista 7.
    struct Case {
        std::u16string_view condition;
        const char* holds;
    };
    const Case cases[] = {
        {u"ALL", "11111111"},     {u"win9x", "11100000"},   {u"WINNT", "00011111"},
        {u"WINNT40", "00010000"}, {u"WIN2000", "00001111"}, {u"Win2kLater", "00000111"},
        {u"BUILD32", "11111111"}, {u"BUILD64", "00000000"}, {u"WINXP", "00000000"},
        {u"", "00000000"},
    };
    for (const auto& c : cases) {
        // The same index picks the system and its digit, so a row added to kSystems needs a digit
        // in every string below "holds".
        for (std::size_t i = 0; i < std::size(kSystems); ++i) {
            SCOPED_TRACE(U8(c.condition) + " on " + kSystems[i].name);
            // Compared with TRUE and FALSE themselves: a nonzero answer other than 1 would fail.
            EXPECT_EQ(MatchOsCondition(c.condition, kSystems[i].os), c.holds[i] == '1' ? TRUE : FALSE);
        }
    }
}

// A directory word alone is found in either case, but with a suffix it must be in capitals. The
// suffix needs a plus sign and quotes, is trimmed inside them, and must not be blank. Without a
// directory word only quoted text survives, and everything else gives an empty string, which is
// also how a malformed value shows.
TEST(SetupDataValues, ExpandsDirectoryMacros) {
    struct Case {
        std::u16string_view value;
        std::u16string expanded;
    };
    const std::u16string dir(kDriverDir);
    const std::u16string sys(kSystemDir);
    const Case cases[] = {
        {u"DRIVERDIR", dir},
        {u"driverdir", dir},
        {u"SystemDir", sys},
        {u"DRIVERDIR+\"\\IKWTRAY1.EXE\"", dir + u"\\IKWTRAY1.EXE"},
        {u"SYSTEMDIR+\" \\TWAPI.DLL \"", sys + u"\\TWAPI.DLL"},
        {u"junkDRIVERDIR+\"\\a\"", dir + u"\\a"},
        // Both words: the driver directory wins.
        {u"SYSTEMDIR DRIVERDIR+\"\\a\"", dir + u"\\a"},
        {u"driverdir+\"\\IKWTRAY1.EXE\"", u""},
        {u"DRIVERDIR\"\\a\"", u""},
        {u"DRIVERDIR+\\a", u""},
        {u"DRIVERDIR+\"  \"", u""},
        {u"DRIVERDIR+", u""},
        {u"\"plain text\"", u"plain text"},
        {u"\"\"", u""},
        {u"plain", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.value));
        EXPECT_EQ(ExpandDirMacros(c.value, kDriverDir, kSystemDir), c.expanded);
    }
}

// A table loaded from the given "Install" lines for the given system.
struct Loaded {
    CDatRegTable table;
    // The result of LoadFromFile, left for each test to assert before it queries the table.
    BOOL ok{FALSE};
};
// Puts one valid REGPATH line for kDriverKey under the alias DRV before the given lines, so a test
// only has to write its REGENTER lines, each ending in a line break.
void LoadInstall(Loaded& loaded, const std::string& lines, const SetupOsVersion& os = kWinXp) {
    CDatFile file;
    file.Load("[Install]\r\n"
              "REGPATH=DRV,\"HKEY_LOCAL_MACHINE\\Software\\NORVA\\IKW3\\Driver\\IKW Sample\"\r\n" +
              lines);
    loaded.ok = loaded.table.LoadFromFile(file, kDriverDir, kSystemDir, os);
}

// Quoted values and directory words are stored as strings, bare ones as numbers. Both getters have
// an answer for "not there": an empty string and kDatMissingDword.
TEST(SetupDataTable, AnswersDeclaredStringsAndNumbers) {
    Loaded l;
    LoadInstall(l, "REGENTER=DRV,\"InstallPath\",DRIVERDIR\r\n"
                   "REGENTER=DRV,\"IKWTRY\",DRIVERDIR+\"\\IKWTRAY1.EXE\",WINNT\r\n"
                   "REGENTER=DRV,\"ModelID\",\"Model;5\"\r\n"
                   "REGENTER=DRV,\"Timer\",0x1F\r\n"
                   "REGENTER=DRV,\"Bare\",12abc\r\n"
                   "REGENTER=DRV,NoQuotes,\"x\"\r\n"
                   "REGENTER=DRV,\"Lower\",driverdir+\"\\x\"\r\n");
    ASSERT_TRUE(l.ok);
    const std::u16string dir(kDriverDir);
    EXPECT_EQ(l.table.GetString(kDriverKey, u"InstallPath"), dir);
    // Key path and value name match without case.
    EXPECT_EQ(l.table.GetString(u"SOFTWARE\\norva\\IKW3\\DRIVER\\ikw sample", u"ikwtry"),
              dir + u"\\IKWTRAY1.EXE");
    // The semicolon cut the line inside the quoted value, which lost its closing quote.
    EXPECT_EQ(l.table.GetString(kDriverKey, u"ModelID"), u"");
    // Neither getter finds ModelID, which shows that the line was dropped and not stored as an
    // empty string.
    EXPECT_EQ(l.table.GetDword(kDriverKey, u"ModelID"), kDatMissingDword);
    EXPECT_EQ(l.table.GetDword(kDriverKey, u"Timer"), 31u);
    EXPECT_EQ(l.table.GetDword(kDriverKey, u"Bare"), 12u);
    // A first match of the other type answers empty.
    EXPECT_EQ(l.table.GetDword(kDriverKey, u"InstallPath"), kDatMissingDword);
    EXPECT_EQ(l.table.GetString(kDriverKey, u"Timer"), u"");
    // The value name must be quoted, and "Lower" fails because a lower-case directory word takes
    // no suffix.
    EXPECT_EQ(l.table.GetString(kDriverKey, u"NoQuotes"), u"");
    EXPECT_EQ(l.table.GetString(kDriverKey, u"Lower"), u"");
    EXPECT_EQ(l.table.GetString(kDriverKey, u"Missing"), u"");
    // The key path is matched whole: neither a subkey nor a parent answers.
    EXPECT_EQ(l.table.GetString(std::u16string(kDriverKey) + u"\\InkOrder", u"InstallPath"), u"");
    EXPECT_EQ(l.table.GetString(u"Software\\NORVA\\IKW3\\Driver", u"InstallPath"), u"");
    // Seven lines went in. ModelID, NoQuotes and Lower were refused, which leaves InstallPath,
    // IKWTRY, Timer and Bare.
    EXPECT_EQ(l.table.RegEnters().size(), 4u);
}

// Conditions after the value are alternatives, so one that holds is enough: "Both" is kept on 98
// by WIN9X and on xp by WINNT. A line with none is kept everywhere. An empty field ends the list,
// so "AfterEmpty" never gets as far as WINNT.
TEST(SetupDataTable, KeepsLinesWhoseConditionsHold) {
    const std::string lines = "REGENTER=DRV,\"Later\",1,WIN2KLATER\r\n"
                              "REGENTER=DRV,\"W2000\",2,WIN2000\r\n"
                              "REGENTER=DRV,\"Only64\",3,BUILD64\r\n"
                              "REGENTER=DRV,\"Both\",4,WIN9X,WINNT\r\n"
                              "REGENTER=DRV,\"AfterEmpty\",5,BUILD64,,WINNT\r\n"
                              "REGENTER=DRV,\"None\",6\r\n";
    struct Case {
        const char* name;
        SetupOsVersion os;
        std::vector<DWORD> answers; // Later W2000 Only64 Both AfterEmpty None
    };
    const DWORD no = kDatMissingDword;
    const Case cases[] = {
        {"2000", kWin2000, {no, 2, no, 4, no, 6}},
        {"xp", kWinXp, {1, 2, no, 4, no, 6}},
        {"98", kWin98, {no, no, no, 4, no, 6}},
    };
    // In the order of the answers above, since one index walks both.
    const std::u16string_view names[] = {u"Later", u"W2000", u"Only64", u"Both", u"AfterEmpty", u"None"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l;
        LoadInstall(l, lines, c.os);
        ASSERT_TRUE(l.ok);
        for (std::size_t i = 0; i < std::size(names); ++i) {
            EXPECT_EQ(l.table.GetDword(kDriverKey, names[i]), c.answers[i]) << U8(names[i]);
        }
    }
}

// A new line is compared with the entry at the front of the list only. If key and name agree, the
// front entry is removed and the new one goes to the back.
TEST(SetupDataTable, ARedeclarationReplacesOnlyTheFirstEntry) {
    {
        Loaded l;
        LoadInstall(l, "REGENTER=DRV,\"Timer\",5\r\n"
                       "REGENTER=DRV,\"Timer\",7\r\n");
        ASSERT_TRUE(l.ok);
        EXPECT_EQ(l.table.GetDword(kDriverKey, u"Timer"), 7u);
        // The 5 was at the front and was removed, so the 7 stands alone.
        EXPECT_EQ(l.table.RegEnters().size(), 1u);
    }
    {
        Loaded l;
        LoadInstall(l, "REGENTER=DRV,\"Other\",1\r\n"
                       "REGENTER=DRV,\"Timer\",5\r\n"
                       "REGENTER=DRV,\"Timer\",7\r\n");
        ASSERT_TRUE(l.ok);
        // "Other" holds the front here, so the 5 is not removed. Both Timer entries stay, and a
        // query takes the first.
        EXPECT_EQ(l.table.GetDword(kDriverKey, u"Timer"), 5u);
    }
    {
        // The comparison for the replacement is exact: another case leaves both entries, and
        // the earlier one answers.
        Loaded l;
        LoadInstall(l, "REGENTER=DRV,\"Timer\",5\r\n"
                       "REGENTER=DRV,\"TIMER\",7\r\n");
        ASSERT_TRUE(l.ok);
        EXPECT_EQ(l.table.GetDword(kDriverKey, u"Timer"), 5u);
        EXPECT_EQ(l.table.RegEnters().size(), 2u);
    }
}

TEST(SetupDataTable, RedeclaringTheFrontOfALongListStaysLinear) {
    // Each later line redeclares the entry at the front, which then moves to the back: with
    // a list of this length a parse that shifts the list on every removal takes minutes.
    constexpr int kValues = 12000;
    std::string lines;
    // The first round stores 0 to 11999 and the second redeclares the same names, in the same
    // order, with 12000 to 23999.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kValues; ++i) {
            lines +=
                "REGENTER=DRV,\"V" + std::to_string(i) + "\"," + std::to_string(round * kValues + i) + "\r\n";
        }
    }
    Loaded l;
    LoadInstall(l, lines);
    ASSERT_TRUE(l.ok);
    // Each line of the second round replaced one entry, so the count has not grown.
    ASSERT_EQ(l.table.RegEnters().size(), static_cast<std::size_t>(kValues));
    // After V0 moves to the back V1 is at the front, just as its own line comes up. A full round
    // thus brings V0 to the front again, now with 12000, and leaves V11999 with 23999 at the back.
    EXPECT_EQ(l.table.RegEnters().front().strValueName, u"V0");
    EXPECT_EQ(l.table.RegEnters().front().dwNumber, static_cast<DWORD>(kValues));
    EXPECT_EQ(l.table.RegEnters().back().dwNumber, static_cast<DWORD>(2 * kValues - 1));
    EXPECT_EQ(l.table.GetDword(kDriverKey, u"V0"), static_cast<DWORD>(kValues));
    EXPECT_EQ(l.table.GetDword(kDriverKey, u"V123"), static_cast<DWORD>(kValues + 123));
}

// A load needs at least one accepted path and one accepted value, both in the install section. If
// either is missing it returns FALSE and leaves both lists empty, even when lines of the other
// kind were good.
TEST(SetupDataTable, FailsWholeWithoutBothKindsOfLine) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The path must be quoted and start with HKEY_LOCAL_MACHINE. The junk case passes its length
    // because the text begins with a zero byte, which would otherwise end it at once.
    const Case cases[] = {
        {"paths but no accepted value",
         "[Install]\nREGPATH=DRV,\"HKEY_LOCAL_MACHINE\\Software\\X\"\nREGENTER=DRV,\"A\",1,BUILD64\n"},
        {"values but no path", "[Install]\nREGENTER=DRV,\"A\",1\n"},
        {"path without the root",
         "[Install]\nREGPATH=DRV,\"HKEY_CURRENT_USER\\Software\\X\"\nREGENTER=DRV,\"A\",1\n"},
        {"unquoted path", "[Install]\nREGPATH=DRV,HKEY_LOCAL_MACHINE\\Software\\X\nREGENTER=DRV,\"A\",1\n"},
        {"values after the section",
         "[Install]\nREGPATH=DRV,\"HKEY_LOCAL_MACHINE\\Software\\X\"\n[Later]\nREGENTER=DRV,\"A\",1\n"},
        {"no install section",
         "[Setup]\nREGPATH=DRV,\"HKEY_LOCAL_MACHINE\\Software\\X\"\nREGENTER=DRV,\"A\",1\n"},
        {"truncated in a quote", "[Install]\nREGPATH=DRV,\"HKEY_LOCAL_MACHINE\\Softw"},
        {"binary junk", std::string("\0\xff[Install\x01]\n=\n,,\n\"\"\"", 17)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDatFile file;
        file.Load(c.bytes);
        CDatRegTable table;
        EXPECT_FALSE(table.LoadFromFile(file, kDriverDir, kSystemDir, kWinXp));
        EXPECT_TRUE(table.RegPaths().empty());
        EXPECT_TRUE(table.RegEnters().empty());
        // A table whose load failed can still be queried and answers as for a missing value.
        EXPECT_EQ(table.GetDword(u"Software\\X", u"A"), kDatMissingDword);
    }
    // Without a driver directory no value line is accepted.
    CDatFile file;
    // The value is a plain number that uses no directory, yet it is refused as well, so the load
    // fails for lack of values.
    file.Load("[Install]\nREGPATH=DRV,\"HKEY_LOCAL_MACHINE\\Software\\X\"\nREGENTER=DRV,\"A\",1\n");
    CDatRegTable table;
    EXPECT_FALSE(table.LoadFromFile(file, u"", kSystemDir, kWinXp));
}

// Both aliases lead to the same key when case is ignored. The query settles on ONE, the first path
// line, and then looks only at values under that alias.
TEST(SetupDataTable, TheFirstMatchingPathNamesTheAlias) {
    CDatFile file;
    file.Load("[Install]\n"
              "REGPATH=ONE,\"HKEY_LOCAL_MACHINE\\Software\\X\"\n"
              "REGPATH=TWO,\"HKEY_LOCAL_MACHINE\\software\\x\"\n"
              "REGENTER=two,\"A\",2\n"
              "REGENTER=one,\"A\",1\n");
    CDatRegTable table;
    ASSERT_TRUE(table.LoadFromFile(file, kDriverDir, kSystemDir, kWinXp));
    // The value under "two" comes first in the file, but the order of the path lines decides, so
    // the answer is 1 and not 2.
    EXPECT_EQ(table.GetDword(u"SOFTWARE\\X", u"a"), 1u);
}

} // namespace
