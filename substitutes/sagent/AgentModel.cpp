/*
 * Installs, starts, stops, queries and removes a Windows service, and keeps the registry entries
 * that tell others whether monitoring is allowed in step with it. The service functions return 0
 * or a Win32 error code, and each opens its own handles with just the rights it needs. A separate
 * registry key holds settings written by the Set functions, which return whether the write
 * succeeded, and ClearSettings removes that key. ReadCalls goes the other way and turns the call
 * log into records.
 */
#include "sagent/AgentModel.h"

#include <nlohmann/json.hpp>

#include "control/CallLog.h"
#include "win/error.h"
#include "win/registry.h"
#include "win/service.h"

namespace sagent {
namespace {

// Owns one service control handle and closes it on scope end. Copying is barred because two owners
// would close the same handle twice. A null handle is accepted, so a failed open can be wrapped
// first and tested afterwards.
class ScHandle {
public:
    explicit ScHandle(SC_HANDLE handle) : m_handle(handle) {}
    ~ScHandle() {
        if (m_handle != nullptr) {
            CloseServiceHandle(m_handle);
        }
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    SC_HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    SC_HANDLE m_handle;
};

void SetDword(const char16_t* subKey, const char16_t* name, DWORD value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
}

// What the two-way library's generations read to learn whether the agent allows monitoring.
void SetAllowed(bool allowed) {
    // The first key signals by its mere presence, so it is created or deleted; the other two stay
    // and carry a 1 or 0.
    if (allowed) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSAgentKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            RegCloseKey(key);
        }
    } else {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSAgentKey);
    }
    SetDword(kSAgent2Key, u"AllowMonitoring", allowed ? 1 : 0);
    SetDword(kSAgent4Key, u"AllowMonitoring", allowed ? 1 : 0);
}

// Callers use 0 for success, so a failure that left no error code must still give a nonzero one.
// In a return statement the code is read before the ScHandle destructors run, so closing handles
// cannot overwrite it.
DWORD LastError() {
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_INVALID_FUNCTION;
}

bool SetValue(const char16_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kControlKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LSTATUS r = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

bool SetText(const char16_t* name, std::u16string_view text) {
    const std::u16string copy(text);
    // The view need not end in a zero, hence the copy. The size is in bytes and counts the
    // terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes.
    return SetValue(name, REG_SZ, copy.c_str(), static_cast<DWORD>((copy.size() + 1) * sizeof(char16_t)));
}

} // namespace

DWORD Install() {
    const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!manager) {
        return LastError();
    }
    // The quotes keep a path with spaces together as one program name.
    const std::u16string command = u"\"" + std::u16string(kServiceProgram) + u"\"";
    const ScHandle service(CreateServiceW(manager.get(), kServiceName, u"NORVA Print Server Agent",
                                          SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                          SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                          nullptr, nullptr));
    if (!service) {
        const DWORD error = LastError();
        // An existing service counts as installed, and its configuration is left as it is.
        return error == ERROR_SERVICE_EXISTS ? 0 : error;
    }
    return 0;
}

DWORD Start(bool on) {
    const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        return LastError();
    }
    const ScHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_START | SERVICE_STOP));
    if (!service) {
        return LastError();
    }
    if (on) {
        // Already being in the wanted state is success, here and for stopping below, so repeated
        // calls are harmless and still refresh the registry entries.
        if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
            return LastError();
        }
    } else {
        SERVICE_STATUS status{};
        if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status) &&
            GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
            return LastError();
        }
    }
    // Reached only when the request was accepted or unneeded. StartServiceW does not wait for the
    // service to be running, so monitoring may be marked as allowed while it is still starting.
    SetAllowed(on);
    return 0;
}

DWORD State(DWORD& state) {
    // Set first so that the caller has a defined state on every error path. A service that does
    // not exist also reports this state, with 0 as the return value.
    state = kStateNotRunning;
    const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        return LastError();
    }
    const ScHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
    if (!service) {
        return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : LastError();
    }
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.get(), &status)) {
        return LastError();
    }
    // Stopping and paused services fall into the last case and count as not running.
    state = status.dwCurrentState == SERVICE_RUNNING         ? kStateRunning
            : status.dwCurrentState == SERVICE_START_PENDING ? kStateStarting
                                                             : kStateNotRunning;
    return 0;
}

DWORD Uninstall() {
    const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        return LastError();
    }
    const ScHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | DELETE));
    if (!service) {
        return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : LastError();
    }
    SERVICE_STATUS status{};
    // The result is ignored on purpose: a service that is not running refuses the stop, and
    // removal should go on.
    ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    SetAllowed(false);
    return DeleteService(service.get()) ? 0 : LastError();
}

bool IsInstalled() {
    const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    // False also covers a manager or service that could not be opened for other reasons, such as
    // missing rights. The temporary closes its handle at the end of the statement.
    return manager && ScHandle(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
}

std::vector<Call> ReadCalls() {
    std::vector<Call> calls;
    for (const nlohmann::json& record : control::ReadCallLog(kLogPath)) {
        Call call;
        // A missing field takes the default given here, but one present with an incompatible type
        // makes value() throw.
        call.entry = record.value("entry", "");
        call.driver = record.value("driver", "");
        call.flag = record.value("flag", 0);
        call.busy = record.value("busy", 0);
        call.process = record.value("process", DWORD{0});
        call.thread = record.value("thread", DWORD{0});
        calls.push_back(std::move(call));
    }
    return calls;
}

bool SetResult(const char* entry, DWORD result) {
    const std::string name(entry);
    // Each char is widened on its own, which is right for plain ASCII entry names only.
    const std::u16string wide(name.begin(), name.end());
    return SetValue(wide.c_str(), REG_DWORD, &result, sizeof result);
}

bool SetCheckState(DWORD state) {
    return SetValue(u"CheckState", REG_DWORD, &state, sizeof state);
}

bool SetThrow(std::u16string_view entries) {
    return SetText(u"Throw", entries);
}

bool SetHold(std::u16string_view eventName) {
    return SetText(u"Hold", eventName);
}

bool ClearSettings() {
    const LSTATUS r = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kControlKey);
    // A key that was not there is already clear, so that counts as success.
    return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
}

} // namespace sagent
