/*
 * Maps a file in the root's objects folder as memory shared between processes, and supplies
 * helpers for process and thread identity and for sleeping on a shared word. Open creates or
 * checks the header, whose process-shared mutex Lock and Unlock then use; the data follows at a
 * fixed offset. A process identity pairs a pid with the start time read from /proc, so a reused
 * pid is not mistaken for its earlier holder.
 */
#include "ikw/shared.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ikw/root.h"
#include "win/error.h"

namespace ikw {
namespace {

constexpr std::uint64_t kRegionMagic = 0x314E4F4947455249ULL; // "IREGION1"

struct RegionHeader {
    std::uint64_t magic;
    std::uint64_t dataSize;
    pthread_mutex_t lock;
};
// The data starts this many bytes into the mapping, whatever the real size of RegionHeader, so
// processes that share a file must agree on it.
constexpr std::size_t kHeaderSpace = 256;
static_assert(sizeof(RegionHeader) <= kHeaderSpace);

// Field 22 of /proc/<pid>/stat (start time in clock ticks since boot), whether the process is a
// zombie, and field 4 (the process that started it) when asked. The command name (field 2) may
// hold blanks and parentheses, so parsing starts after its last ')'.
bool ReadProcessStat(std::int32_t pid, std::uint64_t& startTime, bool& zombie,
                     std::int32_t* parent = nullptr) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) {
        return false;
    }
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');
    if (p == nullptr || p[1] != ' ') {
        return false;
    }
    // p now stands on field 3, the one-letter state. The strtol below starts one character later
    // and skips the blank before field 4.
    p += 2;
    const char state = *p;
    if (parent != nullptr) {
        *parent = static_cast<std::int32_t>(std::strtol(p + 1, nullptr, 10));
    }
    // Fields 3 (state) to 21 come before the start time.
    for (int field = 3; field < 22; ++field) {
        // Each pass moves one field on: the 19 passes for fields 3 to 21 lead from the state to
        // field 22. A line that runs out of blanks first counts as a failure.
        p = std::strchr(p, ' ');
        if (p == nullptr) {
            return false;
        }
        ++p;
    }
    startTime = std::strtoull(p, nullptr, 10);
    zombie = state == 'Z' || state == 'X';
    return true;
}

} // namespace

ProcessIdentity CurrentProcessIdentity() {
    static const ProcessIdentity self = [] {
        ProcessIdentity id;
        id.pid = static_cast<std::int32_t>(::getpid());
        bool zombie = false;
        ReadProcessStat(id.pid, id.startTime, zombie);
        return id;
    }();
    return self;
}

ProcessIdentity ProcessIdentityOf(std::int32_t pid) {
    // A failed read is not reported: pid is filled in either way and startTime keeps its initial
    // value.
    ProcessIdentity id;
    id.pid = pid;
    bool zombie = false;
    ReadProcessStat(pid, id.startTime, zombie);
    return id;
}

std::int32_t StarterOf(std::int32_t pid) {
    std::uint64_t start = 0;
    bool zombie = false;
    std::int32_t parent = 0;
    return pid > 0 && ReadProcessStat(pid, start, zombie, &parent) ? parent : 0;
}

std::int32_t CurrentThreadId() {
    // Kept per thread, so the system call is made once for each thread that asks.
    thread_local const auto tid = static_cast<std::int32_t>(::syscall(SYS_gettid));
    return tid;
}

bool IsProcessAlive(const ProcessIdentity& process) {
    if (process.pid <= 0) {
        return false;
    }
    if (process.pid == CurrentProcessIdentity().pid) {
        return true;
    }
    // The start time must match too, because the kernel reuses pids: an identity with start 500
    // does not match a later process that got the same pid at tick 900.
    std::uint64_t start = 0;
    bool zombie = false;
    if (!ReadProcessStat(process.pid, start, zombie)) {
        return false;
    }
    return !zombie && start == process.startTime;
}

bool IsThreadAlive(const ProcessIdentity& process, std::int32_t tid) {
    // Signal 0 delivers nothing and only tests that the thread exists; EPERM also proves that it
    // does. The numbers alone could belong to a newer process, hence the identity check
    // afterwards.
    if (::syscall(SYS_tgkill, process.pid, tid, 0) != 0 && errno != EPERM) {
        return false;
    }
    return IsProcessAlive(process);
}

