/*
 * Holds what the ink package popups share: their texts, the common messages, and the drawing and
 * printing of the picture. A derived dialog chooses m_wBmpId, then calls ShowPopup, and its
 * DialogProc handles only what HandleCommonMessage declines. Drawing and printing both get the
 * picture through FindPicture, which checks it against its resource size. Modules and the registry
 * root come from the shared popup context, while the ink number and printer name are members.
 */
#include "windows/CMainFrameBase.h"

#include <cmath>
#include <vector>

#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/PackedDib.h"
#include "foundation/TextHelpers.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/gdi.h"
#include "win/menu.h"
#include "win/resource.h"
#include "win/spooler.h"
#include "win/window.h"
#include "windows/CConfirm.h"
#include "windows/PackagePopup.h"

namespace {

constexpr double kMillimetresPerInch = 25.4;
// The picture is centred in this area, which starts at the origin of the printer's display
// context.
constexpr double kPrintAreaWidthMm = 80.0;
constexpr double kPrintAreaHeightMm = 100.0;

// The printer's device mode at level 9 (the user's), 8 (the global one) or 2; empty when none
// of them has one.
std::vector<BYTE> PrinterDevMode(LPCWSTR printerName) {
    HANDLE printer = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr)) {
        return {};
    }
    std::vector<BYTE> devMode;
    for (const DWORD level : {9u, 8u, 2u}) {
        DWORD needed = 0;
        // This call only asks for the size: it has no buffer, so its result is ignored and needed
        // tells whether the level has data.
        GetPrinterW(printer, level, nullptr, 0, &needed);
        if (needed == 0) {
            continue;
        }
        std::vector<BYTE> info(needed, 0);
        if (!GetPrinterW(printer, level, info.data(), needed, &needed)) {
            continue;
        }
        // Levels 8 and 9 have the same layout, a single device mode pointer, so one cast serves
        // both.
        const DEVMODEW* mode = level == 2 ? reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode
                                          : reinterpret_cast<PRINTER_INFO_9W*>(info.data())->pDevMode;
        if (mode != nullptr) {
            const BYTE* bytes = reinterpret_cast<const BYTE*>(mode);
            // The device mode lies inside info, which is gone after this round, so it is copied
            // together with the driver's private bytes behind it: a dmSize of 220 and a
            // dmDriverExtra of 1000 give 1220 bytes.
            devMode.assign(bytes, bytes + mode->dmSize + mode->dmDriverExtra);
            break;
        }
    }
    ClosePrinter(printer);
    return devMode;
}

} // namespace

CMainFrameBase::CMainFrameBase(UINT templateId, HINSTANCE resModule, HWND parent)
    : CModelessDialogBase(templateId, parent) {
    m_hResModule = resModule;
}

INT_PTR CMainFrameBase::DialogProc(HWND, UINT, WPARAM, LPARAM) {
    return 1;
}

INT_PTR CMainFrameBase::OnInitDialog() {
    return 1;
}

void CMainFrameBase::OnPaint() {}

// The ink number is joined to the last key name, so each ink has its own key: number 2 ends in
// PopupInk2.
std::u16string CMainFrameBase::InkKeyPath() const {
    return GetPackagePopupContext().strTargetKey + u"\\IC_JP\\PopupInk" + m_strInkNumber;
}

// HandleCommonMessage comes here for OK, cancel and the close button alike, so the check box is
// stored in each case. A failed write is only traced, and the dialog still ends with 1.
void CMainFrameBase::OnOK() {
    CTraceLog trace(u"CMainFrameBase::OnOK");
    if (IsDlgButtonChecked(m_hWnd, IDC_POPUP_CHECK) == BST_CHECKED) {
        CRegistryKey ink(HKEY_CURRENT_USER, InkKeyPath().c_str(), TRUE, KEY_ALL_ACCESS);
        if (!ink.IsOpen() || !ink.SetDword(u"IsPopup", 1)) {
            trace.Print(u"IsPopup not written\n");
        }
    }
    EndDialog(1);
}

void CMainFrameBase::OnCancel() {
    EndDialog(2);
}

