// An owner-drawn push button with a background colour and a font of its own, drawn in 3-D by
// the owning dialog's WM_DRAWITEM. The template declares the button owner-drawn; the dialog
// calls Attach, SetBackColor, LoadText, SetFontWeight, then ApplyFont with 0.
#pragma once

#include <string>

#include "foundation/CWindowBase.h"
#include "win/window.h"

class COwnerDrawButton : public CWindowBase {
public:
    COwnerDrawButton() = default;
    ~COwnerDrawButton() override;

    // FALSE without a window.
    BOOL Attach(HWND window);
    // The caption from the current resource module's string table.
    void LoadText(UINT stringId);
    void SetText(LPCWSTR text);
    // Only the first colour counts: later calls change nothing.
    void SetBackColor(COLORREF color);
    void SetFontWeight(int weight) { m_nWeight = weight; }
    // Sends `font`, or with 0 the button's own font, made on the first call; 0 without a window.
    BOOL ApplyFont(HFONT font);
    // Called by the owning dialog for the button's WM_DRAWITEM.
    virtual void DrawItem(const DRAWITEMSTRUCT* item);

    std::u16string m_strText;
    HBRUSH m_hBackBrush{nullptr};
    HFONT m_hFont{nullptr};
    int m_nWeight{0};
    int m_nPointSize{9};
    std::u16string m_strFaceName{u"MS Sans Serif"};
    WNDPROC m_pfnOldProc{nullptr};

private:
    static LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};
