// A machine with one driver, its printer and an installation: the install folder holds the
// model's profile, the language resource libraries the profile names and, when a test puts it
// there, the driver's language module library.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "ikw/machine.h"
#include "ikw/spooler.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "win/module.h"

#include "../SampleDriver.h"

namespace language_test {

using sampledriver::kDriver;
using sampledriver::kPrinter;
inline constexpr char16_t kModel[] = u"IKWM01";
inline const std::string kDriverDir = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3";
inline const std::string kInstall = "C:\\Program Files\\IKW";
inline const std::string kProfile = kInstall + "\\IKW.INI";
inline constexpr char16_t kProfileW[] = u"C:\\Program Files\\IKW\\IKW.INI";
inline const std::string kModule = kInstall + "\\NQQ7LMW.DLL";
inline const std::string kStagedModule = "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7LMW.DLL";

class LanguageFixture {
public:
    LanguageFixture() {
        EXPECT_EQ(sampledriver::AddToSpooler(), 0);
        WriteDataFile("");
        WriteSetupData(true);
    }
    ~LanguageFixture() {
        if (m_hModule != nullptr) {
            FreeLibrary(m_hModule);
        }
    }

    // The data file's "User Mode Printer Driver Information" lines after the setup data's name.
    void WriteDataFile(const std::string& lines) const {
        root.WriteFile(kDriverDir + "\\IKWDRV.INI",
                       "[User Mode Printer Driver Information]\r\nSADatI=IKWSETUP.DAT\r\n"
                       "IKW3UIRESModuleI=IKWRES01.DLL\r\n" +
                           lines);
    }
    // The driver key declares the profile, and the install folder when asked.
    void WriteSetupData(bool withInstallPath) const {
        std::string lines =
            "[Version]\r\nSignature=x\r\n[Install]\r\n"
            "REGPATH=DRV,\"HKEY_LOCAL_MACHINE\\Software\\NORVA\\IKW3\\Driver\\IKW Sample\"\r\n"
            "REGENTER=DRV,\"Profile\",\"" +
            kProfile + "\",ALL\r\n";
        if (withInstallPath) {
            lines += "REGENTER=DRV,\"InstallPath\",\"" + kInstall + "\",ALL\r\n";
        }
        root.WriteFile(kDriverDir + "\\IKWSETUP.DAT", lines);
    }
    void WriteProfile(const std::string& text) const { root.WriteFile(kProfile, text); }
    void WriteInstallFile(const std::string& name) const { root.WriteFile(kInstall + "\\" + name, "MZ"); }

    // The language module library in the install folder, named by the data file.
    void InstallModule(const std::string& staged = kStagedModule) const {
        std::ifstream in(ikw::testing::TestRoot::StageRoot() + "/drive_c/" + Slashes(staged.substr(3)),
                         std::ios::binary);
        if (!in) {
            throw std::runtime_error("not staged: " + staged);
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        root.WriteFile(kModule, bytes.str());
        WriteDataFile("LMWModuleI=NQQ7LMW.DLL\r\n");
    }
    // The test's own hold on the module library, for its control interface.
    void Control(const char* line) {
        Hold();
        ASSERT_EQ(m_pfnControl(line), 0) << line;
    }
    std::string Query(const char* question) {
        Hold();
        char out[8192] = {};
        return m_pfnQuery(question, out, sizeof out) >= 0 ? std::string(out) : std::string("<unknown>");
    }

    ikw::testing::TestRoot root;

private:
    static std::string Slashes(std::string path) {
        for (char& c : path) {
            c = c == '\\' ? '/' : c;
        }
        return path;
    }
    void Hold() {
        if (m_hModule != nullptr) {
            return;
        }
        m_hModule = LoadLibraryW(ikw::FromUtf8(kModule).c_str());
        if (m_hModule == nullptr) {
            throw std::runtime_error("module not installed");
        }
        m_pfnControl = reinterpret_cast<int (*)(const char*)>(GetProcAddress(m_hModule, "LMWSimControl"));
        m_pfnQuery =
            reinterpret_cast<int (*)(const char*, char*, int)>(GetProcAddress(m_hModule, "LMWSimQuery"));
        if (m_pfnControl == nullptr || m_pfnQuery == nullptr) {
            throw std::runtime_error("no control interface");
        }
    }

    HMODULE m_hModule{nullptr};
    int (*m_pfnControl)(const char*){nullptr};
    int (*m_pfnQuery)(const char*, char*, int){nullptr};
};

} // namespace language_test
