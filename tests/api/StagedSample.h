// The staged sample machine that the tests of the monitoring library and of its callers start
// from: the sample driver's files and printers copied from the stage into a fresh root, and the
// monitoring library bound as an outside program binds it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/StartupEntry.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"
#include "win/module.h"
#include "win/registry.h"

namespace stagedsample {

inline const std::string kDrivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";
inline const std::string kInstall = "C:\\Program Files\\NORVA\\Quillon Q7\\";
inline const std::string kLocalPrinterReg = "C:\\IkwSamples\\local-printer.reg";
inline const std::string kNetworkPrinterReg = "C:\\IkwSamples\\network-printer.reg";
// The local printer as its registry file names it; the printer is named after its driver.
inline constexpr char16_t kPrinter[] = u"NORVA Quillon Q7";
inline constexpr char16_t kModel[] = u"NQ-Q7";
inline constexpr char16_t kPort[] = u"USB001";

// Copies the sample driver's data, set-up data, helper library and profile, the `extra` files of
// the stage and the printers' registry files into the root, and imports the printers; a failed
// import fails the test.
inline void StageDriver(const ikw::testing::TestRoot& root, const std::vector<std::string>& extra,
                        const std::vector<std::string>& printers = {kLocalPrinterReg}) {
    std::vector<std::string> files = {kDrivers + "NQQ7DATA.INI", kDrivers + "NQQ7SETUP.DAT",
                                      kDrivers + "DRVHLP01.DLL", kInstall + "NQQ7.INI"};
    files.insert(files.end(), extra.begin(), extra.end());
    files.insert(files.end(), printers.begin(), printers.end());
    for (const std::string& file : files) {
        root.CopyFromStage(file);
    }
    for (const std::string& reg : printers) {
        ikw::regtool::RegError error;
        ASSERT_EQ(ikw::regtool::ImportFile(root.Host(reg), &error), 0) << reg << ": " << error.message;
    }
}

// The sample as the monitoring callers find it: the driver with the two-way library, the
// monitoring library in both its folders, the language library, and both printers.
inline void StageSample(const ikw::testing::TestRoot& root, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> files = {"C:\\Windows\\System32\\TWAPI.DLL", kDrivers + "IKWMON01.DLL",
                                      kInstall + "IKWMON01.DLL", kInstall + "IKWRES01.DLL"};
    files.insert(files.end(), extra.begin(), extra.end());
    StageDriver(root, files, {kLocalPrinterReg, kNetworkPrinterReg});
}

// A test on the staged driver with its local printer and the user's Run key, in a fresh root, with
// the time scale of 20 that the tests run the system's waits at. A fixture's own SetUp calls this one first
// and stops when it skipped or failed.
class StagedDriverTest : public ::testing::Test {
protected:
    explicit StagedDriverTest(std::vector<std::string> extra) : m_extra(std::move(extra)) {}

    void SetUp() override {
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            GTEST_SKIP() << "no staged root";
        }
        ikw::SetSetting("IKW_TIME_SCALE", "20");
        ASSERT_NO_FATAL_FAILURE(StageDriver(root, m_extra));
        // Every user has the Run key.
        HKEY run = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &run,
                                  nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(run);
    }
    bool SetUpStopped() const { return IsSkipped() || HasFatalFailure(); }

    ikw::testing::TestRoot root;

private:
    std::vector<std::string> m_extra;
};

// A library loaded from the root for the test's length, its functions bound by name as an
// outside program binds them.
class BoundLibrary {
public:
    explicit BoundLibrary(const std::string& path) : m_module(LoadLibraryW(ikw::FromUtf8(path).c_str())) {}
    ~BoundLibrary() {
        if (m_module != nullptr) {
            FreeLibrary(m_module);
        }
    }
    BoundLibrary(const BoundLibrary&) = delete;
    BoundLibrary& operator=(const BoundLibrary&) = delete;

    HMODULE Module() const { return m_module; }
    // The function of that name, null when there is none; a caller that binds it by its fixed
    // ordinal must find the same function.
    template <class F>
    F Bind(const char* name, WORD ordinal) const {
        if (m_module == nullptr) {
            return nullptr;
        }
        const FARPROC byName = GetProcAddress(m_module, name);
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m_module, MAKEINTRESOURCEA(ordinal))),
                  reinterpret_cast<void*>(byName))
            << name;
        return reinterpret_cast<F>(byName);
    }

private:
    HMODULE m_module;
};

} // namespace stagedsample
