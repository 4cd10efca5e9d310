// The track bar: its layout arithmetic, its commands, the moves of the mouse and the keys with
// their repeat, the notifications to the parent (which may destroy the bar), the dialog
// manager's hook, a creation that cannot make its state, and its picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "AllocationProbe.h"
#include "ikw/gditest.h"
#include "meterctl/MeterClasses.h"
#include "meterctl/TrackBarWndProc.h"
#include "testing/Screenshot.h"
#include "testing/TestRoot.h"
#include "testing/WindowDriver.h"
#include "win/windows.h"

namespace {

using ikw::testing::WindowDriver;

constexpr int kBarX = 10;
constexpr int kBarY = 10;

struct Scroll {
    WPARAM wParam;
    LPARAM lParam;
    DWORD tick;
};

std::vector<Scroll>* g_scrolls = nullptr;
// A bar that the parent destroys when it is told of a move.
HWND g_destroyOnScroll = nullptr;

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_HSCROLL && g_scrolls != nullptr) {
        g_scrolls->push_back(Scroll{wParam, lParam, GetTickCount()});
        if (g_destroyOnScroll != nullptr) {
            DestroyWindow(g_destroyOnScroll);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class TrackBarTest : public ::testing::Test {
public:
    void SetUp() override {
        g_scrolls = &m_scrolls;
        m_instance = GetModuleHandleW(nullptr);
        ASSERT_EQ(RegisterMeterClasses(m_instance), 1);
        m_brush = CreateSolidBrush(RGB(0, 160, 0));
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = m_instance;
        wc.hbrBackground = m_brush;
        wc.lpszClassName = u"TrackHost";
        ASSERT_NE(RegisterClassW(&wc), 0);
        m_host = CreateWindowExW(0, u"TrackHost", u"", WS_POPUP | WS_VISIBLE, 40, 40, 240, 60, nullptr,
                                 nullptr, m_instance, nullptr);
        ASSERT_NE(m_host, nullptr);
        MakeBar(124, 30);
    }
    void TearDown() override {
        DestroyWindow(m_host);
        WindowDriver::RunUntilIdle();
        UnregisterClassW(u"TrackHost", m_instance);
        UnregisterMeterClasses(m_instance);
        DeleteObject(m_brush);
        g_scrolls = nullptr;
        g_destroyOnScroll = nullptr;
        probe::ReleaseKeptBlocks();
    }
    // A bar of `width` x `height`: a channel of width - 24 pixels in the large size.
    void MakeBar(int width, int height) {
        if (m_bar != nullptr) {
            DestroyWindow(m_bar);
        }
        m_bar = CreateWindowExA(0, "NVTrackBarLIB", "", WS_CHILD | WS_VISIBLE, kBarX, kBarY, width, height,
                                m_host, nullptr, m_instance, nullptr);
        ASSERT_NE(m_bar, nullptr);
    }
    LRESULT Cmd(int command, LPARAM value = 0) const {
        return SendMessageA(m_bar, WM_TRACKBAR_CMD, static_cast<WPARAM>(command), value);
    }
    const TrackBarState& S() const { return *TrackBarStateOf(m_bar); }
    static POINT At(long long x, int y = 10) { return POINT{static_cast<int>(x), y}; }
    static void Key(UINT msg, int vk, bool repeat, HWND thread) {
        if (msg == WM_KEYUP) {
            WindowDriver::KeyUp(thread, vk);
        } else {
            WindowDriver::KeyDown(thread, vk, repeat);
        }
    }
    // The host's picture, pixel by pixel in the host's client coordinates.
    struct Shot {
        int w{0}, h{0};
        std::vector<std::uint32_t> px;
        COLORREF At(int x, int y) const {
            const std::uint32_t p = px[static_cast<std::size_t>(y) * w + x];
            return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        }
    };
    Shot Capture(const std::string& name) const {
        WindowDriver::RunUntilIdle();
        const std::string path = m_root.Path() + "/" + name + ".png";
        Shot shot;
        EXPECT_TRUE(ikw::testing::Screenshot::SaveWindow(m_host, path));
        EXPECT_TRUE(ikw::gditest::ReadPng(path, shot.w, shot.h, shot.px));
        return shot;
    }
    // The positions the parent was told of, in order.
    std::vector<int> Told() const {
        std::vector<int> out;
        for (const Scroll& s : m_scrolls) {
            out.push_back(LOWORD(s.lParam));
        }
        return out;
    }

    ikw::testing::TestRoot m_root;
    HINSTANCE m_instance{nullptr};
    HBRUSH m_brush{nullptr};
    HWND m_host{nullptr};
    HWND m_bar{nullptr};
    std::vector<Scroll> m_scrolls;
};

TrackBarState Layout(int width, int range, bool large = true) {
    TrackBarState s{};
    s.rcClient[2] = width;
    s.iThumbWidth = large ? 14 : 8;
    s.iRightMargin = large ? 10 : 6;
    s.iLeftMargin = large ? 12 : 7;
    s.iRange = range;
    TrackBarLayout(s);
    return s;
}

TEST(TrackBarLayout, TheRangeSpansTheChannel) {
    struct Row {
        int width, range;
        int trackLen, scale, compressed;
    };
    const Row rows[] = {
        {124, 100, 100, 1, 0}, {124, 30, 100, 3, 0},  {124, 7, 100, 14, 0},      {124, 97, 100, 1, 0},
        {124, 200, 100, 2, 1}, {124, 201, 100, 2, 1}, {124, 65535, 100, 649, 1}, {20, 5, 0, 6, 1},
        {0, 1, 0, 2, 1}, // narrower than the margins: no channel, and no endless search
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.width) + " px, " + std::to_string(r.range) + " positions");
        const TrackBarState s = Layout(r.width, r.range);
        EXPECT_EQ(s.iTrackLen, r.trackLen);
        EXPECT_EQ(s.iScale, r.scale);
        EXPECT_EQ(s.bCompressed, r.compressed);
        // The last position lands on the channel's end (one pixel short when one is left over).
        const long long end = TrackBarPosToX(s, r.range);
        EXPECT_LE(end, 12 + r.trackLen);
        EXPECT_GE(end, 12 + r.trackLen - s.bLastPixel - (r.compressed != 0 ? 1 : 0));
        // Positions never go backwards, and each x finds its way back.
        for (long long p = 1; p <= r.range && p < 300; ++p) {
            EXPECT_GE(TrackBarPosToX(s, p), TrackBarPosToX(s, p - 1));
        }
        if (r.compressed == 0) {
            for (int p = 0; p <= r.range; ++p) {
                EXPECT_EQ(TrackBarXToPos(s, TrackBarPosToX(s, p)), p);
            }
        }
    }
    // Leftovers spread as extra pixels: 30 positions over 100 pixels take 3 and every third 4.
    const TrackBarState s = Layout(124, 30);
    EXPECT_EQ(s.iExtraPeriod1, 3);
    EXPECT_EQ(TrackBarPosToX(s, 3) - TrackBarPosToX(s, 2), 4);
    EXPECT_EQ(TrackBarPosToX(s, 2) - TrackBarPosToX(s, 1), 3);
    // One pixel over shortens the channel's right end.
    EXPECT_EQ(Layout(124, 99).bLastPixel, 1);
}

