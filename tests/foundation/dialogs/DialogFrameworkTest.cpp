// The dialog framework on real dialogs of the test module: binding, centring, the double-byte
// font fix, modal and modeless loops with their parents, nested loops and the quit message.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "dialogids.h"
#include "foundation/CModalDialogBase.h"
#include "foundation/CModelessDialogBase.h"
#include "foundation/DialogFunctions.h"
#include "win/gdi.h"

namespace {

using dialogtest::DialogTest;
using dialogtest::Self;

// A dialog of either kind that records what its procedure sees and hands each message to the
// test's handler.
template <class Base>
class Probe : public Base {
public:
    using Handler = std::function<INT_PTR(Probe&, UINT, WPARAM, LPARAM)>;
    Probe(UINT templateId, HWND parent, Handler handler = {})
        : Base(templateId, parent), m_handler(std::move(handler)) {}

    void AttachControls(HWND hwnd) override {
        attachedWith = hwnd;
        userSlotAtAttach = GetWindowLongValue(hwnd, DWL_USER);
    }
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        seen.push_back(msg);
        if (msg == WM_INITDIALOG) {
            GetWindowRect(hwnd, &rectAtInit);
            fontAtInit = this->m_hDbcsFont;
            userSlotAtInit = GetWindowLongValue(hwnd, DWL_USER);
        }
        return m_handler ? m_handler(*this, msg, wParam, lParam) : 0;
    }

    HWND attachedWith{nullptr};
    LONG_PTR userSlotAtAttach{-1};
    LONG_PTR userSlotAtInit{0};
    RECT rectAtInit{};
    HFONT fontAtInit{nullptr};
    std::vector<UINT> seen;

private:
    Handler m_handler;
};
using ModalProbe = Probe<CModalDialogBase>;
using ModelessProbe = Probe<CModelessDialogBase>;

constexpr UINT kStep = WM_USER + 1;
constexpr UINT kStep2 = WM_USER + 2;

// Posts kStep to the dialog once it is up, so that the test acts from inside its loop.
INT_PTR PostStepOnInit(HWND dialog, UINT msg) {
    if (msg == WM_INITDIALOG) {
        PostMessageW(dialog, kStep, 0, 0);
    }
    return 0;
}

// What is left in the queue once a dialog has returned: the quit code, or -1 for none.
int LeftoverQuit() {
    MSG m{};
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            return static_cast<int>(m.wParam);
        }
    }
    return -1;
}

class DialogFramework : public DialogTest {};

TEST_F(DialogFramework, NoTemplateOrNoModuleFailsWithoutMakingAWindow) {
    for (bool modeless : {false, true}) {
        for (bool noModule : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "modeless " << modeless << " no module " << noModule);
            g_MonitorContext.SetResourceInstance(noModule ? nullptr : Self());
            const UINT id = noModule ? IDD_PLAIN : 0;
            ModalProbe modal(id, nullptr);
            ModelessProbe modelessDialog(id, nullptr);
            const int result = modeless ? modelessDialog.DoModal() : modal.DoModal();
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(modal.seen.empty());
            EXPECT_TRUE(modelessDialog.seen.empty());
            EXPECT_EQ(modal.m_hWnd, nullptr);
            EXPECT_EQ(modelessDialog.m_hWnd, nullptr);
        }
    }
}

