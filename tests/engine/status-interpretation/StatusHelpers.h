// Status replies of a simulated printer put in a state by control lines, and a parse of them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "engine/CStatusInfo.h"
#include "printersim/Printer.h"
#include "printersim/Replies.h"
#include "printersim/Simulator.h"

namespace sttest {

// The printer of a scenario entry (its other fields after the name) once the control lines,
// separated by ';', are applied.
inline printersim::PrinterState SimState(const std::string& fields, const std::string& controls) {
    printersim::Scenario scenario;
    std::string error;
    const std::string json = R"({"printers": [{"name": "p")" + (fields.empty() ? "" : ", " + fields) + "}]}";
    if (!printersim::ParseScenario(json, scenario, error)) {
        ADD_FAILURE() << error << " in " << json;
        return {};
    }
    printersim::Printer printer(scenario.printers.at(0).state);
    std::stringstream lines(controls);
    for (std::string line; std::getline(lines, line, ';');) {
        if (line.find_first_not_of(' ') != std::string::npos) {
            EXPECT_EQ(printer.Control(line), "OK") << line;
        }
    }
    return printer.Snapshot();
}

inline std::string CodedReply(const std::string& controls, const std::string& fields = "") {
    return printersim::CodedStatusReply(SimState(fields, controls));
}
inline std::string TextReply(const std::string& controls, const std::string& fields = "") {
    return printersim::TextStatusReply(SimState(fields, controls));
}
inline std::string ShortReply(const std::string& controls) {
    return printersim::ShortStatusReply(SimState("", controls));
}

inline StatusBuff Parse(const std::string& reply) {
    StatusBuff buff;
    EXPECT_NE(CStatusInfo::ConvertStatusInfo(&buff, reply.data(), static_cast<int>(reply.size())), 0);
    return buff;
}

// Inks in slot order (cyan, yellow, magenta, black), as the sample model reports them.
constexpr char kSlotInks[] =
    R"("inks": [{"code": 3, "color": 1, "level": 80}, {"code": 5, "color": 3, "level": 80},
    {"code": 4, "color": 2, "level": 80}, {"code": 1, "color": 0, "level": 80}])";
// The same inks in another order than the model's slots: black first.
constexpr char kOtherOrderInks[] =
    R"("inks": [{"code": 1, "color": 0, "level": 80}, {"code": 3, "color": 1, "level": 80},
    {"code": 4, "color": 2, "level": 80}, {"code": 5, "color": 3, "level": 80}])";

} // namespace sttest
