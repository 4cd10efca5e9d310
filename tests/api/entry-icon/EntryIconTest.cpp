// The entry icon question on the language library's template: its text, its buttons and the
// close box, the picture that alternates between the image library's two bitmaps (or stays
// empty without them), and the per-printer mutex that keeps one question per printer.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "api/CEntryIconDlg.h"
#include "foundation/CMonitorContext.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "testing/Screenshot.h"
#include "testing/TestRoot.h"
#include "testing/WindowDriver.h"
#include "win/module.h"
#include "win/synch.h"
#include "win/window.h"

namespace {

using ikw::testing::Screenshot;
using ikw::testing::WindowDriver;

// The tests compare the pixel at the picture's middle with these values exactly, so the bitmaps in
// the image library must have just these colours there.
constexpr COLORREF kGreen = RGB(0, 200, 0);    // bitmap 501
constexpr COLORREF kYellow = RGB(200, 200, 0); // bitmap 500
// Handled by ShownQuestion alone and never passed on to the dialog under test.
constexpr UINT kShown = WM_APP + 1;

// The question with a step of the test once it is shown, run on this thread.
class ShownQuestion : public CEntryIconDlg {
public:
    explicit ShownQuestion(std::function<void(ShownQuestion&)> step)
        : CEntryIconDlg(nullptr), m_step(std::move(step)) {}
    // The base class handles WM_INITDIALOG before kShown is posted, so the step finds the text,
    // buttons and picture already set up. The base's result is returned unchanged.
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == kShown) {
            m_step(*this);
            return 1;
        }
        const INT_PTR result = CEntryIconDlg::DialogProc(hwnd, msg, wParam, lParam);
        if (msg == WM_INITDIALOG) {
            // Posted, not called directly: the step then runs from the modal loop, after
            // initialisation has returned, and may click a button that ends the dialog.
            PostMessageW(hwnd, kShown, 0, 0);
        }
        return result;
    }
    // Runs the queue up to the picture's next tick, however late this thread gets to run.
    void RunToNextFrame() const {
        EXPECT_TRUE(WindowDriver::RunToTimer(m_Picture.m_hWnd, CAnimatedPicture::kTimerId));
    }
    // The middle of the picture as it is drawn now.
    COLORREF PictureMiddle() const {
        // Without a repaint the pixel could still be that of the frame before the last tick.
        Screenshot::Repaint(m_hWnd);
        RECT r{};
        GetWindowRect(m_Picture.m_hWnd, &r);
        // The rectangle is in screen coordinates, so its differences give width and height: left
        // 100 and right 132 make a width of 32 and a middle of 16, counted from the picture's own
        // edge.
        return Screenshot::Pixel(m_Picture.m_hWnd, (r.right - r.left) / 2, (r.bottom - r.top) / 2);
    }

private:
    std::function<void(ShownQuestion&)> m_step;
};

// Each test gets its own root with both libraries loaded and set in the shared g_MonitorContext,
// from which the dialog takes its template and its bitmaps.
class EntryIcon : public ::testing::Test {
protected:
    void SetUp() override {
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            GTEST_SKIP() << "no staged root";
        }
        ikw::SetSetting("IKW_TIME_SCALE", "20");
        m_root.CopyFromStage(kLanguageLibrary);
        // Binary mode keeps the library's bytes as they are; a translated line end would damage
        // the image.
        std::ifstream in(ENTRY_ICON_IMAGES, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        m_root.WriteFile("C:\\IkwTest\\IMAGES.DLL", bytes.str());
        m_hResources = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL");
        m_hImages = LoadLibraryW(u"C:\\IkwTest\\IMAGES.DLL");
        ASSERT_NE(m_hResources, nullptr);
        ASSERT_NE(m_hImages, nullptr);
        g_MonitorContext.SetResourceInstance(m_hResources);
        g_MonitorContext.SetImageResourceInstance(m_hImages);
    }
    void TearDown() override {
        // The context lets go of both modules before they are freed, so it never holds the handle
        // of an unloaded library.
        g_MonitorContext.SetResourceInstance(g_MonitorContext.GetInstance());
        g_MonitorContext.SetImageResourceInstance(nullptr);
        for (HMODULE module : {m_hImages, m_hResources}) {
            // A handle is still null when SetUp skipped or a load failed, since TearDown runs then
            // too.
            if (module != nullptr) {
                FreeLibrary(module);
            }
        }
    }

    static constexpr char kLanguageLibrary[] =
        "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
    ikw::testing::TestRoot m_root;
    HMODULE m_hResources{nullptr};
    HMODULE m_hImages{nullptr};
};

