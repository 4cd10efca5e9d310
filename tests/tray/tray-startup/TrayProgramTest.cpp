// The staged tray program, one process per printer, against the sample driver and printer: its
// icon in the notification area, the duplicate check with a second process, the removal of its
// start-up entry when monitoring is off, and the icon going away with its printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CRegistryKey.h"
#include "foundation/StartupEntry.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "ordiva/OrdivaControl.h"
#include "regtool/RegTool.h"
#include "testing/ChildProcess.h"
#include "testing/TestRoot.h"
#include "testing/WindowDriver.h"
#include "tray/TrayFixture.h"
#include "tray/TrayLog.h"
#include "win/file.h"

namespace {

using tray_test::kPrinter;
using tray_test::TrayFixture;

class TrayProgram : public TrayFixture {};

// The message by which another process makes the program read its icon choice again.
constexpr UINT kReloadIcon = WM_USER + 200;

TEST_F(TrayProgram, AStartFromItsRunValueShowsTheIconAndKeepsTheOptionFile) {
    const std::u16string file =
        WriteOptionFile(u"/P16 \"NORVA Quillon Q7\"\n/O6 \"USB001\"\n/M5 \"NQ-Q7\"\n");
    const HANDLE tray = Start(u"/FU \"" + file + u"\" /EF \"HKCU\"");
    ASSERT_NE(tray, nullptr);
    const auto icon = WaitForIcon();
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->tip, kPrinter);
    EXPECT_EQ(icon->callbackMessage, 1124u);
    EXPECT_EQ(icon->iconResource, 700u);
    EXPECT_EQ(icon->flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    const HWND window = FindTrayWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(Exists(file));
    // The window is registered for the printer in the shared window table.
    EXPECT_EQ(RegisteredTray(), IkwHandleValue(window));
}

TEST_F(TrayProgram, ASecondStartReloadsTheIconAndASecondStartWithRClosesTheFirst) {
    const HANDLE first = Start(u"/P \"NORVA Quillon Q7\"");
    ASSERT_TRUE(WaitForIcon().has_value());
    SetUserDword(u"TrayIconSelected", 2);
    const HANDLE second = Start(u"/P \"NORVA Quillon Q7\"");
    EXPECT_TRUE(WaitForExit(second));
    const auto reloaded = WaitForIcon(702);
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ(TrayIcons().size(), 1u);
    EXPECT_FALSE(Exited(first));

    const HANDLE remover = Start(u"/P \"NORVA Quillon Q7\" /R");
    EXPECT_TRUE(WaitForExit(remover));
    EXPECT_TRUE(WaitForExit(first));
    EXPECT_TRUE(TrayIcons().empty());
    EXPECT_EQ(RegisteredTray(), 0u);
    // The printer is still there, so its settings stay.
    EXPECT_TRUE(UserKeyExists());

    // "/R" with nothing running only ends.
    EXPECT_TRUE(WaitForExit(Start(u"/P \"NORVA Quillon Q7\" /R")));
    EXPECT_TRUE(TrayIcons().empty());
}

TEST_F(TrayProgram, MonitoringSwitchedOffForTheTrayIconRemovesTheStartupEntry) {
    for (const bool missing : {false, true}) {
        const std::u16string file = WriteOptionFile(u"/P \"NORVA Quillon Q7\"\n");
        SetRunValue(file);
        if (missing) {
            DeleteUserValue(u"TrayIconEnable");
        } else {
            SetUserDword(u"TrayIconEnable", 0);
        }
        EXPECT_TRUE(WaitForExit(Start(u"/FU \"" + file + u"\" /EF \"HKCU\"")));
        EXPECT_TRUE(TrayIcons().empty());
        EXPECT_FALSE(RunValueExists()) << missing;
        EXPECT_FALSE(Exists(file));
        EXPECT_EQ(UserDword(u"TrayIconEnable"), 0u);
        EXPECT_TRUE(UserKeyExists());
    }
}

TEST_F(TrayProgram, WithoutPrinterPortOrModelTheProgramEndsAtOnce) {
    const std::u16string lines[] = {
        u"",
        u"/FU \"IK_LOST.TMP\"",    // the only file is gone: neither printer nor port
        u"/P \"Unknown Printer\"", // no driver, so no model
        u"/O \"USB001\" /D \"No Such Driver\"",
    };
    for (const std::u16string& line : lines) {
        EXPECT_TRUE(WaitForExit(Start(line))) << ikw::ToUtf8(line);
        EXPECT_TRUE(TrayIcons().empty()) << ikw::ToUtf8(line);
        EXPECT_EQ(FindTrayWindow(), nullptr);
    }
}

// A person who starts the program from a terminal with nothing it can show is told why it ended,
// on standard error, and a failed start exits with 1 (a script tells it from a "/R" that finds
// nothing to end, which exits with 0).
TEST_F(TrayProgram, AStartThatShowsNoIconSaysWhyOnStandardError) {
    const struct {
        std::vector<std::string> arguments;
        const char* said;
        int exitCode;
    } cases[] = {
        {{}, "IKWTRAY1: no printer given; start it as IKWTRAY1.EXE /P \"<printer name>\"", 1},
        {{"/?"}, "IKWTRAY1: no printer given", 1},
        {{"/P"}, "IKWTRAY1: no printer given", 1},
        {{"/P", "No Such Printer"}, "IKWTRAY1: no model known for printer \"No Such Printer\"", 1},
        {{"/P", "NORVA Quillon Q7", "/R"}, "IKWTRAY1: /R: no program showed the printer's icon", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        ikw::testing::ChildProcess tray(root.Host(ikw::ToUtf8(tray_test::kTrayProgram)), c.arguments, true);
        ASSERT_TRUE(tray.Started());
        std::string output;
        for (std::string line = tray.ReadLine(); !line.empty(); line = tray.ReadLine()) {
            output += line + "\n";
        }
        EXPECT_EQ(tray.Wait(), c.exitCode);
        EXPECT_EQ(output.rfind(c.said, 0), 0u) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        EXPECT_TRUE(TrayIcons().empty());
    }
}

TEST_F(TrayProgram, ARightClickAfterThePrinterWasRemovedEndsTheProgramAndCleansUp) {
    tray_log::EnableTrayLog(root);
    const std::u16string file = WriteOptionFile(u"/P \"NORVA Quillon Q7\"\n");
    SetRunValue(file);
    const HANDLE tray = Start(u"/FU \"" + file + u"\" /EF \"HKCU\"");
    const auto icon = WaitForIcon();
    ASSERT_TRUE(icon.has_value());
    RemovePrinter();
    ordiva::SetResult(7);
    ASSERT_TRUE(ikw::testing::WindowDriver::ClickTray(*icon, WM_RBUTTONDOWN));
    EXPECT_TRUE(WaitForExit(tray));
    EXPECT_TRUE(TrayIcons().empty());
    EXPECT_FALSE(RunValueExists());
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(UserKeyExists());
    // The driver's smart ordering is told that the printer went (by the click's check and by the
    // window's clean-up, which checks again); its answer is logged.
    const auto calls = ordiva::ReadCalls();
    ASSERT_FALSE(calls.empty());
    for (const auto& call : calls) {
        EXPECT_EQ(call.entry, "FY07OrdivaCloseExW");
        EXPECT_EQ(call.printer, "NORVA Quillon Q7");
        EXPECT_EQ(call.library, "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7SMRT.DLL");
    }
    bool logged = false;
    for (const auto& start : tray_log::ReadTrayStarts(root)) {
        for (const auto& line : start.lines) {
            logged = logged || line == u"call smart ordiva api : 7";
        }
    }
    EXPECT_TRUE(logged);
}

TEST_F(TrayProgram, WithIAPrinterThatIsGoneKeepsItsIconOnARightClick) {
    // The mask check ends the program once it sees the printer gone, "/I" or not: a slower clock
    // keeps its first tick (3 s after the start) well behind the click.
    ikw::SetSetting("IKW_TIME_SCALE", "0.25");
    const HANDLE tray = Start(u"/P \"NORVA Quillon Q7\" /I");
    const auto icon = WaitForIcon();
    ASSERT_TRUE(icon.has_value());
    RemovePrinter();
    // The icon reloads after the click, and once more after anything the click made the program
    // post to itself: the second new icon shows only when the click left the program running.
    SetUserDword(u"TrayIconSelected", 2);
    ASSERT_TRUE(ikw::testing::WindowDriver::ClickTray(*icon, WM_RBUTTONDOWN));
    const HWND window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(icon->hwnd));
    ASSERT_TRUE(PostMessageW(window, kReloadIcon, 0, 0));
    ASSERT_TRUE(WaitForIcon(702).has_value());
    SetUserDword(u"TrayIconSelected", 1);
    ASSERT_TRUE(PostMessageW(window, kReloadIcon, 0, 0));
    EXPECT_TRUE(WaitForIcon(701).has_value());
    EXPECT_FALSE(Exited(tray));
    EXPECT_EQ(TrayIcons().size(), 1u);
}

} // namespace
