/*
 * Picks a size and position for the status mark and the percent text, then draws them.
 * MeterStatusMark drives the work: ChooseMarkSize stores a bitmap id and size in the state, a
 * placement function tests the free space and stores the tops, and the drawing functions read
 * these words back. The order is therefore fixed, and the bar geometry must have run before, since
 * iLevelTop, iBarOffset and the bar rectangle are its results.
 */
#include "meterctl/MeterStatusMark.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "meterctl/MeterOffscreen.h"
#include "win/resource.h"
#include "win/string.h"

namespace {

constexpr char kPercentFace[] = "Arial";
constexpr int kPercentPoints = 9;

HMODULE ResModule(const InkMeterState& s) {
    return MeterWordHandle<HMODULE>(s.hResModule);
}

HBITMAP LoadMark(const InkMeterState& s, int id) {
    return LoadBitmapA(ResModule(s), MAKEINTRESOURCEA(id));
}

bool SizeOf(HBITMAP bitmap, BITMAP& bm) {
    // GetObjectA returns the number of bytes it filled in, so anything but the full size counts as
    // failure.
    return bitmap != nullptr && GetObjectA(bitmap, sizeof bm, &bm) == static_cast<int>(sizeof bm);
}

bool MarkLoads(const InkMeterState& s) {
    if (s.iBitmapId == 0) {
        return false;
    }
    // Loaded only to see that it exists and freed again; the placements use this to refuse a mark
    // that could not be drawn.
    HBITMAP bitmap = LoadMark(s, s.iBitmapId);
    if (bitmap == nullptr) {
        return false;
    }
    DeleteObject(bitmap);
    return true;
}

// The rectangles the placements compare: the body R, the client C (bottom less 2), the mark
// size S and the lid depth.
struct Frame {
    long long left, top, right, bottom; // R
    long long cTop, cBottom;            // C
    long long size;                     // S
    long long u;
    long long lid; // 3u/2
};

void Place(InkMeterState& s, long long text, long long mark, int placement) {
    // Placement 0 is the value MeterPercentText takes as text inside the bar; the other numbers
    // record which branch decided.
    s.iTextTop = MeterPx(text);
    s.iBitmapTop = MeterPx(mark);
    s.iPlacement = placement;
}

// Text inside the bar, above the ink.
bool PlaceInside(InkMeterState& s, const Frame& f) {
    // The text needs a full band between the top of the body and the surface of the ink.
    if (!MarkLoads(s) || s.iLevelTop - (f.top + 2) < kPercentBand) {
        return false;
    }
    // In the low modes the mark starts 15 pixels below the top of the text: with the body's top at
    // 20 the text is at 22 and the mark at 37.
    long long mark = IsLowMarkMode(s.iMode) ? f.top + 17 : f.top + 2;
    if (f.cBottom - mark < f.size) {
        return false;
    }
    if (s.bBottomAlign != 0) {
        // The test above showed that the mark fits from its higher position, so aligning it to the
        // bottom can only move it down.
        mark = f.cBottom - f.size;
    }
    Place(s, f.top + 2, mark, 0);
    return true;
}

// Text below the bar.
bool PlaceBelow(InkMeterState& s, const Frame& f) {
    // At least 15 pixels must be free under the body.
    if (!MarkLoads(s) || s.bBottomAlign != 0 || f.cBottom - f.bottom <= 14) {
        return false;
    }
    long long text = f.cBottom - kPercentBand;
    // Mark and text do not fit one above the other from the body's top, so they are stacked
    // upwards from the client's bottom, if the client is high enough and the text stays clear of
    // the body.
    if (f.cBottom - (f.top + 2) < f.size + kPercentBand) {
        if (f.cBottom - f.cTop - kPercentBand < f.size || f.cBottom - 17 < f.bottom) {
            return false;
        }
        Place(s, text, f.cBottom - f.size - kPercentBand, 11);
        return true;
    }
    long long mark = f.top + 2;
    int placement = 0;
    // The text goes under whichever ends lower, mark or body. With top 20 and bottom 60, a mark of
    // 48 ends at 70 and the text starts there (12); a mark of 32 ends at 54 and the text starts at
    // 63 (13).
    if (f.bottom < f.top + 2 + f.size) {
        text = f.top + 2 + f.size;
        placement = 12;
    } else {
        text = f.bottom + 3;
        placement = 13;
    }
    // With 30 pixels to spare under the mark, the low modes move it down. For top 20, bottom 60
    // and size 32 the mark goes to 37 and ends at 69, past 63, so the text starts at 69 (16); with
    // size 24 it ends at 61 and the text stays at 63 (15).
    if (f.cBottom >= f.top + 2 + f.size + 30 && IsLowMarkMode(s.iMode)) {
        if (placement == 12) {
            text += kPercentBand;
            mark += kPercentBand;
            placement = 14;
        } else {
            mark = f.top + 17;
            text = std::max(f.bottom + 3, f.top + 17 + f.size);
            placement = text == f.bottom + 3 ? 15 : 16;
        }
    }
    Place(s, text, mark, placement);
    return true;
}

// A reduced bar at the bottom, the text above it.
bool PlaceAbove(InkMeterState& s, const Frame& f) {
    if (!MarkLoads(s) || s.bBottomAlign == 0 || s.iBarOffset <= 14 ||
        f.cBottom - f.cTop - kPercentBand < f.size) {
        return false;
    }
    long long text = 0;
    int placement = 21;
    const long long mark = f.cBottom - f.size;
    // If this fails the text stays at 0 with placement 21. Otherwise it goes just under the lid
    // when the bar starts low enough, else above the body, else directly above the mark.
    if (f.lid + f.size + 17 < f.cBottom) {
        if (f.lid + 17 < s.iBarOffset) {
            text = f.lid + 2;
            placement = 23;
        } else if (f.top - f.lid < f.cBottom - f.size) {
            text = f.top - f.lid - kPercentBand;
            placement = 24;
        } else {
            text = f.cBottom - f.size - kPercentBand;
            placement = 25;
        }
    }
    Place(s, text, mark, placement);
    return true;
}

// The mark alone.
bool PlaceMarkOnly(InkMeterState& s, const Frame& f) {
    if (!MarkLoads(s) || f.cBottom - f.cTop < f.size) {
        return false;
    }
    long long mark = 0;
    int placement = 31;
    if (f.cBottom - (f.top + 2) >= f.size) {
        mark = f.top + 2;
        placement = 32;
    }
    if (s.bBottomAlign == 0) {
        if (f.cBottom - f.cTop - (f.top + 2) - kPercentBand >= f.size) {
            // The state commands and a hidden percentage need no room for text, so the mark stays
            // at the top; the other modes lower it by 15 pixels.
            const bool high = s.iMode == IMC_SET_SLOT_STATE || s.iMode == IMC_SET_LEVEL_STATE ||
                              s.iMode == IMC_SET_SEGMENTS_STATE || s.iMode == IMC_SET_TANK_STATE ||
                              s.bShowPercent == 0;
            mark = high ? f.top + 2 : f.top + 17;
            placement = 33;
        } else if (f.size < f.cBottom - f.u - kPercentBand) {
            mark = f.lid + f.cTop + kPercentBand;
            placement = 34;
        }
    } else {
        // Bottom alignment replaces the position found above, but the placement number remains.
        mark = f.cBottom - f.size;
    }
    Place(s, 0, mark, placement);
    return true;
}

Frame FrameOf(const InkMeterState& s, const MeterBar& bar) {
    // The lid depth is rounded down: a unit of 5 gives 7.
    return Frame{bar.left,      bar.top, bar.right,    bar.bottom, s.rcClient[1], s.rcClient[3] - 2LL,
                 s.iBitmapSize, bar.u,   3 * bar.u / 2};
}

bool TryWithText(InkMeterState& s, int base, const MeterBar& bar, bool heightTest) {
    ChooseMarkSize(s, base, bar, s.rcClient[3] - 2LL, heightTest);
    const Frame f = FrameOf(s, bar);
    // Tried in order of preference. A placement writes its result only when it succeeds, so a
    // failed one leaves the tops untouched for the next.
    return PlaceInside(s, f) || PlaceBelow(s, f) || PlaceAbove(s, f);
}

bool TryMarkOnly(InkMeterState& s, int base, const MeterBar& bar) {
    ChooseMarkSize(s, base, bar, s.rcClient[3] - 2LL, false);
    return PlaceMarkOnly(s, FrameOf(s, bar));
}

bool ShowsPercentText(const InkMeterState& s) {
    // The flag is the caller's word and must be exactly 1 for the text to be drawn.
    return s.bShowPercent == 1 &&
           (s.iMode == IMC_SET_INDEXED_LOW || s.iMode == IMC_SET_SLOT_LOW || s.iMode == IMC_SET_TANK_LOW ||
            (s.iMode == IMC_SET_SEGMENTS_LOW && IsTwoColourCode(s.iKind)));
}

} // namespace

