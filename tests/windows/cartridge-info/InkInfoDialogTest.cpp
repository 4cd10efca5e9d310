// The cartridge information dialog opened against simulated printers: the chips read one after
// another over the command channel, each column filled from its chip and the profile, bad or
// missing replies shown as unknown, and the colour icons of the status reply's ink codes.
#include <array>
#include <cstdio>
#include <string>

#include "../status-panes/PaneTest.h"
#include "CartridgeInfoTest.h"
#include "engine/CTwCmdChnl.h"
#include "testing/TextFit.h"
#include "testing/WindowDriver.h"
#include "win/controls.h"
#include "win/resource.h"
#include "windows/CInkInfoDlg.h"

namespace {

using cartinfo::CartridgeInfoTest;
using cartinfo::kProfile;
using ikw::testing::WindowDriver;

constexpr char16_t kUnknown[] = u"Неизвестно";
constexpr char16_t kGenuine[] = u"Оригинальный картридж NORVA";
constexpr char16_t kFlagged[] = u"Неоригинальный картридж";

struct Column {
    std::u16string maker, inkType, code, date;
    bool operator==(const Column&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Column& c) {
    return os << "{" << ikw::ToUtf8(c.maker) << " | " << ikw::ToUtf8(c.inkType) << " | "
              << ikw::ToUtf8(c.code) << " | " << ikw::ToUtf8(c.date) << "}";
}

const Column kUnknownColumn{kUnknown, kUnknown, kUnknown, kUnknown};
// What the chips of the test printers show.
const std::array<Column, 4> kChipColumns = {
    Column{kGenuine, u"Черный", u"NQ-71 Black", u"2010/05"},
    Column{kGenuine, u"Голубой", u"NQ-72 Cyan", u"2021/12"},
    Column{u"ACME", u"Пурпурный", u"NQ-73 Magenta", kUnknown},
    Column{u"norva", kUnknown, kUnknown, kUnknown},
};

// The colours of the image library's icons 779, 781, 782 and 785.
constexpr COLORREF kIconColours[4] = {RGB(0x20, 0x20, 0x20), RGB(0x00, 0xB0, 0xE0), RGB(0xE0, 0x00, 0x90),
                                      RGB(0xF0, 0xD0, 0x00)};

constexpr UINT_PTR kGuardTimer = 77;
// Virtual milliseconds: far beyond four requests even on a loaded machine.
constexpr UINT kGuardMs = 400000;

// The dialog with a test's eyes: once every cartridge was asked (or the start failed) it reads
// the fields, optionally takes a picture, and closes itself as the OK button would.
class DrivenInkInfoDlg : public CInkInfoDlg {
public:
    explicit DrivenInkInfoDlg(std::string png = {}) : CInkInfoDlg(nullptr), m_png(std::move(png)) {}

    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_INITDIALOG) {
            SetTimer(hwnd, kGuardTimer, kGuardMs, nullptr);
        } else if (msg == WM_TIMER && wParam == kGuardTimer) {
            timedOut = true;
            Finish(hwnd);
            return TRUE;
        }
        const INT_PTR result = CInkInfoDlg::DialogProc(hwnd, msg, wParam, lParam);
        if (msg == WM_TWSENDREV) {
            ++notices;
            if (closeAfterFirst) {
                WindowDriver::Click(GetDlgItem(hwnd, kOkButton));
                closeAfterFirst = false;
            }
        }
        const bool failedStart = msg == WM_INITDIALOG && m_nRequestState != kRequested;
        if (!finished && (failedStart || (msg == WM_TWSENDREV && m_nIndex >= kCartridges))) {
            Finish(hwnd);
        }
        return result;
    }

    std::array<Column, 4> columns;
    // For each icon control, how many of its pixels have each of the test icons' colours.
    int iconPixels[4][4] = {};
    std::array<HICON, 4> icons{};
    int notices = 0;
    bool finished = false;
    bool timedOut = false;
    bool closeAfterFirst = false;

private:
    void Finish(HWND hwnd) {
        finished = true;
        KillTimer(hwnd, kGuardTimer);
        for (int c = 0; c < kCartridges; ++c) {
            const auto text = [hwnd](int id) { return WindowDriver::Text(GetDlgItem(hwnd, id)); };
            columns[c] = Column{text(kColumnIds[c].maker), text(kColumnIds[c].inkType),
                                text(kColumnIds[c].code), text(kColumnIds[c].date)};
            icons[c] =
                reinterpret_cast<HICON>(SendMessageW(GetDlgItem(hwnd, kFirstIconId + c), STM_GETICON, 0, 0));
        }
        if (!m_png.empty()) {
            ikw::testing::Screenshot::Repaint(hwnd);
            panetest::Picture picture;
            EXPECT_TRUE(ikw::testing::Screenshot::SaveWindow(hwnd, m_png)) << m_png;
            EXPECT_EQ(ikw::testing::TextFit::Overflows(hwnd), std::vector<std::string>{});
            EXPECT_TRUE(ikw::gditest::ReadPng(m_png, picture.width, picture.height, picture.pixels)) << m_png;
            for (int c = 0; c < kCartridges; ++c) {
                RECT rc{};
                GetWindowRect(GetDlgItem(hwnd, kFirstIconId + c), &rc);
                MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&rc), 2);
                for (int k = 0; k < kCartridges; ++k) {
                    iconPixels[c][k] = picture.Count(hwnd, rc, kIconColours[k]);
                }
            }
        }
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }

    std::string m_png;
};

