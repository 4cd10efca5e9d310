// How often a thread of this process has slept and woken: the context switches the system
// counts for it. A thread that waits for its work adds none while none comes; one that sleeps
// in a loop adds one each time round.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace twtest {

// The calling thread's id as the system knows it.
inline long SystemThreadId() {
    return static_cast<long>(::syscall(SYS_gettid));
}

// Voluntary and involuntary switches of a thread of this process; -1 when it is gone.
inline long ThreadSwitches(long tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    if (!status) {
        return -1;
    }
    long total = 0;
    std::string field;
    while (status >> field) {
        if (field == "voluntary_ctxt_switches:" || field == "nonvoluntary_ctxt_switches:") {
            long n = 0;
            status >> n;
            total += n;
        }
    }
    return total;
}

} // namespace twtest
