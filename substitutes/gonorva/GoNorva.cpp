// The printer driver's URL module. It shows nothing: each call is recorded in the root's log (one
// JSON line) and answered from the control key, so that a test decides which address the module
// knows and what length it claims.
#include "gonorva/GoNorva.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "gonorva/GoNorvaControl.h"
#include "ikw/calllog.h"
#include "ikw/text.h"
#include "win/heap.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/sysinfo.h"

namespace {

HMODULE g_self = nullptr;
std::mutex g_lock;
std::set<std::uintptr_t> g_handedOut; // blocks given and not yet freed

// Asks for the size first, then reads into a zeroed buffer one character larger, so a value stored
// without its closing zero still ends. For "ab" stored with its zero, size is 6, the buffer holds
// 4 characters, and the resize leaves 2.
std::optional<std::u16string> ReadAddress(HKEY key) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, u"Address", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    std::u16string text(size / sizeof(char16_t) + 1, u'\0');
    DWORD given = static_cast<DWORD>(text.size() * sizeof(char16_t));
    if (RegQueryValueExW(key, u"Address", nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &given) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

// Any type but REG_DWORD counts as not set. The cast brings negative lengths back: -1 is stored as
// 0xFFFFFFFF and answered as -1.
std::optional<int> ReadLength(HKEY key) {
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExW(key, u"Length", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::string LibraryPath() {
    WCHAR path[MAX_PATH] = {};
    // With a null handle GetModuleFileNameW would name the process's executable, not this library.
    if (g_self == nullptr || GetModuleFileNameW(g_self, path, MAX_PATH) == 0) {
        return {};
    }
    return ikw::ToUtf8(ikw::WideView(path));
}

std::string Utf8(LPCWSTR text) {
    return text == nullptr ? std::string() : ikw::ToUtf8(ikw::WideView(text));
}

void Record(nlohmann::json record) {
    record["library"] = LibraryPath();
    record["process"] = GetCurrentProcessId();
    // An indent of -1 keeps the record on one line, and the replace handler stops dump from
    // throwing on invalid UTF-8.
    ikw::AppendCallRecord(gonorva::kLogPath,
                          record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

BOOL GoNorvaMain(HINSTANCE self, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_self = self;
    }
    return TRUE;
}

} // namespace

IKW_DLLMAIN(GoNorvaMain)

extern "C" {

IKW_API int GN_GetURLW(int category, LPCWSTR modelName, LPCWSTR additional, LPWSTR* url) {
    std::optional<std::u16string> address;
    std::optional<int> length;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, gonorva::kControlKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        address = ReadAddress(key);
        length = ReadLength(key);
        RegCloseKey(key);
    }
    LPWSTR block = nullptr;
    if (address && url != nullptr) {
        // GPTR gives fixed, zeroed memory, so the handle is itself the pointer, and the copy below
        // can leave out the closing zero.
        block = static_cast<LPWSTR>(GlobalAlloc(GPTR, (address->size() + 1) * sizeof(char16_t)));
        if (block != nullptr) {
            std::memcpy(block, address->c_str(), address->size() * sizeof(char16_t));
            const std::lock_guard<std::mutex> hold(g_lock);
            g_handedOut.insert(reinterpret_cast<std::uintptr_t>(block));
        }
    }
    // Written even when there is no address, so the caller doesn't keep an old pointer.
    if (url != nullptr) {
        *url = block;
    }
    // A set Length wins even with no block: an address of 20 characters with Length 5 answers 5.
    // Without Length the answer is 20, or 0 if url was null.
    const int answer = length ? *length : (block != nullptr ? static_cast<int>(address->size()) : 0);
    Record(
        {{"entry", "GN_GetURLW"},
         {"category", category},
         {"model", Utf8(modelName)},
         {"additional", additional == nullptr ? nlohmann::json(nullptr) : nlohmann::json(Utf8(additional))},
         {"answer", answer},
         {"pointer", reinterpret_cast<std::uintptr_t>(block)}});
    return answer;
}

#ifndef GONORVA_OMIT_FREE
IKW_API void GN_freeW(LPWSTR url) {
    bool known = false;
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        // Erased before the block is freed: once freed, another thread could be given the same
        // address, and a late erase would drop that new entry. A second free of one pointer, or a
        // null, finds nothing and gives false.
        known = g_handedOut.erase(reinterpret_cast<std::uintptr_t>(url)) == 1;
    }
    // Only a block of its own is freed: anything else is the caller's fault, recorded for the test.
    if (known) {
        GlobalFree(url);
    }
    Record({{"entry", "GN_freeW"}, {"pointer", reinterpret_cast<std::uintptr_t>(url)}, {"known", known}});
}
#endif

} // extern "C"
