// The status readers on their worker threads against the simulated printers: the one-shot
// reader and the status window's poller, posting to a real window of the test's thread (or
// calling back), with the status handed over through the printer's per-user key.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../ThreadSwitches.h"
#include "../TwApiMachine.h"
#include "engine/CDetailTwStatus.h"
#include "engine/CTwStatChannel.h"
#include "foundation/CRegistryKey.h"
#include "foundation/ProcessHeap.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/clock.h"
#include "printersim/PrinterModel.h"
#include "printersim/Replies.h"
#include "testing/WindowDriver.h"
#include "win/handle.h"
#include "win/synch.h"
#include "win/window.h"

using namespace twtest;

namespace {

constexpr char kLocalModel[] = "NQ-Q7";

struct Received {
    UINT message;
    INT_PTR wParam;
    DWORD at; // tick count of the post (or of the call)
};

// What the notify window received (on the test's thread).
std::vector<Received> g_received;

LRESULT CALLBACK NotifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg >= WM_RESULT_TWDEVICEID && msg <= WM_RESULT_TWSTATUS) {
        EXPECT_EQ(lParam, 0);
        // When it was posted, not when this thread came to it: a loaded machine delays the latter.
        g_received.push_back({msg, static_cast<INT_PTR>(wParam), static_cast<DWORD>(GetMessageTime())});
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// What the callback was given (on the worker thread).
struct CallbackLog {
    std::mutex lock;
    std::vector<Received> calls;
    void* userData{nullptr};
};

void NotifyCallback(void* userData, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* log = static_cast<CallbackLog*>(userData);
    std::lock_guard guard(log->lock);
    log->userData = userData;
    EXPECT_EQ(lParam, 0);
    log->calls.push_back({message, static_cast<INT_PTR>(wParam), ikw::TickCount()});
}

class StatusThreads : public ::testing::Test {
protected:
    // A tick of the poller is 20 ms: thirty of them take well under a second. Polls never come
    // early, so lower bounds are tight; upper bounds leave room for a loaded machine.
    explicit StatusThreads(const char* timeScale = "50") : m_machine(Options(timeScale)) {}

    static MachineOptions Options(const char* timeScale) {
        MachineOptions options;
        options.timeScale = timeScale;
        options.extraPrinters = R"(, {"name": "odd", "socket": "sim-odd.sock", "channels": [
            {"id": 4, "mode": 3}, {"id": 268435461, "mode": 3}]})";
        return options;
    }
    void SetUp() override {
        ImportReg(Mapping("Printers", "Odd", "unix:sim-odd.sock"));
        WNDCLASSW wc{};
        wc.lpfnWndProc = NotifyProc;
        wc.lpszClassName = u"StatusNotify";
        RegisterClassW(&wc);
        m_window =
            CreateWindowExW(0, u"StatusNotify", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        g_received.clear();
    }
    void TearDown() override {
        DestroyWindow(m_window);
        g_received.clear();
    }

    static void DispatchPending() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
    }
    // Runs the window's messages until `done` holds; false when it hung.
    static bool PumpUntil(const std::function<bool()>& done) {
        return ikw::testing::WindowDriver::PumpUntil(done);
    }
    // Runs the messages for `ms` virtual milliseconds.
    static void PumpFor(DWORD ms) {
        const ULONGLONG end = ikw::VirtualMilliseconds() + ms;
        PumpUntil([&] { return ikw::VirtualMilliseconds() >= end; });
    }
    static std::vector<Received> Of(UINT message) {
        std::vector<Received> out;
        for (const Received& r : g_received) {
            if (r.message == message) {
                out.push_back(r);
            }
        }
        return out;
    }
    static std::u16string TargetKey(LPCWSTR name, BOOL isNetwork = FALSE) {
        WCHAR path[261] = {};
        EXPECT_EQ(CreateTargetPrnKey(name, isNetwork, path, 260), 0);
        return path;
    }
    static std::string StoredStatus(const std::u16string& key) {
        const CRegistryKey k(HKEY_CURRENT_USER, key.c_str(), FALSE);
        DWORD size = 0;
        LPBYTE bytes = k.QueryBinary(u"Status", &size);
        std::string out(reinterpret_cast<const char*>(bytes), bytes != nullptr ? size : 0);
        HeapFreeBlock(bytes);
        return out;
    }
    static DWORD StoredDword(const std::u16string& key, LPCWSTR name) {
        return CRegistryKey(HKEY_CURRENT_USER, key.c_str(), FALSE).QueryDword(name, 0xFFFFFFFF);
    }
    std::string LocalReply() {
        return printersim::CodedStatusReply(m_machine.m_sim.Find("local")->Snapshot());
    }
    void Sim(const std::string& line) { ASSERT_EQ(m_machine.m_sim.Control(line), "OK") << line; }

    TwApiMachine m_machine;
    HWND m_window{nullptr};
};