BOOL CMainFrameBase::LoadPopupString(UINT id, std::u16string& text) const {
    WCHAR buffer[1024] = {};
    const int length = LoadStringW(GetPackagePopupContext().hResModule, id, buffer, 1024);
    text.assign(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    return length > 0 ? TRUE : FALSE;
}

BOOL CMainFrameBase::SetPopupString(int controlId, UINT stringId) const {
    std::u16string text;
    if (!LoadPopupString(stringId, text)) {
        return FALSE;
    }
    // Control id 0 stands for the dialog itself, whose caption is then set.
    HWND target = controlId == 0 ? m_hWnd : GetDlgItem(m_hWnd, controlId);
    SetWindowTextW(target, text.c_str());
    return TRUE;
}

INT_PTR CMainFrameBase::ShowPopup(BOOL inkChosen, std::initializer_list<std::pair<int, UINT>> ownTexts,
                                  CWindowBase& printButton) {
    // The chain stops at the first text that fails to load, and a failed ink choice loads none.
    // Either way the dialog ends with 2 before this method makes it visible.
    BOOL shown = inkChosen && SetPopupString(0, IDS_POPUP_CAPTION) &&
                 SetPopupString(IDC_POPUP_PRINT, IDS_POPUP_PRINT) &&
                 SetPopupString(IDC_POPUP_CLOSE, IDS_POPUP_CLOSE) &&
                 SetPopupString(IDC_POPUP_CHECK, IDS_POPUP_CHECK);
    for (const auto& [control, text] : ownTexts) {
        shown = shown && SetPopupString(control, text);
    }
    if (!shown) {
        EndDialog(2);
        return 0;
    }
    if (EqualAsciiNoCase(m_strMode, u"End")) {
        printButton.EnableWindow(FALSE);
    }
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    return 1;
}

void CMainFrameBase::ConfirmAndPrint(std::initializer_list<CWindowBase*> buttons) {
    // The buttons stay disabled during both the question and the printing, so a second click
    // cannot start another job. They are enabled again whatever the answer was.
    for (CWindowBase* button : buttons) {
        button->EnableWindow(FALSE);
    }
    CConfirm confirm(GetPackagePopupContext().hResModule, m_hWnd);
    if (confirm.DoModal() == 1) {
        OnPrintImageType1_2();
    }
    for (CWindowBase* button : buttons) {
        button->EnableWindow(TRUE);
    }
}

// TRUE means the message is dealt with and *pResult is what DialogProc should return. On FALSE
// *pResult is untouched and the caller goes on to its own commands.
BOOL CMainFrameBase::HandleCommonMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                         INT_PTR* pResult) {
    switch (msg) {
    case WM_INITDIALOG:
        *pResult = OnInitDialog();
        // Leaves before the common ending, which would replace the result of OnInitDialog with 1.
        return TRUE;
    case WM_PAINT:
        OnPaint();
        break;
    case WM_DRAWITEM:
        DrawItem(wParam, lParam);
        break;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
        case IDC_POPUP_CLOSE:
            OnOK();
            break;
        default:
            return FALSE;
        }
        break;
    default:
        return FALSE;
    }
    DefWindowProcW(hwnd, msg, wParam, lParam);
    *pResult = 1;
    return TRUE;
}

// The returned pointer leads into the loaded resource, so callers do not free it. Null means that
// the picture is missing or does not fit its resource.
const BYTE* CMainFrameBase::FindPicture(DWORD* pSize) const {
    HINSTANCE module = GetPackagePopupContext().hBmpModule;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(m_wBmpId), RT_BITMAP);
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const BYTE* bytes = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    *pSize = bytes != nullptr ? SizeofResource(module, found) : 0;
    // A picture whose header, colours or rows run past its resource is neither drawn nor printed.
    if (bytes == nullptr || !DibFits(bytes, *pSize)) {
        return nullptr;
    }
    return bytes;
}

void CMainFrameBase::DrawItem(WPARAM wParam, LPARAM lParam) {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    // For WM_DRAWITEM wParam is the control's id; a bitmap id of 0 means that no picture has been
    // chosen.
    if (wParam != static_cast<WPARAM>(IDC_POPUP_PICTURE) || item == nullptr || m_wBmpId == 0) {
        return;
    }
    CTraceLog trace(u"CMainFrameBase::DrawItem");
    DWORD size = 0;
    const BYTE* picture = FindPicture(&size);
    if (picture == nullptr) {
        trace.Print(u"bitmap %d not found\n", static_cast<int>(m_wBmpId));
        return;
    }
    // The picture control's own display context, not the one of the draw-item record.
    HWND control = GetDlgItem(m_hWnd, IDC_POPUP_PICTURE);
    HDC dc = GetDC(control);
    DrawPackagePicture(dc, picture, size, item->rcItem, &m_nOffsetX, &m_nOffsetY);
    ReleaseDC(control, dc);
}

