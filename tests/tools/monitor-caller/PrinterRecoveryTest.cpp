// A printer that goes away comes back: the caller program polls while the simulator program
// is killed and started again, or closes its connection, or while a peer answers every status
// request with no bytes; once the printer answers again the polls read its status.
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ikw/machine.h"
#include "printersim/Oids.h"
#include "printersim/Simulator.h"
#include "printersim/Snmp.h"
#include "printersim/Wire.h"
#include "regtool/RegTool.h"
#include "testing/ChildProcess.h"
#include "testing/TestRoot.h"

#include "../../api/StagedSample.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace wire = printersim::wire;
namespace snmp = printersim::snmp;

using stagedsample::kDrivers;
using stagedsample::kInstall;
// These names are used twice and have to match: as registry keys in MapTargets and as the printer
// argument given to the caller program.
constexpr char kLocal[] = "NORVA Quillon Q7";
constexpr char kNetwork[] = "NORVA Quillon Q7 (Network)";

// Points both printers at their endpoints by importing a registry file text. The targets go into
// quoted values without escaping, so they must hold no backslash or quote. ASSERT_EQ needs the
// void return type.
void MapTargets(const std::string& local, const std::string& network) {
    const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Inkwatch\\TwoWay\\Printers\\" +
                             std::string(kLocal) + "]\r\n\"Target\"=\"" + local +
                             "\"\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Inkwatch\\TwoWay\\Printers\\" +
                             kNetwork + "]\r\n\"Target\"=\"" + network + "\"\r\n";
    ikw::regtool::RegError error;
    ASSERT_EQ(ikw::regtool::ImportText(text, &error), 0) << error.message;
}

using ikw::testing::ChildProcess;

// The simulator program on a scenario file; ready once it has said so for both printers.
std::unique_ptr<ChildProcess> StartSimulator(const std::string& scenario, const std::string& control,
                                             std::uint16_t* udpPort) {
    auto sim = std::make_unique<ChildProcess>(
        PRINTER_SIM_PROGRAM, std::vector<std::string>{"run", scenario, "--control", control}, true);
    int ready = 0;
    // The scenario has two printers, so the loop waits for two lines that begin with "ready ". Any
    // other line counts as a failed start and gives a null pointer, which callers must check
    // before they use the port.
    while (ready < 2) {
        const std::string line = sim->ReadLine(std::chrono::seconds(20));
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        if (line.rfind("ready ", 0) != 0) {
            ADD_FAILURE() << "the simulator did not start: " << line;
            return nullptr;
        }
        const std::size_t udp = line.find("udp:127.0.0.1:");
        if (line.rfind("ready net ", 0) == 0 && udp != std::string::npos) {
            *udpPort = static_cast<std::uint16_t>(std::stoi(line.substr(udp + 14)));
        }
        ++ready;
    }
    return sim;
}

// The real status number of a status line, 0 for a substitute status ("no reply"), -1 for any
// other line.
int StatusOf(const std::string& line) {
    // The pattern wants the closing bracket before the word status and "(simple" after the number,
    // so "] status 24 (simple" gives 24 and a line that merely mentions a status gives -1. It is
    // static so that it is built once, not for each line read.
    static const std::regex status(R"(\] status (-?\d+) \(simple)");
    std::smatch m;
    return std::regex_search(line, m, status) ? std::stoi(m[1]) : -1;
}

