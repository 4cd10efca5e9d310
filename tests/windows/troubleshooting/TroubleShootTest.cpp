// The troubleshooting wizard on the paper jam's step table: each page's text, picture and
// buttons as a person sees them while clicking through, the ways it ends, and tables it cannot
// follow.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "../status-panes/PaneTest.h"
#include "foundation/CMonitorContext.h"
#include "ikw/text.h"
#include "testing/Screenshot.h"
#include "testing/TestRoot.h"
#include "testing/TextFit.h"
#include "testing/WindowDriver.h"
#include "win/controls.h"
#include "win/module.h"
#include "win/resource.h"
#include "windows/CTroubleShootDlg.h"

namespace {

using ikw::testing::WindowDriver;
using panetest::kImageDll;
using panetest::kImageDllW;
using panetest::kResDll;
using panetest::kResDllW;

// The order here is the index into PageView::button, so the tests' button[0] to button[3] mean OK,
// Back, Next and Done. Read loops over exactly four entries: a button added here needs a wider
// array and loop there.
constexpr int kButtons[] = {IDOK, CTroubleShootDlg::kBackButton, CTroubleShootDlg::kNextButton,
                            CTroubleShootDlg::kDoneButton};

// A button as shown: hidden, or shown and its state.
enum Button { kHidden, kDisabled, kEnabled, kDefault };

// Holds copies instead of handles, because the tests compare the views after DoModal has returned
// and the dialog's windows are gone. The centre stays CLR_INVALID unless the wizard was given a
// picture path.
struct PageView {
    int page{-1};
    std::u16string text;
    bool picture{false};
    int firstBitmap{0};
    int frames{0};
    std::vector<int> frameIds; // the bitmaps the picture cycles, in order
    Button button[4]{};        // OK, Back, Next, Done
    int focus{0};              // the control with the focus
    COLORREF centre{CLR_INVALID};
};

// The checks go from strongest to weakest: a hidden button that is also disabled reads as kHidden,
// and a disabled default button as kDisabled. IsWindowVisible also looks at the parents, so under
// a hidden dialog each button would read as kHidden.
Button ButtonOf(HWND button) {
    if (!IsWindowVisible(button)) {
        return kHidden;
    }
    if (!IsWindowEnabled(button)) {
        return kDisabled;
    }
    return (WindowDriver::Style(button) & 0xF) == BS_DEFPUSHBUTTON ? kDefault : kEnabled;
}

// The wizard clicked through by a script: after the start and after each click the page is
// read (and, when asked, pictured), then the next button of the script is clicked.
class ScriptedWizard : public CTroubleShootDlg {
public:
    // The script is the sequence of command ids to send, with 0 standing for the close box.
    // Without a path no screenshot is taken, and the text fit and centre colour are not examined.
    ScriptedWizard(std::deque<int> clicks, std::string png = {})
        : CTroubleShootDlg(nullptr), m_clicks(std::move(clicks)), m_png(std::move(png)) {}

    // The base class handles the message first, so the view shows the page the click led to and
    // not the one it left. Each start or command message then queues at most one further click,
    // which keeps views and clicks in step.
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        const INT_PTR result = CTroubleShootDlg::DialogProc(hwnd, msg, wParam, lParam);
        if (msg == WM_INITDIALOG || msg == WM_COMMAND) {
            if (msg == WM_INITDIALOG) {
                title = WindowDriver::Text(hwnd);
            }
            // Ending the dialog hides it, so the click that ends it adds no view. A script of n
            // clicks whose last one ends the wizard therefore leaves n views: the start and one
            // for each click but the last.
            if (IsWindowVisible(hwnd)) {
                views.push_back(Read(hwnd));
            }
            // A script has to finish with a click that ends the dialog. Once it is empty nothing
            // more is posted, and DoModal would go on waiting.
            if (!m_clicks.empty()) {
                const int next = m_clicks.front();
                m_clicks.pop_front();
                if (next == 0) {
                    WindowDriver::ClickCloseBox(hwnd);
                } else {
                    // A click on what a person cannot click still reaches the dialog as its
                    // command, as a stray message would.
                    PostMessageW(hwnd, WM_COMMAND, static_cast<WPARAM>(next), 0);
                }
            }
        }
        return result;
    }

