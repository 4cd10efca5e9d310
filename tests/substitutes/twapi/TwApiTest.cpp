/*
 * Drives a staged library for two-way printer channels through its exported functions, against
 * simulated printers, and checks its results, the bytes it sends and the replies it hands back.
 * Machine starts the simulator, maps printer and port names to its sockets in the registry, copies
 * the library into the root and binds it as a TwLib, through which most tests call. The simulator
 * must run before the mapping is written, because the network printer's port is known only then.
 * Faults are scripted on two sides: Control of a printer changes what the printer does, and
 * TWSimControl changes what the library returns.
 */
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "ikw/machine.h"
#include "printersim/Oids.h"
#include "printersim/Replies.h"
#include "printersim/Simulator.h"
#include "printersim/Snmp.h"
#include "printersim/Wire.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"
#include "twapi/TwApi.h"
#include "win/module.h"

using namespace printersim;

namespace {

// These names are both the registry keys Machine writes and the names the tests hand to the
// library, so one constant serves both.
constexpr const char* kLocalName = "NORVA Quillon Q7";
constexpr const char* kNetName = "NORVA Quillon Q7 (Network)";

// The library as the system sees it: loaded from the machine root and bound by name.
struct TwLib {
    void* module = nullptr;
    // The pointer types are taken from the header, so a changed signature shows when the tests are
    // compiled. The link to the library itself is by name alone, in the constructor.
    decltype(&::TWInitialize) Initialize = nullptr;
    decltype(&::TWRelease) Release = nullptr;
    decltype(&::TWGetDeviceID) GetDeviceID = nullptr;
    decltype(&::TWGetAvailableChannel) GetAvailableChannel = nullptr;
    decltype(&::TWOpenChannel) OpenChannel = nullptr;
    decltype(&::TWCloseChannel) CloseChannel = nullptr;
    decltype(&::TWReceiveCancel) ReceiveCancel = nullptr;
    decltype(&::TWGetStatus) GetStatus = nullptr;
    decltype(&::TWReceive) Receive = nullptr;
    decltype(&::TWSend) Send = nullptr;
    decltype(&::TWSimControl) Control = nullptr;
    decltype(&::TWSimQuery) QueryFn = nullptr;

    // Loads the library and binds every pointer at once. It throws if the file does not load or
    // one name is absent, so it cannot be used for variants that lack an entry point.
    explicit TwLib(const std::string& hostPath) {
        module = ::dlopen(hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            throw std::runtime_error(::dlerror());
        }
        Bind(Initialize, "TWInitialize");
        Bind(Release, "TWRelease");
        Bind(GetDeviceID, "TWGetDeviceID");
        Bind(GetAvailableChannel, "TWGetAvailableChannel");
        Bind(OpenChannel, "TWOpenChannel");
        Bind(CloseChannel, "TWCloseChannel");
        Bind(ReceiveCancel, "TWReceiveCancel");
        Bind(GetStatus, "TWGetStatus");
        Bind(Receive, "TWReceive");
        Bind(Send, "TWSend");
        Bind(Control, "TWSimControl");
        Bind(QueryFn, "TWSimQuery");
    }
    ~TwLib() { ::dlclose(module); }

    // The member passed in decides the type the symbol is cast to. The name next to it has to be
    // that of the same function, as the cast would accept any symbol.
    template <typename F>
    void Bind(F& f, const char* name) {
        f = reinterpret_cast<F>(::dlsym(module, name));
        if (f == nullptr) {
            throw std::runtime_error(std::string("missing ") + name);
        }
    }

    // A negative result means the library does not know the question. The text ends at the first
    // zero byte and the buffer holds 4096 bytes, so longer answers have to be fetched through
    // QueryFn directly.
    std::string Query(const std::string& q) const {
        char out[4096] = {};
        return QueryFn(q.c_str(), out, sizeof out) >= 0 ? out : "<unknown>";
    }

    // Both calls of the size protocol; the first result goes to *first.
    std::string Status(int h, int* result, int* first = nullptr) const {
        int size = 0;
        // With a null buffer the call only reports how many bytes are waiting. Any result other
        // than TW_SIZE_RETURNED ends the exchange here and is passed on with an empty text.
        const int r1 = GetStatus(h, nullptr, &size);
        if (first != nullptr) {
            *first = r1;
        }
        if (r1 != TW_SIZE_RETURNED) {
            *result = r1;
            return {};
        }
        // One byte more than the reported size, so the buffer has room for a terminator.
        std::string buf(static_cast<std::size_t>(size) + 1, '\0');
        *result = GetStatus(h, buf.data(), &size);
        return *result > 0 ? buf.substr(0, static_cast<std::size_t>(*result)) : std::string();
    }

