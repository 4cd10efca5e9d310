// The tray menu of the staged program, one process per printer: opened by a right click on its
// icon in the notification area, pictured with the driver's owner-drawn items, and what each
// item starts (the launcher with its option file, a utility call, the driver's programs, the
// driver update and a program opened by the shell).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CRegistryKey.h"
#include "foundation/StartupEntry.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "ikw/spooler.h"
#include "ikw/text.h"
#include "testing/ProcessRecords.h"
#include "testing/TextFit.h"
#include "testing/WindowDriver.h"
#include "tray/TrayFixture.h"
#include "tray/TrayFunctions.h"
#include "tray/TrayLog.h"
#include "utility/UtilityControl.h"
#include "win/module.h"
#include "win/process.h"
#include "win/resource.h"
#include "win/sysinfo.h"

namespace {

using ikw::testing::ProcessRecord;
using ikw::testing::WindowDriver;
using tray_test::kPrinter;
using tray_test::TrayFixture;

constexpr char16_t kInstall[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\";
constexpr char16_t kDrivers[] = u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";

// The frame colour of each extra item's picture (0x00RRGGBB), in the menu's order.
constexpr std::uint32_t kNozzleCheck = 0x0080FF;  // 920
constexpr std::uint32_t kCleaning = 0x00A000;     // 921
constexpr std::uint32_t kAlignment = 0xFF8000;    // 922
constexpr std::uint32_t kSettings = 0x8000C0;     // 923
constexpr std::uint32_t kInkOrder = 0x00A0A0;     // 924
constexpr std::uint32_t kDriverUpdate = 0xC80000; // 926
constexpr std::uint32_t kShieldBlue = 0x2050C8;   // the shield's upper left quarter
constexpr std::uint32_t kTrayIconMark = 0x4040A0; // a colour only icon 700 has

struct Picture {
    int width{0};
    int height{0};
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // The first pixel of a colour, row by row.
    std::optional<POINT> Find(std::uint32_t colour, int fromY = 0) const {
        for (int y = fromY; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (At(x, y) == colour) {
                    return POINT{x, y};
                }
            }
        }
        return std::nullopt;
    }
    // Whether the box holds a dark pixel, as text in the menu's text colour has.
    bool HasDark(int left, int top, int right, int bottom) const {
        for (int y = std::max(top, 0); y < std::min(bottom, height); ++y) {
            for (int x = std::max(left, 0); x < std::min(right, width); ++x) {
                const std::uint32_t p = At(x, y);
                if (((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60) {
                    return true;
                }
            }
        }
        return false;
    }
};

class TrayMenu : public TrayFixture {
protected:
    void SetUp() override {
        TrayFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The programs the menu starts record how they were called (the launcher's own work, the
        // window it opens, is tested with the launcher).
        ikw::testing::StageRecorder(root, ikw::ToUtf8(std::u16string(kDrivers) + u"NQQ7ORD.EXE"));
        ikw::testing::StageRecorder(root, ikw::ToUtf8(std::u16string(kInstall) + u"IKWRUN01.EXE"));
    }

    // The printer's program, its pop-up menus answered with these commands in turn and pictured
    // into a folder of its own.
    HANDLE StartTray(const std::string& answers, const std::u16string& printer = kPrinter,
                     const std::string& pictures = "C:\\Pictures") {
        std::filesystem::create_directories(root.Host(pictures));
        ikw::SetSetting("IKW_CAPTURE_DIR", root.Host(pictures));
        ikw::SetSetting("IKW_MENU_ANSWERS", answers);
        return Start(u"/P \"" + printer + u"\"");
    }
    static std::optional<ikw::windowtest::TrayIcon> WaitForIconOf(const std::u16string& tip) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& icon : TrayIcons()) {
                if (icon.tip == tip) {
                    return icon;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }
    // The picture whose file name starts with `prefix` once it is written.
    std::optional<Picture> WaitForPicture(const std::string& prefix,
                                          const std::string& pictures = "C:\\Pictures") const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& entry : std::filesystem::directory_iterator(root.Host(pictures))) {
                const std::string name = entry.path().filename().string();
                Picture p;
                if (name.rfind(prefix, 0) == 0 &&
                    ikw::gditest::ReadPng(entry.path().string(), p.width, p.height, p.pixels)) {
                    return p;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }
    std::vector<ProcessRecord> WaitForPrograms(std::size_t count) const {
        return ikw::testing::WaitForProcessRecords(root, count, 60000);
    }
    // The text of the option file a started program was handed after "/FU".
    std::u16string OptionsOf(const ProcessRecord& record) const {
        const std::u16string file = OptionFileOfRunValue(record.commandLine);
        EXPECT_EQ(file.rfind(u"C:\\Windows\\Temp\\IK_", 0), 0u) << ikw::ToUtf8(record.commandLine);
        return file.empty() ? std::u16string() : tray_log::ReadUtf16(root, ikw::ToUtf8(file));
    }
};

TEST_F(TrayMenu, ARightClickShowsTheDriversItemsOwnerDrawnWithTheirPictures) {
    // The mouse rests over the notification area, where the click happened.
    ikw::SetSetting("IKW_CURSOR", "1000,745");
    StartTray("0");
    const auto icon = WaitForIcon();
    ASSERT_TRUE(icon.has_value());
    ASSERT_TRUE(WindowDriver::ClickTray(*icon, WM_RBUTTONDOWN));
    const auto menu = WaitForPicture("menu-");
    ASSERT_TRUE(menu.has_value());

    // Ink ordering is not set up for the driver, so its item stays out.
    EXPECT_FALSE(menu->Find(kInkOrder).has_value());
    std::vector<POINT> at;
    for (const std::uint32_t colour : {kNozzleCheck, kCleaning, kAlignment, kSettings, kDriverUpdate}) {
        const auto found = menu->Find(colour);
        ASSERT_TRUE(found.has_value()) << std::hex << colour;
        at.push_back(*found);
    }
    // One row each in the driver's order, the pictures in one column; the separator the driver
    // asks for stands before the fourth item shown.
    const int row = GetSystemMetrics(SM_CYMENU);
    for (std::size_t i = 1; i < at.size(); ++i) {
        EXPECT_EQ(at[i].x, at[0].x) << i;
        if (i == 3) {
            EXPECT_GT(at[i].y - at[i - 1].y, row);
        } else {
            EXPECT_EQ(at[i].y - at[i - 1].y, row) << i;
        }
    }
    for (const POINT& p : at) {
        EXPECT_TRUE(menu->HasDark(p.x + 16 + 10, p.y, menu->width, p.y + 16)) << "no text by " << p.y;
    }
    // Each item's text, measured in the menu font from 10 pixels after its 16-pixel picture, fits
    // the width the menu gives its items inside its 3-pixel frame.
    WCHAR resPath[MAX_PATH]{};
    ASSERT_TRUE(GetResDllPath(resPath, MAX_PATH, kPrinter, u"NQ-Q7", kPrinter));
    const HMODULE res = LoadLibraryW(resPath);
    ASSERT_NE(res, nullptr) << ikw::ToUtf8(resPath);
    constexpr int kFrame = 3;
    constexpr UINT kItemIds[] = {920, 921, 922, 923, 926};
    std::vector<ikw::testing::TextFit::MenuItemText> texts;
    for (std::size_t i = 0; i < at.size(); ++i) {
        WCHAR text[MAX_PATH]{};
        EXPECT_GT(LoadStringW(res, kItemIds[i], text, MAX_PATH), 0) << kItemIds[i];
        texts.push_back({text, at[i].x - kFrame + 16 + 10});
    }
    FreeLibrary(res);
    EXPECT_EQ(ikw::testing::TextFit::MenuOverflows(texts, menu->width - 2 * kFrame),
              std::vector<std::string>{});
    // The printer's name heads the menu, above the driver's items.
    EXPECT_TRUE(menu->HasDark(0, 0, menu->width, at[0].y - row));
    // The driver update carries the shield over the middle of its picture, whose own middle is
    // yellow.
    EXPECT_EQ(menu->At(at[4].x + 6, at[4].y + 6), kShieldBlue);

    // The screen: the menu as pictured lies over it, the icon in the notification area below.
    const auto screen = WaitForPicture("screen-menu-");
    ASSERT_TRUE(screen.has_value());
    EXPECT_EQ(screen->width, GetSystemMetrics(SM_CXSCREEN));
    const auto first = screen->Find(kNozzleCheck);
    ASSERT_TRUE(first.has_value());
    const int left = first->x - at[0].x;
    const int top = first->y - at[0].y;
    ASSERT_GE(left, 0);
    ASSERT_GE(top, 0);
    ASSERT_LE(left + menu->width, screen->width);
    ASSERT_LE(top + menu->height, screen->height);
    int differing = 0;
    for (int y = 0; y < menu->height; ++y) {
        for (int x = 0; x < menu->width; ++x) {
            differing += screen->At(left + x, top + y) != menu->At(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
    const auto mark = screen->Find(kTrayIconMark);
    ASSERT_TRUE(mark.has_value());
    EXPECT_GE(mark->y, screen->height - 28);
    EXPECT_GT(mark->x, screen->width * 3 / 4);

    // The notification area as the pointer on the icon shows it: the icon under its tooltip.
    const auto area = WaitForPicture("tray-");
    ASSERT_TRUE(area.has_value());
    const auto areaMark = area->Find(kTrayIconMark);
    const auto tip = area->Find(0xFFFFE1); // the tooltip's colour
    ASSERT_TRUE(areaMark && tip);
    EXPECT_LT(tip->y, areaMark->y - 16);
}

TEST_F(TrayMenu, EachItemStartsWhatTheDriverDeclares) {
    const HANDLE tray = StartTray("900,901,920,923,926");
    const auto icon = WaitForIcon();
    ASSERT_TRUE(icon.has_value());
    const std::u16string launcher = std::u16string(kInstall) + u"IKWRUN01.EXE";

    // The printer's name: the launcher with the status window's option file.
    ASSERT_TRUE(WindowDriver::ClickTray(*icon, WM_RBUTTONDOWN));
    auto records = WaitForPrograms(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].program, launcher);
    EXPECT_EQ(records[0].commandLine.rfind(u"\"" + launcher + u"\" /FU \"", 0), 0u);
    const std::u16string names = u"/P16 \"NORVA Quillon Q7\"\n/O6 \"USB001\"\n/M5 \"NQ-Q7\"\n";
    EXPECT_EQ(OptionsOf(records[0]), names + u'\0');

    // The preferences: the same with "/E".
    ASSERT_TRUE(WindowDriver::ClickTray(*icon, WM_RBUTTONDOWN));
    records = WaitForPrograms(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].program, launcher);
    EXPECT_EQ(OptionsOf(records[1]), names + u"/E" + u'\0');

    // The nozzle check: a call of the utility library in the tray program.
    ASSERT_TRUE(WindowDriver::ClickTray(*icon, WM_RBUTTONDOWN));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (utility::ReadCalls().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto calls = utility::ReadCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, "UtPrintNozzleTestPatternW");
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"NORVA Quillon Q7", "", "", ""}));
    EXPECT_EQ(calls[0].process, GetProcessId(tray));

    // The driver's settings program: its switch as the first line of an option file with the
    // printer's names.
    ASSERT_TRUE(WindowDriver::ClickTray(*icon, WM_RBUTTONDOWN));
    records = WaitForPrograms(3);
    ASSERT_EQ(records.size(), 3u);
    const std::u16string settings = std::u16string(kDrivers) + u"NQQ7SET.EXE";
    EXPECT_EQ(records[2].program, settings);
    EXPECT_EQ(records[2].commandLine.rfind(u"\"" + settings + u"\" /FU \"", 0), 0u);
    EXPECT_EQ(OptionsOf(records[2]), std::u16string(u"/PS\n/P \"NORVA Quillon Q7\"\n/M \"NQ-Q7\"\n"
                                                    u"/D \"NORVA Quillon Q7\"\n/O \"USB001\"") +
                                         u'\0');

    // The driver update: its folder put in for the "%s" of the pattern, opened by the shell.
    ASSERT_TRUE(WindowDriver::ClickTray(*icon, WM_RBUTTONDOWN));
    records = WaitForPrograms(4);
    ASSERT_EQ(records.size(), 4u);
    const std::u16string update = std::u16string(kInstall) + u"NQQ7UPD.EXE";
    EXPECT_EQ(records[3].program, update);
    EXPECT_EQ(records[3].commandLine, u"\"" + update + u"\" /silent");

    // From 950 on: a program and its file, split at the "|". The language library has no text
    // for 950, so the item is not in the menu; its command still reaches the window.
    ASSERT_TRUE(PostMessageW(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(icon->hwnd)), WM_COMMAND, 950, 0));
    records = WaitForPrograms(5);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[4].program, u"C:\\Windows\\System32\\ikwrec.exe");
    EXPECT_EQ(records[4].arguments, u"C:\\IkwSamples\\demo.json");

