// The tips pane on the status window's template: the tip list from the language library, the
// rotation on the tip text's timer, the ink-low tip joining and leaving the list, help ids and
// the short extent with the tips off.
#include "PaneTest.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "windows/CTipView.h"

namespace {

using panetest::LibraryString;
using panetest::MakeJob;
using panetest::MakeStatus;
using panetest::PaneTest;

constexpr int kText = 318;

class TipView : public PaneTest {
protected:
    void SetUp() override {
        PaneTest::SetUp();
        // A tip stays fifteen virtual seconds: let them pass quickly.
        ikw::SetSetting("IKW_TIME_SCALE", "100");
        ASSERT_TRUE(m_view.Initialize(m_dlg, m_res, nullptr));
    }
    void TearDown() override {
        m_view.Terminate();
        PaneTest::TearDown();
    }
    void Open() {
        m_view.SetDisplayTips(TRUE);
        m_view.Show(TRUE);
        m_view.Enable(TRUE);
    }
    // A status of a job with these condition words.
    void Refresh(DWORD jobId, DWORD warning, DWORD error = 0, DWORD remainSeconds = 0,
                 bool remainValid = false) {
        StatusBuff buff;
        buff.bInkCount = 4;
        buff.dwWarningCondition = warning;
        buff.dwErrorCondition = error;
        ProgressData job = MakeJob(jobId, u"doc");
        job.bRemainTimeValid = remainValid ? 1 : 0;
        job.dwRemainTime = remainSeconds;
        CProgressInfo info;
        info.SetProgressData(job);
        m_view.SetViewStatus(MakeStatus(1, TROUBLESHOOT_TYPE_NONE, &buff).get(), &info);
    }
    std::u16string Shown() const { return ikw::testing::WindowDriver::Text(Item(kText)); }
    // The tips of the list in order.
    std::vector<DWORD> TipIds() const {
        std::vector<DWORD> ids;
        for (int i = 0; i < m_view.m_TipList.GetCount(); ++i) {
            DWORD text = 0;
            DWORD help = 0;
            m_view.m_TipList.GetAt(i, &text, &help);
            ids.push_back(text);
        }
        return ids;
    }

    CTipView m_view;
};

TEST_F(TipView, ListHoldsTheOrdinaryTipsAndShowsTheFirst) {
    EXPECT_EQ(TipIds(), (std::vector<DWORD>{2300, 2301, 2302, 2303}));
    EXPECT_EQ(m_view.m_InkLowTip[0], 2201u);
    EXPECT_EQ(m_view.m_InkLowTip[1], 2202u);
    EXPECT_EQ(m_view.m_nNowIndex, 0);
    EXPECT_EQ(Shown(), LibraryString(2300));
    EXPECT_EQ(m_view.GetTipHelpId(), 0x10005u);
    EXPECT_NE(SendMessageW(Item(319), STM_GETICON, 0, 0), 0);
    EXPECT_EQ(m_view.m_rcView.top, OuterTop(379));
    EXPECT_EQ(m_view.m_rcView.bottom, OuterTop(382));
}

TEST_F(TipView, HelpIdsAreHexadecimalAfterTheirPrefixElseDecimal) {
    struct Case {
        const char16_t* text;
        DWORD id;
    };
    for (const Case c : {Case{u"0x10004", 0x10004}, Case{u"0xAbCdEf", 0xABCDEF}, Case{u"0x1g", 0},
                         Case{u"0x", 0}, Case{u"0x12 ", 0}, Case{u"65540", 65540}, Case{u"0X10", 0},
                         Case{u"12ab", 12}, Case{u"", 0}, Case{u"x10", 0}}) {
        EXPECT_EQ(CTipView::ParseHelpId(c.text), c.id) << ikw::ToUtf8(c.text);
    }
}

TEST_F(TipView, TheTextsTimerReachesThePaneThroughItsSubclass) {
    Open();
    ASSERT_EQ(m_view.m_nTimerID, CTipView::IDT_TIP);
    ASSERT_NE(m_view.m_pfnOldTextProc, nullptr);
    m_view.m_nTickCount = 1;
    // The text's next tick shows the next tip; a late thread that finds several periods gone
    // meets no second tick.
    ASSERT_TRUE(ikw::testing::WindowDriver::RunToTimer(m_view.m_TipText.m_hWnd, CTipView::IDT_TIP));
    EXPECT_EQ(m_view.m_nNowIndex, 1);
    EXPECT_EQ(Shown(), LibraryString(2301));
    EXPECT_EQ(m_view.m_nTickCount, CTipView::kTicksPerTip);
}

TEST_F(TipView, FiveTicksMakeATipUnlessTheJobIsNearlyDone) {
    Open();
    Refresh(4, 0);
    auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            m_view.OnTipTimer(CTipView::IDT_TIP);
        }
    };
    ticks(4);
    EXPECT_EQ(m_view.m_nNowIndex, 0);
    m_view.OnTipTimer(7); // another timer of the control
    ticks(1);
    EXPECT_EQ(m_view.m_nNowIndex, 1);
    EXPECT_EQ(Shown(), LibraryString(2301));
    Refresh(4, 0, 0, 14, true);
    ticks(5);
    EXPECT_EQ(m_view.m_nNowIndex, 1);
    Refresh(4, 0, 0, 15, true);
    ticks(5);
    EXPECT_EQ(m_view.m_nNowIndex, 2);
    // The rotation wraps after the last tip.
    ticks(10);
    EXPECT_EQ(m_view.m_nNowIndex, 0);

    // Hiding stops the rotation and forgets the tip; showing starts it again.
    m_view.Show(FALSE);
    EXPECT_EQ(m_view.m_nTimerID, 0u);
    EXPECT_EQ(m_view.m_nNowIndex, -1);
    ticks(5);
    EXPECT_EQ(m_view.m_nNowIndex, -1);
    m_view.Show(TRUE);
    EXPECT_EQ(m_view.m_nTimerID, CTipView::IDT_TIP);
    ticks(5);
    EXPECT_EQ(m_view.m_nNowIndex, 0);
}

