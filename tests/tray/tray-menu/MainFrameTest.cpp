// The tray window object in the test's own process, on the staged sample driver: the separators
// the driver lists, the icon slot and the tooltip, the right click's key combination that ends
// the program, and the split of a program item's value at "/".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/DriverPaths.h"
#include "ikw/text.h"
#include "ikw/windowtest.h"
#include "testing/ProcessRecords.h"
#include "tray/CMainFrame.h"
#include "tray/TrayFixture.h"
#include "win/module.h"

namespace {

using tray_test::kPrinter;
using tray_test::TrayFixture;

constexpr char kSetupData[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\NQQ7SETUP.DAT";

class MainFrame : public TrayFixture {
protected:
    void TearDown() override {
        DropFrame();
        for (const int vk : {VK_CONTROL, VK_SHIFT, VK_SPACE}) {
            ikw::windowtest::SetKeyState(vk, false);
        }
        TrayFixture::TearDown();
    }

    // Cleans the frame up as its window's end would, without the quit that ends a program's
    // loop: the next case runs on this thread's queue.
    void DropFrame() {
        g_pMainFrame = nullptr;
        if (m_frame) {
            m_frame->DestroyWindow();
            ::DestroyWindow(m_frame->m_hWnd);
        }
        m_frame.reset();
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        }
    }

    // Gives the driver's "Menu" value of this name another text in its setup data.
    void SetMenuValue(const std::string& name, const std::string& value) {
        std::string data = root.ReadFile(kSetupData);
        const std::string line = "REGENTER = MENUKEY, \"" + name + "\", ";
        const std::size_t at = data.find(line);
        ASSERT_NE(at, std::string::npos) << name;
        const std::size_t end = data.find(", ALL", at);
        data.replace(at + line.size(), end - at - line.size(), "\"" + value + "\"");
        root.WriteFile(kSetupData, data);
    }

    // The frame for the sample printer with its settings and libraries loaded, as its start-up
    // leaves it before the icon is added.
    CMainFrame& Frame() {
        m_frame = std::make_unique<CMainFrame>();
        g_pMainFrame = m_frame.get();
        EXPECT_TRUE(m_frame->Create(u"TrayIconWClass", u"IKW3 TrayIcon", WS_MINIMIZE | WS_OVERLAPPEDWINDOW,
                                    GetModuleHandleW(nullptr), nullptr));
        const std::u16string printer = kPrinter;
        std::copy(printer.begin(), printer.end(), m_frame->m_szPrinterName);
        std::copy(printer.begin(), printer.end(), m_frame->m_szDriverName);
        const std::u16string port = u"USB001", model = u"NQ-Q7";
        std::copy(port.begin(), port.end(), m_frame->m_szPortName);
        std::copy(model.begin(), model.end(), m_frame->m_szModelID);
        EXPECT_TRUE(GetProfilePath(m_frame->m_szDatPath, MAX_PATH, m_frame->m_szDriverName,
                                   m_frame->m_szModelID, m_frame->m_szPrinterName));
        EXPECT_EQ(m_frame->LoadRegSet(), 1);
        EXPECT_EQ(m_frame->LoadResDll(m_frame->m_szResDllPath), 1);
        return *m_frame;
    }

    // The popup's items as "S" for a separator and "I" for an owner-drawn item.
    static std::string Shape(HMENU popup) {
        std::string shape;
        for (const auto& item : ikw::windowtest::MenuItems(popup)) {
            shape += (item.type & MFT_SEPARATOR) != 0 ? 'S' : (item.type & MFT_OWNERDRAW) != 0 ? 'I' : '?';
        }
        return shape;
    }

    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(MainFrame, SeparatorsStandBeforeTheListedItemsInListOrder) {
    // Five items show (ink ordering is not set up); the first separator always follows 901.
    const struct {
        const char* separators;
        const char* shape;
    } cases[] = {
        {"4", "SIIISII"},     {"2,4", "SISIISII"}, {"4,2", "SIIISII"},          {"0,4", "SIIIII"},
        {"1, 5", "SSIIIISI"}, {"9", "SIIIII"},     {"99999999999,3", "SIIIII"},
    };
    for (const auto& c : cases) {
        SetMenuValue("Separators", c.separators);
        CMainFrame& frame = Frame();
        const HMENU popup = CreatePopupMenu();
        EXPECT_TRUE(frame.AddExMenu(popup));
        EXPECT_EQ(Shape(popup), c.shape) << c.separators;
        DestroyMenu(popup);
        DropFrame();
    }
    // A list too long for the value's buffer adds nothing after the first separator.
    SetMenuValue("Separators", std::string(300, '1'));
    const HMENU popup = CreatePopupMenu();
    EXPECT_FALSE(Frame().AddExMenu(popup));
    EXPECT_EQ(Shape(popup), "S");
    DestroyMenu(popup);
}

TEST_F(MainFrame, TheIconShowsItsSlotAndALongNameIsCutForTheTooltip) {
    CMainFrame& frame = Frame();
    ASSERT_TRUE(frame.SetTrayIcon(3, TRUE)); // outside 0 to 2: the first icon
    ASSERT_EQ(TrayIcons().size(), 1u);
    EXPECT_EQ(TrayIcons()[0].iconResource, 700u);
    EXPECT_EQ(TrayIcons()[0].tip, kPrinter);
    EXPECT_TRUE(frame.SetTrayIcon(2, FALSE));
    EXPECT_EQ(TrayIcons()[0].iconResource, 702u);
    frame.DestroyWindow();
    EXPECT_TRUE(TrayIcons().empty());

    // A printer name of 128 characters or more still gets its icon, under its first 127.
    const std::u16string name = std::u16string(120, u'П') + u"0123456789";
    std::copy(name.begin(), name.end(), frame.m_szPrinterName);
    frame.m_szPrinterName[name.size()] = 0;
    ASSERT_TRUE(frame.SetTrayIcon(0, TRUE));
    ASSERT_EQ(TrayIcons().size(), 1u);
    EXPECT_EQ(TrayIcons()[0].tip, name.substr(0, 127));
    Shell_NotifyIconW(NIM_DELETE, &frame.m_nid);
    frame.m_bIconAdded = FALSE;
    std::copy(kPrinter, kPrinter + std::char_traits<char16_t>::length(kPrinter) + 1, frame.m_szPrinterName);
}

TEST_F(MainFrame, ARightClickWithCtrlShiftAndSpaceHeldEndsTheProgram) {
    CMainFrame& frame = Frame();
    frame.m_hPopup = CreatePopupMenu();
    AppendMenuW(frame.m_hPopup, MF_STRING, ID_PRINTER_STATUS, kPrinter);
    MSG msg{};
    const struct {
        bool ctrl, shift, space, closes;
    } cases[] = {
        {true, true, true, true},
        {true, true, false, false},
        {false, true, true, false},
        {true, false, true, false},
    };
    for (const auto& c : cases) {
        ikw::windowtest::SetKeyState(VK_CONTROL, c.ctrl);
        ikw::windowtest::SetKeyState(VK_SHIFT, c.shift);
        ikw::windowtest::SetKeyState(VK_SPACE, c.space);
        frame.OnTrayNotify(0, WM_RBUTTONDOWN);
        EXPECT_EQ(PeekMessageW(&msg, frame.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE, c.closes)
            << c.ctrl << c.shift << c.space;
    }
    DestroyMenu(frame.m_hPopup);
    frame.m_hPopup = nullptr;
}

TEST_F(MainFrame, AProgramItemFrom950WithoutABarSplitsAtTheSlash) {
    SetMenuValue("950", "  C:\\Windows\\System32\\ikwrec.exe  /x C:\\IkwSamples\\demo.json ");
    Frame().OnUniAux(950);
    const auto records = ikw::testing::WaitForProcessRecords(root, 1, 60000);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].program, u"C:\\Windows\\System32\\ikwrec.exe");
    EXPECT_EQ(records[0].arguments, u"/x C:\\IkwSamples\\demo.json");
}

} // namespace
