// Commands sent through the two-way substitute to the simulated printers: framed on a local
// channel, tunnelled in SNMP over loopback UDP on channel 4.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../CommandPrinters.h"
#include "engine/CTwApiEx2.h"
#include "engine/PrinterCommands.h"
#include "printersim/PrinterModel.h"

using namespace twtest;

namespace {

class CommandChannelSend : public ::testing::Test {
protected:
    CommandChannelSend() : m(CommandPrinterOptions()) { MapCommandPrinters(m); }
    // Channel 4 of a network printer, open.
    static std::unique_ptr<CTwApiEx2> OpenNet(const char16_t* name) {
        auto channel = std::make_unique<CTwApiEx2>(TW_NAME_PRINTER, name, kSnmpChannel);
        EXPECT_TRUE(channel->IsChannelSelected());
        EXPECT_GT(channel->OpenChannel(), 0);
        return channel;
    }
    int Commands(const char* printer) { return m.m_sim.Find(printer)->Stats().commands; }

    TwApiMachine m;
};

std::string Take(char* reply, int n) {
    std::string text =
        reply != nullptr && n > 0 ? std::string(reply, static_cast<std::size_t>(n)) : std::string();
    CTwApiEx::FreeReply(reply);
    return text;
}

} // namespace

TEST_F(CommandChannelSend, LocalCommandsAndTheirReplies) {
    CTwApiEx2 channel(TW_NAME_PRINTER, kLocal, kChipResetChannel);
    char* reply = reinterpret_cast<char*>(&channel); // every call must reset it
    EXPECT_EQ(channel.CommonTWSend(kCmdPe, sizeof kCmdPe, &reply), TW_NOT_OPEN);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(channel.GetVornReplacementReset(&reply), TW_NOT_OPEN);
    ASSERT_GT(channel.OpenChannel(), 0);

    int n = channel.CommonTWSend(kCmdPe, sizeof kCmdPe, &reply);
    ASSERT_EQ(n, 9);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply[n], '\0');
    EXPECT_EQ(Take(reply, n), "pe:01:OK;");
    n = channel.GetVornReplacementReset(&reply);
    EXPECT_EQ(Take(reply, n), "ex:OK;");
    EXPECT_EQ(channel.CheckPrintServer(), CTwApiEx2::kServerUnknown); // not a network channel

    // A failing send or read is passed on; no data and a silent printer give no reply.
    const struct {
        const char* control;
        int result;
    } failures[] = {{"force TWSend any -8 times 1", -8},
                    {"force TWReceive first -7 times 1", -7},
                    {"force TWReceive second -8 times 1", -8},
                    {"force TWReceive second -10 times 1", 0},
                    {"force TWReceive first 0 times 1", 0}};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.control);
        m.Control(f.control);
        EXPECT_EQ(channel.CommonTWSend(kCmdRs, sizeof kCmdRs, &reply), f.result);
        EXPECT_EQ(reply, nullptr);
        // The printer's answer to a sent command may still come: it is no reply to the next.
        CTwApiEx::FreeReply(reply);
        channel.GetPrinterReply(&reply);
        CTwApiEx::FreeReply(reply);
    }
    ASSERT_EQ(m.m_sim.Find("local")->Control("fault command drop times 1"), "OK");
    EXPECT_EQ(channel.CommonTWSend(kCmdRs, sizeof kCmdRs, &reply), 0);
    EXPECT_EQ(reply, nullptr);
    n = channel.CommonTWSend(kCmdRs, sizeof kCmdRs, &reply);
    EXPECT_EQ(Take(reply, n), "rs:OK;");
}

TEST_F(CommandChannelSend, ChipResetOnlyWhereThePrinterTakesIt) {
    char* reply = nullptr;
    CTwApiEx2 odd(TW_NAME_PRINTER, u"odd", 0x10000003);
    ASSERT_GT(odd.OpenChannel(), 0);
    EXPECT_EQ(odd.GetVornReplacementReset(&reply), -1);
    EXPECT_EQ(Commands("odd"), 0);

    auto nic = OpenNet(u"nic");
    EXPECT_EQ(nic->CheckPrintServer(), CTwApiEx2::kServerInterface);
    EXPECT_EQ(nic->GetVornReplacementReset(&reply), -1);
    auto ps = OpenNet(u"ps");
    EXPECT_EQ(ps->GetVornReplacementReset(&reply), -1); // the type is not known yet
    EXPECT_EQ(reply, nullptr);
    ASSERT_EQ(ps->CheckPrintServer(), CTwApiEx2::kServerD4);
    EXPECT_EQ(ps->GetPrintServerType(), CTwApiEx2::kServerD4);
    const int n = ps->GetVornReplacementReset(&reply);
    EXPECT_EQ(Take(reply, n), "ex:OK;");
}

