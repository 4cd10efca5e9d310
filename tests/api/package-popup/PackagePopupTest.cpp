// The ink package popup of the sample printer through the monitoring library's export, called
// as an outside program calls it (the library loaded by name, the export found by name) on a
// thread of its own while the test acts as the user: the version chosen by the shop's site
// number, the package picture of the ink's colour, the acknowledgement check box, the print
// question and the picture printed on the printer, the shop address, one popup per printer and
// ink, and the calls that show nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/IkwMon01.h"
#include "api/PackagePopUp.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "ikw/windowtest.h"
#include "testing/ProcessRecords.h"
#include "testing/Screenshot.h"
#include "testing/TestRoot.h"
#include "testing/TextFit.h"
#include "testing/WindowDriver.h"
#include "win/devmode.h"
#include "win/handle.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/shell.h"
#include "win/spooler.h"
#include "win/synch.h"
#include "windows/PackagePopup.h"

#include "../StagedSample.h"

namespace {

using ikw::testing::Screenshot;
using ikw::testing::WindowDriver;
using PFN_PrPackagePopUp = decltype(&PrPackagePopUp);

using namespace stagedsample;

constexpr char16_t kDriver[] = u"NORVA Quillon Q7";
constexpr char16_t kCaption[] = u"Упаковка картриджа";
// Both fixtures write this file, PackagePopup through SetSiteNo and ShopSiteNo through SetFile, as
// an INI text with SiteNo under [ShopInfo].
constexpr char kShopFile[] = "C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\ORDIVAJP.DAT";
// Handed to QueryDword as the default, so a value that was not written can be told from a stored 0
// or 1.
constexpr DWORD kMissing = 0xFFFFFFFF;
// Size in pixels of the sample's package pictures. PicturePixel uses it to find the centred
// picture, and the expected print size of 750 by 937 dots follows from it.
constexpr int kPictureWidth = 120;
constexpr int kPictureHeight = 150;

// One call of the export on a thread of its own, as long as its popup runs.
class PopupCall {
public:
    // The closure owns the strings, so the pointers passed to the export stay valid for the whole
    // call, whatever happens to the test's own copies.
    PopupCall(PFN_PrPackagePopUp call, std::u16string ink, std::u16string status,
              std::u16string printer = kPrinter)
        : m_thread(
              [this, call, ink = std::move(ink), status = std::move(status), printer = std::move(printer)] {
                  // The result is stored before the flag, so a test that has seen m_done set also
                  // reads the final result.
                  m_result = call(printer.c_str(), kDriver, kPort, kModel, ink.c_str(), status.c_str());
                  m_done = true;
              }) {}
    // Destroying a joinable std::thread ends the program, so the thread is joined here. The join
    // waits for the call to return, which means the popup has to be closed before the object goes
    // out of scope.
    ~PopupCall() { Join(); }
    // The closure holds this, so the object must stay where it was built. Deleting the copy
    // operations also keeps the compiler from supplying move operations.
    PopupCall(const PopupCall&) = delete;
    PopupCall& operator=(const PopupCall&) = delete;

    // The popup window once it is shown and its thread waits for input; NULL when the call ended
    // without one.
    HWND WaitWindow(const std::vector<HWND>& others = {}) {
        HWND found = nullptr;
        // Stops on the window or on the end of the call, whichever comes first. A call that shows
        // nothing therefore gives NULL as soon as it returns.
        WindowDriver::PumpUntil([&] {
            found = FindPopup(others);
            return found != nullptr || m_done.load();
        });
        if (found != nullptr) {
            WindowDriver::WaitThreadIdle(ikw::windowtest::WindowThread(found));
        }
        return found;
    }
    // Watches the flag instead of the thread, so a test can assert that the call has ended before
    // Join blocks on it.
    bool WaitDone() {
        return WindowDriver::PumpUntil([&] { return m_done.load(); });
    }
    // May be called more than once: after an explicit Join the destructor finds nothing left to
    // join. The result starts at 0, so a 1 shows that the call itself returned it.
    int Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_result;
    }

    static HWND FindPopup(const std::vector<HWND>& others) {
        for (const ikw::windowtest::TopLevelView& view : ikw::windowtest::VisibleTopLevels()) {
            HWND hwnd = view.hwnd;
            // The caption alone does not identify the popup, because the print question carries
            // the same one; the picture control settles it. Windows listed in others are skipped,
            // so a second popup can be found beside the first.
            if (WindowDriver::Visible(hwnd) && WindowDriver::Text(hwnd) == kCaption &&
                GetDlgItem(hwnd, IDC_POPUP_PICTURE) != nullptr &&
                std::find(others.begin(), others.end(), hwnd) == others.end()) {
                return hwnd;
            }
        }
        return nullptr;
    }

private:
    std::atomic<bool> m_done{false};
    std::atomic<int> m_result{0};
    // Must stay the last member. Members are initialised in the order of declaration, and the
    // thread may write both atomics as soon as it starts.
    std::thread m_thread;
};

