// The driver's registry library. Keys of HKEY_LOCAL_MACHINE are served from the library's own
// subtree of the machine hive, "SOFTWARE\Inkwatch\DriverRegistry\<library name>", so a driver
// that ships its own library (named by the data file's "RUVUVI01") gets a view of its own; the
// other roots pass through. The keys it hands out are keys of the layer's registry.
#include "drvhlp/DrvHlp.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "control/BoundedRecord.h"
#include "control/ControlLines.h"
#include "ikw/machine.h"
#include "ikw/modules.h"
#include "ikw/text.h"
#include "win/module.h"

#ifndef ERROR_CALL_NOT_IMPLEMENTED
// Fallback for Windows headers that lack the code; the ANSI entries below return it.
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#endif

namespace {

// Ends in a backslash, so the library's name is appended with no separator.
constexpr char16_t kViewBase[] = u"SOFTWARE\\Inkwatch\\DriverRegistry\\";

// One scripted result for an entry. The code need not be an error: a scripted 0 makes the entry
// report success without reaching the registry.
struct Failure {
    LSTATUS code = 0;
    int times = -1; // -1: every call
};

// The state all exported entries share: scripted failures, the call record, counts and open keys.
// Exports pass through Enter before they touch the registry, while tests write with Apply and read
// with Query. m_lock guards these containers and is not recursive, so no method may call another
// that locks while it holds it.
class Control {
public:
    static Control& Instance() {
        static Control control;
        return control;
    }

    // A scripted failure for the entry, after recording the call.
    std::optional<LSTATUS> Enter(const char* entry, const std::u16string& argument) {
        // Must come before the lock: each line of the file goes through Apply, which takes m_lock
        // itself and would deadlock here.
        LoadFileOnce();
        std::lock_guard guard(m_lock);
        // Recorded and counted before failures are looked up, so a call that is made to fail still
        // shows up in both.
        m_calls.Add(std::string(entry) + " " + ikw::ToUtf8(argument));
        ++m_counts[entry];
        const auto it = m_failures.find(entry);
        if (it == m_failures.end()) {
            return std::nullopt;
        }
        // Copied first, because the erase below destroys the entry it comes from.
        const LSTATUS code = it->second.code;
        // With times 2, the first call leaves 1, the second reaches 0 and removes the script, and
        // the third goes through to the registry. The default -1 is not above 0, so it is neither
        // counted down nor removed.
        if (it->second.times > 0 && --it->second.times == 0) {
            m_failures.erase(it);
        }
        return code;
    }

    void KeyOpened(HKEY key) {
        std::lock_guard guard(m_lock);
        m_openKeys.insert(key);
    }
    // A key that was not recorded as opened here, such as a predefined root, is passed over
    // without effect.
    void KeyClosed(HKEY key) {
        std::lock_guard guard(m_lock);
        m_openKeys.erase(key);
    }

    // True when the line is understood, and a blank line counts as understood. Words are compared
    // with case, and entry names are written as Enter receives them, without the "DrvHlp" prefix.
    bool Apply(const std::string& line) {
        const std::vector<std::string> w = control::Words(line);
        if (w.empty()) {
            return true;
        }
        std::lock_guard guard(m_lock);
        if (w.size() == 1 && w[0] == "reset") {
            // The open keys are left out of a reset: their handles are still open and their
            // closing is still to come.
            m_failures.clear();
            m_calls.Clear();
            m_counts.clear();
            return true;
        }
        if (w.size() == 2 && w[0] == "clear") {
            // True even when nothing was scripted for that entry.
            m_failures.erase(w[1]);
            return true;
        }
        Failure f;
        // "fail RegOpenKeyExW 5" has three words and fails every call with 5; "fail RegOpenKeyExW
        // 5 times 2" has five and fails two calls. The word count is tested first, so w[2] and
        // w[4] exist when they are read. "times 0" or a negative count is refused, which keeps -1
        // for scripts without a count.
        if (w[0] == "fail" && (w.size() == 3 || (w.size() == 5 && w[3] == "times")) && Int(w[2], f.code) &&
            (w.size() == 3 || (Int(w[4], f.times) && f.times > 0))) {
            // Replaces an earlier script for the same entry, so its countdown starts afresh.
            // Nothing is stored unless the whole line was valid.
            m_failures[w[1]] = f;
            return true;
        }
        return false;
    }

