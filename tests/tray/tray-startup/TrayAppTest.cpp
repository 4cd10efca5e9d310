// The application's own steps before and after the tray window: the start delay while another
// tray window exists, and the removal of the program's start-up entry.
#include <gtest/gtest.h>

#include <string>

#include "foundation/CCmdLineInfo.h"
#include "foundation/CRegistryKey.h"
#include "foundation/StartupEntry.h"
#include "ikw/clock.h"
#include "ikw/machine.h"
#include "testing/TestRoot.h"
#include "tray/CTrayIconApp.h"
#include "win/module.h"
#include "win/window.h"

namespace {

TEST(TrayApp, TheStartDelayFollowsTheStartAndOtherTrayWindows) {
    ikw::testing::TestRoot root;
    // Waits of seconds pass in a fifth of the time; the bounds leave a loaded machine room.
    ikw::SetSetting("IKW_TIME_SCALE", "5");
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = u"TrayIconWClass";
    RegisterClassW(&wc);
    HWND other = nullptr;
    const struct {
        int iconFrom;
        int remove;
        bool otherWindow;
        ULONGLONG atLeast;
        ULONGLONG below;
    } cases[] = {
        {2, 0, true, 2000, 3500},  // a machine-wide start waits the same whatever runs
        {2, 0, false, 2000, 3500}, //
        {0, 0, false, 100, 1600},  // alone
        {1, 0, true, 1600, 3000},  // another tray program's window exists
        {0, 1, true, 100, 1600},   // "/R" does not wait for it
    };
    for (const auto& c : cases) {
        if (c.otherWindow && other == nullptr) {
            other = CreateWindowExW(0, u"TrayIconWClass", u"IKW3 TrayIcon", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                    nullptr, nullptr, wc.hInstance, nullptr);
        } else if (!c.otherWindow && other != nullptr) {
            DestroyWindow(other);
            other = nullptr;
        }
        CCmdLineInfo options;
        options.m_IconFrom = c.iconFrom;
        options.m_fRemove = c.remove;
        const ULONGLONG before = ikw::VirtualMilliseconds();
        CTrayIconApp::WaitPrevInstance(options);
        const ULONGLONG waited = ikw::VirtualMilliseconds() - before;
        EXPECT_GE(waited, c.atLeast) << c.iconFrom << c.remove << c.otherWindow;
        EXPECT_LT(waited, c.below) << c.iconFrom << c.remove << c.otherWindow;
    }
    if (other != nullptr) {
        DestroyWindow(other);
    }
    UnregisterClassW(u"TrayIconWClass", wc.hInstance);
}

TEST(TrayApp, TheStartupEntryGoesByPrinterNameOrByTheFirstValueNamingTheOptionFile) {
    ikw::testing::TestRoot root;
    const auto set = [](LPCWSTR name, LPCWSTR data) {
        CRegistryKey run(HKEY_CURRENT_USER, kRunKey, TRUE);
        ASSERT_TRUE(run.SetString(name, data));
    };
    const auto has = [](LPCWSTR name) {
        CRegistryKey run(HKEY_CURRENT_USER, kRunKey, FALSE);
        return run.QueryString(name, u"-") != u"-";
    };
    const WCHAR file[] = u"C:\\Windows\\Temp\\IK_7.TMP";
    set(u"Other", u"\"C:\\Other.exe\"");
    set(u"Empty", u"");
    set(u"Tray", u"\"C:\\IKWTRAY1.EXE\" /FU \"C:\\Windows\\Temp\\IK_7.TMP\" /EF \"HKCU\"");
    // The walk ends at the value without data, before the one that names the file.
    CTrayIconApp::DeleteStartupReg(nullptr, file);
    EXPECT_TRUE(has(u"Tray"));
    {
        CRegistryKey run(HKEY_CURRENT_USER, kRunKey, FALSE, KEY_ALL_ACCESS);
        run.DeleteValue(u"Empty");
    }
    CTrayIconApp::DeleteStartupReg(nullptr, file);
    EXPECT_FALSE(has(u"Tray"));
    EXPECT_TRUE(has(u"Other"));
    // With a printer name, the value of that name goes, whatever it holds.
    set(u"My Printer", u"anything");
    CTrayIconApp::DeleteStartupReg(u"My Printer", file);
    EXPECT_FALSE(has(u"My Printer"));
    EXPECT_TRUE(has(u"Other"));
}

} // namespace
