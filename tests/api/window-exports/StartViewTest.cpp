// The status window export on the simulated local printer: the window run on the caller's
// thread (here a thread of the test) until it closes, with the running-window pointer set
// meanwhile and the context's modules given back afterwards; its refusals; and the first-use
// offer of the start-up entry, which starts the launcher with an option file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "TwApiMachine.h"
#include "api/CEntryIconDlg.h"
#include "api/IkwMon01.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/StartupEntry.h"
#include "ikw/modules.h"
#include "ikw/text.h"
#include "testing/ProcessRecords.h"
#include "testing/WindowDriver.h"
#include "win/spooler.h"
#include "win/sysinfo.h"
#include "windows/CDetail.h"

namespace {

using ikw::testing::WindowDriver;

constexpr char16_t kPrinter[] = u"NORVA Quillon Q7"; // also the driver's name
constexpr char16_t kModel[] = u"NQ-Q7";
constexpr char16_t kPort[] = u"USB001";
constexpr char16_t kResDll[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\IKWRES01.DLL";
// A language library without the status window's template: the call returns as soon as it has
// made its offer.
constexpr char16_t kNoWindowDll[] = u"C:\\IkwTest\\STRINGS.DLL";
constexpr char16_t kCaption[] = u"NORVA Inkwatch 3 : NORVA Quillon Q7";
const std::string kInstall = "C:\\Program Files\\NORVA\\Quillon Q7\\";

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

int OpenView(int viewType, LPCWSTR resource = kResDll, LPCWSTR printer = kPrinter) {
    return PrStartView(viewType, printer, kPrinter, kPort, kModel, nullptr, resource, nullptr, 0);
}

class StartViewExport : public ::testing::Test {
protected:
    StartViewExport() {
        for (const std::string& file :
             {std::string(twtest::kDrivers) + "DRVHLP01.DLL", kInstall + "IKWRES01.DLL",
              kInstall + "IKWMON01.DLL", kInstall + "NQQ7BMP.DLL"}) {
            m_machine.m_root.CopyFromStage(file);
        }
        // The launcher records how it was started: what it does with the file is its own.
        ikw::testing::StageRecorder(m_machine.m_root, kInstall + "IKWRUN01.EXE");
        m_machine.m_root.WriteFile("C:\\IkwTest\\STRINGS.DLL", ReadHostFile(IKWMON_TEST_STRINGS));
        CRegistryKey run;
        run.Create(HKEY_CURRENT_USER, kRunKey);
        m_hSaved = g_MonitorContext.GetResourceInstance();
    }

    // The launcher's starts, once `count` are noted: the text of the option file each was given.
    std::vector<std::u16string> LauncherOptions(std::size_t count = 0) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<std::u16string> texts = ReadLauncherOptions();
        while (texts.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            texts = ReadLauncherOptions();
        }
        return texts;
    }
    std::vector<std::u16string> ReadLauncherOptions() const {
        std::vector<std::u16string> texts;
        std::istringstream in(m_machine.m_root.ReadFile("C:\\ikw-recorder.log"));
        for (std::string line; std::getline(in, line);) {
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            const std::u16string command = ikw::FromUtf8(j.is_discarded() ? "" : j.value("commandLine", ""));
            const std::u16string prefix = u"\"" + ikw::FromUtf8(kInstall) + u"IKWRUN01.EXE\" /FU \"";
            if (command.rfind(prefix, 0) != 0 || command.back() != u'"') {
                texts.push_back(u"<bad command line> " + command);
                continue;
            }
            const std::u16string file = command.substr(prefix.size(), command.size() - prefix.size() - 1);
            const std::string bytes = m_machine.m_root.ReadFile(ikw::ToUtf8(file));
            std::u16string text(bytes.size() / 2, u'\0');
            std::memcpy(text.data(), bytes.data(), text.size() * 2);
            texts.push_back(text);
        }
        return texts;
    }
    // The launcher starts the trace log tells of.
    std::size_t Offers() const {
        const std::string log = m_machine.LogText();
        std::size_t count = 0;
        for (std::size_t at = log.find("Entry icon param : "); at != std::string::npos;
             at = log.find("Entry icon param : ", at + 1)) {
            ++count;
        }
        return count;
    }
    std::size_t OptionFiles() const {
        std::size_t count = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator(m_machine.m_root.Host("C:\\Windows\\Temp"))) {
            count += entry.path().filename().string().rfind("IK_", 0) == 0 ? 1 : 0;
        }
        return count;
    }
    static void SetTrayIconEnable(DWORD value) {
        CRegistryKey(HKEY_CURRENT_USER, g_MonitorContext.m_BaseInfo.m_strCurrentUserKey.c_str(), FALSE,
                     KEY_ALL_ACCESS)
            .SetDword(u"TrayIconEnable", value);
    }

    void TearDown() override { SetTraceEnable(FALSE); }

    twtest::TwApiMachine m_machine;
    HINSTANCE m_hSaved{nullptr};
};