// Fixture for the popup tests: it stages the driver, switches popups on for the sample printer,
// gives it two inks and binds the export. The tests then run m_call through PopupCall and look at
// the window, the registry and the recorded print jobs.
class PackagePopup : public stagedsample::StagedDriverTest {
protected:
    // The libraries under IkwTest\Popup are not part of the normal installation. Single tests
    // point ResDll or BmpDll in NQQ7.INI at them, or load one directly.
    PackagePopup()
        : StagedDriverTest({kDrivers + "IKWMON01.DLL", kInstall + "IKWRES01.DLL", kInstall + "IKWMON01.DLL",
                            kInstall + "NQQ7BMP.DLL", "C:\\IkwTest\\Popup\\BIGPICT.DLL",
                            "C:\\IkwTest\\Popup\\ODDPICT.DLL", "C:\\IkwTest\\Popup\\NOSHOP.DLL",
                            "C:\\Program Files\\Browser\\browser.exe"}) {}
    void SetUp() override {
        StagedDriverTest::SetUp();
        // A fatal failure or a skip in the base's SetUp returns from that function alone, so this
        // one has to ask before it goes on.
        if (SetUpStopped()) {
            return;
        }
        WCHAR key[MAX_PATH] = {};
        BOOL network = FALSE;
        int added = 0;
        // The registry path comes from the product's own function, so the tests write their
        // settings under the key it names for this printer, port and model.
        GetCurrentUserKey(kPrinter, kPort, kModel, &network, key, MAX_PATH, &added);
        m_target = key;
        ASSERT_FALSE(m_target.empty());
        // Popups are switched on here for the tests below; CallsThatShowNothing later sets the
        // same value to 1.
        ASSERT_TRUE(CRegistryKey(HKEY_CURRENT_USER, IcJp().c_str(), TRUE).SetDword(u"Disable", 0));
        // Ink 1 is black and ink 2 is cyan. The pixel colours, the shop address and the choice of
        // ink in the picture tests depend on this pairing.
        SetColor(u"1", u"BK");
        SetColor(u"2", u"C");
        m_library.emplace(kDrivers + "IKWMON01.DLL");
        ASSERT_NE(m_library->Module(), nullptr);
        m_call = m_library->Bind<PFN_PrPackagePopUp>("PrPackagePopUp", 18);
        ASSERT_NE(m_call, nullptr);
        // The tests compare the number of printed documents exactly, so the record must be empty
        // before the test body runs.
        ikw::gditest::ClearPrintedDocuments();
    }
    void TearDown() override {
        // m_call was bound from this library, so no call may still be running. The PopupCall
        // objects are locals of the test body and have joined their threads by now.
        m_library.reset();
        ikw::gditest::ClearPrintedDocuments();
    }

