// What the two-way substitute reads from a simulator's local socket: any stream, arriving in
// pieces of any size, is cut into whole frames or refused, and every frame is read as the
// handshake, status, command reply and channel list answers are: a status is taken only from the
// answer to the request asked, and a command reply only from the reply to the write that waits,
// whole. Input: the piece size, the sequence of the request or write that waits and the channel
// (u32 each), then the stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Frames.h"
#include "printerwire/Wire.h"
#include "twapi/TwApi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 10) {
        return 0;
    }
    // The first byte sets the size of the pieces the stream arrives in; the next eight the
    // request a status answer must match and the channel a list is asked for, as a caller of
    // its own knows them.
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view head(reinterpret_cast<const char*>(data) + 1, 8);
    const std::uint32_t sequence = printerwire::wire::GetU32(head, 0);
    const std::uint32_t channel = printerwire::wire::GetU32(head, 4);
    const std::string_view stream(reinterpret_cast<const char*>(data) + 9, size - 9);
    std::string buffer;
    std::size_t fed = 0;
    std::size_t taken = 0;
    for (;;) {
        char type = 0;
        std::string payload;
        const int r = twapi::frames::TakeFrame(buffer, type, payload);
        if (r == TW_ERR_IO) {
            break;
        }
        if (r == 0) {
            if (fed == stream.size()) {
                break;
            }
            const std::size_t n = std::min(piece, stream.size() - fed);
            buffer.append(stream.substr(fed, n));
            fed += n;
            continue;
        }
        taken += printerwire::wire::kHeaderSize + payload.size();
        if (payload.size() > printerwire::wire::kMaxPayload || taken > fed) {
            __builtin_trap();
        }
        const int handshake = twapi::frames::HandshakeAnswer(type, payload);
        if (handshake != 0 && handshake != TW_ERR_NO_CHANNEL && handshake != TW_ERR_CONNECT) {
            __builtin_trap();
        }
        std::string status;
        const int answer = twapi::frames::StatusAnswer(payload, sequence, status);
        if (answer == 1 &&
            (status.size() + 8 != payload.size() || printerwire::wire::GetU32(payload, 0) != sequence)) {
            __builtin_trap();
        }
        if (answer != 1 && answer != 0 && answer != TW_NO_STATUS && answer != twapi::frames::kOtherRequest) {
            __builtin_trap();
        }
        std::string reply;
        std::uint32_t of = 0;
        const int command = twapi::frames::CommandReply(payload, sequence, reply, of);
        if ((command == 1 &&
             (reply.size() + 4 != payload.size() || printerwire::wire::GetU32(payload, 0) != sequence)) ||
            (command == twapi::frames::kOtherRequest && of == sequence) ||
            (command == TW_ERR_IO && payload.size() >= 4) ||
            (command != 1 && command != twapi::frames::kOtherRequest && command != TW_ERR_IO)) {
            __builtin_trap();
        }
        if (twapi::frames::ListsChannel(payload, channel) && payload.size() < 8) {
            __builtin_trap();
        }
    }
    return 0;
}
