// Which simulated printer a printer or port name reaches: the machine hive holds one key per
// name, "SOFTWARE\Inkwatch\TwoWay\Printers\<printer>" or "...\Ports\<port>", whose value
// "Target" is "unix:<socket path>" (a path in the machine root, links and all) or
// "udp:[<community>@]<IPv4 address>:<port>" (the agent's community, "public" when none is given).
#pragma once

#include <netinet/in.h>

#include <string>

namespace twapi {

struct Target {
    enum class Kind { Unix, Udp } kind = Kind::Unix;
    std::string path;
    sockaddr_in address{};
    std::string community = "public";
};

// 0 when found; TW_ERR_PARAMETER (bad kind, null or unconvertible name) or TW_ERR_NO_PRINTER.
int ResolveTarget(int nameKind, const char* ansiName, Target& out);
// Parses a "Target" value.
bool ParseTarget(const std::string& text, Target& out);

} // namespace twapi
