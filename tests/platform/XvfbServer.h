// A private X server for a test: Xvfb on a display number of its own, ready once its socket
// takes a connection (a client's handshake then waits for the server), stopped when the object
// goes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "testing/SpawnEnvironment.h"

namespace ikw::testing {

class XvfbServer {
public:
    static constexpr const char* kProgram = "/usr/bin/Xvfb";
    static bool Installed() { return access(kProgram, X_OK) == 0; }

    XvfbServer() {
        // A display number of its own for each server of the process: one just ended may still
        // hold its number while it goes.
        static int servers = 0;
        const int number = 300 + (getpid() % 150) * 4 + servers++ % 4;
        m_display = ":" + std::to_string(number);
        // No reset when the last client goes: a client that connects just then would be refused.
        const char* argv[] = {"Xvfb", m_display.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                              "tcp",  "-noreset",        nullptr};
        const SpawnEnvironment env;
        if (posix_spawn(&m_pid, kProgram, nullptr, nullptr, const_cast<char* const*>(argv), env.Get()) != 0) {
            m_pid = 0;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Listening(number)) {
                m_ready = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
    static bool Listening(int number) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected =
            s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (s >= 0) {
            close(s);
        }
        return connected;
    }

    pid_t m_pid{0};
    bool m_ready{false};
    std::string m_display;
};

} // namespace ikw::testing
