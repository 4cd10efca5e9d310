#include "CStartedProcesses.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
// How long a process asked to end may take before it is killed: long enough for a caller's own
// process (the status window's) to end what it started first.
constexpr auto kGrace = std::chrono::seconds(20);
// Rounds of ending: each takes the processes that the last one's left behind.
constexpr int kMaxRounds = 64;

// The ending signals this program takes: those not ignored when it started.
sigset_t g_ending;

std::mutex& EndLock() {
    static auto* lock = new std::mutex; // taken by the signal's thread while the program ends
    return *lock;
}

} // namespace

CStartedProcesses::CStartedProcesses() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    sigemptyset(&g_ending);
    for (const int signal : kEndingSignals) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            sigaddset(&g_ending, signal);
        }
    }
    // One thread takes them, as they come: blocked here, before any other thread starts, they are
    // blocked in every thread started later too (the processes started get a mask of their own).
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &g_ending, &before);
    try {
        std::thread(EndOnSignal).detach();
    } catch (const std::system_error&) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
}

CStartedProcesses::~CStartedProcesses() {
    EndAll();
}

void CStartedProcesses::EndOnSignal() {
    int which = 0;
    if (sigisemptyset(&g_ending) != 0 || ::sigwait(&g_ending, &which) != 0) {
        return;
    }
    EndAll();
    // The caller then ends as the signal ends a program.
    ::signal(which, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, which);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(which);
}

std::vector<pid_t> CStartedProcesses::Children() {
    // Every process whose parent this is, ended ones not yet collected too.
    std::vector<pid_t> children;
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || close + 4 > line.size()) {
            continue;
        }
        const std::size_t ppid = close + 4;
        const std::size_t end = line.find(' ', ppid);
        if (line.compare(ppid, end == std::string::npos ? std::string::npos : end - ppid, self) == 0) {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

void CStartedProcesses::EndAll() {
    std::lock_guard guard(EndLock());
    for (int round = 0; round < kMaxRounds; ++round) {
        const std::vector<pid_t> children = Children();
        if (children.empty()) {
            return;
        }
        for (const pid_t child : children) {
            ::kill(child, SIGTERM);
            ::kill(child, SIGCONT); // a stopped process takes the SIGTERM once it runs again
        }
        const auto grace = std::chrono::steady_clock::now() + kGrace;
        for (const pid_t child : children) {
            for (;;) {
                const pid_t collected = ::waitpid(child, nullptr, WNOHANG);
                if (collected == child || (collected < 0 && errno != EINTR)) {
                    break;
                }
                if (std::chrono::steady_clock::now() >= grace) {
                    ::kill(child, SIGKILL);
                    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
                    }
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
}
