// The sample driver package as the build stages it, with its language module and registry
// library: the language resource library and redirection for the sample printer.
#include <gtest/gtest.h>

#include <string>

#include "foundation/LanguageChoice.h"
#include "foundation/RegistryRedirect.h"
#include "ikw/machine.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"

namespace {

constexpr char16_t kName[] = u"NORVA Quillon Q7";
constexpr char16_t kModel[] = u"NQ-Q7";
const std::string kDrivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";
const std::string kInstall = "C:\\Program Files\\NORVA\\Quillon Q7\\";

TEST(SamplePackage, LanguageLibraryAndRedirectionOfTheSamplePrinter) {
    ikw::testing::TestRoot root;
    for (const std::string& file :
         {kDrivers + "NQQ7DATA.INI", kDrivers + "NQQ7SETUP.DAT", kDrivers + "DRVHLP01.DLL",
          kInstall + "NQQ7.INI", kInstall + "NQQ7LMW.DLL",
          std::string("C:\\IkwSamples\\local-printer.reg")}) {
        root.CopyFromStage(file);
    }
    ikw::regtool::RegError error;
    ASSERT_EQ(ikw::regtool::ImportFile(root.Host("C:\\IkwSamples\\local-printer.reg"), &error), 0)
        << error.message;
    // The resource library itself is built elsewhere; its presence is what the choice needs.
    root.WriteFile(kInstall + "IKWRES01.DLL", "MZ");

    WCHAR out[260] = {};
    ASSERT_TRUE(GetResPath(out, 260, kName, kModel, kName));
    EXPECT_EQ(std::u16string(out), u"C:\\Program Files\\NORVA\\Quillon Q7\\IKWRES01.DLL");
    DWORD size = sizeof out;
    EXPECT_EQ(GetLanguageSectionName(out, &size, u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI"), 7);
    EXPECT_EQ(std::u16string(out), u"Russian");

    EXPECT_EQ(EnableRegistryRedirect(REDIRECT_BY_PRINTER, kName), 1);
    DisableRegistryRedirect();
    ikw::SetSetting("IKW_OS", "98");
    EXPECT_EQ(EnableRegistryRedirect(REDIRECT_BY_DRIVER, kName), 0);
}

} // namespace
