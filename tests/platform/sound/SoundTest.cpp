#include <gtest/gtest.h>

#include <filesystem>

#include "ikw/sound.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

TEST(Sound, RecordsWhatWasPlayedAndThePurge) {
    ikw::testing::TestRoot root;
    std::filesystem::copy_file(TM_WAVES, root.Host("C:\\Windows\\System32\\WAVRES.DLL"));
    const HMODULE waves = LoadLibraryW(u"WAVRES.DLL");
    ASSERT_NE(waves, nullptr);
    constexpr DWORD kPlay = SND_RESOURCE | SND_NOWAIT | SND_NODEFAULT | SND_ASYNC;
    EXPECT_TRUE(PlaySoundW(MAKEINTRESOURCEW(16007), waves, kPlay));
    EXPECT_TRUE(PlaySoundW(nullptr, nullptr, SND_PURGE));
    EXPECT_FALSE(PlaySoundW(MAKEINTRESOURCEW(16011), waves, kPlay)); // no such wave
    EXPECT_TRUE(PlaySoundW(u"C:\\Windows\\Media\\ding.wav", nullptr, SND_FILENAME | SND_ASYNC));
    const auto records = ikw::SoundRecords();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_FALSE(records[0].stop);
    EXPECT_EQ(records[0].id, 16007);
    EXPECT_EQ(records[0].module, waves);
    EXPECT_EQ(records[0].flags, kPlay);
    EXPECT_TRUE(records[0].found);
    EXPECT_TRUE(records[1].stop);
    EXPECT_EQ(records[1].flags, static_cast<DWORD>(SND_PURGE));
    EXPECT_EQ(records[2].id, 16011);
    EXPECT_FALSE(records[2].found);
    EXPECT_EQ(records[3].id, 0);
    EXPECT_EQ(records[3].name, u"C:\\Windows\\Media\\ding.wav");
    ikw::ClearSoundRecords();
    EXPECT_TRUE(ikw::SoundRecords().empty());
    FreeLibrary(waves);
}

} // namespace
