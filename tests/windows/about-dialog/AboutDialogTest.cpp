// The About dialog for the sample printer: each version line from its own file or key, the
// printer interface and installer lines by the two-way library's generation and name, the
// notice lines by the library's entry points, and the two ways it ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "../status-panes/PaneTest.h"
#include "TwApiMachine.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "ikw/text.h"
#include "testing/Screenshot.h"
#include "testing/TextFit.h"
#include "win/module.h"
#include "win/window.h"
#include "windows/CAboutDlg.h"

namespace {

// The same name ends kDriverKey, so the two have to change together.
constexpr char16_t kPrinter[] = u"NORVA Quillon Q7";
constexpr char16_t kModel[] = u"NQ-Q7";
// The narrow form goes to the test root's file calls and the wide twin below to LoadLibraryW and
// SetPrinterInformation, so both must name the same file.
constexpr char kResDll[] = "C:\\Program Files\\NORVA\\Quillon Q7\\IKWRES01.DLL";
constexpr char16_t kResDllW[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\IKWRES01.DLL";
constexpr char kProfile[] = "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI";
constexpr char kSetupData[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\NQQ7SETUP.DAT";
constexpr char16_t kDriverKey[] = u"Software\\NORVA\\IKW3\\Driver\\NORVA Quillon Q7";
constexpr char16_t kInfoKey[] = u"Software\\NORVA\\TWAPIInfo";
constexpr char kSelfModule[] = "C:\\IkwTest\\About\\self.dll";

// The controls from 289 (product) to 297 (installer label).
constexpr int kFirst = CAboutDlg::kProductId;
// Both ends count: 297 - 289 + 1 = 9. A control's slot in the arrays is its id less 289, so 293 is
// slot 4.
constexpr int kControls = 9;

// A copy of what the dialog showed, which can still be checked once its window is gone.
struct Seen {
    std::u16string text[kControls];
    bool visible[kControls] = {};
    // Pixels of each control's area that are not the dialog's face, when a picture was taken.
    int ink[kControls] = {};
    // The id must lie in 289 to 297, as it is turned into an index without a check: Text(292)
    // reads text[3].
    const std::u16string& Text(int id) const { return text[id - kFirst]; }
    bool Visible(int id) const { return visible[id - kFirst]; }
};

// The dialog as a person sees it once it is up: every line read, optionally a picture taken,
// then closed by OK or by the close box.
class SeenAbout : public CAboutDlg {
public:
    // An empty png means that no picture is taken; the checks of text fit and pixels are then
    // skipped and ink stays 0.
    explicit SeenAbout(bool closeBox = false, std::string png = {})
        : m_closeBox(closeBox), m_png(std::move(png)) {}

    // The base class handles the message first, so that on WM_INITDIALOG the lines are already
    // filled, shown or hidden when they are read. Its result is passed on unchanged, so the dialog
    // under test behaves as it would without the probe.
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        const INT_PTR result = CAboutDlg::DialogProc(hwnd, msg, wParam, lParam);
        if (msg == WM_INITDIALOG) {
            for (int i = 0; i < kControls; ++i) {
                const HWND control = GetDlgItem(hwnd, kFirst + i);
                seen.text[i] = ikw::testing::WindowDriver::Text(control);
                seen.visible[i] = IsWindowVisible(control) != FALSE;
            }
            if (!m_png.empty()) {
                ikw::testing::Screenshot::Repaint(hwnd);
                EXPECT_TRUE(ikw::testing::Screenshot::SaveWindow(hwnd, m_png));
                EXPECT_EQ(ikw::testing::TextFit::Overflows(hwnd), std::vector<std::string>{});
                panetest::Picture picture;
                // The pixels are counted in the saved file read back, not in the live window, so
                // the count and the picture on disk agree.
                EXPECT_TRUE(ikw::gditest::ReadPng(m_png, picture.width, picture.height, picture.pixels));
                const COLORREF face = GetSysColor(COLOR_BTNFACE);
                for (int i = 0; i < kControls; ++i) {
                    RECT rc{};
                    GetWindowRect(GetDlgItem(hwnd, kFirst + i), &rc);
                    // GetWindowRect gives screen coordinates, while the picture is searched
                    // relative to the dialog. The RECT is passed as its two corner points, hence
                    // the count of 2.
                    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&rc), 2);
                    // The whole area less the pixels in the face colour: a control of 100 by 12
                    // with 1150 face pixels gives 50, and one with nothing drawn gives 0.
                    seen.ink[i] = (rc.right - rc.left) * (rc.bottom - rc.top) - picture.Count(hwnd, rc, face);
                }
            }
            // Closing comes last because every read above needs the live window. The branch taken
            // decides the result of DoModal: 2 for the close box, 1 for OK.
            if (m_closeBox) {
                ikw::testing::WindowDriver::ClickCloseBox(hwnd);
            } else {
                ikw::testing::WindowDriver::Click(GetDlgItem(hwnd, IDOK));
            }
        }
        return result;
    }

