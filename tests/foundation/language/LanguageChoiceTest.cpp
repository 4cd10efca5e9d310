// Choosing the language section against the user's language and the files beside the profile,
// the keys read from it, and the language resource library's path with its language module.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "LanguageFixture.h"
#include "foundation/LanguageChoice.h"
#include "ikw/modules.h"
#include "ikw/root.h"
#include "win/file.h"
#include "win/profile.h"

namespace {

using namespace language_test;

// The first number of each line is the primary language in hexadecimal, the low ten bits of a
// language identifier: 0x0407 gives 07 and so German. The sections differ on purpose: only German
// has WAVRES, and Japanese has no TSS001, so the value read shows which section was chosen.
constexpr char kThreeLanguages[] = "[Language]\r\nGerman=07,01\r\nEnglish=09,01\r\nJapanese=11,01\r\n"
                                   "[German]\r\nResDll=RESDE.DLL\r\nWAVRES=WAVDE.DLL\r\nTSS001=5\r\n"
                                   "[English]\r\nResDll=RESEN.DLL\r\nTSS001=6\r\n"
                                   "[Japanese]\r\nResDll=RESJA.DLL\r\n";

// Returns the chosen section's name, or a marker for a negative result, so that a failure cannot
// be mistaken for an empty name. The raw result is handed out only when asked for.
std::u16string ChosenName(LPCWSTR profile, int* result = nullptr) {
    // The buffer starts with a letter, so a call that answers "no section" without writing the
    // empty string is noticed.
    WCHAR out[260] = {u'x', 0};
    DWORD size = sizeof out;
    const int r = GetLanguageSectionName(out, &size, profile);
    if (result != nullptr) {
        *result = r;
    }
    return r < 0 ? u"<failed>" : std::u16string(out);
}

TEST(LanguageChoice, UserLanguageThenEnglishThenTheFirstWithItsLibrary) {
    struct Case {
        const char* what;
        std::initializer_list<const char*> files;
        std::u16string expected;
    };
    // German has its library only in the first case. Taking away one library per row walks through
    // the order of choice, down to an empty name when none is left.
    const Case cases[] = {
        {"the user's language", {"RESDE.DLL", "RESEN.DLL", "RESJA.DLL"}, u"German"},
        {"its library missing: English", {"RESEN.DLL", "RESJA.DLL"}, u"English"},
        {"English missing too: the first that has one", {"RESJA.DLL"}, u"Japanese"},
        {"no library at all: no section", {}, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture for each case, so that the libraries of one row are not found by the
        // next.
        LanguageFixture m;
        ikw::SetSetting("IKW_LANG", "0x0407");
        m.WriteProfile(kThreeLanguages);
        for (const char* file : c.files) {
            m.WriteInstallFile(file);
        }
        int result = -99;
        EXPECT_EQ(ChosenName(kProfileW, &result), c.expected);
        // The result is the name's length in characters without the terminator. No section gives
        // 0, which is not a failure.
        EXPECT_EQ(result, static_cast<int>(c.expected.size()));
    }
}

TEST(LanguageChoice, KeysOfTheChosenSection) {
    LanguageFixture m;
    ikw::SetSetting("IKW_LANG", "0x0407");
    m.WriteProfile(kThreeLanguages);
    m.WriteInstallFile("RESDE.DLL");
    WCHAR out[260];
    DWORD size = sizeof out;
    // Success is 0 here, not a length as with the section name. A missing key gives -1 and empties
    // the output, so the value read before does not linger.
    EXPECT_EQ(GetLanguageString(u"WAVRES", out, &size, kProfileW), 0);
    EXPECT_EQ(std::u16string(out), u"WAVDE.DLL");
    EXPECT_EQ(GetLanguageString(u"VifHelpFile", out, &size, kProfileW), -1);
    EXPECT_EQ(std::u16string(out), u"");
    EXPECT_EQ(GetLanguageStringChecked(nullptr, out, &size, kProfileW), -1);
    EXPECT_EQ(GetCurLangInt(u"TSS001", 0, kProfileW), 5);
    // The section was found but lacks the key, so the caller's default comes back.
    EXPECT_EQ(GetCurLangInt(u"TSS002", 7, kProfileW), 7);

    // No usable section: nothing is found, integers keep their default. A failed choice is -1.
    std::remove(m.root.Host("C:\\Program Files\\IKW\\RESDE.DLL").c_str());
    EXPECT_EQ(GetLanguageString(u"WAVRES", out, &size, kProfileW), -1);
    EXPECT_EQ(GetCurLangInt(u"TSS001", 3, kProfileW), 3);
    // The default of 3 is not returned here: a profile name that is empty or null is a failed
    // choice, not a missing key.
    EXPECT_EQ(GetCurLangInt(u"TSS001", 3, u""), -1);
    EXPECT_EQ(GetCurLangInt(u"TSS001", 3, nullptr), -1);
}

TEST(LanguageChoice, OutputSizesAreBytesAndTooSmallAnswersTheCharacters) {
    LanguageFixture m;
    ikw::SetSetting("IKW_LANG", "0x0407");
    m.WriteProfile(kThreeLanguages);
    m.WriteInstallFile("RESDE.DLL");
    WCHAR out[260];
    DWORD size = 14; // "German" and its terminator
    EXPECT_EQ(GetLanguageSectionName(out, &size, kProfileW), 6);
    EXPECT_EQ(std::u16string(out), u"German");
    // One byte short of the 14 needed. The size goes in as bytes but comes back as 7 characters,
    // so a caller must double it before trying again.
    size = 13;
    EXPECT_EQ(GetLanguageSectionName(out, &size, kProfileW), -4);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(GetLanguageSectionName(nullptr, &size, kProfileW), -1);
    EXPECT_EQ(GetLanguageSectionName(out, nullptr, kProfileW), -1);
    EXPECT_EQ(GetLanguageSectionName(out, &size, u""), -1);

    // A name no section name may be.
    const std::string longName(300, 'L');
    // The name has 300 characters and the result is -1 rather than -4: a larger buffer would not
    // help.
    m.WriteProfile("[Language]\r\n" + longName + "=07,01\r\n[" + longName + "]\r\nResDll=RESDE.DLL\r\n");
    size = sizeof out;
    EXPECT_EQ(GetLanguageSectionName(out, &size, kProfileW), -1);
}

TEST(LanguageChoice, ALongLanguageSectionIsReadWhole) {
    LanguageFixture m;
    std::string profile = "[Language]\r\n";
    // Only the last of the 60 lines has the user's language, so a reader that stops early finds no
    // match.
    for (int i = 1; i <= 60; ++i) {
        profile += "Language" + std::to_string(i) + "=" + (i == 60 ? std::string("07") : std::string("1F")) +
                   ",01\r\n";
    }
    profile += "[Language60]\r\nResDll=RES60.DLL\r\n";
    // Makes sure that the profile is longer than 1040 characters, four times the usual 260, so
    // that the test cannot pass with a short section.
    ASSERT_GT(profile.size(), 4 * 260u);
    m.WriteProfile(profile);
    m.WriteInstallFile("RES60.DLL");
    ikw::SetSetting("IKW_LANG", "0x0407");
    EXPECT_EQ(ChosenName(kProfileW), u"Language60");
    // Also when the user's language is elsewhere: the last line is still seen.
    ikw::SetSetting("IKW_LANG", "0x0411");
    // Neither Japanese nor English is listed, so the choice falls to the first section with a
    // library. Only the last one has a section and a file.
    EXPECT_EQ(ChosenName(kProfileW), u"Language60");
}

TEST(LanguageChoice, AProfileWithoutAFolderHasNoLibraryBesideIt) {
    LanguageFixture m;
    ikw::SetSetting("IKW_LANG", "0x0407");
    m.root.WriteFile("C:\\Windows\\IKW.INI", kThreeLanguages);
    m.root.WriteFile("C:\\Windows\\RESDE.DLL", "");
    // The library now lies both beside the real profile and in the current folder; neither place
    // may be used for a bare profile name.
    ikw::SetCurrentDirectoryPath(u"C:\\Windows");
    WCHAR probe[64];
    // Shows that the bare name does reach the profile in the Windows folder. The empty choice
    // below therefore comes from the missing folder, not from an unreadable profile.
    ASSERT_GT(GetPrivateProfileSectionW(u"Language", probe, 64, u"IKW.INI"), 0u);
    int result = -99;
    EXPECT_EQ(ChosenName(u"IKW.INI", &result), u"");
    EXPECT_EQ(result, 0);
}

// A choice made once is made again as soon as the files it rests on change, though only the
// stamps of the profile and its folder tell: each change comes after the first choice's files
// have settled, and the profile is edited in place with its time put back.
TEST(LanguageChoice, AChoiceMadeBeforeFollowsEveryChangeOfTheFilesItRestsOn) {
    LanguageFixture m;
    ikw::SetSetting("IKW_LANG", "0x0407");
    const auto install = [&](const std::string& folder, std::initializer_list<const char*> files) {
        m.root.WriteFile(folder + "\\IKW.INI", kThreeLanguages);
        for (const char* file : files) {
            m.root.WriteFile(folder + "\\" + file, "MZ");
        }
    };
    // A lacks the German library and falls back to English. B and C lack the English one, so
    // losing German there leads to Japanese, and each later change has its own visible outcome.
    install("C:\\Lang\\A", {"RESEN.DLL"});
    install("C:\\Lang\\B", {"RESDE.DLL", "RESJA.DLL"});
    install("C:\\Lang\\C", {"RESDE.DLL", "RESJA.DLL"});
    constexpr char16_t kA[] = u"C:\\Lang\\A\\IKW.INI";
    constexpr char16_t kB[] = u"C:\\Lang\\B\\IKW.INI";
    constexpr char16_t kC[] = u"C:\\Lang\\C\\IKW.INI";
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    // The second pass asks for choices already made. The three profiles take turns, so a
    // remembered choice for one must not answer for another.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ChosenName(kA), u"English");
        EXPECT_EQ(ChosenName(kB), u"German");
        EXPECT_EQ(ChosenName(kC), u"German");
        // An integer of the chosen section, read again, follows the choice too.
        EXPECT_EQ(GetCurLangInt(u"TSS001", 0, kA), 6);
        EXPECT_EQ(GetCurLangInt(u"TSS001", 0, kC), 5);
    }

    // The user's library appears beside profile A, written outside the layer.
    m.root.WriteFile("C:\\Lang\\A\\RESDE.DLL", "MZ");
    // The integer is asked for before the name, so this read has to notice the new library by
    // itself: 6 from the English section becomes 5 from the German one.
    EXPECT_EQ(GetCurLangInt(u"TSS001", 0, kA), 5);
    EXPECT_EQ(ChosenName(kA), u"German");

    // Another process removes the chosen library beside profile B.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it runs none of the parent's destructors or test clean-up
    // on the shared files. Its exit code carries the result of the delete.
    if (child == 0) {
        ::_exit(DeleteFileW(u"C:\\Lang\\B\\RESDE.DLL") ? 0 : 1);
    }
    int status = 0;
    // Waiting makes sure that the file is gone before the next choice, and the exit status proves
    // that the delete worked.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ChosenName(kB), u"Japanese");

    // Profile C names another German library, same size, same modification time.
    const std::string host = m.root.Host("C:\\Lang\\C\\IKW.INI");
    struct stat before {};
    ASSERT_EQ(::stat(host.c_str(), &before), 0);
    std::string text = kThreeLanguages;
    // Nine characters replace nine, so the file's size stays the same. The first match is the
    // ResDll line of the German section.
    text.replace(text.find("RESDE.DLL"), 9, "RESDX.DLL");
    // Opened without truncation and written over from offset 0, so it stays the same file with the
    // same length.
    const int fd = ::open(host.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    // Access and modification times are put back. The file's change time cannot be set this way,
    // so it still moves and gives the edit away.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    // The German section now names a library that is not there and English has none, so Japanese
    // is chosen. It has no TSS001, which leaves the default of 0.
    EXPECT_EQ(GetCurLangInt(u"TSS001", 0, kC), 0);
    EXPECT_EQ(ChosenName(kC), u"Japanese");
}

// The language resource library's path.
struct ResPath {
    BOOL ok;
    std::u16string path;
};
// The size passed to GetResPath counts characters, unlike the byte sizes of the calls above. The
// buffer starts with a letter so that a failure has to empty it.
ResPath AskResPath(LPCWSTR printer = kPrinter) {
    WCHAR out[260] = {u'x', 0};
    const BOOL ok = GetResPath(out, 260, kDriver, kModel, printer);
    return {ok, out};
}

class ResPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ikw::SetSetting("IKW_LANG", "0x0407");
        m.WriteProfile(kThreeLanguages);
        m.WriteInstallFile("RESDE.DLL");
    }
    LanguageFixture m;
};