    // No value means the question is not known, which differs from "calls" answering with an empty
    // text when nothing was recorded.
    std::optional<std::string> Query(const std::string& question, const std::u16string& view) {
        const std::vector<std::string> w = control::Words(question);
        std::lock_guard guard(m_lock);
        if (w.size() == 1 && w[0] == "calls") {
            // The record drops its oldest entries once over its size, so after a long run "count"
            // can exceed the lines listed here.
            return m_calls.Joined("\n");
        }
        if (w.size() == 2 && w[0] == "count") {
            const auto it = m_counts.find(w[1]);
            return std::to_string(it == m_counts.end() ? 0 : it->second);
        }
        if (w.size() == 1 && w[0] == "open-keys") {
            return std::to_string(m_openKeys.size());
        }
        if (w.size() == 1 && w[0] == "view") {
            return "HKEY_LOCAL_MACHINE\\" + ikw::ToUtf8(view);
        }
        return std::nullopt;
    }

private:
    template <class T>
    static bool Int(const std::string& text, T& out) {
        char* end = nullptr;
        // Base 0 takes decimal, 0x hexadecimal and leading-zero octal: "0x10" gives 16 and "010"
        // gives 8.
        const long v = std::strtol(text.c_str(), &end, 0);
        // Empty text needs its own test, since strtol then stops at the terminator just as it does
        // after a complete number. Trailing characters, as in "5x", are refused.
        if (text.empty() || *end != 0) {
            return false;
        }
        out = static_cast<T>(v);
        return true;
    }

    // The lines of the file IKW_DRVHLP_CONTROL names, once per load, for a process that does
    // not load the library itself.
    void LoadFileOnce() {
        m_file.LoadOnce([this](const std::string& line) { Apply(line); });
    }

    std::mutex m_lock;
    control::ControlFile m_file{"IKW_DRVHLP_CONTROL"};
    std::map<std::string, Failure> m_failures;
    control::BoundedRecord m_calls{control::kMaxCallRecordBytes};
    std::map<std::string, int> m_counts;
    // Keys handed out by the create and open entries and not yet closed through DrvHlpRegCloseKey;
    // a test can read the number to find leaks.
    std::set<HKEY> m_openKeys;
};

// "SOFTWARE\Inkwatch\DriverRegistry\<the library's file name without extension>".
const std::u16string& ViewRoot() {
    // Worked out on the first call and kept for as long as the library is loaded.
    static const std::u16string root = [] {
        WCHAR path[MAX_PATH] = {};
        // Looking up an address inside this code finds the library itself, where a null module
        // would name the program that loaded it.
        const HMODULE self = ikw::ModuleFromAddress(reinterpret_cast<const void*>(&ViewRoot));
        std::u16string name = u"DRVHLP01";
        if (self != nullptr && GetModuleFileNameW(self, path, MAX_PATH) > 0) {
            std::u16string_view file = ikw::WideView(path);
            // Without a backslash rfind gives npos, and adding 1 wraps it to 0, so the whole text
            // is kept.
            file = file.substr(file.rfind(u'\\') + 1);
            // Cuts at the last dot: "C:\Drv\ABC.DLL" gives "ABC", and a name without a dot stays
            // whole.
            name.assign(file.substr(0, file.rfind(u'.')));
        }
        return std::u16string(kViewBase) + name;
    }();
    return root;
}

// The key and subkey the layer is asked for.
HKEY MapKey(HKEY key, LPCWSTR subKey, std::u16string& mapped) {
    const std::u16string_view sub = ikw::WideView(subKey);
    // Only the predefined root is redirected. A key already opened through this library lies
    // inside the view, so its subkeys are passed on relative to it.
    if (key != HKEY_LOCAL_MACHINE) {
        mapped.assign(sub);
        return key;
    }
    mapped = ViewRoot();
    // For a library named ABC, "Software\X" becomes
    // "SOFTWARE\Inkwatch\DriverRegistry\ABC\Software\X". An empty subkey gives the view's root
    // itself, with no trailing backslash.
    if (!sub.empty()) {
        mapped += u"\\";
        mapped.append(sub);
    }
    return HKEY_LOCAL_MACHINE;
}

// A null argument is recorded as "-", which keeps it apart from an empty name.
std::u16string Text(LPCWSTR text) {
    return text == nullptr ? std::u16string(u"-") : std::u16string(ikw::WideView(text));
}

std::optional<LSTATUS> Enter(const char* entry, LPCWSTR argument) {
    return Control::Instance().Enter(entry, Text(argument));
}

// Recorded like any other call, and a scripted failure takes precedence over the fixed answer.
LSTATUS NotImplemented(const char* entry) {
    if (const auto forced = Control::Instance().Enter(entry, u"-")) {
        return *forced;
    }
    return ERROR_CALL_NOT_IMPLEMENTED;
}

} // namespace

