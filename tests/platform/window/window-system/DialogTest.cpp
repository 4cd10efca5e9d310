// Dialogs from templates: creation, fonts, nested modal and modeless loops with the quit rule,
// EndDialog during WM_INITDIALOG, keyboard navigation and missing templates.
#include <gtest/gtest.h>

#include <functional>

#include "ids.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "testing/WindowDriver.h"
#include "win/error.h"
#include "win/gdi.h"
#include "win/module.h"
#include "win/window.h"

namespace {

using ikw::testing::WindowDriver;

HMODULE Self() {
    return GetModuleHandleW(nullptr);
}

// A dialog procedure that calls the current test's handler.
std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> g_handler;
std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> g_inner;

INT_PTR CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return g_handler ? g_handler(h, m, w, l) : FALSE;
}
INT_PTR CALLBACK InnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return g_inner ? g_inner(h, m, w, l) : FALSE;
}

class Dialogs : public ::testing::Test {
protected:
    void TearDown() override {
        g_handler = nullptr;
        g_inner = nullptr;
    }
    ikw::testing::TestRoot m_root;
};

TEST_F(Dialogs, TemplateBuildsControlsWithTextsFontAndInitParameter) {
    LPARAM seenParam = 0;
    HWND seenFocus = nullptr;
    bool fontBeforeInit = false;
    bool initDone = false;
    g_handler = [&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        if (msg == WM_SETFONT && !initDone) {
            fontBeforeInit = true;
        }
        if (msg == WM_INITDIALOG) {
            initDone = true;
            seenParam = lParam;
            seenFocus = reinterpret_cast<HWND>(wParam);
            return TRUE;
        }
        return FALSE;
    };
    HWND dlg = CreateDialogParamW(Self(), MAKEINTRESOURCEW(IDD_FORM), nullptr, Proc, 0x5150);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(seenParam, 0x5150);
    EXPECT_TRUE(fontBeforeInit);
    EXPECT_EQ(WindowDriver::Text(dlg), u"Настройки");
    EXPECT_FALSE(IsWindowVisible(dlg)); // the template has no WS_VISIBLE
    struct Expect {
        int id;
        const char16_t* cls;
        const char16_t* text;
    };
    const Expect controls[] = {{IDC_LABEL, u"Static", u"&Имя:"},     {IDC_NAME, u"Edit", u""},
                               {IDC_CHECK, u"Button", u"&Проверка"}, {IDC_LIST, u"SysListView32", u""},
                               {IDC_RICH, u"RichEdit", u""},         {IDCANCEL, u"Button", u"Отмена"}};
    for (const Expect& e : controls) {
        HWND ctl = GetDlgItem(dlg, e.id);
        ASSERT_NE(ctl, nullptr) << e.id;
        WCHAR cls[32];
        GetClassNameW(ctl, cls, 32);
        EXPECT_EQ(std::u16string(cls).size(), std::u16string(e.cls).size()) << e.id;
        EXPECT_EQ(ikw::CompareNoCase(cls, e.cls), 0) << e.id;
        EXPECT_EQ(WindowDriver::Text(ctl), e.text) << e.id;
        EXPECT_EQ(GetDlgCtrlID(ctl), e.id);
    }
    EXPECT_EQ(seenFocus, GetDlgItem(dlg, IDC_NAME)); // the first tab stop
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDC_NAME));
    EXPECT_NE(SendDlgItemMessageW(dlg, IDC_PICTURE, STM_GETICON, 0, 0), 0); // the template's icon
    // Dialog units: 240 x 200 at 6 x 13 base units.
    RECT client{};
    GetClientRect(dlg, &client);
    EXPECT_EQ(client.right, 360);
    EXPECT_EQ(client.bottom, 325);
    RECT r{0, 0, 4, 8};
    MapDialogRect(dlg, &r);
    EXPECT_EQ(r.right, 6);
    EXPECT_EQ(r.bottom, 13);
    // WM_GETFONT gives the template font: 8 points at 96 dpi.
    LOGFONTW lf{};
    auto font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
    ASSERT_EQ(GetObjectW(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -11);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"MS Sans Serif");
    EXPECT_EQ(SendDlgItemMessageW(dlg, IDC_CHECK, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
    EXPECT_EQ(SendMessageW(dlg, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
    EXPECT_TRUE(DestroyWindow(dlg));
    EXPECT_FALSE(IsWindow(GetDlgItem(dlg, IDC_NAME)));
}

// A modeless dialog opens a modal one inside its WM_INITDIALOG; the modal loop meets WM_QUIT,
// ends and posts it again, so the outer loop ends with the code.
TEST_F(Dialogs, ModalInsideInitDialogOfModelessAndTheQuitRule) {
    INT_PTR innerResult = 12345;
    bool ownerDisabledDuringModal = false;
    HWND outer = nullptr;
    g_inner = [&](HWND dlg, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG) {
            ownerDisabledDuringModal = IsWindowEnabled(outer) == FALSE;
            PostMessageW(dlg, WM_USER + 1, 0, 0);
            return TRUE;
        }
        if (msg == WM_USER + 1) {
            PostQuitMessage(7);
            return TRUE;
        }
        return FALSE;
    };
    g_handler = [&](HWND dlg, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG) {
            outer = dlg;
            innerResult = DialogBoxParamW(Self(), MAKEINTRESOURCEW(IDD_INNER), dlg, InnerProc, 0);
            return TRUE;
        }
        return FALSE;
    };
    HWND dlg = CreateDialogParamW(Self(), MAKEINTRESOURCEW(IDD_OUTER), nullptr, Proc, 0);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(innerResult, 0);
    EXPECT_TRUE(ownerDisabledDuringModal);
    EXPECT_TRUE(IsWindowEnabled(dlg));
    EXPECT_TRUE(IsWindowVisible(dlg));
    MSG m{};
    int loops = 0;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        ++loops;
        if (IsDialogMessageW(dlg, &m) == FALSE) {
            DispatchMessageW(&m);
        }
    }
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(FindWindowW(nullptr, u"Inner"), nullptr); // the modal dialog is gone
    DestroyWindow(dlg);
}

