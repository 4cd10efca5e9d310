// The thin functions the dialogs and control wrappers build on: creating dialogs from a template
// id, the replacement font of double-byte systems, and the window-slot calls of subclassing.
#pragma once

#include "win/window.h"

// A font that keeps the dialog readable on a double-byte system, made from the stock GUI font
// when the dialog's template font is one of the old bitmap faces; already set on the dialog.
// 0 when nothing was made. The caller owns the font.
HFONT FixDbcsDialogFont(HWND dialog);
// EnumChildWindows procedure: gives each child the font passed as lParam.
BOOL CALLBACK SetFontEnumProc(HWND child, LPARAM font);

HWND CreateDialogFromTemplate(HINSTANCE module, UINT templateId, HWND parent, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxFromTemplate(HINSTANCE module, UINT templateId, HWND parent, DLGPROC proc, LPARAM param);
LONG_PTR GetWindowLongValue(HWND hwnd, int index);
LONG_PTR SetWindowLongValue(HWND hwnd, int index, LONG_PTR value);
LRESULT CallOldWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The control wrappers' subclassing: `window` (when given) replaces the stored handle; the
// object goes into GWL_USERDATA and `proc` replaces the window procedure, whose previous value
// goes into `old`. FALSE without a window. A window that already runs `proc` keeps `old` as it
// is, so a second attach cannot make the procedure call itself. The previous procedure is never
// put back: a control lives as long as its dialog.
BOOL SubclassControl(HWND& stored, HWND window, void* object, WNDPROC proc, WNDPROC& old);
// The object a subclassed control's static procedure serves.
template <class T>
T* SubclassedObject(HWND hwnd) {
    return reinterpret_cast<T*>(GetWindowLongValue(hwnd, GWL_USERDATA));
}

// The fonts the label and button wrappers make: `points` at the LOGPIXELSY of `dcWindow`'s
// device context, the weight and face given, in the Swiss family at proof quality.
HFONT CreateControlFont(HWND dcWindow, int points, int weight, LPCWSTR face);
// The wrappers' ApplyFont: sends `font`, or with 0 the wrapper's own font `own`, made by
// CreateControlFont on the first call (later changes of face, size or weight do not remake it).
// Never redraws. FALSE without a window.
BOOL ApplyControlFont(HWND window, HFONT font, HFONT& own, HWND dcWindow, int points, int weight,
                      LPCWSTR face);
