// A static text in a 10-point font, heavy when asked.
#pragma once

#include "foundation/CWindowBase.h"

class CBoldText : public CWindowBase {
public:
    CBoldText() = default;
    ~CBoldText() override;

    void SetBold(BOOL bold) { m_bBold = bold; }
    // Sends `font`, or with 0 the text's own font, made on the first call; 0 without a window.
    BOOL ApplyFont(HFONT font);

    HFONT m_hFont{nullptr};
    BOOL m_bBold{FALSE};
};