    std::u16string IcJp() const { return m_target + u"\\IC_JP"; }
    // The ink number is appended without a separator: ink "2" gives the subkey IC_JP\PopupInk2
    // below the printer's key.
    std::u16string InkKey(LPCWSTR ink) const { return IcJp() + u"\\PopupInk" + ink; }
    // An ASSERT needs a function returning void, and its failure leaves this helper alone, not the
    // SetUp that called it.
    void SetColor(LPCWSTR ink, LPCWSTR color) const {
        ASSERT_TRUE(CRegistryKey(HKEY_CURRENT_USER, InkKey(ink).c_str(), TRUE).SetString(u"Color", color));
    }
    // Gives 1 once a popup was closed with its box ticked, and kMissing while nothing has been
    // recorded for the ink.
    DWORD IsPopup(LPCWSTR ink) const {
        return CRegistryKey(HKEY_CURRENT_USER, InkKey(ink).c_str(), FALSE).QueryDword(u"IsPopup", kMissing);
    }
    // Has to run before the PopupCall is built, since the call starts at once and the site number
    // decides which version of the popup it shows.
    void SetSiteNo(const std::string& siteNo) const {
        root.WriteFile(kShopFile, "[ShopInfo]\r\nSiteNo=" + siteNo + "\r\n");
    }
    // A user's device mode for the printer, which the popup prints with.
    static void SetDevMode() {
        HANDLE printer = nullptr;
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
        DEVMODEW mode{};
        mode.dmSize = sizeof(DEVMODEW);
        // dmFields tells which members of the structure count; without this flag the resolution
        // below would be ignored.
        mode.dmFields = DM_PRINTQUALITY;
        // A positive quality is a resolution in dots per inch. The expected positions and sizes in
        // the print tests are worked out from 600.
        mode.dmPrintQuality = 600;
        PRINTER_INFO_9W info{&mode};
        // Level 9 sets the current user's default device mode, not the printer-wide one. The check
        // is an EXPECT, so the printer handle is closed even when the call fails.
        EXPECT_TRUE(SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&info), 0));
        ClosePrinter(printer);
    }
    static std::string PngPath(const std::string& name) {
        // Without the variable the pictures go to the current directory.
        const char* build = std::getenv("IKW_BUILD_DIR");
        return std::string(build != nullptr ? build : ".") + "/" + name + ".png";
    }
    // The colour of a pixel of the package picture as the popup shows it.
    static COLORREF PicturePixel(HWND popup, int x, int y) {
        HWND picture = GetDlgItem(popup, IDC_POPUP_PICTURE);
        RECT r{};
        GetWindowRect(picture, &r);
        RECT frame{};
        GetWindowRect(popup, &frame);
        // The control's screen position is made relative to the popup's window, then half the
        // spare room is added because the picture is centred in the control. In a control 140
        // pixels wide the picture would start 10 pixels in. Negative x or y reach the surroundings
        // of the picture.
        const int left = r.left - frame.left + ((r.right - r.left) - kPictureWidth) / 2;
        const int top = r.top - frame.top + ((r.bottom - r.top) - kPictureHeight) / 2;
        return Screenshot::Pixel(popup, left + x, top + y);
    }
    // Presses Print and waits for the question the popup asks before printing; null when none shows.
    static HWND PressPrint(HWND popup) {
        WindowDriver::Click(GetDlgItem(popup, IDC_POPUP_PRINT));
        HWND question = nullptr;
        WindowDriver::PumpUntil([&] {
            const std::vector<HWND> owned = WindowDriver::OwnedBy(popup);
            // The question is a window owned by the popup. One that exists but is not yet visible
            // counts as missing, so the wait goes on until the user could see it.
            question = owned.empty() || !WindowDriver::Visible(owned.front()) ? nullptr : owned.front();
            return question != nullptr;
        });
        if (question != nullptr) {
            WindowDriver::WaitThreadIdle(ikw::windowtest::WindowThread(question));
        }
        return question;
    }
    static bool NoPopupMutex(LPCWSTR ink) {
        // The name is the printer's name directly followed by the ink number, so two inks of one
        // printer have separate mutexes.
        HANDLE mutex = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, (std::u16string(kPrinter) + ink).c_str());
        if (mutex != nullptr) {
            // A named mutex lives as long as a handle to it is open, so keeping this one would
            // make later checks find a popup that is gone.
            CloseHandle(mutex);
            return false;
        }
        return true;
    }

    std::u16string m_target;
    // Optional because the library can be loaded only after SetUp has staged the files.
    std::optional<stagedsample::BoundLibrary> m_library;
    PFN_PrPackagePopUp m_call{nullptr};
};

TEST_F(PackagePopup, TheFirstVersionShowsThePackageOfTheInksColourAndRecordsTheTickedBox) {
    PopupCall call(m_call, u"2", u"L");
    HWND popup = call.WaitWindow();
    ASSERT_NE(popup, nullptr) << "no popup";
    EXPECT_EQ(GetDlgItem(popup, IDC_POPUP_SHOP), nullptr) << "no site number: the first version";
    EXPECT_EQ(WindowDriver::Text(GetDlgItem(popup, IDC_POPUP_PRINT)), u"&Печать изображения");
    EXPECT_EQ(WindowDriver::Text(GetDlgItem(popup, IDC_POPUP_CHECK)), u"&Больше не показывать");
    EXPECT_TRUE(WindowDriver::Enabled(GetDlgItem(popup, IDC_POPUP_PRINT)));
    // The mutex exists while the popup is open; the last check of this test finds it gone once the
    // call has returned.
    EXPECT_FALSE(NoPopupMutex(u"2"));
    ASSERT_TRUE(Screenshot::SaveWindow(popup, PngPath("package-popup-v1")));
    EXPECT_EQ(ikw::testing::TextFit::Overflows(popup), std::vector<std::string>{});
    // The cyan cartridge's label, left of its drop.
    EXPECT_EQ(PicturePixel(popup, 46, 80), RGB(0, 176, 224));

    WindowDriver::Click(GetDlgItem(popup, IDC_POPUP_CHECK));
    WindowDriver::Click(GetDlgItem(popup, IDC_POPUP_CLOSE));
    // The recorded value is read only after the call has ended, so the popup has finished its work
    // on closing.
    ASSERT_TRUE(call.WaitDone());
    EXPECT_EQ(call.Join(), 1);
    EXPECT_EQ(IsPopup(u"2"), 1u);
    EXPECT_TRUE(NoPopupMutex(u"2"));
}

