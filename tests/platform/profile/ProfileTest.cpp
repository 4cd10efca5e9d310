/*
 * Checks the Windows private profile calls, which read and write INI text, against files laid out
 * in a TestRoot that maps paths such as C:\a.ini to files on the host. Each test makes its
 * TestRoot first, puts a file in place by WriteFile or by the profile writers, and reads it back
 * through the calls. Where the layout or encoding on disk matters, the raw bytes are compared
 * through ReadFile as well. Get and List turn the answers into UTF-8 text for comparing. The later
 * tests change files behind an earlier read, by forked processes, host calls, renamed folders and
 * links, and expect the next read to notice.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ikw/machine.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "win/error.h"
#include "win/profile.h"

namespace {

using ikw::testing::TestRoot;

constexpr const char16_t* kModel = u"C:\\Program Files\\Norva\\IKWMODEL.INI";

// Each line is a case: blanks around the equals sign and at the line's end, a quoted value, a
// number with a tail, a negative one, one too large for 32 bits, and a key with nothing behind it.
// Several tests share this text, so a changed line alters their expected strings and sizes.
const char kModelText[] = "; model profile\r\n"
                          "[Model]\r\n"
                          "RESDLL = IKWRES01.DLL \r\n"
                          "BmpDll=\"IKWBMP01.DLL\"\r\n"
                          "Timer=45\r\n"
                          "Broken=12abc\r\n"
                          "Negative=-1\r\n"
                          "Huge=99999999999\r\n"
                          "Empty=\r\n"
                          "\r\n"
                          "[Language]\r\n"
                          "0419=RUS\r\n";

std::string Get(const char16_t* section, const char16_t* key, const char16_t* def, const char16_t* file,
                DWORD size = 260) {
    // The fill leaves no terminator in the buffer but one the call writes, so the length check
    // below holds only if the terminator stands right behind the n characters counted.
    std::vector<WCHAR> buffer(size + 1, u'#');
    const DWORD n = GetPrivateProfileStringW(section, key, def, buffer.data(), size, file);
    EXPECT_EQ(ikw::WideLength(buffer.data()), n);
    return ikw::ToUtf8(std::u16string(buffer.data(), n));
}

// A multi-string answer as "a|b|" (each terminator shown as '|').
std::string List(const WCHAR* buffer, DWORD n) {
    // The list calls do not count the last terminator, so callers pass n + 1 to show it as the
    // closing bar.
    std::string out;
    for (DWORD i = 0; i < n; ++i) {
        out += buffer[i] == 0 ? std::string("|") : ikw::ToUtf8(std::u16string(1, buffer[i]));
    }
    return out;
}

TEST(Profile, DefaultsForMissingFileSectionAndKey) {
    TestRoot root;
    root.WriteFile("C:\\Program Files\\Norva\\IKWMODEL.INI", kModelText);
    // Each row breaks one link of the lookup: no such file, another drive, no file name, no such
    // section, no such key, an empty section name. All must end in the caller's default.
    const struct {
        const char16_t* section;
        const char16_t* key;
        const char16_t* file;
    } missing[] = {
        {u"Model", u"Timer", u"C:\\Program Files\\Norva\\NONE.INI"},
        {u"Model", u"Timer", u"D:\\IKWMODEL.INI"},
        {u"Model", u"Timer", nullptr},
        {u"NoSection", u"Timer", kModel},
        {u"Model", u"NoKey", kModel},
        {u"", u"Timer", kModel},
    };
    for (const auto& m : missing) {
        // Blanks at the end of a default are dropped, so "def" and two blanks comes back as "def".
        EXPECT_EQ(Get(m.section, m.key, u"def  ", m.file), "def");
        // A null default counts as an empty string.
        EXPECT_EQ(Get(m.section, m.key, nullptr, m.file), "");
        EXPECT_EQ(GetPrivateProfileIntW(m.section, m.key, 7, m.file), 7u);
    }
    // The default is cut like a value: size 5 leaves room for 4 characters and the terminator.
    EXPECT_EQ(Get(u"Model", u"NoKey", u"longdefault", kModel, 5), "long");
}

TEST(Profile, ValuesIgnoreCaseBlanksAndQuotes) {
    TestRoot root;
    root.WriteFile("C:\\Program Files\\Norva\\IKWMODEL.INI", kModelText);
    EXPECT_EQ(Get(u"model", u"ResDll", u"", kModel), "IKWRES01.DLL");
    // The path, the section and the key are all spelled in another case than stored, and the
    // quotes around the value are taken off.
    EXPECT_EQ(Get(u"MODEL", u"BMPDLL", u"", u"c:\\program files\\NORVA\\ikwmodel.ini"), "IKWBMP01.DLL");
    // A key that is there with an empty value answers the empty value, not the default.
    EXPECT_EQ(Get(u"Model", u"Empty", u"def", kModel), "");
    // A value that does not fit is cut: size-1 characters.
    EXPECT_EQ(Get(u"Model", u"RESDLL", u"", kModel, 5), "IKWR");

    // The number stops at the first character that is no digit, so 12abc gives 12 and a value that
    // starts with a letter or quote gives 0. Minus one wraps to 0xFFFFFFFF, and 99999999999 is
    // held at 0x7FFFFFFF. An empty value gives the default 9 here, although the string call
    // answers it as empty.
    const struct {
        const char16_t* key;
        UINT value;
    } ints[] = {{u"Timer", 45},         {u"Broken", 12}, {u"BmpDll", 0}, {u"Negative", 0xFFFFFFFFu},
                {u"Huge", 0x7FFFFFFFu}, {u"Empty", 9}};
    for (const auto& i : ints) {
        EXPECT_EQ(GetPrivateProfileIntW(u"Model", i.key, 9, kModel), i.value) << ikw::ToUtf8(i.key);
    }
}

TEST(Profile, ListFormsAnswerSizeMinusTwoWhenCut) {
    TestRoot root;
    root.WriteFile("C:\\Program Files\\Norva\\IKWMODEL.INI", kModelText);
    WCHAR buffer[300];
    DWORD n = GetPrivateProfileSectionNamesW(buffer, 300, kModel);
    EXPECT_EQ(List(buffer, n + 1), "Model|Language||");
    // A null key asks for the names of the section's keys; the default plays no part as the
    // section exists.
    n = GetPrivateProfileStringW(u"language", nullptr, u"x", buffer, 300, kModel);
    EXPECT_EQ(List(buffer, n + 1), "0419||");
    // A null section asks for the section names. With 9 units the text is cut after 7, "Model", a
    // terminator and "L", and the last two units are terminators.
    n = GetPrivateProfileStringW(nullptr, nullptr, nullptr, buffer, 9, kModel);
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(List(buffer, 9), "Model|L||");

    n = GetPrivateProfileSectionW(u"Language", buffer, 300, kModel);
    EXPECT_EQ(List(buffer, n + 1), "0419=RUS||");
    // A missing section answers 0 and still writes a terminator, which wipes the start of the
    // previous answer in the same buffer.
    EXPECT_EQ(GetPrivateProfileSectionW(u"Missing", buffer, 300, kModel), 0u);
    EXPECT_EQ(buffer[0], 0);

    // The caller's loop: grow by 260 while the answer is size-2.
    std::vector<WCHAR> grown;
    DWORD size = 20;
    // The first round has 20 units and answers 18, so the buffer grows to 280. The whole section
    // counts 100 units with the terminator of each entry, so the second answer is not 278 and the
    // loop ends.
    for (;;) {
        grown.assign(size, u'#');
        n = GetPrivateProfileSectionW(u"Model", grown.data(), size, kModel);
        if (n != size - 2) {
            break;
        }
        EXPECT_EQ(grown[size - 2], 0);
        EXPECT_EQ(grown[size - 1], 0);
        size += 260;
    }
    EXPECT_EQ(size, 280u);
    // Unlike the string call, the section form keeps the quotes of a value, while blanks around
    // the equals sign and at the line's end are gone.
    EXPECT_EQ(
        List(grown.data(), n + 1),
        "RESDLL=IKWRES01.DLL|BmpDll=\"IKWBMP01.DLL\"|Timer=45|Broken=12abc|Negative=-1|Huge=99999999999|"
        "Empty=||");
}

TEST(Profile, EightBitAndUnicodeFiles) {
    TestRoot root;
    // ANSI code page 1251 (the default), UTF-16LE with BOM, UTF-8 with BOM.
    root.WriteFile("C:\\a.ini",
                   "[\xD0\xE0\xE7\xE4\xE5\xEB]\r\n\xCA\xEB\xFE\xF7=\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5\r\n");
    const std::u16string wide = u"\xFEFF[Раздел]\r\nКлюч=Значение\r\n";
    // The text goes out as raw memory, two bytes to a unit; on a little-endian host the leading
    // U+FEFF becomes the bytes FF FE checked below.
    root.WriteFile("C:\\w.ini", std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));
    root.WriteFile("C:\\u.ini", "\xEF\xBB\xBF[Раздел]\nКлюч=Значение\n");
    for (const char16_t* file : {u"C:\\a.ini", u"C:\\w.ini", u"C:\\u.ini"}) {
        SCOPED_TRACE(ikw::ToUtf8(file));
        // Section and key are asked for in another case than stored, so letters outside ASCII must
        // be folded too, whatever the file's encoding.
        EXPECT_EQ(Get(u"РАЗДЕЛ", u"ключ", u"", file), "Значение");
        ASSERT_TRUE(WritePrivateProfileStringW(u"Раздел", u"Новый", u"Ёж", file));
        EXPECT_EQ(Get(u"раздел", u"НОВЫЙ", u"", file), "Ёж");
    }
    // The encoding of each file is kept.
    EXPECT_EQ(root.ReadFile("C:\\a.ini").find("\xCD\xEE\xE2\xFB\xE9=\xA8\xE6") != std::string::npos, true);
    EXPECT_EQ(root.ReadFile("C:\\w.ini").substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(root.ReadFile("C:\\u.ini").substr(0, 3), "\xEF\xBB\xBF");
}

// A pipe under the profile's name is no profile: reads give their defaults at once, and a write
// is refused and leaves the pipe in its place.
TEST(Profile, APipeUnderTheProfilesNameReadsAsMissing) {
    TestRoot root;
    // Writing a neighbour file brings the folder into being, which mkfifo needs.
    root.WriteFile("C:\\Program Files\\Norva\\keep.txt", "");
    // Opening a pipe for reading normally blocks until a writer comes, so a read that opened it
    // plainly would hang this test.
    ASSERT_EQ(::mkfifo(root.Host("C:\\Program Files\\Norva\\IKWMODEL.INI").c_str(), 0600), 0);
    const char16_t* profile = u"C:\\Program Files\\Norva\\IKWMODEL.INI";
    WCHAR value[32] = {};
    // Cleared first, so that the code checked below can only come from this read.
    SetLastError(0);
    EXPECT_EQ(GetPrivateProfileStringW(u"NQ-Q7", u"ResDll", u"none", value, 32, profile), 4u);
    EXPECT_EQ(std::u16string(value), u"none");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetPrivateProfileIntW(u"NQ-Q7", u"TrayIconEnable", 7, profile), 7u);
    EXPECT_FALSE(WritePrivateProfileStringW(u"NQ-Q7", u"TrayIconEnable", u"1", profile));
    struct stat st {};
    // The type is checked on the host, as a writer that put a new file in the pipe's place would
    // leave a regular file here.
    ASSERT_EQ(::stat(root.Host("C:\\Program Files\\Norva\\IKWMODEL.INI").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(Profile, MalformedLinesAreSkipped) {
    TestRoot root;
    // Lines may end in a lone CR as well as LF. The unclosed bracket starts no section, so the Key
    // lines after it still belong to Good, and of the two the first counts.
    root.WriteFile("C:\\bad.ini", "orphan=before any section\n"
                                  "[Good]\rno equals sign\r"
                                  "=no key\n"
                                  "[unclosed\n"
                                  "\x01\xFF\xFE garbage\n"
                                  ";Key=commented\n"
                                  "  Key  =  value  \n"
                                  "Key=second\n"
                                  "[]\n"
                                  "x=empty name section\n");
    WCHAR buffer[200];
    const DWORD n = GetPrivateProfileSectionW(u"Good", buffer, 200, u"C:\\bad.ini");
    EXPECT_EQ(List(buffer, n + 1), "Key=value||");
    EXPECT_EQ(Get(u"Good", u";Key", u"d", u"C:\\bad.ini"), "d");
    EXPECT_EQ(Get(u"Good", u"orphan", u"d", u"C:\\bad.ini"), "d");
    EXPECT_EQ(Get(u"", u"x", u"d", u"C:\\bad.ini"), "d");
}

TEST(Profile, WritesCreateUpdateAndDelete) {
    TestRoot root;
    const char16_t* file = u"C:\\Windows\\Temp\\new.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(u"Sec", u"One", u"1", file));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Sec", u"Two", u"2", file));
    // The key is found despite its other case and only its value changes: the file keeps the
    // spelling "One" and the line's place.
    ASSERT_TRUE(WritePrivateProfileStringW(u"SEC", u"one", u"uno", file));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Other", u"K", u"V", file));
    EXPECT_EQ(root.ReadFile("C:\\Windows\\Temp\\new.ini"), "[Sec]\r\nOne=uno\r\nTwo=2\r\n[Other]\r\nK=V\r\n");

    root.WriteFile("C:\\keep.ini", "; note\r\n[A]\r\n; inner\r\nx=1\r\ny=2\r\n");
    // A null value deletes the key's line; the comment lines around it stay.
    ASSERT_TRUE(WritePrivateProfileStringW(u"a", u"X", nullptr, u"C:\\keep.ini"));
    ASSERT_TRUE(WritePrivateProfileStringW(u"a", u"z", u"3", u"C:\\keep.ini"));
    EXPECT_EQ(root.ReadFile("C:\\keep.ini"), "; note\r\n[A]\r\n; inner\r\ny=2\r\nz=3\r\n");
    // A null key deletes the whole section with its inner comment, while the note above the header
    // stays.
    ASSERT_TRUE(WritePrivateProfileStringW(u"A", nullptr, nullptr, u"C:\\keep.ini"));
    EXPECT_EQ(root.ReadFile("C:\\keep.ini"), "; note\r\n");

    // Replaces the section's entire content, so One and Two are gone. The literal's own terminator
    // after the last \0 gives the double terminator that ends the list.
    ASSERT_TRUE(WritePrivateProfileSectionW(u"Sec", u"a=1\0b=2\0", file));
    WCHAR buffer[100];
    const DWORD n = GetPrivateProfileSectionW(u"Sec", buffer, 100, file);
    EXPECT_EQ(List(buffer, n + 1), "a=1|b=2||");

    // A bare file name lies in the Windows folder; a missing folder fails.
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"bare.ini"));
    EXPECT_EQ(root.ReadFile("C:\\Windows\\bare.ini"), "[S]\r\nk=v\r\n");
    EXPECT_EQ(Get(u"S", u"k", u"", u"bare.ini"), "v");
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", u"C:\\NoFolder\\x.ini"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", nullptr));
}

TEST(Profile, WritersInSeveralProcessesLoseNothing) {
    TestRoot root;
    constexpr int kWriters = 3;
    constexpr int kKeys = 30;
    pid_t children[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        // The child leaves by _exit, which runs no destructors, so its copy of the TestRoot object
        // is never torn down and the root stays with the parent.
        if (children[w] == 0) {
            bool ok = true;
            for (int k = 0; k < kKeys; ++k) {
                const std::u16string key = ikw::FromUtf8("w" + std::to_string(w) + "k" + std::to_string(k));
                // The call stands before "&& ok", so a failed write does not stop the later ones
                // from being tried.
                ok = WritePrivateProfileStringW(u"Shared", key.c_str(), u"1", u"C:\\shared.ini") && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<WCHAR> buffer(8192);
    const DWORD n = GetPrivateProfileStringW(u"Shared", nullptr, u"", buffer.data(), 8192, u"C:\\shared.ini");
    int keys = 0;
    // Every key name ends in one terminator and n leaves out the extra one at the end, so the
    // terminators count the keys: 3 writers with 30 keys each give 90.
    for (DWORD i = 0; i < n; ++i) {
        keys += buffer[i] == 0 ? 1 : 0;
    }
    EXPECT_EQ(keys, kWriters * kKeys);
}

// A file read once is not parsed again while it stays as it is; these changes keep its size, and
// each comes after the earlier read's copy has settled, so only the file's own state tells them.
TEST(Profile, AReadSeesEveryChangeOfAFileReadBefore) {
    TestRoot root;
    root.WriteFile("C:\\Program Files\\Norva\\IKWMODEL.INI", kModelText);
    const std::string host = root.Host("C:\\Program Files\\Norva\\IKWMODEL.INI");
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2200)); };
    settle();
    EXPECT_EQ(GetPrivateProfileIntW(u"Model", u"Timer", 0, kModel), 45u);
    // The repeat makes this a file already read when the child changes it.
    EXPECT_EQ(GetPrivateProfileIntW(u"Model", u"Timer", 0, kModel), 45u);

    // The layer's own writer, in another process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(WritePrivateProfileStringW(u"Model", u"Timer", u"46", kModel) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(GetPrivateProfileIntW(u"Model", u"Timer", 0, kModel), 46u);

    // A program outside the layer writes the file in place and puts its time back.
    settle();
    EXPECT_EQ(Get(u"Model", u"Timer", u"", kModel), "46");
    struct stat before {};
    ASSERT_EQ(::stat(host.c_str(), &before), 0);
    std::string text = root.ReadFile("C:\\Program Files\\Norva\\IKWMODEL.INI");
    const std::size_t at = text.find("Timer=46");
    ASSERT_NE(at, std::string::npos);
    // Index 7 in "Timer=46" is the 6, so the value becomes 47 and the length stays the same.
    text[at + 7] = '7';
    // Opened without truncation and written from offset 0, so the file keeps its identity and
    // size.
    const int fd = ::open(host.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    // With the old times back, size, identity and modification time all match the earlier read.
    // The status change time cannot be set this way and moves on, so it still shows the write.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    EXPECT_EQ(Get(u"Model", u"Timer", u"", kModel), "47");
    EXPECT_EQ(GetPrivateProfileIntW(u"Model", u"Timer", 0, kModel), 47u);
}

// A name read before means the file it names now: a relative one follows the current folder, a
// bare one always names the Windows folder's file, and a root changed meanwhile is honoured.
TEST(Profile, ANameReadBeforeMeansTheFileItNamesNow) {
    TestRoot root;
    root.WriteFile("C:\\A\\Sub\\Rel.ini", "[S]\r\nTimer=1\r\n");
    root.WriteFile("C:\\B\\Sub\\Rel.ini", "[S]\r\nTimer=2\r\n");
    root.WriteFile("C:\\Windows\\Bare.ini", "[S]\r\nTimer=3\r\n");
    root.WriteFile("C:\\A\\Bare.ini", "[S]\r\nTimer=4\r\n");
    ikw::SetCurrentDirectoryPath(u"C:\\A");
    // The second pass asks for names already read once, before the current folder changes.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(GetPrivateProfileIntW(u"S", u"Timer", 0, u"Sub\\Rel.ini"), 1u);
        EXPECT_EQ(GetPrivateProfileIntW(u"S", u"Timer", 0, u"Bare.ini"), 3u);
    }
    ikw::SetCurrentDirectoryPath(u"C:\\B");
    EXPECT_EQ(GetPrivateProfileIntW(u"S", u"Timer", 0, u"Sub\\Rel.ini"), 2u);
    EXPECT_EQ(GetPrivateProfileIntW(u"S", u"Timer", 0, u"Bare.ini"), 3u);

    // From here paths are looked up in the newer root, so the same bare name must give 5 and not
    // the 3 read before.
    TestRoot other;
    other.WriteFile("C:\\Windows\\Bare.ini", "[S]\r\nTimer=5\r\n");
    EXPECT_EQ(GetPrivateProfileIntW(u"S", u"Timer", 0, u"Bare.ini"), 5u);
    // Set back so that later tests in this process do not start in C:\B.
    ikw::SetCurrentDirectoryPath(u"C:\\");
}

// A read of a path read before finds the file the path names now: a folder on the way renamed
// and made again, or replaced by a link that leads out of the machine, which is refused.
TEST(Profile, AReadFollowsTheFoldersOnTheWayOfAPathReadBefore) {
    TestRoot root;
    constexpr const char16_t* kFile = u"C:\\Data\\Sub\\Timer.ini";
    root.WriteFile("C:\\Data\\Sub\\Timer.ini", "[S]\r\nTimer=1\r\n");
    EXPECT_EQ(GetPrivateProfileIntW(u"S", u"Timer", 0, kFile), 1u);
    EXPECT_EQ(GetPrivateProfileIntW(u"S", u"Timer", 0, kFile), 1u);

    const std::string sub = root.Host("C:\\Data\\Sub");
    // The old file moves away unchanged with its folder, and the new one has the same size, so
    // only following the path again finds the value 2.
    ASSERT_EQ(::rename(sub.c_str(), (sub + "-old").c_str()), 0);
    root.WriteFile("C:\\Data\\Sub\\Timer.ini", "[S]\r\nTimer=2\r\n");
    EXPECT_EQ(GetPrivateProfileIntW(u"S", u"Timer", 0, kFile), 2u);

    const std::string outside = root.Path() + "-outside";
    ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
    // Used as a scope guard: the deleter removes the folder, not the string, also when an ASSERT
    // leaves the test early. It is declared after the string it points to, so it runs while that
    // still exists.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removed(
        &outside, [](const std::string* dir) { std::filesystem::remove_all(*dir); });
    const int fd = ::open((outside + "/Timer.ini").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "[S]\r\nTimer=3\r\n", 15), 15);
    ::close(fd);
    // The folder is moved aside so that the link can take its name.
    ASSERT_EQ(::rename(sub.c_str(), (sub + "-new").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), sub.c_str()), 0);
    // The default 7 differs from the values in all three files, so it shows that none of them was
    // read.
    EXPECT_EQ(GetPrivateProfileIntW(u"S", u"Timer", 7, kFile), 7u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

} // namespace
