// PlaySoundW on a real ALSA device: the file plugin over the null device (SoundCapture) keeps
// every sample the layer hands it, in order.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "ikw/machine.h"
#include "ikw/sound.h"
#include "testing/SoundCapture.h"
#include "testing/SpawnEnvironment.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Sounds = ikw::testing::SoundCapture::Sounds;
using ikw::testing::MakeWave;
using ikw::testing::WaveSamples;

// The status window's flags.
constexpr DWORD kPlay = SND_RESOURCE | SND_NOWAIT | SND_NODEFAULT | SND_ASYNC;
constexpr char kSoundLibrary[] = "C:\\IkwTest\\WAVRES\\IKWWAV01.DLL";

// With SND_MEMORY the name parameter is the address of the image. The pointer looks into the
// caller's vector, which must therefore outlive its use.
LPCWSTR Memory(const Bytes& image) {
    return reinterpret_cast<LPCWSTR>(image.data());
}

// Thirty seconds of 8 kHz samples in a pattern of no short period, so that any cut of it is
// told from any other.
Bytes LongSamples() {
    Bytes samples(30 * 8000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Without i / 251 the pattern would repeat every 253 samples. With it sample 0 is 0 but
        // sample 253 is 1, as 1771 + 1 leaves 1 after division by 253.
        samples[i] = static_cast<std::uint8_t>((i * 7 + i / 251) % 253);
    }
    return samples;
}

// The lengths are checked first, as std::equal would otherwise read past the end of the shorter
// one.
bool StartsWith(const Bytes& whole, const Bytes& part, std::size_t count) {
    return whole.size() >= count && part.size() >= count &&
           std::equal(part.begin(), part.begin() + count, whole.begin());
}

// No capture device is set up here; only the log of calls is looked at.
TEST(Sound, RecordsWhatWasPlayedAndThePurge) {
    ikw::testing::TestRoot root;
    std::filesystem::copy_file(TM_WAVES, root.Host("C:\\Windows\\System32\\WAVRES.DLL"));
    const Bytes ding = MakeWave(8000, 1, 8, Bytes(400, 0x90));
    root.WriteFile("C:\\Windows\\Media\\ding.wav", std::string(ding.begin(), ding.end()));
    const HMODULE waves = LoadLibraryW(u"WAVRES.DLL");
    ASSERT_NE(waves, nullptr);
    EXPECT_TRUE(PlaySoundW(MAKEINTRESOURCEW(16007), waves, kPlay));
    EXPECT_TRUE(PlaySoundW(nullptr, nullptr, SND_PURGE));
    EXPECT_FALSE(PlaySoundW(MAKEINTRESOURCEW(16011), waves, kPlay)); // no such wave
    EXPECT_TRUE(PlaySoundW(u"C:\\Windows\\Media\\ding.wav", nullptr, SND_FILENAME | SND_ASYNC));
    EXPECT_FALSE(PlaySoundW(u"C:\\Windows\\Media\\none.wav", nullptr, SND_FILENAME | SND_ASYNC));
    const auto records = ikw::SoundRecords();
    // Each of the five calls leaves one record in call order, the purge and the two that found no
    // sound included.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_FALSE(records[0].stop);
    EXPECT_EQ(records[0].id, 16007);
    EXPECT_EQ(records[0].module, waves);
    EXPECT_EQ(records[0].flags, kPlay);
    EXPECT_TRUE(records[0].found);
    EXPECT_TRUE(records[1].stop);
    EXPECT_EQ(records[1].flags, static_cast<DWORD>(SND_PURGE));
    EXPECT_EQ(records[2].id, 16011);
    EXPECT_FALSE(records[2].found);
    // A sound given by file name has no resource number, so id is 0 and name holds the path.
    EXPECT_EQ(records[3].id, 0);
    EXPECT_EQ(records[3].name, u"C:\\Windows\\Media\\ding.wav");
    EXPECT_TRUE(records[3].found);
    EXPECT_FALSE(records[4].found);
    ikw::ClearSoundRecords();
    EXPECT_TRUE(ikw::SoundRecords().empty());
    FreeLibrary(waves);
}

