// The ink-ordering exports bound from the loaded monitoring library by an outside ordering program
// (this test, standing for the driver's ordering program): the ink order dialog for the simulated
// local printer, the ordering program started again for every printer of its driver (the
// recording program stands for it), and the shop and support addresses from the driver's values,
// the printer's ink levels and the driver's URL module substitute.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TwApiMachine.h"
#include "api/MonitoringKeys.h"
#include "foundation/CRegistryKey.h"
#include "foundation/UserPrinterKeys.h"
#include "gonorva/GoNorvaControl.h"
#include "ikw/modules.h"
#include "ikw/text.h"
#include "meterctl/InkMeterState.h"
#include "meterctl/InkMeterWndProc.h"
#include "testing/ProcessRecords.h"
#include "testing/Screenshot.h"
#include "testing/TextFit.h"
#include "testing/WindowDriver.h"
#include "win/error.h"
#include "win/handle.h"
#include "win/heap.h"
#include "win/module.h"
#include "win/process.h"
#include "win/profile.h"
#include "win/synch.h"
#include "win/window.h"
#include "windows/CInkOrder.h"
#include "windows/CInkOrderDialog.h"

#include "../StagedSample.h"

namespace {

using ikw::testing::WindowDriver;

constexpr char16_t kDriver[] = u"NORVA Quillon Q7";
constexpr char16_t kModel[] = u"NQ-Q7";
constexpr char16_t kPort[] = u"USB001";
constexpr char16_t kOrderKey[] = u"Software\\NORVA\\NORVA Quillon Q7 IO_URL";
constexpr char16_t kSupportKey[] = u"Software\\NORVA\\NORVA Quillon Q7 TS_URL";
constexpr char kInstall[] = "C:\\Program Files\\NORVA\\Quillon Q7\\";
constexpr char kMonitorDll[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWMON01.DLL";
constexpr char kDataFile[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\NQQ7DATA.INI";
constexpr char kUrlModule[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\NQQ7URL.DLL";
constexpr char kUrlModuleWithoutFree[] = "C:\\IkwTest\\GoNorva\\WithoutGN_freeW\\NQQ7URL.DLL";
constexpr char16_t kOrderProgram[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7ORD.EXE";
constexpr char16_t kCaption[] = u"Контроль чернил";
constexpr DWORD kNone = 0xFFFFFFFF;
// Virtual milliseconds after which a dialog the test did not end is closed (the clock runs fast).
constexpr UINT kGiveUpMs = 600000;

using PFN_PopUp = int (*)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);
using PFN_SameDrvs = int (*)(LPCWSTR, LPCWSTR, LPCWSTR);
using PFN_GetUrl = int (*)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, int, LPCWSTR, int*, LPWSTR);

std::string HostFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string SpoolerPrinter(const std::string& name, const std::string& driver, const std::string& port) {
    return "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + name +
           "]\r\n\"Name\"=\"" + name + "\"\r\n\"Printer Driver\"=\"" + driver + "\"\r\n\"Port\"=\"" + port +
           "\"\r\n\"Attributes\"=dword:00000040\r\n\r\n";
}

// What the test does once the ink order dialog shows, run inside the dialog's own loop.
std::function<void(HWND)> g_onDialog;
int g_dialogsSeen = 0;
bool g_gaveUp = false;

void CALLBACK LookForDialog(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = WindowDriver::FindByTitle(kCaption);
    if (dialog == nullptr || !IsWindowVisible(dialog)) {
        return;
    }
    if (!g_onDialog) {
        // A dialog that should not have shown is closed, and counted.
        ++g_dialogsSeen;
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        return;
    }
    ++g_dialogsSeen;
    auto act = std::move(g_onDialog);
    g_onDialog = nullptr;
    act(dialog);
}

void CALLBACK GiveUp(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    g_gaveUp = true;
    if (HWND dialog = WindowDriver::FindByTitle(kCaption)) {
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    }
}

class InkOrderExports : public ::testing::Test {
protected:
    InkOrderExports() {
        for (const std::string& file :
             {std::string(twtest::kDrivers) + "DRVHLP01.DLL", std::string(kMonitorDll),
              std::string(kUrlModule), std::string(kUrlModuleWithoutFree),
              std::string(kInstall) + "IKWRES01.DLL", std::string(kInstall) + "NQQ7BMP.DLL"}) {
            m.m_root.CopyFromStage(file);
        }
        ikw::testing::StageRecorder(m.m_root, ikw::ToUtf8(kOrderProgram));
        m_library.emplace(kMonitorDll);
    }
    ~InkOrderExports() override {
        ikw::SetExecutablePath(u"");
        g_onDialog = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(m_library->Module(), nullptr);
        m_popUp = m_library->Bind<PFN_PopUp>("PrOrdivaPopUp", 17);
        m_sameDrvs = m_library->Bind<PFN_SameDrvs>("PrOrdiSameDrvs", 16);
        m_getUrl = m_library->Bind<PFN_GetUrl>("PrGetGoNorvaUrl", 8);
        ASSERT_NE(m_popUp, nullptr);
        ASSERT_NE(m_sameDrvs, nullptr);
        ASSERT_NE(m_getUrl, nullptr);
        // The calling program is the driver's ordering program.
        ikw::SetExecutablePath(kOrderProgram);
        g_dialogsSeen = 0;
        g_gaveUp = false;
    }

    static void SetValue(LPCWSTR keyPath, LPCWSTR name, LPCWSTR value) {
        ASSERT_TRUE(CRegistryKey(HKEY_LOCAL_MACHINE, keyPath, TRUE).SetString(name, value))
            << ikw::ToUtf8(name);
    }
    // Replaces a line of a file of the root.
    void EditFile(const char* path, const std::string& line, const std::string& replacement) const {
        std::string data = m.m_root.ReadFile(path);
        const auto at = data.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        data.replace(at, line.size(), replacement);
        m.m_root.WriteFile(path, data);
    }
    // The model's profile asks for the ink levels in the ordering address, and its language
    // library is the test's, which has the address prefix and the status address formats.
    void UseStatusAddressStrings() const {
        const std::string profile = std::string(kInstall) + "NQQ7.INI";
        m.m_root.WriteFile(std::string(kInstall) + "ORDSTR.DLL", HostFile(ORDER_TEST_STRINGS));
        std::string data = m.m_root.ReadFile(profile);
        for (std::size_t at = data.find("ResDll=IKWRES01.DLL"); at != std::string::npos;
             at = data.find("ResDll=IKWRES01.DLL")) {
            data.replace(at, 19, "ResDll=ORDSTR.DLL");
        }
        m.m_root.WriteFile(profile, data);
        const std::u16string profileW = ikw::FromUtf8(profile);
        ASSERT_TRUE(WritePrivateProfileStringW(kModel, u"EnableStatUrl", u"1", profileW.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringW(kModel, u"EnableStUrlHdr", u"1", profileW.c_str()));
    }

    // One address question as a caller asks it.
    struct Answer {
        int result{-1000};
        int size{0};
        std::u16string url;
    };
    Answer Url(int category, LPCWSTR additional = nullptr, int size = 1024,
               LPCWSTR printer = twtest::kLocal) {
        Answer a;
        std::vector<WCHAR> buffer(512, u'#');
        a.size = size;
        a.result = m_getUrl(printer, kDriver, kPort, kModel, category, additional, &a.size, buffer.data());
        if (a.result == 0) {
            a.url = buffer.data();
        } else {
            EXPECT_EQ(buffer[0], u'#') << "nothing is copied without an address or room for it";
        }
        return a;
    }

    // Runs the pop-up export; `act` sees the dialog and ends it. Without `act` no dialog may show.
    int PopUp(LPCWSTR mode, std::function<void(HWND)> act = nullptr, LPCWSTR printer = twtest::kLocal) {
        g_onDialog = std::move(act);
        const bool expected = static_cast<bool>(g_onDialog);
        const UINT_PTR look = SetTimer(nullptr, 0, 20, LookForDialog);
        const UINT_PTR giveUp = SetTimer(nullptr, 0, kGiveUpMs, GiveUp);
        const int result =
            m_popUp(printer, kDriver, kPort, kModel, mode, u"0A0A0A0A", u"04030201", u"03050401");
        KillTimer(nullptr, look);
        KillTimer(nullptr, giveUp);
        EXPECT_FALSE(g_gaveUp) << "the dialog was not ended by the test";
        EXPECT_EQ(g_dialogsSeen, expected ? 1 : 0) << ikw::ToUtf8(ikw::WideView(mode));
        g_onDialog = nullptr;
        g_dialogsSeen = 0;
        return result;
    }

    // The printer's per-user key under NVLTarget and one of its numbers.
    static std::u16string TargetKeyName() {
        WCHAR name[MAX_PATH] = {};
        return GetTargetPrinterKey(twtest::kLocal, name, MAX_PATH) ? std::u16string(name) : std::u16string();
    }
    static DWORD UserDword(LPCWSTR name) {
        const std::u16string path = std::u16string(kLocalTargetRoot) + u"\\" + TargetKeyName();
        return CRegistryKey(HKEY_CURRENT_USER, path.c_str(), FALSE).QueryDword(name, kNone);
    }

    twtest::TwApiMachine m;
    std::optional<stagedsample::BoundLibrary> m_library;
    PFN_PopUp m_popUp{nullptr};
    PFN_SameDrvs m_sameDrvs{nullptr};
    PFN_GetUrl m_getUrl{nullptr};
};

TEST_F(InkOrderExports, DriverAddressesAreCopiedWhenTheBufferHoldsThem) {
    const std::u16string smart = u"https://shop.example/";
    ASSERT_EQ(smart.size(), 21u);
    SetValue(kOrderKey, u"INK_SmartURL", u"https://shop.example");
    SetValue(kOrderKey, u"INK_IntroURL", u"https://intro.example/");
    // 20 characters need 42 bytes: 10 are too few, and nothing is copied.
    Answer a = Url(7, nullptr, 10);
    EXPECT_EQ(a.result, 2);
    EXPECT_EQ(a.size, 42);
    a = Url(7, nullptr, 42);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.size, 42);
    EXPECT_EQ(a.url, u"https://shop.example");
    // The category's low byte decides.
    a = Url(0x100 | 11);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.url, u"https://intro.example/");

    // The caller's pointers: no size pointer answers 1, no buffer counts as no room.
    EXPECT_EQ(m_getUrl(twtest::kLocal, kDriver, kPort, kModel, 7, nullptr, nullptr, nullptr), 1);
    int size = 1000;
    EXPECT_EQ(m_getUrl(twtest::kLocal, kDriver, kPort, kModel, 7, nullptr, &size, nullptr), 2);
    EXPECT_EQ(size, 42);
    // Printer information that cannot be set.
    EXPECT_EQ(m_getUrl(nullptr, nullptr, nullptr, nullptr, 7, nullptr, &size, nullptr), -1);

    // Without the value the address is missing.
    CRegistryKey(HKEY_LOCAL_MACHINE, kOrderKey, FALSE, KEY_ALL_ACCESS).DeleteValue(u"INK_SmartURL");
    EXPECT_EQ(Url(7).result, 1);
    EXPECT_TRUE(gonorva::ReadCalls().empty()) << "driver addresses never ask the URL module";
}

TEST_F(InkOrderExports, TheSupportAddressComesFromTheFirstServiceThatHasOne) {
    EXPECT_EQ(Url(6).result, 1) << "no TS_URL key";
    CRegistryKey services;
    ASSERT_TRUE(services.Create(HKEY_LOCAL_MACHINE, kSupportKey));
    const std::u16string e = std::u16string(kSupportKey) + u"\\E";
    const std::u16string a = std::u16string(kSupportKey) + u"\\A";
    const std::u16string b = std::u16string(kSupportKey) + u"\\B";
    SetValue(e.c_str(), u"Other", u"x");
    SetValue(a.c_str(), u"TSupportURL", u"");
    // No service has an address: an empty one, of two bytes.
    Answer r = Url(6);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.size, 2);
    EXPECT_EQ(r.url, u"");
    // "E" has none, the next service in index order does.
    SetValue(b.c_str(), u"TSupportURL", u"https://help.example/b");
    r = Url(6);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.url, u"https://help.example/b");
    // "E" is asked first.
    SetValue(e.c_str(), u"TSupportURL", u"https://help.example/e");
    EXPECT_EQ(Url(6).url, u"https://help.example/e");
}