    Seen seen;

private:
    bool m_closeBox;
    std::string m_png;
};

// The set-up is in Start and not in SetUp, because a test may pass its own machine options. Each
// test calls Start first and wraps it in ASSERT_NO_FATAL_FAILURE, since a failed ASSERT inside a
// helper leaves only the helper and the test would run on.
class AboutDialog : public ::testing::Test {
protected:
    void Start(const twtest::MachineOptions& options = {}) {
        // The machine comes first: it owns the root into which all files below are copied, and the
        // libraries can be loaded only once their files are there.
        m_machine = std::make_unique<twtest::TwApiMachine>(options);
        ikw::testing::TestRoot& root = m_machine->m_root;
        root.CopyFromStage(kResDll);
        root.CopyFromStage(std::string(twtest::kDrivers) + "DRVHLP01.DLL");
        // The common module program, the installer and this library, each of its own version.
        Place("C:\\IkwTest\\About\\env.dll", "C:\\Program Files\\NORVA\\Quillon Q7\\IKWRUN01.EXE");
        Place("C:\\IkwTest\\About\\rcv.dll", "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\NQQ7RCV.EXE");
        root.CopyFromStage(kSelfModule);
        // A negative result counts as failure; 0 and above is success.
        ASSERT_GE(g_MonitorContext.m_BaseInfo.SetPrinterInformation(kPrinter, twtest::kLocal, u"USB001",
                                                                    kModel, nullptr, kResDllW),
                  0);
        m_res = LoadLibraryW(kResDllW);
        ASSERT_NE(m_res, nullptr);
        g_MonitorContext.SetResourceInstance(m_res);
        m_self = LoadLibraryW(u"C:\\IkwTest\\About\\self.dll");
        ASSERT_NE(m_self, nullptr);
        // This makes self.dll the library whose version the dialog shows as its own (3.10.0),
        // instead of the test program.
        g_MonitorContext.m_hInstance = m_self;
    }
    void TearDown() override {
        // The context is global and outlives the test, so its handles are cleared before the
        // modules are freed; otherwise the next test could find a handle to an unloaded library.
        g_MonitorContext.m_hInstance = nullptr;
        g_MonitorContext.SetResourceInstance(nullptr);
        // The loop goes over pointers to the members so that the reset to null reaches them. A
        // handle is still null here if Start stopped early, and is then skipped.
        for (HMODULE* module : {&m_res, &m_self}) {
            if (*module != nullptr) {
                FreeLibrary(*module);
                *module = nullptr;
            }
        }
    }
    // The staged file is first copied to its own path under the root, then its bytes are written
    // under the product's file name. So IKWRUN01.EXE carries the version of env.dll, and
    // NQQ7RCV.EXE that of rcv.dll.
    void Place(const std::string& staged, const std::string& to) const {
        m_machine->m_root.CopyFromStage(staged);
        m_machine->m_root.WriteFile(to, m_machine->m_root.ReadFile(staged));
    }
    // The driver's declared generation of the two-way library; a negative one declares none.
    void SetGeneration(int generation) const {
        // The search expects the sample's line with generation 1. After a call with 4 the line
        // reads 4 and a second call would fail to find it, so the file has to be restored between
        // calls.
        std::string data = m_machine->m_root.ReadFile(kSetupData);
        const std::string line = "REGENTER = DRVKEY, \"TWAPI_VERSION\", 1, ALL";
        const auto at = data.find(line);
        ASSERT_NE(at, std::string::npos);
        data.replace(at, line.size(),
                     generation < 0
                         ? std::string()
                         : "REGENTER = DRVKEY, \"TWAPI_VERSION\", " + std::to_string(generation) + ", ALL");
        m_machine->m_root.WriteFile(kSetupData, data);
    }
    // TRUE creates a key that does not exist, which the generation test relies on after deleting
    // the information key. An empty map therefore still creates the key, without writing a value.
    static void SetStrings(LPCWSTR key, const std::map<std::u16string, std::u16string>& values) {
        CRegistryKey k(HKEY_LOCAL_MACHINE, key, TRUE);
        ASSERT_TRUE(k.IsOpen());
        for (const auto& [name, value] : values) {
            ASSERT_TRUE(k.SetString(name.c_str(), value.c_str()));
        }
    }
    // Each run uses a new dialog object, so nothing seen in an earlier run is carried over. The
    // snapshot is returned by value because the dialog ends with this function.
    static Seen Run(bool closeBox = false, int* result = nullptr) {
        SeenAbout about(closeBox);
        const int code = about.DoModal();
        if (result != nullptr) {
            *result = code;
        }
        return about.seen;
    }

