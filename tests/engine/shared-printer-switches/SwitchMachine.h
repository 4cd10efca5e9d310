// A machine for the shared-printer switches: one driver and printer whose setup data the test
// writes, the agent control library and the agent's service program in place, and the calls to
// set the two-way library's machine keys. The agent service is removed when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ikw/machine.h"
#include "ikw/spooler.h"
#include "sagent/AgentModel.h"
#include "testing/TestRoot.h"
#include "win/registry.h"

namespace switches_test {

inline constexpr char16_t kDriver[] = u"NORVA Quillon Q7";
inline constexpr char16_t kPrinter[] = u"NORVA Quillon Q7";
inline constexpr char kDriverDir[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3";
inline constexpr char kLibrary[] = "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7SAG.DLL";
inline constexpr char16_t kLibraryFile[] = u"NQQ7SAG.DLL";
// The setup data lines that declare the agent control library.
inline const std::string kLibraryLines = std::string("REGENTER=DRV,\"SAgentType\",1\r\n"
                                                     "REGENTER=DRV,\"SAgentControlDll\",\"") +
                                         kLibrary + "\"\r\n";

class SwitchMachine {
public:
    // The clock's speed is fixed for a test program by its first test.
    explicit SwitchMachine(const char* timeScale = "20") {
        ikw::SetSetting("IKW_TIME_SCALE", timeScale);
        ikw::SetSetting("IKW_ADMIN", "1");
        ikw::spooler::DriverSpec driver;
        driver.name = kDriver;
        driver.driverFile = u"NQQ7DRV.DLL";
        driver.dataFile = u"NQQ7DATA.INI";
        ikw::spooler::AddDriver(driver);
        ikw::spooler::PrinterSpec printer;
        printer.name = kPrinter;
        printer.driver = kDriver;
        ikw::spooler::AddPrinter(printer);
        root.WriteFile(std::string(kDriverDir) + "\\NQQ7DATA.INI",
                       "[User Mode Printer Driver Information]\r\nSADatI=NQQ7SETUP.DAT\r\n");
        WriteSetupData("");
        root.CopyFromStage(kLibrary);
        root.CopyFromStage("C:\\Program Files\\NORVA\\TWPrinter\\TWSAGENT.EXE");
    }
    ~SwitchMachine() { sagent::Uninstall(); }
    SwitchMachine(const SwitchMachine&) = delete;
    SwitchMachine& operator=(const SwitchMachine&) = delete;

    // The "Install" section's driver key values.
    void WriteSetupData(const std::string& enterLines) const {
        root.WriteFile(
            std::string(kDriverDir) + "\\NQQ7SETUP.DAT",
            "[Version]\r\nSignature=x\r\n[Install]\r\n"
            "REGPATH=DRV,\"HKEY_LOCAL_MACHINE\\Software\\NORVA\\IKW3\\Driver\\NORVA Quillon Q7\"\r\n" +
                enterLines);
    }

    static void CreateKey(const char16_t* path) {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetValue(const char16_t* path, const char16_t* name, DWORD type, const void* data,
                         DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetDword(const char16_t* path, const char16_t* name, DWORD value) {
        SetValue(path, name, REG_DWORD, &value, sizeof value);
    }
    static void SetText(const char16_t* path, const char16_t* name, const std::u16string& text) {
        SetValue(path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    }

    ikw::testing::TestRoot root;
};

} // namespace switches_test
