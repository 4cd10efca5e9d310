// Dialogs from templates, the default dialog procedure and the dialog manager's keyboard rules.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "DialogTemplate.h"
#include "WindowImpl.h"
#include "ikw/text.h"
#include "ikw/windowtest.h"
#include "win/error.h"
#include "win/resource.h"

namespace ikw::win {
namespace {

// Dialog templates may name the standard control classes by number: 0x80 stands for Button. An
// unknown number gives null, and CreateFromTemplate then falls back to Static.
const char16_t* AtomClass(WORD atom) {
    switch (atom) {
    case 0x80:
        return u"Button";
    case 0x81:
        return u"Edit";
    case 0x82:
        return u"Static";
    case 0x83:
        return u"ListBox";
    case 0x84:
        return u"ScrollBar";
    case 0x85:
        return u"ComboBox";
    default:
        return nullptr;
    }
}

// Dialog base units of a template font: the height is the classic face's cell of the point
// size (13 at 8 points), the width the average of the face that is really drawn, measured as
// Windows measures it (the 52 letters' extent), so a template's text fits where it was sized to.
void BaseUnits(const DialogTemplate& t, HFONT font, int& x, int& y) {
    // A missing font or a point size outside 1 to 200 gets the fixed 8 by 16 units.
    if (!t.hasFont || t.pointSize == 0 || t.pointSize > 200) {
        x = 8;
        y = 16;
        return;
    }
    // At 8 points this is 8 * 4 / 3 * 1.22 = 13.01, so y is 13, and x starts as 13 * 0.45 = 5.85,
    // rounded to 6. That estimate of x stands when there is no font or DC to measure with, or when
    // measuring fails.
    y = static_cast<int>(std::lround(t.pointSize * 4.0 / 3.0 * 1.22));
    x = static_cast<int>(std::lround(y * 0.45));
    HDC hdc = font != nullptr ? GetDC(nullptr) : nullptr;
    if (hdc == nullptr) {
        return;
    }
    HGDIOBJ old = SelectObject(hdc, font);
    static constexpr char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent{};
    if (GetTextExtentPoint32W(hdc, kLetters, 52, &extent) != FALSE && extent.cx > 0) {
        // Dividing by 26 gives twice the average letter width, and adding one before halving
        // rounds it. An extent of 338 gives 13, then 14 / 2 = 7 for a true average of 6.5.
        x = static_cast<int>((extent.cx / 26 + 1) / 2);
    }
    // The old font goes back in before the DC is released, so the template font is not left
    // selected and can be deleted later.
    SelectObject(hdc, old);
    ReleaseDC(nullptr, hdc);
}

// Carries the dialog's settings from CreateFromTemplate to ApplyPendingDialog, since the window
// they belong to does not exist until CreateWindowExW is running. The proc member is not applied
// there; CreateFromTemplate installs it once the window has been made.
struct PendingDialog {
    DLGPROC proc{nullptr};
    HFONT font{nullptr};
    int baseX{8};
    int baseY{16};
    bool modal{false};
};
// One slot per thread, filled just before the dialog window is created and emptied by the first
// window that takes it, so dialogs made on different threads do not mix.
thread_local std::optional<PendingDialog> t_pending;

// Three style bits are masked and two must remain: the control has to be a tab stop and visible,
// and must not be disabled.
bool IsTabStop(HWND h) {
    WindowPtr w = Lookup(h);
    return w && (w->style & (WS_TABSTOP | WS_VISIBLE | WS_DISABLED)) == (WS_TABSTOP | WS_VISIBLE);
}

// Unlike IsTabStop this ignores WS_TABSTOP, because arrow keys and mnemonics may reach controls
// that Tab skips, such as the unselected radio buttons of a group.
bool IsUsable(HWND h) {
    WindowPtr w = Lookup(h);
    return w && (w->style & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE;
}

// Without a control the answer is 0, meaning that no key is claimed and the dialog's own keyboard
// rules apply.
LRESULT DialogCode(HWND ctl, WPARAM vk, const MSG* msg) {
    return ctl != nullptr ? SendMessageW(ctl, WM_GETDLGCODE, vk, reinterpret_cast<LPARAM>(msg)) : 0;
}

// A control that does not exist still produces the command, with a null lParam, so Escape sends
// IDCANCEL to a dialog that has no Cancel button.
void ClickCommand(HWND dlg, int id) {
    HWND ctl = GetDlgItem(dlg, id);
    if (ctl != nullptr && IsWindowEnabled(ctl) == FALSE) {
        return; // a disabled default or cancel button does nothing
    }
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
}

// The character after a single '&' in the text (0 when none).
char16_t Mnemonic(const std::u16string& text) {
    // The bound i + 1 keeps a trailing '&' from reading past the end. In "Save && E&xit" the
    // doubled '&' is skipped as a literal one, and the result is the folded 'x'.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'&') {
            if (text[i + 1] == u'&') {
                ++i;
                continue;
            }
            return FoldCase(text[i + 1]);
        }
    }
    return 0;
}

// The first usable child whose title carries the mnemonic wins, in ChildrenOf order. Title, class
// and style are copied under the lock, because SetFocus and SendMessageW below run the controls'
// procedures.
bool HandleMnemonic(HWND dlg, char16_t ch) {
    const char16_t wanted = FoldCase(ch);
    for (HWND ctl : ChildrenOf(dlg)) {
        WindowPtr w = Lookup(ctl);
        if (!w || !IsUsable(ctl)) {
            continue;
        }
        std::u16string text;
        std::u16string cls;
        DWORD style = 0;
        {
            Guard lock(WindowLock());
            text = w->title;
            cls = w->cls->name;
            style = w->style;
        }
        if (Mnemonic(text) != wanted) {
            continue;
        }
        // Labels and group boxes do not take the focus themselves, so their mnemonic goes to the
        // next tab stop after them. That makes the order of controls in a template significant: a
        // label has to come just before its field.
        if (EqualNoCase(cls, u"Static") ||
            (EqualNoCase(cls, u"Button") && (style & BS_TYPEMASK) == BS_GROUPBOX)) {
            // With SS_NOPREFIX an '&' is plain text, so the match does not count and the search
            // goes on.
            if (EqualNoCase(cls, u"Static") && (style & SS_NOPREFIX) != 0) {
                continue;
            }
            if (HWND next = GetNextDlgTabItem(dlg, ctl, FALSE)) {
                SetFocus(next);
            }
            return true;
        }
        if (EqualNoCase(cls, u"Button")) {
            SetFocus(ctl);
            SendMessageW(ctl, BM_CLICK, 0, 0);
            return true;
        }
        SetFocus(ctl);
        return true;
    }
    return false;
}

HWND FirstTabStop(HWND dlg) {
    for (HWND c : ChildrenOf(dlg)) {
        if (IsTabStop(c)) {
            return c;
        }
    }
    return nullptr;
}

// The new id is recorded under the lock and the buttons are restyled after it is released, since
// that sends messages. An id of 0 leaves the dialog without a default button.
void SetDefaultButton(HWND dlg, UINT id) {
    WindowPtr d = Lookup(dlg);
    if (!d) {
        return;
    }
    UINT old = 0;
    {
        Guard lock(WindowLock());
        old = d->dlgDefId;
        d->dlgDefId = id;
    }
    auto restyle = [&](UINT ctlId, DWORD style) {
        HWND ctl = GetDlgItem(dlg, static_cast<int>(ctlId));
        if (ctl == nullptr) {
            return;
        }
        // The control is asked whether it is a push button instead of being judged by its class
        // name, so a custom button that answers WM_GETDLGCODE is restyled too, and other controls
        // keep their style.
        const LRESULT code = SendMessageW(ctl, WM_GETDLGCODE, 0, 0);
        if ((code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0) {
            SendMessageW(ctl, BM_SETSTYLE, style, TRUE);
        }
    };
    if (old != 0 && old != id) {
        restyle(old, BS_PUSHBUTTON);
    }
    if (id != 0) {
        restyle(id, BS_DEFPUSHBUTTON);
    }
}

// Builds the window hidden, then its controls, then sends WM_INITDIALOG, and only then sets focus
// and shows it. Modal and modeless dialogs share this path; the modal flag is merely recorded for
// EndDialog. A null result means that the template could not be read, that a window could not be
// made, or that the dialog was destroyed on the way.
HWND CreateFromTemplate(HINSTANCE instance, const BYTE* data, std::size_t size, HWND parent, DLGPROC proc,
                        LPARAM param, bool modal) {
    const std::optional<DialogTemplate> t = ParseTemplate(data, size);
    if (!t) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    PendingDialog pending;
    pending.proc = proc;
    pending.modal = modal;
    if (t->hasFont) {
        // An 8 point font gives 8 * 96 / 72 = 10.67, so lfHeight becomes -11.
        LOGFONTW lf{};
        // Height in pixels at 96 dpi, negative: a character height.
        lf.lfHeight = -static_cast<LONG>(std::lround(t->pointSize * 96.0 / 72.0));
        lf.lfWeight = t->weight != 0 ? t->weight : FW_NORMAL;
        lf.lfItalic = t->italic;
        lf.lfCharSet = t->charset;
        // One place is left for the terminator, which the zeroed structure already supplies.
        const std::size_t n = std::min<std::size_t>(t->face.size(), LF_FACESIZE - 1);
        std::copy_n(t->face.begin(), n, lf.lfFaceName);
        pending.font = CreateFontIndirectW(&lf);
    }
    BaseUnits(*t, pending.font, pending.baseX, pending.baseY);
    // Horizontal units are quarters of the base width and vertical ones eighths of the base
    // height. With a 6 by 13 base, 50 across is 75 pixels and 14 down is 182 / 8 = 22, as the
    // integer division drops the rest.
    auto px = [&](int dlu, bool vertical) {
        return vertical ? dlu * pending.baseY / 8 : dlu * pending.baseX / 4;
    };
    RECT r{0, 0, px(t->cx, false), px(t->cy, true)};
    // WS_VISIBLE is held back so the user does not see a half-built dialog. The template's wish is
    // honoured at the end, after WM_INITDIALOG.
    const DWORD style = t->style & ~WS_VISIBLE;
    // The template gives the client size, so the rectangle is grown by the frame and menu. Its
    // left and top may turn negative, which is why the differences are used from here on.
    AdjustWindowRectEx(&r, style, t->menu.present ? TRUE : FALSE, t->exStyle);
    int x = px(t->x, false);
    int y = px(t->y, true);
    if ((t->style & DS_CENTER) != 0) {
        // A dialog 400 wide on a 1920 wide screen lands at (1920 - 400) / 2 = 760.
        x = (ScreenWidth() - (r.right - r.left)) / 2;
        y = (ScreenHeight() - (r.bottom - r.top)) / 2;
    } else if ((t->style & (DS_ABSALIGN | WS_CHILD)) == 0 && parent != nullptr) {
        // A popup's position is relative to the parent's client area and must be turned into
        // screen coordinates. DS_ABSALIGN positions are on the screen already, and child dialogs
        // stay relative to their parent.
        POINT o{0, 0};
        ClientToScreen(parent, &o);
        x += o.x;
        y += o.y;
    }
    std::u16string cls = u"#32770";
    if (t->cls.present) {
        // A class given by number is spelled in the "#number" form, so 200 becomes "#200".
        cls = t->cls.isId ? std::u16string(u"#") + FromUtf8(std::to_string(t->cls.id)) : t->cls.text;
    }
    HMENU menu = nullptr;
    // For a child window the menu argument of CreateWindowExW means the control id, so no menu is
    // loaded for it.
    if (t->menu.present && (t->style & WS_CHILD) == 0) {
        menu = LoadMenuW(instance, t->menu.isId ? MAKEINTRESOURCEW(t->menu.id) : t->menu.text.c_str());
    }
    // This has to come directly before the creation call, and the reset directly after it. If
    // creation failed before the slot was taken, the leftover settings would otherwise turn the
    // thread's next window into a dialog.
    t_pending = pending;
    const HWND dlg = CreateWindowExW(t->exStyle, cls.c_str(), t->title.c_str(), style, x, y, r.right - r.left,
                                     r.bottom - r.top, parent, menu, instance, nullptr);
    t_pending.reset();
    if (dlg == nullptr) {
        // No window took over the font, so it is released here.
        if (pending.font != nullptr) {
            DeleteObject(pending.font);
        }
        return nullptr;
    }
    // As on Windows, the dialog procedure sees nothing of the window's creation (no WM_NCCREATE
    // or WM_CREATE): its first message is WM_SETFONT.
    if (WindowPtr made = Lookup(dlg)) {
        Guard lock(WindowLock());
        made->dlgProc = pending.proc;
    }
    if (pending.font != nullptr) {
        SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(pending.font), FALSE);
    }
    for (const ItemTemplate& item : t->items) {
        std::u16string itemClass;
        if (item.cls.isId) {
            const char16_t* name = AtomClass(item.cls.id);
            itemClass = name != nullptr ? name : u"Static";
        } else {
            itemClass = item.cls.text;
        }
        // Text given as a number is a resource id, not a caption. The control starts with an empty
        // title, and for a Static the id is used further down to load its picture.
        const std::u16string text = item.text.present && !item.text.isId ? item.text.text : u"";
        const HWND ctl =
            CreateWindowExW(item.exStyle | WS_EX_NOPARENTNOTIFY, itemClass.c_str(), text.c_str(),
                            item.style | WS_CHILD, px(item.x, false), px(item.y, true), px(item.cx, false),
                            px(item.cy, true), dlg, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)),
                            instance, item.extra.empty() ? nullptr : const_cast<BYTE*>(item.extra.data()));
        if (ctl == nullptr) {
            // By default one control that cannot be made fails the whole dialog. DS_NOFAILCREATE
            // skips that control and carries on with the rest.
            if ((t->style & DS_NOFAILCREATE) == 0) {
                DestroyWindow(dlg);
                SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
                return nullptr;
            }
            continue;
        }
        if (pending.font != nullptr) {
            SendMessageW(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(pending.font), FALSE);
        }
        if (item.text.present && item.text.isId && EqualNoCase(itemClass, u"Static")) {
            const DWORD type = item.style & SS_TYPEMASK;
            if (type == SS_ICON) {
                if (HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(item.text.id))) {
                    SendMessageW(ctl, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
                }
            } else if (type == SS_BITMAP) {
                if (HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(item.text.id))) {
                    SendMessageW(ctl, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
                }
            }
        }
        // The first default push button in template order sets the default id. Later ones find it
        // non-zero and change nothing.
        if (EqualNoCase(itemClass, u"Button") && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            WindowPtr d = Lookup(dlg);
            Guard lock(WindowLock());
            if (d && d->dlgDefId == 0) {
                d->dlgDefId = item.id;
            }
        }
    }
    const HWND focus = FirstTabStop(dlg);
    // Creating the controls and setting fonts sends messages to the dialog procedure, which may
    // have destroyed the window by now.
    WindowPtr d = Lookup(dlg);
    if (!d) {
        return nullptr;
    }
    {
        Guard lock(WindowLock());
        // Marks the span in which WM_INITDIALOG is running; it is cleared again after the handler
        // returns.
        d->dlgInInit = true;
        d->dlgOwnsFont = pending.font != nullptr;
    }
    const LRESULT setFocus = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);
    // A second lookup is needed because the WM_INITDIALOG handler may have destroyed the dialog.
    d = Lookup(dlg);
    if (!d) {
        return nullptr;
    }
    bool ended = false;
    {
        Guard lock(WindowLock());
        d->dlgInInit = false;
        ended = d->dlgEnded;
    }
    // A non-zero answer asks for the default focus; zero means the handler placed it itself. The
    // control is looked up again, since the handler may have destroyed it, and a dialog already
    // ended by EndDialog gets neither focus nor display.
    if (setFocus != 0 && focus != nullptr && !ended && Lookup(focus)) {
        SetFocus(focus);
    }
    if (!ended && (t->style & WS_VISIBLE) != 0) {
        ShowWindow(dlg, SW_SHOWNORMAL);
        UpdateWindow(dlg);
    }
    return dlg;
}

} // namespace