void CMainFrameBase::OnPrintImageType1_2() {
    CTraceLog trace(u"CMainFrameBase::OnPrintImageType1_2");
    if (GetPackagePopupContext().hBmpModule == nullptr) {
        trace.Print(u"error : hInst == NULL\n");
        return;
    }
    if (m_wBmpId == 0) {
        trace.Print(u"error : BMP ID == 0\n");
        return;
    }
    std::vector<BYTE> devMode = PrinterDevMode(m_strPrinterName.c_str());
    if (devMode.empty()) {
        trace.Print(u"Failed to get DEVMODE\n");
        return;
    }
    // The job is set up with the printer's stored device mode; the check above makes sure that
    // there is one to point at.
    HDC printer = CreateDCW(nullptr, m_strPrinterName.c_str(), nullptr, devMode.data());
    if (printer == nullptr) {
        trace.Print(u"::CreateDC failed\n");
        return;
    }
    // The popup's caption becomes the document name, cut to 128 characters and the terminator.
    WCHAR title[129] = {};
    ::GetWindowTextW(m_hWnd, title, 129);
    DOCINFOW document{static_cast<int>(sizeof(DOCINFOW)), title, nullptr, nullptr, 0};
    int ret = StartDocW(printer, &document);
    trace.Print(u"StartDoc : ret = %d, lasterror = %d\n", ret, static_cast<int>(GetLastError()));
    ret = StartPage(printer);
    trace.Print(u"StartPage : ret = %d, lasterror = %d\n", ret, static_cast<int>(GetLastError()));

    HWND control = GetDlgItem(m_hWnd, IDC_POPUP_PICTURE);
    HDC screen = GetDC(control);
    const int screenX = GetDeviceCaps(screen, LOGPIXELSX);
    const int screenY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(control, screen);
    const int printerX = GetDeviceCaps(printer, LOGPIXELSX);
    const int printerY = GetDeviceCaps(printer, LOGPIXELSY);

    DWORD size = 0;
    const BYTE* dib = FindPicture(&size);
    // The resolutions are divisors below, so none may be 0. This branch still runs on to EndPage
    // and EndDoc, which close the document already started.
    if (dib == nullptr || screenX <= 0 || screenY <= 0 || printerX <= 0 || printerY <= 0) {
        trace.Print(u"bitmap %d not printed\n", static_cast<int>(m_wBmpId));
    } else {
        // Scaling by the ratio of the resolutions keeps the picture at its screen size on paper: a
        // 600 dpi printer and a 96 dpi screen give 6.25, so 200 pixels become 1250 dots.
        const double scaleX = static_cast<double>(printerX) / screenX;
        const double scaleY = static_cast<double>(printerY) / screenY;
        const int width = DibWidth(dib);
        const int height = DibHeight(dib);
        const double dotsPerMmX = printerX / kMillimetresPerInch;
        const double dotsPerMmY = printerY / kMillimetresPerInch;
        // Half of the space left over in the area, in dots. At 600 dpi 80 mm are about 1889.8
        // dots, so a picture 1250 dots wide starts at 319.
        const int x = static_cast<int>(dotsPerMmX * (kPrintAreaWidthMm - width * scaleX / dotsPerMmX) * 0.5);
        const int y =
            static_cast<int>(dotsPerMmY * (kPrintAreaHeightMm - height * scaleY / dotsPerMmY) * 0.5);
        // A picture larger than the area gives a negative offset, such as -305 for 2500 dots; it
        // is raised to 0, so the picture starts at the edge and runs past the area on the far
        // side.
        StretchDIBits(printer, x > 0 ? x : 0, y > 0 ? y : 0, static_cast<int>(width * scaleX),
                      static_cast<int>(height * scaleY), 0, 0, width, height, DibBitsPointer(dib),
                      reinterpret_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS, SRCCOPY);
    }
    ret = EndPage(printer);
    trace.Print(u"EndPage : ret = %d, lasterror = %d\n", ret, static_cast<int>(GetLastError()));
    ret = EndDoc(printer);
    trace.Print(u"EndDoc : ret = %d, lasterror = %d\n", ret, static_cast<int>(GetLastError()));
    DeleteDC(printer);
}