TEST(TrackBarLayout, TheNearestPositionToAnX) {
    const TrackBarState s = Layout(124, 10); // 10 pixels a position from x = 12
    struct Row {
        long long x;
        int pos;
    };
    for (const Row& r :
         {Row{-50, 0}, Row{12, 0}, Row{16, 0}, Row{17, 1}, Row{18, 1}, Row{107, 10}, Row{500, 10}}) {
        EXPECT_EQ(TrackBarXToPos(s, r.x), r.pos) << r.x; // a tie goes to the higher one
    }
}

TEST_F(TrackBarTest, CreationSizesTheBarByItsHeight) {
    EXPECT_EQ(S().iThumbWidth, 14);
    EXPECT_EQ(S().iChannelY, 10);
    EXPECT_EQ(S().iRange, 1);
    EXPECT_EQ(S().iThumbX, 12);
    EXPECT_EQ(S().bEnabled, 1);
    EXPECT_NE(S().hMsgHook, 0);
    MakeBar(124, 22);
    EXPECT_EQ(S().iThumbWidth, 8);
    EXPECT_EQ(S().iSizeDY1, 3);
    EXPECT_EQ(S().iChannelY, 7);
    EXPECT_EQ(S().iLeftMargin, 7);
}

TEST_F(TrackBarTest, TheCommands) {
    EXPECT_EQ(Cmd(TBC_SETRANGE, MAKELPARAM(5, 5)), 0);
    EXPECT_EQ(S().iMin, 0);
    EXPECT_EQ(Cmd(TBC_GETMAX), 1);
    // A minimum above the maximum still leaves one position to move to.
    Cmd(TBC_SETRANGE, MAKELPARAM(40, 20));
    EXPECT_EQ(S().iRange, 1);
    EXPECT_EQ(Cmd(TBC_GETMAX), 41);
    Cmd(TBC_SETRANGE, MAKELPARAM(10, 60));
    EXPECT_EQ(S().iRange, 50);
    EXPECT_EQ(S().iScale, 2);
    Cmd(TBC_SETPOS, 35);
    EXPECT_EQ(Cmd(TBC_GETPOS), 35);
    EXPECT_EQ(S().iThumbX, 12 + 50);
    Cmd(TBC_SETPOS, 61); // outside: the minimum, and nobody is told
    EXPECT_EQ(Cmd(TBC_GETPOS), 10);
    Cmd(TBC_SETPOS, 9);
    EXPECT_EQ(Cmd(TBC_GETPOS), 10);
    EXPECT_TRUE(m_scrolls.empty());
    EXPECT_EQ(Cmd(TBC_SETMARK, 30), 1);
    EXPECT_EQ(S().iMark, 20);
    EXPECT_EQ(Cmd(TBC_SETMARK, 70), 0);
    EXPECT_EQ(S().iMark, -1);
    for (const LPARAM n : {LPARAM{0}, LPARAM{-3}}) {
        Cmd(TBC_SETTICFREQ, n);
        EXPECT_EQ(S().iTicFreq, 1) << n;
    }
    Cmd(TBC_SETTICFREQ, 5);
    EXPECT_EQ(S().iTicFreq, 5);
    Cmd(TBC_SETMAX, 110);
    EXPECT_EQ(S().iRange, 100);
    EXPECT_EQ(Cmd(TBC_GETMAX), 110);
    Cmd(TBC_SETMAX, 10);
    EXPECT_EQ(S().iMin, 0);
    EXPECT_EQ(S().iRange, 1);
    for (const int none : {static_cast<int>(TBC_NOP), 12, 999}) {
        EXPECT_EQ(Cmd(none, 7), 0);
    }
    Cmd(TBC_SHOWTICKS, 1);
    EXPECT_EQ(S().bShowTicks, 1);
    EXPECT_TRUE(m_scrolls.empty());
}

