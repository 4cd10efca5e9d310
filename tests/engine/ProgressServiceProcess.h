// The progress service program in a process of its own, on a scenario written into the test's
// root; its calls read back from its log.
#pragma once

#include <signal.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/TestRoot.h"

namespace progresstest {

constexpr char kServiceLog[] = "C:\\ikw-progress-service.log";

class ServiceProcess {
public:
    ServiceProcess(const ikw::testing::TestRoot& root, const std::string& scenarioJson) : m_root(root) {
        root.WriteFile("C:\\ikw-progress-service.json", scenarioJson);
        m_program = std::make_unique<ikw::testing::ChildProcess>(
            PROGRESS_SERVICE_PATH,
            std::vector<std::string>{root.Host("C:\\ikw-progress-service.json"), "--with-parent"});
        // Ready once it says so; a scenario it refuses ends it at once.
        m_ready = m_program->Started() && m_program->ReadLine(std::chrono::seconds(20)) == "ready";
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool Ready() const { return m_ready; }
    // Ends the program; its exit code when it had ended by itself, -1 otherwise.
    int Stop() { return m_program->Kill(SIGTERM); }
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
    std::unique_ptr<ikw::testing::ChildProcess> m_program;
    bool m_ready{false};
};

} // namespace progresstest