    // The same two steps as Status, with a time-out. The length is taken from size after the
    // second call, whereas Status takes it from the result, and a result of 0 counts as success
    // here.
    std::string ReceiveReply(int h, int timeoutMs, int* result) const {
        int size = 0;
        const int r1 = Receive(h, nullptr, &size, timeoutMs);
        if (r1 != TW_SIZE_RETURNED) {
            *result = r1;
            return {};
        }
        std::string buf(static_cast<std::size_t>(size) + 1, '\0');
        *result = Receive(h, buf.data(), &size, timeoutMs);
        return *result >= 0 ? buf.substr(0, static_cast<std::size_t>(size)) : std::string();
    }
};

// Gives one registry section without the file header, so several can be joined and imported
// together. Nothing is escaped: a backslash in the name would start a subkey.
std::string RegMapping(const std::string& kind, const std::string& name, const std::string& target) {
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Inkwatch\\TwoWay\\" + kind + "\\" + name + "]\r\n\"Target\"=\"" +
           target + "\"\r\n\r\n";
}

// Puts the header in front of the joined sections. The fatal check needs a function returning
// void; when it fails it leaves Import, and the caller runs on with the failure noted.
void Import(const std::string& body) {
    const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n" + body;
    ikw::regtool::RegError error;
    ASSERT_EQ(ikw::regtool::ImportText(text, &error), 0) << error.line << ": " << error.message;
}

// A fresh machine with a local and a network simulated printer mapped in the machine hive,
// and the library staged and loaded.
struct Machine {
    // Members are destroyed in reverse order: the library is unloaded first, then the simulator
    // ends, and the root that holds the library file and the socket goes last.
    ikw::testing::TestRoot root;
    Simulator sim;
    std::unique_ptr<TwLib> lib;

    explicit Machine(const char* library = "C:\\Windows\\System32\\TWAPI.DLL") {
        // Set before the simulator and the library start. Ten virtual milliseconds take one real
        // one, so a time-out of 2000 lasts 200 ms.
        ikw::SetSetting("IKW_TIME_SCALE", "10");
        Scenario scenario;
        std::string error;
        // A udp_port of 0 leaves the choice of port to the system, so tests running side by side
        // do not collide; UdpPort tells the number afterwards. The printer "secret" gets no
        // mapping here and is mapped by the test that needs it.
        const bool parsed = ParseScenario(R"({"printers": [
            {"name": "local", "socket": "sim-local.sock",
             "chips": [{"ic1": "0x1A2B", "ic2": 3}, {"log": "Other"}]},
            {"name": "net", "udp_port": 0},
            {"name": "secret", "udp_port": 0, "community": "s3cr@t"}]})",
                                          scenario, error);
        // A fatal test check cannot be used in a constructor, so a failure is thrown. The error
        // holds the message of whichever step failed.
        if (!parsed || !sim.Start(scenario, error)) {
            throw std::runtime_error(error);
        }
        // The local printer can be reached by its printer name and by the port name USB001, both
        // leading to one socket.
        Import(RegMapping("Printers", kLocalName, "unix:sim-local.sock") +
               RegMapping("Ports", "USB001", "unix:sim-local.sock") +
               RegMapping("Printers", kNetName, "udp:127.0.0.1:" + std::to_string(sim.UdpPort("net"))));
        root.CopyFromStage(library);
        lib = std::make_unique<TwLib>(root.Host(library));
    }
    // Find gives a pointer. It is used without a check because the scenario above names both
    // printers.
    Printer& Local() { return *sim.Find("local"); }
    Printer& Net() { return *sim.Find("net"); }
};

// The lengths are given because each command has a zero byte inside. Without them the string would
// stop there and hold 3 bytes in place of 5.
const std::string kPe("pe\x01\x00\x01", 5);
const std::string kIi2("ii\x02\x00\x01\x02", 6);

} // namespace