// Each test gets its own fixture and so its own root. Cases inside one test share that root and
// reuse the same scenario file and control path, which is why a case has to end its programs
// before the next one starts.
class PrinterRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ikw::SetSetting("IKW_TIME_SCALE", "10");
        // A fatal failure inside StageSample leaves only that function. The wrapper passes it on,
        // so SetUp stops and the test body does not run on a half-staged root.
        ASSERT_NO_FATAL_FAILURE(stagedsample::StageSample(m_root));
    }

    // The scenario of one local and one network printer, the agent on `udpPort` (0: any); an
    // offline network printer answers nothing until it is brought online.
    std::string WriteScenario(std::uint16_t udpPort, bool netOffline = false) const {
        // Each call overwrites the same file. The socket path must agree with the "unix:" target
        // given to MapTargets, and the MDL field of both device ids with the "NQ-Q7" that
        // StartCaller passes.
        m_root.WriteFile("C:\\sim.json", R"({"printers": [
            {"name": "local", "socket": "sim/quillon-q7.sock",
             "device_id": "MFG:NORVA;MDL:NQ-Q7;CMD:NVPL,BDC;CLS:PRINTER;"},
            {"name": "net", "udp_port": )" + std::to_string(udpPort) +
                                             R"(, "offline": )" + (netOffline ? "true" : "false") +
                                             R"(, "device_id": "MFG:NORVA;MDL:NQ-Q7;CMD:NVPL,BDC,D4;"}]})");
        return m_root.Host("C:\\sim.json");
    }

    // The poll count bounds the run: the caller program ends after that many polls, and the tests'
    // read loops end with it even if the printer never answers.
    std::unique_ptr<ChildProcess> StartCaller(const char* printer, int polls) {
        return std::make_unique<ChildProcess>(
            MONITOR_CALLER_PROGRAM,
            std::vector<std::string>{"--polls", std::to_string(polls), printer, "NQ-Q7"}, true);
    }

    // The fixture outlives the locals of a test body, so simulators, callers and peers are gone
    // before the root is.
    ikw::testing::TestRoot m_root;
};

// Killed ends the whole simulator program, and the test has to start a new one. ConnectionClosed
// leaves it running and makes it drop a connection once, on a status request, so nothing needs
// restarting.
enum class Loss { Killed, ConnectionClosed };

TEST_F(PrinterRecoveryTest, PollingReadsThePrinterAgainOnceItIsBack) {
    // The closed connection is tried on the local printer alone, since the network one is reached
    // over UDP, which has no connection to close.
    const struct {
        const char* printer;
        Loss loss;
    } cases[] = {
        {kLocal, Loss::Killed},
        {kNetwork, Loss::Killed},
        {kLocal, Loss::ConnectionClosed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.printer) + (c.loss == Loss::Killed ? ", killed" : ", connection closed"));
        const std::string control = m_root.Host("C:\\sim.ctl");
        std::uint16_t port = 0;
        // Port 0 lets the system pick a free port. The registry target is written once with that
        // port, so a later restart has to ask for the same one.
        auto sim = StartSimulator(WriteScenario(0), control, &port);
        ASSERT_TRUE(sim);
        MapTargets("unix:sim/quillon-q7.sock", "udp:127.0.0.1:" + std::to_string(port));

        auto caller = StartCaller(c.printer, 40);
        ASSERT_TRUE(caller->Started());
        std::string output;
        int read = 0;      // statuses read before the loss
        int missed = 0;    // polls without a reply while the printer was away
        int recovered = 0; // statuses read after it came back
        bool lost = false;
        bool back = false;
        bool ended = false;
        // The loop goes through phases driven by the caller's output: two statuses read, then the
        // loss, then for a killed simulator two polls without a reply and the restart, then three
        // statuses read. That takes at least 7 of the 40 polls; if the printer stays away the
        // caller runs out of polls, and the checks below fail with the whole output.
        while (!ended && recovered < 3) {
            const std::string line = caller->ReadLine(std::chrono::seconds(30), &ended);
            output += line + "\n";
            const int status = StatusOf(line);
            if (status < 0) {
                continue;
            }
            if (!lost) {
                // Substitute statuses before the loss are not counted. The count cannot pass 2,
                // because reaching 2 sets lost and this branch is not entered again.
                read += status > 0 ? 1 : 0;
                if (read == 2) {
                    lost = true;
                    if (c.loss == Loss::Killed) {
                        sim->Kill(SIGKILL);
                    } else {
                        // Here back stays false, but the next branch is for Killed only, so the
                        // following statuses go straight to the recovery count.
                        ASSERT_EQ(printersim::SendControl(control, "@local fault status close times 1"),
                                  "OK");
                    }
                }
            } else if (!back && c.loss == Loss::Killed) {
                // Only polls without a reply count. A status the caller printed just before the
                // kill may still be waiting in the output and is passed over.
                missed += status == 0 ? 1 : 0;
                if (missed == 2) {
                    back = true;
                    // The scenario is rewritten with the port from the first start, because the
                    // running caller still looks for the agent there. With 0 the new agent could
                    // come up on another port and never be found.
                    sim = StartSimulator(WriteScenario(port), control, &port);
                    ASSERT_TRUE(sim);
                }
            } else if (status > 0) {
                ++recovered;
            }
        }
        EXPECT_EQ(read, 2) << output;
        if (c.loss == Loss::Killed) {
            // After a closed connection missed stays 0, since the next poll may already succeed,
            // so this is checked for the killed simulator only.
            EXPECT_EQ(missed, 2) << "the printer is away\n" << output;
        }
        EXPECT_EQ(recovered, 3) << "and read again once back\n" << output;
        // The caller usually has polls left at this point and would otherwise run on into the next
        // case.
        caller->Kill(SIGTERM);
    }
}