TEST_F(TipView, ANewJobShowsTheNextTipAtOnce) {
    Open();
    Refresh(4, 0); // the first record only
    EXPECT_EQ(m_view.m_nNowIndex, 0);
    Refresh(4, 0);
    EXPECT_EQ(m_view.m_nNowIndex, 0);
    m_view.m_nTickCount = 2;
    Refresh(5, 0);
    EXPECT_EQ(m_view.m_nNowIndex, 1);
    EXPECT_EQ(m_view.m_nTickCount, CTipView::kTicksPerTip);
    Refresh(0, 0);
    EXPECT_EQ(m_view.m_nNowIndex, 1);
    // Without a parsed status nothing is taken.
    CProgressInfo info;
    info.SetProgressData(MakeJob(9, u"doc"));
    m_view.SetViewStatus(MakeStatus(21).get(), &info);
    EXPECT_EQ(m_view.m_nNowIndex, 1);
}

TEST_F(TipView, InkLowTipJoinsAndLeavesWithoutTheIndexPassingTheEnd) {
    Open();
    Refresh(4, 0x10);
    Refresh(4, 0x01000000); // a second warning adds it once only
    EXPECT_EQ(TipIds(), (std::vector<DWORD>{2300, 2301, 2302, 2303, 2201}));
    // An error alone leaves it in the list.
    Refresh(4, 0, 0x100);
    EXPECT_EQ(TipIds().size(), 5u);
    // The ink-low tip is the one shown when the condition clears.
    for (int i = 0; i < 4; ++i) {
        m_view.ChangeNextTip();
    }
    ASSERT_EQ(m_view.m_nNowIndex, 4);
    EXPECT_EQ(m_view.GetTipHelpId(), 0x10004u);
    Refresh(4, 0);
    EXPECT_EQ(TipIds(), (std::vector<DWORD>{2300, 2301, 2302, 2303}));
    EXPECT_EQ(m_view.m_nNowIndex, 3);
    EXPECT_EQ(m_view.GetTipText(), LibraryString(2303));
    m_view.ChangeNextTip();
    EXPECT_EQ(m_view.m_nNowIndex, 0);

    // A tip before the shown one leaves: the same tip stays shown.
    Refresh(4, 0x10);
    m_view.m_TipList.RemoveAll();
    m_view.m_TipList.Add(2201, 2202);
    m_view.m_TipList.Add(2300, 2400);
    m_view.m_nNowIndex = 1;
    m_view.SetInkLowTip(FALSE);
    EXPECT_EQ(m_view.m_nNowIndex, 0);
    EXPECT_EQ(m_view.GetTipText(), LibraryString(2300));
}

TEST_F(TipView, EmptyListShowsNoTip) {
    Open();
    m_view.m_TipList.RemoveAll();
    m_view.ChangeNextTip();
    EXPECT_EQ(m_view.m_nNowIndex, -1);
    EXPECT_EQ(m_view.GetTipText(), u"");
    EXPECT_EQ(m_view.GetTipHelpId(), 0u);
    m_view.m_nTickCount = 1;
    m_view.OnTipTimer(CTipView::IDT_TIP);
    EXPECT_EQ(Shown(), u"");
}

TEST_F(TipView, TipsOffShortenThePaneAndHideTheText) {
    Open();
    int full = 0;
    m_view.GetSize(nullptr, &full);
    EXPECT_EQ(full, OuterTop(382) - OuterTop(379));
    m_view.SetDisplayTips(FALSE);
    int small = 0;
    m_view.GetSize(nullptr, &small);
    EXPECT_EQ(small, OuterTop(kText) - OuterTop(379));
    for (int id : {kText, 319, 320}) {
        EXPECT_FALSE(Visible(Item(id))) << id;
        EXPECT_FALSE(Enabled(Item(id))) << id;
    }
    EXPECT_TRUE(Visible(Item(317)));
    EXPECT_TRUE(Enabled(Item(317)));
    EXPECT_EQ(GetFocus(), Item(317));
    m_view.SetDisplayTips(TRUE);
    for (int id : {kText, 319, 320}) {
        EXPECT_TRUE(Visible(Item(id))) << id;
        EXPECT_TRUE(Enabled(Item(id))) << id;
    }
    // The pane moves its four controls.
    const RECT text = ClientRect(kText);
    m_view.Move(m_view.m_ptCurrent.x, m_view.m_ptCurrent.y + 12);
    EXPECT_EQ(ClientRect(kText).top, text.top + 12);
}

TEST_F(TipView, PictureShowsTheTipWithItsIcon) {
    Open();
    ikw::testing::WindowDriver::RunUntilIdle();
    auto shot = Capture("tips-shown");
    EXPECT_GT(shot.Count(m_dlg, ClientRect(319), panetest::kInfoIcon), 100);
    const RECT text = ClientRect(kText);
    EXPECT_GT(shot.Count(m_dlg, text, GetSysColor(COLOR_WINDOWTEXT)), 50);
    m_view.SetDisplayTips(FALSE);
    ikw::testing::WindowDriver::RunUntilIdle();
    shot = Capture("tips-off");
    EXPECT_EQ(shot.Count(m_dlg, ClientRect(319), panetest::kInfoIcon), 0);
    EXPECT_EQ(shot.Count(m_dlg, text, GetSysColor(COLOR_WINDOWTEXT)), 0);
}

} // namespace
