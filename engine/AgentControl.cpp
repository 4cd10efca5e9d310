/*
 * Finds the agent control library through the printer's driver key, binds its four entries and
 * runs operations on it, either on the calling thread or on a worker. Initialize must succeed
 * first, because it stores the driver name that each library call receives. Calls go through
 * CallLibrary, which takes the record's lock, narrows the name and turns exceptions into a result
 * code. The record is held by shared pointer in both the owner and the worker's job, so a detached
 * worker can keep using its own while the owner moves to a fresh one.
 */
#include "engine/AgentControl.h"

#include <algorithm>
#include <iterator>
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
    // The cast takes its type from the slot, so each entry gets the signature declared for its
    // member.
    slot = reinterpret_cast<F>(GetProcAddress(module, name));
    return slot != nullptr;
}

} // namespace

AgentControl::Library::Library() {
    lock.Initialize();
}

AgentControl::Library::~Library() {
    lock.Delete();
}

AgentControl::Entries::~Entries() {
    if (module != nullptr) {
        FreeLibrary(module);
    }
}

AgentControl::AgentControl() : m_pLibrary(std::make_shared<Library>()) {}

AgentControl::~AgentControl() {
    WaitForWorker();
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
    // The root is 27 characters long, so a driver name of 232 gives 259 and passes, while one of
    // 233 gives 260 and is refused.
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
    // Equality is refused as well, because the terminator needs a place: a buffer of 260 takes a
    // path of at most 259 characters.
    if (path.empty() || path.size() >= size) {
        trace.Print(u"SAgentControlDll : %s\n", path.c_str());
        return FALSE;
    }
    path.copy(out, path.size());
    out[path.size()] = 0;
    return TRUE;
}

std::shared_ptr<const AgentControl::Entries> AgentControl::LoadControlDll(LPCWSTR path) {
    CTraceLog trace(u"AgentControl::LoadControlDll");
    auto entries = std::make_shared<Entries>();
    entries->module = LoadLibraryW(path);
    if (entries->module == nullptr) {
        trace.Print(u"LoadLibrary(%s) failed : %d\n", path, static_cast<int>(GetLastError()));
        return nullptr;
    }
    const HMODULE module = entries->module;
    // Evaluation stops at the first entry that is missing, and a partly bound set is never handed
    // out.
    if (!Bind(module, entries->install, "InstallSAgent") || !Bind(module, entries->start, "StartSAgent") ||
        !Bind(module, entries->check, "CheckSAgent") ||
        !Bind(module, entries->uninstall, "UninstallSAgent")) {
        trace.Print(u"an entry of %s is missing\n", path);
        return nullptr; // the entries go, and the module with them
    }
    return entries;
}

BOOL AgentControl::Initialize(LPCWSTR driverName, LPCWSTR printerName) {
    CTraceLog trace(u"AgentControl::Initialize");
    Library& library = *m_pLibrary;
    {
        // A worker may be reading the name in a library call.
        CCriticalSectionHold hold(library.lock);
        // From here until the new name is stored, calls return -1. A worker between two steps sees
        // this too: if its install has just ended, its check fails and the start is skipped.
        library.driver[0] = 0;
        library.initialized = FALSE;
    }
    // A library that is already bound stays, even if this call names another driver; only the
    // stored name changes. The driver key is then not read again.
    if (library.entries == nullptr) {
        WCHAR path[MAX_PATH] = {};
        if (!ReadControlDllPath(driverName, printerName, path, MAX_PATH)) {
            return FALSE;
        }
        library.entries = LoadControlDll(path);
        if (library.entries == nullptr) {
            return FALSE;
        }
    }
    const std::size_t length = ikw::WideLength(driverName);
    if (length == 0 || length >= kDriverChars) {
        trace.Print(u"no usable driver name\n");
        return FALSE;
    }
    // Name and flag change under one hold of the lock, so a library call never narrows a
    // half-written name.
    CCriticalSectionHold hold(library.lock);
    std::u16string_view(driverName, length).copy(library.driver, length);
    library.driver[length] = 0;
    library.initialized = TRUE;
    return TRUE;
}

template <class Call>
int AgentControl::Library::CallLibrary(const char16_t* entry, Call&& call) {
    // This first look takes no lock, so a caller without a name returns at once instead of
    // queueing behind a long library call.
    if (!initialized) {
        return kNotInitialized;
    }
    CCriticalSectionHold hold(lock);
    // Initialize may have cleared the flag while this thread waited for the lock, so it is read
    // again before the name is used.
    if (!initialized) {
        return kNotInitialized;
    }
    // A name the code page cannot hold is refused: a "?" in its place names another driver.
    const int needed = WideToAnsi(nullptr, driver, 0);
    std::vector<char> name(needed > 0 ? static_cast<std::size_t>(needed) : 1, '\0');
    if (needed <= 0 || WideToAnsi(name.data(), driver, needed) == 0) {
        CTraceLog trace;
        trace.Print(u"DriverName Convert Error : %d\n", static_cast<int>(GetLastError()));
        return kNotInitialized;
    }
    // The library runs foreign code, and an exception leaving a worker's thread procedure would
    // end the process. It becomes -99 here, and the hold releases the lock on the way out.
    try {
        return call(name.data());
    } catch (...) {
        CTraceLog trace;
        trace.Print(u"Exception Error : %s\n", entry);
        return kLibraryException;
    }
}

