// The monitoring preferences of a printer: the dialog on the language library's templates 100 and
// 101 with its notification list and tray icon row, what it reads from and writes to the user's
// printer key, what OK changes for the status window and the tray program, the server program's
// copy and service switches, the context help, and the export as an outside caller binds it.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/CIkwEnvDlg.h"
#include "api/CIkwEnvDlg2.h"
#include "api/IkwMon01.h"
#include "api/PreferenceExports.h"
#include "api/ProgramLaunch.h"
#include "control/CallLog.h"
#include "engine/CCheckBid.h"
#include "engine/NotifySettings.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/StartupEntry.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/calllog.h"
#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "ikw/messagebox.h"
#include "ikw/registry.h"
#include "ikw/text.h"
#include "sagent/AgentModel.h"
#include "testing/ChildProcess.h"
#include "testing/ProcessRecords.h"
#include "testing/Screenshot.h"
#include "testing/TestRoot.h"
#include "testing/TextFit.h"
#include "testing/WindowDriver.h"
#include "tray/TrayLog.h"
#include "win/error.h"
#include "win/file.h"
#include "win/heap.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/security.h"
#include "win/service.h"
#include "win/synch.h"
#include "win/sysinfo.h"
#include "win/time.h"

#include "../StagedSample.h"

namespace {

using ikw::testing::Screenshot;
using ikw::testing::WindowDriver;

using namespace stagedsample;
constexpr char16_t kProfile[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI";
constexpr char16_t kResDll[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\IKWRES01.DLL";
constexpr char16_t kSrpFolder[] =
    u"C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\NVW!3 SSRP";
constexpr UINT kShown = WM_APP + 7;

void Select(HWND list, int index, UINT state) {
    LVITEMW item{};
    item.stateMask = state;
    item.state = state;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

std::string Png(const std::string& name, const ikw::testing::TestRoot& root) {
    if (const char* build = std::getenv("IKW_BUILD_DIR"); build != nullptr) {
        return std::string(build) + "/tests/api/preferences/" + name;
    }
    return root.Path() + "/" + name;
}

// The pixels of `colour` (0xRRGGBB) over a control in a picture of its dialog's window.
int CountOver(const std::string& png, HWND dialog, HWND control, std::uint32_t colour) {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    if (!ikw::gditest::ReadPng(png, width, height, pixels)) {
        return -1;
    }
    RECT window{};
    RECT area{};
    GetWindowRect(dialog, &window);
    GetWindowRect(control, &area);
    int n = 0;
    for (int y = std::max(0, static_cast<int>(area.top - window.top));
         y < std::min(height, static_cast<int>(area.bottom - window.top)); ++y) {
        for (int x = std::max(0, static_cast<int>(area.left - window.left));
             x < std::min(width, static_cast<int>(area.right - window.left)); ++x) {
            n += (pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] &
                  0xFFFFFF) == colour
                     ? 1
                     : 0;
        }
    }
    return n;
}

// A preferences dialog that runs a step of the test once it is shown, on this thread.
template <class Base>
class Driven : public Base {
public:
    using Step = std::function<void(Driven&)>;
    explicit Driven(Step step) : Base(nullptr), m_step(std::move(step)) {
        Base::SetPrinter(kPrinter, kPrinter, kPort, kModel, kProfile, kResDll);
    }
    using Base::OnContextMenu;
    HWND Item(int id) const { return GetDlgItem(this->m_hWnd, id); }
    bool Checked(int id) const { return IsDlgButtonChecked(this->m_hWnd, id) == BST_CHECKED; }
    void Command(int id) {
        CheckDlgButton(this->m_hWnd, id, Checked(id) ? BST_UNCHECKED : BST_CHECKED);
        SendMessageW(this->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(Item(id)));
    }
    void Press(int id) { SendMessageW(this->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    // The notification list: (number, state) of each row, top to bottom.
    std::vector<std::pair<int, int>> Rows() const {
        std::vector<std::pair<int, int>> rows;
        for (const auto& item : WindowDriver::ListItems(Item(200))) {
            rows.emplace_back(static_cast<int>(item.param), item.image);
        }
        return rows;
    }

protected:
    INT_PTR HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == kShown) {
            m_step(*this);
            return TRUE;
        }
        return Base::HandleMessage(msg, wParam, lParam);
    }
    BOOL OnInitDialog() override {
        const BOOL result = Base::OnInitDialog();
        PostMessageW(this->m_hWnd, kShown, 0, 0);
        return result;
    }

private:
    Step m_step;
};
using Dialog = Driven<CIkwEnvDlg>;
using Dialog2 = Driven<CIkwEnvDlg2>;

class Preferences : public stagedsample::StagedDriverTest {
protected:
    Preferences()
        : StagedDriverTest({kInstall + "IKWRES01.DLL", kInstall + "NQQ7BMP.DLL", kInstall + "IKWMON01.DLL",
                            kInstall + "IKWTRAY1.EXE"}) {}
    void SetUp() override {
        StagedDriverTest::SetUp();
        if (SetUpStopped()) {
            return;
        }
        tray_log::EnableTrayLog(root);
        // The shipped profile has no sound: the tests switch it on where the sound box matters.
        WritePrivateProfileStringW(u"Russian", u"SOUND", u"1", kProfile);
        WCHAR path[MAX_PATH]{};
        BOOL network = FALSE;
        GetCurrentUserKey(kPrinter, kPort, kModel, &network, path, MAX_PATH, nullptr);
        userKey = path;
        ASSERT_FALSE(userKey.empty());
        m_hSaved = g_MonitorContext.GetResourceInstance();
    }
    void TearDown() override {
        for (const auto& icon : ikw::windowtest::TrayIcons()) {
            PostMessageW(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(icon.hwnd)), WM_CLOSE, 0, 0);
        }
        WindowDriver::PumpUntil([] { return ikw::windowtest::TrayIcons().empty(); }, 90000);
        for (const char* name : {"IKW_OS", "IKW_ADMIN", "IKW_ELEVATED"}) {
            ikw::ClearSetting(name);
        }
    }

    // The driver declares its agent control library (the sample's own, with the agent's service
    // program).
    void DeclareAgentLibrary() const {
        root.CopyFromStage(kInstall + "NQQ7SAG.DLL");
        root.CopyFromStage("C:\\Program Files\\NORVA\\TWPrinter\\TWSAGENT.EXE");
        std::string data = root.ReadFile(kDrivers + "NQQ7SETUP.DAT");
        const std::string type = "\"SAgentType\", 0";
        ASSERT_NE(data.find(type), std::string::npos);
        data.replace(data.find(type), type.size(), "\"SAgentType\", 1");
        root.WriteFile(kDrivers + "NQQ7SETUP.DAT", data);
    }

    CRegistryKey Key(const std::u16string& sub = u"") const {
        return CRegistryKey(HKEY_CURRENT_USER, (userKey + sub).c_str(), TRUE, KEY_ALL_ACCESS);
    }
    DWORD Value(LPCWSTR name, const std::u16string& sub = u"") const {
        return Key(sub).QueryDword(name, 0xFFFFFFFF);
    }

    std::u16string userKey;
    HINSTANCE m_hSaved{nullptr};
};

TEST_F(Preferences, TheDialogShowsTheStoredChoicesAndOkWritesWhatTheUserChanged) {
    // Missing values take the profile's and are written back; a stored icon of 3 reads as 0.
    Key().SetDword(u"TrayIconSelected", 3);
    Key(u"\\Notify").SetDword(u"011", 0);
    Key(u"\\Notify").SetDword(u"009", 7);
    std::u16string caption;
    std::vector<std::u16string> columns;
    std::vector<std::pair<int, int>> rows;
    std::vector<std::u16string> secondColumn;
    bool sound = false;
    bool tray = false;
    bool sharedShown = true;
    Dialog dialog([&](Dialog& d) {
        caption = WindowDriver::Text(d.m_hWnd);
        columns = ikw::windowtest::ListViewColumns(d.Item(200));
        rows = d.Rows();
        for (const auto& item : WindowDriver::ListItems(d.Item(200))) {
            secondColumn.push_back(item.texts.size() > 1 ? item.texts[1] : u"");
        }
        sound = d.Checked(202);
        tray = d.Checked(206);
        sharedShown = WindowDriver::Visible(d.Item(208));
        EXPECT_TRUE(Screenshot::SaveWindow(d.m_hWnd, Png("preferences.png", root)));
        EXPECT_EQ(ikw::testing::TextFit::Overflows(d.m_hWnd), std::vector<std::string>{});
        // The image library's pictures by their own colours: the list's states (ticked on, crossed
        // off), the sound icon's waves and the tray symbol's desktop.
        const struct {
            int control;
            std::uint32_t colour;
            int least;
        } pictures[] = {{200, 0x10A010, 8}, {200, 0xD01010, 8}, {201, 0x2060C0, 8}, {204, 0x008080, 40}};
        for (const auto& picture : pictures) {
            EXPECT_GE(
                CountOver(Png("preferences.png", root), d.m_hWnd, d.Item(picture.control), picture.colour),
                picture.least)
                << picture.control << " " << std::hex << picture.colour;
        }
        d.Command(202); // sound off
        // The space bar switches the selected row (the first, number 12).
        Select(d.Item(200), 0, LVIS_SELECTED | LVIS_FOCUSED);
        SendMessageW(d.Item(200), WM_KEYDOWN, VK_SPACE, 0);
        d.Press(1);
    });
    dialog.Initialize();
    ASSERT_TRUE(dialog.IsInitialized());
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(caption, u"Контролируемые параметры : NORVA Quillon Q7");
    EXPECT_EQ(columns, (std::vector<std::u16string>{u"Событие", u"Сообщение на экране"}));
    // The language library's order, whatever the list's sort makes of a comparison that always
    // answers 1.
    EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{12, 1}, {11, 0}, {9, 0}, {501, 1}}));
    EXPECT_EQ(secondColumn,
              (std::vector<std::u16string>{u"Включить", u"Выключить", u"Выключить", u"Включить"}));
    EXPECT_TRUE(sound) << "from the profile";
    EXPECT_TRUE(tray);
    EXPECT_FALSE(sharedShown) << "Windows XP hides the shared check without ShowSharedChk";
    EXPECT_EQ(Value(u"SoundNotifyEnable"), 0u);
    EXPECT_EQ(Value(u"TrayIconEnable"), 1u);
    EXPECT_EQ(Value(u"TrayIconSelected"), 0u);
    EXPECT_EQ(Value(u"012", u"\\Notify"), 0u);
    EXPECT_EQ(Value(u"011", u"\\Notify"), 0u);
    EXPECT_EQ(Value(u"009", u"\\Notify"), 0u) << "a stored 7 is not a state";
    EXPECT_EQ(Value(u"501", u"\\Notify"), 1u);
    // What the status window now does with these notifications: no sound, no window for 12.
    int play = -1;
    int popup = -1;
    GetNotifySetting(kPrinter, kPort, 12, &play, &popup);
    EXPECT_EQ(play, 0);
    EXPECT_EQ(popup, 0);
    GetNotifySetting(kPrinter, kPort, 501, &play, &popup);
    EXPECT_EQ(play, 0);
    EXPECT_EQ(popup, 1);
}

