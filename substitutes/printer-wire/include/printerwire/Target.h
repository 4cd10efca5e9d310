// Which simulated printer a printer or port name reaches: the machine hive holds one key per
// name, "SOFTWARE\Inkwatch\TwoWay\Printers\<printer>" or "...\Ports\<port>", whose value
// "Target" is "unix:<socket path>" (a path in the machine root, links and all) or
// "udp:[<community>@]<IPv4 address>:<port>" (the agent's community, "public" when none is given).
#pragma once

#include <netinet/in.h>

#include <string>

namespace printerwire {

struct Target {
    enum class Kind { Unix, Udp } kind = Kind::Unix;
    std::string path;
    sockaddr_in address{};
    std::string community = "public";
};

// Parses a "Target" value.
bool ParseTarget(const std::string& text, Target& out);
// The target of a printer name (`printer` true) or a port name: false when the hive names none,
// or a name that would reach another key (a backslash in it).
bool LookUpTarget(bool printer, const std::u16string& name, Target& out);

} // namespace printerwire
