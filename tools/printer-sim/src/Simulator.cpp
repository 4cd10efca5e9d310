#include "printersim/Simulator.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ikw/clock.h"
#include "ikw/root.h"
#include "printersim/Replies.h"
#include "printersim/Wire.h"

namespace printersim {
namespace {

using nlohmann::json;

// Numbers may be written as JSON numbers or as "0x..." texts (channel ids read better so).
long long Num(const json& v, const char* what) {
    if (v.is_number_integer()) {
        return v.get<long long>();
    }
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        std::size_t used = 0;
        const long long n = std::stoll(s, &used, 0);
        if (used == s.size()) {
            return n;
        }
    }
    throw std::runtime_error(std::string("not a number: ") + what);
}

template <typename T>
T Ranged(const json& v, const char* what, long long lo, long long hi) {
    const long long n = Num(v, what);
    if (n < lo || n > hi) {
        throw std::runtime_error(std::string("out of range: ") + what);
    }
    return static_cast<T>(n);
}

std::vector<std::uint8_t> HexField(const json& v, const char* what) {
    const std::string s = v.get<std::string>();
    std::vector<std::uint8_t> out;
    if (s.size() % 2 != 0) {
        throw std::runtime_error(std::string("odd hex digits: ") + what);
    }
    for (std::size_t i = 0; i < s.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    }
    return out;
}

Ink ParseInk(const json& j) {
    Ink ink;
    ink.code = Ranged<std::uint16_t>(j.value("code", json(1)), "ink code", 0, 0xFFFF);
    ink.color = Ranged<std::uint8_t>(j.value("color", json(0)), "ink color", 0, 255);
    ink.extra = Ranged<std::uint8_t>(j.value("extra", json(0)), "ink extra", 0, 255);
    const json level = j.value("level", json(100));
    if (level.is_string() && level.get<std::string>().size() == 1 &&
        std::string("nrwi").find(level.get<std::string>()[0]) != std::string::npos) {
        ink.special = level.get<std::string>()[0];
    } else {
        ink.level = Ranged<std::uint8_t>(level, "ink level", 0, 255);
    }
    return ink;
}

Chip ParseChip(const json& j) {
    Chip c;
    c.version = Ranged<std::uint8_t>(j.value("version", json(1)), "chip version", 0, 255);
    c.year = Ranged<std::uint8_t>(j.value("year", json(10)), "chip year", 0, 255);
    c.month = Ranged<std::uint8_t>(j.value("month", json(5)), "chip month", 0, 255);
    c.ic1 = Ranged<std::uint16_t>(j.value("ic1", json(0)), "chip ic1", 0, 0xFFFF);
    c.ic2 = Ranged<std::uint16_t>(j.value("ic2", json(0)), "chip ic2", 0, 0xFFFF);
    c.ik1 = Ranged<std::uint8_t>(j.value("ik1", json(0)), "chip ik1", 0, 255);
    c.ik2 = Ranged<std::uint8_t>(j.value("ik2", json(0)), "chip ik2", 0, 255);
    c.log = j.value("log", std::string("NORVA"));
    if (j.contains("terminator")) {
        c.terminator =
            j["terminator"].is_null() ? -1 : Ranged<int>(j["terminator"], "chip terminator", 0, 255);
    }
    return c;
}

PrinterConfig ParsePrinter(const json& j, std::size_t index) {
    PrinterConfig cfg;
    PrinterState& s = cfg.state;
    s.name = j.value("name", "printer" + std::to_string(index));
    cfg.socketPath = j.value("socket", std::string());
    if (j.contains("udp_port")) {
        cfg.udpPort = Ranged<int>(j["udp_port"], "udp_port", 0, 65535);
    }
    s.community = j.value("community", s.community);
    s.deviceId = j.value("device_id", s.deviceId);
    if (j.contains("channels")) {
        for (const json& c : j["channels"]) {
            s.channels.push_back({Ranged<std::uint32_t>(c.at("id"), "channel id", 0, 0xFFFFFFFFLL),
                                  Ranged<std::uint16_t>(c.at("mode"), "channel mode", 0, 0xFFFF)});
        }
    } else {
        s.channels =
            cfg.socketPath.empty() && cfg.udpPort >= 0 ? DefaultNetworkChannels() : DefaultLocalChannels();
    }
    const std::string form = j.value("status_form", std::string("coded"));
    if (form != "coded" && form != "text") {
        throw std::runtime_error("status_form must be coded or text");
    }
    s.form = form == "text" ? StatusForm::Text : StatusForm::Coded;
    s.printServer = Ranged<int>(j.value("print_server", json(1)), "print_server", -1, 1);
    s.state = Ranged<std::uint8_t>(j.value("state", json(4)), "state", 0, 255);
    if (j.contains("error") && !j["error"].is_null()) {
        s.error = Ranged<int>(j["error"], "error", 0, 255);
    }
    for (const json& w : j.value("warnings", json::array())) {
        s.warnings.push_back(Ranged<std::uint8_t>(w, "warning", 0, 255));
    }
    if (j.contains("inks")) {
        for (const json& ink : j["inks"]) {
            s.inks.push_back(ParseInk(ink));
        }
        if (s.inks.size() > 10) {
            throw std::runtime_error("at most 10 inks");
        }
    } else {
        s.inks = DefaultInks();
    }
    s.inkEntrySize = Ranged<int>(j.value("ink_entry_size", json(3)), "ink_entry_size", 3, 4);
    s.cancelRequest = j.value("cancel", false);
    if (j.contains("job") && !j["job"].is_null()) {
        const json& job = j["job"];
        s.job.active = true;
        s.job.id = Ranged<std::uint32_t>(job.value("id", json(1)), "job id", 0, 0xFFFFFFFFLL);
        s.job.kind = Ranged<std::uint8_t>(job.value("kind", json(0)), "job kind", 0, 255);
        s.job.name = job.value("name", std::string());
    }
    if (j.contains("rc_code")) {
        s.rcCode = HexField(j["rc_code"], "rc_code");
    }
    if (j.contains("logo")) {
        s.logo = HexField(j["logo"], "logo");
    }
    if (j.contains("ext")) {
        s.ext = HexField(j["ext"], "ext");
    }
    if (j.contains("rc_byte") && !j["rc_byte"].is_null()) {
        s.rcByte = Ranged<int>(j["rc_byte"], "rc_byte", 0, 255);
    }
    if (j.contains("text_terminator")) {
        s.textTerminator = j["text_terminator"].is_null()
                               ? -1
                               : Ranged<int>(j["text_terminator"], "text_terminator", 0, 255);
    }
    s.shortStatusNo = Ranged<std::uint8_t>(j.value("short_status", json(0)), "short_status", 0, 255);
    for (const json& c : j.value("chips", json::array())) {
        s.chips.push_back(ParseChip(c));
    }
    if (j.contains("remain")) {
        const json& r = j["remain"];
        s.remainBlack = r.at(0).is_null() ? -1 : Ranged<int>(r.at(0), "remain", 0, 0xFFFF);
        s.remainColor = r.at(1).is_null() ? -1 : Ranged<int>(r.at(1), "remain", 0, 0xFFFF);
    }
    const json replies = j.value("replies", json::object());
    for (const auto& [letters, text] : replies.items()) {
        s.replies[letters] = text.get<std::string>();
    }
    s.offline = j.value("offline", false);
    for (const json& f : j.value("faults", json::array())) {
        // Faults use the control command's words, so both places share one vocabulary.
        std::string cmd = "fault " + f.at("scope").get<std::string>() + " " + f.at("kind").get<std::string>();
        if (f.contains("arg")) {
            cmd += " " + std::to_string(Num(f["arg"], "fault arg"));
        }
        if (f.contains("times")) {
            cmd += " times " + std::to_string(Num(f["times"], "fault times"));
        }
        Printer probe{PrinterState{}};
        if (probe.Control(cmd) != "OK") {
            throw std::runtime_error("bad fault: " + cmd);
        }
        cfg.startCommands.push_back(cmd);
    }
    return cfg;
}

} // namespace

