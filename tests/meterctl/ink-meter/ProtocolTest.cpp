// Every command of the meter's protocol, driven on a real window and captured: what the command
// leaves in the state and what the host then shows.
#include <functional>

#include "MeterHost.h"

namespace meter {
namespace {

// The position is in the meter's client coordinates. With equal set to false the probe passes for
// every colour but the given one, which is how a row shows that a mark is absent.
struct Probe {
    int x;
    int y;
    COLORREF color;
    bool equal{true};
};

// One row of the table: act sends the commands to a fresh meter, check reads the state they leave,
// and the probes look at the captured picture.
struct ProtocolCase {
    const char* name;
    std::function<void(MeterTest&)> act;
    std::function<void(const InkMeterState&)> check;
    std::vector<Probe> probes;
};

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
// The body of an 80 x 100 meter: ink from x = 5 to 67 (25 to 47 in the narrowed single bar);
// a probe at y = 85 sits in the ink from 20 % up, at y = 52 above it below 55 %; x = 2 is
// outside any bar.
constexpr int kInkX = 30;
constexpr int kInkY = 85;
constexpr int kEmptyY = 52;

// The table is built once, on the first call, and its order decides the numbers in the capture
// file names.
const std::vector<ProtocolCase>& Cases() {
    static const std::vector<ProtocolCase> cases{
        {"0 init single",
         [](MeterTest& t) { t.Init(IMC_INIT_SINGLE, 4); },
         [](const InkMeterState& s) {
             // The probe at x = 15 expects the host's colour because the single bar starts only at
             // x = 25; the wider bars of other modes would cover it.
             EXPECT_EQ(s.iKind, 4);
             EXPECT_NE(s.hResModule, 0);
             EXPECT_EQ(s.aLevel[0], 0);
         },
         {{kInkX, kInkY, kWhite}, {kInkX, kEmptyY, kWhite}, {2, 50, kHostColor}, {15, 50, kHostColor}}},
        {"1 set level",
         [](MeterTest& t) {
             t.Init(IMC_INIT_SINGLE, 4);
             // Half full, the bar is black at y = 85 and still white at y = 52, so the two probes
             // enclose the ink's upper edge.
             t.Send(IMC_SET_LEVEL, MeterTest::Levels({{1, 50}}));
         },
         [](const InkMeterState& s) { EXPECT_EQ(s.aLevel[0], 50); },
         {{kInkX, kInkY, kBlack}, {kInkX, kEmptyY, kWhite}, {2, 50, kHostColor}}},
        {"2 set low",
         [](MeterTest& t) {
             t.Init(IMC_INIT_SINGLE, 1);
             // The command needs no block and sets the level to 5 itself. Ink that low doesn't
             // reach y = 85, so the probe goes down to y = 96.
             t.Send(IMC_SET_LOW, nullptr);
         },
         [](const InkMeterState& s) { EXPECT_EQ(s.aLevel[0], 5); },
         {{36, 40, kLowMarkFill}, {kInkX, 96, kBlack}}},
        {"3 set end",
         [](MeterTest& t) {
             t.Init(IMC_INIT_SINGLE, 1);
             // A level of 70 is set first so that the 0 found afterwards must come from the end
             // command and not from the fresh meter.
             t.Send(IMC_SET_LEVEL, MeterTest::Levels({{1, 70}}));
             t.Send(IMC_SET_END, nullptr);
         },
         [](const InkMeterState& s) { EXPECT_EQ(s.aLevel[0], 0); },
         {{35, 31, kEndMarkFill}, {kInkX, kInkY, kWhite}}},
        {"4 blank",
         [](MeterTest& t) {
             t.Init(IMC_INIT_SINGLE, 1);
             t.Send(IMC_SET_LEVEL, MeterTest::Levels({{1, 50}}));
             // Blanking changes only what is drawn: the level of 50 stays in the state while the
             // host shows through where the ink was.
             t.Send(IMC_BLANK, nullptr);
         },
         [](const InkMeterState& s) { EXPECT_EQ(s.aLevel[0], 50); },
         {{kInkX, kInkY, kHostColor}}},
        {"5 init segments",
         [](MeterTest& t) {
             t.Init(IMC_INIT_SEGMENTS, 6);
             // Levels are filled in before the second init, so the zeros checked below show that
             // init clears them.
             t.Send(IMC_SET_SEGMENTS,
                    MeterTest::Levels({{2, 50}, {3, 50}, {4, 50}, {5, 50}, {6, 50}, {7, 50}}));
             t.Init(IMC_INIT_SEGMENTS, 7);
         },
         [](const InkMeterState& s) {
             EXPECT_EQ(s.iKind, 7);
             for (int slot = 2; slot <= 7; ++slot) {
                 EXPECT_EQ(s.aLevel[slot - 1], 0) << slot;
             }
         },
         {{kInkX, kInkY, kWhite}}},
        {"6 set segments: each segment in its colour up to the smallest level",
         [](MeterTest& t) {
             t.Init(IMC_INIT_SEGMENTS, 6);
             // The smallest level taken is the 50 of slot 6, and every segment is drawn to that
             // height. Slot 4 holds 80, yet its segment is white at y = 52. The 99 in slot 7 is
             // ignored. The expected colours are COLORREF values with red in the low byte, so
             // 0xFFFF00 is cyan and 0x00FFFF yellow.
             t.Send(IMC_SET_SEGMENTS,
                    MeterTest::Levels({{2, 60}, {3, 70}, {4, 80}, {5, 90}, {6, 50}, {7, 99}}));
         },
         [](const InkMeterState& s) {
             EXPECT_EQ(s.aLevel[5], 50);
             EXPECT_EQ(s.aLevel[6], 0); // n is 5 for code 6
         },
         {{11, kInkY, 0xFFFF00},
          {24, kInkY, 0xFFFF80},
          {36, kInkY, 0xFF00FF},
          {49, kInkY, 0xFF80FF},
          {62, kInkY, 0x00FFFF},
          {36, kEmptyY, kWhite}}},
        {"7 set segments low, two-colour code: levels taken, mark and text",
         [](MeterTest& t) {
             t.Init(IMC_INIT_SEGMENTS, 2);
             // Code 2 takes its two levels from slots 2 and 5, which land in aLevel[1] and
             // aLevel[4].
             t.Send(IMC_SET_SEGMENTS_LOW, MeterTest::Levels({{2, 40}, {5, 60}}));
         },
         [](const InkMeterState& s) {
             EXPECT_EQ(s.aLevel[1], 40);
             EXPECT_EQ(s.aLevel[4], 60);
         },
         {{56, 55, kLowMarkFill}, {20, kInkY, 0xFFFF00}}},
        {"7 set segments low, other codes: every segment at 5 without reading",
         [](MeterTest& t) {
             t.Init(IMC_INIT_SEGMENTS, 7);
             // A null block is allowed here because this code doesn't read it. The mark also sits
             // higher than in the two-colour row: its fill is found at y = 40 and not at y = 55.
             t.Send(IMC_SET_SEGMENTS_LOW, nullptr);
         },
         [](const InkMeterState& s) {
             for (int slot = 2; slot <= 7; ++slot) {
                 EXPECT_EQ(s.aLevel[slot - 1], 5) << slot;
             }
             EXPECT_EQ(s.iMode, IMC_SET_SEGMENTS_LOW);
         },
         {{56, 40, kLowMarkFill}, {56, 55, kLowMarkFill, false}}},
        {"8 set segments end",
         [](MeterTest& t) {
             t.Init(IMC_INIT_SEGMENTS, 4);
             t.Send(IMC_SET_SEGMENTS, MeterTest::Levels({{2, 50}, {3, 50}, {4, 50}, {5, 50}, {6, 50}}));
             // The end command clears the levels set just before, so the segment at x = 20 turns
             // from ink to white.
             t.Send(IMC_SET_SEGMENTS_END, nullptr);
         },
         [](const InkMeterState& s) { EXPECT_EQ(s.aLevel[2], 0); },
         {{55, 31, kEndMarkFill}, {20, kInkY, kWhite}}},
        {"9 init indexed",
         [](MeterTest& t) {
             t.Init(IMC_INIT_INDEXED, 3);
             // With the indexed commands the ink code is also the slot number: code 3 uses
             // aLevel[2]. The level is set between two inits to show that the second one clears
             // it.
             t.Send(IMC_SET_INDEXED, MeterTest::Levels({{3, 50}}));
             t.Init(IMC_INIT_INDEXED, 3);
         },
         [](const InkMeterState& s) {
             EXPECT_EQ(s.iKind, 3);
             EXPECT_EQ(s.aLevel[2], 0);
         },
         {{kInkX, kInkY, kWhite}}},
        {"10 set indexed: the level of slot iKind in the ink code's colour",
         [](MeterTest& t) {
             t.Init(IMC_INIT_INDEXED, 3);
             // The 90 in slot 1 is a decoy. Only the slot equal to the ink code is copied, so
             // aLevel[0] stays 0 and the bar stops at 50.
             t.Send(IMC_SET_INDEXED, MeterTest::Levels({{1, 90}, {3, 50}}));
         },
         [](const InkMeterState& s) {
             EXPECT_EQ(s.aLevel[2], 50);
             EXPECT_EQ(s.aLevel[0], 0);
         },
         {{kInkX, kInkY, 0xFF00FF}, {kInkX, kEmptyY, kWhite}}},
        {"11 set indexed low: mark and percentage text",
         [](MeterTest& t) {
             t.Init(IMC_INIT_INDEXED, 2);
             // The level is read from the block, unlike command 2, which sets its own. The mark is
             // probed at y = 55, its lower place.
             t.Send(IMC_SET_INDEXED_LOW, MeterTest::Levels({{2, 50}}));
         },
         [](const InkMeterState& s) {
             EXPECT_EQ(s.aLevel[1], 50);
             EXPECT_EQ(s.iPlacement, 0);
         },
         {{56, 55, kLowMarkFill}, {kInkX, kInkY, 0xFFFF00}}},
        {"12 set indexed end",
         [](MeterTest& t) {
             t.Init(IMC_INIT_INDEXED, 2);
             t.Send(IMC_SET_INDEXED, MeterTest::Levels({{2, 50}}));
             // Only the slot named by the ink code matters: the 50 set in slot 2 drops to 0
             // without a block.
             t.Send(IMC_SET_INDEXED_END, nullptr);
         },
         [](const InkMeterState& s) { EXPECT_EQ(s.aLevel[1], 0); },
         {{55, 31, kEndMarkFill}, {kInkX, kInkY, kWhite}}},
        {"13 init slot",
         [](MeterTest& t) { t.InitSlot(IMC_INIT_SLOT, 4, 3, 80, 1, 7); },
         [](const InkMeterState& s) {
             EXPECT_EQ(s.iKind, 4);
             EXPECT_EQ(s.iSlot, 3);
             EXPECT_EQ(s.iHeightPercent, 80);
             // InitSlot passes 1 and 7 in iExtra1 and iExtra2, and they arrive as the bottom
             // alignment and the click id.
             EXPECT_EQ(s.bBottomAlign, 1);
             EXPECT_EQ(s.iCommandId, 7);
             EXPECT_EQ(s.aLevel[2], 0);
         },
         {{kInkX, kInkY, kWhite}}},
        {"14 set slot",
         [](MeterTest& t) {
             t.InitSlot(IMC_INIT_SLOT, 4, 3);
             // Ink code and slot are independent here: the level comes from slot 3, but the colour
             // is that of code 4, yellow, and not the magenta that code 3 gives in command 10.
             t.Send(IMC_SET_SLOT, MeterTest::Levels({{3, 50}}));
         },
         [](const InkMeterState& s) { EXPECT_EQ(s.aLevel[2], 50); },
         {{kInkX, kInkY, 0x00FFFF}, {kInkX, kEmptyY, kWhite}}},
        {"15 set slot low",
         [](MeterTest& t) {
             t.InitSlot(IMC_INIT_SLOT, 4, 3);
             // The 1 in iExtra1 turns the percentage on, which goes with the mark's lower place,
             // its top at 33.
             t.Send(IMC_SET_SLOT_LOW, MeterTest::Levels({{3, 50}}, 1));
         },
         [](const InkMeterState& s) {
             EXPECT_EQ(s.aLevel[2], 50);
             EXPECT_EQ(s.bShowPercent, 1);
             EXPECT_EQ(s.iBitmapTop, 33);
         },
         {{56, 55, kLowMarkFill}, {kInkX, kInkY, 0x00FFFF}}},
        {"16 set slot end",
         [](MeterTest& t) {
             t.InitSlot(IMC_INIT_SLOT, 4, 3);
             t.Send(IMC_SET_SLOT, MeterTest::Levels({{3, 50}}));
             t.Send(IMC_SET_SLOT_END, nullptr);
         },
         [](const InkMeterState& s) { EXPECT_EQ(s.aLevel[2], 0); },
         {{55, 31, kEndMarkFill}, {kInkX, kInkY, kWhite}}},
        {"17 hide",
         [](MeterTest& t) {
             t.InitSlot(IMC_INIT_SLOT, 4, 3);
             t.Send(IMC_SET_SLOT, MeterTest::Levels({{3, 50}}));
             // Hiding drops the percentage flag but keeps the level, and nothing of the bar
             // remains on the host.
             t.Send(IMC_HIDE, nullptr);
         },
         [](const InkMeterState& s) {
             EXPECT_EQ(s.bShowPercent, 0);
             EXPECT_EQ(s.aLevel[2], 50);
         },
         {{kInkX, kInkY, kHostColor}}},
        {"18 set slot state: hatched ink with the low mark",
         [](MeterTest& t) {
             t.InitSlot(IMC_INIT_SLOT, 4, 3);
             // The flags 1 and 0 ask for a status mark of the low kind. The hatch alternates by
             // pixel: (31, 85) is ink, while its neighbours (30, 85) and (31, 86) are black.
             t.Send(IMC_SET_SLOT_STATE, MeterTest::Levels({{3, 50}}, 1, 0));
         },
         [](const InkMeterState& s) {
             EXPECT_EQ(s.bShowStatus, 1);
             EXPECT_EQ(s.bStatusIsEnd, 0);
         },
         {{kInkX + 1, kInkY, 0x00FFFF},
          {kInkX, kInkY, kBlack},
          {kInkX + 1, kInkY + 1, kBlack},
          {56, 40, kLowMarkFill}}},
        {"19 set level state: the single bar hatched black and white, end mark",
         [](MeterTest& t) {
             t.Init(IMC_INIT_SINGLE, 1);
             // Both flags are 1, so the end mark appears although the level is 50. The hatch is
             // opposite to the coloured one: (31, 85) is black here and ink in command 18.
             t.Send(IMC_SET_LEVEL_STATE, MeterTest::Levels({{1, 50}}, 1, 1));
         },
         [](const InkMeterState& s) {
             EXPECT_EQ(s.aLevel[0], 50);
             EXPECT_EQ(s.bStatusIsEnd, 1);
         },
         {{kInkX, kInkY, kWhite}, {kInkX + 1, kInkY, kBlack}, {35, 31, kEndMarkFill}}},
        {"20 set segments state: hatched segments",
         [](MeterTest& t) {
             t.Init(IMC_INIT_SEGMENTS, 2);
             // With the first flag 0 the ink is still hatched, but no low mark is drawn at (56,
             // 40).
             t.Send(IMC_SET_SEGMENTS_STATE, MeterTest::Levels({{2, 50}, {5, 50}}, 0, 0));
         },
         [](const InkMeterState& s) {
             EXPECT_EQ(s.aLevel[1], 50);
             EXPECT_EQ(s.bShowStatus, 0);
         },
         {{15, kInkY, 0xFFFF00}, {16, kInkY, kBlack}, {56, 40, kLowMarkFill, false}}},
        {"21 init tank",
         [](MeterTest& t) { t.InitSlot(IMC_INIT_TANK, 2, 4, 90, 0, 3); },
         [](const InkMeterState& s) {
             EXPECT_EQ(s.iMode, IMC_INIT_TANK);
             // The tank takes the same block as command 13, so the slot 4 and the click id 3 come
             // from the same fields.
             EXPECT_EQ(s.iSlot, 4);
             EXPECT_EQ(s.iCommandId, 3);
         },
         {{58, 92, kLowMarkFill, false}}},
        {"22 set tank",
         [](MeterTest& t) {
             t.InitSlot(IMC_INIT_TANK, 2, 4);
             // The level goes to aLevel[3], and the place where the low mark would be stays free
             // of its yellow.
             t.Send(IMC_SET_TANK, MeterTest::Levels({{4, 60}}));
         },
         [](const InkMeterState& s) { EXPECT_EQ(s.aLevel[3], 60); },
         {{58, 92, kLowMarkFill, false}}},
        {"23 set tank low: the mark at the bottom right, the text in a band at the top",
         [](MeterTest& t) {
             t.InitSlot(IMC_INIT_TANK, 2, 4);
             // The 1 asks for the text. Its band is probed near two opposite corners, (1, 1) and
             // (78, 13), to show that it spans the meter's width of 80.
             t.Send(IMC_SET_TANK_LOW, MeterTest::Levels({{4, 19}}, 1));
         },
         [](const InkMeterState& s) { EXPECT_EQ(s.aLevel[3], 19); },
         {{58, 92, kLowMarkFill}, {1, 1, GetSysColor(COLOR_BTNFACE)}, {78, 13, GetSysColor(COLOR_BTNFACE)}}},
        {"24 set tank end: one per cent left",
         [](MeterTest& t) {
             t.InitSlot(IMC_INIT_TANK, 2, 4);
             // The tank's end leaves a level of 1, where the end commands of the other bars leave
             // 0.
             t.Send(IMC_SET_TANK_END, nullptr);
         },
         [](const InkMeterState& s) { EXPECT_EQ(s.aLevel[3], 1); },
         {{57, 85, kEndMarkFill}}},
        {"25 set tank state",
         [](MeterTest& t) {
             t.InitSlot(IMC_INIT_TANK, 2, 4);
             // The flags 1 and 1 give the same end mark as command 24, but the level of 30 from
             // the block is kept.
             t.Send(IMC_SET_TANK_STATE, MeterTest::Levels({{4, 30}}, 1, 1));
         },
         [](const InkMeterState& s) {
             EXPECT_EQ(s.aLevel[3], 30);
             EXPECT_EQ(s.bShowStatus, 1);
         },
         {{57, 85, kEndMarkFill}}},
        {"26 set background: opaque, no bar until the next drawing command",
         [](MeterTest& t) {
             t.Init(IMC_INIT_SINGLE, 1);
             t.Send(IMC_SET_LEVEL, MeterTest::Levels({{1, 50}}));
             const COLORREF red = RGB(200, 0, 0);
             // This command's block is a bare COLORREF, not InkMeterParams, so its address goes
             // through the untyped overload of Send. The colour also fills x = 2, outside any bar.
             t.Send(IMC_SET_BKCOLOR, &red);
         },
         [](const InkMeterState& s) {
             EXPECT_EQ(static_cast<COLORREF>(s.crBack), RGB(200, 0, 0));
             EXPECT_EQ(s.bBackSet, 1);
         },
         {{2, 50, RGB(200, 0, 0)}, {kInkX, kInkY, RGB(200, 0, 0)}}},
        {"27 alternative black",
         [](MeterTest& t) { t.Send(IMC_SET_ALTBLACK, nullptr); },
         [](const InkMeterState& s) { EXPECT_EQ(s.bAltBlack, 1); },
         {{kInkX, kInkY, kHostColor}}},
        {"28 and above: only the mode changes",
         [](MeterTest& t) {
             t.Init(IMC_INIT_SINGLE, 1);
             t.Send(IMC_SET_LEVEL, MeterTest::Levels({{1, 50}}));
             // A number past the named commands is stored as the mode and nothing is drawn for it,
             // so the earlier bar disappears while its level of 50 remains.
             t.Send(28, nullptr);
         },
         [](const InkMeterState& s) {
             EXPECT_EQ(s.iMode, 28);
             EXPECT_EQ(s.aLevel[0], 50);
         },
         {{kInkX, kInkY, kHostColor}}},
    };
    return cases;
}

// All rows share one fixture and one host, but each starts with a new meter. The trace puts the
// row's name into every failure message.
TEST_F(MeterTest, EveryCommandOfTheProtocol) {
    int n = 0;
    for (const ProtocolCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        MakeMeter(80, 100);
        c.act(*this);
        // The mark's place is settled when the meter paints.
        const Picture pic = Capture("command-" + std::to_string(n++));
        const InkMeterState& s = State();
        // No command in the table may switch the meter off, so this is checked for every row.
        EXPECT_EQ(s.bEnabled, 1);
        c.check(s);
        for (const Probe& p : c.probes) {
            if (p.equal) {
                EXPECT_EQ(pic.Meter(p.x, p.y), p.color) << p.x << "," << p.y;
            } else {
                EXPECT_NE(pic.Meter(p.x, p.y), p.color) << p.x << "," << p.y;
            }
        }
    }
}

} // namespace
} // namespace meter
