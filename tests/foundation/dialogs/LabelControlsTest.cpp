// The label and button wrappers on a real dialog of the test module: fonts, colours answered
// through WM_CTLCOLORSTATIC, the shortened label, and the 3-D owner-drawn button, probed in PNG
// pictures of the dialog.
#include <string>

#include "DialogTestSupport.h"
#include "dialogids.h"
#include "foundation/CBoldText.h"
#include "foundation/CColorLabel.h"
#include "foundation/CEllipsisLabel.h"
#include "foundation/CModelessDialogBase.h"
#include "foundation/COwnerDrawButton.h"
#include "foundation/DialogFunctions.h"
#include "testing/WindowDriver.h"
#include "win/gdi.h"

namespace {

using dialogtest::Capture;
using dialogtest::DialogTest;
using dialogtest::Picture;
using dialogtest::Self;
using ikw::testing::WindowDriver;

// The dialog as its users build it: controls fetched in AttachControls, the label's colours
// answered for WM_CTLCOLORSTATIC and the button drawn for WM_DRAWITEM.
class LabelsDialog : public CModelessDialogBase {
public:
    LabelsDialog() : CModelessDialogBase(IDD_LABELS, nullptr) {}
    // Open hands the window a pointer to this object, so the window has to go while the object and
    // its controls still exist. IsWindow skips a handle whose window has been destroyed already.
    ~LabelsDialog() override {
        if (m_hWnd != nullptr && IsWindow(m_hWnd)) {
            DestroyWindow(m_hWnd);
        }
    }

    // Stores only the handles of the three labels. The button is not attached here, so a test that
    // wants it drawn has to call button.Attach itself, which also lets it compare the window
    // procedure before and after.
    void AttachControls(HWND hwnd) override {
        color.m_hWnd = GetDlgItem(hwnd, IDC_COLOR_LABEL);
        bold.m_hWnd = GetDlgItem(hwnd, IDC_BOLD_TEXT);
        ellipsis.m_hWnd = GetDlgItem(hwnd, IDC_ELLIPSIS);
    }
    INT_PTR DialogProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) override {
        // For this message lParam is the control's window and wParam its device context. The
        // comparison keeps the colours to the one label; other statics fall through to 0 and get
        // the default colours.
        if (msg == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == color.m_hWnd) {
            auto hdc = reinterpret_cast<HDC>(wParam);
            ::SetTextColor(hdc, color.GetTextColor());
            SetBkColor(hdc, color.GetBackColor());
            // A dialog procedure answers this message with the brush itself, not with TRUE. The
            // label still owns the brush, so it must not be deleted here.
            return reinterpret_cast<INT_PTR>(color.GetBackBrush());
        }
        // For WM_DRAWITEM wParam is the control's identifier, and TRUE tells the system that the
        // item has been drawn.
        if (msg == WM_DRAWITEM && wParam == IDC_DRAWN_BUTTON) {
            button.DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        }
        return 0;
    }
    // Makes the dialog bound to this object, as DoModal does, without running its loop.
    HWND Open() {
        // The cast settles which base class's address travels through the LPARAM. The receiver
        // gets a bare number back, so both sides must agree on the pointer type.
        return CreateDialogFromTemplate(Self(), IDD_LABELS, nullptr, StaticDialogProc,
                                        reinterpret_cast<LPARAM>(static_cast<CDialogBase*>(this)));
    }

    CColorLabel color;
    CBoldText bold;
    CEllipsisLabel ellipsis;
    COwnerDrawButton button;
};

// Asks the control which font it draws with and reads that font's description. A control that uses
// the system font answers null, and the result then stays all zeros.
LOGFONTW FontOf(HWND hwnd) {
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    return lf;
}

