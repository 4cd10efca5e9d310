// The window and printer exports on the sample machine: the entry icon question answered by a
// user on another thread, the printer's document properties with the device modes the spooler
// keeps, the queue window, the release of a printer's registry use and the serialised icon
// installation; and the five exports found in the library by name and ordinal.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/CEntryIconDlg.h"
#include "api/IkwMon01.h"
#include "api/WindowExports.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/StartupEntry.h"
#include "ikw/machine.h"
#include "ikw/modules.h"
#include "ikw/spooler.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "testing/WindowDriver.h"
#include "win/error.h"
#include "win/module.h"
#include "win/shell.h"
#include "win/synch.h"
#include "win/time.h"

#include "../StagedSample.h"

namespace {

using ikw::testing::WindowDriver;

using namespace stagedsample;
constexpr char16_t kDepExe[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7ORD.EXE";
constexpr char16_t kQuestionTitle[] = u"NORVA Inkwatch 3";

// A user who answers a dialog (by default the entry icon question) when it shows, on a thread
// of its own while the export runs the dialog on the test's thread.
class User {
public:
    explicit User(std::function<void(HWND)> answer, std::u16string title = kQuestionTitle)
        : m_thread([this, answer = std::move(answer), title = std::move(title)] {
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
              while (!m_stop && std::chrono::steady_clock::now() < deadline) {
                  HWND question = WindowDriver::FindByTitle(title);
                  if (question != nullptr && IsWindowVisible(question)) {
                      // Answered once the dialog takes input; an answer given while it was still
                      // being built is given again.
                      m_seen = true;
                      WindowDriver::WaitThreadIdle(ikw::windowtest::WindowThread(question));
                      answer(question);
                      for (int i = 0; i < 40 && IsWindow(question); ++i) {
                          std::this_thread::sleep_for(std::chrono::milliseconds(5));
                      }
                      if (!IsWindow(question)) {
                          return;
                      }
                      continue;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~User() { Stop(); }
    User(const User&) = delete;
    User& operator=(const User&) = delete;
    // Whether the question was shown.
    bool Stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_seen;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_seen{false};
    std::thread m_thread;
};

void Answer(HWND question, int button) {
    WindowDriver::Click(GetDlgItem(question, button));
}

class WindowExports : public stagedsample::StagedDriverTest {
protected:
    WindowExports()
        : StagedDriverTest({kInstall + "IKWRES01.DLL", kInstall + "IKWMON01.DLL", kInstall + "NQQ7BMP.DLL",
                            "C:\\Windows\\System32\\ikwrec.exe"}) {}
    void SetUp() override {
        StagedDriverTest::SetUp();
        if (SetUpStopped()) {
            return;
        }
        // The tray program is the recording program here, which notes its start and ends.
        std::filesystem::copy_file(root.Host("C:\\Windows\\System32\\ikwrec.exe"),
                                   root.Host(kInstall + "IKWTRAY1.EXE"));
        m_hSavedResources = g_MonitorContext.GetResourceInstance();
    }
    void TearDown() override {
        ikw::SetExecutablePath(u"");
        ikw::SetSetting("IKW_OS", "");
        ikw::SetSetting("IKW_ADMIN", "");
        ikw::spooler::ClearFailures();
        ikw::spooler::ScriptDocumentProperties({});
        ikw::spooler::TakeDocumentPropertiesCalls();
    }

    static std::u16string RunValue(LPCWSTR name) {
        return CRegistryKey(HKEY_CURRENT_USER, kRunKey, FALSE).QueryString(name, u"<missing>");
    }
    static std::u16string TargetKey() { return g_MonitorContext.m_BaseInfo.m_strCurrentUserKey; }
    static DWORD TrayIconEnable() {
        return CRegistryKey(HKEY_CURRENT_USER, TargetKey().c_str(), FALSE)
            .QueryDword(u"TrayIconEnable", 0xEEEE);
    }
    static int EntryIcon() { return PrEntryIconDlg(kPrinter, kPrinter, kPort, kModel); }
    // The device mode the spooler keeps for the printer at level 8 (global) or 9 (this user's);
    // its driver-private size, or -1 when there is none.
    static int StoredExtra(DWORD level) {
        const auto dm = StoredDevMode(level);
        return dm ? dm->dmDriverExtra : -1;
    }
    static std::optional<DEVMODEW> StoredDevMode(DWORD level) {
        HANDLE h = nullptr;
        if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr)) {
            return std::nullopt;
        }
        std::vector<BYTE> info(4096);
        DWORD needed = 0;
        const BOOL got = GetPrinterW(h, level, info.data(), static_cast<DWORD>(info.size()), &needed);
        ClosePrinter(h);
        const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_8W*>(info.data())->pDevMode;
        return got && dm != nullptr ? std::optional<DEVMODEW>(*dm) : std::nullopt;
    }

    // Forgets the device modes the spooler keeps for the printer.
    static void ClearDevModes() {
        ikw::SetSetting("IKW_ADMIN", "1");
        HANDLE h = nullptr;
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, &all));
        PRINTER_INFO_8W none{nullptr};
        // Either may have been missing already.
        SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&none), 0);
        SetPrinterW(h, 9, reinterpret_cast<LPBYTE>(&none), 0);
        ClosePrinter(h);
    }
    // The modes of the DocumentPropertiesW calls since the last look, all for the printer.
    static std::vector<DWORD> CallModes() {
        std::vector<DWORD> modes;
        for (const auto& call : ikw::spooler::TakeDocumentPropertiesCalls()) {
            EXPECT_EQ(call.printer, kPrinter);
            modes.push_back(call.mode);
        }
        return modes;
    }
    // The command lines the tray program was started with, once `count` starts are noted.
    std::vector<std::u16string> WaitForTrayStarts(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::vector<std::u16string> lines;
            std::istringstream in(root.ReadFile("C:\\ikw-recorder.log"));
            for (std::string line; std::getline(in, line);) {
                const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
                if (!j.is_discarded()) {
                    lines.push_back(ikw::FromUtf8(j.value("commandLine", "")));
                }
            }
            if (lines.size() >= count || std::chrono::steady_clock::now() >= deadline) {
                return lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // An option file's text (UTF-16, its byte order as written).
    std::u16string OptionText(const std::u16string& bareName) const {
        const std::string bytes = root.ReadFile("C:\\Windows\\Temp\\" + ikw::ToUtf8(bareName));
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        return text;
    }

    HINSTANCE m_hSavedResources{nullptr};
};

TEST_F(WindowExports, EntryIconYesWritesTheStartupEntryAndStartsTheTrayProgram) {
    User user([](HWND q) { Answer(q, IDOK); });
    EXPECT_EQ(EntryIcon(), 0);
    EXPECT_TRUE(user.Stop());
    const std::u16string value = RunValue(kPrinter);
    EXPECT_EQ(value.rfind(u"\"" + ikw::FromUtf8(kInstall) + u"IKWTRAY1.EXE\" /FU \"", 0), 0u)
        << ikw::ToUtf8(value);
    EXPECT_EQ(TrayIconEnable(), 1u) << "the profile's default stays";
    const auto starts = WaitForTrayStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    const std::u16string prefix = u"\"" + ikw::FromUtf8(kInstall) + u"IKWTRAY1.EXE\" /FU \"";
    ASSERT_EQ(starts[0].rfind(prefix, 0), 0u) << ikw::ToUtf8(starts[0]);
    const std::u16string option = starts[0].substr(prefix.size(), starts[0].size() - prefix.size() - 1);
    EXPECT_EQ(OptionText(option), u"/P \"NORVA Quillon Q7\"\n/O \"USB001\"\n/M \"NQ-Q7\"\n");
    // The libraries are gone and the context has its own modules back.
    EXPECT_FALSE(ikw::IsModuleLoaded(u"IKWRES01.DLL"));
    EXPECT_FALSE(ikw::IsModuleLoaded(u"NQQ7BMP.DLL"));
    EXPECT_EQ(g_MonitorContext.GetResourceInstance(), m_hSavedResources);
    EXPECT_EQ(g_MonitorContext.m_hImageResInstance, nullptr);
}

TEST_F(WindowExports, EntryIconNoOrTheCloseBoxSwitchesTheIconOffWithoutAnEntry) {
    for (const bool closeBox : {false, true}) {
        User user([closeBox](HWND q) {
            if (closeBox) {
                WindowDriver::ClickCloseBox(q);
            } else {
                Answer(q, IDCANCEL);
            }
        });
        EXPECT_EQ(EntryIcon(), 0);
        EXPECT_TRUE(user.Stop());
        EXPECT_EQ(TrayIconEnable(), 0u);
        EXPECT_EQ(RunValue(kPrinter), u"<missing>");
        CRegistryKey(HKEY_CURRENT_USER, TargetKey().c_str(), FALSE, KEY_ALL_ACCESS)
            .SetDword(u"TrayIconEnable", 1);
    }
    EXPECT_TRUE(root.ReadFile("C:\\ikw-recorder.log").empty());
}

TEST_F(WindowExports, EntryIconIsAskedOncePerPrinterAndRefusesWhatItCannotShow) {
    HANDLE held = nullptr;
    ASSERT_TRUE(CEntryIconDlg::CreateMutex(kPrinter, &held));
    {
        User user([](HWND q) { Answer(q, IDCANCEL); });
        EXPECT_EQ(EntryIcon(), -1);
        EXPECT_FALSE(user.Stop()) << "no second question";
    }
    CEntryIconDlg::ReleaseMutex(held);
    EXPECT_EQ(TrayIconEnable(), 1u);

    // Unknown names, and a model whose language library is missing.
    EXPECT_EQ(PrEntryIconDlg(kPrinter, u"No Such Driver", kPort, kModel), -1);
    EXPECT_EQ(PrEntryIconDlg(nullptr, nullptr, nullptr, nullptr), -1);
    std::filesystem::remove(root.Host(kInstall + "IKWRES01.DLL"));
    EXPECT_EQ(EntryIcon(), -1);
    EXPECT_EQ(g_MonitorContext.GetResourceInstance(), m_hSavedResources);

    // Without its image library the question is still asked.
    root.CopyFromStage(kInstall + "IKWRES01.DLL");
    std::filesystem::remove(root.Host(kInstall + "NQQ7BMP.DLL"));
    User user([](HWND q) { Answer(q, IDCANCEL); });
    EXPECT_EQ(EntryIcon(), 0);
    EXPECT_TRUE(user.Stop());
    EXPECT_EQ(TrayIconEnable(), 0u);
}

TEST_F(WindowExports, DocumentPropertiesStoreTheDefaultsWhereTheUserMay) {
    ikw::SetExecutablePath(kDepExe);
    constexpr DWORD kPrompt = DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER;
    const struct {
        const char* os;
        const char* admin;
        LONG answer;
        int global; // the stored device modes' private sizes afterwards, -1 none
        int user;
        std::vector<DWORD> modes; // the DocumentPropertiesW calls
    } cases[] = {
        // The printer has no device mode of its own: the driver's comes first.
        {"xp", "1", IDOK, 16, -1, {0, DM_OUT_BUFFER, 0, kPrompt}},
        {"xp", "0", IDOK, -1, 16, {0, DM_OUT_BUFFER, 0, kPrompt}}, // may not administer it
        {"xp", "1", IDCANCEL, -1, -1, {0, DM_OUT_BUFFER, 0, kPrompt}},
        {"98", "1", IDOK, -1, 16, {0, DM_IN_PROMPT | DM_OUT_DEFAULT}},
        {"nt4", "1", IDOK, -1, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.os) + " admin " + c.admin + " answer " + std::to_string(c.answer));
        ClearDevModes();
        ikw::SetSetting("IKW_OS", c.os);
        ikw::SetSetting("IKW_ADMIN", c.admin);
        ikw::spooler::ScriptDocumentProperties({c.answer, 16});
        EXPECT_EQ(PrDocumentProperties(kPrinter), 1);
        EXPECT_EQ(StoredExtra(8), c.global);
        EXPECT_EQ(StoredExtra(9), c.user);
        EXPECT_EQ(CallModes(), c.modes);
    }
}

TEST_F(WindowExports, DocumentPropertiesTakeTheDriversWholeDeviceMode) {
    ikw::SetExecutablePath(kDepExe);
    // The stored device mode is older and smaller than the one the driver writes now.
    ikw::spooler::ScriptDocumentProperties({IDOK, 0});
    ASSERT_EQ(PrDocumentProperties(kPrinter), 1);
    ASSERT_EQ(StoredExtra(8), 0);
    ikw::spooler::ScriptDocumentProperties({IDOK, 600});
    ASSERT_EQ(PrDocumentProperties(kPrinter), 1);
    EXPECT_EQ(StoredExtra(8), 600);
    EXPECT_EQ(CallModes(),
              (std::vector<DWORD>{0, DM_OUT_BUFFER, 0, DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER, 0,
                                  DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER}));
}

TEST_F(WindowExports, DocumentPropertiesShowTheDriversDialogAndStoreWhatThePersonConfirms) {
    root.CopyFromStage(kDrivers + "NQQ7UI.DLL");
    ikw::SetExecutablePath(kDepExe);
    ikw::SetSetting("IKW_ADMIN", "1");
    const std::u16string title = std::u16string(kPrinter) + u" Document Properties";
    struct Seen {
        bool looked{false};
        UINT landscape{0};
        UINT copies{0};
    };
    // The person looks at the dialog, picks landscape and 3 copies (or, for 0, leaves them) and
    // answers with the button.
    const auto person = [&](Seen& seen, UINT copies, int button) {
        return [&seen, copies, button](HWND dialog) {
            // What it showed at first (an answer may be given again while the dialog is built).
            if (!seen.looked) {
                seen.looked = true;
                seen.landscape = IsDlgButtonChecked(dialog, 1002);
                seen.copies = GetDlgItemInt(dialog, 1003, nullptr, FALSE);
            }
            if (copies != 0) {
                WindowDriver::Click(GetDlgItem(dialog, 1002));
                SetDlgItemInt(dialog, 1003, copies, FALSE);
            }
            WindowDriver::Click(GetDlgItem(dialog, button));
        };
    };

    // Each round: what the person does, what the dialog showed first, and what is stored after.
    // Shown again with what was stored; a change cancelled stores nothing, and a count the
    // driver cannot print keeps the one before.
    const struct {
        UINT copies;
        int button;
        UINT shownLandscape;
        UINT shownCopies;
    } rounds[] = {
        {3, IDOK, BST_UNCHECKED, 1},
        {7, IDCANCEL, BST_CHECKED, 3},
        {5000, IDOK, BST_CHECKED, 3},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.copies);
        Seen seen;
        {
            User user(person(seen, round.copies, round.button), title);
            EXPECT_EQ(PrDocumentProperties(kPrinter), 1);
            ASSERT_TRUE(user.Stop());
        }
        EXPECT_EQ(seen.landscape, round.shownLandscape);
        EXPECT_EQ(seen.copies, round.shownCopies);
        const auto stored = StoredDevMode(8);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->dmOrientation, DMORIENT_LANDSCAPE);
        EXPECT_EQ(stored->dmCopies, 3);
    }
}

