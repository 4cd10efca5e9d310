// A key of the printer driver: while registry redirection is on, create, open, close and the
// string and DWORD queries go through the driver's registry library; otherwise, and for every
// other operation, it is a CRegistryKey of the system registry.
//
// Redirection is tested at each call, so a key must be closed in the state it was opened in:
// the entry points switch redirection only while no such key is open (checked in debug builds).
#pragma once

#include "foundation/CRegistryKey.h"

class CRedirectRegKey : public CRegistryKey {
public:
    CRedirectRegKey() = default;
    CRedirectRegKey(HKEY root, LPCWSTR subKey, BOOL create, REGSAM access = 0);
    ~CRedirectRegKey() override;

    BOOL Create(HKEY root, LPCWSTR subKey, LPWSTR className = nullptr, REGSAM access = 0);
    void Close();
    std::u16string QueryString(LPCWSTR name, LPCWSTR defaultText, DWORD sizeHint = 0) const;
    DWORD QueryDword(LPCWSTR name, DWORD defaultValue) const;

#ifndef NDEBUG
private:
    void NoteOpened();
    BOOL m_bOpenedRedirected{FALSE};
#endif
};
