// The classic look of windows and controls, seen through screenshots and pixel probes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "lookids.h"
#include "testing/Screenshot.h"
#include "testing/TestRoot.h"
#include "testing/TextFit.h"
#include "testing/WindowDriver.h"
#include "win/windows.h"

namespace {

using ikw::testing::Screenshot;
using ikw::testing::TextFit;
using ikw::testing::WindowDriver;

INT_PTR CALLBACK Quiet(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

struct Picture {
    int width{0};
    int height{0};
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB
    COLORREF At(int x, int y) const {
        const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
};

// The folder under the root that the layer writes each drawn window's picture to from now on.
std::string StartCapture(const ikw::testing::TestRoot& root) {
    const std::string dir = root.Path() + "/capture";
    std::filesystem::create_directories(dir);
    ikw::SetSetting("IKW_CAPTURE_DIR", dir);
    return dir;
}

// The top-level window both capture cases draw: 200 by 100 at (50, 60), captioned "Окно".
HWND MakeCapturedFrame() {
    return CreateWindowExW(0, u"STATIC", u"Окно", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, 200, 100, nullptr,
                           nullptr, nullptr, nullptr);
}

// The picture of `w` in that folder.
std::string PictureOf(const std::string& dir, HWND w) {
    char name[32];
    std::snprintf(name, sizeof name, "/window-%08x.png",
                  static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(w)));
    return dir + name;
}

TEST(Look, DialogWithCyrillicCaptionIsCapturedAsAPersonSeesIt) {
    ikw::testing::TestRoot root;
    HWND dlg = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_LOOK), nullptr, Quiet, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    WindowDriver::RunUntilIdle();
    const std::string path = root.Path() + "/dialog.png";
    ASSERT_TRUE(Screenshot::SaveWindow(dlg, path));
    Picture pic;
    ASSERT_TRUE(ikw::gditest::ReadPng(path, pic.width, pic.height, pic.pixels));
    RECT wr{};
    GetWindowRect(dlg, &wr);
    EXPECT_EQ(pic.width, wr.right - wr.left);
    EXPECT_EQ(pic.height, wr.bottom - wr.top);

    // The caption bar: its colour, with the title's letters drawn over it.
    const COLORREF caption = GetSysColor(COLOR_ACTIVECAPTION);
    int bar = 0;
    int letters = 0;
    for (int y = 4; y < 19; ++y) {
        for (int x = 4; x < pic.width / 2; ++x) {
            (pic.At(x, y) == caption ? bar : letters) += 1;
        }
    }
    EXPECT_GT(bar, 200);
    EXPECT_GT(letters, 40);
    // The frame's outer light edge, and the close button at the right of the caption.
    EXPECT_EQ(pic.At(0, pic.height / 2), GetSysColor(COLOR_3DLIGHT));
    EXPECT_NE(pic.At(pic.width - 12, 11), caption);

    // The client area is the button face; controls show their own faces.
    RECT client{};
    GetClientRect(dlg, &client);
    POINT corner{client.right - 2, client.bottom / 2};
    ClientToScreen(dlg, &corner);
    EXPECT_EQ(pic.At(corner.x - wr.left, corner.y - wr.top), GetSysColor(COLOR_BTNFACE));
    HWND edit = GetDlgItem(dlg, IDC_LOOK_EDIT);
    RECT er{};
    GetWindowRect(edit, &er);
    EXPECT_EQ(Screenshot::Pixel(edit, (er.right - er.left) - 4, (er.bottom - er.top) / 2),
              GetSysColor(COLOR_WINDOW));
    HWND ok = GetDlgItem(dlg, IDOK);
    EXPECT_EQ(Screenshot::Pixel(ok, 0, 0), GetSysColor(COLOR_WINDOWFRAME)); // the default button's frame
    HWND check = GetDlgItem(dlg, IDC_LOOK_CHECK);
    RECT cr{};
    GetClientRect(check, &cr);
    EXPECT_EQ(Screenshot::Pixel(check, 6, cr.bottom / 2), GetSysColor(COLOR_WINDOW)); // the empty box
    SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
    WindowDriver::RunUntilIdle();
    int ticks = 0;
    for (int y = 0; y < cr.bottom; ++y) {
        for (int x = 0; x < 13; ++x) {
            ticks += Screenshot::Pixel(check, x, y) == GetSysColor(COLOR_BTNTEXT) ? 1 : 0;
        }
    }
    EXPECT_GT(ticks, 10);
    // The label's Cyrillic text is drawn in the text colour.
    HWND label = GetDlgItem(dlg, IDC_LOOK_LABEL);
    RECT lr{};
    GetClientRect(label, &lr);
    int ink = 0;
    for (int y = 0; y < lr.bottom; ++y) {
        for (int x = 0; x < lr.right; ++x) {
            ink += Screenshot::Pixel(label, x, y) != GetSysColor(COLOR_BTNFACE) ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 30);
    DestroyWindow(dlg);
}

TEST(Look, TheCloseBoxIsGreyedWhileTheSystemMenuDisablesClose) {
    ikw::testing::TestRoot root;
    HWND dlg = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_LOOK), nullptr, Quiet, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    // The cross's pixels in the text colour, at the right of the caption.
    const auto crossInk = [&] {
        Screenshot::Repaint(dlg);
        RECT wr{};
        GetWindowRect(dlg, &wr);
        int ink = 0;
        for (int y = 3; y < 22; ++y) {
            for (int x = (wr.right - wr.left) - 24; x < (wr.right - wr.left) - 3; ++x) {
                ink += Screenshot::Pixel(dlg, x, y) == GetSysColor(COLOR_BTNTEXT) ? 1 : 0;
            }
        }
        return ink;
    };
    EXPECT_GT(crossInk(), 5);
    for (const UINT how : {UINT{MF_DISABLED}, UINT{MF_GRAYED}}) {
        EnableMenuItem(GetSystemMenu(dlg, FALSE), SC_CLOSE, MF_BYCOMMAND | how);
        EXPECT_EQ(crossInk(), 0) << how;
        EnableMenuItem(GetSystemMenu(dlg, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
        EXPECT_GT(crossInk(), 5);
    }
    DestroyWindow(dlg);
}

// A dialog that gives its client area and its statics the white brush and sets no colours.
INT_PTR CALLBACK WhiteBrush(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_CTLCOLORDLG || msg == WM_CTLCOLORSTATIC
               ? reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH))
               : FALSE;
}

TEST(Look, ControlsDrawTheirTextWithTheColoursTheParentLeftOnTheDc) {
    ikw::testing::TestRoot root;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // Face-coloured pixels of a control, right of `from` (a check box's mark has face-coloured edges).
    const auto faceIn = [&](HWND control, int from = 0) {
        RECT r{};
        GetClientRect(control, &r);
        int n = 0;
        for (int y = 0; y < r.bottom; ++y) {
            for (int x = from; x < r.right; ++x) {
                n += Screenshot::Pixel(control, x, y) == face ? 1 : 0;
            }
        }
        return n;
    };
    // A brush alone keeps the DC's own background, white: no grey box behind the texts.
    HWND white =
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_LOOK), nullptr, WhiteBrush, 0);
    ASSERT_NE(white, nullptr);
    ShowWindow(white, SW_SHOW);
    Screenshot::Repaint(white);
    for (const int id : {IDC_LOOK_LABEL, IDC_LOOK_CHECK, IDC_LOOK_GROUP}) {
        EXPECT_EQ(faceIn(GetDlgItem(white, id), id == IDC_LOOK_CHECK ? 14 : 0), 0) << id;
    }
    EXPECT_EQ(Screenshot::Pixel(GetDlgItem(white, IDC_LOOK_LABEL), 1, 1), RGB(255, 255, 255));
    // The text is still drawn, in the DC's text colour.
    RECT lr{};
    GetClientRect(GetDlgItem(white, IDC_LOOK_LABEL), &lr);
    int ink = 0;
    for (int x = 0; x < lr.right; ++x) {
        for (int y = 0; y < lr.bottom; ++y) {
            ink += Screenshot::Pixel(GetDlgItem(white, IDC_LOOK_LABEL), x, y) == RGB(0, 0, 0) ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 20);
    // Left to the default handling, the controls take the system's face colour.
    HWND plain = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_LOOK), nullptr, Quiet, 0);
    ASSERT_NE(plain, nullptr);
    ShowWindow(plain, SW_SHOW);
    Screenshot::Repaint(plain);
    EXPECT_EQ(Screenshot::Pixel(GetDlgItem(plain, IDC_LOOK_LABEL), 1, 1), face);
    EXPECT_GT(faceIn(GetDlgItem(plain, IDC_LOOK_LABEL)), 100);
    DestroyWindow(plain);
    DestroyWindow(white);
}