// Values from an owner in another process are values only: none is read as a pointer, and
// none can make the control divide by zero, overflow or draw without end.
TEST_F(TrackBarTest, ExtremeValuesStaySafe) {
    Cmd(TBC_SHOWTICKS, 1);
    Cmd(TBC_SETRANGE, MAKELPARAM(65535, 0));
    EXPECT_EQ(S().iRange, 1);
    Cmd(TBC_SETMAX, static_cast<LPARAM>(0x7FFFFFFFFFLL));
    EXPECT_EQ(Cmd(TBC_GETMAX), 65535LL + 0x7FFFFFFF);
    Cmd(TBC_SETPAGESIZE, 0x7FFFFFFF);
    Cmd(TBC_SETTICFREQ, -0x7FFFFFFFLL - 1);
    Cmd(TBC_SETMARK, 65536);
    Cmd(TBC_SETPOS, -1);
    SetFocus(m_bar);
    Key(WM_KEYDOWN, VK_NEXT, false, m_bar);
    Key(WM_KEYDOWN, VK_NEXT, false, m_bar);
    Key(WM_KEYDOWN, VK_RIGHT, false, m_bar);
    ASSERT_TRUE(WindowDriver::RunUntilIdle());
    EXPECT_EQ(Cmd(TBC_GETPOS), 65535LL + 0x7FFFFFFF);
    EXPECT_EQ(Told(), (std::vector<int>{0xFFFE})); // the low 16 bits of the position
    EXPECT_EQ(S().iThumbX, 12 + 100);
    MakeBar(3, 30); // narrower than its margins
    Cmd(TBC_SETMAX, 50000);
    Cmd(TBC_SETPOS, 25000);
    EXPECT_EQ(S().iTrackLen, 0);
    EXPECT_EQ(S().iThumbX, 12);
    ASSERT_TRUE(WindowDriver::RunUntilIdle());
}

