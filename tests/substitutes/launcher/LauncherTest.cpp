// The launcher program in its own process: the tray program's menu starts it with an option
// file, and it opens the real status window of the simulated printer through the monitoring
// library; an option file it cannot use is refused with an error that names the file and the
// switch at fault.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "TwApiMachine.h"
#include "control/CallLog.h"
#include "foundation/CRegistryKey.h"
#include "foundation/StartupEntry.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "ikw/windowtest.h"
#include "testing/StartProgram.h"
#include "testing/WindowDriver.h"
#include "win/file.h"
#include "win/handle.h"
#include "win/process.h"
#include "win/synch.h"
#include "win/sysinfo.h"

namespace {

using ikw::testing::WindowDriver;

constexpr char16_t kPrinter[] = u"NORVA Quillon Q7";
constexpr char16_t kCaption[] = u"NORVA Inkwatch 3 : NORVA Quillon Q7";
constexpr char16_t kLauncher[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\IKWRUN01.EXE";
constexpr char16_t kTray[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\IKWTRAY1.EXE";
const std::string kInstall = twtest::kInstallFolder;
// The colours of the image library's status pictures.
constexpr std::uint32_t kReadyPicture = 0x00A000;
constexpr std::uint32_t kErrorPicture = 0xC80000;

template <typename F>
bool WaitFor(F done, int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class Launcher : public ::testing::Test {
protected:
    Launcher() {
        for (const std::string& file :
             {std::string(twtest::kDrivers) + "DRVHLP01.DLL", kInstall + "IKWRES01.DLL",
              kInstall + "IKWMON01.DLL", kInstall + "NQQ7BMP.DLL", kInstall + "IKWRUN01.EXE",
              kInstall + "IKWTRAY1.EXE"}) {
            m_machine.m_root.CopyFromStage(file);
        }
        // The printer's settings as the preferences leave them, with its start-up entry made, so
        // that the status window does not offer one.
        WCHAR key[MAX_PATH] = {};
        EXPECT_EQ(CreateTargetPrnKey(kPrinter, FALSE, key, MAX_PATH), 0);
        CRegistryKey(HKEY_CURRENT_USER, key, TRUE).SetDword(u"TrayIconEnable", 1);
        CRegistryKey(HKEY_CURRENT_USER, kRunKey, TRUE)
            .SetString(kPrinter,
                       (u"\"" + std::u16string(kTray) + u"\" /FU \"C:\\Windows\\Temp\\IK_1.TMP\"").c_str());
    }
    ~Launcher() override {
        // A launcher the test could not close ends with the test, before the simulated printer.
        if (m_launcher > 0) {
            ::kill(m_launcher, SIGKILL);
            WaitFor([&] { return ::kill(m_launcher, 0) != 0; }, 10);
        }
        for (const HANDLE process : m_processes) {
            if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
                TerminateProcess(process, 1);
                WaitFor([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, 10);
            }
            CloseHandle(process);
        }
    }

    HANDLE Start(const std::u16string& program, const std::u16string& arguments) {
        const HANDLE process = ikw::testing::StartProgram(program, arguments);
        if (process != nullptr) {
            m_processes.push_back(process);
        }
        return process;
    }
    // The launcher's exit code once it has ended (-1 when it does not end). The wait is in real
    // time: the layer's time-outs run at the machine's faster clock.
    static int ExitCode(HANDLE process) {
        DWORD code = 0;
        if (process == nullptr ||
            !WaitFor([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }) ||
            !GetExitCodeProcess(process, &code)) {
            return -1;
        }
        return static_cast<int>(code);
    }
    static std::vector<nlohmann::json> Records() { return control::ReadCallLog(u"C:\\ikw-launcher.log"); }

    // A new option file in the temporary folder, UTF-16LE as the writers make it: its path.
    std::u16string WriteOptionFile(const std::u16string& text) {
        const std::string path = "C:\\Windows\\Temp\\IK_" + std::to_string(++m_files) + "0.TMP";
        std::string bytes(text.size() * 2, '\0');
        std::memcpy(bytes.data(), text.data(), bytes.size());
        m_machine.m_root.WriteFile(path, bytes);
        return ikw::FromUtf8(path);
    }

    twtest::TwApiMachine m_machine;
    std::vector<HANDLE> m_processes;
    int m_files{0};
    pid_t m_launcher{0};
};

TEST_F(Launcher, TheTrayMenusPrinterItemOpensTheStatusWindowInTheLaunchersProcess) {
    const std::string captures = m_machine.m_root.Path() + "/captures";
    std::filesystem::create_directories(captures);
    ikw::SetSetting("IKW_CAPTURE_DIR", captures);
    ikw::SetSetting("IKW_MENU_ANSWERS", "900");
    const HANDLE tray = Start(kTray, u"/P \"" + std::u16string(kPrinter) + u"\"");
    ASSERT_NE(tray, nullptr);
    std::optional<ikw::windowtest::TrayIcon> icon;
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& i : ikw::windowtest::TrayIcons()) {
            if (i.tip == kPrinter) {
                icon = i;
            }
        }
        return icon.has_value();
    }));
    ASSERT_TRUE(WindowDriver::ClickTray(*icon, WM_RBUTTONDOWN));

