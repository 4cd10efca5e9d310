// A static text with a font and colours of its own. The owning dialog answers
// WM_CTLCOLORSTATIC for it with the label's colours and brush.
#pragma once

#include <string>

#include "foundation/CWindowBase.h"

class CColorLabel : public CWindowBase {
public:
    CColorLabel();
    ~CColorLabel() override;

    void SetFaceName(LPCWSTR face);
    void SetPointSize(int points);
    void SetFontWeight(int weight);
    // Only the low byte of each value counts.
    void SetTextColor(int red, int green, int blue);
    // Replaces the label's background brush as well.
    void SetBackColor(int red, int green, int blue);
    // Sends `font`, or with 0 the label's own font, made on the first call; 0 without a window.
    BOOL ApplyFont(HFONT font);
    COLORREF GetTextColor() const { return m_crText; }
    COLORREF GetBackColor() const { return m_crBack; }
    HBRUSH GetBackBrush() const;

    HFONT m_hFont{nullptr};
    int m_nWeight{0};
    int m_nPointSize{9};
    COLORREF m_crText;
    COLORREF m_crBack;
    HBRUSH m_hBackBrush{nullptr};
    std::u16string m_strFaceName{u"MS Sans Serif"};
};