// With nothing pending the window is an ordinary one and stays untouched. DefDlgProcW is filled in
// only when the class brought no procedure, so a custom dialog class keeps its own.
void ApplyPendingDialog(Window& w) {
    if (!t_pending) {
        return;
    }
    w.isDialog = true;
    w.dlgFont = t_pending->font;
    w.dlgBaseX = t_pending->baseX;
    w.dlgBaseY = t_pending->baseY;
    w.dlgModal = t_pending->modal;
    if (w.proc == nullptr) {
        w.proc = DefDlgProcW;
    }
    // Emptied at once, so that further windows created while this one is still being made are not
    // taken for the dialog.
    t_pending.reset();
}

// The handled flag tells DefDlgProcW whether the result is final or whether the message should go
// on to DefWindowProcW. A window that no longer exists counts as handled, with result 0.
LRESULT DialogDefault(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return 0;
    }
    switch (msg) {
    // Closing is turned into a press of Cancel, and the window is not destroyed here: ending it is
    // up to whoever handles IDCANCEL. A disabled Cancel button makes the close request do nothing.
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(hwnd, IDCANCEL);
        if (cancel == nullptr || IsWindowEnabled(cancel) != FALSE) {
            SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(cancel));
        }
        return 0;
    }
    case WM_GETFONT: {
        Guard lock(WindowLock());
        return reinterpret_cast<LRESULT>(w->dlgFont);
    }
    case WM_SETFONT: {
        Guard lock(WindowLock());
        w->dlgFont = reinterpret_cast<HFONT>(wParam);
        return 0;
    }
    case DM_GETDEFID: {
        Guard lock(WindowLock());
        // The low word holds the id and the high word the DC_HASDEFID marker, which lets the
        // Return key handling tell a real default from none.
        return w->dlgDefId != 0 ? MAKELONG(w->dlgDefId, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID:
        SetDefaultButton(hwnd, static_cast<UINT>(wParam));
        return TRUE;
    case WM_NEXTDLGCTL: {
        // The low word of lParam decides how wParam is read: non-zero makes it the handle of the
        // control to focus, zero makes it the direction, where a non-zero wParam goes backwards.
        HWND target = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                          : GetNextDlgTabItem(hwnd, GetFocus(), wParam != 0 ? TRUE : FALSE);
        if (target != nullptr) {
            SetFocus(target);
        }
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            HWND saved = nullptr;
            {
                Guard lock(WindowLock());
                saved = w->dlgFocus;
            }
            // The remembered control may have been destroyed or moved to another parent since, so
            // it is used only if it still lives inside this dialog. Otherwise the first tab stop
            // takes the focus.
            if (saved == nullptr || !Lookup(saved) || IsChild(hwnd, saved) == FALSE) {
                saved = FirstTabStop(hwnd);
            }
            if (saved != nullptr) {
                SetFocus(saved);
            }
        }
        return 0;
    // The dialog passes focus on to a control as soon as it gets it. Without any tab stop it keeps
    // the focus.
    case WM_SETFOCUS: {
        HWND first = FirstTabStop(hwnd);
        if (first != nullptr) {
            SetFocus(first);
        }
        return 0;
    }
    case WM_ERASEBKGND: {
        // The dialog's own answer to WM_CTLCOLORDLG gives its background.
        auto hdc = reinterpret_cast<HDC>(wParam);
        auto brush = reinterpret_cast<HBRUSH>(
            SendMessageW(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
        RECT client{};
        GetClientRect(hwnd, &client);
        FillRect(hdc, &client, brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    default:
        handled = false;
        return 0;
    }
}

} // namespace ikw::win

using namespace ikw;
using namespace ikw::win;

// The dialog procedure is asked first, then DialogDefault, then DefWindowProcW. Its pointer is
// copied under the lock and called outside it, as it may send messages or destroy windows.
LRESULT DefDlgProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return 0;
    }
    DLGPROC proc = nullptr;
    {
        Guard lock(WindowLock());
        proc = w->dlgProc;
        // Cleared before the call so that a result left by an earlier message cannot be returned
        // for this one.
        w->msgResult = 0;
    }
    if (proc != nullptr) {
        const INT_PTR handled = proc(hwnd, msg, wParam, lParam);
        if (handled != 0) {
            // For these messages the procedure's return value is itself the result, such as a
            // brush or the focus answer. For the others it only says that the message was handled,
            // and the result is taken from msgResult.
            switch (msg) {
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
            case WM_COMPAREITEM:
            case WM_QUERYDRAGICON:
            case WM_INITDIALOG:
                return handled;
            default:
                break;
            }
            // The procedure may have destroyed the dialog, so the window is looked up afresh
            // before its result is read.
            WindowPtr live = Lookup(hwnd);
            if (!live) {
                return 0;
            }
            Guard lock(WindowLock());
            return live->msgResult;
        }
    }
    bool done = false;
    const LRESULT r = DialogDefault(hwnd, msg, wParam, lParam, done);
    if (done) {
        return r;
    }
    // A dialog procedure that ignores WM_INITDIALOG thus answers 0, and CreateFromTemplate then
    // leaves the focus alone.
    if (msg == WM_INITDIALOG) {
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                LPARAM param) {
    // The template's size is not given; the reader stops at what the counts describe.
    return CreateFromTemplate(instance, reinterpret_cast<const BYTE*>(tmpl), 0x100000, parent, proc, param,
                              false);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    HRSRC res = FindResourceW(instance, name, RT_DIALOG);
    if (res == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, res)));
    return CreateFromTemplate(instance, data, SizeofResource(instance, res), parent, proc, param, false);
}

