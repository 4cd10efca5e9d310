/*
 * Paints a push button from the DRAWITEMSTRUCT its dialog hands on, after taking over the
 * control's window procedure. Attach links the window to the object, and from then on WindowProc
 * asks for a redraw on focus changes and passes each message to the old procedure. DrawItem only
 * reads the caption, brush and font set earlier. The object owns that brush and font until its
 * destructor deletes them.
 */
#include "foundation/COwnerDrawButton.h"

#include "foundation/CMonitorContext.h"
#include "foundation/DialogFunctions.h"
#include "win/gdi.h"
#include "win/resource.h"

namespace {

// Moves each edge inward: 0,0,80,24 shrunk by 4 gives 4,4,76,20.
RECT Shrunk(const RECT& r, int by) {
    return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by};
}

} // namespace

COwnerDrawButton::~COwnerDrawButton() {
    if (m_hBackBrush != nullptr) {
        DeleteObject(m_hBackBrush);
    }
    if (m_hFont != nullptr) {
        DeleteObject(m_hFont);
    }
}

BOOL COwnerDrawButton::Attach(HWND window) {
    return SubclassControl(m_hWnd, window, this, StaticWindowProc, m_pfnOldProc);
}

void COwnerDrawButton::LoadText(UINT stringId) {
    LPCWSTR text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself in `text`
    // and returns its length. That text need not end in a zero, so it is copied by length.
    const int length =
        LoadStringW(g_MonitorContext.GetResourceInstance(), stringId, reinterpret_cast<LPWSTR>(&text), 0);
    if (length > 0 && text != nullptr) {
        m_strText.assign(text, static_cast<size_t>(length));
    } else {
        m_strText.clear();
    }
}

void COwnerDrawButton::SetText(LPCWSTR text) {
    // Null keeps the present caption; an empty text clears it.
    if (text != nullptr) {
        m_strText = text;
    }
}

void COwnerDrawButton::SetBackColor(COLORREF color) {
    if (m_hBackBrush == nullptr) {
        m_hBackBrush = CreateSolidBrush(color);
    }
}

BOOL COwnerDrawButton::ApplyFont(HFONT font) {
    return ApplyControlFont(m_hWnd, font, m_hFont, m_hWnd, m_nPointSize, m_nWeight, m_strFaceName.c_str());
}

void COwnerDrawButton::DrawItem(const DRAWITEMSTRUCT* item) {
    if (item == nullptr) {
        return;
    }
    HDC hdc = item->hDC;
    const RECT r = item->rcItem;
    const UINT state = item->itemState;
    const UINT action = item->itemAction;
    // Stays null when the object has its own brush, so the clean-up loop at the end deletes only
    // brushes made here and never m_hBackBrush.
    HBRUSH faceBrush = m_hBackBrush != nullptr ? nullptr : CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    HBRUSH background = m_hBackBrush != nullptr ? m_hBackBrush : faceBrush;
    HBRUSH light = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
    HBRUSH dark = CreateSolidBrush(GetSysColor(COLOR_3DDKSHADOW));
    HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    HPEN darkPen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
    SetBkMode(hdc, TRANSPARENT);

    const RECT inner = Shrunk(r, 1);
    FillRect(hdc, &inner, background);
    const RECT lessOne{r.left, r.top, r.right - 1, r.bottom - 1};
    // The light frame drawn next covers the top and left of this one, so only its right and bottom
    // edges remain, one pixel inside the button's edge.
    FrameRect(hdc, &lessOne, shadow);
    FrameRect(hdc, &r, light);
    HGDIOBJ oldPen = SelectObject(hdc, darkPen);
    // LineTo leaves out its end point, so the lines run to r.bottom and r.right to reach the last
    // pixel. They turn the right and bottom of the light frame dark, which gives the raised look.
    MoveToEx(hdc, r.right - 1, r.top, nullptr);
    LineTo(hdc, r.right - 1, r.bottom);
    MoveToEx(hdc, r.left, r.bottom - 1, nullptr);
    LineTo(hdc, r.right, r.bottom - 1);
    // A pen must be out of the device context before it can be deleted.
    SelectObject(hdc, oldPen);

    const bool selected = (state & ODS_SELECTED) != 0;
    const bool focused = (state & ODS_FOCUS) != 0;
    // Pressed wins over focused: a button in both states gets the sunken frames, not the focused
    // ones.
    if (selected) {
        FrameRect(hdc, &r, dark);
        FrameRect(hdc, &inner, shadow);
    } else if (focused) {
        const RECT lessTwo{r.left, r.top, r.right - 2, r.bottom - 2};
        const RECT fromOne{r.left + 1, r.top + 1, r.right, r.bottom};
        // The order matters, because the dark frames come last and cover the outer edges. Across
        // the middle of a button 80 wide, columns 0, 78 and 79 end dark, column 1 light and column
        // 77 shadow.
        FrameRect(hdc, &lessTwo, shadow);
        FrameRect(hdc, &fromOne, light);
        FrameRect(hdc, &r, dark);
        FrameRect(hdc, &lessOne, dark);
    }

    const RECT focusFrame = Shrunk(r, 4);
    if ((action & (ODA_DRAWENTIRE | ODA_SELECT)) != 0) {
        HGDIOBJ oldFont = m_hFont != nullptr ? SelectObject(hdc, m_hFont) : nullptr;
        if (!m_strText.empty()) {
            RECT text = r;
            if (selected) {
                // The whole caption moves, so that centred text shifts by the full 2 pixels.
                OffsetRect(&text, 2, 2);
            }
            DrawTextW(hdc, m_strText.c_str(), static_cast<int>(m_strText.size()), &text,
                      DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        }
        // The device context belongs to the caller, so it gets its own font back.
        if (oldFont != nullptr) {
            SelectObject(hdc, oldFont);
        }
        if (focused) {
            DrawFocusRect(hdc, &focusFrame);
        }
    }
    if ((action & ODA_FOCUS) != 0 && focused) {
        DrawFocusRect(hdc, &focusFrame);
    }

    for (HGDIOBJ temporary :
         {static_cast<HGDIOBJ>(faceBrush), static_cast<HGDIOBJ>(light), static_cast<HGDIOBJ>(dark),
          static_cast<HGDIOBJ>(shadow), static_cast<HGDIOBJ>(darkPen)}) {
        if (temporary != nullptr) {
            DeleteObject(temporary);
        }
    }
}

LRESULT CALLBACK COwnerDrawButton::StaticWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A window with no object linked to it still gets default handling.
    COwnerDrawButton* self = SubclassedObject<COwnerDrawButton>(hwnd);
    return self != nullptr ? self->WindowProc(hwnd, msg, wParam, lParam)
                           : DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT COwnerDrawButton::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETFOCUS || msg == WM_KILLFOCUS) {
        // The focus frame is drawn again with the whole button.
        RECT area{};
        GetClientRect(GetParent(hwnd), &area);
        InvalidateRect(hwnd, &area, FALSE);
    }
    return CallOldWindowProc(m_pfnOldProc, hwnd, msg, wParam, lParam);
}
