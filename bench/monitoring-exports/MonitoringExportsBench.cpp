// One PrGetStatus poll of a monitoring caller: two status reads through the two-way substitute
// from the simulated printer on its local socket, the interpretation, the stored values and the
// notification lookup. The CPU time per poll is what a caller pays at every interval.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "api/IkwMon01.h"
#include "ikw/machine.h"
#include "printersim/Simulator.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"
#include "twapi/TwApi.h"

namespace {

constexpr char kDrivers[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";

struct Machine {
    ikw::testing::TestRoot root;
    printersim::Simulator sim;

    Machine() {
        if (std::getenv("IKW_TEST_STAGE") == nullptr) {
            ::setenv("IKW_TEST_STAGE", MONITORING_BENCH_STAGE, 0); // run outside ctest
        }
        for (const std::string& file :
             {std::string("C:\\Windows\\System32\\TWAPI.DLL"), kDrivers + std::string("NQQ7DATA.INI"),
              kDrivers + std::string("NQQ7SETUP.DAT"), kDrivers + std::string("DRVHLP01.DLL"),
              std::string("C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI"),
              std::string("C:\\IkwSamples\\local-printer.reg")}) {
            root.CopyFromStage(file);
        }
        if (ikw::regtool::ImportFile(root.Host("C:\\IkwSamples\\local-printer.reg")) != 0) {
            throw std::runtime_error("printer import failed");
        }
        printersim::Scenario scenario;
        std::string error;
        if (!printersim::ParseScenario(
                R"({"printers": [{"name": "local", "socket": "sim/quillon-q7.sock"}]})", scenario, error) ||
            !sim.Start(scenario, error)) {
            throw std::runtime_error(error);
        }
        if (PrMonitoringStart(nullptr, u"NORVA Quillon Q7", u"NORVA Quillon Q7", u"USB001", u"NQ-Q7", nullptr,
                              nullptr, nullptr) != 0 ||
            PrGetChannel(nullptr) != 0) {
            throw std::runtime_error("monitoring did not start");
        }
    }
    ~Machine() { PrMonitoringEnd(); }
};

Machine& TheMachine() {
    static Machine machine;
    return machine;
}

void BM_PrGetStatusPoll(benchmark::State& state) {
    TheMachine();
    int popup = 0;
    int sound = 0;
    int printing = 0;
    int real = 0;
    int simple = 0;
    for (auto _ : state) {
        const int result = PrGetStatus(0, &popup, &sound, &printing, &real, &simple);
        benchmark::DoNotOptimize(result);
        if (result != 1) {
            state.SkipWithError("no status delivered");
            break;
        }
    }
    state.counters["status"] = real;
}
BENCHMARK(BM_PrGetStatusPoll)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// What the poll above spends in the two-way substitute: its two status calls (the size, then
// the bytes) on a channel of the same printer, beside it in the same run.
void BM_PollStatusReads(benchmark::State& state) {
    Machine& machine = TheMachine();
    void* module = ::dlopen(machine.root.Host("C:\\Windows\\System32\\TWAPI.DLL").c_str(), RTLD_NOW);
    const auto open =
        module ? reinterpret_cast<decltype(&TWOpenChannel)>(::dlsym(module, "TWOpenChannel")) : nullptr;
    const auto status =
        module ? reinterpret_cast<decltype(&TWGetStatus)>(::dlsym(module, "TWGetStatus")) : nullptr;
    const int channel = open != nullptr ? open(1, "NORVA Quillon Q7", 0x10000005) : -1;
    if (status == nullptr || channel < 0) {
        state.SkipWithError("no channel");
        return;
    }
    for (auto _ : state) {
        int size = 0;
        char buffer[1024];
        if (status(channel, nullptr, &size) != TW_SIZE_RETURNED || status(channel, buffer, &size) <= 0) {
            state.SkipWithError("status read failed");
            break;
        }
    }
}
BENCHMARK(BM_PollStatusReads)->Unit(benchmark::kMicrosecond)->Repetitions(3);

} // namespace