TEST_F(Preferences, TheContextGetsItsLanguageLibraryBackWhenTheDialogEnds) {
    {
        Dialog dialog([](Dialog& d) { d.Press(2); });
        dialog.Initialize();
        EXPECT_EQ(g_MonitorContext.GetResourceInstance(), dialog.m_hResource);
        dialog.DoModal();
    }
    EXPECT_EQ(g_MonitorContext.GetResourceInstance(), m_hSaved);
}

TEST_F(Preferences, CancelAndDefaultLeaveTheStoredChoicesButMissingOnesAreWrittenBack) {
    Key().SetDword(u"SoundNotifyEnable", 0);
    Key().SetDword(u"TrayIconEnable", 0);
    Key(u"\\Notify").SetDword(u"012", 0);
    bool soundAfterDefault = false;
    std::vector<std::pair<int, int>> rowsAfterDefault;
    bool trayAfterDefault = true;
    Dialog dialog([&](Dialog& d) {
        d.Press(203);
        soundAfterDefault = d.Checked(202);
        rowsAfterDefault = d.Rows();
        trayAfterDefault = d.Checked(206);
        d.Press(2);
    });
    dialog.Initialize();
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_TRUE(soundAfterDefault);
    EXPECT_EQ(rowsAfterDefault, (std::vector<std::pair<int, int>>{{12, 1}, {11, 1}, {9, 1}, {501, 1}}));
    EXPECT_FALSE(trayAfterDefault) << "the tray icon settings are not reset";
    EXPECT_EQ(Value(u"SoundNotifyEnable"), 0u);
    EXPECT_EQ(Value(u"012", u"\\Notify"), 0u);
    EXPECT_EQ(Value(u"TrayIconSelected"), 0u) << "missing, written back from the profile";
    EXPECT_EQ(Value(u"011", u"\\Notify"), 1u);
}

TEST_F(Preferences, AClickTogglesARowOnlyOnItsLabelOrIcon) {
    std::vector<std::pair<int, int>> beside;
    std::vector<std::pair<int, int>> onLabel;
    Dialog dialog([&](Dialog& d) {
        HWND list = d.Item(200);
        RECT label{};
        label.left = LVIR_LABEL;
        SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&label));
        RECT client{};
        GetClientRect(list, &client);
        // Below the last row: no item.
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(label.left + 4, client.bottom - 2));
        beside = d.Rows();
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON,
                     MAKELPARAM(label.left + 4, (label.top + label.bottom) / 2));
        onLabel = d.Rows();
        d.Press(2);
    });
    dialog.Initialize();
    dialog.DoModal();
    EXPECT_EQ(beside, (std::vector<std::pair<int, int>>{{12, 1}, {11, 1}, {9, 1}, {501, 1}}));
    EXPECT_EQ(onLabel, (std::vector<std::pair<int, int>>{{12, 1}, {11, 0}, {9, 1}, {501, 1}}));
}