class InkInfoDialog : public CartridgeInfoTest {
protected:
    int Commands(const char* printer) { return m.m_sim.Find(printer)->Stats().commands; }
};

TEST_F(InkInfoDialog, EachSlotShowsItsChip) {
    EnableTrace();
    for (const char16_t* printer : {u"chips", u"ps"}) {
        DrivenInkInfoDlg dlg;
        EXPECT_EQ(dlg.DoModal(kProfile, printer, nullptr), 2) << ikw::ToUtf8(printer);
        ASSERT_FALSE(dlg.timedOut) << ikw::ToUtf8(printer);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(dlg.columns[c], kChipColumns[c]) << ikw::ToUtf8(printer) << " column " << c;
        }
        EXPECT_EQ(dlg.m_ChipInfo[0].IC1, 0x1A2B);
        EXPECT_EQ(dlg.m_ChipInfo[3].FormatVersion, 0);
        EXPECT_EQ(dlg.m_pCmdChnl, nullptr);
        EXPECT_EQ(dlg.m_nRequestState, CInkInfoDlg::kIdle);
        EXPECT_EQ(dlg.m_bOpen, 0);
    }
    // One "ii" per cartridge, numbered from 1.
    EXPECT_EQ(Commands("chips"), 4);
    EXPECT_TRUE(Logged("VORN reply : @BDC PS"));
    EXPECT_TRUE(Logged("Analyze VORN reply result : 1"));
}

TEST_F(InkInfoDialog, BadOrMissingRepliesShowTheirColumnUnknown) {
    struct Case {
        const char* name;
        std::string control; // applied to the "chips" printer before the dialog opens
        std::array<bool, 4> unknown;
        const char* trace;
    };
    const Case cases[] = {
        {"no terminator", "chip 1 terminator none", {false, true, false, false}, "no end byte"},
        {"cut short", "fault command truncate 20 times 1", {true, false, false, false}, "not closed"},
        {"garbled", "fault command garble times 1", {true, false, false, false}, "no @BDC PS header"},
        {"not @BDC PS", "reply ii ii:NA;", {true, true, true, true}, "no @BDC PS header"},
        {"no reply", "fault command drop times 1", {true, false, false, false}, "VORN reply : NULL"},
    };
    for (const Case& c : cases) {
        EnableTrace();
        ASSERT_EQ(Control("chips", c.control), "OK") << c.name;
        DrivenInkInfoDlg dlg;
        EXPECT_EQ(dlg.DoModal(kProfile, u"chips", nullptr), 2) << c.name;
        ASSERT_FALSE(dlg.timedOut) << c.name;
        for (int col = 0; col < 4; ++col) {
            EXPECT_EQ(dlg.columns[col], c.unknown[col] ? kUnknownColumn : kChipColumns[col])
                << c.name << " " << col;
        }
        EXPECT_TRUE(Logged(c.trace)) << c.name;
        // Back to the plain printer for the next case.
        for (const char* undo : {"chip 1 terminator 12", "fault command none", "reply ii none"}) {
            ASSERT_EQ(Control("chips", undo), "OK");
        }
        SetTraceEnable(FALSE);
        std::remove(m.m_root.Host(cartinfo::kLogFolder + std::string("IKW4.LOG")).c_str());
    }
}

TEST_F(InkInfoDialog, SlotsWithoutAChipAreUnknown) {
    // The sample printer's simulator carries no chips.
    DrivenInkInfoDlg dlg;
    EXPECT_EQ(dlg.DoModal(kProfile, twtest::kLocal, nullptr), 2);
    ASSERT_FALSE(dlg.timedOut);
    for (const Column& c : dlg.columns) {
        EXPECT_EQ(c, kUnknownColumn);
    }
    EXPECT_EQ(dlg.notices, 4); // each cartridge was still asked
}

