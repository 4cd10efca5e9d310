// A machine with one driver and printer whose driver folder holds the driver's registry
// library, a handle of the test's own on that library (so its records outlive the system's
// loads), and values on both sides of the redirection.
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
#include "win/registry.h"

#include "../SampleDriver.h"

namespace registry_access_test {

using sampledriver::kDriver;
using sampledriver::kPrinter;
inline const std::string kDriverDir = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3";
inline const std::string kLibrary = kDriverDir + "\\DRVHLP01.DLL";
// The value the tests read, and where the library keeps its copy of it.
inline constexpr char16_t kKey[] = u"Software\\NORVA\\IKW3\\Driver\\IKW Sample\\Order";
inline constexpr char16_t kViewKey[] =
    u"SOFTWARE\\Inkwatch\\DriverRegistry\\DRVHLP01\\Software\\NORVA\\IKW3\\Driver\\IKW Sample\\Order";

class RedirectFixture {
public:
    explicit RedirectFixture(const char* os = "xp") {
        ikw::SetSetting("IKW_OS", os);
        EXPECT_EQ(sampledriver::AddToSpooler(), 0);
        WriteDataFile("");
        SetValues(HKEY_LOCAL_MACHINE, kKey, u"system", 1);
        SetValues(HKEY_LOCAL_MACHINE, kViewKey, u"driver", 2);
    }
    ~RedirectFixture() {
        if (m_hLibrary != nullptr) {
            FreeLibrary(m_hLibrary);
        }
    }

    // The data file's "User Mode Printer Driver Information" lines.
    void WriteDataFile(const std::string& lines) const {
        root.WriteFile(kDriverDir + "\\IKWDRV.INI", "[User Mode Printer Driver Information]\r\n" + lines);
    }
    // A build of the library from the staged root, laid out at a path of this root.
    void InstallLibrary(const std::string& staged = kLibrary, const std::string& at = kLibrary) const {
        std::ifstream in(ikw::testing::TestRoot::StageRoot() + "/" + StagedRelative(staged),
                         std::ios::binary);
        if (!in) {
            throw std::runtime_error("not staged: " + staged);
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        root.WriteFile(at, bytes.str());
    }
    // The library under a name of the driver's own (IKWREG.DLL) that the data file names, with
    // its copy of the value ("own library", 3); its path.
    std::string InstallOwnLibrary() const {
        const std::string own = kDriverDir + "\\IKWREG.DLL";
        InstallLibrary(kLibrary, own);
        WriteDataFile("RUVUVI01=IKWREG.DLL\r\n");
        SetValues(HKEY_LOCAL_MACHINE,
                  u"SOFTWARE\\Inkwatch\\DriverRegistry\\IKWREG\\Software\\NORVA\\IKW3\\Driver\\IKW "
                  u"Sample\\Order",
                  u"own library", 3);
        return own;
    }
    // Loads the installed library for the test itself and sends it control lines.
    void Control(const char* line) {
        Hold(kLibrary);
        ASSERT_EQ(m_pfnControl(line), 0) << line;
    }
    std::string Query(const char* question) {
        Hold(kLibrary);
        char out[8192] = {};
        return m_pfnQuery(question, out, sizeof out) >= 0 ? std::string(out) : std::string("<unknown>");
    }

    static void SetValues(HKEY root, LPCWSTR subKey, LPCWSTR text, DWORD number) {
        HKEY key = nullptr;
        RegCreateKeyExW(root, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegSetValueExW(key, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((ikw::WideLength(text) + 1) * 2));
        RegSetValueExW(key, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
        RegCloseKey(key);
    }

    ikw::testing::TestRoot root;

    // The first call picks the library file the control lines go to.
    void Hold(const std::string& path) {
        if (m_hLibrary != nullptr) {
            return;
        }
        m_hLibrary = LoadLibraryW(ikw::FromUtf8(path).c_str());
        if (m_hLibrary == nullptr) {
            throw std::runtime_error("library not installed: " + path);
        }
        m_pfnControl = reinterpret_cast<int (*)(const char*)>(GetProcAddress(m_hLibrary, "DrvHlpControl"));
        m_pfnQuery =
            reinterpret_cast<int (*)(const char*, char*, int)>(GetProcAddress(m_hLibrary, "DrvHlpQuery"));
        if (m_pfnControl == nullptr || m_pfnQuery == nullptr) {
            throw std::runtime_error("no control interface");
        }
    }

private:
    static std::string StagedRelative(const std::string& windowsPath) {
        std::string rel = "drive_c/" + windowsPath.substr(3);
        for (char& c : rel) {
            c = c == '\\' ? '/' : c;
        }
        return rel;
    }
    HMODULE m_hLibrary{nullptr};
    int (*m_pfnControl)(const char*){nullptr};
    int (*m_pfnQuery)(const char*, char*, int){nullptr};
};

} // namespace registry_access_test
