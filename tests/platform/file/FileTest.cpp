/*
 * Drives the emulated Windows file calls and the run-time's wide streams against a machine root
 * held in a host folder. Tests begin with their own TestRoot and work from two sides: the Windows
 * calls take paths such as C:\Data, while root.Host, root.WriteFile and root.ReadFile set up or
 * check the same files from the host's side. A refusal is mostly checked twice, by the call's
 * return value and by the error code, which has to be read before another call can replace it.
 * Handles are closed before a file is opened again in a conflicting way, because share modes hold
 * between open handles.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "ikw/machine.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "win/error.h"
#include "win/file.h"
#include "win/handle.h"

namespace {

using ikw::testing::TestRoot;

// Read this straight after the call under test, since a later Windows call may set the code anew.
DWORD Err() {
    return GetLastError();
}

// Shares reading and nothing else, so while a handle from here is open, a second open of that file
// for writing is refused. The caller closes the handle.
HANDLE Open(const char16_t* path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(path, access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
}

// Reads from the handle's present position to the end and leaves the handle open. The buffer is
// small on purpose of the loop: "MZ-icon" fills all 7 bytes, so it takes a second read, returning
// 0 bytes, to end it. A failed read ends the loop too, so the result alone does not tell failure
// from the end of the file.
std::string ReadAll(HANDLE h) {
    std::string out;
    char buffer[7];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &n, nullptr) && n > 0) {
        out.append(buffer, n);
    }
    return out;
}

// A link inside the machine that leads out of it is refused for every use of the path, and the
// file out there stays as it was.
TEST(File, ALinkOutOfTheRootIsAccessDenied) {
    TestRoot root;
    // The name extends the root's own path, which makes this folder a sibling of the root and not
    // a part of it. The test therefore removes it itself at the end.
    const std::string outside = root.Path() + "-outside";
    std::filesystem::create_directories(outside);
    { std::ofstream(outside + "/secret.txt") << "kept"; }
    std::filesystem::create_directories(root.Host("C:\\Data"));
    // One link is a folder in the middle of a path, the other is the last component itself, so
    // links are met at both places.
    std::filesystem::create_directory_symlink(outside, root.Host("C:\\Data\\Out"));
    std::filesystem::create_symlink(outside + "/secret.txt", root.Host("C:\\Data\\secret.txt"));
    for (const char16_t* path : {u"C:\\Data\\Out\\secret.txt", u"C:\\Data\\secret.txt"}) {
        SCOPED_TRACE(ikw::ToUtf8(path));
        // CREATE_ALWAYS matters here because following the link would empty the file outside; the
        // "kept" check below would then fail.
        for (DWORD disposition : {static_cast<DWORD>(OPEN_EXISTING), static_cast<DWORD>(CREATE_ALWAYS)}) {
            // Every round expects the same code, so without the reset a value left by the round
            // before could pass for this one.
            SetLastError(0);
            EXPECT_EQ(Open(path, GENERIC_READ | GENERIC_WRITE, disposition), INVALID_HANDLE_VALUE);
            EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        }
        EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
        EXPECT_FALSE(DeleteFileW(path));
        EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_FALSE(CreateDirectoryW(u"C:\\Data\\Out\\made", nullptr));
    // Read through the host's own stream, since the machine's paths to this file are refused.
    std::ifstream kept(outside + "/secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    EXPECT_FALSE(std::filesystem::exists(outside + "/made"));
    std::filesystem::remove_all(outside);
}

// A pipe or a socket under a file name is no file: opening it for reading or writing, existing
// or created, is refused at once (a pipe would wait for its other end), and it stays as it was.
TEST(File, APipeOrSocketUnderAFileNameIsRefusedAtOnce) {
    TestRoot root;
    std::filesystem::create_directories(root.Host("C:\\Data"));
    ASSERT_EQ(::mkfifo(root.Host("C:\\Data\\pipe.txt").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = root.Host("C:\\Data\\socket.txt");
    // The size must be strictly smaller: copy() writes no terminator, so the path relies on a zero
    // byte left over from the cleared address.
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    socketPath.copy(address.sun_path, socketPath.size());
    // Binding is what makes the socket's entry in the folder; nothing needs to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    for (const char16_t* path : {u"C:\\Data\\pipe.txt", u"C:\\Data\\socket.txt"}) {
        SCOPED_TRACE(ikw::ToUtf8(path));
        for (DWORD access : {static_cast<DWORD>(GENERIC_READ), static_cast<DWORD>(GENERIC_WRITE)}) {
            for (DWORD disposition : {static_cast<DWORD>(OPEN_EXISTING), static_cast<DWORD>(OPEN_ALWAYS),
                                      static_cast<DWORD>(CREATE_ALWAYS)}) {
                // Reading with CREATE_ALWAYS is left out, so each path gets five combinations: two
                // for reading and three for writing.
                if (access == GENERIC_READ && disposition == CREATE_ALWAYS) {
                    continue;
                }
                SetLastError(0);
                EXPECT_EQ(Open(path, access, disposition), INVALID_HANDLE_VALUE)
                    << access << " " << disposition;
                EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            }
        }
    }
    // The run-time's streams refuse them alike.
    for (const char16_t* mode : {u"r", u"a", u"w"}) {
        EXPECT_EQ(_wfopen(u"C:\\Data\\pipe.txt", mode), nullptr) << ikw::ToUtf8(mode);
    }
    ::close(sock);
    // The host's stat looks at the entry without opening it, so it cannot block, and it would show
    // a pipe that CREATE_ALWAYS or mode "w" had replaced by a plain file.
    struct stat st {};
    ASSERT_EQ(::stat(root.Host("C:\\Data\\pipe.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A file and a folder still open as before.
    root.WriteFile("C:\\Data\\file.txt", "text");
    const HANDLE file = Open(u"C:\\Data\\file.txt", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(file), "text");
    CloseHandle(file);
    // A folder opens only with the backup flag; the same kind of open without it is expected to
    // give ERROR_ACCESS_DENIED for C:\Windows in a later test.
    const HANDLE folder = Open(u"C:\\Data", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    EXPECT_NE(folder, INVALID_HANDLE_VALUE);
    CloseHandle(folder);
}

TEST(File, CreateWriteAppendAndReadBack) {
    TestRoot root;
    HANDLE h = Open(u"C:\\Windows\\Temp\\opt.txt", GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS on a name that did not exist clears the code. Compare the OPEN_ALWAYS below,
    // which succeeds and still reports ERROR_ALREADY_EXISTS.
    EXPECT_EQ(Err(), static_cast<DWORD>(NO_ERROR));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "first\n", 6, &written, nullptr));
    EXPECT_EQ(written, 6u);
    EXPECT_TRUE(FlushFileBuffers(h));
    char sink[4];
    // Starts at a value no 4-byte read can give, so the 0 expected below must have been written by
    // the failing call.
    DWORD got = 99;
    EXPECT_FALSE(ReadFile(h, sink, sizeof(sink), &got, nullptr)); // opened for writing only
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(CloseHandle(h));

    // The trace log's form: read and write, open always, then append at the end.
    h = Open(u"C:\\WINDOWS\\temp\\OPT.TXT", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A successful open can carry an error code: this tells the caller that the file was there
    // already, here found under another letter case.
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The returned position is the file's length, 6 bytes for "first\n". The 7 bytes of "second\n"
    // then make 13, and going back 7 from there gives 6 again.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 6u);
    ASSERT_TRUE(WriteFile(h, "second\n", 7, &written, nullptr));
    EXPECT_EQ(GetFileSize(h, nullptr), 13u);
    EXPECT_EQ(SetFilePointer(h, -7, nullptr, FILE_CURRENT), 6u);
    // From 6, a move by -100 would land at -94. A position before the start is refused, with a
    // code of its own.
    EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
    // A read past the end is no error: it reports the bytes there were, then 0.
    char buffer[100];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(h, buffer, sizeof(buffer), &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "first\nsecond\n");
    ASSERT_TRUE(ReadFile(h, buffer, sizeof(buffer), &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(CloseHandle(h));
    // The handle was closed on the line before, so its value must no longer reach the file.
    EXPECT_FALSE(ReadFile(h, buffer, 1, &n, nullptr));
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // One file holds both texts, so the two spellings of the path named the same file.
    EXPECT_EQ(root.ReadFile("C:\\Windows\\Temp\\opt.txt"), "first\nsecond\n");
}

TEST(File, ComponentsMatchWithoutCaseAndErrorsAreWindowsCodes) {
    TestRoot root;
    root.WriteFile("C:\\Program Files\\Norva\\IKWICON1.EXE", "MZ-icon");
    HANDLE h = Open(u"c:\\PROGRAM FILES\\norva\\ikwicon1.exe", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(h), "MZ-icon");
    CloseHandle(h);

    // A missing last name gives ERROR_FILE_NOT_FOUND, while a missing folder or drive before it
    // gives ERROR_PATH_NOT_FOUND, even for dispositions that would create the file. A folder
    // opened as a file is denied, and a name with a forbidden character is invalid before anything
    // is created.
    const struct {
        const char16_t* path;
        DWORD disposition;
        DWORD error;
    } failures[] = {
        {u"C:\\Windows\\missing.txt", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {u"C:\\NoSuchFolder\\x.txt", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {u"C:\\NoSuchFolder\\x.txt", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {u"D:\\x.txt", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
        {u"\\\\server\\share\\x.txt", OPEN_EXISTING, ERROR_BAD_NETPATH},
        {u"C:\\Program Files\\Norva\\IKWICON1.EXE", CREATE_NEW, ERROR_FILE_EXISTS},
        {u"C:\\Windows", OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {u"C:\\bad|name.txt", CREATE_ALWAYS, ERROR_INVALID_NAME},
        // ".." stops at the drive: this names C:\etc\passwd inside the root.
        {u"C:\\..\\..\\..\\etc\\passwd", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(ikw::ToUtf8(f.path));
        EXPECT_EQ(Open(f.path, GENERIC_READ | GENERIC_WRITE, f.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(Err(), f.error);
    }
}

TEST(File, FindMatchesWildcardsWithoutCaseAndFindsFolders) {
    TestRoot root;
    root.WriteFile("C:\\Data\\a.txt", "1");
    root.WriteFile("C:\\Data\\B.TXT", "22");
    root.WriteFile("C:\\Data\\c.dat", "333");
    root.WriteFile("C:\\Data\\Sub\\d.txt", "");

    // Gathers the names a pattern finds into a set, as the order in which a folder is listed is
    // not part of the test. No match gives an empty set.
    auto names = [](const char16_t* pattern) {
        std::set<std::u16string> found;
        WIN32_FIND_DATAW data;
        HANDLE f = FindFirstFileW(pattern, &data);
        if (f == INVALID_HANDLE_VALUE) {
            return found;
        }
        // FindFirstFileW has already filled in the first entry, so it is stored before the next
        // one is asked for.
        do {
            found.insert(data.cFileName);
        } while (FindNextFileW(f, &data));
        // A listing that ran to its end says so by this code; it is checked before FindClose,
        // which could change it.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(f));
        return found;
    };
    // Matching ignores case, but the names come back as they are stored.
    EXPECT_EQ(names(u"C:\\data\\*.TXT"), (std::set<std::u16string>{u"a.txt", u"B.TXT"}));
    // The question mark takes one character and the rest must follow: c.dat fails at the "t" after
    // the dot, and Sub has no dot at all.
    EXPECT_EQ(names(u"C:\\DATA\\?.t*"), (std::set<std::u16string>{u"a.txt", u"B.TXT"}));
    // A bare star also returns the folder's own two dot entries, which a caller walking down
    // folders has to skip.
    EXPECT_EQ(names(u"C:\\Data\\*"),
              (std::set<std::u16string>{u".", u"..", u"a.txt", u"B.TXT", u"c.dat", u"Sub"}));

    WIN32_FIND_DATAW data;
    // Without a wildcard the search looks up one entry, folders included, and returns its stored
    // spelling, "Sub" for the "SUB" asked for.
    HANDLE f = FindFirstFileW(u"C:\\data\\SUB", &data);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"Sub");
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FindClose(f);
    f = FindFirstFileW(u"C:\\Data\\b.txt", &data);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 2u);
    FindClose(f);

    // An existing folder without a match and a missing folder are told apart by their codes.
    EXPECT_EQ(FindFirstFileW(u"C:\\Data\\*.none", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFileW(u"C:\\Nothing\\*", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // This handle is built from a number and came from no search, so closing it must fail.
    EXPECT_FALSE(FindClose(IkwMakeHandle(0x7FFFFFF0)));

    EXPECT_EQ(GetFileAttributesW(u"c:\\data\\sub") & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Data\\a.txt") & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(GetFileAttributesW(u"C:\\Data\\none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(File, FoldersCopiesMovesAndDeletes) {
    TestRoot root;
    EXPECT_TRUE(CreateDirectoryW(u"C:\\Work", nullptr));
    EXPECT_FALSE(CreateDirectoryW(u"c:\\WORK", nullptr));
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Creation makes one level at a time: C:\No is missing, so C:\No\Deeper fails and the parent
    // is not made along the way.
    EXPECT_FALSE(CreateDirectoryW(u"C:\\No\\Deeper", nullptr));
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    root.WriteFile("C:\\Work\\one.ini", "one");
    root.WriteFile("C:\\Work\\two.ini", "two");

    // The last argument means "fail if the target exists". With TRUE two.ini is left alone, with
    // FALSE the next copy replaces its content.
    EXPECT_FALSE(CopyFileW(u"C:\\Work\\one.ini", u"C:\\Work\\two.ini", TRUE));
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_TRUE(CopyFileW(u"C:\\Work\\one.ini", u"C:\\Work\\two.ini", FALSE));
    EXPECT_EQ(root.ReadFile("C:\\Work\\two.ini"), "one");
    EXPECT_FALSE(CopyFileW(u"C:\\Work\\none.ini", u"C:\\Work\\x.ini", FALSE));
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // A move does not replace an existing target, and it reports ERROR_ALREADY_EXISTS where the
    // copy above reported ERROR_FILE_EXISTS.
    EXPECT_FALSE(MoveFileW(u"C:\\Work\\one.ini", u"C:\\Work\\two.ini"));
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileW(u"C:\\Work\\one.ini", u"C:\\Work\\three.ini"));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\one.ini"), INVALID_FILE_ATTRIBUTES);

    // two.ini and three.ini are still inside, so the folder cannot go yet.
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\Work"));
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_FALSE(DeleteFileW(u"C:\\Work"));
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The read-only mark blocks deletion until it is cleared; without the later reset to normal,
    // both the delete and the final folder removal would fail.
    EXPECT_TRUE(SetFileAttributesW(u"C:\\Work\\two.ini", FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileW(u"C:\\Work\\two.ini"));
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(SetFileAttributesW(u"C:\\Work\\two.ini", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(u"C:\\Work\\TWO.INI"));
    EXPECT_TRUE(DeleteFileW(u"C:\\Work\\three.ini"));
    EXPECT_FALSE(DeleteFileW(u"C:\\Work\\three.ini"));
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The folder is empty by now, and a trailing backslash does not hinder its removal.
    EXPECT_TRUE(RemoveDirectoryW(u"C:\\Work\\"));
}

TEST(File, TempNamesAndFolderQueries) {
    TestRoot root;
    // When the buffer is too small the result counts the terminator, when the text fits it does
    // not. The path has 16 characters, so sizes 0 and 16 both give 17, and MAX_PATH gives 16.
    EXPECT_EQ(GetTempPathW(0, nullptr), 17u);
    WCHAR temp[MAX_PATH];
    EXPECT_EQ(GetTempPathW(16, temp), 17u);
    ASSERT_EQ(GetTempPathW(MAX_PATH, temp), 16u);
    EXPECT_EQ(std::u16string(temp), u"C:\\Windows\\Temp\\");

    WCHAR first[MAX_PATH];
    WCHAR second[MAX_PATH];
    // A number of 0 asks the call to choose one and to create the file, which is why two calls
    // with the same prefix give different names.
    const UINT a = GetTempFileNameW(temp, u"IK_", 0, first);
    const UINT b = GetTempFileNameW(temp, u"IK_", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(std::u16string(first), std::u16string(second));
    const std::u16string name(first);
    // The name splits by position: 0 to 15 the folder, 16 to 18 the prefix, 19 to 22 four hex
    // digits, and from 23 the extension. The checks below cut it at these places.
    ASSERT_EQ(name.size(), std::u16string(u"C:\\Windows\\Temp\\IK_XXXX.TMP").size());
    EXPECT_EQ(name.substr(0, 19), u"C:\\Windows\\Temp\\IK_");
    EXPECT_EQ(name.substr(23), u".TMP");
    // The returned number is the one spelled in the name, so the digits parsed as hex must equal
    // it.
    EXPECT_EQ(std::stoul(ikw::ToUtf8(name.substr(19, 4)), nullptr, 16), a);
    EXPECT_EQ(root.ReadFile("C:\\Windows\\Temp\\" + ikw::ToUtf8(name.substr(16))), "");
    EXPECT_NE(GetFileAttributesW(first), INVALID_FILE_ATTRIBUTES);

    // With a number given, the name is only put together: the prefix is cut to three letters, 0x1A
    // is padded to 001A, the missing backslash is added, and no file is created.
    EXPECT_EQ(GetTempFileNameW(u"C:\\Windows\\Temp", u"PREFIX", 0x1A, first), 0x1Au);
    EXPECT_EQ(std::u16string(first), u"C:\\Windows\\Temp\\PRE001A.TMP");
    EXPECT_EQ(GetFileAttributesW(first), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetTempFileNameW(u"C:\\Missing", u"IK_", 0, first), 0u);

    WCHAR dir[MAX_PATH];
    // The same size rule again: 19 characters for the text, 20 when room for the terminator has to
    // be asked for.
    EXPECT_EQ(GetSystemDirectoryW(dir, 5), 20u);
    EXPECT_EQ(GetSystemDirectoryW(dir, MAX_PATH), 19u);
    EXPECT_EQ(std::u16string(dir), u"C:\\Windows\\System32");
    EXPECT_EQ(GetWindowsDirectoryW(dir, MAX_PATH), 10u);

    // A relative name resolves against the current directory.
    EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\Missing"));
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ASSERT_TRUE(SetCurrentDirectoryW(u"c:\\windows\\temp\\"));
    // The trailing backslash is dropped and the letter case is kept as typed, apart from the drive
    // letter, which becomes a capital.
    EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, dir), 15u);
    EXPECT_EQ(std::u16string(dir), u"C:\\windows\\temp");
    HANDLE h = Open(u"rel.txt", GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_NE(GetFileAttributesW(u"C:\\Windows\\Temp\\rel.txt"), INVALID_FILE_ATTRIBUTES);
    LPWSTR part = nullptr;
    // Going up from C:\windows\temp leaves C:\windows, and x\y.ini is added to it, 18 characters
    // in all. The path is worked out as text, so folder x need not exist. The last argument
    // receives a pointer into dir, at the file name, and owns nothing.
    EXPECT_EQ(GetFullPathNameW(u"..\\x\\y.ini", MAX_PATH, dir, &part), 18u);
    EXPECT_EQ(std::u16string(dir), u"C:\\windows\\x\\y.ini");
    EXPECT_EQ(std::u16string(part), u"y.ini");
    // Size 18 would hold the text but not its terminator, so the needed 19 is returned.
    EXPECT_EQ(GetFullPathNameW(u"..\\x\\y.ini", 18, dir, &part), 19u);
}

TEST(File, FileTimesConvertAndSurviveACopy) {
    TestRoot root;
    // The third field of each time is the day of the week, given as 0 and ignored on the way in;
    // dayOfWeek is what the way back must work out. The dates are edges: 1 January 1601 is where
    // FILETIME starts counting, 2000 has a 29 February though it ends a century, and 2100 has none
    // before its 1 March.
    const struct {
        SYSTEMTIME t;
        WORD dayOfWeek;
    } dates[] = {
        {{1601, 1, 0, 1, 0, 0, 0, 0}, 1},
        {{2000, 2, 0, 29, 23, 59, 59, 999}, 2},
        {{2026, 12, 0, 15, 12, 30, 0, 5}, 2},
        {{2100, 3, 0, 1, 0, 0, 0, 0}, 1},
    };
    for (const auto& d : dates) {
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&d.t, &ft));
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, d.t.wYear);
        EXPECT_EQ(back.wMonth, d.t.wMonth);
        EXPECT_EQ(back.wDay, d.t.wDay);
        EXPECT_EQ(back.wHour, d.t.wHour);
        EXPECT_EQ(back.wMilliseconds, d.t.wMilliseconds);
        EXPECT_EQ(back.wDayOfWeek, d.dayOfWeek);
    }
    // 2023 is no leap year, so this day does not exist and must be refused, not carried over to 1
    // March.
    const SYSTEMTIME bad = {2023, 2, 0, 29, 0, 0, 0, 0};
    FILETIME ft{};
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));

    root.WriteFile("C:\\a.bin", "x");
    HANDLE h = Open(u"C:\\a.bin", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    const SYSTEMTIME when = {2005, 6, 0, 1, 10, 0, 0, 0};
    FILETIME set{};
    ASSERT_TRUE(SystemTimeToFileTime(&when, &set));
    // The null stands for the creation time, which is thereby left as it is; access and write time
    // get the same value.
    ASSERT_TRUE(SetFileTime(h, nullptr, &set, &set));
    FILETIME access{};
    FILETIME write{};
    ASSERT_TRUE(GetFileTime(h, nullptr, &access, &write));
    EXPECT_EQ(CompareFileTime(&access, &set), 0);
    EXPECT_EQ(CompareFileTime(&write, &set), 0);
    CloseHandle(h);
    // A copy keeps the write time of its source instead of taking the moment of copying.
    ASSERT_TRUE(CopyFileW(u"C:\\a.bin", u"C:\\b.bin", FALSE));
    h = Open(u"C:\\b.bin", GENERIC_READ, OPEN_EXISTING);
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &write));
    EXPECT_EQ(CompareFileTime(&write, &set), 0);
    // One unit of the low half is 100 nanoseconds, the smallest step a FILETIME can show, and it
    // already counts as earlier and later.
    const FILETIME later = {set.dwLowDateTime + 1, set.dwHighDateTime};
    EXPECT_EQ(CompareFileTime(&set, &later), -1);
    CloseHandle(h);
}

TEST(File, RunTimeStreamsTranslateTextMode) {
    TestRoot root;
    // Text mode: wide text narrows to the ANSI code page (1251) and LF becomes CR LF.
    FILE* f = _wfopen(u"C:\\Windows\\Temp\\IKWLOG1.LOG", u"a");
    ASSERT_NE(f, nullptr);
    EXPECT_GE(fputws(u"Да\n", f), 0);
    // The count is of characters handed over, "001F;ok" and LF making 8; the CR added on the way
    // to the file is not in it.
    EXPECT_EQ(fwprintf(f, u"%04X;%s\n", 0x1Fu, u"ok"), 8);
    std::fputs("x\n", f);
    EXPECT_EQ(std::fclose(f), 0);
    // Opened anew under another spelling, the stream must add to the same file instead of starting
    // a second one.
    f = _wfopen(u"c:\\windows\\temp\\ikwlog1.log", u"a");
    ASSERT_NE(f, nullptr);
    fputws(u"end\n", f);
    std::fclose(f);
    // Wide and narrow writes end up in the same form: two bytes for the two Cyrillic letters, and
    // a CR before each LF.
    EXPECT_EQ(root.ReadFile("C:\\Windows\\Temp\\IKWLOG1.LOG"), "\xC4\xE0\r\n001F;ok\r\nx\r\nend\r\n");

    f = _wfopen(u"C:\\Windows\\Temp\\IKWLOG1.LOG", u"r");
    ASSERT_NE(f, nullptr);
    WCHAR line[64];
    ASSERT_NE(fgetws(line, 64, f), nullptr);
    EXPECT_EQ(std::u16string(line), u"Да\n");
    char rest[64] = {};
    // Reading takes the CRs out again: 8, 2 and 4 characters make 14, where the file holds 17
    // bytes. As rest starts zeroed and is larger, it is a terminated string afterwards.
    EXPECT_EQ(std::fread(rest, 1, sizeof(rest), f), 14u);
    EXPECT_EQ(std::string(rest), "001F;ok\nx\nend\n");
    std::fclose(f);

    // Binary mode leaves bytes alone; a Unicode text stream starts with its byte-order mark.
    f = _wfopen(u"C:\\b.dat", u"wb");
    ASSERT_NE(f, nullptr);
    std::fputs("a\nb", f);
    std::fclose(f);
    EXPECT_EQ(root.ReadFile("C:\\b.dat"), "a\nb");
    f = _wfopen(u"C:\\u.txt", u"w, ccs=UTF-16LE");
    ASSERT_NE(f, nullptr);
    fputws(u"Я\n", f);
    std::fclose(f);
    // The length is passed because the text has zero bytes in it, at which a plain literal would
    // end. Two bytes of mark, two for the letter and two each for CR and LF make 8.
    EXPECT_EQ(root.ReadFile("C:\\u.txt"), std::string("\xFF\xFE\x2F\x04\r\0\n\0", 8));

    EXPECT_EQ(_wfopen(u"C:\\none\\x.txt", u"r"), nullptr);
    // A mode letter that is not known gives no stream, just as a missing folder does.
    EXPECT_EQ(_wfopen(u"C:\\x.txt", u"q"), nullptr);
    // The first removal finds b.dat in spite of the capitals, so the second has nothing left to
    // remove.
    EXPECT_EQ(_wremove(u"C:\\B.DAT"), 0);
    EXPECT_NE(_wremove(u"C:\\b.dat"), 0);
}

} // namespace

namespace {

// Share modes hold between handles as on Windows: a second open is refused when its access is a
// share the first refused or the first's access a share it refuses, and a delete or rename is
// refused while a handle that does not share deleting is open; closing gives the file back.
TEST(File, ShareModesDecideWhichOpensAndDeletesAreRefused) {
    TestRoot root;
    root.WriteFile("C:\\Data\\shared.txt", "text");
    const char16_t* path = u"C:\\Data\\shared.txt";
    constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    };
    // Each handle's access has to be within what the other shares. In the third row the reader
    // itself is welcome, as the first shares reading, but it shares no writing while the first
    // writes, so it is refused; the fourth row changes just that and opens.
    const Case cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},   // readers that share
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false}, // no writer beside them
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ,
         false}, // the reader must share writing
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, kAll, true},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_WRITE, kAll, false}, // one writer
        {GENERIC_READ, 0, GENERIC_READ, kAll, false},
        {GENERIC_READ, kAll, GENERIC_READ | GENERIC_WRITE, kAll, true},
    };
    for (const Case& c : cases) {
        const HANDLE first =
            CreateFileW(path, c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        const HANDLE second =
            CreateFileW(path, c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens)
            << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/" << c.secondShare;
        // The second handle is closed at once, and the first at the end of the round, so that no
        // handle from one row influences the next.
        if (second != INVALID_HANDLE_VALUE) {
            CloseHandle(second);
        } else {
            EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        CloseHandle(first);
    }

    // A refused CREATE_ALWAYS leaves the content as it was.
    const HANDLE reader =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The reader does not share writing. The check has to come before the file is emptied, or the
    // refused call would still have destroyed its content.
    EXPECT_EQ(CreateFileW(path, GENERIC_WRITE, kAll, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(root.ReadFile("C:\\Data\\shared.txt"), "text");
    // Deleting and renaming wait for the handle that does not share deleting.
    EXPECT_FALSE(DeleteFileW(path));
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileW(path, u"C:\\Data\\moved.txt"));
    CloseHandle(reader);
    // With deleting shared, the file can be renamed and then deleted under its new name while this
    // handle is still open.
    const HANDLE sharing = CreateFileW(path, GENERIC_READ, kAll, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_TRUE(MoveFileW(path, u"C:\\Data\\moved.txt"));
    EXPECT_TRUE(DeleteFileW(u"C:\\Data\\moved.txt"));
    CloseHandle(sharing);
}

} // namespace