TEST_F(ResPathTest, TheProfilesLibraryInTheInstallFolder) {
    const ResPath r = AskResPath();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.path, u"C:\\Program Files\\IKW\\RESDE.DLL");
}

TEST_F(ResPathTest, NoInstallFolderNoLibraryEvenBesideTheCurrentFolder) {
    m.WriteSetupData(false);
    // RESDE.DLL lies in this folder, so a search by bare file name would find it. The failure
    // below shows that no such search takes place.
    ikw::SetCurrentDirectoryPath(u"C:\\Program Files\\IKW");
    const ResPath r = AskResPath();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.path, u"");
}

TEST_F(ResPathTest, FailsWithoutAProfileOrALanguageLibrary) {
    // The German section exists but names no ResDll, so there is no library to look for.
    m.root.WriteFile(kProfile, "[Language]\r\nGerman=07,01\r\n[German]\r\nWAVRES=X\r\n");
    EXPECT_FALSE(AskResPath().ok);
    // The full profile is restored first, so the next two failures can come only from the null
    // output and the unknown printer.
    m.WriteProfile(kThreeLanguages);
    EXPECT_FALSE(GetResPath(nullptr, 260, kDriver, kModel, kPrinter));
    EXPECT_FALSE(AskResPath(u"No Such Printer").ok);
}

