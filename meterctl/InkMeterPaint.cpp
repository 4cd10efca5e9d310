/*
 * Paints an ink level meter as a box with a lid, a side face and a level surface, in one colour or
 * in side-by-side segments. InkMeterPaint draws into an offscreen picture and copies it to the
 * window, either whole or without its key-coloured pixels. The mode in the window's InkMeterState
 * picks a display family, and the family decides both which slots supply the level and which
 * painter runs. Both bar painters call MeterBarGeometry first, since it draws ticks and lid,
 * returns the box, and stores in the state the surface row that all later drawing reads. The
 * status mark comes last, on top of the bar.
 */
#include "meterctl/InkMeterPaint.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "meterctl/MeterOffscreen.h"
#include "meterctl/MeterStatusMark.h"
#include "meterctl/TankDraw.h"
#include "win/string.h"

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;
// Raster operation: the pattern where the source is 1, the destination where it is 0.
constexpr DWORD kRopPatternWhereSource = 0x00E20746u;

// Indexed by ink code minus one. The values are COLORREFs, with blue in the high byte and red in
// the low one, so code 2 (0xFFFF00) is cyan and code 4 (0x00FFFF) is yellow.
constexpr std::array<COLORREF, 12> kInkCodeColors{0x000000, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFF80, 0xFF80FF,
                                                  0x008080, 0x808080, 0x5000FF, 0xFF0050, 0xC0C0C0, 0xC4C4C4};

struct SegmentLayout {
    int count;
    int widthPercent;
    // Set where the percentages do not add up to 100: 3 x 34 and 6 x 17 both give 102, so the last
    // segment is cut at the box edge instead of running past it.
    bool lastToEdge;
    std::array<COLORREF, 6> colors;
};

constexpr SegmentLayout kNoSegments{0, 0, false, {}};
// Entry 0 belongs to code 2 and the last entry to code 8. SegmentsOf subtracts 2, so the order
// here must follow the codes.
constexpr std::array<SegmentLayout, 7> kSegmentLayouts{{
    {2, 50, false, {0xFFFF00, 0xFFFF80}},
    {2, 50, false, {0xFF00FF, 0xFF80FF}},
    {3, 34, true, {0xFFFF00, 0xFF00FF, 0x00FFFF}},
    {4, 25, false, {0xFFFF00, 0x00FFFF, 0x000000, 0xFF00FF}},
    {5, 20, false, {0xFFFF00, 0xFFFF80, 0xFF00FF, 0xFF80FF, 0x00FFFF}},
    {6, 17, true, {0xFFFF00, 0xFFFF80, 0xFF00FF, 0xFF80FF, 0x008080, 0x00FFFF}},
    {4, 25, false, {0x000000, 0xFF00FF, 0xFFFF00, 0x00FFFF}},
}};

// The segments of a composition code; codes without a layout of their own get iKind - 1
// white segments of equal width.
SegmentLayout SegmentsOf(int code) {
    if (code >= 2 && code <= 8) {
        return kSegmentLayouts[static_cast<std::size_t>(code - 2)];
    }
    // Codes 2 to 8 have already returned, so this takes the higher ones. The division truncates:
    // code 13, if within kMeterShownSlots, would give 12 segments of 8 percent, 96 in all, and the
    // last is stretched over the remainder. The colours stay zero here because SegmentColor
    // answers white for these codes.
    if (code > 2 && code <= kMeterShownSlots) {
        return SegmentLayout{code - 1, 100 / (code - 1), true, {}};
    }
    return kNoSegments;
}

// Slots count from 1 while the array counts from 0. A slot outside the shown range reads as level
// 0, so callers may pass an unchecked code or a sum such as iKind + 3.
int ShownSlotLevel(const InkMeterState& s, long long slot) {
    return slot >= 1 && slot <= kMeterShownSlots ? s.aLevel[slot - 1] : 0;
}

