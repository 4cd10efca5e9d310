// Control of the smart-ordering library substitute for tests: the machine hive's control key,
// which the library reads at each call, and the call log it appends to. Every process of the
// root sees the same settings and the same log.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/CallLog.h"

#include "ikw/root.h"
#include "win/registry.h"

namespace ordiva {

inline constexpr const char16_t* kControlKey = u"SOFTWARE\\Inkwatch\\Ordiva";
inline constexpr const char16_t* kLogPath = u"C:\\ikw-ordiva.log";

// One recorded call: the library's Windows path, the entry, the printer name as UTF-8 and the
// caller's process.
struct Call {
    std::string library;
    std::string entry;
    std::string printer;
    DWORD process = 0;
};

// What FY07OrdivaCloseExW answers from its next call on.
inline bool SetResult(int result) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kControlKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const DWORD value = static_cast<DWORD>(result);
    const LSTATUS r =
        RegSetValueExW(key, u"Result", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

// The calls recorded so far in this root, oldest first.
inline std::vector<Call> ReadCalls() {
    std::vector<Call> calls;
    for (const nlohmann::json& record : control::ReadCallLog(kLogPath)) {
        Call call;
        call.library = record.value("library", "");
        call.entry = record.value("entry", "");
        call.printer = record.value("printer", "");
        call.process = record.value("process", DWORD{0});
        calls.push_back(std::move(call));
    }
    return calls;
}

} // namespace ordiva