TEST_F(EntryIcon, TheQuestionShowsItsTextAndAPictureThatAlternates) {
    std::u16string title;
    std::u16string question;
    std::u16string yes;
    std::u16string no;
    COLORREF frames[3] = {};
    // The texts are copied while the dialog is up, because its controls are gone once DoModal
    // returns.
    ShownQuestion dialog([&](ShownQuestion& d) {
        title = WindowDriver::Text(d.m_hWnd);
        question = WindowDriver::Text(d.m_hText);
        yes = WindowDriver::Text(GetDlgItem(d.m_hWnd, 1));
        no = WindowDriver::Text(GetDlgItem(d.m_hWnd, 2));
        // Each pass reads first and then waits for a tick, so the three frames are those before
        // the first tick, after it and after the second: green, yellow, green.
        for (COLORREF& frame : frames) {
            frame = d.PictureMiddle();
            d.RunToNextFrame();
        }
        // The step has to end the dialog itself, or DoModal would not return.
        WindowDriver::Click(GetDlgItem(d.m_hWnd, 1));
    });
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(title, u"NORVA Inkwatch 3");
    EXPECT_EQ(question, u"Отображать значок Norva Inkwatch 3 на панели задач при запуске Windows?");
    EXPECT_EQ(yes, u"Да");
    EXPECT_EQ(no, u"Нет");
    EXPECT_EQ(frames[0], kGreen) << "501 comes first";
    EXPECT_EQ(frames[1], kYellow);
    EXPECT_EQ(frames[2], kGreen);
    EXPECT_FALSE(IsWindow(dialog.m_hWnd));
}

TEST_F(EntryIcon, YesAnswersOneAndNoOrTheCloseBoxTwo) {
    const struct {
        const char* how;
        std::function<void(HWND)> answer;
        int result;
    } cases[] = {
        {"yes", [](HWND d) { WindowDriver::Click(GetDlgItem(d, 1)); }, 1},
        {"no", [](HWND d) { WindowDriver::Click(GetDlgItem(d, 2)); }, 2},
        {"close box", [](HWND d) { WindowDriver::ClickCloseBox(d); }, 2},
        {"escape", [](HWND d) { WindowDriver::PressKey(d, VK_ESCAPE); }, 2},
    };
    for (const auto& c : cases) {
        ShownQuestion dialog([&](ShownQuestion& d) { c.answer(d.m_hWnd); });
        EXPECT_EQ(dialog.DoModal(), c.result) << c.how;
    }
}

TEST_F(EntryIcon, WithoutTheBitmapsThePictureStaysEmptyAndTheQuestionStillWorks) {
    g_MonitorContext.SetImageResourceInstance(m_hResources); // a library without 500 and 501
    COLORREF middle = CLR_INVALID;
    ShownQuestion dialog([&](ShownQuestion& d) {
        middle = d.PictureMiddle();
        WindowDriver::Click(GetDlgItem(d.m_hWnd, 2));
    });
    // A result of 2 also shows that the step ran and middle was really read, as its starting value
    // differs from both colours anyway.
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_NE(middle, kGreen);
    EXPECT_NE(middle, kYellow);

    // Without a language library there is no question at all.
    g_MonitorContext.SetResourceInstance(nullptr);
    // The plain class will do here: no window comes up, so no step could run.
    CEntryIconDlg none(nullptr);
    EXPECT_EQ(none.DoModal(), -1);
}

TEST_F(EntryIcon, OneQuestionPerPrinterAlsoForConnections) {
    // The second name is a connection's. Win32 allows no backslash in a mutex name after its
    // namespace prefix, so such a name is a case of its own.
    for (const char16_t* printer : {u"NORVA Quillon Q7", u"\\\\SERVER\\NORVA Quillon Q7"}) {
        SCOPED_TRACE(ikw::ToUtf8(printer));
        // Asking must not leave a mutex behind, or the CreateMutex below would not be the first.
        EXPECT_FALSE(CEntryIconDlg::MultiEntryIconDlgCheck(printer));
        HANDLE first = nullptr;
        ASSERT_TRUE(CEntryIconDlg::CreateMutex(printer, &first));
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(CEntryIconDlg::MultiEntryIconDlgCheck(printer));
        HANDLE second = nullptr;
        // The refused call must keep no handle open either, otherwise the mutex would outlive the
        // release of the first one below.
        EXPECT_FALSE(CEntryIconDlg::CreateMutex(printer, &second));
        EXPECT_EQ(second, nullptr);
        // Asked while the first mutex is still held, to show that the name of the printer counts.
        EXPECT_FALSE(CEntryIconDlg::MultiEntryIconDlgCheck(u"Another printer"));
        EXPECT_EQ(CEntryIconDlg::ReleaseMutex(first), 1);
        EXPECT_FALSE(CEntryIconDlg::MultiEntryIconDlgCheck(printer)) << "gone with its last handle";
    }
    // Null arguments are answered, not followed: no name means no open question, no place for the
    // handle means failure, and releasing no handle gives 0 where a real release gives 1.
    EXPECT_FALSE(CEntryIconDlg::MultiEntryIconDlgCheck(nullptr));
    EXPECT_FALSE(CEntryIconDlg::CreateMutex(u"NORVA Quillon Q7", nullptr));
    EXPECT_EQ(CEntryIconDlg::ReleaseMutex(nullptr), 0);
}

} // namespace
