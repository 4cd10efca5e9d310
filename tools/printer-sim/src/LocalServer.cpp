/*
 * Accepts peers on a Unix socket and answers their frames from one shared Printer, with one thread
 * for accepting and one for each connection. A connection opens a channel first; a valid request
 * after that reads the Printer, whose Answer decides between data, a delay, an announced silence
 * and a closed connection. The stop flag is shared by these threads, and the lock guards the
 * connection list. Stopping ends the acceptor first, so the list can no longer grow while its
 * connections are shut down and joined.
 */
#include "printersim/LocalServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ikw/clock.h"
#include "printersim/Wire.h"

namespace printersim {

bool LocalServer::Start(const std::string& path, std::string& error) {
    if (!m_socket.Listen(path, 64, error)) {
        return false;
    }
    m_listen = m_socket.Fd();
    m_path = m_socket.Path();
    // Cleared before the thread starts, so a server that was stopped can be started again.
    m_stop = false;
    m_acceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

void LocalServer::Stop() {
    // Without a listening descriptor there is nothing to end, so the destructor may follow an
    // explicit Stop.
    if (m_listen < 0) {
        return;
    }
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    // The acceptor reads m_listen and adds connections, so it must be gone before either is taken
    // away.
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    m_socket.Close();
    m_listen = -1;
    std::list<Connection> connections;
    {
        std::lock_guard guard(m_lock);
        for (Connection& c : m_connections) {
            ::shutdown(c.fd, SHUT_RDWR);
        }
        // Splicing moves the list nodes without copying, so the reference each thread holds stays
        // valid. The joins then happen outside the lock, and a descriptor is closed only after its
        // thread has ended, so its number cannot be reused under a running thread.
        connections.splice(connections.end(), m_connections);
    }
    for (Connection& c : connections) {
        if (c.thread.joinable()) {
            c.thread.join();
        }
        ::close(c.fd);
    }
}

void LocalServer::AcceptLoop() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        // The 200 ms limit lets the loop look at m_stop again even when no peer connects.
        if (::poll(&p, 1, 200) <= 0) {
            continue;
        }
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Takes m_lock itself, so it has to run before the guard below. Finished connections are
        // collected only here and in Stop, so they keep their descriptors until the next peer
        // arrives.
        ReapFinished();
        std::lock_guard guard(m_lock);
        if (m_stop) {
            ::close(fd);
            break;
        }
        Connection& c = m_connections.emplace_back();
        c.fd = fd;
        // The thread refers to its list element, which std::list never moves. Setting done is its
        // last step, so the join in ReapFinished hardly waits.
        c.thread = std::thread([this, &c] {
            Serve(c.fd);
            c.done = true;
        });
    }
}

void LocalServer::ReapFinished() {
    std::lock_guard guard(m_lock);
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (it->done) {
            it->thread.join();
            ::close(it->fd);
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

void LocalServer::Pause(int ms) const {
    if (ms <= 0) {
        return;
    }
    const auto deadline = ikw::DeadlineAfter(static_cast<DWORD>(ms));
    // Sleeps in slices of at most 20 ms, so that a long delay does not hold up Stop.
    while (!m_stop && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            deadline - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
    }
}

// Runs on the connection's own thread until the peer leaves, breaks the protocol or the server
// stops. It only shuts the socket down; whoever joins the thread closes the descriptor.
void LocalServer::Serve(int fd) {
    std::uint32_t channel = 0;
    bool open = false;
    const auto never = std::chrono::steady_clock::time_point::max();
    for (;;) {
        char type = 0;
        std::string payload;
        if (wire::ReadFrame(fd, type, payload, never) != wire::ReadResult::Ok || m_stop) {
            break;
        }
        std::string out;
        if (type == 'H' && payload.size() == 4 && !open) {
            channel = wire::GetU32(payload, 0);
            // Channel 0 opens without a lookup but allows only the 'D' and 'C' requests. After a
            // refusal the connection stays unopened, and the peer may try another channel.
            open = channel == 0 || m_printer.HasChannel(channel);
            std::string code;
            wire::PutU32(code, open ? 0u : static_cast<std::uint32_t>(-1));
            out = wire::Frame('h', code);
        } else if (type == 'D' && open) {
            out = wire::Frame('d', m_printer.DeviceId());
        } else if (type == 'C' && open) {
            std::string entries;
            for (const Channel& c : m_printer.Channels()) {
                wire::PutU32(entries, c.id);
                // Each entry takes 8 bytes: the id, the mode with its low byte first, and two zero
                // bytes. Mode 0x8003 goes out as 03 80.
                entries.push_back(static_cast<char>(c.mode & 0xFFu));
                entries.push_back(static_cast<char>(c.mode >> 8));
                entries.append(2, '\0');
            }
            out = wire::Frame('c', entries);
        } else if (type == 'S' && open && channel != 0 && payload.size() == 4) {
            const Answer a = m_printer.Status(channel);
            if (a.kind == Answer::Kind::Close) {
                break;
            }
            // A status the printer holds back is announced first ('q': the request's sequence and
            // the virtual milliseconds of the wait, or none for an answer that never comes), so
            // that the peer tells a held-back answer from a slow one on a busy machine.
            if (a.kind == Answer::Kind::Drop || a.delayMs > 0) {
                std::string held(payload);
                wire::PutU32(held, a.kind == Answer::Kind::Drop ? wire::kNeverAnswered
                                                                : static_cast<std::uint32_t>(a.delayMs));
                if (!wire::WriteAll(fd, wire::Frame('q', held))) {
                    break;
                }
            }
            if (a.kind == Answer::Kind::Drop) {
                continue;
            }
            Pause(a.delayMs);
            std::string body(payload);
            const std::int32_t code = a.kind == Answer::Kind::Unavailable ? -17
                                      : a.kind == Answer::Kind::None      ? 0
                                                                          : 1;
            wire::PutU32(body, static_cast<std::uint32_t>(code));
            if (code == 1) {
                body += a.bytes;
            }
            out = wire::Frame('s', body);
        } else if ((type == 'W' || (type == 'N' && payload.size() >= 4)) && open && channel != 0) {
            // A numbered write carries its sequence before the command; the reply echoes it.
            const std::size_t head = type == 'N' ? 4 : 0;
            const Answer a = m_printer.Command(std::string_view(payload).substr(head));
            if (a.kind == Answer::Kind::Close) {
                break;
            }
            // As a held-back status: a reply that comes late or never is announced first ('n').
            const bool none = a.kind == Answer::Kind::Drop || a.kind == Answer::Kind::None ||
                              a.kind == Answer::Kind::Unavailable;
            if (none || a.delayMs > 0) {
                std::string held;
                wire::PutU32(held, none ? wire::kNeverAnswered : static_cast<std::uint32_t>(a.delayMs));
                if (!wire::WriteAll(fd, wire::Frame('n', held))) {
                    break;
                }
            }
            if (none) {
                continue;
            }
            Pause(a.delayMs);
            out = wire::Frame(type == 'N' ? 'a' : 'r', payload.substr(0, head) + a.bytes);
            if (a.copies > 1) {
                // Repeats the whole frame, so the peer reads two complete replies with the same
                // sequence, if there is one.
                out += out;
            }
        } else {
            break; // a peer that breaks the protocol loses its connection
        }
        if (m_stop || !wire::WriteAll(fd, out)) {
            break;
        }
    }
    ::shutdown(fd, SHUT_RDWR);
}

} // namespace printersim