TEST_F(InkInfoDialog, NoUsableChannelShowsEveryFieldUnknown) {
    EnableTrace();
    // A network interface without the print server's tunnel, and a printer nobody serves.
    for (const char16_t* printer : {u"nic", u"nobody", u""}) {
        DrivenInkInfoDlg dlg;
        EXPECT_EQ(dlg.DoModal(kProfile, printer, nullptr), 2) << ikw::ToUtf8(printer);
        for (const Column& c : dlg.columns) {
            EXPECT_EQ(c, kUnknownColumn) << ikw::ToUtf8(printer);
        }
        EXPECT_EQ(dlg.notices, 0);
    }
    EXPECT_TRUE(Logged("channel 0x4 not usable"));
}

TEST_F(InkInfoDialog, LogoFlagsDecideTheMakerLine) {
    DrivenInkInfoDlg dlg;
    // Slot 0 flagged in the low byte, slot 2 in the second byte.
    EXPECT_EQ(dlg.DoModalWithLogo(kProfile, u"chips", nullptr, 0x0401), 2);
    ASSERT_FALSE(dlg.timedOut);
    const std::array<std::u16string, 4> makers = {kFlagged, kGenuine, kFlagged, kGenuine};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(dlg.columns[c].maker, makers[c]) << c;
        EXPECT_EQ(dlg.columns[c].code, kChipColumns[c].code) << c;
    }
}

TEST_F(InkInfoDialog, ProfileScanStopsAtTheFirstMissingKeyAndStepsOverADamagedOne) {
    // The chip of slot 0 carries BLACK02's codes, which lies behind a gap.
    m.m_root.WriteFile("C:\\gap.ini", "[VORN]\r\nBLACK00=312C31\r\nBLACK02=363639392C332C4E512D3731\r\n"
                                      "COLOR00=362C362C5859\r\nCOLOR01=363639392C332C4E512D3731\r\n");
    DrivenInkInfoDlg dlg;
    EXPECT_EQ(dlg.DoModal(u"C:\\gap.ini", u"chips", nullptr), 2);
    ASSERT_FALSE(dlg.timedOut);
    // Found as the second colour entry instead.
    EXPECT_EQ(dlg.columns[0], (Column{kGenuine, u"Пурпурный", u"NQ-71", u"2010/05"}));
    // Without the colour entries nothing matches.
    m.m_root.WriteFile("C:\\gap.ini", "[VORN]\r\nBLACK00=312C31\r\nBLACK02=363639392C332C4E512D3731\r\n");
    DrivenInkInfoDlg again;
    again.DoModal(u"C:\\gap.ini", u"chips", nullptr);
    EXPECT_EQ(again.columns[0], (Column{kGenuine, kUnknown, kUnknown, u"2010/05"}));
    // A damaged entry (no hexadecimal pairs, or no two codes) is stepped over, not an end.
    m.m_root.WriteFile("C:\\gap.ini", "[VORN]\r\nBLACK00=312C31\r\nBLACK01=ZZ\r\nBLACK02=41\r\n"
                                      "BLACK03=363639392C332C4E512D3731\r\n");
    EnableTrace();
    DrivenInkInfoDlg damaged;
    damaged.DoModal(u"C:\\gap.ini", u"chips", nullptr);
    EXPECT_EQ(damaged.columns[0].code, u"NQ-71");
    EXPECT_TRUE(Logged("BLACK01 skipped"));
    EXPECT_TRUE(Logged("BLACK02 skipped"));
}

TEST_F(InkInfoDialog, ClosingStopsTheRequests) {
    DrivenInkInfoDlg dlg;
    dlg.closeAfterFirst = true;
    EXPECT_EQ(dlg.DoModal(kProfile, u"chips", nullptr), 2);
    EXPECT_FALSE(dlg.finished);
    EXPECT_EQ(dlg.notices, 1);
    EXPECT_EQ(dlg.m_pCmdChnl, nullptr);
    EXPECT_EQ(dlg.m_nRequestState, CInkInfoDlg::kIdle);
    // The worker is gone: nothing more reaches the printer.
    const int sent = Commands("chips");
    EXPECT_LE(sent, 2);
    WindowDriver::RunFor(3000);
    EXPECT_EQ(Commands("chips"), sent);
    // A second opening starts afresh from the first cartridge.
    EXPECT_EQ(dlg.DoModal(kProfile, u"chips", nullptr), 2);
    EXPECT_TRUE(dlg.finished);
    EXPECT_EQ(dlg.notices, 5);
    EXPECT_EQ(dlg.columns[3], kChipColumns[3]);
}

