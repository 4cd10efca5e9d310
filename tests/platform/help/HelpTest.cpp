/*
 * Sends help commands and then reads the JSON log they leave in the test root. Each call adds one
 * record in call order, so an index into the records is the position of a call in the test, and
 * adding or moving a call shifts the indexes after it. Return values and output pointers are
 * checked as the calls are made, the log at the end.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/TestRoot.h"
#include "win/help.h"

namespace {

using nlohmann::json;

// Expects one JSON value per line; a malformed line makes json::parse throw, which fails the test.
std::vector<json> HelpRecords(const ikw::testing::TestRoot& root) {
    std::vector<json> records;
    std::istringstream in(root.ReadFile("C:\\ikw-help.log"));
    for (std::string line; std::getline(in, line);) {
        records.push_back(json::parse(line));
    }
    return records;
}

TEST(Help, HtmlHelpCommandsAreRecordedAndAnswered) {
    ikw::testing::TestRoot root;
    DWORD cookie = 0;
    // The cookie is written through this pointer, but handed back by value at HH_UNINITIALIZE.
    HtmlHelpW(nullptr, nullptr, HH_INITIALIZE, reinterpret_cast<DWORD_PTR>(&cookie));
    EXPECT_NE(cookie, 0u);

    {
        // The strings and the structure die with this block, so the lookup after it can only work
        // from a copy.
        std::u16string type = u"IKWMain";
        std::u16string caption = u"Help";
        HH_WINTYPEW w{};
        w.cbStruct = sizeof w;
        w.fUniCodeStrings = TRUE;
        w.pszType = type.c_str();
        w.pszCaption = caption.c_str();
        // Names the fields that are meant to count; the styles, rectangle, show state and tab
        // order set below belong to these flags.
        w.fsValidMembers =
            HHWIN_PARAM_EXSTYLES | HHWIN_PARAM_RECT | HHWIN_PARAM_SHOWSTATE | HHWIN_PARAM_TABORDER;
        w.dwExStyles = 0x80; // tool window
        w.rcWindowPos = RECT{10, 20, 610, 420};
        w.nShowState = 9;
        w.tabOrder[0] = 1;
        w.tabOrder[19] = 7;
        HtmlHelpW(nullptr, u"C:\\Help\\ikw.chm", HH_SET_WIN_TYPE, reinterpret_cast<DWORD_PTR>(&w));
        type.assign(u"XXXXXXX"); // the stored copy must not point into the caller's strings
    }
    HH_WINTYPEW* stored = nullptr;
    // The name after '>' selects the window type, and the call stores a pointer to it in stored.
    HtmlHelpW(nullptr, u"C:\\Help\\ikw.chm>IKWMain", HH_GET_WIN_TYPE, reinterpret_cast<DWORD_PTR>(&stored));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::u16string(stored->pszType), u"IKWMain");
    EXPECT_EQ(stored->rcWindowPos.right, 610);
    EXPECT_EQ(stored->tabOrder[19], 7);
    // An unknown type is answered with -1 as a window handle, not with null. The failed lookup is
    // still logged, as record 3.
    EXPECT_EQ(
        HtmlHelpW(nullptr, u"C:\\Help\\ikw.chm>Other", HH_GET_WIN_TYPE, reinterpret_cast<DWORD_PTR>(&stored)),
        reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)));

    HWND window = HtmlHelpW(nullptr, u"C:\\Help\\ikw.chm", HH_HELP_CONTEXT, 1203);
    ASSERT_NE(window, nullptr);
    // A topic shown after the context must reuse the same window.
    EXPECT_EQ(HtmlHelpW(nullptr, u"C:\\Help\\ikw.chm::/HTML\\0X0010.htm>IKWMain", HH_DISPLAY_TOPIC, 0),
              window);
    // Pairs of control id and help context, ended by a pair of zeros. The terminator stops the
    // reading and is not logged, so record 6 holds two pairs.
    const DWORD pairs[] = {1001, 5001, 1002, 5002, 0, 0};
    HtmlHelpW(nullptr, u"C:\\Help\\ikw.chm::/popups.txt", HH_TP_HELP_WM_HELP,
              reinterpret_cast<DWORD_PTR>(pairs));
    HtmlHelpW(nullptr, nullptr, HH_CLOSE_ALL, 0);
    EXPECT_EQ(HtmlHelpW(nullptr, nullptr, HH_GET_WIN_HANDLE, 0), nullptr);
    HtmlHelpW(nullptr, nullptr, HH_UNINITIALIZE, cookie);

    const std::vector<json> r = HelpRecords(root);
    // Ten calls were made, counting the failed lookup and the query after closing.
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(r[1]["winType"]["exStyles"], 0x80);
    // The whole array is logged, including the entries left at zero.
    EXPECT_EQ(r[1]["winType"]["tabOrder"].size(), 20u);
    EXPECT_EQ(r[1]["winType"]["showState"], 9);
    EXPECT_EQ(r[4]["command"], HH_HELP_CONTEXT);
    EXPECT_EQ(r[4]["context"], 1203);
    EXPECT_EQ(r[5]["file"], "C:\\Help\\ikw.chm::/HTML\\0X0010.htm>IKWMain");
    EXPECT_EQ(r[6]["table"], json::parse("[[1001,5001],[1002,5002]]"));
    EXPECT_EQ(r[9]["cookie"], cookie);
}

TEST(Help, WinHelpRecordsContextsAndTables) {
    ikw::testing::TestRoot root;
    // WinHelpW takes the same zero-terminated table: one pair is logged out of these four numbers.
    const DWORD pairs[] = {2001, 77, 0, 0};
    EXPECT_TRUE(WinHelpW(nullptr, u"C:\\Help\\ikw.hlp", HELP_CONTEXT, 42));
    EXPECT_TRUE(WinHelpW(nullptr, u"C:\\Help\\ikw.hlp", HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(pairs)));
    EXPECT_TRUE(WinHelpW(nullptr, u"C:\\Help\\ikw.hlp", HELP_FORCEFILE, 0));
    const std::vector<json> r = HelpRecords(root);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]["api"], "WinHelpW");
    EXPECT_EQ(r[0]["context"], 42);
    EXPECT_EQ(r[1]["table"], json::parse("[[2001,77]]"));
    EXPECT_EQ(r[2]["command"], HELP_FORCEFILE);
}

} // namespace
