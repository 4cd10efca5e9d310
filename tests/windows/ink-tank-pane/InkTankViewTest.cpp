// The ink tank pane on the status window's template with the sample printer: meters set up by
// ink code, levels and marks from the status's condition words, the cartridge types under the
// meters, the detail layout and the remaining-pages text.
#include "PaneTest.h"
#include "ikw/spooler.h"
#include "ikw/text.h"
#include "meterctl/InkMeterWndProc.h"
#include "windows/CInkTankView.h"

namespace {

using panetest::MakeStatus;
using panetest::PaneTest;

constexpr char16_t kPrinter[] = u"NORVA Quillon Q7";
constexpr char kDataFile[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\NQQ7DATA.INI";
// The ids run without a gap, which CountingMeterProc relies on to turn a control id into an index.
// Index k is also the entry of aLevel that the tests read from meter k.
constexpr int kMeters[] = {390, 391, 392, 393};
// The picture test looks for these two colours inside each meter's rectangle to tell which mark
// was drawn there.
constexpr COLORREF kLowMark = RGB(255, 220, 0);
constexpr COLORREF kEndMark = RGB(200, 0, 0);

// Counts the set-ups of the meters.
class CountingInkTankView : public CInkTankView {
public:
    // The base version still runs after the count, so the meters are really set up and the tests
    // can read their state afterwards.
    void InitInkMeters(HWND dialog, const WORD inkCodes[kMeterCount]) override {
        ++inits;
        CInkTankView::InitInkMeters(dialog, inkCodes);
    }
    int inits{0};
};

// The default codes are the ones the pane already has after Initialize, so a status built with
// them causes no new set-up. Levels and codes are counted apart: six levels with the default codes
// give bInkCount 6 and bInkCodeCount 4. The lists are written without a bounds check and must fit
// the arrays of StatusBuff.
StatusBuff Inks(std::initializer_list<BYTE> levels, DWORD warning = 0, DWORD error = 0,
                std::initializer_list<WORD> codes = {3, 5, 4, 1}) {
    StatusBuff buff;
    int i = 0;
    for (BYTE level : levels) {
        buff.bInkLevel[i++] = level;
    }
    buff.bInkCount = static_cast<BYTE>(levels.size());
    i = 0;
    for (WORD code : codes) {
        buff.wInkCode[i++] = code;
    }
    buff.bInkCodeCount = static_cast<BYTE>(codes.size());
    buff.dwWarningCondition = warning;
    buff.dwErrorCondition = error;
    return buff;
}

class InkTankView : public PaneTest {
protected:
    void SetUp() override {
        PaneTest::SetUp();
        // g_MonitorContext outlives the fixture, so both values are saved before they are changed
        // and TearDown puts them back for the next test.
        m_savedInkCount = g_MonitorContext.m_nInkColorNum;
        m_savedPrinter = g_MonitorContext.m_BaseInfo.m_strPrinterName;
        m_root.CopyFromStage(kDataFile);
        ikw::spooler::DriverSpec driver;
        driver.name = kPrinter;
        driver.driverFile = u"NQQ7GR.DLL";
        driver.dataFile = u"NQQ7DATA.INI";
        // The driver goes in before the printer, whose specification refers to it by name.
        ASSERT_EQ(ikw::spooler::AddDriver(driver), 0);
        ikw::spooler::PrinterSpec printer;
        printer.name = kPrinter;
        printer.driver = kPrinter;
        ASSERT_EQ(ikw::spooler::AddPrinter(printer), 0);
        // The printer name and the ink count are in place before the view is made and initialised.
        // A test that needs another count has to make a new view, as
        // InkCountAboveTheMetersKeepsToFour does.
        g_MonitorContext.m_BaseInfo.m_strPrinterName = kPrinter;
        g_MonitorContext.m_nInkColorNum = 4;
        m_view = std::make_unique<CountingInkTankView>();
        ASSERT_TRUE(m_view->Initialize(m_dlg, m_res, nullptr));
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when an assertion in SetUp failed, so the view may not
        // exist yet. It is ended and released before the base class tears down the dialog it was
        // initialised with.
        if (m_view) {
            m_view->Terminate();
        }
        m_view.reset();
        g_MonitorContext.m_nInkColorNum = m_savedInkCount;
        g_MonitorContext.m_BaseInfo.m_strPrinterName = m_savedPrinter;
        PaneTest::TearDown();
    }
    // Mode 1 is the layout with control 311, mode 2 the detail layout with 30600 to 30602. Calling
    // this again on an open pane switches the layout.
    void Open(int mode) {
        m_view->SetMode(mode);
        m_view->Show(TRUE);
        m_view->Enable(TRUE);
    }
    // Shows a status of the given record (paper out; 16 for another device).
    void Refresh(const StatusBuff& buff, int statusNo = 6) {
        // The holder returned by MakeStatus ends with this statement, so the view has to be done
        // with the raw pointer when SetViewStatus returns.
        m_view->SetViewStatus(MakeStatus(statusNo, TROUBLESHOOT_TYPE_NONE, &buff).get(), nullptr);
    }
    InkMeterState& Meter(int k) const { return *InkMeterStateOf(Item(kMeters[k])); }
    std::u16string Text(int id) const { return ikw::testing::WindowDriver::Text(Item(id)); }

    std::unique_ptr<CountingInkTankView> m_view;
    int m_savedInkCount{4};
    std::u16string m_savedPrinter;
};

TEST_F(InkTankView, InitialisationSetsUpTheMetersAndTheCartridgeTypes) {
    EXPECT_EQ(m_view->inits, 1);
    // These are the kinds for the ink codes 3, 5, 4 and 1, in meter order, set up before any
    // status has arrived.
    const int colours[] = {2, 4, 3, 1};
    for (int k = 0; k < 4; ++k) {
        const InkMeterState& s = Meter(k);
        EXPECT_EQ(s.iKind, colours[k]) << k;
        // iSlot counts from one, while aLevel is indexed from zero: meter 0 has slot 1 and shows
        // aLevel[0].
        EXPECT_EQ(s.iSlot, k + 1) << k;
        EXPECT_EQ(s.iHeightPercent, 100) << k;
        EXPECT_EQ(s.iCommandId, -1) << k;
        EXPECT_EQ(s.crBack, 0xFFFFFF) << k;
        // The marks load from the module the meter classes belong to.
        EXPECT_EQ(MeterWordHandle<HMODULE>(s.hResModule), m_res) << k;
        EXPECT_EQ(s.iMode, IMC_SET_TANK) << k;
    }
    // The type names follow the kinds of the meters above them: kinds 2, 4, 3, 1 give 72, 74, 73,
    // 71.
    EXPECT_EQ(Text(359), u"NQ-72");
    EXPECT_EQ(Text(360), u"NQ-74");
    EXPECT_EQ(Text(361), u"NQ-73");
    EXPECT_EQ(Text(362), u"NQ-71");
    EXPECT_EQ(Text(30601), u"");

    EXPECT_EQ(m_view->m_rcView.top, OuterTop(385));
    EXPECT_EQ(m_view->m_rcView.bottom, OuterTop(381));
    EXPECT_EQ(m_view->m_rcDetail.bottom, OuterTop(30603));
    int height = 0;
    m_view->GetSize(nullptr, &height);
    EXPECT_EQ(height, OuterTop(381) - OuterTop(385));
    // The mode alone changes the reported height, without the pane being shown: the bottom edge
    // moves from the top of control 381 to the top of 30603.
    m_view->SetMode(2);
    m_view->GetSize(nullptr, &height);
    EXPECT_EQ(height, OuterTop(30603) - OuterTop(385));
}

TEST_F(InkTankView, LevelsAndMarksFollowTheStatus) {
    Open(1);
    // Each meter has four bits in both condition words, meter 0 the lowest. Warning 0x10 therefore
    // gives meter 1 mode 23, and error 0x100 gives meter 2 mode 24. Levels are adjusted too: 130
    // is cut to 100, and a level of 0 is shown as 1 when the ink has its error bit, but stays 0
    // without it.
    struct Case {
        const char* what;
        StatusBuff buff;
        int levels[4];
        int modes[4];
    };
    // Meter 392 holds 55 from the first case when its level byte says the cartridge is to be
    // replaced: it is not refreshed.
    const Case cases[] = {
        {"plain", Inks({80, 130, 55, 0}), {80, 100, 55, 0}, {22, 22, 22, 22}},
        {"replace", Inks({80, 60, 0xFE, 20}), {80, 60, 55, 20}, {22, 22, 22, 22}},
        {"low", Inks({80, 10, 50, 20}, 0x10), {80, 10, 50, 20}, {22, 23, 22, 22}},
        {"end", Inks({80, 10, 0, 20}, 0, 0x100), {80, 10, 1, 20}, {22, 22, 24, 22}},
        {"low then error", Inks({5, 10, 50, 20}, 0x2, 0x2), {5, 10, 50, 20}, {25, 22, 22, 22}},
    };
    // The cases run on one pane and each starts from the meters the previous one left, so their
    // order is part of the test.
    for (const Case& c : cases) {
        Refresh(c.buff);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(Meter(k).aLevel[k], c.levels[k]) << c.what << " " << k;
            EXPECT_EQ(Meter(k).iMode, c.modes[k]) << c.what << " " << k;
        }
        if (std::string(c.what) == "replace") {
            // The view's own parameters and the meter differ here: the parameters hold 100 for the
            // ink to be replaced, while the meter still has the 55 it was last sent.
            EXPECT_EQ(m_view->m_Params.aLevel[2], 100);
        }
    }
    // The error state after the low mark shows the end mark.
    EXPECT_EQ(Meter(0).bShowStatus, 1);
    EXPECT_EQ(Meter(0).bStatusIsEnd, 1);
    EXPECT_TRUE(m_view->m_bMetersValid);
    EXPECT_TRUE(Enabled(Item(311)));
}

TEST_F(InkTankView, StatusWithoutUsableLevelsEmptiesEveryMeter) {
    Open(2);
    // The warning puts a low mark on meter 1 first, so that the later check of bShowStatus has a
    // mark to see removed.
    Refresh(Inks({80, 60, 40, 20}, 0x10));
    ASSERT_TRUE(Visible(Item(30601)));
    struct Case {
        const char* what;
        // When false, no record is passed at all and buff is ignored.
        bool parsed;
        StatusBuff buff;
        int statusNo;
        // Control 30600 depends on the status number, not on the levels: it stays enabled for 21,
        // which has no levels either, and is disabled for 16.
        bool infoEnabled;
    };
    const Case cases[] = {
        {"six inks", true, Inks({80, 60, 40, 20, 50, 50}, 0x10, 0x100), 6, true},
        {"no reply", false, StatusBuff{}, 21, true},
        {"another device", false, StatusBuff{}, 16, false},
    };
    // Only the first case starts from filled meters; the next two check that the pane stays empty.
    // Six inks are refused because the pane was set up for four.
    for (const Case& c : cases) {
        m_view->SetViewStatus(
            MakeStatus(c.statusNo, TROUBLESHOOT_TYPE_NONE, c.parsed ? &c.buff : nullptr).get(), nullptr);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(Meter(k).iMode, IMC_SET_TANK_STATE) << c.what << " " << k;
            EXPECT_EQ(Meter(k).aLevel[k], 0) << c.what << " " << k;
            EXPECT_EQ(Meter(k).bShowStatus, 0) << c.what << " " << k;
        }
        EXPECT_FALSE(m_view->m_bMetersValid) << c.what;
        EXPECT_FALSE(Enabled(Item(30602))) << c.what;
        EXPECT_FALSE(Visible(Item(30601))) << c.what;
        EXPECT_EQ(Enabled(Item(30600)) != FALSE, c.infoEnabled) << c.what;
    }
    // A usable status gives the detail layout its text and button back.
    Refresh(Inks({80, 60, 40, 20}), 16);
    EXPECT_TRUE(Visible(Item(30601)));
    EXPECT_FALSE(Enabled(Item(30600)));
    Refresh(Inks({80, 60, 40, 20}));
    EXPECT_TRUE(Enabled(Item(30600)));
    EXPECT_TRUE(Enabled(Item(30602)));
}

