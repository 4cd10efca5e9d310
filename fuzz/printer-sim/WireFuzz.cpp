// The simulator reads the substitute's frames off its local sockets: any stream gives whole
// frames within the payload limit and then ends as a closed peer, never a hang or a read beyond.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "printersim/Wire.h"

namespace wire = printersim::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Within what one socket buffer takes, so the whole stream is written before it is read.
    if (size > 65536) {
        return 0;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        __builtin_trap();
    }
    const int buffer = 1 << 18;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (!wire::WriteAll(fds[0], std::string_view(reinterpret_cast<const char*>(data), size))) {
        __builtin_trap();
    }
    ::shutdown(fds[0], SHUT_WR);
    std::size_t consumed = 0;
    for (;;) {
        char type = 0;
        std::string payload;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        const wire::ReadResult r = wire::ReadFrame(fds[1], type, payload, deadline);
        if (r == wire::ReadResult::Timeout) {
            __builtin_trap(); // the peer closed: nothing is left to wait for
        }
        if (r != wire::ReadResult::Ok) {
            break;
        }
        consumed += wire::kHeaderSize + payload.size();
        if (payload.size() > wire::kMaxPayload || consumed > size ||
            type != static_cast<char>(data[consumed - wire::kHeaderSize - payload.size()])) {
            __builtin_trap();
        }
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}