std::shared_ptr<SharedRegion> SharedRegion::Open(const std::string& name, std::size_t size, DWORD& error) {
    const std::string root = RootDir();
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    const std::string folder = root + "/objects";
    // EEXIST is the normal case once some process has created the folder.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    const long page = ::sysconf(_SC_PAGESIZE);
    // Rounds header plus data up to whole pages. With 4096-byte pages and size 4000, 256 + 4000 =
    // 4256 bytes become 8192.
    const std::size_t total = ((kHeaderSpace + size + static_cast<std::size_t>(page) - 1) / page) * page;
    // The file lock only orders first-time set-up between processes that start together.
    ::flock(fd, LOCK_EX);
    void* base = MAP_FAILED;
    bool ok = ::fstat(fd, &st) == 0;
    // Size 0 means the file is new. ftruncate extends it with zero bytes, which is why the magic
    // reads 0 until set-up has finished.
    if (ok && st.st_size == 0) {
        ok = ::ftruncate(fd, static_cast<off_t>(total)) == 0;
    } else if (ok) {
        // An existing file must have exactly the expected length; touching mapped pages beyond the
        // end of a shorter one would raise SIGBUS.
        ok = static_cast<std::size_t>(st.st_size) == total;
    }
    if (ok) {
        base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ok = base != MAP_FAILED;
    }
    if (ok) {
        auto* header = static_cast<RegionHeader*>(base);
        if (header->magic == 0) {
            pthread_mutexattr_t attr;
            pthread_mutexattr_init(&attr);
            pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
            // With a robust mutex, the next locker gets EOWNERDEAD if the owner dies holding it,
            // instead of waiting forever.
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
            pthread_mutex_init(&header->lock, &attr);
            pthread_mutexattr_destroy(&attr);
            header->dataSize = size;
            // Written last, so a process that dies during set-up leaves the magic at 0 and the
            // next one to open the file starts the set-up again.
            __atomic_store_n(&header->magic, kRegionMagic, __ATOMIC_RELEASE);
        } else if (header->magic != kRegionMagic || header->dataSize != size) {
            ok = false;
        }
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    if (!ok) {
        // base is still MAP_FAILED when the size check or mmap failed, and then there is nothing
        // to unmap.
        if (base != MAP_FAILED) {
            ::munmap(base, total);
        }
        error = ERROR_INVALID_DATA;
        return nullptr;
    }
    std::shared_ptr<SharedRegion> region(new (std::nothrow) SharedRegion);
    if (!region) {
        ::munmap(base, total);
        error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    // The mapping outlives the closed descriptor; from here on the region owns it and the
    // destructor unmaps it.
    region->m_base = base;
    region->m_data = static_cast<char*>(base) + kHeaderSpace;
    region->m_size = size;
    region->m_mapped = total;
    region->m_folder = folder;
    return region;
}

SharedRegion::~SharedRegion() {
    // Only this process's view goes away. The mutex is not destroyed and the file stays, since
    // other processes may still be using both.
    if (m_base != nullptr) {
        ::munmap(m_base, m_mapped);
    }
}

bool SharedRegion::Lock() {
    auto* header = static_cast<RegionHeader*>(m_base);
    const int r = pthread_mutex_lock(&header->lock);
    // True tells the caller that the previous owner died while holding the lock, so the shared
    // data may be half changed. The lock is held in that case too. Without
    // pthread_mutex_consistent, the following unlock would make the mutex permanently unusable.
    if (r == EOWNERDEAD) {
        pthread_mutex_consistent(&header->lock);
        return true;
    }
    return false;
}

void SharedRegion::Unlock() {
    pthread_mutex_unlock(&static_cast<RegionHeader*>(m_base)->lock);
}

void WaitOnWord(const std::uint32_t* word, std::uint32_t seen,
                std::chrono::steady_clock::time_point deadline) {
    // The wait ends on a wake, the deadline or a signal, or at once if the word no longer equals
    // seen. The caller is not told which, so it has to read the word again.
    timespec ts{};
    const timespec* timeout = nullptr;
    if (deadline != std::chrono::steady_clock::time_point::max()) {
        // steady_clock is CLOCK_MONOTONIC, the clock FUTEX_WAIT_BITSET measures absolute time-outs on.
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
        // Splits the nanoseconds: 2500000000 gives 2 s and 500000000 ns.
        ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
        ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
        timeout = &ts;
    }
    // Not the private futex: the word is in memory other processes map.
    ::syscall(SYS_futex, word, FUTEX_WAIT_BITSET, seen, timeout, nullptr, FUTEX_BITSET_MATCH_ANY);
}

// Wakes all waiters in all processes that map the word. Change the word before calling this, or a
// woken waiter finds the old value and may go back to sleep.
void WakeWord(std::uint32_t* word) {
    ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace ikw
