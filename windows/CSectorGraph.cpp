/*
 * Computes a dial and its needle from the client rectangle and a percentage, and draws them.
 * Recalculate stores the points and Paint draws from the stored ones, so a layout has to come
 * before the first painting.
 */
#include "windows/CSectorGraph.h"

#include <cmath>
#include <initializer_list>

#include "win/gdi.h"

CSectorGraph* g_pCurrentSectorGraph = nullptr;

namespace {

constexpr int kNeedleWidth = 4;
constexpr int kHubRadius = 7;
constexpr int kNeedlePercent = 85;

int Rounded(double value) {
    return static_cast<int>(std::lround(value));
}

} // namespace

CSectorGraph::CSectorGraph() : m_dPi(4 * std::atan(1.0)) {
    InitializeCriticalSection(&m_Lock);
}

CSectorGraph::~CSectorGraph() {
    if (g_pCurrentSectorGraph == this) {
        g_pCurrentSectorGraph = nullptr;
    }
    DeleteCriticalSection(&m_Lock);
}

// The result is twice the real angle: 25 gives 25 * 3.6 - 180 = -90, which is 45 degrees left of
// straight up. The value 1 stands slightly further from the left end than the formula's -176.4.
double CSectorGraph::ValueToAngle(int value) {
    if (value < 0) {
        return 0;
    }
    if (value == 0) {
        return -180;
    }
    if (value == 1) {
        return -175.5;
    }
    if (value >= 100) {
        return 180;
    }
    return value * 3.6 - 180;
}

void CSectorGraph::Recalculate(BOOL force) {
    // Both values start at 0, so the first layout has to be forced, as CreateInPlace does.
    if (!force && m_nValue == m_nLaidOutValue) {
        return;
    }
    EnterCriticalSection(&m_Lock);
    const RECT& rc = m_rcClient;
    // The centre lies an eighth of the height above the bottom, so the dial's lower half runs out
    // of the window. A client area of 200 by 100 gives centre (100, 88), radii 70 and 80, and for
    // value 0 a needle tip at (41, 88).
    const int cx = (rc.left + rc.right) / 2;
    const int cy = rc.bottom - (rc.bottom - rc.top) / 8;
    const int rx = (rc.right - rc.left) * 35 / 100;
    const int ry = (rc.bottom - rc.top) * 80 / 100;
    m_ptCenter = POINT{cx, cy};
    m_nRadiusX = rx;
    m_nRadiusY = ry;
    m_rcDial = RECT{cx - rx, cy - ry, cx + rx, cy + ry};
    const auto point = [&](double angle, int radiusX, int radiusY) {
        const double radians = angle * m_dPi / 360;
        return POINT{Rounded(cx + std::sin(radians) * radiusX), Rounded(cy - std::cos(radians) * radiusY)};
    };
    const double end = m_dHalfAngle * m_dPi / 360;
    m_ptLeft = POINT{Rounded(cx - std::sin(end) * rx), Rounded(cy - std::cos(end) * ry)};
    m_ptRight = POINT{Rounded(cx + std::sin(end) * rx), m_ptLeft.y};
    const double angle = ValueToAngle(m_nValue);
    m_ptValue = point(angle, rx, ry);
    m_ptNeedle = point(angle, rx * kNeedlePercent / 100, ry * kNeedlePercent / 100);
    m_nLaidOutValue = m_nValue;
    LeaveCriticalSection(&m_Lock);
    Invalidate(TRUE);
}

void CSectorGraph::Paint(HDC hdc) {
    FillRect(hdc, &m_rcClient, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

    HPEN frame = CreatePen(PS_SOLID, 1, m_crFrame);
    HGDIOBJ oldPen = SelectObject(hdc, frame);
    HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
    // Pie goes counterclockwise from the right end point to the left one, which gives the upper
    // half; with the points exchanged it would draw the lower half.
    Pie(hdc, m_rcDial.left, m_rcDial.top, m_rcDial.right, m_rcDial.bottom, m_ptRight.x, m_ptRight.y,
        m_ptLeft.x, m_ptLeft.y);
    HBRUSH fill = CreateSolidBrush(m_crDisabled);
    SelectObject(hdc, fill);
    Pie(hdc, m_rcDial.left, m_rcDial.top, m_rcDial.right, m_rcDial.bottom, m_ptRight.x, m_ptRight.y,
        m_ptLeft.x, m_ptLeft.y);

    HPEN needle = CreatePen(PS_SOLID, kNeedleWidth, m_crNeedle);
    SelectObject(hdc, needle);
    MoveToEx(hdc, m_ptCenter.x, m_ptCenter.y, nullptr);
    LineTo(hdc, m_ptNeedle.x, m_ptNeedle.y);

    HPEN hubPen = CreatePen(PS_SOLID, 1, m_crHub);
    HBRUSH hubBrush = CreateSolidBrush(m_crHub);
    SelectObject(hdc, hubPen);
    SelectObject(hdc, hubBrush);
    Ellipse(hdc, m_ptCenter.x - kHubRadius, m_ptCenter.y - kHubRadius, m_ptCenter.x + kHubRadius,
            m_ptCenter.y + kHubRadius);

    // The first pen and brush are selected back before the deleting, because a GDI object must not
    // be deleted while a device context has it selected.
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
    for (HGDIOBJ object :
         {static_cast<HGDIOBJ>(frame), static_cast<HGDIOBJ>(fill), static_cast<HGDIOBJ>(needle),
          static_cast<HGDIOBJ>(hubPen), static_cast<HGDIOBJ>(hubBrush)}) {
        DeleteObject(object);
    }
}