TEST_F(InkOrderExports, TheUrlModuleAnswersOtherCategoriesAndTheMarker) {
    ASSERT_TRUE(gonorva::SetAddress(u"https://module.example/x"));
    // Category 3 goes straight to the module, with the data file's model name; an empty extra
    // text is given as none.
    Answer r = Url(3, u"");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.url, u"https://module.example/x");
    EXPECT_EQ(r.size, 50);
    // The marker in a driver value hands the question to the module, with the whole category.
    SetValue(kOrderKey, u"INK_SmartURL", u"GONORVA");
    r = Url(0x207, u"extra");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.url, u"https://module.example/x");
    // Too small a buffer: the size the address needs.
    r = Url(3, nullptr, 49);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.size, 50);

    const std::vector<gonorva::Call> calls = gonorva::ReadCalls();
    ASSERT_EQ(calls.size(), 6u);
    const struct {
        int category;
        std::optional<std::string> additional;
    } asked[] = {{3, std::nullopt}, {0x207, "extra"}, {3, std::nullopt}};
    for (std::size_t i = 0; i < 3; ++i) {
        const gonorva::Call& get = calls[2 * i];
        const gonorva::Call& release = calls[2 * i + 1];
        EXPECT_EQ(get.entry, "GN_GetURLW");
        EXPECT_EQ(get.category, asked[i].category) << i;
        EXPECT_EQ(get.model, "NORVA Quillon Q7");
        EXPECT_EQ(get.additional, asked[i].additional) << i;
        EXPECT_EQ(get.library, kUrlModule);
        // Each text the module gave is given back to it.
        EXPECT_EQ(release.entry, "GN_freeW");
        EXPECT_EQ(release.pointer, get.pointer);
        EXPECT_TRUE(release.known);
    }
    // The module is loaded only for the question.
    EXPECT_EQ(GetModuleHandleW(ikw::FromUtf8(kUrlModule).c_str()), nullptr);

    // A module that claims more characters than its text holds: its text is read only up to its
    // end, and the size is the module's count.
    ASSERT_TRUE(gonorva::SetLength(40));
    r = Url(3);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.size, 82);
    EXPECT_EQ(r.url, u"https://module.example/x");
}

