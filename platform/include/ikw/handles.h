// The process's kernel handle table. Every kernel object (file, thread, mapping, mutex, event,
// semaphore, process, find handle, ...) is a KernelObject in it; handle values are multiples of
// four that fit in 32 bits and are never reused.
#pragma once

#include <memory>

#include "win/types.h"

namespace ikw {

class IKW_API KernelObject {
public:
    virtual ~KernelObject();
    // Whether WaitForSingleObject/WaitForMultipleObjects accept the object.
    virtual bool IsWaitable() const { return false; }
    // Takes the signal without blocking when it is there: WAIT_OBJECT_0, WAIT_ABANDONED or
    // WAIT_TIMEOUT.
    virtual DWORD TryWait() { return 0xFFFFFFFFu; }
    // Waits up to `ms` virtual milliseconds (INFINITE: no limit). The default polls TryWait.
    virtual DWORD Wait(DWORD ms);
};

IKW_API HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
IKW_API std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
// Removes the handle; false (ERROR_INVALID_HANDLE) when it is not open.
IKW_API bool RemoveHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

} // namespace ikw
