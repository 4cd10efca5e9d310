/*
 * Turns Windows paths into host paths inside one root folder, and back. A path is first made
 * absolute as pure text against the current directory. Its drive letter then picks a folder below
 * the root, and the rest is walked on disk one component at a time, matching names without case
 * and following links by hand to keep the result below the root. The root comes from a setting and
 * is cached per thread until a setting changes, while the current directory is shared by the whole
 * process under a lock.
 */
#include "ikw/root.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "ikw/machine.h"
#include "ikw/text.h"
#include "win/error.h"

namespace ikw {
namespace {

std::mutex& CwdLock() {
    static std::mutex lock;
    return lock;
}

std::u16string& CwdStorage() {
    // Read from the setting once, on first use; a later change of IKW_CWD has no effect here.
    static std::u16string cwd = FromUtf8(Setting("IKW_CWD", "C:\\"));
    return cwd;
}

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

bool IsBadNameChar(char16_t c) {
    return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' ||
           c == u'*';
}

bool HostExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name matches `name` without case; `name` itself when none does.
std::string MatchComponent(const std::string& dir, const std::string& name) {
    // The exact spelling wins without a scan, which also settles a folder that holds both "a" and
    // "A".
    if (HostExists(dir + "/" + name)) {
        return name;
    }
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return name;
    }
    const std::u16string wanted = FromUtf8(name);
    std::string found = name;
    while (const dirent* e = ::readdir(d)) {
        if (EqualNoCase(FromUtf8(e->d_name), wanted)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// The machine a program runs on when no setting names one.
constexpr char kDefaultRoot[] = "/tmp/ikw-root";
// Links followed in one path before it counts as a loop (the kernel's own limit).
constexpr int kMaxLinks = 40;

// The "/"-separated components of a host path, empty ones and "." left out.
void PushComponents(std::string_view path, std::deque<std::string>& into) {
    // Gathered apart and put in front as a block, so the order is kept: "a/b" pushed onto a queue
    // holding "c" gives a, b, c. That is how a link's target is walked before the rest of the
    // path.
    std::deque<std::string> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) {
            j = path.size();
        }
        const std::string_view part = path.substr(i, j - i);
        if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        i = j + 1;
    }
    into.insert(into.begin(), parts.begin(), parts.end());
}

// The part of an absolute host path below the root, when it lies there (the root may be named
// through a link of its own).
bool BelowRoot(const std::string& root, const std::string& path, std::string& rest) {
    std::vector<std::string> prefixes{root};
    char real[PATH_MAX];
    if (::realpath(root.c_str(), real) != nullptr) {
        prefixes.emplace_back(real);
    }
    for (const std::string& prefix : prefixes) {
        // The slash is part of the comparison, so "/r2/x" is not taken to lie below "/r".
        if (path == prefix || path.compare(0, prefix.size() + 1, prefix + "/") == 0) {
            // For the root itself, size + 1 would lie past the end and substr would throw; the min
            // gives an empty rest.
            rest = path.substr(std::min(path.size(), prefix.size() + 1));
            return true;
        }
    }
    return false;
}

} // namespace

// `host` is the root plus the components resolved so far, and `pending` is what is left to walk. A
// link is not appended but replaced by its target's components, so a ".." after it climbs from
// where the link leads. Missing components are accepted, so the path of a file yet to be made
// resolves too.
bool ResolveInRoot(std::string_view relative, std::string& hostPath, DWORD& error) {
    const std::string root = RootDir();
    std::string host = root;
    std::vector<std::size_t> ends; // where each resolved component's parent ends in `host`
    std::deque<std::string> pending;
    PushComponents(relative, pending);
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == "..") {
            if (ends.empty()) {
                error = ERROR_ACCESS_DENIED; // above the root
                return false;
            }
            // With root "/r", the path "drive_c/a/.." gets here with host "/r/drive_c/a" and ends
            // 2, 10; cutting to 10 leaves "/r/drive_c".
            host.resize(ends.back());
            ends.pop_back();
            continue;
        }
        std::string path = host + "/" + part;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            path = host + "/" + MatchComponent(host, part);
            if (::lstat(path.c_str(), &st) != 0) {
                st.st_mode = 0; // does not exist (yet): kept as written
            }
        }
        if (!S_ISLNK(st.st_mode)) {
            ends.push_back(host.size());
            host = std::move(path);
            continue;
        }
        // Counted over the whole path, not per component: two links that point at each other stop
        // at the 41st step.
        if (++links > kMaxLinks) {
            error = ERROR_CANT_RESOLVE_FILENAME;
            return false;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        // readlink cuts a long target without an error, so a full buffer is treated as cut.
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
            error = ERROR_ACCESS_DENIED;
            return false;
        }
        target.resize(static_cast<std::size_t>(n));
        // An absolute target is accepted only below the root and is walked again from there. A
        // relative one needs nothing more: `host` is still the folder that holds the link.
        if (target[0] == '/') {
            std::string rest;
            if (!BelowRoot(root, target, rest)) {
                error = ERROR_ACCESS_DENIED; // a link that leads out of the machine
                return false;
            }
            host = root;
            ends.clear();
            target = rest;
        }
        PushComponents(target, pending);
    }
    hostPath = host;
    return true;
}

