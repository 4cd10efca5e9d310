// The progress pane on the status window's template: the job's texts and bar, Pause and Stop,
// the paper text's caret, the pictures and the where-to-buy button.
#include "PaneTest.h"
#include "windows/CProgressView.h"

namespace {

using panetest::PaneTest;

// Control ids in the dialog template. Others, such as 389, are written as plain numbers in the
// tests.
constexpr int kDocument = 300;
constexpr int kPages = 301;
constexpr int kTimeLeft = 302;
constexpr int kPicture = 304;
constexpr int kPaper = 306;
constexpr int kStop = 308;
constexpr int kPause = 309;

// The media and paper ids are fixed at 2 and 9, so two records made here never differ in them. A
// test that wants the paper text rebuilt must change an id itself.
ProgressData Job(DWORD id, DWORD page, DWORD pages, DWORD progress, DWORD total) {
    ProgressData job = panetest::MakeJob(id, u"Отчёт за квартал.doc");
    job.dwSheetsCurrent = page;
    job.dwSheetsTotal = pages;
    job.dwProgressCurrent = progress;
    job.dwProgressTotal = total;
    job.wMediaTypeId = 2;
    job.wPaperSizeId = 9;
    // copy writes no terminating null: the text ends correctly only where the buffer is already
    // zero behind it. The limit leaves the last element untouched.
    std::u16string(u"Обычная бумага").copy(job.szMediaType, PROGRESS_TEXT_CHARS - 1);
    std::u16string(u"A4").copy(job.szPaperSize, PROGRESS_TEXT_CHARS - 1);
    return job;
}

class ProgressView : public PaneTest {
protected:
    void SetUp() override {
        PaneTest::SetUp();
        // The base SetUp has to run first, as the dialog and resources come from it. If this
        // assertion fails, gtest skips the test body but still runs TearDown, so Terminate is
        // reached then too.
        ASSERT_TRUE(m_view.Initialize(m_dlg, m_res, nullptr));
        // gtest builds a new fixture for each test, so the global pointer has to be set each time.
        panetest::g_drawingPane = &m_view;
    }
    void TearDown() override {
        // Reverse order of SetUp: the pane lets go before the base takes down what it was
        // initialised with.
        m_view.Terminate();
        PaneTest::TearDown();
    }
    void Open() {
        m_view.Show(TRUE);
        m_view.Enable(TRUE);
    }
    // The record lives only for this call, so what the pane compares between refreshes, such as
    // the job id, has to be its own copy.
    void Refresh(const ProgressData& job) {
        CProgressInfo info;
        info.SetProgressData(job);
        m_view.SetViewStatus(nullptr, &info);
    }
    std::u16string Text(int id) const { return ikw::testing::WindowDriver::Text(Item(id)); }

