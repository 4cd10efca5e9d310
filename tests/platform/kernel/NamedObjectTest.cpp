/*
 * Checks how object names and handles behave through the Win32 calls: which spellings reach an
 * existing object, which are refused and with which last error, and what calls do with a handle
 * that is null, closed or of another kind. The first test holds one named mutex open for almost
 * its whole length, and the expectations in between depend on that object being alive.
 */
#include <gtest/gtest.h>

#include <string>

#include "testing/TestRoot.h"
#include "win/error.h"
#include "win/synch.h"

namespace {

TEST(NamedObject, NamesAsWindowsTakesThem) {
    ikw::testing::TestRoot root;
    // This handle keeps the name in existence; the rows below that expect ERROR_ALREADY_EXISTS
    // hold only while it stays open.
    HANDLE first = CreateMutexW(nullptr, FALSE, u"IKW3 CallDocumentProperties /DP_Printer One");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), 0u);

    struct Case {
        const char16_t* name;
        bool ok;
        DWORD error; // after the call: ERROR_ALREADY_EXISTS, 0 or the failure
    };
    const Case cases[] = {
        {u"IKW3 CallDocumentProperties /DP_Printer One", true, ERROR_ALREADY_EXISTS},
        {u"Local\\IKW3 CallDocumentProperties /DP_Printer One", true, ERROR_ALREADY_EXISTS},
        {u"ikw3 calldocumentproperties /dp_printer one", true, 0}, // names compare with case
        {u"Global\\IKW3 CallDocumentProperties /DP_Printer One", true, 0},
        {u"ENTRY_ICON_DLG_MUOBJNAME_\\\\server\\share", false, ERROR_PATH_NOT_FOUND},
        {u"Global\\a\\b", false, ERROR_PATH_NOT_FOUND},
        {u"", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string(c.name).size());
        // The rows that expect 0 need a successful create to write the last error: 12345 left in
        // place would fail them.
        SetLastError(12345);
        HANDLE h = CreateMutexW(nullptr, FALSE, c.name);
        EXPECT_EQ(h != nullptr, c.ok);
        EXPECT_EQ(GetLastError(), c.error);
        if (h != nullptr) {
            CloseHandle(h);
        }
    }

    // A name belongs to one kind of object.
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"IKW3 CallDocumentProperties /DP_Printer One"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, u"IKW3 CallDocumentProperties /DP_Printer One"),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"IKW3 StartCallingIcon /I"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // 300 characters is over the MAX_PATH limit of 260 for an object name.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, std::u16string(300, u'x').c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));

    // Unnamed objects are each their own.
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE b = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    CloseHandle(a);
    CloseHandle(b);

    // The loop closed its own handles, so this is the last one and the name goes with it; the open
    // below finds nothing.
    CloseHandle(first);
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"IKW3 CallDocumentProperties /DP_Printer One"), nullptr);
}

TEST(NamedObject, NullAndClosedHandlesFailHarmlessly) {
    ikw::testing::TestRoot root;
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HANDLE h = CreateSemaphoreW(nullptr, 1, 1, u"IKW_UtyCall_OBJ_P");
    ASSERT_NE(h, nullptr);
    // The handle is alive but belongs to a semaphore, so a mutex call must refuse it.
    EXPECT_FALSE(ReleaseMutex(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(h);
    // h now holds a stale value; release, wait and a second close each have to report failure.
    EXPECT_FALSE(ReleaseSemaphore(h, 1, nullptr));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(h));
}

} // namespace