TEST(TwApiSubstitute, FullLocalSession) {
    Machine m;
    TwLib& tw = *m.lib;
    EXPECT_EQ(tw.Initialize(), 0);

    // Device ID: the size first, then the text.
    int size = 0;
    EXPECT_EQ(tw.GetDeviceID(1, kLocalName, nullptr, &size), TW_SIZE_RETURNED);
    const std::string id = m.Local().DeviceId();
    ASSERT_EQ(size, static_cast<int>(id.size()));
    std::string buf(static_cast<std::size_t>(size) + 1, '\0');
    // The second call takes the size found by the first and returns the number of bytes it wrote.
    EXPECT_EQ(tw.GetDeviceID(1, kLocalName, buf.data(), &size), size);
    EXPECT_EQ(buf.c_str(), id);

    // Channel list by port name: 8-byte entries, the count from the second call.
    size = 0;
    EXPECT_EQ(tw.GetAvailableChannel(0, "USB001", nullptr, &size), TW_SIZE_RETURNED);
    // Three entries of 8 bytes. The first call reports bytes, while the second returns the number
    // of entries, 3.
    ASSERT_EQ(size, 24);
    TwChannelEntry entries[3] = {};
    EXPECT_EQ(tw.GetAvailableChannel(0, "USB001", entries, &size), 3);
    EXPECT_EQ(entries[0].id, kChannelLocalCommand);
    EXPECT_EQ(entries[0].mode, 7);
    EXPECT_EQ(entries[2].id, kChannelShortStatus);

    // Three handles on one channel, as the status window opens them: distinct and positive,
    // each with its own replies.
    const int h1 = tw.OpenChannel(1, kLocalName, kChannelLocalCommand);
    const int h2 = tw.OpenChannel(1, kLocalName, kChannelLocalCommand);
    // Opened by port name (kind 0) where the others use the printer name (kind 1); it leads to the
    // same printer and must still be a handle of its own.
    const int h3 = tw.OpenChannel(0, "USB001", kChannelLocalCommand);
    EXPECT_GT(h1, 0);
    EXPECT_NE(h1, h2);
    EXPECT_NE(h2, h3);
    EXPECT_NE(h1, h3);

    int r = 0;
    // The expected text is built from the printer's present state, so the test does not repeat the
    // reply format.
    EXPECT_EQ(tw.Status(h1, &r), CodedStatusReply(m.Local().Snapshot()));
    EXPECT_EQ(r, static_cast<int>(CodedStatusReply(m.Local().Snapshot()).size()));

    EXPECT_EQ(tw.Send(h1, kPe.data(), 5), 5);
    EXPECT_EQ(tw.Send(h2, kIi2.data(), 6), 6);
    // The replies are fetched in the reverse order of the sends. If the handles shared one queue,
    // h2 would get the answer to the command of h1.
    EXPECT_EQ(tw.ReceiveReply(h2, 5000, &r), ChipInfoReply(m.Local().Snapshot().chips[1]));
    EXPECT_EQ(tw.ReceiveReply(h1, 5000, &r), "pe:01:OK;");
    // Nothing more is coming: -10 after the time-out (5000 virtual ms, 500 ms here).
    EXPECT_EQ(tw.ReceiveReply(h3, 5000, &r), "");
    EXPECT_EQ(r, TW_NO_DATA);

    // The record gives the sent bytes as hexadecimal digits: "pe" is 70 65, followed by 01 00 01.
    // The handle that sent nothing has an empty record.
    EXPECT_EQ(tw.Query("sent " + std::to_string(h1)), "7065010001");
    EXPECT_EQ(tw.Query("sent " + std::to_string(h2)), "696902000102");
    EXPECT_EQ(tw.Query("sent " + std::to_string(h3)), "");
    EXPECT_EQ(tw.CloseChannel(h1), TW_OK);
    // A handle is valid until its first close; after that, closing it again and sending on it give
    // the same error.
    EXPECT_EQ(tw.CloseChannel(h1), TW_ERR_HANDLE);
    EXPECT_EQ(tw.Send(h1, kPe.data(), 5), TW_ERR_HANDLE);
    const int h4 = tw.OpenChannel(1, kLocalName, kChannelStatusA);
    EXPECT_GT(h4, h3); // handles are not reused
    // Three channels are still open at this point, and Release succeeds all the same.
    EXPECT_EQ(tw.Release(), 0);
    EXPECT_EQ(tw.Query("initialize-count"), "1");
    EXPECT_EQ(tw.Query("release-count"), "1");
}

TEST(TwApiSubstitute, StatusResultsAsTheCallersReadThem) {
    Machine m;
    TwLib& tw = *m.lib;
    const int h = tw.OpenChannel(1, kLocalName, kChannelStatusA);
    ASSERT_GT(h, 0);
    int r = 0;
    int first = 0;
    // The two delays lie on either side of the time-out for a status: 500 is still waited for and
    // 2500 is not. A fault marked "times 1" is used up by its own case, but "offline" lasts, so it
    // stands last and is undone after the loop.
    const struct {
        const char* fault;
        int first;
    } cases[] = {
        {"fault status empty times 1", 0},                   // no status now
        {"fault status unavailable times 1", -17},           // not available
        {"fault status late 500 times 1", TW_SIZE_RETURNED}, // held back less than the time-out
        {"fault status late 2500 times 1", TW_NO_DATA},      // held back past it
        {"offline", TW_NO_DATA},                             // no answer within the time-out
    };
    for (const auto& c : cases) {
        m.Local().Control(c.fault);
        // Only the result of the first call matters here. Where that succeeds, Status also makes
        // the second call, which fetches the reply before the next case begins.
        tw.Status(h, &r, &first);
        EXPECT_EQ(first, c.first) << c.fault;
    }
    m.Local().Control("online");

    // A second call whose buffer is too small gets the size again and keeps the reply.
    int size = 0;
    ASSERT_EQ(tw.GetStatus(h, nullptr, &size), TW_SIZE_RETURNED);
    std::string buf(static_cast<std::size_t>(size), '\0');
    // One byte short. The refused call writes the full size back into this variable, which is why
    // the same variable works for the call after it.
    int small = size - 1;
    EXPECT_EQ(tw.GetStatus(h, buf.data(), &small), TW_SIZE_RETURNED);
    EXPECT_EQ(small, size);
    EXPECT_EQ(tw.GetStatus(h, buf.data(), &small), size);

    // The first call may answer the size itself; the short form on the kind-2 channel.
    ASSERT_EQ(tw.Control("status-first size"), 0);
    EXPECT_EQ(tw.GetStatus(h, nullptr, &size), size);
    const int hbm = tw.OpenChannel(1, kLocalName, kChannelShortStatus);
    // Status goes on to its second call only after TW_SIZE_RETURNED, so the usual first result is
    // put back before it is used again.
    ASSERT_EQ(tw.Control("status-first -4"), 0);
    EXPECT_EQ(tw.Status(hbm, &r), ShortStatusReply(m.Local().Snapshot()));
}

