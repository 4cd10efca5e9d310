/*
 * Runs the whole simulator and talks to it from outside: framed messages over Unix sockets, SNMP
 * over UDP, and the control socket, partly through the real program and the net-snmp tools.
 * Started parses the shared scenario and starts a Simulator in a fresh root; a test then connects
 * by printer name, and often compares what arrives with a reply built from that printer's
 * Snapshot. Faults are armed through Control just before the request they should hit. Delays and
 * timeline steps count in virtual milliseconds, which IKW_TIME_SCALE makes shorter than real ones.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "TestHex.h"
#include "ikw/clock.h"
#include "ikw/machine.h"
#include "ikw/root.h"
#include "printersim/Replies.h"
#include "printersim/Simulator.h"
#include "printersim/Snmp.h"
#include "printersim/Wire.h"
#include "testing/ChildProcess.h"
#include "testing/TestRoot.h"

using namespace printersim;
using namespace std::chrono_literals;

namespace {

// Left without its closing brace. Whoever uses it adds either "}" or kTimeline, which begins with
// a comma and closes the object itself. Port 0 lets the system choose a free UDP port, so tests
// ask UdpPort for the real one.
constexpr const char* kScenario = R"({
  "printers": [
    {"name": "local", "socket": "sim-local.sock", "state": 4,
     "inks": [{"code": 1, "color": 0, "level": 70}, {"code": 3, "color": 1, "level": 60}],
     "chips": [{"ic1": "0x1A2B", "ic2": 3, "log": "NORVA"}]},
    {"name": "net", "udp_port": 0, "device_id": "MFG:NORVA;MDL:Quillon Q7N;CMD:NVPL,BDC,D4;"}
  ])";
// Only the timeline's own test has one: on a loaded machine any other test may run past its
// first step and see the printer change under it.
constexpr const char* kTimeline = R"(,
  "timeline": [
    {"at_ms": 3000, "printer": "local", "do": ["ink 1 level 5", "warn add 0x11"]},
    {"at_ms": 5000, "printer": "local", "do": "paper-out"}
  ]})";

// A raw client of the framed protocol, as the two-way substitute speaks it.
class WireClient {
public:
    // A failed connection is only recorded here and can be asked for with Connected. The address
    // starts zeroed and at most size - 1 bytes are copied, so the path stays terminated.
    explicit WireClient(const std::string& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~WireClient() { ::close(m_fd); }
    bool Connected() const { return m_ok; }
    void Send(char type, const std::string& payload) { wire::WriteAll(m_fd, wire::Frame(type, payload)); }
    // Turns the wait into one deadline for the whole frame, so a frame that arrives in pieces does
    // not get a fresh wait for each piece.
    wire::ReadResult Read(char& type, std::string& payload, std::chrono::milliseconds wait = 2000ms) {
        return wire::ReadFrame(m_fd, type, payload, std::chrono::steady_clock::now() + wait);
    }
    // Opens the connection's channel; tests that send status requests or commands do this first.
    // The server's own code comes back as a signed number, 0 for success and -1 for a channel the
    // printer lacks. -99 is this client's value for no answer or one of the wrong type.
    std::int32_t Open(std::uint32_t channel) {
        std::string p;
        wire::PutU32(p, channel);
        Send('H', p);
        char t = 0;
        std::string r;
        return Read(t, r) == wire::ReadResult::Ok && t == 'h' ? static_cast<std::int32_t>(wire::GetU32(r, 0))
                                                              : -99;
    }
    std::string Status(std::uint32_t seq, std::int32_t* code = nullptr) {
        std::string p;
        wire::PutU32(p, seq);
        Send('S', p);
        char t = 0;
        std::string r;
        if (Read(t, r) != wire::ReadResult::Ok || t != 's' || r.size() < 8 || wire::GetU32(r, 0) != seq) {
            return "<none>";
        }
        if (code != nullptr) {
            *code = static_cast<std::int32_t>(wire::GetU32(r, 4));
        }
        return r.substr(8);
    }

private:
    int m_fd = -1;
    bool m_ok = false;
};

// A running simulator in its own root. The root is declared first because members are destroyed in
// reverse order: the simulator stops while the folder with its sockets still exists.
struct Started {
    ikw::testing::TestRoot root;
    Simulator sim;
    explicit Started(const char* scale = "1", bool timeline = false) {
        // Set after the root member exists and before the start, so the simulator's clock runs at
        // this scale from the beginning.
        ikw::SetSetting("IKW_TIME_SCALE", scale);
        Scenario scenario;
        std::string error;
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(ParseScenario(std::string(kScenario) + (timeline ? kTimeline : "}"), scenario, error))
            << error;
        EXPECT_TRUE(sim.Start(scenario, error)) << error;
    }
};

} // namespace

TEST(PrinterSimLocal, ServesDeviceIdChannelsStatusAndCommands) {
    Started s;
    WireClient query(s.sim.SocketPath("local"));
    ASSERT_TRUE(query.Connected());
    EXPECT_EQ(query.Open(0), 0);
    char t = 0;
    std::string r;
    query.Send('D', "");
    ASSERT_EQ(query.Read(t, r), wire::ReadResult::Ok);
    // The scenario gives "local" no device_id, so the default one must come back.
    EXPECT_EQ(r, PrinterState().deviceId);
    query.Send('C', "");
    ASSERT_EQ(query.Read(t, r), wire::ReadResult::Ok);
    EXPECT_EQ(Hex(r), "050000100700000003000110040000000100000204000000");

    WireClient missing(s.sim.SocketPath("local"));
    EXPECT_EQ(missing.Open(4), -1); // a local printer has no network channel

    // Two connections on one channel keep their replies apart.
    WireClient a(s.sim.SocketPath("local"));
    WireClient b(s.sim.SocketPath("local"));
    ASSERT_EQ(a.Open(kChannelLocalCommand), 0);
    ASSERT_EQ(b.Open(kChannelLocalCommand), 0);
    EXPECT_EQ(a.Status(7), CodedStatusReply(s.sim.Find("local")->Snapshot()));
    // The requests go out on b first and are read on a first. If replies were queued per channel
    // and not per connection, a would receive the chip text.
    b.Send('W', std::string("ii\x02\x00\x01\x01", 6));
    a.Send('W', std::string("pe\x01\x00\x01", 5));
    ASSERT_EQ(a.Read(t, r), wire::ReadResult::Ok);
    EXPECT_EQ(r, "pe:01:OK;");
    ASSERT_EQ(b.Read(t, r), wire::ReadResult::Ok);
    EXPECT_EQ(r.substr(0, 12), "@BDC PS\r\nII:");
    // A numbered write gets its number back before the reply, the unnumbered one none.
    std::string numbered;
    // The number travels low byte first, so 0x01020304 comes back as 04 03 02 01. The reply
    // follows in the same 'a' frame: 4 + 9 = 13 bytes.
    wire::PutU32(numbered, 0x01020304);
    a.Send('N', numbered + std::string("pe\x01\x00\x01", 5));
    ASSERT_EQ(a.Read(t, r), wire::ReadResult::Ok);
    EXPECT_EQ(t, 'a');
    EXPECT_EQ(r, std::string("\x04\x03\x02\x01pe:01:OK;", 13));

    WireClient shortForm(s.sim.SocketPath("local"));
    ASSERT_EQ(shortForm.Open(kChannelShortStatus), 0);
    EXPECT_EQ(shortForm.Status(1).substr(0, 3), "hbm");
}

TEST(PrinterSimLocal, ScriptedFaultsOnTheSocket) {
    Started s("20");
    Printer& p = *s.sim.Find("local");
    WireClient c(s.sim.SocketPath("local"));
    ASSERT_EQ(c.Open(kChannelLocalCommand), 0);
    // Taken before any fault is armed, as the reference for the cut, garbled and undisturbed
    // replies. It stays valid because no command that could change the printer is sent until the
    // status checks are done.
    const std::string full = CodedStatusReply(p.Snapshot());
    std::int32_t code = 0;

    // With "times 1" a fault is used up by the next matching request, so the steps below do not
    // affect one another.
    p.Control("fault status empty times 1");
    EXPECT_EQ(c.Status(1, &code), "");
    EXPECT_EQ(code, 0);
    p.Control("fault status unavailable times 1");
    // The text is ignored on purpose: an unavailable status is reported through the code, whereas
    // the empty one above came with code 0.
    c.Status(2, &code);
    EXPECT_EQ(code, -17);
    // The 9 is the number of bytes kept, counted from the start of the normal reply.
    p.Control("fault status truncate 9 times 1");
    EXPECT_EQ(c.Status(3), full.substr(0, 9));
    p.Control("fault status garble times 1");
    const std::string garbled = c.Status(4);
    EXPECT_EQ(garbled.size(), full.size());
    // Compared from the third byte on, so damage to the first two bytes alone would not be enough.
    EXPECT_NE(garbled.substr(2), full.substr(2));

    // A status held back is announced first, with its sequence and the wait (none for a drop): a
    // peer times out only that one.
    char t = 0;
    std::string r;
    // Sends a status request and takes in the frame that announces its delay, eight bytes of
    // sequence and wait, returning the wait. The status itself, if one is due, is still unread and
    // has to be fetched by the caller.
    const auto held = [&](std::uint32_t seq) -> long long {
        std::string request;
        wire::PutU32(request, seq);
        c.Send('S', request);
        const bool announced = c.Read(t, r, 60s) == wire::ReadResult::Ok && t == 'q' && r.size() == 8 &&
                               wire::GetU32(r, 0) == seq;
        return announced ? wire::GetU32(r, 4) : -1;
    };
    p.Control("fault status late 1000 times 1");
    // The announced wait is in virtual milliseconds: 1000 is reported although at scale 20 the
    // status is only 50 ms away.
    EXPECT_EQ(held(5), 1000);
    ASSERT_EQ(c.Read(t, r, 60s), wire::ReadResult::Ok);
    EXPECT_EQ(t, 's');
    EXPECT_EQ(wire::GetU32(r, 0), 5u);
    p.Control("fault status drop times 1");
    EXPECT_EQ(held(6), wire::kNeverAnswered);
    EXPECT_EQ(c.Status(7), full) << "nothing came for the dropped request";

    // A command reply held back is announced the same way, without a sequence: the commands are
    // answered in order. Late: 6000 virtual ms at scale 20 is 300 ms real, then it comes.
    const auto announced = [&]() -> long long {
        const bool got = c.Read(t, r, 60s) == wire::ReadResult::Ok && t == 'n' && r.size() == 4;
        return got ? wire::GetU32(r, 0) : -1;
    };
    p.Control("fault command late 6000 times 1");
    c.Send('W', std::string("pe\x01\x00\x01", 5));
    EXPECT_EQ(announced(), 6000);
    EXPECT_EQ(c.Read(t, r, 60s), wire::ReadResult::Ok);
    EXPECT_EQ(r, "pe:01:OK;");

    p.Control("fault command drop times 1");
    c.Send('W', std::string("pe\x01\x00\x01", 5));
    EXPECT_EQ(announced(), wire::kNeverAnswered);
    // A short wait is enough here: the announcement has already arrived, so the server has dealt
    // with the command and nothing more is due.
    EXPECT_EQ(c.Read(t, r, 300ms), wire::ReadResult::Timeout);
    // Comes last because it ends the connection that the steps above share.
    p.Control("fault command close");
    c.Send('W', std::string("pe\x01\x00\x01", 5));
    EXPECT_EQ(c.Read(t, r), wire::ReadResult::Closed);
}

TEST(PrinterSimLocal, ProtocolViolationsCloseOnlyThatConnection) {
    Started s;
    const std::string path = s.sim.SocketPath("local");
    // The third entry is a bare header that announces 0x7FFFFFFF bytes and sends none. The server
    // must hang up on the length alone, since waiting for the payload would run into the timeout
    // below.
    const std::string violations[] = {
        wire::Frame('S', "1234"),            // status before open
        wire::Frame('Q', ""),                // unknown frame type
        std::string("H\xFF\xFF\xFF\x7F", 5), // length far beyond the limit
        wire::Frame('H', "12"),              // short open
    };
    for (const std::string& v : violations) {
        // A plain socket is used because WireClient wraps whatever it sends in a correct frame,
        // which could not carry the broken header.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        wire::WriteAll(fd, v);
        char t = 0;
        std::string r;
        // Closed and Timeout are different results, so a server that merely ignored the bytes
        // would fail.
        EXPECT_EQ(wire::ReadFrame(fd, t, r, std::chrono::steady_clock::now() + 2s), wire::ReadResult::Closed)
            << Hex(v);
        ::close(fd);
    }
    // A numbered write too short for its number, on an open channel.
    WireClient shortWrite(path);
    ASSERT_EQ(shortWrite.Open(kChannelLocalCommand), 0);
    // The number takes four bytes and only two are sent. The open before it matters: without one,
    // the refusal could be blamed on the missing channel.
    shortWrite.Send('N', "pe");
    char t = 0;
    std::string r;
    EXPECT_EQ(shortWrite.Read(t, r), wire::ReadResult::Closed);
    WireClient after(path);
    EXPECT_EQ(after.Open(kChannelLocalCommand), 0); // the server still serves
}

TEST(PrinterSimScenario, TimelineFollowsTheScaledClock) {
    Started s("50", true); // 5000 virtual ms take 100 ms
    Printer& p = *s.sim.Find("local");
    // Has to be read before the 5000 ms step takes effect, so nothing slow belongs between the
    // start and this line.
    EXPECT_EQ(p.Snapshot().error, -1);
    // Polls for the second step with far more time than the 100 ms it needs. The first step is due
    // at 3000 virtual ms, 60 ms real, so once the error shows, both have run.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (p.Snapshot().error != 6 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    // One snapshot serves the checks that follow, so they describe the same moment.
    const PrinterState st = p.Snapshot();
    EXPECT_EQ(st.error, 6);
    EXPECT_EQ(st.inks.at(1).level, 5);
    EXPECT_EQ(st.warnings, std::vector<std::uint8_t>({0x11}));
    EXPECT_GE(ikw::VirtualMilliseconds(), 5000u);
}

TEST(PrinterSimScenario, BadScenariosAreRefusedWithAReason) {
    ikw::testing::TestRoot root;
    // Covers a missing or empty printer list, values out of range or unreadable, unknown words,
    // and a timeline step with no at_ms. Only the presence of a reason is checked here, not its
    // wording.
    const char* cases[] = {
        "",
        "{}",
        R"({"printers": []})",
        R"({"printers": [{"state": 300}]})",
        R"({"printers": [{"inks": [{"level": "q"}]}]})",
        R"({"printers": [{"status_form": "binary"}]})",
        R"({"printers": [{"channels": [{"id": "0x1zz", "mode": 4}]}]})",
        R"({"printers": [{"faults": [{"scope": "disk", "kind": "drop"}]}]})",
        R"({"printers": [{}], "timeline": [{"do": "ready"}]})",
    };
    for (const char* c : cases) {
        Scenario sc;
        std::string error;
        EXPECT_FALSE(ParseScenario(c, sc, error)) << c;
        EXPECT_FALSE(error.empty()) << c;
    }
}

TEST(PrinterSimControl, ControlSocketReachesARunningPrinter) {
    Started s;
    // The lambda gives the error text a place to live inside the assertion. ASSERT stops the test,
    // as nothing below can work without the control socket.
    ASSERT_TRUE([&] {
        std::string error;
        return s.sim.StartControlSocket("sim.ctl", error);
    }());
    const std::string ctl = ResolveSocketPath("sim.ctl");
    // The "@name" prefix picks the printer that gets the rest of the line. An unknown name and a
    // line without a prefix that is no command of the simulator both come back as ERR.
    EXPECT_EQ(SendControl(ctl, "@local ink 0 level 12"), "OK");
    EXPECT_EQ(SendControl(ctl, "@net offline"), "OK");
    EXPECT_EQ(SendControl(ctl, "@nobody ready").rfind("ERR", 0), 0u);
    EXPECT_EQ(SendControl(ctl, "dance").rfind("ERR", 0), 0u);
    EXPECT_EQ(s.sim.Find("local")->Snapshot().inks[0].level, 12);
    EXPECT_TRUE(s.sim.Find("net")->Offline());

    // The program's own client mode talks to the same socket.
    const std::string program = PRINTER_SIM_PROGRAM;
    FILE* out = ::popen((program + " ctl " + ctl + " @local dump").c_str(), "r");
    // A busy test machine can refuse the fork for a moment; that is not the simulator.
    for (int attempt = 0; out == nullptr && (errno == ENOMEM || errno == EAGAIN) && attempt < 50; ++attempt) {
        ::usleep(100000);
        out = ::popen((program + " ctl " + ctl + " @local dump").c_str(), "r");
    }
    ASSERT_NE(out, nullptr) << std::strerror(errno);
    std::array<char, 512> line{};
    ASSERT_NE(std::fgets(line.data(), line.size(), out), nullptr);
    EXPECT_EQ(::pclose(out), 0);
    // 12 is the level set over the control socket above and 60 the scenario's own second ink, so
    // the dump shows the live printer and not the file.
    EXPECT_NE(std::string(line.data()).find("inks=12,60"), std::string::npos) << line.data();
}

// The simulator started on a machine root that is missing (a mistyped IKW_ROOT) or is no folder
// says so, rather than that its socket folder leads out of the root, and makes no root.
TEST(PrinterSimProgram, AMissingOrBrokenRootIsNamedAsSuch) {
    ikw::testing::TestRoot root;
    const std::string scenario = root.Path() + "/scenario.json";
    std::ofstream(scenario) << kScenario << "}";
    const std::string missing = root.Path() + "/no-such-root";
    // The scenario file doubles as the root that is no folder. It can be read as a scenario, so
    // the complaint can only be about the root.
    const std::string file = root.Path() + "/scenario.json";
    const struct {
        std::string machine;
        std::string said;
    } cases[] = {
        {missing, "printer-sim: the machine root " + missing + " does not exist"},
        {file, "printer-sim: the machine root " + file + " is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        // The assignment in front applies to this one command and leaves the test's own root
        // alone. Errors are folded into standard output because popen reads nothing else.
        const std::string command =
            "IKW_ROOT='" + c.machine + "' '" + PRINTER_SIM_PROGRAM + "' run '" + scenario + "' 2>&1";
        FILE* out = ::popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr) << std::strerror(errno);
        std::string text;
        std::array<char, 512> line{};
        // Reads to the end before pclose, so the program is never cut off while writing, and the
        // message is found on whichever line it stands.
        while (std::fgets(line.data(), line.size(), out) != nullptr) {
            text += line.data();
        }
        const int status = ::pclose(out);
        // A normal exit with code 1 is required; a crash would end by a signal and fail here even
        // if the text matched.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        EXPECT_EQ(text.find("leads out"), std::string::npos) << text;
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

namespace {

// What one of net-snmp's tools prints (standard output and errors, one line each) when it asks
// the agent, waiting `timeout` seconds for an answer. Its configuration and persistent files stay
// in the test root.
std::string NetSnmp(const std::string& tool, std::uint16_t port, const std::vector<std::string>& args,
                    int timeout = 10) {
    // Both folder variables point into the root, so the user's own net-snmp settings cannot change
    // the output.
    const std::string home = ikw::RootDir() + "/net-snmp";
    // Given to env, which sets the variables and then runs the tool. An empty MIBS loads no
    // modules and -On prints numeric object names, so the expected texts hold on any machine. With
    // -r 0 there is one request and no repeat, so the timeout is the whole wait.
    std::vector<std::string> all{"SNMPCONFPATH=" + home,
                                 "SNMP_PERSISTENT_DIR=" + home,
                                 "MIBS=",
                                 tool,
                                 "-v1",
                                 "-c",
                                 "public",
                                 "-On",
                                 "-r",
                                 "0",
                                 "-t",
                                 std::to_string(timeout),
                                 "127.0.0.1:" + std::to_string(port)};
    all.insert(all.end(), args.begin(), args.end());
    // The start fails now and then on this machine (execve answers EFAULT); that is not the agent.
    auto child = std::make_unique<ikw::testing::ChildProcess>("/usr/bin/env", all, true);
    for (int attempt = 0; !child->Started() && attempt < 10; ++attempt) {
        child = std::make_unique<ikw::testing::ChildProcess>("/usr/bin/env", all, true);
    }
    if (!child->Started()) {
        return "<" + tool + " did not start>";
    }
    std::string text;
    // The tool stops by itself after its own timeout; the 30 seconds on top allow for a slow
    // machine. The loop passes on what is left of this one deadline, so many lines cannot stretch
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout + 30);
    for (bool ended = false; !ended;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // What was read so far is kept in front of the marker, so a failed check shows how far
            // the tool got.
            return text + "<no end of output>";
        }
        text += child->ReadLine(left, &ended) + "\n";
    }
    child->Wait();
    return text;
}

// snmpget's answer value as bytes (its whole output in <> when it printed no Hex-STRING).
std::string SnmpGet(std::uint16_t port, const std::string& oid, int timeout = 10) {
    // -Ox makes the tool print strings as hex even when they are readable, so there is one format
    // to parse.
    const std::string text = NetSnmp("snmpget", port, {"-Ox", oid}, timeout);
    const std::size_t at = text.find("Hex-STRING: ");
    if (at == std::string::npos) {
        return "<" + text + ">";
    }
    std::string hex;
    // Starts behind the 12 characters of the label and gathers hex digits up to the end of the
    // output. Spaces and line breaks are skipped, so a long value printed over several lines comes
    // out whole.
    for (char c : text.substr(at + 12)) {
        if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
            hex.push_back(c);
        }
    }
    return Unhex(hex);
}

// Sends one datagram to the local agent and returns the one that comes back, or an empty string if
// none arrives within two seconds.
std::string UdpExchange(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Larger than any UDP datagram can be, so an answer is not cut by the buffer.
    std::string buf(65536, '\0');
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    ::close(fd);
    return n > 0 ? buf.substr(0, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

TEST(PrinterSimSnmpUdp, SnmpgetAndTheSystemsPacketGetTheSameReply) {
    Started s;
    const std::uint16_t port = s.sim.UdpPort("net");
    ASSERT_NE(port, 0);
    // Over SNMP the same status bytes come with a zero byte in front.
    const std::string expected = std::string(1, '\0') + CodedStatusReply(s.sim.Find("net")->Snapshot());
    // "st" 01 00 01 as arcs: 115.116.1.0.1
    EXPECT_EQ(Hex(SnmpGet(port, ".1.3.6.1.4.1.2417.1.2.2.44.1.1.2.1.115.116.1.0.1")), Hex(expected));

    // The same question in the system's own bytes over real UDP.
    snmp::Message request;
    request.community = "public";
    request.requestId = 1;
    request.bindings.resize(1);
    ASSERT_TRUE(
        snmp::OidFromText("1.3.6.1.4.1.2417.1.2.2.44.1.1.2.1.115.116.1.0.1", request.bindings[0].name));
    snmp::Message response;
    // Decoding also fails on the empty string that a missing answer yields, so silence stops the
    // test here.
    ASSERT_TRUE(snmp::Decode(UdpExchange(port, snmp::Encode(request)), response));
    EXPECT_EQ(Hex(response.bindings.at(0).value), Hex(expected));

    // A reply to another request id is no answer to snmpget.
    s.sim.Find("net")->Control("fault snmp wrong-id");
    // The fault is set after the good exchanges because it spoils the answers. The tool discards a
    // reply with a foreign id and waits on, so its timeout is kept to one second.
    EXPECT_NE(SnmpGet(port, ".1.3.6.1.2.1.1.1.0", 1).find("Timeout"), std::string::npos);
}

TEST(PrinterSimSnmpUdp, NetSnmpToolsReadTheAnswersOfAV1Agent) {
    Started s;
    const std::uint16_t port = s.sim.UdpPort("net");
    ASSERT_NE(port, 0);
    // Sets up the tooBig case: 25 of these 3000-byte replies make 75000 bytes, more than the 65507
    // that fit in one UDP datagram over IPv4.
    ASSERT_EQ(s.sim.Find("net")->Control("reply zz " + std::string(3000, 'x')), "OK");
    const std::string deviceId = ".1.3.6.1.4.1.2417.1.2.2.1.1.0";
    const std::string status = ".1.3.6.1.4.1.2417.1.2.2.1.3.0";
    // "pe" 01 00 01 and "zz" 00 00 as tunnel arcs.
    const std::string pe = ".1.3.6.1.4.1.2417.1.2.2.44.1.1.2.1.112.101.1.0.1";
    const std::vector<std::string> manyZz(25, ".1.3.6.1.4.1.2417.1.2.2.44.1.1.2.1.122.122.0.0");
    // The snmpgetnext rows walk the agent's order: the description leads to the device id, that to
    // the object after it, and the status is the last, so asking beyond it fails. Version 1 has no
    // end-of-view marker and reports noSuchName instead. Setting a plain object is refused the
    // same way, while a set on a tunnel name runs the command: the value returned is a zero byte
    // followed by "pe:01:OK;".
    const struct {
        const char* tool;
        std::vector<std::string> args;
        std::vector<std::string> expected; // every one appears in the output
    } cases[] = {
        {"snmpget",
         {".1.3.6.1.2.1.1.1.0"},
         {".1.3.6.1.2.1.1.1.0 = STRING: \"NORVA Quillon Q7N (simulated)\""}},
        {"snmpget", {".1.3.6.1.4.1.99999.1"}, {"(noSuchName)", "Failed object: .1.3.6.1.4.1.99999.1"}},
        {"snmpget", manyZz, {"(tooBig)"}},
        {"snmpgetnext",
         {".1.3.6.1.2.1.1.1.0"},
         {deviceId + " = STRING: \"MFG:NORVA;MDL:Quillon Q7N;CMD:NVPL,BDC,D4;\""}},
        {"snmpgetnext", {deviceId}, {".1.3.6.1.4.1.2417.1.2.2.1.2.0 = Hex-STRING: 04 00 00 00 07 80"}},
        {"snmpgetnext", {status}, {"(noSuchName)", "Failed object: " + status}},
        {"snmpset",
         {".1.3.6.1.2.1.1.1.0", "s", "renamed"},
         {"(noSuchName)", "Failed object: .1.3.6.1.2.1.1.1.0"}},
        {"snmpset", {status, "i", "4"}, {"(noSuchName)", "Failed object: " + status}},
        {"snmpset", {pe, "s", ""}, {pe + " = Hex-STRING: 00 70 65 3A 30 31 3A 4F 4B 3B"}},
    };
    for (const auto& c : cases) {
        // Names the tool and its first argument in a failure, since the rows share the same check.
        SCOPED_TRACE(std::string(c.tool) + " " + c.args.front());
        const std::string output = NetSnmp(c.tool, port, c.args);
        for (const std::string& e : c.expected) {
            EXPECT_NE(output.find(e), std::string::npos) << output;
        }
    }
}
