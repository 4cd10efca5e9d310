// Each command takes only its own reply: a reply that comes after its command's time-out, a
// doubled one, or an SNMP datagram of another request, kind, community or version is dropped,
// and every command gets its own reply or its time-out, on a local and on a tunnelled channel.
// On a local channel that holds also where two replies cannot be told apart by their text (the
// chip replies of two cartridges), as the two-way library drops a reply to an earlier write.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../CommandPrinters.h"
#include "engine/CSnmpPacket.h"
#include "engine/CTwApiEx2.h"
#include "engine/PrinterCommands.h"
#include "engine/TwTargetCommunity.h"

using namespace twtest;

namespace {

MachineOptions Options() {
    MachineOptions o = CommandPrinterOptions();
    o.extraPrinters += R"(,
    {"name": "secret", "udp_port": 0, "community": "secret", "device_id": "MFG:NORVA;MDL:Q7;CMD:NVPL,D4;",
     "print_server": 1})";
    return o;
}

std::string Take(char* reply, int n) {
    std::string text =
        reply != nullptr && n > 0 ? std::string(reply, static_cast<std::size_t>(n)) : std::string();
    CTwApiEx::FreeReply(reply);
    return text;
}

std::string Wrapped(const char* command, int length) {
    BYTE packet[kCommandBufferSize];
    const int n = CTwApiEx2::WrapCommand(command, length, packet, sizeof packet);
    return std::string(reinterpret_cast<const char*>(packet), static_cast<std::size_t>(n));
}

