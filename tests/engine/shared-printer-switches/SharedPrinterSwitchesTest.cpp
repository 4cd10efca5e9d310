// Which two-way generation a driver uses, what the machine's keys say about shared monitoring
// and the agent, and the agent control library bound from the driver's values: its failures, the
// ANSI driver name, the operations and their results, and the agent they switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SwitchMachine.h"
#include "engine/AgentControl.h"
#include "engine/CCheckBid.h"
#include "foundation/CRegistryKey.h"
#include "ikw/modules.h"
#include "ikw/text.h"
#include "win/file.h"
#include "win/window.h"

namespace {

using namespace switches_test;

constexpr char16_t kRouterKey[] = u"Software\\NORVA\\TWPrinter\\TWRequestRouter";
// The tests write no value under this key: its mere presence turns shared monitoring on for the
// fourth generation.
constexpr char16_t kShare4Key[] = u"Software\\NORVA\\TWPrinter4\\SHARE4";

// One setup data line that gives the driver a TWAPI_VERSION value. The number is written without
// quotes, unlike the library path below, and the line end is included so that lines can be joined
// with +.
std::string Version(int version) {
    return "REGENTER=DRV,\"TWAPI_VERSION\"," + std::to_string(version) + "\r\n";
}
std::string Library(const std::string& path) {
    return "REGENTER=DRV,\"TWAPI32\",\"" + path + "\"\r\n";
}

// Keeps just the entry names, in call order, so that a whole sequence can be compared with one
// expectation.
std::vector<std::string> Entries(const std::vector<sagent::Call>& calls) {
    std::vector<std::string> entries;
    for (const sagent::Call& call : calls) {
        entries.push_back(call.entry);
    }
    return entries;
}

// Gives each test its own SwitchMachine and skips the test where no staged root exists.
class SharedPrinterSwitches : public ::testing::Test {
protected:
    void SetUp() override {
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            GTEST_SKIP() << "no staged root";
        }
    }
    // Repeats the restore that the control library test makes for itself, so a test that ends
    // early cannot leave the entry hidden for the next one. It also runs after a skip, where it
    // changes nothing.
    void TearDown() override { ikw::SetExportHidden(kLibraryFile, "UninstallSAgent", false); }

    SwitchMachine m;
};

