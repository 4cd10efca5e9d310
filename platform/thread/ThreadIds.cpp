#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "ikw/machine.h"
#include "ikw/threads.h"

namespace ikw {
namespace {

std::atomic<DWORD> g_nextId{0};
thread_local DWORD t_id = 0;

DWORD FirstId() {
    const std::string fixed = Setting("IKW_THREAD_ID");
    if (!fixed.empty()) {
        return static_cast<DWORD>(std::strtoul(fixed.c_str(), nullptr, 0));
    }
    return static_cast<DWORD>(::getpid());
}

} // namespace

DWORD NewThreadId() {
    static std::once_flag once;
    std::call_once(once, [] { g_nextId.store(FirstId()); });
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