// Gives each test its own root, a capturing device and the sound library from the stage. Without a
// staged root the test is skipped in SetUp, and since TearDown still runs then, library may be
// null there.
class SoundOnADevice : public ::testing::Test {
protected:
    void SetUp() override {
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            GTEST_SKIP() << "no staged root";
        }
        root.CopyFromStage(kSoundLibrary);
        library = LoadLibraryW(u"C:\\IkwTest\\WAVRES\\IKWWAV01.DLL");
        ASSERT_NE(library, nullptr);
    }
    void TearDown() override {
        // Stops whatever still plays before the library that holds the resources is unloaded and
        // before the device is taken down.
        PlaySoundW(nullptr, nullptr, SND_PURGE);
        if (library != nullptr) {
            FreeLibrary(library);
        }
    }
    // The samples of one of the library's sounds, as its resource holds them.
    Bytes ResourceSamples(WORD id) const {
        const HRSRC found = FindResourceW(library, MAKEINTRESOURCEW(id), u"WAVE");
        EXPECT_NE(found, nullptr) << id;
        // EXPECT_NE only notes the failure and goes on, so the null has to be caught here before
        // the resource is loaded.
        if (found == nullptr) {
            return {};
        }
        // The resource's memory belongs to the library, so the bytes are copied before the samples
        // are taken out.
        const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(library, found)));
        return WaveSamples(Bytes(data, data + SizeofResource(library, found)));
    }

    // Must be declared before device, which is built from it; members are destroyed in reverse, so
    // the root also outlives the device.
    ikw::testing::TestRoot root;
    ikw::testing::SoundCapture device{root};
    HMODULE library = nullptr;
};

TEST_F(SoundOnADevice, TheSamplesOfEachSoundArriveInOrder) {
    const Bytes chime = ResourceSamples(16007);
    const Bytes alert = ResourceSamples(16010);
    ASSERT_FALSE(chime.empty());
    // If the two sounds were alike, the order in which they arrive could not be told.
    ASSERT_NE(chime, alert);
    ASSERT_TRUE(PlaySoundW(MAKEINTRESOURCEW(16007), library, kPlay));
    // The call returns while the sound still plays, hence the wait. It ends once enough samples
    // are there, and the comparison then fails on a wrong, missing or extra one.
    EXPECT_EQ(device.WaitUntil([&](const Sounds& s) { return s.size() == 1 && s[0].size() >= chime.size(); }),
              Sounds{chime});
    // Played to its end before the next: the next follows it whole.
    ASSERT_TRUE(PlaySoundW(MAKEINTRESOURCEW(16010), library, kPlay));
    EXPECT_EQ(device.WaitUntil([&](const Sounds& s) { return s.size() == 2 && s[1].size() >= alert.size(); }),
              (Sounds{chime, alert}));
}

TEST_F(SoundOnADevice, ASecondSoundCutsTheFirst) {
    const Bytes first = LongSamples();
    const Bytes image = MakeWave(8000, 1, 8, first);
    const Bytes alert = ResourceSamples(16010);
    ASSERT_TRUE(PlaySoundW(Memory(image), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT));
    // Waits until the device has taken some of the first sound, so that the second really cuts one
    // that is playing.
    device.WaitUntil([](const Sounds& s) { return !s.empty() && !s[0].empty(); });
    ASSERT_TRUE(PlaySoundW(MAKEINTRESOURCEW(16010), library, kPlay));
    const Sounds played =
        device.WaitUntil([&](const Sounds& s) { return s.size() == 2 && s[1].size() >= alert.size(); });
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1], alert);
    EXPECT_GT(played[0].size(), 0u);
    // The full sound is 240000 samples, thirty seconds, so a shorter capture shows that it was
    // cut.
    EXPECT_LT(played[0].size(), first.size()) << "the first sound played to its end";
    EXPECT_TRUE(StartsWith(first, played[0], played[0].size())) << "the first sound's beginning, in order";
}