TEST_F(Preferences, TheTrayIconRowEmptiesAndGreysWhenOffAndKeepsTheChoiceWhenOnAgain) {
    Key().SetDword(u"TrayIconSelected", 1);
    size_t itemsOff = 99;
    COLORREF greyed = 0;
    std::vector<UINT> statesOn;
    HBITMAP previewOff = nullptr;
    HBITMAP previewOn = nullptr;
    Dialog dialog([&](Dialog& d) {
        HWND icons = d.Item(205);
        d.Command(206); // off
        itemsOff = WindowDriver::ListItems(icons).size();
        greyed = static_cast<COLORREF>(SendMessageW(icons, LVM_GETBKCOLOR, 0, 0));
        previewOff = reinterpret_cast<HBITMAP>(SendMessageW(d.Item(207), STM_GETIMAGE, IMAGE_BITMAP, 0));
        d.Command(206); // on again
        for (const auto& item : WindowDriver::ListItems(icons)) {
            statesOn.push_back(item.state & LVIS_SELECTED);
        }
        previewOn = reinterpret_cast<HBITMAP>(SendMessageW(d.Item(207), STM_GETIMAGE, IMAGE_BITMAP, 0));
        // The user picks the third icon.
        Select(icons, 2, LVIS_SELECTED);
        d.Press(1);
    });
    dialog.Initialize();
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(itemsOff, 0u);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    EXPECT_EQ(greyed,
              RGB((GetRValue(face) + GetRValue(window)) / 2, (GetGValue(face) + GetGValue(window)) / 2,
                  (GetBValue(face) + GetBValue(window)) / 2));
    EXPECT_EQ(statesOn, (std::vector<UINT>{0, LVIS_SELECTED, 0}));
    EXPECT_EQ(previewOff, dialog.m_hPreview[3]);
    EXPECT_EQ(previewOn, dialog.m_hPreview[1]);
    EXPECT_EQ(Value(u"TrayIconSelected"), 2u);
}

// The icons of the sound and tray symbol statics are the dialog's own and end with it, dialog after
// dialog.
TEST_F(Preferences, TheDialogsIconsEndWithIt) {
    auto alive = [](HICON icon) {
        ICONINFO info{};
        if (icon == nullptr || !GetIconInfo(icon, &info)) {
            return false;
        }
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        return true;
    };
    for (int dialogs = 1; dialogs <= 2; ++dialogs) {
        SCOPED_TRACE(dialogs);
        std::vector<HICON> shown;
        {
            Dialog dialog([&](Dialog& d) {
                for (int id : {204, 201}) {
                    shown.push_back(reinterpret_cast<HICON>(SendMessageW(d.Item(id), STM_GETICON, 0, 0)));
                    EXPECT_TRUE(alive(shown.back())) << id;
                }
                d.Press(2);
            });
            dialog.Initialize();
            dialog.DoModal();
        }
        ASSERT_EQ(shown.size(), 2u);
        for (HICON icon : shown) {
            EXPECT_NE(icon, nullptr);
            EXPECT_FALSE(alive(icon)) << "the icon outlives its dialog";
        }
    }
}

