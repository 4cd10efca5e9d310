// The progress service program in a process of its own, on a scenario written into the test's
// root; its calls read back from its log.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "testing/TestRoot.h"

extern char** environ;

namespace progresstest {

constexpr char kServiceLog[] = "C:\\ikw-progress-service.log";

class ServiceProcess {
public:
    ServiceProcess(const ikw::testing::TestRoot& root, const std::string& scenarioJson) : m_root(root) {
        root.WriteFile("C:\\ikw-progress-service.json", scenarioJson);
        const std::string path = root.Host("C:\\ikw-progress-service.json");
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>(PROGRESS_SERVICE_PATH), const_cast<char*>(path.c_str()),
                        const_cast<char*>("--with-parent"), nullptr};
        // A sanitizer build can fail to start a program for a moment for want of memory.
        int rc = ENOMEM;
        for (int attempt = 0; rc == ENOMEM && attempt < 50; ++attempt) {
            rc = ::posix_spawn(&m_pid, PROGRESS_SERVICE_PATH, &actions, nullptr, argv, environ);
            if (rc == ENOMEM) {
                ::usleep(100000);
            }
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            m_pid = 0;
            ::close(out[0]);
            return;
        }
        // Ready once it says so; a scenario it refuses ends it at once.
        std::string said;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[64];
                const ssize_t n = ::read(out[0], buf, sizeof buf);
                if (n <= 0) {
                    break;
                }
                said.append(buf, static_cast<std::size_t>(n));
            }
        }
        ::close(out[0]);
        m_ready = said.rfind("ready\n", 0) == 0;
    }
    ~ServiceProcess() { Stop(); }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool Ready() const { return m_ready; }
    // Ends the program; its exit status (-1 when it was not running).
    int Stop() {
        if (m_pid == 0) {
            return -1;
        }
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        return status;
    }
    // The recorded calls, oldest first.
    std::vector<nlohmann::json> Calls() const {
        std::vector<nlohmann::json> calls;
        const std::string text = m_root.ReadFile(kServiceLog);
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) {
                end = text.size();
            }
            calls.push_back(nlohmann::json::parse(text.substr(at, end - at)));
            at = end + 1;
        }
        return calls;
    }
    std::vector<std::string> CallNames() const {
        std::vector<std::string> names;
        for (const auto& c : Calls()) {
            names.push_back(c["call"].get<std::string>());
        }
        return names;
    }

private:
    const ikw::testing::TestRoot& m_root;
    pid_t m_pid{0};
    bool m_ready{false};
};

} // namespace progresstest