TEST_F(SoundOnADevice, APurgeOrANullSoundStopsIt) {
    const Bytes first = LongSamples();
    const Bytes image = MakeWave(8000, 1, 8, first);
    const Bytes beep = Bytes(800, 0x20);
    const Bytes short_ = MakeWave(8000, 1, 8, beep);
    // Both ways to stop: the purge flag, and a null sound without flags.
    for (const DWORD stopFlags : {DWORD{SND_PURGE}, DWORD{0}}) {
        SCOPED_TRACE(stopFlags);
        // The device keeps the sounds of earlier rounds. Each round adds two, the cut one and the
        // beep, so before is 0 in the first round and 2 in the second.
        const std::size_t before = device.Played().size();
        ASSERT_TRUE(PlaySoundW(Memory(image), nullptr, SND_MEMORY | SND_ASYNC));
        device.WaitUntil([&](const Sounds& s) { return s.size() > before && !s[before].empty(); });
        EXPECT_TRUE(PlaySoundW(nullptr, nullptr, stopFlags));
        // Read without waiting: the stop must be complete by the time the call returns.
        const Sounds stopped = device.Played();
        ASSERT_EQ(stopped.size(), before + 1);
        const Bytes& cut = stopped.back();
        EXPECT_LT(cut.size(), first.size());
        EXPECT_TRUE(StartsWith(first, cut, cut.size()));
        // Without SND_ASYNC the call returns once the sound has played to its end; nothing more
        // of the stopped one came meanwhile.
        ASSERT_TRUE(PlaySoundW(Memory(short_), nullptr, SND_MEMORY));
        Sounds expected = stopped;
        expected.push_back(beep);
        // The whole list is compared, so samples of the stopped sound that arrived late would
        // show, whether added to the cut one or mixed into the beep.
        EXPECT_EQ(device.Played(), expected);
    }
}

