/*
 * Builds SNMP messages byte by byte from small TLV helpers and checks that CSnmpPacket and BerNode
 * read the sound ones and refuse the broken ones. The helpers nest from the inside out: a value
 * goes into a binding, bindings into a list, the list into a response, so each outer length is
 * taken from finished content. The caller wraps the list in its 0x30 itself, which lets a test put
 * something else in its place. Some tests decode repeatedly into one object, so that state left
 * over from an earlier message would show.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/BerNode.h"
#include "engine/BerNodePool.h"
#include "engine/CSnmpPacket.h"

namespace {

// A TLV with the length in the shortest form.
std::string Tlv(unsigned char tag, const std::string& content) {
    std::string out(1, static_cast<char>(tag));
    const std::size_t n = content.size();
    // Up to 127 the length is one byte, up to 255 it is 81 and one byte, beyond that 82 and two
    // bytes, high byte first: 301 becomes 82 01 2D.
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else if (n < 0x100) {
        out += "\x81";
        out += static_cast<char>(n);
    } else {
        // Two length bytes reach 65535, so content must not be longer than that.
        out += "\x82";
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    }
    return out + content;
}

// Writes a single content byte, so v must lie between -128 and 127.
std::string Int(int v) {
    return Tlv(0x02, std::string(1, static_cast<char>(v)));
}

std::string Binding(const std::string& value) {
    return Tlv(0x30, Tlv(0x06, "\x2B\x06\x01") + value);
}

std::string Response(const std::string& bindings, int errorStatus = 0, int errorIndex = 0) {
    return Tlv(0x30, Int(0) + Tlv(0x04, "public") +
                         Tlv(0xA2, Int(1) + Int(errorStatus) + Int(errorIndex) + bindings));
}

int Decode(CSnmpPacket& packet, const std::string& bytes) {
    return packet.Decode(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()));
}

} // namespace

TEST(SnmpReply, ResponseFieldsAndItsOneBinding) {
    const std::string value = Tlv(0x04, std::string(1, '\0') + std::string(300, 'r'));
    CSnmpPacket packet;
    ASSERT_EQ(Decode(packet, Response(Tlv(0x30, Binding(value)))), 0);
    EXPECT_EQ(packet.GetVersion(), 0);
    EXPECT_EQ(packet.GetCommunity(), u"public");
    EXPECT_EQ(packet.GetPduType(), 0xA2);
    EXPECT_EQ(packet.GetRequestId(), 1);
    ASSERT_EQ(packet.GetBindingCount(), 1);
    const BerNode* binding = packet.GetBinding(0);
    ASSERT_NE(CSnmpPacket::GetBindingName(*binding), nullptr);
    EXPECT_EQ(CSnmpPacket::GetBindingName(*binding)->GetValue().size(), 3u);
    const BerNode* v = CSnmpPacket::GetBindingValue(*binding);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetTag(), 0x04);
    // The count includes the lead byte 82 as well as the two bytes after it.
    EXPECT_EQ(v->GetLength().nCount, 3); // 82 01 2D
    EXPECT_EQ(v->GetValue().size(), 301u);
    // An index past the last binding gives null rather than a stale node.
    EXPECT_EQ(packet.GetBinding(1), nullptr);

    // Three integers and no list are a message too, with no binding.
    ASSERT_EQ(Decode(packet, Tlv(0x30, Int(0) + Tlv(0x04, "public") + Tlv(0xA2, Int(1) + Int(2) + Int(1)))),
              0);
    EXPECT_EQ(packet.GetBindingList(), nullptr);
    EXPECT_EQ(packet.GetBindingCount(), 0);
    EXPECT_EQ(packet.GetErrorStatus(), 2);
}

TEST(SnmpReply, MalformedMessagesAreRefused) {
    // The explicit length 3 keeps the leading zero byte, which would otherwise end the literal at
    // once.
    const std::string good = Response(Tlv(0x30, Binding(Tlv(0x04, std::string("\0ok", 3)))));
    std::string nested = Tlv(0x04, "x");
    for (int i = 0; i < 8; ++i) {
        nested = Tlv(0x30, nested);
    }
    // A child of the PDU whose length runs past the received bytes.
    std::string pastEnd = good;
    // The message ends in 04 03 00 6F 6B, so the fourth byte from the end is the value's length.
    // It now claims 64 bytes where 3 are left.
    pastEnd[pastEnd.size() - 4] = 0x40;
    // Each entry should break one rule only. In "extra part" the outer length is raised by 3, the
    // size of the added integer, so the message is refused for its fourth part and not for bytes
    // left over behind it.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"one byte", "\x30"},
        {"cut short", good.substr(0, good.size() - 1)},
        {"past the end", pastEnd},
        {"long form of no bytes", "\x30\x80" + good.substr(2)},
        {"long form of five bytes", "\x30\x85\x00\x00\x00\x00\x23"},
        {"four-byte length that would wrap", Tlv(0x30, Int(0) + std::string("\x04\x84\xFF\xFF\xFF\xFF"))},
        {"not a sequence", Tlv(0x31, good.substr(2))},
        {"version of two bytes",
         Tlv(0x30, Tlv(0x02, "\0\0") + Tlv(0x04, "public") + Tlv(0xA2, Int(1) + Int(0) + Int(0)))},
        {"no PDU", Tlv(0x30, Int(0) + Tlv(0x04, "public"))},
        {"PDU tag", Tlv(0x30, Int(0) + Tlv(0x04, "public") + Tlv(0x42, Int(1) + Int(0) + Int(0)))},
        {"two integers", Tlv(0x30, Int(0) + Tlv(0x04, "public") + Tlv(0xA2, Int(1) + Int(0)))},
        {"list not a sequence",
         Tlv(0x30, Int(0) + Tlv(0x04, "public") + Tlv(0xA2, Int(1) + Int(0) + Int(0) + Int(0)))},
        {"extra part", good.substr(0, 1) + static_cast<char>(good[1] + 3) + good.substr(2) + Int(0)},
        {"nested past the limit", Response(Tlv(0x30, nested))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSnmpPacket packet;
        EXPECT_EQ(Decode(packet, c.bytes), CSnmpPacket::kParseFailed);
        EXPECT_EQ(packet.GetParseStatus(), CSnmpPacket::kParseFailed);
        // A message that fails deep inside must not leave the bindings read before the fault
        // visible.
        EXPECT_EQ(packet.GetBindingCount(), 0);
    }
    CSnmpPacket packet;
    EXPECT_EQ(Decode(packet, good), 0); // the fixture itself is sound
}

TEST(SnmpReply, NodesViewTheirBytesAndStopAtTheDepthLimit) {
    std::string nested = Tlv(0x04, "x");
    // The leaf is level 1 and the loop adds kMaxDepth - 1 wrappers, so this is the deepest nesting
    // accepted. With a limit of 4 it would be three sequences around the leaf; one more wrapper
    // below must fail.
    for (int depth = 1; depth < BerNode::kMaxDepth; ++depth) {
        nested = Tlv(0x30, nested);
    }
    BerNode node;
    BerNodePool pool;
    const auto* data = reinterpret_cast<const BYTE*>(nested.data());
    // Success returns the number of bytes consumed, failure -1.
    ASSERT_EQ(node.Decode(data, nested.size(), pool), static_cast<int>(nested.size()));
    const BerNode* leaf = &node;
    // Each wrapper has exactly one child, so following the first child leads to the leaf.
    while (!leaf->GetChildren().empty()) {
        leaf = &leaf->GetChildren().front();
    }
    EXPECT_EQ(leaf->GetValue().data(), data + nested.size() - 1); // no copy
    const std::string deeper = Tlv(0x30, nested);
    EXPECT_EQ(node.Decode(reinterpret_cast<const BYTE*>(deeper.data()), deeper.size(), pool), -1);
    // The node held a whole tree from the decode before; a failure has to drop it.
    EXPECT_TRUE(node.GetChildren().empty());

    // Context tags with the constructed bits hold children; other tags are values.
    EXPECT_TRUE(BerNode::IsConstructedTag(0xA2));
    EXPECT_TRUE(BerNode::IsConstructedTag(0x30));
    EXPECT_FALSE(BerNode::IsConstructedTag(0x04));
    EXPECT_FALSE(BerNode::IsConstructedTag(0x31));
}

TEST(SnmpReply, LongListsAndLargeDatagramsDecodeWholeAndAgain) {
    // Past the nodes and bytes a packet holds in itself, and back, in one packet object.
    const struct {
        int bindings;
        std::size_t valueSize;
    } cases[] = {{1, 5}, {40, 3}, {300, 1}, {2, 3000}, {1, 5}};
    CSnmpPacket packet;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bindings);
        std::string list;
        for (int i = 0; i < c.bindings; ++i) {
            // The letter changes with the index, so bindings that are swapped or left from an
            // earlier round show up. It repeats after 26, so binding 26 holds 'a' again.
            list += Binding(Tlv(0x04, std::string(c.valueSize, static_cast<char>('a' + i % 26))));
        }
        ASSERT_EQ(Decode(packet, Response(Tlv(0x30, list))), 0);
        ASSERT_EQ(packet.GetBindingCount(), c.bindings);
        for (int i = 0; i < c.bindings; ++i) {
            const BerNode* v = CSnmpPacket::GetBindingValue(*packet.GetBinding(i));
            ASSERT_NE(v, nullptr);
            ASSERT_EQ(v->GetValue().size(), c.valueSize);
            EXPECT_EQ(v->GetValue()[0], 'a' + i % 26);
            EXPECT_EQ(v->GetValue().back(), 'a' + i % 26);
        }
        // Announces one byte of content and has none.
        EXPECT_EQ(Decode(packet, "\x30\x01"), CSnmpPacket::kParseFailed); // a failure in between
        EXPECT_EQ(packet.GetBindingCount(), 0);
    }
}