TEST_F(InkTankView, NewInkCodesSetTheMetersUpAgain) {
    Open(1);
    // Levels may change freely without a new set-up; only a change of codes brings one.
    Refresh(Inks({80, 60, 40, 20}));
    Refresh(Inks({70, 50, 30, 10}));
    EXPECT_EQ(m_view->inits, 1);
    // Another cartridge kind in slot 1 (a code that belongs to no slot) has no type to show.
    Refresh(Inks({70, 50, 30, 10}, 0, 0, {3, 9, 4, 1}));
    EXPECT_EQ(m_view->inits, 2);
    EXPECT_EQ(Meter(1).iKind, 0);
    EXPECT_EQ(Text(360), u"");
    EXPECT_EQ(Text(359), u"NQ-72");
    EXPECT_EQ(MeterWordHandle<HMODULE>(Meter(1).hResModule), m_res);
    // The codes are compared with those of the last status, not with the initial ones, so going
    // back to the first set counts as a change and raises inits to 3.
    Refresh(Inks({70, 50, 30, 10}));
    EXPECT_EQ(m_view->inits, 3);
    EXPECT_EQ(Text(360), u"NQ-74");
}

TEST_F(InkTankView, InkCountAboveTheMetersKeepsToFour) {
    // The stored count is the profile's; eight inks still drive four meters only.
    m_view.reset();
    g_MonitorContext.m_nInkColorNum = 8;
    m_view = std::make_unique<CountingInkTankView>();
    ASSERT_TRUE(m_view->Initialize(m_dlg, m_res, nullptr));
    Open(1);
    // All eight inks have a warning bit, but the error bits belong to inks 4 to 7, which have no
    // meter. Meters 0 to 3 must therefore show the low mark and nothing of the errors.
    Refresh(Inks({10, 20, 30, 40, 50, 60, 70, 80}, 0x11111111, 0x11110000));
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Meter(k).aLevel[k], 10 * (k + 1)) << k;
        EXPECT_EQ(Meter(k).iMode, IMC_SET_TANK_LOW) << k;
    }
    EXPECT_EQ(m_view->m_Params.aLevel[4], 0);
    // The lowest level, 10, is under the bound of 51 that RemainingPagesText checks, so a text is
    // expected.
    m_view->ChangeTankVornRemain(30, 40);
    EXPECT_NE(Text(30601), u"");
}

