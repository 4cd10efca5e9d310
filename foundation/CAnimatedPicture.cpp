/*
 * Turns a subclassed control into a picture that can cycle through bitmaps, blink an icon and
 * carry an overlay icon. One timer drives all three: each tick goes through Step, which changes
 * the state, and a repaint then draws the bitmap, the blink icon and the overlay in that order.
 * Attach must come first, because without a window no timer starts. While the control is hidden
 * the system timer is stopped but m_nTimerID stays set, which marks an animation to be caught up
 * and resumed when the control is shown.
 */
#include "foundation/CAnimatedPicture.h"

#include <cstdlib>
#include <new>

#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/DialogFunctions.h"
#include "foundation/PackedDib.h"
#include "win/resource.h"
#include "win/time.h"

namespace {

constexpr COLORREF kTransparent = RGB(255, 0, 255);
// The high byte 0xCC copies the source where the mask is 0, and 0xAA leaves the destination alone
// where it is 1.
constexpr DWORD kKeepWhereMaskIsSet = 0xCCAA0020;
// Destination AND NOT source: blacks out the pixels whose mask bit is set.
constexpr DWORD kImageAndNotMask = 0x00220326;

} // namespace

CAnimatedPicture::~CAnimatedPicture() {
    FreeFrames();
    FreePalette();
    if (m_hBlinkIcon != nullptr) {
        DestroyIcon(m_hBlinkIcon);
    }
}

BOOL CAnimatedPicture::Attach(HWND window, BOOL transparent) {
    m_bTransparent = transparent;
    // Its own style, not IsWindowVisible: a dialog not shown yet still shows its visible controls.
    m_bHidden = window != nullptr && (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) == 0 ? TRUE : FALSE;
    return SubclassControl(m_hWnd, window, this, StaticWindowProc, m_pfnOldProc);
}

BOOL CAnimatedPicture::SetSize(int width, int height) {
    m_nWidth = width;
    m_nHeight = height;
    return TRUE;
}

BOOL CAnimatedPicture::SetBitmap(int id) {
    if (id != m_nBitmapID) {
        m_nBitmapID = id;
        Invalidate(TRUE);
    }
    return TRUE;
}

BOOL CAnimatedPicture::SetFrames(int count, const int* ids) {
    if (count <= 0 || ids == nullptr) {
        return FALSE;
    }
    KillPictureTimer();
    FreeFrames();
    // A single picture needs neither an array nor a timer and is shown as a still.
    if (count == 1) {
        return SetBitmap(ids[0]);
    }
    m_pFrames = new (std::nothrow) int[static_cast<std::size_t>(count)];
    // Without memory for the sequence, its last picture is shown as a still and the caller gets
    // FALSE.
    if (m_pFrames == nullptr) {
        SetBitmap(ids[count - 1]);
        return FALSE;
    }
    for (int i = 0; i < count; ++i) {
        m_pFrames[i] = ids[i];
    }
    m_nFrame = 0;
    m_nFrameCount = count;
    SetBitmap(m_pFrames[0]);
    StartTimer();
    return TRUE;
}

// Leaves m_nBitmapID alone, so the frame reached last remains as a still picture.
void CAnimatedPicture::Stop() {
    KillPictureTimer();
    FreeFrames();
}

BOOL CAnimatedPicture::SetBlinkIcon(int id, BOOL restart) {
    if (id != m_nBlinkIconID) {
        // A new icon begins in its visible phase, so it shows at the next paint and not one tick
        // later.
        m_bBlinkOn = TRUE;
        m_nBlinkIconID = id;
        KillPictureTimer();
        if (id != 0) {
            StartTimer();
        }
        if (m_hBlinkIcon != nullptr) {
            DestroyIcon(m_hBlinkIcon);
            m_hBlinkIcon = nullptr;
        }
        if (id != 0) {
            m_hBlinkIcon = static_cast<HICON>(LoadImageW(m_hModule, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                                         m_nWidth, m_nHeight, LR_DEFAULTCOLOR));
        }
        Invalidate(TRUE);
    } else if (restart) {
        KillPictureTimer();
        if (id != 0) {
            m_bBlinkOn = TRUE;
            StartTimer();
        }
    }
    return TRUE;
}

void CAnimatedPicture::SetOverlayIcon(const PictureIconDesc* overlay) {
    // A null overlay becomes an empty description, whose icon id 0 removes the overlay.
    m_Overlay = overlay != nullptr ? *overlay : PictureIconDesc{};
    if (m_Overlay.bBlink == 0) {
        if (m_pFrames == nullptr) {
            KillPictureTimer();
        }
        m_bOverlayVisible = m_Overlay.nIconID != 0 ? TRUE : FALSE;
        Invalidate(TRUE);
    } else if (m_nTimerID == 0) {
        // A running timer is left as it is, so adding a blinking overlay doesn't disturb the
        // rhythm of the frames.
        StartTimer();
    }
}