std::size_t Lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<BYTE> FromHex(const std::string& hex) {
    std::vector<BYTE> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

class ReplyMatching : public ::testing::Test {
protected:
    ReplyMatching() : m(Options()) {
        MapCommandPrinters(m);
        ImportReg(Mapping("Printers", "secret",
                          "udp:secret@127.0.0.1:" + std::to_string(m.m_sim.UdpPort("secret"))));
    }
    static std::unique_ptr<CTwApiEx2> Open(const char16_t* name, DWORD channelId) {
        auto channel = std::make_unique<CTwApiEx2>(TW_NAME_PRINTER, name, channelId);
        EXPECT_GT(channel->OpenChannel(), 0);
        return channel;
    }
    // The reply (or "" for none) of each command in turn.
    static std::vector<std::string> SendAll(CTwApiEx2& channel, const std::vector<std::string>& commands) {
        std::vector<std::string> replies;
        for (const std::string& command : commands) {
            char* reply = nullptr;
            const int n = channel.CommonTWSend(command.data(), static_cast<int>(command.size()), &reply);
            replies.push_back(n > 0 ? Take(reply, n) : (CTwApiEx::FreeReply(reply), std::string()));
        }
        return replies;
    }

    TwApiMachine m;
};

TEST_F(ReplyMatching, EveryCommandGetsItsOwnReplyOrItsTimeOut) {
    const auto plain = [](const char* c, std::size_t n) { return std::string(c, n); };
    const std::vector<std::string> local = {
        plain(kCmdPe, sizeof kCmdPe), plain(kCmdPj, sizeof kCmdPj),         plain(kCmdRs, sizeof kCmdRs),
        plain(kCmdEx, sizeof kCmdEx), plain(kCmdIiLong, sizeof kCmdIiLong), plain(kCmdPe, sizeof kCmdPe)};
    const std::vector<std::string> tunnelled = {
        Wrapped(kCmdIiShort, sizeof kCmdIiShort), Wrapped(kCmdEx, sizeof kCmdEx),
        Wrapped(kCmdSt, sizeof kCmdSt), Wrapped(kCmdIiLong, sizeof kCmdIiLong),
        Wrapped(kCmdEx, sizeof kCmdEx)};
    // The chip queries of two cartridges, whose replies both begin "@BDC": only the two-way
    // frames' numbers tell them apart.
    const char chip1[] = {'i', 'i', 0x02, 0x00, 0x01, 0x01};
    const char chip2[] = {'i', 'i', 0x02, 0x00, 0x01, 0x02};
    const std::vector<std::string> chips = {plain(chip1, sizeof chip1), plain(chip2, sizeof chip2)};
    ASSERT_EQ(m.m_sim.Find("local")->Control("chip 0 ic1 4369"), "OK");
    ASSERT_EQ(m.m_sim.Find("local")->Control("chip 1 ic1 8738"), "OK");
    struct Case {
        const char* name;
        const char* printer; // simulator name
        const char16_t* twName;
        DWORD channel;
        const std::vector<std::string>& commands;
        const char* fault;   // strikes the first command's answer
        bool firstAnswered;  // the first command still gets its own reply
        std::size_t dropped; // replies the two-way library drops as late
    };
    const Case cases[] = {
        {"local, late past the time-out", "local", kLocal, kChipResetChannel, local,
         "fault command late 6000 times 1", false, 1},
        {"local, doubled", "local", kLocal, kChipResetChannel, local, "fault command duplicate times 1", true,
         1},
        {"local, two chip queries, the first late", "local", kLocal, kChipResetChannel, chips,
         "fault command late 6000 times 1", false, 1},
        {"tunnel, late past the time-out", "ps", u"ps", kSnmpChannel, tunnelled,
         "fault snmp late 3000 times 1", false, 0},
        {"tunnel, doubled", "ps", u"ps", kSnmpChannel, tunnelled, "fault snmp duplicate times 1", true, 0},
        {"tunnel, another request-id", "ps", u"ps", kSnmpChannel, tunnelled, "fault snmp wrong-id times 1",
         false, 0},
        {"tunnel, a GetRequest", "ps", u"ps", kSnmpChannel, tunnelled, "fault snmp wrong-pdu times 1", false,
         0},
        {"tunnel, a trap", "ps", u"ps", kSnmpChannel, tunnelled, "fault snmp wrong-pdu 164 times 1", false,
         0},
        {"tunnel, another community", "ps", u"ps", kSnmpChannel, tunnelled,
         "fault snmp wrong-community times 1", false, 0},
        {"tunnel, another version", "ps", u"ps", kSnmpChannel, tunnelled, "fault snmp wrong-version times 1",
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& commands = c.commands;
        const std::size_t droppedBefore = Lines(m.Query("dropped"));
        auto channel = Open(c.twName, c.channel);
        if (c.channel == kSnmpChannel) {
            ASSERT_EQ(channel->CheckPrintServer(), CTwApiEx2::kServerD4);
        }
        const std::vector<std::string> clean = SendAll(*channel, commands);
        for (const std::string& reply : clean) {
            ASSERT_FALSE(reply.empty());
        }
        ASSERT_EQ(m.m_sim.Find(c.printer)->Control(c.fault), "OK");
        const std::vector<std::string> got = SendAll(*channel, commands);
        EXPECT_EQ(got[0], c.firstAnswered ? clean[0] : "");
        for (std::size_t i = 1; i < commands.size(); ++i) {
            EXPECT_EQ(got[i], clean[i]) << "command " << i;
        }
        if (&commands == &chips) {
            ASSERT_NE(clean[0], clean[1]) << "the two chips answer alike: the case shows nothing";
        }
        EXPECT_EQ(Lines(m.Query("dropped")), droppedBefore + c.dropped) << m.Query("dropped");
    }
}

TEST_F(ReplyMatching, TunnelledCommandsCarryTheTargetsCommunityAndARequestIdEach) {
    EXPECT_EQ(CommunityOfTarget(u"udp:secret@127.0.0.1:161"), "secret");
    EXPECT_EQ(CommunityOfTarget(u"udp:a@b@127.0.0.1:161"), "a@b");
    EXPECT_EQ(CommunityOfTarget(u"udp:127.0.0.1:161"), "public");
    EXPECT_EQ(CommunityOfTarget(u"unix:sim/local.sock"), "public");
    EXPECT_EQ(CommunityOfTarget(u"udp:@127.0.0.1:161"), "public");

    // The agent of "secret" drops every request of another community: the probe and the
    // commands reach it only with the target's.
    auto channel = Open(u"secret", kSnmpChannel);
    ASSERT_EQ(channel->CheckPrintServer(), CTwApiEx2::kServerD4);
    const std::string ex = Wrapped(kCmdEx, sizeof kCmdEx);
    const std::vector<std::string> replies = SendAll(*channel, {ex, ex});
    EXPECT_EQ(replies, (std::vector<std::string>{"ex:OK;", "ex:OK;"}));

    // What went out: the built request with the community and a request-id of its own.
    std::vector<BYTE> ids;
    const std::string sent = m.Query("sent " + std::to_string(channel->GetChannelHandle()));
    const std::vector<BYTE> all = FromHex(sent);
    for (std::size_t at = 0; at + 2 <= all.size();) {
        // The sends lie one after the other, each one SEQUENCE.
        const std::size_t size = all[at + 1] < 0x80 ? 2u + all[at + 1] : 3u + all[at + 2];
        ASSERT_LE(at + size, all.size());
        CSnmpPacket packet;
        ASSERT_EQ(packet.Decode(all.data() + at, static_cast<int>(size)), 0);
        at += size;
        EXPECT_EQ(packet.GetCommunity(), u"secret");
        EXPECT_EQ(packet.GetPduType(), 0xA0);
        ASSERT_EQ(packet.GetBindingCount(), 1);
        ids.push_back(packet.GetRequestId());
    }
    ASSERT_EQ(ids.size(), 3u) << sent;
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[0], ids[2]);
}

TEST_F(ReplyMatching, StampingKeepsTheRequestAndRefusesWhatIsNoRequest) {
    const std::string probe = Wrapped(kCmdSt, sizeof kCmdSt);
    const auto* bytes = reinterpret_cast<const BYTE*>(probe.data());
    std::string out;
    ASSERT_TRUE(CTwApiEx2::StampRequest(bytes, static_cast<int>(probe.size()), "public", 1, out));
    EXPECT_EQ(out, probe) << "the built request is already in this form";
    // A community too long for one-byte lengths takes the long form; the request decodes whole.
    const std::string longName(200, 'c');
    ASSERT_TRUE(CTwApiEx2::StampRequest(bytes, static_cast<int>(probe.size()), longName, 0x7F, out));
    CSnmpPacket packet;
    ASSERT_EQ(packet.Decode(reinterpret_cast<const BYTE*>(out.data()), static_cast<int>(out.size())), 0);
    EXPECT_EQ(packet.GetRequestId(), 0x7F);
    EXPECT_EQ(packet.GetCommunity().size(), 200u);
    ASSERT_EQ(packet.GetBindingCount(), 1);
    EXPECT_EQ(packet.GetBinding(0)->GetRaw().size(), 0x1Au);

    const struct {
        const char* name;
        std::string bytes;
        BYTE id;
    } refused[] = {
        {"plain command", std::string(kCmdPe, sizeof kCmdPe), 1},
        {"a response",
         std::string("\x30\x10\x02\x01\x00\x04\x00\xA2\x09\x02\x01\x01\x02\x01\x00\x02\x01\x00", 18), 1},
        {"cut short", probe.substr(0, 30), 1},
        {"request-id 0", probe, 0},
        {"request-id above one byte", probe, 0x80},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(CTwApiEx2::StampRequest(reinterpret_cast<const BYTE*>(r.bytes.data()),
                                             static_cast<int>(r.bytes.size()), "public", r.id, out))
            << r.name;
        EXPECT_TRUE(out.empty()) << r.name;
    }
    // Consecutive requests never share an id, and the ids stay one byte from 1 to 127.
    BYTE previous = CTwApiEx2::NextRequestId();
    for (int i = 0; i < 300; ++i) {
        const BYTE id = CTwApiEx2::NextRequestId();
        ASSERT_GE(id, 1);
        ASSERT_LE(id, 0x7F);
        ASSERT_NE(id, previous);
        previous = id;
    }
}

} // namespace