    std::vector<PageView> views;
    std::u16string title;

private:
    PageView Read(HWND hwnd) {
        PageView view;
        view.page = m_nPage;
        view.text = WindowDriver::Text(GetDlgItem(hwnd, kPageText));
        view.picture = IsWindowVisible(m_Picture.m_hWnd) != FALSE;
        view.frames = m_Picture.m_nFrameCount;
        // A cycling picture takes its first bitmap from the frame list, a still one from
        // m_nBitmapID. In the paper jam table page 1 gives 11050 with two frames, while page 0
        // gives 11040 with a frame count of 0.
        view.firstBitmap = m_Picture.m_nFrameCount > 1 ? m_Picture.m_pFrames[0] : m_Picture.m_nBitmapID;
        for (int i = 0; i < m_Picture.m_nFrameCount && m_Picture.m_pFrames != nullptr; ++i) {
            view.frameIds.push_back(m_Picture.m_pFrames[i]);
        }
        for (int i = 0; i < 4; ++i) {
            view.button[i] = ButtonOf(GetDlgItem(hwnd, kButtons[i]));
        }
        // GetFocus only knows the calling thread's focus; it works here because Read runs inside
        // the dialog's own procedure.
        view.focus = GetDlgCtrlID(GetFocus());
        // The same file is overwritten for each page, so the colour is sampled at once and kept in
        // the view. The repaint comes first so that the saved image shows the page just set.
        if (!m_png.empty()) {
            ikw::testing::Screenshot::Repaint(hwnd);
            panetest::Picture picture;
            EXPECT_TRUE(ikw::testing::Screenshot::SaveWindow(hwnd, m_png));
            EXPECT_EQ(ikw::testing::TextFit::Overflows(hwnd), std::vector<std::string>{});
            EXPECT_TRUE(ikw::gditest::ReadPng(m_png, picture.width, picture.height, picture.pixels));
            RECT rc{};
            GetWindowRect(m_Picture.m_hWnd, &rc);
            // GetWindowRect gives screen coordinates; both corners are converted to the dialog's
            // client area before the midpoint is taken.
            MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&rc), 2);
            view.centre = picture.At(hwnd, (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        }
        return view;
    }

    std::deque<int> m_clicks;
    std::string m_png;
};

class TroubleShooting : public ::testing::Test {
protected:
    void SetUp() override {
        m_root.CopyFromStage(kResDll);
        m_root.CopyFromStage(kImageDll);
        m_root.CopyFromStage("C:\\IkwTest\\TroubleShoot\\TABLES.DLL");
        m_res = LoadLibraryW(kResDllW);
        m_images = LoadLibraryW(kImageDllW);
        ASSERT_NE(m_res, nullptr);
        ASSERT_NE(m_images, nullptr);
        g_MonitorContext.SetResourceInstance(m_res);
        g_MonitorContext.SetImageResourceInstance(m_images);
    }
    // The context lets go of the modules before they are freed, so it never holds a handle to an
    // unloaded library. m_tables is NULL unless a test called BadTable.
    void TearDown() override {
        g_MonitorContext.SetResourceInstance(nullptr);
        g_MonitorContext.SetImageResourceInstance(nullptr);
        for (HMODULE module : {m_res, m_images, m_tables}) {
            if (module != nullptr) {
                FreeLibrary(module);
            }
        }
    }
    HRSRC Table(HMODULE module, WORD id) const {
        return FindResourceW(module, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_RCDATA));
    }
    // The tables of the test module stand in the context's resource module; the template stays
    // the language library's.
    HRSRC BadTable(WORD id) {
        // Loaded at most once per test, so the single FreeLibrary in TearDown balances it however
        // many ids are asked for.
        if (m_tables == nullptr) {
            m_tables = LoadLibraryW(u"C:\\IkwTest\\TroubleShoot\\TABLES.DLL");
        }
        EXPECT_NE(m_tables, nullptr);
        // This stays in force until TearDown. Callers set the wizard's m_hResModule to m_res
        // themselves, as the dialog template is not taken from this module.
        g_MonitorContext.SetResourceInstance(m_tables);
        return Table(m_tables, id);
    }

    ikw::testing::TestRoot m_root;
    HMODULE m_res{nullptr};
    HMODULE m_images{nullptr};
    HMODULE m_tables{nullptr};
};

