/*
 * Measures text with the GDI calls that lay it out and reports what would be cut. Overflows walks
 * the descendants of a window; Room turns a control's class and style into the rectangle and
 * format for its text, then Check measures the caption in the control's font and adds a line when
 * it exceeds that rectangle. MenuOverflows instead takes texts and offsets from its caller and
 * compares widths alone. Both return an empty vector when nothing overflows.
 */
#include "testing/TextFit.h"

#include <algorithm>

#include "ikw/text.h"
#include "win/windows.h"

namespace ikw::testing {
namespace {

// The buffer has one place more than the reported length for the terminator, and the resize drops
// it along with whatever the copy left unused, as that length may exceed the real one.
std::u16string TextOf(HWND hwnd) {
    const int n = GetWindowTextLengthW(hwnd);
    std::u16string text(static_cast<std::size_t>(n) + 1, u'\0');
    GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(WideLength(text.c_str()));
    return text;
}

std::u16string ClassOf(HWND hwnd) {
    char16_t name[64]{};
    GetClassNameW(hwnd, name, 64);
    return name;
}

// The room a control gives its text, and how it lays the text out there; false for controls
// that show no text of their own (pictures, frames, owner-drawn faces, editable fields).
bool Room(HWND hwnd, RECT& room, UINT& format) {
    const std::u16string cls = ClassOf(hwnd);
    const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    GetClientRect(hwnd, &room);
    if (EqualNoCase(cls, u"Static")) {
        switch (style & SS_TYPEMASK) {
        case SS_LEFT:
        case SS_CENTER:
        case SS_RIGHT:
            format = DT_WORDBREAK | DT_EXPANDTABS;
            break;
        case SS_SIMPLE:
        case SS_LEFTNOWORDWRAP:
            format = DT_SINGLELINE | DT_EXPANDTABS;
            break;
        default:
            return false;
        }
        // Without SS_NOPREFIX an ampersand marks the next letter and takes no width itself, so the
        // measuring has to treat it the same way.
        format |= (style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0;
        // An ellipsis label shortens its text to fit by design.
        return (style & SS_ENDELLIPSIS) == 0;
    }
    if (EqualNoCase(cls, u"Edit")) {
        if ((style & ES_READONLY) == 0) {
            return false;
        }
        InflateRect(&room, -1, 0);
        room.top += 1;
        format = DT_NOPREFIX | DT_EDITCONTROL | ((style & ES_MULTILINE) != 0 ? DT_WORDBREAK : DT_SINGLELINE);
        return true;
    }
    if (EqualNoCase(cls, u"Button")) {
        const UINT type = style & BS_TYPEMASK;
        const bool multi = (style & BS_MULTILINE) != 0;
        format = multi ? DT_WORDBREAK : DT_SINGLELINE;
        // The room shrinks by kind: a push button of 75 x 23 keeps 67 x 19, a check box 100 wide
        // keeps 83, and a group box 200 wide keeps 182.
        switch (type) {
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON:
        case BS_PUSHBOX:
            // Inside the 3-D edges and the focus rectangle.
            InflateRect(&room, -4, -2);
            return true;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            // Beside the 13-pixel mark.
            room.left += 17;
            return true;
        case BS_GROUPBOX:
            // The label stands in the frame's top edge, from 10 pixels in to 8 before the right.
            room.left += 10;
            room.right -= 8;
            format = DT_SINGLELINE;
            return true;
        default:
            return false;
        }
    }
    return false;
}

void Check(HWND hwnd, std::vector<std::string>& out) {
    RECT room{};
    UINT format = 0;
    // IsWindowVisible is also false under a hidden parent, so the controls of a page not shown are
    // left out.
    if (IsWindowVisible(hwnd) == FALSE || !Room(hwnd, room, format)) {
        return;
    }
    const std::u16string text = TextOf(hwnd);
    if (text.empty()) {
        return;
    }
    HDC hdc = GetDC(hwnd);
    auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(hdc, font != nullptr ? font : GetStockObject(SYSTEM_FONT));
    // With DT_WORDBREAK this width stays and the height grows, unless a single word is wider; with
    // DT_SINGLELINE the right edge moves to the text's end. In a room of 100 x 20, two wrapped
    // lines of 13 come back 26 high and are reported.
    RECT need{0, 0, std::max<LONG>(1, room.right - room.left), 0};
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &need, format | DT_CALCRECT);
    SelectObject(hdc, old);
    ReleaseDC(hwnd, hdc);
    const LONG width = need.right - need.left;
    const LONG height = need.bottom - need.top;
    if (width > room.right - room.left || height > room.bottom - room.top) {
        out.push_back("control " + std::to_string(GetDlgCtrlID(hwnd)) + " \"" + ToUtf8(text) + "\" needs " +
                      std::to_string(width) + " x " + std::to_string(height) + " pixels, has " +
                      std::to_string(room.right - room.left) + " x " +
                      std::to_string(room.bottom - room.top));
    }
}

void Walk(HWND parent, std::vector<std::string>& out) {
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        Check(child, out);
        Walk(child, out);
    }
}

} // namespace

std::vector<std::string> TextFit::Overflows(HWND window) {
    std::vector<std::string> out;
    Walk(window, out);
    return out;
}

std::vector<std::string> TextFit::MenuOverflows(const std::vector<MenuItemText>& items, int itemWidth) {
    std::vector<std::string> out;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0) == FALSE) {
        // An unknown font counts as a finding, so that a caller expecting an empty list fails
        // instead of passing unmeasured.
        out.emplace_back("the menu font is not known");
        return out;
    }
    const HFONT font = CreateFontIndirectW(&metrics.lfMenuFont);
    const HDC hdc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(hdc, font);
    for (const MenuItemText& item : items) {
        SIZE extent{};
        GetTextExtentPoint32W(hdc, item.text.c_str(), static_cast<int>(item.text.size()), &extent);
        // With left 24 and a text 80 wide, an item width of 100 is reported and 104 still fits.
        if (item.left + extent.cx > itemWidth) {
            out.push_back("menu item \"" + ToUtf8(item.text) + "\" needs " + std::to_string(item.left) +
                          " + " + std::to_string(extent.cx) + " pixels, has " + std::to_string(itemWidth));
        }
    }
    // A font may not be deleted while a DC holds it, so the old one goes back first.
    SelectObject(hdc, old);
    DeleteDC(hdc);
    DeleteObject(font);
    return out;
}

} // namespace ikw::testing
