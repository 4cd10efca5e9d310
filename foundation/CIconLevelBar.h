// The ink-order dialog's level bar: sized and painted as the plain bar, with the two icon
// descriptors the dialog places. None of them is ever made current, so no icon is drawn.
#pragma once

#include "foundation/CLevelBar.h"
#include "foundation/PictureIconDesc.h"

class CIconLevelBar : public CLevelBar {
public:
    explicit CIconLevelBar(int orientation = 0) : CLevelBar(orientation) {}

    void Paint() override;
    void OnSize(UINT type, int width, int height) override;
    void SetIconX(int x);

    PictureIconDesc m_IconFirst{15111, 155, 1, 32, 32, 0};
    PictureIconDesc m_IconSecond{15110, 155, 0, 32, 32, 0};
};
