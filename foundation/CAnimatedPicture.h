// A subclassed static control that shows a bitmap resource of the image library, cycles
// through a list of bitmaps on a timer, blinks an icon in its top-left corner and draws an
// overlay icon. One timer (id 20) serves the frames, the blink icon and a blinking overlay. While
// the control itself is hidden its timer is stopped, and once shown it takes up the frame and
// blink the ticks would have reached, so a hidden picture costs no wake-ups.
#pragma once

#include "foundation/CWindowBase.h"
#include "foundation/PictureIconDesc.h"
#include "win/gdi.h"
#include "win/window.h"

class CAnimatedPicture : public CWindowBase {
public:
    CAnimatedPicture() = default;
    ~CAnimatedPicture() override;

    // `transparent`: magenta parts of the bitmaps show the dialog face. FALSE without a window.
    BOOL Attach(HWND window, BOOL transparent);
    // 0: the monitoring context's image module for bitmaps and the overlay.
    void SetModule(HMODULE module) { m_hModule = module; }
    void SetInterval(UINT milliseconds) { m_nInterval = milliseconds; }
    // The size the bitmap is drawn at, and the size of the blink icon.
    BOOL SetSize(int width, int height);
    BOOL SetBitmap(int id);
    // One id is shown as it is; more are cycled through, one per tick. 0 for no list, and when
    // no list could be made (the last id is then shown).
    BOOL SetFrames(int count, const int* ids);
    void Stop();
    // A blink icon of the same id restarts the blinking, shown, when `restart` is set.
    BOOL SetBlinkIcon(int id, BOOL restart);
    // A null descriptor clears the overlay.
    void SetOverlayIcon(const PictureIconDesc* overlay);

    // Finds and locks the bitmap into m_pDib; builds m_pPalette for a 256-colour bitmap on a
    // palette screen. FALSE when the module lacks the bitmap or it is malformed.
    BOOL LoadBitmapResource(int id);

    static constexpr UINT_PTR kTimerId = 20;

    int m_nWidth{0};
    int m_nHeight{0};
    int m_nBitmapID{0};
    const BYTE* m_pDib{nullptr};
    LOGPALETTE* m_pPalette{nullptr};
    int* m_pFrames{nullptr};
    int m_nFrame{0};
    int m_nFrameCount{0};
    UINT_PTR m_nTimerID{0};
    HMODULE m_hModule{nullptr};
    PictureIconDesc m_Overlay{};
    BOOL m_bOverlayVisible{FALSE};
    int m_nBlinkIconID{0};
    BOOL m_bBlinkOn{FALSE};
    HICON m_hBlinkIcon{nullptr};
    BOOL m_bTransparent{FALSE};
    UINT m_nInterval{500};
    WNDPROC m_pfnOldProc{nullptr};
    BOOL m_bHidden{FALSE}; // the control is hidden: its timer runs only in m_dwLastTick
    DWORD m_dwLastTick{0}; // when the timer started or last ticked

private:
    static LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void Paint();
    void OnTimer(UINT_PTR timerId);
    // One tick of the frames, the overlay and the blink icon; TRUE when the picture changed.
    BOOL Step();
    void OnShowWindow(BOOL shown);
    void PaintTransparent(HDC hdc, HBITMAP bitmap);
    HMODULE PictureModule() const;
    void StartTimer();
    void KillPictureTimer();
    void FreeFrames();
    void FreePalette();
};
