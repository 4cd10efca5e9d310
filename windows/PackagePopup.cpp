/*
 * Gathers what a popup about one ink package needs: its picture, its row in a driver's table and
 * the address of a shop page. A colour name gives a kind and a bitmap number, and
 * SelectPackageInkRow searches the table for a kind. GetShopSiteNo supplies the site number that
 * MakeShopAddress puts into the address template together with the model and the ink. Tables,
 * pictures and site numbers come from outside the code, so their sizes or characters are checked
 * before use.
 */
#include "windows/PackagePopup.h"

#include <array>
#include <cstring>
#include <iterator>
#include <vector>

#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/PackedDib.h"
#include "foundation/TextHelpers.h"
#include "ikw/text.h"
#include "win/gdi.h"
#include "win/heap.h"
#include "win/profile.h"
#include "win/shell.h"

namespace {

struct ColorRow {
    std::u16string_view name;
    int kind;
    WORD bitmap;
};
// "OR" shares the kind and picture of "BL".
constexpr std::array<ColorRow, 16> kColors{{
    {u"BK", 0, 31200},
    {u"C", 1, 31201},
    {u"M", 2, 31202},
    {u"Y", 3, 31203},
    {u"LC", 4, 31204},
    {u"LM", 5, 31205},
    {u"DY", 6, 31206},
    {u"GR", 7, 31207},
    {u"PH", 8, 31208},
    {u"MB", 9, 31209},
    {u"RD", 10, 31210},
    {u"BL", 11, 31221},
    {u"CLR", 12, 31222},
    {u"CL", 99, 31199},
    {u"OR", 11, 31221},
    {u"LGY", 13, 31223},
}};

// Names are compared exactly, so "bk" finds nothing and the callers fall back to their defaults.
const ColorRow* FindColor(std::u16string_view color) {
    for (const ColorRow& row : kColors) {
        if (row.name == color) {
            return &row;
        }
    }
    return nullptr;
}

constexpr WORD kEndRow = 0xFFFF;
constexpr std::size_t kRowSize = 6;

// Put together from single bytes, low byte first, so a row needs no alignment: 0x63 0x00 reads as
// 99.
WORD ReadWord(const BYTE* bytes) {
    return static_cast<WORD>(bytes[0] | (bytes[1] << 8));
}

// Site numbers come from files and keys any user may write: only digits are taken.
bool TakeSiteNo(std::u16string& out, std::u16string value, CTraceLog& trace, LPCWSTR source) {
    // An empty value is simply absent and is not traced. In both refusals the output is left as it
    // was, so the caller can try its next source.
    if (value.empty()) {
        return false;
    }
    if (!IsDecimalDigits(value)) {
        trace.Print(u"SiteNo of %s is not a number : %s\n", source, value.c_str());
        return false;
    }
    out = std::move(value);
    return true;
}

std::u16string PercentEncode(std::u16string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Escapes stand for UTF-8 bytes, not characters: a space becomes "%20", and the single
    // character U+00E9 becomes "%C3%A9".
    const std::string bytes = ikw::ToUtf8(text);
    std::u16string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '_' || b == '.' || b == '~') {
            out.push_back(static_cast<char16_t>(b));
        } else {
            out.push_back(u'%');
            out.push_back(static_cast<char16_t>(kHex[b >> 4]));
            out.push_back(static_cast<char16_t>(kHex[b & 0x0F]));
        }
    }
    return out;
}

} // namespace

PackagePopupContext& GetPackagePopupContext() {
    // Each thread has its own context, so the reference must not be handed to another thread or
    // kept after this one ends.
    thread_local PackagePopupContext context;
    return context;
}

int InkKindOfColor(std::u16string_view color) {
    const ColorRow* row = FindColor(color);
    // An unknown name gives 0, which is also the kind of "BK", so the result alone does not show
    // whether the name was found.
    return row != nullptr ? row->kind : 0;
}

WORD PackageBitmapOfColor(std::u16string_view color) {
    const ColorRow* row = FindColor(color);
    return row != nullptr ? row->bitmap : kDefaultPackageBitmap;
}

int SelectPackageInkRow(const void* table, std::size_t size, int kind, bool* found) {
    *found = false;
    // A trailing part of a row is dropped: 20 bytes make three rows. The result is -1 when there
    // is no first row to use. Otherwise it is the matching row, or row 0 as a fallback, and only
    // *found tells a match in row 0 from that fallback.
    const std::size_t rows = table != nullptr ? size / kRowSize : 0;
    if (rows == 0 || ReadWord(static_cast<const BYTE*>(table)) == kEndRow) {
        return -1;
    }
    // A driver's table that lacks its end row ends with the resource.
    for (std::size_t i = 0; i < rows; ++i) {
        const WORD ink = ReadWord(static_cast<const BYTE*>(table) + i * kRowSize);
        if (ink == kEndRow) {
            break;
        }
        if (ink == kind) {
            *found = true;
            return static_cast<int>(i);
        }
    }
    return 0;
}

