// The tank family's picture: the cartridge as a box in parallel projection, partly filled with
// ink (gradient faces, or a solid fill on a display of 16 or 256 colours), with its ink port, its
// edges and three scale ticks; the status mark at the bottom right and, for a low cartridge, the
// percentage in a band laid over its top.
#pragma once

#include "meterctl/InkMeterState.h"
#include "win/gdi.h"
#include "win/window.h"

// The fixed inputs of the tank picture.
constexpr double kTankFrontAngle = 1.0471975511965976; // pi / 3
constexpr double kTankSideAngle = 0.39269908169872414; // pi / 8
constexpr double kTankSideRatio = 4.0;
constexpr double kTankTickLength = 0.2;
// Outline and hatching grey, the greyed back and the plain back.
constexpr COLORREF kTankOutline = 0x9B9B9B;
constexpr COLORREF kTankGreyBack = 0xC8C8C8;

struct TankPoint {
    double x{0};
    double y{0};
};

// The box as the picture's inputs give it: long side D, front width F, box height Hb (never
// below 0), the ink surface yL at the front corner, and the corners at the bottom, at the top
// and at the ink surface (left, front, right, back).
struct TankGeometry {
    double depth{0};
    double front{0};
    double height{0};
    double surfaceY{0};
    // The sides' extents: F sin theta, F cos theta, D cos phi, D sin phi.
    double frontX{0}, frontY{0}, depthX{0}, depthY{0};
    TankPoint leftBottom, frontBottom, rightBottom, backBottom;
    TankPoint leftTop, frontTop, rightTop, backTop;
    TankPoint leftSurface, frontSurface, rightSurface, backSurface;
    // A point of the top face: a along the front side, b along the long side.
    TankPoint OnTop(double a, double b) const;
};

TankGeometry TankMeasure(double theta, double phi, double k, double y0, double x0, double w, double h,
                         double level);

// The per-channel colours of the picture.
COLORREF TankLightColor(COLORREF ink);
COLORREF TankTonedColor(COLORREF ink);
// Line n of n lines of a gradient from `light` to `ink`.
COLORREF TankGradientColor(COLORREF light, COLORREF ink, long long n, long long lines);

// Draws the tank family's picture of the meter into the off-screen DC.
void TankDraw(HWND hwnd, HDC hdc, InkMeterState& s);
// The box itself; leaves the DC's pen, brush and clip region as it found them.
void TankPaint(HDC hdc, double theta, double phi, double k, double y0, double x0, double w, double h,
               double tick, double level, COLORREF ink, bool gradient, bool greyed);
