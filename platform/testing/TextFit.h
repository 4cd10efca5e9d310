// The check that a window's texts fit: every shown static, button and read-only edit of a window
// is measured in its own font as it draws its text, and any text wider or taller than the room
// its control gives it is reported. Captures of the status window, the dialogs and the tray
// use it (a pop-up menu's owner-drawn items through MenuOverflows), so a text cut by its control is a failing
// test rather than a picture to look at.
#pragma once

#include <string>
#include <vector>

#include "win/window.h"

namespace ikw::testing {

class TextFit {
public:
    // One line per control whose text does not fit: its id, text and the sizes measured.
    static std::vector<std::string> Overflows(HWND window);

    // An item of a shown owner-drawn menu: its text and where the text starts in the item (after
    // its picture and margins), as its owner draws it.
    struct MenuItemText {
        std::u16string text;
        int left{0};
    };
    // One line per item whose text, measured in the menu font, reaches past the width the menu
    // gives its items.
    static std::vector<std::string> MenuOverflows(const std::vector<MenuItemText>& items, int itemWidth);
};

} // namespace ikw::testing