TEST_F(InkOrderExports, TheUrlModulesFailuresAnswerNoAddress) {
    ASSERT_TRUE(gonorva::SetAddress(u"https://module.example/x"));
    const std::string section = "[User Mode Printer Driver Information]\r\n";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int result;
    };
    const Case cases[] = {
        {"the module answers no length", [] { ASSERT_TRUE(gonorva::SetLength(0)); }, 1},
        {"the module answers a negative length", [] { ASSERT_TRUE(gonorva::SetLength(-5)); }, 1},
        {"the module has no address", [] { ASSERT_TRUE(gonorva::SetAddress(std::nullopt)); }, 1},
        {"the module has no GN_GetURLW",
         [&] {
             // The smart-ordering library is a module of other entries.
             m.m_root.CopyFromStage(std::string(kInstall) + "NQQ7SMRT.DLL");
             m.m_root.WriteFile(std::string(twtest::kDrivers) + "NQQ7SMRT.DLL",
                                m.m_root.ReadFile(std::string(kInstall) + "NQQ7SMRT.DLL"));
             EditFile(kDataFile, "GoNorvaModuleI32=NQQ7URL.DLL", "GoNorvaModuleI32=NQQ7SMRT.DLL");
         },
         1},
        {"the module does not load",
         [&] { EditFile(kDataFile, "GoNorvaModuleI32=NQQ7URL.DLL", "GoNorvaModuleI32=NONE.DLL"); }, 1},
        {"the data file names no module",
         [&] {
             EditFile(kDataFile, "GoNorvaModuleI32=NQQ7URL.DLL", "");
             EditFile(kDataFile, "GoNorvaModuleI=NQQ7URL.DLL", "");
         },
         1},
        {"the older key names the module",
         [&] { EditFile(kDataFile, "GoNorvaModuleI32=NQQ7URL.DLL", "GoNorvaModuleI32="); }, 0},
    };
    const std::string data = m.m_root.ReadFile(kDataFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.m_root.WriteFile(kDataFile, data);
        ASSERT_TRUE(gonorva::SetAddress(u"https://module.example/x"));
        ASSERT_TRUE(gonorva::SetLength(std::nullopt));
        c.arrange();
        EXPECT_EQ(Url(3).result, c.result);
    }
    // Every text that was handed out came back, also where no address was answered.
    int handedOut = 0;
    int released = 0;
    for (const gonorva::Call& call : gonorva::ReadCalls()) {
        handedOut += call.entry == "GN_GetURLW" && call.pointer != 0;
        released += call.entry == "GN_freeW" && call.known;
    }
    EXPECT_EQ(handedOut, 3);
    EXPECT_EQ(released, handedOut);
}

