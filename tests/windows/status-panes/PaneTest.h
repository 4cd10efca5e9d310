// What the pane tests share: a fresh root with the language library staged and loaded as the
// context's resource module, and the status window's template shown as a modeless dialog.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CMonitorContext.h"
#include "ikw/gditest.h"
#include "testing/Screenshot.h"
#include "testing/TestRoot.h"
#include "testing/WindowDriver.h"
#include "win/module.h"
#include "win/window.h"

namespace panetest {

constexpr char kResDll[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr char16_t kResDllW[] = u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr UINT kStatusTemplate = 102;

inline INT_PTR CALLBACK PlainDialogProc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// A window's picture as written to its PNG file.
struct Picture {
    int width{0};
    int height{0};
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB, rows top down

    // The pixel at a point of the dialog's client area.
    COLORREF At(HWND dialog, int x, int y) const {
        RECT outer{};
        GetWindowRect(dialog, &outer);
        POINT pt{x, y};
        ClientToScreen(dialog, &pt);
        const int px = pt.x - outer.left;
        const int py = pt.y - outer.top;
        if (px < 0 || py < 0 || px >= width || py >= height) {
            return CLR_INVALID;
        }
        const std::uint32_t p =
            pixels[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // How many pixels of a control's area (client coordinates of the dialog) have the colour.
    int Count(HWND dialog, const RECT& area, COLORREF colour) const {
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                n += At(dialog, x, y) == colour ? 1 : 0;
            }
        }
        return n;
    }
};

class PaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root.CopyFromStage(kResDll);
        m_res = LoadLibraryW(kResDllW);
        ASSERT_NE(m_res, nullptr);
        g_MonitorContext.SetResourceInstance(m_res);
        g_MonitorContext.SetImageResourceInstance(nullptr);
        m_dlg = CreateDialogParamW(m_res, MAKEINTRESOURCEW(kStatusTemplate), nullptr, PlainDialogProc, 0);
        ASSERT_NE(m_dlg, nullptr);
        ShowWindow(m_dlg, SW_SHOW);
    }
    void TearDown() override {
        if (m_dlg != nullptr) {
            DestroyWindow(m_dlg);
        }
        ikw::testing::WindowDriver::RunUntilIdle();
        g_MonitorContext.SetResourceInstance(nullptr);
        g_MonitorContext.SetImageResourceInstance(nullptr);
        if (m_res != nullptr) {
            FreeLibrary(m_res);
        }
    }

    HWND Item(int id) const { return GetDlgItem(m_dlg, id); }
    // A control's rectangle in the dialog's client coordinates.
    RECT ClientRect(int id) const {
        RECT rc{};
        GetWindowRect(Item(id), &rc);
        MapWindowPoints(nullptr, m_dlg, reinterpret_cast<POINT*>(&rc), 2);
        return rc;
    }
    // A control's top in the dialog's outer coordinates.
    int OuterTop(int id) const {
        RECT outer{};
        RECT rc{};
        GetWindowRect(m_dlg, &outer);
        GetWindowRect(Item(id), &rc);
        return rc.top - outer.top;
    }
    Picture Capture(const std::string& name) const {
        Picture p;
        const std::string path = m_root.Path() + "/" + name + ".png";
        EXPECT_TRUE(ikw::testing::Screenshot::SaveWindow(m_dlg, path)) << path;
        EXPECT_TRUE(ikw::gditest::ReadPng(path, p.width, p.height, p.pixels)) << path;
        return p;
    }
    static BOOL Enabled(HWND w) { return IsWindowEnabled(w); }
    static BOOL Visible(HWND w) { return (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0 ? TRUE : FALSE; }

    ikw::testing::TestRoot m_root;
    HMODULE m_res{nullptr};
    HWND m_dlg{nullptr};
};

} // namespace panetest