// The shared-printer check: hidden from Windows XP on unless the profile asks for it, greyed for
// a user who is no administrator, and on Windows 98 with the IPX transport it cannot be ticked.
TEST_F(Preferences, TheSharedCheckFollowsTheSystemTheUserAndTheNetworkTransport) {
    // The two-way library runs in its shared mode; the agent does not allow monitoring yet.
    CRegistryKey(HKEY_LOCAL_MACHINE, u"Software\\NORVA\\TWPrinter\\TWRequestRouter", TRUE)
        .SetString(u"TWP01", u"SHARE");
    const struct {
        const char* what;
        const char* os;
        const char* admin;
        const char16_t* showSharedChk;
        bool ipx;
        bool shown;
        bool enabled;
        bool checkedAfterTick;
    } cases[] = {
        {"xp", "xp", "1", u"0", false, false, true, false},
        {"xp with ShowSharedChk, no administrator", "xp", "0", u"1", false, true, false, true},
        {"2000, administrator", "2000", "1", u"0", false, true, true, true},
        {"98 with IPX", "98", "0", u"0", true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ikw::SetSetting("IKW_OS", c.os);
        ikw::SetSetting("IKW_ADMIN", c.admin);
        WritePrivateProfileStringW(kModel, u"ShowSharedChk", c.showSharedChk, kProfile);
        if (c.ipx) {
            CRegistryKey(HKEY_LOCAL_MACHINE, u"Enum\\Network\\NWLINK", TRUE);
        }
        ikw::ClearMessageBoxRecords();
        bool shown = !c.shown;
        bool enabled = !c.enabled;
        bool checked = !c.checkedAfterTick;
        Dialog dialog([&](Dialog& d) {
            shown = WindowDriver::Visible(d.Item(208));
            enabled = WindowDriver::Enabled(d.Item(208));
            if (shown && enabled) {
                d.Command(208);
            }
            checked = d.Checked(208);
            d.Press(2);
        });
        dialog.Initialize();
        dialog.DoModal();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(enabled, c.enabled);
        if (c.shown && c.enabled) {
            EXPECT_EQ(checked, c.checkedAfterTick);
        }
        const auto boxes = ikw::MessageBoxRecords();
        ASSERT_EQ(boxes.size(), c.ipx ? 1u : 0u);
        if (c.ipx) {
            EXPECT_EQ(boxes[0].caption, u"NORVA Inkwatch 3");
            EXPECT_NE(boxes[0].text.find(u"IPX/SPX"), std::u16string::npos);
        }
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Enum\\Network\\NWLINK");
    }
}

// The selected tray icon is marked by frames of its own: the outer ones in the highlight colour,
// the inner ones too only while the row has the focus.
TEST_F(Preferences, TheSelectedTrayIconKeepsOnlyItsOuterFrameWithoutTheFocus) {
    Key().SetDword(u"TrayIconSelected", 1);
    COLORREF outer = 0;
    COLORREF innerUnfocused = 0;
    COLORREF innerFocused = 0;
    Dialog dialog([&](Dialog& d) {
        HWND icons = d.Item(205);
        RECT icon{};
        icon.left = LVIR_ICON;
        ASSERT_TRUE(SendMessageW(icons, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&icon)));
        const int midX = (icon.left + icon.right) / 2;
        const int midY = (icon.top + icon.bottom) / 2;
        // Client points as the capture of the list's window sees them.
        RECT window{};
        GetWindowRect(icons, &window);
        POINT origin{0, 0};
        ClientToScreen(icons, &origin);
        const int dx = origin.x - window.left;
        const int dy = origin.y - window.top;
        auto pixel = [&](int x, int y) {
            Screenshot::Repaint(d.m_hWnd);
            return Screenshot::Pixel(icons, x + dx, y + dy);
        };
        SetFocus(d.Item(2));
        outer = pixel(midX - 17 - 4, midY);
        innerUnfocused = pixel(midX - 17, midY);
        SetFocus(icons);
        innerFocused = pixel(midX - 17, midY);
        d.Press(2);
    });
    dialog.Initialize();
    dialog.DoModal();
    EXPECT_EQ(outer, GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(innerUnfocused, GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(innerFocused, GetSysColor(COLOR_HIGHLIGHT));
}

TEST_F(Preferences, OnlyAnEnabledAdministratorsMembershipCounts) {
    const struct {
        const char* os;
        const char* admin;
        const char* elevated;
        BOOL expected;
    } cases[] = {
        {"xp", "1", "", TRUE},
        {"xp", "0", "", FALSE},
        {"vista", "1", "1", TRUE},
        // A limited token keeps the group for denial only.
        {"vista", "1", "0", FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.os) + " admin " + c.admin + " elevated " + c.elevated);
        ikw::SetSetting("IKW_OS", c.os);
        ikw::SetSetting("IKW_ADMIN", c.admin);
        ikw::SetSetting("IKW_ELEVATED", c.elevated);
        EXPECT_EQ(IsUserAdmin(), c.expected);
    }
}

TEST_F(Preferences, TheServerProgramIsCopiedIntoAFolderForAdministratorsAndStartedQuoted) {
    ikw::testing::StageRecorder(root, kInstall + "IKWSRP01.EXE");
    CIkwEnvDlg dialog(nullptr);
    dialog.SetPrinter(kPrinter, kPrinter, kPort, kModel, kProfile, kResDll);
    dialog.Initialize();
    ASSERT_EQ(dialog.m_strServiceName, u"XDHPM_JK_CRSZ5_94");
    EXPECT_EQ(dialog.SetSRP(TRUE), 1);
    EXPECT_EQ(dialog.SetSRP(FALSE), 1);
    const std::u16string copy = std::u16string(kSrpFolder) + u"\\IKWSRP01.EXE";
    EXPECT_EQ(GetFileAttributesW(copy.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // The folder's descriptor lets only administrators and the system write.
    DWORD needed = 0;
    GetFileSecurityW(kSrpFolder, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<BYTE> descriptor(needed);
    ASSERT_TRUE(GetFileSecurityW(kSrpFolder, DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed));
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
    EXPECT_EQ(std::u16string(text), u"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;GRGX;;;BU)");
    LocalFree(text);
    std::vector<std::u16string> commands;
    WindowDriver::PumpUntil([&] {
        commands.clear();
        for (const auto& record : ikw::testing::ReadProcessRecords(root)) {
            commands.push_back(record.commandLine);
        }
        return commands.size() >= 2;
    });
    std::sort(commands.begin(), commands.end());
    EXPECT_EQ(commands, (std::vector<std::u16string>{u"\"" + copy + u"\" /IS", u"\"" + copy + u"\" /R"}));
}

TEST_F(Preferences, AFolderSomeoneElseMadeIsNotUsedForTheServerProgram) {
    ikw::testing::StageRecorder(root, kInstall + "IKWSRP01.EXE");
    CreateDirectoryW(u"C:\\Documents and Settings\\All Users\\Application Data\\NORVA", nullptr);
    ASSERT_TRUE(CreateDirectoryW(kSrpFolder, nullptr));
    CIkwEnvDlg dialog(nullptr);
    dialog.SetPrinter(kPrinter, kPrinter, kPort, kModel, kProfile, kResDll);
    dialog.Initialize();
    std::u16string folder;
    ASSERT_TRUE(dialog.GetSRPFolder(folder));
    WCHAR system[MAX_PATH]{};
    GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(folder, system);
}

TEST_F(Preferences, TheCopyIsRenewedWhenTheProgramWasWrittenLaterNotWhenItWasOnlyRead) {
    ikw::testing::StageRecorder(root, kInstall + "IKWSRP01.EXE");
    CIkwEnvDlg dialog(nullptr);
    dialog.SetPrinter(kPrinter, kPrinter, kPort, kModel, kProfile, kResDll);
    dialog.Initialize();
    const std::u16string source = ikw::FromUtf8(kInstall) + u"IKWSRP01.EXE";
    WCHAR out[MAX_PATH]{};
    EXPECT_EQ(dialog.CompareSRPFileTime(source.c_str(), out, MAX_PATH), 1) << "no copy yet";
    EXPECT_EQ(std::u16string(out), std::u16string(kSrpFolder) + u"\\IKWSRP01.EXE");
    ASSERT_TRUE(CopyFileW(source.c_str(), out, FALSE));
    auto setTimes = [](LPCWSTR path, ULONGLONG access, ULONGLONG write) {
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const FILETIME a{static_cast<DWORD>(access), static_cast<DWORD>(access >> 32)};
        const FILETIME w{static_cast<DWORD>(write), static_cast<DWORD>(write >> 32)};
        EXPECT_TRUE(SetFileTime(file, nullptr, &a, &w));
        CloseHandle(file);
    };
    constexpr ULONGLONG kDay = 864000000000ULL;
    constexpr ULONGLONG kBase = 130000000000000000ULL;
    // Read after the copy was made, written before: up to date.
    setTimes(source.c_str(), kBase + 5 * kDay, kBase);
    setTimes(out, kBase + kDay, kBase + kDay);
    EXPECT_EQ(dialog.CompareSRPFileTime(source.c_str(), out, MAX_PATH), 0);
    // Written after the copy: renewed.
    setTimes(source.c_str(), kBase + 5 * kDay, kBase + 2 * kDay);
    EXPECT_EQ(dialog.CompareSRPFileTime(source.c_str(), out, MAX_PATH), 1);
    EXPECT_EQ(dialog.CompareSRPFileTime(u"", out, MAX_PATH), -1);
    EXPECT_EQ(dialog.CompareSRPFileTime(u"C:\\missing\\IKWSRP01.EXE", out, MAX_PATH), -3);
}

TEST_F(Preferences, ContextHelpFindsTheFocusedControlsTopicForTheKeyboard) {
    WritePrivateProfileStringW(u"Russian", u"HelpFile", u"NQQ7RU.CHM", kProfile);
    root.WriteFile(kInstall + "NQQ7RU.CHM", "help");
    WindowDriver::AnswerMenus({CIkwEnvDlg::kHelpMenuCommand, CIkwEnvDlg::kHelpMenuCommand});
    std::vector<nlohmann::json> menuItems;
    Dialog dialog([&](Dialog& d) {
        SetFocus(d.Item(202));
        // From the keyboard the point is (-1, -1): the focused control's topic.
        SendMessageW(d.m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(d.m_hWnd),
                     MAKELPARAM(0xFFFF, 0xFFFF));
        for (const auto& item : ikw::windowtest::LastPopupItems()) {
            menuItems.push_back({{"id", item.id}, {"text", ikw::ToUtf8(item.text)}});
        }
        // A point left of the primary screen lies in no control.
        SendMessageW(d.m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(d.m_hWnd), MAKELPARAM(-300, 40));
        d.Press(2);
    });
    dialog.Initialize();
    dialog.DoModal();
    ASSERT_EQ(menuItems.size(), 1u);
    EXPECT_EQ(menuItems[0]["id"], CIkwEnvDlg::kHelpMenuCommand);
    EXPECT_EQ(menuItems[0]["text"], "Справка");
    std::vector<std::string> topics;
    for (const auto& call : control::ReadCallLog(ikw::kHelpLog)) {
        if (call.value("command", 0u) == HH_DISPLAY_TOPIC) {
            topics.push_back(call.value("file", ""));
        }
    }
    EXPECT_EQ(topics,
              (std::vector<std::string>{
                  "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7RU.CHM::HTML\\0X3005.htm>IkwHH_Context"}));
}

// Every control's help topic as the context help gives it: the whole table goes to the help
// viewer of an older help file, and a compiled one shows each control's own topic.
TEST_F(Preferences, EachControlHasItsHelpTopic) {
    using Table = std::vector<std::pair<DWORD, DWORD>>;
    const Table common = {{220, 0x3005}, {200, 0x3005}, {201, 0x3005}, {202, 0x3005}, {203, 0x3005},
                          {221, 0x3010}, {204, 0x3010}, {206, 0x3010}, {205, 0x3010}, {207, 0x3010},
                          {222, 0x3010}, {223, 0x3010}, {208, 0x3015}};
    Table plain = {{100, 0x3000}};
    plain.insert(plain.end(), common.begin(), common.end());
    Table ordering = {{101, 0x3000}};
    ordering.insert(ordering.end(), common.begin(), common.end());
    ordering.insert(ordering.end(), {{31036, 0x3020}, {31037, 0x3025}, {31038, 0x3020}});
    auto helpFor = [](HWND dialog, int id) {
        HELPINFO info{};
        info.cbSize = sizeof info;
        info.iContextType = HELPINFO_WINDOW;
        info.iCtrlId = id;
        info.hItemHandle = GetDlgItem(dialog, id);
        SendMessageW(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    };
    auto calls = [](const char* api, UINT command) {
        std::vector<nlohmann::json> found;
        for (const auto& call : control::ReadCallLog(ikw::kHelpLog)) {
            if (call.value("api", "") == api && call.value("command", 0u) == command) {
                found.push_back(call);
            }
        }
        return found;
    };
    // An older help file: the viewer gets the table.
    WritePrivateProfileStringW(u"Russian", u"HelpFile", u"NQQ7RU.HLP", kProfile);
    {
        Dialog dialog([&](Dialog& d) {
            helpFor(d.m_hWnd, 202);
            d.Press(2);
        });
        dialog.Initialize();
        dialog.DoModal();
        Dialog2 dialog2([&](Dialog2& d) {
            helpFor(d.m_hWnd, 202);
            d.Press(2);
        });
        dialog2.Initialize();
        dialog2.DoModal();
    }
    const auto tables = calls("WinHelpW", HELP_WM_HELP);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0]["table"].get<Table>(), plain);
    EXPECT_EQ(tables[1]["table"].get<Table>(), ordering);
    // A compiled help file: each control of the dialog shows its topic.
    WritePrivateProfileStringW(u"Russian", u"HelpFile", u"NQQ7RU.CHM", kProfile);
    root.WriteFile(kInstall + "NQQ7RU.CHM", "help");
    std::vector<int> shown;
    Dialog dialog([&](Dialog& d) {
        for (const auto& [id, topic] : plain) {
            if (id != 100 && d.Item(static_cast<int>(id)) != nullptr) {
                shown.push_back(static_cast<int>(id));
                helpFor(d.m_hWnd, static_cast<int>(id));
            }
        }
        d.Press(2);
    });
    dialog.Initialize();
    dialog.DoModal();
    const auto topics = calls("HtmlHelpW", HH_DISPLAY_TOPIC);
    ASSERT_EQ(topics.size(), plain.size() - 1) << "a control of the table is missing from the dialog";
    for (std::size_t i = 0; i < topics.size(); ++i) {
        SCOPED_TRACE(shown[i]);
        char name[16];
        std::snprintf(name, sizeof name, "0X%04X.htm", static_cast<unsigned>(plain[i + 1].second));
        EXPECT_EQ(topics[i].value("file", ""), "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7RU.CHM::HTML\\" +
                                                   std::string(name) + ">IkwHH_Context");
    }
}

// Ordinary help gets the help file's own window type back after "What's this?" put the pop-up's
// in its place, in each dialog a process opens.
TEST_F(Preferences, HelpAfterWhatsThisGetsTheHelpFilesOwnWindowTypeBack) {
    WritePrivateProfileStringW(u"Russian", u"HelpFile", u"NQQ7RU.CHM", kProfile);
    root.WriteFile(kInstall + "NQQ7RU.CHM", "help");
    const std::u16string name = u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7RU.CHM>IkwHH_Context";
    // The help file's own window type, as the help system holds it.
    HH_WINTYPEW own{};
    own.cbStruct = sizeof own;
    own.fUniCodeStrings = TRUE;
    own.pszType = u"IkwHH_Context";
    own.fsValidMembers = HHWIN_PARAM_RECT;
    own.pszCaption = u"Справка по принтеру NORVA Quillon Q7";
    own.rcWindowPos = RECT{40, 30, 840, 630};
    own.pszToc = u"NQQ7RU.CHM::/contents-of-the-printer-help.hhc";
    own.pszIndex = u"NQQ7RU.CHM::/index-of-the-printer-help.hhk";
    own.pszFile = u"NQQ7RU.CHM::/first-page-of-the-printer-help.htm";
    own.pszHome = u"NQQ7RU.CHM::/home-page-of-the-printer-help.htm";
    HtmlHelpW(nullptr, name.c_str(), HH_SET_WIN_TYPE, reinterpret_cast<DWORD_PTR>(&own));
    auto text = [](LPCWSTR field) { return field != nullptr ? std::u16string(field) : u"<none>"; };
    for (int dialogs = 1; dialogs <= 2; ++dialogs) {
        SCOPED_TRACE(dialogs);
        Dialog dialog([&](Dialog& d) {
            HELPINFO info{};
            info.cbSize = sizeof info;
            info.iContextType = HELPINFO_WINDOW;
            info.iCtrlId = 202;
            info.hItemHandle = d.Item(202);
            SendMessageW(d.m_hWnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
            d.Press(9);
            d.Press(2);
        });
        dialog.Initialize();
        dialog.DoModal();
        HH_WINTYPEW* now = nullptr;
        ASSERT_NE(HtmlHelpW(nullptr, name.c_str(), HH_GET_WIN_TYPE, reinterpret_cast<DWORD_PTR>(&now)),
                  reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)));
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(text(now->pszType), own.pszType);
        EXPECT_EQ(text(now->pszCaption), own.pszCaption);
        EXPECT_EQ(text(now->pszToc), own.pszToc);
        EXPECT_EQ(text(now->pszIndex), own.pszIndex);
        EXPECT_EQ(text(now->pszFile), own.pszFile);
        EXPECT_EQ(text(now->pszHome), own.pszHome);
        EXPECT_EQ(now->rcWindowPos.left, 40);
        EXPECT_EQ(now->rcWindowPos.bottom, 630);
    }
}

TEST_F(Preferences, TheOrderingEditionShowsTheInkMonitoringBoxOnlyWithItsMachineKey) {
    const struct {
        const char* what;
        bool key;
        bool shown;
        DWORD stored;
    } cases[] = {{"without IO_URL", false, false, 0xFFFFFFFF}, {"with IO_URL", true, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string io = std::u16string(u"Software\\NORVA\\") + kPrinter + u" IO_URL";
        if (c.key) {
            CRegistryKey(HKEY_LOCAL_MACHINE, io.c_str(), TRUE).SetDword(u"EnablePopup", 1);
        }
        Key().DeleteValue(u"IoEnablePopup");
        bool shown = !c.shown;
        bool checked = false;
        Dialog2 dialog([&](Dialog2& d) {
            shown = WindowDriver::Visible(d.Item(CIkwEnvDlg2::kInkOrderCheckId));
            checked = d.Checked(CIkwEnvDlg2::kInkOrderCheckId);
            if (c.key) {
                EXPECT_TRUE(Screenshot::SaveWindow(d.m_hWnd, Png("preferences-ordering.png", root)));
                EXPECT_EQ(ikw::testing::TextFit::Overflows(d.m_hWnd), std::vector<std::string>{});
            }
            d.Press(1);
        });
        dialog.Initialize();
        EXPECT_EQ(dialog.DoModal(), 1);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(checked, c.shown);
        EXPECT_EQ(Value(u"IoEnablePopup"), c.stored);
        EXPECT_EQ(Value(u"SO_GetBanner"), 0xFFFFFFFFu) << "the banner is not written without a valid value";
    }
}

// The export as an outside caller binds it: the dialog runs on the caller's thread; a second
// call for the printer while it is open returns 1 at once; OK with the tray icon switched off
// removes the start-up entry and ends the running tray program.
TEST_F(Preferences, TheExportRunsTheDialogAndOkWithoutTheTrayIconEndsTheTrayProgram) {
    ASSERT_TRUE(StartTrayIconExe(TRUE, kPrinter, kPrinter, kPort, kModel));
    ASSERT_TRUE(WindowDriver::PumpUntil([] { return !ikw::windowtest::TrayIcons().empty(); }));
    RegStartupEntry(1, kPrinter, kPrinter, kPort, kModel);
    ASSERT_NE(CRegistryKey(HKEY_CURRENT_USER, kRunKey, FALSE).QueryString(kPrinter, u"<missing>"),
              u"<missing>");
    HMODULE library = LoadLibraryW(u"C:\\Program Files\\NORVA\\Quillon Q7\\IKWMON01.DLL");
    ASSERT_NE(library, nullptr);
    auto* start =
        reinterpret_cast<decltype(&PrStartPreference)>(GetProcAddress(library, "PrStartPreference"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(reinterpret_cast<FARPROC>(start), GetProcAddress(library, MAKEINTRESOURCEA(22)));
    std::atomic<int> result{-100};
    std::thread caller([&] { result = start(kPrinter, kPrinter, kPort, kModel, nullptr, nullptr); });
    const std::u16string title = u"Контролируемые параметры : NORVA Quillon Q7";
    HWND found = nullptr;
    ASSERT_TRUE(WindowDriver::PumpUntil([&] {
        found = WindowDriver::FindByTitle(title);
        return found != nullptr && IsWindowVisible(found);
    }));
    EXPECT_EQ(start(kPrinter, kPrinter, kPort, kModel, nullptr, nullptr), 1)
        << "a second dialog closes at once";
    HWND trayBox = GetDlgItem(found, 206);
    PostMessageW(trayBox, BM_SETCHECK, BST_UNCHECKED, 0);
    PostMessageW(found, WM_COMMAND, MAKEWPARAM(206, BN_CLICKED), reinterpret_cast<LPARAM>(trayBox));
    PostMessageW(found, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
    caller.join();
    EXPECT_EQ(result.load(), 0);
    FreeLibrary(library);
    EXPECT_EQ(Value(u"TrayIconEnable"), 0u);
    EXPECT_TRUE(WindowDriver::PumpUntil([] { return ikw::windowtest::TrayIcons().empty(); }))
        << "the tray program's icon stays";
    const CRegistryKey run(HKEY_CURRENT_USER, kRunKey, FALSE);
    EXPECT_EQ(run.QueryString(kPrinter, u"<missing>"), u"<missing>");
}

// The tray program shows the icon the user picked once OK has started it.
TEST_F(Preferences, OkStartsTheTrayProgramWithThePickedIcon) {
    Key().SetDword(u"TrayIconEnable", 0);
    std::atomic<int> result{-100};
    std::thread caller(
        [&] { result = InkwatchSetting(kPrinter, kPrinter, kPort, kModel, kProfile, kResDll); });
    HWND found = nullptr;
    ASSERT_TRUE(WindowDriver::PumpUntil([&] {
        found = WindowDriver::FindByTitle(u"Контролируемые параметры : NORVA Quillon Q7");
        return found != nullptr && IsWindowVisible(found);
    }));
    HWND trayBox = GetDlgItem(found, 206);
    SendMessageW(trayBox, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(found, WM_COMMAND, MAKEWPARAM(206, BN_CLICKED), reinterpret_cast<LPARAM>(trayBox));
    Select(GetDlgItem(found, 205), 2, LVIS_SELECTED);
    PostMessageW(found, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
    caller.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(Value(u"TrayIconEnable"), 1u);
    EXPECT_EQ(Value(u"TrayIconSelected"), 2u);
    ASSERT_TRUE(WindowDriver::PumpUntil([] { return !ikw::windowtest::TrayIcons().empty(); }))
        << "no tray program came";
    EXPECT_EQ(ikw::windowtest::TrayIcons().front().iconResource, 702u);
}

// OK after the shared check was ticked switches the agent (the wait dialog) and, on the NT family,
// brings the server program's service in line: the agent does not allow monitoring, so the
// present service is removed, as it already was when the dialog opened.
TEST_F(Preferences, OkAfterTheSharedCheckChangedSwitchesTheAgentAndRemovesAServiceItDoesNotAllow) {
    WritePrivateProfileStringW(kModel, u"ShowSharedChk", u"1", kProfile);
    ikw::SetSetting("IKW_ADMIN", "1");
    ikw::testing::StageRecorder(root, kInstall + "IKWSRP01.EXE");
    CRegistryKey(HKEY_LOCAL_MACHINE, u"Software\\NORVA\\TWPrinter\\TWRequestRouter", TRUE)
        .SetString(u"TWP01", u"SHARE");
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm, nullptr);
    SC_HANDLE service = CreateServiceW(scm, u"XDHPM_JK_CRSZ5_94", nullptr, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       u"\"C:\\IKWSRP01.EXE\"", nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    CloseServiceHandle(service);
    CloseServiceHandle(scm);
    // The copy a former installation left.
    {
        CIkwEnvDlg installed(nullptr);
        installed.SetPrinter(kPrinter, kPrinter, kPort, kModel, kProfile, kResDll);
        installed.Initialize();
        std::u16string folder;
        ASSERT_TRUE(installed.GetSRPFolder(folder));
        ASSERT_EQ(folder, kSrpFolder);
        ASSERT_TRUE(CopyFileW((ikw::FromUtf8(kInstall) + u"IKWSRP01.EXE").c_str(),
                              (folder + u"\\IKWSRP01.EXE").c_str(), FALSE));
    }
    auto runs = [&] {
        std::vector<std::u16string> commands;
        for (const auto& record : ikw::testing::ReadProcessRecords(root)) {
            commands.push_back(record.commandLine);
        }
        return commands;
    };
    std::size_t runsAtOpen = 0;
    bool waitShown = false;
    Dialog dialog([&](Dialog& d) {
        WindowDriver::PumpUntil([&] { return !runs().empty(); });
        runsAtOpen = runs().size();
        d.Command(208);
        // The wait dialog comes while OK switches the agent; a timer of this thread looks for it.
        SetTimer(d.m_hWnd, 5, 10, [](HWND owner, UINT, UINT_PTR id, DWORD) {
            for (HWND owned : WindowDriver::OwnedBy(owner)) {
                if (WindowDriver::Text(owned) == u"Контролируемые параметры") {
                    *reinterpret_cast<bool*>(GetWindowLongPtrW(owner, GWLP_USERDATA)) = true;
                    KillTimer(owner, id);
                }
            }
        });
        SetWindowLongPtrW(d.m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&waitShown));
        d.Press(1);
    });
    dialog.Initialize();
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_TRUE(waitShown) << "no wait dialog";
    EXPECT_EQ(runsAtOpen, 1u);
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return runs().size() >= 2; }));
    const std::u16string remove = u"\"" + std::u16string(kSrpFolder) + u"\\IKWSRP01.EXE\" /R";
    EXPECT_EQ(runs(), (std::vector<std::u16string>{remove, remove}));
}

// The agent control library held in its call: the wait dialog gives up after its 10 seconds and
// the preferences dialog ends at once, while the switch goes on by itself with the library
// loaded, and finishes once the library answers.
TEST_F(Preferences, OkEndsAfterTheWaitDialogGaveUpOnTheAgentLibraryWhichFinishesTheSwitchLater) {
    WritePrivateProfileStringW(kModel, u"ShowSharedChk", u"1", kProfile);
    ikw::SetSetting("IKW_ADMIN", "1");
    CRegistryKey(HKEY_LOCAL_MACHINE, u"Software\\NORVA\\TWPrinter\\TWRequestRouter", TRUE)
        .SetString(u"TWP01", u"SHARE");
    ASSERT_NO_FATAL_FAILURE(DeclareAgentLibrary());
    HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, u"PreferencesAgentHold");
    ASSERT_NE(hold, nullptr);
    ASSERT_TRUE(sagent::SetHold(u"PreferencesAgentHold"));
    auto entries = [] {
        std::vector<std::string> names;
        for (const sagent::Call& call : sagent::ReadCalls()) {
            names.push_back(call.entry);
        }
        return names;
    };
    DWORD pressed = 0;
    Dialog dialog([&](Dialog& d) {
        d.Command(208);
        pressed = GetTickCount();
        d.Press(1);
    });
    dialog.Initialize();
    EXPECT_EQ(dialog.DoModal(), 1);
    const DWORD waited = GetTickCount() - pressed;
    // Still held in its first call, and still loaded for it.
    EXPECT_EQ(entries(), std::vector<std::string>{"InstallSAgent"});
    EXPECT_NE(GetModuleHandleW(u"NQQ7SAG.DLL"), nullptr);
    EXPECT_GE(waited, 10000u) << "the wait dialog gives the switch 10 seconds";
    SetEvent(hold);
    // The worker finishes the switch and lets the library go.
    EXPECT_TRUE(WindowDriver::PumpUntil(
        [&] { return entries().size() == 3 && GetModuleHandleW(u"NQQ7SAG.DLL") == nullptr; }));
    EXPECT_EQ(entries(), (std::vector<std::string>{"InstallSAgent", "CheckSAgent", "StartSAgent"}));
    DWORD state = 0;
    EXPECT_EQ(sagent::State(state), 0u);
    EXPECT_EQ(state, sagent::kStateRunning);
    CloseHandle(hold);
    sagent::ClearSettings();
    sagent::Uninstall();
}

// OK stores the promotion banner's choice and brings the promotion dialog's value in line: a
// stored value other than 1 becomes 0 while the banner is wanted and goes when it is not.
TEST_F(Preferences, OkBringsThePromotionDialogsValueInLineWithTheBanner) {
    const std::u16string io = std::u16string(u"Software\\NORVA\\") + kPrinter + u" IO_URL";
    CRegistryKey(HKEY_LOCAL_MACHINE, io.c_str(), TRUE).SetDword(u"EnablePopup", 1);
    constexpr DWORD kMissing = 0xFFFFFFFF;
    const struct {
        DWORD banner;
        DWORD shown; // stored before
        DWORD after;
    } cases[] = {
        {1, 5, 0}, {0, 5, kMissing},        {1, 0, 0}, {0, 0, kMissing}, {1, 1, 1},
        {0, 1, 1}, {1, kMissing, kMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.banner) + " " + std::to_string(c.shown));
        Key().SetDword(u"SO_GetBanner", c.banner);
        Key().DeleteValue(u"SO_ShowPromotionDlg");
        if (c.shown != kMissing) {
            Key().SetDword(u"SO_ShowPromotionDlg", c.shown);
        }
        Dialog2 dialog([](Dialog2& d) { d.Press(1); });
        dialog.Initialize();
        EXPECT_EQ(dialog.DoModal(), 1);
        EXPECT_EQ(Value(u"SO_GetBanner"), c.banner);
        EXPECT_EQ(Value(u"SO_ShowPromotionDlg"), c.after);
    }
}

// Switching the agent on through the driver's agent control library, with no service of the
// server program yet: OK installs it.
TEST_F(Preferences, OkAfterSwitchingTheAgentOnInstallsTheServerProgramsMissingService) {
    WritePrivateProfileStringW(kModel, u"ShowSharedChk", u"1", kProfile);
    ikw::SetSetting("IKW_ADMIN", "1");
    ikw::testing::StageRecorder(root, kInstall + "IKWSRP01.EXE");
    CRegistryKey(HKEY_LOCAL_MACHINE, u"Software\\NORVA\\TWPrinter\\TWRequestRouter", TRUE)
        .SetString(u"TWP01", u"SHARE");
    ASSERT_NO_FATAL_FAILURE(DeclareAgentLibrary());
    std::size_t runsAtOpen = 99;
    Dialog dialog([&](Dialog& d) {
        runsAtOpen = ikw::testing::ReadProcessRecords(root).size();
        d.Command(208);
        d.Press(1);
    });
    dialog.Initialize();
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(runsAtOpen, 0u) << "the agent did not allow monitoring at the start";
    std::vector<std::u16string> commands;
    ASSERT_TRUE(WindowDriver::PumpUntil([&] {
        commands.clear();
        for (const auto& record : ikw::testing::ReadProcessRecords(root)) {
            commands.push_back(record.commandLine);
        }
        return !commands.empty();
    }));
    EXPECT_EQ(commands,
              std::vector<std::u16string>{u"\"" + std::u16string(kSrpFolder) + u"\\IKWSRP01.EXE\" /IS"});
    EXPECT_TRUE(CCheckBid(kPrinter, kPrinter).IsAgentMonitoringAllowed());
    sagent::Uninstall();
}

// A save that cannot be stored: the registry's folder the user may only read, or the user's hive
// held by another process. OK keeps the dialog open with the choice and tells why in the system's
// words, storing nothing; a later OK that can store ends it, and giving up answers a failure.
class PreferencesSave : public Preferences {
protected:
    void TearDown() override {
        if (m_caller.joinable()) {
            // A test that stopped early gives the dialog up.
            if (IsWindow(m_dialog)) {
                PostMessageW(m_dialog, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
            }
            m_caller.join();
        }
        ReadOnly(false);
        ikw::ClearSetting("IKW_REGISTRY_BUSY_MS");
        ikw::registry::CloseHives();
        ikw::ClearMessageBoxRecords();
        Preferences::TearDown();
    }
    // The registry's folder and files lose their write permissions (or get them back); the
    // process's hives are opened afresh unless `reopen` is false.
    void ReadOnly(bool on, bool reopen = true) {
        namespace fs = std::filesystem;
        const fs::path folder = fs::path(ikw::registry::HiveFile(HKEY_CURRENT_USER)).parent_path();
        const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            fs::permissions(entry.path(), write, on ? fs::perm_options::remove : fs::perm_options::add, ec);
        }
        fs::permissions(folder, write, on ? fs::perm_options::remove : fs::perm_options::add, ec);
        if (reopen) {
            ikw::registry::CloseHives();
        }
    }
    // Once the tray program that a stored choice asked to end any icon of the printer is done.
    bool TrayProgramDone() {
        return WindowDriver::PumpUntil([&] {
            const auto starts = tray_log::ReadTrayStarts(root);
            return !starts.empty() && starts.back().ended;
        });
    }
    // Runs the export on a thread of its own, as a user without the superuser's way past file
    // permissions would; the dialog is returned once it shows.
    HWND StartExport() {
        m_caller = std::thread([this] {
            // Capabilities are the thread's own: only this caller loses them.
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct caps[2]{};
            if (::syscall(SYS_capget, &header, caps) == 0) {
                for (const unsigned bit : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
                    caps[bit / 32].effective &= ~(1u << (bit % 32));
                    caps[bit / 32].permitted &= ~(1u << (bit % 32));
                }
                ::syscall(SYS_capset, &header, caps);
            }
            m_result = PrStartPreference(kPrinter, kPrinter, kPort, kModel, nullptr, nullptr);
        });
        WindowDriver::PumpUntil([&] {
            m_dialog = WindowDriver::FindByTitle(u"Контролируемые параметры : NORVA Quillon Q7");
            return (m_dialog != nullptr && IsWindowVisible(m_dialog)) || m_result != -100;
        });
        return m_dialog;
    }
    // The export's answer once it returned.
    int Result() {
        m_caller.join();
        return m_result;
    }
    // The sound box switched off, then OK; true once the dialog told of a failed save (or the
    // export returned).
    bool OkWithTheSoundOff(HWND dialog) {
        HWND sound = GetDlgItem(dialog, 202);
        SendMessageW(sound, BM_SETCHECK, BST_UNCHECKED, 0);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(202, BN_CLICKED), reinterpret_cast<LPARAM>(sound));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
        return WindowDriver::PumpUntil([&] { return !ikw::MessageBoxRecords().empty() || m_result != -100; });
    }
    static std::u16string SystemText(DWORD error) {
        WCHAR text[512]{};
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                       512, nullptr);
        return text;
    }
    void StoreChoice() {
        Key().SetDword(u"SoundNotifyEnable", 1);
        Key().SetDword(u"TrayIconEnable", 0);
        Key().SetDword(u"TrayIconSelected", 2);
        ikw::ClearMessageBoxRecords();
    }
    void ExpectStoredChoice(DWORD sound) {
        EXPECT_EQ(Value(u"SoundNotifyEnable"), sound);
        EXPECT_EQ(Value(u"TrayIconEnable"), 0u);
        EXPECT_EQ(Value(u"TrayIconSelected"), 2u);
    }

    std::thread m_caller;
    std::atomic<int> m_result{-100};
    HWND m_dialog{nullptr};
};