TEST(Look, TextFitFindsTheTextsTheirControlsCut) {
    ikw::testing::TestRoot root;
    HWND dlg = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_LOOK), nullptr, Quiet, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    EXPECT_EQ(TextFit::Overflows(dlg), std::vector<std::string>{}) << "the template's texts fit its controls";
    // A button, a label and a check box too narrow for their texts; a hidden one is not seen.
    SetDlgItemTextW(dlg, IDCANCEL, u"Сделать недоступной данную возможность");
    SetDlgItemTextW(dlg, IDC_LOOK_LABEL, u"Чернила заканчиваются, замените картридж как можно скорее");
    SetDlgItemTextW(dlg, IDC_LOOK_CHECK, u"Звуковое оповещение о состоянии");
    SetDlgItemTextW(dlg, IDC_LOOK_RADIO, u"Вариант, который не помещается в кнопке");
    ShowWindow(GetDlgItem(dlg, IDC_LOOK_RADIO), SW_HIDE);
    const std::vector<std::string> cut = TextFit::Overflows(dlg);
    ASSERT_EQ(cut.size(), 3u) << ::testing::PrintToString(cut);
    for (const int id : {IDCANCEL, IDC_LOOK_LABEL, IDC_LOOK_CHECK}) {
        const std::string name = "control " + std::to_string(id) + " ";
        EXPECT_TRUE(std::any_of(cut.begin(), cut.end(), [&](const std::string& c) {
            return c.rfind(name, 0) == 0;
        })) << id;
    }
    DestroyWindow(dlg);
}