TEST_F(TrackBarTest, StepsTellTheParentInBothForms) {
    Cmd(TBC_SETRANGE, MAKELPARAM(100, 110));
    Cmd(TBC_STEP, 1);
    Cmd(TBC_STEP, 1);
    Cmd(TBC_STEP, 0);
    Cmd(TBC_STEP, 2); // neither back nor forward
    ASSERT_EQ(m_scrolls.size(), 3u);
    EXPECT_EQ(Told(), (std::vector<int>{101, 102, 101}));
    EXPECT_EQ(m_scrolls[0].wParam, 0u);
    EXPECT_EQ(HIWORD(m_scrolls[0].lParam), LOWORD(reinterpret_cast<ULONG_PTR>(m_bar)));
    EXPECT_EQ(S().iPrevPos, 2);
    // At the end nothing moves and nothing is told.
    Cmd(TBC_SETPOS, 100);
    m_scrolls.clear();
    Cmd(TBC_STEP, 0);
    EXPECT_TRUE(m_scrolls.empty());
    Cmd(TBC_SETNOTIFYSTYLE);
    Cmd(TBC_STEP, 1);
    ASSERT_EQ(m_scrolls.size(), 1u);
    EXPECT_EQ(m_scrolls[0].wParam, 0x80000u + 101);
    EXPECT_EQ(m_scrolls[0].lParam, reinterpret_cast<LPARAM>(m_bar));
}

TEST_F(TrackBarTest, TheMousePagesAndDragsTheThumb) {
    Cmd(TBC_SETRANGE, MAKELPARAM(0, 10)); // 10 pixels a position
    Cmd(TBC_SETPAGESIZE, 3);
    // Beside the thumb: a page toward the click, and the focus.
    WindowDriver::LeftButton(m_bar, At(100), true);
    WindowDriver::LeftButton(m_bar, At(100), false);
    WindowDriver::LeftButton(m_bar, At(100), true);
    WindowDriver::LeftButton(m_bar, At(100), false);
    WindowDriver::RunUntilIdle();
    EXPECT_EQ(Told(), (std::vector<int>{3, 6}));
    EXPECT_EQ(GetFocus(), m_bar);
    EXPECT_EQ(S().bFocus, 1);
    // On the thumb (x = 72): a drag that follows the cursor to the nearest position.
    m_scrolls.clear();
    WindowDriver::LeftButton(m_bar, At(70, 12), true);
    WindowDriver::RunUntilIdle();
    EXPECT_EQ(S().bDragging, 1);
    EXPECT_EQ(GetCapture(), m_bar);
    for (const int x : {88, 93, 400, -20}) {
        WindowDriver::MouseMove(m_bar, At(x), true);
    }
    WindowDriver::MouseMove(m_bar, At(60), false); // the button is up: no drag
    WindowDriver::LeftButton(m_bar, At(60), false);
    WindowDriver::RunUntilIdle();
    EXPECT_EQ(Told(), (std::vector<int>{8, 10, 0}));
    EXPECT_EQ(S().bDragging, 0);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(TrackBarTest, KeysMoveTheThumbAndHoldingOneRepeats) {
    Cmd(TBC_SETRANGE, MAKELPARAM(0, 40));
    Cmd(TBC_SETPAGESIZE, 10);
    SetFocus(m_bar);
    for (const int vk : {VK_END, VK_PRIOR, VK_LEFT, VK_UP, VK_HOME, VK_NEXT, VK_RIGHT, VK_DOWN}) {
        Key(WM_KEYDOWN, vk, false, m_bar);
        Key(WM_KEYUP, vk, false, m_bar);
    }
    WindowDriver::RunUntilIdle();
    EXPECT_EQ(Told(), (std::vector<int>{40, 30, 29, 28, 0, 10, 11, 12}));
    EXPECT_EQ(S().iKeyState, 0);
    EXPECT_EQ(S().bKeyActive, 0);

    // A press that the keyboard does not repeat steps once and starts no timer.
    m_scrolls.clear();
    Key(WM_KEYDOWN, VK_RIGHT, false, m_bar);
    WindowDriver::RunFor(300);
    EXPECT_EQ(Told(), (std::vector<int>{13}));
    EXPECT_EQ(S().iKeyState, 1);
    // Held: the first auto-repeat starts the timer, which steps once each 100 ms.
    Key(WM_KEYDOWN, VK_RIGHT, true, m_bar);
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return m_scrolls.size() >= 4; }));
    EXPECT_EQ(S().iKeyState, 2);
    EXPECT_EQ(Told(), (std::vector<int>{13, 14, 15, 16}));
    for (std::size_t i = 2; i < m_scrolls.size(); ++i) {
        EXPECT_GE(m_scrolls[i].tick - m_scrolls[i - 1].tick, 95u) << i; // never sooner
    }
    // Another arrow while repeating takes the repeat over; letting go of the first hands it back.
    Key(WM_KEYDOWN, VK_LEFT, false, m_bar);
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return S().iKeyState == 3; }));
    EXPECT_EQ(S().iKey, VK_LEFT);
    const int from = Told().back();
    m_scrolls.clear();
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return m_scrolls.size() >= 2; }));
    EXPECT_EQ(Told()[0], from - 1);
    EXPECT_EQ(Told()[1], from - 2);
    Key(WM_KEYUP, VK_RIGHT, false, m_bar);
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return S().iKeyState == 2; }));
    EXPECT_EQ(S().iKey, VK_LEFT);
    Key(WM_KEYUP, VK_LEFT, false, m_bar);
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return S().iKeyState == 0; }));
    EXPECT_EQ(S().bKeyActive, 0);
    m_scrolls.clear();
    WindowDriver::RunFor(300);
    EXPECT_TRUE(m_scrolls.empty()); // the timer is gone
}