TEST_F(PackagePopup, TheSecondVersionOpensTheShopAddressForTheInk) {
    SetSiteNo("1234");
    // "LH" depends on the version: Print stays enabled here, while
    // AnInkOutDisablesPrintingAndLowTwoIsOutInTheFirstVersion finds it disabled for the same
    // status without a site number.
    PopupCall call(m_call, u"2", u"LH");
    HWND popup = call.WaitWindow();
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(GetDlgItem(popup, IDC_POPUP_SHOP), nullptr) << "the second version";
    EXPECT_EQ(WindowDriver::Text(GetDlgItem(popup, IDC_POPUP_SHOP)), u"&Интернет-магазин");
    EXPECT_TRUE(WindowDriver::Enabled(GetDlgItem(popup, IDC_POPUP_PRINT))) << "\"LH\" is Low2 here";
    ASSERT_TRUE(Screenshot::SaveWindow(popup, PngPath("package-popup-v2")));
    EXPECT_EQ(ikw::testing::TextFit::Overflows(popup), std::vector<std::string>{});
    EXPECT_EQ(PicturePixel(popup, 46, 80), RGB(0, 176, 224));

    WindowDriver::Click(GetDlgItem(popup, IDC_POPUP_SHOP));
    // The address is opened as a process of its own, so the test waits for its record before
    // reading the command line.
    const auto opened = ikw::testing::WaitForProcessRecords(root, 1);
    ASSERT_EQ(opened.size(), 1u);
    // The ink text of the table's cyan row, percent-encoded as UTF-8.
    EXPECT_NE(opened[0].commandLine.find(u"https://shop.norva.example/ink?model=NQ-Q7&ink="
                                         u"%D0%93%D0%BE%D0%BB%D1%83%D0%B1%D0%BE%D0%B9&site=1234"),
              std::u16string::npos)
        << ikw::ToUtf8(opened[0].commandLine);
    // Escape has to end the popup just as the Close button does in the other tests.
    WindowDriver::PressKey(popup, VK_ESCAPE);
    ASSERT_TRUE(call.WaitDone());
    EXPECT_EQ(IsPopup(u"2"), kMissing) << "closed without the box ticked";
}

TEST_F(PackagePopup, WithoutTheShopAddressTheFirstVersionShowsEvenWithASiteNumber) {
    SetSiteNo("1234");
    // A driver whose popup resource library has the second version's dialog and table only.
    for (LPCWSTR section : {u"Russian", u"English"}) {
        // Both language sections are redirected, so the result does not depend on which of the two
        // the popup reads.
        WritePrivateProfileStringW(section, u"ResDll", u"..\\..\\..\\IkwTest\\Popup\\NOSHOP.DLL",
                                   ikw::FromUtf8(kInstall + "NQQ7.INI").c_str());
    }
    PopupCall call(m_call, u"2", u"L");
    HWND popup = call.WaitWindow();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(GetDlgItem(popup, IDC_POPUP_SHOP), nullptr);
    EXPECT_EQ(WindowDriver::Text(GetDlgItem(popup, IDC_POPUP_PRINT)), u"Print") << "the driver's own texts";
    WindowDriver::Click(GetDlgItem(popup, IDC_POPUP_CLOSE));
    ASSERT_TRUE(call.WaitDone());
}

TEST_F(PackagePopup, AnInkOutDisablesPrintingAndLowTwoIsOutInTheFirstVersion) {
    // Both statuses use the same ink, so the first popup must be closed and its call ended before
    // the next pass; otherwise the second call would return at once without a window.
    for (const char16_t* status : {u"E", u"LH"}) {
        PopupCall call(m_call, u"1", status);
        HWND popup = call.WaitWindow();
        ASSERT_NE(popup, nullptr);
        EXPECT_FALSE(WindowDriver::Enabled(GetDlgItem(popup, IDC_POPUP_PRINT))) << ikw::ToUtf8(status);
        WindowDriver::Click(GetDlgItem(popup, IDC_POPUP_CLOSE));
        ASSERT_TRUE(call.WaitDone());
    }
}

TEST_F(PackagePopup, OnePopupPerPrinterAndInk) {
    PopupCall first(m_call, u"1", u"L");
    HWND one = first.WaitWindow();
    ASSERT_NE(one, nullptr);
    {
        // The first popup is still open and holds the mutex for this printer and ink. The second
        // call therefore returns 1 without waiting for the user.
        PopupCall again(m_call, u"1", u"L");
        EXPECT_TRUE(again.WaitDone()) << "the same ink returns at once";
        EXPECT_EQ(again.Join(), 1);
    }
    PopupCall other(m_call, u"2", u"L");
    // Both popups have the same caption and controls, so the first is excluded by its handle; the
    // search could otherwise return it again.
    HWND two = other.WaitWindow({one});
    ASSERT_NE(two, nullptr) << "another ink of the printer opens a popup of its own";
    EXPECT_NE(two, one);
    WindowDriver::Click(GetDlgItem(two, IDC_POPUP_CLOSE));
    WindowDriver::Click(GetDlgItem(one, IDC_POPUP_CLOSE));
    EXPECT_TRUE(other.WaitDone());
    EXPECT_TRUE(first.WaitDone());
}

