// A machine with the sample driver package installed: driver, printer, setup data, profile and
// the driver's registry library, plus the stand-in "PrnDll" placed where the profile names it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/CRegistryKey.h"
#include "ikw/spooler.h"
#include "testing/TestRoot.h"
#include "win/module.h"
#include "win/registry.h"

namespace sample_machine {

inline constexpr char16_t kName[] = u"NORVA Quillon Q7"; // driver and printer
inline constexpr char16_t kModel[] = u"NQ-Q7";
inline constexpr char16_t kPort[] = u"USB001";
inline constexpr char16_t kInstallW[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\";
inline constexpr char16_t kProfileW[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI";
inline constexpr char16_t kPrnDllW[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\IKWMON01.DLL";
inline constexpr char16_t kLocalKey0[] = u"Software\\NORVA\\IKW3\\IKWData\\NVLTarget\\P0000000000000000";
inline const std::string kDrivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";
inline const std::string kInstall = "C:\\Program Files\\NORVA\\Quillon Q7\\";

using Defaults = int (*)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);

class SampleMachine : public ::testing::Test {
protected:
    void SetUp() override {
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            GTEST_SKIP() << "no staged root";
        }
        for (const std::string& file : {kDrivers + "NQQ7DATA.INI", kDrivers + "NQQ7SETUP.DAT",
                                        kDrivers + "DRVHLP01.DLL", kInstall + "NQQ7.INI"}) {
            root.CopyFromStage(file);
        }
        AddPrinter(kName, u"WinPrint");
    }
    void TearDown() override {
        if (m_stub != nullptr) {
            FreeLibrary(m_stub);
        }
    }

    static void AddPrinter(const std::u16string& name, const std::u16string& processor) {
        ikw::spooler::DriverSpec driver;
        driver.name = kName;
        driver.driverFile = u"NQQ7GR.DLL";
        driver.dataFile = u"NQQ7DATA.INI";
        driver.configFile = u"NQQ7UI.DLL";
        ikw::spooler::AddDriver(driver);
        ikw::spooler::PrinterSpec printer;
        printer.name = name;
        printer.driver = kName;
        printer.port = kPort;
        printer.printProcessor = processor;
        ASSERT_EQ(ikw::spooler::AddPrinter(printer), 0);
    }

    // Lines added at the top of the model's section (notification defaults and the like).
    void AddToModelSection(const std::string& lines) const {
        std::string text = root.ReadFile(kInstall + "NQQ7.INI");
        const std::string section = "[NQ-Q7]\n";
        const std::size_t at = text.find(section);
        ASSERT_NE(at, std::string::npos);
        text.insert(at + section.size(), lines);
        root.WriteFile(kInstall + "NQQ7.INI", text);
    }

    // The stand-in PrnDll, held loaded by the test so that its script outlives each load.
    void PlaceStub(int result, Defaults forward = nullptr) {
        std::ifstream in(STUB_PRNDLL, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        root.WriteFile(kInstall + "IKWMON01.DLL", bytes.str());
        m_stub = LoadLibraryW(kPrnDllW);
        ASSERT_NE(m_stub, nullptr);
        const auto script =
            reinterpret_cast<void (*)(int, Defaults)>(GetProcAddress(m_stub, "StubPrnDllScript"));
        ASSERT_NE(script, nullptr);
        script(result, forward);
    }
    // How often the stand-in was called; `args` gets printer, driver, port and model of the last
    // call. Negative when its DatFileName was not NULL.
    int StubCalls(std::u16string (&args)[4]) const {
        const auto last =
            reinterpret_cast<int (*)(std::u16string*)>(GetProcAddress(m_stub, "StubPrnDllLastCall"));
        return last(args);
    }

    static std::u16string ReadString(const std::u16string& key, LPCWSTR value) {
        const CRegistryKey k(HKEY_CURRENT_USER, key.c_str(), FALSE);
        return k.QueryString(value, u"<missing>");
    }
    static DWORD ReadDword(const std::u16string& key, LPCWSTR value) {
        const CRegistryKey k(HKEY_CURRENT_USER, key.c_str(), FALSE);
        return k.QueryDword(value, 0xDEAD);
    }
    static bool KeyExists(const std::u16string& key) {
        return CRegistryKey(HKEY_CURRENT_USER, key.c_str(), FALSE).IsOpen() != FALSE;
    }

    ikw::testing::TestRoot root;
    HMODULE m_stub{nullptr};
};

} // namespace sample_machine
