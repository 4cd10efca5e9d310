/*
 * Runs a set of simulated printers described by a scenario, each reachable through a Unix socket
 * server, a UDP agent, both or neither, and lets text commands change them while they run. The
 * timeline thread, the control socket thread and direct callers all go through the same command
 * entry point, which picks a printer by name and hands it the rest of the line. Starting a
 * scenario first stops whatever was running, control socket included, so that socket has to be
 * opened afterwards. Stopping joins the threads that use the printers before the printers are
 * destroyed. A free function at the end is the client side of the control socket.
 */
#include "printersim/Simulator.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ikw/clock.h"
#include "ikw/root.h"
#include "printersim/Replies.h"
#include "printersim/Wire.h"

namespace printersim {
// Stop leaves m_stopping set, so it is cleared here before a new timeline thread can read it. When
// an endpoint fails to start, Stop also takes down the printers already running, and error keeps
// the reason.
bool Simulator::Start(const Scenario& scenario, std::string& error) {
    Stop();
    m_stopping = false;
    for (const PrinterConfig& cfg : scenario.printers) {
        Running& r = m_printers.emplace_back();
        r.printer = std::make_unique<Printer>(cfg.state);
        // Start commands run before any endpoint opens, so the first client already meets the
        // prepared state.
        for (const std::string& cmd : cfg.startCommands) {
            r.printer->Control(cmd);
        }
        if (!cfg.socketPath.empty()) {
            r.local = std::make_unique<LocalServer>(*r.printer);
            if (!r.local->Start(cfg.socketPath, error)) {
                Stop();
                return false;
            }
        }
        // A negative port means no agent. Port 0 lets the system choose one, which UdpPort then
        // reports.
        if (cfg.udpPort >= 0) {
            r.agent = std::make_unique<SnmpAgent>(*r.printer);
            if (!r.agent->Start(static_cast<std::uint16_t>(cfg.udpPort), error)) {
                Stop();
                return false;
            }
        }
    }
    if (!scenario.timeline.empty()) {
        // The thread gets its own copy of the timeline, so the caller's scenario may go away. It
        // starts once all endpoints are up.
        m_timeline = std::thread([this, timeline = scenario.timeline] { RunTimeline(timeline); });
    }
    return true;
}

void Simulator::Stop() {
    {
        // Setting the flag under the lock keeps the timeline thread from missing the wake-up
        // between testing m_stopping and going to sleep.
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_timeline.joinable()) {
        m_timeline.join();
    }
    if (m_control >= 0) {
        // ControlLoop sees this flag when its 100 ms poll ends or the current client is finished.
        // The socket is closed only after the join, so the loop never polls a closed descriptor.
        m_controlStop = true;
        if (m_controlThread.joinable()) {
            m_controlThread.join();
        }
        m_controlSocket.Close();
        m_control = -1;
    }
    for (Running& r : m_printers) {
        if (r.local) {
            r.local->Stop();
        }
        if (r.agent) {
            r.agent->Stop();
        }
    }
    m_printers.clear();
}

// An empty name selects the first printer, and among equal names the first one wins.
const Simulator::Running* Simulator::FindRunning(std::string_view name) const {
    for (const Running& r : m_printers) {
        if (name.empty() || r.printer->Name() == name) {
            return &r;
        }
    }
    return nullptr;
}

Printer* Simulator::Find(std::string_view name) {
    const Running* r = FindRunning(name);
    return r != nullptr ? r->printer.get() : nullptr;
}

std::string Simulator::SocketPath(std::string_view name) const {
    const Running* r = FindRunning(name);
    return r != nullptr && r->local ? r->local->Path() : std::string();
}

std::uint16_t Simulator::UdpPort(std::string_view name) const {
    const Running* r = FindRunning(name);
    return r != nullptr && r->agent ? r->agent->Port() : 0;
}

std::vector<std::string> Simulator::Endpoints() const {
    std::vector<std::string> out;
    for (const Running& r : m_printers) {
        std::string line = r.printer->Name();
        if (r.local) {
            line += " unix:" + r.local->Path();
        }
        if (r.agent) {
            line += " udp:127.0.0.1:" + std::to_string(r.agent->Port());
        }
        out.push_back(line);
    }
    return out;
}

// A line may start with "@name " to choose a printer; without it the first printer gets the whole
// line. "@lab" alone sends an empty command to lab.
std::string Simulator::Control(std::string_view line) {
    std::string_view name;
    if (!line.empty() && line[0] == '@') {
        const std::size_t space = line.find(' ');
        // In "@lab on" the space is at 4, so the name is the 3 characters from index 1.
        name = line.substr(1, space == std::string_view::npos ? std::string_view::npos : space - 1);
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        if (name.empty()) {
            return "ERR no printer named";
        }
    }
    Printer* p = Find(name);
    if (p == nullptr) {
        return "ERR no printer " + std::string(name);
    }
    return p->Control(line);
}

void Simulator::RunTimeline(std::vector<TimedCommand> timeline) {
    const ULONGLONG start = ikw::VirtualMilliseconds();
    for (const TimedCommand& t : timeline) {
        // Times count from the start of the timeline, not from the previous command, so delays do
        // not add up. With atMs 500 and 480 ms elapsed the wait is 20; an overdue entry runs at
        // once.
        const ULONGLONG now = ikw::VirtualMilliseconds() - start;
        const DWORD wait = t.atMs > static_cast<long long>(now)
                               ? static_cast<DWORD>(t.atMs - static_cast<long long>(now))
                               : 0;
        std::unique_lock guard(m_lock);
        if (m_wake.wait_until(guard, ikw::DeadlineAfter(wait), [this] { return m_stopping; })) {
            return;
        }
        // Released before the command runs, so Stop can set its flag meanwhile.
        guard.unlock();
        Control(t.printer.empty() ? t.command : "@" + t.printer + " " + t.command);
    }
}

bool Simulator::StartControlSocket(const std::string& path, std::string& error) {
    if (m_control >= 0) {
        error = "the control socket is already open";
        return false;
    }
    if (!m_controlSocket.Listen(path, 8, error)) {
        return false;
    }
    m_control = m_controlSocket.Fd();
    m_controlStop = false;
    m_controlThread = std::thread([this] { ControlLoop(); });
    return true;
}

void Simulator::ControlLoop() {
    while (!m_controlStop) {
        pollfd p{m_control, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        const int fd = ::accept4(m_control, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // One line in, one line out, with a bound on both the wait and the length.
        std::string line;
        // One deadline covers the whole line, so a client sending byte by byte cannot hold this
        // single-client loop beyond about two seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        char c = 0;
        while (line.size() < 4096 && wire::ReadExact(fd, &c, 1, deadline) == wire::ReadResult::Ok &&
               c != '\n') {
            line.push_back(c);
        }
        wire::WriteAll(fd, Control(line) + "\n");
        ::close(fd);
    }
}

std::string SendControl(const std::string& socketPath, const std::string& line) {
    sockaddr_un addr{};
    // A path that exactly fills sun_path is refused too, because the copy below includes the
    // terminating null.
    if (socketPath.size() >= sizeof addr.sun_path) {
        return "ERR control socket path too long";
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return "ERR cannot reach " + socketPath;
    }
    std::string answer;
    if (wire::WriteAll(fd, line + "\n")) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        char c = 0;
        while (answer.size() < 65536 && wire::ReadExact(fd, &c, 1, deadline) == wire::ReadResult::Ok &&
               c != '\n') {
            answer.push_back(c);
        }
    }
    ::close(fd);
    // Failures come back as text starting with "ERR", the same form Control uses.
    return answer.empty() ? "ERR no answer" : answer;
}

} // namespace printersim