// A clock slow enough that the reader's first wait (500 ms, real ones here) outlasts any delay of
// a loaded machine between two calls of the test's thread.
class StatusThreadsRealTime : public StatusThreads {
protected:
    StatusThreadsRealTime() : StatusThreads("1") {}
};

// A tick of 50 ms: the time between two polls has room for a slow read on a loaded machine and
// still tells five ticks from ten.
class StatusThreadsSlowTicks : public StatusThreads {
protected:
    StatusThreadsSlowTicks() : StatusThreads("20") {}
};

// A job-side mapping that exists while the object lives.
class JobMapping {
public:
    explicit JobMapping(LPCWSTR name)
        : m_handle(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name)) {}
    ~JobMapping() { CloseHandle(m_handle); }
    JobMapping(const JobMapping&) = delete;
    JobMapping& operator=(const JobMapping&) = delete;
    bool IsOpen() const { return m_handle != nullptr; }

private:
    HANDLE m_handle;
};

// ---- The one-shot reader ----

TEST_F(StatusThreads, OneShotReadPostsTheStatusWithTheReplyInTheBuffer) {
    CTwStatChannel reader(TW_NAME_PRINTER, kLocal);
    ASSERT_TRUE(reader.StartStatusThread(m_window, nullptr, nullptr));
    EXPECT_FALSE(reader.IsCallbackMode(nullptr));
    ASSERT_TRUE(PumpUntil([] { return !g_received.empty(); }));
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].message, WM_RESULT_TWSTATUS);
    EXPECT_EQ(g_received[0].wParam, 1);
    char* buffer = nullptr;
    const int size = reader.GetStatusBuffer(&buffer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(size)), LocalReply());
    // The local printer has no channel 4; the next status channel of the list serves.
    EXPECT_EQ(reader.GetSelectedChannel(), printersim::kChannelLocalCommand);

    // The thread has ended, but until it is ended by its owner no new read starts.
    EXPECT_FALSE(reader.StartStatusThread(m_window, nullptr, nullptr));
    reader.EndStatusThread(1);
    Sim("paper-out");
    ASSERT_TRUE(reader.StartStatusThread(m_window, nullptr, nullptr));
    ASSERT_TRUE(PumpUntil([] { return g_received.size() == 2; }));
    EXPECT_EQ(g_received[1].wParam, 1);
    EXPECT_EQ(reader.GetStatusBuffer(&buffer), static_cast<int>(LocalReply().size()));
    EXPECT_EQ(std::string(buffer, LocalReply().size()), LocalReply()) << "read again on the open channel";
}

TEST_F(StatusThreads, OneShotReaderWithoutAWindowCallsBackAndReportsChannelFailures) {
    struct Case {
        const char16_t* printer;
        const char* control;
        UINT message;
        INT_PTR result;
    };
    const Case cases[] = {
        {kNet, "", WM_RESULT_TWSTATUS, 1},
        {u"Nobody", "", WM_RESULT_TWSTCHANNEL, -1},                       // the library knows no such printer
        {u"Odd", "", WM_RESULT_TWSTCHANNEL, -1},                          // no channel with the status bit
        {kLocal, "force TWOpenChannel any -7", WM_RESULT_TWSTCHANNEL, 0}, // the open fails
        {kLocal, "force TWGetStatus first -17", WM_RESULT_TWSTATUS, -17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ikw::ToUtf8(c.printer) + " " + c.control);
        m_machine.Control("reset");
        if (*c.control != '\0') {
            m_machine.Control(c.control);
        }
        CallbackLog log;
        CTwStatChannel reader(TW_NAME_PRINTER, c.printer);
        ASSERT_TRUE(reader.StartStatusThread(nullptr, NotifyCallback, &log));
        HANDLE thread = nullptr;
        EXPECT_TRUE(reader.IsCallbackMode(&thread));
        ASSERT_NE(thread, nullptr);
        // The thread ends by itself after its one report (the wait is in virtual time: twenty
        // real seconds at this scale).
        ASSERT_EQ(WaitForSingleObject(thread, 1000000), WAIT_OBJECT_0);
        std::lock_guard guard(log.lock);
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_EQ(log.userData, &log);
        EXPECT_EQ(log.calls[0].message, c.message);
        EXPECT_EQ(log.calls[0].wParam, c.result);
    }
}

