// The simulator's frames as the substitute reads them off a local channel's stream: the cut
// into frames, and the answers to the handshake and to a status request, and the channel list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "win/types.h"

namespace twapi::frames {

// Takes the first whole frame off the front of `buffer`: 1 and the frame, 0 while its bytes are
// still to come, TW_ERR_IO when its header announces more than a frame may carry.
int TakeFrame(std::string& buffer, char& type, std::string& payload);

// The answer to a handshake: 0 the channel is open, TW_ERR_NO_CHANNEL the printer has no such
// channel, TW_ERR_CONNECT anything else.
int HandshakeAnswer(char type, std::string_view payload);

// A status answer ('s' payload) to request `sequence`: 1 and the status bytes, 0 no status now,
// TW_NO_STATUS, or kOtherRequest for an answer that is not to this request (a late one).
constexpr int kOtherRequest = 2;
int StatusAnswer(std::string_view payload, std::uint32_t sequence, std::string& status);

// A held-back status answer ('q' payload) to request `sequence`: true, with the virtual
// milliseconds the printer keeps it (printerwire::wire::kNeverAnswered for one that never comes).
bool HeldBack(std::string_view payload, std::uint32_t sequence, std::uint32_t& delayMs);

// A held-back command reply ('n' payload): true, with the virtual milliseconds the printer keeps
// it (printersim::wire::kNeverAnswered for one that never comes).
bool ReplyHeldBack(std::string_view payload, std::uint32_t& delayMs);

// A reply to a numbered write ('a' payload), when write `sequence` is the one waiting: 1 and the
// reply bytes, kOtherRequest for a reply to another write (one that came after its wait ended)
// with that write's sequence in `of`, TW_ERR_IO for a payload too short to carry a sequence.
int CommandReply(std::string_view payload, std::uint32_t sequence, std::string& reply, std::uint32_t& of);

// Whether a channel list (8-byte entries, a trailing part ignored) names the channel.
bool ListsChannel(std::string_view entries, DWORD id);

} // namespace twapi::frames