void CAnimatedPicture::OnTimer(UINT_PTR timerId) {
    // KillTimer doesn't remove a WM_TIMER already in the queue, so a late tick can still arrive
    // after hiding or stopping and must be dropped.
    if (timerId != m_nTimerID || m_nTimerID == 0 || m_bHidden) {
        return;
    }
    m_dwLastTick = GetTickCount();
    if (Step()) {
        Invalidate(TRUE);
    }
}

// Advances every active effect by one tick without painting, so that OnShowWindow can take several
// steps and repaint once. The result tells whether a repaint is due.
BOOL CAnimatedPicture::Step() {
    BOOL changed = FALSE;
    if (m_Overlay.nIconID != 0 && m_Overlay.bBlink != 0) {
        m_bOverlayVisible = !m_bOverlayVisible;
        changed = TRUE;
    }
    if (m_pFrames != nullptr) {
        m_nFrame = m_nFrame + 1 < m_nFrameCount ? m_nFrame + 1 : 0;
        // Set directly, since SetBitmap would invalidate the window at each step.
        m_nBitmapID = m_pFrames[m_nFrame];
        changed = TRUE;
    }
    if (m_nBlinkIconID != 0) {
        m_bBlinkOn = !m_bBlinkOn;
        changed = TRUE;
    }
    return changed;
}

void CAnimatedPicture::OnShowWindow(BOOL shown) {
    if ((shown != FALSE) == (m_bHidden == FALSE)) {
        return; // already so
    }
    m_bHidden = shown ? FALSE : TRUE;
    if (m_nTimerID == 0) {
        return;
    }
    if (!shown) {
        // Only the system timer ends here; m_nTimerID keeps its value so that showing the control
        // knows to resume.
        KillTimer(m_hWnd, m_nTimerID);
        return;
    }
    // The ticks missed while hidden, taken at once: the state repeats after twice the frames.
    const DWORD interval = m_nInterval != 0 ? m_nInterval : 1;
    // Unsigned subtraction stays right when the tick count wraps. With an interval of 500, 3
    // frames and 4700 ms hidden, 9 ticks were missed; the period is 6, so 3 steps bring the state
    // up to date.
    const DWORD missed = (GetTickCount() - m_dwLastTick) / interval;
    const DWORD period = 2 * static_cast<DWORD>(m_nFrameCount > 0 ? m_nFrameCount : 1);
    BOOL changed = FALSE;
    for (DWORD i = 0; i < missed % period; ++i) {
        // Step stands first in the condition: the other way round, the first change would
        // short-circuit the remaining steps.
        changed = Step() || changed;
    }
    // Advances by whole intervals only. In the 4700 ms case that is 4500, and the remaining 200 ms
    // still count if the control is hidden again before a tick.
    m_dwLastTick += missed * interval;
    if (SetTimer(m_hWnd, kTimerId, m_nInterval, nullptr) == 0) {
        m_nTimerID = 0;
    }
    if (changed) {
        Invalidate(TRUE);
    }
}

HMODULE CAnimatedPicture::PictureModule() const {
    return m_hModule != nullptr ? m_hModule : g_MonitorContext.GetImageResourceInstance();
}