// A local peer that answers the first `empties` status requests with success and no bytes and
// passes everything else on to the simulator's socket.
class EmptyStatusPeer {
public:
    EmptyStatusPeer(const std::string& path, std::string upstream, int empties)
        : m_upstream(std::move(upstream)), m_empties(empties) {
        // The path has to fit into sun_path with its terminator, as snprintf cuts off what is
        // longer.
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        // Close-on-exec keeps the socket out of the caller programs that the test starts while
        // this peer is alive.
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::unlink(path.c_str());
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listen, 8) != 0) {
            ADD_FAILURE() << "cannot listen on " << path;
        }
        // The thread starts last: Run uses m_listen, and a caller started after the constructor
        // already finds a listening socket.
        m_thread = std::thread([this] { Run(); });
    }
    ~EmptyStatusPeer() {
        // The order matters: the flag ends Run and the Serve threads, join waits for them, and
        // only then is the listening socket closed, so no thread polls a closed descriptor.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    int Empties() const { return m_given; }

private:
    void Run() {
        std::vector<std::thread> served;
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The 50 ms limit makes the loop look at m_stop regularly; a plain accept would block
            // the destructor until someone connected.
            if (::poll(&p, 1, 50) > 0) {
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    served.emplace_back([this, fd] { Serve(fd); });
                }
            }
        }
        // The Serve threads use this object, so Run does not return before they have all ended.
        for (std::thread& t : served) {
            t.join();
        }
    }

    // Each accepted connection gets its own connection to the simulator. If that cannot be made,
    // both descriptors are closed and the caller sees its connection end.
    void Serve(int fd) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_upstream.c_str());
        const int up = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            // One answer per request: the caller reads status only.
            while (!m_stop) {
                char type = 0;
                std::string payload;
                if (wire::ReadFrame(fd, type, payload, Clock::now() + std::chrono::milliseconds(100)) !=
                    wire::ReadResult::Ok) {
                    // A failed read can mean just that no request came within 100 ms. The peek
                    // tells the cases apart without taking a byte: 0 means the caller closed the
                    // connection, while -1 with nothing waiting means try again.
                    if (m_stop || ::recv(fd, &type, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
                        break;
                    }
                    continue;
                }
                if (type == 'S' && payload.size() == 4 && m_given < m_empties) {
                    ++m_given;
                    // The answer repeats the four payload bytes of the request and adds the number
                    // 1 for success. No status bytes follow, which is the empty answer under test.
                    std::string answer = payload;
                    wire::PutU32(answer, 1);
                    wire::WriteAll(fd, wire::Frame('s', answer));
                    continue;
                }
                std::string reply;
                // The steps run from left to right and stop at the first failure. ReadFrame
                // overwrites type, so the frame sent back carries the type of the simulator's
                // reply, not that of the request.
                if (!wire::WriteAll(up, wire::Frame(type, payload)) ||
                    wire::ReadFrame(up, type, reply, Clock::now() + std::chrono::seconds(5)) !=
                        wire::ReadResult::Ok ||
                    !wire::WriteAll(fd, wire::Frame(type, reply))) {
                    break;
                }
            }
        }
        ::close(up);
        ::close(fd);
    }

    std::string m_upstream;
    int m_empties;
    // Counted on the Serve threads and read by the test thread through Empties, hence atomic.
    std::atomic<int> m_given{0};
    std::atomic<bool> m_stop{false};
    int m_listen = -1;
    std::thread m_thread;
};

