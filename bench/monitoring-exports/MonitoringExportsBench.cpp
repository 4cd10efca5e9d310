// One PrGetStatus poll of a monitoring caller: two status reads through the two-way substitute
// from the simulated printer on its local socket, the interpretation, the stored values and the
// notification lookup. The CPU time per poll is what a caller pays at every interval, shown
// beside the CPU time of the poll's two status reads on their own.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "StatusReads.h"
#include "api/IkwMon01.h"
#include "ikw/machine.h"
#include "printersim/Simulator.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"
#include "twapi/TwApi.h"

namespace {

constexpr char kDrivers[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";

double ThreadCpuMicroseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

struct Machine {
    ikw::testing::TestRoot root;
    printersim::Simulator sim;
    std::unique_ptr<StatusReads> reads;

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
        // A caller polls files installed long before: reads may keep what they parsed only once
        // a file's change time lies safely in the past.
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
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
        reads = std::make_unique<StatusReads>(root.Host("C:\\Windows\\System32\\TWAPI.DLL"));
    }
    ~Machine() { PrMonitoringEnd(); }
};

Machine& TheMachine() {
    static Machine machine;
    return machine;
}

void BM_PrGetStatusPoll(benchmark::State& state) {
    const StatusReads& reads = *TheMachine().reads;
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
    // The same run's CPU time of the two status reads alone, for the ratio.
    constexpr int kReads = 500;
    if (!reads.Ok()) {
        state.SkipWithError("no channel");
        return;
    }
    const double start = ThreadCpuMicroseconds();
    for (int i = 0; i < kReads; ++i) {
        if (!reads.ReadTwice()) {
            state.SkipWithError("status read failed");
            return;
        }
    }
    state.counters["reads_cpu_us"] = (ThreadCpuMicroseconds() - start) / kReads;
}
BENCHMARK(BM_PrGetStatusPoll)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// What the poll above spends in the two-way substitute: its two status calls on a channel of
// the same printer.
void BM_PollStatusReads(benchmark::State& state) {
    const StatusReads& reads = *TheMachine().reads;
    if (!reads.Ok()) {
        state.SkipWithError("no channel");
        return;
    }
    for (auto _ : state) {
        if (!reads.ReadTwice()) {
            state.SkipWithError("status read failed");
            break;
        }
    }
}
BENCHMARK(BM_PollStatusReads)->Unit(benchmark::kMicrosecond)->Repetitions(3);

} // namespace
