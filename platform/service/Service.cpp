/*
 * Implements the service control calls on top of the registry: a service is a key under
 * HKEY_LOCAL_MACHINE that holds both its configuration and its run state. A handle carries just
 * the service name, so later calls open the key again and see changes made through other handles.
 * StartServiceW launches the stored command line and records the process, against which a stored
 * RUNNING state is checked when it is read. Callers open the manager first, use it to open or
 * create a service, and close both handles with CloseServiceHandle.
 */
#include "win/service.h"

#include <signal.h>

#include <memory>
#include <string>

#include "ikw/handles.h"
#include "ikw/machine.h"
#include "ikw/shared.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/handle.h"
#include "win/process.h"
#include "win/registry.h"
#include "win/security.h"

namespace {

constexpr std::u16string_view kServicesKey = u"System\\CurrentControlSet\\Services\\";
// Where the table keeps what the running program is; the pid with its start time, so that a
// reused pid is not taken for the service.
constexpr const char16_t* kStateValue = u"IkwCurrentState";
constexpr const char16_t* kPidValue = u"IkwProcessId";
constexpr const char16_t* kStartValue = u"IkwProcessStart";

// One class serves both kinds of handle and tells them apart by the empty name. A service handle
// must therefore never get an empty name, and OpenServiceW and CreateServiceW refuse one.
class ScHandle : public ikw::KernelObject {
public:
    explicit ScHandle(std::u16string service = {}) : m_service(std::move(service)) {}
    bool IsManager() const { return m_service.empty(); }
    const std::u16string& Service() const { return m_service; }

private:
    std::u16string m_service; // empty: the manager
};

SC_HANDLE Insert(std::u16string service) {
    return reinterpret_cast<SC_HANDLE>(ikw::InsertHandle(std::make_shared<ScHandle>(std::move(service))));
}

// Sets the last error itself, so callers can simply return. A manager handle where a service is
// expected, or the reverse, counts as invalid.
std::shared_ptr<ScHandle> Lookup(SC_HANDLE handle, bool manager) {
    auto object = ikw::LookupHandleAs<ScHandle>(reinterpret_cast<HANDLE>(handle));
    if (!object || object->IsManager() != manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

std::u16string KeyPath(std::u16string_view service) {
    return std::u16string(kServicesKey) + std::u16string(service);
}

// The service's key; ERROR_SERVICE_DOES_NOT_EXIST when the table has none.
LONG OpenServiceKey(std::u16string_view service, REGSAM access, HKEY& key) {
    const LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyPath(service).c_str(), 0, access, &key);
    // Other errors pass through unchanged. On success the caller has to close the key.
    return r == ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_DOES_NOT_EXIST : r;
}

// A missing value, another type or a size other than four bytes gives the fallback, so a failed
// read is not reported.
DWORD ReadDword(HKEY key, const char16_t* name, DWORD fallback) {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
        return fallback;
    }
    return value;
}

void WriteDword(HKEY key, const char16_t* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void WriteProcess(HKEY key, const ikw::ProcessIdentity& process) {
    WriteDword(key, kPidValue, static_cast<DWORD>(process.pid));
    RegSetValueExW(key, kStartValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&process.startTime),
                   sizeof process.startTime);
}

// The state, with a running program that has ended seen as stopped.
DWORD CurrentState(HKEY key) {
    const DWORD state = ReadDword(key, kStateValue, SERVICE_STOPPED);
    if (state != SERVICE_RUNNING) {
        return state;
    }
    ikw::ProcessIdentity process;
    process.pid = static_cast<std::int32_t>(ReadDword(key, kPidValue, 0));
    DWORD size = sizeof process.startTime;
    RegQueryValueExW(key, kStartValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&process.startTime), &size);
    // Pid 0 means no process is known, so the stored state stands. For an ended process STOPPED is
    // also written back, which is why callers need a key opened for writing.
    if (process.pid != 0 && !ikw::IsProcessAlive(process)) {
        WriteDword(key, kStateValue, SERVICE_STOPPED);
        return SERVICE_STOPPED;
    }
    return state;
}

std::u16string ReadString(HKEY key, const char16_t* name) {
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size < 2) {
        return {};
    }
    // The size is in bytes and normally includes the terminator: "abc" takes 8, which gives 4
    // units, and the loop below leaves 3. A zero left in place would cut off the arguments
    // StartServiceW appends.
    std::u16string text(size / 2, u'\0');
    RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size);
    while (!text.empty() && text.back() == 0) {
        text.pop_back();
    }
    return text;
}

void FillStatus(HKEY key, LPSERVICE_STATUS status) {
    if (status == nullptr) {
        return;
    }
    *status = SERVICE_STATUS{};
    status->dwServiceType = ReadDword(key, u"Type", SERVICE_WIN32_OWN_PROCESS);
    status->dwCurrentState = CurrentState(key);
    status->dwControlsAccepted = status->dwCurrentState == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
}

