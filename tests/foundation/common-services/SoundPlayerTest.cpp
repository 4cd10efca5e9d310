// The status window's sound player for the context's printer, on the sample driver package:
// the sound library of the language section, else the language resource module, else silence.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/CMonitorContext.h"
#include "foundation/CSoundPlayer.h"
#include "ikw/modules.h"
#include "ikw/sound.h"
#include "ikw/spooler.h"
#include "testing/TestRoot.h"
#include "win/module.h"
#include "win/sound.h"

#include "../SampleDriver.h"

namespace {

constexpr const auto& kName = sampledriver::kStagedName; // driver and printer
constexpr char16_t kModel[] = u"NQ-Q7";
const std::string kInstall = "C:\\Program Files\\NORVA\\Quillon Q7";
const std::string kDrivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3";
constexpr char kSoundLibrary[] = "C:\\IkwTest\\WAVRES\\IKWWAV01.DLL";
constexpr DWORD kPlayFlags = SND_RESOURCE | SND_NOWAIT | SND_NODEFAULT | SND_ASYNC;

class SoundPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            GTEST_SKIP() << "no staged root";
        }
        root.CopyFromStage(kInstall + "\\NQQ7.INI");
        root.WriteFile(kInstall + "\\IKWRES01.DLL", ""); // the language choice looks for it
        root.CopyFromStage(kSoundLibrary);
        ASSERT_EQ(sampledriver::AddStagedDriver(root), 0);
        g_MonitorContext.m_BaseInfo.m_strDriverName = kName;
        g_MonitorContext.m_BaseInfo.m_strPrinterName = kName;
        ikw::ClearSoundRecords();
    }

    // The profile names "NQQ7WAV.DLL" in both language sections.
    void InstallSoundLibrary() const {
        std::filesystem::copy_file(root.Host(kSoundLibrary), root.Host(kInstall + "\\NQQ7WAV.DLL"));
    }

    void RemoveWavresFromProfile() const {
        std::string profile = root.ReadFile(kInstall + "\\NQQ7.INI");
        for (auto at = profile.find("WAVRES="); at != std::string::npos; at = profile.find("WAVRES=")) {
            profile.erase(at, profile.find('\n', at) + 1 - at);
        }
        root.WriteFile(kInstall + "\\NQQ7.INI", profile);
    }

    ikw::testing::TestRoot root;
};

TEST_F(SoundPlayer, PlaysFromTheSoundLibraryOfTheLanguageSection) {
    InstallSoundLibrary();
    {
        CSoundPlayer player(kModel);
        ASSERT_TRUE(player.IsEnabled());
        EXPECT_TRUE(ikw::IsModuleLoaded(u"NQQ7WAV.DLL"));
        player.Stop(); // nothing played yet: nothing to stop
        EXPECT_TRUE(ikw::SoundRecords().empty());
        EXPECT_TRUE(player.Play(16003));
        EXPECT_FALSE(player.Play(16012)); // no such sound in the library
        player.Stop();                    // the last play failed: nothing is stopped
        EXPECT_TRUE(player.Play(16011));
        player.Stop();
        const auto records = ikw::SoundRecords();
        ASSERT_EQ(records.size(), 4u);
        EXPECT_EQ(records[0].id, 16003);
        EXPECT_EQ(records[0].module, player.GetSoundModule());
        EXPECT_EQ(records[0].flags, kPlayFlags);
        EXPECT_TRUE(records[0].found);
        EXPECT_FALSE(records[1].found);
        EXPECT_EQ(records[2].id, 16011);
        EXPECT_TRUE(records[3].stop);
        EXPECT_EQ(records[3].flags, static_cast<DWORD>(SND_PURGE));
    }
    EXPECT_FALSE(ikw::IsModuleLoaded(u"NQQ7WAV.DLL")); // freed with the player
}

TEST_F(SoundPlayer, WithoutASoundLibraryTheResourceModulePlaysAndIsKept) {
    RemoveWavresFromProfile();
    // The entry point's resource module, here one that holds the status sounds.
    HMODULE resources = LoadLibraryW(u"C:\\IkwTest\\WAVRES\\IKWWAV01.DLL");
    ASSERT_NE(resources, nullptr);
    g_MonitorContext.SetResourceInstance(resources);
    {
        CSoundPlayer player(kModel);
        ASSERT_TRUE(player.IsEnabled());
        EXPECT_EQ(player.GetSoundModule(), resources);
        EXPECT_TRUE(player.Play(16001));
        const auto records = ikw::SoundRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].module, resources);
    }
    // The player did not free what the entry point loaded.
    EXPECT_TRUE(ikw::IsModuleLoaded(u"IKWWAV01.DLL"));
    EXPECT_TRUE(FreeLibrary(resources));
    EXPECT_FALSE(ikw::IsModuleLoaded(u"IKWWAV01.DLL"));
}

TEST_F(SoundPlayer, WithNoLanguageSectionChosenTheResourceModulePlays) {
    // No section names a language library that exists: the choice succeeds with no section, so
    // no section's "WAVRES" counts either.
    std::filesystem::remove(root.Host(kInstall + "\\IKWRES01.DLL"));
    InstallSoundLibrary();
    HMODULE resources = LoadLibraryW(u"C:\\IkwTest\\WAVRES\\IKWWAV01.DLL");
    ASSERT_NE(resources, nullptr);
    g_MonitorContext.SetResourceInstance(resources);
    {
        CSoundPlayer player(kModel);
        ASSERT_TRUE(player.IsEnabled());
        EXPECT_EQ(player.GetSoundModule(), resources);
        EXPECT_FALSE(ikw::IsModuleLoaded(u"NQQ7WAV.DLL"));
        EXPECT_TRUE(player.Play(16001));
    }
    EXPECT_TRUE(FreeLibrary(resources));
}

TEST_F(SoundPlayer, AMissingSoundLibraryOrProfileKeepsThePlayerSilent) {
    HMODULE resources = LoadLibraryW(u"C:\\IkwTest\\WAVRES\\IKWWAV01.DLL");
    g_MonitorContext.SetResourceInstance(resources);
    // "WAVRES" names a file that is not there: no fallback to the resource module.
    CSoundPlayer missingLibrary(kModel);
    // With the library in place: no model ID, or no driver in the context, finds no profile.
    InstallSoundLibrary();
    EXPECT_TRUE(CSoundPlayer(kModel).IsEnabled());
    CSoundPlayer noModel(u"");
    g_MonitorContext.m_BaseInfo.m_strDriverName.clear();
    CSoundPlayer noDriver(kModel);
    for (CSoundPlayer* player : {&missingLibrary, &noModel, &noDriver}) {
        EXPECT_FALSE(player->IsEnabled());
        EXPECT_FALSE(player->Play(16001));
        player->Stop();
    }
    EXPECT_TRUE(ikw::SoundRecords().empty());
    FreeLibrary(resources);
}

} // namespace