TEST_F(ResPathTest, TheLanguageModulesAnswerWins) {
    m.InstallModule();
    // The profile's library is there as well, so the answer shows precedence and not a lack of
    // choice.
    m.WriteInstallFile("IKWRES01.DLL");
    m.Control("reset");
    const ResPath r = AskResPath();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.path, u"C:\\Program Files\\IKW\\IKWRES01.DLL");
    // The log fixes the order as well as the arguments: initialise, ask for the path,
    // uninitialise. The instance number 1 runs through all three calls.
    EXPECT_EQ(m.Query("calls"),
              "LMWInitialize 1 IKW Sample " + kDriverDir +
                  "\\IKWDRV.INI 65535\n"
                  "LMWGetLibraryPath 1 User Mode Printer Driver Information IKW3UIRESModuleI\n"
                  "LMWUnInitialize 1\n");
    EXPECT_EQ(m.Query("live-instances"), "0");
    // Only the test's own hold is left.
    const ikw::ModuleCounts counts = ikw::ModuleCallCounts(u"NQQ7LMW.DLL");
    EXPECT_EQ(counts.loads - counts.frees, 1);

    // Without a printer the driver is found by name.
    m.Control("reset");
    // An empty printer name is accepted, whereas an unknown one fails. The reset before it makes
    // the count of one initialisation belong to this call alone.
    EXPECT_EQ(AskResPath(u"").path, u"C:\\Program Files\\IKW\\IKWRES01.DLL");
    EXPECT_EQ(m.Query("initialize-count"), "1");
}