TEST_F(PreferencesSave, ARegistryFolderTheUserMayOnlyReadKeepsTheDialogAndAnswersAFailure) {
    StoreChoice();
    ReadOnly(true);
    HWND dialog = StartExport();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(OkWithTheSoundOff(dialog));
    const auto boxes = ikw::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, SystemText(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(boxes[0].text.empty());
    EXPECT_EQ(boxes[0].caption, u"NORVA Inkwatch 3");
    EXPECT_EQ(boxes[0].owner, dialog);
    EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << "the dialog closed as if it had saved";
    EXPECT_EQ(IsDlgButtonChecked(dialog, 202), static_cast<UINT>(BST_UNCHECKED)) << "the choice is kept";
    // Giving up is not a success.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
    EXPECT_EQ(Result(), -3);
    ReadOnly(false);
    ExpectStoredChoice(1);
}

TEST_F(PreferencesSave, AHiveAnotherProcessHoldsKeepsTheDialogUntilOkCanStoreTheChoice) {
    StoreChoice();
    // Each wait for the other process's lock is short here.
    ikw::SetSetting("IKW_REGISTRY_BUSY_MS", "1000");
    ikw::registry::CloseHives();
    HWND dialog = StartExport();
    ASSERT_NE(dialog, nullptr);
    {
        ikw::testing::ChildProcess other("/usr/bin/sqlite3", {ikw::registry::HiveFile(HKEY_CURRENT_USER)});
        ASSERT_TRUE(other.Started());
        other.WriteLine("BEGIN IMMEDIATE;");
        other.WriteLine("SELECT 'held';");
        ASSERT_EQ(other.ReadLine(), "held");
        EXPECT_TRUE(OkWithTheSoundOff(dialog));
        const auto boxes = ikw::MessageBoxRecords();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, SystemText(ERROR_CANTWRITE));
        EXPECT_EQ(boxes[0].caption, u"NORVA Inkwatch 3");
        EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog));
        ExpectStoredChoice(1);
        other.WriteLine("ROLLBACK;");
        other.WriteLine(".quit");
        EXPECT_EQ(other.Wait(), 0);
    }
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(ikw::MessageBoxRecords().size(), 1u);
    ExpectStoredChoice(0);
    EXPECT_TRUE(TrayProgramDone());
}

