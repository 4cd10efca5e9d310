// Drawing: a full paint of a dialog-like window with 20 standard controls, and 200 x 100 blits
// with a plain copy and with a ternary code that takes pattern, source and destination.
#include <benchmark/benchmark.h>

#include <memory>

#include "testing/Screenshot.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

// Both benchmarks build their windows or drawing objects once before the timed loop and free them
// after it, so the measured time holds only the repaint or the blit. Each makes its own TestRoot
// first, and as the first local it outlives the explicit clean-up at the end.
void DialogPaint(benchmark::State& state) {
    ikw::testing::TestRoot root;
    HWND dlg = CreateWindowExW(WS_EX_DLGMODALFRAME, u"STATIC", u"Настройки монитора",
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                               nullptr, nullptr, nullptr);
    HFONT font = CreateFontW(-11, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"MS Sans Serif");
    struct Kind {
        const char16_t* cls;
        DWORD style;
        const char16_t* text;
    };
    // The loop below takes these in turn by i % 5, so 20 controls are four of each kind.
    const Kind kinds[] = {{u"STATIC", SS_LEFT, u"Уровень чернил"},
                          {u"BUTTON", BS_PUSHBUTTON, u"Применить"},
                          {u"BUTTON", BS_AUTOCHECKBOX, u"Звук"},
                          {u"BUTTON", BS_AUTORADIOBUTTON, u"Вариант"},
                          {u"EDIT", WS_BORDER | ES_AUTOHSCROLL, u"PX-100"}};
    for (int i = 0; i < 20; ++i) {
        const Kind& k = kinds[i % 5];
        // Two columns of ten rows: i = 19 lands at x = 200, y = 10 + 9 * 26 = 244 and ends at y =
        // 266, inside the 300-high window.
        HWND c = CreateWindowExW(0, k.cls, k.text, WS_CHILD | WS_VISIBLE | k.style, 10 + (i % 2) * 190,
                                 10 + (i / 2) * 26, 180, 22, dlg,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(100 + i)), nullptr, nullptr);
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    }
    for (auto _ : state) {
        ikw::testing::Screenshot::Repaint(dlg);
    }
    // Destroying the parent destroys its children too, so no control still uses the shared font
    // when it is deleted.
    DestroyWindow(dlg);
    DeleteObject(font);
}
BENCHMARK(DialogPaint)->Unit(benchmark::kMicrosecond);

void Blit(benchmark::State& state, DWORD rop) {
    ikw::testing::TestRoot root;
    HDC screen = GetDC(nullptr);
    HDC src = CreateCompatibleDC(screen);
    HDC dst = CreateCompatibleDC(screen);
    // Made from the screen DC, because a new memory DC holds a monochrome bitmap and would yield
    // monochrome ones.
    HBITMAP a = CreateCompatibleBitmap(screen, 200, 100);
    HBITMAP b = CreateCompatibleBitmap(screen, 200, 100);
    SelectObject(src, a);
    SelectObject(dst, b);
    HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
    SelectObject(dst, brush);
    for (auto _ : state) {
        BitBlt(dst, 0, 0, 200, 100, src, 0, 0, rop);
    }
    // The DCs go before the bitmaps and the brush, since an object still selected into a DC must
    // not be deleted.
    DeleteDC(src);
    DeleteDC(dst);
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(brush);
    ReleaseDC(nullptr, screen);
}
BENCHMARK_CAPTURE(Blit, srccopy, SRCCOPY)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Blit, ternary_dspdxax, 0x00E20746)->Unit(benchmark::kMicrosecond);

} // namespace