TEST_F(PackagePopup, CallsThatShowNothing) {
    struct Case {
        const char* what;
        std::u16string printer;
        std::u16string ink;
        std::u16string status;
    };
    // The ink text becomes part of a registry key name, so "1\..\2" would reach outside the ink's
    // own subkey if it were taken as it stands. The inks "1" in the other rows are valid, leaving
    // the status or the printer as the reason for no popup.
    const Case cases[] = {
        {"an empty ink status", kPrinter, u"1", u""},
        {"an ink number that is not a number", kPrinter, u"1\\..\\2", u"L"},
        {"an ink number with a sign", kPrinter, u"-1", u"L"},
        {"a printer without a key", u"No Such Printer", u"1", u"L"},
    };
    for (const Case& c : cases) {
        PopupCall call(m_call, c.ink, c.status, c.printer);
        // The export returns 1 whether or not a popup was shown, so the missing window is what
        // proves the case.
        EXPECT_EQ(call.WaitWindow(), nullptr) << c.what;
        EXPECT_EQ(call.Join(), 1) << c.what;
    }
    ASSERT_TRUE(
        CRegistryKey(HKEY_CURRENT_USER, IcJp().c_str(), FALSE, KEY_ALL_ACCESS).SetDword(u"Disable", 1));
    {
        // The same ink and status open a popup in OnePopupPerPrinterAndInk, so the Disable value
        // alone accounts for the difference.
        PopupCall call(m_call, u"1", u"L");
        EXPECT_EQ(call.WaitWindow(), nullptr) << "switched off for the printer";
    }
    // A refused call must leave nothing behind: no mutex that would block a later popup, and no
    // recorded choice.
    EXPECT_TRUE(NoPopupMutex(u"1"));
    EXPECT_EQ(IsPopup(u"1"), kMissing);
}

TEST_F(PackagePopup, ThePrintedPictureIsCentredInItsAreaAtTheScreensSize) {
    SetDevMode();
    PopupCall call(m_call, u"2", u"L");
    HWND popup = call.WaitWindow();
    ASSERT_NE(popup, nullptr);
    // Asked first: cancelled, nothing is printed.
    for (const int answer : {IDC_CONFIRM_CANCEL, IDC_CONFIRM_PRINT}) {
        HWND question = PressPrint(popup);
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(WindowDriver::Text(question), kCaption);
        // The popup is locked while its question is open, so it cannot be closed underneath it.
        EXPECT_FALSE(WindowDriver::Enabled(GetDlgItem(popup, IDC_POPUP_CLOSE))) << "while asking";
        if (answer == IDC_CONFIRM_PRINT) {
            ASSERT_TRUE(Screenshot::SaveWindow(question, PngPath("package-popup-print-question")));
            EXPECT_EQ(ikw::testing::TextFit::Overflows(question), std::vector<std::string>{});
        }
        WindowDriver::Click(GetDlgItem(question, answer));
        // Printing runs on the popup's thread after the answer. The test waits first for the
        // question to go and then for that thread to be idle, since the print record could
        // otherwise be read too early.
        WindowDriver::PumpUntil([&] { return !IsWindow(question) || !WindowDriver::Visible(question); });
        WindowDriver::WaitThreadIdle(ikw::windowtest::WindowThread(popup));
        if (answer == IDC_CONFIRM_CANCEL) {
            EXPECT_TRUE(ikw::gditest::PrintedDocuments().empty());
        }
    }
    EXPECT_TRUE(WindowDriver::Enabled(GetDlgItem(popup, IDC_POPUP_CLOSE))) << "the popup stays";
    WindowDriver::Click(GetDlgItem(popup, IDC_POPUP_CLOSE));
    ASSERT_TRUE(call.WaitDone());

    const auto documents = ikw::gditest::PrintedDocuments();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].printer, kPrinter);
    EXPECT_EQ(documents[0].name, kCaption);
    EXPECT_TRUE(documents[0].ended);
    EXPECT_EQ(documents[0].pages, 1);
    ASSERT_EQ(documents[0].rectangles.size(), 1u);
    // 600 dots per inch against the screen's 96: 120 by 150 pixels become 750 by 937 dots,
    // centred in 80 by 100 mm (1889 by 2362 dots).
    const RECT printed = documents[0].rectangles[0].destination;
    EXPECT_EQ(documents[0].rectangles[0].call, "StretchDIBits");
    // Half the free space, with the fraction dropped: (1889 - 750) / 2 = 569 across and (2362 -
    // 937) / 2 = 712 down.
    EXPECT_EQ(printed.left, 569);
    EXPECT_EQ(printed.top, 712);
    EXPECT_EQ(printed.right - printed.left, 750);
    EXPECT_EQ(printed.bottom - printed.top, 937);
}

