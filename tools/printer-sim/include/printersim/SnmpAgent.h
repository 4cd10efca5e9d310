// The SNMPv1 agent of one simulated network printer, on a loopback UDP port.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "printersim/Printer.h"

namespace printersim {

// The largest UDP payload over IPv4: a response that would not fit is answered with tooBig.
constexpr std::size_t kMaxDatagramBytes = 65507;

class SnmpAgent {
public:
    explicit SnmpAgent(Printer& printer) : m_printer(printer) {}
    ~SnmpAgent() { Stop(); }
    SnmpAgent(const SnmpAgent&) = delete;
    SnmpAgent& operator=(const SnmpAgent&) = delete;

    // Binds 127.0.0.1:`port` (0 = any free port).
    bool Start(std::uint16_t port, std::string& error);
    void Stop();
    std::uint16_t Port() const { return m_port; }

    // The response to one request datagram (nullopt = no answer) and how many virtual
    // milliseconds it is held back.
    static std::optional<std::string> Respond(Printer& printer, std::string_view datagram, int& delayMs);
    // The same, with the number of times the response is sent (2 for a duplicated answer).
    static std::optional<std::string> Respond(Printer& printer, std::string_view datagram, int& delayMs,
                                              int& copies);

private:
    void Loop();

    Printer& m_printer;
    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace printersim