// The same on UDP: the first `empties` Gets of the status object get an empty value, the rest
// goes to the simulator's agent.
class EmptySnmpPeer {
public:
    EmptySnmpPeer(std::uint16_t agentPort, int empties) : m_empties(empties) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // The address was bound with port 0, so the port the system chose has to be read back
        // before Port can report it.
        socklen_t length = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length);
        m_port = ntohs(addr.sin_port);
        m_agent.sin_family = AF_INET;
        m_agent.sin_port = htons(agentPort);
        m_agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_thread = std::thread([this] { Run(); });
    }
    ~EmptySnmpPeer() {
        // Run may be waiting for the agent when the flag is set, so the join can take about two
        // seconds.
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    std::uint16_t Port() const { return m_port; }
    int Empties() const { return m_given; }

private:
    void Run() {
        // A second socket keeps the agent's replies apart from the caller's requests. Requests are
        // handled one at a time, so a reply goes to the sender of the request just passed on.
        const int up = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            // Larger than any UDP payload over IPv4, so no datagram is cut off.
            std::string buffer(65536, '\0');
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0) {
                continue;
            }
            buffer.resize(static_cast<std::size_t>(n));
            snmp::Message request;
            // The size is tested before the first binding is touched. A datagram that does not
            // decode, or asks for something else, is passed on as it came.
            if (snmp::Decode(buffer, request) && request.bindings.size() == 1 &&
                request.bindings[0].name == printersim::oids::kStatus && m_given < m_empties) {
                ++m_given;
                // The decoded request is turned into its own answer: only the type and the value
                // change, so the other fields go back as the caller sent them.
                request.pduType = snmp::kGetResponse;
                request.bindings[0].valueTag = snmp::kOctetString;
                request.bindings[0].value.clear();
                const std::string answer = snmp::Encode(request);
                ::sendto(m_fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
                continue;
            }
            ::sendto(up, buffer.data(), buffer.size(), 0, reinterpret_cast<const sockaddr*>(&m_agent),
                     sizeof m_agent);
            // If the agent stays silent for two seconds nothing is sent back, and the caller sees
            // a printer that does not answer.
            pollfd q{up, POLLIN, 0};
            if (::poll(&q, 1, 2000) > 0) {
                std::string reply(65536, '\0');
                const ssize_t r = ::recv(up, reply.data(), reply.size(), 0);
                if (r > 0) {
                    ::sendto(m_fd, reply.data(), static_cast<std::size_t>(r), 0,
                             reinterpret_cast<sockaddr*>(&from), length);
                }
            }
        }
        ::close(up);
    }

    int m_empties;
    std::atomic<int> m_given{0};
    std::atomic<bool> m_stop{false};
    int m_fd = -1;
    std::uint16_t m_port = 0;
    sockaddr_in m_agent{};
    std::thread m_thread;
};

