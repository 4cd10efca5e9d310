#include "Channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Control.h"
#include "Frames.h"
#include "ikw/clock.h"
#include "printerwire/Oids.h"
#include "printerwire/Snmp.h"
#include "printerwire/Wire.h"
#include "twapi/TwApi.h"

namespace twapi {
namespace {

namespace wire = printerwire::wire;
namespace snmp = printerwire::snmp;
namespace oids = printerwire::oids;
using Clock = std::chrono::steady_clock;

// Waits until the socket is readable, the deadline passes or the wait is cancelled:
// 1 readable, 0 not (time-out or cancel), -1 an error is pending (the next recv reports it).
int WaitReadable(int fd, Clock::time_point deadline, const std::atomic<bool>* cancel) {
    for (;;) {
        if (cancel != nullptr && cancel->load()) {
            return 0;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            pollfd p{fd, POLLIN, 0};
            return ::poll(&p, 1, 0) > 0 ? ((p.revents & POLLIN) != 0 ? 1 : -1) : 0;
        }
        const auto slice = std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(25));
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(
            &p, 1,
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()) + 1);
        if (r > 0) {
            return (p.revents & POLLIN) != 0 ? 1 : -1;
        }
        if (r < 0 && errno != EINTR) {
            return -1;
        }
    }
}

// The deadline of an SNMP get, which an agent may leave unanswered without a word (a wrong
// community, a dropped datagram). It follows the virtual clock, with a real floor: at a high time
// scale a busy machine must not turn a slow answer into an unreachable printer.
Clock::time_point QueryDeadline() {
    return std::max(ikw::DeadlineAfter(kQueryTimeoutMs), Clock::now() + std::chrono::milliseconds(500));
}

// The deadline of the questions the simulator answers whenever it runs (the handshake, the device
// ID, the channel list and the status on its socket, where it announces a status it holds back):
// one that ends or drops the connection is seen at once, so the wait is bounded only against a
// peer that hangs, and a loaded machine never fails it.
Clock::time_point ConnectionDeadline() {
    return std::max(ikw::DeadlineAfter(kQueryTimeoutMs), Clock::now() + std::chrono::seconds(20));
}

