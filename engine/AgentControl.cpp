#include "engine/AgentControl.h"

#include <string>
#include <vector>

#include "foundation/CDatReader.h"
#include "foundation/CDatRegTable.h"
#include "foundation/CTraceLog.h"
#include "foundation/TextHelpers.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/module.h"
#include "win/synch.h"
#include "win/thread.h"

namespace {

constexpr std::u16string_view kDriverKeyRoot = u"Software\\NORVA\\IKW3\\Driver\\";
constexpr std::size_t kMaxKeyPath = 260;
constexpr std::size_t kDriverChars = 260;
constexpr int kNotInitialized = -1;
constexpr int kLibraryException = -99;

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}

template <class F>
bool Bind(HMODULE module, F& slot, const char* name) {
    slot = reinterpret_cast<F>(GetProcAddress(module, name));
    return slot != nullptr;
}

} // namespace

AgentControl::AgentControl() {
    m_Lock.Initialize();
}

AgentControl::~AgentControl() {
    WaitForWorker();
    if (m_hControlDll != nullptr) {
        FreeLibrary(m_hControlDll);
    }
    m_Lock.Delete();
}

BOOL AgentControl::ReadControlDllPath(LPCWSTR driverName, LPCWSTR printerName, LPWSTR out, DWORD size) {
    CTraceLog trace(u"AgentControl::ReadControlDllPath");
    if (out == nullptr || size == 0) {
        return FALSE;
    }
    out[0] = 0;
    if (IsEmpty(driverName) || IsEmpty(printerName)) {
        return FALSE;
    }
    const std::u16string key = std::u16string(kDriverKeyRoot) + std::u16string(ikw::WideView(driverName));
    if (key.size() >= kMaxKeyPath) {
        trace.Print(u"driver key too long\n");
        return FALSE;
    }
    const CDatReader reader;
    const DWORD type = reader.GetPrivateRegDword(printerName, key.c_str(), u"SAgentType");
    if (type != 1) {
        trace.Print(u"SAgentType : %d\n", static_cast<int>(type));
        return FALSE;
    }
    const std::u16string path = reader.GetPrivateRegString(printerName, key.c_str(), u"SAgentControlDll");
    if (path.empty() || path.size() >= size) {
        trace.Print(u"SAgentControlDll : %s\n", path.c_str());
        return FALSE;
    }
    path.copy(out, path.size());
    out[path.size()] = 0;
    return TRUE;
}

HMODULE AgentControl::LoadControlDll(LPCWSTR path) {
    CTraceLog trace(u"AgentControl::LoadControlDll");
    HMODULE module = LoadLibraryW(path);
    if (module == nullptr) {
        trace.Print(u"LoadLibrary(%s) failed : %d\n", path, static_cast<int>(GetLastError()));
        return nullptr;
    }
    if (!Bind(module, m_pInstallSAgent, "InstallSAgent") || !Bind(module, m_pStartSAgent, "StartSAgent") ||
        !Bind(module, m_pCheckSAgent, "CheckSAgent") ||
        !Bind(module, m_pUninstallSAgent, "UninstallSAgent")) {
        trace.Print(u"an entry of %s is missing\n", path);
        FreeLibrary(module);
        m_pInstallSAgent = nullptr;
        m_pStartSAgent = nullptr;
        m_pCheckSAgent = nullptr;
        m_pUninstallSAgent = nullptr;
        return nullptr;
    }
    return module;
}

BOOL AgentControl::Initialize(LPCWSTR driverName, LPCWSTR printerName) {
    CTraceLog trace(u"AgentControl::Initialize");
    {
        // A worker may be reading the name in a library call.
        CCriticalSectionHold hold(m_Lock);
        m_szDriver[0] = 0;
        m_bInitialized = FALSE;
    }
    if (m_hControlDll == nullptr) {
        WCHAR path[MAX_PATH] = {};
        if (!ReadControlDllPath(driverName, printerName, path, MAX_PATH)) {
            return FALSE;
        }
        m_hControlDll = LoadControlDll(path);
        if (m_hControlDll == nullptr) {
            return FALSE;
        }
    }
    const std::size_t length = ikw::WideLength(driverName);
    if (length == 0 || length >= kDriverChars) {
        trace.Print(u"no usable driver name\n");
        return FALSE;
    }
    CCriticalSectionHold hold(m_Lock);
    std::u16string_view(driverName, length).copy(m_szDriver, length);
    m_szDriver[length] = 0;
    m_bInitialized = TRUE;
    return TRUE;
}