int SmallestLevel(const InkMeterState& s, int from, int to) {
    int level = ShownSlotLevel(s, from);
    for (int slot = from + 1; slot <= to; ++slot) {
        level = std::min(level, ShownSlotLevel(s, slot));
    }
    return level;
}

bool IsStateMode(int mode) {
    return mode == IMC_SET_SLOT_STATE || mode == IMC_SET_LEVEL_STATE || mode == IMC_SET_SEGMENTS_STATE ||
           mode == IMC_SET_TANK_STATE;
}

COLORREF Face() {
    return GetSysColor(COLOR_BTNFACE);
}
COLORREF Shadow() {
    return GetSysColor(COLOR_BTNSHADOW);
}
COLORREF Highlight() {
    return GetSysColor(COLOR_BTNHIGHLIGHT);
}

// Right and bottom are exclusive, as FillRect takes them, so callers add 1 to include a last row
// or column. An empty or reversed rectangle draws nothing, which lets callers pass a surface that
// lies below the box.
void Fill(HDC hdc, long long l, long long t, long long r, long long b, COLORREF color) {
    if (r <= l || b <= t) {
        return;
    }
    const RECT rc{MeterPx(l), MeterPx(t), MeterPx(r), MeterPx(b)};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(hdc, &rc, brush);
    DeleteObject(brush);
}

// LineTo leaves out the end point, so callers that want the last pixel pass one step beyond it.
void Line(HDC hdc, long long x0, long long y0, long long x1, long long y1, COLORREF color) {
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old = SelectObject(hdc, pen);
    MoveToEx(hdc, MeterPx(x0), MeterPx(y0), nullptr);
    LineTo(hdc, MeterPx(x1), MeterPx(y1));
    SelectObject(hdc, old);
    DeleteObject(pen);
}

