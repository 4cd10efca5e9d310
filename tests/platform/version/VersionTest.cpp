/*
 * Exercises the version-information calls on files placed under a fresh TestRoot. The first two
 * tests follow the usual order: ask for the size, fill a block of that size, then query the block
 * by path. VerQueryValueW hands back pointers into that block, so the block has to outlive each
 * value read. The last test covers files that yield no version data.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/TestRoot.h"
#include "win/error.h"
#include "win/version.h"

namespace {

TEST(Version, ReadsTheModulesVersionResource) {
    ikw::testing::TestRoot root;
    root.CopyFromStage("C:\\Program Files\\IKW\\IKWRCV.DLL");
    // Starts nonzero so that the check for 0 below proves the call wrote to it.
    DWORD handle = 7;
    // The path's case differs from the staged one, so the lookup must ignore case.
    const DWORD size = GetFileVersionInfoSizeW(u"C:\\Program Files\\ikw\\ikwrcv.dll", &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(u"C:\\Program Files\\IKW\\IKWRCV.DLL", 0, size, block.data()));

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    // Major and minor share one DWORD: 0x00030001 is 3.1, and with the low part 7 the file version
    // is 3.1.0.7.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00030001u);
    EXPECT_EQ(fixed->dwFileVersionLS, 7u);

    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    const auto* words = static_cast<const WORD*>(value);
    EXPECT_EQ(words[0], 0x419);
    EXPECT_EQ(words[1], 1251);

    // The table is named by the translation pair in hex: 0x0419, then 1251 as 0x04E3.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\041904e3\\ProductVersion", &value, &length));
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"3.10.0");
    // String lengths count characters with the terminator, 6 + 1 here, whereas the translation's 4
    // counts bytes.
    EXPECT_EQ(length, 7u);
    EXPECT_FALSE(
        VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\ProductVersion", &value, &length));

    // A block cut short keeps every query inside what is there.
    std::vector<BYTE> cut(size / 2);
    ASSERT_TRUE(GetFileVersionInfoW(u"C:\\Program Files\\IKW\\IKWRCV.DLL", 0, static_cast<DWORD>(cut.size()),
                                    cut.data()));
    EXPECT_FALSE(VerQueryValueW(cut.data(), u"\\VarFileInfo\\Translation", &value, &length));
}

TEST(Version, ReadsAProgramsVersionResourceWithoutRunningIt) {
    ikw::testing::TestRoot root;
    root.CopyFromStage("C:\\Program Files\\IKW\\IKWRUN01.EXE");
    // The handle is optional, so null must work too.
    const DWORD size = GetFileVersionInfoSizeW(u"C:\\Program Files\\IKW\\IKWRUN01.EXE", nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(u"C:\\Program Files\\IKW\\IKWRUN01.EXE", 0, size, block.data()));
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\041904E3\\ProductVersion", &value, &length));
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"3.10.0");
}

TEST(Version, FilesWithoutVersionData) {
    ikw::testing::TestRoot root;
    root.CopyFromStage("C:\\Program Files\\IKW\\PLAIN.DLL");
    root.WriteFile("C:\\Program Files\\IKW\\notes.txt", "not a module");
    for (const char16_t* file : {u"C:\\Program Files\\IKW\\PLAIN.DLL", u"C:\\Program Files\\IKW\\notes.txt",
                                 u"C:\\Program Files\\IKW\\MISSING.EXE"}) {
        DWORD handle = 0;
        EXPECT_EQ(GetFileVersionInfoSizeW(file, &handle), 0u);
        BYTE buffer[64];
        EXPECT_FALSE(GetFileVersionInfoW(file, 0, sizeof buffer, buffer));
    }
    // Holds for the loop's last file only, so MISSING.EXE must stay last in the list.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

} // namespace