    // Created by Start and destroyed with the fixture, which is after TearDown, so the libraries
    // are freed while their root still exists.
    std::unique_ptr<twtest::TwApiMachine> m_machine;
    HMODULE m_res{nullptr};
    HMODULE m_self{nullptr};
};

// The five sources carry five different versions (3.00, 2.40.1, 3.10.0, 1.20 and 1.05), so a line
// that read its neighbour's source would fail.
TEST_F(AboutDialog, ShowsEachVersionFromItsOwnSource) {
    ASSERT_NO_FATAL_FAILURE(Start());
    SetStrings(kInfoKey, {{u"TWAPIVersion", u"1.20"}});
    const std::string png = m_machine->m_root.Path() + "/about.png";
    SeenAbout about(false, png);
    EXPECT_EQ(about.DoModal(), 1);
    const Seen& seen = about.seen;
    EXPECT_EQ(seen.Text(289), u"Ver. 3.00") << "the profile's NVWVER";
    EXPECT_EQ(seen.Text(290), u"Ver. 2.40.1") << "the file named by IKWENV";
    EXPECT_EQ(seen.Text(291), u"Ver. 3.10.0") << "this library's own file";
    EXPECT_EQ(seen.Text(292), u"Ver. 1.20") << "the first generation has no value of its own";
    EXPECT_EQ(seen.Text(293), u"Ver. 1.05") << "the file named by IKWRCV";
    for (int id = kFirst; id < kFirst + kControls; ++id) {
        EXPECT_TRUE(seen.Visible(id)) << id;
    }
    EXPECT_EQ(seen.Text(296), u"Интерфейс принтера");

    // Drawn: text on the dialog's face where a value or a notice line shows.
    EXPECT_GT(seen.ink[CAboutDlg::kTwApiId - kFirst], 0);
    EXPECT_GT(seen.ink[CAboutDlg::kNotice1Id - kFirst], 0);
}

TEST_F(AboutDialog, EndsWithOneByOkAndTwoByTheCloseBox) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // Starts at 0, which neither way of closing returns, so a result that was not stored would be
    // noticed.
    int code = 0;
    Run(false, &code);
    EXPECT_EQ(code, 1);
    Run(true, &code);
    EXPECT_EQ(code, 2);
}

TEST_F(AboutDialog, AProductWithoutAVersionLeavesItsLineEmpty) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string profile = m_machine->m_root.ReadFile(kProfile);
    // The cast gives nullptr the type const char*, as all elements of a braced list in a range-for
    // must have one type. Null stands for a profile without the key, which differs from a key with
    // an empty value.
    for (const char* value : {static_cast<const char*>("N/A"), "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(value != nullptr ? value : "no key");
        // Each round edits a fresh copy of the original text, so the search for 3.00 succeeds
        // again after the previous round replaced it.
        std::string edited = profile;
        const auto at = edited.find("NVWVER=3.00");
        ASSERT_NE(at, std::string::npos);
        // 11 is the length of "NVWVER=3.00", 7 for the key with its equals sign and 4 for the
        // value. For null the whole entry goes and a blank line stays.
        edited.replace(at, 11, value != nullptr ? std::string("NVWVER=") + value : std::string());
        m_machine->m_root.WriteFile(kProfile, edited);
        EXPECT_EQ(Run().Text(289), u"");
    }
}