// The outline pen has the fill's colour, so the polygon's right and lower edges are painted too
// and adjoining faces leave no gap.
void Shape(HDC hdc, std::initializer_list<POINT> points, COLORREF color) {
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HBRUSH brush = CreateSolidBrush(color);
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    HGDIOBJ oldBrush = SelectObject(hdc, brush);
    Polygon(hdc, points.begin(), static_cast<int>(points.size()));
    // The old objects go back first, because GDI must not be asked to delete a pen or brush still
    // selected into a device context.
    SelectObject(hdc, oldBrush);
    SelectObject(hdc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

POINT Pt(long long x, long long y) {
    return POINT{MeterPx(x), MeterPx(y)};
}

// The hatched look: an 8 x 8 one-pixel checker laid over a block of `ink`, the other cells
// `other`. The checker is a monochrome source; where it is 1 the ink brush shows.
void Checker(HDC hdc, long long l, long long t, long long r, long long b, COLORREF ink, COLORREF other) {
    if (r <= l || b <= t) {
        return;
    }
    const int x = MeterPx(l), y = MeterPx(t), w = MeterPx(r - l), h = MeterPx(b - t);
    // The whole block gets the second colour first. The raster operation below changes only the
    // cells where the mask is 1, and if the mask cannot be made the block simply stays in this
    // colour.
    Fill(hdc, x, y, x + w, y + h, other);
    // Cell (x, y) of the picture is ink when x + y is even, wherever the block starts.
    const bool evenStart = ((x + y) & 1) == 0;
    WORD rows[8];
    for (int row = 0; row < 8; ++row) {
        // 0xAA has its leftmost pixel set and 0x55 has it clear. The mask always starts at its own
        // (0, 0), so the row order is swapped for blocks starting on an odd x + y. Neighbouring
        // blocks then continue one checker without a seam.
        rows[row] = ((row & 1) == 0) == evenStart ? 0xAA : 0x55;
    }
    HBITMAP cell = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH pattern = CreatePatternBrush(cell);
    MeterOffscreen sheet(hdc, w, h, true);
    if (sheet.Ok() && pattern != nullptr) {
        HGDIOBJ oldPattern = SelectObject(sheet.Dc(), pattern);
        PatBlt(sheet.Dc(), 0, 0, w, h, PATCOPY);
        SelectObject(sheet.Dc(), oldPattern);

        HBRUSH block = CreateSolidBrush(ink);
        HGDIOBJ oldBlock = SelectObject(hdc, block);
        // A monochrome source is expanded with the target's colours: 1 becomes the background
        // colour and 0 the text colour. White and black make these all ones and all zeros, which
        // the raster operation needs to choose cleanly between brush and destination.
        const COLORREF oldBk = SetBkColor(hdc, kWhite);
        const COLORREF oldText = SetTextColor(hdc, kBlack);
        BitBlt(hdc, x, y, w, h, sheet.Dc(), 0, 0, kRopPatternWhereSource);
        SetTextColor(hdc, oldText);
        SetBkColor(hdc, oldBk);
        SelectObject(hdc, oldBlock);
        DeleteObject(block);
    }
    if (pattern != nullptr) {
        DeleteObject(pattern);
    }
    DeleteObject(cell);
}

COLORREF BarPen(const InkMeterState& s, bool hatched) {
    if (!hatched) {
        return GetSysColor(COLOR_WINDOWTEXT);
    }
    const auto back = static_cast<COLORREF>(s.crBack);
    // Hatched bars use white lines, except on a set background of pure white or pure black, where
    // light grey is used.
    return s.bBackSet != 0 && (back == kWhite || back == kBlack) ? 0xC0C0C0 : kWhite;
}

long long LidDepth(long long u) {
    return 3 * u / 2;
}

// The side face, its edges and the transparent corner, shared by both bars.
void SideAndEdges(HDC hdc, const InkMeterState& s, const MeterBar& r, COLORREF pen) {
    const long long u = r.u;
    const long long front = r.right - u + 1;
    const long long surface = s.iLevelTop;
    Shape(hdc, {Pt(front, r.top), Pt(r.right, r.top - u), Pt(r.right, surface - u), Pt(front, surface)},
          Face());
    // At level 0 the surface lies one row below r.bottom, so no ink side is drawn.
    if (surface <= r.bottom) {
        Shape(hdc,
              {Pt(front, surface), Pt(r.right, surface - u), Pt(r.right, r.bottom - u), Pt(front, r.bottom)},
              Shadow());
    }
    Line(hdc, front, r.top, front, r.bottom + 1, Highlight());
    Line(hdc, r.right, r.top - u, r.right, r.bottom - u + 1, Shadow());
    Line(hdc, front, r.bottom, r.right + 1, r.bottom - u - 1, Shadow());
    Line(hdc, r.left, r.top, r.left, r.bottom + 1, pen);
    // Three pixels at the lower left are given the background to round the corner. Without a set
    // background they take the key colour, which ColorKeyBlt leaves out when the picture is
    // copied.
    const COLORREF clear = s.bBackSet != 0 ? static_cast<COLORREF>(s.crBack) : kMeterKeyColor;
    SetPixelV(hdc, MeterPx(r.left), MeterPx(r.bottom), clear);
    SetPixelV(hdc, MeterPx(r.left + 1), MeterPx(r.bottom), clear);
    SetPixelV(hdc, MeterPx(r.left), MeterPx(r.bottom - 1), clear);
}

} // namespace

MeterFamily MeterDisplayFamily(const InkMeterState& s) {
    switch (s.iMode) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 19:
        return MeterFamily::Single;
    case 5:
    case 6:
    case 7:
    case 8:
    case 20:
        // Codes 2 and 3 also have entries in the segment table; the family changes only which
        // slots give the level, as MeterSegmentBar paints all three segment families.
        if (IsTwoColourCode(s.iKind)) {
            return MeterFamily::TwoColour;
        }
        return s.iKind == 5 || s.iKind == 8 ? MeterFamily::FourColour : MeterFamily::Segments;
    case 9:
    case 10:
    case 11:
    case 12:
        return MeterFamily::Indexed;
    case 13:
    case 14:
    case 15:
    case 16:
    case 18:
        return MeterFamily::Slot;
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
        return MeterFamily::Tank;
    default:
        return MeterFamily::Blank;
    }
}

