// The driver utility library as its callers load it: the sample driver's file in the install
// folder, the entries looked up by name, the support question, and the call log of the
// substitute with its switchable entries.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CDriverUtility.h"
#include "foundation/CMonitorContext.h"
#include "ikw/modules.h"
#include "ikw/root.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"
#include "utility/UtilityControl.h"
#include "win/synch.h"
#include "win/sysinfo.h"

namespace {

// The wide form goes to CDriverUtility, the narrow one to the test root's file functions; both
// must name the same file.
constexpr char16_t kLibrary[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7UTY.DLL";
const std::string kLibraryA = "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7UTY.DLL";
constexpr char16_t kFile[] = u"NQQ7UTY.DLL";

// Gives each test its own copy of the staged library in the install folder. Without a staged root
// the skip in SetUp also keeps the test body from running.
class DriverUtility : public ::testing::Test {
protected:
    void SetUp() override {
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            GTEST_SKIP() << "no staged root";
        }
        root.CopyFromStage(kLibraryA);
    }

    // Copies the library already placed in the test root to a second Windows path. The parent
    // folders are made first because copy_file does not create them.
    void PlaceCopy(const std::string& windowsPath) const {
        std::filesystem::create_directories(std::filesystem::path(root.Host(windowsPath)).parent_path());
        std::filesystem::copy_file(root.Host(kLibraryA), root.Host(windowsPath),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    ikw::testing::TestRoot root;
};

// The inner block ends the utility's life before the last two checks, so they see the effect of
// its destructor: the module is gone after exactly one free.
TEST_F(DriverUtility, EveryNamedEntryIsFoundAndTheLibraryIsFreedAfterTheUse) {
    {
        CDriverUtility utility(kLibrary);
        ASSERT_TRUE(utility.IsLoaded());
        for (const char* name :
             {UT_ISSUPPORTTYPE, UT_INKREPLACEMENT, WND_INKREPLACEMENT, UT_SETUPFROMIKW, WND_METHODPAPERJAM}) {
            EXPECT_TRUE(utility.HasEntry(name)) << name;
        }
        for (const UtilityFunction& row : g_UtilityFunctions) {
            EXPECT_TRUE(utility.HasEntry(row.pszExport)) << row.pszExport;
        }
        // An unknown name must fail, or the positive lookups above would prove nothing.
        EXPECT_FALSE(utility.HasEntry("UtNoSuchEntryW"));
        EXPECT_TRUE(ikw::IsModuleLoaded(kFile));
    }
    EXPECT_FALSE(ikw::IsModuleLoaded(kFile));
    EXPECT_EQ(ikw::ModuleCallCounts(kFile).frees, 1);
}

// Follows the path from an installed printer to a loaded library. The driver files, the profile
// and the imported registry data are put in place before SetPrinterInformation runs, and the
// library path it leaves in m_BaseInfo is then handed to CDriverUtility unchanged.
TEST_F(DriverUtility, TheSampleDriversUtilityNameLeadsToTheLibrary) {
    const std::string drivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";
    for (const char* file : {"NQQ7DATA.INI", "NQQ7SETUP.DAT", "DRVHLP01.DLL"}) {
        root.CopyFromStage(drivers + file);
    }
    root.CopyFromStage("C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI");
    root.CopyFromStage("C:\\IkwSamples\\local-printer.reg");
    ikw::regtool::RegError error;
    ASSERT_EQ(ikw::regtool::ImportFile(root.Host("C:\\IkwSamples\\local-printer.reg"), &error), 0)
        << error.message;
    CBaseInfo& info = GetMonitorContext()->m_BaseInfo;
    ASSERT_GE(info.SetPrinterInformation(u"NORVA Quillon Q7", u"NORVA Quillon Q7", u"USB001", u"NQ-Q7"), 0);
    EXPECT_EQ(info.m_strUtilityDllName, kLibrary);
    CDriverUtility utility(info.m_strUtilityDllName.c_str());
    EXPECT_TRUE(utility.IsLoaded());
}

// The copies make sure that a refusal comes from the form of the path and not from a file that
// could not be found.
TEST_F(DriverUtility, OnlyAFullPathIsLoaded) {
    // Copies wherever a search would look: the system folder and the current folder.
    PlaceCopy("C:\\Windows\\System32\\NQQ7UTY.DLL");
    PlaceCopy("C:\\Work\\NQQ7UTY.DLL");
    ikw::SetCurrentDirectoryPath(u"C:\\Work");
    const char16_t* refused[] = {
        nullptr,
        u"",
        u"NQQ7UTY.DLL",                            // bare name
        u"\\NQQ7UTY.DLL",                          // no install folder in front of "UTILITY"
        u"\\",                                     // neither
        u"C:\\Program Files\\NORVA\\Quillon Q7\\", // no "UTILITY" key: the folder alone
        u"Work\\NQQ7UTY.DLL",                      // relative to the current folder
        u"C:NQQ7UTY.DLL",                          // relative to the drive's current folder
    };
    for (const char16_t* path : refused) {
        CDriverUtility utility(path);
        EXPECT_FALSE(utility.IsLoaded()) << (path != nullptr ? ikw::ToUtf8(path) : "null");
        EXPECT_EQ(utility.GetEntry(UT_ISSUPPORTTYPE), nullptr);
        // The 7 is a marker: a query that returns false must leave the caller's answer as it was.
        WORD answer = 7;
        EXPECT_FALSE(utility.IsSupportType(u"P", u"D", 0, answer));
        EXPECT_EQ(answer, 7);
    }
    // Counted before the two full paths below are tried, so it covers the refused forms alone.
    EXPECT_EQ(ikw::ModuleCallCounts(kFile).loads, 0);
    // A full path to a file that is not there is a normal "no library".
    CDriverUtility missing(u"C:\\Program Files\\NORVA\\Other\\NQQ7UTY.DLL");
    EXPECT_FALSE(missing.IsLoaded());
    CDriverUtility share(u"\\\\server\\share\\NQQ7UTY.DLL");
    EXPECT_FALSE(share.IsLoaded());
    // The share path has an acceptable form; the load above fails only because there is no such
    // file.
    EXPECT_TRUE(CDriverUtility::IsLoadablePath(u"\\\\server\\share\\NQQ7UTY.DLL"));
}

// Separates the return value, which says whether the question was answered, from the answer
// itself. Kinds 1 and 4 both return true with an answer of 0.
TEST_F(DriverUtility, SupportAnswersAreSixteenBitsAndCallsAreRecorded) {
    ASSERT_TRUE(utility::SetSupportType(4, 0));
    ASSERT_TRUE(utility::SetSupportType(7, 0x10000)); // only the low 16 bits count: not supported
    // 0x10002 cut to 16 bits is 2, just as 0x10000 above becomes 0.
    ASSERT_TRUE(utility::SetSupportType(9, 0x10002));
    CDriverUtility utility(kLibrary);
    ASSERT_TRUE(utility.IsLoaded());
    const struct {
        int kind;
        // Kinds 0 and 1 are not set above, so their rows expect the substitute's own answers, 1
        // and 0.
        WORD answer;
    } cases[] = {{0, 1}, {4, 0}, {1, 0}, {7, 0}, {9, 2}};
    for (const auto& c : cases) {
        // Starts at a value that no row expects, so an answer that was never written shows up.
        WORD answer = 0xFFFF;
        ASSERT_TRUE(utility.IsSupportType(u"NORVA Quillon Q7", u"NORVA Quillon Q7 Driver", c.kind, answer));
        EXPECT_EQ(answer, c.answer) << "kind " << c.kind;
    }
    const std::vector<utility::Call> calls = utility::ReadCalls();
    // One record per query, in call order; index 1 is therefore the row with kind 4.
    ASSERT_EQ(calls.size(), std::size(cases));
    EXPECT_EQ(calls[1].entry, "UtIsSupportTypeW");
    EXPECT_EQ(calls[1].arguments,
              (std::vector<std::string>{"NORVA Quillon Q7", "NORVA Quillon Q7 Driver", "4"}));
    EXPECT_EQ(calls[1].library, ikw::ToUtf8(kLibrary));
    EXPECT_EQ(calls[1].process, GetCurrentProcessId());
}

// Calls entries through typed pointers, since their signatures differ: the Wnd entry takes a
// fifth, numeric argument, which is recorded as decimal text, 0xFFFF as "65535".
TEST_F(DriverUtility, CallsRecordTheirArgumentsAndTheirThread) {
    CDriverUtility utility(kLibrary);
    ASSERT_TRUE(utility.IsLoaded());
    utility.GetEntryAs<PFN_UtTroubleshootW>(UT_INKREPLACEMENT)(u"Printer", u"Driver", u"USB001", u"NQ-Q7");
    utility.GetEntryAs<PFN_WndInkReplacementW>(WND_INKREPLACEMENT)(u"Printer", u"Driver", u"USB001", u"NQ-Q7",
                                                                   0xFFFF);
    DWORD worker = 0;
    // The join ends the statement, so worker is set and the third call recorded before either is
    // read.
    std::thread([&] {
        worker = GetCurrentThreadId();
        utility.GetEntryAs<PFN_UtMaintenanceW>("UtCleanHeadW")(u"Printer", u"", u"", u"");
    }).join();
    const std::vector<utility::Call> calls = utility::ReadCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].entry, "UtInkReplacementW");
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"Printer", "Driver", "USB001", "NQ-Q7"}));
    EXPECT_EQ(calls[1].arguments,
              (std::vector<std::string>{"Printer", "Driver", "USB001", "NQ-Q7", "65535"}));
    EXPECT_EQ(calls[2].entry, "UtCleanHeadW");
    EXPECT_EQ(calls[2].arguments, (std::vector<std::string>{"Printer", "", "", ""}));
    EXPECT_EQ(calls[2].thread, worker);
    EXPECT_NE(calls[2].thread, calls[0].thread);
}

