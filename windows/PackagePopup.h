// What the ink package popup's windows share: the process-wide popup context, the colour names
// of the ink in a slot and the pictures and ink kinds they stand for, the shop's site number,
// the mutex that keeps one popup per printer and ink, and the pixel bits of a packed picture and
// its drawing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "win/types.h"

class CMainFrame;
class CMainFrame2;

// Resource ids of the popup resource library and of the popup bitmap library.
inline constexpr UINT IDD_PACKAGE_POPUP = 120;
inline constexpr UINT IDD_PACKAGE_CONFIRM = 121;
inline constexpr UINT IDD_PACKAGE_POPUP2 = 129;
inline constexpr UINT IDS_POPUP_CAPTION = 31131;
inline constexpr UINT IDS_POPUP_PRINT = 31132;
inline constexpr UINT IDS_POPUP_CLOSE = 31133;
inline constexpr UINT IDS_POPUP_CHECK = 31134;
inline constexpr UINT IDS_CONFIRM_TEXT = 31135;
inline constexpr UINT IDS_CONFIRM_CANCEL = 31136;
inline constexpr UINT IDS_CONFIRM_PRINT = 31137;
inline constexpr UINT IDS_POPUP_SHOP = 31138;
inline constexpr UINT IDS_SHOP_ADDRESS = 31139;
inline constexpr UINT IDR_PACKAGE_INK_TABLE = 31190;
inline constexpr int IDC_POPUP_PRINT = 31141;
inline constexpr int IDC_POPUP_CLOSE = 31142;
inline constexpr int IDC_POPUP_PICTURE = 31143;
inline constexpr int IDC_POPUP_CHECK = 31144;
inline constexpr int IDC_POPUP_SHOP = 31145;
inline constexpr int IDC_CONFIRM_PRINT = 31151;
inline constexpr int IDC_CONFIRM_CANCEL = 31152;
inline constexpr int IDC_CONFIRM_TEXT = 31153;
inline constexpr WORD kDefaultPackageBitmap = 31200;

// One row of the picture table (resource 31190): three little-endian words.
struct PackageInkTable {
    WORD wInkNo;
    WORD wBmpId;
    WORD wStrId;
};

// The popup while it runs: the printer's target key path, the window that runs and the two
// libraries its resources and pictures come from. One per thread, as each popup runs on the
// thread of its caller and two callers' popups (for two inks) may run at once.
struct PackagePopupContext {
    std::u16string strTargetKey;
    CMainFrame* pMainFrame{nullptr};
    CMainFrame2* pMainFrame2{nullptr};
    HINSTANCE hResModule{nullptr};
    HINSTANCE hBmpModule{nullptr};
};
PackagePopupContext& GetPackagePopupContext();

// The ink kind of a colour name ("BK" 0 ... "LGY" 13, "CL" 99; case counts; others 0).
int InkKindOfColor(std::u16string_view color);
// The version-1 picture of a colour name (31200 for names not in the table).
WORD PackageBitmapOfColor(std::u16string_view color);
// The row of the table (of `size` bytes) for the kind: the first whose ink number matches, up
// to the end row or the end of the resource, else the first row; -1 for a table without a
// row. `found` tells whether a row matched.
int SelectPackageInkRow(const void* table, std::size_t size, int kind, bool* found);

// The ordering shop's site number: the shared data file of the common application data folder,
// then the machine's shop key, then the profile's value of the section.
void GetShopSiteNo(std::u16string& siteNo, LPCWSTR printerName, LPCWSTR section, LPCWSTR profilePath);
// The popup's mutex for the printer and ink.
std::u16string PackagePopupMutex(LPCWSTR printerName, LPCWSTR inkNumber);
// TRUE for a non-empty text of decimal digits only (an ink number, a site number).
BOOL IsDecimalDigits(std::u16string_view text);
// Where the pixel rows of a packed picture start.
const BYTE* DibBitsPointer(const void* dib);
// Draws a packed picture of `size` bytes centred in `item` on `dc`, as the popup's picture
// control shows it: from a copy in a global block, its colour table realised as a palette, its
// width rounded down to an even number. The offsets it is drawn at go to `offsetX` and
// `offsetY`. FALSE, with nothing drawn, for a picture whose header, colours or rows do not all
// lie in its bytes.
BOOL DrawPackagePicture(HDC dc, const BYTE* picture, std::size_t size, const RECT& item, int* offsetX,
                        int* offsetY);
// The shop address: the template's "%s" markers take the model ID, the ink text and the site
// number, each percent-encoded; empty unless the result is a web address.
std::u16string MakeShopAddress(std::u16string_view templ, std::u16string_view modelId,
                               std::u16string_view inkText, std::u16string_view siteNo);
