// One status reply of the simulated printer parsed and interpreted into a status object, as the
// status window does for every reply (goal: under 2 microseconds).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/CStatusInfo.h"
#include "printersim/Printer.h"
#include "printersim/Replies.h"
#include "printersim/Simulator.h"
#include "testing/TestRoot.h"

namespace {

constexpr DWORD kLocalChannel = 0x10000005;
constexpr DWORD kNetChannel = 4;

// The loop has no end condition because the closing NUL must still flush the last command, as no
// ';' follows it. "state 3; warn 18 48" gives Control "state 3" and then " warn 18 48", with the
// space after the separator kept.
std::string Reply(const char* controls, bool text) {
    printersim::Scenario scenario;
    std::string error;
    printersim::ParseScenario(R"({"printers": [{"name": "p"}]})", scenario, error);
    printersim::Printer printer(scenario.printers.at(0).state);
    std::string line;
    for (const char* c = controls;; ++c) {
        if (*c == ';' || *c == 0) {
            printer.Control(line);
            line.clear();
            if (*c == 0) {
                break;
            }
        } else {
            line.push_back(*c);
        }
    }
    // The snapshot comes after the last command, so either form of reply describes the finished
    // state.
    const printersim::PrinterState state = printer.Snapshot();
    return text ? printersim::TextStatusReply(state) : printersim::CodedStatusReply(state);
}

// The reply is built once before the loop, so the simulator's work stays out of the timing. Each
// pass pays for creating the status object and for deleting it, while `info` and `env` are reused
// throughout.
void Interpret(benchmark::State& state, const char* controls, bool text, DWORD channel) {
    const ikw::testing::TestRoot root;
    const std::string reply = Reply(controls, text);
    CStatusInfo info;
    const StatusEnvironment env;
    for (auto _ : state) {
        CPrinterStatus* status = info.CreateStatusObject(env, channel, reply.data(),
                                                         static_cast<int>(reply.size()), 0, FALSE, FALSE);
        benchmark::DoNotOptimize(status);
        // Freed within the pass, or the objects would pile up over the iterations.
        DeleteStatusObject(status);
    }
}

void BM_CodedReadyLocal(benchmark::State& state) {
    Interpret(state, "state 4", false, kLocalChannel);
}
void BM_CodedInkLowNetwork(benchmark::State& state) {
    Interpret(state, "state 3; warn 18 48; job start 12 Report", false, kNetChannel);
}
void BM_CodedCartridgeMissing(benchmark::State& state) {
    Interpret(state, "error 5; ink 1 level n; ink 2 level 0", false, kLocalChannel);
}
// The one case here that interprets the text form of the reply.
void BM_TextPaperOut(benchmark::State& state) {
    Interpret(state, "paper-out; warn 19", true, kNetChannel);
}

// Times the steps on a StatusBuff alone, with no status object made. The buffer is new in each
// pass because SetConditionBits works on it in place, after GetStatusNo has read it.
void BM_ClassifyOnly(benchmark::State& state) {
    const std::string reply = Reply("error 5; ink 1 level n; warn 18", false);
    for (auto _ : state) {
        StatusBuff buff;
        CStatusInfo::ConvertStatusInfo(&buff, reply.data(), static_cast<int>(reply.size()));
        benchmark::DoNotOptimize(CStatusInfo::GetStatusNo(&buff, 4));
        CStatusInfo::SetConditionBits(&buff, 4);
        benchmark::DoNotOptimize(buff);
    }
}

BENCHMARK(BM_CodedReadyLocal);
BENCHMARK(BM_CodedInkLowNetwork);
BENCHMARK(BM_CodedCartridgeMissing);
BENCHMARK(BM_TextPaperOut);
BENCHMARK(BM_ClassifyOnly);

} // namespace