// The list of hidden entries must be set before the library is loaded, because it takes effect
// with a load. Names may be separated by commas, with or without a space, or by semicolons. A new
// list replaces the old one instead of adding to it.
TEST_F(DriverUtility, EntriesLeftOutAreMissingFromTheNextLoadOn) {
    ASSERT_TRUE(utility::SetWithout(u"UtIsSupportTypeW, WndMethodPaperJamW;UtInkReplacementW"));
    {
        CDriverUtility utility(kLibrary);
        ASSERT_TRUE(utility.IsLoaded());
        EXPECT_FALSE(utility.HasEntry(UT_ISSUPPORTTYPE));
        EXPECT_FALSE(utility.HasEntry(WND_METHODPAPERJAM));
        EXPECT_FALSE(utility.HasEntry(UT_INKREPLACEMENT));
        EXPECT_TRUE(utility.HasEntry(WND_INKREPLACEMENT));
        EXPECT_TRUE(utility.HasEntry(UT_SETUPFROMIKW));
        WORD answer = 0;
        EXPECT_FALSE(utility.IsSupportType(u"P", u"D", 0, answer)); // missing: not asked
    }
    // Looking entries up leaves no record, and the query for the hidden entry never reached the
    // library.
    EXPECT_TRUE(utility::ReadCalls().empty());
    // The next load takes the new list; what the last one hid is back.
    ASSERT_TRUE(utility::SetWithout(u"WndInkReplacementW"));
    CDriverUtility utility(kLibrary);
    EXPECT_TRUE(utility.HasEntry(UT_ISSUPPORTTYPE));
    EXPECT_TRUE(utility.HasEntry(UT_INKREPLACEMENT));
    EXPECT_FALSE(utility.HasEntry(WND_INKREPLACEMENT));
}

