// The non-genuine ink warnings as a person meets them: each variant's texts, skins and picture
// for the sample printer's flagged cartridges, its buttons and what they open, the help file
// only from the driver's install folder, the how-to-buy button only for a web page, and a
// warning shown for a waiting print job that ends when the job moves on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/CProgressMeter.h"
#include "engine/ProgressData.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/SharedStatusValues.h"
#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "ikw/modules.h"
#include "ikw/spooler.h"
#include "ikw/text.h"
#include "testing/Screenshot.h"
#include "testing/TestRoot.h"
#include "testing/TextFit.h"
#include "testing/WindowDriver.h"
#include "win/file.h"
#include "win/gdi.h"
#include "win/help.h"
#include "win/module.h"
#include "win/string.h"
#include "win/window.h"
#include "windows/CVornFY06WrDlg.h"

namespace {

using ikw::testing::Screenshot;
using ikw::testing::WindowDriver;
using nlohmann::json;

// The two printer names also serve as driver names: AddPrinter registers a driver and a printer
// under the same name, and UsePrinter appends that name to kDriverKey.
constexpr char16_t kPrinter[] = u"NORVA Quillon Q7";
constexpr char16_t kBarePrinter[] = u"NORVA Bare";
constexpr char16_t kDriverKey[] = u"software\\NORVA\\IKW3\\Driver\\";
const std::string kDrivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3";
const std::string kInstall = "C:\\Program Files\\NORVA\\Quillon Q7";
// The library paths come in pairs because CopyFromStage takes a narrow string and LoadLibraryW a
// char16_t one; both spellings of a pair have to name the same file.
constexpr char kResDll[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr char16_t kResDllW[] = u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr char kImageDll[] = "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7BMP.DLL";
constexpr char16_t kImageDllW[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7BMP.DLL";
constexpr char kSkinsDll[] = "C:\\IkwTest\\InkWarnings\\SKINS.DLL";
constexpr char16_t kSkinsDllW[] = u"C:\\IkwTest\\InkWarnings\\SKINS.DLL";
constexpr char kProgressLib[] = "C:\\Program Files\\NORVA\\Progress\\nvipgi10.dll";
constexpr COLORREF kSkinIcon = RGB(200, 0, 200); // icon 32125 of the restyled build
// The face of the warning triangle in the image library's picture 32124.
constexpr COLORREF kWarningTriangle = RGB(255, 210, 0);
// kNextStep, and kSentinel below, are posted to different windows but still use different numbers
// in the WM_APP range, so a message that strays is not mistaken for the other.
constexpr UINT kNextStep = WM_APP + 7;
constexpr UINT_PTR kGiveUpTimer = 77;

// The flags of the edge case: the second and the fourth slot (yellow and black) are flagged.
constexpr int kYellowAndBlack[4] = {0, 1, 0, 1};

// The lParam of each wait message the owner window received, in order of arrival. It is a global
// because a window procedure has no fixture at hand, so it outlives a test and SetUp has to clear
// it.
std::vector<LPARAM> g_waits;
constexpr UINT kSentinel = WM_APP + 9;
bool g_sentinel = false;

// Stands in for the window that owns a warning: it notes the waits sent to it and the sentinel,
// and leaves the rest to the default procedure.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PROGRESSIF_WAIT) {
        g_waits.push_back(lParam);
        return 0;
    }
    if (msg == kSentinel) {
        g_sentinel = true;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A warning that runs a script once it is up: one step per turn of its modal loop, so each step
// sees what the warning did with the one before. A warning that never ends gives up with -100.
template <class Dialog>
class Scripted : public Dialog {
public:
    using Step = std::function<void(Scripted&, HWND)>;
    // The script is moved in and then used up: DialogProc removes each step as it runs, so one
    // object serves for one showing.
    explicit Scripted(std::deque<Step> steps) : Dialog(nullptr), m_steps(std::move(steps)) {}

    // Runs in front of the variant's own procedure. It keeps only the script message and the
    // give-up timer for itself; the rest goes to the real dialog, so what the steps observe is
    // that dialog's behaviour.
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == kNextStep) {
            // An empty script posts no further message. The dialog then stays up until its own
            // code ends it or the give-up timer does.
            if (!m_steps.empty()) {
                // The step is copied before it is popped, since popping destroys the stored
                // function and its captures.
                const Step step = m_steps.front();
                m_steps.pop_front();
                step(*this, hwnd);
                // Posted after the step has returned, so it queues behind what the step itself
                // posted. A WM_CLOSE posted by a step is therefore handled before the next step
                // runs.
                PostMessageW(hwnd, kNextStep, 0, 0);
            }
            return 1;
        }
        if (msg == WM_TIMER && wParam == kGiveUpTimer) {
            ADD_FAILURE() << "the warning did not end";
            // -100 equals none of the results the tests expect, so a hanging warning also fails
            // the comparison of its result.
            this->EndDialog(-100);
            return 1;
        }
        // The base handles the message first. On WM_INITDIALOG this means texts, fonts and buttons
        // are set before the first step is queued, and a dialog that ends itself there leaves its
        // loop without running a step.
        const INT_PTR result = Dialog::DialogProc(hwnd, msg, wParam, lParam);
        if (msg == WM_INITDIALOG) {
            window = hwnd;
            PostMessageW(hwnd, kNextStep, 0, 0);
            SetTimer(hwnd, kGiveUpTimer, 10 * 60 * 1000, nullptr);
        }
        return result;
    }

    // The handle is kept past the end of DoModal, when the window is gone. It is then good for
    // comparing with another handle, not for calls on the window.
    HWND window{nullptr};

private:
    std::deque<Step> m_steps;
};

// Runs a warning of any variant with a script.
using Step = std::function<void(CVornFY06WrDlg&, HWND)>;
// Shows one variant modally and returns the result of DoModal. Steps are written against
// CVornFY06WrDlg, which the variants share, so one script fits all four; shown, if given, receives
// the handle the dialog had.
int RunVariant(int variant, std::deque<Step> steps, const int flags[4], CProgressMeter* meter, int showHelp,
               HWND owner = nullptr, HMODULE module = nullptr, HWND* shown = nullptr) {
    // The argument is a null pointer that is never followed. It only carries the type, from which
    // the lambda picks the class to instantiate.
    auto run = [&](auto* tag) {
        using Dialog = std::remove_pointer_t<decltype(tag)>;
        std::deque<typename Scripted<Dialog>::Step> mine;
        for (Step& s : steps) {
            // Each step is copied into a wrapper that takes the scripted type and passes it on as
            // a CVornFY06WrDlg.
            mine.push_back([s](Scripted<Dialog>& d, HWND hwnd) { s(d, hwnd); });
        }
        Scripted<Dialog> dialog(std::move(mine));
        // Owner and resource module have to be set before DoModal, which loads the template. With
        // a null module the tests expect the language library of g_MonitorContext to be used.
        dialog.m_hOwnerWnd = owner;
        dialog.m_hResModule = module;
        const int result = dialog.DoModal(flags, meter, showHelp);
        if (shown != nullptr) {
            *shown = dialog.window;
        }
        return result;
    };
    switch (variant) {
    case 1:
        return run(static_cast<CVornFY06WrDlg2*>(nullptr));
    case 2:
        return run(static_cast<CVornFY06WrDlg3*>(nullptr));
    case 3:
        return run(static_cast<CVornFY06WrDlg4*>(nullptr));
    default:
        return run(static_cast<CVornFY06WrDlg*>(nullptr));
    }
}

// Reads a log with one JSON object per line. An empty log gives an empty vector; a line that does
// not parse throws and so fails the test.
std::vector<json> Records(const ikw::testing::TestRoot& root, const char* log) {
    std::vector<json> records;
    std::istringstream in(root.ReadFile(log));
    for (std::string line; std::getline(in, line);) {
        records.push_back(json::parse(line));
    }
    return records;
}

// A window's picture as written to its PNG file, probed in the dialog's client coordinates.
struct Picture {
    int width{0};
    int height{0};
    std::vector<std::uint32_t> pixels;
    // The window's rectangle and its client origin, both in screen coordinates; their difference
    // is the width of the border and the height of the caption.
    RECT frame{};
    POINT client{};

