/*
 * Passes painting and sizing to the plain bar and moves both icons' x together.
 */
#include "foundation/CIconLevelBar.h"

void CIconLevelBar::Paint() {
    CLevelBar::Paint();
}

void CIconLevelBar::OnSize(UINT type, int width, int height) {
    CLevelBar::OnSize(type, width, height);
}

void CIconLevelBar::SetIconX(int x) {
    m_IconFirst.x = x;
    m_IconSecond.x = x;
}