TEST_F(WindowExports, DocumentPropertiesOnlyForThisProgramsPrintersOneAtATime) {
    // Loaded by another program than the driver's: the call runs and shows nothing.
    ikw::SetExecutablePath(u"C:\\Other\\APP.EXE");
    EXPECT_EQ(PrDocumentProperties(kPrinter), 1);
    EXPECT_EQ(PrDocumentProperties(u""), 1);
    EXPECT_EQ(PrDocumentProperties(nullptr), 1);
    EXPECT_TRUE(CallModes().empty());

    // Another call for the printer is running (here: holds its mutex); a connection's name is
    // made a valid object name.
    ikw::SetExecutablePath(kDepExe);
    const struct {
        const char16_t* printer;
        const char16_t* mutex;
    } running[] = {
        {kPrinter, u"IKW3 CallDocumentProperties /DP_NORVA Quillon Q7"},
        {u"\\\\SERVER\\NORVA Quillon Q7", u"IKW3 CallDocumentProperties /DP_//SERVER/NORVA Quillon Q7"},
    };
    for (const auto& r : running) {
        HANDLE other = CreateMutexW(nullptr, FALSE, r.mutex);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(PrDocumentProperties(r.printer), 0);
        CloseHandle(other);
    }
    EXPECT_TRUE(CallModes().empty());
    EXPECT_EQ(PrDocumentProperties(kPrinter), 1);
    EXPECT_FALSE(CallModes().empty());
    HANDLE left = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, running[0].mutex);
    EXPECT_EQ(left, nullptr) << "the mutex lives only while the dialog runs";
}

