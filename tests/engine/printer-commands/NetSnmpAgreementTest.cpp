// The system's requests read by net-snmp's own decoder, and net-snmp's responses read by the
// system's: two codecs written apart must agree field by field.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/CSnmpPacket.h"
#include "engine/CTwApiEx2.h"
#include "engine/PrinterCommands.h"

namespace {

// Holds copies, so nothing in it points into the PDU that is freed before the result is returned.
// The -1 defaults differ from the values expected of a decoded request, so a field that was never
// filled cannot pass for one that was read.
struct Parsed {
    bool ok = false;
    long version = -1;
    std::string community;
    int command = 0;
    long reqid = -1, errstat = -1, errindex = -1;
    // Name and type come from the first binding alone, while bindings counts them all, so a
    // request with a second binding fails on the count.
    std::vector<oid> name;
    int valueType = -1;
    int bindings = 0;
};

Parsed ParseWithNetSnmp(const BYTE* bytes, int length) {
    Parsed out;
    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_1;
    // On the heap and zeroed: snmp_free_pdu later releases the PDU itself with its community and
    // variables, and after a failed parse it must find null pointers there, not garbage.
    auto* pdu = static_cast<netsnmp_pdu*>(std::calloc(1, sizeof(netsnmp_pdu)));
    // snmp_parse takes a writable buffer, so it works on a copy of the const input.
    std::vector<u_char> data(bytes, bytes + length);
    out.ok = snmp_parse(nullptr, &session, pdu, data.data(), data.size()) == 0;
    if (out.ok) {
        out.version = pdu->version;
        // The community is counted, not terminated, so its length has to be passed along.
        out.community.assign(reinterpret_cast<const char*>(pdu->community), pdu->community_len);
        out.command = pdu->command;
        out.reqid = pdu->reqid;
        out.errstat = pdu->errstat;
        out.errindex = pdu->errindex;
        for (netsnmp_variable_list* v = pdu->variables; v != nullptr; v = v->next_variable) {
            if (out.bindings++ == 0) {
                out.name.assign(v->name, v->name + v->name_length);
                out.valueType = v->type;
            }
        }
    }
    snmp_free_pdu(pdu);
    return out;
}

// Appends one arc for each command byte, so 'i' (0x69) becomes arc 105. The prefix is taken by
// value, which leaves the shared constants below unchanged.
std::vector<oid> Arcs(std::vector<oid> prefix, const BYTE* command, int length) {
    for (int i = 0; i < length; ++i) {
        prefix.push_back(command[i]);
    }
    return prefix;
}

// The command's arcs follow this prefix directly; after kResetTunnel come four more arcs before
// the command starts.
const std::vector<oid> kTunnel{1, 3, 6, 1, 4, 1, 2417, 1, 2, 2, 44, 1, 1, 2, 1};
const std::vector<oid> kResetTunnel{1, 3, 6, 1, 4, 1, 2417, 1, 2, 2, 40, 1, 1, 2};

// A failed ASSERT_TRUE returns from this helper only: the remaining field checks are skipped, but
// the calling test goes on with its next command.
void ExpectGetRequest(const Parsed& p, const std::vector<oid>& name) {
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.version, SNMP_VERSION_1);
    EXPECT_EQ(p.community, "public");
    EXPECT_EQ(p.command, SNMP_MSG_GET);
    EXPECT_EQ(p.reqid, 1);
    EXPECT_EQ(p.errstat, 0);
    EXPECT_EQ(p.errindex, 0);
    EXPECT_EQ(p.bindings, 1);
    EXPECT_EQ(p.name, name);
    EXPECT_EQ(p.valueType, ASN_NULL);
}

} // namespace

TEST(NetSnmpAgreement, TunnelledCommandsDecodeToTheirArcs) {
    // Bytes above 0x7F are the harder case for an OID: arc 0xF0 takes two octets in BER, 81 70,
    // where a smaller one takes a single octet.
    const std::string full(32, '\xF0');
    BYTE rj[64];
    int rjLength = 0;
    ASSERT_TRUE(CTwApiEx2::BuildLocalRJcommand(0x89ABCDEF, 0x81, full.data(), 32, rj, sizeof rj, &rjLength));
    const struct {
        const char* what;
        // Built with an explicit length, since a command may contain zero bytes that would end a C
        // string early.
        std::string command;
    } commands[] = {
        {"st", std::string(kCmdSt, sizeof kCmdSt)},
        {"ex", std::string(kCmdEx, sizeof kCmdEx)},
        {"ii", std::string(kCmdIiLong, sizeof kCmdIiLong)},
        {"rj", std::string(reinterpret_cast<const char*>(rj), static_cast<std::size_t>(rjLength))},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.what);
        BYTE packet[256];
        const int n =
            CTwApiEx2::WrapCommand(c.command.data(), static_cast<int>(c.command.size()), packet, 256);
        ASSERT_GT(n, 0);
        // The cast to BYTE keeps 0xF0 as arc 240; a signed char would be widened to a huge oid and
        // the names would differ.
        ExpectGetRequest(ParseWithNetSnmp(packet, n),
                         Arcs(kTunnel, reinterpret_cast<const BYTE*>(c.command.data()),
                              static_cast<int>(c.command.size())));
    }
}