    // The window shows in a process that is neither the tray program nor this one.
    HWND window = nullptr;
    DWORD process = 0;
    ASSERT_TRUE(WaitFor([&] {
        window = WindowDriver::FindByTitle(kCaption);
        return window != nullptr && GetWindowThreadProcessId(window, &process) != 0;
    }));
    m_launcher = static_cast<pid_t>(process);
    EXPECT_NE(process, GetCurrentProcessId());
    EXPECT_NE(process, GetProcessId(tray));

    // Its picture once the printer's status is read: a caption bar across the top and the ready
    // picture of the sample driver's image library.
    char name[32];
    std::snprintf(name, sizeof name, "/window-%08x.png",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(window)));
    const auto has = [](const std::vector<std::uint32_t>& pixels, std::uint32_t colour) {
        return std::any_of(pixels.begin(), pixels.end(),
                           [&](std::uint32_t p) { return (p & 0xFFFFFF) == colour; });
    };
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(WaitFor([&] {
        return ikw::gditest::ReadPng(captures + name, width, height, pixels) && has(pixels, kReadyPicture);
    }));
    ASSERT_GT(height, GetSystemMetrics(SM_CYCAPTION) + 10);
    const std::uint32_t caption =
        pixels[static_cast<std::size_t>(4) * width + 40]; // the bar's top, above its letters
    EXPECT_NE(caption & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_FALSE(has(pixels, kErrorPicture));

    ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
    ASSERT_TRUE(WaitFor([] { return !Records().empty(); }));
    const nlohmann::json record = Records().front();
    EXPECT_EQ(record.value("call", ""), "PrStartView");
    EXPECT_EQ(record.value("result", -1), 0);
    EXPECT_EQ(record.value("exitCode", -1), 0);
    EXPECT_EQ(record.value("options", ""), "/P16 \"NORVA Quillon Q7\"\n/O6 \"USB001\"\n/M5 \"NQ-Q7\"\n");
    EXPECT_EQ(record.value("driver", ""), "NORVA Quillon Q7");
    // The launcher owns its option file and removes it once read.
    const std::string command = record.value("commandLine", "");
    EXPECT_EQ(command.rfind("/FU \"C:\\Windows\\Temp\\IK_", 0), 0u) << command;
    const std::u16string file = ikw::FromUtf8(command.substr(5, command.size() - 6));
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << command;
}