int ConnectUnix(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        return -1;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int ConnectUdp(const sockaddr_in& address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Frames of a stream socket, buffered so that a time-out never loses half a frame.
class FrameReader {
public:
    explicit FrameReader(int fd) : m_fd(fd) {}

    // 1 and a frame, TW_NO_DATA at the deadline or on cancel, TW_ERR_IO when the peer is gone
    // or breaks the framing.
    int Next(char& type, std::string& payload, Clock::time_point deadline, const std::atomic<bool>* cancel) {
        for (;;) {
            const int taken = frames::TakeFrame(m_buffer, type, payload);
            if (taken != 0) {
                return taken;
            }
            const int w = WaitReadable(m_fd, deadline, cancel);
            if (w == 0) {
                return TW_NO_DATA;
            }
            char chunk[4096];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n <= 0) {
                return TW_ERR_IO;
            }
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd;
    std::string m_buffer;
};

// A channel on the simulator's socket. When the printer goes away (the simulator ends, or it
// closes the connection) the channel stays open for its caller and connects again on its next
// call, as a two-way library reopens its device when the printer comes back.
class LocalChannel final : public Channel {
public:
    LocalChannel(std::string path, DWORD id) : m_path(std::move(path)), m_id(id) {}
    ~LocalChannel() override { Disconnect(); }

    // Connects and opens the channel: 0, TW_ERR_CONNECT or TW_ERR_NO_CHANNEL.
    int Connect() {
        Disconnect();
        m_fd = ConnectUnix(m_path);
        if (m_fd < 0) {
            return TW_ERR_CONNECT;
        }
        m_reader = FrameReader(m_fd);
        const int r = Handshake();
        if (r != 0) {
            Disconnect();
        }
        return r;
    }

    // A request/answer pair on a query connection.
    int Ask(char request, char expected, std::string& out) {
        if (!wire::WriteAll(m_fd, wire::Frame(request, ""))) {
            return TW_ERR_IO;
        }
        char type = 0;
        const int r = m_reader.Next(type, out, ConnectionDeadline(), nullptr);
        if (r != 1) {
            return r == TW_NO_DATA ? TW_ERR_CONNECT : r;
        }
        return type == expected ? 0 : TW_ERR_IO;
    }

    IKW_POLL_PATH int FetchStatus(std::string& out) override {
        return Retrying([&] { return FetchStatusOnce(out); });
    }

    // Each write is numbered; its reply comes back with the number, so that the reply to an
    // earlier write, whose wait has ended, is never taken as this one's.
    int Send(std::string_view bytes) override {
        std::string payload;
        wire::PutU32(payload, ++m_writeSequence);
        payload.append(bytes);
        const std::string frame = wire::Frame('N', payload);
        return Retrying([&] {
            if (!wire::WriteAll(m_fd, frame)) {
                return TW_ERR_IO;
            }
            ++m_unresolved;
            return static_cast<int>(bytes.size());
        });
    }

    int WaitReply(std::string& out, DWORD timeoutMs) override {
        m_cancel = false;
        while (!m_replies.empty()) {
            Queued frame = std::move(m_replies.front());
            m_replies.pop_front();
            const int r = SortReply(frame.type, frame.payload, out);
            if (r == TW_ERR_IO) {
                Disconnect();
            }
            if (r != 0) {
                return r;
            }
        }
        // A reply never outlives its connection: a new one has nothing to wait for yet.
        if (m_fd < 0 && Connect() != 0) {
            return TW_ERR_IO;
        }
        const auto deadline = ikw::DeadlineAfter(timeoutMs);
        for (;;) {
            // The simulator answers the commands in order, each with its reply or with word of a
            // reply it holds back: only when nothing can come before the caller's time-out is the
            // wait timed (on the virtual clock); else the next frame is waited for, however busy
            // the machine is, bounded against a hung peer.
            const bool nothingInTime = m_lateComing ? m_lateDue >= deadline : m_unresolved == 0;
            char type = 0;
            std::string frame;
            int r = NextFrame(type, frame,
                              nothingInTime ? deadline : std::max(deadline, ConnectionDeadline()), &m_cancel);
            if (r == 1) {
                r = SortReply(type, frame, out);
            }
            if (r == TW_ERR_IO) {
                Disconnect();
            }
            if (r != 0) {
                return r;
            }
        }
    }

    void Drain() override {
        m_replies.clear();
        if (m_fd < 0) {
            return;
        }
        char type = 0;
        std::string frame;
        while (NextFrame(type, frame, Clock::now(), nullptr) == 1) {
        }
    }

private:
    // The next frame, with what it tells of the commands' replies taken into account.
    int NextFrame(char& type, std::string& frame, Clock::time_point deadline,
                  const std::atomic<bool>* cancel) {
        const int r = m_reader.Next(type, frame, deadline, cancel);
        std::uint32_t held = 0;
        if (r == 1 && type == 'n' && frames::ReplyHeldBack(frame, held)) {
            m_unresolved = std::max(m_unresolved - 1, 0);
            m_lateComing = held != wire::kNeverAnswered;
            m_lateDue = m_lateComing ? ikw::DeadlineAfter(held) : Clock::time_point();
        } else if (r == 1 && (type == 'r' || type == 'a')) {
            if (m_lateComing) {
                m_lateComing = false; // the held-back reply, which comes before any later one
            } else {
                m_unresolved = std::max(m_unresolved - 1, 0);
            }
        }
        return r;
    }

    struct Queued {
        char type;
        std::string payload;
    };

    // A frame read while a reply is awaited: 1 the reply to the write that waits (in `out`), 0 a
    // frame that is no such reply (word of a held-back reply, a late status answer, or a reply to
    // an earlier write, which is dropped with a line in the record), TW_ERR_IO a reply that breaks
    // the framing.
    int SortReply(char type, std::string& frame, std::string& out) {
        if (type == 'r') { // an unnumbered reply, from a peer that answers in order
            out = std::move(frame);
            return 1;
        }
        if (type != 'a') {
            return 0;
        }
        std::uint32_t of = 0;
        const int r = frames::CommandReply(frame, m_writeSequence, out, of);
        if (r == frames::kOtherRequest) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "channel 0x%08X: reply to write %u dropped, write %u waits (%zu bytes)",
                          static_cast<unsigned>(m_id), static_cast<unsigned>(of),
                          static_cast<unsigned>(m_writeSequence), frame.size() - 4);
            Control::Instance().RecordDropped(line);
            return 0;
        }
        return r;
    }

    int Handshake() {
        std::string payload;
        wire::PutU32(payload, m_id);
        if (!wire::WriteAll(m_fd, wire::Frame('H', payload))) {
            return TW_ERR_CONNECT;
        }
        char type = 0;
        std::string answer;
        const int r = m_reader.Next(type, answer, ConnectionDeadline(), nullptr);
        return r == 1 ? frames::HandshakeAnswer(type, answer) : TW_ERR_CONNECT;
    }

    void Disconnect() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
        m_reader = FrameReader(-1);
        m_unresolved = 0;
        m_lateComing = false;
    }

    // Runs `step` on a live connection. A connection found broken is dropped; when it was an
    // old one (the printer went away since the last call) the step runs once more on a new
    // connection, so the first call after the printer returns already reaches it.
    template <typename Step>
    int Retrying(Step step) {
        const bool fresh = m_fd < 0;
        if (fresh && Connect() != 0) {
            return TW_ERR_IO;
        }
        int r = step();
        if (r == TW_ERR_IO) {
            Disconnect();
            if (!fresh && Connect() == 0) {
                r = step();
                if (r == TW_ERR_IO) {
                    Disconnect();
                }
            }
        }
        return r;
    }

    IKW_POLL_PATH int FetchStatusOnce(std::string& out) {
        const std::uint32_t seq = ++m_statusSequence;
        std::string payload;
        wire::PutU32(payload, seq);
        if (!wire::WriteAll(m_fd, wire::Frame('S', payload))) {
            return TW_ERR_IO;
        }
        // The simulator answers at once or announces an answer it holds back: only that one is
        // timed, on the virtual clock; every other is waited for, bounded against a hung peer.
        const auto timeout = ikw::DeadlineAfter(kQueryTimeoutMs);
        auto deadline = ConnectionDeadline();
        bool tooLate = false;
        for (;;) {
            char type = 0;
            std::string frame;
            const int r = NextFrame(type, frame, deadline, nullptr);
            if (r != 1) {
                return r;
            }
            if (type == 'r' || type == 'a') {
                m_replies.push_back({type, std::move(frame)}); // a command reply keeps its place
                continue;
            }
            std::uint32_t held = 0;
            if (type == 'q' && frames::HeldBack(frame, seq, held)) {
                // Held past the time-out: no answer, even one read late on a busy machine.
                tooLate = held >= kQueryTimeoutMs;
                deadline = tooLate ? timeout : deadline;
                continue;
            }
            // An answer to an earlier status request that came too late is dropped.
            const int answer = type == 's' ? frames::StatusAnswer(frame, seq, out) : frames::kOtherRequest;
            if (answer != frames::kOtherRequest) {
                return tooLate ? TW_NO_DATA : answer;
            }
        }
    }

    std::string m_path;
    DWORD m_id;
    int m_fd = -1;
    FrameReader m_reader{-1};
    std::uint32_t m_statusSequence = 0;
    std::uint32_t m_writeSequence = 0;
    std::deque<Queued> m_replies;
    // Commands sent on the connection whose reply, or word of its holding back, has not come.
    int m_unresolved = 0;
    // A reply the simulator holds back until (about) m_lateDue on the virtual clock.
    bool m_lateComing = false;
    Clock::time_point m_lateDue;
};