TEST(TwApiSubstitute, ScriptedReplyFaults) {
    Machine m;
    TwLib& tw = *m.lib;
    const int h = tw.OpenChannel(1, kLocalName, kChannelLocalCommand);
    ASSERT_GT(h, 0);
    int r = 0;

    // A late reply misses the caller's time-out and is what the next receive finds.
    m.Local().Control("fault command late 6000 times 1");
    tw.Send(h, kPe.data(), 5);
    // The reply is held back for 6000. The first receive gives up after 2000, and the second waits
    // up to 10000 more, long enough to see it arrive.
    EXPECT_EQ(tw.ReceiveReply(h, 2000, &r), "");
    EXPECT_EQ(r, TW_NO_DATA);
    EXPECT_EQ(tw.ReceiveReply(h, 10000, &r), "pe:01:OK;");
    // Once the handle has sent again, the late reply answers an earlier write: it is dropped, with
    // a line in the record, and the new write gets its own reply.
    m.Local().Control("fault command late 1000 times 1");
    // This is the second write on the handle, counted from the command above, and the one after it
    // is the third. These are the numbers the dropped line names below.
    tw.Send(h, kPe.data(), 5);
    EXPECT_EQ(tw.ReceiveReply(h, 100, &r), "");
    EXPECT_EQ(tw.Query("dropped"), "");
    tw.Send(h, kIi2.data(), 6);
    EXPECT_EQ(tw.ReceiveReply(h, 50000, &r), ChipInfoReply(m.Local().Snapshot().chips[1]));
    // The dropped reply is "pe:01:OK;", which has the 9 bytes the line reports.
    EXPECT_EQ(tw.Query("dropped"), "channel 0x10000005: reply to write 2 dropped, write 3 waits (9 bytes)\n");

    m.Local().Control("fault command truncate 4 times 1");
    tw.Send(h, kPe.data(), 5);
    // The reply is cut to its first 4 bytes and is still delivered as a reply, not as an error.
    EXPECT_EQ(tw.ReceiveReply(h, 5000, &r), "pe:0");
    m.Local().Control("fault command garble times 1");
    tw.Send(h, kPe.data(), 5);
    const std::string garbled = tw.ReceiveReply(h, 5000, &r);
    // A garbled reply keeps its length of 9 and differs only in its content.
    EXPECT_EQ(garbled.size(), 9u);
    EXPECT_NE(garbled, "pe:01:OK;");

    // A late reply that a cancel drops is never seen.
    m.Local().Control("fault command late 1000 times 1");
    tw.Send(h, kPe.data(), 5);
    EXPECT_EQ(tw.ReceiveReply(h, 100, &r), "");
    // This is real time: 300 ms are 3000 virtual ones, well past the delay of 1000. The cancel
    // must find the reply already there, as otherwise it would have nothing to drop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the late reply has arrived
    EXPECT_EQ(tw.ReceiveCancel(h), TW_OK);
    EXPECT_EQ(tw.ReceiveReply(h, 500, &r), "");
    EXPECT_EQ(r, TW_NO_DATA);

    // Kept for the end, because the printer closes the connection in place of an answer and the
    // handle then reports an input/output error rather than missing data.
    m.Local().Control("fault command close");
    tw.Send(h, kPe.data(), 5);
    EXPECT_EQ(tw.ReceiveReply(h, 5000, &r), "");
    EXPECT_EQ(r, TW_ERR_IO);
}

