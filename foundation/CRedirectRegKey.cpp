/*
 * Chooses at each call between the driver's registry functions and the inherited system ones, by
 * the global g_bRegistryRedirect. Either way the handle ends up in the base class, so IsOpen and
 * the shared query code work on it unchanged. Debug builds note the flag when a key is opened and
 * compare it when the key is closed.
 */
#include "foundation/CRedirectRegKey.h"

#include <cassert>

#include "foundation/RegistryRedirect.h"

CRedirectRegKey::CRedirectRegKey(HKEY root, LPCWSTR subKey, BOOL create, REGSAM access) {
    if (create) {
        Create(root, subKey, nullptr, access);
        return;
    }
    if (!g_bRegistryRedirect) {
        Open(root, subKey, access);
#ifndef NDEBUG
        NoteOpened();
#endif
        return;
    }
    const REGSAM sam = access != 0 ? access : KEY_READ;
    HKEY key = nullptr;
    if (DrvRegOpenKeyEx(root, subKey, 0, sam, &key) == ERROR_SUCCESS) {
        Attach(key, sam);
#ifndef NDEBUG
        NoteOpened();
#endif
    }
}

CRedirectRegKey::~CRedirectRegKey() {
    // Needed although the base destructor closes too: that one calls the system version, which
    // would hand a driver handle to RegCloseKey. After this call the key is detached and the base
    // finds nothing to close.
    Close();
}

BOOL CRedirectRegKey::Create(HKEY root, LPCWSTR subKey, LPWSTR className, REGSAM access) {
    Close();
    if (!g_bRegistryRedirect) {
        const BOOL created = CRegistryKey::Create(root, subKey, className, access);
#ifndef NDEBUG
        NoteOpened();
#endif
        return created;
    }
    const REGSAM sam = access != 0 ? access : KEY_ALL_ACCESS;
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (DrvRegCreateKeyEx(root, subKey, 0, className, 0, sam, nullptr, &key, &disposition) != ERROR_SUCCESS) {
        return FALSE;
    }
    Attach(key, sam);
#ifndef NDEBUG
    NoteOpened();
#endif
    // FALSE also means that the key already existed and is now open; IsOpen tells that from a
    // failure.
    return disposition == REG_CREATED_NEW_KEY ? TRUE : FALSE;
}

void CRedirectRegKey::Close() {
    if (!IsOpen()) {
        return;
    }
#ifndef NDEBUG
    assert(m_bOpenedRedirected == g_bRegistryRedirect &&
           "key closed in another redirection state than opened");
#endif
    if (g_bRegistryRedirect) {
        DrvRegCloseKey(GetHandle());
        // Clears the open flag, so the handle is not closed a second time.
        Detach();
    } else {
        CRegistryKey::Close();
    }
}

std::u16string CRedirectRegKey::QueryString(LPCWSTR name, LPCWSTR defaultText, DWORD sizeHint) const {
    // Only the query function differs; buffer sizing and the fallback to the default text are the
    // base class's in both cases.
    return g_bRegistryRedirect ? QueryStringWith(DrvRegQueryValueEx, name, defaultText, sizeHint)
                               : CRegistryKey::QueryString(name, defaultText, sizeHint);
}

DWORD CRedirectRegKey::QueryDword(LPCWSTR name, DWORD defaultValue) const {
    return g_bRegistryRedirect ? QueryDwordWith(DrvRegQueryValueEx, name, defaultValue)
                               : CRegistryKey::QueryDword(name, defaultValue);
}

#ifndef NDEBUG
void CRedirectRegKey::NoteOpened() {
    m_bOpenedRedirected = g_bRegistryRedirect;
}
#endif
