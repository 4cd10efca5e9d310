// The driver's print-server agent control library: bound once per object from the driver key
// values "SAgentType" (must be 1) and "SAgentControlDll", it installs, starts, checks or
// uninstalls the agent, on the caller's thread or on one worker thread that reports back with a
// posted message. The four library calls are serialised, so the worker and the owner never call
// into the library at the same time; only a worker the owner has left to finish on its own
// (DetachWorker) is no longer one of them.
#pragma once

#include <atomic>
#include <memory>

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
    // Waits for a running worker without a time limit (unless it was left to finish on its own),
    // then frees the library once no worker uses it.
    virtual ~AgentControl();
    AgentControl(const AgentControl&) = delete;
    AgentControl& operator=(const AgentControl&) = delete;

    // Loads the library on the first success and keeps it; every call stores the driver name
    // (at most 259 characters) again. FALSE when the library is not declared, does not load or
    // lacks an entry, or the name is empty or too long.
    BOOL Initialize(LPCWSTR driverName, LPCWSTR printerName);
    BOOL IsInitialized() const { return m_pLibrary->initialized.load(); }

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
    // Leaves a running worker to finish on its own: it reports to no window, keeps the library
    // loaded until it returns, and neither the next RunAsync nor the destructor waits for it.
    // For an owner that gave up waiting, which must not hang on a library that never answers:
    // the worker keeps its lock and driver name to itself, and this object's later calls (and
    // workers) go on under a lock of their own. FALSE when there was no worker.
    BOOL DetachWorker();

    // The control library's path from the driver key values of the printer, into `out` of
    // `size` characters (cleared first). FALSE without a printer name, unless "SAgentType" is
    // 1 and "SAgentControlDll" names a library that fits.
    static BOOL ReadControlDllPath(LPCWSTR driverName, LPCWSTR printerName, LPWSTR out, DWORD size);

private:
    // The loaded library and its four entries; freed when the last record below that binds it
    // goes.
    struct Entries {
        Entries() = default;
        ~Entries();
        Entries(const Entries&) = delete;
        Entries& operator=(const Entries&) = delete;

        HMODULE module{nullptr};
        PFN_InstallSAgent install{nullptr};
        PFN_StartSAgent start{nullptr};
        PFN_CheckSAgent check{nullptr};
        PFN_UninstallSAgent uninstall{nullptr};
    };
    // The bound library with the driver name and the lock of its calls, shared with the workers,
    // so that a worker left to finish on its own outlives the object that started it. A detached
    // worker keeps its record; the object goes on with a new one bound to the same entries.
    struct Library {
        Library();
        ~Library();
        Library(const Library&) = delete;
        Library& operator=(const Library&) = delete;
        // Runs one library call under the lock with the narrowed driver name.
        template <class Call>
        int CallLibrary(const char16_t* entry, Call&& call);
        int DoOperation(int op, HWND notifyWnd, UINT notifyMsg, const std::atomic<bool>* detached);

        std::shared_ptr<const Entries> entries;
        WCHAR driver[260]{};
        std::atomic<BOOL> initialized{FALSE};
        CCriticalSectionLock lock;
    };
    // One worker's operation and where it reports.
    struct Job {
        std::shared_ptr<Library> library;
        int op{0};
        HWND notifyWnd{nullptr};
        UINT notifyMsg{0};
        std::atomic<bool> detached{false};
    };

    static unsigned __stdcall AgentControlThreadProc(void* job);
    // Loads the library and binds all four entries; nullptr (the module freed) when one is
    // missing.
    static std::shared_ptr<const Entries> LoadControlDll(LPCWSTR path);
    void WaitForWorker();

    std::shared_ptr<Library> m_pLibrary;
    HANDLE m_hThread{nullptr};
    std::shared_ptr<Job> m_pJob;
};
