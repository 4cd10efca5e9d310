// Memory shared by every process of a machine root, and what a cross-process table needs around
// it: a lock that survives the death of its holder, a futex word to sleep on, and process
// identities that tell a live process from a dead one whose pid was reused.
//
// A region is a file in <root>/objects mapped by each process; it is zero-filled when created,
// so an all-zero layout must mean "empty". Named kernel objects live in one; the window table
// can live in another.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "win/types.h"

namespace ikw {

// A process as the shared tables record it: the pid plus its start time, so that a new process
// that got a dead one's pid is not taken for it.
struct ProcessIdentity {
    std::int32_t pid = 0;
    std::uint64_t startTime = 0;
};

IKW_API ProcessIdentity CurrentProcessIdentity();
// The identity of a running process by its host pid (start time 0 when there is none).
IKW_API ProcessIdentity ProcessIdentityOf(std::int32_t pid);
// The host pid of the process that started a running one (0 when it cannot be read).
IKW_API std::int32_t StarterOf(std::int32_t pid);
IKW_API std::int32_t CurrentThreadId();
// False once the process has ended (a zombie that nobody reaped counts as ended).
IKW_API bool IsProcessAlive(const ProcessIdentity& process);
// False once the thread has ended or its process has.
IKW_API bool IsThreadAlive(const ProcessIdentity& process, std::int32_t tid);

class IKW_API SharedRegion {
public:
    // Maps <root>/objects/<name> with `size` bytes of data, creating it (zero-filled) when it does
    // not exist. nullptr and a Windows error code when the root has no usable objects folder or
    // the file has another size.
    static std::shared_ptr<SharedRegion> Open(const std::string& name, std::size_t size, DWORD& error);
    ~SharedRegion();
    SharedRegion(const SharedRegion&) = delete;
    SharedRegion& operator=(const SharedRegion&) = delete;

    void* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    // The host folder the region lives in (<root>/objects), for files that belong with it.
    const std::string& Folder() const { return m_folder; }

    // Takes the cross-process lock. True when its last holder died holding it: the data may be
    // half-updated and the caller should sweep what dead processes left.
    bool Lock();
    void Unlock();

private:
    SharedRegion() = default;

    void* m_base{nullptr};
    void* m_data{nullptr};
    std::size_t m_size{0};
    std::size_t m_mapped{0};
    std::string m_folder;
};

// Holds a region's lock for a scope.
class SharedRegionLock {
public:
    explicit SharedRegionLock(SharedRegion& region) : m_region(region), m_ownerDied(region.Lock()) {}
    ~SharedRegionLock() { m_region.Unlock(); }
    SharedRegionLock(const SharedRegionLock&) = delete;
    SharedRegionLock& operator=(const SharedRegionLock&) = delete;
    bool OwnerDied() const { return m_ownerDied; }

private:
    SharedRegion& m_region;
    bool m_ownerDied;
};

// Sleeps while the shared word still holds `seen`, until woken or `deadline` (steady clock; max
// for no limit). Spurious returns happen: callers re-check their condition.
IKW_API void WaitOnWord(const std::uint32_t* word, std::uint32_t seen,
                        std::chrono::steady_clock::time_point deadline);
// Wakes every process and thread sleeping on the word.
IKW_API void WakeWord(std::uint32_t* word);

} // namespace ikw