TEST_F(InkOrderExports, AModuleWithoutItsReleaseAndADataFileWithoutTheModelKey) {
    ASSERT_TRUE(gonorva::SetAddress(u"https://module.example/y"));
    // The module that exports no GN_freeW: its text is a global block, freed by the caller.
    m.m_root.WriteFile(kUrlModule, m.m_root.ReadFile(kUrlModuleWithoutFree));
    // The model name falls back to the driver's own section's "DeviceName".
    EditFile(kDataFile, "ModelNameI=NORVA Quillon Q7", "");
    EditFile(kDataFile, "DeviceName=NORVA Quillon Q7", "DeviceName=Quillon Seven");
    const Answer r = Url(12, u"a=1");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.url, u"https://module.example/y");
    const std::vector<gonorva::Call> calls = gonorva::ReadCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].model, "Quillon Seven");
    EXPECT_EQ(calls[0].additional, "a=1");

    // Neither key: no model name, so the module is not asked.
    EditFile(kDataFile, "DeviceName=Quillon Seven", "");
    EXPECT_EQ(Url(12).result, 1);
    EXPECT_EQ(gonorva::ReadCalls().size(), 1u);
}

TEST_F(InkOrderExports, TheBuyInkAddressCarriesThePrintersInkLevels) {
    SetValue(kOrderKey, u"INK_OrderURL", u"shop.example/ink");
    // The shipped language library has neither the prefix nor the status address format.
    Answer r = Url(2);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.url, u"shop.example/ink");

    UseStatusAddressStrings();
    // The prefix, the address, the header and the levels the simulated printer reports (80 %).
    const std::u16string levels = u"&n=4&a=80&b=80&c=80&d=80&e=NA&f=NA";
    r = Url(2);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.url.rfind(u"https://go.example/?to=shop.example/ink&mdl=&cc=", 0), 0u) << ikw::ToUtf8(r.url);
    EXPECT_NE(r.url.find(levels), std::u16string::npos) << ikw::ToUtf8(r.url);
    EXPECT_EQ(m.Count("initialize-count"), m.Count("release-count"));

    // The marker: the module is asked with the levels, without their "&", before the extra text.
    SetValue(kOrderKey, u"INK_OrderURL", u"GONORVA");
    ASSERT_TRUE(gonorva::SetAddress(u"https://module.example/buy"));
    r = Url(2, u"&z=1");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.url, u"https://module.example/buy");
    const std::vector<gonorva::Call> calls = gonorva::ReadCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].category, 2);
    ASSERT_TRUE(calls[0].additional.has_value());
    EXPECT_EQ(calls[0].additional->rfind("n=4&a=80&b=80&c=80&d=80&e=NA&f=NA", 0), 0u) << *calls[0].additional;
    EXPECT_EQ(calls[0].additional->substr(calls[0].additional->size() - 4), "&z=1");
    // The language library is loaded only for the question.
    EXPECT_EQ(GetModuleHandleW(ikw::FromUtf8(std::string(kInstall) + "ORDSTR.DLL").c_str()), nullptr);

    // A language library that does not load: no address.
    m.m_root.WriteFile(std::string(kInstall) + "ORDSTR.DLL", "not a library");
    EXPECT_EQ(Url(2).result, 1);
}