TEST_F(TrackBarTest, LosingTheFocusEndsARepeat) {
    Cmd(TBC_SETRANGE, MAKELPARAM(0, 40));
    SetFocus(m_bar);
    Key(WM_KEYDOWN, VK_RIGHT, false, m_bar);
    Key(WM_KEYDOWN, VK_RIGHT, true, m_bar);
    Key(WM_KEYUP, VK_RIGHT, false, m_bar);
    Key(WM_KEYDOWN, VK_RIGHT, false, m_bar);
    Key(WM_KEYDOWN, VK_RIGHT, true, m_bar);
    WindowDriver::RunUntilIdle();
    ASSERT_EQ(S().iKeyState, 2);
    SetFocus(nullptr); // bKeyActive holds the focus once, for the dialog manager's move
    EXPECT_EQ(GetFocus(), m_bar);
    SetFocus(nullptr);
    EXPECT_EQ(S().bFocus, 0);
    EXPECT_EQ(S().iKeyState, 0);
    m_scrolls.clear();
    WindowDriver::RunFor(300);
    EXPECT_TRUE(m_scrolls.empty());
}

// Told of a move, the parent may destroy the bar; the bar then touches no state of its own.
TEST_F(TrackBarTest, AParentMayDestroyTheBarWhenToldOfAMove) {
    struct Row {
        const char* what;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    const Row rows[] = {
        {"first press of the right arrow", WM_KEYDOWN, VK_RIGHT, 1},
        {"first press of the up arrow", WM_KEYDOWN, VK_UP, 1},
        {"page down", WM_KEYDOWN, VK_NEXT, 1},
        {"end", WM_KEYDOWN, VK_END, 1},
        {"a click beside the thumb", WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 10)},
        {"a step command", WM_TRACKBAR_CMD, TBC_STEP, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        MakeBar(124, 30);
        Cmd(TBC_SETRANGE, MAKELPARAM(0, 10));
        Cmd(TBC_SETPOS, 5);
        SetFocus(m_bar);
        m_scrolls.clear();
        probe::KeepFreedBlocksOf(sizeof(TrackBarState));
        g_destroyOnScroll = m_bar;
        SendMessageA(m_bar, r.msg, r.wParam, r.lParam);
        g_destroyOnScroll = nullptr;
        EXPECT_EQ(m_scrolls.size(), 1u);
        EXPECT_FALSE(IsWindow(m_bar));
        m_bar = nullptr;
        EXPECT_GE(probe::KeptBlocks(), 1u); // the bar's state among them
        EXPECT_TRUE(probe::KeptBlocksUntouched());
        probe::ReleaseKeptBlocks();
    }
}

// A bar whose state cannot be made is not created, and the next one is.
TEST_F(TrackBarTest, AStateThatCannotBeMadeFailsTheCreation) {
    probe::FailNextAllocationOf(sizeof(TrackBarState));
    HWND bar = CreateWindowExA(0, "NVTrackBarLIB", "", WS_CHILD | WS_VISIBLE, kBarX, 40, 124, 30, m_host,
                               nullptr, m_instance, nullptr);
    EXPECT_FALSE(probe::FailureArmed());
    EXPECT_EQ(bar, nullptr);
    bar = CreateWindowExA(0, "NVTrackBarLIB", "", WS_CHILD | WS_VISIBLE, kBarX, 40, 124, 30, m_host, nullptr,
                          m_instance, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessageA(bar, WM_TRACKBAR_CMD, TBC_GETMAX, 0), 1);
    DestroyWindow(bar);
}

// The thumb is filled with the button face while the bar is enabled and not dragged; disabled or
// dragged, with the button face dotted with the highlight.
TEST_F(TrackBarTest, ADisabledOrDraggedThumbIsDotted) {
    // The large thumb at position 0: x = 12, its body from y = 3 to 21, square down to y = 17.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    ASSERT_NE(face, light);
    struct Count {
        int face{0}, light{0}, alternating{0};
    };
    auto count = [&](const Shot& shot) {
        Count c;
        for (int y = kBarY + 4; y < kBarY + 16; ++y) {
            for (int x = kBarX + 9; x <= kBarX + 15; ++x) {
                const COLORREF p = shot.At(x, y);
                c.face += p == face ? 1 : 0;
                c.light += p == light ? 1 : 0;
                c.alternating += p != shot.At(x + 1, y) && p != shot.At(x, y + 1) ? 1 : 0;
            }
        }
        return c;
    };
    const Count enabled = count(Capture("enabled"));
    EXPECT_EQ(enabled.face, 7 * 12);
    EXPECT_EQ(enabled.light, 0);
    EnableWindow(m_bar, FALSE);
    const Count disabled = count(Capture("disabled"));
    EXPECT_EQ(disabled.face, 7 * 12 / 2);
    EXPECT_EQ(disabled.light, 7 * 12 / 2);
    EXPECT_EQ(disabled.alternating, 7 * 12);
    EnableWindow(m_bar, TRUE);
    WindowDriver::LeftButton(m_bar, At(12, 12), true);
    const Count dragged = count(Capture("dragged"));
    WindowDriver::LeftButton(m_bar, At(12, 12), false);
    EXPECT_EQ(dragged.light, 7 * 12 / 2);
    EXPECT_EQ(count(Capture("let-go")).light, 0);
}

INT_PTR CALLBACK Quiet(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// A dialog with a button and a track bar in one group: the dialog manager moves the focus on
// arrow keys, and the track bar's hook steps it first and keeps the focus.
TEST_F(TrackBarTest, InADialogTheHookStepsTheBarOnceAndKeepsTheFocus) {
    std::vector<WORD> t;
    auto dword = [&t](DWORD v) {
        t.push_back(LOWORD(v));
        t.push_back(HIWORD(v));
    };
    auto text = [&t](const char16_t* s) {
        for (; *s != 0; ++s) {
            t.push_back(*s);
        }
        t.push_back(0);
    };
    auto align = [&t] {
        if (t.size() % 2 != 0) {
            t.push_back(0);
        }
    };
    dword(WS_POPUP | WS_VISIBLE);
    dword(0);
    t.insert(t.end(), {2, 0, 0, 160, 40, 0, 0, 0});
    align();
    dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP);
    dword(0);
    t.insert(t.end(), {4, 4, 40, 14, IDOK, 0xFFFF, 0x0080});
    text(u"OK");
    t.push_back(0);
    align();
    dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    dword(0);
    t.insert(t.end(), {50, 4, 100, 20, 300});
    text(u"NVTrackBarLIB");
    t.insert(t.end(), {0, 0});
    HWND dlg = CreateDialogIndirectParamW(m_instance, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr,
                                          Quiet, 0);
    ASSERT_NE(dlg, nullptr);
    HWND bar = GetDlgItem(dlg, 300);
    ASSERT_NE(bar, nullptr);
    SendMessageA(bar, WM_TRACKBAR_CMD, TBC_SETRANGE, MAKELPARAM(0, 20));
    SendMessageA(bar, WM_TRACKBAR_CMD, TBC_SETPOS, 10);
    SetFocus(bar);
    for (const int vk : {VK_RIGHT, VK_LEFT, VK_LEFT}) {
        MSG down{bar, WM_KEYDOWN, static_cast<WPARAM>(vk), 1, 0, {}, 0};
        EXPECT_TRUE(IsDialogMessageW(dlg, &down));
        MSG up{bar, WM_KEYUP, static_cast<WPARAM>(vk), static_cast<LPARAM>(0xC0000001u), 0, {}, 0};
        IsDialogMessageW(dlg, &up);
        EXPECT_EQ(GetFocus(), bar);
    }
    EXPECT_EQ(SendMessageA(bar, WM_TRACKBAR_CMD, TBC_GETPOS, 0), 9);
    // Keys for other windows pass by.
    MSG other{GetDlgItem(dlg, IDOK), WM_KEYDOWN, VK_RIGHT, 1, 0, {}, 0};
    TrackBarKeyHook(0, 0, reinterpret_cast<LPARAM>(&other));
    EXPECT_EQ(SendMessageA(bar, WM_TRACKBAR_CMD, TBC_GETPOS, 0), 9);
    DestroyWindow(dlg);
}

TEST_F(TrackBarTest, ThePicture) {
    SetWindowPos(m_host, nullptr, 0, 0, 240, 90, SWP_NOMOVE | SWP_NOZORDER);
    HWND small = CreateWindowExA(0, "NVTrackBarLIB", "", WS_CHILD | WS_VISIBLE, kBarX, 50, 134, 20, m_host,
                                 nullptr, m_instance, nullptr);
    ASSERT_NE(small, nullptr);
    Cmd(TBC_SETRANGE, MAKELPARAM(0, 10));
    Cmd(TBC_SHOWTICKS, 1);
    Cmd(TBC_SETTICFREQ, 2);
    Cmd(TBC_SETMARK, 7);
    Cmd(TBC_SETPOS, 4);
    SetFocus(m_bar);
    SendMessageA(small, WM_TRACKBAR_CMD, TBC_SETRANGE, MAKELPARAM(0, 200));
    SendMessageA(small, WM_TRACKBAR_CMD, TBC_SETPOS, 150);
    SendMessageA(small, WM_TRACKBAR_CMD, TBC_SHOWTICKS, 1);
    SendMessageA(small, WM_TRACKBAR_CMD, TBC_SETTICFREQ, 25);
    EnableWindow(small, FALSE);
    WindowDriver::RunUntilIdle();
    const std::string path = m_root.Path() + "/trackbar.png";
    ASSERT_TRUE(ikw::testing::Screenshot::SaveWindow(m_host, path));
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    ASSERT_TRUE(ikw::gditest::ReadPng(path, w, h, px));
    auto at = [&](int x, int y) {
        const std::uint32_t p = px[static_cast<std::size_t>(y) * w + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    };
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    EXPECT_EQ(at(kBarX + 120, kBarY + 25), RGB(0, 128, 128)); // the background, copied opaque
    EXPECT_EQ(at(kBarX + 100, kBarY + 10), text);             // the channel
    EXPECT_EQ(at(kBarX + 100, kBarY + 9), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(at(kBarX + 52, kBarY + 12), GetSysColor(COLOR_BTNFACE)); // the thumb at x = 52
    // Ticks every second position (short), at the ends and the mark (long).
    EXPECT_EQ(at(kBarX + 32, kBarY + 26), text);
    EXPECT_NE(at(kBarX + 42, kBarY + 26), text);
    EXPECT_EQ(at(kBarX + 82, kBarY + 28), text);
    EXPECT_NE(at(kBarX + 72, kBarY + 28), text);
    if (const char* build = std::getenv("IKW_BUILD_DIR")) {
        const std::filesystem::path dir = std::filesystem::path(build) / "pictures";
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(path, dir / "trackbar.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    DestroyWindow(small);
}

} // namespace