// The object is bound before the dialog procedure runs; AttachControls comes before the user
// slot is set; the dialog is centred (halves truncated toward zero, also when it is wider than
// the screen); the handle stays after the window is gone.
TEST_F(DialogFramework, ModalDialogIsBoundCentredAndEndsWithItsCode) {
    for (const char* screen : {"1024x768", "1025x769", "101x99"}) {
        SCOPED_TRACE(screen);
        ikw::SetSetting("IKW_SCREEN", screen);
        HWND ended = nullptr;
        ModalProbe dialog(IDD_PLAIN, nullptr, [&](ModalProbe& d, UINT msg, WPARAM, LPARAM) -> INT_PTR {
            PostStepOnInit(d.m_hWnd, msg);
            if (msg == kStep) {
                ended = d.m_hWnd;
                d.EndDialog(7);
                return TRUE;
            }
            return 0;
        });
        EXPECT_EQ(dialog.DoModal(), 7);
        EXPECT_EQ(dialog.m_hResModule, Self()); // fetched from the context
        // WM_SETFONT comes only before WM_INITDIALOG, when no object is bound.
        EXPECT_EQ(std::count(dialog.seen.begin(), dialog.seen.end(), static_cast<UINT>(WM_INITDIALOG)), 1);
        EXPECT_EQ(std::count(dialog.seen.begin(), dialog.seen.end(), static_cast<UINT>(WM_SETFONT)), 0);
        EXPECT_EQ(dialog.attachedWith, ended);
        EXPECT_EQ(dialog.userSlotAtAttach, 0);
        EXPECT_EQ(dialog.userSlotAtInit, reinterpret_cast<LONG_PTR>(static_cast<CDialogBase*>(&dialog)));
        const RECT& r = dialog.rectAtInit;
        EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2);
        EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2);
        EXPECT_EQ(dialog.m_hWnd, ended);
        EXPECT_FALSE(IsWindow(dialog.m_hWnd));
        EXPECT_EQ(LeftoverQuit(), -1);
    }
}

TEST_F(DialogFramework, MessagesBeforeInitDialogReachNoObject) {
    HWND bare = CreateDialogFromTemplate(Self(), IDD_PLAIN, nullptr, nullptr, 0);
    ASSERT_NE(bare, nullptr);
    for (DLGPROC proc : {CModalDialogBase::StaticDialogProc, CModelessDialogBase::StaticDialogProc}) {
        EXPECT_EQ(proc(bare, WM_SETFONT, 0, 0), -1);
        EXPECT_EQ(proc(bare, WM_COMMAND, IDOK, 0), -1);
        EXPECT_EQ(proc(bare, WM_DESTROY, 0, 0), 0);
    }
    DestroyWindow(bare);
}

// The parent is disabled while the dialog runs and enabled again only when this dialog disabled
// it, also when the dialog cannot be made. PreTranslateMessage can take a message away from the
// dialog.
TEST_F(DialogFramework, ModelessDialogDisablesItsParentAndEndsWithItsCode) {
    class Consuming : public ModelessProbe {
    public:
        using ModelessProbe::ModelessProbe;
        BOOL PreTranslateMessage(MSG* msg) override { return msg->message == kStep2 ? TRUE : FALSE; }
    };
    struct Case {
        bool parentEnabled;
        UINT templateId;
        int result;
    };
    for (const Case& c :
         {Case{true, IDD_PLAIN, 5}, Case{false, IDD_PLAIN, 5}, Case{true, 999, -1}, Case{false, 999, -1}}) {
        SCOPED_TRACE(::testing::Message() << "enabled " << c.parentEnabled << " template " << c.templateId);
        HWND parent = CreateDialogFromTemplate(Self(), IDD_TAHOMA, nullptr, nullptr, 0);
        ASSERT_NE(parent, nullptr);
        EnableWindow(parent, c.parentEnabled ? TRUE : FALSE);
        bool parentEnabledInside = true;
        Consuming dialog(c.templateId, parent, [&](ModelessProbe& d, UINT msg, WPARAM, LPARAM) -> INT_PTR {
            if (msg == WM_INITDIALOG) {
                PostMessageW(d.m_hWnd, kStep2, 0, 0);
                PostMessageW(d.m_hWnd, kStep, 0, 0);
            }
            if (msg == kStep) {
                parentEnabledInside = IsWindowEnabled(parent) != FALSE;
                d.EndDialog(5);
            }
            return 0;
        });
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(IsWindowEnabled(parent) != FALSE, c.parentEnabled);
        if (c.result == 5) {
            EXPECT_FALSE(parentEnabledInside);
            EXPECT_EQ(std::count(dialog.seen.begin(), dialog.seen.end(), kStep2), 0);
            EXPECT_FALSE(IsWindow(dialog.m_hWnd)); // destroyed when the loop ended
        }
        EXPECT_EQ(LeftoverQuit(), -1);
        DestroyWindow(parent);
    }
}