TEST_F(StatusThreadsRealTime, EndingBeforeTheFirstReadReportsNothing) {
    ASSERT_EQ(ikw::TimeScale(), 1.0);
    CTwStatChannel reader(TW_NAME_PRINTER, kLocal);
    ASSERT_TRUE(reader.StartStatusThread(m_window, nullptr, nullptr));
    reader.EndStatusThread(1);
    // The thread has ended: whatever it posted is in the queue now.
    DispatchPending();
    EXPECT_TRUE(g_received.empty());
    EXPECT_FALSE(reader.IsChannelOpen()) << "stopped during its first wait";
}

TEST_F(StatusThreads, OneShotStatusReadResults) {
    CTwStatChannel reader(TW_NAME_PRINTER, kLocal);
    EXPECT_EQ(reader.GetPrinterStatus(), -1) << "no channel open";
    ASSERT_EQ(reader.OpenStatusChannel(), 1);
    ASSERT_EQ(reader.GetPrinterStatus(), 1);
    const std::string first = LocalReply();
    struct Case {
        const char* control;
        int result;
    };
    const Case cases[] = {
        {"force TWGetStatus first 0", 0},    {"force TWGetStatus first -17", -17},
        {"force TWGetStatus first -8", -8},  {"force TWGetStatus second 0", 0},
        {"force TWGetStatus second -8", -8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        m_machine.Control("reset");
        m_machine.Control(c.control);
        EXPECT_EQ(reader.GetPrinterStatus(), c.result);
        // A read that gives nothing leaves the last reply in place (and frees its own buffer).
        char* buffer = nullptr;
        ASSERT_EQ(reader.GetStatusBuffer(&buffer), static_cast<int>(first.size()));
        EXPECT_EQ(std::string(buffer, first.size()), first);
    }

    // A library that claims more bytes than it was given room for: only the room counts.
    m_machine.Control("reset");
    m_machine.Control("force TWGetStatus second 100000");
    EXPECT_EQ(reader.GetPrinterStatus(), 1);
    EXPECT_EQ(reader.GetStatusBuffer(nullptr), static_cast<int>(first.size()));

    // The size given as the first result rather than with -4 (after the reply that the
    // forced second calls left held in the library is taken).
    m_machine.Control("reset");
    EXPECT_EQ(reader.GetPrinterStatus(), 1);
    m_machine.Control("status-first size");
    Sim("cover-open");
    EXPECT_EQ(reader.GetPrinterStatus(), 1);
    char* buffer = nullptr;
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(reader.GetStatusBuffer(&buffer))), LocalReply());
}

TEST_F(StatusThreads, StatusChannelLists) {
    CTwStatChannel reader(TW_NAME_PRINTER, kLocal);
    CDetailTwStatus poller(TW_NAME_PRINTER, kLocal);
    const DWORD oneShot[] = {4, 0x10000005, 0x10010003, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reader.EnumChannel(i), oneShot[i]) << i;
        EXPECT_EQ(poller.EnumChannel(i), CTwApiChannel::EnumStatusChannel(i)) << i;
    }
    EXPECT_EQ(reader.EnumChannel(-1), 0u);
    EXPECT_EQ(poller.EnumChannel(4), 0x02000001u) << "the poller knows the short-form channel too";
}

// ---- The poller ----

