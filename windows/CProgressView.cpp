/*
 * Drives the dialog controls that follow a print job. Initialize attaches the control wrappers to
 * their windows and empties them; after that SetViewStatus fetches one record from the progress
 * source, and ShowJobInfo spreads it over the texts, the bar and the buttons. The job id and the
 * three paper ids shown last stay in the object, so that the next record can be compared with
 * them. Enable, Show and Move work through fixed lists of control ids.
 */
#include "windows/CProgressView.h"

#include <iterator>
#include <string>

#include "engine/CProgressInfo.h"
#include "foundation/CMonitorContext.h"
#include "foundation/PictureIconDesc.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "ikw/text.h"
#include "win/gdi.h"

namespace {

constexpr int kBannerBitmap = 595;
constexpr int kJobFrames[] = {589, 590, 591};
constexpr int kPausedOverlay = 640;
constexpr int kTextChars = 260;

constexpr UINT kPagesText = 1700;
constexpr UINT kMinutesText = 1702;
constexpr UINT kSecondsText = 1703;
constexpr UINT kMediaTypeText = 1560;
constexpr UINT kPaperSizeText = 1500;
constexpr UINT kPauseCaption = 1602;
constexpr UINT kResumeCaption = 1603;

constexpr int kJobControls[] = {CProgressView::kDocument,    CProgressView::kPages,
                                CProgressView::kTimeLeft,    CProgressView::kJobPicture,
                                CProgressView::kProgressBar, CProgressView::kPaperText,
                                CProgressView::kStopButton,  CProgressView::kPauseButton};
// Every control the pane shows, enables and moves besides the where-to-buy button.
constexpr int kPaneControls[] = {CProgressView::kBannerPicture, CProgressView::kJobPicture,
                                 CProgressView::kDocument,      CProgressView::kPages,
                                 CProgressView::kTimeLeft,      CProgressView::kProgressBar,
                                 CProgressView::kPaperText,     CProgressView::kStopButton,
                                 CProgressView::kPauseButton,   CProgressView::kUtilityButton};

std::u16string Text(UINT id) {
    return LoadResourceText(g_MonitorContext.GetResourceInstance(), id, kTextChars);
}

std::u16string Number(long long n) {
    return ikw::FromUtf8(std::to_string(n));
}

// A text field of the record, read no further than the field, terminated or not.
template <std::size_t N>
std::u16string Field(const WCHAR (&text)[N]) {
    std::size_t length = 0;
    while (length < N && text[length] != 0) {
        ++length;
    }
    return std::u16string(text, length);
}

} // namespace

// The wrappers need their window handles before ClearJobInfo writes through them, so the clearing
// comes after the attaching. The result is that of measuring the pane, not of the single
// attachments.
BOOL CProgressView::Initialize(HWND dialog, HINSTANCE owner, const ViewNames* names) {
    CBaseView::Initialize(dialog, owner, names);
    HMODULE images = g_MonitorContext.GetImageResourceInstance();
    m_BannerPicture.Attach(Item(kBannerPicture), FALSE);
    m_BannerPicture.SetModule(images);
    m_BannerPicture.SetSize(120, 42);
    m_BannerPicture.SetBitmap(kBannerBitmap);
    m_JobPicture.Attach(Item(kJobPicture), FALSE);
    m_JobPicture.SetModule(images);
    m_JobPicture.SetSize(111, 88);
    m_JobPicture.SetFrames(static_cast<int>(std::size(kJobFrames)), kJobFrames);
    m_Document.m_hWnd = Item(kDocument);
    m_Pages.m_hWnd = Item(kPages);
    m_TimeLeft.m_hWnd = Item(kTimeLeft);
    m_PaperText.m_hWnd = Item(kPaperText);
    m_StopButton.m_hWnd = Item(kStopButton);
    m_PauseButton.m_hWnd = Item(kPauseButton);
    if (m_ProgressBar.Attach(Item(kProgressBar))) {
        m_ProgressBar.SetBarColor(GetSysColor(COLOR_ACTIVECAPTION), FALSE);
        m_ProgressBar.SetBackColor(RGB(255, 255, 255), FALSE);
    }
    AttachWhereToBuyButton(m_WhereToBuyButton, Item(kWhereToBuyButton));
    ClearJobInfo();
    return MeasureExtent(kTopMarker, 0);
}