namespace {

// Runs the message loop of a modal dialog until EndDialog marks it, the window disappears or a
// quit arrives, then gives control back to the owner and destroys the dialog.
INT_PTR RunModal(HWND dlg, HWND owner, bool ownerDisabled) {
    WindowPtr d = Lookup(dlg);
    bool ended = false;
    {
        Guard lock(WindowLock());
        ended = d && d->dlgEnded;
    }
    // A modal dialog is shown even if its template lacks WS_VISIBLE, as it could not be answered
    // otherwise. One that was ended during WM_INITDIALOG stays hidden.
    if (!ended && IsWindowVisible(dlg) == FALSE) {
        ShowWindow(dlg, SW_SHOWNORMAL);
        UpdateWindow(dlg);
    }
    for (;;) {
        // The state is checked before waiting for a message, so a dialog that ended during
        // creation or during the last dispatch leaves the loop without another wait.
        d = Lookup(dlg);
        if (!d) {
            break;
        }
        {
            Guard lock(WindowLock());
            if (d->dlgEnded) {
                break;
            }
        }
        MSG m{};
        // No window filter is given, so the thread's other windows keep receiving their messages
        // while the dialog is up.
        const BOOL r = GetMessageW(&m, nullptr, 0, 0);
        if (r == 0) {
            // The quit belongs to an outer loop: end this one and leave it for them.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        if (r == -1) {
            break;
        }
        if (IsDialogMessageW(dlg, &m) == FALSE) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // The code must be read before DestroyWindow below. It stays 0 when the loop stopped because
    // of a quit or because the window had vanished.
    INT_PTR code = 0;
    d = Lookup(dlg);
    if (d) {
        Guard lock(WindowLock());
        code = d->dlgEnded ? d->dlgCode : 0;
    }
    // The owner is enabled before the dialog goes away, because a disabled window cannot take over
    // the activation.
    if (ownerDisabled && owner != nullptr) {
        EnableWindow(owner, TRUE);
    }
    if (d) {
        DestroyWindow(dlg);
    }
    if (owner != nullptr && IsWindow(owner) != FALSE && IsWindowVisible(owner) != FALSE) {
        SetActiveWindow(owner);
    }
    return code;
}

// A caller may pass a control or a child window as the parent, but the window to block is the
// top-level one above it.
HWND RootOf(HWND h) {
    return h != nullptr ? GetAncestor(h, GA_ROOT) : nullptr;
}

} // namespace

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                LPARAM param) {
    const HWND owner = RootOf(parent);
    // Remembers whether this call did the disabling. If creation fails, an owner that was already
    // disabled beforehand, say by an outer dialog, is left that way.
    const bool disable = owner != nullptr && IsWindowEnabled(owner) != FALSE;
    if (disable) {
        EnableWindow(owner, FALSE);
    }
    const HWND dlg =
        CreateFromTemplate(instance, reinterpret_cast<const BYTE*>(tmpl), 0x100000, owner, proc, param, true);
    if (dlg == nullptr) {
        if (disable) {
            EnableWindow(owner, TRUE);
        }
        return -1;
    }
    return RunModal(dlg, owner, disable);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    HRSRC res = FindResourceW(instance, name, RT_DIALOG);
    if (res == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, res)));
    const HWND owner = RootOf(parent);
    const bool disable = owner != nullptr && IsWindowEnabled(owner) != FALSE;
    if (disable) {
        EnableWindow(owner, FALSE);
    }
    const HWND dlg =
        CreateFromTemplate(instance, data, SizeofResource(instance, res), owner, proc, param, true);
    if (dlg == nullptr) {
        if (disable) {
            EnableWindow(owner, TRUE);
        }
        return -1;
    }
    return RunModal(dlg, owner, disable);
}