TEST(TwApiSubstitute, NetworkChannelCarriesTheSystemsSnmpOverUdp) {
    Machine m;
    TwLib& tw = *m.lib;
    int size = 0;
    EXPECT_EQ(tw.GetDeviceID(1, kNetName, nullptr, &size), TW_SIZE_RETURNED);
    EXPECT_EQ(size, static_cast<int>(m.Net().DeviceId().size()));
    TwChannelEntry entry{};
    // Room for exactly one entry, so the first call can fill it at once and return the count, with
    // no separate call for the size.
    size = 8;
    EXPECT_EQ(tw.GetAvailableChannel(1, kNetName, &entry, &size), 1);
    EXPECT_EQ(entry.id, kChannelSnmp);
    EXPECT_EQ(entry.mode, 0x8007);

    const int h = tw.OpenChannel(1, kNetName, kChannelSnmp);
    ASSERT_GT(h, 0);
    int r = 0;
    EXPECT_EQ(tw.Status(h, &r), CodedStatusReply(m.Net().Snapshot()));

    // The system's 52-byte "st" probe goes out as it is and the GetResponse comes back whole.
    snmp::Message probe;
    probe.community = "public";
    probe.requestId = 1;
    probe.bindings.resize(1);
    probe.bindings[0].name = oids::kTunnel;
    // Each byte of the command becomes one more number at the end of the object name. The cast
    // keeps a byte above 127 from turning into a negative number.
    for (char c : std::string("st\x01\x00\x01", 5)) {
        probe.bindings[0].name.push_back(static_cast<unsigned char>(c));
    }
    const std::string packet = snmp::Encode(probe);
    ASSERT_EQ(packet.size(), 52u);
    EXPECT_EQ(tw.Send(h, packet.data(), 52), 52);
    snmp::Message response;
    ASSERT_TRUE(snmp::Decode(tw.ReceiveReply(h, 2000, &r), response));
    // The tunnelled value has one zero byte in front of the status text that a plain status call
    // returns.
    EXPECT_EQ(response.bindings.at(0).value, std::string(1, '\0') + CodedStatusReply(m.Net().Snapshot()));
    EXPECT_EQ(m.Net().Stats().malformedDatagrams, 0);

    // Plain command bytes on the network channel reach the agent as they are and get no answer.
    EXPECT_EQ(tw.Send(h, kPe.data(), 5), 5);
    EXPECT_EQ(tw.ReceiveReply(h, 2000, &r), "");
    EXPECT_EQ(r, TW_NO_DATA);
    // The agent counted the datagram as malformed, which proves that the bytes reached it; the
    // silence is the agent's and not a lost send.
    EXPECT_EQ(m.Net().Stats().malformedDatagrams, 1);
    // Only the latest send is given here, without the probe that went before it.
    EXPECT_EQ(tw.Query("sent-last " + std::to_string(h)), "7065010001");
}

// A network target names its agent's community; without one the library speaks "public".
TEST(TwApiSubstitute, NetworkTargetsCarryTheAgentsCommunity) {
    Machine m;
    TwLib& tw = *m.lib;
    const std::string address = "127.0.0.1:" + std::to_string(m.sim.UdpPort("secret"));
    // The community "s3cr@t" contains an @ itself, so the address must start after the last @ of
    // the target. Splitting at the first would give the community "s3cr" and a wrong address.
    Import(RegMapping("Printers", "Secret", "udp:s3cr@t@" + address) +
           RegMapping("Printers", "Plain", "udp:" + address) +
           RegMapping("Printers", "Other", "udp:public@" + address) +
           RegMapping("Printers", "Empty", "udp:@" + address) +
           RegMapping("Printers", "Public", "udp:public@127.0.0.1:" + std::to_string(m.sim.UdpPort("net"))));
    // A community that does not match gets no answer, which shows as a failed connection. An empty
    // one before the @ is refused as a mapping, so the printer counts as unknown.
    const struct {
        const char* name;
        int result; // of the device ID's first call
    } cases[] = {
        {"Secret", TW_SIZE_RETURNED}, {"Plain", TW_ERR_CONNECT},    {"Other", TW_ERR_CONNECT},
        {"Empty", TW_ERR_NO_PRINTER}, {"Public", TW_SIZE_RETURNED},
    };
    for (const auto& c : cases) {
        int size = 0;
        EXPECT_EQ(tw.GetDeviceID(1, c.name, nullptr, &size), c.result) << c.name;
    }
    // The community has to go with every request on the channel and not just with the one that
    // opens it, so a status is read as well.
    const int h = tw.OpenChannel(1, "Secret", kChannelSnmp);
    ASSERT_GT(h, 0);
    int r = 0;
    EXPECT_EQ(tw.Status(h, &r), CodedStatusReply(m.sim.Find("secret")->Snapshot()));
    EXPECT_EQ(tw.OpenChannel(1, "Plain", kChannelSnmp), TW_ERR_CONNECT);
}

