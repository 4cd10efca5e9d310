// PrGetStatus polls as a user's monitoring program makes them: one poll per interval, each one
// meeting caches that went cold meanwhile, in a process of its own per printer. Each poller
// process reports the CPU time of its polls, and of the poll's two status reads through the
// two-way substitute made apart from the poll at the same spacing: the poll less the reads is the
// system's own part. Many printers at once report the CPU per poll and the share of one core
// that all their processes take together.
//
//   IKW_BENCH_POLLS      polls per printer (default 5)
//   IKW_BENCH_SPACING_MS the spacing of the polls (default: the printer's own interval)
// BM_PollAtInterval/N/1 polls 50 times a millisecond apart whatever these say: the warm anchor
// the polls at their interval compare with.
//   IKW_BENCH_POLLER_WRAP a command the poller processes run under, words split at blanks
//                        (a profiler: "valgrind --tool=callgrind --toggle-collect=PrGetStatus")
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "StatusReads.h"
#include "api/IkwMon01.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "printersim/Simulator.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"
#include "twapi/TwApi.h"

extern char** environ;

namespace {

constexpr char kDrivers[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";
constexpr char kDriver[] = "NORVA Quillon Q7";
// A scenario holds 32 printers at most: more take a second simulator.
constexpr int kPrintersPerSimulator = 25;

double ThreadCpuMicroseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double ProcessCpuMicroseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

int PollCount() {
    const char* text = std::getenv("IKW_BENCH_POLLS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 5;
}

// The poller process: monitors one printer and prints
// "polls N poll_us P reads_us R poll_min_us PM reads_min_us RM process_us C outside_us O wall_s W"
// (P and R medians per poll, PM and RM the least: on a busy machine what other processes take
// from a poll only ever adds to it; C all of its CPU while polling and O its CPU outside the
// measured calls, per poll: what waking the process costs the machine, as a process that only
// sleeps at the same spacing has it too).
int Poller(const std::string& printer, const std::string& port, bool withReads, int polls, long spacingMs) {
    const std::u16string name = ikw::FromUtf8(printer);
    const std::u16string wport = ikw::FromUtf8(port);
    const bool network = port.rfind("IP_", 0) == 0;
    if (PrMonitoringStart(nullptr, name.c_str(), u"NORVA Quillon Q7", wport.c_str(), u"NQ-Q7", nullptr,
                          nullptr, nullptr) != 0) {
        std::fprintf(stderr, "%s: monitoring did not start\n", printer.c_str());
        return 1;
    }
    DWORD channel = 0;
    if (PrGetChannel(&channel) != 0) {
        std::fprintf(stderr, "%s: no channel\n", printer.c_str());
        return 1;
    }
    int isNetwork = 0;
    const int seconds = PrGetTimerValue(channel, &isNetwork);
    const auto spacing =
        std::chrono::milliseconds(spacingMs > 0 ? spacingMs : (seconds > 0 ? seconds : 3) * 1000L);
    std::unique_ptr<StatusReads> reads;
    if (withReads) {
        reads = std::make_unique<StatusReads>(
            ikw::Setting("IKW_ROOT") + "/drive_c/Windows/System32/TWAPI.DLL", printer, channel);
        if (!reads->Ok()) {
            std::fprintf(stderr, "%s: no channel of its own for the reads\n", printer.c_str());
            return 1;
        }
    }
    std::vector<double> pollUs;
    std::vector<double> readUs;
    int popup = 0;
    int sound = 0;
    int printing = 0;
    int real = 0;
    int simple = 0;
    // The first poll reads what the start left warm; the measured ones follow at the interval.
    PrGetStatus(0, &popup, &sound, &printing, &real, &simple);
    auto next = std::chrono::steady_clock::now() + spacing;
    const double processStart = ProcessCpuMicroseconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (int i = 0; i < polls; ++i) {
        std::this_thread::sleep_until(next);
        next += spacing;
        const double start = ThreadCpuMicroseconds();
        const int result = PrGetStatus(0, &popup, &sound, &printing, &real, &simple);
        pollUs.push_back(ThreadCpuMicroseconds() - start);
        if (result != 1) {
            std::fprintf(stderr, "%s: poll %d delivered no status (%d)\n", printer.c_str(), i, result);
            return 1;
        }
        if (reads) {
            // The reads as cold as the poll: half an interval after it.
            std::this_thread::sleep_until(next - spacing / 2);
            const double readStart = ThreadCpuMicroseconds();
            if (!reads->ReadTwice()) {
                std::fprintf(stderr, "%s: status read failed\n", printer.c_str());
                return 1;
            }
            readUs.push_back(ThreadCpuMicroseconds() - readStart);
        }
    }
    const double processUs = ProcessCpuMicroseconds() - processStart;
    double callsUs = 0;
    for (const double us : pollUs) {
        callsUs += us;
    }
    for (const double us : readUs) {
        callsUs += us;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    PrMonitoringEnd();
    const auto least = [](const std::vector<double>& values) {
        return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
    };
    std::printf("polls %d poll_us %.2f reads_us %.2f poll_min_us %.2f reads_min_us %.2f process_us %.2f "
                "outside_us %.2f wall_s %.3f network %d\n",
                polls, Median(pollUs), Median(readUs), least(pollUs), least(readUs), processUs / polls,
                (processUs - callsUs) / polls, wall, network ? 1 : 0);
    return 0;
}

struct PollerResult {
    double pollUs = 0;
    double readsUs = 0;
    double pollMinUs = 0;
    double readsMinUs = 0;
    double processUs = 0; // per poll
    double outsideUs = 0; // per poll
    double wallSeconds = 0;
    bool ok = false;
};

class PollerProcess {
public:
    PollerProcess(const std::string& printer, const std::string& port, bool withReads, long spacingMs,
                  int pollCount = PollCount()) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string polls = std::to_string(pollCount);
        const std::string spacing = std::to_string(spacingMs);
        std::vector<std::string> args;
        std::istringstream wrap(ikw::Setting("IKW_BENCH_POLLER_WRAP"));
        for (std::string word; wrap >> word;) {
            args.push_back(word);
        }
        std::error_code error;
        const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
        args.insert(args.end(),
                    {self, "--poller", printer, port, withReads ? "reads" : "no-reads", polls, spacing});
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> env = ikw::EnvironmentCopy();
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_out = fds[0];
    }
    PollerResult Wait() {
        PollerResult r;
        std::string text;
        char chunk[512];
        for (ssize_t n; m_out >= 0 && (n = ::read(m_out, chunk, sizeof chunk)) > 0;) {
            text.append(chunk, static_cast<std::size_t>(n));
        }
        if (m_out >= 0) {
            ::close(m_out);
        }
        int status = 0;
        const bool ended = m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid;
        int polls = 0;
        int network = 0;
        r.ok = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
               std::sscanf(text.c_str(),
                           "polls %d poll_us %lf reads_us %lf poll_min_us %lf reads_min_us %lf process_us "
                           "%lf outside_us "
                           "%lf wall_s %lf network %d",
                           &polls, &r.pollUs, &r.readsUs, &r.pollMinUs, &r.readsMinUs, &r.processUs,
                           &r.outsideUs, &r.wallSeconds, &network) == 9;
        return r;
    }

private:
    pid_t m_pid{-1};
    int m_out{-1};
};

std::string Mapping(const std::string& kind, const std::string& name, const std::string& target) {
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Inkwatch\\TwoWay\\" + kind + "\\" + name + "]\r\n\"Target\"=\"" +
           target + "\"\r\n\r\n";
}

std::string PrinterEntry(const std::string& name, const std::string& port) {
    return "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + name +
           "]\r\n\"Name\"=\"" + name + "\"\r\n\"Printer Driver\"=\"" + kDriver + "\"\r\n\"Port\"=\"" + port +
           "\"\r\n\"Attributes\"=dword:00000040\r\n\"Print "
           "Processor\"=\"WinPrint\"\r\n\"Datatype\"=\"RAW\"\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports]\r\n\"" +
           port + "\"=\"\"\r\n\r\n";
}

// A machine with the sample driver and `count` local printers ("Bench Q7 1", ...), or the sample
// network printer, each served by the simulator.
struct Machine {
    ikw::testing::TestRoot root;
    std::vector<std::unique_ptr<printersim::Simulator>> sims;

    explicit Machine(int count, bool network) {
        for (const std::string& file :
             {std::string("C:\\Windows\\System32\\TWAPI.DLL"), kDrivers + std::string("NQQ7DATA.INI"),
              kDrivers + std::string("NQQ7SETUP.DAT"), kDrivers + std::string("DRVHLP01.DLL"),
              std::string("C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI"),
              std::string("C:\\Program Files\\NORVA\\Quillon Q7\\IKWRES01.DLL"),
              std::string("C:\\IkwSamples\\local-printer.reg"),
              std::string("C:\\IkwSamples\\network-printer.reg")}) {
            root.CopyFromStage(file);
        }
        if (ikw::regtool::ImportFile(root.Host(network ? "C:\\IkwSamples\\network-printer.reg"
                                                       : "C:\\IkwSamples\\local-printer.reg")) != 0) {
            throw std::runtime_error("printer import failed");
        }
        std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n";
        for (int first = 0; first < std::max(count, 1); first += kPrintersPerSimulator) {
            std::string json = R"({"printers": [)";
            for (int i = first; i < std::min(std::max(count, 1), first + kPrintersPerSimulator); ++i) {
                json += (i > first ? ", " : "") + std::string(R"({"name": "p)") + std::to_string(i) + "\", " +
                        (network ? std::string(R"("udp_port": 0})")
                                 : R"("socket": "sim/bench-)" + std::to_string(i) + ".sock\"}");
            }
            json += "]}";
            printersim::Scenario scenario;
            std::string error;
            auto sim = std::make_unique<printersim::Simulator>();
            if (!printersim::ParseScenario(json, scenario, error) || !sim->Start(scenario, error)) {
                throw std::runtime_error(error);
            }
            for (int i = first; i < std::min(std::max(count, 1), first + kPrintersPerSimulator); ++i) {
                if (network) {
                    const std::string udp =
                        "udp:127.0.0.1:" + std::to_string(sim->UdpPort("p" + std::to_string(i)));
                    reg += Mapping("Printers", "NORVA Quillon Q7 (Network)", udp) +
                           Mapping("Ports", "IP_127.0.0.1", udp);
                } else {
                    const std::string target = "unix:sim/bench-" + std::to_string(i) + ".sock";
                    reg += PrinterEntry(Printer(i), Port(i)) + Mapping("Printers", Printer(i), target) +
                           Mapping("Ports", Port(i), target);
                }
            }
            sims.push_back(std::move(sim));
        }
        if (ikw::regtool::ImportText(reg) != 0) {
            throw std::runtime_error("printer mappings import failed");
        }
        // A caller polls files installed long before: reads may keep what they parsed only once
        // a file's change time lies safely in the past.
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    }
    static std::string Printer(int i) { return "Bench Q7 " + std::to_string(i + 1); }
    static std::string Port(int i) { return "USB" + std::to_string(100 + i); }
};

long SpacingMs() {
    const char* text = std::getenv("IKW_BENCH_SPACING_MS");
    return text != nullptr ? std::atol(text) : 0;
}

// One printer polled at its interval (3 s local, 10 s network): the poll, the two-way library's
// part of it and the system's own part, each the median CPU time of a poll. With the second
// argument the anchor beside it: the same poller polling back to back (a millisecond apart, 50
// polls), its caches warm, as bench/monitoring-exports polls in one process.
void BM_PollAtInterval(benchmark::State& state) {
    const bool network = state.range(0) != 0;
    const bool backToBack = state.range(1) != 0;
    for (auto _ : state) {
        Machine machine(1, network);
        PollerProcess poller(network ? "NORVA Quillon Q7 (Network)" : Machine::Printer(0),
                             network ? "IP_127.0.0.1" : Machine::Port(0), true, backToBack ? 1 : SpacingMs(),
                             backToBack ? 50 : PollCount());
        const PollerResult r = poller.Wait();
        if (!r.ok) {
            state.SkipWithError("the poller failed");
            return;
        }
        state.counters["poll_cpu_us"] = r.pollUs;
        state.counters["library_cpu_us"] = r.readsUs;
        state.counters["system_cpu_us"] = r.pollUs - r.readsUs;
        state.counters["system_min_cpu_us"] = r.pollMinUs - r.readsMinUs;
        state.counters["process_cpu_us"] = r.processUs;
        state.counters["outside_cpu_us"] = r.outsideUs;
    }
    state.SetLabel(std::string(network ? "network" : "local") + (backToBack ? ", back to back" : ""));
}
BENCHMARK(BM_PollAtInterval)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Many local printers monitored at once, one process each at the printer's interval: the CPU of
// a poll (median over the printers of each process's CPU per poll) and what they all take of one
// core together, whole and in their polls alone (without the machine's cost of waking them).
void BM_PrintersAtInterval(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Machine machine(count, false);
        std::vector<std::unique_ptr<PollerProcess>> pollers;
        for (int i = 0; i < count; ++i) {
            pollers.push_back(
                std::make_unique<PollerProcess>(Machine::Printer(i), Machine::Port(i), false, SpacingMs()));
        }
        std::vector<double> perPoll;
        double cpuUs = 0;
        double pollsUs = 0;
        double wall = 0;
        for (auto& p : pollers) {
            const PollerResult r = p->Wait();
            if (!r.ok) {
                state.SkipWithError("a poller failed");
                return;
            }
            perPoll.push_back(r.pollUs);
            cpuUs += r.processUs * PollCount();
            pollsUs += (r.processUs - r.outsideUs) * PollCount();
            wall = std::max(wall, r.wallSeconds);
        }
        state.counters["poll_cpu_us"] = Median(perPoll);
        state.counters["all_cpu_us_per_interval"] = cpuUs / PollCount();
        state.counters["core_percent"] = wall > 0 ? cpuUs / (wall * 1e6) * 100.0 : 0;
        state.counters["polls_core_percent"] = wall > 0 ? pollsUs / (wall * 1e6) * 100.0 : 0;
    }
}
BENCHMARK(BM_PrintersAtInterval)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("IKW_TEST_STAGE") == nullptr) {
        ::setenv("IKW_TEST_STAGE", POLL_BENCH_STAGE, 0); // run outside ctest
    }
    if (argc == 7 && std::strcmp(argv[1], "--poller") == 0) {
        return Poller(argv[2], argv[3], std::strcmp(argv[4], "reads") == 0, std::atoi(argv[5]),
                      std::atol(argv[6]));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