// A meter with several inks shows one common level, that of its emptiest ink.
int MeterShownLevel(const InkMeterState& s) {
    switch (MeterDisplayFamily(s)) {
    case MeterFamily::Single:
        return ShownSlotLevel(s, 1);
    case MeterFamily::TwoColour:
        // Code 2 compares slots 2 and 5, code 3 slots 3 and 6.
        return std::min(ShownSlotLevel(s, s.iKind), ShownSlotLevel(s, s.iKind + 3));
    case MeterFamily::FourColour:
        return SmallestLevel(s, 2, 5);
    case MeterFamily::Segments:
        if (s.iKind < 1 || s.iKind > kMeterShownSlots) {
            return 0;
        }
        // Code n covers slots 2 to n, one for each of its n - 1 segments: code 7 takes the
        // smallest of slots 2 to 7. Code 1 has no such range and uses slot 2 alone.
        return s.iKind < 3 ? ShownSlotLevel(s, 2) : SmallestLevel(s, 2, s.iKind);
    case MeterFamily::Indexed:
        return ShownSlotLevel(s, s.iKind);
    case MeterFamily::Slot:
    case MeterFamily::Tank:
        return ShownSlotLevel(s, s.iSlot);
    case MeterFamily::Blank:
        break;
    }
    return 0;
}

// A disabled meter overrides every code. Codes outside the table give black.
COLORREF InkCodeColor(const InkMeterState& s) {
    if (s.bEnabled == 0) {
        return Face();
    }
    if (s.iKind == 1 && s.iMode == IMC_SET_SLOT_STATE && s.bAltBlack == 1) {
        return 0xC0C0C0;
    }
    if (s.iKind >= 1 && s.iKind <= static_cast<int>(kInkCodeColors.size())) {
        return kInkCodeColors[static_cast<std::size_t>(s.iKind - 1)];
    }
    return kBlack;
}

COLORREF SegmentColor(int code, int index) {
    const SegmentLayout layout = SegmentsOf(code);
    if (code >= 2 && code <= 8 && index >= 0 && index < layout.count) {
        return layout.colors[static_cast<std::size_t>(index)];
    }
    return kWhite;
}

bool IsTwoColourCode(int code) {
    return code == 2 || code == 3;
}

int MeterSegmentWords(int code) {
    return code == 7 ? 6 : 5;
}

bool IsLowMarkMode(int mode) {
    return mode == IMC_SET_LOW || mode == IMC_SET_SEGMENTS_LOW || mode == IMC_SET_INDEXED_LOW ||
           mode == IMC_SET_SLOT_LOW || mode == IMC_SET_TANK_LOW;
}

// The disabled check must come first, since it suppresses the mark in every mode. Low and end
// modes fix the mark themselves; the state modes take it from bShowStatus and bStatusIsEnd. Zero
// means that no mark applies.
int MeterMarkBase(const InkMeterState& s) {
    if (s.bEnabled == 0) {
        return 0;
    }
    if (IsLowMarkMode(s.iMode)) {
        return kLowMarkBitmap;
    }
    switch (s.iMode) {
    case IMC_SET_END:
    case IMC_SET_SEGMENTS_END:
    case IMC_SET_INDEXED_END:
    case IMC_SET_SLOT_END:
    case IMC_SET_TANK_END:
        return kEndMarkBitmap;
    default:
        break;
    }
    if (IsStateMode(s.iMode) && s.bShowStatus != 0) {
        return s.bStatusIsEnd != 0 ? kEndMarkBitmap : kLowMarkBitmap;
    }
    return 0;
}

