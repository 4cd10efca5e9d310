// Device contexts, drawing objects and the drawing operations (the gdi32 subset, plus the user32
// drawing helpers: rectangles, text, edges, focus rectangles, frame controls and icons).
#pragma once

#include "win/types.h"

#define LF_FACESIZE 32
// A negative lfHeight asks for a character height, a positive one for a cell height that includes
// internal leading, and 0 for a default. Ten points at 96 pixels per inch is -(10 * 96 / 72), or
// -13. Angles are in tenths of a degree, and the face name holds 31 characters and its terminator.
struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
using LPLOGFONTW = LOGFONTW*;
using LOGFONT = LOGFONTW;

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    // Bytes per row including padding to a 16-bit boundary: a 10-pixel row at 1 bit per pixel
    // takes 2 bytes.
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

// fIcon tells an icon (TRUE) from a cursor (FALSE), and the hotspot counts for cursors. When
// hbmColor is null the mask is twice the image height, with the AND half above the XOR half.
struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};

// Matches LOGFONTW up to lfFaceName; the narrow name makes the record 32 bytes shorter, so the two
// cannot be exchanged by a cast.
struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};

// tmHeight is tmAscent + tmDescent and already contains tmInternalLeading, while tmExternalLeading
// is extra space to add between lines. The lowest bit of tmPitchAndFamily is set for a
// variable-pitch font, the reverse of what FIXED_PITCH suggests.
struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
using LPTEXTMETRICW = TEXTMETRICW*;

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // Its meaning follows lbStyle: an HS_ value for BS_HATCHED, a bitmap handle for BS_PATTERN. It
    // is pointer-sized so that a handle fits.
    ULONG_PTR lbHatch;
};

struct LOGPEN {
    UINT lopnStyle;
    // The width is in x; y is not used.
    POINT lopnWidth;
    COLORREF lopnColor;
};

#pragma pack(push, 2)
// Packed to match the 14 bytes at the start of a .bmp file. With natural alignment bfSize would
// move from offset 2 to 4 and a header read straight from disk would be wrong. bfOffBits counts
// from the start of the file.
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)

// The older 12-byte header. Readers tell it from BITMAPINFOHEADER (40 bytes) by the leading size
// member; its colour table uses three-byte entries.
struct BITMAPCOREHEADER {
    DWORD bcSize;
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // A positive height means the bottom row comes first in memory, a negative one the top row.
    // Rows are padded to 4 bytes: 10 pixels at 24 bits give ((240 + 31) / 32) * 4 = 32 bytes, 2 of
    // them padding.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    // At 8 bits per pixel or fewer, 0 means the full table, such as 256 entries at 8 bits.
    DWORD biClrUsed;
    DWORD biClrImportant;
};
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;

// Blue comes first, whereas a COLORREF has red in its lowest byte; copying one into the other
// unchanged swaps red and blue.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct RGBTRIPLE {
    BYTE rgbtBlue;
    BYTE rgbtGreen;
    BYTE rgbtRed;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // One entry stands for a table of variable length, so sizeof is too small for palette images:
    // 256 colours need 40 + 256 * 4 = 1064 bytes. With BI_BITFIELDS three DWORD colour masks take
    // this place.
    RGBQUAD bmiColors[1];
};
using LPBITMAPINFO = BITMAPINFO*;

struct BITMAPCOREINFO {
    BITMAPCOREHEADER bmciHeader;
    RGBTRIPLE bmciColors[1];
};

struct DIBSECTION {
    // Comes first so that GetObjectW can serve a caller who asks for just a BITMAP as well as one
    // who passes the size of the whole DIBSECTION.
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

// Red comes first here, the opposite order to RGBQUAD, so tables of the two types need converting
// entry by entry.
struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    // Start of a table of palNumEntries entries; the caller allocates room for the rest behind the
    // record.
    PALETTEENTRY palPalEntry[1];
};

using COLOR16 = USHORT;
struct TRIVERTEX {
    LONG x;
    LONG y;
    // Channels are 16 bits wide with the 8-bit colour in the high byte: 0x80 becomes 0x8000. An
    // unshifted value would come out almost black.
    COLOR16 Red;
    COLOR16 Green;
    COLOR16 Blue;
    COLOR16 Alpha;
};
// Both members are indexes into the vertex array passed to GradientFill, not coordinates.
struct GRADIENT_RECT {
    ULONG UpperLeft;
    ULONG LowerRight;
};
struct GRADIENT_TRIANGLE {
    ULONG Vertex1;
    ULONG Vertex2;
    ULONG Vertex3;
};

