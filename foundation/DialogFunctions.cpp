/*
 * Creates dialogs from templates, replaces fonts and subclasses controls. FixDbcsDialogFont sets
 * its new font on the dialog only; enumerating the children with SetFontEnumProc and the returned
 * font carries it to them. SubclassControl stores an object and a procedure in the window, and
 * that procedure can find the object through SubclassedObject and pass messages on with
 * CallOldWindowProc. Fonts made here are not deleted here, so their owners must keep them as long
 * as a window uses them.
 */
#include "foundation/DialogFunctions.h"

#include <string_view>

#include "win/gdi.h"
#include "win/string.h"

namespace {

// The faces of the bitmap fonts that have no double-byte glyphs, matched exactly.
bool IsOldBitmapFace(const WCHAR* face) {
    return std::u16string_view(face) == u"MS Sans Serif" || std::u16string_view(face) == u"Helv";
}

int DialogDpi(HWND dialog) {
    HDC hdc = GetDC(dialog);
    if (hdc == nullptr) {
        // With 1 in place of the real value the later conversions cancel out: a height of -11
        // becomes 792 points and then -11 again.
        return 1;
    }
    const int dpi = GetDeviceCaps(hdc, LOGPIXELSY);
    ReleaseDC(dialog, hdc);
    return dpi;
}

bool StockFont(LOGFONTW& lf) {
    for (int stock : {DEFAULT_GUI_FONT, SYSTEM_FONT}) {
        HGDIOBJ font = GetStockObject(stock);
        if (font != nullptr && GetObjectW(font, sizeof lf, &lf) == static_cast<int>(sizeof lf)) {
            return true;
        }
    }
    return false;
}

} // namespace

HFONT FixDbcsDialogFont(HWND dialog) {
    if (GetSystemMetrics(SM_DBCSENABLED) == 0) {
        return nullptr;
    }
    auto font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    if (font == nullptr || GetObjectW(font, sizeof lf, &lf) != static_cast<int>(sizeof lf) ||
        !IsOldBitmapFace(lf.lfFaceName)) {
        return nullptr;
    }
    const int dpi = DialogDpi(dialog);
    // A negative height is a character height in pixels: at 96 dpi -11 gives 8 points, while -13
    // gives 10, which is turned back into -13 below.
    const int points = lf.lfHeight < 0 ? -MulDiv(lf.lfHeight, 72, dpi) : lf.lfHeight;
    LOGFONTW stock{};
    if (!StockFont(stock)) {
        return nullptr;
    }
    // The stock font is made for 8 points: other sizes keep the template's size.
    if (points != 8) {
        stock.lfHeight = points > 0 ? -MulDiv(points, dpi, 72) : points;
    }
    HFONT made = CreateFontIndirectW(&stock);
    if (made != nullptr) {
        SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
    }
    return made;
}

BOOL CALLBACK SetFontEnumProc(HWND child, LPARAM font) {
    SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
    return TRUE;
}

HWND CreateDialogFromTemplate(HINSTANCE module, UINT templateId, HWND parent, DLGPROC proc, LPARAM param) {
    return CreateDialogParamW(module, MAKEINTRESOURCEW(templateId), parent, proc, param);
}

INT_PTR DialogBoxFromTemplate(HINSTANCE module, UINT templateId, HWND parent, DLGPROC proc, LPARAM param) {
    return DialogBoxParamW(module, MAKEINTRESOURCEW(templateId), parent, proc, param);
}

LONG_PTR GetWindowLongValue(HWND hwnd, int index) {
    return GetWindowLongW(hwnd, index);
}

LONG_PTR SetWindowLongValue(HWND hwnd, int index, LONG_PTR value) {
    return SetWindowLongW(hwnd, index, value);
}

LRESULT CallOldWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The previous value may be a handle and not a callable address, so it must go through
    // CallWindowProcW.
    return CallWindowProcW(proc, hwnd, msg, wParam, lParam);
}

BOOL SubclassControl(HWND& stored, HWND window, void* object, WNDPROC proc, WNDPROC& old) {
    if (window != nullptr) {
        stored = window;
    }
    if (stored == nullptr) {
        return FALSE;
    }
    // The object goes in first, because the new procedure can be called as soon as it is set and
    // may need its object at once.
    SetWindowLongValue(stored, GWL_USERDATA, reinterpret_cast<LONG_PTR>(object));
    if (reinterpret_cast<WNDPROC>(GetWindowLongValue(stored, GWL_WNDPROC)) != proc) {
        old = reinterpret_cast<WNDPROC>(
            SetWindowLongValue(stored, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
    }
    return TRUE;
}

HFONT CreateControlFont(HWND dcWindow, int points, int weight, LPCWSTR face) {
    HDC hdc = GetDC(dcWindow);
    const int dpi = GetDeviceCaps(hdc, LOGPIXELSY);
    if (hdc != nullptr) {
        ReleaseDC(dcWindow, hdc);
    }
    // The minus sign asks for a character height: 9 points at 96 dpi become -12.
    return CreateFontW(-MulDiv(points, dpi, 72), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_SWISS | DEFAULT_PITCH,
                       face);
}

BOOL ApplyControlFont(HWND window, HFONT font, HFONT& own, HWND dcWindow, int points, int weight,
                      LPCWSTR face) {
    if (window == nullptr) {
        return FALSE;
    }
    if (font == nullptr) {
        if (own == nullptr) {
            // If the creation fails, own stays null: the control is sent 0, which means the system
            // font, and the next call tries again.
            own = CreateControlFont(dcWindow, points, weight, face);
        }
        font = own;
    }
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return TRUE;
}
