// Memory DCs, saving and restoring DC state, device capabilities, colours and modes, origins and
// transforms, and palettes (accepted: every surface is 32-bit).
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "GdiImpl.h"
#include "Printer.h"
#include "ikw/machine.h"
#include "win/error.h"
#include "win/window.h"

using namespace ikw;
using namespace ikw::gdi;

namespace ikw::gdi {

// Keeps the state of device contexts: it creates, deletes, saves and restores them and answers
// questions about the device. Most of the calls go through WithDc, which turns the handle into a
// Dc or sets the last error, and then read or exchange a field of dc.a. Nothing is drawn here; a
// Canvas made for a later operation reads the same fields. SaveDC and RestoreDC copy dc.a as a
// whole, so a new attribute belongs in it if it is to be saved with the others.
int DisplayBitsPerPixel() {
    const int bpp = std::atoi(Setting("IKW_BITSPIXEL", "32").c_str());
    // Text that is not a number becomes 0 through atoi, and 0 or an odd depth such as 12 falls
    // back to 32.
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32 ? bpp : 32;
}

bool DisplayHasPalette() {
    const std::string s = Setting("IKW_RC_PALETTE");
    // Without the setting the depth decides: 8 bits or fewer means a palette. With it, only "1"
    // turns the palette on, whatever the depth.
    return s.empty() ? DisplayBitsPerPixel() <= 8 : s == "1";
}

void DefaultAttributes(Dc& dc);

} // namespace ikw::gdi

namespace {

// `failed` also fixes the return type, so the lambda's result is converted to it. The shared
// pointer keeps the Dc alive while fn runs, even if another thread removes the handle. No lock is
// held during fn.
template <class T, class F>
T WithDc(HDC hdc, T failed, F fn) {
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return failed;
    }
    return fn(*dc);
}

// Win32 callers may pass null when they don't want the old value.
void PutPoint(LPPOINT out, POINT p) {
    if (out != nullptr) {
        *out = p;
    }
}

} // namespace

