/*
 * Keeps a label's font and colour settings and owns the two GDI objects that belong to them, the
 * font and the background brush, which the destructor deletes.
 */
#include "foundation/CColorLabel.h"

#include "foundation/DialogFunctions.h"
#include "win/gdi.h"

namespace {

// The BYTE casts drop what lies above the low byte, so 300 becomes 44 and 256 becomes 0.
COLORREF LowBytes(int red, int green, int blue) {
    return RGB(static_cast<BYTE>(red), static_cast<BYTE>(green), static_cast<BYTE>(blue));
}

} // namespace

CColorLabel::CColorLabel() : m_crText(GetSysColor(COLOR_BTNTEXT)), m_crBack(GetSysColor(COLOR_BTNFACE)) {}

CColorLabel::~CColorLabel() {
    if (m_hFont != nullptr) {
        DeleteObject(m_hFont);
    }
    if (m_hBackBrush != nullptr) {
        DeleteObject(m_hBackBrush);
    }
}

void CColorLabel::SetFaceName(LPCWSTR face) {
    m_strFaceName = face != nullptr ? face : u"";
}

void CColorLabel::SetPointSize(int points) {
    m_nPointSize = points;
}

void CColorLabel::SetFontWeight(int weight) {
    m_nWeight = weight;
}

void CColorLabel::SetTextColor(int red, int green, int blue) {
    m_crText = LowBytes(red, green, blue);
}

void CColorLabel::SetBackColor(int red, int green, int blue) {
    m_crBack = LowBytes(red, green, blue);
    // The old brush goes before its handle is overwritten, so a label brush fetched earlier
    // through GetBackBrush is dead after this call.
    if (m_hBackBrush != nullptr) {
        DeleteObject(m_hBackBrush);
    }
    m_hBackBrush = CreateSolidBrush(m_crBack);
}

BOOL CColorLabel::ApplyFont(HFONT font) {
    return ApplyControlFont(m_hWnd, font, m_hFont, GetParent(m_hWnd), m_nPointSize, m_nWeight,
                            m_strFaceName.c_str());
}

HBRUSH CColorLabel::GetBackBrush() const {
    // The system brush is not stored in m_hBackBrush, so the destructor does not delete it.
    return m_hBackBrush != nullptr ? m_hBackBrush : GetSysColorBrush(COLOR_BTNFACE);
}