TEST_F(Dialogs, EndDialogDuringInitDialogEndsBeforeShowing) {
    bool everVisible = false;
    g_handler = [&](HWND dlg, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
        if (msg == WM_SHOWWINDOW && wParam != 0) {
            everVisible = true;
        }
        if (msg == WM_INITDIALOG) {
            EndDialog(dlg, 42);
            return TRUE;
        }
        return FALSE;
    };
    HWND owner = CreateDialogParamW(Self(), MAKEINTRESOURCEW(IDD_HIDDEN), nullptr, nullptr, 0);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(DialogBoxParamW(Self(), MAKEINTRESOURCEW(IDD_FORM), owner, Proc, 0), 42);
    EXPECT_FALSE(everVisible);
    EXPECT_TRUE(IsWindowEnabled(owner));
    // Modeless: the dialog exists but is not shown.
    HWND modeless = CreateDialogParamW(Self(), MAKEINTRESOURCEW(IDD_OUTER), nullptr, Proc, 0);
    ASSERT_NE(modeless, nullptr);
    EXPECT_FALSE(IsWindowVisible(modeless));
    DestroyWindow(modeless);
    DestroyWindow(owner);
}

TEST_F(Dialogs, MissingTemplatesFail) {
    SetLastError(0);
    EXPECT_EQ(DialogBoxParamW(Self(), MAKEINTRESOURCEW(999), nullptr, Proc, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(CreateDialogParamW(Self(), MAKEINTRESOURCEW(999), nullptr, Proc, 0), nullptr);
    EXPECT_EQ(
        DialogBoxParamW(reinterpret_cast<HMODULE>(0x4444), MAKEINTRESOURCEW(IDD_FORM), nullptr, Proc, 0), -1);
}

// Tab and Shift+Tab visit the tab stops (skipping disabled ones), arrows move in a radio group,
// Enter goes to the default button, Esc to IDCANCEL, Alt+letter to the mnemonic; WM_CLOSE becomes
// IDCANCEL. The dialog manager runs in the modal loop; the driver posts what a person types.
TEST_F(Dialogs, KeyboardNavigationThroughTheDialogManager) {
    std::vector<int> commands;
    std::vector<int> focusTrail;
    g_handler = [&](HWND dlg, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG) {
            EnableWindow(GetDlgItem(dlg, IDC_APPLY), FALSE);
            HWND name = GetDlgItem(dlg, IDC_NAME);
            // What a person does, queued before the loop runs.
            auto focus = [&, dlg] { PostMessageW(dlg, WM_USER + 9, 0, 0); };
            WindowDriver::PressKey(name, VK_TAB); // -> check box
            focus();
            WindowDriver::PressKey(name, VK_TAB); // -> radio 1 (radio 2 is no tab stop)
            focus();
            WindowDriver::PressKey(name, VK_DOWN); // -> radio 2, checked
            focus();
            WindowDriver::PressKey(name, VK_TAB, true); // back -> radio 1, the previous tab stop
            focus();
            WindowDriver::PressKey(name, VK_TAB, true); // back -> check box
            focus();
            WindowDriver::PressKey(name, VK_SPACE);  // toggles the check box
            WindowDriver::PressAltKey(dlg, u'м');    // "При&менить" is disabled: nothing
            WindowDriver::PressKey(name, VK_RETURN); // default button
            PostMessageW(dlg, DM_SETDEFID, IDCANCEL, 0);
            WindowDriver::PressKey(name, VK_RETURN); // now the cancel button
            PostMessageW(dlg, WM_CLOSE, 0, 0);
            WindowDriver::PressKey(name, VK_ESCAPE);
            PostMessageW(dlg, WM_USER + 10, 0, 0);
            return TRUE;
        }
        if (msg == WM_USER + 9) {
            focusTrail.push_back(GetDlgCtrlID(GetFocus()));
            return TRUE;
        }
        if (msg == WM_USER + 10) {
            EndDialog(dlg, 1);
            return TRUE;
        }
        if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
            commands.push_back(LOWORD(wParam));
            if (LOWORD(wParam) == IDC_CHECK) {
                EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_CHECK), static_cast<UINT>(BST_CHECKED));
            }
            return TRUE;
        }
        return FALSE;
    };
    EXPECT_EQ(DialogBoxParamW(Self(), MAKEINTRESOURCEW(IDD_FORM), nullptr, Proc, 0), 1);
    EXPECT_EQ(focusTrail, (std::vector<int>{IDC_CHECK, IDC_RADIO1, IDC_RADIO2, IDC_RADIO1, IDC_CHECK}));
    EXPECT_EQ(commands, (std::vector<int>{IDC_RADIO2, IDC_CHECK, IDOK, IDCANCEL, IDCANCEL, IDCANCEL}));
}

TEST_F(Dialogs, NextTabItemWrapsAndSkipsDisabledAndHidden) {
    HWND dlg = CreateDialogParamW(Self(), MAKEINTRESOURCEW(IDD_FORM), nullptr, Proc, 0);
    ASSERT_NE(dlg, nullptr);
    HWND name = GetDlgItem(dlg, IDC_NAME);
    HWND check = GetDlgItem(dlg, IDC_CHECK);
    HWND cancel = GetDlgItem(dlg, IDCANCEL);
    EXPECT_EQ(GetNextDlgTabItem(dlg, name, FALSE), check);
    EXPECT_EQ(GetNextDlgTabItem(dlg, cancel, FALSE), name); // wraps
    EXPECT_EQ(GetNextDlgTabItem(dlg, name, TRUE), cancel);
    EnableWindow(check, FALSE);
    ShowWindow(GetDlgItem(dlg, IDC_RADIO1), SW_HIDE);
    EXPECT_EQ(GetNextDlgTabItem(dlg, name, FALSE), GetDlgItem(dlg, IDC_APPLY));
    DestroyWindow(dlg);
}

} // namespace