bool ParseScenario(std::string_view text, Scenario& out, std::string& error) {
    out = Scenario();
    try {
        const json j = json::parse(text);
        const json printers = j.value("printers", json::array());
        if (!printers.is_array() || printers.empty()) {
            error = "a scenario needs at least one printer";
            return false;
        }
        for (std::size_t i = 0; i < printers.size(); ++i) {
            out.printers.push_back(ParsePrinter(printers[i], i));
        }
        for (const json& e : j.value("timeline", json::array())) {
            const int at = Ranged<int>(e.at("at_ms"), "at_ms", 0, 0x7FFFFFFF);
            const std::string printer = e.value("printer", std::string());
            const json& what = e.at("do");
            for (const json& c : what.is_array() ? what : json::array({what})) {
                out.timeline.push_back({at, printer, c.get<std::string>()});
            }
        }
        std::stable_sort(out.timeline.begin(), out.timeline.end(),
                         [](const TimedCommand& a, const TimedCommand& b) { return a.atMs < b.atMs; });
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

bool LoadScenarioFile(const std::string& path, Scenario& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseScenario(text.str(), out, error);
}

std::string ResolveSocketPath(const std::string& path) {
    if (path.empty() || path[0] == '/') {
        return path;
    }
    return ikw::RootDir() + "/" + path;
}

bool Simulator::Start(const Scenario& scenario, std::string& error) {
    Stop();
    m_stopping = false;
    for (const PrinterConfig& cfg : scenario.printers) {
        Running& r = m_printers.emplace_back();
        r.printer = std::make_unique<Printer>(cfg.state);
        for (const std::string& cmd : cfg.startCommands) {
            r.printer->Control(cmd);
        }
        if (!cfg.socketPath.empty()) {
            r.local = std::make_unique<LocalServer>(*r.printer);
            const std::string path = ResolveSocketPath(cfg.socketPath);
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
            if (!r.local->Start(path, error)) {
                Stop();
                return false;
            }
        }
        if (cfg.udpPort >= 0) {
            r.agent = std::make_unique<SnmpAgent>(*r.printer);
            if (!r.agent->Start(static_cast<std::uint16_t>(cfg.udpPort), error)) {
                Stop();
                return false;
            }
        }
    }
    if (!scenario.timeline.empty()) {
        m_timeline = std::thread([this, timeline = scenario.timeline] { RunTimeline(timeline); });
    }
    return true;
}

void Simulator::Stop() {
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_timeline.joinable()) {
        m_timeline.join();
    }
    if (m_control >= 0) {
        m_controlStop = true;
        if (m_controlThread.joinable()) {
            m_controlThread.join();
        }
        ::close(m_control);
        ::unlink(m_controlPath.c_str());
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

std::string Simulator::Control(std::string_view line) {
    std::string_view name;
    if (!line.empty() && line[0] == '@') {
        const std::size_t space = line.find(' ');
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
        const ULONGLONG now = ikw::VirtualMilliseconds() - start;
        const DWORD wait = t.atMs > static_cast<long long>(now)
                               ? static_cast<DWORD>(t.atMs - static_cast<long long>(now))
                               : 0;
        std::unique_lock guard(m_lock);
        if (m_wake.wait_until(guard, ikw::DeadlineAfter(wait), [this] { return m_stopping; })) {
            return;
        }
        guard.unlock();
        Control(t.printer.empty() ? t.command : "@" + t.printer + " " + t.command);
    }
}

bool Simulator::StartControlSocket(const std::string& path, std::string& error) {
    sockaddr_un addr{};
    const std::string full = ResolveSocketPath(path);
    if (full.empty() || full.size() >= sizeof addr.sun_path) {
        error = "control socket path empty or too long";
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, full.c_str(), full.size() + 1);
    m_control = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(full.c_str());
    if (m_control < 0 || ::bind(m_control, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_control, 8) != 0) {
        error = "cannot listen on " + full + ": " + std::strerror(errno);
        if (m_control >= 0) {
            ::close(m_control);
        }
        m_control = -1;
        return false;
    }
    m_controlPath = full;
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
    return answer.empty() ? "ERR no answer" : answer;
}

} // namespace printersim
