/*
 * Shows up to three icons in a list view and marks the selected one with frames drawn on top of
 * the control's own painting. Initialize needs the window from SetHwnd; it builds the image list,
 * then fills the list through Enable or empties it through Disable, as m_bEnabled says.
 * TrayIconListWndProc finds the object in the window's user data, lets the previous procedure
 * paint and then calls Paint. Selection, focus and the enabled flag are only stored by their
 * setters, so a change shows after the next repaint, which RedrawAll requests.
 */
#include "api/CTrayIconListCtrl.h"

#include "win/gdi.h"
#include "win/resource.h"

CTrayIconListCtrl::~CTrayIconListCtrl() {
    if (m_hImageList != nullptr) {
        ImageList_Destroy(m_hImageList);
    }
}

void CTrayIconListCtrl::SetStyle(DWORD style) {
    LONG_PTR bits = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    // The view type is a number inside LVS_TYPEMASK, not a set of flags, and LVS_ICON is 0.
    // Without the clearing, a list in LVS_LIST (3) would stay there when LVS_ICON is added.
    bits &= ~static_cast<LONG_PTR>(LVS_TYPEMASK | LVS_AUTOARRANGE);
    bits |= static_cast<LONG_PTR>(style);
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, bits);
}

int CTrayIconListCtrl::Initialize(HMODULE imageLibrary) {
    if (m_hWnd == nullptr) {
        return 0;
    }
    SetStyle(LVS_ICON | LVS_SINGLESEL);
    // A second call keeps the image list and only refills or empties the items.
    if (m_hImageList == nullptr) {
        m_hImageList = ImageList_Create(kIconSize, kIconSize, ILC_COLOR, 5, 1);
        for (int i = 0; i < kIconCount; ++i) {
            auto* icon = static_cast<HICON>(LoadImageW(imageLibrary, MAKEINTRESOURCEW(kFirstIconId + i),
                                                       IMAGE_ICON, kIconSize, kIconSize, 0));
            // An icon that fails to load leaves no hole: if 701 is missing, 702 becomes image 1
            // and Enable inserts two items.
            if (icon != nullptr) {
                ImageList_AddIcon(m_hImageList, icon);
                // ImageList_AddIcon copies the picture, so the loaded handle can go at once.
                DestroyIcon(icon);
            }
        }
        SendMessageW(m_hWnd, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(m_hImageList));
    }
    if (m_bEnabled) {
        Enable();
    } else {
        Disable();
    }
    return 1;
}

void CTrayIconListCtrl::InitItem(LVITEMW& request, int index) const {
    request = LVITEMW{};
    request.mask = LVIF_IMAGE | LVIF_STATE | LVIF_TEXT;
    request.iItem = index;
    // Item and image share one index; Paint relies on this when it draws image i over item i.
    request.iImage = index;
    request.pszText = const_cast<LPWSTR>(u"");
    request.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    request.state = index == m_nSelected ? LVIS_SELECTED | LVIS_FOCUSED : 0;
}

int CTrayIconListCtrl::Enable() {
    SendMessageW(m_hWnd, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_WINDOW)));
    // Emptying first keeps a repeated call from adding the icons twice.
    SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    const int count = m_hImageList != nullptr ? ImageList_GetImageCount(m_hImageList) : 0;
    for (int i = 0; i < count; ++i) {
        LVITEMW item{};
        InitItem(item, i);
        SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    if (count > 0 && count < 4) {
        SetWindowLongPtrW(m_hWnd, GWL_STYLE, GetWindowLongPtrW(m_hWnd, GWL_STYLE) | LVS_NOSCROLL);
        RECT window{};
        GetWindowRect(m_hWnd, &window);
        int cx = kIconSize;
        int cy = kIconSize;
        ImageList_GetIconSize(m_hImageList, &cx, &cy);
        const int width = window.right - window.left;
        const int height = window.bottom - window.top;
        // Equal gaps go before, between and after the icons. At width 200, three 32-pixel icons
        // leave 104 pixels, so the gap is 26 and the icons start at 26, 84 and 142. These
        // positions hold because SetStyle has removed auto-arrange.
        const int gap = (width - count * cx) / (count + 1);
        for (int i = 0; i < count; ++i) {
            SendMessageW(m_hWnd, LVM_SETITEMPOSITION, static_cast<WPARAM>(i),
                         MAKELPARAM(gap + i * (gap + cx), (height - cy) / 2));
        }
    }
    RedrawAll();
    return 1;
}

