// The printer driver's smart-ordering library. Its one entry shows nothing: it records the call
// in the root's log (one JSON line) and answers the control key's "Result".
#include "ordiva/Ordiva.h"

#include <string>

#include <nlohmann/json.hpp>

#include "ikw/calllog.h"
#include "ikw/text.h"
#include "ordiva/OrdivaControl.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/sysinfo.h"

namespace {

// Set when the library is attached to the process; LibraryPath needs it to name this library
// instead of the host program.
HMODULE g_self = nullptr;

// The key is opened afresh on each call, so a changed value counts from the next call without
// reloading the library.
int ReadResult() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ordiva::kControlKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return 0;
    }
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof(value);
    // Type and size must both match, so a value stored as text counts as unset. The bits are kept
    // in the cast: a stored 0xFFFFFFFF is answered as -1.
    const bool ok = RegQueryValueExW(key, u"Result", nullptr, &type, reinterpret_cast<LPBYTE>(&value),
                                     &size) == ERROR_SUCCESS &&
                    type == REG_DWORD && size == sizeof(value);
    RegCloseKey(key);
    return ok ? static_cast<int>(value) : 0;
}

std::string LibraryPath() {
    WCHAR path[MAX_PATH] = {};
    if (g_self == nullptr || GetModuleFileNameW(g_self, path, MAX_PATH) == 0) {
        return {};
    }
    return ikw::ToUtf8(ikw::WideView(path));
}

BOOL OrdivaMain(HINSTANCE self, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_self = self;
    }
    return TRUE;
}

} // namespace

IKW_DLLMAIN(OrdivaMain)

extern "C" {

IKW_API int FY07OrdivaCloseExW(LPCWSTR printerName) {
    const nlohmann::json record = {
        {"library", LibraryPath()},
        {"entry", "FY07OrdivaCloseExW"},
        {"printer", printerName == nullptr ? std::string() : ikw::ToUtf8(ikw::WideView(printerName))},
        {"process", GetCurrentProcessId()},
    };
    // An indent of -1 keeps the record on one line, as the log needs. The replace handler
    // substitutes invalid UTF-8, where the default would throw an exception out of this C entry.
    ikw::AppendCallRecord(ordiva::kLogPath,
                          record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return ReadResult();
}

} // extern "C"