void CProgressView::Terminate() {
    m_JobPicture.Stop();
}

BOOL CProgressView::Enable(BOOL enable) {
    const BOOL previous = CBaseView::Enable(enable);
    for (int id : kPaneControls) {
        EnableWindow(Item(id), enable);
    }
    m_WhereToBuyButton.EnableWindow(enable);
    return previous;
}

BOOL CProgressView::Show(BOOL show) {
    const BOOL previous = CBaseView::Show(show);
    for (int id : kPaneControls) {
        ShowWindow(Item(id), show ? SW_SHOW : SW_HIDE);
    }
    // SetWhereToBuyMode just stores its flag, so a change of mode reaches the button at the next
    // Show. Showing the pane with the mode off hides the button.
    m_WhereToBuyButton.ShowWindow(show && m_bWhereToBuyMode ? SW_SHOW : SW_HIDE);
    return previous;
}

void CProgressView::Move(int x, int y) {
    static constexpr int kMoved[] = {kBannerPicture, kJobPicture,    kDocument,        kPages,
                                     kTimeLeft,      kProgressBar,   kPaperText,       kStopButton,
                                     kPauseButton,   kUtilityButton, kWhereToBuyButton};
    MoveControls(x, y, kMoved, static_cast<int>(std::size(kMoved)));
}

void CProgressView::OnDrawItem(int controlId, const DRAWITEMSTRUCT* item) {
    if (controlId == kWhereToBuyButton) {
        m_WhereToBuyButton.DrawItem(item);
    }
}

UINT CProgressView::GetControlState(int id) const {
    return ControlState(kJobControls, static_cast<int>(std::size(kJobControls)), id);
}

BOOL CProgressView::SetControlState(int id, UINT state) {
    return SetControlStateOf(kJobControls, static_cast<int>(std::size(kJobControls)), id, state);
}

void CProgressView::SetWhereToBuyText(LPCWSTR text) {
    m_WhereToBuyButton.SetText(text);
    m_WhereToBuyButton.Invalidate(TRUE);
}

void CProgressView::ClearJobInfo() {
    m_Document.SetText(u"");
    m_Pages.SetWindowText(u"");
    m_PaperText.SetWindowText(u"");
    m_TimeLeft.SetWindowText(u"");
    m_ProgressBar.SetRange(0, 100, FALSE);
    m_ProgressBar.SetPos(0, TRUE);
}

// Without a progress source or a record the pane keeps what it shows, and the answer is still
// TRUE.
BOOL CProgressView::SetViewStatus(const CPrinterStatus* /*status*/, CProgressInfo* progress) {
    ProgressData record{};
    if (progress == nullptr || !progress->GetProgressData(&record, 0)) {
        return TRUE;
    }
    // The first record is shown without counting as a new job.
    if (!m_bFirstRecord) {
        // Taking over the id beforehand makes the new-job test in ShowJobInfo fail for this
        // record, so that test does not enable Pause and Stop.
        m_dwLastJobId = record.dwJobId;
        m_bFirstRecord = TRUE;
    }
    ShowJobInfo(record);
    // Stored after ShowJobInfo, which compares the record with the job before it; stored earlier,
    // a new job would not be noticed.
    m_dwLastJobId = record.dwJobId;
    return TRUE;
}