    // Repaints, saves and reads the picture back, so the probes look at the very file that is
    // kept. It returns false if saving or reading fails. Overflowing text fails the test as well,
    // but Take still returns true, so the remaining checks run.
    bool Take(HWND dialog, const std::string& name) {
        const std::string path = Screenshot::KeptPicture(name);
        Screenshot::Repaint(dialog);
        if (!Screenshot::SaveWindow(dialog, path) || !ikw::gditest::ReadPng(path, width, height, pixels)) {
            return false;
        }
        GetWindowRect(dialog, &frame);
        // ClientToScreen converts the point in place and expects it to hold 0, 0 here, so each
        // take needs a fresh Picture.
        ClientToScreen(dialog, &client);
        EXPECT_EQ(ikw::testing::TextFit::Overflows(dialog), std::vector<std::string>{}) << path;
        return true;
    }
    // Shifts client coordinates to picture coordinates. With the frame's left edge at 100 and the
    // client area starting at 103, client x 2 is picture column 2 + 103 - 100 = 5. Outside the
    // picture the answer is CLR_INVALID, which equals no RGB colour.
    COLORREF At(int x, int y) const {
        const int px = x + client.x - frame.left;
        const int py = y + client.y - frame.top;
        if (px < 0 || py < 0 || px >= width || py >= height) {
            return CLR_INVALID;
        }
        // The file's pixels hold red in the high byte of the colour, a COLORREF holds it in the
        // low one: 0xFFD200 becomes RGB(255, 210, 0), stored as 0x00D2FF.
        const std::uint32_t p = pixels[static_cast<size_t>(py) * static_cast<size_t>(width) + px];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // The right and bottom edges are not counted, as usual for a RECT. Points outside the picture
    // reach match as CLR_INVALID, so a test for "not the background" counts them.
    int Count(const RECT& area, const std::function<bool(COLORREF)>& match) const {
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                n += match(At(x, y)) ? 1 : 0;
            }
        }
        return n;
    }
};

