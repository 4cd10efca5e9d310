// The named kernel objects of one machine root: a table in a shared region that every process
// of the root maps. Each entry counts, per process, the handles and views that refer to it; the
// entry (and a mapping's backing file) goes with the last reference, and the references of a
// dead process are dropped the next time any process creates or opens an object.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ikw/shared.h"
#include "win/types.h"

namespace ikw {

enum class ObjectType : std::uint32_t { None = 0, Mutex, Semaphore, Event, Mapping };

struct ObjectCreateParams {
    bool initialOwner = false; // mutex
    LONG initialCount = 0;     // semaphore
    LONG maximumCount = 1;     // semaphore
    bool manualReset = false;  // event
    bool initialState = false; // event
    ULONGLONG mappingSize = 0; // mapping
    DWORD protect = 0;         // mapping
};

// Which entry a handle refers to; the generation tells a reused entry from the one it was.
struct ObjectRef {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;
};

struct NamespaceData;

class ObjectNamespace : public std::enable_shared_from_this<ObjectNamespace> {
public:
    // The namespace of the current root, mapped once per process and root.
    static std::shared_ptr<ObjectNamespace> ForCurrentRoot(DWORD& error);

    // Creates an object, or opens the one of that name (`existed`). An empty name makes an
    // object nobody can open. ERROR_INVALID_HANDLE when the name belongs to another type.
    bool Create(ObjectType type, std::u16string_view name, const ObjectCreateParams& params, ObjectRef& ref,
                bool& existed, DWORD& error);
    bool Open(ObjectType type, std::u16string_view name, ObjectRef& ref, DWORD& error);
    // One more or one fewer reference of this process (a view or a duplicated handle).
    void AddRef(const ObjectRef& ref);
    void Release(const ObjectRef& ref);

    // WAIT_OBJECT_0, WAIT_ABANDONED or WAIT_TIMEOUT.
    DWORD TryWait(const ObjectRef& ref);
    DWORD Wait(const ObjectRef& ref, DWORD ms);

    bool ReleaseMutex(const ObjectRef& ref, DWORD& error);
    // Abandons every mutex thread `tid` of this process still owns (the thread is ending).
    void AbandonThread(std::int32_t tid);
    bool ReleaseSemaphore(const ObjectRef& ref, LONG count, LONG* previous, DWORD& error);
    void SetEvent(const ObjectRef& ref);
    void ResetEvent(const ObjectRef& ref);
    void PulseEvent(const ObjectRef& ref);

    // A mapping's size, protection and the host file that holds its bytes.
    ULONGLONG MappingSize(const ObjectRef& ref);
    DWORD MappingProtect(const ObjectRef& ref);
    std::string MappingFile(const ObjectRef& ref);

private:
    explicit ObjectNamespace(std::shared_ptr<SharedRegion> region);
    NamespaceData& Data() const;
    // Called with the lock held.
    std::uint32_t FindLocked(std::u16string_view name, std::uint32_t hash) const;
    bool AddRefLocked(std::uint32_t index);
    // A reference to an existing entry, which must hold an object of that type.
    bool TakeLocked(std::uint32_t index, ObjectType type, ObjectRef& ref, DWORD& error);
    std::uint32_t RegisterSelf();
    void SweepDeadProcesses();
    void DropEntry(std::uint32_t index);
    DWORD TryAcquireLocked(std::uint32_t index);
    void Changed(std::uint32_t index);
    std::string BackingPath(std::uint64_t id) const;

    std::shared_ptr<SharedRegion> m_region;
};

} // namespace ikw