// The sources are tried in order: the common data file, the machine's registry key, then the given
// profile section. The first value made of digits wins, a value with other characters counts as
// missing, and the number stays empty when none fits.
void GetShopSiteNo(std::u16string& siteNo, LPCWSTR /*printerName*/, LPCWSTR section, LPCWSTR profilePath) {
    CTraceLog trace(u"GetShopSiteNo");
    siteNo.clear();
    WCHAR folder[MAX_PATH] = {};
    if (SHGetSpecialFolderPathW(nullptr, folder, CSIDL_COMMON_APPDATA, FALSE)) {
        const std::u16string file = std::u16string(folder) + u"\\NORVA\\ORDIVAJP.DAT";
        WCHAR value[260] = {};
        GetPrivateProfileStringW(u"ShopInfo", u"SiteNo", u"", value, static_cast<DWORD>(std::size(value)),
                                 file.c_str());
        if (TakeSiteNo(siteNo, value, trace, u"ORDIVAJP.DAT")) {
            return;
        }
    }
    const CRegistryKey shop(HKEY_LOCAL_MACHINE, u"software\\NORVA\\ORDIVA_JP", FALSE, KEY_READ);
    if (TakeSiteNo(siteNo, shop.QueryString(u"SiteNo", u""), trace, u"ORDIVA_JP")) {
        return;
    }
    // This last source needs both a section and a path, and its result is not tested because a
    // refusal leaves the number empty.
    if (section != nullptr && section[0] != 0 && profilePath != nullptr && profilePath[0] != 0) {
        WCHAR value[260] = {};
        GetPrivateProfileStringW(section, u"OrdivaJpSiteNum", u"", value,
                                 static_cast<DWORD>(std::size(value)), profilePath);
        TakeSiteNo(siteNo, value, trace, u"the profile");
    }
}

// The ink number is part of the name, so popups for two inks of one printer do not share a mutex.
std::u16string PackagePopupMutex(LPCWSTR printerName, LPCWSTR inkNumber) {
    return MakeMutexName(u"", printerName) + std::u16string(inkNumber != nullptr ? inkNumber : u"");
}

// Empty text is refused, so TRUE means at least one digit. Only 0 to 9 pass, not the digits of
// other scripts.
BOOL IsDecimalDigits(std::u16string_view text) {
    if (text.empty()) {
        return FALSE;
    }
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return FALSE;
        }
    }
    return TRUE;
}

const BYTE* DibBitsPointer(const void* dib) {
    return DibBits(dib);
}

BOOL DrawPackagePicture(HDC dc, const BYTE* picture, std::size_t size, const RECT& item, int* offsetX,
                        int* offsetY) {
    // The header's claim is checked before the copy: the drawing reads every row it claims.
    if (picture == nullptr || !DibFits(picture, size)) {
        return FALSE;
    }
    // GHND memory is movable, so the pointer holds only until GlobalUnlock. The offsets are still
    // unset when the allocation or the lock fails.
    HGLOBAL block = GlobalAlloc(GHND, size);
    BYTE* dib = block != nullptr ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (dib == nullptr) {
        if (block != nullptr) {
            GlobalFree(block);
        }
        return FALSE;
    }
    std::memcpy(dib, picture, size);
    const int width = DibWidth(dib);
    const int height = DibHeight(dib);
    // The item gives only a size: the offsets centre the picture and count from the device
    // context's origin, not from the item's corner. An item 100 wide with a picture 40 wide gives
    // 30, and a picture larger than the item starts at 0.
    const int itemWidth = item.right - item.left;
    const int itemHeight = item.bottom - item.top;
    *offsetX = itemWidth > width ? (itemWidth - width) / 2 : 0;
    *offsetY = itemHeight > height ? (itemHeight - height) / 2 : 0;

    // A palette is built only from a colour table of at most 256 four-byte entries; other pictures
    // are drawn without one.
    const int colors = DibColorCount(dib) <= 256 && DibColorEntrySize(dib) == 4 ? DibColorCount(dib) : 0;
    HPALETTE palette = nullptr;
    HPALETTE oldPalette = nullptr;
    if (colors > 0) {
        // LOGPALETTE already holds one entry, so the buffer has room for one more than is filled.
        std::vector<BYTE> bytes(sizeof(LOGPALETTE) + static_cast<std::size_t>(colors) * sizeof(PALETTEENTRY),
                                0);
        auto* logical = reinterpret_cast<LOGPALETTE*>(bytes.data());
        logical->palVersion = 0x300;
        logical->palNumEntries = static_cast<WORD>(colors);
        const BYTE* table = dib + DibColorTableOffset(dib);
        for (int i = 0; i < colors; ++i) {
            const BYTE* quad = table + static_cast<std::size_t>(i) * 4;
            // The bitmap stores blue, green, red, while a palette entry wants red first.
            logical->palPalEntry[i] = PALETTEENTRY{quad[2], quad[1], quad[0], 0};
        }
        palette = CreatePalette(logical);
        if (palette != nullptr) {
            oldPalette = SelectPalette(dc, palette, FALSE);
            RealizePalette(dc);
        }
    }
    SetDIBitsToDevice(dc, *offsetX, *offsetY, static_cast<DWORD>(width & ~1), static_cast<DWORD>(height), 0,
                      0, 0, static_cast<UINT>(height), DibBitsPointer(dib),
                      reinterpret_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS);
    if (palette != nullptr) {
        // The old palette goes back first, because a palette must not be deleted while it is still
        // selected into a device context.
        SelectPalette(dc, oldPalette, FALSE);
        DeleteObject(palette);
    }
    GlobalUnlock(block);
    GlobalFree(block);
    return TRUE;
}

std::u16string MakeShopAddress(std::u16string_view templ, std::u16string_view modelId,
                               std::u16string_view inkText, std::u16string_view siteNo) {
    // Without a valid site number there is no address at all, rather than one with a gap.
    if (!IsDecimalDigits(siteNo)) {
        return {};
    }
    // The values are encoded before they enter the template, so an "&" in a model name arrives as
    // "%26" and cannot split the query.
    std::u16string address =
        FillTemplate(templ, {PercentEncode(modelId), PercentEncode(inkText), PercentEncode(siteNo)});
    // The finished text is tested, not the template alone, and a caller gets empty text for
    // anything that is not a web address.
    return IsWebAddress(address) ? address : std::u16string();
}
