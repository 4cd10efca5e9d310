/*
 * Shows the package picture of an ink with print and shop buttons, taking picture and ink text
 * from a resource table. SelectInkInfo turns the registry colour into an ink kind, the kind into a
 * table row and the row into m_wBmpId and m_strInkText. The base class draws and prints the
 * picture, while the text goes into the address that OnOpenUrl opens. If no row can be had,
 * ShowPopup ends the dialog.
 */
#include "windows/CMainFrame2.h"

#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/TextHelpers.h"
#include "ikw/text.h"
#include "win/resource.h"
#include "win/shell.h"
#include "win/window.h"
#include "windows/PackagePopup.h"

CMainFrame2::CMainFrame2(HINSTANCE resModule, HWND parent)
    : CMainFrameBase(IDD_PACKAGE_POPUP2, resModule, parent) {}

void CMainFrame2::AttachControls(HWND hwnd) {
    m_PrintButton.m_hWnd = GetDlgItem(hwnd, IDC_POPUP_PRINT);
    m_CloseButton.m_hWnd = GetDlgItem(hwnd, IDC_POPUP_CLOSE);
    m_CheckBox.m_hWnd = GetDlgItem(hwnd, IDC_POPUP_CHECK);
    m_ShopButton.m_hWnd = GetDlgItem(hwnd, IDC_POPUP_SHOP);
}

BOOL CMainFrame2::SelectInkInfo() {
    CTraceLog trace(u"CMainFrame2::SelectInkInfo");
    const CRegistryKey ink(HKEY_CURRENT_USER, InkKeyPath().c_str(), FALSE, KEY_READ);
    if (!ink.IsOpen()) {
        trace.Print(u"RegOpenKeyEx failed : %s\n", InkKeyPath().c_str());
        return FALSE;
    }
    const int kind = InkKindOfColor(ink.QueryString(u"Color", u"BK"));
    trace.Print(u"iInkCartridge = %d\n", kind);
    m_wBmpId = kDefaultPackageBitmap;
    // Emptied before the lookup, so that a text from an earlier call cannot stay beside a newly
    // chosen picture.
    m_strInkText.clear();
    HINSTANCE module = GetPackagePopupContext().hResModule;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDR_PACKAGE_INK_TABLE), RT_RCDATA);
    if (found == nullptr) {
        trace.Print(u"FindResource : failed\n");
        return FALSE;
    }
    HGLOBAL loaded = LoadResource(module, found);
    if (loaded == nullptr) {
        trace.Print(u"LoadResource : failed\n");
        return FALSE;
    }
    const BYTE* table = static_cast<const BYTE*>(LockResource(loaded));
    if (table == nullptr) {
        trace.Print(u"LockResource : failed\n");
        return FALSE;
    }
    bool matched = false;
    const int row = SelectPackageInkRow(table, SizeofResource(module, found), kind, &matched);
    // Only a negative row is a failure. A row that comes back with matched still false is used as
    // well, so an ink kind the table does not list can still get a picture.
    if (row < 0) {
        trace.Print(u"no row in the table\n");
        return FALSE;
    }
    trace.Print(matched ? u"Target info found !!\n" : u"Target info not found !!\n");
    trace.Print(u"Selected Table No = %d\n", row);
    PackageInkTable entry{};
    // Rows are 6 bytes long, so row 2 starts at byte 12. Both ids are put together from single
    // bytes, low byte first: 0x34 followed by 0x12 gives 0x1234.
    const BYTE* bytes = table + static_cast<std::size_t>(row) * 6;
    entry.wBmpId = static_cast<WORD>(bytes[2] | (bytes[3] << 8));
    entry.wStrId = static_cast<WORD>(bytes[4] | (bytes[5] << 8));
    m_wBmpId = entry.wBmpId;
    WCHAR text[260] = {};
    // A string that cannot be loaded leaves the ink text empty but does not stop the popup from
    // opening.
    if (LoadStringW(module, entry.wStrId, text, 260) > 0) {
        m_strInkText = text;
    }
    return TRUE;
}

INT_PTR CMainFrame2::OnInitDialog() {
    CTraceLog trace(u"CMainFrame2::OnInitDialog");
    // The shop caption is one of the required texts: if it cannot be loaded, the popup ends
    // instead of opening.
    return ShowPopup(SelectInkInfo(), {{IDC_POPUP_SHOP, IDS_POPUP_SHOP}}, m_PrintButton);
}

void CMainFrame2::OnPrintImage() {
    ConfirmAndPrint({&m_PrintButton, &m_CloseButton, &m_ShopButton});
}

void CMainFrame2::OnOpenUrl() {
    CTraceLog trace(u"CMainFrame2::OnOpenUrl");
    const std::u16string address = MakeShopAddress(m_strUrlTemplate, m_strModelID, m_strInkText, m_strSiteNo);
    trace.Print(u"URL = %s\n", address.c_str());
    if (address.empty()) {
        trace.Print(u"not a web address : %s\n", m_strUrlTemplate.c_str());
        return;
    }
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(m_hWnd, u"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32; 2, for example, is an error code and
    // gets traced.
    if (result <= 32) {
        trace.Print(u"Open failed : Error = %d\n", static_cast<int>(result));
    }
}

INT_PTR CMainFrame2::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = 0;
    if (HandleCommonMessage(hwnd, msg, wParam, lParam, &result)) {
        return result;
    }
    if (msg != WM_COMMAND) {
        return 0;
    }
    switch (LOWORD(wParam)) {
    case IDC_POPUP_PRINT:
        OnPrintImage();
        break;
    case IDC_POPUP_SHOP:
        OnOpenUrl();
        break;
    default:
        return 0;
    }
    DefWindowProcW(hwnd, msg, wParam, lParam);
    return 1;
}