RECT ChildRect(HWND dialog, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    // Treats the rectangle as two points and moves both from screen to client coordinates of the
    // dialog, the ones Picture::At expects.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

LOGFONTW FontOf(HWND control) {
    LOGFONTW lf{};
    // A control without a font of its own answers WM_GETFONT with null; GetObjectW then fills
    // nothing and the zeroed LOGFONTW is returned.
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    return lf;
}

// The room the control's text takes when drawn as the static control draws it.
RECT TextExtent(HWND control) {
    const std::u16string text = WindowDriver::Text(control);
    RECT client{};
    GetClientRect(control, &client);
    RECT need = client;
    // DT_CALCRECT computes the height, and the width stays at the client's for wrapped text unless
    // a single word is wider. A single line instead gets its full width, so too long a line shows
    // in right and too much wrapped text in bottom.
    need.bottom = 0;
    HDC hdc = GetDC(control);
    // A fresh device context has the system font selected; without this the measurement would be
    // for the wrong font.
    HGDIOBJ old = SelectObject(hdc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    // A static control with SS_CENTERIMAGE draws its text on one line and does not wrap, so it has
    // to be measured that way.
    const bool single = (WindowDriver::Style(control) & SS_CENTERIMAGE) != 0;
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &need,
              DT_CALCRECT | (single ? DT_SINGLELINE : DT_WORDBREAK | DT_EXPANDTABS));
    SelectObject(hdc, old);
    ReleaseDC(control, hdc);
    return need;
}

// Sets up a staged driver installation, two printers, the three resource libraries and an owner
// window for each test. Much of this state is process-wide (the monitor context, the driver key,
// the window class, g_waits), so TearDown puts back what SetUp changed there.
class InkWarnings : public ::testing::Test {
protected:
    void SetUp() override {
        ikw::SetSetting("IKW_TIME_SCALE", "20");
        for (const std::string& file :
             {kDrivers + "\\NQQ7DATA.INI", kDrivers + "\\NQQ7SETUP.DAT", std::string(kResDll),
              std::string(kImageDll), std::string(kSkinsDll), std::string(kProgressLib)}) {
            m_root.CopyFromStage(file);
        }
        AddPrinter(kPrinter, u"NQQ7DATA.INI");
        // A driver whose setup data declares no install folder.
        m_root.WriteFile(kDrivers + "\\BAREDATA.INI", "[User Mode Printer Driver Information]\r\n"
                                                      "SADatI=BARESETUP.DAT\r\n[InkInfo]\r\nBK=NQ-71\r\n");
        m_root.WriteFile(
            kDrivers + "\\BARESETUP.DAT",
            "[Install]\r\n"
            "REGPATH = DRVKEY, \"HKEY_LOCAL_MACHINE\\Software\\NORVA\\IKW3\\Driver\\NORVA Bare\"\r\n"
            "REGENTER = DRVKEY, \"InstallPath\", \"\", ALL\r\n"
            "REGENTER = DRVKEY, \"ModelID\", \"NQ-Q7\", ALL\r\n");
        AddPrinter(kBarePrinter, u"BAREDATA.INI");
        // The files only have to exist under the right names: the tests check which path is
        // opened, not what it contains.
        for (const char* help : {"IKWHELP2.chm", "IKWHELP3.chm", "IKWHELP.HLP"}) {
            m_root.WriteFile(kInstall + "\\" + help, "help");
        }
        ikw::SetExecutablePath(u"C:\\Program Files\\NORVA\\Progress\\APP.EXE");
        m_res = LoadLibraryW(kResDllW);
        m_images = LoadLibraryW(kImageDllW);
        m_skins = LoadLibraryW(kSkinsDllW);
        // The checks follow all three loads. If one fails the test body is skipped but TearDown
        // still runs, which is why it tests each module for null.
        ASSERT_NE(m_res, nullptr);
        ASSERT_NE(m_images, nullptr);
        ASSERT_NE(m_skins, nullptr);
        // The context gets the ordinary language and picture libraries. The restyled build,
        // m_skins, is handed to single warnings through RunVariant instead.
        g_MonitorContext.SetResourceInstance(m_res);
        g_MonitorContext.SetImageResourceInstance(m_images);
        UsePrinter(kPrinter);
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = u"InkWarningOwner";
        RegisterClassW(&wc);
        m_owner = CreateWindowExW(0, u"InkWarningOwner", u"Owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(m_owner, nullptr);
        g_waits.clear();
    }
    void TearDown() override {
        // The order matters: the meter holds the owner's handle and goes first, and a window class
        // can only be unregistered once its last window is destroyed.
        m_meter.Destroy();
        DestroyWindow(m_owner);
        UnregisterClassW(u"InkWarningOwner", nullptr);
        UsePrinter(u"");
        g_strIkwDriverKey.clear();
        // The context lets go of the modules before they are freed, so it never holds the handle
        // of an unloaded library.
        g_MonitorContext.SetResourceInstance(nullptr);
        g_MonitorContext.SetImageResourceInstance(nullptr);
        for (HMODULE module : {m_res, m_images, m_skins}) {
            if (module != nullptr) {
                FreeLibrary(module);
            }
        }
    }

    // Registers a driver and a printer that uses it. The driver comes first because the printer
    // refers to it by name. A failed ASSERT here leaves only this helper, but it still keeps the
    // test body from running when it happens in SetUp.
    static void AddPrinter(const std::u16string& name, const std::u16string& dataFile) {
        ikw::spooler::DriverSpec driver;
        driver.name = name;
        driver.driverFile = u"NQQ7GR.DLL";
        driver.dataFile = dataFile;
        ASSERT_EQ(ikw::spooler::AddDriver(driver), 0);
        ikw::spooler::PrinterSpec printer;
        printer.name = name;
        printer.driver = name;
        ASSERT_EQ(ikw::spooler::AddPrinter(printer), 0);
    }
    // The printer of the context, as the cartridge checks leave it before they warn.
    static void UsePrinter(const std::u16string& name) {
        g_MonitorContext.m_BaseInfo.m_strPrinterName = name;
        // For the sample printer this gives "software\NORVA\IKW3\Driver\NORVA Quillon Q7". An
        // empty name gives an empty key instead of the bare prefix.
        g_strIkwDriverKey = name.empty() ? std::u16string() : kDriverKey + name;
    }

    // A job of the agent that waits for the cartridge check; the meter tells the owner.
    void WaitingJob() {
        // The spooler job has to exist first, since its number goes into the progress data: job 7
        // is written as "win": 7 beside agent job 41. The meter then finds the waiting state when
        // the job is added.
        ikw::spooler::NewJob queued;
        queued.datatype = u"RAW";
        const DWORD job = ikw::spooler::AddJob(kPrinter, queued);
        ASSERT_NE(job, 0u);
        m_root.WriteFile("C:\\ikw-progress.json",
                         R"({"jobs": [{"agent": 41, "win": )" + std::to_string(job) +
                             R"(, "progress": [0, 100], "step": 0, "wait": "0x1"}]})");
        ASSERT_EQ(m_meter.Initialize(kPrinter, u"USB001"), 1);
        // Parameter 1 is the window the meter notifies. It is set before the job is added so that
        // the first wait message already has a receiver.
        m_meter.SetParameter(1, reinterpret_cast<DWORD_PTR>(m_owner));
        ASSERT_TRUE(m_meter.AddPMJob(job, 1));
        ASSERT_TRUE(WindowDriver::PumpUntil([] { return !g_waits.empty(); }));
        // Forgets the wait that proved the setup, so later counts see only what arrives while a
        // warning is up.
        g_waits.clear();
    }
    // Reads the meter's current notify window; null if the meter supplies none.
    HWND Notice(CProgressMeter& meter) {
        DWORD_PTR window = 0;
        meter.GetParameter(1, &window);
        return reinterpret_cast<HWND>(window);
    }

    // Declared first and so destroyed last: the files are still there while the meter is being
    // destroyed.
    ikw::testing::TestRoot m_root;
    CProgressMeter m_meter;
    HMODULE m_res{nullptr};
    HMODULE m_images{nullptr};
    HMODULE m_skins{nullptr};
    HWND m_owner{nullptr};
};

// What each variant shows for the yellow and the black cartridge of the sample printer: the
// language library's texts in fonts and colours of its skins, the picture at the skin's place
// and size, every text inside its control, and the labels on the dialog's own face.
TEST_F(InkWarnings, EachVariantShowsItsTextsInItsSkinWithThePicture) {
    // Variants 0, 1 and 3 are expected in the system's button colours, so these are read at run
    // time rather than written down as numbers.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF text = GetSysColor(COLOR_BTNTEXT);
    const struct {
        // Also the index into kVornWarningVariants, so the table and RunVariant have to number the
        // variants alike.
        int variant;
        POINT iconAt;
        int iconSize;
        COLORREF background;
        // Text 1's skin, and text 3's.
        int headingPoints;
        int headingWeight;
        const char16_t* headingFace;
        COLORREF headingColour;
        int text3Points;
        int text3Weight;
        COLORREF inkColour;
        // True where a fifth entry of kTextControls is shown and checked, false where only the
        // first four are.
        bool sixthText;
        bool howToBuy;
    } cases[] = {
        {0, {10, 10}, 32, face, 9, 0, u"MS Sans Serif", text, 9, 0, text, false, false},
        {1, {20, 10}, 64, face, 15, 0, u"MS Sans Serif", text, 15, 0, text, false, false},
        {2,
         {20, 10},
         96,
         RGB(0, 0, 0),
         47,
         700,
         u"Times New Roman",
         RGB(255, 0, 0),
         18,
         700,
         RGB(255, 255, 255),
         true,
         false},
        {3, {10, 10}, 64, face, 16, 700, u"MS Sans Serif", text, 12, 700, text, true, true},
    };
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    for (const auto& c : cases) {
        SCOPED_TRACE("variant " + std::to_string(c.variant));
        const VornWarningVariant& ids = kVornWarningVariants[c.variant];
        Picture picture;
        // Set once the picture is read, so a script that never got that far cannot pass unnoticed.
        bool taken = false;
        const int result = RunVariant(
            c.variant,
            {[&](CVornFY06WrDlg&, HWND hwnd) {
                 EXPECT_TRUE(IsWindowVisible(hwnd));
                 EXPECT_EQ(WindowDriver::Text(hwnd),
                           LoadResourceText(m_res, CVornFY06WrDlg::kCaptionText, 256));
                 EXPECT_EQ(GetFocus(), GetDlgItem(hwnd, CVornFY06WrDlg::kContinueButton));
                 // The flagged cartridges from the first line on; the other lines stay empty.
                 const std::u16string lines[4] = {u"Желтый:NQ-74", u"Черный:NQ-71", u"", u""};
                 for (int i = 0; i < 4; ++i) {
                     HWND line = GetDlgItem(hwnd, CVornFY06WrDlg::kFirstInkLine + i);
                     EXPECT_EQ(WindowDriver::Text(line), lines[i]) << i;
                     EXPECT_TRUE(WindowDriver::Visible(line));
                 }
                 EXPECT_FALSE(WindowDriver::Visible(GetDlgItem(hwnd, CVornFY06WrDlg::kMessageArea)));
                 for (int i = 0; i < (c.sixthText ? 5 : 4); ++i) {
                     HWND label = GetDlgItem(hwnd, CVornFY06WrDlg::kTextControls[i]);
                     EXPECT_TRUE(WindowDriver::Visible(label)) << i;
                     EXPECT_EQ(WindowDriver::Text(label), LoadResourceText(m_res, ids.nTextIds[i], 1024))
                         << i;
                     // Both sides of the comparison above would be equal if the text were missing
                     // from the library, so emptiness is tested separately.
                     EXPECT_FALSE(WindowDriver::Text(label).empty()) << i;
                 }
                 EXPECT_TRUE(WindowDriver::Visible(GetDlgItem(hwnd, CVornFY06WrDlg::kDetailsButton)));
                 // The null test comes first because a variant without this button may have no
                 // such control in its template.
                 EXPECT_EQ(GetDlgItem(hwnd, CVornFY06WrDlg::kHowToBuyButton) != nullptr &&
                               WindowDriver::Visible(GetDlgItem(hwnd, CVornFY06WrDlg::kHowToBuyButton)),
                           c.howToBuy);
                 const LOGFONTW heading = FontOf(GetDlgItem(hwnd, CVornFY06WrDlg::kTextControls[0]));
                 // A negative lfHeight asks for a character height in pixels: 9 points at 96 dpi
                 // give -MulDiv(9, 96, 72) = -12.
                 EXPECT_EQ(heading.lfHeight, -MulDiv(c.headingPoints, dpi, 72));
                 EXPECT_EQ(heading.lfWeight, c.headingWeight);
                 EXPECT_EQ(std::u16string(heading.lfFaceName), c.headingFace);
                 // Entry 1 of kTextControls is the control of text 3; the entries are not numbered
                 // like the texts.
                 const LOGFONTW text3 = FontOf(GetDlgItem(hwnd, CVornFY06WrDlg::kTextControls[1]));
                 EXPECT_EQ(text3.lfHeight, -MulDiv(c.text3Points, dpi, 72));
                 EXPECT_EQ(text3.lfWeight, c.text3Weight);

                 const std::string png = "ink-warning-" + std::to_string(c.variant) + ".png";
                 // ASSERT_TRUE returns from this step only. The click that ends the warning is a
                 // step of its own below, so the dialog still closes.
                 ASSERT_TRUE(picture.Take(hwnd, png));
                 taken = true;
                 RECT client{};
                 GetClientRect(hwnd, &client);
                 // The dialog's face below the buttons, and an empty ink line on it.
                 EXPECT_EQ(picture.At(2, client.bottom - 2), c.background);
                 const RECT empty = ChildRect(hwnd, CVornFY06WrDlg::kFirstInkLine + 3);
                 EXPECT_EQ(picture.Count(empty, [&](COLORREF p) { return p != c.background; }), 0)
                     << "an empty line leaves no box on the face";
                 // The words of each label in its colour on the face.
                 const RECT title = ChildRect(hwnd, CVornFY06WrDlg::kTextControls[0]);
                 // Only pixels of exactly the text colour count. Smoothed glyph edges have blended
                 // colours, so the check asks for a minimum rather than an exact number.
                 EXPECT_GT(picture.Count(title, [&](COLORREF p) { return p == c.headingColour; }), 20);
                 // The label's top right corner shows the dialog's colour, so the label paints no
                 // box of its own behind the words.
                 EXPECT_EQ(picture.At(title.right - 1, title.top), c.background);
                 const RECT ink = ChildRect(hwnd, CVornFY06WrDlg::kFirstInkLine);
                 EXPECT_GT(picture.Count(ink, [&](COLORREF p) { return p == c.inkColour; }), 10);
                 // The picture at its place and size: the warning triangle's face near its
                 // lower left, nothing of it past its size.
                 const int s = c.iconSize;
                 // For variant 2, with the picture at 20, 10 and size 96, the probe is at x = 20 +
                 // 38 = 58 and y = 10 + 84 = 94, by integer division. The next probe, on the same
                 // row at x = 20 + 96 + 1 = 117, has to be background.
                 EXPECT_EQ(picture.At(c.iconAt.x + s * 40 / 100, c.iconAt.y + s * 88 / 100),
                           kWarningTriangle);
                 EXPECT_EQ(picture.At(c.iconAt.x + s + 1, c.iconAt.y + s * 88 / 100), c.background);
                 // Every text fits its control.
                 for (HWND child : WindowDriver::Children(hwnd)) {
                     if (!WindowDriver::Visible(child) || WindowDriver::Text(child).empty()) {
                         continue;
                     }
                     RECT room{};
                     GetClientRect(child, &room);
                     const RECT need = TextExtent(child);
                     // A client rectangle starts at 0, 0, so right and bottom are the width and
                     // height to compare.
                     EXPECT_LE(need.right, room.right) << GetDlgCtrlID(child);
                     EXPECT_LE(need.bottom, room.bottom) << GetDlgCtrlID(child);
                 }
             },
             [](CVornFY06WrDlg&, HWND hwnd) {
                 WindowDriver::Click(GetDlgItem(hwnd, CVornFY06WrDlg::kContinueButton));
             }},
            kYellowAndBlack, nullptr, 1);
        EXPECT_EQ(result, CVornFY06WrDlg::kContinue);
        EXPECT_TRUE(taken);
    }
}

// Each of the three ways out is tried on all four variants. None of them may be mistaken for
// Continue, and the give-up result would fail the comparison too.
TEST_F(InkWarnings, CancelTheCloseBoxAndEscapeEndWithCancel) {
    const struct {
        const char* name;
        std::function<void(HWND)> act;
    } cases[] = {
        {"Cancel", [](HWND hwnd) { WindowDriver::Click(GetDlgItem(hwnd, CVornFY06WrDlg::kCancelButton)); }},
        {"closed", [](HWND hwnd) { PostMessageW(hwnd, WM_CLOSE, 0, 0); }},
        {"Escape", [](HWND hwnd) { WindowDriver::PressKey(hwnd, VK_ESCAPE); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int variant = 0; variant < 4; ++variant) {
            EXPECT_EQ(RunVariant(variant, {[&](CVornFY06WrDlg&, HWND hwnd) { c.act(hwnd); }}, kYellowAndBlack,
                                 nullptr, 1),
                      CVornFY06WrDlg::kCancel)
                << variant;
        }
    }
}

// Details opens the variant's help file from the install folder: compiled help in the HTML
// viewer at its first topic, another file in the old viewer.
TEST_F(InkWarnings, DetailsOpensTheHelpFileOfTheInstallFolder) {
    const std::string folder = kInstall + "\\";
    // The help file depends on the language library as well as on the variant: variant 0 opens
    // IKWHELP3.chm with m_res but IKWHELP.HLP with m_skins, and the extension decides which viewer
    // is called.
    const struct {
        int variant;
        HMODULE* module;
        const char* api;
        std::string file;
        unsigned command;
    } cases[] = {
        {0, &m_res, "HtmlHelpW", folder + "IKWHELP3.chm", HH_DISPLAY_TOPIC},
        {3, &m_res, "HtmlHelpW", folder + "IKWHELP2.chm", HH_DISPLAY_TOPIC},
        {0, &m_skins, "WinHelpW", folder + "IKWHELP.HLP", HELP_FORCEFILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Emptied for each case, so the single record expected below belongs to this case.
        m_root.WriteFile("C:\\ikw-help.log", "");
        EXPECT_EQ(RunVariant(c.variant,
                             {[](CVornFY06WrDlg&, HWND hwnd) {
                                  WindowDriver::Click(GetDlgItem(hwnd, CVornFY06WrDlg::kDetailsButton));
                              },
                              [](CVornFY06WrDlg&, HWND hwnd) {
                                  // The warning stays up while the help shows.
                                  EXPECT_TRUE(IsWindowVisible(hwnd));
                                  WindowDriver::Click(GetDlgItem(hwnd, CVornFY06WrDlg::kContinueButton));
                              }},
                             kYellowAndBlack, nullptr, 1, nullptr, *c.module),
                  CVornFY06WrDlg::kContinue);
        const std::vector<json> calls = Records(m_root, "C:\\ikw-help.log");
        // Fatal, because the checks below read calls[0].
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].value("api", ""), c.api) << calls[0].dump();
        EXPECT_EQ(calls[0].value("file", ""), c.file) << calls[0].dump();
        // HH_DISPLAY_TOPIC is 0, so a default of 0 would hide a record without a command; 99
        // matches neither expected value.
        EXPECT_EQ(calls[0].value("command", 99u), c.command) << calls[0].dump();
    }
}

// No Details button without the file in the driver's install folder: help not asked for, a
// missing file, or a driver that declares no install folder, whose help name is never looked
// for in the current folder (a Details command opens nothing there either).
TEST_F(InkWarnings, NoDetailsWithoutAHelpFileInTheInstallFolder) {
    // A decoy with the very name variant 0 looks for, placed in the current folder. Had the folder
    // part of the path been empty, a relative lookup would find it.
    m_root.WriteFile("C:\\IkwTest\\Cwd\\IKWHELP3.chm", "somebody's help");
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\IkwTest\\Cwd"));
    const struct {
        const char* name;
        const char16_t* printer;
        // Not a plain yes or no: 1 asks for the help button, and the case with 2 checks that other
        // non-zero values do not.
        int showHelp;
        // The deleted file is not put back, so the case that sets this has to stay last in the
        // table.
        bool removeFile;
    } cases[] = {
        {"help not asked for", kPrinter, 0, false},
        {"help asked for with 2", kPrinter, 2, false},
        {"no install folder", kBarePrinter, 1, false},
        {"the file missing", kPrinter, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsePrinter(c.printer);
        if (c.removeFile) {
            ASSERT_TRUE(DeleteFileW(u"C:\\Program Files\\NORVA\\Quillon Q7\\IKWHELP3.chm"));
        }
        m_root.WriteFile("C:\\ikw-help.log", "");
        // Starts as false so that a warning whose step never ran fails the check after it.
        bool hidden = false;
        EXPECT_EQ(RunVariant(0, {[&](CVornFY06WrDlg&, HWND hwnd) {
                                 HWND details = GetDlgItem(hwnd, CVornFY06WrDlg::kDetailsButton);
                                 hidden = !WindowDriver::Visible(details);
                                 if (!c.removeFile) {
                                     // Sends the button's command straight to the dialog, since a
                                     // hidden button cannot be clicked. SendMessageW returns after
                                     // the command is handled, so whatever it opened would be in
                                     // the log before Continue is clicked.
                                     SendMessageW(hwnd, WM_COMMAND,
                                                  MAKEWPARAM(CVornFY06WrDlg::kDetailsButton, BN_CLICKED),
                                                  reinterpret_cast<LPARAM>(details));
                                 }
                                 WindowDriver::Click(GetDlgItem(hwnd, CVornFY06WrDlg::kContinueButton));
                             }},
                             kYellowAndBlack, nullptr, c.showHelp),
                  CVornFY06WrDlg::kContinue);
        EXPECT_TRUE(hidden);
        EXPECT_TRUE(m_root.ReadFile("C:\\ikw-help.log").empty()) << "nothing opened";
    }
    // The current folder belongs to the whole process, so it is moved out of the test's own folder
    // for the tests that follow.
    SetCurrentDirectoryW(u"C:\\");
}

// The how-to-buy button of the fourth variant opens the language build's shop page, and is not
// offered for an address that is not a web page, which is never handed to the shell.
TEST_F(InkWarnings, HowToBuyOpensOnlyAWebPage) {
    m_root.WriteFile("C:\\ikw-shell.log", "");
    EXPECT_EQ(RunVariant(3,
                         {[](CVornFY06WrDlg&, HWND hwnd) {
                              WindowDriver::Click(GetDlgItem(hwnd, CVornFY06WrDlg::kHowToBuyButton));
                          },
                          [](CVornFY06WrDlg&, HWND hwnd) {
                              EXPECT_TRUE(IsWindowVisible(hwnd));
                              WindowDriver::Click(GetDlgItem(hwnd, CVornFY06WrDlg::kCancelButton));
                          }},
                         kYellowAndBlack, nullptr, 1),
              CVornFY06WrDlg::kCancel);
    std::vector<json> calls = Records(m_root, "C:\\ikw-shell.log");
    // One click gives exactly one shell call; fatal because calls[0] is read next.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value("verb", ""), "open") << calls[0].dump();
    EXPECT_EQ(calls[0].value("file", ""),
              ikw::ToUtf8(LoadResourceText(m_res, CVornFY06WrDlg::kHowToBuyAddress, 512)))
        << calls[0].dump();

    // The record of the first half is dropped so that the final check can demand an empty log.
    m_root.WriteFile("C:\\ikw-shell.log", "");
    // Starts as true, the failing value, so the check at the end also proves that the step ran.
    bool offered = true;
    EXPECT_EQ(RunVariant(3, {[&](CVornFY06WrDlg&, HWND hwnd) {
                             HWND button = GetDlgItem(hwnd, CVornFY06WrDlg::kHowToBuyButton);
                             offered = WindowDriver::Visible(button);
                             // Hiding the button is not enough: the command is sent to the dialog
                             // directly to check that the handler refuses the address as well.
                             SendMessageW(hwnd, WM_COMMAND,
                                          MAKEWPARAM(CVornFY06WrDlg::kHowToBuyButton, BN_CLICKED),
                                          reinterpret_cast<LPARAM>(button));
                             WindowDriver::Click(GetDlgItem(hwnd, CVornFY06WrDlg::kContinueButton));
                         }},
                         kYellowAndBlack, nullptr, 1, nullptr, m_skins),
              CVornFY06WrDlg::kContinue);
    EXPECT_FALSE(offered);
    EXPECT_TRUE(m_root.ReadFile("C:\\ikw-shell.log").empty());
}

// A language build with a picture of its own shows that one, and a position string that is no
// number puts it at the corner; the trace tells the values read.
TEST_F(InkWarnings, ALanguageBuildsOwnPictureAndABadPositionString) {
    const std::string logFolder = "C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\";
    // Writing a file there makes the trace's folder exist before the trace is switched on.
    m_root.WriteFile(logFolder + "keep", "");
    SetTraceEnable(TRUE);
    Picture picture;
    EXPECT_EQ(RunVariant(0, {[&](CVornFY06WrDlg& d, HWND hwnd) {
                             ASSERT_TRUE(picture.Take(hwnd, "ink-warning-skins.png"));
                             // The picture has to come from the language build itself and not from
                             // the image library of the context.
                             EXPECT_EQ(d.m_hIconModule, m_skins);
                             // A 32 by 32 picture at 0, 0 covers pixels 0 to 31 in both
                             // directions, so 31, 31 is its last pixel and 33, 33 lies outside it.
                             EXPECT_EQ(picture.At(0, 0), kSkinIcon);
                             EXPECT_EQ(picture.At(31, 31), kSkinIcon);
                             EXPECT_NE(picture.At(33, 33), kSkinIcon);
                             WindowDriver::Click(GetDlgItem(hwnd, CVornFY06WrDlg::kContinueButton));
                         }},
                         kYellowAndBlack, nullptr, 1, nullptr, m_skins),
              CVornFY06WrDlg::kContinue);
    // Tracing is process-wide; it is switched off before the log is read and so does not run on
    // into other tests.
    SetTraceEnable(FALSE);
    const std::string bytes = m_root.ReadFile(logFolder + "IKW4.LOG");
    std::u16string wide;
    // The log is UTF-16 with the low byte first. The loop starts behind the first two bytes, the
    // place of a byte order mark, and ignores an odd byte at the end: 41 00 gives U+0041, and 16
    // 04 gives U+0416.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        // The casts to unsigned char keep bytes from 0x80 up from being sign-extended into the
        // other half of the character.
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    const std::string log = ikw::ToUtf8(wide);
    for (const char* line : {"icon position = X=0, y=0", "icon size = X=32, y=32",
                             "HelpFileName = C:\\Program Files\\NORVA\\Quillon Q7\\IKWHELP.HLP"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

// Two ways to have no dialog template: a module that holds none, and no module at all. The scripts
// are empty because no window comes up to run them.
TEST_F(InkWarnings, NoTemplateOrNoLanguageLibraryGivesMinusOne) {
    // The image library holds no dialog.
    for (int variant = 0; variant < 4; ++variant) {
        EXPECT_EQ(RunVariant(variant, {}, kYellowAndBlack, nullptr, 1, nullptr, m_images), -1) << variant;
    }
    // RunVariant passes no module here either, so neither source of a library is left. TearDown
    // clears the context anyway, so nothing has to be restored.
    g_MonitorContext.SetResourceInstance(nullptr);
    EXPECT_EQ(RunVariant(2, {}, kYellowAndBlack, nullptr, 1), -1);
}

// Shown for a print job that waits for the check, the warning is the meter's notify window and
// ends with 16 when the job moves on; a new wait goes to its owner. Every way out gives the
// meter its window back.
TEST_F(InkWarnings, AWarningForAWaitingJobEndsWhenTheJobMovesOn) {
    WaitingJob();
    // A recognisable value, so that this wait can be told from one the meter might send for the
    // real job.
    constexpr LPARAM kNewWait = 4321;
    const struct {
        const char* name;
        std::function<void(HWND)> act;
        int result;
        // How many times the owner has to receive kNewWait: once for the new wait, not at all for
        // progress or for Continue.
        size_t passedOn;
    } cases[] = {
        {"the job reported progress", [](HWND hwnd) { PostMessageW(hwnd, WM_PROGRESSIF_STATUS, 0, 5); }, 16,
         0},
        {"a new wait", [](HWND hwnd) { PostMessageW(hwnd, WM_PROGRESSIF_WAIT, 0, kNewWait); }, 16, 1},
        {"Continue",
         [](HWND hwnd) { WindowDriver::Click(GetDlgItem(hwnd, CVornFY06WrDlg::kContinueButton)); }, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND notice = nullptr;
        HWND shown = nullptr;
        EXPECT_EQ(RunVariant(1, {[&](CVornFY06WrDlg&, HWND hwnd) {
                                 // Read while the warning is up; after DoModal the meter is
                                 // expected to name the owner again, which is checked separately.
                                 notice = Notice(m_meter);
                                 c.act(hwnd);
                             }},
                             kYellowAndBlack, &m_meter, 1, m_owner, nullptr, &shown),
                  c.result);
        // The handle the meter held during the warning has to be the dialog's own.
        EXPECT_EQ(notice, shown);
        EXPECT_EQ(Notice(m_meter), m_owner) << "given back";
        // Whatever the warning passed on reaches the owner before a message posted after it.
        g_sentinel = false;
        // Posted messages for one window arrive in order, so once the sentinel is seen an earlier
        // forwarded wait has been counted. This also lets the cases that expect none conclude
        // without waiting for a fixed time.
        PostMessageW(m_owner, kSentinel, 0, 0);
        ASSERT_TRUE(WindowDriver::PumpUntil([] { return g_sentinel; }));
        // Counts only kNewWait and not the size of g_waits, so other wait values do not disturb
        // the result.
        EXPECT_EQ(std::count(g_waits.begin(), g_waits.end(), kNewWait), static_cast<long>(c.passedOn));
        g_waits.clear();
    }
}

// The meter has a notify window but no job, so there is no wait to warn about. Each variant has to
// end with kJobMovedOn while it is being initialised.
TEST_F(InkWarnings, AJobWhoseWaitIsOverEndsTheWarningBeforeItIsSeen) {
    CProgressMeter idle;
    idle.SetParameter(1, reinterpret_cast<DWORD_PTR>(m_owner));
    bool stepped = false;
    for (int variant = 0; variant < 4; ++variant) {
        EXPECT_EQ(RunVariant(variant, {[&](CVornFY06WrDlg&, HWND) { stepped = true; }}, kYellowAndBlack,
                             &idle, 1, m_owner),
                  CVornFY06WrDlg::kJobMovedOn)
            << variant;
        // Even this early way out has to leave the owner as the meter's notify window.
        EXPECT_EQ(Notice(idle), m_owner);
    }
    // A step would run on the first turn of the modal loop, so a false value here shows that no
    // variant got that far.
    EXPECT_FALSE(stepped);
}

} // namespace