// A version other than 0 decides alone: 7 is capped to 4, and version 1 stays 1 even beside a
// TWAPI4 library. With version 0 or none, the library path is searched for the generation's name,
// and 1 is the answer when nothing matches.
TEST_F(SharedPrinterSwitches, TheGenerationComesFromTheVersionElseFromTheLibraryName) {
    const struct {
        const char* what;
        std::string lines;
        int generation;
    } cases[] = {
        {"version 7", Version(7), 4},
        {"version 4", Version(4), 4},
        {"version 3", Version(3), 3},
        {"version 2", Version(2), 2},
        {"version 1", Version(1) + Library("C:\\TW\\TWAPI4.DLL"), 1},
        {"no version, a third-generation path", Library("C:\\Program Files\\NORVA\\TWAPI3\\TW.DLL"), 3},
        {"version 0 falls back to the name", Version(0) + Library("TWAPI2.DLL"), 2},
        {"the fourth generation is looked for first", Library("C:\\TWAPI2\\TWAPI4.DLL"), 4},
        {"the names are told apart with case", Library("C:\\TW\\twapi4.dll"), 1},
        {"the first generation's name", Library("TWAPI.DLL"), 1},
        {"neither value", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m.WriteSetupData(c.lines);
        EXPECT_EQ(CCheckBid(kDriver, kPrinter).GetGeneration(), c.generation);
    }
    m.WriteSetupData(Version(4));
    // Version 4 is declared at this point, so the answer 1 shows that an empty printer name or a
    // null driver name ends the lookup before the version counts.
    EXPECT_EQ(CCheckBid(kDriver, u"").GetGeneration(), 1);
    EXPECT_EQ(CCheckBid(nullptr, kPrinter).GetGeneration(), 1);
    // A driver key path of 260 characters or more is not looked up.
    m.WriteSetupData(Library("TWAPI3.DLL"));
    // 240 characters leave fewer than 20 for the rest of the key path, which takes it to the
    // limit. The answer is then the default 1, not the 3 that the library name would give.
    const std::u16string longDriver(240, u'D');
    EXPECT_EQ(CCheckBid(longDriver.c_str(), kPrinter).GetGeneration(), 1);
}

// One value to store under the router key. A byte count other than 0 is stored as given, which
// allows text without its NUL: 10 bytes hold just the five UTF-16 units of SHARE.
struct RouterValue {
    std::u16string name;
    std::u16string text;
    DWORD bytes = 0; // 0: the text with its NUL
};

// Replaces the router key and everything in it, so no value is carried over from an earlier case.
// An empty list still leaves the key in place, which is a different state from having no key.
void WriteRouter(const std::vector<RouterValue>& values) {
    CRegistryKey(HKEY_LOCAL_MACHINE, u"Software\\NORVA\\TWPrinter", FALSE)
        .DeleteSubKeyTree(u"TWRequestRouter");
    SwitchMachine::CreateKey(kRouterKey);
    for (const RouterValue& v : values) {
        // The default size counts the NUL: SHARE takes (5 + 1) * 2 = 12 bytes.
        const DWORD bytes =
            v.bytes != 0 ? v.bytes : static_cast<DWORD>((v.text.size() + 1) * sizeof(char16_t));
        SwitchMachine::SetValue(kRouterKey, v.name.c_str(), REG_SZ, v.text.c_str(), bytes);
    }
}

// A value counts when its name is TWP and exactly two digits and its text is SHARE in either case.
// Values that do not fit, or that cannot be read, are passed over and must not end the search:
// several cases put such a value ahead of a good one.
TEST_F(SharedPrinterSwitches, TheRouterIsSharedByAnyTwpValueThatSaysShare) {
    const std::u16string longName = u"TWPRouterEntryWithAName";
    // With its NUL this takes 82 bytes, more than the 64 that the full buffer case below fills
    // exactly.
    const std::u16string tooLong(40, u'S');
    // 64 bytes of text with no NUL after them.
    const std::u16string fullBuffer = u"SHARE" + std::u16string(27, u'X');
    const struct {
        const char* what;
        std::vector<RouterValue> values;
        BOOL shared;
    } cases[] = {
        {"TWP and two digits", {{u"TWP01", u"SHARE"}}, TRUE},
        {"the text in lower case", {{u"TWP07", u"share"}}, TRUE},
        {"a digit and a letter", {{u"TWP0A", u"SHARE"}}, FALSE},
        {"one digit", {{u"TWP1", u"SHARE"}}, FALSE},
        {"three digits", {{u"TWP001", u"SHARE"}}, FALSE},
        {"another text", {{u"TWP01", u"LOCAL"}, {u"TWP02", u"SHARED"}}, FALSE},
        {"the default value says it", {{u"", u"SHARE"}}, FALSE},
        {"after the default value", {{u"", u"x"}, {u"TWP02", u"SHARE"}}, TRUE},
        {"after a name too long for the buffer", {{longName, u"x"}, {u"TWP03", u"SHARE"}}, TRUE},
        {"after data too long to read", {{u"TWP04", tooLong}, {u"TWP05", u"SHARE"}}, TRUE},
        {"text stored without its NUL", {{u"TWP06", u"SHARE", 10}}, TRUE},
        {"64 bytes without a NUL", {{u"TWP08", fullBuffer, 64}}, FALSE},
        {"no values", {}, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRouter(c.values);
        EXPECT_EQ(CCheckBid::IsRouterShared(), c.shared);
    }
    // Removes the key itself, so the last check covers a key that cannot be opened, not one that
    // is empty.
    CRegistryKey(HKEY_LOCAL_MACHINE, u"Software\\NORVA\\TWPrinter", FALSE)
        .DeleteSubKeyTree(u"TWRequestRouter");
    EXPECT_FALSE(CCheckBid::IsRouterShared()) << "no router key";
}

// Generations 1 and 2 follow the router values, generation 4 follows the SHARE4 key, and
// generation 3 has neither. The first loop runs with only the router sharing, the second with only
// the SHARE4 key present, so an answer taken from the wrong place shows up.
TEST_F(SharedPrinterSwitches, SharedMonitoringIsAskedWhereTheGenerationKeepsIt) {
    WriteRouter({{u"TWP01", u"SHARE"}});
    for (const int generation : {1, 2, 3, 4}) {
        SCOPED_TRACE(generation);
        m.WriteSetupData(Version(generation));
        EXPECT_EQ(CCheckBid(kDriver, kPrinter).IsSharedMonitoring(), generation <= 2 ? TRUE : FALSE);
    }
    SwitchMachine::CreateKey(kShare4Key);
    // Leaves the router key without values; otherwise generation 1 would still answer TRUE below.
    WriteRouter({});
    for (const int generation : {1, 3, 4}) {
        SCOPED_TRACE(generation);
        m.WriteSetupData(Version(generation));
        EXPECT_EQ(CCheckBid(kDriver, kPrinter).IsSharedMonitoring(), generation == 4 ? TRUE : FALSE);
    }
}

// For the first generation the agent's key only has to exist. The second and fourth also need an
// AllowMonitoring value other than 0, each under its own key.
TEST_F(SharedPrinterSwitches, TheAgentAllowsMonitoringWhereTheGenerationKeepsIt) {
    m.WriteSetupData(Version(1));
    EXPECT_FALSE(CCheckBid(kDriver, kPrinter).IsAgentMonitoringAllowed());
    SwitchMachine::CreateKey(sagent::kSAgentKey);
    EXPECT_TRUE(CCheckBid(kDriver, kPrinter).IsAgentMonitoringAllowed());

    for (const int generation : {2, 4}) {
        SCOPED_TRACE(generation);
        const char16_t* key = generation == 2 ? sagent::kSAgent2Key : sagent::kSAgent4Key;
        m.WriteSetupData(Version(generation));
        EXPECT_FALSE(CCheckBid(kDriver, kPrinter).IsAgentMonitoringAllowed()) << "no key";
        SwitchMachine::CreateKey(key);
        EXPECT_FALSE(CCheckBid(kDriver, kPrinter).IsAgentMonitoringAllowed()) << "no value";
        SwitchMachine::SetDword(key, u"AllowMonitoring", 0);
        EXPECT_FALSE(CCheckBid(kDriver, kPrinter).IsAgentMonitoringAllowed());
        // 5 instead of 1 shows that the value is tested for being nonzero, not for equalling TRUE.
        SwitchMachine::SetDword(key, u"AllowMonitoring", 5);
        EXPECT_TRUE(CCheckBid(kDriver, kPrinter).IsAgentMonitoringAllowed());
    }
    // Every key says yes; the third generation never allows it.
    m.WriteSetupData(Version(3));
    EXPECT_FALSE(CCheckBid(kDriver, kPrinter).IsAgentMonitoringAllowed());

    // With the control library the fourth generation asks the agent, whatever the key says.
    m.WriteSetupData(Version(4) + kLibraryLines);
    // AllowMonitoring is still 5 under the fourth generation's key, so the FALSE for states 0 and
    // 3 can only come from the agent's answer.
    for (const DWORD state : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(state);
        sagent::SetCheckState(state);
        EXPECT_EQ(CCheckBid(kDriver, kPrinter).IsAgentMonitoringAllowed(),
                  state == 1 || state == 2 ? TRUE : FALSE);
    }
    // One check for each question: the answer is asked for afresh and not kept from one object to
    // the next.
    EXPECT_EQ(Entries(sagent::ReadCalls()),
              (std::vector<std::string>{"CheckSAgent", "CheckSAgent", "CheckSAgent", "CheckSAgent"}));
}

// Each case breaks one thing that binding needs: the agent type must be 1, the library must be
// named and present, and the printer name must not be empty. After a failed Initialize the object
// can still be called, and its operations answer -1.
TEST_F(SharedPrinterSwitches, WithoutAUsableControlLibraryEveryOperationFails) {
    const struct {
        const char* what;
        std::string lines;
        const char16_t* printer;
    } cases[] = {
        {"nothing declared", "", kPrinter},
        {"agent type 0",
         "REGENTER=DRV,\"SAgentType\",0\r\nREGENTER=DRV,\"SAgentControlDll\",\"" + std::string(kLibrary) +
             "\"\r\n",
         kPrinter},
        {"agent type 2",
         "REGENTER=DRV,\"SAgentType\",2\r\nREGENTER=DRV,\"SAgentControlDll\",\"" + std::string(kLibrary) +
             "\"\r\n",
         kPrinter},
        {"no library named", "REGENTER=DRV,\"SAgentType\",1\r\n", kPrinter},
        {"an empty name", "REGENTER=DRV,\"SAgentType\",1\r\nREGENTER=DRV,\"SAgentControlDll\",\"\"\r\n",
         kPrinter},
        {"a missing file",
         "REGENTER=DRV,\"SAgentType\",1\r\nREGENTER=DRV,\"SAgentControlDll\",\"C:\\NORVA\\NONE.DLL\"\r\n",
         kPrinter},
        {"no printer", kLibraryLines, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m.WriteSetupData(c.lines);
        AgentControl control;
        EXPECT_FALSE(control.Initialize(kDriver, c.printer));
        // 7 is a marker: a check that never reaches the library must leave the caller's variable
        // as it was.
        DWORD state = 7;
        EXPECT_EQ(control.Install(), -1);
        EXPECT_EQ(control.Start(1), -1);
        EXPECT_EQ(control.Check(&state), -1);
        EXPECT_EQ(state, 7u);
        EXPECT_EQ(control.Uninstall(), -1);
        EXPECT_EQ(control.RunAsync(AGENT_OP_INSTALL_START, nullptr, 0), -1);
    }
    // A library without one of the four entries is let go again.
    m.WriteSetupData(kLibraryLines);
    // Hiding a single entry makes the whole binding fail, and the module must not stay loaded
    // after that.
    ikw::SetExportHidden(kLibraryFile, "UninstallSAgent", true);
    {
        AgentControl control;
        EXPECT_FALSE(control.Initialize(kDriver, kPrinter));
        EXPECT_FALSE(ikw::IsModuleLoaded(kLibraryFile));
        EXPECT_EQ(control.Install(), -1);
    }
    ikw::SetExportHidden(kLibraryFile, "UninstallSAgent", false);
    // Covers all the attempts above: not one of them got as far as calling an entry.
    EXPECT_TRUE(sagent::ReadCalls().empty());
    {
        // The scope matters, because the module is expected to be loaded while the object lives
        // and gone once it is destroyed.
        AgentControl control;
        EXPECT_TRUE(control.Initialize(kDriver, kPrinter));
        EXPECT_TRUE(ikw::IsModuleLoaded(kLibraryFile));
    }
    EXPECT_FALSE(ikw::IsModuleLoaded(kLibraryFile)) << "freed with its object";
}

// Install is called four times here but reaches the library twice. The name that cannot be
// converted and the one that is too long both make it answer -1 without a call.
TEST_F(SharedPrinterSwitches, TheLibraryGetsTheDriverNameInTheAnsiCodePage) {
    m.WriteSetupData(kLibraryLines);
    AgentControl control;
    ASSERT_TRUE(control.Initialize(kDriver, kPrinter));
    sagent::SetResult("InstallSAgent", 0);
    EXPECT_EQ(control.Install(), 0);
    // Once loaded the library stays; a later call only takes the new name.
    ASSERT_TRUE(control.Initialize(u"Принтер Q7", kPrinter));
    EXPECT_EQ(control.Install(), 0);
    // A name the code page cannot hold is never passed with "?" in it.
    ASSERT_TRUE(control.Initialize(u"打印机", kPrinter));
    EXPECT_EQ(control.Install(), -1);
    // The failed Initialize also takes away the name to pass on: the next Install answers -1 and
    // does not fall back to an earlier driver.
    EXPECT_FALSE(control.Initialize(std::u16string(260, u'D').c_str(), kPrinter));
    EXPECT_EQ(control.Install(), -1);
    const std::vector<sagent::Call> calls = sagent::ReadCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].driver, "NORVA Quillon Q7");
    EXPECT_EQ(calls[1].driver, "Принтер Q7");
}

// Runs each operation with scripted library results and compares the return value, the entries
// called and the posted message. For operation 2, check state 0 leads to a start whose 7 is
// returned; state 1 skips the start and returns 0; a check that fails with 3 also skips it and
// returns 0, not 3.
TEST_F(SharedPrinterSwitches, OperationsAnswerAndReportAsEachIsDefined) {
    m.WriteSetupData(kLibraryLines);
    const HWND window =
        CreateWindowExW(0, u"Static", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    constexpr UINT kDone = WM_AGENTCONTROL_DONE;
    struct Scripted {
        const char* entry;
        DWORD result;
    };
    const struct {
        const char* what;
        int op;
        std::vector<Scripted> results;
        int checkState; // -1: the agent's own
        int result;
        std::vector<std::string> calls;
    } cases[] = {
        {"install answers 0 whatever the library says", 1, {{"InstallSAgent", 5}}, -1, 0, {"InstallSAgent"}},
        {"install and start a stopped agent",
         2,
         {{"InstallSAgent", 0}, {"StartSAgent", 7}},
         0,
         7,
         {"InstallSAgent", "CheckSAgent", "StartSAgent"}},
        {"a running agent is not started again",
         2,
         {{"InstallSAgent", 0}, {"StartSAgent", 7}},
         1,
         0,
         {"InstallSAgent", "CheckSAgent"}},
        {"a failed check starts nothing",
         2,
         {{"InstallSAgent", 0}, {"CheckSAgent", 3}, {"StartSAgent", 7}},
         0,
         0,
         {"InstallSAgent", "CheckSAgent"}},
        {"uninstall's own result", 3, {{"UninstallSAgent", 9}}, -1, 9, {"UninstallSAgent"}},
        {"another operation does nothing", 4, {}, -1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Scripted results and the call log outlast a case, so both are cleared first. Otherwise
        // an earlier StartSAgent result or logged call would show up in this one.
        sagent::ClearSettings();
        DeleteFileW(sagent::kLogPath);
        for (const Scripted& s : c.results) {
            sagent::SetResult(s.entry, s.result);
        }
        if (c.checkState >= 0) {
            sagent::SetCheckState(static_cast<DWORD>(c.checkState));
        }
        AgentControl control;
        ASSERT_TRUE(control.Initialize(kDriver, kPrinter));
        EXPECT_EQ(control.DoOperation(c.op, window, kDone), c.result);
        const std::vector<sagent::Call> calls = sagent::ReadCalls();
        EXPECT_EQ(Entries(calls), c.calls);
        if (!calls.empty() && calls.back().entry == "StartSAgent") {
            // An agent started by an operation gets 1 as the flag of its start call.
            EXPECT_EQ(calls.back().flag, 1);
        }
        MSG msg{};
        // The message is expected in each case, even for operation 4, which calls nothing. It
        // carries the operation in wParam and the result in lParam.
        ASSERT_TRUE(PeekMessageW(&msg, window, kDone, kDone, PM_REMOVE));
        EXPECT_EQ(msg.wParam, static_cast<WPARAM>(c.op));
        EXPECT_EQ(static_cast<int>(msg.lParam), c.result);
        // Without a message nothing is posted.
        EXPECT_EQ(control.DoOperation(c.op, window, 0), c.result);
        EXPECT_FALSE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
    }
    DestroyWindow(window);
}

// No results are scripted here, so the operations act on the agent itself. CCheckBid must follow
// them through the same library: FALSE before the install, TRUE while the agent runs, FALSE again
// after the uninstall.
TEST_F(SharedPrinterSwitches, TheOperationsSwitchTheAgentServiceAndItsAnswer) {
    m.WriteSetupData(Version(4) + kLibraryLines);
    AgentControl control;
    ASSERT_TRUE(control.Initialize(kDriver, kPrinter));
    EXPECT_FALSE(CCheckBid(kDriver, kPrinter).IsAgentMonitoringAllowed());
    EXPECT_EQ(control.DoOperation(AGENT_OP_INSTALL_START, nullptr, 0), 0);
    DWORD state = 0;
    // The return value 0 says that the query worked; the agent's state comes back through the
    // argument.
    EXPECT_EQ(sagent::State(state), 0u);
    EXPECT_EQ(state, sagent::kStateRunning);
    EXPECT_TRUE(CCheckBid(kDriver, kPrinter).IsAgentMonitoringAllowed());
    EXPECT_EQ(control.DoOperation(AGENT_OP_UNINSTALL, nullptr, 0), 0);
    EXPECT_FALSE(sagent::IsInstalled());
    EXPECT_FALSE(CCheckBid(kDriver, kPrinter).IsAgentMonitoringAllowed());
    // A library that raises is a failed call, not the end of the program.
    sagent::SetThrow(u"CheckSAgent UninstallSAgent");
    // -99 marks a call that raised inside the library, as distinct from the -1 given when there is
    // no usable library to call.
    EXPECT_EQ(control.Check(&state), -99);
    EXPECT_EQ(control.DoOperation(AGENT_OP_UNINSTALL, nullptr, 0), -99);
}

} // namespace
