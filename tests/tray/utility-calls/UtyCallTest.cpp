// Utility calls of the tray menu against the sample driver and its utility library: which
// menu values are calls, the call on a worker thread with its arguments, one call per printer
// at a time (also for another holder of the semaphore), and the calls that run nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ikw/modules.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"
#include "tray/CUtyCall.h"
#include "utility/UtilityControl.h"
#include "win/handle.h"
#include "win/synch.h"
#include "win/sysinfo.h"

namespace {

constexpr char16_t kPrinter[] = u"NORVA Quillon Q7";
constexpr char16_t kModel[] = u"NQ-Q7";
constexpr char16_t kLibrary[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7UTY.DLL";
constexpr char16_t kFile[] = u"NQQ7UTY.DLL";
constexpr char16_t kHoldEvent[] = u"UtyCallTestHold";

std::u16string Item(int number) {
    return std::u16string(kLibrary) + u" /U" + ikw::FromUtf8(std::to_string(number));
}

class UtilityCalls : public ::testing::Test {
protected:
    void SetUp() override {
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            GTEST_SKIP() << "no staged root";
        }
        const std::string drivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";
        for (const std::string& file :
             {drivers + "NQQ7DATA.INI", drivers + "NQQ7SETUP.DAT", drivers + "DRVHLP01.DLL",
              std::string("C:\\IkwSamples\\local-printer.reg"),
              std::string("C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI"),
              std::string("C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7UTY.DLL")}) {
            root.CopyFromStage(file);
        }
        ikw::regtool::RegError error;
        ASSERT_EQ(ikw::regtool::ImportFile(root.Host("C:\\IkwSamples\\local-printer.reg"), &error), 0)
            << error.message;
    }
    void TearDown() override {
        if (m_hold != nullptr) {
            SetEvent(m_hold);
            CloseHandle(m_hold);
        }
    }

    // Every entry of the utility library waits, after recording its call, until Release.
    void HoldCalls() {
        m_hold = CreateEventW(nullptr, TRUE, FALSE, kHoldEvent);
        ASSERT_NE(m_hold, nullptr);
        ASSERT_TRUE(utility::SetHold(kHoldEvent));
    }
    void Release() const { SetEvent(m_hold); }

    static std::vector<utility::Call> WaitForCalls(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            auto calls = utility::ReadCalls();
            if (calls.size() >= count || std::chrono::steady_clock::now() >= deadline) {
                return calls;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Until the semaphore is free again (a call has ended).
    static bool WaitIdle(CUtyCall& call) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (call.CheckUtyCall(0) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    ikw::testing::TestRoot root;
    HANDLE m_hold{nullptr};
};

TEST_F(UtilityCalls, AMenuValueIsACallWhenItNamesTheModelsUtilityLibrary) {
    struct Case {
        const char16_t* driver;
        const char16_t* printer;
        const char16_t* model;
        std::u16string value;
        int expected;
    };
    const Case cases[] = {
        {kPrinter, kPrinter, kModel, Item(2), 1},
        {kPrinter, kPrinter, kModel, u"NQQ7UTY.DLL /U1", 1}, // only the name must appear
        {kPrinter, kPrinter, kModel, u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7ORD.EXE /P", 0},
        {kPrinter, kPrinter, u"NQ-X9", Item(2), 0}, // a model without a utility library
        {u"No Such Driver", u"Nobody", kModel, Item(2), 0},
        {u"", kPrinter, kModel, Item(2), 0},
        {kPrinter, kPrinter, u"", Item(2), 0},
        {kPrinter, kPrinter, kModel, u"", 0},
    };
    CUtyCall call;
    for (const Case& c : cases) {
        EXPECT_EQ(call.IsUtyCallMenu(c.driver, c.printer, c.model, c.value.c_str()), c.expected)
            << ikw::ToUtf8(c.value) << " / " << ikw::ToUtf8(c.driver) << " / " << ikw::ToUtf8(c.model);
    }
    EXPECT_EQ(call.IsUtyCallMenu(kPrinter, kPrinter, kModel, nullptr), 0);
}

TEST_F(UtilityCalls, EachCalledNumberRunsItsFunctionOnAWorkerWithThePrinterAndThreeEmptyStrings) {
    struct Case {
        int number;
        const char* entry;
    };
    const Case cases[] = {
        {1, "UtPrintNozzleTestPatternW"}, {2, "UtCleanHeadW"}, {3, "UtAlignGapW"}, {11, "UtAutoCleanHeadW"}};
    std::size_t done = 0;
    for (const Case& c : cases) {
        CUtyCall call;
        call.StartUtyCall(kPrinter, Item(c.number).c_str());
        const auto calls = WaitForCalls(done + 1);
        ASSERT_EQ(calls.size(), done + 1) << c.entry;
        const utility::Call& made = calls.back();
        EXPECT_EQ(made.entry, c.entry);
        EXPECT_EQ(made.library, ikw::ToUtf8(kLibrary));
        EXPECT_EQ(made.arguments, (std::vector<std::string>{"NORVA Quillon Q7", "", "", ""}));
        EXPECT_EQ(made.process, GetCurrentProcessId());
        EXPECT_NE(made.thread, GetCurrentThreadId());
        EXPECT_TRUE(WaitIdle(call));
        ++done;
    }
}

TEST_F(UtilityCalls, ASecondClickWhileACallRunsIsDroppedAlsoFromAnotherHolder) {
    HoldCalls();
    CUtyCall call;
    call.StartUtyCall(kPrinter, Item(2).c_str());
    ASSERT_EQ(WaitForCalls(1).size(), 1u);
    EXPECT_EQ(call.CheckUtyCall(0), 0);
    call.StartUtyCall(kPrinter, Item(2).c_str());
    // Another tray program of the same printer shares the semaphore by its name.
    CUtyCall other;
    EXPECT_EQ(other.CheckUtyCall(0), 1); // no semaphore of its own yet
    other.StartUtyCall(kPrinter, Item(1).c_str());
    EXPECT_EQ(other.CheckUtyCall(0), 0);
    // A call of another printer is not held up.
    CUtyCall second;
    second.StartUtyCall(u"Printer B", Item(3).c_str());
    const auto started = WaitForCalls(2);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].entry, "UtAlignGapW");

    Release();
    ASSERT_TRUE(WaitIdle(call));
    ASSERT_TRUE(WaitIdle(second));
    EXPECT_EQ(utility::ReadCalls().size(), 2u);
    // Once free, the next click runs.
    call.StartUtyCall(kPrinter, Item(1).c_str());
    EXPECT_EQ(WaitForCalls(3).size(), 3u);
    EXPECT_TRUE(WaitIdle(call));
}

TEST_F(UtilityCalls, ValuesThatStartNothingLeaveTheSemaphoreFree) {
    const ikw::ModuleCounts before = ikw::ModuleCallCounts(kFile);
    const std::u16string tooLong = u"C:\\" + std::u16string(300, u'a') + u"\\NQQ7UTY.DLL /U2";
    const std::u16string values[] = {
        kLibrary,                                       // no " /U"
        tooLong,                                        // a library path that does not fit
        u"C:\\Program Files\\Nowhere\\NQQ7UTY.DLL /U2", // a library that does not load
        u"NQQ7UTY.DLL /U2",                             // a bare name without the driver's folder
        u"..\\Quillon Q7\\NQQ7UTY.DLL /U2",             // a relative path is never searched for
    };
    CUtyCall call;
    for (const std::u16string& value : values) {
        call.StartUtyCall(kPrinter, value.c_str());
        EXPECT_TRUE(WaitIdle(call)) << ikw::ToUtf8(value);
    }
    call.StartUtyCall(std::u16string(300, u'p').c_str(), Item(2).c_str()); // a printer name too long
    EXPECT_TRUE(WaitIdle(call));
    EXPECT_TRUE(utility::ReadCalls().empty());
    EXPECT_EQ(ikw::ModuleCallCounts(kFile).loads, before.loads);
}

TEST_F(UtilityCalls, ABareLibraryNameIsTakenInTheDriversFolderOnly) {
    CUtyCall call;
    call.SetDriverFolder(u"C:\\Program Files\\NORVA\\Quillon Q7\\");
    call.StartUtyCall(kPrinter, u"NQQ7UTY.DLL /U2");
    const auto calls = WaitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, "UtCleanHeadW");
    EXPECT_EQ(calls[0].library, ikw::ToUtf8(kLibrary));
    ASSERT_TRUE(WaitIdle(call));
    // Another folder holds no such library: nothing is loaded from anywhere else.
    call.SetDriverFolder(u"C:\\Windows\\Temp\\");
    call.StartUtyCall(kPrinter, u"NQQ7UTY.DLL /U1");
    ASSERT_TRUE(WaitIdle(call));
    EXPECT_EQ(utility::ReadCalls().size(), 1u);
}

TEST_F(UtilityCalls, UncalledNumbersMissingAndFailingEntriesLoadAndFreeTheLibraryOnly) {
    const ikw::ModuleCounts before = ikw::ModuleCallCounts(kFile);
    {
        CUtyCall call;
        for (int number : {4, 5, 13, 0, 99}) {
            call.StartUtyCall(kPrinter, Item(number).c_str());
            ASSERT_TRUE(WaitIdle(call)) << number;
        }
    }
    EXPECT_TRUE(utility::ReadCalls().empty());
    EXPECT_EQ(ikw::ModuleCallCounts(kFile).loads - before.loads, 5);
    EXPECT_EQ(ikw::ModuleCallCounts(kFile).frees - before.frees, 5);
    EXPECT_FALSE(ikw::IsModuleLoaded(kFile));

    ASSERT_TRUE(utility::SetWithout(u"UtCleanHeadW"));
    ASSERT_TRUE(utility::SetThrow(u"UtAlignGapW"));
    CUtyCall call;
    call.StartUtyCall(kPrinter, Item(2).c_str());
    ASSERT_TRUE(WaitIdle(call));
    EXPECT_TRUE(utility::ReadCalls().empty());
    call.StartUtyCall(kPrinter, Item(3).c_str());
    ASSERT_EQ(WaitForCalls(1).size(), 1u);
    EXPECT_TRUE(WaitIdle(call)); // the exception stayed in the worker, the semaphore came back
    call.StartUtyCall(kPrinter, Item(1).c_str());
    EXPECT_EQ(WaitForCalls(2).size(), 2u);
    EXPECT_TRUE(WaitIdle(call));
}

TEST_F(UtilityCalls, WaitingForTheEndReturnsOnlyAfterTheCallReturned) {
    HoldCalls();
    CUtyCall call;
    call.StartUtyCall(u"\\\\server\\Printer", Item(2).c_str());
    ASSERT_EQ(WaitForCalls(1).size(), 1u);
    // The semaphore's name takes the printer name with "/" for "\".
    const HANDLE byName = OpenSemaphoreW(SYNCHRONIZE, FALSE, u"IKW_UtyCall_OBJ_//server/Printer");
    ASSERT_NE(byName, nullptr);
    CloseHandle(byName);

    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        EXPECT_EQ(call.CheckUtyCall(1), 1);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned);
    Release();
    waiter.join();
    EXPECT_TRUE(returned);
    // The wait keeps the semaphore: nothing more starts in this program.
    EXPECT_EQ(call.CheckUtyCall(0), 0);
    CUtyCall idle;
    EXPECT_EQ(idle.CheckUtyCall(1), 1); // nothing to wait for without a semaphore
}

} // namespace
