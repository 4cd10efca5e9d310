// The remaining-ink gauge: an upper half-disc whose needle shows a percentage, 0 % to the left,
// 50 % straight up, 100 % to the right. Nothing sets its value, so it shows the half-disc in the
// disabled grey with the needle at 0 %.
#pragma once

#include "win/thread.h"
#include "windows/CRemainInkView.h"

class CSectorGraph : public CRemainInkView {
public:
    CSectorGraph();
    ~CSectorGraph() override;

    // Lays the dial out for the client rectangle when the value changed since the last layout
    // or when forced, then invalidates the window.
    void Recalculate(BOOL force);
    void Paint(HDC hdc);
    // The value's angle in half degrees: -180 points left, 0 up, 180 right; 0 for negative
    // values.
    static double ValueToAngle(int value);

    COLORREF m_crFrame{0x000000};
    COLORREF m_crNeedle{0x000000};
    COLORREF m_crHub{0x000000};
    COLORREF m_crDisabled{0x999999};
    int m_nValue{0};
    int m_nLaidOutValue{0};
    double m_dPi;
    double m_dHalfAngle{180};

    POINT m_ptCenter{};
    int m_nRadiusX{0};
    int m_nRadiusY{0};
    RECT m_rcDial{};
    POINT m_ptLeft{};
    POINT m_ptRight{};
    POINT m_ptValue{};
    POINT m_ptNeedle{};

private:
    CRITICAL_SECTION m_Lock{};
};

// The gauge that window painting draws, whichever window of the class is painted.
extern CSectorGraph* g_pCurrentSectorGraph;