HPALETTE MeterGreyPalette() {
    constexpr int kEntries = 64;
    // LOGPALETTE already contains one entry, so room is added for the other 63.
    std::vector<unsigned char> block(sizeof(LOGPALETTE) + (kEntries - 1) * sizeof(PALETTEENTRY));
    auto* pal = reinterpret_cast<LOGPALETTE*>(block.data());
    pal->palVersion = 0x300;
    pal->palNumEntries = kEntries;
    PALETTEENTRY* entries = pal->palPalEntry;
    for (int i = 0; i < kEntries; ++i) {
        // Dividing by 64 rather than 63 keeps the ramp below full white: the last entry is 63 *
        // 255 / 64, rounded to 251. The caller owns the returned palette.
        const auto grey = static_cast<BYTE>(MulDiv(i, 255, kEntries));
        entries[i] = PALETTEENTRY{grey, grey, grey, 0};
    }
    return CreatePalette(pal);
}

// Copies a picture without the pixels of crKey. The source is altered on the way and put back from
// a saved copy, so hdcSrc must be writable. An empty area counts as success, and if a work bitmap
// cannot be made nothing is touched.
BOOL ColorKeyBlt(HDC hdcDest, int x, int y, int cx, int cy, HDC hdcSrc, int xSrc, int ySrc, COLORREF crKey) {
    if (cx <= 0 || cy <= 0) {
        return TRUE;
    }
    MeterOffscreen save(hdcDest, cx, cy);
    MeterOffscreen mask(hdcDest, cx, cy, true);
    MeterOffscreen inverse(hdcDest, cx, cy, true);
    MeterOffscreen work(hdcDest, cx, cy);
    if (!save.Ok() || !mask.Ok() || !inverse.Ok() || !work.Ok()) {
        return FALSE;
    }
    BitBlt(save.Dc(), 0, 0, cx, cy, hdcSrc, xSrc, ySrc, SRCCOPY);
    // Key pixels become 1 in the mask.
    const COLORREF oldBk = SetBkColor(hdcSrc, crKey);
    // Copying colour to monochrome turns pixels equal to the source's background colour into 1 and
    // all others into 0, which is why crKey is set as that colour just before.
    BitBlt(mask.Dc(), 0, 0, cx, cy, hdcSrc, xSrc, ySrc, SRCCOPY);
    SetBkColor(hdcSrc, oldBk);
    BitBlt(inverse.Dc(), 0, 0, cx, cy, mask.Dc(), 0, 0, NOTSRCCOPY);
    // What shows through, and the picture without its key pixels, put together.
    const COLORREF oldSrcBk = SetBkColor(hdcSrc, kWhite);
    const COLORREF oldSrcText = SetTextColor(hdcSrc, kBlack);
    BitBlt(work.Dc(), 0, 0, cx, cy, hdcDest, x, y, SRCCOPY);
    BitBlt(work.Dc(), 0, 0, cx, cy, mask.Dc(), 0, 0, SRCAND);
    // The white and black set on hdcSrc above expand the inverse mask to all ones or all zeros.
    // Key pixels thus become 0 in the source, and the OR below leaves the destination's own pixel
    // there; elsewhere the destination was cleared and the source pixel wins.
    BitBlt(hdcSrc, xSrc, ySrc, cx, cy, inverse.Dc(), 0, 0, SRCAND);
    BitBlt(work.Dc(), 0, 0, cx, cy, hdcSrc, xSrc, ySrc, SRCPAINT);
    const BOOL ok = BitBlt(hdcDest, x, y, cx, cy, work.Dc(), 0, 0, SRCCOPY);
    // Gives the source back its key pixels, which the AND above blackened.
    BitBlt(hdcSrc, xSrc, ySrc, cx, cy, save.Dc(), 0, 0, SRCCOPY);
    SetTextColor(hdcSrc, oldSrcText);
    SetBkColor(hdcSrc, oldSrcBk);
    return ok;
}