void CProgressView::ShowJobInfo(const ProgressData& record) {
    m_Document.SetText(Field(record.szDocument).c_str());
    // The templates come from the language library: only their numbers are filled.
    m_Pages.SetWindowText(FillTemplateInOrder(Text(kPagesText), {u"%d", u"%d"},
                                              {Number(record.dwSheetsCurrent), Number(record.dwSheetsTotal)})
                              .c_str());
    ShowPaperText(record);

    if (record.bRemainTimeValid != 0) {
        // Minutes are shown as soon as there is a whole one, rounded down: 125 seconds give 2
        // minutes, while 59 give 0 and are shown as 59 seconds.
        const long long seconds = record.dwRemainTime;
        const long long minutes = seconds / 60;
        // The filled texts are temporaries, and their c_str() pointers stay valid just until this
        // statement ends, so they must not be kept in a variable.
        m_TimeLeft.SetWindowText(
            minutes > 0 ? FillTemplateInOrder(Text(kMinutesText), {u"%d"}, {Number(minutes)}).c_str()
                        : FillTemplateInOrder(Text(kSecondsText), {u"%d"}, {Number(seconds)}).c_str());
    } else {
        m_TimeLeft.SetWindowText(u"");
    }

    const auto total = static_cast<int>(record.dwProgressTotal);
    const auto value = static_cast<int>(record.dwProgressCurrent);
    // A total of zero or less empties the bar, and a negative position leaves it as it is. A total
    // of 40 with a position of 10 fills a quarter of the bar.
    if (total <= 0) {
        m_ProgressBar.SetRange(0, 100, FALSE);
        m_ProgressBar.SetPos(0, TRUE);
    } else if (value >= 0) {
        m_ProgressBar.SetRange(0, total, FALSE);
        m_ProgressBar.SetPos(value, TRUE);
    }

    // A job other than the last one gets both buttons back, whatever state the job before left
    // them in, but not while the pane is disabled.
    if (record.dwJobId != m_dwLastJobId && m_bEnabled) {
        m_PauseButton.EnableWindow(TRUE);
        m_StopButton.EnableWindow(TRUE);
    }
    ShowPauseState(record);
}

void CProgressView::ShowPaperText(const ProgressData& record) {
    const WORD ids[3] = {record.wPaperSourceId, record.wMediaTypeId, record.wPaperSizeId};
    // The three ids stand for the whole text: as long as they equal the ones remembered, the
    // strings are neither loaded nor compared.
    if (std::equal(std::begin(ids), std::end(ids), m_wLastPaperIds)) {
        return;
    }
    const std::u16string text = Text(kMediaTypeText) + u" : " + Field(record.szMediaType) + u"\r\n" +
                                Text(kPaperSizeText) + u" : " + Field(record.szPaperSize) + u"\r\n";
    std::u16string shown;
    m_PaperText.GetWindowText(shown);
    if (shown != text) {
        m_PaperText.SetWindowText(text.c_str());
    }
    // The text is read-only: a caret blinking in it would only suggest otherwise.
    HideCaret(m_PaperText.m_hWnd);
    std::copy(std::begin(ids), std::end(ids), m_wLastPaperIds);
}

// The button's caption serves as the memory of the pause state. When it differs from the one the
// job status asks for, the caption and the overlay on the job picture are changed together: a
// paused job gets the resume caption and the overlay, another job the pause caption and no
// overlay.
void CProgressView::ShowPauseState(const ProgressData& record) {
    std::u16string caption;
    m_PauseButton.GetWindowText(caption);
    bool changed = false;
    if ((record.dwJobStatus & NVM_JOBSTATUS_PAUSED) != 0) {
        const std::u16string resume = Text(kResumeCaption);
        if (caption != resume) {
            m_PauseButton.SetWindowText(resume.c_str());
            const PictureIconDesc overlay{kPausedOverlay, 0, 0, 32, 32, 0};
            m_JobPicture.SetOverlayIcon(&overlay);
            changed = true;
        }
    } else {
        const std::u16string pause = Text(kPauseCaption);
        if (caption != pause) {
            m_PauseButton.SetWindowText(pause.c_str());
            m_JobPicture.SetOverlayIcon(nullptr);
            changed = true;
        }
    }
    HWND pauseButton = m_PauseButton.m_hWnd;
    // Once the caption has changed, a greyed Pause button is made usable again, provided that Stop
    // and the pane are enabled. It is enabled before it gets the focus, since a disabled window
    // cannot take it.
    if (changed && pauseButton != nullptr && !IsWindowEnabled(pauseButton) &&
        IsWindowEnabled(m_StopButton.m_hWnd) && m_bEnabled) {
        m_PauseButton.EnableWindow(TRUE);
        ::SetFocus(pauseButton);
    }
}