namespace {

// Set once the thread's cached root below has been destroyed: a destructor of another of the
// thread's objects that runs later (its message queue's) still asks for the root.
thread_local bool t_rootCacheGone = false;

struct RootCache {
    std::uint64_t seen{~0ull};
    std::string root;
    RootCache() = default;
    RootCache(const RootCache&) = delete;
    RootCache& operator=(const RootCache&) = delete;
    ~RootCache() { t_rootCacheGone = true; }
};

} // namespace

bool IsDrivePath(std::u16string_view path) {
    return path.size() >= 3 &&
           ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
           path[1] == u':' && (path[2] == u'\\' || path[2] == u'/');
}

std::string RootDirForPeople() {
    const std::string root = RootDir();
    return Setting("IKW_ROOT").empty() ? root + " (the default: IKW_ROOT is not set)" : root;
}

bool RootIsThere(const char* program) {
    struct stat st {};
    std::string problem;
    if (::stat(RootDir().c_str(), &st) != 0) {
        // Kept at once, since the string work below may change errno.
        const int why = errno;
        problem = why == ENOENT || why == ENOTDIR ? std::string("does not exist")
                                                  : std::string("cannot be read: ") + std::strerror(why);
    } else if (!S_ISDIR(st.st_mode)) {
        problem = "is not a folder";
    } else {
        return true;
    }
    std::fprintf(stderr, "%s: the machine root %s %s\n", program, RootDirForPeople().c_str(),
                 problem.c_str());
    return false;
}

std::string RootDir() {
    // Read again only once a setting changed.
    thread_local RootCache cache;
    const std::uint64_t settings = SettingsGeneration();
    // The flag comes first: once it is set, the cache's string is destroyed and must be neither
    // read nor written, so the root is worked out anew on each call.
    if (!t_rootCacheGone && settings == cache.seen) {
        return cache.root;
    }
    std::string root = Setting("IKW_ROOT");
    if (root.empty()) {
        root = kDefaultRoot;
    }
    // Other code here appends "/" to the root and compares prefixes with it, which a trailing
    // slash would upset.
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    if (!t_rootCacheGone) {
        cache.root = root;
        cache.seen = settings;
    }
    return root;
}

void SetRootDir(const std::string& hostDir) {
    // Goes through SetSetting, so the generation rises and each thread reads its cached root again
    // at the next use.
    SetSetting("IKW_ROOT", hostDir);
}

std::u16string CurrentDirectory() {
    std::lock_guard guard(CwdLock());
    return CwdStorage();
}

void SetCurrentDirectoryPath(std::u16string_view windowsPath) {
    std::lock_guard guard(CwdLock());
    // Stored as given. NormalizePath takes the first two characters as the drive and joins names
    // behind the rest, so this has to be a full drive path.
    CwdStorage() = std::u16string(windowsPath);
}