// The largest datagram a socket hands over.
constexpr std::size_t kMaxDatagram = 65536;
// A socket of status Gets waits for its answer in a blocking receive of at most this long at a
// time, so that a Get still ends at its deadline.
constexpr std::chrono::milliseconds kReceiveSlice{25};

// Sets the receive slice of a socket; false when it cannot be set.
bool SliceReceives(int fd) {
    const timeval slice{0, static_cast<suseconds_t>(kReceiveSlice.count() * 1000)};
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) == 0;
}

// Sends one Get and waits for its answer: 0 and the value, TW_NO_STATUS for noSuchName,
// TW_NO_DATA at the time-out, TW_ERR_CONNECT when nothing listens. `fd` is connected to the
// target and may have carried earlier Gets (their late answers are passed over by their
// request-ids); a socket whose receives are sliced (SliceReceives) is read without a separate
// wait. `buffer` takes the datagrams.
IKW_POLL_PATH int Exchange(int fd, bool sliced, std::string_view request, std::int32_t requestId,
                           std::string& value, char* buffer, std::size_t size) {
    if (::send(fd, request.data(), request.size(), 0) < 0) {
        return TW_ERR_CONNECT;
    }
    const auto deadline = QueryDeadline();
    for (;;) {
        if (!sliced && WaitReadable(fd, deadline, nullptr) == 0) {
            return TW_NO_DATA;
        }
        const ssize_t n = ::recv(fd, buffer, size, sliced ? 0 : MSG_DONTWAIT);
        if (n < 0) {
            if (sliced && (errno == EAGAIN || errno == EINTR)) { // EWOULDBLOCK is EAGAIN here
                if (Clock::now() >= deadline) {
                    return TW_NO_DATA;
                }
                continue;
            }
            // A closed port answers with an ICMP error, which a connected socket reports here.
            return errno == ECONNREFUSED ? TW_ERR_CONNECT : TW_ERR_IO;
        }
        snmp::MessageView response;
        if (!snmp::DecodeView(std::string_view(buffer, static_cast<std::size_t>(n)), response) ||
            response.pduType != snmp::kGetResponse || response.requestId != requestId) {
            continue; // not ours: keep waiting for the answer
        }
        if (response.errorStatus != 0 || response.bindingCount != 1) {
            return TW_NO_STATUS;
        }
        value.assign(response.firstValue);
        return 0;
    }
}