TEST_F(PackagePopup, APictureLargerThanTheAreaIsPrintedFromTheCorner) {
    SetDevMode();
    // The model's pictures from a library whose cyan package is too large for the area.
    WritePrivateProfileStringW(kModel, u"BmpDll", u"..\\..\\..\\IkwTest\\Popup\\BIGPICT.DLL",
                               ikw::FromUtf8(kInstall + "NQQ7.INI").c_str());
    PopupCall call(m_call, u"2", u"L");
    HWND popup = call.WaitWindow();
    ASSERT_NE(popup, nullptr);
    HWND question = PressPrint(popup);
    ASSERT_NE(question, nullptr);
    WindowDriver::Click(GetDlgItem(question, IDC_CONFIRM_PRINT));
    // The document may be on record while its page is still being drawn, so the wait for the idle
    // thread has to follow before the popup is closed.
    WindowDriver::PumpUntil([&] { return !ikw::gditest::PrintedDocuments().empty(); });
    WindowDriver::WaitThreadIdle(ikw::windowtest::WindowThread(popup));
    WindowDriver::Click(GetDlgItem(popup, IDC_POPUP_CLOSE));
    ASSERT_TRUE(call.WaitDone());
    const auto documents = ikw::gditest::PrintedDocuments();
    ASSERT_EQ(documents.size(), 1u);
    ASSERT_EQ(documents[0].rectangles.size(), 1u);
    const RECT printed = documents[0].rectangles[0].destination;
    EXPECT_EQ(printed.left, 0) << "400 pixels are 106 mm";
    EXPECT_EQ(printed.top, 0) << "480 pixels are 127 mm";
    // The picture keeps its full size: 400 * 600 / 96 = 2500 dots and 480 * 600 / 96 = 3000.
    // Centring in 1889 by 2362 dots would give a negative corner, (1889 - 2500) / 2, so the
    // position stays at 0.
    EXPECT_EQ(printed.right, 2500);
    EXPECT_EQ(printed.bottom, 3000);
}

// The driver's pictures as a picture library may store them: one stored top down shows the right
// way up, and one whose header claims more rows than it holds is left out, with the popup
// working on (it is not printed either).
TEST_F(PackagePopup, ATopDownPictureShowsAndACutOneIsLeftOut) {
    // Needed for the second half of the test: without a device mode no document is started, and
    // the empty page could not be checked.
    SetDevMode();
    WritePrivateProfileStringW(kModel, u"BmpDll", u"..\\..\\..\\IkwTest\\Popup\\ODDPICT.DLL",
                               ikw::FromUtf8(kInstall + "NQQ7.INI").c_str());
    {
        PopupCall call(m_call, u"2", u"L");
        HWND popup = call.WaitWindow();
        ASSERT_NE(popup, nullptr);
        // Rows 10 and 140 of 150 lie well inside the two halves. A picture drawn upside down would
        // swap the red and the blue.
        EXPECT_EQ(PicturePixel(popup, 60, 10), RGB(255, 0, 0)) << "its top half";
        EXPECT_EQ(PicturePixel(popup, 60, 140), RGB(0, 0, 255)) << "its bottom half";
        WindowDriver::Click(GetDlgItem(popup, IDC_POPUP_CLOSE));
        ASSERT_TRUE(call.WaitDone());
    }
    // Ink 1 takes the black cartridge's picture, which is the cut one in this library.
    PopupCall call(m_call, u"1", u"L");
    HWND popup = call.WaitWindow();
    ASSERT_NE(popup, nullptr);
    // Where the picture would be shows what surrounds it.
    const COLORREF around = PicturePixel(popup, -3, -3);
    for (const POINT at : {POINT{5, 5}, POINT{60, 75}, POINT{114, 145}}) {
        EXPECT_EQ(PicturePixel(popup, at.x, at.y), around) << at.x << ", " << at.y;
    }
    HWND question = PressPrint(popup);
    ASSERT_NE(question, nullptr);
    WindowDriver::Click(GetDlgItem(question, IDC_CONFIRM_PRINT));
    // Waiting for a rectangle would not end here, as none is drawn. Close is disabled while the
    // question is open, so its return is taken as the end of the print step.
    WindowDriver::PumpUntil([&] { return WindowDriver::Enabled(GetDlgItem(popup, IDC_POPUP_CLOSE)); });
    WindowDriver::Click(GetDlgItem(popup, IDC_POPUP_CLOSE));
    ASSERT_TRUE(call.WaitDone());
    EXPECT_EQ(call.Join(), 1);
    const auto documents = ikw::gditest::PrintedDocuments();
    ASSERT_EQ(documents.size(), 1u) << "the page is still started and ended";
    EXPECT_TRUE(documents[0].rectangles.empty()) << "without the picture";
}