TEST_F(AboutDialog, ThePrinterInterfaceLineFollowsTheLibrarysGeneration) {
    struct Case {
        const char* name;
        int generation;                                  // declared by the setup data; negative: none
        std::map<std::u16string, std::u16string> driver; // strings of the driver key
        // The mark for none cannot be 0, because 0 is a value under test: the library that is not
        // shared.
        DWORD agent;                                     // SAgentType, 0xFFFF: none
        std::map<std::u16string, std::u16string> info;   // the two-way library's key; empty: none
        // An empty string is a different case from nullptr: the line and its label are shown, but
        // without text.
        const char16_t* line;                            // 292; nullptr: hidden with its label
        bool installer;                                  // 293 and 297 shown
        bool notices;
    };
    // With generation 4 the same two versions give different lines. With SAgentType 1 and
    // ADDNETWORK_NAME set, 4.01 and 1.20 become "Ver. 4.01 / 1.20"; with SAgentType 0 only "Ver.
    // 4.01" is left; with 1 and no network name the line is hidden. The notices are hidden in just
    // the rows that set TWAPI32.
    const Case cases[] = {
        {"first generation", 1, {}, 0xFFFF, {{u"TWAPIVersion", u"1.20"}}, u"Ver. 1.20", true, true},
        {"general version under its other name",
         1,
         {},
         0xFFFF,
         {{u"Version", u"1.30"}},
         u"Ver. 1.30",
         true,
         true},
        {"no information key", 1, {}, 0xFFFF, {}, nullptr, true, true},
        {"third generation by name",
         -1,
         {{u"TWAPI32", u"twapi3.dll"}},
         0xFFFF,
         {{u"TWAPIVersion", u"1"}},
         nullptr,
         false,
         false},
        {"third generation declared", 3, {}, 0xFFFF, {{u"TWAPIVersion", u"1"}}, nullptr, true, true},
        {"fourth, shared, adding network printers",
         4,
         {{u"ADDNETWORK_NAME", u"NORVA Net"}},
         1,
         {{u"TWAPI4Version", u"4.01"}, {u"TWAPIVersion", u"1.20"}},
         u"Ver. 4.01 / 1.20",
         true,
         true},
        {"fourth, shared, no network printers", 4, {}, 1, {{u"TWAPI4Version", u"4.01"}}, nullptr, true, true},
        {"fourth, not shared",
         4,
         {},
         0,
         {{u"TWAPI4Version", u"4.01"}, {u"TWAPIVersion", u"1.20"}},
         u"Ver. 4.01",
         true,
         true},
        {"fourth by name",
         -1,
         {{u"TWAPI32", u"TWAPI4.DLL"}},
         0xFFFF,
         {{u"TWAPI4Version", u"4.02"}},
         u"Ver. 4.02",
         true,
         false},
        // Shown even without a version: the line stays, empty.
        {"second generation without its value", 2, {}, 0xFFFF, {{u"TWAPIVersion", u"1.20"}}, u"", true, true},
        {"second generation",
         2,
         {},
         0xFFFF,
         {{u"TWAPI2Version", u"2.50"}, {u"TWAPIVersion", u"1.20"}},
         u"Ver. 2.50",
         true,
         true},
        // No generation declared: the library's name decides, as for the fourth.
        {"second generation by name",
         -1,
         {{u"TWAPI32", u"twapi2.dll"}},
         0xFFFF,
         {{u"TWAPI2Version", u"2.60"}, {u"TWAPIVersion", u"1.20"}},
         u"Ver. 2.60",
         true,
         false},
    };
    ASSERT_NO_FATAL_FAILURE(Start());
    // Taken before the first edit, as all rows share one machine and each starts again from this
    // text.
    const std::string setupData = m_machine->m_root.ReadFile(kSetupData);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on the sample's own values.
        m_machine->m_root.WriteFile(kSetupData, setupData);
        // The whole key goes, not single values, so that no version of an earlier row remains and
        // the row without an information key really has none.
        CRegistryKey(HKEY_LOCAL_MACHINE, u"Software\\NORVA", FALSE, KEY_ALL_ACCESS)
            .DeleteSubKeyTree(u"TWAPIInfo");
        CRegistryKey driver(HKEY_LOCAL_MACHINE, kDriverKey, FALSE, KEY_ALL_ACCESS);
        // These are the driver values a row can set. The result of the deletion is not checked,
        // since a name may be absent.
        for (LPCWSTR name : {u"TWAPI32", u"ADDNETWORK_NAME", u"SAgentType"}) {
            driver.DeleteValue(name);
        }
        SetGeneration(c.generation);
        if (!c.driver.empty() || c.agent != 0xFFFF) {
            SetStrings(kDriverKey, c.driver);
        }
        if (c.agent != 0xFFFF) {
            ASSERT_TRUE(CRegistryKey(HKEY_LOCAL_MACHINE, kDriverKey, TRUE).SetDword(u"SAgentType", c.agent));
        }
        // SetStrings would create the key even for an empty map, so the call is left out where the
        // row wants no key.
        if (!c.info.empty()) {
            SetStrings(kInfoKey, c.info);
        }
        const Seen seen = Run();
        EXPECT_EQ(seen.Visible(CAboutDlg::kTwApiId), c.line != nullptr);
        EXPECT_EQ(seen.Visible(CAboutDlg::kTwApiLabelId), c.line != nullptr);
        // A null line only says that the control is hidden; it must not reach the comparison,
        // which reads it as a string.
        if (c.line != nullptr) {
            EXPECT_EQ(seen.Text(CAboutDlg::kTwApiId), c.line);
        }
        EXPECT_EQ(seen.Visible(CAboutDlg::kReceiverId), c.installer);
        EXPECT_EQ(seen.Visible(CAboutDlg::kReceiverLabelId), c.installer);
        EXPECT_EQ(seen.Visible(CAboutDlg::kNotice1Id), c.notices);
        EXPECT_EQ(seen.Visible(CAboutDlg::kNotice2Id), c.notices);
    }
}