TEST_F(InkTankView, ModesShowTheirControls) {
    // The status arrives while the pane is still closed; opening it afterwards must show the
    // controls of the chosen layout.
    Refresh(Inks({80, 60, 40, 20}));
    Open(2);
    for (int id : {30602, 30600, 30601, 390, 393, 359, 362}) {
        EXPECT_TRUE(Visible(Item(id))) << id;
    }
    EXPECT_FALSE(Visible(Item(311)));
    Open(1);
    EXPECT_TRUE(Visible(Item(311)));
    for (int id : {30602, 30600, 30601}) {
        EXPECT_FALSE(Visible(Item(id))) << id;
    }
    // Disabling takes the marks away and grays the group and the names.
    Refresh(Inks({80, 10, 40, 20}, 0x10));
    ASSERT_EQ(Meter(1).iMode, IMC_SET_TANK_LOW);
    m_view->Enable(FALSE);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Meter(k).iMode, IMC_SET_TANK_STATE) << k;
        EXPECT_EQ(Meter(k).bShowStatus, 0) << k;
    }
    EXPECT_FALSE(Enabled(Item(311)));
    EXPECT_FALSE(Enabled(Item(360)));
    m_view->Show(FALSE);
    EXPECT_FALSE(Visible(Item(391)));
    EXPECT_FALSE(Visible(Item(360)));
    EXPECT_FALSE(m_view->m_bMetersValid);
    // Enabling does not bring control 311 back once hiding the pane has cleared m_bMetersValid.
    m_view->Enable(TRUE);
    EXPECT_FALSE(Enabled(Item(311)));
}

