// A two-colour bar over a subclassed static control: the part of the range up to the position
// in the bar colour, the rest in the background colour.
#pragma once

#include "foundation/CWindowBase.h"
#include "win/window.h"

class CLevelBar : public CWindowBase {
public:
    // 0 fills from the left edge, 1 from the top, 2 from the right edge, 3 from the bottom.
    explicit CLevelBar(int orientation = 0);

    virtual void Paint();
    virtual void OnSize(UINT type, int width, int height);

    // FALSE without a window.
    BOOL Attach(HWND window);
    void SetRange(int minimum, int maximum, BOOL redraw);
    void SetPos(int position, BOOL redraw);
    void SetBarColor(COLORREF color, BOOL redraw);
    void SetBackColor(COLORREF color, BOOL redraw);
    // Works out the two parts for m_rcClient; a range whose maximum does not exceed its minimum
    // shows an empty bar.
    void Recalc(BOOL redraw);

    WNDPROC m_pfnOldProc{nullptr};
    int m_nPos{0};
    BOOL m_bEmpty{TRUE};
    int m_nMax{100};
    int m_nMin{0};
    int m_nOrientation{0};
    COLORREF m_crBar;
    COLORREF m_crBack;
    RECT m_rcBar{};
    RECT m_rcRest{};
    RECT m_rcClient{};

private:
    static LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};
