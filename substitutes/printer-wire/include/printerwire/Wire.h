// The framed protocol between the two-way substitute and the simulator on a local channel's
// Unix socket. Each frame is {u8 type, u32 LE length, payload}; one connection per open channel
// (channel 0 = a query connection for the device ID and the channel list).
//
//   client -> simulator                         simulator -> client
//   'H' u32 channel id                           'h' i32 0 = open, -1 = no such channel
//   'D'                                          'd' device ID text
//   'C'                                          'c' n x {u32 id, u16 mode, u16 0}
//   'S' u32 sequence                             's' u32 sequence, i32 code (1 data, 0 none now,
//                                                    -17 not available), status bytes; before it
//                                                'q' u32 sequence, u32 virtual ms the answer is
//                                                    held back (kNeverAnswered: no 's' follows)
//   'W' command bytes                            'r' reply bytes; a reply held back (late or never)
//                                                    is announced first: 'n' u32 virtual ms or
//                                                    kNeverAnswered (no 'r' follows)
//   'N' u32 sequence, command bytes              'a' u32 sequence, reply bytes; held back as 'W'
//
// A numbered write ('N') gets its sequence back in its reply, so that a client that numbers its
// writes tells a reply that comes after its wait ended from the answer to its next write. The
// unnumbered 'W' stays for clients that read their replies in order.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace printerwire::wire {

constexpr std::size_t kHeaderSize = 5;
constexpr std::uint32_t kMaxPayload = 1u << 20;
constexpr std::uint32_t kNeverAnswered = 0xFFFFFFFFu;

inline void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
    }
}

inline std::uint32_t GetU32(std::string_view in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<std::uint8_t>(in[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

inline std::string Frame(char type, std::string_view payload) {
    std::string out(1, type);
    PutU32(out, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

inline bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

enum class ReadResult { Ok, Timeout, Closed };

// Reads exactly `n` bytes before the real deadline.
inline ReadResult ReadExact(int fd, char* out, std::size_t n,
                            std::chrono::steady_clock::time_point deadline) {
    std::size_t got = 0;
    while (got < n) {
        const auto now = std::chrono::steady_clock::now();
        int waitMs = -1;
        if (deadline != std::chrono::steady_clock::time_point::max()) {
            if (now >= deadline) {
                return ReadResult::Timeout;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            waitMs = left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
        }
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, waitMs);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r == 0) {
            return ReadResult::Timeout;
        }
        if (r < 0) {
            return ReadResult::Closed;
        }
        const ssize_t k = ::recv(fd, out + got, n - got, 0);
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k <= 0) {
            return ReadResult::Closed;
        }
        got += static_cast<std::size_t>(k);
    }
    return ReadResult::Ok;
}

// Reads one frame. The deadline bounds the wait for the header; a header announcing more than
// kMaxPayload counts as a closed peer.
inline ReadResult ReadFrame(int fd, char& type, std::string& payload,
                            std::chrono::steady_clock::time_point deadline) {
    char header[kHeaderSize];
    ReadResult r = ReadExact(fd, header, kHeaderSize, deadline);
    if (r != ReadResult::Ok) {
        return r;
    }
    type = header[0];
    const std::uint32_t length = GetU32(std::string_view(header, kHeaderSize), 1);
    if (length > kMaxPayload) {
        return ReadResult::Closed;
    }
    payload.assign(length, '\0');
    // Once the header is in, the payload follows at once; it gets a fixed grace rather than the
    // caller's deadline, so that a frame is never split between two reads.
    const auto rest = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    r = ReadExact(fd, payload.data(), length, rest);
    return r == ReadResult::Ok ? r : ReadResult::Closed;
}

} // namespace printerwire::wire
