// A host window with one ink meter at a known place, the language library's marks loaded, and
// captures of what the host shows as PNG files with pixel probes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ikw/gditest.h"
#include "meterctl/InkMeterState.h"
#include "meterctl/InkMeterWndProc.h"
#include "meterctl/MeterClasses.h"
#include "testing/Screenshot.h"
#include "testing/TestRoot.h"
#include "testing/WindowDriver.h"
#include "win/windows.h"

namespace meter {

// Probes that expect this green check that the meter leaves the pixel unpainted, since the host's
// class brush shows through there.
constexpr COLORREF kHostColor = RGB(0, 160, 0);
constexpr int kMeterX = 10;
constexpr int kMeterY = 10;
// The narrow path goes to the test root's copy and the wide one to LoadLibraryW, so both must name
// the same file.
constexpr char kResDll[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr char16_t kResDllW[] = u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";

// Colours of the status marks where a probe looks: inside the low triangle, inside the red disc.
constexpr COLORREF kLowMarkFill = RGB(255, 220, 0);
constexpr COLORREF kEndMarkFill = RGB(235, 30, 30);

// Pixels are stored row by row in host window coordinates, each as 0xRRGGBB.
struct Picture {
    int width{0};
    int height{0};
    std::vector<std::uint32_t> pixels;
    COLORREF At(int x, int y) const {
        // CLR_INVALID equals no RGB value, so a probe for a colour outside the picture fails,
        // while a probe for a different colour passes there.
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return CLR_INVALID;
        }
        // COLORREF keeps red in its low byte, so the channels change places: the pixel 0xFFDC00
        // becomes RGB(255, 220, 0), which is 0x00DCFF.
        const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // A pixel of the meter, in its client coordinates.
    COLORREF Meter(int x, int y) const { return At(kMeterX + x, kMeterY + y); }
    // Pixels of text drawn dark on a light band (the glyphs' smoothed edges included).
    int CountDark(RECT meterArea) const {
        int n = 0;
        for (int y = meterArea.top; y < meterArea.bottom; ++y) {
            for (int x = meterArea.left; x < meterArea.right; ++x) {
                const COLORREF c = Meter(x, y);
                // Dark means a channel sum under 384: a grey of 127 gives 381 and counts, a grey
                // of 128 gives 384 and doesn't. A pixel outside the picture reads as 765 and isn't
                // counted.
                n += GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 128 ? 1 : 0;
            }
        }
        return n;
    }
    int Count(RECT meterArea, COLORREF color) const {
        int n = 0;
        for (int y = meterArea.top; y < meterArea.bottom; ++y) {
            for (int x = meterArea.left; x < meterArea.right; ++x) {
                n += Meter(x, y) == color ? 1 : 0;
            }
        }
        return n;
    }
};

struct Host {
    std::vector<MSG> commands; // WM_COMMAND received by the host
};

inline LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND) {
        // The pointer is null until SetUp stores it, so a WM_COMMAND sent during creation is
        // answered but not recorded.
        if (auto* host = reinterpret_cast<Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
            host->commands.push_back(MSG{hwnd, msg, wParam, lParam, 0, {}, 0});
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Gives each test a host with an 80 x 100 meter. The members are public because the protocol
// table's lambdas drive the fixture from outside the class.
class MeterTest : public ::testing::Test {
public:
    void SetUp() override {
        // The copy must come before LoadLibraryW, which looks for the DLL under the same path.
        m_root.CopyFromStage(kResDll);
        m_res = LoadLibraryW(kResDllW);
        ASSERT_NE(m_res, nullptr);
        m_instance = GetModuleHandleW(nullptr);
        ASSERT_EQ(RegisterMeterClasses(m_instance), 1);
        m_hostBrush = CreateSolidBrush(kHostColor);
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = m_instance;
        wc.hbrBackground = m_hostBrush;
        wc.lpszClassName = u"MeterHost";
        ASSERT_NE(RegisterClassW(&wc), 0);
        // A popup without a border has its client area at the window's corner, so a captured pixel
        // and a client coordinate agree.
        m_host = CreateWindowExW(0, u"MeterHost", u"", WS_POPUP | WS_VISIBLE, 40, 40, 200, 160, nullptr,
                                 nullptr, m_instance, nullptr);
        ASSERT_NE(m_host, nullptr);
        SetWindowLongPtrW(m_host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&m_hostState));
        MakeMeter(80, 100);
    }

    // GoogleTest calls this even after a failed assertion in SetUp, hence the null checks.
    // Destroying the host takes its child meter along, and the windows must be gone before their
    // classes can be unregistered.
    void TearDown() override {
        if (m_host != nullptr) {
            DestroyWindow(m_host);
        }
        ikw::testing::WindowDriver::RunUntilIdle();
        UnregisterClassW(u"MeterHost", m_instance);
        UnregisterMeterClasses(m_instance);
        DeleteObject(m_hostBrush);
        if (m_res != nullptr) {
            FreeLibrary(m_res);
        }
    }

    // Replaces the current meter, so levels and modes from earlier commands don't carry over. A
    // reference obtained from State() belongs to the old window and must be fetched again.
    void MakeMeter(int width, int height) {
        if (m_meter != nullptr) {
            DestroyWindow(m_meter);
        }
        m_meter =
            CreateWindowExA(0, "NVInkMeterLIB", "", WS_CHILD | WS_VISIBLE, kMeterX, kMeterY, width, height,
                            m_host, reinterpret_cast<HMENU>(static_cast<INT_PTR>(1001)), m_instance, nullptr);
        ASSERT_NE(m_meter, nullptr);
    }

    InkMeterState& State() const { return *InkMeterStateOf(m_meter); }
    std::int32_t Res() const { return MeterHandleWord(m_res); }

    // SendMessage returns only after the window procedure has handled the command, so callers may
    // pass the address of a local block.
    LRESULT Send(int command, const void* block) const {
        return SendMessageA(m_meter, WM_INKMETER_CMD, static_cast<WPARAM>(command),
                            reinterpret_cast<LPARAM>(block));
    }
    LRESULT Send(int command, const InkMeterParams& p) const { return Send(command, &p); }
    void Init(int command, int kind) const {
        const InkMeterInitParams init{kind, Res()};
        Send(command, &init);
    }
    // Commands 13 and 21: ink code, slot, body height, bottom alignment, click id.
    void InitSlot(int command, int kind, int slot, int heightPercent = 100, int bottomAlign = 0,
                  int commandId = -1) const {
        InkMeterParams p{};
        p.iKind = kind;
        p.hResModule = Res();
        p.iSlot = slot;
        p.iHeightPercent = heightPercent;
        // The two extra fields change meaning with the command: here they carry alignment and
        // click id, while the state commands read them as the show-status and is-end flags.
        p.iExtra1 = bottomAlign;
        p.iExtra2 = commandId;
        Send(command, p);
    }
    static InkMeterParams Levels(std::initializer_list<std::pair<int, int>> slots, int extra1 = 0,
                                 int extra2 = 0) {
        InkMeterParams p{};
        for (const auto& [slot, level] : slots) {
            // Slots count from 1, so {3, 50} writes aLevel[2]. Slots not listed stay 0, and a slot
            // below 1 or beyond the array must not be passed.
            p.aLevel[slot - 1] = level;
        }
        p.iExtra1 = extra1;
        p.iExtra2 = extra2;
        return p;
    }

    Picture Capture(const std::string& name) {
        // Pending paints have to run first, or the picture would show the meter before the last
        // command.
        ikw::testing::WindowDriver::RunUntilIdle();
        const std::string path = m_root.Path() + "/" + name + ".png";
        Picture pic;
        EXPECT_TRUE(ikw::testing::Screenshot::SaveWindow(m_host, path));
        EXPECT_TRUE(ikw::gditest::ReadPng(path, pic.width, pic.height, pic.pixels));
        return pic;
    }

    ikw::testing::TestRoot m_root;
    HMODULE m_res{nullptr};
    HINSTANCE m_instance{nullptr};
    HBRUSH m_hostBrush{nullptr};
    HWND m_host{nullptr};
    HWND m_meter{nullptr};
    Host m_hostState;
};

} // namespace meter
