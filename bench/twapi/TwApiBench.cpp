// Status read round trips through the two-way substitute to the simulated printer: on a local
// channel (Unix socket), on the network channel (SNMP over loopback UDP, both the library's own
// status read and the system's tunnelled "st" packet), and snmpget's whole process for scale.
#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "ikw/machine.h"
#include "printersim/Oids.h"
#include "printersim/Simulator.h"
#include "printersim/Snmp.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"
#include "twapi/TwApi.h"

namespace {

// The fixture the benchmarks share: a simulator with one socket printer and one UDP printer, the
// library under test, and an open handle to each printer. Members are destroyed in reverse order
// of declaration, so the simulator is gone before the root.
struct Bench {
    ikw::testing::TestRoot root;
    printersim::Simulator sim;
    void* module = nullptr;
    // The pointer types follow the declared functions, while the addresses are looked up at run
    // time from the copied module.
    decltype(&TWOpenChannel) open = nullptr;
    decltype(&TWGetStatus) status = nullptr;
    decltype(&TWSend) send = nullptr;
    decltype(&TWReceive) receive = nullptr;
    int local = -1;
    int net = -1;

    Bench() {
        printersim::Scenario scenario;
        std::string error;
        if (!printersim::ParseScenario(R"({"printers": [{"name": "local", "socket": "bench.sock"},
                                                         {"name": "net", "udp_port": 0}]})",
                                       scenario, error) ||
            !sim.Start(scenario, error)) {
            throw std::runtime_error(error);
        }
        // The simulator must already be running here: the net printer is configured with port 0,
        // so the port to write into its mapping is only known by asking UdpPort.
        const std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Inkwatch\\TwoWay\\Printers\\Local]\r\n"
                                "\"Target\"=\"unix:bench.sock\"\r\n\r\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Inkwatch\\TwoWay\\Printers\\Net]\r\n"
                                "\"Target\"=\"udp:127.0.0.1:" +
                                std::to_string(sim.UdpPort("net")) + "\"\r\n";
        if (ikw::regtool::ImportText(reg) != 0) {
            throw std::runtime_error("mapping import failed");
        }
        if (std::getenv("IKW_TEST_STAGE") == nullptr) {
            ::setenv("IKW_TEST_STAGE", TWAPI_BENCH_STAGE, 0); // run outside ctest
        }
        root.CopyFromStage("C:\\Windows\\System32\\TWAPI.DLL");
        module = ::dlopen(root.Host("C:\\Windows\\System32\\TWAPI.DLL").c_str(), RTLD_NOW);
        if (module == nullptr) {
            throw std::runtime_error(::dlerror());
        }
        open = reinterpret_cast<decltype(open)>(::dlsym(module, "TWOpenChannel"));
        status = reinterpret_cast<decltype(status)>(::dlsym(module, "TWGetStatus"));
        send = reinterpret_cast<decltype(send)>(::dlsym(module, "TWSend"));
        receive = reinterpret_cast<decltype(receive)>(::dlsym(module, "TWReceive"));
        // The names match the last part of the two registry keys imported above, so the import has
        // to come first.
        local = open(1, "Local", 0x10000005);
        net = open(1, "Net", 4);
    }

    // Built on the first call and then reused. Each benchmark calls this before its timing loop,
    // which keeps the set-up out of the measurement.
    static Bench& Get() {
        static Bench bench;
        return bench;
    }

    // The caller's two-call status read: the size, then the bytes.
    int ReadStatus(int handle) const {
        int size = 0;
        // The first call passes no buffer and must answer with the size code; anything else
        // becomes -1, which callers treat like an empty status.
        if (status(handle, nullptr, &size) != TW_SIZE_RETURNED) {
            return -1;
        }
        char buffer[1024];
        return status(handle, buffer, &size);
    }
};

void BM_LocalStatusRead(benchmark::State& state) {
    Bench& b = Bench::Get();
    for (auto _ : state) {
        if (b.ReadStatus(b.local) <= 0) {
            // SkipWithError only marks the run as failed, so the break is needed to leave the
            // loop.
            state.SkipWithError("status read failed");
            break;
        }
    }
}
// Wall time is what counts, since CPU time would leave out the time spent waiting for the
// printer's answer.
BENCHMARK(BM_LocalStatusRead)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_NetworkStatusRead(benchmark::State& state) {
    Bench& b = Bench::Get();
    for (auto _ : state) {
        if (b.ReadStatus(b.net) <= 0) {
            state.SkipWithError("status read failed");
            break;
        }
    }
}
BENCHMARK(BM_NetworkStatusRead)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TunnelledStatusRoundTrip(benchmark::State& state) {
    Bench& b = Bench::Get();
    printersim::snmp::Message probe;
    probe.community = "public";
    probe.requestId = 1;
    probe.bindings.resize(1);
    probe.bindings[0].name = printersim::oids::kTunnel;
    // The explicit length keeps the zero byte, where a plain literal would end after three bytes.
    // The name gains the arcs 115, 116, 1, 0, 1.
    for (unsigned char c : std::string("st\x01\x00\x01", 5)) {
        probe.bindings[0].name.push_back(c);
    }
    // Encoded once, outside the loop, so an iteration times the exchange and not the encoding;
    // every packet therefore carries request id 1.
    const std::string packet = printersim::snmp::Encode(probe);
    for (auto _ : state) {
        b.send(b.net, packet.data(), static_cast<int>(packet.size()));
        int size = 0;
        char buffer[1024];
        if (b.receive(b.net, nullptr, &size, 2000) != TW_SIZE_RETURNED ||
            b.receive(b.net, buffer, &size, 2000) <= 0) {
            state.SkipWithError("no reply");
            break;
        }
    }
}
BENCHMARK(BM_TunnelledStatusRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Asks for the same five closing arcs as the tunnelled packet, but pays for a shell and a new
// process each time. With no retries, a lost reply fails the run instead of stretching it.
void BM_SnmpgetProcess(benchmark::State& state) {
    Bench& b = Bench::Get();
    const std::string cmd =
        "snmpget -v1 -c public -On -Ox -r 0 -t 2 127.0.0.1:" + std::to_string(b.sim.UdpPort("net")) +
        " .1.3.6.1.4.1.2417.1.2.2.44.1.1.2.1.115.116.1.0.1 >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("snmpget failed");
            break;
        }
    }
}
// A fixed count keeps the total time bounded, as each iteration starts a process.
BENCHMARK(BM_SnmpgetProcess)->UseRealTime()->Iterations(30);

} // namespace