TEST(ResPath, EveryModuleFailureFallsBackToTheProfile) {
    struct Case {
        const char* what;
        const char* control;
        bool libraryExists;
    };
    // In the first case the module answers normally but its library is missing; in the other three
    // the library exists, so only the module's own answer can cause the fallback.
    const Case cases[] = {
        {"its answer does not exist", "reset", false},
        {"initialisation fails", "initialize-result 0", true},
        {"no path", "path-result 0", true},
        {"a path without a folder", "path IKWRES01.DLL", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LanguageFixture f;
        ikw::SetSetting("IKW_LANG", "0x0407");
        f.WriteProfile(kThreeLanguages);
        f.WriteInstallFile("RESDE.DLL");
        f.InstallModule();
        if (c.libraryExists) {
            f.WriteInstallFile("IKWRES01.DLL");
        }
        // The current folder holds IKWRES01.DLL, so the last case would succeed if a bare file
        // name were looked up there. It has to be refused for lacking a folder.
        ikw::SetCurrentDirectoryPath(u"C:\\Program Files\\IKW");
        f.Control(c.control);
        EXPECT_EQ(AskResPath().path, u"C:\\Program Files\\IKW\\RESDE.DLL");
        // Holds for the failed initialisation too: whatever the module created must be released
        // before falling back.
        EXPECT_EQ(f.Query("live-instances"), "0");
    }
}

TEST_F(ResPathTest, AModuleWithoutAllFourEntriesIsNotUsed) {
    m.InstallModule("C:\\IkwTest\\LMW\\WithoutLMWGetInformation\\NQQ7LMW.DLL");
    m.WriteInstallFile("IKWRES01.DLL");
    m.Control("reset");
    EXPECT_EQ(AskResPath().path, u"C:\\Program Files\\IKW\\RESDE.DLL");
    // The entries are checked before the first call, so the module is never initialised.
    EXPECT_EQ(m.Query("initialize-count"), "0");
    const ikw::ModuleCounts counts = ikw::ModuleCallCounts(u"NQQ7LMW.DLL");
    // A module that is turned down must still be freed; the one load left is the test's own.
    EXPECT_EQ(counts.loads - counts.frees, 1);
}

} // namespace