void ChooseMarkSize(InkMeterState& s, int base, const MeterBar& bar, long long clientBottom,
                    bool heightTest) {
    // The four sizes lie 4 ids apart and the first that fits wins, so they must run from largest
    // to smallest; base 100 tries 100, 104, 108 and 112.
    for (int k = 0; k < 4; ++k) {
        const int id = base + 4 * k;
        HBITMAP bitmap = LoadMark(s, id);
        BITMAP bm{};
        const bool loaded = SizeOf(bitmap, bm);
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
        // The mark is drawn with its right edge at bar.right, so a wider one would start left of
        // the window.
        if (loaded && bm.bmWidth <= bar.right &&
            (!heightTest || bm.bmHeight <= clientBottom - bar.top - 17)) {
            s.iBitmapId = id;
            // This one number serves as the height in the placements and as both sides of the
            // square in DrawMarkBitmap.
            s.iBitmapSize = heightTest ? bm.bmHeight : bm.bmWidth;
            return;
        }
    }
    // Nothing fitted: the last size is taken all the same, with size 0 if it cannot be measured,
    // and the placements decide whether it can be used.
    s.iBitmapId = base + 12;
    HBITMAP smallest = LoadMark(s, s.iBitmapId);
    BITMAP bm{};
    s.iBitmapSize = SizeOf(smallest, bm) ? (heightTest ? bm.bmHeight : bm.bmWidth) : 0;
    if (smallest != nullptr) {
        DeleteObject(smallest);
    }
}

