/*
 * Checks how Windows paths turn into host paths below a test machine's root, and how text is
 * folded and converted. Each path test makes a TestRoot first and builds its expected host paths
 * from that root's own path. NormalizePath is tried on path text and the current directory, while
 * MapPath and ResolveInRoot are also tried against files and links laid out beforehand. Refusals
 * return false and leave a Win32 code in the last argument.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "ikw/root.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "win/error.h"

namespace {

struct NormalizeCase {
    const char16_t* in;
    const char16_t* cwd;
    const char16_t* out; // nullptr: fails
    DWORD error;
};

TEST(RootPath, NormalizesLikeWindows) {
    ikw::testing::TestRoot root;
    const NormalizeCase cases[] = {
        {u"C:\\Windows\\System32", u"C:\\", u"C:\\Windows\\System32", 0},
        {u"c:/windows//system32/", u"C:\\", u"C:\\windows\\system32", 0},
        {u"C:\\..\\..\\etc\\passwd", u"C:\\", u"C:\\etc\\passwd", 0},
        {u"a\\..\\..\\b", u"C:\\Temp", u"C:\\b", 0},
        {u"file.txt", u"C:\\Temp", u"C:\\Temp\\file.txt", 0},
        {u"\\x", u"C:\\Temp", u"C:\\x", 0},
        {u"\\\\server\\share\\x", u"C:\\", nullptr, ERROR_BAD_NETPATH},
        {u"C:\\a<b", u"C:\\", nullptr, ERROR_INVALID_NAME},
        {u"", u"C:\\", nullptr, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Set anew for each row, since a relative path would otherwise resolve against the
        // directory of the row before.
        ikw::SetCurrentDirectoryPath(c.cwd);
        std::u16string full;
        DWORD error = 0;
        const bool ok = ikw::NormalizePath(c.in, full, error);
        SCOPED_TRACE(ikw::ToUtf8(c.in));
        if (c.out != nullptr) {
            ASSERT_TRUE(ok);
            EXPECT_EQ(full, c.out);
        } else {
            ASSERT_FALSE(ok);
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(RootPath, MapsComponentsWithoutCaseAndNeverLeavesTheRoot) {
    ikw::testing::TestRoot root;
    root.WriteFile("C:\\Program Files\\Norva\\TWAPI4.DLL", "x");
    std::string host;
    DWORD error = 0;
    // The result carries the names as they are on disk, which a case-sensitive host needs to open
    // the file.
    ASSERT_TRUE(ikw::MapPath(u"c:\\PROGRAM FILES\\norva\\twapi4.dll", host, error));
    EXPECT_EQ(host, root.Path() + "/drive_c/Program Files/Norva/TWAPI4.DLL");
    // The ".." steps stop at the drive, so this is a registry inside drive_c, not the one beside
    // it.
    ASSERT_TRUE(ikw::MapPath(u"C:\\..\\..\\..\\registry", host, error));
    EXPECT_EQ(host, root.Path() + "/drive_c/registry");
    EXPECT_FALSE(ikw::MapPath(u"D:\\x", host, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(ikw::HostToWindowsPath(root.Path() + "/drive_c/Program Files/Norva"),
              u"C:\\Program Files\\Norva");
    EXPECT_EQ(ikw::HostToWindowsPath("/etc/passwd"), u"");
}

// Links are followed one component at a time and never out of the root.
TEST(RootPath, SymbolicLinksResolveInsideTheRootOnly) {
    ikw::testing::TestRoot root;
    root.WriteFile("C:\\Data\\inside.txt", "in");
    const std::string c = root.Path() + "/drive_c";
    // A relative target counts from the folder holding the link: from drive_c one ".." reaches the
    // root, two reach its parent. The targets need not exist for symlink to succeed, so Loop can
    // name itself.
    const struct {
        const char* link; // below drive_c
        std::string target;
    } links[] = {
        {"Rel", "Data"},                                 // beside it
        {"Abs", root.Path() + "/drive_c/Data"},          // absolute, into the root
        {"Up", "../registry"},                           // out of the drive, still in the root
        {"Out", "../../"},                               // above the root
        {"Etc", "/etc"},                                 // elsewhere on the host
        {"Data/Deep", "../../../../../../../../../etc"}, // climbing out from below
        {"Chain", "Rel/../Out"},                         // a link through a link
        {"Loop", "Loop"},
    };
    for (const auto& l : links) {
        ASSERT_EQ(::symlink(l.target.c_str(), (c + "/" + l.link).c_str()), 0) << l.link;
    }
    // Chain follows Rel to Data, steps back up to drive_c, then leaves the root through Out. A
    // missing last name, as in new.txt, still maps.
    const struct {
        const char16_t* path;
        const char* host; // below the root, nullptr = refused with `error`
        DWORD error;
    } cases[] = {
        {u"C:\\rel\\inside.txt", "drive_c/Data/inside.txt", 0},
        {u"C:\\Abs\\inside.txt", "drive_c/Data/inside.txt", 0},
        {u"C:\\Abs\\new.txt", "drive_c/Data/new.txt", 0},
        {u"C:\\Up\\nothing.here", "registry/nothing.here", 0},
        {u"C:\\Out\\etc\\passwd", nullptr, ERROR_ACCESS_DENIED},
        {u"C:\\Etc\\passwd", nullptr, ERROR_ACCESS_DENIED},
        {u"C:\\Etc", nullptr, ERROR_ACCESS_DENIED},
        {u"C:\\Data\\Deep\\passwd", nullptr, ERROR_ACCESS_DENIED},
        {u"C:\\Chain\\x", nullptr, ERROR_ACCESS_DENIED},
        {u"C:\\Loop\\x", nullptr, ERROR_CANT_RESOLVE_FILENAME},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(ikw::ToUtf8(t.path));
        std::string host;
        DWORD error = 0;
        const bool ok = ikw::MapPath(t.path, host, error);
        if (t.host != nullptr) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(host, root.Path() + "/" + t.host);
        } else {
            EXPECT_FALSE(ok) << host;
            EXPECT_EQ(error, t.error);
        }
    }
    // Host-side paths below the root follow the same rules.
    std::string host;
    DWORD error = 0;
    EXPECT_TRUE(ikw::ResolveInRoot("drive_c/Rel/inside.txt", host, error));
    EXPECT_EQ(host, c + "/Data/inside.txt");
    // This path starts at the root itself, and a ".." above it is refused instead of dropped.
    EXPECT_FALSE(ikw::ResolveInRoot("../x.sock", host, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(RootPath, RejectsOverlongPaths) {
    ikw::testing::TestRoot root;
    // 303 characters with a single name of 300, past the 260 of MAX_PATH.
    std::u16string longPath = u"C:\\" + std::u16string(300, u'a');
    std::u16string full;
    DWORD error = 0;
    EXPECT_FALSE(ikw::NormalizePath(longPath, full, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST(Text, FoldsCyrillicGreekAndLatin) {
    EXPECT_TRUE(ikw::EqualNoCase(u"ПРИНТЕР Ё", u"принтер ё"));
    EXPECT_TRUE(ikw::EqualNoCase(u"ΣΟΦΊΑ", u"σοφία"));
    EXPECT_TRUE(ikw::EqualNoCase(u"ÄÖÜ ŁŻ", u"äöü łż"));
    EXPECT_FALSE(ikw::EqualNoCase(u"printer1", u"printer2"));
    // By plain code units "a" sorts after "A", so only folding lets c against D decide.
    EXPECT_LT(ikw::CompareNoCase(u"abc", u"ABD"), 0);
    // The clef lies above U+FFFF: a surrogate pair in UTF-16, four bytes in UTF-8.
    EXPECT_EQ(ikw::FromUtf8(ikw::ToUtf8(u"Кириллица ✓ 𝄞")), u"Кириллица ✓ 𝄞");
    // Neither byte can occur in UTF-8, and each becomes its own replacement character.
    EXPECT_EQ(ikw::FromUtf8("\xff\xfe"), u"\uFFFD\uFFFD");
}

} // namespace
