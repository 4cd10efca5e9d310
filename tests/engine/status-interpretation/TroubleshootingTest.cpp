// The troubleshooting action of a status: switched on per section by the profile's language
// section, a driver utility for statuses it may serve, else the step table of the language
// library.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../TwApiMachine.h"
#include "StatusHelpers.h"
#include "engine/CStatusInfo.h"
#include "foundation/CMonitorContext.h"
#include "ikw/text.h"
#include "utility/UtilityControl.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/resource.h"

namespace {

using twtest::TwApiMachine;

constexpr char kProfile[] = "C:\\Program Files\\NORVA\\Quillon Q7\\TSPROF.INI";
constexpr char16_t kProfileW[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\TSPROF.INI";
constexpr char kSteps[] = "C:\\Program Files\\NORVA\\Quillon Q7\\STEPS.DLL";
constexpr char kUtility[] = "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7UTY.DLL";

// Keeps the step library loaded for the length of a test, because m_env.hResInstance and the
// resource handles found in it are valid only that long. m_env starts as a local printer on USB001
// without a utility, and a test changes just the fields its case needs.
class Troubleshooting : public ::testing::Test {
protected:
    void SetUp() override {
        // The library must be copied under the test root before LoadLibraryW, which is given the
        // Windows path of the same file.
        std::filesystem::copy_file(ST_STEPS, m.m_root.Host(kSteps));
        m_steps = LoadLibraryW(ikw::FromUtf8(kSteps).c_str());
        ASSERT_NE(m_steps, nullptr);
        m_env.strPrinterName = twtest::kLocal;
        m_env.strDriverName = twtest::kLocal;
        m_env.strPortName = u"USB001";
        m_env.hResInstance = m_steps;
    }
    void TearDown() override { FreeLibrary(m_steps); }

    // The switch lines are appended after the [Russian] heading, so they become keys of that
    // section, the one [Language] points to. The library named by ResDll is created with dummy
    // contents, as a file only; the step tables come from STEPS.DLL through m_env.
    void WriteProfile(const std::string& switches) {
        m.m_root.WriteFile(
            kProfile, "[Language]\r\nRussian=19,01\r\n\r\n[Russian]\r\nResDll=IKWRES01.DLL\r\n" + switches);
        m.m_root.WriteFile("C:\\Program Files\\NORVA\\Quillon Q7\\IKWRES01.DLL", "resources");
    }
    // Sends one reply through a fresh status object and returns its action. An empty reply is
    // passed as a null pointer with length 0, and the object is released through
    // DeleteStatusObject rather than plain delete.
    TsInfo Action(CStatusInfo& info, DWORD channel, const std::string& reply, int forced = 0) {
        std::unique_ptr<CPrinterStatus, void (*)(CPrinterStatus*)> status(
            info.CreateStatusObject(m_env, channel, reply.empty() ? nullptr : reply.data(),
                                    static_cast<int>(reply.size()), forced, FALSE, FALSE),
            DeleteStatusObject);
        TsInfo ts;
        // The odd start value shows up in the result if GetTsInfo leaves the record alone, so an
        // untouched type is not taken for a real answer.
        ts.dwType = 0xDEAD;
        if (status == nullptr) {
            ADD_FAILURE() << "no status object";
            return ts;
        }
        // The macro takes ts.dwType by reference and compares after the call has filled it, so
        // this checks that the returned type and the stored one agree.
        EXPECT_EQ(status->GetTsInfo(&ts), ts.dwType);
        return ts;
    }

    TwApiMachine m;
    HMODULE m_steps{nullptr};
    StatusEnvironment m_env;
};

TEST_F(Troubleshooting, PaperJamOpensTheStepTableOfItsSection) {
    // The number in the key is the section: TSS002 switches on the one a paper jam belongs to, and
    // its step table is the RT_RCDATA resource 11012.
    WriteProfile("TSS002=1\r\n");
    CStatusInfo info;
    EXPECT_EQ(info.SetTroubleFile(kProfileW), 1);
    const TsInfo ts = Action(info, printersim::kChannelLocalCommand, sttest::CodedReply("paper-jam"));
    EXPECT_EQ(ts.dwType, TROUBLESHOOT_TYPE_WIZARD);
    // The handle is compared with a lookup of the same id, and the next check rules out that both
    // are null, which would also compare equal.
    EXPECT_EQ(ts.hResource, FindResourceW(m_steps, MAKEINTRESOURCEW(11012), RT_RCDATA));
    EXPECT_NE(ts.hResource, nullptr);
    EXPECT_TRUE(ts.strFile.empty());
}

TEST_F(Troubleshooting, SwitchedOffMissingOrUnreadableGivesNone) {
    CStatusInfo info;
    const std::string jam = sttest::CodedReply("paper-jam");
    // No profile set: no action whatever the library holds.
    EXPECT_EQ(Action(info, printersim::kChannelLocalCommand, jam).dwType, TROUBLESHOOT_TYPE_NONE);
    // Only a positive value under the status's own section counts. Zero, a missing key, another
    // section's key and a negative value all leave the paper jam without an action.
    for (const char* switches : {"TSS002=0\r\n", "", "TSS001=1\r\n", "TSS002=-3\r\n"}) {
        SCOPED_TRACE(switches);
        WriteProfile(switches);
        info.SetTroubleFile(kProfileW);
        EXPECT_EQ(Action(info, printersim::kChannelLocalCommand, jam).dwType, TROUBLESHOOT_TYPE_NONE);
    }
    // A profile the language choice cannot read answers -1, which must not count as on.
    info.SetTroubleFile(u"C:\\Program Files\\NORVA\\Quillon Q7\\MISSING.INI");
    EXPECT_EQ(Action(info, printersim::kChannelLocalCommand, jam).dwType, TROUBLESHOOT_TYPE_NONE);
    // Switched on, but the language library has no table for the section.
    WriteProfile("TSS002=1\r\nTSS001=1\r\n");
    info.SetTroubleFile(kProfileW);
    EXPECT_EQ(
        Action(info, printersim::kChannelLocalCommand, sttest::CodedReply("error 5; ink 0 level 0")).dwType,
        TROUBLESHOOT_TYPE_NONE);
    // The profile still has TSS002=1 here, so the missing library handle alone takes the action
    // away.
    m_env.hResInstance = nullptr;
    EXPECT_EQ(Action(info, printersim::kChannelLocalCommand, jam).dwType, TROUBLESHOOT_TYPE_NONE);
    // Clearing the profile switches it all off.
    m_env.hResInstance = m_steps;
    // The library handle is put back first, so that the cleared profile is the only reason left
    // for having no action.
    info.SetTroubleFile(nullptr);
    EXPECT_TRUE(info.GetTroubleFile().empty());
    EXPECT_EQ(Action(info, printersim::kChannelLocalCommand, jam).dwType, TROUBLESHOOT_TYPE_NONE);
}

// The registry is looked at when a profile path is set, not when IsHtmAssoc is called. Creating
// the key and then passing a null path therefore changes nothing; the next real path turns the
// flag on.
TEST_F(Troubleshooting, HtmAssociationIsNotedWhenAProfileIsSet) {
    CStatusInfo info;
    info.SetTroubleFile(kProfileW);
    EXPECT_FALSE(info.IsHtmAssoc());
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CLASSES_ROOT, u".HTM", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(key);
    info.SetTroubleFile(nullptr);
    EXPECT_FALSE(info.IsHtmAssoc());
    info.SetTroubleFile(kProfileW);
    EXPECT_TRUE(info.IsHtmAssoc());
    // Only ever set.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u".HTM"), ERROR_SUCCESS);
    info.SetTroubleFile(kProfileW);
    EXPECT_TRUE(info.IsHtmAssoc());
}

// One row of the utility test. controls is turned into a coded reply, setupUtility goes to
// nSetupUtility, and without lists the utility's entry points to hide, separated by blanks. type
// and param are the action expected; what only labels a failure.
struct UtilityCase {
    const char* what;
    bool network;
    const char* controls;
    int setupUtility;
    const char16_t* without;
    int supportInkReplacement; // -1: the library's default
    DWORD type;
    DWORD param;
};

// The rows walk the order of choice. For "state 4; warn 16" on a local printer the utility wins
// with parameter 0; if it denies support, the window is used with parameter 1, while an empty
// cartridge gives the window parameter 0. The answer 0x10000 counts as a denial because its lower
// 16 bits are zero. With neither entry the step table is tried, and as the section has none the
// result is no action.
const UtilityCase kUtilityCases[] = {
    {"empty cartridge, local: the utility", false, "error 5; ink 0 level 0", 0, u"", -1,
     TROUBLESHOOT_TYPE_UTILITY, 0},
    {"ink low, local: the utility", false, "state 4; warn 16", 0, u"", -1, TROUBLESHOOT_TYPE_UTILITY, 0},
    {"the utility says it does not serve ink replacement", false, "state 4; warn 16", 0, u"", 0,
     TROUBLESHOOT_TYPE_WINDOW, 1},
    {"only the upper half of the answer set", false, "state 4; warn 16", 0, u"", 0x10000,
     TROUBLESHOOT_TYPE_WINDOW, 1},
    {"no support test counts as supported", false, "error 5; ink 0 level 0", 0, u"UtIsSupportTypeW", 0,
     TROUBLESHOOT_TYPE_UTILITY, 0},
    {"no utility entry: the window", false, "error 5; ink 0 level 0", 0, u"UtInkReplacementW", -1,
     TROUBLESHOOT_TYPE_WINDOW, 0},
    {"neither entry, and no step table of the section", false, "error 5; ink 0 level 0", 0,
     u"UtInkReplacementW WndInkReplacementW", -1, TROUBLESHOOT_TYPE_NONE, 0},
    {"network: always the window", true, "state 4; warn 16", 0, u"", -1, TROUBLESHOOT_TYPE_WINDOW, 1},
    {"network without the window", true, "state 4; warn 16", 0, u"WndInkReplacementW", -1,
     TROUBLESHOOT_TYPE_NONE, 0},
    {"installing with the set-up utility switched on", false, "state 8", 1, u"", -1, TROUBLESHOOT_TYPE_SETUP,
     0},
    {"installing with it off: the ink replacement utility", false, "state 8", 0, u"", -1,
     TROUBLESHOOT_TYPE_UTILITY, 0},
    {"installing, switched on, without the set-up entry", false, "state 8", 1, u"UtSetupfromIkwW", -1,
     TROUBLESHOOT_TYPE_NONE, 0},
    {"installing on the network ignores the switch", true, "state 8", 1, u"", -1, TROUBLESHOOT_TYPE_WINDOW,
     0},
    {"a status no utility serves", false, "error 0", 0, u"", -1, TROUBLESHOOT_TYPE_NONE, 0},
};

TEST_F(Troubleshooting, DriverUtilityActionsByConnectionAndEntries) {
    m.m_root.CopyFromStage(kUtility);
    // Both sections are switched on, so a row that expects no action gets it from its connection,
    // entries or status and not from the profile.
    WriteProfile("TSS000=1\r\nTSS001=1\r\n");
    CStatusInfo info;
    info.SetTroubleFile(kProfileW);
    m_env.strUtilityDllName = ikw::FromUtf8(kUtility);
    for (const UtilityCase& c : kUtilityCases) {
        SCOPED_TRACE(c.what);
        // Entries and support answer are set again for every row, as the utility would otherwise
        // keep what the row before had hidden or denied.
        ASSERT_TRUE(utility::SetWithout(c.without));
        // Kind 0 is ink replacement. A case value of -1 becomes the answer 1, supported.
        ASSERT_TRUE(utility::SetSupportType(0, c.supportInkReplacement < 0 ? 1 : c.supportInkReplacement));
        m_env.nSetupUtility = c.setupUtility;
        // The printer name and the channel change together, so a network row has both a network
        // printer and an SNMP reply.
        m_env.strPrinterName = c.network ? twtest::kNet : twtest::kLocal;
        const TsInfo ts =
            Action(info, c.network ? printersim::kChannelSnmp : printersim::kChannelLocalCommand,
                   sttest::CodedReply(c.controls));
        EXPECT_EQ(ts.dwType, c.type);
        EXPECT_EQ(ts.dwParam, c.param);
    }
    // The support test is asked with the printer and driver names and the kind.
    bool asked = false;
    // The calls are read back from the utility's own record. The flag is needed because the checks
    // inside the loop would pass unseen if the support test had never been called.
    for (const utility::Call& call : utility::ReadCalls()) {
        if (call.entry == "UtIsSupportTypeW") {
            asked = true;
            EXPECT_EQ(call.arguments.size(), 3u);
            EXPECT_EQ(call.arguments.at(2), "0");
        }
    }
    EXPECT_TRUE(asked);
}

TEST_F(Troubleshooting, PaperJamWindowWhenTheUtilityServesIt) {
    m.m_root.CopyFromStage(kUtility);
    WriteProfile("TSS002=1\r\n");
    CStatusInfo info;
    info.SetTroubleFile(kProfileW);
    m_env.strUtilityDllName = ikw::FromUtf8(kUtility);
    // The table's paper-jam row offers no utility, so a row that does is made here.
    StatusInfoRow row = g_StatusInfoTable[CStatusInfo::SearchStatusInfo(1, 6)];
    row.TsParam = 0;
    // Unlike ink replacement, the paper jam action is the same for a local and a network printer.
    for (const bool network : {false, true}) {
        m_env.strPrinterName = network ? twtest::kNet : twtest::kLocal;
        TsInfo ts;
        info.SetTroubleDialogInfo(m_env, row, &ts);
        EXPECT_EQ(ts.dwType, TROUBLESHOOT_TYPE_PAPERJAM) << network;
    }
    // Not served, or without its window: the step table.
    ASSERT_TRUE(utility::SetSupportType(4, 0));
    TsInfo ts;
    info.SetTroubleDialogInfo(m_env, row, &ts);
    EXPECT_EQ(ts.dwType, TROUBLESHOOT_TYPE_WIZARD);
    // Support is granted again before the window entry is hidden, so that the missing entry alone
    // leads to the step table.
    ASSERT_TRUE(utility::SetSupportType(4, 1));
    ASSERT_TRUE(utility::SetWithout(u"WndMethodPaperJamW"));
    info.SetTroubleDialogInfo(m_env, row, &ts);
    EXPECT_EQ(ts.dwType, TROUBLESHOOT_TYPE_WIZARD);
    // The table's own row goes to the step table at once, utility or not.
    ASSERT_TRUE(utility::SetWithout(u""));
    info.SetTroubleDialogInfo(m_env, g_StatusInfoTable[CStatusInfo::SearchStatusInfo(1, 6)], &ts);
    EXPECT_EQ(ts.dwType, TROUBLESHOOT_TYPE_WIZARD);
}

} // namespace

namespace {

// Through an entry point's printer information: the utility named by the model's profile, the
// printer and driver names, the profile's ink count and set-up switch, all from the context.
TEST_F(Troubleshooting, TheContextsPrinterLeadsToItsUtilityAndSettings) {
    const std::string drivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";
    // The helper library goes into the driver directory and the utility into the program directory
    // before the context is asked about the printer, so that both can be found then.
    m.m_root.CopyFromStage(drivers + "DRVHLP01.DLL");
    m.m_root.CopyFromStage(kUtility);
    CMonitorContext* context = GetMonitorContext();
    // A negative result is a failure. The utility name must be filled by this call, as nothing in
    // the test sets it.
    ASSERT_GE(context->m_BaseInfo.SetPrinterInformation(twtest::kLocal, twtest::kLocal, u"USB001", u"NQ-Q7"),
              0);
    ASSERT_FALSE(context->m_BaseInfo.m_strUtilityDllName.empty());
    // The context is shared by the whole process, so its resource instance is kept here and put
    // back after the status checks; the set-up switch and ink count are also reset by hand.
    const HINSTANCE saved = context->GetResourceInstance();
    context->SetResourceInstance(m_steps);
    WriteProfile("TSS001=1\r\n");
    CStatusInfo info;
    info.SetTroubleFile(kProfileW);
    // This overload takes no environment, so printer, utility and settings have to come from the
    // context.
    const auto create = [&](const std::string& reply) {
        return std::unique_ptr<CPrinterStatus, void (*)(CPrinterStatus*)>(
            info.CreateStatusObject(printersim::kChannelLocalCommand, reply.data(),
                                    static_cast<int>(reply.size()), 0, FALSE, FALSE),
            DeleteStatusObject);
    };
    auto status = create(sttest::CodedReply("state 8"));
    ASSERT_NE(status, nullptr);
    // A null record is allowed here: the type is still returned.
    EXPECT_EQ(status->GetTsInfo(nullptr), TROUBLESHOOT_TYPE_UTILITY);
    // The same reply now leads to set-up instead of ink replacement; a new status object is
    // created after the change to pick it up.
    context->m_nSetupUtility = 1;
    status = create(sttest::CodedReply("state 8"));
    EXPECT_EQ(status->GetTsInfo(nullptr), TROUBLESHOOT_TYPE_SETUP);
    context->m_nSetupUtility = 0;
    // The ink count decides which slots count.
    const std::string slotThreeEmpty = sttest::CodedReply("error 5; ink 3 level 0");
    EXPECT_EQ(create(slotThreeEmpty)->GetStatusNo(), 2);
    // Slots count from 0, so with three inks slot 3 is outside the range and its empty level is
    // ignored: the status number goes from 2 to 9.
    context->m_nInkColorNum = 3;
    EXPECT_EQ(create(slotThreeEmpty)->GetStatusNo(), 9);
    context->m_nInkColorNum = 4;
    context->SetResourceInstance(saved);
    bool asked = false;
    for (const utility::Call& call : utility::ReadCalls()) {
        if (call.entry == "UtIsSupportTypeW") {
            asked = true;
            // The printer was registered with the same text for both names, so the first two
            // arguments are equal; the third is the kind, ink replacement.
            EXPECT_EQ(call.arguments,
                      (std::vector<std::string>{"NORVA Quillon Q7", "NORVA Quillon Q7", "0"}));
        }
    }
    EXPECT_TRUE(asked);
}

} // namespace
