// Serves one simulated printer's local channels on a Unix socket (the framed protocol of
// printersim/Wire.h), one thread per connection.
#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "printersim/Printer.h"
#include "printersim/SocketFile.h"

namespace printersim {

class LocalServer {
public:
    explicit LocalServer(Printer& printer) : m_printer(printer) {}
    ~LocalServer() { Stop(); }
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Listens on `path` (relative = in the machine root; see SocketFile). False with `error`.
    bool Start(const std::string& path, std::string& error);
    void Stop();
    const std::string& Path() const { return m_path; }

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void AcceptLoop();
    void Serve(int fd);
    void ReapFinished();
    // Waits `ms` virtual milliseconds, or less when the server stops.
    void Pause(int ms) const;

    Printer& m_printer;
    SocketFile m_socket;
    std::string m_path; // kept after Stop: the endpoint the server had
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::mutex m_lock;
    std::list<Connection> m_connections;
};

} // namespace printersim
