/*
 * Checks what a scenario file may say and what the simulator does with the socket paths in it.
 * Most tests feed JSON text to ParseScenario and look at the error or at the PrinterState it
 * filled in; one starts real Simulators in a temporary root and checks which files survive.
 * Parsing comes first and Start second: a path that leads out of the root is refused by the
 * parser, while a file already lying at an allowed path is found when the simulator starts. The
 * last test holds control lines to the same kind of number limits.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "printersim/Printer.h"
#include "printersim/Simulator.h"
#include "testing/TestRoot.h"

using namespace printersim;
namespace fs = std::filesystem;

namespace {

// Gives the parser's error for a text that should be refused. An accepted text yields a marker
// that contains none of the sought words, so a missing refusal fails the caller's check and shows
// up in its message.
std::string Refusal(const std::string& json) {
    Scenario sc;
    std::string error;
    if (ParseScenario(json, sc, error, "cases.json")) {
        return "<accepted>";
    }
    return error;
}

// Joins n copies with the separator between them and none at either end, since JSON allows no
// trailing comma: Repeat("1", 3, ",") gives 1,1,1.
std::string Repeat(const std::string& piece, std::size_t n, const std::string& sep = "") {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += (i != 0 ? sep : "") + piece;
    }
    return out;
}

} // namespace

// Each bad value is refused with the file, the printer and the field in the words.
TEST(PrinterSimScenarioFile, BadValuesAreRefusedNamingFilePrinterAndField) {
    ikw::testing::TestRoot root;
    struct Case {
        const char* json;
        const char* mentions; // besides "cases.json"
    };
    // Several values are chosen for what a careless conversion would make of them.
    // 18446744073709551615 is 2^64 - 1 and would turn into -1, which print_server accepts;
    // 4294967296 is 2^32 and would become 0 in 32 bits; 65536 is one past a 16-bit ic1. The socket
    // "./x/../s.sock" is another spelling of "s.sock", so paths must be compared after they are
    // normalised. The last case is a complete object with a stray character behind it.
    const Case cases[] = {
        {R"({"printers": [{"name": "a", "state": " 4"}]})", R"(printer "a", field "state")"},
        {R"({"printers": [{"name": "a", "state": "0x"}]})", R"(field "state")"},
        {R"({"printers": [{"name": "a", "print_server": 18446744073709551615}]})", R"(field "print_server")"},
        {R"({"printers": [{"name": "a", "udp_port": "1 "}]})", R"(field "udp_port")"},
        {R"({"printers": [{"name": "a", "rc_code": "-1"}]})", R"(field "rc_code")"},
        {R"({"printers": [{"name": "a", "logo": "0x"}]})", R"(field "logo")"},
        {R"({"printers": [{"name": "a", "device_id": 7}]})", R"(field "device_id": expected a text)"},
        {R"({"printers": [{"name": "a", "inks": [{"level": "q"}]}]})", R"(field "inks[0].level")"},
        {R"({"printers": [{"name": "a", "chips": [{"ic1": 65536}]}]})", R"(field "chips[0].ic1")"},
        {R"({"printers": [{"name": "a", "stat": 4}]})", R"(field "stat": expected no such field)"},
        {R"({"printers": [{"name": "a", "chips": [{"genuine": 0}]}]})", R"(field "chips[0].genuine")"},
        {R"({"printers": [{"name": "a", "chips": [{"log": "A;B"}]}]})", R"(field "chips[0].log")"},
        {R"({"printers": [{"name": "a", "logo": "chip"}]})", R"(field "logo")"},
        {R"({"printers": [{"name": "a", "replies": {"rjx": "x"}}]})", R"(field "replies.rjx")"},
        {R"({"printers": [{"name": "a", "replies": {"r": "x"}}]})", R"(field "replies.r")"},
        {R"({"printers": [{"name": "a", "faults": [{"scope": "status", "kind": "drop", "times": 4294967296}]}]})",
         R"(field "faults[0].times")"},
        {R"({"printers": [{"name": "a", "faults": [{"scope": "disk", "kind": "drop"}]}]})",
         R"(field "faults[0]")"},
        {R"({"printers": [{"name": "a"}, {"name": "a"}]})", R"(printer "a", field "name")"},
        {R"({"printers": [{"name": "a", "socket": "s.sock"}, {"name": "b", "socket": "./x/../s.sock"}]})",
         R"(printer "b", field "socket")"},
        {R"({"printers": [{"name": "a", "socket": "../victim.txt"}]})", R"(printer "a", field "socket")"},
        {R"({"printers": [{"name": "a", "socket": "/etc/victim.sock"}]})", R"(field "socket")"},
        {R"({"printers": [{"name": "a"}], "timeline": [{"at_ms": 1, "printer": "b", "do": "ready"}]})",
         R"(timeline[0], field "printer")"},
        {R"({"printers": [{"name": "a"}], "timeline": [{"at_ms": 1, "do": ["ready", "dance"]}]})",
         R"(timeline[0], field "do[1]")"},
        {R"({"printers": [{"name": "a"}], "timeline": [{"at_ms": 1, "do": "fault status drop times 4294967296"}]})",
         R"(field "do")"},
        {R"({"printers": [{"name": "a"}], "timeline": [{"at_ms": 4294967296, "do": "ready"}]})",
         R"(field "at_ms")"},
        {R"({"printers": [{"name": "a", "inks": [{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}]}]})",
         R"("printers[0].inks": at most 10 inks)"},
        {R"({"printers": [{"name": "a"}]})"
         "x",
         "not JSON"},
    };
    for (const Case& c : cases) {
        const std::string error = Refusal(c.json);
        // Finding the prefix at position 0 is a starts-with test: the file name has to lead the
        // message, not merely occur in it.
        EXPECT_EQ(error.rfind("cases.json: ", 0), 0u) << c.json << "\n -> " << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.json << "\n -> " << error;
    }
    // The good forms of the same fields still read.
    Scenario sc;
    std::string error;
    // These are the near neighbours of the refused forms: hex with digits after 0x, a real -1, a
    // two-letter reply key, and a path with ".." that still ends inside the root.
    ASSERT_TRUE(ParseScenario(R"({"printers": [{"name": "a", "state": "0x04", "rc_code": "0F",
        "print_server": -1, "replies": {"rj": "rj:BUSY;"}, "socket": "sub/../a.sock",
        "faults": [{"scope": "status", "kind": "drop", "times": 1000000000}]}],
        "timeline": [{"at_ms": 5, "printer": "a", "do": "ready"}]})",
                              sc, error))
        << error;
    EXPECT_EQ(sc.printers.at(0).state.state, 4);
    EXPECT_EQ(sc.printers.at(0).state.printServer, -1);
    EXPECT_EQ(sc.printers.at(0).state.rcCode, std::vector<std::uint8_t>({0x0F}));
    // A chip that is not the maker's carries another vendor text unless it names one.
    ASSERT_TRUE(ParseScenario(R"({"printers": [{"name": "a", "logo": "chips",
        "chips": [{"genuine": false}, {"genuine": false, "log": "ACME"}, {}]}]})",
                              sc, error))
        << error;
    // sc is used for a second parse, and at(0) must now be the new printer, so parsing has to
    // replace the earlier contents and not append to them. This reference points into sc and would
    // not outlive another parse.
    const PrinterState& chips = sc.printers.at(0).state;
    EXPECT_TRUE(chips.logoFromChips);
    EXPECT_EQ(chips.chips.at(0).log, kOtherVendorText);
    EXPECT_EQ(chips.chips.at(1).log, "ACME");
    EXPECT_EQ(chips.chips.at(2).log, "NORVA");
    // Chips 0 and 1 are not genuine, so bits 0 and 1 are set: 1 + 2 = 3 in the second byte. The
    // empty third chip defaults to the maker's and adds nothing.
    EXPECT_EQ(LogoFromChips(chips.chips), std::vector<std::uint8_t>({0x00, 0x03}));
}

// Deep nesting, long lists and big files are refused while they are read, not after.
TEST(PrinterSimScenarioFile, SizeDepthAndListsAreCappedWhileReading) {
    ikw::testing::TestRoot root;
    // Deep enough that a parser which recursed without a limit could exhaust the stack. Arrays and
    // objects are both tried, as each can nest without the other.
    const std::size_t deep = 20000;
    const std::string nested = R"({"printers": [{"name": "a", "replies": )" + std::string(deep, '[') +
                               std::string(deep, ']') + "}]}";
    EXPECT_NE(Refusal(nested).find("nested deeper than"), std::string::npos);
    const std::string nestedObjects = Repeat(R"({"a":)", deep) + "1" + std::string(deep, '}');
    EXPECT_NE(Refusal(nestedObjects).find("nested deeper than"), std::string::npos);

    // Within the size cap, a list far longer than allowed stops at its limit.
    const std::string manyWarnings =
        R"({"printers": [{"name": "a", "warnings": [)" + Repeat("1", 200000, ",") + "]}]}";
    // Keeps the test honest: 200000 ones and their commas take about 400000 bytes, so the refusal
    // below must come from the list limit and not from the size cap.
    ASSERT_LT(manyWarnings.size(), kMaxScenarioBytes);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(Refusal(manyWarnings).find("at most 30 warnings"), std::string::npos);
    const std::string manyPrinters = R"({"printers": [)" + Repeat("{}", 1000, ",") + "]}";
    EXPECT_NE(Refusal(manyPrinters).find("at most 32 printers"), std::string::npos);
    // A generous bound over both long lists, so that a slow machine passes but a reader whose time
    // grows steeply with the length does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // The text value alone is as long as the cap, so the JSON around it pushes the whole over.
    const std::string big =
        R"({"printers": [{"device_id": ")" + std::string(kMaxScenarioBytes, 'x') + "\"}]}";
    EXPECT_NE(Refusal(big).find("larger than 1048576 bytes"), std::string::npos);

    Scenario sc;
    std::string error;
    // This device never reports an end, so the loader can return only if it stops reading at the
    // cap.
    EXPECT_FALSE(LoadScenarioFile("/dev/zero", sc, error));
    EXPECT_NE(error.find("/dev/zero: larger than"), std::string::npos) << error;
}

// A socket path outside the root, or one that holds anything but this simulator's own socket,
// is refused, and what lies there is never removed.
TEST(PrinterSimScenarioFile, SocketsStayInsideTheRootAndOnlyOwnSocketsAreRemoved) {
    ikw::testing::TestRoot root;
    const fs::path victim = fs::path(root.Path()) / "victim.txt";
    std::ofstream(victim) << "keep me";
    Scenario sc;
    std::string error;
    // The parser accepts this name because it lies inside the root; that a plain file already sits
    // there is noticed by Start.
    ASSERT_TRUE(ParseScenario(R"({"printers": [{"name": "a", "socket": "victim.txt"}]})", sc, error))
        << error;
    {
        Simulator sim;
        EXPECT_FALSE(sim.Start(sc, error));
        EXPECT_NE(error.find("already exists and is not a socket"), std::string::npos) << error;
    }
    ASSERT_TRUE(ParseScenario(R"({"printers": [{"name": "a", "socket": "own.sock"}]})", sc, error)) << error;
    {
        Simulator sim;
        ASSERT_TRUE(sim.Start(sc, error)) << error;
        // Both refusals must leave the running simulator usable, as the next call opens a valid
        // control socket on it.
        EXPECT_FALSE(sim.StartControlSocket("../victim2.txt", error));
        EXPECT_NE(error.find("not inside the machine root"), std::string::npos) << error;
        EXPECT_FALSE(sim.StartControlSocket("victim.txt", error));
        ASSERT_TRUE(sim.StartControlSocket("sim.ctl", error)) << error;
        // Someone puts a file where the control socket was: it is not ours to remove.
        const fs::path ctl = fs::path(root.Path()) / "sim.ctl";
        // Removing the socket's name does not stop the simulator that listens on it. Stop must
        // therefore look at what lies at the path now, and not rely on having created something
        // there.
        fs::remove(ctl);
        std::ofstream(ctl) << "not a socket";
        // A second simulator on a live socket is refused, and the first one keeps it.
        Simulator second;
        EXPECT_FALSE(second.Start(sc, error));
        EXPECT_NE(error.find("in use by another program"), std::string::npos) << error;
        // One call shows both sides: own.sock is still the simulator's socket and goes, while the
        // regular file at sim.ctl stays.
        sim.Stop();
        EXPECT_TRUE(fs::is_regular_file(ctl));
        EXPECT_FALSE(fs::exists(fs::path(root.Path()) / "own.sock"));
    }
    {
        // A socket nobody listens on any more (its simulator was killed) is taken over.
        const std::string stale = (fs::path(root.Path()) / "own.sock").string();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, stale.c_str(), stale.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Binding creates the socket file, and closing the descriptor does not remove it. As
        // listen is never called, a connection attempt is refused, just as after a killed process.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        ASSERT_TRUE(fs::is_socket(stale));
        Simulator sim;
        EXPECT_TRUE(sim.Start(sc, error)) << error;
    }
    // Read at the very end, so that it covers the refused starts, the refused control socket, Stop
    // and the takeover together.
    std::ifstream in(victim);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
}

// Counts beyond what the printer keeps are refused on the control line too.
TEST(PrinterSimControl, CountsThatWouldWrapAreRefused) {
    Printer p{PrinterState{}};
    // 4294967297 would wrap to 1, a count that looks perfectly valid. The value -1 stands for NAVL
    // inside the printer, but the control line takes the word and not the number. 256 is one past
    // a byte, and 128 is one past the highest version accepted below.
    for (const char* line : {"fault status drop times 4294967296", "fault status drop times 4294967297",
                             "remain 65536 0", "remain -1 NAVL", "reply r x", "reply \x01\x02 x",
                             "fault snmp wrong-pdu 256", "fault snmp wrong-version 128"}) {
        EXPECT_EQ(p.Control(line).rfind("ERR", 0), 0u) << line;
    }
    EXPECT_EQ(p.Control("fault status drop times 2"), "OK");
    // The top of the range and the word for an unknown count are both accepted, which puts the
    // limit exactly between 65535 and 65536.
    EXPECT_EQ(p.Control("remain 0xFFFF NAVL"), "OK");
    EXPECT_EQ(p.Control("fault snmp wrong-pdu 0xA4 times 1"), "OK");
    EXPECT_EQ(p.Control("fault snmp wrong-version 127"), "OK");
}
