// One status question to a simulated printer over its local socket, and the printer's state as
// its status reply gives it: for a client that only wants to know whether the printer prints on,
// without the two-way library's channels.
#pragma once

#include <string>
#include <string_view>

namespace printerwire {

// Opens the first status channel the printer offers (0x10000005, 0x10010003, 0x10000003) on
// the socket and asks its status once: true and the reply bytes. False when the printer cannot
// be reached, offers none of them, holds its answer back (a late or dropped answer is not
// waited for), has no status now, or breaks the protocol; a peer that never answers is given up
// after twenty real seconds.
bool AskLocalStatus(const std::string& socketPath, std::string& reply);

// The printer's state code (0 is its error state: paper out, a jam, an open cover) from a coded
// ("@BDC ST2\r\n") or text ("@BDC ST\r\n") status reply; -1 when the reply gives none.
int ReplyState(std::string_view reply);

} // namespace printerwire
