/*
 * Forwards text, visibility, painting and button-style calls to the wrapped window handle, reading
 * m_hWnd anew at each call, so a wrapper can exist before its window does.
 */
#include "foundation/CWindowBase.h"

#include <memory>
#include <new>

#include "win/window.h"

BOOL CWindowBase::SetWindowText(LPCWSTR text) {
    return m_hWnd != nullptr ? SetWindowTextW(m_hWnd, text) : FALSE;
}

int CWindowBase::GetWindowText(std::u16string& text) const {
    text.clear();
    if (m_hWnd == nullptr) {
        return 0;
    }
    constexpr int kStep = 64;
    std::unique_ptr<WCHAR[]> buffer;
    int length = 0;
    // A copy that fills the buffer may have been cut: read again into a larger one.
    for (int size = kStep;; size += kStep) {
        buffer.reset(new (std::nothrow) WCHAR[static_cast<size_t>(size)]);
        if (!buffer) {
            return 0;
        }
        length = GetWindowTextW(m_hWnd, buffer.get(), size);
        if (length <= 0) {
            return 0;
        }
        // GetWindowTextW stores at most size - 1 characters, so 63 in a buffer of 64 may be a cut
        // text and is read again with 128; 62 proves the text complete.
        if (length + 1 < size) {
            break;
        }
    }
    text.assign(buffer.get(), static_cast<size_t>(length));
    return length;
}

BOOL CWindowBase::ShowWindow(int cmdShow) {
    // The :: reaches the Windows function, which this method's own name hides.
    return m_hWnd != nullptr ? ::ShowWindow(m_hWnd, cmdShow) : FALSE;
}

BOOL CWindowBase::EnableWindow(BOOL enable) {
    return m_hWnd != nullptr ? ::EnableWindow(m_hWnd, enable) : FALSE;
}

BOOL CWindowBase::Invalidate(BOOL erase) {
    return m_hWnd != nullptr ? InvalidateRect(m_hWnd, nullptr, erase) : FALSE;
}

LRESULT CWindowBase::SetButtonStyle(UINT style, BOOL redraw) {
    return m_hWnd != nullptr ? SendMessageW(m_hWnd, BM_SETSTYLE, style, MAKELPARAM(redraw, 0)) : 0;
}

LRESULT CWindowBase::Close() {
    return SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
}
