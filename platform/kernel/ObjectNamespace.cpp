/*
 * Keeps mutexes, semaphores, events and file mappings in one table of shared memory, guarded by a
 * lock that processes share. Create and Open sweep out dead processes, find or fill an entry and
 * count a reference for the calling process; Release undoes that and clears the entry when no
 * process refers to it. Waiters sleep on the entry's seq word without the lock and retry under it
 * after each wake, so a state change that can let a waiter through must go through Changed.
 * Callers hold an index and a generation instead of a pointer, and the generation shows when the
 * entry has since been cleared.
 */
#include "ObjectNamespace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "ikw/clock.h"
#include "ikw/root.h"
#include "win/error.h"
#include "win/handle.h"
#include "win/synch.h"

namespace ikw {

namespace {

// These sizes fix the layout of NamespaceData, so processes that share a region must agree on
// them. kMaxRefs limits the processes per object, not the handles: one process's handles and views
// share a slot.
constexpr std::uint32_t kMaxObjects = 4096;
constexpr std::uint32_t kMaxProcesses = 256;
constexpr std::uint32_t kMaxRefs = 32;
constexpr std::size_t kMaxName = 260;
// A waiter for a mutex held by another thread wakes this often to see whether the holder died.
constexpr auto kOwnerCheckInterval = std::chrono::milliseconds(20);
// The owner of a mutex whose thread ended while owning it.
constexpr std::int32_t kAbandonedTid = -1;

// pid 0 marks a free slot. The start time tells a process from a later one that was given the same
// pid.
struct ProcessSlot {
    std::int32_t pid;
    std::uint32_t reserved;
    std::uint64_t startTime;
};

// Kept apart from the entries so that a name lookup scans a small dense array.
struct IndexSlot {
    // 0 marks a free entry; other values are those of ObjectType.
    std::uint32_t type;
    // 0 for an unnamed object; NameHash never returns 0, so no lookup by name finds one.
    std::uint32_t hash;
};

struct RefSlot {
    std::uint32_t process; // process slot + 1; 0: free
    std::uint32_t count;
};

struct Entry {
    // Raised each time the entry is cleared, which makes every ObjectRef taken before stale.
    std::uint32_t generation;
    std::uint32_t nameLength;
    char16_t name[kMaxName];
    std::uint32_t seq; // the futex word waiters sleep on; bumped on every change of state
    // Threads inside the sleeping part of Wait. Changed skips the wake call when it is 0, and
    // PulseEvent sizes its tokens by it.
    std::uint32_t waiters;
    // Mutex.
    std::int32_t ownerPid;
    // 0 when the mutex is free, kAbandonedTid when its owner ended, otherwise the owning thread.
    std::int32_t ownerTid;
    std::uint64_t ownerStart;
    std::uint32_t recursion;
    // Semaphore.
    std::int32_t count;
    std::int32_t maximum;
    // Event.
    std::uint32_t manual;
    std::uint32_t signaled;
    // Moves on with each pulse that finds waiters. A waiter compares it with the value from the
    // start of its wait, so an earlier pulse does not release it.
    std::uint32_t pulseSeq;
    // How many waiters the latest pulse may still let through.
    std::uint32_t pulseTokens;
    // Mapping.
    std::uint32_t protect;
    std::uint64_t mappingSize;
    // The number in the backing file's name, see BackingPath.
    std::uint64_t backingId;
    RefSlot refs[kMaxRefs];
};

// The namespaces in which a thread (other than the main one, whose end is the process's) took a
// mutex. When the thread ends, what it still owns is abandoned at once, so the next waiter does
// not depend on when the system lets go of the ended thread's id.
class ThreadOwnerships {
public:
    void Note(const std::shared_ptr<ObjectNamespace>& ns) {
        // One note per namespace is enough, since AbandonThread goes through the whole table.
        if (std::find(m_spaces.begin(), m_spaces.end(), ns) == m_spaces.end()) {
            m_spaces.push_back(ns);
        }
    }
    ~ThreadOwnerships() {
        // Runs on the ending thread itself, so this is still the id stored in the mutexes it owns.
        const std::int32_t tid = CurrentThreadId();
        for (const auto& ns : m_spaces) {
            ns->AbandonThread(tid);
        }
    }

private:
    std::vector<std::shared_ptr<ObjectNamespace>> m_spaces;
};

void NoteOwnership(ObjectNamespace& ns) {
    // On Linux the main thread's id equals the process id. For other threads the thread_local is
    // built on the first mutex taken, and its destructor runs at thread end.
    if (CurrentThreadId() != static_cast<std::int32_t>(::getpid())) {
        thread_local ThreadOwnerships ownerships;
        ownerships.Note(ns.shared_from_this());
    }
}

// FNV-1a, applied to whole UTF-16 units instead of bytes. A result of 0 becomes 1 because 0 stands
// for an unnamed object in the index.
std::uint32_t NameHash(std::u16string_view name) {
    std::uint32_t h = 2166136261u;
    for (char16_t c : name) {
        h = (h ^ c) * 16777619u;
    }
    return h == 0 ? 1 : h;
}

} // namespace

// The layout of the shared region. All zeros is a valid empty table: no process has a pid and no
// index slot has a type.
struct NamespaceData {
    // Lies outside the entries, so clearing an entry does not make an old backing file number come
    // round again.
    std::uint64_t nextId;
    ProcessSlot processes[kMaxProcesses];
    IndexSlot index[kMaxObjects];
    Entry entries[kMaxObjects];
};

namespace {

// Holds the namespace lock; when its last holder died with it, first drops what dead
// processes left.
class NamespaceLock {
public:
    // The callback runs with the lock already held, so it must not take the lock again;
    // SweepDeadProcesses does not.
    template <class F>
    NamespaceLock(SharedRegion& region, F onOwnerDied) : m_region(region) {
        if (m_region.Lock()) {
            onOwnerDied();
        }
    }
    ~NamespaceLock() { m_region.Unlock(); }
    NamespaceLock(const NamespaceLock&) = delete;
    NamespaceLock& operator=(const NamespaceLock&) = delete;

private:
    SharedRegion& m_region;
};

} // namespace

std::shared_ptr<ObjectNamespace> ObjectNamespace::ForCurrentRoot(DWORD& error) {
    static std::mutex lock;
    // The map is never deleted, so no static destructor takes the namespaces away at process exit
    // from threads or handles still using them.
    static auto* cache = new std::map<std::string, std::shared_ptr<ObjectNamespace>>;
    const std::string root = RootDir();
    // Held across the opening of the region too, so two threads asking for a new root at once end
    // up with the same namespace. A failure is not stored, and the next call tries again.
    std::lock_guard guard(lock);
    const auto it = cache->find(root);
    if (it != cache->end()) {
        return it->second;
    }
    auto region = SharedRegion::Open("namespace", sizeof(NamespaceData), error);
    if (!region) {
        return nullptr;
    }
    std::shared_ptr<ObjectNamespace> ns(new ObjectNamespace(std::move(region)));
    cache->emplace(root, ns);
    return ns;
}

ObjectNamespace::ObjectNamespace(std::shared_ptr<SharedRegion> region) : m_region(std::move(region)) {}

NamespaceData& ObjectNamespace::Data() const {
    return *static_cast<NamespaceData*>(m_region->Data());
}

std::string ObjectNamespace::BackingPath(std::uint64_t id) const {
    return m_region->Folder() + "/section-" + std::to_string(id);
}

// The caller holds the lock. The slot of this process, registered on first use; 0 when the
// table of processes is full.
std::uint32_t ObjectNamespace::RegisterSelf() {
    NamespaceData& d = Data();
    const ProcessIdentity self = CurrentProcessIdentity();
    std::uint32_t freeSlot = 0;
    for (std::uint32_t i = 0; i < kMaxProcesses; ++i) {
        // The whole table is searched before a free slot is used, because this process may sit
        // behind one. With slot 0 free and this process in slot 1 the result is 2, the slot number
        // plus one as RefSlot stores it.
        const ProcessSlot& p = d.processes[i];
        if (p.pid == self.pid && p.startTime == self.startTime) {
            return i + 1;
        }
        if (p.pid == 0 && freeSlot == 0) {
            freeSlot = i + 1;
        }
    }
    if (freeSlot != 0) {
        d.processes[freeSlot - 1] = ProcessSlot{self.pid, 0, self.startTime};
    }
    return freeSlot;
}

// The caller holds the lock. Clears each dead process's references from all entries, then drops
// the entries left without any.
void ObjectNamespace::SweepDeadProcesses() {
    NamespaceData& d = Data();
    for (std::uint32_t i = 0; i < kMaxProcesses; ++i) {
        ProcessSlot& p = d.processes[i];
        if (p.pid == 0 || IsProcessAlive(ProcessIdentity{p.pid, p.startTime})) {
            continue;
        }
        for (std::uint32_t k = 0; k < kMaxObjects; ++k) {
            if (d.index[k].type == 0) {
                continue;
            }
            Entry& e = d.entries[k];
            bool referenced = false;
            for (RefSlot& r : e.refs) {
                if (r.process == i + 1) {
                    r = RefSlot{0, 0};
                } else if (r.process != 0) {
                    referenced = true;
                }
            }
            // A mutex the dead process owned stays if others refer to it; TryAcquireLocked finds
            // out later that the owner is gone. An entry whose creator died before counting its
            // first reference has none and goes here as well.
            if (!referenced) {
                DropEntry(k);
            }
        }
        // Freed only after its references are gone: a new process given this slot number would
        // otherwise inherit them. A sweep cut short also leaves the dead process listed for the
        // next one.
        p = ProcessSlot{0, 0, 0};
    }
}

// The caller holds the lock. The type must be read before the index slot is cleared, as it decides
// whether a backing file is removed. Views already mapped from that file keep working after the
// unlink.
void ObjectNamespace::DropEntry(std::uint32_t index) {
    NamespaceData& d = Data();
    Entry& e = d.entries[index];
    if (d.index[index].type == static_cast<std::uint32_t>(ObjectType::Mapping)) {
        ::unlink(BackingPath(e.backingId).c_str());
    }
    // These two survive the wipe and move on by one. A reference with generation 7 fails against
    // 8, and a thread about to sleep on the old seq finds the word changed.
    const std::uint32_t generation = e.generation + 1;
    const std::uint32_t seq = e.seq + 1;
    std::memset(&e, 0, sizeof e);
    e.generation = generation;
    e.seq = seq;
    d.index[index] = IndexSlot{0, 0};
}

// The caller holds the lock. The hash rules out most entries without touching the large table; the
// full comparison settles collisions. kMaxObjects means not found.
std::uint32_t ObjectNamespace::FindLocked(std::u16string_view name, std::uint32_t hash) const {
    const NamespaceData& d = Data();
    for (std::uint32_t k = 0; k < kMaxObjects; ++k) {
        // Every process of the root can write the table: a stored length past the entry's name
        // field matches no name.
        if (d.index[k].type != 0 && d.index[k].hash == hash && d.entries[k].nameLength < kMaxName &&
            std::u16string_view(d.entries[k].name, d.entries[k].nameLength) == name) {
            return k;
        }
    }
    return kMaxObjects;
}

bool ObjectNamespace::AddRefLocked(std::uint32_t index) {
    const std::uint32_t self = RegisterSelf();
    if (self == 0) {
        return false;
    }
    Entry& e = Data().entries[index];
    RefSlot* slot = nullptr;
    // A slot this process already has wins over a free one found earlier; with two slots for one
    // process, its count would be split. It fails when 32 other processes hold the object.
    for (RefSlot& r : e.refs) {
        if (r.process == self) {
            slot = &r;
            break;
        }
        if (r.process == 0 && slot == nullptr) {
            slot = &r;
        }
    }
    if (slot == nullptr) {
        return false;
    }
    slot->process = self;
    ++slot->count;
    return true;
}

bool ObjectNamespace::Create(ObjectType type, std::u16string_view name, const ObjectCreateParams& params,
                             ObjectRef& ref, bool& existed, DWORD& error) {
    // The longest name is 259 units, which matches the length limit in FindLocked.
    if (name.size() >= kMaxName) {
        error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    NamespaceLock guard(*m_region, [this] { SweepDeadProcesses(); });
    // Done on every create, so a name whose holders all died is made afresh instead of being
    // opened with its old state.
    SweepDeadProcesses();
    NamespaceData& d = Data();
    existed = false;
    const std::uint32_t hash = name.empty() ? 0 : NameHash(name);
    if (!name.empty()) {
        const std::uint32_t k = FindLocked(name, hash);
        if (k != kMaxObjects) {
            // An existing object keeps its own settings and params is ignored. A wrong type or a
            // full reference table makes the call fail, with existed left false.
            existed = TakeLocked(k, type, ref, error);
            return existed;
        }
    }
    std::uint32_t k = 0;
    while (k < kMaxObjects && d.index[k].type != 0) {
        ++k;
    }
    // Registering before the entry is filled means AddRefLocked below cannot fail for want of a
    // process slot.
    if (k == kMaxObjects || RegisterSelf() == 0) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    // A cleared entry is all zeros but for generation and seq, so each case sets only the fields
    // of its own type. A mutex without an initial owner needs nothing: ownerTid 0 already means
    // free.
    Entry& e = d.entries[k];
    e.nameLength = static_cast<std::uint32_t>(name.size());
    std::copy(name.begin(), name.end(), e.name);
    switch (type) {
    case ObjectType::Mutex:
        if (params.initialOwner) {
            const ProcessIdentity me = CurrentProcessIdentity();
            e.ownerPid = me.pid;
            e.ownerStart = me.startTime;
            e.ownerTid = CurrentThreadId();
            e.recursion = 1;
            NoteOwnership(*this);
        }
        break;
    case ObjectType::Semaphore:
        e.count = params.initialCount;
        e.maximum = params.maximumCount;
        break;
    case ObjectType::Event:
        e.manual = params.manualReset ? 1 : 0;
        e.signaled = params.initialState ? 1 : 0;
        break;
    case ObjectType::Mapping: {
        e.backingId = ++d.nextId;
        e.mappingSize = params.mappingSize;
        e.protect = params.protect;
        const std::string path = BackingPath(e.backingId);
        // The descriptor serves only to create and size the file; users of the mapping get its
        // path from MappingFile.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const bool ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(params.mappingSize)) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        // The index slot has no type yet, so DropEntry would not take this for a mapping and would
        // leave the file; hence the separate unlink.
        if (!ok) {
            ::unlink(path.c_str());
            DropEntry(k);
            error = ERROR_NOT_ENOUGH_MEMORY;
            return false;
        }
        break;
    }
    case ObjectType::None:
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    // Up to this line every scan of the index sees the slot as free. Setting the type is what
    // makes the object visible to lookups and sweeps.
    d.index[k] = IndexSlot{static_cast<std::uint32_t>(type), hash};
    AddRefLocked(k); // a fresh entry always has a free reference slot
    ref = ObjectRef{k, e.generation};
    return true;
}

bool ObjectNamespace::Open(ObjectType type, std::u16string_view name, ObjectRef& ref, DWORD& error) {
    // Unnamed objects are stored with an empty name, so an empty name must not reach the lookup.
    if (name.empty()) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (name.size() >= kMaxName) {
        error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    NamespaceLock guard(*m_region, [this] { SweepDeadProcesses(); });
    SweepDeadProcesses();
    const std::uint32_t k = FindLocked(name, NameHash(name));
    if (k == kMaxObjects) {
        error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    return TakeLocked(k, type, ref, error);
}

bool ObjectNamespace::TakeLocked(std::uint32_t index, ObjectType type, ObjectRef& ref, DWORD& error) {
    NamespaceData& d = Data();
    // All types share one set of names: while a mutex "A" exists, an event "A" can be neither
    // created nor opened.
    if (d.index[index].type != static_cast<std::uint32_t>(type)) {
        error = ERROR_INVALID_HANDLE;
        return false;
    }
    if (!AddRefLocked(index)) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    ref = ObjectRef{index, d.entries[index].generation};
    return true;
}

void ObjectNamespace::AddRef(const ObjectRef& ref) {
    NamespaceLock guard(*m_region, [this] { SweepDeadProcesses(); });
    NamespaceData& d = Data();
    // A stale reference is ignored, so an entry reused for another object does not gain a count.
    if (d.index[ref.index].type != 0 && d.entries[ref.index].generation == ref.generation) {
        AddRefLocked(ref.index);
    }
}

void ObjectNamespace::Release(const ObjectRef& ref) {
    NamespaceLock guard(*m_region, [this] { SweepDeadProcesses(); });
    NamespaceData& d = Data();
    Entry& e = d.entries[ref.index];
    if (d.index[ref.index].type == 0 || e.generation != ref.generation) {
        return;
    }
    const std::uint32_t self = RegisterSelf();
    bool referenced = false;
    // The loop goes on past this process's own slot because it must also learn whether others
    // remain. With a count of 2 the slot stays at 1 and the object lives; with 1 the slot is freed
    // and the other slots decide.
    for (RefSlot& r : e.refs) {
        if (r.process == self && r.count > 0) {
            if (--r.count == 0) {
                r.process = 0;
            }
        }
        if (r.process != 0) {
            referenced = true;
        }
    }
    if (!referenced) {
        // Must come before DropEntry, which zeroes waiters; after it, Changed would see no one to
        // wake.
        Changed(ref.index);
        DropEntry(ref.index);
    }
}

// The caller holds the lock. seq moves even when nobody waits, so that a thread which read the old
// value does not go to sleep on it.
void ObjectNamespace::Changed(std::uint32_t index) {
    Entry& e = Data().entries[index];
    ++e.seq;
    if (e.waiters > 0) {
        WakeWord(&e.seq);
    }
}

// The caller holds the lock. Tries to take the object for the calling thread without sleeping:
// WAIT_TIMEOUT means not available now, and WAIT_FAILED that the entry holds nothing that can be
// waited for.
DWORD ObjectNamespace::TryAcquireLocked(std::uint32_t index) {
    NamespaceData& d = Data();
    Entry& e = d.entries[index];
    switch (static_cast<ObjectType>(d.index[index].type)) {
    case ObjectType::Mutex: {
        const ProcessIdentity me = CurrentProcessIdentity();
        const std::int32_t tid = CurrentThreadId();
        // The owner gets the mutex again at once and must release it as many times as it took it.
        if (e.ownerPid == me.pid && e.ownerTid == tid) {
            ++e.recursion;
            return WAIT_OBJECT_0;
        }
        // Read before the owner is overwritten, since it picks the result. Taking over from an
        // ended owner does give the mutex to the caller, but WAIT_ABANDONED warns that the data it
        // protects may be half changed.
        const bool free = e.ownerTid == 0;
        if (!free && e.ownerTid != kAbandonedTid &&
            IsThreadAlive(ProcessIdentity{e.ownerPid, e.ownerStart}, e.ownerTid)) {
            return WAIT_TIMEOUT;
        }
        e.ownerPid = me.pid;
        e.ownerStart = me.startTime;
        e.ownerTid = tid;
        e.recursion = 1;
        NoteOwnership(*this);
        return free ? WAIT_OBJECT_0 : WAIT_ABANDONED;
    }
    case ObjectType::Semaphore:
        if (e.count > 0) {
            --e.count;
            return WAIT_OBJECT_0;
        }
        return WAIT_TIMEOUT;
    case ObjectType::Event:
        if (e.signaled != 0) {
            // An auto-reset event is used up by the first thread through; a manual one stays
            // signalled until it is reset.
            if (e.manual == 0) {
                e.signaled = 0;
            }
            return WAIT_OBJECT_0;
        }
        return WAIT_TIMEOUT;
    default:
        return WAIT_FAILED;
    }
}

DWORD ObjectNamespace::TryWait(const ObjectRef& ref) {
    NamespaceLock guard(*m_region, [this] { SweepDeadProcesses(); });
    if (Data().entries[ref.index].generation != ref.generation) {
        return WAIT_FAILED;
    }
    return TryAcquireLocked(ref.index);
}

// Works the lock by hand instead of through NamespaceLock, because it has to let go of it around
// each sleep.
DWORD ObjectNamespace::Wait(const ObjectRef& ref, DWORD ms) {
    const auto deadline = DeadlineAfter(ms);
    NamespaceData& d = Data();
    Entry& e = d.entries[ref.index];
    m_region->Lock();
    if (e.generation != ref.generation) {
        m_region->Unlock();
        return WAIT_FAILED;
    }
    DWORD r = TryAcquireLocked(ref.index);
    // With ms 0 the single attempt is the answer, and the thread is never counted as a waiter.
    if (r != WAIT_TIMEOUT || ms == 0) {
        m_region->Unlock();
        return r;
    }
    const bool isMutex = d.index[ref.index].type == static_cast<std::uint32_t>(ObjectType::Mutex);
    const bool isEvent = d.index[ref.index].type == static_cast<std::uint32_t>(ObjectType::Event);
    const std::uint32_t pulse = e.pulseSeq;
    ++e.waiters;
    for (;;) {
        // Read under the lock, right after a failed attempt. If the state changes between the
        // unlock and the sleep, the word no longer equals seen and the sleep ends at once, so no
        // wake is lost.
        const std::uint32_t seen = e.seq;
        m_region->Unlock();
        const auto now = std::chrono::steady_clock::now();
        auto until = deadline;
        // A holder whose process dies does not touch seq, so mutex waiters wake by themselves to
        // check. With 100 ms left the sleep lasts at most 20 ms; with 15 ms left it runs to the
        // deadline.
        if (isMutex && deadline - now > kOwnerCheckInterval) {
            until = now + kOwnerCheckInterval;
        }
        if (now < deadline) {
            WaitOnWord(&e.seq, seen, until);
        }
        if (m_region->Lock()) {
            SweepDeadProcesses();
        }
        // A pulse leaves the event unsignalled, so TryAcquireLocked would miss it. Only a thread
        // whose wait began before the pulse sees a different pulseSeq and may take a token.
        if (isEvent && e.pulseSeq != pulse && e.pulseTokens > 0) {
            --e.pulseTokens;
            r = WAIT_OBJECT_0;
        } else {
            r = TryAcquireLocked(ref.index);
        }
        // The result is looked at before the clock, so an object obtained on the last attempt
        // counts even past the deadline. Other wakes that bring nothing go round again.
        if (r != WAIT_TIMEOUT || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
    }
    --e.waiters;
    m_region->Unlock();
    return r;
}

bool ObjectNamespace::ReleaseMutex(const ObjectRef& ref, DWORD& error) {
    NamespaceLock guard(*m_region, [this] { SweepDeadProcesses(); });
    Entry& e = Data().entries[ref.index];
    // A stale reference and a caller that is not the owner get the same error.
    if (e.generation != ref.generation || e.ownerTid != CurrentThreadId() ||
        e.ownerPid != CurrentProcessIdentity().pid) {
        error = ERROR_NOT_OWNER;
        return false;
    }
    // A mutex taken three times stays owned through two releases; the third clears the owner and
    // wakes waiters.
    if (--e.recursion == 0) {
        e.ownerPid = 0;
        e.ownerTid = 0;
        e.ownerStart = 0;
        Changed(ref.index);
    }
    return true;
}

void ObjectNamespace::AbandonThread(std::int32_t tid) {
    NamespaceLock guard(*m_region, [this] { SweepDeadProcesses(); });
    NamespaceData& d = Data();
    const std::int32_t pid = CurrentProcessIdentity().pid;
    for (std::uint32_t i = 0; i < kMaxObjects; ++i) {
        Entry& e = d.entries[i];
        if (static_cast<ObjectType>(d.index[i].type) == ObjectType::Mutex && e.ownerPid == pid &&
            e.ownerTid == tid) {
            // Only the thread id changes. The next taker sees it is not 0, gets WAIT_ABANDONED and
            // sets the owner and recursion afresh; Changed saves waiters from sleeping out their
            // check interval.
            e.ownerTid = kAbandonedTid;
            Changed(i);
        }
    }
}

// Adds count to the semaphore in full or not at all. With a maximum of 5 and a count of 3 there is
// room for 2: releasing 2 succeeds, releasing 3 gives ERROR_TOO_MANY_POSTS and leaves the count at
// 3.
bool ObjectNamespace::ReleaseSemaphore(const ObjectRef& ref, LONG count, LONG* previous, DWORD& error) {
    NamespaceLock guard(*m_region, [this] { SweepDeadProcesses(); });
    Entry& e = Data().entries[ref.index];
    if (e.generation != ref.generation) {
        error = ERROR_INVALID_HANDLE;
        return false;
    }
    // The counts are as another process left them: compared in 64 bits, so that no pair of
    // them overflows.
    if (count <= 0 || static_cast<std::int64_t>(count) > static_cast<std::int64_t>(e.maximum) - e.count) {
        error = count <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS;
        return false;
    }
    // Written only on success, and before the addition, so it receives the old count.
    if (previous != nullptr) {
        *previous = e.count;
    }
    e.count += count;
    // Woken waiters retry one by one under the lock, so no more get through than the count allows.
    Changed(ref.index);
    return true;
}

void ObjectNamespace::SetEvent(const ObjectRef& ref) {
    NamespaceLock guard(*m_region, [this] { SweepDeadProcesses(); });
    Entry& e = Data().entries[ref.index];
    if (e.generation == ref.generation) {
        // A flag, not a count: setting an auto-reset event twice before anyone waits still
        // releases one thread.
        e.signaled = 1;
        Changed(ref.index);
    }
}

void ObjectNamespace::ResetEvent(const ObjectRef& ref) {
    NamespaceLock guard(*m_region, [this] { SweepDeadProcesses(); });
    Entry& e = Data().entries[ref.index];
    if (e.generation == ref.generation) {
        // seq is left alone, as no waiter can succeed because of a reset and waking one would be
        // useless.
        e.signaled = 0;
    }
}

void ObjectNamespace::PulseEvent(const ObjectRef& ref) {
    NamespaceLock guard(*m_region, [this] { SweepDeadProcesses(); });
    Entry& e = Data().entries[ref.index];
    if (e.generation != ref.generation) {
        return;
    }
    // Releases the threads waiting now (one of them for an auto-reset event) and leaves the
    // event unsignalled.
    e.signaled = 0;
    // Without waiters the pulse has no effect later on: no token is left for a thread that comes
    // afterwards.
    if (e.waiters > 0) {
        ++e.pulseSeq;
        // Three waiters give 3 tokens for a manual event and 1 for an auto-reset one. The number
        // replaces any tokens left from an earlier pulse.
        e.pulseTokens = e.manual != 0 ? e.waiters : 1;
        Changed(ref.index);
    }
}

// Looks the entry up by index alone, as do the two methods below, so the caller must hold a
// reference to a mapping.
ULONGLONG ObjectNamespace::MappingSize(const ObjectRef& ref) {
    NamespaceLock guard(*m_region, [this] { SweepDeadProcesses(); });
    return Data().entries[ref.index].mappingSize;
}

DWORD ObjectNamespace::MappingProtect(const ObjectRef& ref) {
    NamespaceLock guard(*m_region, [this] { SweepDeadProcesses(); });
    return Data().entries[ref.index].protect;
}

std::string ObjectNamespace::MappingFile(const ObjectRef& ref) {
    NamespaceLock guard(*m_region, [this] { SweepDeadProcesses(); });
    // The file is removed with the last reference, so the path has to be opened while the caller
    // still holds one.
    return BackingPath(Data().entries[ref.index].backingId);
}

} // namespace ikw
