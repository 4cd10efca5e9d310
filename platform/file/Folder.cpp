/*
 * Serves the Windows calls for folders, file names, attributes and file times with POSIX calls on
 * mapped host paths. A path-taking call typically maps the path first, then applies checks that
 * Windows makes and the host does not (read-only files, share modes, replacing a target), and
 * finally makes the system call and turns its errno into the last error. A search reads its whole
 * folder when it starts and keeps the result behind a handle, which the next-file call walks and
 * the close call releases. The time calls are pure arithmetic on days since 1601. Calls that
 * return a text share one size rule, so callers can ask for the length first.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "FileCommon.h"
#include "ikw/clock.h"
#include "ikw/machine.h"
#include "ikw/root.h"
#include "ikw/security.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/file.h"
#include "win/heap.h"
#include "win/security.h"

using ikw::file::ErrorFromErrno;
using ikw::file::MapOrFail;

namespace {

constexpr char16_t kWindowsDir[] = u"C:\\Windows";
constexpr char16_t kSystemDir[] = u"C:\\Windows\\System32";
// Kept with its trailing backslash, the form GetTempPathW answers in; the two folders above are
// answered without one.
constexpr char16_t kTempDir[] = u"C:\\Windows\\Temp\\";

// Copies a text under the folder-query size rule: the length without the terminator, or the
// size needed with it when the buffer is too small.
DWORD AnswerText(std::u16string_view text, DWORD size, LPWSTR buffer) {
    // The result tells success from failure: it is below `size` when the text was copied and above
    // it otherwise. For "C:\Windows" (10 characters) a size of 10 answers 11 and writes nothing,
    // while a size of 11 copies the text and answers 10.
    if (buffer == nullptr || size <= text.size()) {
        return static_cast<DWORD>(text.size() + 1);
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

// Windows wildcard match without case: '*' any run, '?' one character; "*.*" is everything.
bool Matches(std::u16string_view pattern, std::u16string_view name) {
    // Without this, names that have no dot, such as "README", would fail the literal dot of the
    // pattern.
    if (pattern == u"*.*") {
        pattern = u"*";
    }
    std::size_t p = 0;
    std::size_t n = 0;
    // Where to resume after a mismatch: the position of the last '*' in the pattern and the end of
    // the run it covers in the name. One star is enough to remember, since a later star can take
    // over whatever an earlier one might have covered.
    std::size_t starP = std::u16string_view::npos;
    std::size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == u'?' || ikw::FoldCase(pattern[p]) == ikw::FoldCase(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            // The star first covers nothing; the branch below lengthens its run one character at a
            // time.
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            // Let the last star cover one more character and retry the pattern behind it. With
            // "*.txt" and "a.b.txt" the first dot matches, 't' fails against 'b', and the star
            // grows until it covers "a.b".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so the rest of the pattern must be able to match nothing. Stars can,
    // and so can a dot at the very end: "readme." finds a file named "readme".
    while (p < pattern.size() && (pattern[p] == u'*' || (pattern[p] == u'.' && p + 1 == pattern.size()))) {
        ++p;
    }
    return p == pattern.size();
}

// The structure is cleared first, so the fields not set here, among them the size of a folder,
// reach the caller as zero.
void FillFindData(const std::u16string& name, const struct stat& st, WIN32_FIND_DATAW& data) {
    std::memset(&data, 0, sizeof(data));
    data.dwFileAttributes = ikw::file::AttributesOf(st);
    data.ftCreationTime = ikw::file::ToFileTime(ikw::file::FileTimeFromTimespec(st.st_ctim));
    data.ftLastAccessTime = ikw::file::ToFileTime(ikw::file::FileTimeFromTimespec(st.st_atim));
    data.ftLastWriteTime = ikw::file::ToFileTime(ikw::file::FileTimeFromTimespec(st.st_mtim));
    if (!S_ISDIR(st.st_mode)) {
        // The 64-bit size is split into two halves: 5 GiB is 0x140000000, which gives a high part
        // of 1 and a low part of 0x40000000.
        data.nFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(st.st_size) >> 32);
        data.nFileSizeLow = static_cast<DWORD>(static_cast<ULONGLONG>(st.st_size) & 0xFFFFFFFF);
    }
    // A longer name is cut so that the terminator still fits in the fixed array of MAX_PATH
    // characters.
    const std::size_t n = std::min<std::size_t>(name.size(), MAX_PATH - 1);
    std::memcpy(data.cFileName, name.data(), n * sizeof(WCHAR));
    data.cFileName[n] = 0;
}

// The state of one search: a snapshot of the matching entries, already sorted, so files made or
// deleted later do not disturb a running enumeration.
class FindObject : public ikw::KernelObject {
public:
    std::vector<WIN32_FIND_DATAW> entries;
    // Index of the entry the next FindNextFileW hands out; FindFirstFileW leaves it at 1 because
    // it returns entry 0 itself.
    std::size_t next{0};
};

bool HasWildcard(std::u16string_view s) {
    return s.find_first_of(u"*?") != std::u16string_view::npos;
}

// Answers the normalized path, or an empty text with the reason in `error`. It does not set the
// last error itself; the callers test for empty and do that.
std::u16string FullPath(LPCWSTR path, DWORD& error) {
    std::u16string full;
    if (path == nullptr || !ikw::NormalizePath(ikw::WideView(path), full, error)) {
        if (path == nullptr) {
            // For a null path NormalizePath is not called, so the reason has to be filled in here.
            error = ERROR_PATH_NOT_FOUND;
        }
        return {};
    }
    return full;
}

// Maps and stats in one step for the calls that need an existing file. On false the last error is
// already set, so callers return at once without touching it.
bool StatPath(LPCWSTR path, std::string& host, struct stat& st) {
    if (!MapOrFail(path, host)) {
        return false;
    }
    // stat follows symbolic links, so `st` describes the target of a link and not the link.
    if (::stat(host.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno, host));
        return false;
    }
    return true;
}

// Copies the contents of one host file to another, with the last error set on failure. Both paths
// must be mapped already; refusing a read-only or folder target is done by CopyFileW before it
// comes here.
bool CopyBytes(const std::string& from, const std::string& to, bool failIfExists) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        SetLastError(ErrorFromErrno(errno, from));
        return false;
    }
    struct stat st {};
    ::fstat(in, &st);
    // Opening a folder for reading succeeds on Linux, so the open above does not catch this case.
    if (S_ISDIR(st.st_mode)) {
        ::close(in);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // O_EXCL makes the existence check and the creation one step, so no other process can slip a
    // file in between. Otherwise an existing target is emptied first. The source's permission bits
    // apply when the file is created, less the umask, so a read-only source gives a read-only
    // copy.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC),
                           st.st_mode & 0777);
    if (out < 0) {
        // Kept before the close, which may overwrite errno.
        const int e = errno;
        ::close(in);
        SetLastError(ErrorFromErrno(e, to));
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the file and a success; a negative count is a read error.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may take fewer bytes than asked, so the rest of the block is offered again until
        // all `n` bytes are out.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) {
            break;
        }
    }
    // A copy keeps the last write time, as on Windows.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    ::close(in);
    ::close(out);
    // A failed read and a failed write both end here and report the same error.
    if (!ok) {
        SetLastError(ERROR_WRITE_FAULT);
    }
    return ok;
}

// Days before the first of each month in a common year, January at index 0; the leap day is added
// by DaysSince1601.
constexpr int kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` must be 1 to 12, since it indexes the table directly.
int DaysInMonth(int y, int m) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days from 1601-01-01 to the given date.
long long DaysSince1601(int y, int m, int d) {
    const long long years = y - 1601;
    // 1601 opens a 400-year cycle, so plain divisions of the elapsed years count the leap days
    // passed. For 2000-03-01 there are 399 years: 145635 + 99 - 3 + 0 = 145731 days.
    long long days = years * 365 + years / 4 - years / 100 + years / 400;
    // The leap day of the year itself counts from March on. 2000-03-01 adds 59 + 1, which gives
    // 145791 days in all.
    days += kDaysBeforeMonth[m - 1] + (m > 2 && IsLeap(y) ? 1 : 0);
    return days + d - 1;
}

// Gives calls within the same clock tick different starting numbers in GetTempFileNameW; atomic
// because threads may ask at the same time.
std::atomic<unsigned> g_tempCounter{0};

} // namespace

// Deletes a file but not a folder. The checks before the unlink carry the Windows rules, because a
// host unlink depends on the permissions of the folder and succeeds on files that are read-only or
// open.
BOOL DeleteFileW(LPCWSTR lpFileName) {
    std::string host;
    struct stat st {};
    if (!StatPath(lpFileName, host, st)) {
        return FALSE;
    }
    // A missing owner write bit is how the read-only attribute is kept; SetFileAttributesW clears
    // and sets it.
    if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // An open handle that did not share deletion blocks the delete, even when another process of
    // the root holds it.
    if (ikw::file::ShareLocks::DeleteRefused(host)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (::unlink(host.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno, host));
        return FALSE;
    }
    return TRUE;
}

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    std::string from;
    std::string to;
    if (!MapOrFail(lpExistingFileName, from) || !MapOrFail(lpNewFileName, to)) {
        return FALSE;
    }
    struct stat st {};
    // An existing folder or read-only file is refused before the source is opened. With
    // bFailIfExists set this is skipped, and O_EXCL in CopyBytes reports the clash instead.
    if (::stat(to.c_str(), &st) == 0 && !bFailIfExists &&
        (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return CopyBytes(from, to, bFailIfExists != FALSE) ? TRUE : FALSE;
}

// Of the flags, MOVEFILE_REPLACE_EXISTING is the one looked at. The checks must come before
// rename, which would silently replace an existing file.
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
    std::string from;
    std::string to;
    if (!MapOrFail(lpExistingFileName, from) || !MapOrFail(lpNewFileName, to)) {
        return FALSE;
    }
    struct stat st {};
    // lstat, because rename moves a symbolic link itself and not what it points to.
    if (::lstat(from.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno, from));
        return FALSE;
    }
    struct stat target {};
    // The same file under another case of its name is a rename, not a clash.
    if (::lstat(to.c_str(), &target) == 0 && !(target.st_ino == st.st_ino && target.st_dev == st.st_dev)) {
        // Replacing works from file to file: when either side is a folder, the flag does not help
        // and the move is refused.
        if ((dwFlags & MOVEFILE_REPLACE_EXISTING) == 0 || S_ISDIR(target.st_mode) || S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
    }
    // Moving a file takes its old name away, so it needs the same consent of open handles as a
    // delete. Folders take no part in share modes here.
    if (S_ISREG(st.st_mode) && ikw::file::ShareLocks::DeleteRefused(from)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno, to));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
    return MoveFileExW(lpExistingFileName, lpNewFileName, 0);
}

namespace {

// A folder's descriptor text lives in an extended attribute of the host folder, so every
// process of the machine sees it.
constexpr char kDescriptorAttribute[] = "user.ikw.sddl";

} // namespace

// The descriptor is turned into text before the folder is made, so an invalid one leaves nothing
// behind on the host.
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    std::string host;
    if (!MapOrFail(lpPathName, host)) {
        return FALSE;
    }
    std::u16string descriptor;
    if (lpSecurityAttributes != nullptr && lpSecurityAttributes->lpSecurityDescriptor != nullptr) {
        descriptor = ikw::security::DescriptorText(lpSecurityAttributes->lpSecurityDescriptor);
        // An empty text is how a descriptor that cannot be expressed shows up; below, empty means
        // that none was given.
        if (descriptor.empty()) {
            SetLastError(ERROR_INVALID_SECURITY_DESCR);
            return FALSE;
        }
    }
    if (::mkdir(host.c_str(), 0777) != 0) {
        // For mkdir, ENOENT means that a parent is missing, so it becomes a path error and not a
        // missing file.
        SetLastError(errno == EEXIST
                         ? ERROR_ALREADY_EXISTS
                         : (errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, host)));
        return FALSE;
    }
    if (!descriptor.empty()) {
        const std::string bytes = ikw::ToUtf8(descriptor);
        if (::setxattr(host.c_str(), kDescriptorAttribute, bytes.data(), bytes.size(), 0) != 0) {
            // A folder whose protection could not be kept must not stand as if it had it.
            const DWORD error = ErrorFromErrno(errno, host);
            ::rmdir(host.c_str());
            // The error was worked out before rmdir, which can change errno.
            SetLastError(error);
            return FALSE;
        }
    }
    return TRUE;
}

// Rebuilds a descriptor from the text that CreateDirectoryW stored. The requested parts are
// ignored: the caller gets the whole descriptor whichever ones it names.
BOOL GetFileSecurityW(LPCWSTR lpFileName, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR pSecurityDescriptor,
                      DWORD nLength, LPDWORD lpnLengthNeeded) {
    std::string host;
    struct stat st {};
    if (lpnLengthNeeded == nullptr || !MapOrFail(lpFileName, host)) {
        if (lpnLengthNeeded == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return FALSE;
    }
    if (::stat(host.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno, host));
        return FALSE;
    }
    // Stands for files and folders that carry no stored text: in SDDL, full access for everyone,
    // inherited by files and subfolders.
    std::u16string text = u"D:(A;OICI;FA;;;WD)";
    char buffer[4096];
    const ssize_t got = ::getxattr(host.c_str(), kDescriptorAttribute, buffer, sizeof(buffer));
    if (got > 0) {
        text = ikw::FromUtf8(std::string(buffer, static_cast<std::size_t>(got)));
    }
    ULONG size = 0;
    PSECURITY_DESCRIPTOR made = ikw::security::MakeDescriptor(text, &size);
    if (made == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    *lpnLengthNeeded = size;
    // The needed length has been stored by now, so a caller can pass a null buffer, read the
    // length from the failed call and ask again with enough room.
    const bool fits = pSecurityDescriptor != nullptr && nLength >= size;
    if (fits) {
        std::memcpy(pSecurityDescriptor, made, size);
    }
    // The descriptor was only needed for its size and the copy; freeing it here covers both
    // returns below.
    LocalFree(made);
    if (!fits) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
    std::string host;
    struct stat st {};
    if (!StatPath(lpPathName, host, st)) {
        return FALSE;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (::rmdir(host.c_str()) != 0) {
        // POSIX lets rmdir report a folder with contents as EEXIST, which must not reach the
        // caller as "already exists".
        SetLastError(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno, host));
        return FALSE;
    }
    return TRUE;
}

// Splits the path into a folder and a pattern for its last part, collects all matches at once and
// answers the first. Every failure returns INVALID_HANDLE_VALUE, not null, and creates no handle.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
    if (lpFindFileData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::u16string_view asked = ikw::WideView(lpFileName);
    // A path that ends in a separator names no entry to look for; a caller who wants the contents
    // of a folder adds "\*".
    if (asked.empty() || asked.back() == u'\\' || asked.back() == u'/') {
        SetLastError(asked.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The colon counts as a separator too, so "C:*.txt" splits into the folder "C:" and the
    // pattern "*.txt". Without any separator the search runs in the current folder.
    const std::size_t cut = asked.find_last_of(u"\\/:");
    const std::u16string pattern(cut == std::u16string_view::npos ? asked : asked.substr(cut + 1));
    std::u16string folder(cut == std::u16string_view::npos ? u"." : asked.substr(0, cut + 1));
    // In Windows paths "C:" without a backslash means the current folder of that drive; the dot
    // spells this out for NormalizePath.
    if (folder.size() == 2 && folder[1] == u':') {
        folder += u".";
    }
    // Wildcards may stand in the last part alone; a pattern such as "C:\a*\b" is refused.
    if (pattern.empty() || (HasWildcard(folder))) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = 0;
    std::u16string fullFolder;
    if (!ikw::NormalizePath(folder, fullFolder, error)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    std::string hostFolder;
    if (!MapOrFail(fullFolder.c_str(), hostFolder)) {
        return INVALID_HANDLE_VALUE;
    }
    DIR* d = ::opendir(hostFolder.c_str());
    if (d == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    // A full path of three characters is a root such as "C:\". On Windows a root lists no "." and
    // "..", while readdir delivers both.
    const bool atDriveRoot = fullFolder.size() <= 3;
    // Both forms of each name are kept: the converted one for matching, sorting and the answer,
    // the host's own bytes for stat, which needs them unchanged.
    std::vector<std::pair<std::u16string, std::string>> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string hostName = e->d_name;
        if (atDriveRoot && (hostName == "." || hostName == "..")) {
            continue;
        }
        std::u16string name = ikw::FromUtf8(hostName);
        if (Matches(pattern, name)) {
            names.emplace_back(std::move(name), hostName);
        }
    }
    ::closedir(d);
    // readdir has no defined order, so the matches are sorted without case to give a stable
    // listing.
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return ikw::CompareNoCase(a.first, b.first) < 0; });
    for (const auto& [name, hostName] : names) {
        struct stat st {};
        // A file deleted since readdir, or a link without a target, is left out of the listing and
        // does not fail the search.
        if (::stat((hostFolder + "/" + hostName).c_str(), &st) != 0) {
            continue;
        }
        WIN32_FIND_DATAW data;
        FillFindData(name, st, data);
        find->entries.push_back(data);
    }
    // Tested after the loop, because stat may have dropped the last match.
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *lpFindFileData = find->entries[0];
    find->next = 1;
    return ikw::InsertHandle(find);
}

// Walks the snapshot without touching the folder again. A null data pointer skips the entry.
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
    const auto find = ikw::LookupHandleAs<FindObject>(hFindFile);
    if (!find) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The index stays put at the end, so further calls keep answering ERROR_NO_MORE_FILES.
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    if (lpFindFileData != nullptr) {
        *lpFindFileData = find->entries[find->next];
    }
    ++find->next;
    return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
    // The type is checked before anything is removed, so a file or other handle passed here by
    // mistake stays open.
    if (!ikw::LookupHandleAs<FindObject>(hFindFile) || !ikw::RemoveHandle(hFindFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
    std::string host;
    struct stat st {};
    if (!StatPath(lpFileName, host, st)) {
        return INVALID_FILE_ATTRIBUTES;
    }
    return ikw::file::AttributesOf(st);
}

// FILE_ATTRIBUTE_READONLY is the attribute that gets stored, as permission bits; other attributes
// are accepted without effect.
BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
    std::string host;
    struct stat st {};
    if (!StatPath(lpFileName, host, st)) {
        return FALSE;
    }
    mode_t mode = st.st_mode & 07777;
    // Read-only takes the write bits from everybody, but clearing it gives one back to the owner
    // alone: 0664 becomes 0444 and then 0644.
    mode = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? (mode & ~0222u) : (mode | S_IWUSR);
    if (::chmod(host.c_str(), mode) != 0) {
        SetLastError(ErrorFromErrno(errno, host));
        return FALSE;
    }
    return TRUE;
}

LONG CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2) {
    const ULONGLONG a = ikw::file::FromFileTime(*lpFileTime1);
    const ULONGLONG b = ikw::file::FromFileTime(*lpFileTime2);
    // Compared and not subtracted, since a 64-bit difference would not fit the LONG result.
    return a < b ? -1 : (a > b ? 1 : 0);
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
    // Times with the top bit set are refused, so the value stays within the positive signed range.
    if (lpFileTime == nullptr || lpSystemTime == nullptr || (lpFileTime->dwHighDateTime & 0x80000000u) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ULONGLONG units = ikw::file::FromFileTime(*lpFileTime);
    // 10000 units of 100 ns make a millisecond; a finer remainder is dropped.
    const ULONGLONG ms = units / 10000;
    long long days = static_cast<long long>(ms / 86400000ull);
    const ULONGLONG inDay = ms % 86400000ull;
    SYSTEMTIME t{};
    t.wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    int year = 1601;
    for (;;) {
        // Whole 400-year cycles first keep this loop short.
        if (days >= 146097) {
            // 400 years have 400 * 365 + 97 = 146097 days. Taking whole cycles out does not change
            // the leap pattern, so the year-by-year steps below stay under 400.
            const long long cycles = days / 146097;
            days -= cycles * 146097;
            year += static_cast<int>(cycles * 400);
            continue;
        }
        const int len = IsLeap(year) ? 366 : 365;
        if (days < len) {
            break;
        }
        days -= len;
        ++year;
    }
    int month = 1;
    // `days` is now the zero-based day of the year. Day 145791 leaves 60 in the year 2000; January
    // takes 31 and the leap February 29, which leaves 0, that is March 1.
    while (days >= DaysInMonth(year, month)) {
        days -= DaysInMonth(year, month);
        ++month;
    }
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(days + 1);
    t.wHour = static_cast<WORD>(inDay / 3600000);
    t.wMinute = static_cast<WORD>(inDay / 60000 % 60);
    t.wSecond = static_cast<WORD>(inDay / 1000 % 60);
    t.wMilliseconds = static_cast<WORD>(inDay % 1000);
    *lpSystemTime = t;
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
    if (lpSystemTime == nullptr || lpFileTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SYSTEMTIME& t = *lpSystemTime;
    // The order matters: the month is checked before DaysInMonth uses it as an index. The lower
    // year limit keeps the day count from going negative, and the upper one keeps the result below
    // the top bit that FileTimeToSystemTime refuses. The day of the week is ignored.
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
        t.wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const long long days = DaysSince1601(t.wYear, t.wMonth, t.wDay);
    const ULONGLONG ms = static_cast<ULONGLONG>(days) * 86400000ull + t.wHour * 3600000ull +
                         t.wMinute * 60000ull + t.wSecond * 1000ull + t.wMilliseconds;
    *lpFileTime = ikw::file::ToFileTime(ms * 10000);
    return TRUE;
}

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
    std::u16string temp = ikw::FromUtf8(ikw::Setting("IKW_TEMP", ikw::ToUtf8(kTempDir)));
    // Callers append a file name directly, so a setting given without the final backslash gets
    // one.
    if (temp.empty() || temp.back() != u'\\') {
        temp += u'\\';
    }
    return AnswerText(temp, nBufferLength, lpBuffer);
}

// Works in two ways: a nonzero `uUnique` just builds a name, while zero searches for a free number
// and creates the file. The number used is returned, and 0 means failure.
UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
    if (lpPathName == nullptr || lpTempFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string folder(ikw::WideView(lpPathName));
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') {
        folder += u'\\';
    }
    // At most three characters of the prefix go into the name.
    folder += ikw::WideView(lpPrefixString).substr(0, 3);
    auto nameFor = [&](UINT number) {
        WCHAR hex[5];
        // Four digits from the highest down, padded with zeros: prefix "abc" and number 0x1F give
        // "abc001F.TMP".
        for (int i = 0; i < 4; ++i) {
            hex[i] = static_cast<WCHAR>(u"0123456789ABCDEF"[(number >> ((3 - i) * 4)) & 0xF]);
        }
        hex[4] = 0;
        return folder + hex + u".TMP";
    };
    auto answer = [&](const std::u16string& name, UINT number) -> UINT {
        // The caller's buffer comes without a length and is taken to hold MAX_PATH characters,
        // terminator included.
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        std::memcpy(lpTempFileName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
        return number;
    };
    // The caller chose the number, so the folder is not looked at and no file is made.
    if (uUnique != 0) {
        return answer(nameFor(uUnique & 0xFFFF), uUnique & 0xFFFF);
    }
    std::string hostFolder;
    if (!MapOrFail(lpPathName, hostFolder)) {
        return 0;
    }
    struct stat st {};
    if (::stat(hostFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    // Start somewhere that differs between processes and between calls.
    const unsigned start =
        (static_cast<unsigned>(::getpid()) * 2654435761u + ikw::TickCount() + g_tempCounter++) & 0xFFFF;
    for (unsigned i = 0; i < 0x10000; ++i) {
        // Each 16-bit number is tried, wrapping from FFFF. Zero is replaced by 1 because it would
        // read as a failure to the caller.
        const UINT number = ((start + i) & 0xFFFF) == 0 ? 1 : ((start + i) & 0xFFFF);
        const std::u16string name = nameFor(number);
        // Checked before the file is created, so a name too long to be returned leaves no file
        // behind.
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        std::string host;
        if (!MapOrFail(name.c_str(), host)) {
            return 0;
        }
        // Creating with O_EXCL claims the name: when two processes try the same number, one gets
        // EEXIST and moves on. The empty file stays for the caller.
        const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return answer(name, number);
        }
        // A taken name is the one reason to go on; other errors would repeat for each number.
        if (errno != EEXIST) {
            SetLastError(ErrorFromErrno(errno, host));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    return AnswerText(kSystemDir, uSize, lpBuffer);
}

UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    return AnswerText(kWindowsDir, uSize, lpBuffer);
}

UINT GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    return AnswerText(kWindowsDir, uSize, lpBuffer);
}

DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
    return AnswerText(ikw::CurrentDirectory(), nBufferLength, lpBuffer);
}

// The normalized path is stored after the folder has been checked, so a failed call leaves the old
// current folder in place.
BOOL SetCurrentDirectoryW(LPCWSTR lpPathName) {
    DWORD error = 0;
    const std::u16string full = FullPath(lpPathName, error);
    if (full.empty()) {
        SetLastError(error);
        return FALSE;
    }
    std::string host;
    struct stat st {};
    if (!StatPath(full.c_str(), host, st)) {
        return FALSE;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    ikw::SetCurrentDirectoryPath(full);
    return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
    DWORD error = 0;
    std::u16string full = FullPath(lpFileName, error);
    if (full.empty()) {
        SetLastError(error);
        return 0;
    }
    const std::u16string_view asked = ikw::WideView(lpFileName);
    // A trailing separator in the request is kept in the answer. A root such as "C:\" already ends
    // in one and must not get a second.
    if (!asked.empty() && (asked.back() == u'\\' || asked.back() == u'/') && full.back() != u'\\') {
        full += u'\\';
    }
    const DWORD n = AnswerText(full, nBufferLength, lpBuffer);
    if (lpFilePart != nullptr) {
        *lpFilePart = nullptr;
        // AnswerText returns exactly the length when it has filled the buffer, so the pointer is
        // not set into an unwritten one. For "C:\a\b.txt" it points at index 5, the "b"; a path
        // that ends in a backslash has no file part and leaves null.
        if (n == full.size() && full.back() != u'\\') {
            *lpFilePart = lpBuffer + full.find_last_of(u'\\') + 1;
        }
    }
    return n;
}
