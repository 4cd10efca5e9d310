/*
 * Checks how named mappings are shared, kept alive, refused and released, within this process and
 * together with a kernel_child process. Both sides reach the same mapping by its name. The child
 * reports each step as a line, and reading that line is what orders the two processes, so a check
 * on shared bytes or handles must follow the matching read. A mapping lives as long as some handle
 * or view holds it, so the order of closing is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/TestRoot.h"
#include "win/error.h"
#include "win/synch.h"

namespace {

using ikw::testing::ChildProcess;

constexpr DWORD kInkMapSize = 527000; // 500 records of 1054 bytes

TEST(FileMapping, TwoProcessesShareOneMappingByName) {
    ikw::testing::TestRoot root;
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kInkMapSize,
                                  u"IkwV5MapFile_Ink");
    ASSERT_NE(h, nullptr);
    // Creating a name that exists also returns a handle, with ERROR_ALREADY_EXISTS; an error of 0
    // shows that this mapping is new.
    EXPECT_EQ(GetLastError(), 0u);
    auto* view = static_cast<unsigned char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    // Samples a byte every 997 up to offset 526416, enough to reach the whole range without
    // reading all of it.
    for (DWORD i = 0; i < kInkMapSize; i += 997) {
        ASSERT_EQ(view[i], 0) << i;
    }
    // Must be written before the child starts, which reads it at once and reports it in decimal:
    // 0x5A is 90.
    view[1042] = 0x5A;

    ChildProcess child("kernel_child",
                       {"mapping", "IkwV5MapFile_Ink", std::to_string(kInkMapSize), "1042", "7"});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.ReadLine(), "existed 1 read 90");
    // Wait for this line before looking at the byte, or the child may not have stored its 7 yet.
    EXPECT_EQ(child.ReadLine(), "written");
    EXPECT_EQ(view[1042], 7);

    // A partial view at a later offset sees the same bytes.
    auto* tail = static_cast<unsigned char*>(MapViewOfFile(h, FILE_MAP_READ, 0, 0x10000, 1054));
    ASSERT_NE(tail, nullptr);
    view[0x10000 + 5] = 0x33;
    EXPECT_EQ(tail[5], 0x33);
    // The child keeps its view open until it gets a line; without one the wait below would not
    // end.
    child.WriteLine("done");
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(UnmapViewOfFile(tail));
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseHandle(h));
}

TEST(FileMapping, GoesWithItsLastHandleOrView) {
    ikw::testing::TestRoot root;
    HANDLE h =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"IKWPRN_Printer One");
    ASSERT_NE(h, nullptr);
    HANDLE second = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"IKWPRN_Printer One");
    ASSERT_NE(second, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(second, FILE_MAP_ALL_ACCESS, 0, 0, 16));
    ASSERT_NE(view, nullptr);
    std::strcpy(view, "kept");
    CloseHandle(h);
    CloseHandle(second);
    // The view still holds the mapping.
    HANDLE again = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"IKWPRN_Printer One");
    ASSERT_NE(again, nullptr);
    // This handle has to go too, or it would keep the mapping alive after the view is unmapped.
    CloseHandle(again);
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"IKWPRN_Printer One"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // A new mapping of the same name starts zero-filled, and its predecessor left no file.
    h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"IKWPRN_Printer One");
    EXPECT_EQ(GetLastError(), 0u);
    view = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    // The old mapping had 'k' here, so a zero shows that nothing was carried over.
    EXPECT_EQ(view[0], 0);
    UnmapViewOfFile(view);
    CloseHandle(h);
}

// The file that holds a mapping's bytes lies in the root, where any process of the root can cut
// it: a view of what the file no longer holds is refused rather than faulting on its first read.
TEST(FileMapping, AViewPastItsCutBackingFileIsRefused) {
    ikw::testing::TestRoot root;
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, u"IKWPRN_Cut");
    ASSERT_NE(h, nullptr);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(root.Path() + "/objects")) {
        if (entry.path().filename().string().rfind("section-", 0) == 0) {
            files.push_back(entry.path());
        }
    }
    // Exactly one file must match, so that the cut below is sure to hit this mapping.
    ASSERT_EQ(files.size(), 1u);
    std::filesystem::resize_file(files[0], 100);
    // Cleared so that the code read next can only come from the refused view.
    SetLastError(0);
    EXPECT_EQ(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Only 100 bytes are left, so even the first 4096 cannot be backed.
    EXPECT_EQ(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 4096), nullptr)
        << "nor a part of it the file no longer holds";
    // Growing the file again fills it with zeros. The same handle then maps, so a refusal does not
    // spoil the mapping for good.
    std::filesystem::resize_file(files[0], 65536);
    void* view = MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(static_cast<const char*>(view)[65535], 0);
    UnmapViewOfFile(view);
    CloseHandle(h);
}

TEST(FileMapping, HandlesOfAKilledProcessAreReleased) {
    ikw::testing::TestRoot root;
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"IKWPRN_Job");
    ASSERT_NE(h, nullptr);
    ChildProcess child("kernel_child", {"hold", "IKWPRN_Job"});
    // The child must hold its own handle before this process closes h, or the mapping would vanish
    // in between.
    ASSERT_EQ(child.ReadLine(), "held");
    CloseHandle(h);
    HANDLE probe = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"IKWPRN_Job");
    ASSERT_NE(probe, nullptr) << "the child's handle keeps the mapping";
    // Leaves the child's handle as the last one, so its death alone decides the next check.
    CloseHandle(probe);
    child.Kill();
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"IKWPRN_Job"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(FileMapping, RefusesBadArguments) {
    ikw::testing::TestRoot root;
    // With no file behind the mapping there is nothing to take a size from, so 0 is refused.
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, u"Zero"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x20000, nullptr);
    ASSERT_NE(h, nullptr);
    struct ViewCase {
        DWORD offset;
        SIZE_T bytes;
        DWORD error; // 0: maps
    };
    // The mapping is 0x20000 bytes. A length of 0 means up to the end, so offset 0x10000 maps the
    // second half, while offset 0x20000 has nothing left. 0x1000 is not a multiple of 64 KiB, and
    // 0x10000 + 0x10001 ends one byte too far.
    const ViewCase cases[] = {
        {0, 0x20000, 0},
        {0x10000, 0, 0},
        {0x1000, 16, ERROR_MAPPED_ALIGNMENT},
        {0x10000, 0x10001, ERROR_ACCESS_DENIED},
        {0x20000, 0, ERROR_ACCESS_DENIED},
    };
    for (const ViewCase& c : cases) {
        SetLastError(0);
        void* view = MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, c.offset, c.bytes);
        // Adds the offset to any failure message, to tell which case failed.
        SCOPED_TRACE(c.offset);
        if (c.error == 0) {
            ASSERT_NE(view, nullptr);
            EXPECT_TRUE(UnmapViewOfFile(view));
        } else {
            EXPECT_EQ(view, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    int local = 0;
    EXPECT_FALSE(UnmapViewOfFile(&local));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    CloseHandle(h);

    HANDLE readOnly = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096, nullptr);
    ASSERT_NE(readOnly, nullptr);
    // A view cannot ask for more access than the mapping was created with.
    EXPECT_EQ(MapViewOfFile(readOnly, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(readOnly);
}

} // namespace