TEST_F(PrinterRecoveryTest, AnEmptyStatusAnswerIsNoStatusAndTheNextPollAsksAgain) {
    printersim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(printersim::ParseScenario(R"({"printers": [
        {"name": "local", "socket": "sim/quillon-q7.sock", "device_id": "MFG:NORVA;MDL:NQ-Q7;"},
        {"name": "net", "udp_port": 0, "device_id": "MFG:NORVA;MDL:NQ-Q7;"}]})",
                                          scenario, error))
        << error;
    printersim::Simulator sim;
    ASSERT_TRUE(sim.Start(scenario, error)) << error;
    // The peers need the simulator's socket path and port, so it is started first. Being declared
    // after it, they are also destroyed first, while their upstream still exists.
    EmptyStatusPeer local(m_root.Host("C:\\empty.sock"), sim.SocketPath("local"), 3);
    EmptySnmpPeer network(sim.UdpPort("net"), 3);
    // drive_c/empty.sock is the same file as C:\empty.sock above, so the caller reaches the peer
    // and not the simulator's own socket.
    MapTargets("unix:drive_c/empty.sock", "udp:127.0.0.1:" + std::to_string(network.Port()));

    for (const char* printer : {kLocal, kNetwork}) {
        SCOPED_TRACE(printer);
        // Six polls against three empty answers leave three that must read a status. Each printer
        // has its own peer, so the second run starts with a full set of empty answers.
        auto caller = StartCaller(printer, 6);
        std::string output;
        std::vector<int> statuses;
        int noStatus = 0;
        bool ended = false;
        while (!ended) {
            const std::string line = caller->ReadLine(std::chrono::seconds(30), &ended);
            output += line + "\n";
            noStatus += line.find("PrGetStatus -> 0 (no status now)") != std::string::npos ? 1 : 0;
            // Zero is let in on purpose: an empty answer reported as a substitute status would
            // make the list too long and fail the checks below.
            if (StatusOf(line) >= 0) {
                statuses.push_back(StatusOf(line));
            }
        }
        // Three polls find no status; each later one reads the printer.
        EXPECT_EQ(noStatus, 3) << output;
        ASSERT_EQ(statuses.size(), 3u) << output;
        for (int status : statuses) {
            EXPECT_GT(status, 0) << output;
        }
    }
    // The peers stop at three, so a lower count would mean that status requests did not pass
    // through them.
    EXPECT_EQ(local.Empties(), 3);
    EXPECT_EQ(network.Empties(), 3);
}

// A network printer whose agent answers only after the caller started: PrGetChannel finds no
// channel, and still the first poll after the printer answers reads it, at the network interval
// from then on. The agent runs from the start, offline, and is brought online the moment the
// caller has looked for the channel: the printer answers from the control's reply on, however
// long a program takes to start on a busy machine.
TEST_F(PrinterRecoveryTest, APrinterThatComesUpAfterTheStartIsReadOnceItAnswers) {
    const std::string control = m_root.Host("C:\\sim.ctl");
    std::uint16_t port = 0;
    // The offline agent still gets its port and its ready line, so the target can be mapped before
    // the printer answers.
    auto sim = StartSimulator(WriteScenario(0, true), control, &port);
    ASSERT_TRUE(sim);
    MapTargets("unix:sim/quillon-q7.sock", "udp:127.0.0.1:" + std::to_string(port));

    auto caller = StartCaller(kNetwork, 6);
    ASSERT_TRUE(caller->Started());
    std::string output;
    int missed = 0;
    int read = 0;
    bool ended = false;
    while (!ended) {
        const std::string line = caller->ReadLine(std::chrono::seconds(30), &ended);
        output += line + "\n";
        const int status = StatusOf(line);
        if (line.rfind("PrGetChannel -> ", 0) == 0) {
            EXPECT_EQ(line.rfind("PrGetChannel -> 1", 0), 0u) << output;
            // SendControl waits for the reply, so the printer is online before the next line is
            // read. The caller keeps running meanwhile and may poll too early, so the test asks
            // for at least one status, not six.
            ASSERT_EQ(printersim::SendControl(control, "@net online"), "OK") << output;
        } else if (status == 0) {
            ++missed;
        } else if (status > 0) {
            ++read;
        }
    }
    EXPECT_GT(read, 0) << output;
    // The interval must be the network one although the channel lookup found nothing.
    EXPECT_NE(output.find("PrGetTimerValue -> 10 s, network channel"), std::string::npos) << output;
    EXPECT_EQ(output.find("could not monitor"), std::string::npos) << output;
}

} // namespace