    CProgressView m_view;
};

TEST_F(ProgressView, InitialisationClearsTheJobAndMeasuresToTheBottom) {
    RECT outer{};
    GetWindowRect(m_dlg, &outer);
    // The tips pane's test expects its bottom at the same control, so the two panes meet here
    // without a gap.
    EXPECT_EQ(m_view.m_rcView.top, OuterTop(382));
    EXPECT_EQ(m_view.m_rcView.bottom, (outer.bottom - outer.top) - GetSystemMetrics(SM_CYDLGFRAME));
    for (int id : {kDocument, kPages, kTimeLeft, kPaper}) {
        EXPECT_EQ(Text(id), u"") << id;
    }
    EXPECT_EQ(m_view.m_ProgressBar.m_nMax, 100);
    EXPECT_EQ(m_view.m_ProgressBar.m_nPos, 0);
    EXPECT_EQ(m_view.m_JobPicture.m_nFrameCount, 3);
    EXPECT_EQ(m_view.m_JobPicture.m_nBitmapID, 589);
    EXPECT_EQ(m_view.m_BannerPicture.m_nBitmapID, 595);
    // A record that nobody shows leaves the pane as it is.
    CProgressInfo hidden;
    ProgressData job = Job(4, 1, 2, 10, 100);
    // This field alone hides the record: the rest is an ordinary job whose name would otherwise
    // appear.
    job.dwParam = 0;
    hidden.SetProgressData(job);
    m_view.SetViewStatus(nullptr, &hidden);
    EXPECT_EQ(Text(kDocument), u"");
    // Nothing is checked afterwards: a null record only has to be survived.
    m_view.SetViewStatus(nullptr, nullptr);
}

TEST_F(ProgressView, JobTextsAndBar) {
    Open();
    Refresh(Job(4, 3, 10, 37, 100));
    EXPECT_EQ(Text(kPages), u"Страница:3/10");
    EXPECT_EQ(Text(kPaper), u"Тип носителя : Обычная бумага\r\nРазмер бумаги : A4\r\n");
    EXPECT_EQ(Text(kDocument).substr(0, 5), u"Отчёт");
    EXPECT_EQ(m_view.m_ProgressBar.m_nMax, 100);
    EXPECT_EQ(m_view.m_ProgressBar.m_nPos, 37);

    struct Case {
        DWORD valid, seconds;
        const char16_t* text;
    };
    // Below 60 seconds the text counts seconds, from there whole minutes rounded down: 3599 / 60
    // gives 59. The last case follows a shown text, so it also proves that an invalid time clears
    // the old one.
    for (const Case c :
         {Case{1, 59, u"Осталось 59 сек"}, Case{1, 60, u"Осталось 1 мин"}, Case{1, 3599, u"Осталось 59 мин"},
          Case{1, 0, u"Осталось 0 сек"}, Case{0, 120, u""}}) {
        ProgressData job = Job(4, 3, 10, 37, 100);
        job.bRemainTimeValid = c.valid;
        job.dwRemainTime = c.seconds;
        Refresh(job);
        EXPECT_EQ(Text(kTimeLeft), c.text) << c.seconds;
    }
    struct Bar {
        DWORD value, total;
        int max, pos;
    };
    // The order matters. A total of 0, or one that is negative as a signed number, falls back to
    // an empty bar of 100. In the last case the value is -1 when signed, and the bar keeps the 300
    // of 600 from the case before.
    for (const Bar b : {Bar{5, 0, 100, 0}, Bar{7, 0x80000000u, 100, 0}, Bar{300, 600, 600, 300},
                        Bar{0xFFFFFFFFu, 50, 600, 300}}) {
        Refresh(Job(4, 3, 10, b.value, b.total));
        EXPECT_EQ(m_view.m_ProgressBar.m_nMax, b.max) << b.value << "/" << b.total;
        EXPECT_EQ(m_view.m_ProgressBar.m_nPos, b.pos) << b.value << "/" << b.total;
    }
    // The paper text is kept while the ids stay; a change of media is shown.
    SetWindowTextW(Item(kPaper), u"x");
    // Any rewrite would replace the planted x, even though page and progress have changed here.
    Refresh(Job(4, 4, 10, 40, 100));
    EXPECT_EQ(Text(kPaper), u"x");
    ProgressData other = Job(4, 4, 10, 40, 100);
    // The media name stays the same, so it is the id that triggers the rewrite.
    other.wMediaTypeId = 3;
    Refresh(other);
    EXPECT_EQ(Text(kPaper).substr(0, 12), u"Тип носителя");
}

TEST_F(ProgressView, PauseShowsTheResumeCaptionAndTheOverlay) {
    Open();
    ProgressData job = Job(4, 1, 2, 10, 100);
    job.dwJobStatus = NVM_JOBSTATUS_PAUSED;
    Refresh(job);
    EXPECT_EQ(Text(kPause), u"Печать");
    EXPECT_EQ(m_view.m_JobPicture.m_Overlay.nIconID, 640);
    EXPECT_EQ(m_view.m_JobPicture.m_Overlay.cx, 32);
    // Pending paints must be drawn before the capture, or it would show the picture without its
    // overlay.
    ikw::testing::WindowDriver::RunUntilIdle();
    EXPECT_GT(Capture("progress-paused").Count(m_dlg, ClientRect(kPicture), panetest::kPauseOverlay), 100);

    job.dwJobStatus = 0;
    Refresh(job);
    EXPECT_EQ(Text(kPause), u"Пауза");
    EXPECT_EQ(m_view.m_JobPicture.m_Overlay.nIconID, 0);
    ikw::testing::WindowDriver::RunUntilIdle();
    EXPECT_EQ(Capture("progress-printing").Count(m_dlg, ClientRect(kPicture), panetest::kPauseOverlay), 0);
}

TEST_F(ProgressView, NextJobEnablesStopAndPauseAgain) {
    Open();
    // Stop was pressed: both off. The first record shown does not count as a new job.
    EnableWindow(Item(kStop), FALSE);
    EnableWindow(Item(kPause), FALSE);
    Refresh(Job(4, 1, 2, 10, 100));
    EXPECT_FALSE(Enabled(Item(kStop)));
    EXPECT_FALSE(Enabled(Item(kPause)));
    Refresh(Job(4, 2, 2, 60, 100));
    EXPECT_FALSE(Enabled(Item(kStop)));
    // The id going from 4 to 5 is what marks a new job; page and progress changes within job 4
    // left Stop off.
    Refresh(Job(5, 1, 3, 0, 100));
    EXPECT_TRUE(Enabled(Item(kStop)));
    EXPECT_TRUE(Enabled(Item(kPause)));

    // A pause of a job whose Pause was off comes back on with the focus while Stop is on.
    EnableWindow(Item(kPause), FALSE);
    ProgressData paused = Job(5, 1, 3, 0, 100);
    paused.dwJobStatus = NVM_JOBSTATUS_PAUSED;
    Refresh(paused);
    EXPECT_TRUE(Enabled(Item(kPause)));
    EXPECT_EQ(GetFocus(), Item(kPause));
    // Not while the pane is disabled.
    m_view.Enable(FALSE);
    // Job 6 is new and would turn Stop on, as job 5 did, if the pane were enabled.
    Refresh(Job(6, 1, 3, 0, 100));
    EXPECT_FALSE(Enabled(Item(kStop)));
}

TEST_F(ProgressView, PaperTextLosesItsCaret) {
    Open();
    const RECT paper = ClientRect(kPaper);
    // One pixel wide and 11 rows high, where the caret stands before the first character. The
    // caret has the text's colour, so only a column without text can tell them apart.
    const RECT caretColumn{paper.left, paper.top + 1, paper.left + 1, paper.top + 12};
    const COLORREF caret = GetSysColor(COLOR_WINDOWTEXT);
    ::SetFocus(Item(kPaper));
    // Showing the caret repaints the text once; the paint's own hiding repaints nothing.
    ASSERT_TRUE(ikw::testing::WindowDriver::RunUntilIdle());
    EXPECT_GE(Capture("paper-focused").Count(m_dlg, caretColumn, caret), 10);
    Refresh(Job(4, 1, 2, 10, 100));
    ASSERT_TRUE(ikw::testing::WindowDriver::RunUntilIdle());
    // The text starts further in: the caret's column stays free of it.
    EXPECT_EQ(Capture("paper-shown").Count(m_dlg, caretColumn, caret), 0);
    EXPECT_EQ(GetFocus(), Item(kPaper));
}

TEST_F(ProgressView, ControlStatesAndWhereToBuy) {
    Open();
    EXPECT_EQ(m_view.GetControlState(kStop), 3u);
    // Going from 3 to 2 clears the lowest bit, which carries the enabled state.
    EXPECT_TRUE(m_view.SetControlState(kStop, 2));
    EXPECT_FALSE(Enabled(Item(kStop)));
    EXPECT_EQ(m_view.GetControlState(kStop), 2u);
    // The pane reports no state for these ids, not even for 378 and 389, which it does move.
    for (int id : {378, 389, 212, 1}) {
        EXPECT_EQ(m_view.GetControlState(id), 0xFFFFu) << id;
        EXPECT_FALSE(m_view.SetControlState(id, 0)) << id;
    }
    EXPECT_FALSE(Visible(Item(389)));
    m_view.SetWhereToBuyMode(TRUE);
    m_view.Show(TRUE);
    ikw::testing::WindowDriver::RunUntilIdle();
    EXPECT_TRUE(Visible(Item(389)));
    EXPECT_GT(Capture("progress-where-to-buy").Count(m_dlg, ClientRect(389), RGB(0xFF, 0xCC, 0x00)), 500);
    m_view.Show(FALSE);
    for (int id : {kDocument, kPicture, kStop, kPause, 389}) {
        EXPECT_FALSE(Visible(Item(id))) << id;
    }
}

TEST_F(ProgressView, MoveTakesEveryControl) {
    const int ids[] = {300, 301, 302, 304, 305, 306, 308, 309, 378, 389};
    // The pane is never opened in this test, so the move has to reach controls that were not shown
    // through it.
    std::vector<RECT> before;
    for (int id : ids) {
        before.push_back(ClientRect(id));
    }
    const POINT start = m_view.m_ptCurrent;
    // Move takes a position, not a distance, so the target is worked out from the current point:
    // same x, 100 higher.
    m_view.Move(start.x, start.y - 100);
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        EXPECT_EQ(ClientRect(ids[i]).top, before[i].top - 100) << ids[i];
    }
}

} // namespace