int MarkBitmapHeight(const InkMeterState& s) {
    HBITMAP bitmap = LoadMark(s, s.iBitmapId);
    BITMAP bm{};
    const int height = SizeOf(bitmap, bm) ? bm.bmHeight : 0;
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
    return height;
}

bool DrawMarkBitmap(HDC hdc, const InkMeterState& s, int x, int y) {
    HBITMAP image = LoadMark(s, s.iBitmapId);
    if (image == nullptr) {
        return false;
    }
    // The mask of a mark has the mark's id plus 2.
    HBITMAP mask = LoadMark(s, s.iBitmapId + 2);
    HDC from = CreateCompatibleDC(hdc);
    const int size = s.iBitmapSize;
    // A monochrome source takes its colours from the target DC: 1 bits become the background
    // colour and 0 bits the text colour. White and black keep the raster operations below exact.
    const COLORREF oldBk = SetBkColor(hdc, 0xFFFFFF);
    const COLORREF oldText = SetTextColor(hdc, 0x000000);
    HGDIOBJ old = nullptr;
    if (mask != nullptr) {
        old = SelectObject(from, mask);
        // MERGEPAINT turns the target white where the mask is black and leaves it alone where the
        // mask is white. The SRCAND copy then puts the image on the white part, and white image
        // pixels leave the rest unchanged.
        BitBlt(hdc, x, y, size, size, from, 0, 0, MERGEPAINT);
        SelectObject(from, image);
    } else {
        old = SelectObject(from, image);
    }
    BitBlt(hdc, x, y, size, size, from, 0, 0, SRCAND);
    // Both bitmaps must be out of the DC before they are deleted.
    SelectObject(from, old);
    SetTextColor(hdc, oldText);
    SetBkColor(hdc, oldBk);
    DeleteDC(from);
    if (mask != nullptr) {
        DeleteObject(mask);
    }
    DeleteObject(image);
    return true;
}

void MeterStatusMark(HDC hdc, InkMeterState& s, const MeterBar& bar) {
    const int base = MeterMarkBase(s);
    if (base == 0) {
        return;
    }
    s.iTextTop = 0;
    s.iBitmapTop = 0;
    bool withText = false;
    if (s.bShowPercent == 0) {
        if (!TryMarkOnly(s, base, bar)) {
            return;
        }
    } else if (TryWithText(s, base, bar, false) || TryWithText(s, base, bar, true)) {
        withText = true;
    } else if (!TryMarkOnly(s, base, bar)) {
        return;
    }

    const long long lid = 3 * bar.u / 2;
    long long y = lid + 2;
    const MeterFamily family = MeterDisplayFamily(s);
    // Only the slot family uses the stored top. A tank's mark stands on the client's bottom, and
    // the others sit 2 below the lid, so at 14 for a unit of 8, or one text band lower where the
    // percentage is shown.
    if (family == MeterFamily::Slot) {
        y = s.iBitmapTop;
    } else if (family == MeterFamily::Tank) {
        // Measured afresh, because iBitmapSize may hold the width.
        y = s.rcClient[3] - static_cast<long long>(MarkBitmapHeight(s));
    } else if (s.bShowPercent == 1 && (s.iMode == IMC_SET_INDEXED_LOW ||
                                       (s.iMode == IMC_SET_SEGMENTS_LOW && IsTwoColourCode(s.iKind)))) {
        y += kPercentBand;
    }
    DrawMarkBitmap(hdc, s, MeterPx(bar.right - s.iBitmapSize), MeterPx(y));
    if (withText && ShowsPercentText(s)) {
        MeterPercentText(hdc, s, bar);
    }
}

