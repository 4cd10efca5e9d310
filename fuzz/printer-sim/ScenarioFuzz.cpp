// Scenario files and control lines are outside input of the simulator: any text must parse or
// be refused, never crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "printersim/Printer.h"
#include "printersim/Simulator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    printersim::Scenario scenario;
    std::string error;
    (void)printersim::ParseScenario(text, scenario, error);
    static printersim::Printer printer{printersim::PrinterState{}};
    (void)printer.Control(text);
    return 0;
}
