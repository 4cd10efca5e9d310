/*
 * Implements the Win32 calls for mutexes, semaphores and events as a thin front over the
 * named-object layer. The create calls pack their arguments into ObjectCreateParams, while the
 * open calls pass just a type and a name. The calls that change an object first turn the handle
 * into an object of the expected type, then act through that object's namespace. Security
 * attributes, access masks and inherit flags are ignored.
 */
#include "win/synch.h"

#include "NamedObject.h"
#include "win/error.h"

using ikw::ObjectCreateParams;
using ikw::ObjectType;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
    ObjectCreateParams params;
    // BOOL is an integer, so any nonzero value counts as true.
    params.initialOwner = bInitialOwner != FALSE;
    return ikw::CreateNamedObject(ObjectType::Mutex, lpName, params);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
    return ikw::OpenNamedObject(ObjectType::Mutex, lpName);
}

BOOL ReleaseMutex(HANDLE hMutex) {
    const auto object = ikw::LookupNamedObject(hMutex, ObjectType::Mutex);
    DWORD error = 0;
    if (!object) {
        // No error code is set here; the thread's last error stays as LookupNamedObject left it.
        return FALSE;
    }
    // Unlike a failed lookup, a refused release hands back its reason in error, which becomes the
    // last error.
    if (!object->Namespace().ReleaseMutex(object->Ref(), error)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
    // Accepts 0 <= initial <= maximum with a maximum of at least 1. Initial 0 with maximum 1
    // passes; initial 2 with maximum 1 is refused before any object is created.
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ObjectCreateParams params;
    params.initialCount = lInitialCount;
    params.maximumCount = lMaximumCount;
    return ikw::CreateNamedObject(ObjectType::Semaphore, lpName, params);
}

HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR lpName) {
    return ikw::OpenNamedObject(ObjectType::Semaphore, lpName);
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
    const auto object = ikw::LookupNamedObject(hSemaphore, ObjectType::Semaphore);
    DWORD error = 0;
    if (!object) {
        return FALSE;
    }
    if (!object->Namespace().ReleaseSemaphore(object->Ref(), lReleaseCount, lpPreviousCount, error)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    ObjectCreateParams params;
    params.manualReset = bManualReset != FALSE;
    params.initialState = bInitialState != FALSE;
    return ikw::CreateNamedObject(ObjectType::Event, lpName, params);
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR lpName) {
    return ikw::OpenNamedObject(ObjectType::Event, lpName);
}

BOOL SetEvent(HANDLE hEvent) {
    const auto object = ikw::LookupNamedObject(hEvent, ObjectType::Event);
    if (!object) {
        return FALSE;
    }
    // The namespace call yields no result that is checked, so a valid event handle is enough for
    // TRUE. ResetEvent and PulseEvent work the same way.
    object->Namespace().SetEvent(object->Ref());
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
    const auto object = ikw::LookupNamedObject(hEvent, ObjectType::Event);
    if (!object) {
        return FALSE;
    }
    object->Namespace().ResetEvent(object->Ref());
    return TRUE;
}

BOOL PulseEvent(HANDLE hEvent) {
    const auto object = ikw::LookupNamedObject(hEvent, ObjectType::Event);
    if (!object) {
        return FALSE;
    }
    object->Namespace().PulseEvent(object->Ref());
    return TRUE;
}