// Maps x to x * eM11 + y * eM21 + eDx and y to x * eM12 + y * eM22 + eDy. With eM11 = eM22 = 2,
// eDx = 10 and the rest 0, the point (3, 4) becomes (16, 8).
struct XFORM {
    FLOAT eM11;
    FLOAT eM12;
    FLOAT eM21;
    FLOAT eM22;
    FLOAT eDx;
    FLOAT eDy;
};

struct DOCINFOW {
    int cbSize;
    LPCWSTR lpszDocName;
    LPCWSTR lpszOutput;
    LPCWSTR lpszDatatype;
    DWORD fwType;
};

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define RUSSIAN_CHARSET 204
#define OUT_DEFAULT_PRECIS 0
#define OUT_TT_PRECIS 4
#define OUT_TT_ONLY_PRECIS 7
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
// Families use the high four bits and are combined with a pitch from the low bits: FIXED_PITCH |
// FF_MODERN is 0x31.
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

// GetDeviceCaps.
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
// The physical values describe the whole sheet in device units, while HORZRES and VERTRES cover
// the printable part. The offsets are the distance from the sheet's edge to that part, so subtract
// them to place output relative to the paper.
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define RC_BITBLT 0x0001
#define RC_BITMAP64 0x0008
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

// Object types.
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10

#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu
// All bits set, not null: a test against nullptr alone misses this failure value.
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(-1)))
// The top byte marks how the colour is to be read: 2 for a palette-matched RGB value, 1 for a
// palette index. PALETTEINDEX(5) is 0x01000005, and its index is cut to 16 bits.
#define PALETTERGB(r, g, b) (0x02000000u | RGB(r, g, b))
#define PALETTEINDEX(i) (static_cast<COLORREF>(0x01000000u | static_cast<WORD>(i)))

// Pens and brushes.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_STYLE_MASK 0x0000000F
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

// Background, text alignment, mapping.
#define TRANSPARENT 1
#define OPAQUE 2
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
// The alignment values overlap: TA_CENTER (6) contains the TA_RIGHT bit (2), and TA_BASELINE (24)
// contains TA_BOTTOM (8). Mask with the larger value and compare, since a plain bit test takes
// centred text for right-aligned.
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256
#define GM_COMPATIBLE 1
// World transforms need this mode, so call SetGraphicsMode with it before SetWorldTransform.
#define GM_ADVANCED 2
#define MWT_IDENTITY 1
#define MWT_LEFTMULTIPLY 2
#define MWT_RIGHTMULTIPLY 3
#define MM_TEXT 1
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define ALTERNATE 1
#define WINDING 2

// Binary raster operations (SetROP2).
#define R2_BLACK 1
// Each code less 1 is a four-bit truth table indexed by pen * 2 + destination. R2_COPYPEN is 13 -
// 1 = 1100 in binary, which is 1 exactly where the pen bit is 1.
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Ternary raster operations.
#define SRCCOPY 0x00CC0020u
// Bits 16 to 23 are the truth table, indexed by pattern * 4 + source * 2 + destination. 0xEE is 1
// wherever source or destination is 1, so this code ORs them; 0xCC follows the source alone and
// 0xF0 the pattern alone.
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
// Moves the background code's truth table into the top byte and keeps the foreground code whole:
// MAKEROP4(PATCOPY, SRCCOPY) is 0xCCF00021. MaskBlt uses the foreground code where the mask is 1.
#define MAKEROP4(fore, back) (static_cast<DWORD>((((back) << 8) & 0xFF000000u) | (fore)))

// Bitmaps.
#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3
#define CBM_INIT 0x04
#define DIB_RGB_COLORS 0
// The colour table then holds 16-bit indexes into the selected palette instead of RGBQUAD entries.
#define DIB_PAL_COLORS 1
#define GRADIENT_FILL_RECT_H 0x00
#define GRADIENT_FILL_RECT_V 0x01
#define GRADIENT_FILL_TRIANGLE 0x02

// Regions.
#define ERROR 0
// An empty region is a successful result; 0 alone stands for failure.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// Text output.
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_RTLREADING 0x0080
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
// Vertical centring and DT_BOTTOM take effect only together with DT_SINGLELINE.
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
// Bits 8 to 15 of the format then carry the tab width, so flags in that range, such as DT_NOCLIP
// and DT_CALCRECT, cannot be combined with it.
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
// Measures without drawing and writes the needed size back into the rectangle.
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_HIDEPREFIX 0x00100000

