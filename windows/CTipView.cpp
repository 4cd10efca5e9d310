/*
 * Rotates printing tips in a subclassed text control and ties the rotation to the running job.
 * Initialize builds a list of string id pairs and puts up the first tip, and Show starts a timer
 * on the text control, whose WM_TIMER comes back through the subclass procedure to OnTipTimer.
 * SetViewStatus adds or removes the ink-low tip, moves on at a new job and stores the remaining
 * time that OnTipTimer checks. Text and help id are both looked up through m_nNowIndex, so a
 * change to the list has to keep that index valid. Initialize must come before Show, because the
 * timer needs the text control's handle.
 */
#include "windows/CTipView.h"

#include <iterator>

#include "engine/CPrinterStatus.h"
#include "engine/CProgressInfo.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/DialogFunctions.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "win/controls.h"
#include "win/resource.h"

namespace {

constexpr UINT kTipCountText = 2203;
constexpr DWORD kInkLowText = 2201;
constexpr DWORD kInkLowHelp = 2202;
constexpr UINT kFirstTipText = 2300;
constexpr UINT kFirstTipHelp = 2400;
// The tip texts and their help ids lie in blocks of a hundred: a count beyond that would read
// one block as the other.
constexpr int kMaxTips = 100;
constexpr int kInfoIcon = 631;
constexpr int kTextChars = 1024;
// A job this close to its end keeps the tip it shows.
constexpr DWORD kKeepTipSeconds = 14;
// Ids the pane moves that the template does not carry.
constexpr int kExtraControl = 216;
// The low bit of each ink's nibble: its first ink-low warning.
constexpr DWORD kInkLowBits = 0x11111111;

std::u16string Text(UINT id, int chars = kTextChars) {
    return LoadResourceText(g_MonitorContext.GetResourceInstance(), id, chars);
}

} // namespace

CTipView::~CTipView() {
    if (m_hIcon != nullptr) {
        DestroyIcon(m_hIcon);
    }
}

