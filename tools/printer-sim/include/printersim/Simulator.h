// A set of simulated printers started from a scenario: their servers, the timeline of timed
// changes, and the control socket of a running simulator.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "printersim/LocalServer.h"
#include "printersim/Printer.h"
#include "printersim/SnmpAgent.h"
#include "printersim/SocketFile.h"

namespace printersim {

struct PrinterConfig {
    PrinterState state;
    // Control commands applied when the printer starts (the scenario's faults are written so).
    std::vector<std::string> startCommands;
    std::string socketPath; // empty = no local channels; relative paths lie in the machine root
    int udpPort = -1;       // -1 = no agent, 0 = any free port
};

struct TimedCommand {
    int atMs = 0;        // virtual milliseconds after the start
    std::string printer; // empty = the first printer
    std::string command;
};

struct Scenario {
    std::vector<PrinterConfig> printers;
    std::vector<TimedCommand> timeline;
};

// A scenario file is refused unread beyond this size.
constexpr std::size_t kMaxScenarioBytes = 1 << 20;

// The scenario file format is described in tools/printer-sim/README.md. An error names the
// source (the file), the printer and the field, and says what was expected.
bool ParseScenario(std::string_view json, Scenario& out, std::string& error,
                   const std::string& source = "scenario");
bool LoadScenarioFile(const std::string& path, Scenario& out, std::string& error);

class Simulator {
public:
    Simulator() = default;
    ~Simulator() { Stop(); }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool Start(const Scenario& scenario, std::string& error);
    void Stop();

    Printer* Find(std::string_view name);
    std::string SocketPath(std::string_view name) const;
    std::uint16_t UdpPort(std::string_view name) const;
    // One line per printer: "<name> unix:<path> udp:127.0.0.1:<port>" (what it serves).
    std::vector<std::string> Endpoints() const;

    // A control line: "[@<printer>] <command>"; without "@" the first printer is meant.
    std::string Control(std::string_view line);
    bool StartControlSocket(const std::string& path, std::string& error);

private:
    struct Running {
        std::unique_ptr<Printer> printer;
        std::unique_ptr<LocalServer> local;
        std::unique_ptr<SnmpAgent> agent;
    };

    const Running* FindRunning(std::string_view name) const;
    void RunTimeline(std::vector<TimedCommand> timeline);
    void ControlLoop();

    std::vector<Running> m_printers;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_timeline;
    SocketFile m_controlSocket;
    int m_control = -1;
    std::atomic<bool> m_controlStop{false};
    std::thread m_controlThread;
};

// Sends one control line to a running simulator's control socket; the answer, or "ERR ...".
std::string SendControl(const std::string& socketPath, const std::string& line);

} // namespace printersim