// Edges and frame controls.
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define BDR_OUTER 0x0003
#define BDR_INNER 0x000C
// An edge pairs one outer with one inner border: raised is 1 | 4 = 5, sunken 2 | 8 = 10, etched 2
// | 4 = 6 and bump 1 | 8 = 9.
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000
#define DFC_CAPTION 1
#define DFC_MENU 2
#define DFC_SCROLL 3
#define DFC_BUTTON 4
// The low values are reused by each DFC_ type: 1 is minimize for a caption, a check mark for a
// menu and the down arrow for a scroll bar. The state flags from DFCS_INACTIVE upwards are added
// to them.
#define DFCS_CAPTIONCLOSE 0x0000
#define DFCS_CAPTIONMIN 0x0001
#define DFCS_CAPTIONMAX 0x0002
#define DFCS_CAPTIONRESTORE 0x0003
#define DFCS_CAPTIONHELP 0x0004
#define DFCS_MENUARROW 0x0000
#define DFCS_MENUCHECK 0x0001
#define DFCS_MENUBULLET 0x0002
#define DFCS_SCROLLUP 0x0000
#define DFCS_SCROLLDOWN 0x0001
#define DFCS_SCROLLLEFT 0x0002
#define DFCS_SCROLLRIGHT 0x0003
#define DFCS_BUTTONCHECK 0x0000
#define DFCS_BUTTONRADIOIMAGE 0x0001
#define DFCS_BUTTONRADIOMASK 0x0002
#define DFCS_BUTTONRADIO 0x0004
#define DFCS_BUTTON3STATE 0x0008
#define DFCS_BUTTONPUSH 0x0010
#define DFCS_INACTIVE 0x0100
#define DFCS_PUSHED 0x0200
#define DFCS_CHECKED 0x0400
#define DFCS_FLAT 0x4000
#define DFCS_MONO 0x8000

// Icons.
#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003
#define DI_COMPAT 0x0004
#define DI_DEFAULTSIZE 0x0008

// Device contexts.
WINGDIAPI HDC CreateCompatibleDC(HDC hdc);
// pdm points to a DEVMODEW or is null; the untyped pointer lets this header do without devmode.h.
WINGDIAPI HDC CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const void* pdm);
WINGDIAPI HDC CreateICW(LPCWSTR pszDriver, LPCWSTR pszDevice, LPCWSTR pszPort, const void* pdm);
WINGDIAPI BOOL DeleteDC(HDC hdc);
WINGDIAPI int SaveDC(HDC hdc);
// A positive nSavedDC is a level that SaveDC returned, a negative one counts back from the
// present, so -1 undoes the latest save. Levels saved after the restored one are dropped.
WINGDIAPI BOOL RestoreDC(HDC hdc, int nSavedDC);
WINGDIAPI int GetDeviceCaps(HDC hdc, int index);
WINGDIAPI DWORD GetObjectType(HGDIOBJ h);
WINGDIAPI HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
WINGDIAPI int SetGraphicsMode(HDC hdc, int iMode);
WINGDIAPI int GetGraphicsMode(HDC hdc);
WINGDIAPI BOOL SetWorldTransform(HDC hdc, const XFORM* lpxf);
WINGDIAPI BOOL GetWorldTransform(HDC hdc, XFORM* lpxf);
WINGDIAPI BOOL ModifyWorldTransform(HDC hdc, const XFORM* lpxf, DWORD mode);
WINGDIAPI BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
WINGDIAPI BOOL GetWindowOrgEx(HDC hdc, LPPOINT lppoint);
// In MM_TEXT a device coordinate is the logical one less the window origin plus the viewport
// origin: 30 - 10 + 5 = 25.
WINGDIAPI BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
WINGDIAPI BOOL GetViewportOrgEx(HDC hdc, LPPOINT lppoint);
WINGDIAPI BOOL OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
WINGDIAPI BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
WINGDIAPI int SetMapMode(HDC hdc, int iMode);
WINGDIAPI BOOL LPtoDP(HDC hdc, LPPOINT lppt, int c);
WINGDIAPI BOOL DPtoLP(HDC hdc, LPPOINT lppt, int c);

// Colours and modes.
WINGDIAPI COLORREF SetTextColor(HDC hdc, COLORREF color);
WINGDIAPI COLORREF GetTextColor(HDC hdc);
WINGDIAPI COLORREF SetBkColor(HDC hdc, COLORREF color);
WINGDIAPI COLORREF GetBkColor(HDC hdc);
WINGDIAPI int SetBkMode(HDC hdc, int mode);
WINGDIAPI int GetBkMode(HDC hdc);
WINGDIAPI UINT SetTextAlign(HDC hdc, UINT align);
WINGDIAPI UINT GetTextAlign(HDC hdc);
WINGDIAPI int SetROP2(HDC hdc, int rop2);
WINGDIAPI int GetROP2(HDC hdc);
WINGDIAPI int SetStretchBltMode(HDC hdc, int mode);
WINGDIAPI int SetPolyFillMode(HDC hdc, int mode);
WINGDIAPI COLORREF GetNearestColor(HDC hdc, COLORREF color);

