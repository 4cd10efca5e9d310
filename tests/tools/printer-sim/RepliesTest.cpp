/*
 * Pins the exact bytes the simulated printer answers with, and the control lines that change what
 * it answers. The reply tests build a PrinterState or Chip by hand and pass it to the reply
 * builders; CommandReply also changes the state it is given. The control tests go through a
 * Printer instead: text goes in by Control, and the result is read back from a Snapshot, from a
 * reply built on one, or from the delay that Status reports. A Printer keeps its state through a
 * test, so later checks there depend on the commands before them.
 */
#include <gtest/gtest.h>

#include "TestHex.h"
#include "printersim/Printer.h"
#include "printersim/Replies.h"
#include "testing/TestRoot.h"

using namespace printersim;

namespace {

// Fills state, warnings, inks, cancel, job, RC code and logo. Error and extension bytes stay at
// their defaults; the 4-byte case adds them. It returns by value, so a case can strip or extend
// its own copy.
PrinterState Busy() {
    PrinterState p;
    p.state = 3;
    p.warnings = {0x10, 0x31};
    // The third ink's code is wider than a byte: 0x4304 goes out as its high byte 43 in the coded
    // form, and whole as 4304 in the text form.
    p.inks = {{1, 0, 80, 0, 0}, {3, 1, 'n', 'n', 0}, {0x4304, 2, 0, 'r', 0}, {5, 3, 0xC8, 0, 0}};
    p.inks[1].special = 'n';
    // A special letter takes the level's place on the wire: with level 0 and 'n' the third byte of
    // this entry is 6E, not 00.
    p.inks[1].level = 0;
    p.cancelRequest = true;
    p.job = {true, 1, 0x01020304, "Doc"};
    p.rcCode = {0x0F};
    p.logo = {0x01, 0x00};
    return p;
}

} // namespace

TEST(PrinterSimReplies, StatusFormsAreByteExact) {
    ikw::testing::TestRoot root;
    PrinterState busy = Busy();
    PrinterState wide = Busy();
    wide.inkEntrySize = 4;
    // Erasing from the third ink on leaves two, so the ink field holds 1 + 2 * 4 = 9 bytes (0F 09
    // 04). Busy's four 3-byte entries give 1 + 4 * 3 = 13 (0F 0D 03).
    wide.inks.erase(wide.inks.begin() + 2, wide.inks.end());
    wide.inks[0].extra = 0x07;
    wide.error = 6;
    wide.warnings.clear();
    // A cleared cancel request is still sent, as 13 01 00, whereas empty warnings, RC code and
    // logo and an absent job drop their fields. That leaves 3 + 3 + 11 + 3 + 4 = 24 body bytes,
    // hence the length 1800.
    wide.cancelRequest = false;
    wide.job = Job();
    wide.rcCode.clear();
    wide.logo.clear();
    wide.ext = {0xAA, 0xBB};
    PrinterState text = Busy();
    text.error = 4;
    // Two more special letters: 'w' prints as WE and 'i' as CI. An ink takes two characters in IQ,
    // so the six inks read 50 NA RE C8 WE CI, and their six codes follow in INK in the same order.
    text.inks.push_back({1, 0, 0, 'w', 0});
    text.inks.push_back({1, 0, 0, 'i', 0});
    text.rcByte = 0x2A;
    // Here -1 means absent. The reply ends at its last semicolon, and the error and RC byte vanish
    // along with the emptied lists, so state and cancel are all that is left.
    PrinterState unterminated = text;
    unterminated.textTerminator = -1;
    unterminated.inks.clear();
    unterminated.warnings.clear();
    unterminated.rcByte = -1;
    unterminated.error = -1;
    PrinterState shortForm;
    shortForm.shortStatusNo = 10;

    const struct {
        const char* what;
        std::string reply;
        std::string hex;
    } cases[] = {
        {"coded, every field", CodedStatusReply(busy),
         "4042444320535432 0D0A 2A00"         // header, body length 42
         "010103 04021031"                    // state 3, two warnings
         "0F0D03 010050 03016E 430272 0503C8" // 3-byte inks: level, 'n', 'r', 200
         "130181 190801 04030201 446F63"      // cancel, job kind 1 id LE "Doc"
         "0E010F 24020100"},                  // RC code, logo flags
        {"coded, 4-byte inks and error", CodedStatusReply(wide),
         "4042444320535432 0D0A 1800"
         "010103 020106 0F0904 01005007 03016E00"
         "130100 1F02AABB"},
        {"text, every field", TextStatusReply(text),
         "40424443205354 0D0A" +
             Hex("ST:03;ER:04;IQ:50NAREC8WECI;WR:10,31;RC:2A;INK:0001,0003,4304,0005,0001,0001;CA:81;") +
             "0C"},
        {"text, no terminator", TextStatusReply(unterminated), "40424443205354 0D0A" + Hex("ST:03;CA:81;")},
        {"short", ShortStatusReply(shortForm), "68626D FE020A00 FF00"},
    };
    for (const auto& c : cases) {
        // Passing the expected text through Unhex and Hex drops the spaces that group it, so both
        // sides compare in one spelling.
        EXPECT_EQ(Hex(c.reply), Hex(Unhex(c.hex))) << c.what;
    }
    // The kind-2 channel always gets the short form; others the printer's form.
    EXPECT_EQ(StatusReplyFor(shortForm, kChannelShortStatus).substr(0, 3), "hbm");
    text.form = StatusForm::Text;
    EXPECT_EQ(StatusReplyFor(text, kChannelStatusA), TextStatusReply(text));
}

