// The cartridge checkers against simulated printers, each case run with the checker's hidden
// window and without one (the reports then come by callback on the worker thread).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "../../engine/TwApiMachine.h"
#include "engine/CTwCmdChnl.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "testing/WindowDriver.h"
#include "win/module.h"
#include "windows/VornIIStatusCheck.h"
#include "windows/VornStatusCheck.h"

namespace {

using Flags = std::array<int, 4>;

constexpr char kResDll[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr char16_t kResDllW[] = u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr char kLogFolder[] = "C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\";

// Slots 0 and 1 carry the two genuine vendor texts, slot 2 another maker's, slot 3 the maker's
// text in other case on a chip of format version 0; the logo word follows the chips' maker.
constexpr char kChips[] = R"("logo": "chips", "rc_code": "0F", "chips": [
    {"version": 1, "log": "NORVA"},
    {"version": 1, "log": "NORVA CORP"},
    {"version": 1, "log": "ACME", "genuine": false},
    {"version": 0, "log": "norva", "genuine": false}])";

twtest::MachineOptions CheckerPrinters() {
    twtest::MachineOptions o;
    o.extraPrinters = std::string(R"(,
    {"name": "chk", "socket": "sim-chk.sock", )") +
                      kChips + R"(},
    {"name": "ps", "udp_port": 0, "device_id": "MFG:NORVA;MDL:Q7;CMD:NVPL,D4;CLS:PRINTER;", "print_server": 1, )" +
                      kChips + R"(},
    {"name": "nic", "udp_port": 0, "device_id": "MFG:NORVA;CMD:NVPL,BDC,D4;MDL:Q7;", "print_server": 0, )" +
                      kChips + "}";
    return o;
}

// Both checkers as the tests drive them: the hidden window's visibility is looked at once it
// exists.
template <class Check>
class Probed : public Check {
public:
    Probed() : Check(nullptr) {}
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_INITDIALOG) {
            window = hwnd;
            shown = IsWindowVisible(hwnd) != FALSE;
        }
        return Check::DialogProc(hwnd, msg, wParam, lParam);
    }
    Flags Results() const {
        Flags out{-7, -7, -7, -7};
        this->GetResultFlags(out.data(), 16);
        return out;
    }
    HWND window{nullptr};
    bool shown{false};
};

using ProbedStatusCheck = Probed<VornStatusCheck>;

class ProbedChipCheck : public Probed<VornIIStatusCheck> {
public:
    // The worker's thread handle, null once it was waited for.
    HANDLE WorkerHandle() const { return GetWorkerThread(); }
    BOOL WorkerRunning() const { return m_pCmdChnl != nullptr && m_pCmdChnl->IsRunning(); }
};

class CartridgeCheckers : public ::testing::Test {
protected:
    CartridgeCheckers() : m(CheckerPrinters()) {
        twtest::ImportReg(twtest::Mapping("Printers", "chk", "unix:sim-chk.sock"));
        for (const char* name : {"ps", "nic"}) {
            twtest::ImportReg(
                twtest::Mapping("Printers", name, "udp:127.0.0.1:" + std::to_string(m.m_sim.UdpPort(name))));
        }
        m.m_root.CopyFromStage(kResDll);
        m_res = LoadLibraryW(kResDllW);
        g_MonitorContext.SetResourceInstance(m_res);
        m.m_root.WriteFile(std::string(kLogFolder) + "keep", "");
        SetTraceEnable(TRUE);
    }
    ~CartridgeCheckers() override {
        SetTraceEnable(FALSE);
        g_MonitorContext.SetResourceInstance(nullptr);
        if (m_res != nullptr) {
            FreeLibrary(m_res);
        }
    }
    void SetUp() override { ASSERT_NE(m_res, nullptr); }

    std::string Control(const char* printer, const std::string& line) {
        return m.m_sim.Find(printer)->Control(line);
    }
    void Apply(const char* printer, const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            ASSERT_EQ(Control(printer, line), "OK") << line;
        }
    }
    // The cartridge index byte of each "ii" chip request the printer received, oldest first.
    std::vector<int> ChipRequests(const char* printer) {
        std::vector<int> asked;
        for (const std::string& frame : m.m_sim.Find(printer)->Received()) {
            const std::size_t at = frame.find(std::string("ii\x02\x00\x01", 5));
            if (at != std::string::npos && at + 5 < frame.size()) {
                asked.push_back(static_cast<unsigned char>(frame[at + 5]));
            }
        }
        return asked;
    }
    bool Logged(const std::string& line) const { return m.LogText().find(line) != std::string::npos; }

    twtest::TwApiMachine m;
    HMODULE m_res{nullptr};
};

