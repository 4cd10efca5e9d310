// The printer driver's utility library. Its functions show nothing: each records its call in
// the root's log (one JSON line) so that tests and the demo can see what the system asked for.
// What it offers is read from the machine hive's control key: the "Without" list at each load
// (the layer's GetProcAddress then does not find those entries in this file), the answers,
// failures and holds at each call. The library is loaded for each use, so a new load sees new
// settings.
#include "utility/Utility.h"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ikw/calllog.h"
#include "ikw/modules.h"
#include "ikw/text.h"
#include "utility/UtilityControl.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/synch.h"
#include "win/sysinfo.h"

namespace {

// Long enough for any test that forgets to let go, short of a hang.
constexpr DWORD kHoldLimitMs = 10 * 60 * 1000;

HMODULE g_self = nullptr;
std::u16string g_fileName; // the last path component, as the layer keys hidden entries
std::set<std::string> g_hidden;

std::u16string ReadText(const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, utility::kControlKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return {};
    }
    DWORD type = 0;
    DWORD size = 0;
    std::u16string text;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_MULTI_SZ) && size >= sizeof(char16_t)) {
        text.resize(size / sizeof(char16_t));
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size) !=
            ERROR_SUCCESS) {
            text.clear();
        }
        text.resize(std::min<std::size_t>(text.size(), size / sizeof(char16_t)));
    }
    RegCloseKey(key);
    return text;
}

bool ReadDword(const std::u16string& name, DWORD& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, utility::kControlKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD size = sizeof(value);
    const bool ok = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(&value),
                                     &size) == ERROR_SUCCESS &&
                    type == REG_DWORD && size == sizeof(value);
    RegCloseKey(key);
    return ok;
}

// Names of a list value: separated by blanks, commas, semicolons or the NULs of a multi-string.
std::set<std::string> ReadNames(const char16_t* name) {
    std::set<std::string> names;
    std::string word;
    for (const char16_t c : ReadText(name) + u" ") {
        if (c == u' ' || c == u',' || c == u';' || c == u'\t' || c == u'\0' || c == u'\r' || c == u'\n') {
            if (!word.empty()) {
                names.insert(word);
            }
            word.clear();
        } else {
            word += ikw::ToUtf8(std::u16string(1, c));
        }
    }
    return names;
}

std::string Text(LPCWSTR text) {
    return text == nullptr ? std::string() : ikw::ToUtf8(ikw::WideView(text));
}

std::string LibraryPath() {
    WCHAR path[MAX_PATH] = {};
    if (g_self == nullptr || GetModuleFileNameW(g_self, path, MAX_PATH) == 0) {
        return {};
    }
    return ikw::ToUtf8(ikw::WideView(path));
}

void Hold() {
    const std::u16string name = ReadText(u"Hold");
    const std::u16string trimmed = name.substr(0, name.find(u'\0'));
    if (trimmed.empty()) {
        return;
    }
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, trimmed.c_str());
    if (event != nullptr) {
        WaitForSingleObject(event, kHoldLimitMs);
        CloseHandle(event);
    }
}

// Records the call; then throws when the control key says so, and waits when a hold is set.
void Enter(const char* entry, std::vector<std::string> arguments, bool holds = true) {
    const nlohmann::json record = {
        {"library", LibraryPath()},          {"entry", entry},
        {"arguments", std::move(arguments)}, {"process", GetCurrentProcessId()},
        {"thread", GetCurrentThreadId()},
    };
    ikw::AppendCallRecord(utility::kLogPath,
                          record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (ReadNames(u"Throw").count(entry) != 0) {
        throw std::runtime_error(std::string(entry) + " fails as the control key asks");
    }
    if (holds) {
        Hold();
    }
}

BOOL FourNames(const char* entry, LPCWSTR a, LPCWSTR b, LPCWSTR c, LPCWSTR d) {
    Enter(entry, {Text(a), Text(b), Text(c), Text(d)});
    return TRUE;
}

// Hides the entries of the "Without" list in this file for this load; what an earlier load of
// another setting hid is given back first.
void ApplyWithout() {
    for (const std::string& entry : g_hidden) {
        ikw::SetExportHidden(g_fileName, entry.c_str(), false);
    }
    g_hidden = ReadNames(u"Without");
    for (const std::string& entry : g_hidden) {
        ikw::SetExportHidden(g_fileName, entry.c_str(), true);
    }
}

BOOL UtilityMain(HINSTANCE self, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_self = self;
        WCHAR path[MAX_PATH] = {};
        if (GetModuleFileNameW(self, path, MAX_PATH) > 0) {
            const std::u16string_view full = ikw::WideView(path);
            g_fileName.assign(full.substr(full.find_last_of(u"\\/") + 1));
        }
        ApplyWithout();
    } else if (reason == DLL_PROCESS_DETACH) {
        for (const std::string& entry : g_hidden) {
            ikw::SetExportHidden(g_fileName, entry.c_str(), false);
        }
        g_hidden.clear();
    }
    return TRUE;
}

} // namespace

IKW_DLLMAIN(UtilityMain)

extern "C" {

IKW_API WORD WINAPI UtIsSupportTypeW(LPCWSTR printerName, LPCWSTR driverName, int kind) {
    Enter("UtIsSupportTypeW", {Text(printerName), Text(driverName), std::to_string(kind)}, false);
    DWORD answer = kind == 0 || kind == 4 ? 1 : 0;
    ReadDword(u"SupportType" + ikw::FromUtf8(std::to_string(kind)), answer);
    return static_cast<WORD>(answer & 0xFFFF);
}

IKW_API BOOL WINAPI UtInkReplacementW(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName,
                                      LPCWSTR modelId) {
    return FourNames("UtInkReplacementW", printerName, driverName, portName, modelId);
}

IKW_API BOOL WINAPI WndInkReplacementW(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName,
                                       LPCWSTR modelId, DWORD param) {
    Enter("WndInkReplacementW",
          {Text(printerName), Text(driverName), Text(portName), Text(modelId), std::to_string(param)});
    return TRUE;
}

IKW_API BOOL WINAPI UtSetupfromIkwW(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName,
                                    LPCWSTR modelId) {
    return FourNames("UtSetupfromIkwW", printerName, driverName, portName, modelId);
}

IKW_API BOOL WINAPI WndMethodPaperJamW(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName,
                                       LPCWSTR modelId) {
    return FourNames("WndMethodPaperJamW", printerName, driverName, portName, modelId);
}

#define IKW_UTILITY_FOUR_NAMES(entry)                                                                        \
    IKW_API BOOL WINAPI entry(LPCWSTR printerName, LPCWSTR arg2, LPCWSTR arg3, LPCWSTR arg4) {               \
        return FourNames(#entry, printerName, arg2, arg3, arg4);                                             \
    }

IKW_UTILITY_FOUR_NAMES(UtPrintNozzleTestPatternW)
IKW_UTILITY_FOUR_NAMES(UtCleanHeadW)
IKW_UTILITY_FOUR_NAMES(UtAlignGapW)
IKW_UTILITY_FOUR_NAMES(UtAutoCleanHeadW)
IKW_UTILITY_FOUR_NAMES(UtSetupW)
IKW_UTILITY_FOUR_NAMES(UtAbsInkRepW)
IKW_UTILITY_FOUR_NAMES(UtAlignCutterW)
IKW_UTILITY_FOUR_NAMES(UtCleanCutterW)
IKW_UTILITY_FOUR_NAMES(UtSetupAutoCleanHeadW)
IKW_UTILITY_FOUR_NAMES(WndMaintenanceTankReplacementW)

} // extern "C"
