/*
 * Sends a static control its font through a shared helper and deletes its own font on destruction.
 */
#include "foundation/CBoldText.h"

#include "foundation/DialogFunctions.h"
#include "win/gdi.h"

CBoldText::~CBoldText() {
    if (m_hFont != nullptr) {
        DeleteObject(m_hFont);
    }
}

BOOL CBoldText::ApplyFont(HFONT font) {
    return ApplyControlFont(m_hWnd, font, m_hFont, GetParent(m_hWnd), 10, m_bBold ? FW_HEAVY : 0,
                            u"MS Sans Serif");
}
