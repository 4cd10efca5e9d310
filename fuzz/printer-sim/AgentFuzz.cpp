// Feeds arbitrary datagrams to the simulated printer's SNMP agent: decoding, answering and
// re-encoding must never read out of bounds, and a decoded message must survive a round trip.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "printersim/Printer.h"
#include "printersim/Replies.h"
#include "printersim/Snmp.h"
#include "printersim/SnmpAgent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static printersim::Printer printer([] {
        printersim::PrinterState s;
        s.channels = printersim::DefaultNetworkChannels();
        s.inks = printersim::DefaultInks();
        s.chips.resize(4);
        return s;
    }());
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    printersim::snmp::Message m;
    printersim::snmp::MessageView view;
    const bool decoded = printersim::snmp::Decode(bytes, m);
    // The view decoder the two-way substitute reads its answers with takes the same datagrams.
    if (printersim::snmp::DecodeView(bytes, view) != decoded ||
        (decoded && (view.requestId != m.requestId || view.bindingCount != m.bindings.size() ||
                     (view.bindingCount > 0 && view.firstValue != m.bindings[0].value)))) {
        __builtin_trap();
    }
    if (decoded) {
        printersim::snmp::Message again;
        if (!printersim::snmp::Decode(printersim::snmp::Encode(m), again) ||
            again.bindings.size() != m.bindings.size()) {
            __builtin_trap();
        }
    }
    int delay = 0;
    (void)printersim::SnmpAgent::Respond(printer, bytes, delay);
    // The command replies are the other parser of outside bytes on this side.
    printersim::PrinterState state;
    state.chips.resize(2);
    (void)printersim::CommandReply(state, bytes);
    return 0;
}