TEST_F(WindowExports, TheQueueWindowOpensForANamedPrinterOnly) {
    const HWND owner = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(PrDisplaySpoolJob(u"", owner), -1);
    EXPECT_EQ(PrDisplaySpoolJob(nullptr, owner), -1);
    EXPECT_TRUE(root.ReadFile("C:\\ikw-shell.log").empty());
    EXPECT_EQ(PrDisplaySpoolJob(kPrinter, owner), 0);
    std::istringstream calls(root.ReadFile("C:\\ikw-shell.log"));
    std::string line;
    ASSERT_TRUE(std::getline(calls, line));
    const nlohmann::json call = nlohmann::json::parse(line);
    EXPECT_EQ(call["printer"], "NORVA Quillon Q7");
    EXPECT_EQ(call["action"], PRINTACTION_OPEN);
}

TEST_F(WindowExports, ReleaseRegistryAnswersWhetherThePrinterInformationCouldBeSet) {
    EXPECT_EQ(PrReleaseRegistry(kPrinter, kPrinter, kPort, kModel), 0);
    EXPECT_EQ(PrReleaseRegistry(kPrinter, u"", kPort, kModel), 1);
    EXPECT_EQ(PrReleaseRegistry(nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(WindowExports, IconInstallationWaitsForTheOneBeforeIt) {
    ikw::SetExecutablePath(kDepExe);
    CRegistryKey order; // the driver's ordering key is there: the installation does not wait for it
    order.Create(HKEY_LOCAL_MACHINE, u"software\\NORVA\\NORVA Quillon Q7 IO_URL");
    HANDLE running = CreateMutexW(nullptr, FALSE, u"IKW3 StartCallingIcon /I");
    ASSERT_NE(running, nullptr);
    std::atomic<int> result{0};
    std::thread installer(
        [&result] { result = PrIconInstall(u"NORVA Quillon Q7,USB001", kPrinter, kModel); });
    Sleep(2000); // virtual: forty tries of the waiting installation
    EXPECT_EQ(RunValue(kPrinter), u"<missing>") << "nothing is installed while another installation runs";
    CloseHandle(running);
    installer.join();
    EXPECT_EQ(result, 1);
    EXPECT_NE(RunValue(kPrinter).find(u"/EF \"HKCU\""), std::u16string::npos);
    EXPECT_EQ(WaitForTrayStarts(1).size(), 1u);
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"IKW3 StartCallingIcon /I"), nullptr);
    // Nothing to install answers 1 as well.
    EXPECT_EQ(PrIconInstall(u"Nobody", u"No Such Driver", u""), 1);
}

TEST_F(WindowExports, TheExportsAreInTheLibraryByNameAndOrdinal) {
    const std::string dll = kDrivers + "IKWMON01.DLL";
    root.CopyFromStage(dll);
    HMODULE module = LoadLibraryW(ikw::FromUtf8(dll).c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    void* host = ::dlopen(root.Host(dll).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(host, nullptr);
    for (const IkwMonExport& e : g_IkwMonExports) {
        const std::string name = e.pszName;
        if (name != "PrDocumentProperties" && name != "PrEntryIconDlg" && name != "PrDisplaySpoolJob" &&
            name != "PrReleaseRegistry" && name != "PrIconInstall") {
            continue;
        }
        const FARPROC byName = GetProcAddress(module, e.pszName);
        ASSERT_NE(byName, nullptr) << name;
        EXPECT_EQ(reinterpret_cast<void*>(byName), ::dlsym(host, e.pszName)) << name;
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(e.wOrdinal)), byName) << name;
    }
    auto* spool = reinterpret_cast<decltype(&PrDisplaySpoolJob)>(GetProcAddress(module, "PrDisplaySpoolJob"));
    EXPECT_EQ(spool(u"", nullptr), -1);
    ::dlclose(host);
    FreeLibrary(module);
}

} // namespace