// On return, bar is the body below the lid, with r.bottom as its last row, not one past it.
// s.iLevelTop is set for every family, s.iBarOffset only for the slot family.
void MeterBarGeometry(HDC hdc, InkMeterState& s, COLORREF tickPen, MeterBar& bar) {
    MeterBar r{s.rcClient[0], s.rcClient[1], s.rcClient[2], s.rcClient[3], 0};
    const long long width = r.right - r.left;
    const long long height = r.bottom - r.top;
    // The depth unit comes from the smaller proportion. A 70 x 100 area gives min(11, 11) = 11 and
    // a lid of 16 rows. It is taken before the width is narrowed below, so narrowed bars keep the
    // same depth.
    const long long u = std::min(height / 10 + 1, width / 7 + 1);
    r.u = u;
    const long long lid = LidDepth(u);
    if ((s.iMode >= 0 && s.iMode <= 3) || s.iMode == IMC_SET_LEVEL_STATE) {
        r.left += width / 4;
        r.right -= width / 4;
    }
    const bool slot = MeterDisplayFamily(s) == MeterFamily::Slot;
    long long fill = r.bottom - lid - r.top - 2;
    if (slot) {
        // The offset is the part of the full height the slot does not use, so it has to be worked
        // out before fill is shrunk.
        const long long offset = fill - MeterMul(fill, s.iHeightPercent) / 100;
        fill = MeterMul(fill, s.iHeightPercent) / 100;
        s.iBarOffset = MeterPx(offset);
        if (s.bBottomAlign == 1) {
            r.top += offset;
            r.bottom += offset;
        }
    }
    // With height 100, lid 16 and top 0, fill is 82: level 50 puts the surface at 41 + 16 = 57,
    // level 100 at 16, right under the lid, and level 0 at 98, one row below the body.
    s.iLevelTop =
        MeterPx(MeterMul(100 - static_cast<long long>(MeterShownLevel(s)), fill) / 100 + lid + r.top);

    const COLORREF tick = s.bBackSet == 1 && static_cast<COLORREF>(s.crBack) == kBlack ? kWhite : tickPen;
    for (long long k = 0; k <= 4; ++k) {
        // Five ticks at 0, 25, 50, 75 and 100 percent of fill, on the same scale as the level.
        // They are drawn before r.left moves right by 5 to make room for them.
        const long long y = r.top + lid + MeterMul(k * 25, fill) / 100;
        Line(hdc, r.left + 1, y, r.left + 4, y, tick);
        if (s.bEnabled == 0) {
            // A highlight one pixel down and to the right gives the ticks of a disabled meter an
            // etched look.
            Line(hdc, r.left + 2, y + 1, r.left + 5, y + 1, Highlight());
        }
    }

    r.left += 5;
    r.right -= 2;
    Shape(hdc, {Pt(r.left + u, r.top), Pt(r.right, r.top), Pt(r.right - u, r.top + u), Pt(r.left, r.top + u)},
          Face());
    // Six tenths of u reaches at least to the lid's lower edge, which lies u / 2 below this
    // strip's top. Any extra row is covered when the body is painted.
    Fill(hdc, r.left, r.top + u, r.right - u + 1, r.top + u + 6 * u / 10, Face());
    Shape(hdc,
          {Pt(r.right - u, r.top + u), Pt(r.right, r.top), Pt(r.right, r.top + u / 2),
           Pt(r.right - u, r.top + lid)},
          Shadow());
    Line(hdc, r.left, r.top + u, r.right - u, r.top + u, Highlight());
    Line(hdc, r.right - u, r.top + u, r.right, r.top, Highlight());
    Line(hdc, r.right - u, r.top + u, r.right - u, r.top + lid, Highlight());

    r.top += lid;
    // Both forms leave the last row just above the level 0 surface. With height 100 and lid 16, a
    // slot at 100 percent ends at 82 + 16 - 1 = 97, the same as 100 - 3; at 50 percent, aligned to
    // the top, it ends at 56 with the level 0 surface at 57.
    r.bottom = slot ? MeterMul(r.bottom - r.top - 2, s.iHeightPercent) / 100 + r.top - 1 : r.bottom - 3;
    bar = r;
}