// Nested modeless loops: each ends only when its own dialog has ended, whichever ends first
// and whether the two quits reach the queue apart or together; a quit of nobody's dialog is
// held by every loop it meets and left for the caller. Timers come after a queued quit, so a
// dialog that acts on one runs after its loop has taken the quit.
TEST_F(DialogFramework, NestedLoopsEachEndWithTheirOwnDialog) {
    enum class Order { InnerFirst, OuterFirst, BothAtOnce, ForeignQuit };
    for (Order order : {Order::InnerFirst, Order::OuterFirst, Order::BothAtOnce, Order::ForeignQuit}) {
        SCOPED_TRACE(static_cast<int>(order));
        HWND outerWindow = nullptr;
        ModelessProbe* outerPtr = nullptr;
        int innerResult = 0;
        bool innerRanAfterQuit = false;
        bool outerHiddenMeanwhile = false;
        ModelessProbe inner(IDD_HELV, nullptr, [&](ModelessProbe& d, UINT msg, WPARAM, LPARAM) -> INT_PTR {
            PostStepOnInit(d.m_hWnd, msg);
            if (msg == kStep) {
                switch (order) {
                case Order::InnerFirst:
                    d.EndDialog(4);
                    SetTimer(outerWindow, 1, 1, nullptr);
                    break;
                case Order::OuterFirst:
                    outerPtr->EndDialog(3);
                    SetTimer(d.m_hWnd, 1, 1, nullptr);
                    break;
                case Order::BothAtOnce:
                    outerPtr->EndDialog(3);
                    d.EndDialog(4);
                    break;
                case Order::ForeignQuit:
                    PostQuitMessage(9);
                    SetTimer(d.m_hWnd, 1, 1, nullptr);
                    break;
                }
            }
            if (msg == WM_TIMER) {
                KillTimer(d.m_hWnd, 1);
                innerRanAfterQuit = true;
                outerHiddenMeanwhile = IsWindowVisible(outerWindow) == FALSE;
                d.EndDialog(4);
                if (order == Order::ForeignQuit) {
                    SetTimer(outerWindow, 1, 1, nullptr);
                }
            }
            return 0;
        });
        ModelessProbe outer(IDD_PLAIN, nullptr, [&](ModelessProbe& d, UINT msg, WPARAM, LPARAM) -> INT_PTR {
            PostStepOnInit(d.m_hWnd, msg);
            if (msg == kStep) {
                outerWindow = d.m_hWnd;
                ShowWindow(d.m_hWnd, SW_SHOW);
                inner.m_hParent = d.m_hWnd;
                innerResult = inner.DoModal();
            }
            if (msg == WM_TIMER) {
                KillTimer(d.m_hWnd, 1);
                d.EndDialog(3);
            }
            return 0;
        });
        outerPtr = &outer;
        EXPECT_EQ(outer.DoModal(), 3);
        EXPECT_EQ(innerResult, 4);
        if (order == Order::OuterFirst) {
            EXPECT_TRUE(innerRanAfterQuit); // the outer's quit did not end the inner loop
            EXPECT_TRUE(outerHiddenMeanwhile);
        }
        if (order == Order::ForeignQuit) {
            EXPECT_TRUE(innerRanAfterQuit);
        }
        EXPECT_EQ(LeftoverQuit(), order == Order::ForeignQuit ? 9 : -1);
    }
}