TEST(Look, TheRichEditBarHasAThumbWhileThereIsSomethingToScroll) {
    ikw::testing::TestRoot root;
    HWND top = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 220, 80, nullptr, nullptr,
                               nullptr, nullptr);
    std::u16string text;
    for (int i = 0; i < 12; ++i) {
        text += u"Строка текста\r\n";
    }
    HWND rich =
        CreateWindowExW(0, u"RichEdit", text.c_str(), WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, 0, 0,
                        120, 80, top, nullptr, nullptr, nullptr);
    ASSERT_NE(rich, nullptr);
    // The thumb's light inner edge in the bar's second column (window coordinates), between
    // rows `from` and `to` of the track: the track itself is flat.
    const auto column = [&](int from, int to) {
        Screenshot::Repaint(top);
        int n = 0;
        for (int y = from; y < to; ++y) {
            n += Screenshot::Pixel(rich, 120 - 16 + 1, y) == GetSysColor(COLOR_BTNHIGHLIGHT) ? 1 : 0;
        }
        return n;
    };
    EXPECT_GE(column(16, 40), 8) << "the thumb at the top of the track";
    EXPECT_EQ(column(56, 64), 0) << "the track further down";
    SendMessageW(rich, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_GE(column(40, 64), 8) << "the thumb at the bottom of the track";
    EXPECT_EQ(column(16, 24), 0);
    // A text that fits: no bar at all; kept by ES_DISABLENOSCROLL, it has no thumb.
    SetWindowTextW(rich, u"Коротко");
    Screenshot::Repaint(top);
    EXPECT_EQ(Screenshot::Pixel(rich, 120 - 15, 40), GetSysColor(COLOR_WINDOW));
    SetWindowLongW(rich, GWL_STYLE, GetWindowLongW(rich, GWL_STYLE) | WS_VSCROLL | ES_DISABLENOSCROLL);
    EXPECT_EQ(column(16, 64), 0);
    DestroyWindow(top);
}

