/*
 * Keeps the process's table of handles to shared kernel objects and waits on those objects. An
 * inserted object gets a number, which later calls turn back into a shared pointer, so a wait
 * keeps its object alive even when another thread closes the handle meanwhile. Waiting is polling:
 * TryWait is asked again after a short sleep until it gives a result or the deadline passes. The
 * table lock is held only while the table is used, not during a wait.
 */
#include "ikw/handles.h"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ikw/clock.h"
#include "win/error.h"
#include "win/handle.h"

namespace ikw {
namespace {

struct HandleTable {
    std::mutex lock;
    std::map<DWORD, std::shared_ptr<KernelObject>> objects;
    // Values run 0x100, 0x104, 0x108 and so on; closing a handle does not give its value back to
    // the next insert.
    DWORD next = 0x100;
};

HandleTable& Table() {
    static auto* table = new HandleTable; // lives until the process ends: handles outlive statics
    return *table;
}

constexpr DWORD kPollRealMicros = 500;

} // namespace

KernelObject::~KernelObject() = default;

// Tries first and looks at the clock after, so even a deadline already passed leaves the object
// asked once. Any answer but WAIT_TIMEOUT, a failure too, ends the wait.
DWORD KernelObject::Wait(DWORD ms) {
    const auto deadline = DeadlineAfter(ms);
    for (;;) {
        const DWORD r = TryWait();
        if (r != WAIT_TIMEOUT) {
            return r;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return WAIT_TIMEOUT;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(kPollRealMicros));
    }
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& t = Table();
    std::lock_guard guard(t.lock);
    const DWORD value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return IkwMakeHandle(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    HandleTable& t = Table();
    std::lock_guard guard(t.lock);
    const auto it = t.objects.find(IkwHandleValue(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    {
        HandleTable& t = Table();
        std::lock_guard guard(t.lock);
        const auto it = t.objects.find(IkwHandleValue(handle));
        if (it == t.objects.end()) {
            return false;
        }
        // Moved out so that the last reference can outlive the guard: a destructor that ran under
        // the lock and closed another handle would deadlock on this mutex.
        object = std::move(it->second);
        t.objects.erase(it);
    }
    // The object is destroyed here, outside the table lock, when this was its last handle.
    return true;
}

} // namespace ikw

BOOL CloseHandle(HANDLE hObject) {
    if (hObject == GetCurrentProcess() || hObject == GetCurrentThread()) {
        return TRUE; // pseudo handles close without effect
    }
    if (!ikw::RemoveHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    const auto object = ikw::LookupHandle(hHandle);
    if (!object || !object->IsWaitable()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<ikw::KernelObject>> objects;
    // Every handle is looked up before any object is tried, so one bad handle fails the call with
    // no object touched.
    for (DWORD i = 0; i < nCount; ++i) {
        auto object = ikw::LookupHandle(lpHandles[i]);
        if (!object || !object->IsWaitable()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    const auto deadline = ikw::DeadlineAfter(dwMilliseconds);
    std::vector<bool> done(nCount, false);
    bool abandoned = false;
    for (;;) {
        bool all = true;
        for (DWORD i = 0; i < nCount; ++i) {
            if (done[i]) {
                continue;
            }
            const DWORD r = objects[i]->TryWait();
            if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
                if (!bWaitAll) {
                    // The lowest ready index wins: when only the third handle is ready, the result
                    // is WAIT_OBJECT_0 + 2.
                    return (r == WAIT_ABANDONED ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
                }
                // Not tried again in later rounds: in a wait for all, objects may become ready at
                // different times, and each has to succeed just once.
                done[i] = true;
                abandoned = abandoned || r == WAIT_ABANDONED;
            } else if (r == WAIT_FAILED) {
                return WAIT_FAILED;
            } else {
                all = false;
            }
        }
        if (bWaitAll && all) {
            return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return WAIT_TIMEOUT;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(ikw::kPollRealMicros));
    }
}

HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

HANDLE GetCurrentThread() {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}
