// The driver's print-server agent control library: bound once per object from the driver key
// values "SAgentType" (must be 1) and "SAgentControlDll", it installs, starts, checks or
// uninstalls the agent, on the caller's thread or on one worker thread that reports back with a
// posted message. The four library calls are serialised, so the worker and the owner never call
// into the library at the same time.
#pragma once

#include <atomic>

#include "foundation/CCriticalSectionLock.h"
#include "win/types.h"
#include "win/window.h"

// Posted by the worker to its notify window: wParam the operation, lParam its result.
inline constexpr UINT WM_AGENTCONTROL_DONE = WM_USER + 11;

// The operations of DoOperation and RunAsync.
inline constexpr int AGENT_OP_INSTALL = 1;
inline constexpr int AGENT_OP_INSTALL_START = 2;
inline constexpr int AGENT_OP_UNINSTALL = 3;

// The library's entry points; the driver name comes in the ANSI code page.
using PFN_InstallSAgent = int (*)(const char* driverName);
using PFN_StartSAgent = int (*)(const char* driverName, int flag);
using PFN_CheckSAgent = int (*)(const char* driverName, DWORD* state);
using PFN_UninstallSAgent = int (*)(const char* driverName);

class AgentControl {
public:
    AgentControl();
    // Waits for a running worker without a time limit, then frees the library.
    virtual ~AgentControl();
    AgentControl(const AgentControl&) = delete;
    AgentControl& operator=(const AgentControl&) = delete;

    // Loads the library on the first success and keeps it; every call stores the driver name
    // (at most 259 characters) again. FALSE when the library is not declared, does not load or
    // lacks an entry, or the name is empty or too long.
    BOOL Initialize(LPCWSTR driverName, LPCWSTR printerName);
    BOOL IsInitialized() const { return m_bInitialized.load(); }

    // The library's result; -1 while not initialised or when the driver name has no ANSI form,
    // -99 when the library raised an exception.
    int Install();
    int Start(int flag);
    int Check(DWORD* state);
    int Uninstall();

    // 1: install, result 0 whatever the library said. 2: install, then start when the check
    // reads state 0 (the start's result), else 0. 3: uninstall's result. Others: 0. With both a
    // window and a message, posts (message, op, result) to the window. Returns the result.
    int DoOperation(int op, HWND notifyWnd, UINT notifyMsg);
    // -1 while not initialised. With a window and a message: waits for the previous worker,
    // starts a new one for the operation and returns 0 (-1 when no thread could be started).
    // Without: runs the operation on this thread, posts nothing and returns 1.
    int RunAsync(int op, HWND notifyWnd, UINT notifyMsg);

    // The control library's path from the driver key values of the printer, into `out` of
    // `size` characters (cleared first). FALSE without a printer name, unless "SAgentType" is
    // 1 and "SAgentControlDll" names a library that fits.
    static BOOL ReadControlDllPath(LPCWSTR driverName, LPCWSTR printerName, LPWSTR out, DWORD size);

private:
    static unsigned __stdcall AgentControlThreadProc(void* self);
    // The library with all four entries bound, or NULL (and none bound).
    HMODULE LoadControlDll(LPCWSTR path);
    void WaitForWorker();
    // Runs one library call under the lock with the narrowed driver name.
    template <class Call>
    int CallLibrary(const char16_t* entry, Call&& call);

    WCHAR m_szDriver[260]{};
    std::atomic<BOOL> m_bInitialized{FALSE};
    CCriticalSectionLock m_Lock;
    HANDLE m_hThread{nullptr};
    std::atomic<int> m_nOp{0};
    std::atomic<HWND> m_hNotifyWnd{nullptr};
    std::atomic<UINT> m_uNotifyMsg{0};
    HMODULE m_hControlDll{nullptr};
    PFN_InstallSAgent m_pInstallSAgent{nullptr};
    PFN_StartSAgent m_pStartSAgent{nullptr};
    PFN_CheckSAgent m_pCheckSAgent{nullptr};
    PFN_UninstallSAgent m_pUninstallSAgent{nullptr};
};