constexpr WORD kPaperJam = CTroubleShootDlg::kFirstTableId + 2;

TEST_F(TroubleShooting, PagesThroughThePaperJamTable) {
    const int next = CTroubleShootDlg::kNextButton;
    const int back = CTroubleShootDlg::kBackButton;
    // Forward to the last page, one back, forward again and OK.
    ScriptedWizard wizard({next, next, next, next, next, back, next, IDOK});
    // The result is 1 for OK, Done and the close box alike, so the views and not the result show
    // which way the script went.
    EXPECT_EQ(wizard.DoModal(Table(m_res, kPaperJam)), 1);
    EXPECT_EQ(wizard.title, u"Remove Paper Jam");
    EXPECT_EQ(wizard.m_nPageCount, 6);

    struct Expected {
        int page;
        int firstBitmap;
        int frames; // as the picture cycles them; 0 for a still picture
        Button ok, back, next, done;
        int focus;
    };
    // One row per view: five Next clicks go from page 0 to 5, Back returns to 4 and Next leads to
    // 5 again, where OK ends it. A focus of 0 means the focus is not compared.
    const Expected expected[] = {
        {0, 11040, 0, kHidden, kDisabled, kDefault, kEnabled, next},
        {1, 11050, 2, kHidden, kEnabled, kDefault, kHidden, next},
        {2, 11060, 3, kHidden, kEnabled, kDefault, kHidden, next},
        {3, 11070, 2, kHidden, kEnabled, kDefault, kHidden, next},
        {4, 11080, 3, kHidden, kEnabled, kDefault, kHidden, next},
        {5, 11095, 0, kDefault, kEnabled, kHidden, kHidden, IDOK},
        {4, 11080, 3, kHidden, kEnabled, kDefault, kHidden, 0},
        {5, 11095, 0, kDefault, kEnabled, kHidden, kHidden, IDOK},
    };
    const char16_t* texts[] = {u"С помощью данной утилиты", u"С некоторым усилием",
                               u"Выключите устройство",     u"Аккуратно вытащите",
                               u"Закройте блок сканера",    u"Извлечение замявшейся"};
    // The start and one view per click but the last.
    ASSERT_EQ(wizard.views.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const PageView& view = wizard.views[i];
        const Expected& e = expected[i];
        EXPECT_EQ(view.page, e.page);
        // rfind from position 0 tests for a prefix. The texts are indexed by page and not by view,
        // so the second visits to pages 4 and 5 are held to the same words.
        EXPECT_EQ(view.text.rfind(texts[e.page], 0), 0u) << ikw::ToUtf8(view.text);
        EXPECT_TRUE(view.picture);
        EXPECT_EQ(view.firstBitmap, e.firstBitmap);
        EXPECT_EQ(view.frames, e.frames);
        // The frames are the page's bitmaps one after another.
        if (e.frames > 1) {
            // For page 2, with first bitmap 11060 and three frames, this builds 11060, 11061 and
            // 11062.
            std::vector<int> ids(static_cast<std::size_t>(e.frames));
            for (int f = 0; f < e.frames; ++f) {
                ids[static_cast<std::size_t>(f)] = e.firstBitmap + f;
            }
            EXPECT_EQ(view.frameIds, ids);
        }
        EXPECT_EQ(view.button[0], e.ok);
        EXPECT_EQ(view.button[1], e.back);
        EXPECT_EQ(view.button[2], e.next);
        EXPECT_EQ(view.button[3], e.done);
        if (e.focus != 0) {
            EXPECT_EQ(view.focus, e.focus);
        }
    }
}

