/*
 * Shows the system's modal message box, turning the whole box right to left when either string
 * calls for it.
 */
#include "foundation/MessageBoxes.h"

#include "foundation/TextHelpers.h"
#include "win/messagebox.h"

namespace {
constexpr UINT kRightToLeftBox = MB_RTLREADING | MB_RIGHT;
}

int ShowMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (HasRightToLeftText(text) || HasRightToLeftText(caption)) {
        type |= kRightToLeftBox;
    }
    return MessageBoxW(owner, text, caption, type);
}
