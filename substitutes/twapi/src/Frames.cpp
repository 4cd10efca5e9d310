/*
 * Cuts typed, length-prefixed frames off a byte stream and interprets the payloads of the answers.
 * TakeFrame has to deliver a whole frame before its payload can be read; the readers then check
 * its size before taking numbers from it. Nothing is kept between calls: the caller owns the
 * buffer and the sequence number an answer is matched against.
 */
#include "Frames.h"

#include "printerwire/Wire.h"
#include "twapi/TwApi.h"

namespace twapi::frames {
namespace wire = printerwire::wire;

int TakeFrame(std::string& buffer, char& type, std::string& payload) {
    if (buffer.size() < wire::kHeaderSize) {
        return 0;
    }
    const std::uint32_t length = wire::GetU32(buffer, 1);
    // Tested before waiting for the payload, or an oversized length would look like a frame still
    // arriving.
    if (length > wire::kMaxPayload) {
        return TW_ERR_IO;
    }
    if (buffer.size() < wire::kHeaderSize + length) {
        return 0;
    }
    type = buffer[0];
    payload = buffer.substr(wire::kHeaderSize, length);
    // Bytes of a following frame stay at the front, so one read may need several calls.
    buffer.erase(0, wire::kHeaderSize + length);
    return 1;
}

int HandshakeAnswer(char type, std::string_view payload) {
    if (type != 'h' || payload.size() != 4) {
        return TW_ERR_CONNECT;
    }
    return wire::GetU32(payload, 0) == 0 ? 0 : TW_ERR_NO_CHANNEL;
}

int StatusAnswer(std::string_view payload, std::uint32_t sequence, std::string& status) {
    if (payload.size() < 8 || wire::GetU32(payload, 0) != sequence) {
        return kOtherRequest;
    }
    const auto code = static_cast<std::int32_t>(wire::GetU32(payload, 4));
    // `status` is written for code 1 only; a payload of exactly eight bytes then gives an empty
    // status.
    if (code == 1) {
        status.assign(payload.substr(8));
    }
    return code == 1 ? 1 : code == 0 ? 0 : TW_NO_STATUS;
}

bool HeldBack(std::string_view payload, std::uint32_t sequence, std::uint32_t& delayMs) {
    if (payload.size() != 8 || wire::GetU32(payload, 0) != sequence) {
        return false;
    }
    delayMs = wire::GetU32(payload, 4);
    return true;
}

bool ReplyHeldBack(std::string_view payload, std::uint32_t& delayMs) {
    if (payload.size() != 4) {
        return false;
    }
    delayMs = wire::GetU32(payload, 0);
    return true;
}

int CommandReply(std::string_view payload, std::uint32_t sequence, std::string& reply, std::uint32_t& of) {
    if (payload.size() < 4) {
        return TW_ERR_IO;
    }
    // Set before the comparison so that the caller can tell which write a late reply belongs to.
    of = wire::GetU32(payload, 0);
    if (of != sequence) {
        return kOtherRequest;
    }
    reply.assign(payload.substr(4));
    return 1;
}

bool ListsChannel(std::string_view entries, DWORD id) {
    // A list of 20 bytes is checked at 0 and 8; the last four bytes are no whole entry.
    for (std::size_t at = 0; at + 8 <= entries.size(); at += 8) {
        if (wire::GetU32(entries, at) == id) {
            return true;
        }
    }
    return false;
}

} // namespace twapi::frames
