// printer-sim: runs the simulated printers of a scenario file, or sends a control line to a
// running simulator.
//
//   printer-sim run <scenario.json> [--control <socket>]
//   printer-sim ctl <control socket> <command...>
//   printer-sim reply <scenario.json> <printer> coded|text|short|chip <n>|command <hex>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ikw/root.h"
#include "printersim/Replies.h"
#include "printersim/Simulator.h"
#include "printersim/Text.h"

namespace {

// Written by the signal handler and read by the wait loop in Run. The type is one that a handler
// may portably set.
volatile sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

constexpr char kUsage[] = "usage: printer-sim run <scenario.json> [--control <socket>]\n"
                          "       printer-sim ctl <control socket> <command...>\n"
                          "       printer-sim reply <scenario.json> <printer> coded|text|short|chip <n>\n";

// Returns the exit code for bad arguments, so callers can end with "return Usage()".
int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Help that was asked for goes to standard output and counts as success, unlike Usage.
int Help() {
    std::fputs(kUsage, stdout);
    std::fputs(
        "  run <scenario.json>      runs the scenario's printers until ended (SIGINT, SIGTERM); prints\n"
        "                           \"ready <printer> ...\" with its endpoints once each one listens\n"
        "  --control <socket>       with run: also takes control lines on this Unix socket\n"
        "  ctl <socket> <command>   sends one control line to a running simulator, prints its answer\n"
        "  reply <scenario.json> <printer> <kind>\n"
        "                           prints, in hex, the reply the printer gives now: its coded or\n"
        "                           text status, a short reply, the chip reply of cartridge <n>\n"
        "                           (coded|text|short|chip <n>)\n"
        "  --help                   this text\n"
        "The scenario file's format is in tools/printer-sim/README.md. Exit code 0 on success,\n"
        "1 for a scenario or socket that fails, 2 for bad arguments. Relative socket paths lie in\n"
        "the machine root IKW_ROOT.\n",
        stdout);
    // Shows the root in effect, since relative socket paths are resolved against it.
    std::printf("The machine root: %s\n", ikw::RootDirForPeople().c_str());
    return 0;
}

// Rebuilds one control line from the words the shell split: from "ctl sock a b", with from = 3, it
// makes "a b". The words are joined by single spaces, whatever spacing was typed between them.
std::string Join(char** argv, int from, int argc) {
    std::string out;
    for (int i = from; i < argc; ++i) {
        out += (i != from ? " " : "") + std::string(argv[i]);
    }
    return out;
}

// The string is passed with its length, so zero bytes inside a reply are printed too.
void PrintHex(const std::string& bytes) {
    std::printf("%s\n", printersim::HexBytes(bytes).c_str());
}

// The scenario file, its fault told on the standard error.
bool LoadScenario(const char* path, printersim::Scenario& scenario) {
    std::string error;
    if (!printersim::LoadScenarioFile(path, scenario, error)) {
        std::fprintf(stderr, "printer-sim: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Starts the printers first, then any control socket, and announces readiness only when both have
// succeeded. A failure on the way returns 1 before any ready line is printed.
int Run(int argc, char** argv) {
    if (argc < 3) {
        return Usage();
    }
    printersim::Scenario scenario;
    if (!LoadScenario(argv[2], scenario)) {
        return 1;
    }
    std::string error;
    printersim::Simulator sim;
    if (!sim.Start(scenario, error)) {
        std::fprintf(stderr, "printer-sim: %s\n", error.c_str());
        return 1;
    }
    // The bound guarantees that argv[i + 1] exists, so an option is looked at only when a value
    // follows it.
    for (int i = 3; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--control") == 0 && !sim.StartControlSocket(argv[i + 1], error)) {
            std::fprintf(stderr, "printer-sim: %s\n", error.c_str());
            return 1;
        }
    }
    for (const std::string& line : sim.Endpoints()) {
        std::printf("ready %s\n", line.c_str());
    }
    // Standard output is fully buffered when it is a pipe. Without the flush, a program waiting
    // for the ready lines would not see them while this one sleeps.
    std::fflush(stdout);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    while (g_stop == 0) {
        pause();
    }
    sim.Stop();
    return 0;
}

// Builds the reply from the scenario file alone, so no simulator has to be running. The printer is
// found by its exact name, and the first match decides the result.
int Reply(int argc, char** argv) {
    if (argc < 5) {
        return Usage();
    }
    printersim::Scenario scenario;
    if (!LoadScenario(argv[2], scenario)) {
        return 1;
    }
    for (const printersim::PrinterConfig& cfg : scenario.printers) {
        if (cfg.state.name != argv[3]) {
            continue;
        }
        const std::string form = argv[4];
        if (form == "coded") {
            PrintHex(printersim::CodedStatusReply(cfg.state));
        } else if (form == "text") {
            PrintHex(printersim::TextStatusReply(cfg.state));
        } else if (form == "short") {
            PrintHex(printersim::ShortStatusReply(cfg.state));
        } else if (form == "chip" && argc > 5) {
            // Chips count from 0: with four chips, 3 is the last accepted number and 4 is refused.
            const std::size_t n = std::strtoul(argv[5], nullptr, 10);
            if (n >= cfg.state.chips.size()) {
                std::fprintf(stderr, "printer-sim: no chip %zu\n", n);
                return 1;
            }
            PrintHex(printersim::ChipInfoReply(cfg.state.chips[n]));
        } else {
            // An unknown kind ends here, and so does "chip" without its number, because the branch
            // above needs a sixth argument.
            return Usage();
        }
        return 0;
    }
    // Reached only when no printer in the scenario has the name; a match returns from inside the
    // loop.
    std::fprintf(stderr, "printer-sim: no printer %s\n", argv[3]);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    const std::string verb = argv[1];
    if (verb == "--help" || verb == "-h") {
        return Help();
    }
    if (verb == "run") {
        return Run(argc, argv);
    }
    // Needs a socket and at least one command word, hence four arguments; with fewer, control
    // falls through to Usage.
    if (verb == "ctl" && argc >= 4) {
        const std::string answer = printersim::SendControl(argv[2], Join(argv, 3, argc));
        std::printf("%s\n", answer.c_str());
        // Searching backwards from position 0 tests the prefix only: "ERR busy" gives exit code 1,
        // while an answer with ERR further on gives 0.
        return answer.rfind("ERR", 0) == 0 ? 1 : 0;
    }
    if (verb == "reply") {
        return Reply(argc, argv);
    }
    return Usage();
}