// One Get of the simulator's own objects over a socket of its own.
int SnmpGet(const Target& target, const snmp::Oid& name, std::string& value, std::int32_t requestId) {
    const int fd = ConnectUdp(target.address);
    if (fd < 0) {
        return TW_ERR_CONNECT;
    }
    std::string request;
    snmp::EncodeGet(request, target.community, snmp::EncodeOid(name), requestId);
    std::vector<char> buffer(kMaxDatagram); // only what arrives is written, and read
    const int result = Exchange(fd, false, request, requestId, value, buffer.data(), buffer.size());
    ::close(fd);
    return result;
}

std::atomic<std::int32_t> g_requestId{0x5000};

class NetChannel final : public Channel {
public:
    NetChannel(int fd, const Target& target) : m_fd(fd), m_target(target) {}
    ~NetChannel() override {
        ::close(m_fd);
        CloseStatusSocket();
    }

    IKW_POLL_PATH int FetchStatus(std::string& out) override {
        // The status Gets share a socket of their own, apart from the tunnelled commands' replies;
        // one that failed is left for a new one, so an error it still holds reaches no later Get.
        if (m_statusFd < 0) {
            m_statusFd = ConnectUdp(m_target.address);
            m_sliced = m_statusFd >= 0 && SliceReceives(m_statusFd);
        }
        if (m_statusName.empty()) {
            m_statusName = snmp::EncodeOid(oids::kStatus);
            m_datagram.resize(kMaxDatagram);
        }
        const std::int32_t requestId = ++g_requestId;
        snmp::EncodeGet(m_request, m_target.community, m_statusName, requestId);
        out.clear();
        const int r = m_statusFd >= 0 ? Exchange(m_statusFd, m_sliced, m_request, requestId, out,
                                                 m_datagram.data(), m_datagram.size())
                                      : TW_ERR_CONNECT;
        if (r == TW_ERR_CONNECT || r == TW_ERR_IO) {
            CloseStatusSocket();
        }
        if (r == TW_ERR_CONNECT) {
            return TW_ERR_IO;
        }
        if (r != 0) {
            out.clear();
            return r;
        }
        return out.empty() ? 0 : 1;
    }

