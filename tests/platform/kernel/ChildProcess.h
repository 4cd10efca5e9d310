// A child program of a cross-process test, started with posix_spawn, talked to over pipes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ikw::testing {

class ChildProcess {
public:
    // Starts the program next to the test executable with these arguments.
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // The next line the child writes ("" at its end of output).
    std::string ReadLine();
    void WriteLine(const std::string& line);
    // SIGKILL and reap; the child's handles are then those of a dead process.
    void Kill();
    // Waits for the end; the exit code (-1 when killed by a signal).
    int Wait();

private:
    pid_t m_pid{-1};
    int m_in{-1};
    int m_out{-1};
    std::string m_buffer;
};

} // namespace ikw::testing