TEST(Look, TheCloseBoxFollowsItsSystemMenuItemWithoutBeingAskedToRepaint) {
    ikw::testing::TestRoot root;
    HWND dlg = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_LOOK), nullptr, Quiet, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    UpdateWindow(dlg);
    RECT update{};
    EXPECT_FALSE(GetUpdateRect(dlg, &update, FALSE));
    EnableMenuItem(GetSystemMenu(dlg, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    EXPECT_TRUE(GetUpdateRect(dlg, &update, FALSE)) << "greying Close asks for the frame to be drawn again";
    UpdateWindow(dlg);
    RECT wr{};
    GetWindowRect(dlg, &wr);
    int ink = 0;
    for (int y = 3; y < 22; ++y) {
        for (int x = (wr.right - wr.left) - 24; x < (wr.right - wr.left) - 3; ++x) {
            ink += Screenshot::Pixel(dlg, x, y) == GetSysColor(COLOR_BTNTEXT) ? 1 : 0;
        }
    }
    EXPECT_EQ(ink, 0);
    DestroyWindow(dlg);
}

TEST(Look, CaptureDirectoryAndTheVirtualScreen) {
    ikw::testing::TestRoot root;
    const std::string dir = StartCapture(root);
    HWND w = MakeCapturedFrame();
    ASSERT_NE(w, nullptr);
    WindowDriver::RunUntilIdle();
    const std::string picture = PictureOf(dir, w);
    Picture pic;
    ASSERT_TRUE(ikw::gditest::ReadPng(picture, pic.width, pic.height, pic.pixels));
    EXPECT_EQ(pic.width, 200);
    EXPECT_EQ(pic.height, 100);
    // Each picture is written beside its name and renamed over it: only whole pictures stay.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().extension(), ".png") << entry.path();
    }
    ikw::SetSetting("IKW_CAPTURE_DIR", "");

    const std::string screen = root.Path() + "/screen.png";
    ASSERT_TRUE(Screenshot::SaveScreen(screen));
    Picture all;
    ASSERT_TRUE(ikw::gditest::ReadPng(screen, all.width, all.height, all.pixels));
    EXPECT_EQ(all.width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(all.height, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(all.At(5, 5), GetSysColor(COLOR_BACKGROUND));
    EXPECT_EQ(all.At(50 + 100, 60 + 10), GetSysColor(COLOR_ACTIVECAPTION));
    EXPECT_EQ(all.At(5, all.height - 10), GetSysColor(COLOR_BTNFACE)); // the task bar
    DestroyWindow(w);
}

// Each picture carries the texts the window showed when it was drawn: a reader of a picture
// knows which state of the window it holds.
TEST(Look, ACapturedPictureCarriesTheTextsItShows) {
    ikw::testing::TestRoot root;
    const std::string dir = StartCapture(root);
    HWND w = MakeCapturedFrame();
    ASSERT_NE(w, nullptr);
    HWND group = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 60, w, nullptr, nullptr,
                                 nullptr);
    HWND title = CreateWindowExW(0, u"STATIC", u"Бумага\r\nзакончилась", WS_CHILD | WS_VISIBLE, 0, 0, 150, 30,
                                 group, nullptr, nullptr, nullptr);
    CreateWindowExW(0, u"STATIC", u"Скрыто", WS_CHILD, 0, 30, 150, 20, w, nullptr, nullptr, nullptr);
    CreateWindowExW(0, u"BUTTON", u"OK", WS_CHILD | WS_VISIBLE, 0, 60, 60, 20, w, nullptr, nullptr, nullptr);
    WindowDriver::RunUntilIdle();
    const std::string picture = PictureOf(dir, w);
    std::string texts;
    std::string state;
    ASSERT_TRUE(ikw::gditest::ReadPngText(picture, "Description", texts));
    ASSERT_TRUE(ikw::gditest::ReadPngText(picture, "State", state));
    // The caption, then each visible child's text on a line of its own, a parent's before its own children's.
    EXPECT_EQ(texts, "Окно\nБумага  закончилась\nOK");
    EXPECT_EQ(state, "settled");
    EXPECT_FALSE(ikw::gditest::ReadPngText(picture, "Comment", texts));
    Picture pic;
    ASSERT_TRUE(ikw::gditest::ReadPng(picture, pic.width, pic.height, pic.pixels));
    EXPECT_EQ(pic.width, 200);

    SetWindowTextW(title, u"Готово");
    WindowDriver::RunUntilIdle();
    ASSERT_TRUE(ikw::gditest::ReadPngText(picture, "Description", texts));
    EXPECT_EQ(texts, "Окно\nГотово\nOK");
    ikw::SetSetting("IKW_CAPTURE_DIR", "");
    DestroyWindow(w);
}

// A file that is no picture, or a picture whose chunks run past its end, has no texts.
TEST(Look, PngTextsOfBrokenFilesAreNotRead) {
    ikw::testing::TestRoot root;
    const std::string path = root.Path() + "/broken.png";
    std::string text;
    EXPECT_FALSE(ikw::gditest::ReadPngText(root.Path() + "/missing.png", "State", text));
    for (const std::string& bytes :
         {std::string("GIF89a"), std::string("\x89PNG\r\n\x1a\n\x7f\xff\xff\xf0iTXtState", 20),
          std::string("\x89PNG\r\n\x1a\n\0\0\0\x07iTXtState\0\0\0\0", 24)}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_FALSE(ikw::gditest::ReadPngText(path, "State", text)) << bytes.size();
    }
}

TEST(Look, RichEditAndListViewDrawAndMeasureTheirText) {
    ikw::testing::TestRoot root;
    HWND top = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 220, 60, nullptr, nullptr,
                               nullptr, nullptr);
    HWND rich = CreateWindowExW(0, u"RichEdit", u"Текст для проверки", WS_CHILD | WS_VISIBLE | ES_MULTILINE,
                                0, 0, 100, 40, top, nullptr, nullptr, nullptr);
    ASSERT_NE(rich, nullptr);
    SendMessageW(rich, EM_SETBKGNDCOLOR, 0, RGB(255, 255, 0));
    Screenshot::Repaint(top);
    EXPECT_EQ(Screenshot::Pixel(rich, 98, 38), RGB(255, 255, 0));
    int ink = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 100; ++x) {
            ink += Screenshot::Pixel(rich, x, y) != RGB(255, 255, 0) ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 20);

    HWND list = CreateWindowExW(0, u"SysListView32", u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 110, 0, 100, 40,
                                top, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    HDC dc = GetDC(list);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc, u"Голубой", 7, &size);
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    EXPECT_EQ(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(u"Голубой")), size.cx);
    DestroyWindow(top);
}

} // namespace