BOOL CTipView::Initialize(HWND dialog, HINSTANCE owner, const ViewNames* names) {
    CBaseView::Initialize(dialog, owner, names);
    m_TipsButton.m_hWnd = Item(kTipsButton);
    m_HelpButton.m_hWnd = Item(kHelpButton);
    m_TipIcon.m_hWnd = Item(kTipIcon);
    // Loaded once, so a second Initialize reuses the handle. It is not a shared icon, so the pane
    // owns it and the destructor destroys it.
    if (m_hIcon == nullptr) {
        m_hIcon =
            static_cast<HICON>(LoadImageW(g_MonitorContext.GetImageResourceInstance(),
                                          MAKEINTRESOURCEW(kInfoIcon), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
    }
    if (m_TipIcon.m_hWnd != nullptr) {
        SendMessageW(m_TipIcon.m_hWnd, STM_SETICON, reinterpret_cast<WPARAM>(m_hIcon), 0);
    }
    SubclassControl(m_TipText.m_hWnd, Item(kTipText), this, TipTextSubclassProc, m_pfnOldTextProc);
    BuildTipList();
    // Without the text control or the markers the pane fails here, before any tip is shown or the
    // tick count is set.
    if (m_TipText.m_hWnd == nullptr || !MeasureExtent(kTopMarker, kBottomMarker)) {
        return FALSE;
    }
    RECT dialogRect{};
    RECT text{};
    GetWindowRect(m_hDlg, &dialogRect);
    GetWindowRect(m_TipText.m_hWnd, &text);
    // Both tops are screen coordinates, so their difference is relative to the dialog window: with
    // the text at 300, the dialog at 100 and m_rcView.top at 120 the short height is 80.
    m_nShortHeight = (text.top - dialogRect.top) - m_rcView.top;
    ShowNextTip();
    m_nTickCount = kTicksPerTip;
    return TRUE;
}

// The count string includes the ink-low tip, which is kept apart from the ordinary ones. A count
// of 12 with both ink-low strings present leaves 11 ordinary tips, texts 2300 to 2310 paired with
// helps 2400 to 2410. A pair that lacks either string is skipped, so the list can be shorter than
// the count.
void CTipView::BuildTipList() {
    m_TipList.RemoveAll();
    int count = 0;
    if (!ParseDecimal(Text(kTipCountText, 16), &count)) {
        count = 0;
    }
    // If either string is missing, m_InkLowTip[0] stays 0 and SetInkLowTip adds nothing.
    if (!Text(kInkLowText).empty() && !Text(kInkLowHelp).empty()) {
        m_InkLowTip[0] = kInkLowText;
        m_InkLowTip[1] = kInkLowHelp;
        // A count of 0 becomes -1 here, which the loop below treats as no tips.
        --count;
    }
    count = count < kMaxTips ? count : kMaxTips;
    for (int k = 0; k < count; ++k) {
        const UINT text = kFirstTipText + static_cast<UINT>(k);
        const UINT help = kFirstTipHelp + static_cast<UINT>(k);
        if (!Text(text).empty() && !Text(help).empty()) {
            m_TipList.Add(text, help);
        }
    }
}

void CTipView::Terminate() {
    if (m_nTimerID != 0) {
        // A timer set on a window is killed through the same window handle. The cleared id lets
        // Show start a new one and makes OnTipTimer ignore a tick still in the queue.
        KillTimer(m_TipText.m_hWnd, m_nTimerID);
        m_nTimerID = 0;
    }
}

// Sets either visibility or enabling for the three controls that belong to a single tip. The tips
// button is left out, as it stays in use while the tips are off.
void CTipView::ApplyTipControls(BOOL on, bool show) {
    const BOOL tips = on && m_bDisplayTips ? TRUE : FALSE;
    for (CWindowBase* control : {&m_TipText, &m_TipIcon, &m_HelpButton}) {
        if (show) {
            control->ShowWindow(tips ? SW_SHOW : SW_HIDE);
        } else {
            control->EnableWindow(tips);
        }
    }
}

BOOL CTipView::Enable(BOOL enable) {
    const BOOL previous = CBaseView::Enable(enable);
    m_TipsButton.EnableWindow(enable);
    ApplyTipControls(enable, false);
    // A disabled button cannot take the focus.
    if (enable && m_hDlg != nullptr && IsWindow(m_hDlg)) {
        ::SetFocus(m_TipsButton.m_hWnd);
    }
    return previous;
}

BOOL CTipView::Show(BOOL show) {
    const BOOL previous = CBaseView::Show(show);
    m_TipsButton.ShowWindow(show ? SW_SHOW : SW_HIDE);
    ApplyTipControls(show, true);
    if (!show) {
        Terminate();
        // With no current tip, the next rotation begins again at the first one.
        m_nNowIndex = -1;
    } else if (m_nTimerID == 0 && m_TipText.m_hWnd != nullptr) {
        // The id test above keeps repeated Show calls from starting the timer anew. With no
        // callback given, the ticks arrive as WM_TIMER at the text control, where the subclass
        // procedure sees them.
        m_nTimerID = SetTimer(m_TipText.m_hWnd, IDT_TIP, kTipPeriod, nullptr);
    }
    return previous;
}

void CTipView::GetSize(int* width, int* height) const {
    CBaseView::GetSize(width, height);
    if (height != nullptr && !m_bDisplayTips) {
        *height = m_nShortHeight;
    }
}

void CTipView::Move(int x, int y) {
    static constexpr int kMoved[] = {kTipsButton, kTipText, kTipIcon, kHelpButton, kExtraControl};
    MoveControls(x, y, kMoved, static_cast<int>(std::size(kMoved)));
}

void CTipView::SetDisplayTips(BOOL display) {
    // Brought to exactly TRUE or FALSE first, so that a value such as 5 compares equal to a stored
    // TRUE.
    display = display ? TRUE : FALSE;
    if (display == m_bDisplayTips) {
        return;
    }
    m_bDisplayTips = display;
    // Both states are applied again from what the pane last had, so turning tips on in a hidden or
    // disabled pane does not bring the controls up.
    ApplyTipControls(m_bEnabled, false);
    ApplyTipControls(m_bVisible, true);
}

void CTipView::ChangeNextTip() {
    CTraceLog log(u"CTipView::ChangeNextTip");
    const int count = m_TipList.GetCount();
    if (count == 0) {
        m_nNowIndex = -1;
    } else {
        // Three tips run -1, 0, 1, 2, 0. The >= also brings back an index that lies beyond a
        // shortened list.
        m_nNowIndex = m_nNowIndex < 0 || m_nNowIndex + 1 >= count ? 0 : m_nNowIndex + 1;
    }
    log.Print(u"m_iNowIndex = %d\n", m_nNowIndex);
}

void CTipView::ShowNextTip() {
    ChangeNextTip();
    m_TipText.SetWindowText(GetTipText().c_str());
}

std::u16string CTipView::GetTipText() const {
    DWORD text = 0;
    DWORD help = 0;
    if (m_nNowIndex < 0 || !m_TipList.GetAt(m_nNowIndex, &text, &help)) {
        return {};
    }
    return Text(text);
}

DWORD CTipView::GetTipHelpId() const {
    DWORD text = 0;
    DWORD help = 0;
    if (m_nNowIndex < 0 || !m_TipList.GetAt(m_nNowIndex, &text, &help)) {
        return 0;
    }
    // The list holds the id of a string, and that string in turn spells the help context, so it is
    // loaded and parsed at each call.
    return ParseHelpId(Text(help));
}

// Each hexadecimal digit shifts the value by four bits: "0x1F" gives 1, then 1 * 16 + 15 = 31.
// Beyond eight significant digits the highest ones are shifted out. The prefix needs a small x;
// any other text goes to the decimal parser, and 0 is returned when that fails.
DWORD CTipView::ParseHelpId(const std::u16string& text) {
    if (text.size() >= 2 && text[0] == u'0' && text[1] == u'x') {
        DWORD value = 0;
        for (std::size_t i = 2; i < text.size(); ++i) {
            const char16_t c = text[i];
            DWORD digit = 0;
            if (c >= u'0' && c <= u'9') {
                digit = static_cast<DWORD>(c - u'0');
            } else if (c >= u'a' && c <= u'f') {
                digit = static_cast<DWORD>(c - u'a' + 10);
            } else if (c >= u'A' && c <= u'F') {
                digit = static_cast<DWORD>(c - u'A' + 10);
            } else {
                return 0;
            }
            value = (value << 4) | digit;
        }
        return value;
    }
    int value = 0;
    return ParseDecimal(text, &value) ? static_cast<DWORD>(value) : 0;
}

// Can be called for each status: the flag keeps the tip from being added twice, and removing a tip
// that is not in the list changes nothing.
void CTipView::SetInkLowTip(BOOL on) {
    if (on) {
        if (!m_bInkLowTipInList && m_InkLowTip[0] != 0) {
            m_TipList.Add(m_InkLowTip[0], m_InkLowTip[1]);
            m_bInkLowTipInList = TRUE;
        }
        return;
    }
    for (int i = 0; i < m_TipList.GetCount(); ++i) {
        DWORD text = 0;
        DWORD help = 0;
        // The text id identifies the tip wherever it lies, since the ordinary ids start at 2300.
        if (m_TipList.GetAt(i, &text, &help) && text == kInkLowText) {
            m_TipList.RemoveAt(i);
            // The index keeps to the tip it shows, and never passes the shorter list's end.
            if (i < m_nNowIndex) {
                // Removing entry 2 while entry 4 is shown moves the shown tip to 3.
                --m_nNowIndex;
            }
            if (m_nNowIndex >= m_TipList.GetCount()) {
                // Applies when the last entry was itself the shown one: index 3 of four becomes 2.
                // A list left empty gives -1, the value for no tip.
                m_nNowIndex = m_TipList.GetCount() - 1;
            }
            break;
        }
    }
    m_bInkLowTipInList = FALSE;
}

// Without a progress record or a status buffer nothing changes, and the result is still TRUE.
BOOL CTipView::SetViewStatus(const CPrinterStatus* status, CProgressInfo* progress) {
    ProgressData record{};
    StatusBuff buff;
    if (progress == nullptr || !progress->GetProgressData(&record, 0) || status == nullptr ||
        status->GetStatusBuff(&buff) == 0) {
        return TRUE;
    }
    // The tip goes only when no error and no warning is left. Under some other error or warning it
    // stays as it was.
    if (buff.dwErrorCondition == 0 && buff.dwWarningCondition == 0) {
        SetInkLowTip(FALSE);
    }
    if ((buff.dwWarningCondition & kInkLowBits) != 0) {
        SetInkLowTip(TRUE);
    }
    // The first record only notes its job, so the tip that Initialize put up is not replaced at
    // once. After that a different, nonzero job id brings the next tip and a full period.
    if (m_bFirstRecord && record.dwJobId != 0 && record.dwJobId != m_dwLastJobId) {
        ShowNextTip();
        m_nTickCount = kTicksPerTip;
    }
    m_bRemainTimeValid = record.bRemainTimeValid != 0 ? TRUE : FALSE;
    m_dwRemainTime = m_bRemainTimeValid ? record.dwRemainTime : 0;
    m_dwLastJobId = record.dwJobId;
    m_bFirstRecord = TRUE;
    return TRUE;
}

void CTipView::OnTipTimer(UINT_PTR timerId) {
    if (timerId != m_nTimerID || m_nTimerID == 0) {
        return;
    }
    // The tick count falls from 5, so the tip is due for a change at every fifth tick, 5 * 3000 ms
    // = 15 s.
    if (--m_nTickCount > 0) {
        return;
    }
    // With a valid remaining time of 14 seconds or less the tip stays, and the count starts over,
    // so the question comes up again 15 seconds later. An unknown time does not hold the rotation
    // back.
    if (!(m_bRemainTimeValid && m_dwRemainTime <= kKeepTipSeconds)) {
        ShowNextTip();
    }
    m_nTickCount = kTicksPerTip;
}

// The timer message is passed on after the pane has used it, so the control's former procedure
// still sees every message. A window with no pane tied to it gets the default handling.
LRESULT CALLBACK CTipView::TipTextSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CTipView* self = SubclassedObject<CTipView>(hwnd);
    if (self == nullptr) {
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    if (msg == WM_TIMER) {
        self->OnTipTimer(wParam);
    }
    return CallOldWindowProc(self->m_pfnOldTextProc, hwnd, msg, wParam, lParam);
}