TEST_F(PackagePopup, WithoutADeviceModeNothingIsPrintedAndThePopupStays) {
    // SetDevMode is left out, which is what sets this test apart from the printing ones. No
    // document is started at all, whereas the cut picture still gives an empty page.
    PopupCall call(m_call, u"2", u"L");
    HWND popup = call.WaitWindow();
    ASSERT_NE(popup, nullptr);
    HWND question = PressPrint(popup);
    ASSERT_NE(question, nullptr);
    WindowDriver::Click(GetDlgItem(question, IDC_CONFIRM_PRINT));
    WindowDriver::PumpUntil([&] { return WindowDriver::Enabled(GetDlgItem(popup, IDC_POPUP_CLOSE)); });
    EXPECT_TRUE(IsWindow(popup));
    EXPECT_TRUE(ikw::gditest::PrintedDocuments().empty());
    WindowDriver::Click(GetDlgItem(popup, IDC_POPUP_CLOSE));
    ASSERT_TRUE(call.WaitDone());
}

// Has the export's signature, so PopupCall can run it, but calls the popup code in this program.
// That way the test can set and read the global contexts the call works with.
int CallPopupInThisProgram(LPCWSTR printer, LPCWSTR driver, LPCWSTR port, LPCWSTR model, LPCWSTR ink,
                           LPCWSTR status) {
    CallPackagePopUp(printer, driver, port, model, ink, status);
    return 1;
}

TEST_F(PackagePopup, TheMonitoringContextsModulesStayTheCallers) {
    // The context's modules as an earlier call of this program left them.
    HMODULE earlier = LoadLibraryW(u"C:\\IkwTest\\Popup\\BIGPICT.DLL");
    ASSERT_NE(earlier, nullptr);
    g_MonitorContext.SetResourceInstance(earlier);
    g_MonitorContext.SetImageResourceInstance(earlier);
    {
        PopupCall call(&CallPopupInThisProgram, u"2", u"L");
        HWND popup = call.WaitWindow();
        ASSERT_NE(popup, nullptr);
        WindowDriver::Click(GetDlgItem(popup, IDC_POPUP_CLOSE));
        ASSERT_TRUE(call.WaitDone());
    }
    // Whatever the call sets in the shared context for its own use, the caller's two handles must
    // be back once it returns.
    EXPECT_EQ(g_MonitorContext.GetResourceInstance(), earlier);
    EXPECT_EQ(g_MonitorContext.GetImageResourceInstance(), earlier);
    EXPECT_EQ(GetPackagePopupContext().hResModule, nullptr);
    EXPECT_EQ(GetPackagePopupContext().pMainFrame, nullptr);
    // The handles are cleared before the library is freed, so later tests in this process do not
    // meet a module that is no longer loaded.
    g_MonitorContext.SetResourceInstance(nullptr);
    g_MonitorContext.SetImageResourceInstance(nullptr);
    FreeLibrary(earlier);
}

// ---- The popup's pieces that read outside data ----

TEST(PackageInkTable, TheRowOfAnInkKind) {
    // A row is three WORDs, the first being the ink kind, and 0xFFFF in that place ends the table.
    // The rows here are kind 3, kind 11 and kind 0. The size is passed in bytes, 24 for this
    // array.
    const WORD table[] = {3, 31203, 31163, 11, 31221, 31171, 0, 31200, 31160, 0xFFFF, 0, 0};
    struct Case {
        const char16_t* color;
        int row;
        bool found;
    };
    // "BL" and "OR" share row 1, and names are case-sensitive. "CL" has a kind without a row, so
    // it gets row 0 as a fallback, and found = false is what tells that from a real match such as
    // "Y".
    const Case cases[] = {
        {u"Y", 0, true},   {u"BL", 1, true}, {u"OR", 1, true},
        {u"BK", 2, true},  {u"bk", 2, true}, // not a name: kind 0, which the table has
        {u"CL", 0, false},
    };
    for (const Case& c : cases) {
        bool found = false;
        EXPECT_EQ(SelectPackageInkRow(table, sizeof table, InkKindOfColor(c.color), &found), c.row)
            << ikw::ToUtf8(c.color);
        EXPECT_EQ(found, c.found) << ikw::ToUtf8(c.color);
    }
    // Without a row of kind 0 an unknown name takes the first row.
    bool found = true;
    // Six bytes cover just the first row, so the kind 0 row further on is out of reach. found
    // starts as true to show that the function clears it.
    EXPECT_EQ(SelectPackageInkRow(table, 6, InkKindOfColor(u"XX"), &found), 0);
    EXPECT_FALSE(found);
}

