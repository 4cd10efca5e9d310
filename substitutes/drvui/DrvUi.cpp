// The sample driver's user interface library (the driver's configuration file): the dialog in
// which a person changes a document's settings, which the spooler's DocumentPropertiesW shows
// when it is asked to prompt. The dialog edits the device mode it is given in place, and only
// when the person confirms.
#include <type_traits>

#include "ikw/driverui.h"
#include "ikw/text.h"
#include "win/format.h"
#include "win/windows.h"

namespace {

HINSTANCE g_self = nullptr;

constexpr UINT kDocumentDialogId = 100;
constexpr int kPortrait = 1001;
constexpr int kLandscape = 1002;
constexpr int kCopies = 1003;
constexpr UINT kMaxCopies = 999;

struct Editing {
    LPCWSTR printer;
    DEVMODEW* devMode;
};

void TakeAnswers(HWND dialog, DEVMODEW& devMode) {
    devMode.dmOrientation =
        IsDlgButtonChecked(dialog, kLandscape) == BST_CHECKED ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    BOOL number = FALSE;
    const UINT copies = GetDlgItemInt(dialog, kCopies, &number, FALSE);
    // A count the driver cannot print keeps the one the document had.
    if (number && copies >= 1 && copies <= kMaxCopies) {
        devMode.dmCopies = static_cast<SHORT>(copies);
    }
    devMode.dmFields |= DM_ORIENTATION | DM_COPIES;
}

INT_PTR CALLBACK SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* editing = reinterpret_cast<Editing*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        editing = reinterpret_cast<Editing*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        const std::u16string caption = ikw::Format(u"%s Document Properties", editing->printer);
        SetWindowTextW(dialog, caption.c_str());
        const DEVMODEW& dm = *editing->devMode;
        CheckRadioButton(dialog, kPortrait, kLandscape,
                         dm.dmOrientation == DMORIENT_LANDSCAPE ? kLandscape : kPortrait);
        SetDlgItemInt(dialog, kCopies, dm.dmCopies >= 1 ? static_cast<UINT>(dm.dmCopies) : 1u, FALSE);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            TakeAnswers(dialog, *editing->devMode);
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

BOOL DrvUiMain(HINSTANCE self, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_self = self;
    }
    return TRUE;
}

} // namespace

IKW_DLLMAIN(DrvUiMain)

extern "C" IKW_API LONG DrvDocumentPropertiesDialog(HWND owner, LPCWSTR printerName, DEVMODEW* devMode) {
    static_assert(std::is_same_v<decltype(&DrvDocumentPropertiesDialog), ikw::driverui::DocumentDialog>);
    if (printerName == nullptr || devMode == nullptr || devMode->dmSize < sizeof(DEVMODEW)) {
        return -1;
    }
    Editing editing{printerName, devMode};
    const INT_PTR answer = DialogBoxParamW(g_self, MAKEINTRESOURCEW(kDocumentDialogId), owner, SettingsProc,
                                           reinterpret_cast<LPARAM>(&editing));
    return answer == IDOK ? IDOK : (answer == -1 ? -1 : IDCANCEL);
}