// Objects.
WINGDIAPI HFONT CreateFontIndirectW(const LOGFONTW* lplf);
WINGDIAPI HFONT CreateFontIndirectA(const LOGFONTA* lplf);
WINGDIAPI HFONT CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                            DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                            DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily,
                            LPCWSTR pszFaceName);
WINGDIAPI HFONT CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                            DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                            DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily,
                            LPCSTR pszFaceName);
// c is the size of the buffer at pv in bytes; with a null pv the answer is the size needed.
WINGDIAPI int GetObjectW(HANDLE h, int c, LPVOID pv);
WINGDIAPI int GetObjectA(HANDLE h, int c, LPVOID pv);
WINGDIAPI HGDIOBJ GetStockObject(int i);
// Select the object out of its device context before deleting it. Stock objects need no deletion.
WINGDIAPI BOOL DeleteObject(HGDIOBJ ho);
// Returns the object that was replaced; keep it and select it back before deleting the new one.
// For a region the answer is a region code, not a handle.
WINGDIAPI HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
WINGDIAPI HPEN CreatePen(int iStyle, int cWidth, COLORREF color);
WINGDIAPI HPEN CreatePenIndirect(const LOGPEN* plpen);
WINGDIAPI HBRUSH CreateSolidBrush(COLORREF color);
WINGDIAPI HBRUSH CreatePatternBrush(HBITMAP hbm);
WINGDIAPI HBRUSH CreateHatchBrush(int iHatch, COLORREF color);
WINGDIAPI HBRUSH CreateBrushIndirect(const LOGBRUSH* plbrush);
WINUSERAPI DWORD GetSysColor(int nIndex);
// The brush belongs to the system, so the caller must not delete it.
WINUSERAPI HBRUSH GetSysColorBrush(int nIndex);

// Palettes (accepted; the surfaces are 32-bit).
WINGDIAPI HPALETTE CreatePalette(const LOGPALETTE* plpal);
WINGDIAPI HPALETTE SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd);
WINGDIAPI UINT RealizePalette(HDC hdc);
WINGDIAPI UINT GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, PALETTEENTRY* pPalEntries);
WINGDIAPI UINT GetNearestPaletteIndex(HPALETTE h, COLORREF color);

// Rectangles, lines and shapes.
WINUSERAPI int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
WINUSERAPI int FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
WINUSERAPI BOOL InvertRect(HDC hDC, const RECT* lprc);
// Drawn by XOR, so a second call with the same rectangle removes it; calls have to be paired.
WINUSERAPI BOOL DrawFocusRect(HDC hDC, const RECT* lprc);
WINUSERAPI BOOL DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags);
WINUSERAPI BOOL DrawFrameControl(HDC hdc, LPRECT lprc, UINT uType, UINT uState);
WINGDIAPI BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
WINGDIAPI BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
WINGDIAPI BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
WINGDIAPI BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int xr1, int yr1, int xr2, int yr2);
WINGDIAPI BOOL Arc(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
// Closes the figure from the last point to the first and fills it, which Polyline does not do.
WINGDIAPI BOOL Polygon(HDC hdc, const POINT* apt, int cpt);
WINGDIAPI BOOL Polyline(HDC hdc, const POINT* apt, int cpt);
WINGDIAPI BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
// Draws up to but not including the end point, then makes that point the current position.
WINGDIAPI BOOL LineTo(HDC hdc, int x, int y);
WINGDIAPI BOOL GetCurrentPositionEx(HDC hdc, LPPOINT lppt);
WINGDIAPI COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
WINGDIAPI BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color);
WINGDIAPI COLORREF GetPixel(HDC hdc, int x, int y);

