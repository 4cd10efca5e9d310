/*
 * Shows a printer's state in a dialog pane: title, message, picture with a blinking icon,
 * trouble-shooting controls and the document's name. SetViewStatus takes these from a status
 * object and writes a text when it differs from the one remembered. Which controls are enabled or
 * visible depends on the pane's own state, the message layout and whether there is
 * trouble-shooting help; Enable, Show, SetMessageLayout and SetViewStatus share the members that
 * hold this. Initialize comes first, since it attaches the controls and measures the two places of
 * the message text.
 */
#include "windows/CStatusView.h"

#include <iterator>

#include "engine/CPrinterStatus.h"
#include "engine/CProgressInfo.h"
#include "foundation/CMonitorContext.h"
#include "win/controls.h"
#include "win/gdi.h"
#include "win/resource.h"
#include "win/string.h"

namespace {

constexpr int kBannerBitmap = 595;
constexpr int kBannerWidth = 120;
constexpr int kBannerHeight = 42;
constexpr int kPictureWidth = 111;
constexpr int kPictureHeight = 88;
constexpr int kInfoIcon = 631;
constexpr int kTitlePoints = 12;
// A display type row without an animation counts as the plain one.
constexpr int kDefaultAnimationId = 750;

constexpr int kOwnControls[] = {CStatusView::kBlinkPicture,
                                CStatusView::kMessageText,
                                CStatusView::kTroubleShootButton,
                                CStatusView::kTroubleShootIcon,
                                CStatusView::kSubText,
                                CStatusView::kStatusPicture,
                                CStatusView::kTitle};

RECT ClientRectOf(HWND dialog, HWND control) {
    RECT rc{};
    GetWindowRect(control, &rc);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

} // namespace

CStatusView::~CStatusView() {
    if (m_hTitleFont != nullptr) {
        DeleteObject(m_hTitleFont);
    }
    if (m_hIcon != nullptr) {
        DestroyIcon(m_hIcon);
    }
}

BOOL CStatusView::Initialize(HWND dialog, HINSTANCE owner, const ViewNames* names) {
    CBaseView::Initialize(dialog, owner, names);
    HMODULE images = g_MonitorContext.GetImageResourceInstance();
    m_StatusPicture.Attach(Item(kStatusPicture), FALSE);
    m_StatusPicture.SetModule(images);
    m_StatusPicture.SetSize(kBannerWidth, kBannerHeight);
    m_StatusPicture.SetBitmap(kBannerBitmap);
    m_BlinkPicture.Attach(Item(kBlinkPicture), FALSE);
    m_BlinkPicture.SetModule(images);
    m_MessageText.m_hWnd = Item(kMessageText);
    m_Title.m_hWnd = Item(kTitle);
    m_TroubleShootIcon.m_hWnd = Item(kTroubleShootIcon);
    m_TroubleShootButton.m_hWnd = Item(kTroubleShootButton);
    m_SubText.m_hWnd = Item(kSubText);

    // The icon is loaded once, even if Initialize runs again. It is loaded without LR_SHARED, so
    // the object owns it and the destructor destroys it.
    if (m_hIcon == nullptr) {
        m_hIcon = static_cast<HICON>(
            LoadImageW(images, MAKEINTRESOURCEW(kInfoIcon), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
    }
    if (m_TroubleShootIcon.m_hWnd != nullptr) {
        SendMessageW(m_TroubleShootIcon.m_hWnd, STM_SETICON, reinterpret_cast<WPARAM>(m_hIcon), 0);
    }
    if (!MeasureExtent(0, kBottomMarker)) {
        return FALSE;
    }
    if (m_MessageText.m_hWnd != nullptr) {
        m_rcNormal = ClientRectOf(m_hDlg, m_MessageText.m_hWnd);
        // The detail place keeps the left, right and bottom edges of the normal one, but starts at
        // the top of the blink picture.
        m_rcDetail = m_rcNormal;
        if (m_BlinkPicture.m_hWnd != nullptr) {
            m_rcDetail.top = ClientRectOf(m_hDlg, m_BlinkPicture.m_hWnd).top;
        }
    }
    MakeTitleFont();
    return TRUE;
}

void CStatusView::MakeTitleFont() {
    if (m_Title.m_hWnd == nullptr || m_hTitleFont != nullptr) {
        return;
    }
    HDC screen = GetDC(nullptr);
    // A negative height asks for the character height without the internal leading: 12 points at
    // 96 dots per inch give -16.
    const int height = -MulDiv(kTitlePoints, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    LOGFONTW lf{};
    auto font = reinterpret_cast<HFONT>(SendMessageW(m_Title.m_hWnd, WM_GETFONT, 0, 0));
    // A control that uses the system font answers null; then a plain description is built instead.
    // The height is set after this, so both ways end in the same size.
    if (font == nullptr || GetObjectW(font, sizeof lf, &lf) != static_cast<int>(sizeof lf)) {
        lf = LOGFONTW{};
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfQuality = PROOF_QUALITY;
        lf.lfPitchAndFamily = FF_ROMAN;
    }
    lf.lfHeight = height;
    m_hTitleFont = CreateFontIndirectW(&lf);
    if (m_hTitleFont != nullptr) {
        SendMessageW(m_Title.m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_hTitleFont), TRUE);
    }
}

void CStatusView::Terminate() {
    m_BlinkPicture.SetBlinkIcon(0, FALSE);
}

// One table serves both Enable and Show, so the two cannot disagree on the conditions. With on
// set, no trouble-shooting help and the detail layout, the first four controls are turned on and
// the last three off.
void CStatusView::ApplyControls(BOOL on, bool show) {
    const BOOL trouble = on && m_bHasTroubleShoot ? TRUE : FALSE;
    const BOOL sub = on && m_nMessageLayout == kLayoutNormal ? TRUE : FALSE;
    const struct {
        CWindowBase* control;
        BOOL state;
    } rules[] = {{&m_StatusPicture, on}, {&m_MessageText, on},           {&m_BlinkPicture, on},
                 {&m_Title, on},         {&m_TroubleShootIcon, trouble}, {&m_TroubleShootButton, trouble},
                 {&m_SubText, sub}};
    for (const auto& rule : rules) {
        if (show) {
            rule.control->ShowWindow(rule.state ? SW_SHOW : SW_HIDE);
        } else {
            rule.control->EnableWindow(rule.state);
        }
    }
}

BOOL CStatusView::Enable(BOOL enable) {
    const BOOL previous = CBaseView::Enable(enable);
    ApplyControls(enable, false);
    return previous;
}

BOOL CStatusView::Show(BOOL show) {
    const BOOL previous = CBaseView::Show(show);
    ApplyControls(show, true);
    return previous;
}

void CStatusView::Move(int x, int y) {
    // Taken before MoveControls, from the position the pane has until then. The two message
    // rectangles shift by the same amount, so that a later change of layout puts the text into the
    // moved pane: going from y 20 to y 50 moves both down by 30.
    const int dx = x - m_ptCurrent.x;
    const int dy = y - m_ptCurrent.y;
    // The sub text moves with the others: it belongs to the pane as much as the title above it.
    static constexpr int kMoved[] = {kMessageText,      kStatusPicture,      kTitle,  kBlinkPicture,
                                     kTroubleShootIcon, kTroubleShootButton, kSubText};
    MoveControls(x, y, kMoved, static_cast<int>(std::size(kMoved)));
    OffsetRect(&m_rcNormal, dx, dy);
    OffsetRect(&m_rcDetail, dx, dy);
}

void CStatusView::PlaceMessageText(const RECT& rc) {
    if (m_MessageText.m_hWnd != nullptr) {
        SetWindowPos(m_MessageText.m_hWnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

BOOL CStatusView::SetMessageLayout(int layout) {
    if (layout < 1 || layout > 5) {
        return FALSE;
    }
    if (layout == m_nMessageLayout) {
        return TRUE;
    }
    m_nMessageLayout = layout;
    m_SubText.SetText(u"");
    // The remembered text is emptied along with the control; otherwise SetViewStatus would find
    // the same document name and not write it again.
    m_strLastSubText = std::u16string();
    if (layout == kLayoutDetail) {
        PlaceMessageText(m_rcDetail);
        m_SubText.ShowWindow(SW_HIDE);
        m_SubText.EnableWindow(FALSE);
    } else {
        PlaceMessageText(m_rcNormal);
        // A pane that is hidden or disabled must not let its sub text appear or take input on its
        // own.
        if (m_bEnabled && m_bVisible) {
            m_SubText.EnableWindow(TRUE);
            m_SubText.ShowWindow(SW_SHOW);
        }
    }
    return TRUE;
}

UINT CStatusView::GetControlState(int id) const {
    return ControlState(kOwnControls, static_cast<int>(std::size(kOwnControls)), id);
}

BOOL CStatusView::SetControlState(int id, UINT state) {
    return SetControlStateOf(kOwnControls, static_cast<int>(std::size(kOwnControls)), id, state);
}

BOOL CStatusView::SetViewStatus(const CPrinterStatus* status, CProgressInfo* progress) {
    if (status == nullptr) {
        return FALSE;
    }
    ProgressData job{};
    const BOOL hasJob = progress != nullptr && progress->GetProgressData(&job, 0);

    std::u16string message;
    status->GetSubMessage(&message);
    if (message != m_strLastMessage) {
        m_MessageText.SetWindowText(message.c_str());
        m_strLastMessage = message;
    }

    // The row's overlay column is the picture's blink icon, and its animation flag says whether
    // a new animation restarts the blinking.
    DispTypeRow row{};
    status->GetDispTypeInfo(&row);
    m_BlinkPicture.SetSize(kPictureWidth, kPictureHeight);
    m_BlinkPicture.SetBitmap(row.PictureId);
    // A row with AnimationId 0 counts as 750, so going from such a row to one that names 750 is no
    // change. Another overlay icon restarts the blinking whatever the flag says.
    const int animation = row.AnimationId != 0 ? row.AnimationId : kDefaultAnimationId;
    if (row.OverlayIconId != m_nLastBlinkId || (animation != m_nLastAnimationId && row.AnimationFlag == 1)) {
        m_BlinkPicture.SetBlinkIcon(row.OverlayIconId, TRUE);
    }
    // Both are kept up to date even when nothing was restarted, so a change of animation passed
    // over once is not made up for by a later call.
    m_nLastBlinkId = row.OverlayIconId;
    m_nLastAnimationId = animation;

    std::u16string title;
    status->GetMainMessage(&title);
    if (title != m_strLastTitle) {
        m_Title.SetWindowText(title.c_str());
        m_strLastTitle = title;
    }

    // The answer is kept for later calls of Enable and Show. Here it is combined with the pane's
    // own state, so that a new status cannot bring up these controls in a hidden pane.
    m_bHasTroubleShoot = status->GetTsInfo(nullptr) != TROUBLESHOOT_TYPE_NONE ? TRUE : FALSE;
    m_TroubleShootIcon.EnableWindow(m_bHasTroubleShoot && m_bEnabled ? TRUE : FALSE);
    m_TroubleShootButton.EnableWindow(m_bHasTroubleShoot && m_bEnabled ? TRUE : FALSE);
    m_TroubleShootIcon.ShowWindow(m_bHasTroubleShoot && m_bVisible ? SW_SHOW : SW_HIDE);
    m_TroubleShootButton.ShowWindow(m_bHasTroubleShoot && m_bVisible ? SW_SHOW : SW_HIDE);

    // Without a job the text is empty, which takes away the name of the last document.
    const std::u16string subText = hasJob ? std::u16string(job.szDocument) : std::u16string();
    if (subText != m_strLastSubText) {
        m_SubText.SetText(subText.c_str());
        m_strLastSubText = subText;
    }
    return TRUE;
}
