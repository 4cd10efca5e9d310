// Control of the utility library substitute for tests: the machine hive's control key, which
// the library reads (its "Without" list at each load, the rest at each call), and the call log
// it appends to. Every process of the root sees the same settings and the same log.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/CallLog.h"

#include "ikw/root.h"
#include "ikw/text.h"
#include "win/registry.h"

namespace utility {

inline constexpr const char16_t* kControlKey = u"SOFTWARE\\Inkwatch\\Utility";
inline constexpr const char16_t* kLogPath = u"C:\\ikw-utility.log";

// Every entry the library exports.
inline constexpr std::array<const char*, 15> kEntries = {
    "UtIsSupportTypeW", "UtInkReplacementW",     "WndInkReplacementW",
    "UtSetupfromIkwW",  "WndMethodPaperJamW",    "UtPrintNozzleTestPatternW",
    "UtCleanHeadW",     "UtAlignGapW",           "UtAutoCleanHeadW",
    "UtSetupW",         "UtAbsInkRepW",          "UtAlignCutterW",
    "UtCleanCutterW",   "UtSetupAutoCleanHeadW", "WndMaintenanceTankReplacementW"};

// One recorded call: the library's Windows path, the entry, its arguments as UTF-8 (a number
// argument in decimal), and the caller's process and thread.
struct Call {
    std::string library;
    std::string entry;
    std::vector<std::string> arguments;
    DWORD process = 0;
    DWORD thread = 0;
};

namespace detail {
inline bool SetValue(const char16_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kControlKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LSTATUS r = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}
inline bool SetText(const char16_t* name, std::u16string_view text) {
    const std::u16string copy(text);
    return SetValue(name, REG_SZ, copy.c_str(), static_cast<DWORD>((copy.size() + 1) * sizeof(char16_t)));
}
} // namespace detail

// Entries that GetProcAddress does not find (names separated by blanks, commas or semicolons),
// from the next load of the library on.
inline bool SetWithout(std::u16string_view names) {
    return detail::SetText(u"Without", names);
}
// Entries that throw a C++ exception after recording the call.
inline bool SetThrow(std::u16string_view names) {
    return detail::SetText(u"Throw", names);
}
// What UtIsSupportTypeW answers for a kind (its low 16 bits).
inline bool SetSupportType(int kind, DWORD answer) {
    const std::u16string name = u"SupportType" + ikw::FromUtf8(std::to_string(kind));
    return detail::SetValue(name.c_str(), REG_DWORD, &answer, sizeof(answer));
}
// A named event that every entry but UtIsSupportTypeW waits for, after recording, while it
// exists (at most ten virtual minutes); empty: no waiting.
inline bool SetHold(std::u16string_view eventName) {
    return detail::SetText(u"Hold", eventName);
}

// The calls recorded so far in this root, oldest first.
inline std::vector<Call> ReadCalls() {
    std::vector<Call> calls;
    for (const nlohmann::json& record : control::ReadCallLog(kLogPath)) {
        Call call;
        call.library = record.value("library", "");
        call.entry = record.value("entry", "");
        call.arguments = record.value("arguments", std::vector<std::string>{});
        call.process = record.value("process", DWORD{0});
        call.thread = record.value("thread", DWORD{0});
        calls.push_back(std::move(call));
    }
    return calls;
}

} // namespace utility
