// The staged sample machine both monitoring caller tests start from: the two-way library, the
// sample driver's files and its two printers imported.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regtool/RegTool.h"
#include "testing/TestRoot.h"

namespace monitorcaller {

constexpr char kDrivers[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";
constexpr char kInstall[] = "C:\\Program Files\\NORVA\\Quillon Q7\\";

// Copies the sample's files (and `extra` files of the stage) into the root and imports its
// printers; a failed import fails the test.
inline void StageSample(const ikw::testing::TestRoot& root, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> files = {
        std::string("C:\\Windows\\System32\\TWAPI.DLL"),  kDrivers + std::string("NQQ7DATA.INI"),
        kDrivers + std::string("NQQ7SETUP.DAT"),          kDrivers + std::string("DRVHLP01.DLL"),
        kDrivers + std::string("IKWMON01.DLL"),           kInstall + std::string("NQQ7.INI"),
        kInstall + std::string("IKWMON01.DLL"),           kInstall + std::string("IKWRES01.DLL"),
        std::string("C:\\IkwSamples\\local-printer.reg"), std::string("C:\\IkwSamples\\network-printer.reg")};
    files.insert(files.end(), extra.begin(), extra.end());
    for (const std::string& file : files) {
        root.CopyFromStage(file);
    }
    for (const char* reg : {"C:\\IkwSamples\\local-printer.reg", "C:\\IkwSamples\\network-printer.reg"}) {
        ikw::regtool::RegError error;
        ASSERT_EQ(ikw::regtool::ImportFile(root.Host(reg), &error), 0) << reg << ": " << error.message;
    }
}

} // namespace monitorcaller