// An exception raised inside the entry must not reach the caller: IsSupportType turns it into
// false and leaves the answer at 5.
TEST_F(DriverUtility, AnEntryThatRaisesIsAFailedAnswer) {
    ASSERT_TRUE(utility::SetThrow(u"UtIsSupportTypeW"));
    CDriverUtility utility(kLibrary);
    WORD answer = 5;
    EXPECT_FALSE(utility.IsSupportType(u"P", u"D", 0, answer));
    EXPECT_EQ(answer, 5);
    EXPECT_EQ(utility::ReadCalls().size(), 1u); // recorded before it raised
}

TEST_F(DriverUtility, AHeldCallReturnsOnlyWhenTheEventIsSet) {
    // Manual reset and initially not set, so the call blocks until SetEvent and the event then
    // stays set. The name is what links it to SetHold.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, u"UtilityRelease");
    ASSERT_NE(release, nullptr);
    ASSERT_TRUE(utility::SetHold(u"UtilityRelease"));
    CDriverUtility utility(kLibrary);
    const auto align = utility.GetEntryAs<PFN_UtMaintenanceW>("UtAlignGapW");
    ASSERT_NE(align, nullptr);
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        align(u"Printer", u"", u"", u"");
        returned = true;
    });
    // The call is recorded before it starts to wait, so a first record means that the worker is
    // inside the library.
    while (utility::ReadCalls().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Gives a call that wrongly ignores the event time to return and be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    // Must come before the join, which would otherwise wait forever for the held call. The join in
    // turn keeps the library loaded and the handle open until the worker has left the entry.
    SetEvent(release);
    worker.join();
    EXPECT_TRUE(returned);
    CloseHandle(release);
}

} // namespace
