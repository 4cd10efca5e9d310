/*
 * Runs Windows threads, critical sections and interlocked operations on POSIX threads, standard
 * mutexes and atomic builtins. CreateThread and _beginthreadex both go through Start, which
 * launches a detached pthread in Trampoline and returns a handle to a shared ThreadObject. Waits,
 * exit codes and resuming all work on that object, under its lock, and its end is recorded by a
 * destructor in Trampoline. A critical section holds a pointer to a heap mutex, which must be
 * created by an init call before entering can lock anything.
 */
#include "win/thread.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include "ikw/clock.h"
#include "ikw/handles.h"
#include "ikw/threads.h"
#include "win/error.h"
#include "win/handle.h"

namespace ikw {
namespace {

// The state of one thread, guarded by m_lock. One condition variable serves both those waiting for
// the end and the thread waiting to be resumed, hence notify_all: waking a single waiter could
// pick the wrong kind. m_done is not reset, so a wait after the end succeeds at once and any
// number of waiters are released.
class ThreadObject final : public KernelObject {
public:
    bool IsWaitable() const override { return true; }
    DWORD TryWait() override {
        std::lock_guard guard(m_lock);
        return m_done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    DWORD Wait(DWORD ms) override {
        std::unique_lock guard(m_lock);
        const auto done = [this] { return m_done; };
        if (ms == INFINITE) {
            m_changed.wait(guard, done);
            return WAIT_OBJECT_0;
        }
        // The deadline is computed once, so spurious wakeups or those from Resume do not extend
        // the timeout.
        return m_changed.wait_until(guard, DeadlineAfter(ms), done) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

    void Finish(DWORD code) {
        // Code and flag change under one lock, so whoever sees m_done also sees the final exit
        // code.
        std::lock_guard guard(m_lock);
        m_exitCode = code;
        m_done = true;
        m_changed.notify_all();
    }
    DWORD ExitCode() {
        std::lock_guard guard(m_lock);
        // A thread that ends with the value STILL_ACTIVE looks the same as a running one.
        return m_done ? m_exitCode : static_cast<DWORD>(STILL_ACTIVE);
    }
    void Suspend() {
        std::lock_guard guard(m_lock);
        m_suspended = 1;
    }
    // The previous suspend count, as ResumeThread answers.
    DWORD Resume() {
        // The count is only 0 or 1 here, so one call releases the thread whatever came before. It
        // returns 1 for a thread still held and 0 otherwise.
        std::lock_guard guard(m_lock);
        const DWORD previous = m_suspended;
        m_suspended = 0;
        m_changed.notify_all();
        return previous;
    }
    void WaitUntilResumed() {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [this] { return m_suspended == 0; });
    }

    // Set by Start before the thread exists and not changed afterwards, so it is read without the
    // lock.
    DWORD id = 0;
    DWORD pendingExit = 0; // written by the thread itself only

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;
    DWORD m_exitCode = 0;
    DWORD m_suspended = 0;
};

// Null on threads that Start did not create. It does not own the object; the reference held in
// Trampoline keeps it alive.
thread_local ThreadObject* t_current = nullptr;

// Carries the start data to the new thread, which takes ownership once pthread_create succeeds.
// Only one of the two start routines is set.
struct StartArgs {
    std::shared_ptr<ThreadObject> self;
    unsigned (*crtStart)(void*) = nullptr;
    LPTHREAD_START_ROUTINE winStart = nullptr;
    void* arg = nullptr;
};

// Marks the thread ended however it leaves: by returning or through _endthreadex/ExitThread
// (pthread_exit unwinds the stack and runs this destructor).
struct Finisher {
    // Not an owner. Trampoline declares its shared reference before the Finisher, so the object is
    // released only after Finish has run.
    ThreadObject* thread;
    ~Finisher() { thread->Finish(thread->pendingExit); }
};

void* Trampoline(void* p) {
    std::unique_ptr<StartArgs> args(static_cast<StartArgs*>(p));
    // The thread's own reference keeps the object alive even if each handle to it is closed while
    // it runs.
    const std::shared_ptr<ThreadObject> self = args->self;
    // Bound before the start routine runs, so the thread sees the same id that its creator
    // receives.
    BindCurrentThreadId(self->id);
    t_current = self.get();
    Finisher finisher{self.get()};
    self->WaitUntilResumed();
    // After ExitThread or _endthreadex the unwinding skips this assignment, and the code stored by
    // EndCurrentThread stands.
    self->pendingExit = args->crtStart != nullptr ? args->crtStart(args->arg) : args->winStart(args->arg);
    return nullptr;
}

HANDLE Start(SIZE_T stackSize, unsigned (*crtStart)(void*), LPTHREAD_START_ROUTINE winStart, void* arg,
             DWORD flags, DWORD* id) {
    auto thread = std::make_shared<ThreadObject>();
    thread->id = NewThreadId();
    // This must precede pthread_create, or the thread could pass WaitUntilResumed before it is
    // marked.
    if ((flags & CREATE_SUSPENDED) != 0) {
        thread->Suspend();
    }
    auto* args = new (std::nothrow) StartArgs{thread, crtStart, winStart, arg};
    if (args == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Created detached because nobody joins the pthread; waiting goes through the ThreadObject.
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Small requests are raised to 256 KiB, so 64 KiB becomes 256 KiB. Zero keeps the platform's
    // default size.
    if (stackSize > 0) {
        ::pthread_attr_setstacksize(&attr, std::max<SIZE_T>(stackSize, 256 * 1024));
    }
    pthread_t host{};
    const int rc = ::pthread_create(&host, &attr, Trampoline, args);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread was started to take over the arguments, so they are freed here.
        delete args;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The new thread may already have finished; the local reference keeps the object valid.
    if (id != nullptr) {
        *id = thread->id;
    }
    return InsertHandle(thread);
}

[[noreturn]] void EndCurrentThread(DWORD code) {
    // The code must be stored before pthread_exit, because the unwinding runs the Finisher that
    // publishes it.
    if (t_current != nullptr) {
        t_current->pendingExit = code;
    }
    ::pthread_exit(nullptr);
}

std::shared_ptr<ThreadObject> ThreadOf(HANDLE handle) {
    auto thread = LookupHandleAs<ThreadObject>(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return thread;
}

std::atomic<int> g_failingInits{0};

// Uses up one requested failure. A failed exchange reloads n, so each failure goes to exactly one
// caller and the count does not drop below zero.
bool TakeInjectedFailure() {
    int n = g_failingInits.load();
    while (n > 0) {
        if (g_failingInits.compare_exchange_weak(n, n - 1)) {
            return true;
        }
    }
    return false;
}

bool InitSection(LPCRITICAL_SECTION section, DWORD spin) {
    if (section == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Cleared first, so that after a failed init the section holds a null lock, which LockOf
    // passes on and the other calls test for.
    section->IkwLock = nullptr;
    section->SpinCount = spin;
    if (TakeInjectedFailure()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // Recursive, because the owning thread may enter a critical section again; each enter then
    // needs its own leave.
    section->IkwLock = new (std::nothrow) std::recursive_mutex;
    if (section->IkwLock == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

std::recursive_mutex* LockOf(LPCRITICAL_SECTION section) {
    return section != nullptr ? static_cast<std::recursive_mutex*>(section->IkwLock) : nullptr;
}

} // namespace

void FailNextCriticalSectionInits(int count) {
    // Replaces any remaining count instead of adding to it, and zero or less switches the failures
    // off.
    g_failingInits.store(count > 0 ? count : 0);
}

} // namespace ikw

std::uintptr_t _beginthreadex(void* /*security*/, unsigned stack_size, unsigned (*start_address)(void*),
                              void* arglist, unsigned initflag, unsigned* thrdaddr) {
    if (start_address == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD id = 0;
    const HANDLE h = ikw::Start(stack_size, start_address, nullptr, arglist, initflag, &id);
    if (h != nullptr && thrdaddr != nullptr) {
        *thrdaddr = id;
    }
    return reinterpret_cast<std::uintptr_t>(h);
}

void _endthreadex(unsigned retval) {
    ikw::EndCurrentThread(retval);
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES /*lpThreadAttributes*/, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    LPDWORD lpThreadId) {
    if (lpStartAddress == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return ikw::Start(dwStackSize, nullptr, lpStartAddress, lpParameter, dwCreationFlags, lpThreadId);
}

void ExitThread(DWORD dwExitCode) {
    ikw::EndCurrentThread(dwExitCode);
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    const auto thread = ikw::ThreadOf(hThread);
    if (!thread || lpExitCode == nullptr) {
        // For a bad handle ThreadOf has already set the error, so only the null output needs one
        // here.
        if (thread) {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return FALSE;
    }
    *lpExitCode = thread->ExitCode();
    return TRUE;
}

DWORD ResumeThread(HANDLE hThread) {
    const auto thread = ikw::ThreadOf(hThread);
    return thread ? thread->Resume() : 0xFFFFFFFFu;
}

DWORD GetThreadId(HANDLE Thread) {
    // The current-thread pseudo-handle is answered before the table lookup. WinThreadId also
    // covers threads that Start did not create, numbering them on first use.
    if (Thread == GetCurrentThread()) {
        return ikw::WinThreadId();
    }
    const auto thread = ikw::ThreadOf(Thread);
    return thread ? thread->id : 0;
}

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    ikw::InitSection(lpCriticalSection, 0);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount) {
    return ikw::InitSection(lpCriticalSection, dwSpinCount) ? TRUE : FALSE;
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    if (auto* lock = ikw::LockOf(lpCriticalSection)) {
        lock->lock();
    }
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    if (auto* lock = ikw::LockOf(lpCriticalSection)) {
        lock->unlock();
    }
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    auto* lock = ikw::LockOf(lpCriticalSection);
    return lock != nullptr && lock->try_lock() ? TRUE : FALSE;
}

// The section must not be held by any thread. Clearing the pointer makes a second delete do
// nothing.
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    if (auto* lock = ikw::LockOf(lpCriticalSection)) {
        delete lock;
        lpCriticalSection->IkwLock = nullptr;
    }
}

LONG InterlockedIncrement(LONG volatile* Addend) {
    // Returns the new value, whereas InterlockedExchangeAdd returns the old one: adding 3 to 5
    // there returns 5 and leaves 8.
    return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* Addend) {
    return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(LONG volatile* Target, LONG Value) {
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand) {
    // On a mismatch the builtin writes the found value into the local Comparand; on a match it
    // already equals it. The `false` asks for the strong form, which does not fail spuriously.
    __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return Comparand; // the value found, whether or not it was exchanged
}

LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value) {
    return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}

PVOID InterlockedExchangePointer(PVOID volatile* Target, PVOID Value) {
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

PVOID InterlockedCompareExchangePointer(PVOID volatile* Destination, PVOID Exchange, PVOID Comparand) {
    // With a null Comparand this installs a pointer once: the first caller gets null back, later
    // ones get the installed pointer.
    __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return Comparand;
}