// On a double-byte system the old bitmap faces (exactly spelled) give way to the stock GUI font,
// at its own height for 8 points and at the template's size otherwise; every child gets it and
// the dialog deletes it when it goes.
TEST_F(DialogFramework, DoubleByteFontFix) {
    LOGFONTW stock{};
    ASSERT_GT(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof stock, &stock), 0);
    struct Case {
        const char* dbcs;
        UINT templateId;
        bool made;
        LONG height;
    };
    const Case cases[] = {
        {"1", IDD_PLAIN, true, stock.lfHeight},
        {"1", IDD_HELV, true, stock.lfHeight},
        {"1", IDD_SANS10, true, -13},
        {"1", IDD_SANS_LOWER, false, 0},
        {"1", IDD_TAHOMA, false, 0},
        {"0", IDD_PLAIN, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dbcs " << c.dbcs << " template " << c.templateId);
        ikw::SetSetting("IKW_DBCS", c.dbcs);
        LOGFONTW dialogFont{};
        HFONT childFont = nullptr;
        std::u16string templateFace;
        ModalProbe dialog(c.templateId, nullptr, [&](ModalProbe& d, UINT msg, WPARAM, LPARAM) -> INT_PTR {
            PostStepOnInit(d.m_hWnd, msg);
            if (msg == kStep) {
                GetObjectW(reinterpret_cast<HFONT>(SendMessageW(d.m_hWnd, WM_GETFONT, 0, 0)),
                           sizeof dialogFont, &dialogFont);
                childFont =
                    reinterpret_cast<HFONT>(SendDlgItemMessageW(d.m_hWnd, IDC_TEXT, WM_GETFONT, 0, 0));
                d.EndDialog(1);
            }
            return 0;
        });
        ASSERT_EQ(dialog.DoModal(), 1);
        EXPECT_EQ(dialog.m_hDbcsFont, nullptr); // cleared at WM_DESTROY
        if (c.made) {
            ASSERT_NE(dialog.fontAtInit, nullptr);
            EXPECT_EQ(childFont, dialog.fontAtInit);
            EXPECT_EQ(std::u16string(dialogFont.lfFaceName), std::u16string(stock.lfFaceName));
            EXPECT_EQ(dialogFont.lfHeight, c.height);
            EXPECT_EQ(GetObjectType(dialog.fontAtInit), 0u); // deleted with the dialog
        } else {
            EXPECT_EQ(dialog.fontAtInit, nullptr);
            EXPECT_NE(std::u16string(dialogFont.lfFaceName), std::u16string(stock.lfFaceName));
        }
    }
}

TEST_F(DialogFramework, WindowBaseOperations) {
    CWindowBase none;
    std::u16string text = u"left over";
    EXPECT_EQ(none.GetWindowText(text), 0);
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(none.SetWindowText(u"x"));
    EXPECT_FALSE(none.ShowWindow(SW_SHOW));
    EXPECT_FALSE(none.EnableWindow(TRUE));
    EXPECT_FALSE(none.Invalidate(TRUE));
    EXPECT_EQ(none.SetButtonStyle(BS_DEFPUSHBUTTON, TRUE), 0);

    HWND dialog = CreateDialogFromTemplate(Self(), IDD_PLAIN, nullptr, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    CWindowBase label;
    label.m_hWnd = GetDlgItem(dialog, IDC_TEXT);
    // Around the 64-character steps the buffer grows by.
    for (size_t length : {0u, 1u, 62u, 63u, 64u, 65u, 127u, 128u, 300u}) {
        std::u16string written(length, u'ж');
        for (size_t i = 0; i < length; ++i) {
            written[i] = static_cast<char16_t>(u'а' + i % 32);
        }
        EXPECT_TRUE(label.SetWindowText(written.c_str()));
        EXPECT_EQ(label.GetWindowText(text), static_cast<int>(length));
        EXPECT_EQ(text, written) << length;
    }
    CWindowBase button;
    button.m_hWnd = GetDlgItem(dialog, IDC_OK_BUTTON);
    button.SetButtonStyle(BS_PUSHBUTTON, TRUE);
    EXPECT_EQ(GetWindowLongW(button.m_hWnd, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    EXPECT_TRUE(button.EnableWindow(FALSE) == FALSE); // it was enabled
    EXPECT_FALSE(IsWindowEnabled(button.m_hWnd));
    CWindowBase whole;
    whole.m_hWnd = dialog;
    whole.ShowWindow(SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(dialog));
    DestroyWindow(dialog);
}

} // namespace