template <class Call>
int AgentControl::CallLibrary(const char16_t* entry, Call&& call) {
    if (!m_bInitialized) {
        return kNotInitialized;
    }
    CCriticalSectionHold hold(m_Lock);
    if (!m_bInitialized) {
        return kNotInitialized;
    }
    // A name the code page cannot hold is refused: a "?" in its place names another driver.
    const int needed = WideToAnsi(nullptr, m_szDriver, 0);
    std::vector<char> name(needed > 0 ? static_cast<std::size_t>(needed) : 1, '\0');
    if (needed <= 0 || WideToAnsi(name.data(), m_szDriver, needed) == 0) {
        CTraceLog trace;
        trace.Print(u"DriverName Convert Error : %d\n", static_cast<int>(GetLastError()));
        return kNotInitialized;
    }
    try {
        return call(name.data());
    } catch (...) {
        CTraceLog trace;
        trace.Print(u"Exception Error : %s\n", entry);
        return kLibraryException;
    }
}

int AgentControl::Install() {
    return CallLibrary(u"InstallSAgent", [&](const char* name) { return m_pInstallSAgent(name); });
}

int AgentControl::Start(int flag) {
    return CallLibrary(u"StartSAgent", [&](const char* name) { return m_pStartSAgent(name, flag); });
}

int AgentControl::Check(DWORD* state) {
    return CallLibrary(u"CheckSAgent", [&](const char* name) { return m_pCheckSAgent(name, state); });
}

int AgentControl::Uninstall() {
    return CallLibrary(u"UninstallSAgent", [&](const char* name) { return m_pUninstallSAgent(name); });
}

int AgentControl::DoOperation(int op, HWND notifyWnd, UINT notifyMsg) {
    CTraceLog trace(u"AgentControl::DoOperation");
    int result = 0;
    switch (op) {
    case AGENT_OP_INSTALL:
        Install();
        break;
    case AGENT_OP_INSTALL_START: {
        Install();
        DWORD state = 0;
        if (Check(&state) == 0 && state == 0) {
            result = Start(1);
        }
        break;
    }
    case AGENT_OP_UNINSTALL:
        result = Uninstall();
        break;
    default:
        break;
    }
    trace.Print(u"op %d : result %d\n", op, result);
    if (notifyWnd != nullptr && notifyMsg != 0) {
        PostMessageW(notifyWnd, notifyMsg, static_cast<WPARAM>(op), static_cast<LPARAM>(result));
    }
    return result;
}

void AgentControl::WaitForWorker() {
    if (m_hThread != nullptr) {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
}

int AgentControl::RunAsync(int op, HWND notifyWnd, UINT notifyMsg) {
    CTraceLog trace(u"AgentControl::RunAsync");
    if (!m_bInitialized) {
        return kNotInitialized;
    }
    if (notifyWnd == nullptr || notifyMsg == 0) {
        DoOperation(op, nullptr, 0);
        return 1;
    }
    WaitForWorker();
    m_nOp = op;
    m_hNotifyWnd = notifyWnd;
    m_uNotifyMsg = notifyMsg;
    m_hThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &AgentControl::AgentControlThreadProc, this, 0, nullptr));
    if (m_hThread == nullptr) {
        trace.Print(u"_beginthreadex failed\n");
        return kNotInitialized;
    }
    return 0;
}

unsigned __stdcall AgentControl::AgentControlThreadProc(void* self) {
    auto* control = static_cast<AgentControl*>(self);
    control->DoOperation(control->m_nOp, control->m_hNotifyWnd, control->m_uNotifyMsg);
    _endthreadex(0);
    return 0;
}
