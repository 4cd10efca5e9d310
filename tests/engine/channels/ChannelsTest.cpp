/*
 * Drives CTwApiChannel through selecting a channel by id and mode bits, opening it, exchanging
 * data and closing it, against the simulated printers of TwApiMachine. The machine is built before
 * the channels, since it installs the library and maps the printer and port names they look up;
 * declared first, it is also destroyed last. PickStatusChannel leaves behind the selection that
 * OpenChannel needs, and ReadStatus then reads from the open channel.
 */
#include <gtest/gtest.h>

#include <string>

#include "../TwApiMachine.h"
#include "engine/CTwApiChannel.h"
#include "ikw/modules.h"
#include "printersim/PrinterModel.h"
#include "printersim/Replies.h"

using namespace twtest;

namespace {

// The status channel search of the status readers: the first table row the printer offers with
// the status bit.
int PickStatusChannel(CTwApiChannel& channel) {
    // An id of 0 ends the table, so the order of its rows is the order of preference.
    for (int i = 0; CTwApiChannel::EnumStatusChannel(i) != 0; ++i) {
        const int r = channel.SelectChannel(CTwApiChannel::EnumStatusChannel(i), TW_MODE_STATUS);
        // Only 0 moves on to the next row. The tests below get -1 from an open channel, one
        // without a name and an unknown printer, which another row would not change.
        if (r == 1 || r == -1) {
            return r;
        }
    }
    return 0;
}

// Asks twice: a null buffer yields the size, then a buffer takes the data. A failure at either
// step gives an empty string, the same as an empty status.
std::string ReadStatus(CTwApiChannel& channel) {
    int size = 0;
    const int first = channel.GetStatus(nullptr, &size);
    if (first != TW_SIZE_GIVEN) {
        return {};
    }
    std::string buffer(static_cast<std::size_t>(size) + 1, '\0');
    const int n = channel.GetStatus(buffer.data(), &size);
    return n > 0 ? buffer.substr(0, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

// The 0 at index 5 is what stops PickStatusChannel after five rows; -1 and 6 check that other
// indexes outside the table give 0 as well.
TEST(Channels, StatusChannelTable) {
    const struct {
        int index;
        DWORD channel;
    } rows[] = {{-1, 0},         {0, 4},          {1, 0x10000005}, {2, 0x10010003},
                {3, 0x10000003}, {4, 0x02000001}, {5, 0},          {6, 0}};
    for (const auto& row : rows) {
        EXPECT_EQ(CTwApiChannel::EnumStatusChannel(row.index), row.channel) << row.index;
    }
    EXPECT_EQ(g_StatusChannelTable[4].wKind, 2);
    EXPECT_EQ(g_StatusChannelTable[0].wKind, 1);
}

TEST(Channels, LocalPrinterStatusChannelPickedOpenedReadAndClosed) {
    TwApiMachine m;
    CTwApiChannel channel(TW_NAME_PRINTER, kLocal);
    ASSERT_TRUE(channel.IsEnable());
    EXPECT_FALSE(channel.IsChannelSelected());
    EXPECT_EQ(channel.OpenChannel(), 0); // nothing selected

    // The local printer lacks channel 4; its command channel carries the status bit too.
    ASSERT_EQ(PickStatusChannel(channel), 1);
    EXPECT_EQ(channel.GetSelectedChannel(), printersim::kChannelLocalCommand);
    EXPECT_EQ(channel.GetSelectedMode(), 7);
    EXPECT_FALSE(channel.IsNetworkChannel());

    const int h = channel.OpenChannel();
    ASSERT_GT(h, 0);
    EXPECT_TRUE(channel.IsChannelOpen());
    EXPECT_EQ(channel.GetChannelHandle(), h);
    // The reply and the snapshot are taken at different moments, so they match only while the
    // printer's state stays the same.
    EXPECT_EQ(ReadStatus(channel), printersim::CodedStatusReply(m.m_sim.Find("local")->Snapshot()));

    // No other selection while open.
    EXPECT_EQ(channel.SelectChannel(printersim::kChannelStatusA, TW_MODE_STATUS), -1);
    EXPECT_EQ(channel.GetSelectedChannel(), printersim::kChannelLocalCommand);

    channel.CloseChannel();
    EXPECT_FALSE(channel.IsChannelOpen());
    EXPECT_EQ(channel.GetChannelHandle(), 0);
    // The handle was kept in h because CloseChannel resets the object's own to 0.
    EXPECT_EQ(channel.TWCloseChannel(h), -5); // the library has let it go
    // The same call was refused with -1 above, so being open was the reason.
    EXPECT_EQ(channel.SelectChannel(printersim::kChannelStatusA, TW_MODE_STATUS), 1);
}

TEST(Channels, CommandChannelByPortNameSelectedAtConstruction) {
    TwApiMachine m;
    // The constructor selects as well, and the port name leads to the same socket as the local
    // printer.
    CTwApiChannel channel(TW_NAME_PORT, u"USB001", printersim::kChannelLocalCommand, TW_MODE_COMMAND);
    ASSERT_TRUE(channel.IsChannelSelected());
    ASSERT_GT(channel.OpenChannel(), 0);
    // The length is given because the command holds a zero byte: p, e, 1, 0, 1 are five bytes,
    // where a string length would stop at three.
    ASSERT_EQ(channel.Send("pe\x01\x00\x01", 5), 5);
    int size = 0;
    ASSERT_EQ(channel.Receive(nullptr, &size, 5000), TW_SIZE_GIVEN);
    std::string reply(static_cast<std::size_t>(size) + 1, '\0');
    ASSERT_GE(channel.Receive(reply.data(), &size, 5000), 0);
    EXPECT_EQ(reply.substr(0, static_cast<std::size_t>(size)), "pe:01:OK;");
    EXPECT_EQ(channel.ReceiveCancel(), 0);
    channel.CloseChannel();

    // A status channel does not take commands.
    CTwApiChannel status(TW_NAME_PORT, u"USB001", printersim::kChannelStatusA, TW_MODE_COMMAND);
    // A selection that fails in the constructor shows only here, with the id left at 0.
    EXPECT_FALSE(status.IsChannelSelected());
    EXPECT_EQ(status.GetSelectedChannel(), 0u);
}

TEST(Channels, NetworkPrinterIsReadOnChannelFourBesideALocalOne) {
    TwApiMachine m;
    CTwApiChannel local(TW_NAME_PRINTER, kLocal);
    ASSERT_EQ(PickStatusChannel(local), 1);
    CTwApiChannel net(TW_NAME_PRINTER, kNet);
    ASSERT_EQ(PickStatusChannel(net), 1);
    EXPECT_EQ(net.GetSelectedChannel(), 4u);
    // Differs from the local channel's mode 7 only by the bit 0x8000.
    EXPECT_EQ(net.GetSelectedMode(), 0x8007);
    EXPECT_TRUE(net.IsNetworkChannel());
    // The selection belongs to each object, so the network one leaves it alone.
    EXPECT_EQ(local.GetSelectedChannel(), printersim::kChannelLocalCommand);

    ASSERT_GT(net.OpenChannel(), 0);
    EXPECT_FALSE(ReadStatus(net).empty());
    net.CloseChannel();
    EXPECT_FALSE(net.IsChannelOpen());
}

// A printer whose channel list holds channel 4 without the status bit, and a repeated id whose
// first entry lacks the bit.
TEST(Channels, SelectionNeedsEveryBitOfTheMaskOnTheFirstEntryOfTheId) {
    MachineOptions options;
    // In hex the ids are 4, 0x10000003 twice and 0x10010003.
    options.extraPrinters = R"(, {"name": "odd", "socket": "sim-odd.sock", "channels": [
        {"id": 4, "mode": 3}, {"id": 268435459, "mode": 3}, {"id": 268435459, "mode": 4},
        {"id": 268500995, "mode": 4}]})";
    TwApiMachine m(options);
    ImportReg(Mapping("Printers", "Odd", "unix:sim-odd.sock"));
    CTwApiChannel channel(TW_NAME_PRINTER, u"Odd");
    EXPECT_EQ(channel.SelectChannel(4, TW_MODE_STATUS), 0);
    EXPECT_FALSE(channel.IsChannelSelected());
    EXPECT_EQ(channel.GetSelectedMode(), 0);
    // The first entry of the id decides: its mode 3 lacks bit 4, and the second entry, which has
    // it, is not considered.
    const ChannelEntry repeated = channel.FindChannel(0x10000003, TW_MODE_STATUS);
    EXPECT_EQ(repeated.dwChannel, 0u);
    EXPECT_EQ(repeated.wMode, 0);
    EXPECT_EQ(channel.FindChannel(0x10000003, TW_MODE_COMMAND).dwChannel, 0x10000003u);
    // A mask of 0 asks for no bits, so only the unknown id can make this fail.
    EXPECT_EQ(channel.FindChannel(0x12345678, 0).dwChannel, 0u);

