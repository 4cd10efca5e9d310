/*
 * Creates a memory DC and bitmap as a pair, and on destruction takes the bitmap out of the DC
 * before deleting either.
 */
#include "meterctl/MeterOffscreen.h"

MeterOffscreen::MeterOffscreen(HDC like, int cx, int cy, bool mono) {
    m_hdc = CreateCompatibleDC(like);
    // Made from `like`, because a fresh memory DC holds a monochrome bitmap and would yield
    // another.
    m_hBitmap = mono ? CreateBitmap(cx, cy, 1, 1, nullptr) : CreateCompatibleBitmap(like, cx, cy);
    if (Ok()) {
        m_hOld = SelectObject(m_hdc, m_hBitmap);
    }
}

MeterOffscreen::~MeterOffscreen() {
    if (m_hOld != nullptr) {
        SelectObject(m_hdc, m_hOld);
    }
    if (m_hBitmap != nullptr) {
        DeleteObject(m_hBitmap);
    }
    if (m_hdc != nullptr) {
        DeleteDC(m_hdc);
    }
}