TEST_F(StatusThreadsSlowTicks, PollerStoresTheLocalReplyEveryFiveTicks) {
    const std::u16string key = TargetKey(kLocal);
    CDetailTwStatus poller(TW_NAME_PRINTER, kLocal);
    ASSERT_TRUE(poller.Initialize(kLocal, u"USB001", u"nq-q7", kLocal));
    ASSERT_TRUE(poller.StartStatusThread(m_window, nullptr, nullptr));
    EXPECT_FALSE(poller.Initialize(u"Other", nullptr, nullptr, nullptr)) << "not while running";
    ASSERT_TRUE(PumpUntil([] { return Of(WM_RESULT_TWSTATUS).size() >= 2; }));
    EXPECT_EQ(StoredStatus(key), LocalReply());
    EXPECT_EQ(StoredDword(key, u"Channel"), printersim::kChannelLocalCommand);

    Sim("paper-out");
    const std::string paperOut = LocalReply();
    ASSERT_TRUE(PumpUntil([&] { return StoredStatus(key) == paperOut; }));
    ASSERT_TRUE(PumpUntil([] { return Of(WM_RESULT_TWSTATUS).size() >= 4; }));
    poller.EndStatusThread(1);

    const auto posts = Of(WM_RESULT_TWSTATUS);
    EXPECT_EQ(posts.size(), g_received.size()) << "nothing but statuses";
    for (std::size_t i = 0; i < posts.size(); ++i) {
        EXPECT_EQ(posts[i].wParam, 1);
        if (i > 0) {
            const DWORD gap = posts[i].at - posts[i - 1].at;
            EXPECT_GE(gap, 4000u) << i;
            EXPECT_LT(gap, 10000u) << i;
        }
    }
}

// A poller whose reads tell which thread it polls on.
class ThreadTellingPoller : public CDetailTwStatus {
public:
    using CDetailTwStatus::CDetailTwStatus;
    int GetPrinterStatus() override {
        m_thread = twtest::SystemThreadId();
        return CDetailTwStatus::GetPrinterStatus();
    }
    std::atomic<long> m_thread{0};
};

// Between two polls the poller sleeps through all the ticks at once: it does not wake for each.
TEST_F(StatusThreadsSlowTicks, ThePollerSleepsFromOnePollToTheNext) {
    ThreadTellingPoller poller(TW_NAME_PRINTER, kLocal);
    ASSERT_TRUE(poller.Initialize(kLocal, u"USB001", u"nq-q7", kLocal));
    poller.SetIntervals(60, 60);
    ASSERT_TRUE(poller.StartStatusThread(m_window, nullptr, nullptr));
    ASSERT_TRUE(PumpUntil([] { return Of(WM_RESULT_TWSTATUS).size() >= 1; }));
    PumpFor(2000);
    const long thread = poller.m_thread.load();
    const long before = twtest::ThreadSwitches(thread);
    ASSERT_GE(before, 0);
    PumpFor(30000);
    const long woken = twtest::ThreadSwitches(thread) - before;
    EXPECT_EQ(Of(WM_RESULT_TWSTATUS).size(), 1u) << "no poll within its interval";
    EXPECT_LE(woken, 3) << "woken in thirty ticks";
    poller.EndStatusThread(1);
}