int AgentControl::Install() {
    Library& l = *m_pLibrary;
    return l.CallLibrary(u"InstallSAgent", [&](const char* name) { return l.entries->install(name); });
}

int AgentControl::Start(int flag) {
    Library& l = *m_pLibrary;
    return l.CallLibrary(u"StartSAgent", [&](const char* name) { return l.entries->start(name, flag); });
}

int AgentControl::Check(DWORD* state) {
    Library& l = *m_pLibrary;
    return l.CallLibrary(u"CheckSAgent", [&](const char* name) { return l.entries->check(name, state); });
}

int AgentControl::Uninstall() {
    Library& l = *m_pLibrary;
    return l.CallLibrary(u"UninstallSAgent", [&](const char* name) { return l.entries->uninstall(name); });
}

int AgentControl::DoOperation(int op, HWND notifyWnd, UINT notifyMsg) {
    return m_pLibrary->DoOperation(op, notifyWnd, notifyMsg, nullptr);
}

int AgentControl::Library::DoOperation(int op, HWND notifyWnd, UINT notifyMsg,
                                       const std::atomic<bool>* detached) {
    CTraceLog trace(u"AgentControl::DoOperation");
    auto installAgent = [&] {
        return CallLibrary(u"InstallSAgent", [&](const char* name) { return entries->install(name); });
    };
    int result = 0;
    switch (op) {
    case AGENT_OP_INSTALL:
        // The install result is dropped on purpose of the contract: the operation still reports 0
        // if this returned -1 or -99.
        installAgent();
        break;
    case AGENT_OP_INSTALL_START: {
        installAgent();
        DWORD state = 0;
        const int checked =
            CallLibrary(u"CheckSAgent", [&](const char* name) { return entries->check(name, &state); });
        // Both values matter: state also stays 0 when the check never ran, and only the return
        // value tells that apart from a real reading of 0.
        if (checked == 0 && state == 0) {
            result = CallLibrary(u"StartSAgent", [&](const char* name) { return entries->start(name, 1); });
        }
        break;
    }
    case AGENT_OP_UNINSTALL:
        result = CallLibrary(u"UninstallSAgent", [&](const char* name) { return entries->uninstall(name); });
        break;
    default:
        break;
    }
    trace.Print(u"op %d : result %d\n", op, result);
    // An owner that gave up waiting has no window left to tell.
    if (notifyWnd != nullptr && notifyMsg != 0 && (detached == nullptr || !detached->load())) {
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
    // The job goes only after the thread has ended. On a worker that never returns, this function
    // does not return either; DetachWorker is the way around it.
    m_pJob.reset();
}

BOOL AgentControl::DetachWorker() {
    if (m_hThread == nullptr) {
        return FALSE;
    }
    CTraceLog trace(u"AgentControl::DetachWorker");
    // Set before the job is released below, since m_pJob is this object's only way to reach the
    // flag the worker reads before posting.
    m_pJob->detached = true;
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    // Closing the handle does not stop the thread, which still holds its own reference to the job
    // and, through it, to the library record.
    m_pJob.reset();
    // The worker may be stuck in the library holding its record's lock: this object goes on with
    // a record of its own, bound to the same entries and name, so that neither its later calls
    // nor a new worker (which the destructor waits for) wait on that lock. Only this thread
    // writes the name, so it is read here without the lock.
    const Library& left = *m_pLibrary;
    auto fresh = std::make_shared<Library>();
    fresh->entries = left.entries;
    std::copy(std::begin(left.driver), std::end(left.driver), fresh->driver);
    fresh->initialized = left.initialized.load();
    m_pLibrary = std::move(fresh);
    return TRUE;
}

int AgentControl::RunAsync(int op, HWND notifyWnd, UINT notifyMsg) {
    CTraceLog trace(u"AgentControl::RunAsync");
    if (!IsInitialized()) {
        return kNotInitialized;
    }
    if (notifyWnd == nullptr || notifyMsg == 0) {
        // The operation's own result is discarded, so the returned 1 says that it ran here, not
        // that it succeeded.
        DoOperation(op, nullptr, 0);
        return 1;
    }
    // One worker at a time: without this wait, the handle and job of the previous one would be
    // overwritten below.
    WaitForWorker();
    auto job = std::make_shared<Job>();
    job->library = m_pLibrary;
    job->op = op;
    job->notifyWnd = notifyWnd;
    job->notifyMsg = notifyMsg;
    // The worker owns a reference of its own, so that the job outlives a detached owner.
    auto* handed = new std::shared_ptr<Job>(job);
    m_hThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &AgentControl::AgentControlThreadProc, handed, 0, nullptr));
    if (m_hThread == nullptr) {
        trace.Print(u"_beginthreadex failed\n");
        // No thread exists to take over the heap-allocated reference, so it is released here.
        delete handed;
        return kNotInitialized;
    }
    m_pJob = std::move(job);
    return 0;
}

unsigned __stdcall AgentControl::AgentControlThreadProc(void* handed) {
    {
        // Takes over the reference and frees its heap holder at once, so nothing is left to
        // release but the local.
        const std::shared_ptr<Job> job = std::move(*static_cast<std::shared_ptr<Job>*>(handed));
        delete static_cast<std::shared_ptr<Job>*>(handed);
        job->library->DoOperation(job->op, job->notifyWnd, job->notifyMsg, &job->detached);
    }
    // This call does not return and unwinds nothing, so the inner block above must already have
    // dropped the job; otherwise its library record would never be released.
    _endthreadex(0);
    return 0;
}