// A long-running caller that sends and sends: what the library keeps of the sends stays within
// a fixed size, and a closed handle keeps nothing.
TEST(TwApiSubstitute, SendRecordsAreBoundedAndGoWithTheirHandle) {
    Machine m;
    TwLib& tw = *m.lib;
    const int h = tw.OpenChannel(1, kNetName, kChannelSnmp);
    ASSERT_GT(h, 0);
    std::string data(1000, 'a');
    // Sends 20,000,000 bytes in all against a limit of 65536. Whole sends of 1000 leave room for
    // 65 of them, so 65000 bytes remain.
    for (int i = 0; i < 20000; ++i) {
        // The first letter goes round the alphabet to tell the sends apart. The last one has i =
        // 19999, and 19999 % 26 is 5, the letter 'f'.
        data[0] = static_cast<char>('a' + i % 26);
        ASSERT_EQ(tw.Send(h, data.data(), static_cast<int>(data.size())), 1000);
    }
    const std::string sent = "sent " + std::to_string(h);
    const std::string last = "sent-last " + std::to_string(h);
    // 65000 bytes are 130000 hexadecimal digits, far more than Query can hold, so the text is
    // fetched straight into a large buffer.
    std::string hex(1 << 20, '\0');
    hex.resize(static_cast<std::size_t>(tw.QueryFn(sent.c_str(), hex.data(), static_cast<int>(hex.size()))));
    const std::size_t recorded = hex.size() / 2;
    EXPECT_LE(recorded, 64u * 1024u);
    EXPECT_GT(recorded + 1000u, 64u * 1024u); // no more sends went than the size asks
    ASSERT_EQ(recorded % 1000, 0u);           // whole sends, and the newest: the last one starts with 'f'
    // One send takes 2000 digits, so this is where the last one starts: 66 is 'f' and 61 the 'a'
    // that follows it.
    EXPECT_EQ(hex.substr(hex.size() - 2000, 4), "6661");
    EXPECT_EQ(tw.Query(last).substr(0, 4), "6661");
    EXPECT_EQ(tw.CloseChannel(h), TW_OK);
    // With no buffer the call just tells the length, and 0 means that nothing is kept for the
    // closed handle.
    EXPECT_EQ(tw.QueryFn(sent.c_str(), nullptr, 0), 0);
    EXPECT_EQ(tw.QueryFn(last.c_str(), nullptr, 0), 0);
    EXPECT_EQ(tw.Send(h, data.data(), 10), TW_ERR_HANDLE);
    // A send refused for its handle must not start a new record under the old number.
    EXPECT_EQ(tw.QueryFn(sent.c_str(), nullptr, 0), 0);
}

TEST(TwApiSubstitute, UnreachableOrUnknownPrintersFailToOpen) {
    Machine m;
    TwLib& tw = *m.lib;
    Import(RegMapping("Printers", "Gone", "unix:no-such.sock") +
           RegMapping("Printers", "Closed", "udp:127.0.0.1:9") +
           RegMapping("Printers", "Bad", "tcp:somewhere"));
    // Two kinds of failure are kept apart. A mapped name whose target does not answer gives
    // TW_ERR_CONNECT, while an unmapped name or a target of unknown form gives TW_ERR_NO_PRINTER.
    // A printer that is there but does not offer the channel gives TW_ERR_NO_CHANNEL. The last
    // name tries to step to another registry key with backslashes.
    const struct {
        int kind;
        const char* name;
        DWORD channel;
        int result;
    } cases[] = {
        {1, "Gone", kChannelLocalCommand, TW_ERR_CONNECT},
        {1, "Closed", kChannelSnmp, TW_ERR_CONNECT},
        {1, "Nobody", kChannelLocalCommand, TW_ERR_NO_PRINTER},
        {1, "Bad", kChannelLocalCommand, TW_ERR_NO_PRINTER},
        {0, kLocalName, kChannelLocalCommand, TW_ERR_NO_PRINTER}, // a printer name is no port name
        {2, kLocalName, kChannelLocalCommand, TW_ERR_PARAMETER},
        {1, kLocalName, kChannelSnmp, TW_ERR_NO_CHANNEL},
        {1, kNetName, kChannelLocalCommand, TW_ERR_NO_CHANNEL},
        {1, "..\\Printers\\x", kChannelLocalCommand, TW_ERR_NO_PRINTER},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tw.OpenChannel(c.kind, c.name, c.channel), c.result) << c.name;
    }
    int size = 0;
    EXPECT_EQ(tw.GetDeviceID(1, "Gone", nullptr, &size), TW_ERR_CONNECT);
    EXPECT_EQ(tw.GetDeviceID(1, nullptr, nullptr, &size), TW_ERR_PARAMETER);
    EXPECT_EQ(tw.GetStatus(12345, nullptr, &size), TW_ERR_HANDLE);
    EXPECT_EQ(tw.Send(1, nullptr, 3), TW_ERR_PARAMETER);
}