BOOL Fail(LONG error) {
    SetLastError(static_cast<DWORD>(error));
    return FALSE;
}

void SetText(HKEY key, const char16_t* name, LPCWSTR text, DWORD type = REG_SZ) {
    // Null leaves the value unwritten.
    if (text != nullptr) {
        const auto bytes = static_cast<DWORD>((ikw::WideLength(text) + 1) * sizeof(WCHAR));
        RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text), bytes);
    }
}

} // namespace

SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR, DWORD dwDesiredAccess) {
    std::u16string machine(ikw::WideView(lpMachineName));
    // A name may come with or without the leading backslashes; an empty one means this machine.
    if (machine.rfind(u"\\\\", 0) == 0) {
        machine.erase(0, 2);
    }
    if (!machine.empty() && !ikw::EqualNoCase(machine, ikw::FromUtf8(ikw::ComputerName()))) {
        SetLastError(1722); // RPC_S_SERVER_UNAVAILABLE: no other machine answers
        return nullptr;
    }
    // Only the request for the right to create services needs an administrator with that group
    // enabled.
    if ((dwDesiredAccess & SC_MANAGER_CREATE_SERVICE) != 0 && !IsUserAnAdmin()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return Insert({});
}

SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD) {
    if (!Lookup(hSCManager, true)) {
        return nullptr;
    }
    if (lpServiceName == nullptr || *lpServiceName == 0) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    HKEY key = nullptr;
    // Opened only to prove that the service exists; the handle keeps the name, not the key.
    const LONG r = OpenServiceKey(ikw::WideView(lpServiceName), KEY_READ, key);
    if (r != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(r));
        return nullptr;
    }
    RegCloseKey(key);
    return Insert(std::u16string(ikw::WideView(lpServiceName)));
}

SC_HANDLE CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName, DWORD,
                         DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl,
                         LPCWSTR lpBinaryPathName, LPCWSTR, LPDWORD, LPCWSTR, LPCWSTR, LPCWSTR) {
    if (!Lookup(hSCManager, true)) {
        return nullptr;
    }
    const std::u16string_view name = ikw::WideView(lpServiceName);
    // A backslash separates registry keys, so a name like a\b would make a nested key instead of
    // one service. A missing program path is reported with the same error as a bad name.
    if (name.empty() || name.find(u'\\') != std::u16string_view::npos ||
        name.find(u'/') != std::u16string_view::npos || lpBinaryPathName == nullptr ||
        *lpBinaryPathName == 0) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    HKEY key = nullptr;
    DWORD disposition = 0;
    const LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyPath(name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                   nullptr, &key, &disposition);
    if (r != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(r));
        return nullptr;
    }
    // RegCreateKeyExW also opens a key that is already there. Without this test the settings of an
    // existing service would be overwritten.
    if (disposition == REG_OPENED_EXISTING_KEY) {
        RegCloseKey(key);
        SetLastError(ERROR_SERVICE_EXISTS);
        return nullptr;
    }
    SetText(key, u"DisplayName", lpDisplayName != nullptr ? lpDisplayName : lpServiceName);
    SetText(key, u"ImagePath", lpBinaryPathName, REG_EXPAND_SZ);
    WriteDword(key, u"Type", dwServiceType);
    WriteDword(key, u"Start", dwStartType);
    WriteDword(key, u"ErrorControl", dwErrorControl);
    WriteDword(key, kStateValue, SERVICE_STOPPED);
    RegCloseKey(key);
    return Insert(std::u16string(name));
}

BOOL DeleteService(SC_HANDLE hService) {
    const auto service = Lookup(hService, false);
    if (!service) {
        return FALSE;
    }
    HKEY key = nullptr;
    LONG r = OpenServiceKey(service->Service(), KEY_ALL_ACCESS, key);
    if (r != ERROR_SUCCESS) {
        // A handle can outlive its key: when the service has been deleted through another handle,
        // it is reported as marked for deletion.
        return Fail(r == ERROR_SERVICE_DOES_NOT_EXIST ? ERROR_SERVICE_MARKED_FOR_DELETE : r);
    }
    // A service whose process has ended by itself is seen as stopped here and can be deleted.
    const DWORD state = CurrentState(key);
    RegCloseKey(key);
    if (state != SERVICE_STOPPED) {
        return Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL); // a running service is stopped first
    }
    r = RegDeleteKeyW(HKEY_LOCAL_MACHINE, KeyPath(service->Service()).c_str());
    return r == ERROR_SUCCESS ? TRUE : Fail(r);
}