TEST_F(InkInfoDialog, ColumnsShowTheInkCodesIcons) {
    const WORD codes[4] = {0x1101, 3, 0x4304, 5};
    const std::string png = m.m_root.Path() + "/cartridge-info.png";
    DrivenInkInfoDlg dlg(png);
    EXPECT_EQ(dlg.DoModal(kProfile, u"chips", codes), 2);
    ASSERT_FALSE(dlg.timedOut);
    for (int c = 0; c < 4; ++c) {
        EXPECT_NE(dlg.icons[c], nullptr) << c;
        for (int k = 0; k < 4; ++k) {
            if (k == c) {
                EXPECT_GT(dlg.iconPixels[c][k], 0) << c;
            } else {
                EXPECT_EQ(dlg.iconPixels[c][k], 0) << c << " shows " << k;
            }
        }
    }
    EXPECT_EQ(dlg.columns[1], kChipColumns[1]);
}

TEST_F(InkInfoDialog, IconsAreSetOncePerOpening) {
    DrivenInkInfoDlg dlg;
    const WORD none[4] = {2, 2, 2, 2};
    const WORD codes[4] = {1, 3, 4, 5};
    // Before the dialog has a window nothing is set, and nothing is remembered.
    EXPECT_FALSE(dlg.SetInkIcon(codes));
    EXPECT_EQ(dlg.m_bIconSet, 0);
    // The status window's codes come after the opening without any of its own.
    struct Late : DrivenInkInfoDlg {
        explicit Late(std::string png) : DrivenInkInfoDlg(std::move(png)) {}
        const WORD* first = nullptr;
        const WORD* second = nullptr;
        BOOL results[3] = {};
        INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
            if (msg == WM_TWSENDREV && m_nIndex == 0) {
                results[0] = SetInkIcon(nullptr);
                results[1] = SetInkIcon(first);
                results[2] = SetInkIcon(second);
            }
            return DrivenInkInfoDlg::DialogProc(hwnd, msg, wParam, lParam);
        }
    } late(m.m_root.Path() + "/late.png");
    late.first = codes;
    late.second = none;
    EXPECT_EQ(late.DoModal(kProfile, u"chips", nullptr), 2);
    EXPECT_FALSE(late.results[0]);
    EXPECT_TRUE(late.results[1]);
    EXPECT_TRUE(late.results[2]);
    // The first codes' icons stay: the second call set nothing.
    for (int c = 0; c < 4; ++c) {
        EXPECT_GT(late.iconPixels[c][c], 0) << c;
    }
    // Codes without an icon set none.
    DrivenInkInfoDlg plain;
    plain.DoModal(kProfile, u"chips", none);
    for (HICON icon : plain.icons) {
        EXPECT_EQ(icon, nullptr);
    }
}

TEST_F(InkInfoDialog, TemplateHasItsFieldsAndTexts) {
    const HWND dlg = CreateDialogParamW(m_res, MAKEINTRESOURCEW(CInkInfoDlg::kTemplateId), nullptr,
                                        panetest::PlainDialogProc, 0);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(WindowDriver::Text(dlg), u"Информация о картридже");
    EXPECT_EQ(WindowDriver::Text(GetDlgItem(dlg, 2)), u"OK");
    EXPECT_NE(WindowDriver::Style(GetDlgItem(dlg, 2)) & BS_DEFPUSHBUTTON, 0u);
    for (int c = 0; c < 4; ++c) {
        const auto& ids = CInkInfoDlg::kColumnIds[c];
        for (int id : {ids.maker, ids.inkType, ids.code, ids.date}) {
            EXPECT_NE(GetDlgItem(dlg, id), nullptr) << id;
        }
        EXPECT_EQ(WindowDriver::Style(GetDlgItem(dlg, 420 + c)) & SS_TYPEMASK, static_cast<DWORD>(SS_ICON))
            << c;
        // The rows lie one under another and the columns left to right.
        RECT maker{};
        RECT date{};
        GetWindowRect(GetDlgItem(dlg, ids.maker), &maker);
        GetWindowRect(GetDlgItem(dlg, ids.date), &date);
        EXPECT_LT(maker.top, date.top) << c;
        if (c > 0) {
            RECT left{};
            GetWindowRect(GetDlgItem(dlg, CInkInfoDlg::kColumnIds[c - 1].maker), &left);
            EXPECT_LT(left.right, maker.left) << c;
        }
    }
    DestroyWindow(dlg);
}

} // namespace
