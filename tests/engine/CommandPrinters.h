// Printers for the command tests beside the machine's own: a print server that answers the
// tunnel probe ("ps"), a network interface that takes only the reset tunnel ("nic"), one whose
// device ID names no command set ("nocmd"), and a local printer whose command channel is not
// the chip reset one ("odd", channel 0x10000003).
#pragma once

#include <string>

#include "TwApiMachine.h"

namespace twtest {

inline MachineOptions CommandPrinterOptions() {
    MachineOptions o;
    o.extraPrinters = R"(,
    {"name": "ps", "udp_port": 0, "device_id": "MFG:NORVA;MDL:Q7;CMD:NVPL,D4;CLS:PRINTER;", "print_server": 1,
     "chips": [{"version": 1, "log": "NORVA"}]},
    {"name": "nic", "udp_port": 0, "device_id": "MFG:NORVA;CMD:NVPL,BDC,D4;MDL:Q7;", "print_server": 0},
    {"name": "nocmd", "udp_port": 0, "device_id": "MFG:NORVA;MDL:Q7;", "print_server": 1},
    {"name": "odd", "socket": "sim-odd.sock", "channels": [{"id": 268435459, "mode": 7}]})";
    return o;
}

// The printers named as in the scenario.
inline void MapCommandPrinters(const TwApiMachine& m) {
    for (const char* name : {"ps", "nic", "nocmd"}) {
        ImportReg(Mapping("Printers", name, "udp:127.0.0.1:" + std::to_string(m.m_sim.UdpPort(name))));
    }
    ImportReg(Mapping("Printers", "odd", "unix:sim-odd.sock"));
}

} // namespace twtest
