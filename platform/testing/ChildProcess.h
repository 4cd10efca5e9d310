// A program of a cross-process test in a process of its own, started with posix_spawn and talked
// to over pipes: its standard input, and its standard output (with its errors when asked) read line
// by line.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace ikw::testing {

class ChildProcess {
public:
    // A program name without a '/' is the one beside the test executable; a path is taken as it
    // stands. A sanitizer build can fail to start a program for a moment for want of memory: that
    // is the test machine, so the start is tried again for a while.
    ChildProcess(const std::string& program, const std::vector<std::string>& args, bool withErrors = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // The child's process id (-1 once it was reaped or when it did not start).
    pid_t Pid() const { return m_pid; }
    // The next line the child writes ("" at its end of output).
    std::string ReadLine();
    // The next line within the time given; "" at the end of output or the deadline, and `ended`
    // tells which (true at the end of output).
    std::string ReadLine(std::chrono::milliseconds within, bool* ended = nullptr);
    void WriteLine(const std::string& line);
    // Sends the signal and reaps the child; its handles are then those of a dead process. The
    // exit code when it had ended by itself before, -1 otherwise.
    int Kill(int signal = SIGKILL);
    // Waits for the end; the exit code (-1 when killed by a signal or not running).
    int Wait();

private:
    pid_t m_pid{-1};
    int m_in{-1};
    int m_out{-1};
    std::string m_buffer;
};

} // namespace ikw::testing