TEST_F(TroubleShooting, ThePictureIsTheImageLibrarysBitmap) {
    // The first page's still picture, then the second page's first frame.
    const std::string png = m_root.Path() + "/wizard.png";
    ScriptedWizard wizard({CTroubleShootDlg::kNextButton, CTroubleShootDlg::kDoneButton}, png);
    EXPECT_EQ(wizard.DoModal(Table(m_res, kPaperJam)), 1);
    ASSERT_EQ(wizard.views.size(), 2u);
    EXPECT_EQ(wizard.views[0].centre, RGB(0xC8, 0x28, 0x28));
    EXPECT_EQ(wizard.views[1].centre, RGB(0x28, 0xA0, 0x28));
}

TEST_F(TroubleShooting, DoneOnAnyPageAndTheCloseBoxEndIt) {
    for (const std::deque<int>& clicks :
         {std::deque<int>{CTroubleShootDlg::kDoneButton},
          std::deque<int>{CTroubleShootDlg::kNextButton, CTroubleShootDlg::kDoneButton}, std::deque<int>{0},
          std::deque<int>{CTroubleShootDlg::kNextButton, CTroubleShootDlg::kNextButton, 0}}) {
        ScriptedWizard wizard(clicks);
        EXPECT_EQ(wizard.DoModal(Table(m_res, kPaperJam)), 1);
        // For the lone close box click this means one view, the start page; for two Next clicks
        // and the close box it means three, pages 0 to 2.
        EXPECT_EQ(wizard.views.size(), clicks.size());
    }
}

TEST_F(TroubleShooting, ATableThatCannotBeShownEndsAtOnce) {
    for (const WORD id : {WORD{11001}, WORD{11002}, WORD{11004}, WORD{11099}}) {
        SCOPED_TRACE(id);
        // The script is empty because no page should appear to be clicked. If a table did open,
        // nothing would close the wizard and the test would hang instead of failing.
        ScriptedWizard wizard({});
        wizard.m_hResModule = m_res;
        EXPECT_EQ(wizard.DoModal(BadTable(id)), 1);
        EXPECT_TRUE(wizard.views.empty()) << "nothing was shown";
    }
}

// The clicks are posted as commands, so they arrive whether or not the button could be pressed.
// Back leaves page 0 where it is, Next goes to 1, the second Next stays on 1 and Done ends it: the
// pages read are 0, 0, 1, 1.
TEST_F(TroubleShooting, FlagsThatLeadPastTheTableMoveNowhere) {
    ScriptedWizard wizard({CTroubleShootDlg::kBackButton, CTroubleShootDlg::kNextButton,
                           CTroubleShootDlg::kNextButton, CTroubleShootDlg::kDoneButton});
    wizard.m_hResModule = m_res;
    EXPECT_EQ(wizard.DoModal(BadTable(11003)), 1);
    EXPECT_EQ(wizard.title, u"Jam") << "a title without its end runs to the table's";
    ASSERT_EQ(wizard.views.size(), 4u);
    // A page without frames hides the picture; the next page shows its still one.
    EXPECT_EQ(wizard.views[0].page, 0);
    EXPECT_FALSE(wizard.views[0].picture);
    EXPECT_EQ(wizard.views[1].page, 0) << "Back on the first page";
    EXPECT_EQ(wizard.views[2].page, 1);
    EXPECT_TRUE(wizard.views[2].picture);
    EXPECT_EQ(wizard.views[2].firstBitmap, 11095);
    EXPECT_EQ(wizard.views[3].page, 1) << "Next on the last page";
}

} // namespace