TEST_F(InkTankView, RemainingPagesText) {
    Open(2);
    // The two fixed texts are read from the library's resources, while the text with a page count
    // is spelled out below, so the place of the number is checked too.
    const std::u16string many = panetest::LibraryString(30650);
    const std::u16string none = panetest::LibraryString(30652);
    auto about = [](int pages) {
        return u"Осталось достаточно чернил, чтобы напечатать около " + ikw::FromUtf8(std::to_string(pages)) +
               u" страниц, подобных последней напечатанной.";
    };
    // The lowest level is exactly 51 here and gives no text; the next status has 50 and does.
    Refresh(Inks({80, 60, 51, 90}));
    m_view->ChangeTankVornRemain(30, 40);
    EXPECT_EQ(Text(30601), u"") << "no ink below 51";

    Refresh(Inks({80, 60, 50, 90}));
    struct Case {
        int black, colour;
        std::u16string text;
    };
    // The smaller of the two counts decides: 30 and 200 give the text for 30, 100 and 7 the one
    // for 7, and 50 and 0 the one for none. With 120 or 150 as the smaller count the text names no
    // number. A negative count on either side leaves the text empty.
    for (const Case& c :
         {Case{120, 200, many}, Case{30, 200, about(30)}, Case{0, 5, none}, Case{50, 0, none},
          Case{100, 7, about(7)}, Case{300, 150, many}, Case{-1, 20, u""}, Case{20, -1, u""}}) {
        m_view->ChangeTankVornRemain(c.black, c.colour);
        EXPECT_EQ(Text(30601), c.text) << c.black << " " << c.colour;
    }
    // The other layouts keep no text.
    m_view->ChangeTankVornRemain(30, 40);
    Open(1);
    EXPECT_EQ(Text(30601), u"");
}

