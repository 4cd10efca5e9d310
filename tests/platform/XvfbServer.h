// A private X server for a test: Xvfb on a free display number it picks itself and names once it
// takes connections, stopped when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "testing/SpawnEnvironment.h"

namespace ikw::testing {

class XvfbServer {
public:
    static constexpr const char* kProgram = "/usr/bin/Xvfb";
    static bool Installed() { return access(kProgram, X_OK) == 0; }

    XvfbServer() {
        int named[2] = {-1, -1};
        if (pipe2(named, O_CLOEXEC) != 0) {
            return;
        }
        // The server writes the number it took on this descriptor of its own (one that dup2 gives
        // it afresh, so without close-on-exec).
        const int theirs = named[1] == 9 ? 10 : 9;
        const std::string descriptor = std::to_string(theirs);
        // No reset when the last client goes: a client that connects just then would be refused.
        const char* argv[] = {"Xvfb",      "-displayfd", descriptor.c_str(), "-screen", "0", "1024x768x24",
                              "-nolisten", "tcp",        "-noreset",         nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, named[1], theirs);
        const SpawnEnvironment env;
        if (posix_spawn(&m_pid, kProgram, &actions, nullptr, const_cast<char* const*>(argv), env.Get()) !=
            0) {
            m_pid = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(named[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_pid > 0 && number.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd readable{named[0], POLLIN, 0};
            char chunk[16];
            ssize_t n = 0;
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0 ||
                (n = read(named[0], chunk, sizeof chunk)) <= 0) {
                break;
            }
            number.append(chunk, static_cast<std::size_t>(n));
        }
        close(named[0]);
        if (number.find('\n') != std::string::npos) {
            m_display = ":" + number.substr(0, number.find('\n'));
            m_ready = true;
        }
    }
    ~XvfbServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    bool Ready() const { return m_ready; }
    const std::string& Name() const { return m_display; }

private:
    pid_t m_pid{0};
    bool m_ready{false};
    std::string m_display;
};

} // namespace ikw::testing
