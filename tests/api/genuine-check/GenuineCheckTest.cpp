// The genuine-cartridge check: PrCheckGenuineCartridgeA/W bound from the loaded monitoring
// library by an outside caller, and PrGetPrinterStatus2's logo output, against a simulated
// printer whose cartridges carry chips; a person answers the warning as it comes up.
#include <gtest/gtest.h>

#include <optional>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../../engine/TwApiMachine.h"
#include "../../windows/WarningAnswer.h"
#include "api/CCheckGenuineCartridge.h"
#include "api/IkwMon01.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/RegistryRedirect.h"
#include "ikw/machine.h"
#include "win/module.h"
#include "windows/CWaderWaitDlg.h"

#include "../StagedSample.h"

namespace {

using warningtest::Seen;
using warningtest::WarningAnswer;
using Flags = std::array<int, 4>;

constexpr char kMonitorDll[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWMON01.DLL";
constexpr char kRegistryDll[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\DRVHLP01.DLL";
constexpr char kResDll[] = "C:\\Program Files\\NORVA\\Quillon Q7\\IKWRES01.DLL";
// The model's profile names it in the install folder, where the per-user keys' defaults come from.
constexpr char kInstalledMonitorDll[] = "C:\\Program Files\\NORVA\\Quillon Q7\\IKWMON01.DLL";
constexpr char kImageDll[] = "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7BMP.DLL";
constexpr char16_t kImageDllW[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7BMP.DLL";
constexpr char kProfile[] = "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI";
constexpr char kLocalAnsi[] = "NORVA Quillon Q7";
constexpr int kNoButton = 0; // the person closes the warning

using PFN_CheckA = int (*)(LPCSTR, int*, GenuineCheckDetail*, unsigned*);
using PFN_CheckW = int (*)(LPCWSTR, int*, GenuineCheckDetail*, unsigned*);
using PFN_GetStatus2 = int (*)(LPCWSTR, char**, char*);
using PFN_Release = void (*)(void*);

// Slots 0 and 1 carry the maker's two vendor texts, 2 and 3 another's; the logo word follows
// the chips.
twtest::MachineOptions ChipPrinter() {
    twtest::MachineOptions o;
    o.extraPrinters = R"(,
    {"name": "chk", "socket": "sim-chk.sock", "logo": "chips", "rc_code": "0F",
     "chips": [
        {"version": 1, "log": "NORVA"},
        {"version": 1, "log": "NORVA CORP"},
        {"version": 1, "log": "ACME", "genuine": false},
        {"version": 1, "log": "ACME", "genuine": false}]})";
    return o;
}

// What one check gave back; the outputs start out filled with a pattern the check must not
// leave half-written.
struct Outcome {
    int code{-1000};
    int pair[2]{-7, -7};
    GenuineCheckDetail detail{};
    unsigned size{sizeof(GenuineCheckDetail)};
    Seen seen;

    Outcome() { std::memset(&detail, 0xA5, sizeof detail); }
    bool DetailUntouched() const {
        GenuineCheckDetail pattern;
        std::memset(&pattern, 0xA5, sizeof pattern);
        return std::memcmp(&pattern, &detail, sizeof detail) == 0 && pair[0] == -7 && pair[1] == -7;
    }
    Flags LogoErrors() const {
        return {detail.Entry[0].LogoError, detail.Entry[1].LogoError, detail.Entry[2].LogoError,
                detail.Entry[3].LogoError};
    }
};

class GenuineCheck : public ::testing::Test {
protected:
    GenuineCheck() : m(ChipPrinter()) {
        twtest::ImportReg(twtest::Mapping("Printers", kLocalAnsi, "unix:sim-chk.sock"));
        for (const char* file : {kMonitorDll, kInstalledMonitorDll, kRegistryDll, kResDll, kImageDll}) {
            m.m_root.CopyFromStage(file);
        }
        m_library.emplace(kMonitorDll);
    }
    void SetUp() override {
        ASSERT_NE(m_library->Module(), nullptr);
        m_checkA = m_library->Bind<PFN_CheckA>("PrCheckGenuineCartridgeA", 1);
        m_checkW = m_library->Bind<PFN_CheckW>("PrCheckGenuineCartridgeW", 2);
        m_get2 = m_library->Bind<PFN_GetStatus2>("PrGetPrinterStatus2", 10);
        m_release = m_library->Bind<PFN_Release>("PrReleasePrinterStatus", 19);
        ASSERT_NE(m_checkA, nullptr);
        ASSERT_NE(m_checkW, nullptr);
        ASSERT_NE(m_get2, nullptr);
        ASSERT_NE(m_release, nullptr);
    }

    void Apply(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            ASSERT_EQ(m.m_sim.Find("chk")->Control(line), "OK") << line;
        }
    }
    // The check of the sample printer by its wide name, the warning answered with the button.
    Outcome Wide(LPCWSTR printer, int button = CVornFY06WrDlg::kContinueButton) {
        Outcome o;
        WarningAnswer answer(button, &o.seen);
        o.code = m_checkW(printer, o.pair, &o.detail, &o.size);
        return o;
    }
    Outcome Ansi(LPCSTR printer, int button = CVornFY06WrDlg::kContinueButton) {
        Outcome o;
        WarningAnswer answer(button, &o.seen);
        o.code = m_checkA(printer, o.pair, &o.detail, &o.size);
        return o;
    }
    // The user's country rules in the model's profile, on or off.
    void CountryRules(bool on) {
        std::string profile = m.m_root.ReadFile(kProfile);
        const std::string rule = "[VORN]\r\nMKIWT=1";
        const std::size_t at = profile.find(rule);
        if (on && at == std::string::npos) {
            profile.replace(profile.find("[VORN]"), 6, rule);
        } else if (!on && at != std::string::npos) {
            profile.replace(at, rule.size(), "[VORN]");
        }
        m.m_root.WriteFile(kProfile, profile);
    }
    static void SetNation(const char16_t* nation) {
        CRegistryKey(HKEY_CURRENT_USER, u"Control Panel\\International\\Geo", TRUE)
            .SetString(u"Nation", nation);
    }

    twtest::TwApiMachine m;
    std::optional<stagedsample::BoundLibrary> m_library;
    PFN_CheckA m_checkA{nullptr};
    PFN_CheckW m_checkW{nullptr};
    PFN_GetStatus2 m_get2{nullptr};
    PFN_Release m_release{nullptr};
};

// The maker's four cartridges: nothing flagged, nothing shown, and the record holds its own
// entries with each slot's ink and colour code.
TEST_F(GenuineCheck, TheMakersCartridgesPassWithoutAWindow) {
    Apply({"logo 0000"});
    for (const Outcome& o : {Wide(twtest::kLocal), Ansi(kLocalAnsi)}) {
        ASSERT_EQ(o.code, 0);
        EXPECT_EQ(o.pair[0], 0);
        EXPECT_EQ(o.pair[1], 1);
        EXPECT_EQ(o.detail.nCount, 4);
        EXPECT_EQ(o.detail.pEntries, &o.detail.Entry[0]);
        EXPECT_EQ(o.LogoErrors(), (Flags{0, 0, 0, 0}));
        const BYTE codes[4][2] = {{0x03, 1}, {0x05, 3}, {0x04, 2}, {0x01, 0}};
        for (int slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(o.detail.Entry[slot].m1, codes[slot][0]) << slot;
            EXPECT_EQ(o.detail.Entry[slot].m2, codes[slot][1]) << slot;
            EXPECT_EQ(o.detail.Entry[slot].reserved, 0) << slot;
        }
        EXPECT_FALSE(o.seen.shown);
        // The hidden check dialog and the checkers' windows are never shown.
        EXPECT_FALSE(o.seen.otherShown);
    }
}

// A flagged cartridge brings up the warning; the person's answer is the continue code, and
// closing it counts as Cancel. With the country rules on, the user's country picks the variant.
TEST_F(GenuineCheck, FlaggedCartridgesAskThePerson) {
    const struct {
        const char* name;
        bool countryRules;
        const char16_t* nation;
        int button;
        int continueCode;
        UINT templateId;
    } cases[] = {
        {"continue", false, u"122", CVornFY06WrDlg::kContinueButton, 1, 132},
        {"cancel", false, u"122", CVornFY06WrDlg::kCancelButton, 2, 132},
        {"closed", false, u"122", kNoButton, 2, 132},
        {"the country's own warning", true, u"122", CVornFY06WrDlg::kContinueButton, 1, 133},
        {"a country not in the table", true, u"999999", CVornFY06WrDlg::kCancelButton, 2, 132},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountryRules(c.countryRules);
        SetNation(c.nation);
        const Outcome o = Wide(twtest::kLocal, c.button);
        ASSERT_EQ(o.code, 0);
        EXPECT_EQ(o.pair[0], 1);
        EXPECT_EQ(o.pair[1], c.continueCode);
        EXPECT_EQ(o.LogoErrors(), (Flags{0, 0, 1, 1}));
        EXPECT_TRUE(o.seen.shown);
        EXPECT_EQ(o.seen.templateId, c.templateId);
        EXPECT_EQ(o.seen.lines[0], u"Пурпурный:NQ-73");
        EXPECT_EQ(o.seen.lines[1], u"Черный:NQ-71");
    }
}

// The reply's ink mask picks the slots (none or an unknown one means all four); a printer that
// does not know its logo flags has each chip's vendor text compared instead.
TEST_F(GenuineCheck, TheInkMaskAndTheChipsDecide) {
    const struct {
        const char* name;
        std::vector<std::string> control;
        Flags flags;
    } cases[] = {
        {"slots 2 and 0 named", {"logo 000F", "rc 05"}, {1, 0, 1, 0}},
        {"no mask", {"logo 000F", "rc 00"}, {1, 1, 1, 1}},
        {"unknown mask", {"logo 000F", "rc FFFFFFFF"}, {1, 1, 1, 1}},
        {"logo flags unknown: the chips", {"logo FFFFFFFF", "rc 0F"}, {0, 0, 1, 1}},
        {"the chips of the named slots", {"logo FFFFFFFF", "rc 04"}, {0, 0, 1, 0}},
        {"neither known: every chip", {"logo FFFFFFFF", "rc FFFFFFFF"}, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Apply(c.control);
        const Outcome o = Wide(twtest::kLocal);
        ASSERT_EQ(o.code, 0);
        EXPECT_EQ(o.LogoErrors(), c.flags);
        EXPECT_EQ(o.pair[0], 1);
        EXPECT_EQ(o.pair[1], 1);
        EXPECT_TRUE(o.seen.shown);
    }
}

// Every failure is one error word, and nothing but the needed size is written.
TEST_F(GenuineCheck, FailuresAnswerTheirWordAndWriteNothing) {
    Outcome o;
    EXPECT_EQ(m_checkW(twtest::kLocal, o.pair, &o.detail, nullptr), CCheckGenuineCartridge::kNoDetailSize);
    EXPECT_TRUE(o.DetailUntouched());
    const struct {
        const char* name;
        unsigned size;
        bool pair;
        bool detail;
    } small[] = {
        {"39 bytes", 39, true, true},
        {"one byte short", sizeof(GenuineCheckDetail) - 1, true, true},
        {"no record", 1000, true, false},
        {"no result pair", 1000, false, true},
    };
    for (const auto& c : small) {
        Outcome s;
        s.size = c.size;
        EXPECT_EQ(
            m_checkW(twtest::kLocal, c.pair ? s.pair : nullptr, c.detail ? &s.detail : nullptr, &s.size),
            CCheckGenuineCartridge::kBufferSize)
            << c.name;
        EXPECT_EQ(s.size, sizeof(GenuineCheckDetail)) << c.name;
        EXPECT_TRUE(s.DetailUntouched()) << c.name;
    }
    const struct {
        const char* name;
        std::vector<std::string> control;
        const char16_t* printer;
        int code;
        const char* os = "xp";
    } cases[] = {
        {"no name", {}, nullptr, CCheckGenuineCartridge::kNoPrinterName},
        {"empty name", {}, u"", CCheckGenuineCartridge::kNoPrinterName},
        // Without a driver there is no registry library to redirect to; where the system
        // redirects nothing, the printer is unknown.
        {"not a printer", {}, u"Nobody", CCheckGenuineCartridge::kNoRedirect},
        {"not a printer on 98", {}, u"Nobody", CCheckGenuineCartridge::kUnknownPrinter, "98"},
        {"another model", {}, twtest::kNet, CCheckGenuineCartridge::kNoRedirect},
        {"three inks", {"inks 3"}, twtest::kLocal, CWaderWaitDlg::kStatusFailed},
        {"the mask names no slot", {"inks 4", "rc 10"}, twtest::kLocal, CWaderWaitDlg::kNoCartridge},
        {"a chip does not answer",
         {"rc 0F", "logo FFFFFFFF", "fault command drop times 1"},
         twtest::kLocal,
         CWaderWaitDlg::kChipsFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Apply(c.control);
        ikw::SetSetting("IKW_OS", c.os);
        const Outcome f = Wide(c.printer);
        ikw::ClearSetting("IKW_OS");
        EXPECT_EQ(f.code, c.code);
        EXPECT_TRUE(f.DetailUntouched());
        EXPECT_FALSE(f.seen.shown);
    }
    // An ANSI name is widened with the system's code page; a byte it does not map names no printer.
    EXPECT_EQ(Ansi(nullptr).code, CCheckGenuineCartridge::kNoPrinterName);
    EXPECT_EQ(Ansi("").code, CCheckGenuineCartridge::kNoPrinterName);
    EXPECT_EQ(Ansi("NORVA \x98").code, CCheckGenuineCartridge::kNoPrinterName);
}

TEST_F(GenuineCheck, WithoutItsLibrariesTheCheckDoesNotRun) {
    for (const char* file : {kImageDll, kResDll}) {
        SCOPED_TRACE(file);
        std::filesystem::remove(m.m_root.Host(file));
        EXPECT_EQ(Wide(twtest::kLocal).code, CCheckGenuineCartridge::kNoLibraries);
    }
}

// PrGetPrinterStatus2 runs the check without windows: 2 the maker's cartridges, 1 a flagged one
// (no warning comes up), 0 when they could not be checked; the reply is read either way.
TEST_F(GenuineCheck, TheStatusReadersLogoOutput) {
    const struct {
        const char* name;
        std::vector<std::string> control;
        char logo;
    } cases[] = {
        {"the maker's", {"logo 0000"}, 2},
        {"flagged", {"logo chips"}, 1},
        {"flagged by the chips", {"logo FFFFFFFF"}, 1},
        {"not checked", {"rc 10"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Apply({"rc 0F"});
        Apply(c.control);
        Seen seen;
        char logo = 7;
        char* reply = nullptr;
        int result = 0;
        {
            WarningAnswer answer(CVornFY06WrDlg::kCancelButton, &seen);
            result = m_get2(twtest::kLocal, &reply, &logo);
        }
        EXPECT_GT(result, 10);
        EXPECT_EQ(logo, c.logo);
        EXPECT_FALSE(seen.shown);
        m_release(reply);
    }
}

// Two threads of one caller check at once: each gets the answer a lone call gets, the flagged
// cartridges from the status reader's logo output and the verdict of the export alike.
TEST_F(GenuineCheck, TwoThreadsOfOneCallerGetTheirOwnAnswers) {
    Apply({"rc 0F", "logo chips"});
    constexpr int kRounds = 4;
    std::array<char, kRounds> logos{};
    std::array<int, kRounds> results{};
    std::array<int, kRounds> checks{};
    std::array<Flags, kRounds> flags{};
    {
        // The export's warning comes up once a round; the person continues each time.
        std::thread reader([&] {
            for (int round = 0; round < kRounds; ++round) {
                char* reply = nullptr;
                logos[round] = 7;
                results[round] = m_get2(twtest::kLocal, &reply, &logos[round]);
                if (results[round] > 0) {
                    m_release(reply);
                }
            }
        });
        for (int round = 0; round < kRounds; ++round) {
            const Outcome o = Wide(twtest::kLocal);
            checks[round] = o.code;
            flags[round] = o.LogoErrors();
        }
        reader.join();
    }
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        EXPECT_GT(results[round], 10);
        EXPECT_EQ(logos[round], 1) << "flagged cartridges";
        EXPECT_EQ(checks[round], 0);
        EXPECT_EQ(flags[round], (Flags{0, 0, 1, 1}));
    }
}

// The check makes its libraries the context's modules only while it runs: the caller's modules
// are back before the libraries are freed, on success and on failure alike.
TEST_F(GenuineCheck, TheCallersModulesAreGivenBack) {
    HMODULE images = LoadLibraryW(kImageDllW);
    ASSERT_NE(images, nullptr);
    g_MonitorContext.SetResourceInstance(images);
    g_MonitorContext.SetImageResourceInstance(nullptr);
    for (const char* control : {"logo 0000", "rc 10"}) {
        Apply({control});
        int pair[2] = {};
        GenuineCheckDetail detail{};
        unsigned size = sizeof detail;
        CCheckGenuineCartridge().ProcMain(twtest::kLocal, pair, &detail, &size, 0);
        EXPECT_EQ(g_MonitorContext.m_hResInstance, images) << control;
        EXPECT_EQ(g_MonitorContext.m_hImageResInstance, nullptr) << control;
        EXPECT_FALSE(g_bRegistryRedirect) << control;
    }
    g_MonitorContext.SetResourceInstance(nullptr);
    FreeLibrary(images);
}

} // namespace