// Only marks the dialog as ended, stores the code and hides the window. A modal dialog is
// destroyed afterwards by RunModal; a modeless one stays hidden until its creator destroys it.
BOOL EndDialog(HWND dlg, INT_PTR result) {
    WindowPtr d = LookupOrFail(dlg);
    if (!d) {
        return FALSE;
    }
    bool modal = false;
    HWND owner = nullptr;
    {
        Guard lock(WindowLock());
        if (!d->isDialog) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        d->dlgEnded = true;
        d->dlgCode = result;
        modal = d->dlgModal;
        owner = d->owner;
    }
    // Enabling comes before hiding, so the owner can receive the activation when the dialog
    // disappears.
    if (modal && owner != nullptr) {
        EnableWindow(owner, TRUE);
    }
    ShowWindow(dlg, SW_HIDE);
    // The thread may be waiting for messages, and waking its queue gives the modal loop a chance
    // to notice the end mark.
    if (d->queue) {
        Wake(*d->queue);
    }
    return TRUE;
}

// TRUE means the message is finished with, either used as a dialog key or translated and
// dispatched here, so the caller must not dispatch it again. FALSE leaves it to the caller, as for
// messages to windows outside the dialog.
BOOL IsDialogMessageW(HWND dlg, LPMSG msg) {
    if (msg == nullptr || !Lookup(dlg)) {
        return FALSE;
    }
    if (msg->hwnd != dlg && IsChild(dlg, msg->hwnd) == FALSE) {
        return FALSE;
    }
    if (CallMsgFilterW(msg, MSGF_DIALOGBOX) != FALSE) {
        return TRUE;
    }
    HWND focus = GetFocus();
    // A focus outside this dialog counts as none, so Tab then starts from the beginning or the end
    // of the controls.
    if (focus != nullptr && focus != dlg && IsChild(dlg, focus) == FALSE) {
        focus = nullptr;
    }
    switch (msg->message) {
    case WM_KEYDOWN: {
        // The control that the key was sent to decides which keys it wants for itself. If the key
        // went to the dialog window, the focused control is asked instead.
        const LRESULT code = DialogCode(msg->hwnd != dlg ? msg->hwnd : focus, msg->wParam, msg);
        if ((code & DLGC_WANTMESSAGE) != 0) {
            break;
        }
        switch (msg->wParam) {
        case VK_TAB:
            if ((code & DLGC_WANTTAB) == 0) {
                if (HWND next = GetNextDlgTabItem(dlg, focus, IsKeyDown(VK_SHIFT) ? TRUE : FALSE)) {
                    SetFocus(next);
                    // A text field reached by Tab gets its whole text selected, so typing replaces
                    // it. The range 0 to -1 means everything.
                    if ((DialogCode(next, 0, nullptr) & DLGC_HASSETSEL) != 0) {
                        SendMessageW(next, EM_SETSEL, 0, -1);
                    }
                }
                return TRUE;
            }
            break;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            if ((code & DLGC_WANTARROWS) == 0) {
                const BOOL back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
                if (HWND next = GetNextDlgGroupItem(dlg, focus, back)) {
                    SetFocus(next);
                    // Moving onto a radio button with an arrow key also selects it, hence the
                    // click.
                    if ((DialogCode(next, 0, nullptr) & DLGC_RADIOBUTTON) != 0) {
                        SendMessageW(next, BM_CLICK, 0, 0);
                    }
                }
                return TRUE;
            }
            break;
        case VK_RETURN: {
            int id = IDOK;
            // A focused push button takes Return for itself. Otherwise the dialog's default id is
            // used, and IDOK if it has none.
            if (focus != nullptr &&
                (DialogCode(focus, 0, nullptr) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0) {
                id = GetDlgCtrlID(focus);
            } else {
                const LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
                if (HIWORD(def) == DC_HASDEFID) {
                    id = LOWORD(def);
                }
            }
            ClickCommand(dlg, id);
            return TRUE;
        }
        case VK_ESCAPE:
            ClickCommand(dlg, IDCANCEL);
            return TRUE;
        default:
            break;
        }
        break;
    }
    case WM_CHAR: {
        const LRESULT code = DialogCode(msg->hwnd != dlg ? msg->hwnd : focus, msg->wParam, msg);
        // Space and control characters are not mnemonics. A letter works without Alt only if the
        // control does not want characters, so typing in a text field does not trigger buttons.
        if ((code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) == 0 && msg->wParam > u' ' &&
            HandleMnemonic(dlg, static_cast<char16_t>(msg->wParam))) {
            return TRUE;
        }
        break;
    }
    case WM_SYSCHAR:
        // With Alt held the control is not asked, so mnemonics work from inside a text field too.
        // An unmatched key is dispatched as usual.
        if (HandleMnemonic(dlg, static_cast<char16_t>(msg->wParam))) {
            return TRUE;
        }
        break;
    default:
        break;
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

HWND GetDlgItem(HWND dlg, int id) {
    if (!Lookup(dlg)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    Guard lock(WindowLock());
    // If several controls share an id, the first in ChildrenOf order is returned.
    for (HWND c : ChildrenOf(dlg)) {
        WindowPtr w = Lookup(c);
        if (w && static_cast<int>(w->id) == id) {
            return c;
        }
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return 0;
    }
    Guard lock(WindowLock());
    return (w->style & WS_CHILD) != 0 ? static_cast<int>(w->id) : 0;
}

UINT GetDlgItemTextW(HWND dlg, int id, LPWSTR buffer, int max) {
    // Emptied first, so the caller finds an empty string when the control does not exist.
    if (buffer != nullptr && max > 0) {
        buffer[0] = 0;
    }
    HWND ctl = GetDlgItem(dlg, id);
    return ctl != nullptr ? static_cast<UINT>(GetWindowTextW(ctl, buffer, max)) : 0;
}

BOOL SetDlgItemTextW(HWND dlg, int id, LPCWSTR text) {
    HWND ctl = GetDlgItem(dlg, id);
    return ctl != nullptr ? SetWindowTextW(ctl, text) : FALSE;
}

UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned) {
    WCHAR buffer[32]{};
    GetDlgItemTextW(dlg, id, buffer, 32);
    const std::string text = ToUtf8(WideView(buffer));
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The whole text has to be a number: "12" passes, while "12a" and an empty text fail. A
    // negative value needs isSigned, and "-5" then comes back as the unsigned form of -5. Failure
    // also returns 0, so only the translated flag tells it from a real zero.
    const bool ok = !text.empty() && end != nullptr && *end == 0 && (isSigned != FALSE || v >= 0);
    if (translated != nullptr) {
        *translated = ok ? TRUE : FALSE;
    }
    return ok ? static_cast<UINT>(v) : 0;
}

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
    // The same bits print differently: 0xFFFFFFFF becomes "-1" when signed and "4294967295" when
    // not.
    const std::string text =
        isSigned != FALSE ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    const std::u16string wide = FromUtf8(text);
    return SetDlgItemTextW(dlg, id, wide.c_str());
}

LRESULT SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND ctl = GetDlgItem(dlg, id);
    return ctl != nullptr ? SendMessageW(ctl, msg, wParam, lParam) : 0;
}

LRESULT SendDlgItemMessageA(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND ctl = GetDlgItem(dlg, id);
    return ctl != nullptr ? SendMessageA(ctl, msg, wParam, lParam) : 0;
}

// TRUE says that the control exists, not that it accepted the check state.
BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    HWND ctl = GetDlgItem(dlg, id);
    if (ctl == nullptr) {
        return FALSE;
    }
    SendMessageW(ctl, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
    HWND ctl = GetDlgItem(dlg, id);
    return ctl != nullptr ? static_cast<UINT>(SendMessageW(ctl, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dlg, int first, int last, int checked) {
    // Both ends of the range are included and ids without a control are skipped. If checked lies
    // outside the range, the whole group is cleared.
    for (int id = first; id <= last; ++id) {
        if (HWND ctl = GetDlgItem(dlg, id)) {
            SendMessageW(ctl, BM_SETCHECK, id == checked ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
    const std::vector<HWND> children = ChildrenOf(dlg);
    if (children.empty()) {
        return nullptr;
    }
    const auto n = static_cast<long>(children.size());
    long start = -1;
    for (long i = 0; i < n; ++i) {
        if (children[static_cast<std::size_t>(i)] == ctl) {
            start = i;
        }
    }
    if (start < 0) {
        // An unknown or null control starts the search just outside the list. With 5 children,
        // going forward starts at 4 so that the first step lands on 0, and going back starts at 0
        // and lands on 4.
        start = previous != FALSE ? 0 : n - 1;
    }
    for (long step = 1; step <= n; ++step) {
        // The remainder of a negative number is negative in C++, so n is added and the remainder
        // taken again: from 0 back one step in 5 gives -1, then 4. The last step, n, returns to
        // the start, so a lone tab stop finds itself.
        const long i = ((start + (previous != FALSE ? -step : step)) % n + n) % n;
        const HWND h = children[static_cast<std::size_t>(i)];
        if (IsTabStop(h)) {
            return h;
        }
    }
    return ctl;
}

// Unlike the Tab search this stays inside one WS_GROUP run and wraps at its ends. A control that
// is not among the dialog's children falls back to the Tab search.
HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
    const std::vector<HWND> children = ChildrenOf(dlg);
    const auto it = std::find(children.begin(), children.end(), ctl);
    if (it == children.end()) {
        return GetNextDlgTabItem(dlg, ctl, previous);
    }
    auto hasGroup = [](HWND h) {
        WindowPtr w = Lookup(h);
        return w && (w->style & WS_GROUP) != 0;
    };
    // The group runs from the last WS_GROUP control at or before ctl to the next one.
    auto first = it;
    while (first != children.begin() && !hasGroup(*first)) {
        --first;
    }
    // The search starts after ctl, because a WS_GROUP style on ctl itself opens its group and must
    // not end it.
    auto last = it + 1;
    while (last != children.end() && !hasGroup(*last)) {
        ++last;
    }
    const std::vector<HWND> group(first, last);
    const auto n = static_cast<long>(group.size());
    const long at = std::find(group.begin(), group.end(), ctl) - group.begin();
    for (long step = 1; step <= n; ++step) {
        // In a group of three, going forward from index 2 gives 3 % 3 = 0, the first control
        // again. Hidden and disabled members are passed over.
        const long i = ((at + (previous != FALSE ? -step : step)) % n + n) % n;
        if (IsUsable(group[static_cast<std::size_t>(i)])) {
            return group[static_cast<std::size_t>(i)];
        }
    }
    return ctl;
}

// Converts in place with the base units stored when the dialog was made, by the same rule that
// sized its controls. With a 6 by 13 base, a right edge of 100 becomes 150 and a bottom of 50
// becomes 650 / 8 = 81.
BOOL MapDialogRect(HWND dlg, LPRECT rect) {
    WindowPtr d = LookupOrFail(dlg);
    if (!d || rect == nullptr) {
        return FALSE;
    }
    Guard lock(WindowLock());
    if (!d->isDialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    rect->left = rect->left * d->dlgBaseX / 4;
    rect->right = rect->right * d->dlgBaseX / 4;
    rect->top = rect->top * d->dlgBaseY / 8;
    rect->bottom = rect->bottom * d->dlgBaseY / 8;
    return TRUE;
}

// Width is in the low word and height in the high word. These are the same fixed units that
// BaseUnits gives a template without a font; a dialog with its own font needs MapDialogRect
// instead.
LONG GetDialogBaseUnits() {
    return MAKELONG(8, 16);
}
