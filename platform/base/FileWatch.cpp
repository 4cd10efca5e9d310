#include "ikw/filewatch.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ikw {
namespace {

// The changes a watch tells apart.
constexpr unsigned kSelf = 1;    // moved or removed, or the watch itself gone
constexpr unsigned kEntries = 2; // an entry of a folder made, removed or renamed
constexpr unsigned kContent = 4; // what a file holds, or the attributes of the file or folder

constexpr std::uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;

// A process watches a few profiles and folders; past this many watches at once it looks at paths
// again.
constexpr std::size_t kMaxWatches = 1024;
// Folders above a path that are watched, at most: a deeper path is not watched.
constexpr int kMaxDepth = 64;
// Paths remembered as not to be watched, at most.
constexpr std::size_t kMaxRefused = 256;

struct Counts {
    std::uint64_t self = 0;
    std::uint64_t entries = 0;
    std::uint64_t content = 0;

    std::uint64_t Of(unsigned kinds) const {
        return ((kinds & kSelf) != 0 ? self : 0) + ((kinds & kEntries) != 0 ? entries : 0) +
               ((kinds & kContent) != 0 ? content : 0);
    }
};

struct WatchState {
    std::mutex lock;
    int fd = -1;
    bool unavailable = false;
    // A new instance after a fork: the child must not take its parent's events from the queue
    // they would share.
    std::uint64_t instance = 1;
    // Events the kernel dropped, and watches it ended (a folder removed): every mark counts them.
    std::uint64_t losses = 0;
    // The counts of each watch, in slots that marks name: a check adds a few neighbours up. A
    // slot freed when its watch ended is taken again only after that loss was counted.
    std::vector<Counts> slots;
    std::vector<std::uint32_t> freeSlots;
    std::unordered_map<int, std::uint32_t> slotOf; // by watch descriptor
    // Paths that are links, have one on the way, or whose watch the kernel refused: asked again,
    // they are refused with no look, since a cache asks on every read that misses.
    std::unordered_set<std::string> refused;
};

IKW_POLL_PATH WatchState& State() {
    // Never destroyed: static objects of the system look at files in their destructors.
    static WatchState* state = [] {
        auto* made = new WatchState;
        ::pthread_atfork([] { State().lock.lock(); }, [] { State().lock.unlock(); },
                         [] {
                             WatchState& s = State();
                             if (s.fd >= 0) {
                                 ::close(s.fd);
                             }
                             s.fd = -1;
                             s.unavailable = false;
                             ++s.instance;
                             s.slots.clear();
                             s.freeSlots.clear();
                             s.slotOf.clear();
                             s.refused.clear();
                             s.lock.unlock();
                         });
        return made;
    }();
    return *state;
}

// Counts every event waiting on the watch; the lock is held.
IKW_POLL_PATH void Drain(WatchState& s) {
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(s.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        std::size_t at = 0;
        while (at + sizeof(struct inotify_event) <= static_cast<std::size_t>(n)) {
            struct inotify_event event {};
            std::memcpy(&event, buffer + at, sizeof event);
            at += sizeof event + event.len;
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                ++s.losses;
                continue;
            }
            const auto it = s.slotOf.find(event.wd);
            if (it == s.slotOf.end()) {
                continue;
            }
            if ((event.mask & IN_IGNORED) != 0) {
                // The watch is gone, and its number may come back for another path. Its slot
                // keeps counting up for the next watch in it: every sum only ever grows.
                s.freeSlots.push_back(it->second);
                s.slotOf.erase(it);
                ++s.losses;
                continue;
            }
            Counts& c = s.slots[it->second];
            if ((event.mask & (kSelfEvents | IN_UNMOUNT)) != 0) {
                ++c.self;
            }
            if ((event.mask & kEntryEvents) != 0) {
                ++c.entries;
            }
            // A folder's watch also tells of its entries' attributes, by name: those are not its own.
            if ((event.mask & kFileEvents) != 0 && event.len == 0) {
                ++c.content;
            }
        }
    }
}

