// MessageBoxW as a real dialog when the window system shows windows (a display, or a test that
// asks for it with IKW_MESSAGEBOX=dialog). The headless record and scripted answers stay: the
// box is recorded either way, and without a display the script answers.
#include <algorithm>

#include "WindowImpl.h"
#include "ikw/machine.h"
#include "ikw/messagebox.h"
#include "win/messagebox.h"

namespace ikw::win {
namespace {

struct Button {
    int id;
    const char16_t* russian;
    const char16_t* english;
};
// Found by id, so the order here is free, but each id used in kKinds needs an entry: Present uses
// the result of the search unchecked.
constexpr Button kLabels[] = {{IDOK, u"ОК", u"OK"},
                              {IDCANCEL, u"Отмена", u"Cancel"},
                              {IDABORT, u"&Прервать", u"&Abort"},
                              {IDRETRY, u"&Повторить", u"&Retry"},
                              {IDIGNORE, u"П&ропустить", u"&Ignore"},
                              {IDYES, u"&Да", u"&Yes"},
                              {IDNO, u"&Нет", u"&No"}};
// Indexed by the type bits of MessageBoxW, with buttons from left to right; 0 marks an unused
// place.
constexpr int kKinds[6][3] = {
    {IDOK, 0, 0},     {IDOK, IDCANCEL, 0},   {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
    {IDYES, IDNO, 0}, {IDRETRY, IDCANCEL, 0}};
constexpr int kTextId = 0xFFFF;

bool DialogsWanted() {
    return Setting("IKW_MESSAGEBOX") == "dialog" || PresenterActive();
}

// Builds the dialog template in memory as 16-bit units, the unit its fields and strings are made
// of.
class TemplateWriter {
public:
    void U16(unsigned v) { m_bytes.push_back(static_cast<WORD>(v)); }
    void U32(DWORD v) {
        // Low half first, as a little-endian DWORD lies in memory.
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Text(std::u16string_view s) {
        for (char16_t c : s) {
            U16(c);
        }
        U16(0);
    }
    void Align() {
        // Each item of a template must start on a DWORD boundary, so an odd number of words is
        // padded with one.
        if (m_bytes.size() % 2 != 0) {
            U16(0);
        }
    }
    const void* Data() const { return m_bytes.data(); }
    void SetCount(std::size_t at, unsigned v) { m_bytes[at] = static_cast<WORD>(v); }

private:
    std::vector<WORD> m_bytes;
};

// Lives on Present's stack and is reached through DWLP_USER. That holds because the dialog is
// modal and ends before Present returns.
struct BoxState {
    UINT type{0};
    bool hasCancel{false};
};

INT_PTR CALLBACK MessageBoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        const auto* state = reinterpret_cast<const BoxState*>(lParam);
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        if ((state->type & MB_SETFOREGROUND) != 0) {
            SetForegroundWindow(dlg);
        }
        if ((state->type & MB_TOPMOST) != 0) {
            SetWindowPos(dlg, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        return TRUE;
    }
    case WM_COMMAND: {
        // BN_CLICKED is 0, so the IDCANCEL command that the dialog manager sends for Esc passes
        // this test too.
        if (HIWORD(wParam) != BN_CLICKED) {
            return FALSE;
        }
        const auto* state = reinterpret_cast<const BoxState*>(GetWindowLongPtrW(dlg, DWLP_USER));
        int id = LOWORD(wParam);
        if (id == IDCANCEL && state != nullptr && !state->hasCancel) {
            // Esc and the close box answer a lone OK; boxes without a way out ignore them.
            if ((state->type & MB_TYPEMASK) != MB_OK) {
                return TRUE;
            }
            id = IDOK;
        }
        EndDialog(dlg, id);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

int Present(const MessageBoxRecord& box) {
    if (!DialogsWanted()) {
        // 0 means no dialog gave an answer.
        return 0;
    }
    // Limited to the six rows of kKinds.
    const UINT kind = std::min<UINT>(box.type & MB_TYPEMASK, 5);
    const UINT defButton = std::min<UINT>((box.type & MB_DEFMASK) >> 8, 2);
    const bool russian = PRIMARYLANGID(UserLanguage()) == 0x19;
    std::vector<int> buttons;
    for (int id : kKinds[kind]) {
        if (id != 0) {
            buttons.push_back(id);
        }
    }
    // Measures in dialog units: four per average character, eight per line.
    std::size_t lines = 1;
    // Longest line in characters, with a newline ending each run.
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char16_t c : box.text) {
        if (c == u'\n') {
            ++lines;
            run = 0;
        } else {
            longest = std::max(longest, ++run);
        }
    }
    const int buttonsWidth = static_cast<int>(buttons.size()) * 54;
    // Ten units of margin on each side of the text, but never narrower than the buttons. Two
    // buttons with a text of 10 characters: 60 is raised to 108 + 14 = 122.
    const int width = std::clamp(static_cast<int>(longest) * 4 + 20, std::max(100, buttonsWidth + 14), 400);
    const int textHeight = static_cast<int>(std::min<std::size_t>(lines, 40)) * 8;
    // 10 above the text, 10 between it and the buttons, 14 for the buttons and 8 below.
    const int height = textHeight + 42;

    TemplateWriter t;
    // Version 1 and 0xFFFF mark an extended template (DLGTEMPLATEEX). From here the order and
    // width of every write must follow that layout.
    t.U16(1);
    t.U16(0xFFFF);
    t.U32(0);
    t.U32(WS_EX_DLGMODALFRAME);
    // DS_SETFONT announces the size, weight, character set and face name written after the
    // caption; without it they would be read as the first item.
    t.U32(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER);
    // The buttons and the text; it must equal the number of item() calls below.
    t.U16(static_cast<unsigned>(buttons.size() + 1));
    t.U16(0);
    t.U16(0);
    t.U16(static_cast<unsigned>(width));
    t.U16(static_cast<unsigned>(height));
    // No menu and the standard dialog class.
    t.U16(0);
    t.U16(0);
    t.Text(box.caption);
    t.U16(8);
    t.U16(FW_NORMAL);
    // Two byte fields in one word: italic in the low byte (0) and the character set in the high
    // one.
    t.U16(DEFAULT_CHARSET << 8);
    t.Text(u"MS Sans Serif");
    auto item = [&](DWORD style, int x, int y, int cx, int cy, int id, WORD atom, std::u16string_view text) {
        t.Align();
        t.U32(0);
        t.U32(0);
        t.U32(style | WS_CHILD | WS_VISIBLE);
        t.U16(static_cast<unsigned>(x));
        t.U16(static_cast<unsigned>(y));
        t.U16(static_cast<unsigned>(cx));
        t.U16(static_cast<unsigned>(cy));
        t.U32(static_cast<DWORD>(id));
        // 0xFFFF says that a class atom follows instead of a class name: 0x82 is a static control,
        // 0x80 a button.
        t.U16(0xFFFF);
        t.U16(atom);
        t.Text(text);
        // No creation data.
        t.U16(0);
    };
    // SS_NOPREFIX shows an '&' in the message as it is.
    item(SS_LEFT | SS_NOPREFIX, 10, 10, width - 20, textHeight, kTextId, 0x82, box.text);
    // Each button takes 54 units, 50 and a gap of 4, and the added 2 halves the gap at both ends.
    // At width 122 two buttons start at 9 and 63, leaving 9 on the right.
    int x = (width - buttonsWidth) / 2 + 2;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const int id = buttons[i];
        const auto* label =
            std::find_if(std::begin(kLabels), std::end(kLabels), [&](const Button& b) { return b.id == id; });
        // The first button opens the group, so the arrow keys move among the buttons.
        const DWORD style =
            (i == defButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP | (i == 0 ? WS_GROUP : 0u);
        item(style, x, textHeight + 20, 50, 14, id, 0x80, russian ? label->russian : label->english);
        x += 54;
    }
    // Taken from the actual buttons, so MessageBoxProc knows whether Cancel is a real answer.
    BoxState state{box.type, std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end()};
    const INT_PTR answer = DialogBoxIndirectParamW(nullptr, static_cast<LPCDLGTEMPLATEW>(t.Data()), box.owner,
                                                   MessageBoxProc, reinterpret_cast<LPARAM>(&state));
    // A dialog that could not be created returns 0 or -1, and both are reported as 0.
    return answer > 0 ? static_cast<int>(answer) : 0;
}

// Installed with the window system.
struct Installer {
    // Runs while static objects are constructed, so no explicit call is needed to install the
    // presenter.
    Installer() { SetMessageBoxPresenter(Present); }
} g_installer;

} // namespace
} // namespace ikw::win