TEST_F(InkOrderExports, ThePopUpShowsTheDialogOncePerPrinterAndProgram) {
    SetValue(kOrderKey, u"INK_OrderURL", u"https://shop.example/ink");
    // The printer has no per-user key yet: the pop-up makes it and names its mutex after it.
    ASSERT_TRUE(TargetKeyName().empty());
    std::u16string mutexName;
    bool guarded = false;
    bool stray = false;
    int nested = 0;
    const std::string png = ikw::testing::Screenshot::KeptPicture("ink-order-popup.png");
    const int result = PopUp(u"auto10", [&](HWND dialog) {
        mutexName = InkOrderPopupMutexName(TargetKeyName(), u"NQQ7ORD.EXE");
        HANDLE probe = CreateMutexW(nullptr, FALSE, mutexName.c_str());
        guarded = probe != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
        CloseHandle(probe);
        HANDLE empty = CreateMutexW(nullptr, FALSE, u"/P /M NQQ7ORD.EXE");
        stray = GetLastError() == ERROR_ALREADY_EXISTS;
        CloseHandle(empty);
        // A second pop-up for the printer returns at once.
        nested = m_popUp(twtest::kLocal, kDriver, kPort, kModel, u"MENU", u"", u"04030201", u"03050401");
        ikw::testing::Screenshot::Repaint(dialog);
        EXPECT_TRUE(ikw::testing::Screenshot::SaveWindow(dialog, png)) << png;
        EXPECT_EQ(ikw::testing::TextFit::Overflows(dialog), std::vector<std::string>{});
        WindowDriver::Click(GetDlgItem(dialog, CInkOrderDialog::kRemindButton));
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(TargetKeyName().empty());
    EXPECT_TRUE(guarded) << "the dialog's mutex is the one the status window tests";
    EXPECT_FALSE(stray);
    // "auto10" is the 10 % reminder: reminded later, the next one is at 5 %.
    EXPECT_EQ(UserDword(u"InkOrderLevel_1"), 5u);
    // The mutex goes with the dialog.
    HANDLE after = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(after);

    // Another process's pop-up for the printer holds the mutex: nothing opens.
    HANDLE other = CreateMutexW(nullptr, TRUE, mutexName.c_str());
    EXPECT_EQ(PopUp(u"MENU"), 1);
    ReleaseMutex(other);
    CloseHandle(other);
}

// Asked from the menu the dialog shows the printer's own ink levels, whatever remaining ink the
// ordering program passes; a reminder shows the levels it was given.
TEST_F(InkOrderExports, FromTheMenuThePrintersOwnLevelsShow) {
    SetValue(kOrderKey, u"INK_OrderURL", u"https://shop.example/ink");
    const int printerLevels[4] = {60, 15, 30, 100};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(m.m_sim.Find("local")->Control("ink " + std::to_string(i) + " level " +
                                                 std::to_string(printerLevels[i])),
                  "OK");
    }
    const struct {
        const char16_t* mode;
        std::vector<int> levels;
    } cases[] = {
        {u"MENU", {60, 15, 30, 100}}, {u"AUTO20", {10, 10, 10, 10}}, // the record's "0A0A0A0A"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ikw::ToUtf8(c.mode));
        std::vector<int> levels;
        EXPECT_EQ(PopUp(c.mode,
                        [&](HWND dialog) {
                            for (int i = 0; i < 4; ++i) {
                                const InkMeterState* s =
                                    InkMeterStateOf(GetDlgItem(dialog, CInkOrderDialog::kFirstTank + i));
                                levels.push_back(s != nullptr ? s->aLevel[s->iSlot - 1] : -1);
                            }
                            WindowDriver::Click(GetDlgItem(dialog, CInkOrderDialog::kCloseButton));
                        }),
                  1);
        EXPECT_EQ(levels, c.levels);
    }
}

TEST_F(InkOrderExports, ThePopUpOpensNothingWhenAPieceIsMissing) {
    SetValue(kOrderKey, u"INK_OrderURL", u"https://shop.example/ink");
    EXPECT_EQ(PopUp(u"AUTO15"), 1) << "not one of the five modes";
    EXPECT_EQ(PopUp(u"MENU", nullptr, u""), 1) << "no printer";
    EXPECT_EQ(PopUp(u"MENU", nullptr, u"Nobody"), 1) << "not a printer of the calling program";
    ikw::SetExecutablePath(u"C:\\Program Files\\Other\\OTHER.EXE");
    EXPECT_EQ(PopUp(u"MENU"), 1) << "another program";
    ikw::SetExecutablePath(kOrderProgram);
    CRegistryKey(HKEY_LOCAL_MACHINE, kOrderKey, FALSE, KEY_ALL_ACCESS).DeleteValue(u"INK_OrderURL");
    EXPECT_EQ(PopUp(u"MENU"), 1) << "no ordering address";
    // With every piece the dialog opens for "menu" in any case.
    SetValue(kOrderKey, u"INK_OrderURL", u"https://shop.example/ink");
    EXPECT_EQ(
        PopUp(u"Menu",
              [](HWND dialog) { WindowDriver::Click(GetDlgItem(dialog, CInkOrderDialog::kCloseButton)); }),
        1);
}

TEST_F(InkOrderExports, TheOrderingProgramStartsOncePerPrinterOfItsDriver) {
    twtest::ImportReg(SpoolerPrinter("Quillon Three", "NORVA Quillon Q7", "USB003") +
                      SpoolerPrinter("Quillon Quoted", "NORVA Quillon Q7", "USB\\\"4") +
                      SpoolerPrinter("Other Model", "NORVA Other", "USB005") +
                      SpoolerPrinter("Quillon Case", "norva quillon q7", "USB006"));
    // The case of "MENU" counts here: nothing starts.
    EXPECT_EQ(m_sameDrvs(kDriver, kModel, u"menu"), 1);
    EXPECT_EQ(m_sameDrvs(kDriver, kModel, u"MENU"), 1);
    const std::vector<ikw::testing::ProcessRecord> records = ikw::testing::WaitForProcessRecords(m.m_root, 3);
    std::vector<std::u16string> lines;
    for (const auto& record : records) {
        EXPECT_EQ(record.program, kOrderProgram);
        lines.push_back(record.commandLine);
    }
    const std::u16string program = u"\"" + std::u16string(kOrderProgram) + u"\"";
    std::vector<std::u16string> expected = {
        program +
            u" /A /T \"MENU\" /P \"NORVA Quillon Q7\" /O\"USB001\" /D \"NORVA Quillon Q7\" /M \"NQ-Q7\"",
        program +
            u" /A /T \"MENU\" /P \"NORVA Quillon Q7 (Network)\" /O\"IP_127.0.0.1\" /D \"NORVA Quillon Q7\" "
            u"/M \"NQ-Q7\"",
        program + u" /A /T \"MENU\" /P \"Quillon Three\" /O\"USB003\" /D \"NORVA Quillon Q7\" /M \"NQ-Q7\"",
    };
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);

    // With the driver's smart-ordering library in place the programs start for smart ordering.
    m.m_root.CopyFromStage(std::string(kInstall) + "NQQ7SMRT.DLL");
    EXPECT_EQ(m_sameDrvs(kDriver, kModel, u"MENU"), 1);
    const auto all = ikw::testing::WaitForProcessRecords(m.m_root, 6);
    ASSERT_EQ(all.size(), 6u) << "nothing started for \"menu\" or the quoted port";
    int smart = 0;
    for (const auto& record : all) {
        smart += record.commandLine.find(u"\" /ASMRT /T \"MENU\" /P \"") != std::u16string::npos;
    }
    EXPECT_EQ(smart, 3);
}

