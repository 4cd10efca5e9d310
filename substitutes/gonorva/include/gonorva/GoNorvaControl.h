// Control of the URL module substitute for tests: the machine hive's control key, which the
// module reads at each call, and the call log it appends to. Every process of the root sees the
// same settings and the same log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/CallLog.h"

#include "ikw/root.h"
#include "win/registry.h"

namespace gonorva {

inline constexpr const char16_t* kControlKey = u"SOFTWARE\\Inkwatch\\GoNorva";
inline constexpr const char16_t* kLogPath = u"C:\\ikw-gonorva.log";

// One recorded call; texts as UTF-8.
struct Call {
    std::string library;
    std::string entry;
    int category = 0;
    std::string model;
    std::optional<std::string> additional; // none: NULL was given
    int answer = 0;
    std::uint64_t pointer = 0;
    bool known = false; // GN_freeW: the block was handed out and not yet freed
    DWORD process = 0;
};

namespace detail {
inline bool WithKey(const auto& write) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kControlKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const bool ok = write(key) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}
} // namespace detail

// The address GN_GetURLW hands out from its next call on; none: no address.
inline bool SetAddress(const std::optional<std::u16string>& address) {
    return detail::WithKey([&](HKEY key) -> LSTATUS {
        if (!address) {
            const LSTATUS r = RegDeleteValueW(key, u"Address");
            return r == ERROR_FILE_NOT_FOUND ? LSTATUS{ERROR_SUCCESS} : r;
        }
        return RegSetValueExW(key, u"Address", 0, REG_SZ, reinterpret_cast<const BYTE*>(address->c_str()),
                              static_cast<DWORD>((address->size() + 1) * sizeof(char16_t)));
    });
}

// What GN_GetURLW answers in place of the address's length; none: the length.
inline bool SetLength(std::optional<int> length) {
    return detail::WithKey([&](HKEY key) -> LSTATUS {
        if (!length) {
            const LSTATUS r = RegDeleteValueW(key, u"Length");
            return r == ERROR_FILE_NOT_FOUND ? LSTATUS{ERROR_SUCCESS} : r;
        }
        const DWORD value = static_cast<DWORD>(*length);
        return RegSetValueExW(key, u"Length", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                              sizeof value);
    });
}

// The calls recorded so far in this root, oldest first.
inline std::vector<Call> ReadCalls() {
    std::vector<Call> calls;
    for (const nlohmann::json& record : control::ReadCallLog(kLogPath)) {
        Call call;
        call.library = record.value("library", "");
        call.entry = record.value("entry", "");
        call.category = record.value("category", 0);
        call.model = record.value("model", "");
        if (record.contains("additional") && record["additional"].is_string()) {
            call.additional = record["additional"].get<std::string>();
        }
        call.answer = record.value("answer", 0);
        call.pointer = record.value("pointer", std::uint64_t{0});
        call.known = record.value("known", false);
        call.process = record.value("process", DWORD{0});
        calls.push_back(std::move(call));
    }
    return calls;
}

} // namespace gonorva
