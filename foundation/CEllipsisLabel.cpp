/*
 * Shortens a text until it fits a label's client width, measured in the label's font, and puts the
 * result in the window. SetText shows the whole text instead when the width cannot be read or
 * memory runs out.
 */
#include "foundation/CEllipsisLabel.h"

#include <new>
#include <string>

#include "win/gdi.h"
#include "win/string.h"
#include "win/window.h"

namespace {

constexpr char16_t kDots[] = u"...";

// `text` cut to the client width of `label` in the label's font; false when the width cannot be
// had (the text is then shown as it is).
bool CutToWidth(HWND label, const std::u16string& text, std::u16string& out) {
    RECT client{};
    if (!GetClientRect(label, &client)) {
        return false;
    }
    out = text;
    HDC hdc = GetDC(label);
    HFONT copy = nullptr;
    LOGFONTW lf{};
    auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    if (font != nullptr && GetObjectW(font, sizeof lf, &lf) == static_cast<int>(sizeof lf)) {
        // Only this copy is selected and deleted here; the label's own font is left alone.
        copy = CreateFontIndirectW(&lf);
    }
    HGDIOBJ old = copy != nullptr ? SelectObject(hdc, copy) : nullptr;
    const LPCWSTR start = text.c_str();
    size_t keep = text.size();
    // The first pass measures the whole text without dots; each later one drops a character from
    // the original. "abc" is tried as "abc", "ab...", "a...", and then "..." is taken unmeasured.
    // A text exactly as wide as the client area counts as too wide.
    while (keep > 0) {
        SIZE extent{};
        if (!GetTextExtentPoint32W(hdc, out.c_str(), static_cast<int>(out.size()), &extent)) {
            out = text;
            break;
        }
        if (extent.cx < client.right - client.left) {
            break;
        }
        keep = static_cast<size_t>(CharPrevW(start, start + keep) - start);
        out.assign(text, 0, keep);
        out += kDots;
    }
    if (copy != nullptr) {
        SelectObject(hdc, old);
        DeleteObject(copy);
    }
    ReleaseDC(label, hdc);
    return true;
}

} // namespace

void CEllipsisLabel::SetText(LPCWSTR text) {
    if (m_hWnd == nullptr) {
        return;
    }
    if (text == nullptr) {
        text = u"";
    }
    try {
        const std::u16string whole(text);
        std::u16string shown;
        SetWindowTextW(m_hWnd, CutToWidth(m_hWnd, whole, shown) ? shown.c_str() : text);
    } catch (const std::bad_alloc&) {
        SetWindowTextW(m_hWnd, text);
    }
}