TEST(PrinterSimReplies, CartridgeRepliesAreByteExact) {
    ikw::testing::TestRoot root;
    Chip chip;
    chip.version = 1;
    chip.year = 0x0A;
    chip.month = 5;
    // Numbers print as hex of a fixed width: 0x1A2B fills its four digits, while ic2 = 3 is padded
    // to 0003 and month 5 to 05.
    chip.ic1 = 0x1A2B;
    chip.ic2 = 3;
    chip.ik1 = 0x11;
    chip.ik2 = 0x22;
    chip.log = "ACME";
    EXPECT_EQ(ChipInfoReply(chip),
              std::string("@BDC PS\r\nII:01;PDY:0A;PDM:05;IC1:1A2B;IC2:0003;IK1:11;IK2:22;LOG:ACME;\x0C"));
    chip.terminator = -1;
    EXPECT_EQ(ChipInfoReply(chip).back(), ';');

    PrinterState p;
    // A count prints as four hex digits and -1 as NAVL, so both halves keep their width: 00120034
    // first, then NAVL0034.
    p.remainBlack = 0x12;
    p.remainColor = 0x34;
    EXPECT_EQ(RemainPagesReply(p), "@BDC PS\r\nIR:00120034;\x0C");
    p.remainBlack = -1;
    EXPECT_EQ(RemainPagesReply(p), "@BDC PS\r\nIR:NAVL0034;\x0C");
}

// A logo word made from the chips sets the bit of each chip that is not the maker's, in the
// low byte, and follows the chips as they change.
TEST(PrinterSimControl, LogoWordFollowsTheChipsMaker) {
    ikw::testing::TestRoot root;
    Printer printer(PrinterState{});
    // Slots count from 0, so chip 2 owns bit 2 and the second byte becomes 04; marking chip 0
    // later makes it 05. Giving chip 0 the maker's own text leaves its bit clear.
    for (const char* cmd : {"chip 0 log NORVA", "chip 2 genuine no", "chip 2 log GENERIC", "logo chips"}) {
        EXPECT_EQ(printer.Control(cmd), "OK") << cmd;
    }
    PrinterState s = printer.Snapshot();
    EXPECT_EQ(LogoFromChips(s.chips), std::vector<std::uint8_t>({0x00, 0x04}));
    EXPECT_NE(Hex(CodedStatusReply(s)).find(Hex(Unhex("24020004"))), std::string::npos);
    EXPECT_EQ(printer.Control("chip 0 genuine no"), "OK");
    EXPECT_NE(Hex(CodedStatusReply(printer.Snapshot())).find(Hex(Unhex("24020005"))), std::string::npos);
    // A word written out replaces the chips' one.
    EXPECT_EQ(printer.Control("logo 0100"), "OK");
    EXPECT_NE(Hex(CodedStatusReply(printer.Snapshot())).find(Hex(Unhex("24020100"))), std::string::npos);
    // A vendor text that would end its field early, or cannot travel as text, is refused.
    for (const char* cmd : {"chip 1 log A;B", "chip 1 log \x01", "chip 1 genuine maybe"}) {
        EXPECT_EQ(printer.Control(cmd).rfind("ERR", 0), 0u) << cmd;
    }
    EXPECT_EQ(printer.Control(("chip 1 log " + std::string(65, 'x')).c_str()).rfind("ERR", 0), 0u);
}

