/*
 * Wraps one registry key handle for creating, opening, enumerating, reading, writing and deleting.
 * Create and Open first close what was held, then record the new handle through Attach; on a
 * closed key the reads give an empty or default result and the writes give FALSE. Opening and
 * writing leave the system's code in m_lLastStatus, while the const reads leave it alone. The
 * string and DWORD reads take their query function as a parameter, so a derived class can run the
 * same logic over another registry library.
 */
#include "foundation/CRegistryKey.h"

#include <cstring>

#include "foundation/ProcessHeap.h"
#include "ikw/text.h"

namespace {

// Names and classes of subkeys and values, with their terminator.
constexpr DWORD kNameChars = 256;

// Gives the system call the form that QueryStringWith and QueryDwordWith expect.
LSTATUS SystemQuery(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    return RegQueryValueExW(key, name, reserved, type, data, size);
}

std::u16string TextOrEmpty(LPCWSTR text) {
    return std::u16string(ikw::WideView(text));
}

} // namespace

CRegistryKey::CRegistryKey(HKEY root, LPCWSTR subKey, BOOL create, REGSAM access) {
    if (create) {
        Create(root, subKey, nullptr, access);
    } else {
        Open(root, subKey, access);
    }
}

IKW_POLL_PATH CRegistryKey::~CRegistryKey() {
    Close();
}

// Takes over the handle, which Close will later close. A handle already held is overwritten
// without being closed, so callers close first. The access is kept because DeleteSubKeyTree opens
// subkeys with it.
void CRegistryKey::Attach(HKEY key, REGSAM access) {
    m_hKey = key;
    m_bOpen = TRUE;
    m_samDesired = access;
}

// Forgets the handle without closing it; the caller must have closed it or taken it over.
void CRegistryKey::Detach() {
    m_hKey = nullptr;
    m_bOpen = FALSE;
}

BOOL CRegistryKey::Create(HKEY root, LPCWSTR subKey, LPWSTR className, REGSAM access) {
    Close();
    const REGSAM sam = access != 0 ? access : KEY_ALL_ACCESS;
    HKEY key = nullptr;
    DWORD disposition = 0;
    m_lLastStatus = RegCreateKeyExW(root, subKey, 0, className, REG_OPTION_NON_VOLATILE, sam, nullptr, &key,
                                    &disposition);
    if (m_lLastStatus != ERROR_SUCCESS) {
        return FALSE;
    }
    Attach(key, sam);
    // FALSE has two meanings: the call failed, or the key existed before and is now open. IsOpen
    // or m_lLastStatus tells them apart.
    return disposition == REG_CREATED_NEW_KEY ? TRUE : FALSE;
}

BOOL CRegistryKey::Open(HKEY root, LPCWSTR subKey, REGSAM access) {
    Close();
    // With access 0 the key is opened for reading only, so a caller that wants to set or delete
    // values must ask for that access.
    const REGSAM sam = access != 0 ? access : KEY_READ;
    HKEY key = nullptr;
    m_lLastStatus = RegOpenKeyExW(root, subKey, 0, sam, &key);
    if (m_lLastStatus != ERROR_SUCCESS) {
        return FALSE;
    }
    Attach(key, sam);
    return TRUE;
}

void CRegistryKey::Close() {
    if (m_bOpen) {
        RegCloseKey(m_hKey);
    }
    Detach();
}

std::u16string CRegistryKey::EnumKey(DWORD index, std::u16string* className) const {
    // Cleared before anything can fail, so that no class from an earlier call is left behind.
    if (className != nullptr) {
        className->clear();
    }
    if (!m_bOpen) {
        return {};
    }
    WCHAR name[kNameChars] = {};
    WCHAR cls[kNameChars] = {};
    DWORD nameChars = kNameChars;
    DWORD classChars = kNameChars;
    // Key names have at most 255 characters, so the name always fits with its terminator. An empty
    // result means a closed key, an index past the last subkey or a failed call.
    if (RegEnumKeyExW(m_hKey, index, name, &nameChars, nullptr, className != nullptr ? cls : nullptr,
                      className != nullptr ? &classChars : nullptr, nullptr) != ERROR_SUCCESS) {
        return {};
    }
    if (className != nullptr) {
        className->assign(ikw::WideView(cls));
    }
    return std::u16string(ikw::WideView(name));
}

