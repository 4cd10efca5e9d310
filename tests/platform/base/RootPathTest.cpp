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
    ASSERT_TRUE(ikw::MapPath(u"c:\\PROGRAM FILES\\norva\\twapi4.dll", host, error));
    EXPECT_EQ(host, root.Path() + "/drive_c/Program Files/Norva/TWAPI4.DLL");
    ASSERT_TRUE(ikw::MapPath(u"C:\\..\\..\\..\\registry", host, error));
    EXPECT_EQ(host, root.Path() + "/drive_c/registry");
    EXPECT_FALSE(ikw::MapPath(u"D:\\x", host, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(ikw::HostToWindowsPath(root.Path() + "/drive_c/Program Files/Norva"),
              u"C:\\Program Files\\Norva");
    EXPECT_EQ(ikw::HostToWindowsPath("/etc/passwd"), u"");
}

TEST(RootPath, RejectsOverlongPaths) {
    ikw::testing::TestRoot root;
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
    EXPECT_LT(ikw::CompareNoCase(u"abc", u"ABD"), 0);
    EXPECT_EQ(ikw::FromUtf8(ikw::ToUtf8(u"Кириллица ✓ 𝄞")), u"Кириллица ✓ 𝄞");
    EXPECT_EQ(ikw::FromUtf8("\xff\xfe"), u"\uFFFD\uFFFD");
}

} // namespace
