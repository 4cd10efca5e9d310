/*
 * Checks which commands opening a printer's queue window sends to the shell. Each run sets the
 * operating system and the refused actions, makes the call, then reads back the shell's log from
 * the test root, one JSON object to a line. Refused commands are logged too, so the log shows
 * attempts, not successes.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/PrinterQueueWindow.h"
#include "ikw/machine.h"
#include "testing/TestRoot.h"
#include "win/shell.h"

namespace {

using nlohmann::json;

// The shell's recorded printer commands, oldest first.
std::vector<json> ShellCalls(const ikw::testing::TestRoot& root) {
    std::vector<json> calls;
    std::istringstream in(root.ReadFile("C:\\ikw-shell.log"));
    for (std::string line; std::getline(in, line);) {
        calls.push_back(json::parse(line));
    }
    return calls;
}

} // namespace

TEST(QueueWindow, LocalFirstThenNetworkOnTheNtFamily) {
    const struct {
        const char* os;
        const char* failing; // actions the shell refuses
        std::vector<int> actions;
    } cases[] = {
        {"xp", "", {PRINTACTION_OPEN}},
        {"xp", "0", {PRINTACTION_OPEN, PRINTACTION_OPENNETPRN}},
        {"2000", "0,5", {PRINTACTION_OPEN, PRINTACTION_OPENNETPRN}},
        {"98", "0", {PRINTACTION_OPEN}},
    };
    // PRINTACTION_OPEN is 0 and PRINTACTION_OPENNETPRN is 5. With 0 refused, "xp" goes on to the
    // network action while "98" stops after one call; with both refused, "2000" still logs two
    // calls.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.os) + " failing " + c.failing);
        ikw::testing::TestRoot root;
        ikw::SetSetting("IKW_OS", c.os);
        ikw::SetSetting("IKW_PRINTCMD_FAIL", c.failing);
        const HWND owner = reinterpret_cast<HWND>(0x1234);
        OpenPrinterQueueWindow(owner, u"NORVA Quillon Q7");
        const std::vector<json> calls = ShellCalls(root);
        // Stops here on a mismatch, because the loop below indexes both lists by the same number.
        ASSERT_EQ(calls.size(), c.actions.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i]["action"], c.actions[i]);
            EXPECT_EQ(calls[i]["printer"], "NORVA Quillon Q7");
            EXPECT_EQ(calls[i]["modal"], true);
        }
    }
    // The last case leaves action 0 refused, so the list is emptied for whatever runs next.
    ikw::SetSetting("IKW_PRINTCMD_FAIL", "");
}

TEST(QueueWindow, NoNameNoShellCall) {
    ikw::testing::TestRoot root;
    ikw::SetSetting("IKW_PRINTCMD_FAIL", "");
    EXPECT_FALSE(InvokePrinterQueue(nullptr, TRUE, nullptr));
    OpenPrinterQueueWindow(nullptr, nullptr);
    EXPECT_TRUE(ShellCalls(root).empty());
    // FALSE goes straight to the network action, with no local attempt logged before it.
    EXPECT_TRUE(InvokePrinterQueue(nullptr, FALSE, u"\\\\server\\Q7"));
    ASSERT_EQ(ShellCalls(root).size(), 1u);
    EXPECT_EQ(ShellCalls(root)[0]["action"], PRINTACTION_OPENNETPRN);
}
