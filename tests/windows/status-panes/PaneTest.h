// What the pane tests share: a fresh root with the language library staged and loaded as the
// context's resource module and the driver's image library as its image module, the meter
// classes registered, and the status window's template shown as a modeless dialog that hands
// its owner-drawn buttons to the pane under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/CPrinterStatus.h"
#include "engine/CProgressInfo.h"
#include "engine/StatusTables.h"
#include "foundation/CMonitorContext.h"
#include "ikw/gditest.h"
#include "meterctl/MeterClasses.h"
#include "testing/Screenshot.h"
#include "testing/TestRoot.h"
#include "testing/TextFit.h"
#include "testing/WindowDriver.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/string.h"
#include "win/window.h"
#include "windows/CBaseView.h"

namespace panetest {

constexpr char kResDll[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr char16_t kResDllW[] = u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr char kImageDll[] = "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7BMP.DLL";
constexpr char16_t kImageDllW[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7BMP.DLL";
constexpr UINT kStatusTemplate = 102;

// The pane whose owner-drawn buttons the dialog draws.
inline CBaseView* g_drawingPane = nullptr;

inline INT_PTR CALLBACK PlainDialogProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DRAWITEM && g_drawingPane != nullptr) {
        g_drawingPane->OnDrawItem(static_cast<int>(wParam), reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// The colours of the image library's pictures and icons.
constexpr COLORREF kReadyPicture = RGB(0, 160, 0);     // 511
constexpr COLORREF kWarningPicture = RGB(230, 160, 0); // 510
constexpr COLORREF kErrorPicture = RGB(200, 0, 0);     // 512
constexpr COLORREF kBanner = RGB(0, 40, 120);          // 595
constexpr COLORREF kInfoIcon = RGB(32, 88, 208);       // 631
constexpr COLORREF kPauseOverlay = RGB(240, 176, 0);   // 640
constexpr COLORREF kInkBlinkIcon = RGB(255, 128, 0);   // 770

// A status object as the interpretation makes it: the row of a status number, the display type
// row of its type (or the one given) and a troubleshooting kind.
inline std::unique_ptr<CPrinterStatus> MakeStatus(int statusNo, DWORD tsType = TROUBLESHOOT_TYPE_NONE,
                                                  const StatusBuff* buff = nullptr,
                                                  const DispTypeRow* disp = nullptr) {
    StatusClassInfo info;
    for (const StatusInfoRow& row : g_StatusInfoTable) {
        if (row.StatusNo == statusNo) {
            info.pStatusInfo = &row;
            break;
        }
    }
    EXPECT_NE(info.pStatusInfo, nullptr) << statusNo;
    if (disp == nullptr && info.pStatusInfo != nullptr) {
        for (const DispTypeRow& row : g_DispTypeTable) {
            if (row.DispType == info.pStatusInfo->DispType) {
                disp = &row;
                break;
            }
        }
    }
    info.pDispType = disp;
    info.pStatusBuff = buff;
    info.tsInfo.dwType = tsType;
    return std::make_unique<CPrinterStatus>(&info);
}

// A job record as the progress meter hands it over, shown.
inline ProgressData MakeJob(DWORD jobId, const char16_t* document) {
    ProgressData job{};
    job.dwJobId = jobId;
    job.dwParam = 1;
    std::u16string(document).copy(job.szDocument, PROGRESS_TEXT_CHARS - 1);
    return job;
}

inline std::u16string LibraryString(UINT id) {
    LPCWSTR text = nullptr;
    const int n = LoadStringW(g_MonitorContext.GetResourceInstance(), id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 ? std::u16string(text, static_cast<size_t>(n)) : std::u16string();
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
        m_root.CopyFromStage(kImageDll);
        m_res = LoadLibraryW(kResDllW);
        ASSERT_NE(m_res, nullptr);
        m_images = LoadLibraryW(kImageDllW);
        ASSERT_NE(m_images, nullptr);
        g_MonitorContext.SetResourceInstance(m_res);
        g_MonitorContext.SetImageResourceInstance(m_images);
        // The ink meters of the template need their class before the dialog is made, as the
        // status window's ink tank pane registers it when the window object is built.
        RegisterMeterClasses(m_res);
        m_dlg = CreateDialogParamW(m_res, MAKEINTRESOURCEW(kStatusTemplate), nullptr, PlainDialogProc, 0);
        ASSERT_NE(m_dlg, nullptr);
        ShowWindow(m_dlg, SW_SHOW);
    }
    void TearDown() override {
        if (m_dlg != nullptr) {
            DestroyWindow(m_dlg);
        }
        ikw::testing::WindowDriver::RunUntilIdle();
        g_drawingPane = nullptr;
        g_MonitorContext.SetResourceInstance(nullptr);
        g_MonitorContext.SetImageResourceInstance(nullptr);
        if (m_res != nullptr) {
            UnregisterMeterClasses(m_res);
            FreeLibrary(m_res);
        }
        if (m_images != nullptr) {
            FreeLibrary(m_images);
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
        // What the capture shows has no text cut by its control.
        EXPECT_EQ(ikw::testing::TextFit::Overflows(m_dlg), std::vector<std::string>{}) << name;
        EXPECT_TRUE(ikw::gditest::ReadPng(path, p.width, p.height, p.pixels)) << path;
        return p;
    }
    static BOOL Enabled(HWND w) { return IsWindowEnabled(w); }
    static BOOL Visible(HWND w) { return (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0 ? TRUE : FALSE; }

    ikw::testing::TestRoot m_root;
    HMODULE m_res{nullptr};
    HMODULE m_images{nullptr};
    HWND m_dlg{nullptr};
};

} // namespace panetest