TEST(PackageInkTable, ATableWithoutItsEndRowEndsWithTheResource) {
    // A driver's table of two rows and half a third, no 0xFFFF row: the kind of the cut row is
    // never read, and nothing beyond the resource.
    const WORD bytes[] = {1, 31201, 31161, 2, 31202, 31162, 12, 31222};
    bool found = true;
    EXPECT_EQ(SelectPackageInkRow(bytes, 2 * 6 + 4, 12, &found), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(SelectPackageInkRow(bytes, 2 * 6 + 4, 2, &found), 1);
    EXPECT_TRUE(found);
    const WORD end[] = {0xFFFF, 0, 0};
    EXPECT_EQ(SelectPackageInkRow(end, sizeof end, 0, &found), -1) << "no row at all";
    // A row takes six bytes, so five hold none and there is no first row to fall back to; -1
    // reports that, as it does for a table that starts with its end row.
    EXPECT_EQ(SelectPackageInkRow(bytes, 5, 1, &found), -1) << "not even one row";
}

TEST(ShopAddress, OnlyWebAddressesWithTheTextsEncoded) {
    struct Case {
        const char16_t* templ;
        const char16_t* model;
        const char16_t* ink;
        const char16_t* site;
        const char16_t* address;
    };
    // An empty address means refusal. The template itself must begin with a web scheme, in upper
    // or lower case, so a model text of "file:" cannot supply one, and the site number must be
    // digits, so "12a" and "" are refused. In the inserted texts "/" becomes %2F while dots stay
    // as they are.
    const Case cases[] = {
        {u"https://s.example/?m=%s&i=%s&n=%s", u"NQ-Q7", u"Черный", u"12",
         u"https://s.example/?m=NQ-Q7&i=%D0%A7%D0%B5%D1%80%D0%BD%D1%8B%D0%B9&n=12"},
        // Texts cannot add parameters or leave the address.
        {u"http://s.example/%s/%s/%s", u"a&b=c", u"x/../y", u"7", u"http://s.example/a%26b%3Dc/x%2F..%2Fy/7"},
        // Only "%s" is a marker; too few texts leave the rest empty.
        {u"HTTP://s.example/%d%n%x?%s", u"M", u"", u"1", u"HTTP://s.example/%d%n%x?M"},
        {u"file:///C:/run.exe?%s%s%s", u"M", u"I", u"1", u""},
        {u"%s//evil.example/%s%s", u"file:", u"I", u"1", u""},
        {u"https://s.example/%s%s%s", u"M", u"I", u"12a", u""},
        {u"https://s.example/%s%s%s", u"M", u"I", u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeShopAddress(c.templ, c.model, c.ink, c.site), c.address) << ikw::ToUtf8(c.templ);
    }
}

// Checks the lookup of the site number by itself, without the library or a popup. The three
// setters fill the three places GetShopSiteNo reads, inside a test root of the fixture's own.
class ShopSiteNo : public ::testing::Test {
protected:
    std::u16string Read() const {
        // Starts with a text the function would not produce, so an empty result proves that the
        // function wrote it.
        std::u16string siteNo = u"<unset>";
        GetShopSiteNo(siteNo, kPrinter, kModel, ikw::FromUtf8(kProfile).c_str());
        return siteNo;
    }
    void SetFile(const std::string& value) const {
        root.WriteFile(kShopFile, "[ShopInfo]\r\nSiteNo=" + value + "\r\n");
    }
    static void SetKey(LPCWSTR value) {
        ASSERT_TRUE(CRegistryKey(HKEY_LOCAL_MACHINE, u"software\\NORVA\\ORDIVA_JP", TRUE)
                        .SetString(u"SiteNo", value));
    }
    void SetProfile(const std::string& value) const {
        // The section has to carry the model's name, because Read passes kModel for the lookup in
        // this profile.
        root.WriteFile(kProfile, "[NQ-Q7]\r\nOrdivaJpSiteNum=" + value + "\r\n");
    }

    static constexpr char kProfile[] = "C:\\Profiles\\NQQ7.INI";
    ikw::testing::TestRoot root;
};

// The sources are added from the weakest to the strongest, so each step shows the new one winning
// over those already there. Then they are spoiled from the strongest down, and the lookup must
// fall through to the next instead of giving up.
TEST_F(ShopSiteNo, TheFileThenTheKeyThenTheProfileDigitsOnly) {
    EXPECT_EQ(Read(), u"") << "none anywhere";
    SetProfile("30");
    EXPECT_EQ(Read(), u"30");
    SetKey(u"20");
    EXPECT_EQ(Read(), u"20");
    SetFile("10");
    EXPECT_EQ(Read(), u"10");
    // A user-writable file that holds more than a number is passed over.
    SetFile("10&evil=1");
    EXPECT_EQ(Read(), u"20");
    // A leading space is enough to disqualify the key's value; it is not trimmed, and the
    // profile's 30 is used.
    SetKey(u" 20");
    EXPECT_EQ(Read(), u"30");
}

} // namespace
