// The processes the caller starts, directly (the status window's process of --view) or through
// the libraries it calls (the launcher that the window's first use starts, and what those start
// in turn): each of them ends when the caller ends, at the end of its run or by SIGTERM, SIGINT
// or SIGHUP. The caller is the reaper of its orphaned descendants, so a process whose parent
// ended first is still its own to end.
#pragma once

#include <sys/types.h>

#include <vector>

class CStartedProcesses {
public:
    // Made once, first thing in main, before any other thread starts: the caller takes its
    // orphaned descendants, and one thread of its own takes the three signals and ends them all
    // before the signal ends the caller (a signal that was ignored when the caller started stays
    // ignored). The signals are blocked in every other thread of the caller.
    CStartedProcesses();
    // Ends every process left.
    ~CStartedProcesses();
    CStartedProcesses(const CStartedProcesses&) = delete;
    CStartedProcesses& operator=(const CStartedProcesses&) = delete;

    // Ends every descendant still there (SIGTERM, and SIGKILL for one that outlasts a long grace)
    // and collects it, until none is left.
    static void EndAll();

private:
    static std::vector<pid_t> Children();
    static void EndOnSignal();
};
