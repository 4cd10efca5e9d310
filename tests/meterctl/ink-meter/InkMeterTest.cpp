// The meter's window class, its state rules and its drawing beyond the one-command view:
// registration and templates, level words, the caller's block, background and repaint, the
// disabled look, clicks, segment widths, hatching, greys, marks and text.
#include <cstring>

#include "MeterHost.h"
#include "meterctl/InkMeterPaint.h"

namespace meter {
namespace {

// Drives a real meter window through its commands and checks both the state block the window keeps
// and single pixels of a captured picture. A typical test sends an init command that picks the
// ink, slot or segment code, then a set command with the levels, which works on what the init
// command stored. Pixels read with Meter() count from the meter's corner, those read with At()
// from the host window's. The two MeterDrawing tests at the end use no meter window and call the
// drawing helpers directly.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// FALSE leaves each message to the dialog manager's default handling, which is all the template
// test needs.
INT_PTR CALLBACK Quiet(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

constexpr int kTemplateMeterId = 1001;

// A dialog template with one control of the class spelled as the status window's templates
// spell it. Built in memory: a resource table of the test program would stand beside the language
// library's, which the address checker takes for one symbol defined twice.
std::vector<WORD> MeterTemplate() {
    std::vector<WORD> t;
    t.reserve(64);
    // The template is a run of 16-bit words, so a 32-bit field goes in low word first, as it lies
    // in memory.
    auto dword = [&t](DWORD v) {
        t.push_back(LOWORD(v));
        t.push_back(HIWORD(v));
    };
    auto text = [&t](const char16_t* s) {
        for (; *s != 0; ++s) {
            t.push_back(*s);
        }
        t.push_back(0);
    };
    // The style has no DS_SETFONT, so no font size or face may follow the title; the reader would
    // otherwise take those words for the start of the control.
    dword(WS_POPUP);
    dword(0);
    t.insert(t.end(), {1, 0, 0, 120, 100}); // one item, its place and size in dialog units
    t.insert(t.end(), {0, 0, 0});           // no menu, the dialog class, no title
    // A control entry must start on a DWORD boundary. The header is 4 + 5 + 3 = 12 words, so
    // nothing is added now, but a title or another header field of odd length would need the extra
    // word.
    if (t.size() % 2 != 0) {
        t.push_back(0);
    }
    dword(WS_CHILD | WS_VISIBLE);
    dword(0);
    t.insert(t.end(), {10, 10, 40, 60, kTemplateMeterId});
    // Spelled with "Lib" while the class is registered with "LIB": the template test relies on
    // this difference to show that case does not matter.
    text(u"NVInkMeterLib");
    t.insert(t.end(), {0, 0}); // no text, no creation data
    return t;
}

TEST_F(MeterTest, ClassesRegisterOncePerModuleAndAreFoundWithoutCase) {
    EXPECT_EQ(RegisterMeterClasses(m_instance), 1); // already registered: still 1
    WNDCLASSW wc{};
    ASSERT_TRUE(GetClassInfoW(m_instance, u"nvinkmeterlib", &wc));
    EXPECT_EQ(wc.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(wc.cbWndExtra, 40);
    EXPECT_EQ(wc.cbClsExtra, 0);
    // Without a class brush the default erase paints nothing, which the see-through background
    // depends on.
    EXPECT_EQ(wc.hbrBackground, nullptr);
    EXPECT_EQ(wc.lpfnWndProc, &InkMeterWndProc);
    EXPECT_TRUE(GetClassInfoW(m_instance, u"NVTrackBarLIB", &wc));
    char name[32]{};
    GetClassNameA(m_meter, name, sizeof name);
    EXPECT_STREQ(name, "NVInkMeterLIB");

    // Windows refuses to unregister a class while a window of it exists, so the meter goes first.
    // Its handle is cleared because it is no longer valid.
    DestroyWindow(m_meter);
    m_meter = nullptr;
    EXPECT_TRUE(UnregisterMeterClasses(m_instance));
    EXPECT_FALSE(GetClassInfoW(m_instance, u"NVInkMeterLIB", &wc));
    EXPECT_FALSE(UnregisterMeterClasses(m_instance));
}

TEST_F(MeterTest, TemplatesCreateTheMeterByItsClassName) {
    const std::vector<WORD> tmpl = MeterTemplate();
    HWND dlg = CreateDialogIndirectParamW(m_instance, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()), m_host,
                                          Quiet, 0);
    ASSERT_NE(dlg, nullptr);
    HWND meter = GetDlgItem(dlg, kTemplateMeterId);
    ASSERT_NE(meter, nullptr);
    char name[32]{};
    GetClassNameA(meter, name, sizeof name);
    // The name comes back as it was registered, not as the template spelled it.
    EXPECT_STREQ(name, "NVInkMeterLIB");
    const InkMeterState* s = InkMeterStateOf(meter);
    ASSERT_NE(s, nullptr);
    RECT rc{};
    GetClientRect(meter, &rc);
    // The template gives the size in dialog units, which become pixels by way of the font, so the
    // state is compared with the real client area and not with 40 by 60. No command has been sent
    // yet: these values come from creation alone.
    EXPECT_EQ(s->rcClient[2], rc.right);
    EXPECT_EQ(s->rcClient[3], rc.bottom);
    EXPECT_EQ(s->bShowPercent, 1);
    EXPECT_EQ(s->iCommandId, -1);
    EXPECT_EQ(static_cast<COLORREF>(s->crBack), kMeterKeyColor);
    EXPECT_NE(s->hPalette, 0);
    DestroyWindow(dlg);
}

TEST_F(MeterTest, LevelsAreClampedInTheShownSlotsOnly) {
    struct Row {
        int slot;
        int sent;
        int stored;
    };
    // Slot n lives in aLevel[n - 1]. Slots 1 and 12 are the ends of the clamped range, so 150
    // becomes 100 and -20 becomes 0. Slots 13 and 63 keep what was sent, even outside 0 to 100.
    for (const Row& r : {Row{1, 150, 100}, Row{12, -20, 0}, Row{13, 150, 150}, Row{63, -20, -20}}) {
        SCOPED_TRACE(r.slot);
        InitSlot(IMC_INIT_SLOT, 4, r.slot);
        Send(IMC_SET_SLOT, Levels({{r.slot, r.sent}}));
        EXPECT_EQ(State().aLevel[r.slot - 1], r.stored);
    }
    // Slot 13 holds its word but names no level to show: an empty bar.
    InitSlot(IMC_INIT_SLOT, 4, 13);
    Send(IMC_SET_SLOT, Levels({{13, 80}}));
    const Picture pic = Capture("slot-13");
    EXPECT_EQ(pic.Meter(30, 85), kWhite);
}

TEST_F(MeterTest, IndicesOutsideTheLevelWordsWriteNothing) {
    struct Row {
        const char* name;
        int command;
        int index;
    };
    // Slot 63 is the last with a level word, so 64 is the first index past the end and 0 the last
    // before the start. The huge and negative values would reach far outside the block if they
    // were used as an index.
    for (const Row& r : {Row{"slot 64", IMC_INIT_SLOT, 64}, Row{"slot 0", IMC_INIT_SLOT, 0},
                         Row{"slot -1", IMC_INIT_TANK, -1}, Row{"slot huge", IMC_INIT_SLOT, 0x7FFFFFFF},
                         Row{"kind 64", IMC_INIT_INDEXED, 64}, Row{"kind -3", IMC_INIT_INDEXED, -3}}) {
        SCOPED_TRACE(r.name);
        MakeMeter(80, 100);
        // A copy, not a reference: it holds the fresh meter's levels, and the fields that the init
        // command is expected to change are then patched in by hand.
        InkMeterState before = State();
        if (r.command == IMC_INIT_INDEXED) {
            Init(r.command, r.index);
            Send(IMC_SET_INDEXED, Levels({{1, 90}, {2, 90}}));
            before.iKind = r.index;
        } else {
            InitSlot(r.command, 4, r.index);
            Send(IMC_SET_SLOT, Levels({{1, 90}, {2, 90}}));
            before.iKind = 4;
            before.iSlot = r.index;
            before.iHeightPercent = 100;
        }
        const InkMeterState& s = State();
        EXPECT_EQ(s.iMode, r.command == IMC_INIT_INDEXED ? IMC_SET_INDEXED : IMC_SET_SLOT);
        // The bad index itself is stored and the mode moves on; only the level words must stay as
        // they were, including slots 1 and 2, for which levels were sent.
        EXPECT_EQ(std::memcmp(s.aLevel, before.aLevel, sizeof s.aLevel), 0);
        EXPECT_EQ(s.iKind, before.iKind);
        EXPECT_EQ(s.iSlot, before.iSlot);
        const Picture pic = Capture("index");
        EXPECT_EQ(pic.Meter(30, 85), kWhite); // no level: an empty bar
    }
}

TEST_F(MeterTest, ExtremeBodyHeightsDrawWithoutOverflow) {
    // The smallest int is written as a subtraction because 0x80000000 would be an unsigned
    // literal.
    for (const int percent : {0x7FFFFFFF, -0x7FFFFFFF - 1, -100, 0, 1000}) {
        SCOPED_TRACE(percent);
        for (const int bottomAlign : {0, 1}) {
            MakeMeter(80, 100);
            InitSlot(IMC_INIT_SLOT, 4, 2, percent, bottomAlign);
            Send(IMC_SET_SLOT_LOW, Levels({{2, 50}}, 1));
            const Picture pic = Capture("height");
            // Column 2 lies left of the bar, so the host's colour there shows that the body did
            // not spill out of its place.
            EXPECT_EQ(pic.Meter(2, 50), kHostColor);
            EXPECT_EQ(State().iMode, IMC_SET_SLOT_LOW);
        }
    }
}

TEST_F(MeterTest, AReadingCommandWithoutItsBlockDoesNothing) {
    for (const int command : {0, 1, 5, 6, 9, 10, 11, 13, 14, 15, 18, 19, 20, 21, 22, 23, 25, 26}) {
        SCOPED_TRACE(command);
        InitSlot(IMC_INIT_SLOT, 2, 2);
        Send(IMC_SET_SLOT, Levels({{2, 40}}));
        // Taken after a complete init and set, so a command that wrongly reset or changed a field
        // would differ from it. The comparison covers the whole block, not just the levels.
        const InkMeterState before = State();
        Send(command, nullptr);
        EXPECT_EQ(std::memcmp(&State(), &before, sizeof before), 0);
    }
    // Command 7 reads only for the two-colour codes.
    Init(IMC_INIT_SEGMENTS, 3);
    // Segment code 3 is a two-colour one, so here the block is needed and the mode must stay at
    // the init command.
    Send(IMC_SET_SEGMENTS_LOW, nullptr);
    EXPECT_EQ(State().iMode, IMC_INIT_SEGMENTS);
    // The others need no block.
    for (const int command : {2, 3, 4, 8, 12, 16, 17, 24, 27, 40}) {
        Send(command, nullptr);
        EXPECT_EQ(State().iMode, command);
    }
}

TEST_F(MeterTest, TheParentShowsThroughUntilABackgroundIsSet) {
    Init(IMC_INIT_SINGLE, 1);
    Send(IMC_SET_LEVEL, Levels({{1, 50}}));
    // Works off the pending painting first, so that the update rectangles read below come from the
    // next command alone.
    ikw::testing::WindowDriver::RunUntilIdle();
    // Transparent: a command has the parent draw again under the meter's rectangle.
    Send(IMC_SET_LEVEL, Levels({{1, 60}}));
    RECT hostUpdate{};
    // FALSE asks for the rectangle without erasing, and reading it does not validate anything, so
    // the picture captured afterwards still gets painted.
    EXPECT_TRUE(GetUpdateRect(m_host, &hostUpdate, FALSE));
    EXPECT_EQ(hostUpdate.left, kMeterX);
    EXPECT_EQ(hostUpdate.top, kMeterY);
    EXPECT_EQ(hostUpdate.right, kMeterX + 80);
    EXPECT_EQ(hostUpdate.bottom, kMeterY + 100);
    RECT meterUpdate{};
    EXPECT_TRUE(GetUpdateRect(m_meter, &meterUpdate, FALSE));
    Picture pic = Capture("transparent");
    EXPECT_EQ(pic.Meter(2, 50), kHostColor);
    EXPECT_EQ(pic.Meter(30, 85), kBlack);

    const COLORREF blue = RGB(0, 0, 160);
    Send(IMC_SET_BKCOLOR, &blue);
    pic = Capture("background-set");
    EXPECT_EQ(pic.Meter(30, 85), blue); // no bar until the next drawing command
    Send(IMC_SET_LEVEL, Levels({{1, 60}}));
    // Opaque: only the meter itself is drawn again.
    EXPECT_FALSE(GetUpdateRect(m_host, &hostUpdate, FALSE));
    EXPECT_TRUE(GetUpdateRect(m_meter, &meterUpdate, FALSE));
    pic = Capture("opaque");
    EXPECT_EQ(pic.Meter(2, 50), blue);
    EXPECT_EQ(pic.Meter(30, 85), kBlack);
    // Column 79 is the meter's last and must be filled; the next check, at 81, lies just outside
    // and must still show the host.
    EXPECT_EQ(pic.Meter(79, 50), blue);
    EXPECT_EQ(pic.At(kMeterX + 81, kMeterY + 50), kHostColor);
}

TEST_F(MeterTest, DisablingZeroesTheShownSlotsAndGreysTheBar) {
    // Slot 13 is filled first as a control: disabling zeroes slots that can be shown, and this one
    // lies past them, so its 77 must survive in aLevel[12].
    InitSlot(IMC_INIT_SLOT, 4, 13);
    Send(IMC_SET_SLOT, Levels({{13, 77}}));
    InitSlot(IMC_INIT_SLOT, 4, 3);
    Send(IMC_SET_SLOT_LOW, Levels({{3, 50}}, 1));
    // The window is told of the change before this call returns, so the state can be checked at
    // once.
    EnableWindow(m_meter, FALSE);
    EXPECT_EQ(State().bEnabled, 0);
    EXPECT_EQ(State().aLevel[2], 0);
    EXPECT_EQ(State().aLevel[12], 77);
    const Picture pic = Capture("disabled");
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(pic.Meter(30, 85), face);
    // At level 50 this point lies above the ink and the one before it inside, so both parts of the
    // bar must turn to the button face.
    EXPECT_EQ(pic.Meter(30, 30), face);
    EXPECT_EQ(pic.Count(RECT{0, 0, 80, 100}, kLowMarkFill), 0);
    // The next command draws in colour again, with the levels still zero.
    Send(IMC_HIDE, nullptr);
    // The window itself was not enabled again, so bEnabled follows the meter's commands as well as
    // the window's own state.
    EXPECT_EQ(State().bEnabled, 1);
    EXPECT_EQ(State().aLevel[2], 0);
}

TEST_F(MeterTest, AClickReportsTheCommandIdToTheParent) {
    struct Row {
        int commandId;
        size_t sent;
        WPARAM wParam;
    };
    // -1 means no report. The id travels in the low word of wParam, so 0x12345 arrives as 0x2345
    // with a zero high word.
    for (const Row& r : {Row{-1, 0, 0}, Row{5, 1, 5}, Row{0x12345, 1, 0x2345}}) {
        SCOPED_TRACE(r.commandId);
        m_hostState.commands.clear();
        InitSlot(IMC_INIT_SLOT, 4, 1, 100, 0, r.commandId);
        ikw::testing::WindowDriver::Click(m_meter);
        ikw::testing::WindowDriver::RunUntilIdle();
        // Stops the test on a wrong count, because the lines below read the first entry.
        ASSERT_EQ(m_hostState.commands.size(), r.sent);
        if (r.sent != 0) {
            EXPECT_EQ(m_hostState.commands[0].wParam, r.wParam);
            EXPECT_EQ(m_hostState.commands[0].lParam, reinterpret_cast<LPARAM>(m_meter));
        }
    }
}

TEST_F(MeterTest, SegmentsTakeTheirColoursAndWidths) {
    struct Probe {
        int x;
        // A COLORREF holds blue in its high byte and red in its low one, so 0xFFFF00 is cyan and
        // 0x00FFFF yellow.
        COLORREF color;
    };
    struct Row {
        int code;
        std::vector<Probe> probes;
    };
    // The body's last column is 5 + 63 - 1 = 67. Codes 4 and 7 show this highlight there, while
    // code 6 still shows its ink.
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    // An 80-pixel meter: the body runs from x = 5, 63 pixels wide before the side face.
    const std::vector<Row> rows{
        {3, {{20, 0xFF00FF}, {52, 0xFF80FF}}},
        {4, {{15, 0xFFFF00}, {37, 0xFF00FF}, {57, 0x00FFFF}, {67, light}}}, // last one ends at the edge
        {5, {{12, 0xFFFF00}, {28, 0x00FFFF}, {44, 0x000000}, {60, 0xFF00FF}}},
        {6, {{62, 0x00FFFF}, {67, 0x00FFFF}}},
        {7,
         {{10, 0xFFFF00},
          {20, 0xFFFF80},
          {31, 0xFF00FF},
          {42, 0xFF80FF},
          {52, 0x008080},
          {63, 0x00FFFF},
          {67, light}}},
        {8, {{12, 0x000000}, {28, 0xFF00FF}, {44, 0xFFFF00}, {60, 0x00FFFF}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        MakeMeter(80, 100);
        Init(IMC_INIT_SEGMENTS, r.code);
        // Slots 2 to 7 all get 50, so whichever of them a code uses, its segment has ink at the
        // probed row 85.
        Send(IMC_SET_SEGMENTS, Levels({{2, 50}, {3, 50}, {4, 50}, {5, 50}, {6, 50}, {7, 50}}));
        const Picture pic = Capture("segments-" + std::to_string(r.code));
        for (const Probe& p : r.probes) {
            EXPECT_EQ(pic.Meter(p.x, 85), p.color) << p.x;
        }
    }
}

TEST_F(MeterTest, TheSegmentsShowTheSmallestLevelOfTheirGroup) {
    struct Row {
        int code;
        InkMeterParams levels;
        int shown;
    };
    // Each row but that of code 7 puts its lowest level in a slot outside the group, where it must
    // be ignored. Code 2 gets 70, 10 and 40 in slots 2, 3 and 5 and shows 40, so slot 3 does not
    // count. Code 7 takes its 20 from slot 7, which shows that the group reaches that far.
    const std::vector<Row> rows{
        {2, Levels({{2, 70}, {3, 10}, {5, 40}}), 40},
        {3, Levels({{2, 5}, {3, 70}, {6, 60}}), 60},
        {5, Levels({{2, 70}, {3, 80}, {4, 30}, {5, 90}, {6, 1}}), 30},
        {7, Levels({{2, 70}, {3, 80}, {4, 90}, {5, 90}, {6, 90}, {7, 20}}), 20},
        {4, Levels({{2, 70}, {3, 60}, {4, 50}, {5, 1}}), 50},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        Init(IMC_INIT_SEGMENTS, r.code);
        Send(IMC_SET_SEGMENTS, r.levels);
        EXPECT_EQ(MeterShownLevel(State()), r.shown);
    }
}

TEST_F(MeterTest, HatchingAlternatesPixelByPixel) {
    struct Row {
        const char* name;
        bool altBlack;
        COLORREF ink;
    };
    for (const Row& r : {Row{"black", false, kBlack}, Row{"alternative black", true, RGB(192, 192, 192)}}) {
        SCOPED_TRACE(r.name);
        MakeMeter(80, 100);
        if (r.altBlack) {
            // Sent ahead of the init command, so the test also needs the setting to outlast it.
            Send(IMC_SET_ALTBLACK, nullptr);
        }
        InitSlot(IMC_INIT_SLOT, 1, 1);
        Send(IMC_SET_SLOT_STATE, Levels({{1, 50}}));
        const Picture pic = Capture("hatched");
        for (int x = 20; x < 24; ++x) {
            // Pixels with an even x + y take the ink: at row 85, x = 21 gives 106 and is inked, x
            // = 20 gives 105 and is white. Above the level, at row 30, the pattern is black in
            // both cases, so the alternative colour touches the ink only.
            EXPECT_EQ(pic.Meter(x, 85), (x + 85) % 2 == 0 ? r.ink : kWhite) << x;
            EXPECT_EQ(pic.Meter(x, 30), (x + 30) % 2 == 0 ? kBlack : kWhite) << x;
        }
    }
}

TEST_F(MeterTest, InkCode11IsAGreyRampFromTheBottom) {
    InitSlot(IMC_INIT_SLOT, 11, 2);
    Send(IMC_SET_SLOT, Levels({{2, 100}}));
    const Picture pic = Capture("grey");
    // The ink runs from y = 16 to 97 (82 rows); row i from the bottom is 255 - MulDiv(i, 63, 82).
    EXPECT_EQ(pic.Meter(30, 97), RGB(255, 255, 255));
    // Row 57 is i = 97 - 57 = 40: 40 * 63 / 82 is 30.7, which MulDiv rounds to 31, giving 255 - 31
    // = 224. Cutting the fraction off would give 225.
    EXPECT_EQ(pic.Meter(30, 57), RGB(224, 224, 224));
    EXPECT_EQ(pic.Meter(30, 17), RGB(194, 194, 194));
}

TEST_F(MeterTest, MarkAndTextFindTheirPlaceAroundTheBar) {
    struct Row {
        const char* name;
        int heightPercent;
        int bottomAlign;
        int level;
        int showPercent;
        int placement;
        int textTop;
        int markTop;
    };
    // With both shown inside the bar, the text starts at 18 and the mark 15 rows lower at 33;
    // without the text the mark moves up to 18. A half-height bar sends the text past its free
    // end, below at 63 or above at 18. The textTop of the last row is not checked.
    const Row rows[] = {
        {"text inside the bar", 100, 0, 50, 1, 0, 18, 33},
        {"text below a short bar", 50, 0, 100, 1, 16, 63, 33},
        {"text above a short bar at the bottom", 50, 1, 30, 1, 23, 18, 68},
        {"mark only", 100, 0, 50, 0, 33, 0, 18},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MakeMeter(80, 100);
        InitSlot(IMC_INIT_SLOT, 4, 2, r.heightPercent, r.bottomAlign);
        Send(IMC_SET_SLOT_LOW, Levels({{2, r.level}}, r.showPercent));
        const Picture pic = Capture("placement");
        const InkMeterState& s = State();
        EXPECT_EQ(s.iPlacement, r.placement);
        EXPECT_EQ(s.iBitmapTop, r.markTop);
        EXPECT_EQ(pic.Meter(56, r.markTop + 22), kLowMarkFill);
        if (r.showPercent != 0) {
            EXPECT_EQ(s.iTextTop, r.textTop);
            // Inside the bar black on white; elsewhere across the meter on the button face.
            const COLORREF back = r.placement == 0 ? kWhite : GetSysColor(COLOR_BTNFACE);
            EXPECT_EQ(pic.Meter(8, r.textTop + 1), back);
            // Glyph pixels depend on how the font is drawn, so only a minimum of dark pixels is
            // asked for, not an exact picture.
            EXPECT_GT(pic.CountDark(RECT{7, r.textTop, 47, r.textTop + 15}), 8);
        } else {
            EXPECT_EQ(pic.Count(RECT{7, 16, 47, 40}, kBlack), 0);
        }
    }
}

TEST_F(MeterTest, TheTextShrinksToItsBand) {
    MakeMeter(34, 100);
    Init(IMC_INIT_INDEXED, 3);
    Send(IMC_SET_INDEXED_LOW, Levels({{3, 50}}));
    const Picture pic = Capture("narrow");
    EXPECT_STREQ(State().szFaceName, "Arial");
    EXPECT_LT(State().nPointSize, 9);
    // The shrinking must stop above zero, and the dark pixels counted below show that some text is
    // still drawn.
    EXPECT_GT(State().nPointSize, 0);
    EXPECT_GT(pic.CountDark(RECT{7, 9, 28, 24}), 4);
}

TEST_F(MeterTest, AMeterTooSmallForTheMarkShowsNone) {
    MakeMeter(40, 100);
    Init(IMC_INIT_SINGLE, 1);
    Send(IMC_SET_LOW, nullptr);
    const Picture pic = Capture("small");
    // A blank picture would pass this count as well, so the next check makes sure the bar was
    // painted.
    EXPECT_EQ(pic.Count(RECT{0, 0, 40, 100}, kLowMarkFill), 0);
    EXPECT_EQ(pic.Meter(20, 96), kBlack); // the bar itself is drawn
}

TEST(MeterDrawing, ColorKeyBltLeavesKeyPixelsTransparentAndTheSourceWhole) {
    ikw::testing::TestRoot root;
    HDC screen = GetDC(nullptr);
    HDC src = CreateCompatibleDC(screen);
    HDC dst = CreateCompatibleDC(screen);
    // Made to match the screen and not the new memory DC, which starts out with a monochrome
    // bitmap and would give a monochrome one here.
    HBITMAP srcBits = CreateCompatibleBitmap(screen, 4, 1);
    HBITMAP dstBits = CreateCompatibleBitmap(screen, 4, 1);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldSrc = SelectObject(src, srcBits);
    HGDIOBJ oldDst = SelectObject(dst, dstBits);
    const COLORREF row[4] = {kMeterKeyColor, RGB(200, 0, 0), kMeterKeyColor, RGB(0, 0, 200)};
    for (int x = 0; x < 4; ++x) {
        SetPixelV(src, x, 0, row[x]);
        SetPixelV(dst, x, 0, RGB(0, 160, 0));
    }
    // Pixels 0 and 2 hold the key and must leave the green of the destination; 1 and 3 must be
    // copied. The source is read back too, because masking it in place would give the right result
    // and still spoil it for the next use.
    EXPECT_TRUE(ColorKeyBlt(dst, 0, 0, 4, 1, src, 0, 0, kMeterKeyColor));
    const COLORREF want[4] = {RGB(0, 160, 0), RGB(200, 0, 0), RGB(0, 160, 0), RGB(0, 0, 200)};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(GetPixel(dst, x, 0), want[x]) << x;
        EXPECT_EQ(GetPixel(src, x, 0), row[x]) << x;
    }
    // A bitmap cannot be deleted while it is selected into a DC, so the old ones go back first.
    SelectObject(src, oldSrc);
    SelectObject(dst, oldDst);
    DeleteObject(srcBits);
    DeleteObject(dstBits);
    DeleteDC(src);
    DeleteDC(dst);
}

TEST(MeterDrawing, TheGreyPaletteRoundsAsMulDivDoes) {
    ikw::testing::TestRoot root;
    HPALETTE pal = MeterGreyPalette();
    ASSERT_NE(pal, nullptr);
    PALETTEENTRY entries[64]{};
    ASSERT_EQ(GetPaletteEntries(pal, 0, 64, entries), 64u);
    struct Row {
        int index;
        int grey;
    };
    // The greys agree with MulDiv(i, 255, 64). Entry 1 is 3.98 and gives 4, and entry 32 is 127.5
    // and gives 128; plain integer division would give 3 and 127. Entry 63 ends at 251, short of
    // full white.
    for (const Row& r : {Row{0, 0}, Row{1, 4}, Row{32, 128}, Row{63, 251}}) {
        EXPECT_EQ(entries[r.index].peRed, r.grey) << r.index;
        EXPECT_EQ(entries[r.index].peBlue, r.grey) << r.index;
        EXPECT_EQ(entries[r.index].peFlags, 0) << r.index;
    }
    DeleteObject(pal);
}

} // namespace
} // namespace meter