extern "C" {

IKW_API LSTATUS DrvHlpRegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                                      DWORD dwOptions, REGSAM samDesired,
                                      const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                                      LPDWORD lpdwDisposition) {
    // A forced result returns before anything is written, so phkResult and the disposition keep
    // what the caller had in them.
    if (const auto forced = Enter("RegCreateKeyExW", lpSubKey)) {
        return *forced;
    }
    std::u16string mapped;
    const HKEY parent = MapKey(hKey, lpSubKey, mapped);
    const LSTATUS r = RegCreateKeyExW(parent, mapped.c_str(), Reserved, lpClass, dwOptions, samDesired,
                                      lpSecurityAttributes, phkResult, lpdwDisposition);
    // Only a key that was really handed out is counted as open.
    if (r == ERROR_SUCCESS && phkResult != nullptr) {
        Control::Instance().KeyOpened(*phkResult);
    }
    return r;
}

IKW_API LSTATUS DrvHlpRegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                    PHKEY phkResult) {
    if (const auto forced = Enter("RegOpenKeyExW", lpSubKey)) {
        return *forced;
    }
    std::u16string mapped;
    // The same mapping as on creation, so a key created under HKEY_LOCAL_MACHINE is found again by
    // the same subkey.
    const HKEY parent = MapKey(hKey, lpSubKey, mapped);
    const LSTATUS r = RegOpenKeyExW(parent, mapped.c_str(), ulOptions, samDesired, phkResult);
    if (r == ERROR_SUCCESS && phkResult != nullptr) {
        Control::Instance().KeyOpened(*phkResult);
    }
    return r;
}

IKW_API LSTATUS DrvHlpRegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                     const BYTE* lpData, DWORD cbData) {
    if (const auto forced = Enter("RegSetValueExW", lpValueName)) {
        return *forced;
    }
    // The key goes on unmapped, as in the other value entries: one opened through this library
    // already points into the view.
    return RegSetValueExW(hKey, lpValueName, Reserved, dwType, lpData, cbData);
}

IKW_API LSTATUS DrvHlpRegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    if (const auto forced = Enter("RegDeleteValueW", lpValueName)) {
        return *forced;
    }
    return RegDeleteValueW(hKey, lpValueName);
}

IKW_API LSTATUS DrvHlpRegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                       LPBYTE lpData, LPDWORD lpcbData) {
    if (const auto forced = Enter("RegQueryValueExW", lpValueName)) {
        return *forced;
    }
    return RegQueryValueExW(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
}

IKW_API LSTATUS DrvHlpRegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                    LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                    FILETIME* lpftLastWriteTime) {
    // An enumeration is given an index and no name, so the record shows "-" as its argument.
    if (const auto forced = Enter("RegEnumKeyExW", nullptr)) {
        return *forced;
    }
    return RegEnumKeyExW(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass,
                         lpftLastWriteTime);
}

IKW_API LSTATUS DrvHlpRegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                    LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (const auto forced = Enter("RegEnumValueW", nullptr)) {
        return *forced;
    }
    return RegEnumValueW(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData);
}

IKW_API LSTATUS DrvHlpRegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    if (const auto forced = Enter("RegDeleteKeyW", lpSubKey)) {
        return *forced;
    }
    std::u16string mapped;
    // Mapped as for opening, so a deletion under HKEY_LOCAL_MACHINE lands in the library's view
    // and not on the machine's key of that name.
    const HKEY parent = MapKey(hKey, lpSubKey, mapped);
    return RegDeleteKeyW(parent, mapped.c_str());
}

IKW_API LSTATUS DrvHlpRegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                       LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                       LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                                       LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                       FILETIME* lpftLastWriteTime) {
    if (const auto forced = Enter("RegQueryInfoKeyW", nullptr)) {
        return *forced;
    }
    return RegQueryInfoKeyW(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen,
                            lpcbMaxClassLen, lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen,
                            lpcbSecurityDescriptor, lpftLastWriteTime);
}

// The ANSI entries can be found by name and ordinal but ignore their arguments and write none of
// the caller's outputs.
IKW_API LSTATUS DrvHlpRegCreateKeyExA(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, const SECURITY_ATTRIBUTES*,
                                      PHKEY, LPDWORD) {
    return NotImplemented("RegCreateKeyExA");
}
IKW_API LSTATUS DrvHlpRegOpenKeyExA(HKEY, LPCSTR, DWORD, REGSAM, PHKEY) {
    return NotImplemented("RegOpenKeyExA");
}
IKW_API LSTATUS DrvHlpRegSetValueExA(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD) {
    return NotImplemented("RegSetValueExA");
}
IKW_API LSTATUS DrvHlpRegDeleteValueA(HKEY, LPCSTR) {
    return NotImplemented("RegDeleteValueA");
}
IKW_API LSTATUS DrvHlpRegQueryValueExA(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) {
    return NotImplemented("RegQueryValueExA");
}
IKW_API LSTATUS DrvHlpRegEnumKeyExA(HKEY, DWORD, LPSTR, LPDWORD, LPDWORD, LPSTR, LPDWORD, FILETIME*) {
    return NotImplemented("RegEnumKeyExA");
}
IKW_API LSTATUS DrvHlpRegEnumValueA(HKEY, DWORD, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD) {
    return NotImplemented("RegEnumValueA");
}
IKW_API LSTATUS DrvHlpRegDeleteKeyA(HKEY, LPCSTR) {
    return NotImplemented("RegDeleteKeyA");
}
IKW_API LSTATUS DrvHlpRegQueryInfoKeyA(HKEY, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD,
                                       LPDWORD, LPDWORD, LPDWORD, FILETIME*) {
    return NotImplemented("RegQueryInfoKeyA");
}