TEST(NetSnmpAgreement, NetworkInterfaceResetDecodesToItsLengthArcsAndCommand) {
    for (const int dataLength : {0, 6, 32}) {
        SCOPED_TRACE(dataLength);
        const std::string data(static_cast<std::size_t>(dataLength), '\xA5');
        BYTE rj[64];
        int rjLength = 0;
        // The same arguments build the local command first, as the tunnelled request is expected
        // to carry exactly these bytes after its length arcs.
        ASSERT_TRUE(
            CTwApiEx2::BuildLocalRJcommand(0xFFFFFFFF, 1, data.data(), dataLength, rj, sizeof rj, &rjLength));
        BYTE packet[256];
        int n = 0;
        ASSERT_TRUE(CTwApiEx2::BuildNetWkRJcommand(0xFFFFFFFF, 1, data.data(), dataLength, packet, 256, &n));
        std::vector<oid> name = kResetTunnel;
        // The first arc counts the three arcs after it plus the command. For a command of 10 bytes
        // the four arcs are 13, 8, 0, 10, and the 10 command arcs follow.
        name.insert(name.end(), {static_cast<oid>(rjLength + 3), 8, 0, static_cast<oid>(rjLength)});
        ExpectGetRequest(ParseWithNetSnmp(packet, n), Arcs(name, rj, rjLength));
    }
}

TEST(NetSnmpAgreement, NetSnmpResponsesDecodeAlike) {
    // A short reply and one long enough for net-snmp to write long-form lengths.
    for (const std::size_t size : {std::size_t{9}, std::size_t{400}}) {
        SCOPED_TRACE(size);
        // The leading zero byte makes a decoder that treats the value as a C string return
        // nothing, so the comparison below goes by size.
        std::string value(1, '\0');
        value += std::string(size, 'q');
        netsnmp_session session;
        snmp_sess_init(&session);
        session.version = SNMP_VERSION_1;
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
        pdu->version = SNMP_VERSION_1;
        // Must come from malloc, because snmp_free_pdu frees the community together with the PDU.
        pdu->community = reinterpret_cast<u_char*>(strdup("public"));
        pdu->community_len = 6;
        pdu->reqid = 1;
        pdu->errstat = 0;
        pdu->errindex = 0;
        const std::vector<oid> name = Arcs(kTunnel, reinterpret_cast<const BYTE*>(kCmdSt), sizeof kCmdSt);
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OCTET_STR, value.data(), value.size());
        size_t bufferLength = 2048;
        size_t offset = 0;
        // Also from malloc, and passed by address: snmp_build may reallocate the buffer and then
        // updates both the pointer and bufferLength.
        auto* buffer = static_cast<u_char*>(std::malloc(bufferLength));
        ASSERT_EQ(snmp_build(&buffer, &bufferLength, &offset, &session, pdu), 0);
        // A reverse build leaves the message at the end of the buffer.
        const u_char* message = netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_REVERSE_ENCODE)
                                    ? buffer + bufferLength - offset
                                    : buffer;
        CSnmpPacket packet;
        ASSERT_EQ(packet.Decode(message, static_cast<int>(offset)), 0);
        // On the wire, SNMP version 1 is the integer 0.
        EXPECT_EQ(packet.GetVersion(), 0);
        EXPECT_EQ(packet.GetCommunity(), u"public");
        EXPECT_EQ(packet.GetPduType(), SNMP_MSG_RESPONSE);
        EXPECT_EQ(packet.GetRequestId(), 1);
        ASSERT_EQ(packet.GetBindingCount(), 1);
        const BerNode* v = CSnmpPacket::GetBindingValue(*packet.GetBinding(0));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(v->GetValue().data()), v->GetValue().size()),
                  value);
        std::free(buffer);
        snmp_free_pdu(pdu);
    }
}