    // Row 0 (id 4) lacks the bit, row 1 (0x10000005) is not listed, and row 2 (0x10010003) has
    // mode 4 and is taken.
    ASSERT_EQ(PickStatusChannel(channel), 1);
    EXPECT_EQ(channel.GetSelectedChannel(), 0x10010003u);
}

TEST(Channels, FailedOrZeroHandlesLeaveTheChannelClosed) {
    TwApiMachine m;
    CTwApiChannel channel(TW_NAME_PRINTER, kLocal, printersim::kChannelLocalCommand, TW_MODE_COMMAND);
    ASSERT_TRUE(channel.IsChannelSelected());
    for (const int answer : {-7, 0}) {
        SCOPED_TRACE(answer);
        m.Control("force TWOpenChannel any " + std::to_string(answer));
        // The library's answer is passed on unchanged, but only a positive one counts as a handle.
        EXPECT_EQ(channel.OpenChannel(), answer);
        EXPECT_FALSE(channel.IsChannelOpen());
        EXPECT_EQ(channel.GetChannelHandle(), 0);
        // Still closed, so the selection may change.
        EXPECT_EQ(channel.SelectChannel(printersim::kChannelLocalCommand, TW_MODE_COMMAND), 1);
    }
    m.Control("reset");
    EXPECT_GT(channel.OpenChannel(), 0);
    channel.CloseChannel();
}