std::u16string CRegistryKey::EnumValue(DWORD index) const {
    if (!m_bOpen) {
        return {};
    }
    WCHAR name[kNameChars] = {};
    DWORD nameChars = kNameChars;
    // An empty result does not by itself mark the end: the key's unnamed default value has an
    // empty name, and a name over 255 characters makes the call fail.
    if (RegEnumValueW(m_hKey, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return {};
    }
    return std::u16string(ikw::WideView(name));
}

std::u16string CRegistryKey::EnumValueData(DWORD index, std::u16string& name) const {
    name.clear();
    if (!m_bOpen) {
        return {};
    }
    WCHAR valueName[kNameChars] = {};
    WCHAR data[kNameChars + 1] = {}; // one more, so the text always ends
    DWORD nameChars = kNameChars;
    DWORD dataBytes = kNameChars * sizeof(WCHAR);
    // Data over 512 bytes makes the call fail, and both the name and the text come back empty. The
    // type is not asked for, so a value that is not text is still read as characters.
    if (RegEnumValueW(m_hKey, index, valueName, &nameChars, nullptr, nullptr, reinterpret_cast<LPBYTE>(data),
                      &dataBytes) != ERROR_SUCCESS) {
        return {};
    }
    name.assign(ikw::WideView(valueName));
    return std::u16string(ikw::WideView(data));
}

std::u16string CRegistryKey::QueryString(LPCWSTR name, LPCWSTR defaultText, DWORD sizeHint) const {
    return QueryStringWith(SystemQuery, name, defaultText, sizeHint);
}

std::u16string CRegistryKey::QueryStringWith(QueryFn query, LPCWSTR name, LPCWSTR defaultText,
                                             DWORD sizeHint) const {
    if (!m_bOpen) {
        return TextOrEmpty(defaultText);
    }
    DWORD size = sizeHint;
    // A non-zero hint saves the sizing call, but a value larger than the hint then fails the read
    // below and gives the default text.
    if (size == 0 && (query(m_hKey, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0)) {
        return TextOrEmpty(defaultText);
    }
    // Whole characters for an odd byte count, and one zeroed terminator beyond what the read
    // may fill, so the text always ends inside the buffer.
    const std::size_t chars = (static_cast<std::size_t>(size) + 1) / 2 + 1;
    // A size of 10 bytes gives (10 + 1) / 2 + 1 = 6 characters, or 12 bytes; an odd size of 7
    // gives 5 characters, or 10 bytes.
    auto* buffer = static_cast<LPWSTR>(HeapAllocZeroed(chars * sizeof(WCHAR)));
    if (buffer == nullptr) {
        return TextOrEmpty(defaultText);
    }
    DWORD read = size;
    std::u16string text;
    const bool ok =
        query(m_hKey, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &read) == ERROR_SUCCESS &&
        read > 0;
    if (ok) {
        text.assign(ikw::WideView(buffer));
    }
    HeapFreeBlock(buffer);
    // A stored text that is only a terminator counts as found and gives an empty string, not the
    // default.
    return ok ? text : TextOrEmpty(defaultText);
}

BOOL CRegistryKey::SetString(LPCWSTR name, LPCWSTR text) {
    if (!m_bOpen || text == nullptr) {
        m_lLastStatus = m_bOpen ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE;
        return FALSE;
    }
    // The size is in bytes and includes the terminator: "abc" gives (3 + 1) * 2 = 8.
    const DWORD bytes = static_cast<DWORD>((ikw::WideLength(text) + 1) * sizeof(WCHAR));
    m_lLastStatus = RegSetValueExW(m_hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
    return m_lLastStatus == ERROR_SUCCESS ? TRUE : FALSE;
}

DWORD CRegistryKey::QueryDword(LPCWSTR name, DWORD defaultValue) const {
    return QueryDwordWith(SystemQuery, name, defaultValue);
}

DWORD CRegistryKey::QueryDwordWith(QueryFn query, LPCWSTR name, DWORD defaultValue) const {
    if (!m_bOpen) {
        return defaultValue;
    }
    DWORD value = defaultValue;
    DWORD size = sizeof value;
    // Only 4 bytes are offered, so longer data fails and gives the default. The value's type is
    // not checked.
    if (query(m_hKey, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS) {
        return defaultValue;
    }
    return value;
}

BOOL CRegistryKey::SetDword(LPCWSTR name, DWORD value) {
    if (!m_bOpen) {
        m_lLastStatus = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    m_lLastStatus =
        RegSetValueExW(m_hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    return m_lLastStatus == ERROR_SUCCESS ? TRUE : FALSE;
}

DWORD CRegistryKey::QueryValueSize(LPCWSTR name) const {
    DWORD size = 0;
    // A closed key, a missing value and an empty value all give 0.
    if (!m_bOpen || RegQueryValueExW(m_hKey, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return 0;
    }
    return size;
}

// Returns a heap block that the caller owns and releases with HeapFreeBlock, or null. An empty
// value gives null just like a missing one, and `size` is then 0.
LPBYTE CRegistryKey::QueryBinary(LPCWSTR name, LPDWORD size) const {
    if (size != nullptr) {
        *size = 0;
    }
    // This also covers a closed key, for which the size is 0.
    const DWORD bytes = QueryValueSize(name);
    if (bytes == 0) {
        return nullptr;
    }
    auto* copy = static_cast<LPBYTE>(HeapAllocZeroed(bytes));
    DWORD read = bytes;
    if (copy == nullptr || RegQueryValueExW(m_hKey, name, nullptr, nullptr, copy, &read) != ERROR_SUCCESS ||
        read == 0) {
        HeapFreeBlock(copy);
        return nullptr;
    }
    if (size != nullptr) {
        *size = read;
    }
    return copy;
}

BOOL CRegistryKey::SetBinary(LPCWSTR name, const BYTE* bytes, DWORD size) {
    // Null bytes are accepted with size 0, which stores an empty value.
    if (!m_bOpen || (bytes == nullptr && size != 0)) {
        m_lLastStatus = m_bOpen ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE;
        return FALSE;
    }
    m_lLastStatus = RegSetValueExW(m_hKey, name, 0, REG_BINARY, bytes, size);
    return m_lLastStatus == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CRegistryKey::DeleteValue(LPCWSTR name) {
    if (!m_bOpen) {
        m_lLastStatus = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    m_lLastStatus = RegDeleteValueW(m_hKey, name);
    return m_lLastStatus == ERROR_SUCCESS ? TRUE : FALSE;
}

// RegDeleteKeyW refuses a key that still has subkeys, so the tree is removed from the bottom up:
// for A holding B and B holding C, the order is C, B, A. When a step fails, subkeys already
// deleted stay deleted.
BOOL CRegistryKey::DeleteSubKeyTree(LPCWSTR subKey) {
    // An empty name would open this key itself, and the loop would then delete its subkeys.
    if (!m_bOpen || subKey == nullptr || subKey[0] == 0) {
        return FALSE;
    }
    // Opened with this key's own access, which must therefore allow enumeration; KEY_READ does.
    CRegistryKey child(m_hKey, subKey, FALSE, m_samDesired);
    if (!child.IsOpen()) {
        return FALSE;
    }
    for (;;) {
        // The index stays 0 because each deletion moves the remaining subkeys down; counting up
        // would skip some.
        const std::u16string first = child.EnumKey(0);
        if (first.empty()) {
            break;
        }
        // Stopping here is necessary, since index 0 would give the same undeleted subkey again and
        // the loop would not end.
        if (!child.DeleteSubKeyTree(first.c_str())) {
            return FALSE;
        }
    }
    // Closed first, because the system only marks a key for deletion while a handle to it is open.
    child.Close();
    return RegDeleteKeyW(m_hKey, subKey) == ERROR_SUCCESS ? TRUE : FALSE;
}
