// How soon the status window hears of a change: from a state change of the simulated printer
// to the poller's posted WM_RESULT_TWSTATUS with the new reply stored in the printer's key. The
// poller polls every tick here (as while a job is followed); the goal is one tick plus 50 ms
// at most. The clock runs ten times faster, so a tick is 100 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/CDetailTwStatus.h"
#include "foundation/CRegistryKey.h"
#include "foundation/ProcessHeap.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/clock.h"
#include "ikw/machine.h"
#include "printersim/Replies.h"
#include "printersim/Simulator.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"
#include "win/window.h"

namespace {

constexpr char16_t kPrinter[] = u"Bench Q7";
int g_posted = 0;

LRESULT CALLBACK NotifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_RESULT_TWSTATUS) {
        g_posted += wParam == 1 ? 1 : 0;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

struct Bench {
    ikw::testing::TestRoot root;
    printersim::Simulator sim;
    std::u16string key;
    HWND window = nullptr;

    Bench() {
        if (std::getenv("IKW_TEST_STAGE") == nullptr) {
            ::setenv("IKW_TEST_STAGE", STATUS_BENCH_STAGE, 0); // run outside ctest
        }
        ikw::SetSetting("IKW_TIME_SCALE", "10");
        root.CopyFromStage("C:\\Windows\\System32\\TWAPI.DLL");
        printersim::Scenario scenario;
        std::string error;
        if (!printersim::ParseScenario(R"({"printers": [{"name": "local", "socket": "bench.sock"}]})",
                                       scenario, error) ||
            !sim.Start(scenario, error)) {
            throw std::runtime_error(error);
        }
        if (ikw::regtool::ImportText(
                "Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Inkwatch\\TwoWay\\Printers\\Bench Q7]\r\n"
                "\"Target\"=\"unix:bench.sock\"\r\n") != 0) {
            throw std::runtime_error("mapping import failed");
        }
        WCHAR path[261] = {};
        if (CreateTargetPrnKey(kPrinter, FALSE, path, 260) != 0) {
            throw std::runtime_error("no target key");
        }
        key = path;
        WNDCLASSW wc{};
        wc.lpfnWndProc = NotifyProc;
        wc.lpszClassName = u"BenchNotify";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"BenchNotify", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }

    std::string Stored() const {
        const CRegistryKey k(HKEY_CURRENT_USER, key.c_str(), FALSE);
        DWORD size = 0;
        LPBYTE bytes = k.QueryBinary(u"Status", &size);
        std::string out(reinterpret_cast<const char*>(bytes), bytes != nullptr ? size : 0);
        HeapFreeBlock(bytes);
        return out;
    }
    // Pumps until a status is posted with `expected` stored; false after ten seconds.
    bool WaitForPosted(const std::string& expected) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const int before = g_posted;
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&msg);
            }
            if (g_posted != before && Stored() == expected) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
};

void BM_StateChangeToPostedStatus(benchmark::State& state) {
    static Bench bench;
    CDetailTwStatus poller(TW_NAME_PRINTER, kPrinter);
    poller.Initialize(kPrinter, u"", u"NQ-Q7", kPrinter);
    poller.SetIntervals(1, 1);
    if (!poller.StartStatusThread(bench.window, nullptr, nullptr)) {
        state.SkipWithError("the poller did not start");
        return;
    }
    printersim::Printer* printer = bench.sim.Find("local");
    const double tickMs = 1000.0 / ikw::TimeScale();
    double worstMs = 0;
    bool paperOut = false;
    for (auto _ : state) {
        // Between ticks, as a change in the field comes at any moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 100));
        paperOut = !paperOut;
        const auto start = std::chrono::steady_clock::now();
        printer->Control(paperOut ? "paper-out" : "ready");
        const std::string expected = printersim::CodedStatusReply(printer->Snapshot());
        if (!bench.WaitForPosted(expected)) {
            state.SkipWithError("no status posted");
            break;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(ms / 1000.0);
        worstMs = ms > worstMs ? ms : worstMs;
    }
    poller.EndStatusThread(1);
    state.counters["tick_ms"] = tickMs;
    state.counters["worst_ms"] = worstMs;
    state.counters["worst_over_tick_ms"] = worstMs - tickMs; // goal: 50 at most
}
BENCHMARK(BM_StateChangeToPostedStatus)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