IKW_API LSTATUS DrvHlpRegCloseKey(HKEY hKey) {
    if (const auto forced = Enter("RegCloseKey", nullptr)) {
        return *forced;
    }
    const LSTATUS r = RegCloseKey(hKey);
    // A close that fails, or is scripted to, leaves the key counted as open.
    if (r == ERROR_SUCCESS) {
        Control::Instance().KeyClosed(hKey);
    }
    return r;
}

IKW_API LSTATUS DrvHlpRegFlushKey(HKEY hKey) {
    if (const auto forced = Enter("RegFlushKey", nullptr)) {
        return *forced;
    }
    return RegFlushKey(hKey);
}

// 0 when the line was understood, -1 when it was not or is null. Null is tested first because
// Apply takes a std::string, which cannot be built from it.
IKW_API int DrvHlpControl(const char* line) {
    return line != nullptr && Control::Instance().Apply(line) ? 0 : -1;
}

// Returns the answer's length without its terminator, -1 for a null or unknown question, and -2
// when the buffer is missing or too small, in which case nothing is written. An answer of "12"
// needs a size of 3 and returns 2.
IKW_API int DrvHlpQuery(const char* question, char* out, int size) {
    if (question == nullptr) {
        return -1;
    }
    const auto answer = Control::Instance().Query(question, ViewRoot());
    if (!answer) {
        return -1;
    }
    // The size is tested for being positive before the cast, which would turn a negative one into
    // a huge buffer size.
    if (out == nullptr || size <= 0 || answer->size() + 1 > static_cast<std::size_t>(size)) {
        return -2;
    }
    std::memcpy(out, answer->c_str(), answer->size() + 1);
    return static_cast<int>(answer->size());
}

} // extern "C"

// The ordinal table; a variant built with DRVHLP_OMIT_ORDINAL=<n> lacks that one ordinal.
#ifndef DRVHLP_OMIT_ORDINAL
#define DRVHLP_OMIT_ORDINAL 0
#endif
// The omitted entry keeps its row but gets 0xFFFF in place of its number. The default 0 matches no
// row, as the ordinals start at 1.
#define DRVHLP_ORDINAL(n, name)                                                                              \
    { DRVHLP_OMIT_ORDINAL == (n) ? WORD{0xFFFF} : WORD{n}, name }
// Callers that import by number depend on these values, so an entry must keep its ordinal.
// DrvHlpControl and DrvHlpQuery have none here.
IKW_ORDINAL_TABLE(DRVHLP_ORDINAL(1, "DrvHlpRegCreateKeyExA"), DRVHLP_ORDINAL(2, "DrvHlpRegCreateKeyExW"),
                  DRVHLP_ORDINAL(3, "DrvHlpRegOpenKeyExA"), DRVHLP_ORDINAL(4, "DrvHlpRegOpenKeyExW"),
                  DRVHLP_ORDINAL(5, "DrvHlpRegSetValueExA"), DRVHLP_ORDINAL(6, "DrvHlpRegSetValueExW"),
                  DRVHLP_ORDINAL(7, "DrvHlpRegCloseKey"), DRVHLP_ORDINAL(8, "DrvHlpRegDeleteValueA"),
                  DRVHLP_ORDINAL(9, "DrvHlpRegDeleteValueW"), DRVHLP_ORDINAL(10, "DrvHlpRegQueryValueExA"),
                  DRVHLP_ORDINAL(11, "DrvHlpRegQueryValueExW"), DRVHLP_ORDINAL(12, "DrvHlpRegEnumKeyExA"),
                  DRVHLP_ORDINAL(13, "DrvHlpRegEnumKeyExW"), DRVHLP_ORDINAL(14, "DrvHlpRegEnumValueA"),
                  DRVHLP_ORDINAL(15, "DrvHlpRegEnumValueW"), DRVHLP_ORDINAL(16, "DrvHlpRegDeleteKeyA"),
                  DRVHLP_ORDINAL(17, "DrvHlpRegDeleteKeyW"), DRVHLP_ORDINAL(18, "DrvHlpRegQueryInfoKeyA"),
                  DRVHLP_ORDINAL(19, "DrvHlpRegQueryInfoKeyW"), DRVHLP_ORDINAL(20, "DrvHlpRegFlushKey"));