// Width in pixels of the text in the label's own font. A device context from GetDC starts with the
// system font, so the label's font is selected first, and the old one is put back before the
// context is released.
int TextWidth(HWND label, const std::u16string& text) {
    HDC hdc = GetDC(label);
    HGDIOBJ old = SelectObject(hdc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(hdc, old);
    ReleaseDC(label, hdc);
    return size.cx;
}

class LabelControls : public DialogTest {
protected:
    static HWND Open(LabelsDialog& d) {
        HWND dialog = d.Open();
        // A fatal assertion cannot be used in a function that returns a value, so a failed open is
        // recorded here and the test goes on with the null handle.
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
};

TEST_F(LabelControls, ColorLabelKeepsLowBytesAndReplacesItsBrush) {
    CColorLabel label;
    EXPECT_EQ(label.GetTextColor(), GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(label.GetBackColor(), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(label.GetBackBrush(), GetSysColorBrush(COLOR_BTNFACE));
    // Each part is cut to its low byte: 300 is 0x12C and gives 0x2C, which is 44; 0x1FF and -1
    // both give 255.
    label.SetTextColor(300, 0x1FF, -1);
    EXPECT_EQ(label.GetTextColor(), RGB(44, 255, 255));
    label.SetBackColor(0, 128, 255);
    HBRUSH first = label.GetBackBrush();
    label.SetBackColor(255, 255, 0);
    HBRUSH second = label.GetBackBrush();
    EXPECT_NE(second, first);
    EXPECT_EQ(GetObjectType(first), 0u); // the first brush is gone
    LOGBRUSH lb{};
    ASSERT_GT(GetObjectW(second, sizeof lb, &lb), 0);
    EXPECT_EQ(lb.lbColor, RGB(255, 255, 0));
    EXPECT_FALSE(label.ApplyFont(nullptr)); // no window
    // A refused call must not leave a font behind.
    EXPECT_EQ(label.m_hFont, nullptr);
}

// The font is made once from face, size and weight; later changes do not remake it. The
// label shows its colours in the picture.
TEST_F(LabelControls, ColorLabelFontAndColoursOnTheDialog) {
    LabelsDialog d;
    HWND dialog = Open(d);
    d.color.SetFaceName(u"Arial");
    d.color.SetPointSize(12);
    d.color.SetFontWeight(FW_BOLD);
    d.color.SetTextColor(128, 0, 0);
    d.color.SetBackColor(255, 255, 0);
    ASSERT_TRUE(d.color.ApplyFont(nullptr));
    HFONT made = d.color.m_hFont;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(d.color.m_hWnd, WM_GETFONT, 0, 0)), made);
    const LOGFONTW lf = FontOf(d.color.m_hWnd);
    // 12 * 96 / 72 = 16. The minus sign asks for the height of the characters rather than of the
    // whole cell.
    EXPECT_EQ(lf.lfHeight, -16); // 12 points at 96 dots per inch
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"Arial");
    EXPECT_EQ(lf.lfQuality, PROOF_QUALITY);
    EXPECT_EQ(lf.lfPitchAndFamily, FF_SWISS | DEFAULT_PITCH);
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
    // 30 points would give a height of -40, so the -16 read below shows that the first font is
    // still in use.
    d.color.SetPointSize(30);
    ASSERT_TRUE(d.color.ApplyFont(nullptr));
    EXPECT_EQ(d.color.m_hFont, made);
    EXPECT_EQ(FontOf(d.color.m_hWnd).lfHeight, -16);

    // The whole dialog is captured and then narrowed to the label, so the points below are in the
    // label's client coordinates.
    const Picture picture = Capture(dialog, PngPath("color-label")).Of(dialog, d.color.m_hWnd);
    RECT client{};
    GetClientRect(d.color.m_hWnd, &client);
    EXPECT_EQ(picture.At(client.right - 2, client.bottom - 2), RGB(255, 255, 0));
    const RECT ink = picture.InkBox(client, RGB(255, 255, 0));
    EXPECT_LT(ink.left, ink.right); // the text is drawn
    // One pixel of the exact colour is enough, because smoothed edges of the letters may hold
    // mixtures of text and background. Both loops stop at the first hit.
    bool textColour = false;
    for (int y = ink.top; y < ink.bottom && !textColour; ++y) {
        for (int x = ink.left; x < ink.right && !textColour; ++x) {
            textColour = picture.At(x, y) == RGB(128, 0, 0);
        }
    }
    EXPECT_TRUE(textColour);

    // A font passed in goes to the control only. The label keeps the handle of the font it made
    // itself, so the two have to be told apart.
    HFONT stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    ASSERT_TRUE(d.color.ApplyFont(stock));
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(d.color.m_hWnd, WM_GETFONT, 0, 0)), stock);
    EXPECT_EQ(d.color.m_hFont, made);
}

