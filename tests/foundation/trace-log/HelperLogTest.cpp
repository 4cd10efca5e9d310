/*
 * Checks a helper log that a per-user registry value switches on. Each test sets that value, calls
 * InitHelperLog with a path and the value's name, writes through the WriteHelperLog functions and
 * reads the file back from the test root. Initialising must come after the switch is set, since
 * its result of 1 or 0 tells whether logging is on. The process id and start tick are fixed
 * beforehand so that the line prefixes can be predicted.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/HelperLog.h"
#include "ikw/machine.h"
#include "testing/TestRoot.h"
#include "win/registry.h"

namespace {

constexpr char16_t kPath[] =
    u"C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\IKWLOG1.LOG";
// The same path as kPath in narrow text, the form the test root takes.
constexpr char kHostPath[] =
    "C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\IKWLOG1.LOG";

class HelperLog : public ::testing::Test {
protected:
    void SetUp() override {
        // 6699 is 0x1A2B, the "1A2B;" of each line.
        ikw::SetSetting("IKW_PROCESS_ID", "6699");
        // 7500000 ms are 125 minutes exactly, so up times start at 125:00.
        ikw::SetSetting("IKW_TICK_START", "7500000");
        // Writing any file creates the log folder.
        m_root.WriteFile("C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\keep", "");
    }
    void SwitchOn(const char16_t* name, DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\NORVA\\IKW3", 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        RegCloseKey(key);
    }

    ikw::testing::TestRoot m_root;
};

// A missing value and a value of 0 both leave the log off, and the writers then return FALSE and
// create no text.
TEST_F(HelperLog, OffUnlessTheValueIsSet) {
    EXPECT_EQ(InitHelperLog(kPath, u"IKWLG"), 0);
    EXPECT_FALSE(WriteHelperLog(u"text"));
    SwitchOn(u"IKWLG", 0);
    EXPECT_EQ(InitHelperLog(kPath, u"IKWLG"), 0);
    EXPECT_FALSE(WriteHelperLogInt(u"n", 1));
    EXPECT_EQ(m_root.ReadFile(kHostPath), "");

    SwitchOn(u"IKWLG", 1);
    EXPECT_EQ(InitHelperLog(u"", u"IKWLG"), 0);
    // The limit counts the terminating null: 260 characters are refused, while the first 259 fit a
    // buffer of 260.
    const std::u16string tooLong = u"C:\\" + std::u16string(257, u'a'); // 260 characters
    EXPECT_EQ(InitHelperLog(tooLong.c_str(), u"IKWLG"), 0);
    EXPECT_EQ(InitHelperLog(tooLong.substr(0, 259).c_str(), u"IKWLG"), 1);
    EXPECT_EQ(InitHelperLog(kPath, u"IKWLG"), 1);
    EXPECT_EQ(CloseHelperLog(), 1);
}

TEST_F(HelperLog, LinesInTheAnsiCodePageWithCrLf) {
    SwitchOn(u"IKWLG", 1);
    ASSERT_EQ(InitHelperLog(kPath, u"IKWLG"), 1);
    EXPECT_TRUE(WriteHelperLog(u"***** LOG START ******"));
    EXPECT_TRUE(WriteHelperLogString(u"CmdLine", u"/P \u041F\u0440\u0438\u043D\u0442\u0435\u0440"));
    EXPECT_TRUE(WriteHelperLogInt(u"MainFrame.StartUp() : Result", -1));
    // A null label or text is refused and adds no line, which the final length check confirms.
    EXPECT_FALSE(WriteHelperLog(nullptr));
    EXPECT_FALSE(WriteHelperLogString(u"label", nullptr));
    EXPECT_FALSE(WriteHelperLogString(nullptr, u"text"));
    EXPECT_FALSE(WriteHelperLogInt(nullptr, 1));
    EXPECT_EQ(CloseHelperLog(), 1);

    const std::string log = m_root.ReadFile(kHostPath);
    const std::string expected[] = {
        "***** LOG START ******\r\n",
        "CmdLine : /P \xCF\xF0\xE8\xED\xF2\xE5\xF0\r\n", // Windows-1251
        "MainFrame.StartUp() : Result : -1\r\n",
    };
    size_t pos = 0;
    for (const std::string& text : expected) {
        SCOPED_TRACE(text);
        // Stops the test before substr would throw on a position past the end.
        ASSERT_LT(pos, log.size());
        EXPECT_EQ(log.substr(pos, 5), "1A2B;");
        const std::string upTime = log.substr(pos + 5, 14); // "%5u:%02u.%03u; "
        // Only the minutes and the tens of seconds are compared, because the clock runs on during
        // the test.
        EXPECT_EQ(upTime.substr(0, 7), "  125:0") << upTime;
        EXPECT_EQ(upTime[8], '.') << upTime;
        EXPECT_EQ(upTime.substr(12), "; ") << upTime;
        EXPECT_EQ(log.substr(pos + 19, text.size()), text);
        // The prefix is 19 characters: 5 for the process id and 14 for the up time.
        pos += 19 + text.size();
    }
    EXPECT_EQ(pos, log.size());
}

TEST_F(HelperLog, AppendsToWhatIsThere) {
    SwitchOn(u"IKWLG", 1);
    m_root.WriteFile(kHostPath, "old\r\n");
    ASSERT_EQ(InitHelperLog(kPath, u"IKWLG"), 1);
    EXPECT_TRUE(WriteHelperLog(u"new"));
    const std::string log = m_root.ReadFile(kHostPath);
    EXPECT_EQ(log.substr(0, 5), "old\r\n");
    EXPECT_EQ(log.substr(log.size() - 5), "new\r\n");
}

TEST_F(HelperLog, UnopenableFileIsAFailure) {
    SwitchOn(u"IKWLG", 1);
    // Initialising succeeds for a folder that does not exist; the failure shows only when a line
    // is written.
    ASSERT_EQ(InitHelperLog(u"C:\\NoSuchFolder\\IKWLOG1.LOG", u"IKWLG"), 1);
    EXPECT_FALSE(WriteHelperLog(u"lost"));
}

} // namespace