TEST_F(SoundOnADevice, ADamagedOrUnplayableWavePlaysNothing) {
    const Bytes good = MakeWave(8000, 1, 8, Bytes(64, 0x40));
    // Overwrites bytes at the given offset in a copy of the good image and leaves its length as it
    // was, so each case differs from a playable wave in one field.
    const auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes image = good;
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
        return image;
    };
    // Shortens the image and sets the RIFF size to match, so only the sizes inside are wrong.
    // cut(60) has a RIFF size of 52 and leaves 16 bytes of samples where the data chunk still
    // claims 64.
    const auto cut = [&](std::size_t size) {
        Bytes image(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        const auto riff = static_cast<std::uint32_t>(size - 8);
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&riff), 4, image.begin() + 4);
        return image;
    };
    // A RIFF WAVE image of these chunks, each a tag and its body.
    const auto riff = [](std::initializer_list<std::pair<const char*, Bytes>> chunks) {
        Bytes image{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
        for (const auto& [tag, body] : chunks) {
            const auto size = static_cast<std::uint32_t>(body.size());
            image.insert(image.end(), tag, tag + 4);
            image.insert(image.end(), reinterpret_cast<const std::uint8_t*>(&size),
                         reinterpret_cast<const std::uint8_t*>(&size) + 4);
            // No padding byte is added, so each body must have an even length, as the 64 and 14
            // bytes used below do.
            image.insert(image.end(), body.begin(), body.end());
        }
        // The RIFF size leaves out the tag and the size field themselves, 8 bytes, and can only be
        // filled in once all the chunks are there.
        const auto size = static_cast<std::uint32_t>(image.size() - 8);
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&size), 4, image.begin() + 4);
        return image;
    };
    // The header: RIFF size at 4, format tag 20, channels 22, rate 24, block size 32, bits 34,
    // data size 40.
    const struct {
        // The good image has 44 bytes of header and 64 of samples. A data size of 68 is thus just
        // 4 bytes too long. The format chunk taken from 20 to 34 stops before the bits field and
        // comes last, so reading that field would leave the image. One channel of 8 bits needs a
        // block size of 1, which makes 2 wrong.
        const char* name;
        Bytes image;
    } cases[] = {
        {"not RIFF", with(0, {'R', 'I', 'F', 'X'})},
        {"not WAVE", with(8, {'A', 'V', 'I', ' '})},
        {"a header cut short", cut(40)},
        {"a format chunk cut short", with(16, {12, 0, 0, 0})},
        {"the data past the RIFF size", cut(60)},
        {"a data size past the data", with(40, {0x00, 0x10, 0, 0})},
        {"a data size just past the data", with(40, {68, 0, 0, 0})},
        {"a format chunk without its bits, last",
         riff({{"data", Bytes(64, 0x40)}, {"fmt ", Bytes(good.begin() + 20, good.begin() + 34)}})},
        {"a chunk size past the data", with(16, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"a zero rate", with(24, {0, 0, 0, 0})},
        {"not PCM", with(20, {3, 0})},
        {"24 bits", with(34, {24, 0})},
        {"three channels", with(22, {3, 0})},
        {"a block size that does not fit", with(32, {2, 0})},
        {"no samples", with(40, {0, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In a block of its exact size, so that a read past the image is one past the block.
        const auto exact = std::make_unique_for_overwrite<std::uint8_t[]>(c.image.size());
        std::copy(c.image.begin(), c.image.end(), exact.get());
        EXPECT_FALSE(PlaySoundW(reinterpret_cast<LPCWSTR>(exact.get()), nullptr, SND_MEMORY | SND_NODEFAULT));
    }
    // The length is given because the text contains zero bytes. The file ends right after the
    // format tag, before that chunk's size.
    root.WriteFile("C:\\bad.wav", std::string("RIFF\x10\0\0\0WAVEfmt ", 16));
    EXPECT_FALSE(PlaySoundW(u"C:\\bad.wav", nullptr, SND_FILENAME | SND_NODEFAULT));
    // Nothing reached the device; a good sound after them plays as ever.
    EXPECT_TRUE(device.Played().empty());
    ASSERT_TRUE(PlaySoundW(Memory(good), nullptr, SND_MEMORY));
    EXPECT_EQ(device.Played(), Sounds{WaveSamples(good)});
}

// A file larger than any sound is refused unread: a sound's header with a hole just past the
// bound, which would play for hours, and a sparse file larger than memory.
TEST_F(SoundOnADevice, AFileLargerThanAnySoundIsRefusedUnread) {
    // The first size is 2 bytes over 64 MiB, the second is 2 TiB.
    for (const std::uint64_t size : {(std::uint64_t{64} << 20) + 2, std::uint64_t{2} << 40}) {
        SCOPED_TRACE(size);
        Bytes image = MakeWave(8000, 1, 8, Bytes(2, 0x40));
        const auto put = [&](std::size_t at, std::uint64_t value) {
            // The header's size fields have 32 bits. The first file's sizes fit and are written
            // exactly; those of the 2 TiB file are held at the largest value the field can take.
            const auto le = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
            std::copy_n(reinterpret_cast<const std::uint8_t*>(&le), 4,
                        image.begin() + static_cast<std::ptrdiff_t>(at));
        };
        // The header is made to agree with the file's length: all but the first 8 bytes for RIFF,
        // all but the 44 of the header for the data. The refusal then cannot come from sizes that
        // contradict each other.
        put(4, size - 8);
        put(40, size - 44);
        root.WriteFile("C:\\big.wav", std::string(image.begin(), image.end()));
        // Only the small image is written; the rest is added by extending the file, so the test
        // need not produce that much data.
        std::filesystem::resize_file(root.Host("C:\\big.wav"), size);
        EXPECT_FALSE(PlaySoundW(u"C:\\big.wav", nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT));
        const auto records = ikw::SoundRecords();
        ASSERT_FALSE(records.empty());
        EXPECT_TRUE(records.back().found) << "the file is there, and refused";
    }
    EXPECT_TRUE(device.Played().empty());
}

TEST_F(SoundOnADevice, TheMachinesSettingNamesTheDeviceAndAMissingOneRefuses) {
    // 4000 bytes of 16-bit stereo are 1000 frames. Rate, channels and width all differ from the
    // other tests, so this format is tried as well.
    const Bytes sound = MakeWave(22050, 2, 16, Bytes(4000, 0x11));
    ikw::SetSetting("IKW_SOUND_DEVICE", "capture2");
    ASSERT_TRUE(PlaySoundW(Memory(sound), nullptr, SND_MEMORY));
    EXPECT_EQ(device.PlayedOnSecond(), Sounds{WaveSamples(sound)});
    ikw::SetSetting("IKW_SOUND_DEVICE", "no-such-device");
    // The asynchronous call fails too, so a device that cannot be opened is noticed before the
    // call returns.
    EXPECT_FALSE(PlaySoundW(Memory(sound), nullptr, SND_MEMORY | SND_ASYNC));
    EXPECT_FALSE(PlaySoundW(MAKEINTRESOURCEW(16007), library, kPlay));
    // Neither the sound for the second device nor the refused ones fell back to the first.
    EXPECT_TRUE(device.Played().empty());
}

// A device that fails while it plays ends that sound, and only that one.
TEST_F(SoundOnADevice, ADeviceThatFailsEndsItsSoundAndTheNextPlays) {
    const Bytes image = MakeWave(8000, 1, 8, LongSamples());
    const Bytes beep = Bytes(800, 0x20);
    const Bytes short_ = MakeWave(8000, 1, 8, beep);
    ikw::SetSetting("IKW_SOUND_DEVICE", "failing");
    // A call that waits for the end can report a failure in the middle of the sound. The
    // asynchronous one below has returned TRUE before that, so its failure is never seen by the
    // caller.
    EXPECT_FALSE(PlaySoundW(Memory(image), nullptr, SND_MEMORY)) << "a sound played to its end failed";
    EXPECT_TRUE(PlaySoundW(Memory(image), nullptr, SND_MEMORY | SND_ASYNC)) << "the device took it";
    // Back to the device the fixture set up, where the beep must then be the only sound captured.
    ikw::ClearSetting("IKW_SOUND_DEVICE");
    ASSERT_TRUE(PlaySoundW(Memory(short_), nullptr, SND_MEMORY));
    EXPECT_EQ(device.Played(), Sounds{beep});
}

// A program that ends while its sound plays ends as it should, with neither a crash nor a wait
// for the sound.
TEST_F(SoundOnADevice, AProgramThatEndsWhileASoundPlaysEndsCleanly) {
    const ikw::testing::SpawnEnvironment env;
    const char* argv[] = {"sound-exit", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, SOUND_EXIT, nullptr, nullptr, const_cast<char* const*>(argv), env.Get()), 0);
    int status = 0;
    // WNOHANG lets the loop watch the time as well: it ends when the child has ended, when waitpid
    // fails, or after a minute with ended still 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended == 0) {
        // Killed and then waited for, so that no process outlives the test; FAIL then leaves the
        // function.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program did not end";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    // The program returns 0 only after the capture file has received samples, and 2 when the sound
    // could not be started.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const Sounds played = device.Played();
    ASSERT_EQ(played.size(), 1u) << "the program's sound was playing";
    EXPECT_GT(played[0].size(), 0u);
    // The program plays 30 * 8000 samples, the same number as LongSamples, so a shorter capture
    // shows that it did not wait for the sound's end.
    EXPECT_LT(played[0].size(), LongSamples().size());
}

} // namespace
