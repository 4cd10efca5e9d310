// What the dialog and control tests share: a fresh root with the test module as the context's
// resource module, and pictures of windows written as PNG files and read back for probing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CMonitorContext.h"
#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "testing/Screenshot.h"
#include "testing/TestRoot.h"
#include "win/module.h"
#include "win/window.h"

namespace dialogtest {

inline HMODULE Self() {
    return GetModuleHandleW(nullptr);
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_MonitorContext.SetResourceInstance(Self());
        g_MonitorContext.SetImageResourceInstance(nullptr);
    }
    void TearDown() override {
        g_MonitorContext.SetResourceInstance(nullptr);
        g_MonitorContext.SetImageResourceInstance(nullptr);
        for (const char* setting : {"IKW_DBCS", "IKW_SCREEN", "IKW_TIME_SCALE"}) {
            ikw::SetSetting(setting, "");
        }
    }
    std::string PngPath(const std::string& name) const { return m_root.Path() + "/" + name + ".png"; }

    ikw::testing::TestRoot m_root;
};

// A window's picture as written to its PNG file.
struct Picture {
    int width{0};
    int height{0};
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB, rows top down
    POINT origin{};                    // where `At` counts from

    COLORREF At(int x, int y) const {
        x += origin.x;
        y += origin.y;
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return CLR_INVALID;
        }
        const std::uint32_t p =
            pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // The same picture with `At` counting from the top-left corner of a child window.
    Picture Of(HWND top, HWND child) const {
        RECT outer{};
        RECT inner{};
        GetWindowRect(top, &outer);
        GetWindowRect(child, &inner);
        Picture p = *this;
        p.origin = POINT{inner.left - outer.left, inner.top - outer.top};
        return p;
    }
    // The box of the pixels of `area` (child coordinates) that differ from `background`.
    RECT InkBox(const RECT& area, COLORREF background) const {
        RECT box{area.right, area.bottom, area.left, area.top};
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                if (At(x, y) != background) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
            }
        }
        return box;
    }
};

// Paints the window now, writes it as a PNG file and reads the file back.
inline Picture Capture(HWND hwnd, const std::string& path) {
    Picture p;
    EXPECT_TRUE(ikw::testing::Screenshot::SaveWindow(hwnd, path)) << path;
    EXPECT_TRUE(ikw::gditest::ReadPng(path, p.width, p.height, p.pixels)) << path;
    return p;
}

} // namespace dialogtest