void MeterSingleBar(HDC hdc, InkMeterState& s) {
    const bool hatched = s.iMode == IMC_SET_SLOT_STATE || s.iMode == IMC_SET_LEVEL_STATE;
    const COLORREF pen = BarPen(s, hatched);
    MeterBar r;
    MeterBarGeometry(hdc, s, pen, r);
    // A body this small is left out, but its ticks and lid are already drawn and the status mark
    // still follows.
    if (r.bottom - r.top >= 2) {
        const long long u = r.u;
        const long long inkRight = r.right - u + 1;
        const long long surface = s.iLevelTop;
        const MeterFamily family = MeterDisplayFamily(s);
        // The single family draws black ink whatever its code.
        const int code = family == MeterFamily::Single ? 1 : s.iKind;
        const COLORREF ink = family == MeterFamily::Single ? kBlack : InkCodeColor(s);
        if (s.bEnabled == 0) {
            Fill(hdc, r.left, surface, inkRight, r.bottom + 1, Face());
        } else if (hatched) {
            // The second checker colour is white for the black, dark and grey inks and black for
            // the rest, so that the pattern stays visible.
            const bool withWhite = code == 1 || code == 7 || code == 8 || code == 11;
            Checker(hdc, r.left, surface, inkRight, r.bottom + 1, ink, withWhite ? kWhite : kBlack);
        } else if (code == 11) {
            HPALETTE old = SelectPalette(hdc, MeterWordHandle<HPALETTE>(s.hPalette), FALSE);
            RealizePalette(hdc);
            const long long inkHeight = r.bottom + 1 - surface;
            for (long long i = 0; i < inkHeight; ++i) {
                // Code 11 is painted row by row from the bottom, 255 there and darker upwards by
                // at most 63: with 63 rows the top one gets 255 - 62 = 193. The loop runs only for
                // a positive height, so the divisor is never zero.
                const auto grey =
                    static_cast<BYTE>(255 - MulDiv(static_cast<int>(i), 63, MeterPx(inkHeight)));
                Fill(hdc, r.left, r.bottom - i, inkRight, r.bottom - i + 1, PALETTERGB(grey, grey, grey));
            }
            SelectPalette(hdc, old, FALSE);
        } else {
            Fill(hdc, r.left, surface, inkRight, r.bottom + 1, ink);
        }
        if (s.bEnabled == 0) {
            Fill(hdc, r.left, r.top, inkRight, surface + 1, Face());
        } else if (hatched) {
            Checker(hdc, r.left, r.top, inkRight, surface + 1, kBlack, kWhite);
        } else {
            // The empty part takes in the surface row as well; the line drawn next then covers
            // that row.
            Fill(hdc, r.left, r.top, inkRight, surface + 1, kWhite);
        }
        Line(hdc, r.left, surface, inkRight, surface, Face());
        SideAndEdges(hdc, s, r, pen);
    }
    MeterStatusMark(hdc, s, r);
}