// The given DC is only checked, not copied from: the new one starts with the default attributes.
HDC CreateCompatibleDC(HDC hdc) {
    if (hdc != nullptr && !FindDc(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto dc = std::make_shared<Dc>();
    dc->dcKind = DcKind::Memory;
    dc->memory = true;
    DefaultAttributes(*dc);
    return static_cast<HDC>(Insert(dc));
}

BOOL DeleteDC(HDC hdc) {
    auto dc = FindDc(hdc);
    // A window's DC is refused here as if the handle were invalid.
    if (!dc || dc->dcKind == DcKind::Window) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The printer side is told while the handle is still registered; Remove comes after it.
    if (dc->printer) {
        PrinterDcDeleted(*dc);
    }
    return Remove(hdc) ? TRUE : FALSE;
}

int SaveDC(HDC hdc) {
    return WithDc(hdc, 0, [](Dc& dc) {
        dc.saved.push_back(dc.a);
        // The new depth is the level to give RestoreDC: the first save returns 1.
        return static_cast<int>(dc.saved.size());
    });
}

// A positive level restores that state (and drops the later ones), a negative one counts back.
BOOL RestoreDC(HDC hdc, int level) {
    return WithDc(hdc, FALSE, [level](Dc& dc) {
        const int depth = static_cast<int>(dc.saved.size());
        // With three saved states, -1 means level 3 and -3 means level 1, while -4 comes to 0 and
        // is refused. A level of 0 is refused as well.
        const int target = level < 0 ? depth + level + 1 : level;
        if (target < 1 || target > depth) {
            return FALSE;
        }
        // dc.a holds handles of selected objects, so it is replaced under the lock that
        // SelectPalette also takes.
        const std::lock_guard<std::mutex> lock(ObjectLock());
        // Copied before the resize, which destroys that entry. Restoring level 2 of three takes
        // saved[1] and leaves one state.
        dc.a = dc.saved[static_cast<std::size_t>(target - 1)];
        dc.saved.resize(static_cast<std::size_t>(target - 1));
        return TRUE;
    });
}

int GetDeviceCaps(HDC hdc, int index) {
    auto dc = FindDc(hdc);
    if (!dc) {
        // As on the real system there is no answer without a DC.
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (dc->printer) {
        return PrinterCaps(*dc, index);
    }
    const int bpp = DisplayBitsPerPixel();
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    case BITSPIXEL:
        return bpp;
    case PLANES:
        return 1;
    case HORZRES:
        return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
        return GetSystemMetrics(SM_CYSCREEN);
    case HORZSIZE:
        // At 96 pixels an inch a pixel is 25.4 / 96 mm, written here in whole numbers: 1920 pixels
        // give 508 mm. VERTSIZE works the same way.
        return GetSystemMetrics(SM_CXSCREEN) * 254 / 960;
    case VERTSIZE:
        return GetSystemMetrics(SM_CYSCREEN) * 254 / 960;
    case NUMCOLORS:
        return bpp <= 8 ? 20 : -1;
    case SIZEPALETTE:
        // 4 bits give 16 and 8 bits 256. The cap at 8 matters when the setting turns the palette
        // on at a greater depth: 32 bits still report 256.
        return DisplayHasPalette() ? 1 << std::min(bpp, 8) : 0;
    case RASTERCAPS:
        return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB |
               (DisplayHasPalette() ? RC_PALETTE : 0);
    default:
        return 0;
    }
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    // The colour is kept as given. A palette index is resolved only when it is drawn with, so it
    // follows the palette selected at that time.
    return WithDc(hdc, CLR_INVALID, [color](Dc& dc) { return std::exchange(dc.a.textColor, color); });
}
COLORREF GetTextColor(HDC hdc) {
    return WithDc(hdc, CLR_INVALID, [](Dc& dc) { return dc.a.textColor; });
}
COLORREF SetBkColor(HDC hdc, COLORREF color) {
    return WithDc(hdc, CLR_INVALID, [color](Dc& dc) { return std::exchange(dc.a.backColor, color); });
}
COLORREF GetBkColor(HDC hdc) {
    return WithDc(hdc, CLR_INVALID, [](Dc& dc) { return dc.a.backColor; });
}
int SetBkMode(HDC hdc, int mode) {
    // Checked before the handle, so a bad mode is reported as a bad parameter even when the DC is
    // invalid too. 0 is neither of the modes and so can mean failure.
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return WithDc(hdc, 0, [mode](Dc& dc) { return std::exchange(dc.a.backMode, mode); });
}
int GetBkMode(HDC hdc) {
    return WithDc(hdc, 0, [](Dc& dc) { return dc.a.backMode; });
}
UINT SetTextAlign(HDC hdc, UINT align) {
    return WithDc(hdc, GDI_ERROR, [align](Dc& dc) { return std::exchange(dc.a.textAlign, align); });
}
UINT GetTextAlign(HDC hdc) {
    return WithDc(hdc, GDI_ERROR, [](Dc& dc) { return dc.a.textAlign; });
}
int SetROP2(HDC hdc, int rop2) {
    if (rop2 < R2_BLACK || rop2 > R2_WHITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return WithDc(hdc, 0, [rop2](Dc& dc) { return std::exchange(dc.a.rop2, rop2); });
}
int GetROP2(HDC hdc) {
    return WithDc(hdc, 0, [](Dc& dc) { return dc.a.rop2; });
}
int SetStretchBltMode(HDC hdc, int mode) {
    return WithDc(hdc, 0, [mode](Dc& dc) { return std::exchange(dc.a.stretchMode, mode); });
}
int SetPolyFillMode(HDC hdc, int mode) {
    if (mode != ALTERNATE && mode != WINDING) {
        return 0;
    }
    return WithDc(hdc, 0, [mode](Dc& dc) { return std::exchange(dc.a.polyFillMode, mode); });
}
COLORREF GetNearestColor(HDC hdc, COLORREF color) {
    // Resolves at once, through the DC's current palette, and stores nothing.
    return WithDc(hdc, CLR_INVALID, [color](Dc& dc) { return Resolve(dc, color); });
}

int SetGraphicsMode(HDC hdc, int mode) {
    if (mode != GM_COMPATIBLE && mode != GM_ADVANCED) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Going back to GM_COMPATIBLE does not clear the transform. It is ignored while that mode is
    // on and counts again once GM_ADVANCED is set.
    return WithDc(hdc, 0, [mode](Dc& dc) { return std::exchange(dc.a.graphicsMode, mode); });
}
int GetGraphicsMode(HDC hdc) {
    return WithDc(hdc, 0, [](Dc& dc) { return dc.a.graphicsMode; });
}

// The world transform can be set only in the advanced mode, as on the real system.
BOOL SetWorldTransform(HDC hdc, const XFORM* xf) {
    return WithDc(hdc, FALSE, [xf](Dc& dc) {
        if (xf == nullptr || dc.a.graphicsMode != GM_ADVANCED) {
            return FALSE;
        }
        dc.a.transform = *xf;
        return TRUE;
    });
}
BOOL GetWorldTransform(HDC hdc, XFORM* xf) {
    return WithDc(hdc, FALSE, [xf](Dc& dc) {
        if (xf == nullptr) {
            return FALSE;
        }
        *xf = dc.a.transform;
        return TRUE;
    });
}
BOOL ModifyWorldTransform(HDC hdc, const XFORM* xf, DWORD mode) {
    return WithDc(hdc, FALSE, [xf, mode](Dc& dc) {
        if (dc.a.graphicsMode != GM_ADVANCED) {
            return FALSE;
        }
        // Handled before the null test, as this mode does not use xf.
        if (mode == MWT_IDENTITY) {
            dc.a.transform = XFORM{1, 0, 0, 1, 0, 0};
            return TRUE;
        }
        if (xf == nullptr || (mode != MWT_LEFTMULTIPLY && mode != MWT_RIGHTMULTIPLY)) {
            return FALSE;
        }
        // `a` is applied to a point first and `b` second. Take an existing shift by 10 and an xf
        // that doubles: multiplying from the left sends 3 to 6 and then 16, from the right to 13
        // and then 26.
        const XFORM& a = mode == MWT_LEFTMULTIPLY ? *xf : dc.a.transform;
        const XFORM& b = mode == MWT_LEFTMULTIPLY ? dc.a.transform : *xf;
        // One of the references points at this very field, so the new matrix has to be computed in
        // full before it is assigned.
        dc.a.transform =
            XFORM{a.eM11 * b.eM11 + a.eM12 * b.eM21,       a.eM11 * b.eM12 + a.eM12 * b.eM22,
                  a.eM21 * b.eM11 + a.eM22 * b.eM21,       a.eM21 * b.eM12 + a.eM22 * b.eM22,
                  a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx, a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy};
        return TRUE;
    });
}

BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        PutPoint(old, std::exchange(dc.a.windowOrg, POINT{x, y}));
        return TRUE;
    });
}
BOOL GetWindowOrgEx(HDC hdc, LPPOINT out) {
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        PutPoint(out, dc.a.windowOrg);
        return TRUE;
    });
}
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        PutPoint(old, std::exchange(dc.a.viewportOrg, POINT{x, y}));
        return TRUE;
    });
}
BOOL GetViewportOrgEx(HDC hdc, LPPOINT out) {
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        PutPoint(out, dc.a.viewportOrg);
        return TRUE;
    });
}
BOOL OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        // The old origin has to be handed out before the additions change it.
        PutPoint(old, dc.a.viewportOrg);
        dc.a.viewportOrg.x += x;
        dc.a.viewportOrg.y += y;
        return TRUE;
    });
}
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        PutPoint(old, std::exchange(dc.a.brushOrg, POINT{x, y}));
        return TRUE;
    });
}
int SetMapMode(HDC hdc, int mode) {
    // MM_TEXT is the one mode accepted, and as it is always in force nothing is stored. Others
    // return 0.
    return WithDc(hdc, 0, [mode](Dc&) { return mode == MM_TEXT ? MM_TEXT : 0; });
}