// The logo flags against the ink mask of one status reply.
TEST_F(CartridgeCheckers, StatusStepFlagsTheLogoBitsOfTheMaskedSlots) {
    struct Case {
        const char* name;
        std::vector<std::string> control; // on "chk" before the check
        int useRcMask;
        int error;
        Flags flags;
        int logo; // GetLogoResult
    };
    const Case cases[] = {
        {"logo word from the chips", {}, 1, 0, {0, 0, 1, 1}, 0x000C},
        {"second byte counts like the first", {"logo 0100"}, 1, 0, {1, 0, 0, 0}, 0x0100},
        {"mask 05", {"logo 000F", "rc 05"}, 1, 0, {1, 0, 1, 0}, 0x000F},
        {"mask 0 checks all", {"logo 000F", "rc 00"}, 1, 0, {1, 1, 1, 1}, 0x000F},
        {"mask -1 checks none", {"logo 000F", "rc FFFFFFFF"}, 1, 0, {0, 0, 0, 0}, 0x000F},
        {"mask not used", {"logo 000F", "rc 01"}, 0, 0, {1, 1, 1, 1}, 0x000F},
        {"bits 4 and 5 name no slot", {"logo 0030"}, 1, 0, {0, 0, 0, 0}, 0x0030},
        {"no logo word", {"logo FFFFFFFF"}, 1, 0, {0, 0, 0, 0}, -1},
        {"three inks", {"inks 3"}, 1, VornStatusCheck::kNoStatus, {0, 0, 0, 0}, 0x000C},
        {"status not available",
         {"fault status unavailable"},
         1,
         VornStatusCheck::kNoStatus,
         {0, 0, 0, 0},
         -1},
    };
    for (const Case& c : cases) {
        for (const int window : {1, 0}) {
            Apply("chk", {"logo chips", "rc 0F", "inks 4", "fault status none"});
            Apply("chk", c.control);
            ProbedStatusCheck check;
            check.SetWindowMode(window);
            EXPECT_EQ(check.CheckPrnStatus(u"chk", c.useRcMask), c.error) << c.name << " window " << window;
            EXPECT_EQ(check.Results(), c.flags) << c.name << " window " << window;
            EXPECT_EQ(check.GetLogoResult(), c.logo) << c.name << " window " << window;
            EXPECT_EQ(check.window != nullptr, window == 1) << c.name;
            EXPECT_FALSE(check.shown) << c.name;
        }
    }
    EXPECT_TRUE(Logged("Logo check Result & RC flag = 0xc"));
    EXPECT_TRUE(Logged("*** Bit 2   ink : Error ***"));
}

TEST_F(CartridgeCheckers, StatusStepWithoutPrinterOrChannelFails) {
    struct Case {
        const char16_t* printer;
        int error;
    };
    const Case cases[] = {
        {u"", VornStatusCheck::kNoPrinterName},
        {nullptr, VornStatusCheck::kNoPrinterName},
        {u"nobody", VornStatusCheck::kNoChannel},
    };
    for (const Case& c : cases) {
        for (const int window : {1, 0}) {
            ProbedStatusCheck check;
            check.SetWindowMode(window);
            EXPECT_EQ(check.CheckPrnStatus(c.printer, 1), c.error) << window;
            EXPECT_EQ(check.GetStatusObject(), nullptr);
            EXPECT_EQ(check.GetRCCode(), -1);
        }
    }
    // The sample printer's reply carries neither logo flags nor an ink mask.
    ProbedStatusCheck plain;
    EXPECT_EQ(plain.CheckPrnStatus(twtest::kLocal, 1), 0);
    ASSERT_NE(plain.GetStatusObject(), nullptr);
    EXPECT_EQ(plain.GetLogoResult(), -1);
    EXPECT_EQ(plain.GetRCCode(), -1);
}