void MeterSegmentBar(HDC hdc, InkMeterState& s) {
    const bool hatched = s.iMode == IMC_SET_SEGMENTS_STATE;
    const COLORREF pen = BarPen(s, hatched);
    MeterBar r;
    MeterBarGeometry(hdc, s, pen, r);
    if (r.bottom - r.top >= 2) {
        const long long u = r.u;
        const long long width = r.right + 1 - r.left - u;
        const long long surface = s.iLevelTop;
        const SegmentLayout layout = SegmentsOf(s.iKind);
        if (layout.count == 0) {
            Fill(hdc, r.left, r.top, r.left + width, r.bottom + 1, s.bEnabled == 0 ? Face() : kWhite);
        }
        for (int i = 0; i < layout.count; ++i) {
            const long long x0 = r.left + MeterMul(width, layout.widthPercent * i) / 100;
            const bool last = i == layout.count - 1;
            const long long x1 = last && layout.lastToEdge
                                     ? r.left + width
                                     : r.left + MeterMul(width, layout.widthPercent * (i + 1)) / 100 + 1;
            const COLORREF color = SegmentColor(s.iKind, i);
            if (s.bEnabled == 0) {
                Fill(hdc, x0, r.top, x1, r.bottom + 1, Face());
            } else if (hatched) {
                const bool withWhite = color == kBlack || color == 0x008080;
                Checker(hdc, x0, surface, x1, r.bottom + 1, color, withWhite ? kWhite : kBlack);
                Checker(hdc, x0, r.top, x1, surface + 1, kBlack, kWhite);
            } else {
                Fill(hdc, x0, surface, x1, r.bottom + 1, color);
                Fill(hdc, x0, r.top, x1, surface + 1, kWhite);
            }
            Line(hdc, x0, surface, x1, surface, Face());
            // The next segment starts on this column and paints it again, ending with its shadow
            // line, so the order left to right matters and only the last highlight stays.
            Line(hdc, x1 - 1, r.top, x1 - 1, r.bottom + 1, Highlight());
            Line(hdc, x0, r.top, x0, r.bottom + 1, Shadow());
            if (i > 0) {
                SetPixelV(hdc, MeterPx(x0), MeterPx(r.bottom + 1), pen);
            }
        }
        SideAndEdges(hdc, s, r, pen);
    }
    MeterStatusMark(hdc, s, r);
}

void InkMeterPaint(HWND hwnd, HDC hdc) {
    // The state pointer sits at offset 0 of the window's extra bytes; a window without one paints
    // nothing.
    InkMeterState* s = reinterpret_cast<InkMeterState*>(GetWindowLongPtrA(hwnd, 0));
    if (s == nullptr) {
        return;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    const int cx = client.right - client.left;
    const int cy = client.bottom - client.top;
    if (cx <= 0 || cy <= 0) {
        return;
    }
    MeterOffscreen picture(hdc, cx, cy);
    if (!picture.Ok()) {
        return;
    }
    HDC mem = picture.Dc();
    // Without a set background, this area lets the window show through only where crBack equals
    // kMeterKeyColor.
    Fill(mem, 0, 0, cx, cy, static_cast<COLORREF>(s->crBack));

    switch (MeterDisplayFamily(*s)) {
    case MeterFamily::Single:
    case MeterFamily::Indexed:
    case MeterFamily::Slot:
        MeterSingleBar(mem, *s);
        break;
    case MeterFamily::TwoColour:
    case MeterFamily::FourColour:
    case MeterFamily::Segments:
        MeterSegmentBar(mem, *s);
        break;
    case MeterFamily::Tank:
        TankDraw(hwnd, mem, *s);
        break;
    case MeterFamily::Blank:
        break;
    }

    // The palette is selected as a background palette for the copy, and the old one is put back
    // afterwards because hdc belongs to the caller.
    HPALETTE oldPalette = SelectPalette(hdc, MeterWordHandle<HPALETTE>(s->hPalette), TRUE);
    RealizePalette(hdc);
    if (s->bBackSet != 0) {
        BitBlt(hdc, 0, 0, cx, cy, mem, 0, 0, SRCCOPY);
    } else {
        ColorKeyBlt(hdc, 0, 0, cx, cy, mem, 0, 0, kMeterKeyColor);
    }
    SelectPalette(hdc, oldPalette, TRUE);
}
