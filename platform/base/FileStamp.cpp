#include "ikw/filestamp.h"

#include "ikw/filewatch.h"

#include <mutex>
#include <unordered_map>

#include "ikw/machine.h"
#include "ikw/root.h"

namespace ikw {
namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Host paths of Windows paths this process mapped, by root and path, with the file each reached:
// mapping walks every component with a look of its own, a stat of the host path only one. A
// host path that reaches another file (or none) is mapped again, since a folder on the way may
// have been renamed or replaced.
struct MappedPaths {
    static constexpr std::size_t kMaxPaths = 256;
    struct Mapped {
        std::string host;
        dev_t device = 0;
        ino_t inode = 0;
    };
    std::mutex lock;
    std::unordered_map<std::string, Mapped> paths;
};

MappedPaths& Mapped() {
    static auto* mapped = new MappedPaths; // used from static destructors of the system
    return *mapped;
}

// Stamps of host paths with the watches that tell they still hold.
struct WatchedStamps {
    static constexpr std::size_t kMaxPaths = 256;
    struct Watched {
        FileStamp stamp;
        FileWatch::Mark mark;
    };
    std::mutex lock;
    std::unordered_map<std::string, Watched> paths;
};

WatchedStamps& Watched() {
    static auto* watched = new WatchedStamps; // used from static destructors of the system
    return *watched;
}

std::string CacheKey(std::u16string_view path) {
    std::string key = RootDir();
    key.push_back('\0');
    key.append(reinterpret_cast<const char*>(path.data()), path.size() * sizeof(char16_t));
    return key;
}

} // namespace

FileStamp FileStamp::Of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_mode, st.st_size, st.st_mtim, st.st_ctim};
}

bool FileStamp::operator==(const FileStamp& o) const {
    return SameFile(o) && mode == o.mode && size == o.size && SameTime(modified, o.modified) &&
           SameTime(changed, o.changed);
}

bool FileStamp::Settled() const {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return changed.tv_sec + 1 < now.tv_sec;
}

bool StampHost(const std::string& hostPath, FileStamp& stamp) {
    WatchedStamps& watched = Watched();
    std::lock_guard guard(watched.lock);
    if (const auto it = watched.paths.find(hostPath);
        it != watched.paths.end() && FileWatch::Unchanged(it->second.mark)) {
        stamp = it->second.stamp;
        return true;
    }
    // A missing path costs one look, as it did before watches. A present one is watched before the
    // look whose stamp is kept, so that a change while it looks tells next time.
    struct stat st {};
    FileWatch::Mark mark;
    if (::stat(hostPath.c_str(), &st) != 0 ||
        (FileWatch::Watch(hostPath, mark) && ::stat(hostPath.c_str(), &st) != 0)) {
        watched.paths.erase(hostPath);
        stamp = FileStamp{};
        return false;
    }
    const bool watching = !mark.Empty();
    stamp = FileStamp::Of(st);
    if (!watching) {
        watched.paths.erase(hostPath);
    } else {
        if (watched.paths.size() >= WatchedStamps::kMaxPaths) {
            watched.paths.clear();
        }
        watched.paths[hostPath] = {stamp, std::move(mark)};
    }
    return true;
}

bool StampPath(std::u16string_view windowsPath, std::string& hostPath, FileStamp& stamp, bool& exists,
               DWORD& error) {
    const bool keep = IsDrivePath(windowsPath);
    std::string key;
    if (keep) {
        key = CacheKey(windowsPath);
        MappedPaths& mapped = Mapped();
        std::unique_lock guard(mapped.lock);
        if (const auto it = mapped.paths.find(key); it != mapped.paths.end()) {
            hostPath = it->second.host;
            const dev_t device = it->second.device;
            const ino_t inode = it->second.inode;
            guard.unlock();
            if (StampHost(hostPath, stamp) && stamp.device == device && stamp.inode == inode) {
                exists = true;
                return true;
            }
        }
    }
    if (!MapPath(windowsPath, hostPath, error)) {
        return false;
    }
    exists = StampHost(hostPath, stamp);
    if (keep) {
        MappedPaths& mapped = Mapped();
        std::lock_guard guard(mapped.lock);
        if (!exists) {
            mapped.paths.erase(key);
        } else {
            if (mapped.paths.size() >= MappedPaths::kMaxPaths) {
                mapped.paths.clear();
            }
            mapped.paths[key] = {hostPath, stamp.device, stamp.inode};
        }
    }
    return true;
}

} // namespace ikw
