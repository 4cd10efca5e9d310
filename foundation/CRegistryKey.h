// An open registry key that closes itself. Every operation tests that the key is open first
// and does nothing (answering its default or FALSE) on a closed key.
#pragma once

#include <string>

#include "win/registry.h"

class CRegistryKey {
public:
    // A closed key, for a later Create or Open.
    CRegistryKey() = default;
    // create = TRUE creates or opens the key (no class; access 0 = KEY_ALL_ACCESS), FALSE opens
    // it (access 0 = KEY_READ). IsOpen tells whether it worked.
    CRegistryKey(HKEY root, LPCWSTR subKey, BOOL create, REGSAM access = 0);
    virtual ~CRegistryKey();
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // TRUE only when the key was newly created; the key is open afterwards whenever the call
    // worked, so IsOpen tells an existing key from a failure. Access 0 = KEY_ALL_ACCESS.
    BOOL Create(HKEY root, LPCWSTR subKey, LPWSTR className = nullptr, REGSAM access = 0);
    // Access 0 = KEY_READ.
    BOOL Open(HKEY root, LPCWSTR subKey, REGSAM access = 0);
    void Close();
    BOOL IsOpen() const { return m_bOpen; }
    HKEY GetHandle() const { return m_hKey; }
    REGSAM GetAccess() const { return m_samDesired; }

    // The index-th subkey's name (and class), up to 256 characters; empty at the end or on failure.
    std::u16string EnumKey(DWORD index, std::u16string* className = nullptr) const;
    // The index-th value's name, up to 256 characters; empty at the end.
    std::u16string EnumValue(DWORD index) const;
    // The index-th value's data as text, with its name through `name`; both up to 255
    // characters. Empty at the end, on failure or for a longer name or data.
    std::u16string EnumValueData(DWORD index, std::u16string& name) const;

    // The value as text, whatever its type, cut at its first NUL. With a size hint (bytes) the
    // value must fit in it; without one its size is asked first. The default (NULL: empty) when
    // the value is missing, has no data or cannot be read; an empty text gives an empty string.
    std::u16string QueryString(LPCWSTR name, LPCWSTR defaultText, DWORD sizeHint = 0) const;
    BOOL SetString(LPCWSTR name, LPCWSTR text);
    // Up to 4 bytes read over the default; the default survives a failed read.
    DWORD QueryDword(LPCWSTR name, DWORD defaultValue) const;
    DWORD QueryDwordNoDefault(LPCWSTR name) const { return QueryDword(name, 0xFFFFFFFF); }
    BOOL SetDword(LPCWSTR name, DWORD value);
    // In bytes; 0 when missing.
    DWORD QueryValueSize(LPCWSTR name) const;
    // A copy of the value's bytes on the process heap (free it with HeapFreeBlock); NULL when
    // the value is missing or empty. `size` receives the byte count when given.
    LPBYTE QueryBinary(LPCWSTR name, LPDWORD size = nullptr) const;
    BOOL SetBinary(LPCWSTR name, const BYTE* bytes, DWORD size);
    BOOL DeleteValue(LPCWSTR name);
    // Deletes the subkey with everything below it; FALSE (and whatever could not be deleted is
    // kept) when any part of it cannot be deleted.
    BOOL DeleteSubKeyTree(LPCWSTR subKey);
    // What the store answered the last Create, Open, SetString, SetDword, SetBinary or
    // DeleteValue (ERROR_INVALID_HANDLE for a call on a closed key).
    LONG GetLastStatus() const { return m_lLastStatus; }

protected:
    using QueryFn = LSTATUS (*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
    std::u16string QueryStringWith(QueryFn query, LPCWSTR name, LPCWSTR defaultText, DWORD sizeHint) const;
    DWORD QueryDwordWith(QueryFn query, LPCWSTR name, DWORD defaultValue) const;
    void Attach(HKEY key, REGSAM access);
    void Detach();

private:
    HKEY m_hKey{nullptr};
    BOOL m_bOpen{FALSE};
    REGSAM m_samDesired{0};
    LONG m_lLastStatus{ERROR_SUCCESS};
};
