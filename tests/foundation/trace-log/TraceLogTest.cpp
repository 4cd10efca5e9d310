/*
 * Checks the trace log through the file it leaves. A CTraceLog object writes a header when it is
 * built and indents later lines until it is destroyed, so the lifetime of the objects in each test
 * decides the expected text. The fixture turns tracing on, and its Lines helper checks and cuts
 * the prefix of each line before the rest is compared. That helper needs a log that is not empty
 * and ends in a line break.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "TraceLogFixture.h"
#include "foundation/CTraceLog.h"
#include "ikw/clock.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "win/registry.h"

namespace {

// A header is an empty line, a "---" line and the name, if there is one, all at the depth of the
// enclosing scopes. Text is indented two spaces for each open scope, its own included.
TEST_F(TraceLog, ScopeHeaderAndIndentation) {
    {
        CTraceLog outer(u"COuter::Run");
        // The result counts the formatted text with its line break, "value = 42, name = Printer"
        // being 26 characters plus 1. Prefix and indentation are left out.
        EXPECT_EQ(outer.Print(u"value = %d, name = %s\n", 42, u"Printer"), 27);
        {
            CTraceLog inner(nullptr);
            inner.Print(u"in\n");
            CTraceLog third(u"third");
            third.Print(u"deep\n");
        }
        outer.Print(u"back\n");
    }
    // The earlier scopes have closed, so this header starts at the margin again.
    CTraceLog after(u"after");
    const std::vector<std::string> expected = {
        "",        "---",       "COuter::Run", "  value = 42, name = Printer",
        "  ",      "  ---",     "    in",      "    ",
        "    ---", "    third", "      deep",  "  back",
        "",        "---",       "after",
    };
    EXPECT_EQ(Lines(), expected);
}

// Depth is kept per category. "zero" opens inside "five" and prints at four spaces, while "one" is
// alone in category 1 and stays at two, although two other scopes are open.
TEST_F(TraceLog, CategoriesCountApart) {
    CTraceLog one(u"one", 1);
    CTraceLog five(u"five", 5); // counts as 0
    CTraceLog zero(u"zero", 0);
    zero.Print(u"x\n");
    one.Print(u"y\n");
    const std::vector<std::string> expected = {"",   "---",   "one",    "",      "---", "five",
                                               "  ", "  ---", "  zero", "    x", "  y"};
    EXPECT_EQ(Lines(), expected);
}

TEST_F(TraceLog, ByteOrderMarkOnlyOnAnEmptyFile) {
    m_root.WriteFile(kLogPath, "");
    // The unnamed object ends with this statement, so the depth is back to zero for the next one.
    CTraceLog(nullptr).Print(u"a\n");
    const std::string first = m_root.ReadFile(kLogPath);
    EXPECT_EQ(first.substr(0, 2), "\xFF\xFE");
    CTraceLog(nullptr).Print(u"b\n");
    const std::string second = m_root.ReadFile(kLogPath);
    EXPECT_EQ(second.substr(0, first.size()), first);
    // The search starts after the first two bytes to pass over the mark that belongs there.
    EXPECT_EQ(second.find("\xFF\xFE", 2), std::string::npos);

    // A file that already holds text is only appended to.
    m_root.WriteFile(kLogPath, std::string("Z\0", 2));
    CTraceLog(nullptr).Print(u"c\n");
    const std::string third = m_root.ReadFile(kLogPath);
    EXPECT_EQ(third.substr(0, 2), std::string("Z\0", 2));
    EXPECT_EQ(third.find("\xFF\xFE"), std::string::npos);
    // Text is appended as two-byte characters, low byte first.
    EXPECT_EQ(third.substr(third.size() - 4), std::string("c\0\n\0", 4));
}

// Minutes are not folded into hours: 359990000 ms is 5999 minutes and 50 seconds. The tick count
// has 32 bits, so one millisecond past 4294967295 it is 0 again.
TEST_F(TraceLog, UpTimeFieldAndWrap) {
    struct Case {
        const char* tickStart;
        const char* prefix;
    };
    const Case cases[] = {
        {"7507000", "1A2B;00C4;  125:0\\d\\.\\d{3}; "},
        {"0", "1A2B;00C4;    0:0\\d\\.\\d{3}; "},
        {"359990000", "1A2B;00C4; 5999:5\\d\\.\\d{3}; "},
        {"4294967295", "1A2B;00C4;    0:0\\d\\.\\d{3}; "}, // wraps after 49.7 days
    };
    // The last case wraps only once the clock has moved past its origin: it starts on first use.
    while (ikw::VirtualMilliseconds() == 0) {
        std::this_thread::yield();
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tickStart);
        // Emptied for each case, since every line in the file is checked against that case's
        // prefix.
        m_root.WriteFile(kLogPath, "");
        ikw::SetSetting("IKW_TICK_START", c.tickStart);
        CTraceLog(nullptr).Print(u"t\n");
        EXPECT_EQ(Lines(c.prefix).back(), "  t");
    }
}

TEST_F(TraceLog, DumpBinary) {
    CTraceLog log(nullptr);
    const BYTE bytes[] = {0x40, 0x42, 0x44};
    const BYTE high[] = {0x00, 0xAF, 0xFF};
    log.DumpBinary(bytes, 3, u"Binary_Data:");
    // This call supplies its own label, and bytes above 0x7F must print as two digits without
    // their sign.
    log.DumpStatusReply(high, 3);
    log.DumpBinary(bytes, 1, u"%s%d:"); // a label is text, not a format
    // A null pointer, a size of zero or less, and an empty or null label each write nothing at
    // all.
    log.DumpBinary(nullptr, 3, u"none:");
    log.DumpBinary(bytes, 0, u"none:");
    log.DumpBinary(bytes, -1, u"none:");
    log.DumpBinary(bytes, 3, u"");
    log.DumpBinary(bytes, 3, nullptr);
    const std::vector<std::string> lines = Lines();
    // Two header lines of the unnamed scope plus the three dumps that were valid.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "  Binary_Data:40 42 44");
    EXPECT_EQ(lines[3], "  Binary Status Reply:00 AF FF");
    EXPECT_EQ(lines[4], "  %s%d:40");
}

// With tracing off even the constructor writes no header, and Print returns 0.
TEST_F(TraceLog, OffWritesNothing) {
    SetTraceEnable(FALSE);
    {
        CTraceLog log(u"name");
        EXPECT_EQ(log.Print(u"text\n"), 0);
        log.DumpStatusReply("abc", 3);
    }
    EXPECT_EQ(m_root.ReadFile(kLogPath), "");
}

// Does not use the fixture, which would switch tracing on first.
TEST(TraceLogSwitch, OffUntilTheUserSwitchesItOn) {
    ikw::testing::TestRoot root;
    EXPECT_FALSE(g_bTraceEnable.load());
    EXPECT_FALSE(ReadTraceSwitch());
    SetUserDword(u"Software\\Norva\\IKW3", u"log", 0);
    EXPECT_FALSE(ReadTraceSwitch());
    // Key and value names match in any case, and a number other than 1 also counts as on.
    SetUserDword(u"SOFTWARE\\NORVA\\IKW3", u"LOG", 3);
    EXPECT_TRUE(ReadTraceSwitch());
}

// Print still returns its 2 characters, so its result does not tell whether the line reached the
// file. The missing folder is not created, and the fallback path is not used while the common data
// folder exists.
TEST_F(TraceLog, MissingFolderLosesTheLineQuietly) {
    m_root.WriteFile("C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\other", "");
    std::filesystem::remove_all(m_root.Host(kLogFolder));
    CTraceLog log(u"name");
    EXPECT_EQ(log.Print(u"x\n"), 2);
    EXPECT_FALSE(std::filesystem::exists(m_root.Host(kLogFolder)));
    EXPECT_FALSE(std::filesystem::exists(m_root.Host("C:\\IKW4.LOG")));
}

// With the whole common data folder gone, the log goes to the root of the drive instead.
TEST_F(TraceLog, FallbackWithoutTheCommonDataFolder) {
    std::filesystem::remove_all(m_root.Host("C:\\Documents and Settings\\All Users\\Application Data"));
    CTraceLog(u"name").Print(u"x\n");
    const std::string text = ikw::ToUtf8(LogText("C:\\IKW4.LOG"));
    EXPECT_NE(text.find("  x\n"), std::string::npos);
}

} // namespace
