/*
 * Hands out thread ids by counting up from the IKW_THREAD_ID setting or, without it, the process
 * id, and remembers each thread's id in thread-local storage.
 */
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "ikw/machine.h"
#include "ikw/threads.h"

namespace ikw {
namespace {

std::atomic<DWORD> g_nextId{0};
std::atomic<bool> g_idsStarted{false};
std::mutex g_startLock;
thread_local DWORD t_id = 0;

DWORD FirstId() {
    const std::string fixed = Setting("IKW_THREAD_ID");
    if (!fixed.empty()) {
        return static_cast<DWORD>(std::strtoul(fixed.c_str(), nullptr, 0));
    }
    return static_cast<DWORD>(::getpid());
}

// A fresh machine numbers its threads anew from its setting, the calling thread first.
void RestartThreadIds() {
    std::lock_guard guard(g_startLock);
    g_idsStarted = false;
    t_id = 0;
}

[[maybe_unused]] const bool g_resetIds = (AddMachineReset(&RestartThreadIds), true);

} // namespace

DWORD NewThreadId() {
    if (!g_idsStarted) {
        std::lock_guard guard(g_startLock);
        // Checked again under the lock, so only one thread seeds the counter.
        if (!g_idsStarted) {
            // Stored before the flag is raised, so a thread that skips the lock finds the counter
            // seeded.
            g_nextId.store(FirstId());
            g_idsStarted = true;
        }
    }
    return g_nextId.fetch_add(1);
}

void BindCurrentThreadId(DWORD id) {
    t_id = id;
}

DWORD WinThreadId() {
    if (t_id == 0) {
        t_id = NewThreadId();
    }
    return t_id;
}

} // namespace ikw
