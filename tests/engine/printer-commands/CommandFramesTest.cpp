#include <gtest/gtest.h>

#include <string>

#include "engine/CTwApiEx2.h"
#include "engine/PrinterCommands.h"

namespace {

std::string Bytes(const BYTE* p, int n) {
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n > 0 ? n : 0));
}

std::string Hex(const std::string& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

TEST(CommandFrames, ProbeRequestIsTheFixedGetRequest) {
    BYTE out[256];
    const int n = CTwApiEx2::WrapCommand(kCmdSt, sizeof kCmdSt, out, sizeof out);
    ASSERT_EQ(n, 52);
    EXPECT_EQ(Hex(Bytes(out, n)), "303202010004067075626C6963A02502010102010002010030"
                                  "1A301806142B06010401927101020"
                                  "22C0101020173740100010500");
    // Nothing past the packet: the buffer was zeroed first.
    for (int i = n; i < 256; ++i) {
        ASSERT_EQ(out[i], 0) << i;
    }
}

TEST(CommandFrames, HighBytesBecomeTwoByteArcs) {
    const char command[] = {'r', 'j', '\x9C', '\x7F', '\x80', '\xFF'};
    BYTE out[16];
    ASSERT_EQ(CTwApiEx2::EscapeCommand(command, sizeof command, out, sizeof out), 9);
    EXPECT_EQ(Hex(Bytes(out, 9)), "726A811C7F8100817F");
    // A buffer that cannot hold the second byte of an arc refuses the whole command.
    EXPECT_EQ(CTwApiEx2::EscapeCommand(command, sizeof command, out, 3), -1);
}

TEST(CommandFrames, PacketLengthsStayOneByteOrNothingIsBuilt) {
    std::string escaped(83, 'a');
    BYTE out[256];
    const struct {
        int n;
        int outSize;
        int result;
    } cases[] = {{0, 256, 47}, {82, 256, 129}, {83, 256, 0}, {5, 255, 0}, {-1, 256, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        out[0] = 0xEE;
        EXPECT_EQ(CTwApiEx2::MakeSnmpPacket(escaped.data(), c.n, out, c.outSize), c.result);
        if (c.result == 0) {
            EXPECT_EQ(out[0], 0); // zeroed and left empty
        } else {
            EXPECT_EQ(out[1], 0x2D + c.n);
            EXPECT_LE(out[1], 0x7F);
            EXPECT_EQ(Hex(Bytes(out + c.result - 2, 2)), "0500");
        }
    }
}

TEST(CommandFrames, JobResetInItsThreeForms) {
    const char name[] = "Report";
    BYTE out[256];
    int length = -1;
    ASSERT_TRUE(CTwApiEx2::BuildLocalRJcommand(0x8001020C, 1, name, 6, out, sizeof out, &length));
    EXPECT_EQ(Hex(Bytes(out, length)), "726A0C000001"
                                       "0C020180"
                                       "5265706F7274");

    // Network interface: L = 16, the arcs (L+3).8.0.L, then the command with 0x80 escaped.
    ASSERT_TRUE(CTwApiEx2::BuildNetWkRJcommand(0x8001020C, 1, name, 6, out, sizeof out, &length));
    ASSERT_EQ(length, 17 + 50);
    EXPECT_EQ(Hex(Bytes(out, length)), "30410201000406"
                                       "7075626C6963"
                                       "A034020101020100020100"
                                       "3029"
                                       "3027"
                                       "0623"
                                       "2B06010401927101020228010102"
                                       "13080010"
                                       "726A0C000001"
                                       "0C02018100"
                                       "5265706F7274"
                                       "0500");

    // Print server: the same command tunnelled as every other.
    BYTE wrapped[256];
    ASSERT_TRUE(CTwApiEx2::BuildNetWkRJcommandMibD4(0x8001020C, 1, name, 6, out, sizeof out, &length));
    BYTE local[64];
    int localLength = 0;
    ASSERT_TRUE(CTwApiEx2::BuildLocalRJcommand(0x8001020C, 1, name, 6, local, sizeof local, &localLength));
    ASSERT_EQ(CTwApiEx2::WrapCommand(reinterpret_cast<const char*>(local), localLength, wrapped, 256),
              length);
    EXPECT_EQ(Bytes(out, length), Bytes(wrapped, length));
}

TEST(CommandFrames, JobResetRefusals) {
    // The worst case that is taken: 32 data bytes, every byte after the length escaped.
    const std::string full(32, '\xFF');
    BYTE out[256];
    int length = 0;
    ASSERT_TRUE(CTwApiEx2::BuildNetWkRJcommand(0xFFFFFFFF, 0xFF, full.data(), 32, out, 256, &length));
    EXPECT_EQ(out[1], 0x30 + length - 50);
    EXPECT_LE(out[1], 0x7F);
    ASSERT_TRUE(CTwApiEx2::BuildNetWkRJcommandMibD4(0xFFFFFFFF, 0xFF, full.data(), 32, out, 256, &length));
    EXPECT_LE(out[1], 0x7F);

    using Builder = BOOL (*)(DWORD, BYTE, const char*, int, BYTE*, int, int*);
    const std::string longer(33, 'a');
    for (const Builder build : {&CTwApiEx2::BuildLocalRJcommand, &CTwApiEx2::BuildNetWkRJcommand,
                                &CTwApiEx2::BuildNetWkRJcommandMibD4}) {
        const struct {
            const char* data;
            int dataLength;
            int outSize;
        } refused[] = {
            {longer.data(), 33, 256}, {longer.data(), -1, 256}, {nullptr, 4, 256}, {longer.data(), 4, 8}};
        for (const auto& r : refused) {
            SCOPED_TRACE(r.dataLength);
            length = 99;
            EXPECT_FALSE(build(1, 0, r.data, r.dataLength, out, r.outSize, &length));
            EXPECT_EQ(length, 0);
        }
        // The SNMP forms want the whole request buffer; the plain one only its command.
        const bool taken = build(1, 0, "ab", 2, out, 12, &length) != FALSE;
        EXPECT_EQ(taken, build == &CTwApiEx2::BuildLocalRJcommand);
    }
}