// Without the language library no hidden window can be made: the check goes on without one.
TEST_F(CartridgeCheckers, MissingTemplateFallsBackToTheCallback) {
    g_MonitorContext.SetResourceInstance(nullptr);
    ProbedStatusCheck status;
    EXPECT_EQ(status.CheckPrnStatus(u"chk", 1), 0);
    EXPECT_EQ(status.Results(), (Flags{0, 0, 1, 1}));
    EXPECT_EQ(status.window, nullptr);
    EXPECT_TRUE(Logged("Faild to create window"));

    Apply("chk", {"chip 3 version 1"});
    ProbedChipCheck chips;
    EXPECT_EQ(chips.CheckComInkStatus(u"chk", 1, 0), 0);
    EXPECT_EQ(chips.Results(), (Flags{0, 0, 1, 1}));
    EXPECT_TRUE(Logged("Failed to create window"));
}

// The chips of the masked slots asked one after another, their vendor texts compared exactly.
TEST_F(CartridgeCheckers, ChipStepComparesTheVendorTextsOfTheMaskedSlots) {
    struct Case {
        const char* name;
        const char* printer;
        std::vector<std::string> control;
        int useRcMask;
        int force;
        int error;
        Flags flags;
        std::vector<int> asked; // the "ii" cartridge bytes
    };
    const Case cases[] = {
        // Slot 3's chip of format version 0 gets no verdict.
        {"all four", "chk", {}, 1, 0, 0, {0, 0, 1, 0}, {1, 2, 3, 4}},
        {"case differs", "chk", {"chip 3 version 1"}, 1, 0, 0, {0, 0, 1, 1}, {1, 2, 3, 4}},
        {"pending 05", "chk", {"rc 05"}, 1, 0, 0, {0, 0, 1, 0}, {1, 3}},
        {"mask 0 asks all", "chk", {"rc 00", "chip 3 version 1"}, 1, 0, 0, {0, 0, 1, 1}, {1, 2, 3, 4}},
        {"mask not used", "chk", {"rc 04", "chip 3 version 1"}, 0, 0, 0, {0, 0, 1, 1}, {1, 2, 3, 4}},
        {"unknown mask", "chk", {"rc FFFFFFFF"}, 1, 0, VornStatusCheck::kNoCartridge, {0, 0, 0, 0}, {}},
        {"unknown mask forced", "chk", {"rc FFFFFFFF"}, 1, 1, 0, {0, 0, 1, 0}, {1, 2, 3, 4}},
        {"no slot of the table", "chk", {"rc 30"}, 1, 0, VornStatusCheck::kNoCartridge, {0, 0, 0, 0}, {}},
        {"no chip reply",
         "chk",
         {"fault command drop times 1"},
         1,
         0,
         VornStatusCheck::kCommandFailed,
         {0, 0, 0, 0},
         {1}},
        // A reply that does not parse on a local channel is not asked again: that slot has no verdict.
        {"garbled locally", "chk", {"fault command garble times 1"}, 1, 0, 0, {0, 0, 1, 0}, {1, 2, 3, 4}},
        {"print server", "ps", {"chip 3 version 1"}, 1, 0, 0, {0, 0, 1, 1}, {1, 2, 3, 4}},
        // Behind a print server the cartridge is asked again, at most three times.
        {"resent", "ps", {"fault command garble times 3"}, 1, 0, 0, {0, 0, 1, 0}, {1, 1, 1, 2, 3, 4}},
        {"three sends fail",
         "ps",
         {"fault command garble"},
         1,
         0,
         VornStatusCheck::kChipUnreadable,
         {0, 0, 0, 0},
         {1, 1, 1}},
        {"network interface", "nic", {}, 1, 0, VornStatusCheck::kNoChannel, {0, 0, 0, 0}, {}},
        {"status step fails first", "chk", {"inks 3"}, 1, 0, VornStatusCheck::kNoStatus, {0, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        for (const int window : {1, 0}) {
            for (const char* printer : {"chk", "ps", "nic"}) {
                Apply(printer, {"rc 0F", "inks 4", "chip 3 version 0", "fault command none"});
            }
            const std::size_t before = ChipRequests(c.printer).size();
            Apply(c.printer, c.control);
            ProbedChipCheck check;
            check.SetWindowMode(window);
            const std::u16string name = ikw::FromUtf8(c.printer);
            EXPECT_EQ(check.CheckComInkStatus(name.c_str(), c.useRcMask, c.force), c.error)
                << c.name << " window " << window;
            EXPECT_EQ(check.Results(), c.flags) << c.name << " window " << window;
            std::vector<int> asked = ChipRequests(c.printer);
            asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(before));
            EXPECT_EQ(asked, c.asked) << c.name << " window " << window;
            EXPECT_FALSE(check.shown) << c.name;
            EXPECT_FALSE(check.WorkerRunning()) << c.name;
        }
    }
    EXPECT_TRUE(Logged("VORN reply : @BDC PS"));
    EXPECT_TRUE(Logged("3, Format version = 0"));
    EXPECT_TRUE(Logged("TWAPI function call error. return value ="));
}

// A check that ends on the caller's thread after the worker started waits for the worker, so
// that nothing of the worker's run is left when the check returns.
TEST_F(CartridgeCheckers, EndOnTheCallersThreadWaitsForTheWorker) {
    for (const int window : {1, 0}) {
        Apply("chk", {"rc FFFFFFFF"});
        ProbedChipCheck check;
        check.SetWindowMode(window);
        EXPECT_EQ(check.CheckComInkStatus(u"chk", 1, 0), VornStatusCheck::kNoCartridge);
        EXPECT_EQ(check.WorkerHandle(), nullptr) << window;
        EXPECT_FALSE(check.WorkerRunning()) << window;
        EXPECT_EQ(check.GetRequestState(), VornIIStatusCheck::kIdle);
    }
}

// The checks run inside the hidden dialog of their caller, as the genuine-cartridge check runs
// them: each nested loop ends with its own dialog, and the caller's end reaches its own loop.
TEST_F(CartridgeCheckers, ChecksNestInsideTheCallersHiddenDialog) {
    class Outer : public CModelessDialogBase {
    public:
        Outer() : CModelessDialogBase(107, nullptr) {}
        INT_PTR DialogProc(HWND, UINT msg, WPARAM, LPARAM) override {
            if (msg == WM_INITDIALOG) {
                ProbedChipCheck check;
                error = check.CheckComInkStatus(u"chk", 1, 0);
                flags = check.Results();
                // Ended here, the quit that its loop takes is this dialog's own.
                EndDialog(5);
            }
            return FALSE;
        }
        int error{-1};
        Flags flags{};
    };
    Apply("chk", {"chip 3 version 1"});
    Outer outer;
    EXPECT_EQ(outer.DoModal(), 5);
    EXPECT_EQ(outer.error, 0);
    EXPECT_EQ(outer.flags, (Flags{0, 0, 1, 1}));
    // Nothing of the checks is left for a loop that runs next on this thread.
    ProbedStatusCheck after;
    EXPECT_EQ(after.CheckPrnStatus(u"chk", 1), 0);
    EXPECT_EQ(after.Results(), (Flags{0, 0, 1, 1}));
}

// Every chip of the table read into its record; what the simulator names genuine is genuine.
TEST_F(CartridgeCheckers, ChipRecordsHoldWhatTheChipsReport) {
    Apply("chk", {"chip 1 genuine no", "chip 1 log GENERIC", "logo chips"});
    ProbedStatusCheck status;
    EXPECT_EQ(status.CheckPrnStatus(u"chk", 1), 0);
    EXPECT_EQ(status.GetLogoResult(), 0x000E);
    ProbedChipCheck chips;
    chips.SetWindowMode(0);
    EXPECT_EQ(chips.CheckComInkStatus(u"chk", 1, 0), 0);
    EXPECT_EQ(chips.Results(), (Flags{0, 1, 1, 0}));
    const char16_t* texts[] = {u"NORVA", u"GENERIC", u"ACME", u"norva"};
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(chips.GetParseResult(slot), 1) << slot;
        EXPECT_EQ(chips.GetChipInfo(slot).LOG, texts[slot]) << slot;
    }
    EXPECT_EQ(chips.GetChipInfo(3).FormatVersion, 0);
    EXPECT_EQ(chips.GetRequestState(), VornIIStatusCheck::kAllDone);
}

} // namespace