TEST_F(CommandChannelSend, PrintServerProbeOnlyForADeviceIdNamingD4) {
    BYTE probe[256];
    const int probeLength = CTwApiEx2::WrapCommand(kCmdSt, sizeof kCmdSt, probe, sizeof probe);
    const std::string probeHex =
        "303202010004067075626C6963A025020101020100020100301A301806142B06010401927101020"
        "22C0101020173740100010500";
    ASSERT_EQ(probeLength, static_cast<int>(probeHex.size() / 2));
    const struct {
        const char16_t* printer;
        int type;
        bool probed;
    } cases[] = {{u"ps", 1, true}, {u"nic", 0, true}, {kNet, -1, false}, {u"nocmd", -1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ikw::ToUtf8(c.printer));
        auto channel = OpenNet(c.printer);
        EXPECT_EQ(channel->CheckPrintServer(), c.type);
        EXPECT_EQ(channel->GetPrintServerType(), c.type);
        // The probe goes out as built, with a request-id of its own (byte 17).
        std::string sent = m.Query("sent " + std::to_string(channel->GetChannelHandle()));
        if (sent.size() == probeHex.size()) {
            EXPECT_NE(sent.substr(34, 2), "00");
            sent.replace(34, 2, "01");
        }
        EXPECT_EQ(sent, c.probed ? probeHex : "");
    }
    // A probe that gets no answer makes a network interface of a print server.
    auto ps = OpenNet(u"ps");
    EXPECT_FALSE(ps->TWGetDeviceID(TW_NAME_PRINTER, u"ps").empty());
    ASSERT_EQ(m.m_sim.Control("@ps fault snmp drop times 1"), "OK");
    EXPECT_EQ(ps->CheckPrintServer(), CTwApiEx2::kServerInterface);
}

TEST_F(CommandChannelSend, TunnelledRepliesAndBadResponses) {
    auto ps = OpenNet(u"ps");
    ASSERT_EQ(ps->CheckPrintServer(), CTwApiEx2::kServerD4);
    BYTE packet[256];
    const int length = CTwApiEx2::WrapCommand(kCmdIiShort, sizeof kCmdIiShort, packet, sizeof packet);
    const char* request = reinterpret_cast<const char*>(packet);
    char* reply = nullptr;
    int n = ps->CommonTWSend(request, length, &reply);
    EXPECT_EQ(Take(reply, n).rfind("@BDC PS\r\nIR:", 0), 0u);

    // The error status is that of the last response that decoded.
    for (const char* fault : {"error-status 2", "garble", "truncate 0", "truncate 20", "drop"}) {
        SCOPED_TRACE(fault);
        ASSERT_EQ(m.m_sim.Control(std::string("@ps fault snmp ") + fault + " times 1"), "OK");
        EXPECT_EQ(ps->CommonTWSend(request, length, &reply), 0);
        EXPECT_EQ(reply, nullptr);
        EXPECT_EQ(ps->GetLastErrorStatus(), 2);
    }
    // A command sent without its tunnel reaches nothing that answers.
    EXPECT_EQ(ps->CommonTWSend(kCmdPe, sizeof kCmdPe, &reply), 0);
    n = ps->CommonTWSend(request, length, &reply);
    EXPECT_EQ(Take(reply, n).rfind("@BDC PS\r\n", 0), 0u);
    EXPECT_EQ(ps->GetLastErrorStatus(), 0);
}

TEST_F(CommandChannelSend, JobResetInTheFormOfEachNetworkPrinter) {
    ASSERT_EQ(m.m_sim.Control("@nic reply rj rj:BUSY;"), "OK");
    const char name[] = "Report";
    const struct {
        const char16_t* printer;
        BOOL (*build)(DWORD, BYTE, const char*, int, BYTE*, int, int*);
        const char* reply;
    } cases[] = {{u"ps", &CTwApiEx2::BuildNetWkRJcommandMibD4, "rj:OK;"},
                 {u"nic", &CTwApiEx2::BuildNetWkRJcommand, "rj:BUSY;"}};
    for (const auto& c : cases) {
        auto channel = OpenNet(c.printer);
        BYTE packet[256];
        int length = 0;
        ASSERT_TRUE(c.build(0x8000000C, 1, name, 6, packet, sizeof packet, &length));
        char* reply = nullptr;
        const int n = channel->CommonTWSend(reinterpret_cast<const char*>(packet), length, &reply);
        EXPECT_EQ(Take(reply, n), c.reply);
    }
}
