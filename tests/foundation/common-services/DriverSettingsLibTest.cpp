// The settings library binding and the help-file lookup, on the sample driver package.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "foundation/CDriverSettingsLib.h"
#include "ikw/modules.h"
#include "ikw/root.h"
#include "ikw/spooler.h"
#include "testing/SoundCapture.h"
#include "testing/TestRoot.h"
#include "win/module.h"
#include "win/resource.h"

#include "../SampleDriver.h"

namespace {

constexpr const auto& kName = sampledriver::kStagedName; // driver and printer
constexpr char16_t kModel[] = u"NQ-Q7";
constexpr char16_t kInstall[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\";
const std::string kInstallA = "C:\\Program Files\\NORVA\\Quillon Q7";
const std::string kDrivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3";

class DriverSettingsLib : public ::testing::Test {
protected:
    void SetUp() override {
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            GTEST_SKIP() << "no staged root";
        }
        root.CopyFromStage(kInstallA + "\\NQQ7.INI");
        root.WriteFile(kInstallA + "\\IKWRES01.DLL", ""); // the language choice looks for it
        ikw::spooler::DriverSpec driver;
        driver.helpFile = u"NQQ7DRV.HLP";
        ASSERT_EQ(sampledriver::AddStagedDriver(root, driver), 0);
    }

    void PlaceSettingsLibrary(const std::string& folder) const {
        std::filesystem::create_directories(root.Host(folder));
        std::filesystem::copy_file(ikw::testing::TestRoot::StageRoot() + "/drive_c/IkwTest/NVSET/nvset32.dll",
                                   root.Host(folder + "\\nvset32.dll"),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    ikw::testing::TestRoot root;
};

TEST_F(DriverSettingsLib, BindsAllEntryPointsFromTheInstallFolder) {
    PlaceSettingsLibrary(kInstallA);
    {
        CDriverSettingsLib lib(kName, kModel, kName, u"USB001");
        EXPECT_TRUE(lib.IsLoaded());
        EXPECT_TRUE(ikw::IsModuleLoaded(u"nvset32.dll"));
    }
    EXPECT_FALSE(ikw::IsModuleLoaded(u"nvset32.dll")); // freed with the binding
    // One missing entry point and the library does not count as loaded.
    ikw::SetExportHidden(u"nvset32.dll", "NVDM_UpdateDevMode", true);
    CDriverSettingsLib partial(kName, kModel, kName, nullptr);
    EXPECT_FALSE(partial.IsLoaded());
    ikw::SetExportHidden(u"nvset32.dll", "NVDM_UpdateDevMode", false);
}

TEST_F(DriverSettingsLib, WithoutAnInstallFolderNothingIsLoadedFromTheCurrentFolder) {
    // A file of that name in the current folder must not be loaded (its start-up code would run).
    PlaceSettingsLibrary("C:\\Work");
    ikw::SetCurrentDirectoryPath(u"C:\\Work");
    CDriverSettingsLib unknownModel(kName, u"NO-SUCH", kName, nullptr);
    EXPECT_FALSE(unknownModel.IsLoaded());
    CDriverSettingsLib noNames(nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(noNames.IsLoaded());
    EXPECT_FALSE(ikw::IsModuleLoaded(u"nvset32.dll"));
}

TEST_F(DriverSettingsLib, HelpFileFromTheLanguageSectionElseTheDriversOwn) {
    CDriverSettingsLib lib(kName, kModel, kName, nullptr);
    const std::u16string profile = std::u16string(kInstall) + u"NQQ7.INI";
    const std::u16string driversHelp = u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\NQQ7DRV.HLP";
    // The data file has no key of the section's "VifHelpFile" name: the spooler's file.
    EXPECT_EQ(lib.GetHelpFilePath(profile.c_str()), driversHelp);
    EXPECT_EQ(lib.GetHelpFilePath(nullptr), driversHelp);
    // The Russian section's "VifHelpFile" names the data file's key.
    std::string data = root.ReadFile(kDrivers + "\\NQQ7DATA.INI");
    data.insert(data.find("SADatI"), "NQQ7RU.CHM=NQQ7HELP.CHM\r\n");
    root.WriteFile(kDrivers + "\\NQQ7DATA.INI", data);
    EXPECT_EQ(lib.GetHelpFilePath(profile.c_str()), std::u16string(kInstall) + u"NQQ7HELP.CHM");
    EXPECT_EQ(lib.GetHelpFilePath(nullptr), driversHelp);
    // A driver without a help file and no usable section: empty.
    CDriverSettingsLib other(kName, kModel, u"Unknown printer", nullptr);
    EXPECT_EQ(other.GetHelpFilePath(profile.c_str()), u"");
}

} // namespace

// The sound library a profile names holds one WAVE file for each status sound: a short tone
// (0.2 to 1 s) of its own.
TEST(SoundLibrary, HoldsAWaveFileForEachStatusSound) {
    ikw::testing::TestRoot root;
    if (ikw::testing::TestRoot::StageRoot().empty()) {
        GTEST_SKIP() << "no staged root";
    }
    root.CopyFromStage("C:\\IkwTest\\WAVRES\\IKWWAV01.DLL");
    HMODULE module = LoadLibraryW(u"C:\\IkwTest\\WAVRES\\IKWWAV01.DLL");
    ASSERT_NE(module, nullptr);
    std::set<std::vector<std::uint8_t>> tones;
    for (WORD id = 16001; id <= 16011; ++id) {
        SCOPED_TRACE(id);
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), u"WAVE");
        ASSERT_NE(found, nullptr);
        const DWORD size = SizeofResource(module, found);
        ASSERT_GT(size, 44u);
        const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
        ASSERT_NE(bytes, nullptr);
        const std::string text(reinterpret_cast<const char*>(bytes), 16);
        EXPECT_EQ(text.substr(0, 4), "RIFF");
        EXPECT_EQ(text.substr(8, 8), "WAVEfmt ");
        const auto le = [bytes](std::size_t at, int count) {
            std::uint32_t v = 0;
            for (int i = count - 1; i >= 0; --i) {
                v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
            }
            return v;
        };
        EXPECT_EQ(le(20, 2), 1u) << "PCM";
        const std::vector<std::uint8_t> samples = ikw::testing::WaveSamples({bytes, bytes + size});
        const double seconds = static_cast<double>(samples.size()) / le(32, 2) / le(24, 4);
        EXPECT_GE(seconds, 0.2);
        EXPECT_LE(seconds, 1.0);
        EXPECT_TRUE(tones.insert(samples).second) << "a tone of its own";
    }
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(16012), u"WAVE"), nullptr);
    FreeLibrary(module);
}