// The notices need both the plain library name and a library that lacks the call, and each
// condition is broken here in turn. A library that cannot be loaded counts as having the call, so
// in doubt the notices stay hidden.
TEST_F(AboutDialog, TheNoticeLinesNeedTheFirstLibraryWithoutItsEnvironmentCall) {
    // A library of that name with the call, and one that does not load.
    ASSERT_NO_FATAL_FAILURE(Start({.systemLibrary = "C:\\Windows\\System32\\TWAPI4.DLL"}));
    EXPECT_FALSE(Run().Visible(CAboutDlg::kNotice1Id));
    EXPECT_TRUE(HasTwGetEnvInfo(u"C:\\Windows\\System32\\TWAPI.DLL"));
    EXPECT_TRUE(HasTwGetEnvInfo(u"C:\\Nowhere\\TWAPI.DLL"));
    EXPECT_FALSE(CAboutDlg::ShowNoticeLines(u"C:\\Nowhere\\TWAPI.DLL")) << "not the library's plain name";
}

TEST_F(AboutDialog, AFileWithoutAVersionGivesNoText) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // Filled beforehand to show that a failed call empties the string and does not leave the
    // caller's old text in it.
    std::u16string version = u"left over";
    EXPECT_FALSE(GetFileVersionString(u"C:\\Windows\\System32\\TWAPI.DLL", version));
    EXPECT_EQ(version, u"");
    EXPECT_FALSE(GetFileVersionString(u"C:\\Nowhere\\X.DLL", version));
    EXPECT_TRUE(GetFileVersionString(u"C:\\IkwTest\\About\\self.dll", version));
    EXPECT_EQ(version, u"3.10.0");
    // The monitoring library carries its own.
    m_machine->m_root.CopyFromStage(std::string(twtest::kDrivers) + "IKWMON01.DLL");
    EXPECT_TRUE(
        GetFileVersionString(u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWMON01.DLL", version));
    // Only two parts here against three in self.dll, so the number of parts depends on the file.
    EXPECT_EQ(version, u"3.00");
    // The installer's file without a version: the line shows with its label, empty.
    m_machine->m_root.WriteFile("C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\NQQ7RCV.EXE", "plain");
    // The text expected below is wholly empty: without a version the "Ver. " in front is left out
    // too.
    const Seen seen = Run();
    EXPECT_TRUE(seen.Visible(CAboutDlg::kReceiverId));
    EXPECT_EQ(seen.Text(CAboutDlg::kReceiverId), u"");
}

} // namespace
