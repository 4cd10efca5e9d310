/*
 * Carries the Win32 file-handle calls over to POSIX descriptors. CreateFileW maps the path,
 * settles sharing with other open handles, opens the file and puts a FileObject into the handle
 * table; the later calls get that object back through FileOf and work on its descriptor. The file
 * position lives in the descriptor, so reading, writing, seeking and SetEndOfFile all act on the
 * same one. Failures arrive as errno and leave as the Windows last error through ErrorFromErrno.
 * The overlapped arguments are not used, so reads and writes finish before they return.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "FileCommon.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/file.h"

namespace ikw::file {

namespace {

// The span from 1601, where FILETIME starts, to 1970, in units of 100 ns: 11644473600 seconds
// times 10000000.
constexpr ULONGLONG kUnixEpochAsFileTime = 116444736000000000ull;

// Follows symbolic links, so a link to a directory counts as one. A path that cannot be examined
// gives false.
bool IsFolder(const std::string& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/data/a.txt" gives "/data", and a bare name gives the current directory.
std::string ParentOf(const std::string& host) {
    const auto slash = host.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : host.substr(0, slash);
}

} // namespace

// On false the last error is already set, so callers return their own failure value without
// touching it.
bool MapOrFail(LPCWSTR path, std::string& host) {
    if (path == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    DWORD error = 0;
    if (!MapPath(WideView(path), host, error)) {
        SetLastError(error);
        return false;
    }
    return true;
}

// Windows tells a missing file from a missing folder, while POSIX reports ENOENT for both, so the
// parent is examined: if "/data/x" does not exist, "/data/x/a.txt" gives ERROR_PATH_NOT_FOUND.
// That look may overwrite errno, so the caller's value is passed in as an argument. Codes not
// listed end up as ERROR_ACCESS_DENIED.
DWORD ErrorFromErrno(int error, const std::string& host) {
    switch (error) {
    case ENOENT:
        return IsFolder(ParentOf(host)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

// Anything finer than 100 ns is cut off. One second and 500 ns after the 1970 epoch gives 10000005
// units plus the constant.
ULONGLONG FileTimeFromTimespec(const struct timespec& ts) {
    const long long units = static_cast<long long>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100;
    return static_cast<ULONGLONG>(units + static_cast<long long>(kUnixEpochAsFileTime));
}

struct timespec TimespecFromFileTime(ULONGLONG ft) {
    const long long units = static_cast<long long>(ft) - static_cast<long long>(kUnixEpochAsFileTime);
    long long sec = units / 10000000LL;
    long long rest = units % 10000000LL;
    // Division rounds toward zero, so a time before 1970 can leave a negative remainder, which
    // tv_nsec must not hold. For -1 unit, sec 0 and rest -1 become sec -1 and rest 9999999, that
    // is 999999900 ns.
    if (rest < 0) {
        rest += 10000000LL;
        --sec;
    }
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}

// Read-only reflects the owner's write bit alone, not whether this process may write. A regular
// file with mode 0444 gives ARCHIVE and READONLY.
DWORD AttributesOf(const struct stat& st) {
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if ((st.st_mode & S_IWUSR) == 0) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    return attributes;
}

// Runs when the last shared_ptr goes, so a call that still holds one from FileOf keeps the
// descriptor open. Deletion goes by the stored host path, after the descriptor is closed.
FileObject::~FileObject() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    if (m_deleteOnClose) {
        ::unlink(m_hostPath.c_str());
    }
}

} // namespace ikw::file

using ikw::file::ErrorFromErrno;
using ikw::file::FileObject;
using ikw::file::MapOrFail;

namespace {

// Returns a shared owner, so the object outlives the caller's work even if another thread closes
// the handle meanwhile. On null the last error is already set.
std::shared_ptr<FileObject> FileOf(HANDLE h) {
    auto file = ikw::LookupHandleAs<FileObject>(h);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return file;
}

} // namespace

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
    std::string host;
    if (!MapOrFail(lpFileName, host)) {
        return INVALID_HANDLE_VALUE;
    }
    const bool read = (dwDesiredAccess & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
    const bool write =
        (dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
    // A request for neither reading nor writing, such as access 0 to query attributes, still needs
    // a descriptor and opens read-only.
    int flags = O_CLOEXEC | (read && write ? O_RDWR : (write ? O_WRONLY : O_RDONLY));
    switch (dwCreationDisposition) {
    case CREATE_NEW:
        // O_EXCL leaves the test for an existing file to the kernel, so two callers cannot both
        // create it.
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        if (!write) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    // Has to be asked before the open, which may create the file. The answer decides when sharing
    // is checked and whether ERROR_ALREADY_EXISTS is reported.
    const bool existed = ::stat(host.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
        if ((dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) == 0 || write) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // Replaces the flags gathered so far, because O_CREAT on a directory fails. O_DIRECTORY
        // makes the open fail if something else has taken the name since.
        flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    } else if (existed && !S_ISREG(st.st_mode)) {
        // A pipe, socket or device under a file name is no file to Windows; opening a pipe would
        // wait for its other end.
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const bool deleteOnClose = (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    constexpr DWORD kDeleteAccess = 0x00010000u; // DELETE
    // Delete-on-close counts as asking for delete access when sharing is checked, even if the
    // access mask does not say so.
    const bool remove = deleteOnClose || (dwDesiredAccess & (kDeleteAccess | GENERIC_ALL)) != 0;
    // An existing file is checked against the handles open on it before anything of it changes
    // (a refused CREATE_ALWAYS truncates nothing).
    ikw::file::ShareLocks share;
    if (existed && !share.Take(host, read, write, remove, dwShareMode)) {
        return INVALID_HANDLE_VALUE;
    }
    // Matters only when the open creates the file, and the umask still trims it. With 0444 the new
    // descriptor can be written all the same; only later opens meet the restriction.
    const mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    // Not blocking, so that a pipe put in the file's place since the look above is refused
    // rather than waited on.
    const int fd = ::open(host.c_str(), flags | O_NONBLOCK, mode);
    if (fd < 0) {
        // ENXIO comes from a pipe that nobody reads, and is reported like the other things that
        // are not files.
        SetLastError(errno == ENXIO ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno, host));
        return INVALID_HANDLE_VALUE;
    }
    struct stat opened {};
    // Examines the descriptor, not the name, so it judges what was really opened.
    if (::fstat(fd, &opened) != 0 || !(S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode))) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!existed) {
        share.Take(host, read, write, remove, dwShareMode);
    }
    // The FileObject takes over the descriptor and the share locks; from here on they are released
    // with it and not by this function.
    HANDLE h = ikw::InsertHandle(std::make_shared<FileObject>(fd, host, deleteOnClose, std::move(share)));
    const bool reportsExisting =
        dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
    // Set on success too, because callers read it beside a valid handle: OPEN_ALWAYS on an
    // existing file gives ERROR_ALREADY_EXISTS, on a new one NO_ERROR. It comes last so that no
    // earlier step can overwrite it.
    SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : NO_ERROR);
    return h;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED /*lpOverlapped*/) {
    // Cleared before the first check, so a failing call does not leave an old count behind.
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = 0;
    }
    const auto file = FileOf(hFile);
    if (!file) {
        return FALSE;
    }
    if (lpBuffer == nullptr && nNumberOfBytesToRead > 0) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    DWORD total = 0;
    // Continues after short reads until the buffer is full or the file ends. Asking for 16 bytes
    // of a 10-byte file returns TRUE with 10, and the next call TRUE with 0, which is how the end
    // is recognised.
    while (total < nNumberOfBytesToRead) {
        const ssize_t n =
            ::read(file->fd(), static_cast<char*>(lpBuffer) + total, nNumberOfBytesToRead - total);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // The handle was found, so EBADF here means the descriptor was not opened for reading,
            // which Windows calls access denied.
            SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno, file->hostPath()));
            return FALSE;
        }
        if (n == 0) {
            break;
        }
        total += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = total;
    }
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED /*lpOverlapped*/) {
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = 0;
    }
    const auto file = FileOf(hFile);
    if (!file) {
        return FALSE;
    }
    if (lpBuffer == nullptr && nNumberOfBytesToWrite > 0) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    DWORD total = 0;
    while (total < nNumberOfBytesToWrite) {
        const ssize_t n =
            ::write(file->fd(), static_cast<const char*>(lpBuffer) + total, nNumberOfBytesToWrite - total);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Reports what was written before the failure: if 60 of 100 bytes fit and the disk is then
        // full, the result is FALSE with a count of 60 and ERROR_DISK_FULL.
        if (n <= 0) {
            SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno, file->hostPath()));
            if (lpNumberOfBytesWritten != nullptr) {
                *lpNumberOfBytesWritten = total;
            }
            return FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = total;
    }
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER* lpNewFilePointer,
                      DWORD dwMoveMethod) {
    const auto file = FileOf(hFile);
    if (!file) {
        return FALSE;
    }
    constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // Keeps out any method other than FILE_BEGIN, FILE_CURRENT and FILE_END.
    if (dwMoveMethod > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const off_t current = ::lseek(file->fd(), 0, SEEK_CUR);
    const off_t end = ::lseek(file->fd(), 0, SEEK_END);
    const off_t base = dwMoveMethod == FILE_BEGIN ? 0 : (dwMoveMethod == FILE_CURRENT ? current : end);
    // The move becomes an absolute offset: -30 from the end of a 100-byte file gives 70. A target
    // beyond the end is allowed, and the file grows only when something is written there or
    // SetEndOfFile is called.
    const long long target = static_cast<long long>(base) + liDistanceToMove.QuadPart;
    if (target < 0) {
        ::lseek(file->fd(), current, SEEK_SET);
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    const off_t placed = ::lseek(file->fd(), static_cast<off_t>(target), kWhence[FILE_BEGIN]);
    if (placed < 0) {
        SetLastError(ErrorFromErrno(errno, file->hostPath()));
        return FALSE;
    }
    if (lpNewFilePointer != nullptr) {
        lpNewFilePointer->QuadPart = placed;
    }
    return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    LARGE_INTEGER distance{};
    // With a high part the two halves form one signed 64-bit distance. The low half goes through
    // DWORD first, or its sign bit would spread over the high half: high 1 and low 0x80000000 must
    // give 0x180000000. Without a high part the low value is itself signed, so -10 moves back ten
    // bytes.
    distance.QuadPart = lpDistanceToMoveHigh != nullptr
                            ? static_cast<LONGLONG>(
                                  (static_cast<ULONGLONG>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32) |
                                  static_cast<DWORD>(lDistanceToMove))
                            : lDistanceToMove;
    LARGE_INTEGER placed{};
    if (!SetFilePointerEx(hFile, distance, &placed, dwMoveMethod)) {
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh != nullptr) {
        *lpDistanceToMoveHigh = static_cast<LONG>(placed.QuadPart >> 32);
    } else if (placed.QuadPart > 0xFFFFFFFFll) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // The low half of a good position can equal INVALID_SET_FILE_POINTER, as at 0x1FFFFFFFF, and
    // then only a cleared last error tells the caller that the call succeeded.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(placed.QuadPart & 0xFFFFFFFF);
}

// Cuts or extends the file to the current position, so callers seek first. An extended part reads
// as zeros, and the position stays where it is.
BOOL SetEndOfFile(HANDLE hFile) {
    const auto file = FileOf(hFile);
    if (!file) {
        return FALSE;
    }
    const off_t here = ::lseek(file->fd(), 0, SEEK_CUR);
    if (here < 0 || ::ftruncate(file->fd(), here) != 0) {
        // EINVAL and EBADF are what ftruncate gives for a descriptor not open for writing.
        SetLastError(errno == EINVAL || errno == EBADF ? ERROR_ACCESS_DENIED
                                                       : ErrorFromErrno(errno, file->hostPath()));
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE hFile, LARGE_INTEGER* lpFileSize) {
    const auto file = FileOf(hFile);
    if (!file) {
        return FALSE;
    }
    // Taken from the descriptor's metadata, so the file position is not disturbed.
    struct stat st {};
    if (::fstat(file->fd(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno, file->hostPath()));
        return FALSE;
    }
    if (lpFileSize != nullptr) {
        lpFileSize->QuadPart = st.st_size;
    }
    return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(hFile, &size)) {
        return INVALID_FILE_SIZE;
    }
    if (lpFileSizeHigh != nullptr) {
        *lpFileSizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
    }
    // Cleared because a low half of 0xFFFFFFFF looks like INVALID_FILE_SIZE. A file of 5368709120
    // bytes gives high 1 and low 1073741824.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(size.QuadPart & 0xFFFFFFFF);
}

DWORD GetFileType(HANDLE hFile) {
    if (!FileOf(hFile)) {
        return FILE_TYPE_UNKNOWN;
    }
    // CreateFileW lets only regular files and directories through, so there are no pipes or
    // consoles to tell apart.
    return FILE_TYPE_DISK;
}

BOOL FlushFileBuffers(HANDLE hFile) {
    const auto file = FileOf(hFile);
    if (!file) {
        return FALSE;
    }
    // EINVAL means that the object does not support syncing, which is no failure to the caller.
    if (::fsync(file->fd()) != 0 && errno != EINVAL) {
        SetLastError(ErrorFromErrno(errno, file->hostPath()));
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                 LPFILETIME lpLastWriteTime) {
    const auto file = FileOf(hFile);
    if (!file) {
        return FALSE;
    }
    struct statx sx {};
    // Plain fstat has no birth time, hence statx; AT_EMPTY_PATH makes it examine the descriptor
    // itself. Not every file system records a birth time, so stx_mask must be checked before
    // stx_btime is used.
    if (::statx(file->fd(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        SetLastError(ErrorFromErrno(errno, file->hostPath()));
        return FALSE;
    }
    auto fromStatx = [](const struct statx_timestamp& t) {
        struct timespec ts {};
        ts.tv_sec = static_cast<time_t>(t.tv_sec);
        ts.tv_nsec = static_cast<long>(t.tv_nsec);
        return ikw::file::ToFileTime(ikw::file::FileTimeFromTimespec(ts));
    };
    if (lpCreationTime != nullptr) {
        // Without a birth time the file system's change time is the nearest.
        *lpCreationTime = fromStatx((sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime : sx.stx_ctime);
    }
    if (lpLastAccessTime != nullptr) {
        *lpLastAccessTime = fromStatx(sx.stx_atime);
    }
    if (lpLastWriteTime != nullptr) {
        *lpLastWriteTime = fromStatx(sx.stx_mtime);
    }
    return TRUE;
}

// The creation time is not applied, as futimens can set only the access and modification times.
BOOL SetFileTime(HANDLE hFile, const FILETIME* /*lpCreationTime*/, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime) {
    const auto file = FileOf(hFile);
    if (!file) {
        return FALSE;
    }
    struct timespec times[2];
    // Marks both times as to be left alone, and a null argument keeps that mark. tv_sec is ignored
    // in an omitted entry and needs no value.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (lpLastAccessTime != nullptr) {
        times[0] = ikw::file::TimespecFromFileTime(ikw::file::FromFileTime(*lpLastAccessTime));
    }
    if (lpLastWriteTime != nullptr) {
        times[1] = ikw::file::TimespecFromFileTime(ikw::file::FromFileTime(*lpLastWriteTime));
    }
    if (::futimens(file->fd(), times) != 0) {
        SetLastError(ErrorFromErrno(errno, file->hostPath()));
        return FALSE;
    }
    return TRUE;
}
