#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ikw/filestamp.h"
#include "ikw/filewatch.h"
#include "ikw/machine.h"
#include "ikw/profile.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/profile.h"
#include "win/string.h"

namespace {

using ikw::ProfileDocument;

// A profile larger than this is no profile the system reads; it counts as missing.
constexpr off_t kMaxProfileBytes = 16 * 1024 * 1024;

std::mutex& WriteLock() {
    static std::mutex lock;
    return lock;
}

// A bare file name lies in the Windows folder.
std::u16string ProfilePath(LPCWSTR fileName) {
    const std::u16string_view name = ikw::WideView(fileName);
    if (name.find_first_of(u"\\/:") == std::u16string_view::npos) {
        return u"C:\\Windows\\" + std::u16string(name);
    }
    return std::u16string(name);
}

bool MapProfile(LPCWSTR fileName, std::string& host) {
    DWORD error = 0;
    if (!ikw::MapPath(ProfilePath(fileName), host, error)) {
        SetLastError(error);
        return false;
    }
    return true;
}

// What a parse of a file was made from: the file as it was (kept only once settled) and the code
// page its 8-bit text was read in.
struct FileState {
    ikw::FileStamp stamp;
    UINT codePage = 0;

    static FileState Of(const struct stat& st) { return {ikw::FileStamp::Of(st), ikw::AnsiCodePage()}; }
    static FileState Of(const ikw::FileStamp& stamp) { return {stamp, ikw::AnsiCodePage()}; }
    bool operator==(const FileState& o) const { return stamp == o.stamp && codePage == o.codePage; }
    bool Settled() const { return stamp.Settled(); }
};

struct ParsedProfile {
    FileState state;
    std::shared_ptr<const ProfileDocument> doc;
};

// A parse kept by the name a caller gave the file, while a watch over the file tells it holds:
// read again and again, as a poll reads its profile, it is found with no mapping and no look.
struct NamedProfile {
    std::u16string name;
    std::uint64_t settings = 0; // the root, among others, is a setting
    UINT codePage = 0;
    ikw::FileWatch::Mark watch;
    std::shared_ptr<const ProfileDocument> doc;
};

// Parsed files of this process, by host path; a read of an unchanged file parses nothing.
struct ProfileCache {
    static constexpr std::size_t kMaxFiles = 64;
    static constexpr std::size_t kMaxNamed = 16;
    std::mutex lock;
    std::unordered_map<std::string, ParsedProfile> files;
    std::vector<NamedProfile> named;
};

ProfileCache& Cache() {
    static auto* cache = new ProfileCache; // used from static destructors of the system
    return *cache;
}

// A name that means the same file whatever the current folder: a full path or a bare name.
bool NamesOneFile(std::u16string_view name) {
    return ikw::IsDrivePath(name) || name.find_first_of(u"\\/:") == std::u16string_view::npos;
}

std::shared_ptr<const ProfileDocument> FindNamed(ProfileCache& cache, std::u16string_view name) {
    const std::uint64_t settings = ikw::SettingsGeneration();
    const UINT codePage = ikw::AnsiCodePage();
    std::lock_guard guard(cache.lock);
    for (const NamedProfile& named : cache.named) {
        if (named.name == name && named.settings == settings && named.codePage == codePage &&
            ikw::FileWatch::Unchanged(named.watch)) {
            return named.doc;
        }
    }
    return nullptr;
}

// Keeps the parse of `host` by the caller's name, watched from before a look that finds the file
// still as it was parsed; the cache's lock is held.
void KeepNamed(ProfileCache& cache, std::u16string_view name, const std::string& host,
               const FileState& parsed, const std::shared_ptr<const ProfileDocument>& doc) {
    std::erase_if(cache.named, [&](const NamedProfile& n) { return n.name == name; });
    if (!NamesOneFile(name)) {
        return;
    }
    NamedProfile named{std::u16string(name), ikw::SettingsGeneration(), ikw::AnsiCodePage(), {}, doc};
    ikw::FileStamp now;
    if (!ikw::FileWatch::Watch(host, named.watch) || !ikw::StampHost(host, now) ||
        !(FileState::Of(now) == parsed)) {
        return;
    }
    if (cache.named.size() >= ProfileCache::kMaxNamed) {
        cache.named.erase(cache.named.begin());
    }
    cache.named.push_back(std::move(named));
}

// Reads the file; nullptr (with the error) when it is missing or unreadable.
std::shared_ptr<const ProfileDocument> ReadShared(LPCWSTR fileName) {
    if (fileName == nullptr || *fileName == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    ProfileCache& cache = Cache();
    if (auto doc = FindNamed(cache, ikw::WideView(fileName)); doc != nullptr) {
        return doc;
    }
    std::string host;
    ikw::FileStamp stamp;
    bool exists = false;
    DWORD error = 0;
    if (!ikw::StampPath(ProfilePath(fileName), host, stamp, exists, error)) {
        SetLastError(error);
        return nullptr;
    }
    if (exists && S_ISREG(stamp.mode)) {
        std::lock_guard guard(cache.lock);
        const auto it = cache.files.find(host);
        if (it != cache.files.end() && it->second.state == FileState::Of(stamp)) {
            const ParsedProfile parsed = it->second;
            KeepNamed(cache, ikw::WideView(fileName), host, parsed.state, parsed.doc);
            return parsed.doc;
        }
    }
    struct stat st {};
    // Not blocking: a pipe under the profile's name is refused, not waited on.
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (st.st_size > kMaxProfileBytes) {
        ::close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    const FileState state = FileState::Of(st);
    auto doc = std::make_shared<const ProfileDocument>(ProfileDocument::Parse(bytes));
    std::lock_guard guard(cache.lock);
    if (done == static_cast<std::size_t>(st.st_size) && state.Settled()) {
        if (cache.files.size() >= ProfileCache::kMaxFiles) {
            cache.files.clear();
        }
        cache.files[host] = ParsedProfile{state, doc};
        KeepNamed(cache, ikw::WideView(fileName), host, state, doc);
    } else {
        cache.files.erase(host);
        std::erase_if(cache.named, [&](const NamedProfile& n) { return n.name == ikw::WideView(fileName); });
    }
    return doc;
}

bool ReadProfile(LPCWSTR fileName, ProfileDocument& doc) {
    const auto shared = ReadShared(fileName);
    if (shared == nullptr) {
        return false;
    }
    doc = *shared;
    return true;
}

// Writes the whole file through a temporary file and a rename, so a crash leaves the old or the
// new file and never half of one.
bool WriteProfile(const std::string& host, const ProfileDocument& doc) {
    const std::string bytes = doc.Serialize();
    const std::string temp = host + ".ikw-tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), host.c_str()) != 0) {
        ::unlink(temp.c_str());
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

// Writers of every process of the machine take turns, so two updates of one file never lose
// each other. The lock file lies beside drive_c, where no Windows path reaches.
class MachineProfileLock {
public:
    MachineProfileLock()
        : m_fd(::open((ikw::RootDir() + "/profile.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~MachineProfileLock() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    MachineProfileLock(const MachineProfileLock&) = delete;
    MachineProfileLock& operator=(const MachineProfileLock&) = delete;

private:
    int m_fd{-1};
};

template <class Change>
BOOL ModifyProfile(LPCWSTR fileName, Change change) {
    if (fileName == nullptr || *fileName == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string host;
    if (!MapProfile(fileName, host)) {
        return FALSE;
    }
    std::lock_guard guard(WriteLock());
    const MachineProfileLock machineLock;
    ProfileDocument doc;
    if (!ReadProfile(fileName, doc) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        return FALSE;
    }
    change(doc);
    return WriteProfile(host, doc) ? TRUE : FALSE;
}

// Copies a multi-string list "a\0b\0\0"; when it does not fit, the last string is cut, two
// terminators follow and the answer is size-2.
DWORD AnswerList(const std::vector<std::u16string>& items, LPWSTR buffer, DWORD size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    std::u16string all;
    for (const auto& item : items) {
        all += item;
        all.push_back(0);
    }
    if (all.size() + 1 <= size) {
        std::memcpy(buffer, all.data(), all.size() * sizeof(WCHAR));
        buffer[all.size()] = 0;
        if (all.empty() && size >= 2) {
            buffer[1] = 0;
        }
        // The count includes each string's terminator but not the list's last one.
        return static_cast<DWORD>(all.size());
    }
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    std::memcpy(buffer, all.data(), (size - 2) * sizeof(WCHAR));
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

// Copies a value; when it does not fit it is cut and the answer is size-1.
DWORD AnswerValue(std::u16string_view value, LPWSTR buffer, DWORD size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    const std::size_t n = std::min<std::size_t>(value.size(), size - 1);
    std::memcpy(buffer, value.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

std::u16string DefaultOf(LPCWSTR lpDefault) {
    // Windows drops the default's trailing blanks.
    std::u16string d(ikw::WideView(lpDefault));
    while (!d.empty() && (d.back() == u' ' || d.back() == u'\t')) {
        d.pop_back();
    }
    return d;
}

} // namespace

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                               LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
    const auto doc = ReadShared(lpFileName);
    const bool haveFile = doc != nullptr;
    if (lpAppName == nullptr) {
        return AnswerList(haveFile ? doc->SectionNames() : std::vector<std::u16string>{}, lpReturnedString,
                          nSize);
    }
    if (lpKeyName == nullptr) {
        std::vector<std::u16string> keys;
        if (haveFile) {
            for (const auto& entry : doc->Entries(ikw::WideView(lpAppName))) {
                keys.push_back(entry.first);
            }
        }
        return AnswerList(keys, lpReturnedString, nSize);
    }
    std::u16string value;
    if (haveFile && *lpAppName != 0 && doc->Find(ikw::WideView(lpAppName), ikw::WideView(lpKeyName), value)) {
        SetLastError(NO_ERROR);
        return AnswerValue(value, lpReturnedString, nSize);
    }
    if (haveFile) {
        SetLastError(ERROR_FILE_NOT_FOUND);
    }
    return AnswerValue(DefaultOf(lpDefault), lpReturnedString, nSize);
}

UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
    std::shared_ptr<const ProfileDocument> doc;
    std::u16string value;
    if (lpAppName == nullptr || lpKeyName == nullptr || (doc = ReadShared(lpFileName)) == nullptr ||
        !doc->Find(ikw::WideView(lpAppName), ikw::WideView(lpKeyName), value) || value.empty()) {
        return static_cast<UINT>(nDefault);
    }
    // Leading decimal digits; text that is no number reads as 0; outside the 32-bit range it
    // saturates.
    return static_cast<UINT>(wcstol(value.c_str(), nullptr, 10));
}

DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
    std::vector<std::u16string> lines;
    if (const auto doc = lpAppName != nullptr ? ReadShared(lpFileName) : nullptr; doc != nullptr) {
        for (const auto& [key, value] : doc->Entries(ikw::WideView(lpAppName))) {
            lines.push_back(key + u"=" + value);
        }
    }
    return AnswerList(lines, lpReturnedString, nSize);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
    return GetPrivateProfileStringW(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
    if (lpAppName == nullptr) {
        // All NULL asks Windows to flush its cache; there is none to flush.
        if (lpKeyName == nullptr && lpString == nullptr) {
            return TRUE;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string section(ikw::WideView(lpAppName));
    const std::u16string key(ikw::WideView(lpKeyName));
    const std::u16string value(ikw::WideView(lpString));
    return ModifyProfile(lpFileName, [&](ProfileDocument& doc) {
        if (lpKeyName == nullptr) {
            doc.DeleteSection(section);
        } else if (lpString == nullptr) {
            doc.DeleteKey(section, key);
        } else {
            doc.Set(section, key, value);
        }
    });
}

BOOL WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName) {
    if (lpAppName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string section(ikw::WideView(lpAppName));
    std::vector<ProfileDocument::Entry> entries;
    for (const WCHAR* p = lpString; p != nullptr && *p != 0; p += ikw::WideLength(p) + 1) {
        const std::u16string_view line = ikw::WideView(p);
        const std::size_t eq = line.find(u'=');
        if (eq != std::u16string_view::npos && eq > 0) {
            entries.emplace_back(std::u16string(line.substr(0, eq)), std::u16string(line.substr(eq + 1)));
        }
    }
    return ModifyProfile(lpFileName, [&](ProfileDocument& doc) {
        if (lpString == nullptr) {
            doc.DeleteSection(section);
        } else {
            doc.ReplaceSection(section, entries);
        }
    });
}