TEST_F(InkTankView, PicturesOfFullLowAndEmptyInks) {
    Open(1);
    struct Case {
        const char* name;
        StatusBuff buff;
        // A value of -1 equals no meter index, so the comparisons below then expect no mark on any
        // meter.
        int lowMeter;
        int endMeter;
    };
    const Case cases[] = {
        {"inks-full", Inks({100, 100, 100, 100}), -1, -1},
        {"inks-low", Inks({80, 8, 60, 40}, 0x10), 1, -1},
        {"inks-empty", Inks({80, 8, 0, 40}, 0x10, 0x100), 1, 2},
    };
    for (const Case& c : cases) {
        Refresh(c.buff);
        // Pending messages are handled first, so that the meters have painted their new state
        // before the picture is taken.
        ikw::testing::WindowDriver::RunUntilIdle();
        const auto shot = Capture(c.name);
        for (int k = 0; k < 4; ++k) {
            const RECT meter = ClientRect(kMeters[k]);
            // The comparison works both ways: the named meter must have more than 20 matches of
            // the colour, and each other meter 20 or fewer.
            EXPECT_EQ(shot.Count(m_dlg, meter, kLowMark) > 20, k == c.lowMeter) << c.name << " " << k;
            EXPECT_EQ(shot.Count(m_dlg, meter, kEndMark) > 20, k == c.endMeter) << c.name << " " << k;
        }
    }
}

} // namespace