    // A menu after the last answer is dismissed: nothing starts from it and the program runs on,
    // so the next command, taken after the click, is the next program to start.
    ASSERT_TRUE(WindowDriver::ClickTray(*icon, WM_RBUTTONDOWN));
    ASSERT_TRUE(PostMessageW(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(icon->hwnd)), WM_COMMAND, 950, 0));
    records = WaitForPrograms(6);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[5].arguments, u"C:\\IkwSamples\\demo.json");
    EXPECT_FALSE(Exited(tray));
}

TEST_F(TrayMenu, TheInkOrderItemShowsOnceOrderingIsSetUpAndStartsTheOrderProgram) {
    {
        CRegistryKey io(HKEY_LOCAL_MACHINE, u"Software\\NORVA\\NORVA Quillon Q7 IO_URL", TRUE);
        ASSERT_TRUE(io.IsOpen());
    }
    StartTray("924");
    const auto icon = WaitForIcon();
    ASSERT_TRUE(icon.has_value());
    ASSERT_TRUE(WindowDriver::ClickTray(*icon, WM_RBUTTONDOWN));
    const auto menu = WaitForPicture("menu-");
    ASSERT_TRUE(menu.has_value());
    const auto settings = menu->Find(kSettings);
    const auto order = menu->Find(kInkOrder);
    const auto update = menu->Find(kDriverUpdate);
    ASSERT_TRUE(settings && order && update);
    EXPECT_EQ(order->y - settings->y, GetSystemMetrics(SM_CYMENU));
    EXPECT_EQ(update->y - order->y, GetSystemMetrics(SM_CYMENU));

    const auto records = WaitForPrograms(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].program, std::u16string(kDrivers) + u"NQQ7ORD.EXE");
    EXPECT_EQ(OptionsOf(records[0]).substr(0, 8), u"/MENU\n/P");
}