void MeterPercentText(HDC hdc, InkMeterState& s, const MeterBar& bar) {
    const bool inside = s.iPlacement == 0;
    // Inside the bar the band leaves room for the walls: a right edge of 60 and a unit of 8 give
    // 46 pixels from x = 7. Elsewhere it spans the client.
    const long long width =
        inside ? bar.right - bar.u - 6 : static_cast<long long>(s.rcClient[2]) - s.rcClient[0];
    if (width <= 0) {
        return;
    }
    const int cx = MeterPx(width);
    const int x = inside ? 7 : 0;
    const COLORREF back = inside ? 0xFFFFFF : GetSysColor(COLOR_BTNFACE);
    const COLORREF fore = inside ? 0x000000 : GetSysColor(COLOR_WINDOWTEXT);
    // Large enough for any 32-bit number with its sign, the percent sign and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", MeterShownLevel(s));
    const int length = static_cast<int>(std::strlen(text));

    MeterOffscreen offscreen(hdc, cx, kPercentBand);
    if (!offscreen.Ok()) {
        return;
    }
    HDC band = offscreen.Dc();
    HBRUSH brush = CreateSolidBrush(back);
    // The pen has the brush's colour so that Rectangle leaves no visible border.
    HPEN pen = CreatePen(PS_SOLID, 1, back);
    HGDIOBJ oldBrush = SelectObject(band, brush);
    HGDIOBJ oldPen = SelectObject(band, pen);
    Rectangle(band, 0, 0, cx, kPercentBand);

    std::snprintf(s.szFaceName, sizeof s.szFaceName, "%s", kPercentFace);
    s.nPointSize = kPercentPoints;
    // World transforms work only in the advanced graphics mode, so this must come before the reset
    // to identity.
    const int oldMode = SetGraphicsMode(band, GM_ADVANCED);
    ModifyWorldTransform(band, nullptr, MWT_IDENTITY);
    POINT oldWindowOrg{}, oldViewportOrg{};
    SetWindowOrgEx(band, 0, 0, &oldWindowOrg);
    SetViewportOrgEx(band, 0, 0, &oldViewportOrg);
    const int dpi = GetDeviceCaps(band, LOGPIXELSY);
    auto makeFont = [&](int points) {
        LOGFONTA lf{};
        // A negative height asks for the character height without internal leading; 9 points at 96
        // dpi give -12.
        lf.lfHeight = -MulDiv(points, dpi, 72);
        lf.lfWeight = FW_DONTCARE;
        lf.lfCharSet = ANSI_CHARSET;
        lf.lfOutPrecision = OUT_TT_PRECIS;
        lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
        std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%.*s", LF_FACESIZE - 1, s.szFaceName);
        return CreateFontIndirectA(&lf);
    };
    HFONT font = makeFont(s.nPointSize);
    HGDIOBJ oldFont = SelectObject(band, font);
    SIZE extent{};
    auto measure = [&] { GetTextExtentPoint32A(band, text, length, &extent); };
    auto shrink = [&] {
        s.nPointSize = static_cast<std::uint8_t>(s.nPointSize - 1);
        HFONT smaller = makeFont(s.nPointSize);
        // The new font is selected before the old one is deleted, since a font still selected in a
        // DC must not be deleted.
        SelectObject(band, smaller);
        DeleteObject(font);
        font = smaller;
        measure();
    };
    measure();
    // Stopping at 1 point keeps the height from reaching 0, which would mean a default size, and
    // the unsigned byte from wrapping.
    while (extent.cx > cx && s.nPointSize > 1) {
        shrink();
    }
    while (extent.cy > kPercentBand && s.nPointSize > 1) {
        shrink();
    }
    SetBkMode(band, TRANSPARENT);
    SetTextColor(band, fore);
    RECT area{0, 0, cx, kPercentBand};
    DrawTextA(band, text, length, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

    // The finished band is copied in one step, so the text is never seen half drawn.
    BitBlt(hdc, x, s.iTextTop, cx, kPercentBand, band, 0, 0, SRCCOPY);

    // The DC gets its old objects back before the font, pen and brush are deleted; `offscreen`
    // frees the DC itself on return.
    SelectObject(band, oldFont);
    DeleteObject(font);
    SetViewportOrgEx(band, oldViewportOrg.x, oldViewportOrg.y, nullptr);
    SetWindowOrgEx(band, oldWindowOrg.x, oldWindowOrg.y, nullptr);
    SetGraphicsMode(band, oldMode);
    SelectObject(band, oldPen);
    SelectObject(band, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}