// A socket target lies in the machine root like every other path: a printer listening outside
// it is never reached, whether the value climbs out, names it absolutely or through a link.
// A printer whose socket answers the opening handshake only after a loaded machine's second
// still opens; one that drops the connection instead fails at once, as before.
TEST(TwApiSubstitute, AHandshakeAnsweredLateStillOpensTheChannel) {
    Machine m;
    TwLib& tw = *m.lib;
    const std::string path = m.root.Path() + "/slow.sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies the terminating zero as well. The path of the root has to be short enough for the
    // whole to fit into sun_path.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening starts before the channel is opened, so the connection succeeds even if the thread
    // has not yet reached accept.
    ASSERT_EQ(::listen(listener, 4), 0);
    Import(RegMapping("Printers", "Slow", "unix:slow.sock"));
    // Serves exactly two connections in a fixed order: the first gets its handshake answered late,
    // the second is closed without an answer. The two OpenChannel calls below must stay in step
    // with this.
    std::thread peer([listener] {
        for (const bool answer : {true, false}) {
            const int fd = ::accept(listener, nullptr, nullptr);
            char type = 0;
            std::string payload;
            if (fd >= 0 &&
                wire::ReadFrame(fd, type, payload, std::chrono::steady_clock::time_point::max()) ==
                    wire::ReadResult::Ok &&
                answer) {
                // Far beyond the virtual time-out (200 ms here) and the real floor of a printer
                // that may stay silent.
                std::this_thread::sleep_for(std::chrono::milliseconds(1200));
                wire::WriteAll(fd, wire::Frame('h', std::string(4, '\0')));
                // Holds the first connection open until the test closes its channel. Only then
                // does the thread go on to accept the second one.
                wire::ReadFrame(fd, type, payload,
                                std::chrono::steady_clock::time_point::max()); // until closed
            }
            ::close(fd);
        }
    });
    const int h = tw.OpenChannel(1, "Slow", kChannelLocalCommand);
    EXPECT_GT(h, 0);
    EXPECT_EQ(tw.CloseChannel(h), TW_OK);
    const auto start = std::chrono::steady_clock::now();
    // The peer closes this connection after reading the handshake. The limit of ten real seconds
    // shows that the library notices the close and does not sit out a long wait.
    EXPECT_EQ(tw.OpenChannel(1, "Slow", kChannelLocalCommand), TW_ERR_CONNECT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The thread uses the listener, so it has to end before the socket is closed.
    peer.join();
    ::close(listener);
}

TEST(TwApiSubstitute, SocketTargetsStayInsideTheRoot) {
    Machine m;
    TwLib& tw = *m.lib;
    const std::string root = m.root.Path();
    // A directory next to the root whose path begins with the root's own path. A check that merely
    // compared the beginnings of the two texts would take it for a place inside.
    const std::string outside = root + "-outside";
    std::filesystem::create_directories(outside);
    // A listener of someone else's (the simulator itself keeps its sockets inside the root).
    const std::string outSock = outside + "/out.sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, outSock.c_str(), outSock.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // The link lies inside the root and points out of it, so its path looks harmless until the
    // link is followed.
    std::filesystem::create_directory_symlink(outside, root + "/link");
    const std::string up = "../" + std::filesystem::path(outside).filename().string() + "/out.sock";
    // The first three targets all lead to the listener outside. The last two lead to the local
    // printer's own socket, once by its full host path and once through a ".." that does not leave
    // the root.
    const struct {
        const char* name;
        std::string target;
        bool reached;
    } cases[] = {
        {"Up", "unix:" + up, false},
        {"Absolute", "unix:" + outside + "/out.sock", false},
        {"Linked", "unix:link/out.sock", false},
        {"Inside", "unix:" + root + "/sim-local.sock", true},
        {"Dotted", "unix:sub/../sim-local.sock", true},
    };
    std::string mapping;
    for (const auto& c : cases) {
        mapping += RegMapping("Printers", c.name, c.target);
    }
    Import(mapping);
    for (const auto& c : cases) {
        const int h = tw.OpenChannel(1, c.name, kChannelLocalCommand);
        if (c.reached) {
            EXPECT_GT(h, 0) << c.name;
        } else {
            // A listener is waiting at the outside path, so a connection would succeed. The result
            // must be an unknown printer, which shows that the target was turned down before any
            // connection was tried.
            EXPECT_EQ(h, TW_ERR_NO_PRINTER) << c.name;
        }
    }
    ::close(listener);
    // The directory lies beside the root and does not go away with it, so the test removes it.
    std::filesystem::remove_all(outside);
}

TEST(TwApiSubstitute, ControlInterfaceScriptsResultsAndThrows) {
    Machine m;
    TwLib& tw = *m.lib;
    ASSERT_EQ(tw.Control("initialize-result 1"), 0);
    ASSERT_EQ(tw.Control("release-result -1"), 0);
    ASSERT_EQ(tw.Control("throw TWGetStatus times 1"), 0);
    // The word "second" aims the fault at the call that brings a buffer. The first call, which
    // asks for the size, still succeeds below.
    ASSERT_EQ(tw.Control("force TWGetDeviceID second -1 times 1"), 0);
    // Scripts naming an unknown function or an unknown word for the call are refused with -1, so a
    // misspelt script fails at once.
    EXPECT_EQ(tw.Control("throw TWNothing"), -1);
    EXPECT_EQ(tw.Control("force TWSend sometimes 1"), -1);

    EXPECT_EQ(tw.Initialize(), 1);
    EXPECT_EQ(tw.Release(), -1);
    const int h = tw.OpenChannel(1, kLocalName, kChannelLocalCommand);
    int size = 0;
    // The exception has to pass from the library through a plain function pointer into the test.
    EXPECT_THROW(tw.GetStatus(h, nullptr, &size), std::exception);
    EXPECT_EQ(tw.GetStatus(h, nullptr, &size), TW_SIZE_RETURNED); // thrown once only
    ASSERT_EQ(tw.GetDeviceID(1, kLocalName, nullptr, &size), TW_SIZE_RETURNED);
    std::string buf(static_cast<std::size_t>(size) + 1, '\0');
    EXPECT_EQ(tw.GetDeviceID(1, kLocalName, buf.data(), &size), -1); // the failing second call
    // Calls with a scripted result are counted like any others.
    EXPECT_EQ(tw.Query("initialize-count"), "1");
    EXPECT_EQ(tw.Query("release-count"), "1");
    EXPECT_EQ(tw.Query("nonsense"), "<unknown>");
}

TEST(TwApiSubstitute, ControlFileReachesALibraryLoadedElsewhere) {
    ikw::testing::TestRoot root;
    root.WriteFile("C:\\control.txt", "# scripted for a process the test does not load into\n"
                                      "initialize-result 1\n");
    // The setting holds the host path of the file. Both are in place before the library is loaded,
    // and the test sends no command of its own.
    ikw::SetSetting("IKW_TWAPI_CONTROL", root.Host("C:\\control.txt"));
    root.CopyFromStage("C:\\Windows\\System32\\TWAPI.DLL");
    TwLib tw(root.Host("C:\\Windows\\System32\\TWAPI.DLL"));
    EXPECT_EQ(tw.Initialize(), 1);
}

TEST(TwApiSubstitute, VariantsLackOrAddEntryPoints) {
    ikw::testing::TestRoot root;
    // The variant without TWSend is also asked for TWReceive, to show that a neighbouring function
    // is still there.
    const struct {
        const char* file;
        const char* symbol;
        bool present;
    } cases[] = {
        {"C:\\Windows\\System32\\TWAPI.DLL", "TWGetEnvInfo", false},
        {"C:\\Windows\\System32\\TWAPI4.DLL", "TWGetEnvInfo", true},
        {"C:\\IkwTest\\TWAPI\\WithoutTWSend\\TWAPI.DLL", "TWSend", false},
        {"C:\\IkwTest\\TWAPI\\WithoutTWSend\\TWAPI.DLL", "TWReceive", true},
        {"C:\\IkwTest\\TWAPI\\WithoutTWGetOption\\TWAPI.DLL", "TWGetOption", false},
    };
    for (const auto& c : cases) {
        root.CopyFromStage(c.file);
        // Loaded directly and not as a TwLib, whose constructor throws as soon as one function is
        // missing.
        void* module = ::dlopen(root.Host(c.file).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << c.file;
        EXPECT_EQ(::dlsym(module, c.symbol) != nullptr, c.present) << c.file << " " << c.symbol;
        ::dlclose(module);
    }
}

TEST(TwApiSubstitute, LoadsThroughTheLayerByItsWindowsName) {
    // Puts TWAPI.DLL into the system directory of the root, where the loader must find it by its
    // bare name.
    Machine m;
    // The system's own binding: the layer's loader finds the staged file and every name binds.
    HMODULE module = LoadLibraryW(u"TWAPI.DLL");
    ASSERT_NE(module, nullptr);
    // The list goes beyond what TwLib binds: TWSetOption and TWGetOption are checked here as well.
    for (const char* name : {"TWInitialize", "TWRelease", "TWGetDeviceID", "TWGetAvailableChannel",
                             "TWOpenChannel", "TWCloseChannel", "TWSetOption", "TWGetOption",
                             "TWReceiveCancel", "TWGetStatus", "TWReceive", "TWSend"}) {
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    }
    auto open = reinterpret_cast<decltype(&TWOpenChannel)>(GetProcAddress(module, "TWOpenChannel"));
    // Opens a real channel through the pointer, so the bound function is shown to work and not
    // just to exist.
    EXPECT_GT(open(1, kLocalName, kChannelLocalCommand), 0);
    EXPECT_TRUE(FreeLibrary(module));
}