// Works on text alone, without a look at the disk. On success `full` has an upper-case drive
// letter and single backslashes, with none at the end except in a drive's root, "C:\".
bool NormalizePath(std::u16string_view path, std::u16string& full, DWORD& error) {
    if (path.empty()) {
        error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        error = ERROR_BAD_NETPATH;
        return false;
    }
    std::u16string absolute;
    const bool hasDrive = path.size() >= 2 && path[1] == u':' &&
                          ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    const std::u16string cwd = CurrentDirectory();
    if (hasDrive && path.size() >= 3 && IsSeparator(path[2])) {
        absolute = std::u16string(path);
    } else if (hasDrive) {
        // "C:name" is relative to the current directory when it is on that drive.
        if (!cwd.empty() && FoldCase(cwd[0]) == FoldCase(path[0])) {
            absolute = cwd + u"\\" + std::u16string(path.substr(2));
        } else {
            // No directory is kept per drive: with the current one on C:, "D:a.txt" becomes
            // "D:\a.txt".
            absolute = std::u16string(path.substr(0, 2)) + u"\\" + std::u16string(path.substr(2));
        }
    } else if (IsSeparator(path[0])) {
        absolute = cwd.substr(0, 2) + std::u16string(path);
    } else {
        absolute = cwd + u"\\" + std::u16string(path);
    }

    std::vector<std::u16string> parts;
    // Starts past "C:\". Joining a name to the current directory "C:\" doubles the backslash, and
    // the empty part this gives is skipped below.
    std::size_t i = 3;
    while (i <= absolute.size()) {
        std::size_t j = i;
        while (j < absolute.size() && !IsSeparator(absolute[j])) {
            ++j;
        }
        std::u16string part = absolute.substr(i, j - i);
        if (part == u"..") {
            // A ".." at the drive's root stays there, while ResolveInRoot fails when one would
            // climb above its root.
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != u".") {
            for (char16_t c : part) {
                if (IsBadNameChar(c)) {
                    error = ERROR_INVALID_NAME;
                    return false;
                }
            }
            // Windows drops trailing dots and blanks of a component.
            while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) {
                part.pop_back();
            }
            if (!part.empty()) {
                parts.push_back(part);
            }
        }
        i = j + 1;
    }
    full.clear();
    full.push_back(absolute[0] >= u'a' && absolute[0] <= u'z' ? static_cast<char16_t>(absolute[0] - 0x20)
                                                              : absolute[0]);
    full += u":\\";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) {
            full += u"\\";
        }
        full += parts[k];
    }
    // MAX_PATH counts the closing zero, so 259 characters are the longest that pass.
    if (full.size() >= MAX_PATH) {
        error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    return true;
}

bool MapPath(std::u16string_view path, std::string& hostPath, DWORD& error) {
    std::u16string full;
    if (!NormalizePath(path, full, error)) {
        return false;
    }
    const char drive = static_cast<char>(full[0] - u'A' + 'a');
    std::string host = RootDir() + "/drive_" + std::string(1, drive);
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    // The components hold no "/" (it is a separator) and no "." or ".." (resolved above).
    std::string relative = "drive_" + std::string(1, drive);
    for (std::size_t i = 3; i < full.size();) {
        std::size_t j = full.find(u'\\', i);
        if (j == std::u16string::npos) {
            j = full.size();
        }
        relative += "/" + ToUtf8(full.substr(i, j - i));
        i = j + 1;
    }
    return ResolveInRoot(relative, hostPath, error);
}

// Works on the spelling alone: with root "/r", "/r/drive_c/a/b" gives "C:\a\b" and "/r/drive_c"
// gives "C:\". A path outside the drive folders gives an empty string.
std::u16string HostToWindowsPath(const std::string& hostPath) {
    const std::string prefix = RootDir() + "/drive_";
    if (hostPath.size() <= prefix.size() || hostPath.compare(0, prefix.size(), prefix) != 0) {
        return {};
    }
    const char drive = hostPath[prefix.size()];
    const std::string rest = hostPath.substr(prefix.size() + 1);
    // Only a single letter names a drive: "drive_cd/x" leaves "d/x" as the rest, which does not
    // begin with a slash.
    if (drive < 'a' || drive > 'z' || (!rest.empty() && rest[0] != '/')) {
        return {};
    }
    std::u16string out;
    out.push_back(static_cast<char16_t>(drive - 'a' + 'A'));
    out += u":";
    std::u16string tail = FromUtf8(rest);
    for (char16_t& c : tail) {
        if (c == u'/') {
            c = u'\\';
        }
    }
    out += tail.empty() ? u"\\" : tail;
    return out;
}

} // namespace ikw