TEST_F(TrayMenu, EveryPrinterHasAProgramOfItsOwnWithItsOwnMenu) {
    ikw::spooler::PrinterSpec second;
    second.name = u"Second Q7";
    second.driver = kPrinter;
    second.port = u"USB002";
    ASSERT_EQ(ikw::spooler::AddPrinter(second), 0);
    WCHAR key[MAX_PATH] = {};
    ASSERT_EQ(CreateTargetPrnKey(u"Second Q7", FALSE, key, MAX_PATH), 0);
    CRegistryKey(HKEY_CURRENT_USER, key, TRUE).SetDword(u"TrayIconEnable", 1);

    const HANDLE first = StartTray("900", kPrinter, "C:\\Pictures\\First");
    const HANDLE other = StartTray("900", u"Second Q7", "C:\\Pictures\\Second");
    const auto firstIcon = WaitForIconOf(kPrinter);
    const auto otherIcon = WaitForIconOf(u"Second Q7");
    ASSERT_TRUE(firstIcon && otherIcon);
    EXPECT_EQ(firstIcon->processId, GetProcessId(first));
    EXPECT_EQ(otherIcon->processId, GetProcessId(other));
    EXPECT_NE(firstIcon->hwnd, otherIcon->hwnd);

    ASSERT_TRUE(WindowDriver::ClickTray(*otherIcon, WM_RBUTTONDOWN));
    auto records = WaitForPrograms(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(OptionsOf(records[0]),
              std::u16string(u"/P9 \"Second Q7\"\n/O6 \"USB002\"\n/M5 \"NQ-Q7\"\n") + u'\0');
    EXPECT_TRUE(WaitForPicture("menu-", "C:\\Pictures\\Second").has_value());
    // The first program pictured its icon, and no menu.
    for (const auto& entry : std::filesystem::directory_iterator(root.Host("C:\\Pictures\\First"))) {
        EXPECT_EQ(entry.path().filename().string().rfind("tray-", 0), 0u) << entry.path().filename();
    }

    ASSERT_TRUE(WindowDriver::ClickTray(*firstIcon, WM_RBUTTONDOWN));
    records = WaitForPrograms(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(OptionsOf(records[1]).substr(0, 24), u"/P16 \"NORVA Quillon Q7\"\n");
}

} // namespace