// Points m_pDib at the bitmap inside the module's resource, so nothing is freed here and the
// pointer holds only while that module stays loaded. A palette is built only for a 256-colour
// bitmap on a palette display; failing to allocate it still returns TRUE, and the picture is
// painted without one.
BOOL CAnimatedPicture::LoadBitmapResource(int id) {
    HMODULE module = PictureModule();
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_BITMAP);
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const auto* dib = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (dib == nullptr) {
        return FALSE;
    }
    const std::size_t size = SizeofResource(module, found);
    const std::size_t bits = DibBitsOffset(dib, size);
    if (bits == 0) {
        CTraceLog trace(u"CAnimatedPicture::LoadBitmapResource");
        trace.Print(u"bitmap %d: header or colour table beyond its %u bytes\n", id, static_cast<UINT>(size));
        return FALSE;
    }
    m_pDib = dib;
    FreePalette();
    if (DibColorCount(dib) != 256) {
        return TRUE;
    }
    HDC screen = GetDC(nullptr);
    const int depth = GetDeviceCaps(screen, BITSPIXEL);
    const bool palette = (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0;
    ReleaseDC(nullptr, screen);
    if (depth < 5 || depth > 8 || !palette) {
        return TRUE;
    }
    // LOGPALETTE already contains one entry, so 255 more make room for 256.
    void* block = std::calloc(1, sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    if (block == nullptr) {
        return TRUE;
    }
    m_pPalette = static_cast<LOGPALETTE*>(block);
    m_pPalette->palVersion = 0x300;
    m_pPalette->palNumEntries = 256;
    // The table sits where the header really ends; a core header's entries are 3 bytes.
    const BYTE* table = dib + DibColorTableOffset(dib);
    const int entry = DibColorEntrySize(dib);
    for (int i = 0; i < 256; ++i) {
        const BYTE* bgr = table + i * entry;
        // Bitmap colour tables store blue, green, red, while a palette entry takes red first.
        m_pPalette->palPalEntry[i] = PALETTEENTRY{bgr[2], bgr[1], bgr[0], 0};
    }
    return TRUE;
}

void CAnimatedPicture::Paint() {
    PAINTSTRUCT ps{};
    HDC hdc = BeginPaint(m_hWnd, &ps);
    if (hdc == nullptr) {
        return;
    }
    if (LoadBitmapResource(m_nBitmapID)) {
        RECT window{};
        RECT client{};
        GetWindowRect(m_hWnd, &window);
        GetClientRect(m_hWnd, &client);
        // Window size minus client size is the border: a picture 32 wide in a window of 36 with a
        // client of 32 gives 36.
        const int width = DibWidth(m_pDib) + (window.right - window.left) - (client.right - client.left);
        const int height = DibHeight(m_pDib) + (window.bottom - window.top) - (client.bottom - client.top);
        // This paint covers the new client area whole: a redraw of the window (or of its parent,
        // which repaints the children under it) would only wipe the picture.
        SetWindowPos(m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);

        HPALETTE palette = m_pPalette != nullptr ? CreatePalette(m_pPalette) : nullptr;
        HPALETTE oldPalette = nullptr;
        if (palette != nullptr) {
            // The palette must be selected and realized before CreateDIBitmap, which converts the
            // pixels through the colours of this device context.
            oldPalette = SelectPalette(hdc, palette, FALSE);
            RealizePalette(hdc);
        }
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(m_pDib);
        HBITMAP bitmap = CreateDIBitmap(hdc, header, CBM_INIT, DibBits(m_pDib),
                                        reinterpret_cast<const BITMAPINFO*>(m_pDib), DIB_RGB_COLORS);
        if (bitmap != nullptr) {
            if (m_bTransparent) {
                PaintTransparent(hdc, bitmap);
            } else {
                HDC memory = CreateCompatibleDC(hdc);
                HGDIOBJ old = SelectObject(memory, bitmap);
                BitBlt(hdc, 0, 0, m_nWidth, m_nHeight, memory, 0, 0, SRCCOPY);
                SelectObject(memory, old);
                DeleteDC(memory);
            }
            DeleteObject(bitmap);
        }
        if (palette != nullptr) {
            // The old palette goes back first, because one still selected must not be deleted.
            SelectPalette(hdc, oldPalette, FALSE);
            DeleteObject(palette);
        }
        FreePalette();

        if (m_bBlinkOn && m_hBlinkIcon != nullptr) {
            // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size.
            DrawIconEx(hdc, 0, 0, m_hBlinkIcon, 0, 0, 0, nullptr, DI_NORMAL);
        }
        if (m_bOverlayVisible) {
            auto overlay =
                static_cast<HICON>(LoadImageW(PictureModule(), MAKEINTRESOURCEW(m_Overlay.nIconID),
                                              IMAGE_ICON, m_Overlay.cx, m_Overlay.cy, LR_DEFAULTCOLOR));
            if (overlay != nullptr) {
                DrawIconEx(hdc, m_Overlay.x, m_Overlay.y, overlay, 0, 0, 0, nullptr, DI_NORMAL);
                DestroyIcon(overlay);
            }
        }
    }
    EndPaint(m_hWnd, &ps);
}

// Draws the bitmap with its magenta pixels left out, over a fill in the button face colour. A
// monochrome mask made from the image tells which pixels keep that fill.
void CAnimatedPicture::PaintTransparent(HDC hdc, HBITMAP bitmap) {
    const int w = m_nWidth;
    const int h = m_nHeight;
    RECT client{};
    GetClientRect(m_hWnd, &client);
    FillRect(hdc, &client, GetSysColorBrush(COLOR_BTNFACE));

    HDC image = CreateCompatibleDC(hdc);
    HBITMAP imageBitmap = CreateCompatibleBitmap(hdc, w, h);
    HGDIOBJ oldImage = SelectObject(image, imageBitmap);
    HDC mask = CreateCompatibleDC(hdc);
    HBITMAP maskBitmap = CreateBitmap(w, h, 1, 1, nullptr);
    HGDIOBJ oldMask = SelectObject(mask, maskBitmap);
    HDC picture = CreateCompatibleDC(hdc);
    HGDIOBJ oldPicture = SelectObject(picture, bitmap);

    HBRUSH magenta = CreateSolidBrush(kTransparent);
    // Areas the bitmap doesn't cover stay magenta and so count as transparent too.
    FillRect(image, &client, magenta);
    DeleteObject(magenta);
    BitBlt(image, 0, 0, w, h, picture, 0, 0, SRCCOPY);
    // Colour to monochrome: the background colour becomes 1, everything else 0.
    const COLORREF oldBack = SetBkColor(image, kTransparent);
    BitBlt(mask, 0, 0, w, h, image, 0, 0, SRCCOPY);
    // Blitting the mask back into this context turns its 1 bits into the background colour, so the
    // fallback below needs the previous colour here again.
    SetBkColor(image, oldBack);

    // Where the device can't do MaskBlt, the same result is built off screen: AND with the mask
    // blacks out the picture's place in the background, the image loses its magenta, and OR joins
    // the two before one copy to the window.
    if (!MaskBlt(hdc, 0, 0, w, h, image, 0, 0, maskBitmap, 0, 0, kKeepWhereMaskIsSet)) {
        HDC work = CreateCompatibleDC(hdc);
        HBITMAP workBitmap = CreateCompatibleBitmap(hdc, w, h);
        HGDIOBJ oldWork = SelectObject(work, workBitmap);
        BitBlt(work, 0, 0, w, h, hdc, 0, 0, SRCCOPY);
        BitBlt(work, 0, 0, w, h, mask, 0, 0, SRCAND);
        BitBlt(image, 0, 0, w, h, mask, 0, 0, kImageAndNotMask);
        BitBlt(work, 0, 0, w, h, image, 0, 0, SRCPAINT);
        BitBlt(hdc, 0, 0, w, h, work, 0, 0, SRCCOPY);
        SelectObject(work, oldWork);
        DeleteObject(workBitmap);
        DeleteDC(work);
    }

    // The bitmap belongs to Paint, which deletes it afterwards; it has to be out of this context
    // by then.
    SelectObject(picture, oldPicture);
    DeleteDC(picture);
    SelectObject(mask, oldMask);
    DeleteObject(maskBitmap);
    DeleteDC(mask);
    SelectObject(image, oldImage);
    DeleteObject(imageBitmap);
    DeleteDC(image);
}

void CAnimatedPicture::StartTimer() {
    if (m_hWnd == nullptr) {
        return;
    }
    m_dwLastTick = GetTickCount();
    // While hidden, only the mark is set and no system timer runs; OnShowWindow starts it later.
    if (m_bHidden || SetTimer(m_hWnd, kTimerId, m_nInterval, nullptr) != 0) {
        m_nTimerID = kTimerId;
    }
}

void CAnimatedPicture::KillPictureTimer() {
    if (m_nTimerID != 0) {
        // A hidden control's system timer is already stopped, so only the mark needs clearing.
        if (!m_bHidden) {
            KillTimer(m_hWnd, m_nTimerID);
        }
        m_nTimerID = 0;
    }
}

void CAnimatedPicture::FreeFrames() {
    delete[] m_pFrames;
    m_pFrames = nullptr;
    m_nFrameCount = 0;
    m_nFrame = 0;
}

void CAnimatedPicture::FreePalette() {
    std::free(m_pPalette);
    m_pPalette = nullptr;
}

LRESULT CALLBACK CAnimatedPicture::StaticWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CAnimatedPicture* self = SubclassedObject<CAnimatedPicture>(hwnd);
    return self != nullptr ? self->WindowProc(hwnd, msg, wParam, lParam)
                           : DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CAnimatedPicture::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        Paint();
    } else if (msg == WM_TIMER) {
        OnTimer(wParam);
    } else if (msg == WM_SHOWWINDOW) {
        OnShowWindow(wParam != 0 ? TRUE : FALSE);
    }
    // The old procedure sees these messages as well. After Paint has validated the window, its own
    // WM_PAINT handling finds no area left to draw over the picture.
    return CallOldWindowProc(m_pfnOldProc, hwnd, msg, wParam, lParam);
}