int CTrayIconListCtrl::Disable() {
    SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    // Each channel is averaged by itself, so no sum carries into its neighbour: 240 and 255 give
    // 247.
    const COLORREF grey =
        RGB((GetRValue(face) + GetRValue(window)) / 2, (GetGValue(face) + GetGValue(window)) / 2,
            (GetBValue(face) + GetBValue(window)) / 2);
    SendMessageW(m_hWnd, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(grey));
    RedrawAll();
    return 1;
}

void CTrayIconListCtrl::RedrawAll() {
    const auto count = static_cast<int>(SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        SendMessageW(m_hWnd, LVM_UPDATE, static_cast<WPARAM>(i), 0);
    }
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CTrayIconListCtrl::Paint() {
    if (!m_bEnabled || m_hWnd == nullptr) {
        return;
    }
    // The list has already validated its update region, so BeginPaint would clip everything away;
    // GetDC still reaches the whole client area.
    HDC hdc = GetDC(m_hWnd);
    if (hdc == nullptr) {
        return;
    }
    RECT client{};
    GetClientRect(m_hWnd, &client);
    HBRUSH window = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    HBRUSH highlight = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
    int cx = kIconSize;
    int cy = kIconSize;
    if (m_hImageList != nullptr) {
        ImageList_GetIconSize(m_hImageList, &cx, &cy);
    }
    const auto count = static_cast<int>(SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        RECT icon{};
        // LVM_GETITEMRECT reads the wanted part of the item from `left` before it overwrites the
        // rectangle.
        icon.left = LVIR_ICON;
        if (SendMessageW(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&icon)) ==
            FALSE) {
            continue;
        }
        const int midX = (icon.left + icon.right) / 2;
        const int midY = (icon.top + icon.bottom) / 2;
        const RECT square{midX - cx / 2 - 1, midY - cy / 2 - 1, midX + cx / 2 + 1, midY + cy / 2 + 1};
        const bool selected = i == m_nSelected;
        HBRUSH outer = selected ? highlight : window;
        // Growth 0 to 2 uses the inner brush, 3 and 4 the outer. A selected icon thus has five
        // highlighted rings with focus and two without; the others are framed in the window
        // colour, which wipes out an earlier selection's rings.
        HBRUSH inner = selected && m_bFocus ? highlight : window;
        ImageList_Draw(m_hImageList, i, hdc, square.left + 1, square.top + 1, ILD_TRANSPARENT);
        for (int grow = 0; grow <= 4; ++grow) {
            RECT frame = square;
            InflateRect(&frame, grow, grow);
            FrameRect(hdc, &frame, grow <= 2 ? inner : outer);
        }
        if (selected) {
            // The list marks the selected item's (empty) label; only the frames are to show.
            RECT below{client.left, square.bottom + 4 - 1, client.right, client.bottom};
            FillRect(hdc, &below, window);
        }
    }
    DeleteObject(highlight);
    DeleteObject(window);
    ReleaseDC(m_hWnd, hdc);
}

void CTrayIconListCtrl::OnSetFocus() {
    m_bFocus = TRUE;
    RedrawAll();
}

void CTrayIconListCtrl::OnKillFocus() {
    m_bFocus = FALSE;
    RedrawAll();
}

LRESULT CALLBACK TrayIconListWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* list = reinterpret_cast<CTrayIconListCtrl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (list == nullptr || list->GetPreviousProc() == nullptr) {
        return 0;
    }
    const WNDPROC previous = list->GetPreviousProc();
    switch (msg) {
    case WM_DESTROY:
        // The previous procedure is put back before the message is passed on, so later ones such
        // as WM_NCDESTROY no longer come through here or touch the object.
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        list->SetPreviousProc(nullptr);
        CallWindowProcW(previous, hwnd, msg, wParam, lParam);
        return 0;
    case WM_PAINT:
        // The list paints itself first (it begins and ends its own painting); the frames and
        // icons go over it.
        CallWindowProcW(previous, hwnd, msg, wParam, lParam);
        list->Paint();
        return 0;
    default:
        return CallWindowProcW(previous, hwnd, msg, wParam, lParam);
    }
}