TEST_F(Launcher, AnOptionFileItCannotUseIsRefusedNamingTheFileAndTheSwitch) {
    const std::u16string tooLong(300, u'x');
    struct Case {
        std::u16string text; // the option file's text; empty: no file
        std::string error;   // after the option file's name, or in full
    };
    const std::string profile = "profile \"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI\": ";
    const std::vector<Case> cases = {
        {u"", ": cannot be read (missing, unreadable or larger than 1048576 bytes)"},
        {u"/M5 \"NQ-Q7\"\n/TD\n", ": /P: no printer is named"},
        {u"/P \"No Such Printer\"\n", ": /P: the printer \"No Such Printer\" is not installed"},
        // A length one past the name reads the closing quote into the value: shown escaped, never
        // as a doubled quote.
        {u"/P16 \"No Such Printer\"\n", ": /P: the printer \"No Such Printer\\\"\" is not installed"},
        {u"/P \"" + tooLong + u"\"\n/M \"NQ-Q7\"\n", ": /P: the value is longer than 259 characters"},
        // A model the profile has no section for.
        {u"/P \"NORVA Quillon Q7\"\n/M \"NQ-Q9\"\n",
         profile + "[NQ-Q9] PrnDll: names no monitoring library in the install folder"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::u16string file =
            c.text.empty() ? u"C:\\Windows\\Temp\\IK_GONE.TMP" : WriteOptionFile(c.text);
        EXPECT_EQ(ExitCode(Start(kLauncher, u"/FU \"" + file + u"\"")), 2) << i;
        const auto records = Records();
        ASSERT_EQ(records.size(), i + 1);
        const std::string error =
            c.error[0] == ':' ? "option file \"" + ikw::ToUtf8(file) + "\"" + c.error : c.error;
        EXPECT_EQ(records[i].value("error", ""), error);
        EXPECT_EQ(records[i].value("exitCode", -1), 2);
        EXPECT_FALSE(records[i].contains("call")) << i;
        EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << i;
    }
    EXPECT_EQ(ExitCode(Start(kLauncher, u"")), 2);
    EXPECT_EQ(Records().back().value("error", ""), "command line: /FU: no option file is named");
}

// A pipe where the option file, the model's profile or the driver's setup data should be is
// refused at once (nothing waits for the pipe's other end), with an error that names it.
TEST_F(Launcher, APipeInPlaceOfAFileItReadsIsRefusedNamingIt) {
    const std::string drivers = twtest::kDrivers;
    const struct {
        std::string pipe;    // the file made a pipe (the option file when it is in the temporary folder)
        std::string subject; // what the error names
    } cases[] = {
        {"C:\\Windows\\Temp\\IK_PIPE.TMP", "option file"},
        {kInstall + "NQQ7.INI", "profile"},
        {drivers + "NQQ7SETUP.DAT", "setup data"},
    };
    const std::u16string options =
        WriteOptionFile(u"/P16 \"NORVA Quillon Q7\"\n/M5 \"NQ-Q7\"\n/EF4 \"HKCU\"\n");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.pipe);
        const std::string host = m_machine.m_root.Host(c.pipe);
        const std::string saved = std::filesystem::exists(host) ? m_machine.m_root.ReadFile(c.pipe) : "";
        std::filesystem::remove(host);
        ASSERT_EQ(::mkfifo(host.c_str(), 0600), 0);
        const bool isOptionFile = c.subject == "option file";
        const std::u16string file = isOptionFile ? ikw::FromUtf8(c.pipe) : options;
        EXPECT_EQ(ExitCode(Start(kLauncher, u"/FU \"" + file + u"\"")), 2);
        const auto records = Records();
        ASSERT_EQ(records.size(), i + 1);
        EXPECT_EQ(records[i].value("error", ""),
                  c.subject + " \"" + c.pipe + "\": is not a regular file that can be read");
        EXPECT_FALSE(records[i].contains("call"));
        struct stat st {};
        EXPECT_TRUE(::stat(host.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
        std::filesystem::remove(host);
        if (!isOptionFile) {
            m_machine.m_root.WriteFile(c.pipe, saved);
        }
    }
}

// The record is the bounded call log: a long option text is cut in its record (its length kept),
// and the log keeps only its newest records within its size.
TEST_F(Launcher, TheRecordStaysWithinItsSizeWhateverTheOptionsHold) {
    const std::size_t oldBytes = 300 * 1024;
    std::string old;
    while (old.size() < oldBytes) {
        old += "{\"commandLine\": \"an older run\", \"exitCode\": 2}\n";
    }
    m_machine.m_root.WriteFile("C:\\ikw-launcher.log", old);
    const std::u16string text(300000, u'x');
    const std::u16string file = WriteOptionFile(text);
    EXPECT_EQ(ExitCode(Start(kLauncher, u"/FU \"" + file + u"\"")), 2);
    EXPECT_LE(m_machine.m_root.ReadFile("C:\\ikw-launcher.log").size(), std::size_t{256 * 1024});
    const auto records = Records();
    ASSERT_FALSE(records.empty());
    const nlohmann::json& last = records.back();
    EXPECT_EQ(last.value("error", ""), "option file \"" + ikw::ToUtf8(file) + "\": /P: no printer is named");
    EXPECT_EQ(last.value("options", ""), std::string(4096, 'x') + "...");
    EXPECT_EQ(last.value("optionsLength", 0), 300000);
}

} // namespace