TEST_F(LabelControls, BoldTextIsTenPointsAndHeavyWhenAsked) {
    // Each weight needs a fresh dialog, because a font once made is kept.
    for (BOOL bold : {TRUE, FALSE}) {
        LabelsDialog d;
        ASSERT_NE(Open(d), nullptr);
        CBoldText none;
        EXPECT_FALSE(none.ApplyFont(nullptr));
        d.bold.SetBold(bold);
        ASSERT_TRUE(d.bold.ApplyFont(nullptr));
        HFONT made = d.bold.m_hFont;
        const LOGFONTW lf = FontOf(d.bold.m_hWnd);
        // 10 points at 96 dots per inch are 13.33 pixels, rounded to 13.
        EXPECT_EQ(lf.lfHeight, -13);
        // Without bold the weight is 0, which leaves the choice to the font mapper and is not the
        // same as FW_NORMAL.
        EXPECT_EQ(lf.lfWeight, bold ? FW_HEAVY : 0);
        EXPECT_EQ(std::u16string(lf.lfFaceName), u"MS Sans Serif");
        d.bold.SetBold(!bold);
        d.bold.ApplyFont(nullptr);
        EXPECT_EQ(d.bold.m_hFont, made);
    }
}

// Widths are measured in the label's own font: the cut text is the longest prefix whose text
// with the dots is narrower than the label.
TEST_F(LabelControls, EllipsisLabelCutsTheTextToItsWidth) {
    LabelsDialog d;
    Open(d);
    HWND label = d.ellipsis.m_hWnd;
    const std::u16string six = u"Абвгде";
    struct Case {
        std::u16string text;
        int width; // client width
        std::u16string shown;
    };
    // The limit is strict. One pixel more than the width of three letters with dots shows all
    // three; exactly that width drops one letter. At 2 pixels not even the dots fit, yet they are
    // shown alone, while an empty text stays empty and gets no dots.
    const Case cases[] = {
        {six, TextWidth(label, six) + 1, six},
        {six, TextWidth(label, u"Абв...") + 1, u"Абв..."},
        {six, TextWidth(label, u"Абв..."), u"Аб..."},
        {six, 2, u"..."},
        {u"", 2, u""},
        {u"Ж", TextWidth(label, u"Ж") + 1, u"Ж"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width);
        RECT r{};
        GetWindowRect(label, &r);
        // The size is set before the text, so that the cut is worked out for this case's width.
        SetWindowPos(label, nullptr, 0, 0, c.width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
        d.ellipsis.SetText(c.text.c_str());
        // The control's window text itself is the shortened string, so the full text cannot be
        // read back from the window.
        EXPECT_EQ(WindowDriver::Text(label), c.shown);
    }
}

TEST_F(LabelControls, OwnerDrawButtonSetUp) {
    COwnerDrawButton none;
    // With no window yet, a null handle is refused. Further down the same call succeeds, because
    // that button already has one.
    EXPECT_FALSE(none.Attach(nullptr));
    EXPECT_FALSE(none.ApplyFont(nullptr));
    LabelsDialog d;
    HWND dialog = Open(d);
    HWND button = GetDlgItem(dialog, IDC_DRAWN_BUTTON);
    const LONG_PTR before = GetWindowLongW(button, GWL_WNDPROC);
    ASSERT_TRUE(d.button.Attach(button));
    EXPECT_NE(GetWindowLongW(button, GWL_WNDPROC), before);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(d.button.m_pfnOldProc), before);
    // A second attach keeps the control's own procedure as the one messages go on to.
    ASSERT_TRUE(d.button.Attach(nullptr));
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(d.button.m_pfnOldProc), before);
    d.button.LoadText(IDS_BUTTON_CAPTION);
    EXPECT_EQ(d.button.m_strText, u"Заказать");
    // A null text is ignored and does not clear the caption loaded before.
    d.button.SetText(nullptr);
    EXPECT_EQ(d.button.m_strText, u"Заказать");
    d.button.SetFontWeight(FW_BOLD);
    ASSERT_TRUE(d.button.ApplyFont(nullptr));
    const LOGFONTW lf = FontOf(button);
    // No size was set, so this is the button's default; 12 pixels are 9 points at 96 dots per
    // inch.
    EXPECT_EQ(lf.lfHeight, -12);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"MS Sans Serif");
}

