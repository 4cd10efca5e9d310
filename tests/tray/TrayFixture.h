// A test root with the sample driver, its printer and the staged tray program, and the means to
// run the program in its own processes and look at what they leave: the notification area, the
// shared window table, the Run value, the option files and the printer's per-user key.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CRegistryKey.h"
#include "foundation/MapPrinterTable.h"
#include "foundation/StartupEntry.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/text.h"
#include "ikw/windowtest.h"
#include "regtool/RegTool.h"
#include "testing/StartProgram.h"
#include "testing/TestRoot.h"
#include "testing/WindowDriver.h"
#include "win/file.h"
#include "win/handle.h"
#include "win/process.h"
#include "win/synch.h"

namespace tray_test {

// Builds a machine root with an installed printer, starts the tray program in it and reads back
// what the program leaves behind. SetUp copies the staged files, imports the sample printer and
// creates the per-user key whose path the value helpers share. Tests then call Start, wait with
// WaitForIcon or WaitForExit, and look at the results through the static helpers. Started
// processes stay in m_processes until TearDown ends and closes them.
inline constexpr char16_t kPrinter[] = u"NORVA Quillon Q7";
inline constexpr char16_t kTrayProgram[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\IKWTRAY1.EXE";

class TrayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a staged root the test is skipped and SetUp returns here. TearDown still runs,
        // with no processes to end.
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            GTEST_SKIP() << "no staged root";
        }
        const std::string drivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";
        const std::string install = "C:\\Program Files\\NORVA\\Quillon Q7\\";
        for (const std::string& file :
             {drivers + "NQQ7DATA.INI", drivers + "NQQ7SETUP.DAT", drivers + "DRVHLP01.DLL",
              drivers + "NQQ7SET.EXE", std::string("C:\\IkwSamples\\local-printer.reg"), install + "NQQ7.INI",
              install + "IKWTRAY1.EXE", install + "IKWRES01.DLL", install + "IKWRUN01.EXE",
              install + "NQQ7UPD.EXE", install + "NQQ7BMP.DLL", install + "NQQ7UTY.DLL",
              install + "NQQ7SMRT.DLL", std::string("C:\\Windows\\System32\\ikwrec.exe")}) {
            // A file absent from the stage is passed over without a failure, so a test that needs
            // it fails later, where it is used.
            if (std::filesystem::exists(ikw::testing::TestRoot::StageRoot() + "/" + HostRelative(file))) {
                root.CopyFromStage(file);
            }
        }
        ikw::regtool::RegError error;
        // The printer has to be in the registry before its per-user key is made below.
        ASSERT_EQ(ikw::regtool::ImportFile(root.Host("C:\\IkwSamples\\local-printer.reg"), &error), 0)
            << error.message;
        // The printer's settings as the preferences leave them: the tray icon switched on.
        WCHAR key[MAX_PATH] = {};
        ASSERT_EQ(CreateTargetPrnKey(kPrinter, FALSE, key, MAX_PATH), 0);
        // Must be set before SetUserDword, which opens the key by this path.
        m_userKey = key;
        SetUserDword(u"TrayIconEnable", 1);
    }
    void TearDown() override {
        for (const HANDLE process : m_processes) {
            // A wait of zero only asks whether the process has ended.
            if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
                TerminateProcess(process, 1);
                // TerminateProcess returns before the process is gone, so up to five seconds are
                // allowed for the end. This happens before the root member is destroyed, since
                // TearDown runs ahead of the fixture's destructor.
                WaitForSingleObject(process, 5000);
            }
            CloseHandle(process);
        }
    }

    // Turns C:\Windows\System32\ikwrec.exe into drive_c/Windows/System32/ikwrec.exe. The first
    // three characters are dropped unread, so the path must start with a drive, a colon and a
    // backslash.
    static std::string HostRelative(const std::string& windowsPath) {
        std::string rel = "drive_c/" + windowsPath.substr(3);
        for (char& c : rel) {
            if (c == '\\') {
                c = '/';
            }
        }
        return rel;
    }

    // The program with these arguments (after its quoted path).
    HANDLE Start(const std::u16string& arguments) {
        const HANDLE process = ikw::testing::StartProgram(kTrayProgram, arguments);
        if (process != nullptr) {
            m_processes.push_back(process);
        }
        return process;
    }
    // A null handle counts as not exited, so a failed start cannot pass for a finished program.
    static bool WaitForExit(HANDLE process, DWORD ms = 90000) {
        return process != nullptr && WaitForSingleObject(process, ms) == WAIT_OBJECT_0;
    }
    static bool Exited(HANDLE process) { return WaitForExit(process, 0); }

    static std::vector<ikw::windowtest::TrayIcon> TrayIcons() { return ikw::windowtest::TrayIcons(); }
    // The printer's icon (with this icon resource, when given) once it shows.
    static std::optional<ikw::windowtest::TrayIcon> WaitForIcon(ULONG_PTR resource = 0,
                                                                int timeoutMs = 90000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (const auto& icon : TrayIcons()) {
                if (icon.tip == kPrinter && (resource == 0 || icon.iconResource == resource)) {
                    return icon;
                }
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    static HWND FindTrayWindow() {
        const std::u16string title = u"IKW3 TrayIcon";
        return ikw::testing::WindowDriver::FindTopLevel(u"TrayIconWClass", &title);
    }

    // The tray window the shared window table holds for the printer (0 when none).
    static DWORD RegisteredTray() {
        // Opens the table only if it already exists. No mapping means no table, and the answer is
        // 0.
        const HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, MAP_FILE_DEFAULT_NAME);
        if (mapping == nullptr) {
            return 0;
        }
        DWORD window = 0;
        if (auto* records =
                static_cast<const MapPrinterRecord*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0))) {
            // The list ends at the end mark or at the record limit, whichever comes first; without
            // the limit a full table would be read past its end.
            for (int i = 0; i < MAP_PRINTER_RECORD_COUNT && records[i].szName[0] != MAP_PRINTER_END_MARK;
                 ++i) {
                // The scan goes on after a match, so if the printer were listed twice the later
                // record would win.
                if (std::u16string(ikw::WideView(records[i].szName)) == kPrinter) {
                    window = records[i].dwTrayProgram;
                }
            }
            UnmapViewOfFile(records);
        }
        CloseHandle(mapping);
        return window;
    }

    // Writes to the key that SetUp recorded, so it is of use only after m_userKey is set.
    void SetUserDword(LPCWSTR name, DWORD value) const {
        CRegistryKey key(HKEY_CURRENT_USER, m_userKey.c_str(), TRUE);
        ASSERT_TRUE(key.SetDword(name, value));
    }
    DWORD UserDword(LPCWSTR name) const {
        CRegistryKey key(HKEY_CURRENT_USER, m_userKey.c_str(), FALSE);
        return key.QueryDword(name, 0xFFFFFFFF);
    }
    void DeleteUserValue(LPCWSTR name) const {
        // Full access is asked for because deleting a value needs write rights.
        CRegistryKey key(HKEY_CURRENT_USER, m_userKey.c_str(), FALSE, KEY_ALL_ACCESS);
        key.DeleteValue(name);
    }
    // Asks for the path with the Get call, where SetUp used the Create call; 0 means the key was
    // found.
    static bool UserKeyExists() {
        WCHAR key[MAX_PATH] = {};
        return GetTargetPrnKey(kPrinter, FALSE, key, MAX_PATH) == 0;
    }

    static void SetRunValue(const std::u16string& optionFile) {
        CRegistryKey run(HKEY_CURRENT_USER, kRunKey, TRUE);
        // Gives "C:\Program Files\NORVA\Quillon Q7\IKWTRAY1.EXE" /FU "option file" /EF "HKCU". The
        // quotes keep the spaces in the program's path from splitting it.
        const std::u16string value =
            u"\"" + std::u16string(kTrayProgram) + u"\" /FU \"" + optionFile + u"\" /EF \"HKCU\"";
        ASSERT_TRUE(run.SetString(kPrinter, value.c_str()));
    }
    static bool RunValueExists() {
        CRegistryKey run(HKEY_CURRENT_USER, kRunKey, FALSE);
        // A value that holds an empty string counts as absent here.
        return !run.QueryString(kPrinter, u"").empty();
    }

    // Removes the machine's entry for the printer with all its subkeys. The per-user key is not
    // touched, so a test can watch what becomes of it.
    static void RemovePrinter() {
        ASSERT_EQ(
            ikw::regtool::DeleteTree(
                HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\NORVA Quillon Q7"),
            0);
    }

    // A new option file in the temporary folder, UTF-16LE as the writers make it: its path.
    std::u16string WriteOptionFile(const std::u16string& text) {
        const std::string path = "C:\\Windows\\Temp\\IK_" + std::to_string(++m_files) + ".TMP";
        // Two bytes for each unit, copied as they lie in memory. Neither a mark nor a terminator
        // is added, so text must contain them if the reader needs them.
        std::string bytes(text.size() * 2, '\0');
        std::memcpy(bytes.data(), text.data(), bytes.size());
        root.WriteFile(path, bytes);
        return ikw::FromUtf8(path);
    }
    static bool Exists(const std::u16string& path) {
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    ikw::testing::TestRoot root;
    std::u16string m_userKey;
    std::vector<HANDLE> m_processes;
    int m_files{0};
};

} // namespace tray_test