TEST(PrinterSimReplies, CommandsAnswerAndActOnThePrinter) {
    ikw::testing::TestRoot root;
    PrinterState p;
    // Two chips with different texts tell the slots apart. The slot in an "ii" frame counts from
    // 1, so 2 asks for chips[1], and 5 lies past the end.
    p.chips = {Chip(), Chip()};
    p.chips[1].log = "Second";
    // The explicit length keeps the zero bytes, at which a plain literal would end. A frame is two
    // letters, a parameter length with the low byte first, and the parameters: 06 00 announces
    // six, which makes 2 + 2 + 6 = 10 bytes.
    const std::string ex("ex\x06\x00\x00\x00\x00\x00\x19\x00", 10);
    const std::string rj = std::string("rj\x07\x00\x00\x01\x02\x00\x00\x00", 10) + "J";
    // The expected replies are built here, before the loop runs any command. The status row comes
    // after pe, pj, rs, rj and ex, so it also relies on those leaving this printer's status bytes
    // as they were.
    const struct {
        std::string frame;
        std::string reply;
    } cases[] = {
        {std::string("pe\x01\x00\x01", 5), "pe:01:OK;"},
        {std::string("pj\x01\x00\x01", 5), "pj:01:OK;"},
        {std::string("rs\x01\x00\x01", 5), "rs:OK;"},
        {rj, "rj:OK;"},
        {ex, "ex:OK;"},
        {std::string("ii\x02\x00\x01\x02", 6), ChipInfoReply(p.chips[1])},
        {std::string("ii\x02\x00\x01\x00", 6), ChipInfoReply(p.chips[0])}, // the type-1 form asks slot 0
        {std::string("ii\x02\x00\x01\x05", 6), "ii:NA;"},                  // no such cartridge
        {std::string("ii\x01\x00\x01", 5), RemainPagesReply(p)},
        {std::string("st\x01\x00\x01", 5), CodedStatusReply(p)},
        {std::string("zz\x01\x00\x01", 5), "zz:NA;"},
        {std::string("pe\x02\x00\x01", 5), "pe:NA;"}, // parameter length beyond the frame
        {std::string("p", 1), "??:NA;"},
        {std::string("\x01\x02\x00\x00", 4), "??:NA;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommandReply(p, c.frame), c.reply) << Hex(c.frame);
    }

    // What the commands do: "pe" clears paper out, "rj" ends the job, overrides replace replies.
    p.state = 0;
    // State 0 with error 6 is what the "paper-out" control line produces too. The two commands
    // below run on the same p, so state 3 is seen after "pe" and state 4 after "rj".
    p.error = 6;
    p.job = {true, 0, 7, "x"};
    CommandReply(p, std::string("pe\x01\x00\x01", 5));
    EXPECT_EQ(p.error, -1);
    EXPECT_EQ(p.state, 3);
    CommandReply(p, rj);
    EXPECT_FALSE(p.job.active);
    EXPECT_EQ(p.state, 4);
    p.replies["rj"] = "rj:BUSY;";
    EXPECT_EQ(CommandReply(p, rj), "rj:BUSY;");
}

TEST(PrinterSimControl, CommandsChangeStateAndRejectBadArguments) {
    ikw::testing::TestRoot root;
    Printer printer(PrinterState{});
    const char* good[] = {"ink 2 level 15",
                          "ink 0 level n",
                          "ink 4 code 0xA140",
                          "warn add 0x12",
                          "job start 42 Quarterly report",
                          "paper-out",
                          "rc 0F",
                          "logo 0100",
                          "chip 1 log Other maker",
                          "reply rj rj:NA;",
                          "fault status late 6000 times 1"};
    for (const char* cmd : good) {
        EXPECT_EQ(printer.Control(cmd), "OK") << cmd;
    }
    const PrinterState s = printer.Snapshot();
    // Entries are addressed by position from 0: after "ink 4" there are five inks, and after "chip
    // 1" two chips.
    EXPECT_EQ(s.inks.size(), 5u);
    EXPECT_EQ(s.inks[2].level, 15);
    EXPECT_EQ(s.inks[0].special, 'n');
    EXPECT_EQ(s.inks[4].code, 0xA140);
    EXPECT_EQ(s.warnings, std::vector<std::uint8_t>({0x12}));
    EXPECT_EQ(s.job.id, 42u);
    EXPECT_EQ(s.job.name, "Quarterly report");
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.error, 6);
    EXPECT_EQ(s.chips.size(), 2u);
    EXPECT_EQ(s.chips[1].log, "Other maker");
    EXPECT_EQ(s.replies.at("rj"), "rj:NA;");

    // Refused here are an ink position past 9, a level of 300, a fault that would strike zero
    // times and an odd number of RC digits. The refused fault lines must also leave the late fault
    // set earlier in place, since the last checks still expect it.
    const char* bad[] = {"",
                         "ink 10 level 5",
                         "ink 0 level 300",
                         "state x",
                         "fault disk drop",
                         "fault status explode",
                         "fault status late 5 times 0",
                         "rc 0",
                         "launch"};
    for (const char* cmd : bad) {
        EXPECT_EQ(printer.Control(cmd).rfind("ERR", 0), 0u) << cmd;
    }
    // What the printer received: the newest frames, each cut to its bounds, also in hex.
    EXPECT_EQ(printer.Control("received"), "none");
    printer.Command(std::string("pe\x01\x00\x01", 5));
    EXPECT_EQ(printer.Control("received"), "7065010001");
    // With "pe", this oversized frame and the short ones below, kMaxReceivedFrames + 1 frames
    // arrive. So "pe" falls out, and the oversized frame, cut to kMaxReceivedBytes, becomes the
    // oldest one kept.
    printer.Command(std::string(kMaxReceivedBytes + 100, 'x'));
    for (std::size_t i = 0; i < kMaxReceivedFrames - 1; ++i) {
        printer.Command("zz" + std::to_string(i));
    }
    const std::vector<std::string> received = printer.Received();
    ASSERT_EQ(received.size(), kMaxReceivedFrames);
    EXPECT_EQ(received.front(), std::string(kMaxReceivedBytes, 'x'));
    EXPECT_EQ(received.back(), "zz" + std::to_string(kMaxReceivedFrames - 2));
    // The fault set above strikes once: late, then on time.
    EXPECT_EQ(printer.Status(kChannelStatusA).delayMs, 6000);
    EXPECT_EQ(printer.Status(kChannelStatusA).delayMs, 0);
}