IKW_POLL_PATH std::uint64_t Sum(const WatchState& s, const FileWatch::Mark& mark) {
    std::uint64_t sum = 0;
    for (const FileWatch::Mark::Watched& w : mark.watched) {
        sum += w.slot < s.slots.size() ? s.slots[w.slot].Of(w.kinds) : 0;
    }
    return sum;
}

// Adds one watch; false when the kernel refuses it.
bool Add(WatchState& s, const std::string& path, std::uint32_t events, unsigned kinds,
         FileWatch::Mark& mark) {
    const int watch = ::inotify_add_watch(s.fd, path.c_str(), events | IN_MASK_ADD | IN_DONT_FOLLOW);
    if (watch < 0) {
        return false;
    }
    auto [it, added] = s.slotOf.try_emplace(watch, 0);
    if (added) {
        if (!s.freeSlots.empty()) {
            it->second = s.freeSlots.back();
            s.freeSlots.pop_back();
        } else {
            it->second = static_cast<std::uint32_t>(s.slots.size());
            s.slots.emplace_back();
        }
    }
    mark.changes += s.slots[it->second].Of(kinds);
    mark.watched.push_back({it->second, kinds});
    return true;
}

} // namespace

bool FileWatch::Watch(const std::string& hostPath, Mark& mark) {
    WatchState& s = State();
    std::lock_guard guard(s.lock);
    const auto fail = [&] {
        mark = Mark{};
        return false;
    };
    if (hostPath.empty() || hostPath.front() != '/' || (!mark.Empty() && mark.instance != s.instance) ||
        s.refused.count(hostPath) != 0) {
        return fail();
    }
    const auto refuse = [&] {
        if (s.refused.size() >= kMaxRefused) {
            s.refused.clear();
        }
        s.refused.insert(hostPath);
        return fail();
    };
    if (s.fd < 0) {
        if (s.unavailable) {
            return fail();
        }
        s.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (s.fd < 0) {
            s.unavailable = true;
            return fail();
        }
    }
    // What waits was done before: counted now, it cannot tell of a change after the mark.
    Drain(s);
    if (mark.Empty()) {
        mark.instance = s.instance;
        mark.changes = s.losses;
    }
    struct stat st {};
    // A link is not watched: what it leads to could change unseen.
    if (::lstat(hostPath.c_str(), &st) != 0) {
        return fail();
    }
    if (S_ISLNK(st.st_mode)) {
        return refuse();
    }
    const bool folder = S_ISDIR(st.st_mode);
    if (s.slotOf.size() >= kMaxWatches) {
        return fail();
    }
    if (!Add(s, hostPath, folder ? kSelfEvents | kEntryEvents | IN_ATTRIB : kSelfEvents | kFileEvents,
             folder ? kSelf | kEntries | kContent : kSelf | kContent, mark)) {
        return refuse();
    }
    // The folders on the way: the nearest one's entries (a file renamed over this one), and each
    // one moved or removed (another folder could then stand at its place). A link on the way is
    // not followed, and leaves the path unwatched.
    std::string above = hostPath;
    int depth = 0;
    bool nearest = true;
    while (above.size() > 1) {
        const std::size_t slash = above.find_last_of('/');
        above.resize(slash == 0 ? 1 : slash);
        if (s.slotOf.size() >= kMaxWatches) {
            return fail();
        }
        if (++depth > kMaxDepth ||
            !Add(s, above, IN_ONLYDIR | (nearest ? kSelfEvents | kEntryEvents : kSelfEvents),
                 nearest ? kSelf | kEntries : kSelf, mark)) {
            return refuse();
        }
        nearest = false;
    }
    return true;
}

IKW_POLL_PATH bool FileWatch::Unchanged(const Mark& mark) {
    if (mark.Empty()) {
        return false;
    }
    WatchState& s = State();
    std::lock_guard guard(s.lock);
    if (s.fd < 0 || mark.instance != s.instance) {
        return false;
    }
    Drain(s);
    return s.losses + Sum(s, mark) == mark.changes;
}

} // namespace ikw