// The registry's folder made writable again while the dialog stays after a refused OK: the next
// OK of the same dialog stores the choice.
TEST_F(PreferencesSave, AnOkOnceTheRegistryFolderIsWritableAgainStoresTheChoice) {
    StoreChoice();
    ReadOnly(true);
    HWND dialog = StartExport();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(OkWithTheSoundOff(dialog));
    ASSERT_EQ(ikw::MessageBoxRecords().size(), 1u);
    ReadOnly(false, false); // the dialog's hive stays open
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
    ASSERT_TRUE(
        WindowDriver::PumpUntil([&] { return m_result != -100 || ikw::MessageBoxRecords().size() > 1; }));
    ASSERT_EQ(ikw::MessageBoxRecords().size(), 1u) << "the second OK was refused too";
    EXPECT_EQ(Result(), 0);
    ExpectStoredChoice(0);
    EXPECT_TRUE(TrayProgramDone());
}

// The printer has no per-user key, and none can be made while the registry's folder may only be
// read: OK says that the choice was not stored. Once the folder may be written, OK makes the key
// and stores the choice.
TEST_F(PreferencesSave, WithoutAPerUserKeyOkStoresNothingAndSaysSoUntilTheKeyCanBeMade) {
    ASSERT_EQ(DeleteUserKeyTree(userKey.c_str()), 0);
    ReadOnly(true);
    HWND dialog = StartExport();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(OkWithTheSoundOff(dialog));
    const auto boxes = ikw::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u) << "OK told of no failure";
    EXPECT_EQ(boxes[0].text, SystemText(ERROR_CANTWRITE));
    EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog));
    ReadOnly(false, false);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
    ASSERT_TRUE(
        WindowDriver::PumpUntil([&] { return m_result != -100 || ikw::MessageBoxRecords().size() > 1; }));
    ASSERT_EQ(ikw::MessageBoxRecords().size(), 1u) << "the second OK was refused too";
    EXPECT_EQ(Result(), 0);
    WCHAR path[MAX_PATH]{};
    BOOL network = FALSE;
    ASSERT_EQ(GetTargetPrnKey(kPrinter, network, path, MAX_PATH), 0);
    userKey = path;
    EXPECT_EQ(Value(u"SoundNotifyEnable"), 0u);
}

} // namespace