// Regions and clipping.
WINGDIAPI HRGN CreateRectRgn(int x1, int y1, int x2, int y2);
WINGDIAPI HRGN CreateRectRgnIndirect(const RECT* lprect);
WINGDIAPI HRGN CreateEllipticRgn(int x1, int y1, int x2, int y2);
WINGDIAPI HRGN CreatePolygonRgn(const POINT* pptl, int cPoint, int iMode);
// hrgnDst must already be a valid region, since its content is replaced and no handle is created.
// It may be one of the sources.
WINGDIAPI int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
WINGDIAPI BOOL SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom);
WINGDIAPI int OffsetRgn(HRGN hrgn, int x, int y);
WINGDIAPI int GetRgnBox(HRGN hrgn, LPRECT lprc);
WINGDIAPI BOOL PtInRegion(HRGN hrgn, int x, int y);
WINGDIAPI BOOL EqualRgn(HRGN hrgn1, HRGN hrgn2);
WINGDIAPI BOOL FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr);
WINGDIAPI BOOL FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int w, int h);
// Works on a copy, so the caller still owns hrgn and may delete it afterwards. A null region
// removes the clipping.
WINGDIAPI int SelectClipRgn(HDC hdc, HRGN hrgn);
WINGDIAPI int ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode);
WINGDIAPI int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
WINGDIAPI int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
WINGDIAPI int GetClipBox(HDC hdc, LPRECT lprect);
// Answers 1 when a region was copied into hrgn, 0 when there is no clip region and -1 on error, so
// it is not a plain success flag.
WINGDIAPI int GetClipRgn(HDC hdc, HRGN hrgn);
WINGDIAPI BOOL PtVisible(HDC hdc, int x, int y);

// Bitmaps and device-independent bitmaps.
WINGDIAPI HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);
// Pass the window or screen context: a new memory context still holds a 1 by 1 monochrome bitmap,
// and a bitmap compatible with it is monochrome too.
WINGDIAPI HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
WINGDIAPI HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pbmih, DWORD flInit, const void* pjBits,
                                 const BITMAPINFO* pbmi, UINT iUsage);
// ppvBits receives the address of the pixels. With a null hSection that memory belongs to the
// bitmap and is gone after DeleteObject.
WINGDIAPI HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                   HANDLE hSection, DWORD offset);
// With a null lpvBits it fills in the header instead of copying pixels, which lets a caller learn
// the size first. The bitmap must not be selected into a context during the call.
WINGDIAPI int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                        UINT usage);
WINGDIAPI int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits,
                        const BITMAPINFO* lpbmi, UINT ColorUse);
WINGDIAPI int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                                UINT StartScan, UINT cLines, const void* lpvBits, const BITMAPINFO* lpbmi,
                                UINT ColorUse);
WINGDIAPI int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                            int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi,
                            UINT iUsage, DWORD rop);
WINGDIAPI LONG GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits);

// Raster operations.
WINGDIAPI BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
WINGDIAPI BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                          int ySrc, int wSrc, int hSrc, DWORD rop);
// Has no source, so rop must be a code that does not use one, such as PATCOPY, PATINVERT,
// DSTINVERT, BLACKNESS or WHITENESS.
WINGDIAPI BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
WINGDIAPI BOOL MaskBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc, int xSrc,
                       int ySrc, HBITMAP hbmMask, int xMask, int yMask, DWORD rop);
WINGDIAPI BOOL TransparentBlt(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc,
                              int xoriginSrc, int yoriginSrc, int wSrc, int hSrc, UINT crTransparent);
WINGDIAPI BOOL GradientFill(HDC hdc, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh, ULONG nMesh,
                            ULONG ulMode);

// Text.
WINGDIAPI BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
WINGDIAPI BOOL TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
// lpDx, when given, holds the advance from each character cell to the next and replaces the font's
// own widths.
WINGDIAPI BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                           const INT* lpDx);
WINGDIAPI BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
WINGDIAPI BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl);
WINGDIAPI BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);
WINGDIAPI int GetTextFaceW(HDC hdc, int c, LPWSTR lpName);
// A cchText of -1 means the text ends at its terminator. The answer is the height of the text, 0
// on failure.
WINUSERAPI int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);
WINUSERAPI int DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format);

// Icons.
WINUSERAPI BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth,
                           UINT istepIfAniCur, HBRUSH hbrFlickerFreeDraw, UINT diFlags);
WINUSERAPI BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon);
WINUSERAPI HICON CreateIconIndirect(const ICONINFO* piconinfo);
// Creates new bitmaps for hbmMask and hbmColor; the caller has to delete them, or each call leaks.
WINUSERAPI BOOL GetIconInfo(HICON hIcon, ICONINFO* piconinfo);

// Printing.
WINGDIAPI int StartDocW(HDC hdc, const DOCINFOW* lpdi);
// Closes the job after the last EndPage. The order is StartDocW, then StartPage and EndPage around
// every sheet, then EndDoc; AbortDoc ends the job early instead.
WINGDIAPI int EndDoc(HDC hdc);
WINGDIAPI int AbortDoc(HDC hdc);
WINGDIAPI int StartPage(HDC hdc);
WINGDIAPI int EndPage(HDC hdc);