    int Send(std::string_view bytes) override {
        // The system's own packet goes to the agent as it is.
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), 0);
        return n == static_cast<ssize_t>(bytes.size()) ? static_cast<int>(n) : TW_ERR_IO;
    }

    int WaitReply(std::string& out, DWORD timeoutMs) override {
        m_cancel = false;
        const int w = WaitReadable(m_fd, ikw::DeadlineAfter(timeoutMs), &m_cancel);
        if (w == 0) {
            return TW_NO_DATA;
        }
        char buffer[kMaxDatagram];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) {
            return TW_ERR_IO;
        }
        out.assign(buffer, static_cast<std::size_t>(n));
        return 1;
    }

    void Drain() override {
        char buffer[2048];
        while (::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
        }
    }

private:
    void CloseStatusSocket() {
        if (m_statusFd >= 0) {
            ::close(m_statusFd);
        }
        m_statusFd = -1;
    }

    int m_fd;
    int m_statusFd = -1;
    bool m_sliced = false;
    Target m_target;
    // Kept from one status Get to the next: the status object's name, the request and the room
    // for the answer.
    std::string m_statusName;
    std::string m_request;
    std::vector<char> m_datagram;
};

} // namespace

int QueryDeviceId(const Target& target, std::string& out) {
    if (target.kind == Target::Kind::Udp) {
        const int r = SnmpGet(target, oids::kDeviceId, out, ++g_requestId);
        return r == TW_NO_DATA ? TW_ERR_CONNECT : r;
    }
    LocalChannel query(target.path, 0);
    const int r = query.Connect();
    return r != 0 ? r : query.Ask('D', 'd', out);
}

int QueryChannels(const Target& target, std::string& out) {
    if (target.kind == Target::Kind::Udp) {
        const int r = SnmpGet(target, oids::kChannels, out, ++g_requestId);
        return r == TW_NO_DATA ? TW_ERR_CONNECT : r;
    }
    LocalChannel query(target.path, 0);
    const int r = query.Connect();
    return r != 0 ? r : query.Ask('C', 'c', out);
}

std::unique_ptr<Channel> OpenChannel(const Target& target, DWORD id, int& error) {
    error = 0;
    if (target.kind == Target::Kind::Udp) {
        // A network printer is reachable when its agent answers; the answer also tells
        // whether it offers the channel.
        std::string entries;
        error = QueryChannels(target, entries);
        if (error == 0 && !frames::ListsChannel(entries, id)) {
            error = TW_ERR_NO_CHANNEL;
        }
        const int fd = error == 0 ? ConnectUdp(target.address) : -1;
        if (error == 0 && fd < 0) {
            error = TW_ERR_CONNECT;
        }
        return error == 0 ? std::make_unique<NetChannel>(fd, target) : nullptr;
    }
    if (id == 0) {
        // Channel 0 is the simulator's query connection, which no caller may open.
        const int fd = ConnectUnix(target.path);
        if (fd >= 0) {
            ::close(fd);
        }
        error = fd >= 0 ? TW_ERR_NO_CHANNEL : TW_ERR_CONNECT;
        return nullptr;
    }
    auto channel = std::make_unique<LocalChannel>(target.path, id);
    error = channel->Connect();
    if (error != 0) {
        return nullptr;
    }
    return channel;
}

} // namespace twapi
