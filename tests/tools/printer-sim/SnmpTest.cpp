/*
 * Checks the simulated printer's SNMP agent and codec, down to exact bytes where that matters.
 * Tlv, GetRequest, TunnelRequest and ResetRequest put datagrams together by hand, so the codec is
 * not tested just against itself, while Request and Tunnel build messages for the codec's own
 * encoder. The datagrams go to SnmpAgent::Respond with a Printer made from a PrinterState, and Ask
 * decodes the answer. Tests put overrides into the state before they build the Printer, make later
 * changes through Control, and read the printer's counters to see whether a command ran.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestHex.h"
#include "printersim/Oids.h"
#include "printersim/Replies.h"
#include "printersim/SnmpAgent.h"
#include "testing/TestRoot.h"

using namespace printersim;

namespace {

// One element of a one-byte length.
std::string Tlv(char tag, const std::string& body) {
    // BER allows a single length byte only up to 127; a longer body would set the top bit and read
    // as a long-form length. The outer body of the "st" tunnel request is 50 bytes, so that
    // message starts 30 32.
    return std::string{tag, static_cast<char>(body.size())} + body;
}

// The GetRequest the monitoring system builds for one object: version 1, community "public",
// request id 1, and the object's name in its encoded bytes.
std::string GetRequest(const std::string& name) {
    // Built by count because a literal "\0" converted to std::string would stop at the NUL and
    // give an empty integer.
    const std::string zero(1, '\0');
    const std::string bindings = Tlv(0x30, Tlv(0x30, Tlv(0x06, name) + Tlv(0x05, "")));
    // The integers are request id, error status and error index, in the order SNMP fixes; a
    // request carries zero in the last two.
    const std::string pdu = Tlv(0x02, "\x01") + Tlv(0x02, zero) + Tlv(0x02, zero) + bindings;
    return Tlv(0x30, Tlv(0x02, zero) + Tlv(0x04, "public") + Tlv(static_cast<char>(0xA0), pdu));
}

// A tunnelled command (escaped bytes given) in the last arcs of the name.
std::string TunnelRequest(const std::string& escaped) {
    // The name goes in as raw bytes, so the caller has to escape: an arc of 0x80 or more takes
    // several base-128 bytes, as 92 71 in this prefix gives 0x12 * 128 + 0x71 = 2417. Bytes below
    // 0x80 stand for themselves.
    return GetRequest(Unhex("2B 06 01 04 01 92 71 01 02 02 2C 01 01 02 01") + escaped);
}

// The job reset's own name: its length, a fixed head and the command.
std::string ResetRequest(const std::string& rj) {
    // The first count covers 08, 00, l and the command, hence l + 3: an 11-byte command is
    // preceded by 0E 08 00 0B. These are arcs as well and nothing escapes them here, so the counts
    // and the command bytes must stay below 0x80.
    const auto l = static_cast<char>(rj.size());
    return GetRequest(Unhex("2B 06 01 04 01 92 71 01 02 02 28 01 01 02") +
                      std::string{static_cast<char>(l + 3), 0x08, 0x00, l} + rj);
}

// Sends one datagram that must be answered and returns the decoded answer. A missing or
// undecodable reply is recorded as a failure, but the test goes on with whatever m holds, so
// callers check the number of bindings or use at(0). ASSERT macros cannot be used here because
// they need a void function.
snmp::Message Ask(Printer& printer, const std::string& request) {
    int delay = 0;
    const auto reply = SnmpAgent::Respond(printer, request, delay);
    snmp::Message m;
    EXPECT_TRUE(reply.has_value());
    EXPECT_TRUE(reply && snmp::Decode(*reply, m));
    return m;
}

// The common starting state: the default network channels and four default chips, which is why a
// chip reply can be compared with ChipInfoReply(Chip()).
PrinterState Network() {
    PrinterState p;
    p.channels = DefaultNetworkChannels();
    p.chips.resize(4);
    return p;
}

} // namespace

TEST(PrinterSimSnmp, AnswersTheSystemsTunnelRequests) {
    ikw::testing::TestRoot root;
    Printer printer(Network());
    const std::string st = TunnelRequest(std::string("st\x01\x00\x01", 5));
    // 20 name bytes grow to 52 through the nested headers: 28 for the binding list, 39 for the
    // PDU, 50 with version and community, and 2 for the outer header. The malformed cases further
    // down rely on this layout for their offsets.
    ASSERT_EQ(st.size(), 52u);
    ASSERT_EQ(Hex(st.substr(0, 7)), "30320201000406");

    const snmp::Message m = Ask(printer, st);
    EXPECT_EQ(m.pduType, snmp::kGetResponse);
    EXPECT_EQ(m.requestId, 1);
    EXPECT_EQ(m.errorStatus, 0);
    ASSERT_EQ(m.bindings.size(), 1u);
    EXPECT_EQ(m.bindings[0].valueTag, snmp::kOctetString);
    // A tunnel's value is the command's reply with one zero byte in front.
    EXPECT_EQ(m.bindings[0].value, std::string(1, '\0') + CodedStatusReply(printer.Snapshot()));

    // A chip reply, and the job reset in the form without the probe.
    const snmp::Message ii = Ask(printer, TunnelRequest(std::string("ii\x02\x00\x01\x03", 6)));
    EXPECT_EQ(ii.bindings.at(0).value, std::string(1, '\0') + ChipInfoReply(Chip()));
    // The "A" is appended separately because a hex escape takes all the hex digits that follow, so
    // "\x00A" would be the single byte 0x0A. The length 07 00 counts the seven bytes after it, "A"
    // included.
    const std::string rj = std::string("rj\x07\x00\x00\x01\x00\x00\x00\x00", 10) + "A";
    EXPECT_EQ(Ask(printer, ResetRequest(rj)).bindings.at(0).value, std::string("\0rj:OK;", 7));
    // The printer keeps the commands as the tunnels carried them.
    EXPECT_EQ(printer.Received(), std::vector<std::string>({std::string("st\x01\x00\x01", 5),
                                                            std::string("ii\x02\x00\x01\x03", 6), rj}));
}

TEST(PrinterSimSnmp, LongRepliesUseLongFormLengthsAndEscapedArcsDecode) {
    ikw::testing::TestRoot root;
    PrinterState state = Network();
    // The override makes a value of 301 bytes with its leading zero, more than one length byte can
    // count.
    state.replies["zz"] = std::string(300, 'x');
    Printer printer(state);
    // "zz" with the parameter byte 0x9C, escaped as 81 1C, answers the override (the frame is
    // otherwise unknown, so the reply shows the byte arrived as 0x9C: "zz" + length 1 + 9C).
    const std::string request = TunnelRequest(std::string("zz\x01\x00\x81\x1C", 6));
    int delay = 0;
    const auto raw = SnmpAgent::Respond(printer, request, delay);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(static_cast<unsigned char>((*raw)[1]), 0x82u); // two length bytes for the message
    snmp::Message m;
    ASSERT_TRUE(snmp::Decode(*raw, m));
    EXPECT_EQ(m.bindings.at(0).value, std::string(1, '\0') + std::string(300, 'x'));
    // 81 1C is 1 * 128 + 0x1C = 0x9C, so the two escaped bytes come back as one arc.
    EXPECT_EQ(m.bindings[0].name.back(), 0x9Cu);
}

TEST(PrinterSimSnmp, UnknownNamesAndMissingProbeGiveNoSuchName) {
    ikw::testing::TestRoot root;
    PrinterState state = Network();
    state.printServer = 0;
    Printer printer(state);
    // Without a print server the tunnel has no value: the probe sees no reply (type 0).
    const snmp::Message probe = Ask(printer, TunnelRequest(std::string("st\x01\x00\x01", 5)));
    EXPECT_EQ(probe.errorStatus, snmp::kNoSuchName);
    EXPECT_EQ(probe.errorIndex, 1);

    // The first object exists and the second does not, so error index 2 shows that indexes count
    // from 1 and point at the failing binding. The PDU type is left at the message's default.
    snmp::Message get;
    get.community = "public";
    get.requestId = 77;
    get.bindings.resize(2);
    get.bindings[0].name = oids::kDeviceId;
    ASSERT_TRUE(snmp::OidFromText("1.3.6.1.4.1.99999.1", get.bindings[1].name));
    const snmp::Message m = Ask(printer, snmp::Encode(get));
    EXPECT_EQ(m.requestId, 77);
    EXPECT_EQ(m.errorStatus, snmp::kNoSuchName);
    EXPECT_EQ(m.errorIndex, 2);
}

TEST(PrinterSimSnmp, MalformedDatagramsAreDroppedNotAnswered) {
    ikw::testing::TestRoot root;
    Printer printer(Network());
    const std::string good = TunnelRequest(std::string("st\x01\x00\x01", 5));
    std::string wrongCommunity = good;
    // Offset 7 is the first letter of the community, after the outer header (2 bytes), the version
    // (3) and the community's header (2). The comparison must be case-sensitive.
    wrongCommunity[7] = 'P';
    std::string lyingLength = good;
    // Claims 127 bytes where 50 follow.
    lyingLength[1] = 0x7F;
    std::string childPastEnd = good;
    // The outer length stays right, so the check of the child against its parent has to catch
    // this: 48 bytes claimed, 37 left.
    childPastEnd[14] = 0x30; // the PDU claims more than the message holds
    std::string hugeLength = good;
    // Five length bytes that give 2^32. Held in 32 bits, the value would wrap to 0 and could pass
    // a bounds check.
    hugeLength.replace(1, 1, "\x85\x01\x00\x00\x00\x00", 6);
    std::string badOid = good;
    // Offset 30 is the first byte of the object name, just after its tag and length at 28 and 29.
    badOid[30] = static_cast<char>(0x80); // a sub-identifier starting with a padding byte
    // The closing null 05 00 becomes an empty sequence 30 00 of the same size, so the enclosing
    // lengths still hold and the value's tag alone is wrong.
    std::string constructedValue = good.substr(0, good.size() - 2) + std::string("\x30\x00", 2);
    const std::string cases[] = {
        "",
        std::string("\x30", 1),
        std::string("\x30\x00", 2),
        good.substr(0, 40),
        good + "x",
        wrongCommunity,
        lyingLength,
        childPastEnd,
        hugeLength,
        badOid,
        constructedValue,
        std::string("\x30\x03\x02\x00\x00", 5), // zero-length integer
    };
    for (const std::string& c : cases) {
        int delay = 0;
        EXPECT_FALSE(SnmpAgent::Respond(printer, c, delay).has_value()) << Hex(c);
    }
    // Dropped datagrams still count as received, the empty one included.
    EXPECT_EQ(printer.Stats().datagrams, static_cast<int>(std::size(cases)));
}

TEST(PrinterSimSnmp, DatagramFaultsShapeTheResponse) {
    ikw::testing::TestRoot root;
    Printer printer(Network());
    const std::string st = TunnelRequest(std::string("st\x01\x00\x01", 5));
    int delay = 0;
    // The answer without a fault, for comparison. Each fault below is set for one use and spent by
    // the next Respond, so the order of Control and Respond calls matters; a fault left over would
    // spoil the next check.
    const std::string clean = *SnmpAgent::Respond(printer, st, delay);

    printer.Control("fault snmp wrong-id times 1");
    snmp::Message m;
    ASSERT_TRUE(snmp::Decode(*SnmpAgent::Respond(printer, st, delay), m));
    // The request carries id 1, so 2 is an id that a client should not accept as its own.
    EXPECT_EQ(m.requestId, 2);
    printer.Control("fault snmp error-status 2 times 1");
    ASSERT_TRUE(snmp::Decode(*SnmpAgent::Respond(printer, st, delay), m));
    EXPECT_EQ(m.errorStatus, 2);
    printer.Control("fault snmp truncate 20 times 1");
    EXPECT_EQ(SnmpAgent::Respond(printer, st, delay)->size(), 20u);
    printer.Control("fault snmp late 2500 times 1");
    // Lateness does not change the bytes; it is reported through delay, and the caller of Respond
    // is the one to wait.
    EXPECT_EQ(*SnmpAgent::Respond(printer, st, delay), clean);
    EXPECT_EQ(delay, 2500);
    printer.Control("fault command drop times 1");
    EXPECT_FALSE(SnmpAgent::Respond(printer, st, delay).has_value());
    printer.Control("offline");
    EXPECT_FALSE(SnmpAgent::Respond(printer, st, delay).has_value());
    printer.Control("online");
    // Equal bytes again show that the drop was used up and that going offline and back left no
    // trace in the answer.
    EXPECT_EQ(*SnmpAgent::Respond(printer, st, delay), clean);
}

namespace {

// Builds a request by way of the codec's types. Id 9 differs from the handwritten requests' 1, and
// callers that need a value in the bindings set it afterwards.
snmp::Message Request(std::uint8_t pduType, const std::vector<snmp::Oid>& names) {
    snmp::Message m;
    m.community = "public";
    m.pduType = pduType;
    m.requestId = 9;
    for (const snmp::Oid& name : names) {
        snmp::VarBind b;
        b.name = name;
        m.bindings.push_back(b);
    }
    return m;
}

// Appends the command to the tunnel's name, one arc for each byte. No escaping is needed here,
// unlike in TunnelRequest, because the encoder writes large arcs in base 128.
snmp::Oid Tunnel(const std::string& command) {
    snmp::Oid name = oids::kTunnel;
    for (const char c : command) {
        // Without the cast a byte such as 0x9C would be negative where char is signed and turn
        // into a huge arc.
        name.push_back(static_cast<unsigned char>(c));
    }
    return name;
}

} // namespace

// Names may be refused at any position, so the agent has to check the whole list before it runs a
// command. The case with a tunnel first and a read-only object second would otherwise run "pe" and
// then report an error.
TEST(PrinterSimSnmp, SetReachesOnlyTheTunnelsAndIsAllOrNothing) {
    ikw::testing::TestRoot root;
    Printer printer(Network());
    const snmp::Oid pe = Tunnel(std::string("pe\x01\x00\x01", 5));
    const struct {
        const char* what;
        std::vector<snmp::Oid> names;
        std::uint8_t valueTag;
        std::int32_t errorIndex; // 0 = answered
    } cases[] = {
        {"sysDescr", {oids::kSysDescr}, snmp::kOctetString, 1},
        {"status with an integer", {oids::kStatus}, snmp::kInteger, 1},
        {"device ID", {oids::kDeviceId}, snmp::kOctetString, 1},
        {"unknown object", {snmp::Oid{1, 3, 6, 1, 4, 1, 99999, 1}}, snmp::kOctetString, 1},
        {"tunnel then read-only", {pe, oids::kChannels}, snmp::kNull, 2},
        {"tunnel", {pe}, snmp::kNull, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        snmp::Message set = Request(snmp::kSetRequest, c.names);
        for (snmp::VarBind& b : set.bindings) {
            b.valueTag = c.valueTag;
            // An integer needs at least one content byte in BER, while a null or an octet string
            // may be empty.
            b.value = c.valueTag == snmp::kInteger ? std::string("\x04", 1) : std::string();
        }
        // The cases share one printer, so the count is taken anew for each.
        const int commandsBefore = printer.Stats().commands;
        const snmp::Message m = Ask(printer, snmp::Encode(set));
        EXPECT_EQ(m.pduType, snmp::kGetResponse);
        EXPECT_EQ(m.requestId, 9);
        if (c.errorIndex != 0) {
            EXPECT_EQ(m.errorStatus, snmp::kNoSuchName);
            EXPECT_EQ(m.errorIndex, c.errorIndex);
            // The request comes back as it was, and no command ran.
            ASSERT_EQ(m.bindings.size(), set.bindings.size());
            for (std::size_t i = 0; i < m.bindings.size(); ++i) {
                EXPECT_EQ(m.bindings[i].name, set.bindings[i].name);
                EXPECT_EQ(m.bindings[i].valueTag, set.bindings[i].valueTag);
                EXPECT_EQ(m.bindings[i].value, set.bindings[i].value);
            }
            EXPECT_EQ(printer.Stats().commands, commandsBefore);
        } else {
            EXPECT_EQ(m.errorStatus, snmp::kNoError);
            EXPECT_EQ(m.bindings.at(0).value, std::string("\0pe:01:OK;", 10));
            EXPECT_EQ(printer.Stats().commands, commandsBefore + 1);
        }
    }
}

// Fixes the walk order as description, device ID, channels, status. The starting name need not
// exist: {1, 3} and the description's name without its final 0 both lead to the description. At
// the end the agent answers noSuchName and returns the name that was asked.
TEST(PrinterSimSnmp, GetNextWalksTheAgentsOwnObjects) {
    ikw::testing::TestRoot root;
    Printer printer(Network());
    const struct {
        snmp::Oid from;
        const snmp::Oid* next; // nullptr = the end of the walk
    } cases[] = {
        {{1, 3}, &oids::kSysDescr},
        {oids::kSysDescr, &oids::kDeviceId},
        {{1, 3, 6, 1, 2, 1, 1, 1}, &oids::kSysDescr},
        {oids::kDeviceId, &oids::kChannels},
        {oids::kChannels, &oids::kStatus},
        {oids::kStatus, nullptr},
        {Tunnel("st"), nullptr}, // a walk never runs a tunnelled command
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(snmp::OidToText(c.from));
        const snmp::Message m = Ask(printer, snmp::Encode(Request(snmp::kGetNextRequest, {c.from})));
        ASSERT_EQ(m.bindings.size(), 1u);
        if (c.next == nullptr) {
            EXPECT_EQ(m.errorStatus, snmp::kNoSuchName);
            EXPECT_EQ(m.errorIndex, 1);
            EXPECT_EQ(m.bindings[0].name, c.from);
        } else {
            EXPECT_EQ(m.errorStatus, snmp::kNoError);
            EXPECT_EQ(m.bindings[0].name, *c.next);
            EXPECT_EQ(m.bindings[0].valueTag, snmp::kOctetString);
        }
    }
    EXPECT_EQ(printer.Stats().commands, 0);
    // A status that is not available is passed over like a missing object.
    printer.Control("fault status unavailable");
    // Status is the last object, so passing over it leaves nothing after the channels and the walk
    // ends there.
    const snmp::Message m = Ask(printer, snmp::Encode(Request(snmp::kGetNextRequest, {oids::kChannels})));
    EXPECT_EQ(m.errorStatus, snmp::kNoSuchName);
}

TEST(PrinterSimSnmp, AResponseBeyondOneDatagramIsTooBig) {
    ikw::testing::TestRoot root;
    PrinterState state = Network();
    state.replies["zz"] = std::string(3000, 'x');
    Printer printer(state);
    const snmp::Oid zz = Tunnel(std::string("zz\x00\x00", 4));
    // 22 values of 3,001 bytes are 66,022 bytes, past the 65,535 that UDP's length field can hold,
    // while 21 are 63,021 and leave room for names and headers. The binding limit tries the
    // longest list.
    for (const std::size_t count : {std::size_t{21}, std::size_t{22}, snmp::kMaxBindings}) {
        SCOPED_TRACE(count);
        const snmp::Message get = Request(snmp::kGetRequest, std::vector<snmp::Oid>(count, zz));
        int delay = 0;
        const auto raw = SnmpAgent::Respond(printer, snmp::Encode(get), delay);
        ASSERT_TRUE(raw.has_value());
        ASSERT_LE(raw->size(), kMaxDatagramBytes);
        snmp::Message m;
        ASSERT_TRUE(snmp::Decode(*raw, m));
        if (count == 21) { // 21 replies of 3,001 bytes still fit
            EXPECT_EQ(m.errorStatus, snmp::kNoError);
            EXPECT_EQ(m.bindings.at(20).value.size(), 3001u);
            continue;
        }
        EXPECT_EQ(m.errorStatus, snmp::kTooBig);
        // Zero because no single binding is at fault. The names come back with null values, which
        // keeps the error itself within a datagram.
        EXPECT_EQ(m.errorIndex, 0);
        ASSERT_EQ(m.bindings.size(), count);
        EXPECT_EQ(m.bindings[0].valueTag, snmp::kNull);
    }
}

// The substitute's own GetRequest writer gives what the codec's encoder gives, for request-ids
// and communities of every encoded length, and its writes leave nothing of a longer request
// before.
TEST(PrinterSimSnmp, TheGetWriterEncodesAsTheCodec) {
    // One buffer serves all the rounds and starts longer than the first request, so leftover bytes
    // would show. Later rounds also go from a 200-byte community back to an empty one.
    std::string out(300, 'x');
    // The ids sit on both sides of the points where the encoding grows: 127 is 7F but 128 is 00
    // 80, and -128 is 80 but -129 is FF 7F. The smallest value is written as a subtraction because
    // 2147483648 does not fit an int, and the list needs one type.
    for (const std::int32_t id : {0, 1, 127, 128, 255, 0x5000, 0x7FFF, 0x8000, 0x7FFFFF, 0x800000, -1, -128,
                                  -129, 2147483647, -2147483647 - 1}) {
        for (const std::string& community : {std::string(), std::string("public"), std::string(200, 'c')}) {
            // {1, 3} encodes to the single byte 2B. In the last name the first two arcs join to 2
            // * 40 + 999 = 1079, encoded 88 37, and the largest arc takes five bytes, 8F FF FF FF
            // 7F.
            for (const snmp::Oid& name : {oids::kStatus, snmp::Oid{1, 3}, snmp::Oid{2, 999, 4294967295u}}) {
                snmp::Message m;
                m.community = community;
                m.requestId = id;
                m.bindings.resize(1);
                m.bindings[0].name = name;
                snmp::EncodeGet(out, community, snmp::EncodeOid(name), id);
                ASSERT_EQ(Hex(out), Hex(snmp::Encode(m))) << id << " " << community.size();
            }
        }
    }
}

// The view decoder takes exactly the datagrams the decoder takes, with the same fields: whole
// messages, and every cut and every changed byte of them.
TEST(PrinterSimSnmp, TheViewDecoderTakesWhatTheDecoderTakes) {
    snmp::Message two;
    two.community = "public";
    two.pduType = snmp::kGetResponse;
    two.requestId = 0x5001;
    two.bindings.resize(2);
    two.bindings[0].name = oids::kStatus;
    two.bindings[0].valueTag = snmp::kOctetString;
    two.bindings[0].value = std::string("@BDC ST2\r\n\x01\x02", 12);
    two.bindings[1].name = snmp::Oid{1, 3, 6};
    std::vector<std::string> datagrams{snmp::Encode(two), GetRequest(Unhex("2B 06 01 02 01 01 01 00"))};
    // Fixed before the loop because the loop appends to the same vector; the variants must not be
    // varied in turn.
    const std::size_t whole = datagrams.size();
    for (std::size_t d = 0; d < whole; ++d) {
        for (std::size_t cut = 0; cut < datagrams[d].size(); ++cut) {
            datagrams.push_back(datagrams[d].substr(0, cut));
            std::string changed = datagrams[d];
            // Flips the top and the lowest bit, so a short length turns into a long-form one (06
            // becomes 87) and tags and values change too. A changed byte may still leave a valid
            // message, in which case both decoders must accept it.
            changed[cut] = static_cast<char>(changed[cut] ^ 0x81);
            datagrams.push_back(changed);
        }
    }
    for (const std::string& bytes : datagrams) {
        snmp::Message m;
        snmp::MessageView v;
        const bool decoded = snmp::Decode(bytes, m);
        ASSERT_EQ(snmp::DecodeView(bytes, v), decoded) << Hex(bytes);
        if (!decoded) {
            continue;
        }
        EXPECT_EQ(v.version, m.version);
        EXPECT_EQ(v.community, m.community);
        EXPECT_EQ(v.pduType, m.pduType);
        EXPECT_EQ(v.requestId, m.requestId);
        EXPECT_EQ(v.errorStatus, m.errorStatus);
        EXPECT_EQ(v.errorIndex, m.errorIndex);
        ASSERT_EQ(v.bindingCount, m.bindings.size());
        if (!m.bindings.empty()) {
            // The view gives the name in its encoded bytes, so the decoded name is encoded again
            // for the comparison.
            EXPECT_EQ(v.firstName, snmp::EncodeOid(m.bindings[0].name));
            EXPECT_EQ(v.firstValueTag, m.bindings[0].valueTag);
            EXPECT_EQ(v.firstValue, m.bindings[0].value);
        }
    }
}