TEST(Channels, NoNameOrNoBindingMeansNoChannel) {
    TwApiMachine m;
    {
        // The printer name is valid, so the name kind alone leaves this channel without a name.
        CTwApiChannel kindTwo(2, kLocal, printersim::kChannelLocalCommand, TW_MODE_COMMAND);
        EXPECT_EQ(kindTwo.GetName(), nullptr);
        EXPECT_FALSE(kindTwo.IsChannelSelected());
        EXPECT_FALSE(kindTwo.TWGetAvailableChannel());
        EXPECT_EQ(kindTwo.SelectChannel(printersim::kChannelLocalCommand, TW_MODE_COMMAND), -1);
        EXPECT_EQ(kindTwo.OpenChannel(), 0);

        // A printer that the library does not know.
        CTwApiChannel unknown(TW_NAME_PRINTER, u"Nobody");
        EXPECT_EQ(PickStatusChannel(unknown), -1);
    }
    // Hidden before the next channel is constructed, and after the block above has destroyed the
    // earlier ones.
    ikw::SetExportHidden(u"TWAPI.DLL", "TWReceive", true);
    CTwApiChannel unbound(TW_NAME_PRINTER, kLocal, printersim::kChannelLocalCommand, TW_MODE_COMMAND);
    EXPECT_FALSE(unbound.IsEnable());
    EXPECT_EQ(unbound.GetName(), nullptr);
    EXPECT_FALSE(unbound.IsChannelSelected());
    // Only TWReceive is hidden, yet Send is refused too: one missing export disables the whole
    // binding.
    EXPECT_EQ(unbound.Send("x", 1), TW_NO_BINDING);
}