TEST_F(StartViewExport, TheWindowRunsOnTheCallersThreadUntilItCloses) {
    std::atomic<int> result{-100};
    std::atomic<DWORD> tid{0};
    std::thread caller([&] {
        tid = GetCurrentThreadId();
        result = OpenView(IKW_DLGTYPE_DETAIL);
    });
    HWND window = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (window == nullptr && result == -100 && std::chrono::steady_clock::now() < deadline) {
        const HWND found = WindowDriver::FindByTitle(kCaption);
        // Once it shows, its start is over.
        if (found != nullptr && GetWindowThreadProcessId(found, nullptr) == tid && IsWindowVisible(found)) {
            window = found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(window, nullptr);
    EXPECT_NE(g_pRunningDetail.load(), nullptr) << "the watchdog reaches the running window";
    EXPECT_TRUE(ikw::IsModuleLoaded(u"IKWRES01.DLL"));
    SendMessageW(window, WM_CLOSE, 0, 0);
    caller.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(g_pRunningDetail.load(), nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(ikw::IsModuleLoaded(u"IKWRES01.DLL"));
    EXPECT_FALSE(ikw::IsModuleLoaded(u"NQQ7BMP.DLL"));
    EXPECT_EQ(g_MonitorContext.GetResourceInstance(), m_hSaved);
    EXPECT_EQ(g_MonitorContext.m_hImageResInstance, nullptr);
}

TEST_F(StartViewExport, RefusesAPrinterTakenOutOfMonitoringAndAMissingLanguageLibrary) {
    EXPECT_EQ(OpenView(IKW_DLGTYPE_DETAIL, nullptr), 1);
    EXPECT_EQ(OpenView(IKW_DLGTYPE_DETAIL, u"C:\\No\\Such.dll"), 1);
    EXPECT_EQ(OpenView(IKW_DLGTYPE_DETAIL, kResDll, u"No Such Printer"), 1);
    EXPECT_EQ(g_MonitorContext.GetResourceInstance(), m_hSaved);

    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, &all));
    DWORD off = 1;
    ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"IKWSetting"), REG_DWORD, reinterpret_cast<BYTE*>(&off),
                              sizeof off),
              0u);
    ClosePrinter(h);
    g_MonitorContext.m_BaseInfo.m_strCurrentUserKey.clear();
    EXPECT_EQ(OpenView(IKW_DLGTYPE_DETAIL), 1);
    EXPECT_TRUE(g_MonitorContext.m_BaseInfo.m_strCurrentUserKey.empty())
        << "refused before the printer is taken";
    EXPECT_TRUE(LauncherOptions().empty());
}

TEST_F(StartViewExport, TheFirstUseOffersTheStartupEntryThroughTheLauncher) {
    m_machine.m_root.WriteFile("C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\keep",
                               "");
    SetTraceEnable(TRUE);
    // Each call without an entry asks once: the launcher is given the printer with its length.
    const std::u16string offer = std::u16string(u"/TD\n/P16 \"NORVA Quillon Q7\"") + u'\0';
    EXPECT_EQ(OpenView(IKW_DLGTYPE_POPUP, kNoWindowDll), 0);
    EXPECT_EQ(OpenView(IKW_DLGTYPE_POPUP, kNoWindowDll), 0);
    EXPECT_EQ(LauncherOptions(2), (std::vector<std::u16string>{offer, offer}));

    // Not while the question is open for the printer, nor with an entry or the icon off.
    HANDLE asking = nullptr;
    ASSERT_TRUE(CEntryIconDlg::CreateMutex(kPrinter, &asking));
    EXPECT_EQ(OpenView(IKW_DLGTYPE_POPUP, kNoWindowDll), 0);
    CEntryIconDlg::ReleaseMutex(asking);
    CRegistryKey(HKEY_CURRENT_USER, kRunKey, FALSE, KEY_ALL_ACCESS).SetString(kPrinter, u"\"x\" /FU \"y\"");
    EXPECT_EQ(OpenView(IKW_DLGTYPE_POPUP, kNoWindowDll), 0);
    CRegistryKey(HKEY_CURRENT_USER, kRunKey, FALSE, KEY_ALL_ACCESS).DeleteValue(kPrinter);
    SetTrayIconEnable(0);
    EXPECT_EQ(OpenView(IKW_DLGTYPE_POPUP, kNoWindowDll), 0);
    EXPECT_EQ(Offers(), 2u);
    SetTrayIconEnable(1);

    // A launcher that does not start takes its option file along.
    m_machine.m_root.WriteFile(kInstall + "IKWRUN01.EXE", "not a program");
    const std::size_t files = OptionFiles();
    EXPECT_EQ(OpenView(IKW_DLGTYPE_POPUP, kNoWindowDll), 0);
    EXPECT_EQ(OptionFiles(), files);
    EXPECT_EQ(Offers(), 3u);
    EXPECT_NE(m_machine.LogText().find("Kick Error Entry icon dialog"), std::string::npos);
}

} // namespace