// A window that does not come to its messages holds one status result of the poller at most;
// taking it lets the next poll post again, and the taken result is the newest.
TEST_F(StatusThreads, ACoalescingPollerPostsAgainOnlyOnceTheWindowTookItsResult) {
    const std::u16string key = TargetKey(kLocal);
    CDetailTwStatus poller(TW_NAME_PRINTER, kLocal);
    ASSERT_TRUE(poller.Initialize(kLocal, u"USB001", u"nq-q7", kLocal));
    poller.SetIntervals(1, 0);
    poller.SetCoalescing(TRUE);
    ASSERT_TRUE(poller.StartStatusThread(m_window, nullptr, nullptr));
    // Three polls store three replies while nothing is dispatched.
    const auto storedWithoutPumping = [&](const std::string& reply) {
        for (int i = 0; i < 20000 && StoredStatus(key) != reply; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return StoredStatus(key) == reply;
    };
    ASSERT_TRUE(storedWithoutPumping(LocalReply()));
    Sim("paper-out");
    ASSERT_TRUE(storedWithoutPumping(LocalReply()));
    Sim("ready");
    ASSERT_TRUE(storedWithoutPumping(LocalReply()));
    DispatchPending();
    ASSERT_EQ(g_received.size(), 1u) << "one result waited";
    EXPECT_EQ(g_received[0].wParam, 1);
    PumpFor(3000);
    EXPECT_EQ(g_received.size(), 1u) << "nothing more before it is taken";

    EXPECT_EQ(poller.TakeResult(WM_RESULT_TWSTATUS, 5), 1) << "the newest waiting result";
    EXPECT_EQ(poller.TakeResult(WM_RESULT_TWSTATUS, 5), 5) << "none waits any more";
    ASSERT_TRUE(PumpUntil([] { return g_received.size() >= 2; })) << "the next poll posts again";
    poller.EndStatusThread(1);
    EXPECT_EQ(Of(WM_RESULT_TWSTATUS).size(), 2u);
}

TEST_F(StatusThreads, PollerReadsANetworkChannelEveryThirtyTicks) {
    const std::u16string key = TargetKey(kNet);
    CDetailTwStatus poller(TW_NAME_PRINTER, kNet);
    ASSERT_TRUE(poller.Initialize(kNet, u"IP_127.0.0.1", u"Quillon Q7 Net", kNet));
    poller.SetIntervals(2, 0); // the local interval does not apply, the network one is kept
    ASSERT_TRUE(poller.StartStatusThread(m_window, nullptr, nullptr));
    ASSERT_TRUE(PumpUntil([] { return Of(WM_RESULT_TWSTATUS).size() >= 2; }));
    EXPECT_TRUE(poller.IsNetworkChannel());
    EXPECT_EQ(poller.GetNextInterval(), 30);
    poller.EndStatusThread(1);
    const auto posts = Of(WM_RESULT_TWSTATUS);
    EXPECT_EQ(posts[0].wParam, 1);
    const DWORD gap = posts[1].at - posts[0].at;
    EXPECT_GE(gap, 28000u);
    EXPECT_LT(gap, 60000u);
    EXPECT_EQ(StoredDword(key, u"Channel"), 4u);
    EXPECT_FALSE(StoredStatus(key).empty());
}

TEST_F(StatusThreads, FollowedJobTakesTheJobSidesStatusOverEveryTick) {
    const std::u16string key = TargetKey(kLocal);
    CDetailTwStatus poller(TW_NAME_PRINTER, kLocal);
    ASSERT_TRUE(poller.Initialize(kLocal, u"USB001", u"NQ-Q7", kLocal));
    // A local interval far beyond any delay of a loaded machine: a status taken well before it
    // was taken on a tick of the followed job.
    poller.SetIntervals(1000, 0);
    const std::string stored("@BDC ST2\r\nstored by the job side", 31);
    WritePrinterStatus(kLocal, u"USB001", stored.data(), static_cast<DWORD>(stored.size()), 0x10000005);
    WriteComStatus(kLocal, u"USB001", COMSTATUS_STORED);
    JobMapping job(u"IKWPRN_NORVA Quillon Q7");
    ASSERT_TRUE(job.IsOpen());
    ASSERT_TRUE(poller.StartStatusThread(m_window, nullptr, nullptr));

    ASSERT_TRUE(PumpUntil([] { return !g_received.empty(); }));
    EXPECT_EQ(g_received[0].message, WM_RESULT_TWSTATUS);
    EXPECT_EQ(g_received[0].wParam, 1);
    EXPECT_EQ(StoredDword(key, u"ComStatus"), COMSTATUS_TAKEN);
    EXPECT_EQ(StoredStatus(key), stored) << "the printer was not read";
    EXPECT_EQ(poller.GetNextInterval(), 1);
    EXPECT_EQ(poller.GetPrintingStatus(), 0) << "\"ComStatus\" 2: nothing new";

    // Nothing new: nothing is posted on the next ticks.
    PumpFor(3000);
    EXPECT_EQ(g_received.size(), 1u);

    // A new status from the job side is taken within a tick; its error states are passed on.
    const DWORD stored2 = ikw::TickCount(); // taken before: the poller may post at once
    WriteComStatus(kLocal, u"USB001", COMSTATUS_STORED);
    ASSERT_TRUE(PumpUntil([] { return g_received.size() == 2; }));
    EXPECT_EQ(g_received[1].message, WM_RESULT_TWSTATUS);
    EXPECT_LT(g_received[1].at - stored2, 100000u) << "on a tick, not after the local interval";
    WriteComStatus(kLocal, u"USB001", COMSTATUS_OFFLINE);
    ASSERT_TRUE(PumpUntil([] { return g_received.size() >= 3; }));
    EXPECT_EQ(g_received[2].message, WM_RESULT_TWDEVICEID);
    EXPECT_EQ(g_received[2].wParam, -4);
    EXPECT_EQ(poller.GetPrintingStatus(), -4);

    // A stored status that went missing is an error of the hand-over.
    CRegistryKey(HKEY_CURRENT_USER, key.c_str(), FALSE, KEY_ALL_ACCESS).DeleteValue(u"Status");
    const std::size_t before = g_received.size();
    WriteComStatus(kLocal, u"USB001", COMSTATUS_STORED);
    ASSERT_TRUE(PumpUntil(
        [&] { return g_received.size() > before && g_received.back().message == WM_RESULT_TWSTATUS; }));
    EXPECT_EQ(g_received.back().wParam, -1);
    poller.EndStatusThread(1);
}

TEST_F(StatusThreads, JobSideResultsAndTheJobMappingName) {
    const std::u16string key = TargetKey(kLocal);
    CDetailTwStatus poller(TW_NAME_PRINTER, kLocal);
    ASSERT_TRUE(poller.Initialize(kLocal, u"USB001", u"NQ-Q7", u"\\\\server\\Q7"));
    EXPECT_EQ(poller.GetMapName(), u"IKWPRN_//server/Q7");
    EXPECT_FALSE(poller.IsPrinting());
    {
        JobMapping job(u"IKWPRN_//server/Q7");
        EXPECT_TRUE(poller.IsPrinting());
    }
    EXPECT_FALSE(poller.IsPrinting());
    // Null arguments keep what was stored.
    ASSERT_TRUE(poller.Initialize(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(poller.GetMapName(), u"IKWPRN_//server/Q7");

    EXPECT_EQ(poller.GetComStatusResult(), 0) << "a missing value reads as nothing new";
    const struct {
        DWORD comStatus;
        int result;
    } rows[] = {{0, -1}, {1, 1}, {2, 0}, {3, -2}, {4, -3}, {5, -4}, {6, 0}, {0xFFFFFFFF, 0}};
    for (const auto& row : rows) {
        WriteComStatus(kLocal, u"USB001", row.comStatus);
        EXPECT_EQ(poller.GetComStatusResult(), row.result) << row.comStatus;
    }
    CDetailTwStatus unknown(TW_NAME_PRINTER, u"Nobody");
    ASSERT_TRUE(unknown.Initialize(u"Nobody", u"USB009", nullptr, nullptr));
    EXPECT_EQ(unknown.GetComStatusResult(), 1) << "a printer without a key reads like a stored status";
}

TEST_F(StatusThreads, ModelCheckComparesOnlyLatinLettersWithoutCase) {
    struct Case {
        const char* deviceId;
        const char16_t* expected;
        int result;
    };
    const Case cases[] = {
        {"MFG:NORVA;MDL:NQ-Q7;CMD:NVPL;", u"NQ-Q7", 1},
        {"MFG:NORVA;MDL:nq-q7;CMD:NVPL;", u"NQ-Q7", 1},
        {"MFG:NORVA;MDL:NQ-Q8;CMD:NVPL;", u"NQ-Q7", -2},
        {"MFG:NORVA;MDL:NQ-Q7 ;", u"NQ-Q7", -2},
        // The ANSI code page widens \xC4 to a capital Cyrillic letter: not folded.
        {"MFG:NORVA;MDL:\xC4Q;", u"\u0434q", -2},
        {"MFG:NORVA;MDL:\xC4Q;", u"\u0414q", 1},
        {"MFG:NORVA;CMD:NVPL;", u"NQ-Q7", -1},
        {"MFG:NORVA;MDL:NQ-Q7", u"NQ-Q7", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceId);
        Sim(std::string("device-id ") + c.deviceId);
        // A new binding each time: the device ID is cached while one is held.
        CDetailTwStatus poller(TW_NAME_PRINTER, kLocal);
        ASSERT_TRUE(poller.Initialize(kLocal, u"USB001", c.expected, kLocal));
        EXPECT_EQ(poller.CheckModelIDFromTWAPI(), c.result);
    }
    // By the port when the printer name is empty.
    Sim("device-id MFG:NORVA;MDL:NQ-Q7;");
    CDetailTwStatus byPort(TW_NAME_PORT, u"USB001");
    ASSERT_TRUE(byPort.Initialize(u"", u"USB001", u"NQ-Q7", u"USB001"));
    EXPECT_EQ(byPort.CheckModelIDFromTWAPI(), 1);
}

TEST_F(StatusThreads, PollerReportsAnotherModelAndMissingChannelsOnEveryPoll) {
    struct Case {
        const char16_t* printer;
        const char16_t* model;
        const char* control;
        UINT message;
        INT_PTR result;
    };
    const Case cases[] = {
        {kLocal, u"NQ-Q9", "", WM_RESULT_TWDEVICEID, -2},
        {u"Odd", u"NQ-Q7", "", WM_RESULT_TWSTCHANNEL, -1},
        // The model is right but the channel does not open: the check's own result.
        {kLocal, u"NQ-Q7", "force TWOpenChannel any -7", WM_RESULT_TWSTCHANNEL, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ikw::ToUtf8(c.printer) + " " + c.control);
        m_machine.Control("reset");
        if (*c.control != '\0') {
            m_machine.Control(c.control);
        }
        g_received.clear();
        CDetailTwStatus poller(TW_NAME_PRINTER, c.printer);
        ASSERT_TRUE(poller.Initialize(c.printer, u"", c.model, c.printer));
        poller.SetIntervals(1, 0);
        ASSERT_TRUE(poller.StartStatusThread(m_window, nullptr, nullptr));
        ASSERT_TRUE(PumpUntil([] { return g_received.size() >= 3; }));
        poller.EndStatusThread(1);
        DispatchPending(); // what was posted before the end
        for (const Received& r : g_received) {
            EXPECT_EQ(r.message, c.message);
            EXPECT_EQ(r.wParam, c.result);
        }
    }
}

TEST_F(StatusThreads, PollerStatusReadResults) {
    const std::u16string key = TargetKey(kLocal);
    CDetailTwStatus poller(TW_NAME_PRINTER, kLocal);
    ASSERT_TRUE(poller.Initialize(kLocal, u"USB001", u"NQ-Q7", kLocal));
    EXPECT_EQ(poller.GetPrinterStatus(), -1) << "no channel open";
    ASSERT_EQ(poller.OpenStatusChannel(), 1);
    struct Case {
        const char* control;
        int result;
    };
    const Case cases[] = {
        {"force TWGetStatus first 0", 0},     {"force TWGetStatus first -17", -2},
        {"force TWGetStatus first -8", -1},   {"force TWGetStatus second 0", 0},
        {"force TWGetStatus second -17", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        m_machine.Control("reset");
        m_machine.Control(c.control);
        EXPECT_EQ(poller.GetPrinterStatus(), c.result);
        EXPECT_TRUE(StoredStatus(key).empty());
    }
    m_machine.Control("reset");
    EXPECT_EQ(poller.GetPrinterStatus(), 1);
    EXPECT_EQ(StoredStatus(key), LocalReply());
    EXPECT_EQ(StoredDword(key, u"Channel"), printersim::kChannelLocalCommand);

    // A printer whose key cannot be made (no monitoring library to fill it) stores nothing.
    CDetailTwStatus net(TW_NAME_PRINTER, kNet);
    ASSERT_TRUE(net.Initialize(kNet, u"IP_127.0.0.1", u"Quillon Q7 Net", kNet));
    ASSERT_EQ(net.OpenStatusChannel(), 1);
    EXPECT_EQ(net.GetPrinterStatus(), 0);
}

} // namespace
