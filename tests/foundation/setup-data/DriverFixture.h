// A machine with one sample driver and printer whose driver data file names a setup data file
// in the driver directory, for the reader and the path getters.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ikw/spooler.h"
#include "testing/TestRoot.h"

#include "../SampleDriver.h"

namespace setup_data_test {

using sampledriver::kDriver;
using sampledriver::kPrinter;
inline constexpr char16_t kModel[] = u"IKWM01";
inline constexpr char16_t kDriverKey[] = u"Software\\NORVA\\IKW3\\Driver\\IKW Sample";
inline constexpr char16_t kDriverDir[] = u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3";
inline const std::string kDriverDirA = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3";

class DriverFixture {
public:
    DriverFixture() {
        EXPECT_EQ(sampledriver::AddToSpooler(), 0);
        WriteDataFile("[User Mode Printer Driver Information]\r\nSADatI=IKWSETUP.DAT\r\n"
                      "[IKW Sample]\r\n52=IKW9X.DAT,IKWDRV.DLL\r\n");
    }

    void WriteDataFile(const std::string& text) const { root.WriteFile(kDriverDirA + "\\IKWDRV.INI", text); }
    // The "Install" section of the setup data file the NT family reads, after its REGPATH line.
    void WriteSetupData(const std::string& enterLines, const std::string& file = "IKWSETUP.DAT") const {
        root.WriteFile(kDriverDirA + "\\" + file,
                       "[Version]\r\nSignature=x\r\n[Install]\r\n"
                       "REGPATH=DRV,\"HKEY_LOCAL_MACHINE\\Software\\NORVA\\IKW3\\Driver\\IKW Sample\"\r\n"
                       "REGPATH=PRF,\"HKEY_LOCAL_MACHINE\\Software\\NORVA\\IKW3\\Profile\"\r\n" +
                           enterLines);
    }

    ikw::testing::TestRoot root;
};

} // namespace setup_data_test