// The first background colour stays; a pressed button has the dark outer frame and its caption
// 2 pixels right and down; the focus brings the dotted frame 4 pixels inside.
TEST_F(LabelControls, OwnerDrawButtonDrawsItsStates) {
    LabelsDialog d;
    HWND dialog = Open(d);
    HWND button = GetDlgItem(dialog, IDC_DRAWN_BUTTON);
    ASSERT_TRUE(d.button.Attach(button));
    const COLORREF green = RGB(0, 160, 0);
    d.button.SetBackColor(green);
    d.button.SetBackColor(RGB(255, 0, 0));
    d.button.SetText(u"Заказать");
    d.button.ApplyFont(nullptr);
    RECT client{};
    GetClientRect(button, &client);
    // Six pixels in from each edge leaves out the bevel and the focus frame at 4, so the ink box
    // measures the caption alone.
    const RECT inside{6, 6, client.right - 6, client.bottom - 6};
    // Focus is moved away so that the first two pictures carry no dotted frame.
    SetFocus(GetDlgItem(dialog, IDC_OK_BUTTON)); // the button is the first tab stop

    const Picture up = Capture(dialog, PngPath("button-up")).Of(dialog, button);
    EXPECT_EQ(up.At(5, 5), green);
    EXPECT_EQ(up.At(0, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(up.At(client.right - 1, client.bottom - 1), GetSysColor(COLOR_3DDKSHADOW));
    const RECT upText = up.InkBox(inside, green);
    ASSERT_LT(upText.left, upText.right);

    // Sets the pressed look without mouse input. It is undone before the focus picture, which
    // needs a raised button.
    SendMessageW(button, BM_SETSTATE, TRUE, 0);
    const Picture down = Capture(dialog, PngPath("button-down")).Of(dialog, button);
    EXPECT_EQ(down.At(0, 0), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(down.At(1, 1), GetSysColor(COLOR_BTNSHADOW));
    const RECT downText = down.InkBox(inside, green);
    // All four edges must move by the same 2 pixels: the caption is shifted whole, neither resized
    // nor clipped.
    EXPECT_EQ(downText.left, upText.left + 2);
    EXPECT_EQ(downText.top, upText.top + 2);
    EXPECT_EQ(downText.right, upText.right + 2);
    EXPECT_EQ(downText.bottom, upText.bottom + 2);
    SendMessageW(button, BM_SETSTATE, FALSE, 0);

    SetFocus(button);
    WindowDriver::RunUntilIdle();
    const Picture focused = Capture(dialog, PngPath("button-focus")).Of(dialog, button);
    // A dotted frame leaves gaps in the background colour, so the row is counted rather than
    // compared pixel by pixel. Starting and ending 4 pixels in keeps the bevel out of the count.
    int dotted = 0;
    for (int x = 4; x < client.right - 4; ++x) {
        dotted += focused.At(x, 4) != green ? 1 : 0;
    }
    EXPECT_GT(dotted, 0);
    // The raised picture had this colour at right - 1; with the focus it is looked for one pixel
    // further in.
    EXPECT_EQ(focused.At(client.right - 2, client.bottom - 2), GetSysColor(COLOR_3DDKSHADOW));
}

} // namespace