namespace {

// The commands each meter of the pane was sent, counted on their way to its procedure.
int g_meterCommands[4] = {};
// One variable serves all four meters, so they must share the same window procedure; the loop in
// the test keeps the value from the last of them.
WNDPROC g_meterProc = nullptr;

// Each message is passed on after counting, so the meters behave as usual and their state can
// still be checked.
LRESULT CALLBACK CountingMeterProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INKMETER_CMD) {
        const int id = GetDlgCtrlID(hwnd);
        if (id >= kMeters[0] && id <= kMeters[3]) {
            ++g_meterCommands[id - kMeters[0]];
        }
    }
    return CallWindowProcW(g_meterProc, hwnd, msg, wParam, lParam);
}

} // namespace

// A steady printer's status shown again leaves the meters alone (each one drawn again is most
// of a poll's work); a meter whose level or mark changed, and every meter after anything else
// was sent to them, is sent its commands again.
TEST_F(InkTankView, TheSameStatusAgainSendsTheMetersNothing) {
    Open(2);
    // The procedures are replaced after the pane is opened, so the commands sent by opening it are
    // not counted.
    for (int id : kMeters) {
        g_meterProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(Item(id), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingMeterProc)));
    }
    // Reading the counts also sets them back to zero, so each call reports what was sent since the
    // one before. The bare calls further down throw away commands that are not under test.
    const auto sent = [] {
        std::vector<int> counts(std::begin(g_meterCommands), std::end(g_meterCommands));
        std::fill(std::begin(g_meterCommands), std::end(g_meterCommands), 0);
        return counts;
    };
    const StatusBuff low = Inks({80, 10, 50, 20}, 0x10);
    Refresh(low);
    EXPECT_EQ(sent(), (std::vector<int>{1, 2, 1, 1})) << "the set commands and the low mark";
    Refresh(low);
    EXPECT_EQ(sent(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(Meter(1).iMode, IMC_SET_TANK_LOW);
    EXPECT_EQ(Meter(1).aLevel[1], 10);

    Refresh(Inks({80, 10, 45, 20}, 0x10));
    EXPECT_EQ(sent(), (std::vector<int>{0, 0, 1, 0})) << "one level changed";
    EXPECT_EQ(Meter(2).aLevel[2], 45);
    // Meter 1 keeps its level of 10, yet one set command goes to it, because that is what takes
    // the low mark away.
    Refresh(Inks({80, 10, 45, 20}));
    EXPECT_EQ(sent(), (std::vector<int>{0, 1, 0, 0})) << "the low mark went";
    EXPECT_EQ(Meter(1).iMode, IMC_SET_TANK);

    // Disabling changes the meters themselves, so what the view last sent no longer describes
    // them. The same status must then go out in full, or the meters would keep their disabled
    // look.
    m_view->Enable(FALSE);
    m_view->Enable(TRUE);
    sent();
    Refresh(Inks({80, 10, 45, 20}));
    EXPECT_EQ(sent(), (std::vector<int>{1, 1, 1, 1})) << "after the pane was disabled";
    EXPECT_EQ(Meter(0).iMode, IMC_SET_TANK);
    m_view->SetViewStatus(MakeStatus(21, TROUBLESHOOT_TYPE_NONE, nullptr).get(), nullptr);
    sent();
    Refresh(Inks({80, 10, 45, 20}));
    EXPECT_EQ(sent(), (std::vector<int>{1, 1, 1, 1})) << "after a status without levels";
    // The status without levels had emptied this meter, so 20 shows that the level was really sent
    // again.
    EXPECT_EQ(Meter(3).aLevel[3], 20);
    // The meters get their own procedure back before TearDown, so closing the pane no longer goes
    // through the counting one.
    for (int id : kMeters) {
        SetWindowLongPtrW(Item(id), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_meterProc));
    }
}
