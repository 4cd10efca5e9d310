// The check that a window's texts fit: every shown static, button and read-only edit of a window
// is measured in its own font as it draws its text, and any text wider or taller than the room
// its control gives it is reported. Captures of the status window, the dialogs and the tray
// use it, so a text cut by its control is a failing test rather than a picture to look at.
#pragma once

#include <string>
#include <vector>

#include "win/window.h"

namespace ikw::testing {

class TextFit {
public:
    // One line per control whose text does not fit: its id, text and the sizes measured.
    static std::vector<std::string> Overflows(HWND window);
};

} // namespace ikw::testing