BOOL LPtoDP(HDC hdc, LPPOINT pts, int count) {
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        for (int i = 0; pts != nullptr && i < count; ++i) {
            // With a window origin of 10 and a viewport origin of 30, 5 becomes 25, and DPtoLP
            // takes 25 back to 5. A null array or a count of zero changes nothing and still
            // succeeds.
            pts[i].x += dc.a.viewportOrg.x - dc.a.windowOrg.x;
            pts[i].y += dc.a.viewportOrg.y - dc.a.windowOrg.y;
        }
        return TRUE;
    });
}
BOOL DPtoLP(HDC hdc, LPPOINT pts, int count) {
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        for (int i = 0; pts != nullptr && i < count; ++i) {
            pts[i].x -= dc.a.viewportOrg.x - dc.a.windowOrg.x;
            pts[i].y -= dc.a.viewportOrg.y - dc.a.windowOrg.y;
        }
        return TRUE;
    });
}

HPALETTE CreatePalette(const LOGPALETTE* lp) {
    if (lp == nullptr || lp->palVersion != 0x300 || lp->palNumEntries == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_shared<Palette>();
    // The entries are copied, so the caller may free its LOGPALETTE straight away.
    p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
    return static_cast<HPALETTE>(Insert(p));
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL) {
    // The palette is checked first, so a bad one leaves the DC's selection as it was.
    if (!FindAs<Palette>(palette, Kind::Palette)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return WithDc(hdc, static_cast<HPALETTE>(nullptr), [palette](Dc& dc) {
        const std::lock_guard<std::mutex> lock(ObjectLock());
        return static_cast<HPALETTE>(std::exchange(dc.a.palette, palette));
    });
}

// Every surface holds true colour, so realising maps nothing; an 8-bit device reports the
// entries it took.
UINT RealizePalette(HDC hdc) {
    return WithDc(hdc, GDI_ERROR, [](Dc& dc) {
        auto p = FindAs<Palette>(dc.a.palette, Kind::Palette);
        // A stock palette, or a display without palettes, reports 0 entries.
        return p && DisplayHasPalette() && !p->stock ? static_cast<UINT>(p->entries.size()) : 0u;
    });
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out) {
    auto p = FindAs<Palette>(palette, Kind::Palette);
    if (!p) {
        return 0;
    }
    const auto size = static_cast<UINT>(p->entries.size());
    // Without a buffer the call only asks for the size; start and count are then ignored.
    if (out == nullptr) {
        return size;
    }
    if (start >= size) {
        return 0;
    }
    // start is below size here, so the subtraction can't wrap. With 20 entries, a start of 18 and
    // a count of 5, two are copied.
    const UINT n = std::min(count, size - start);
    std::copy_n(p->entries.begin() + start, n, out);
    return n;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
    auto p = FindAs<Palette>(palette, Kind::Palette);
    if (!p || p->entries.empty()) {
        return CLR_INVALID;
    }
    UINT best = 0;
    // -1 means that nothing has been compared yet, so the first entry is taken whatever its
    // distance.
    long bestDistance = -1;
    for (UINT i = 0; i < p->entries.size(); ++i) {
        const PALETTEENTRY& e = p->entries[i];
        const long dr = e.peRed - GetRValue(color), dg = e.peGreen - GetGValue(color),
                   db = e.peBlue - GetBValue(color);
        const long d = dr * dr + dg * dg + db * db;
        // The comparison is strict, so the lowest index wins among equally near entries.
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}