// A printer or port name that ends in a backslash reaches the started program whole: the
// command line, split by the rules the program's own start-up splits it by, gives back every
// name as it is.
TEST_F(InkOrderExports, NamesEndingInABackslashReachTheStartedProgramWhole) {
    // A printer's key spells its backslashes as commas; the .reg text doubles them.
    twtest::ImportReg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\"
                      "Quillon Slash,]\r\n\"Name\"=\"Quillon Slash\\\\\"\r\n"
                      "\"Printer Driver\"=\"NORVA Quillon Q7\"\r\n\"Port\"=\"USB007\"\r\n"
                      "\"Attributes\"=dword:00000040\r\n\r\n" +
                      SpoolerPrinter("Quillon Share", "NORVA Quillon Q7", "\\\\\\\\srv\\\\q\\\\") +
                      SpoolerPrinter("Quillon Folder", "NORVA Quillon Q7", "C:\\\\Out\\\\\\\\"));
    EXPECT_EQ(m_sameDrvs(kDriver, kModel, u"MENU"), 1);
    const std::vector<ikw::testing::ProcessRecord> records = ikw::testing::WaitForProcessRecords(m.m_root, 5);
    std::vector<std::vector<std::u16string>> got;
    for (const auto& record : records) {
        int count = 0;
        LPWSTR* argv = CommandLineToArgvW(record.commandLine.c_str(), &count);
        ASSERT_NE(argv, nullptr);
        got.emplace_back(argv, argv + count);
        LocalFree(argv);
    }
    auto line = [](const std::u16string& printer, const std::u16string& port) {
        return std::vector<std::u16string>{kOrderProgram, u"/A", u"/T",   u"MENU", u"/P", printer,
                                           u"/O" + port,  u"/D", kDriver, u"/M",   kModel};
    };
    std::vector<std::vector<std::u16string>> expected = {
        line(u"NORVA Quillon Q7", u"USB001"),    line(u"NORVA Quillon Q7 (Network)", u"IP_127.0.0.1"),
        line(u"Quillon Slash\\", u"USB007"),     line(u"Quillon Share", u"\\\\srv\\q\\"),
        line(u"Quillon Folder", u"C:\\Out\\\\"),
    };
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

} // namespace