BOOL StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors) {
    const auto service = Lookup(hService, false);
    if (!service) {
        return FALSE;
    }
    HKEY key = nullptr;
    const LONG r = OpenServiceKey(service->Service(), KEY_ALL_ACCESS, key);
    if (r != ERROR_SUCCESS) {
        return Fail(r);
    }
    BOOL ok = FALSE;
    // Any state but STOPPED counts as running, including others that IkwSetServiceState may have
    // stored.
    if (CurrentState(key) != SERVICE_STOPPED) {
        SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
    } else if (ReadDword(key, u"Start", SERVICE_DEMAND_START) == SERVICE_DISABLED) {
        SetLastError(ERROR_SERVICE_DISABLED);
    } else {
        std::u16string commandLine = ReadString(key, u"ImagePath");
        // Each argument follows after one space: svc.exe with a and b becomes "svc.exe a b". A
        // null array skips the loop whatever the count says.
        for (DWORD i = 0; lpServiceArgVectors != nullptr && i < dwNumServiceArgs; ++i) {
            commandLine += u" " + std::u16string(ikw::WideView(lpServiceArgVectors[i]));
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        // CreateProcessW may modify the command line, so it gets the string's own writable buffer.
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &info)) {
            // The process is recorded before the state, so that a reader who finds RUNNING also
            // finds the pid to check.
            WriteProcess(key, ikw::ProcessIdentityOf(static_cast<std::int32_t>(info.dwProcessId)));
            WriteDword(key, kStateValue, SERVICE_RUNNING);
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
            ok = TRUE;
        }
    }
    // RegCloseKey may change the last error, so the reason for a failure is carried across it.
    const DWORD error = GetLastError();
    RegCloseKey(key);
    SetLastError(error);
    return ok;
}

BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
    const auto service = Lookup(hService, false);
    if (!service) {
        return FALSE;
    }
    HKEY key = nullptr;
    const LONG r = OpenServiceKey(service->Service(), KEY_ALL_ACCESS, key);
    if (r != ERROR_SUCCESS) {
        return Fail(r);
    }
    const DWORD state = CurrentState(key);
    LONG error = ERROR_SUCCESS;
    if (dwControl == SERVICE_CONTROL_STOP || dwControl == SERVICE_CONTROL_INTERROGATE) {
        if (state != SERVICE_RUNNING) {
            error = ERROR_SERVICE_NOT_ACTIVE;
        } else if (dwControl == SERVICE_CONTROL_STOP) {
            const auto pid = static_cast<pid_t>(ReadDword(key, kPidValue, 0));
            // CurrentState has just seen a non-zero pid alive. With 0 only the table changes,
            // since kill would signal the caller's whole process group.
            if (pid > 0) {
                ::kill(pid, SIGTERM);
            }
            // STOPPED is recorded without waiting for the process to exit, and the cleared pid no
            // longer ties the service to it.
            WriteDword(key, kPidValue, 0);
            WriteDword(key, kStateValue, SERVICE_STOPPED);
        }
    } else {
        error = ERROR_INVALID_SERVICE_CONTROL;
    }
    // Filled in on failure too, and before Fail, so that the registry calls can't replace the
    // error. After a stop the state is read back as STOPPED.
    FillStatus(key, lpServiceStatus);
    RegCloseKey(key);
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
    const auto service = Lookup(hService, false);
    if (!service) {
        return FALSE;
    }
    if (lpServiceStatus == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    HKEY key = nullptr;
    // Even a query needs write access, because CurrentState may store STOPPED for an ended
    // process.
    const LONG r = OpenServiceKey(service->Service(), KEY_ALL_ACCESS, key);
    if (r != ERROR_SUCCESS) {
        return Fail(r);
    }
    FillStatus(key, lpServiceStatus);
    RegCloseKey(key);
    return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE hSCObject) {
    // Takes manager and service handles alike but refuses other kernel objects, which CloseHandle
    // alone would close.
    if (!ikw::LookupHandleAs<ScHandle>(reinterpret_cast<HANDLE>(hSCObject))) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    return CloseHandle(reinterpret_cast<HANDLE>(hSCObject));
}

BOOL IkwSetServiceState(LPCWSTR lpServiceName, DWORD dwCurrentState) {
    HKEY key = nullptr;
    // Creates the key when there is none, so a program can report a state without CreateServiceW
    // having been called.
    const LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyPath(ikw::WideView(lpServiceName)).c_str(), 0,
                                   nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (r != ERROR_SUCCESS) {
        return Fail(r);
    }
    // RUNNING ties the service to the calling process, whose end CurrentState will then notice;
    // for other states a blank identity replaces the old one.
    WriteProcess(key,
                 dwCurrentState == SERVICE_RUNNING ? ikw::CurrentProcessIdentity() : ikw::ProcessIdentity{});
    WriteDword(key, kStateValue, dwCurrentState);
    RegCloseKey(key);
    return TRUE;
}
