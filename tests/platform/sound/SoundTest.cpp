#include <gtest/gtest.h>

#include "ikw/sound.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

TEST(Sound, RecordsWhatWasPlayedAndThePurge) {
    ikw::testing::TestRoot root;
    const HMODULE waves = reinterpret_cast<HMODULE>(IkwMakeHandle(0x10001000));
    constexpr DWORD kPlay = SND_RESOURCE | SND_NOWAIT | SND_NODEFAULT | SND_ASYNC;
    EXPECT_TRUE(PlaySoundW(MAKEINTRESOURCEW(16007), waves, kPlay));
    EXPECT_TRUE(PlaySoundW(nullptr, nullptr, SND_PURGE));
    EXPECT_TRUE(PlaySoundW(u"C:\\Windows\\Media\\ding.wav", nullptr, SND_FILENAME | SND_ASYNC));
    const auto records = ikw::SoundRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FALSE(records[0].stop);
    EXPECT_EQ(records[0].id, 16007);
    EXPECT_EQ(records[0].module, waves);
    EXPECT_EQ(records[0].flags, kPlay);
    EXPECT_TRUE(records[1].stop);
    EXPECT_EQ(records[1].flags, static_cast<DWORD>(SND_PURGE));
    EXPECT_EQ(records[2].id, 0);
    EXPECT_EQ(records[2].name, u"C:\\Windows\\Media\\ding.wav");
    ikw::ClearSoundRecords();
    EXPECT_TRUE(ikw::SoundRecords().empty());
}

} // namespace
