// Object identifiers of the printer's agent: its command tunnels, and the objects the two-way
// library reads on network printers.
#pragma once

#include "printerwire/Snmp.h"

namespace printerwire::oids {

// Command tunnel of a print server that answers the probe: one arc per command byte follows.
inline const snmp::Oid kTunnel{1, 3, 6, 1, 4, 1, 2417, 1, 2, 2, 44, 1, 1, 2, 1};
// Job reset tunnel of a plain network interface: (L+3).8.0.L and the L command bytes follow.
inline const snmp::Oid kResetTunnel{1, 3, 6, 1, 4, 1, 2417, 1, 2, 2, 40, 1, 1, 2};
// The simulator's own objects, which the two-way substitute reads on network printers.
inline const snmp::Oid kDeviceId{1, 3, 6, 1, 4, 1, 2417, 1, 2, 2, 1, 1, 0};
inline const snmp::Oid kChannels{1, 3, 6, 1, 4, 1, 2417, 1, 2, 2, 1, 2, 0};
inline const snmp::Oid kStatus{1, 3, 6, 1, 4, 1, 2417, 1, 2, 2, 1, 3, 0};
inline const snmp::Oid kSysDescr{1, 3, 6, 1, 2, 1, 1, 1, 0};

} // namespace printerwire::oids
