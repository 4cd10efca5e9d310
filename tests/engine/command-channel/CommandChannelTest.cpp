// The command channel worker against the simulated printers, its replies posted to a real
// window of the layer (or handed to a callback on the worker thread).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../CommandPrinters.h"
#include "../ThreadSwitches.h"
#include "engine/CTwCmdChnl.h"
#include "engine/PrinterCommands.h"
#include "foundation/CTraceLog.h"
#include "testing/WindowDriver.h"
#include "win/sysinfo.h"
#include "win/thread.h"
#include "win/time.h"
#include "win/window.h"

using namespace twtest;

namespace {

// One delivered notification. `peeked` and `record` are filled on the window path alone; Callback
// leaves them at their defaults.
struct Notice {
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD tick = 0;
    DWORD thread = 0;
    int peeked = 0;
    CmdRecord record;
};

// The window's notices; the handler takes the reply record as the status window does.
std::vector<Notice> g_notices;
// Not owned. While it is null, NoticeProc stores just the message's parameters and leaves the
// reply queue as it is.
CTwCmdChnl* g_channel = nullptr;

// Runs on the test's own thread while that thread pumps messages, so g_notices needs no lock.
LRESULT CALLBACK NoticeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TWSENDREV) {
        Notice n;
        n.wParam = wParam;
        n.lParam = lParam;
        n.tick = GetTickCount();
        n.thread = GetCurrentThreadId();
        if (g_channel != nullptr) {
            // Peek copies the oldest reply and Pop then drops it. Taking exactly one record for
            // each message keeps message and record paired; without the Pop, later notices would
            // show the first reply again.
            n.peeked = g_channel->PeekReply(&n.record);
            g_channel->PopReply();
        }
        g_notices.push_back(std::move(n));
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Notices taken by callback on the worker thread.
struct CallbackSink {
    // Guards `notices` and `worker`, which the worker thread writes while the test's thread polls
    // them.
    std::mutex lock;
    std::vector<Notice> notices;
    long worker = 0;                     // the system's id of the thread the callback ran on
    CTwCmdChnl* endOwnChannel = nullptr; // ends its channel from the callback when set
};

// Runs on the worker thread. A message other than WM_TWSENDREV is stored with lParam -12345, which
// no reply length can equal, so the length checks fail on it.
void Callback(void* user, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* sink = static_cast<CallbackSink*>(user);
    Notice n;
    n.wParam = wParam;
    n.lParam = msg == WM_TWSENDREV ? lParam : -12345;
    n.tick = GetTickCount();
    n.thread = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> hold(sink->lock);
        sink->notices.push_back(n);
        sink->worker = twtest::SystemThreadId();
    }
    // Called after the lock's scope has closed, so the test's thread can read the notices while
    // the channel is ending. The argument is 0 here, where the caller is the worker itself; the
    // tests that end a channel from outside pass 1.
    if (sink->endOwnChannel != nullptr) {
        sink->endOwnChannel->EndBlockingThread(0);
    }
}

// Builds the string from the stored length, not up to a zero byte, because commands such as pe 01
// 00 01 contain zeros. A null buffer gives an empty string.
std::string Text(const std::unique_ptr<char[]>& bytes, int length) {
    return bytes ? std::string(bytes.get(), static_cast<std::size_t>(length)) : std::string();
}

// The expected bytes come from WrapCommand itself, so comparing with them shows that the channel
// wrapped the command, not that the wrapping format is right.
std::string Wrapped(const char* command, int length) {
    BYTE packet[256];
    const int n = CTwApiEx2::WrapCommand(command, length, packet, sizeof packet);
    return std::string(reinterpret_cast<const char*>(packet), static_cast<std::size_t>(n));
}

// Polls about once a millisecond against the steady clock. The condition is tested before the
// deadline, so it is evaluated at least once and a late success still counts.
bool WaitUntil(const std::function<bool()>& done, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Channel ids for the worker to select from, closed by a zero. The tests pass the table's size in
// bytes, 8 for these two DWORDs, not the number of entries.
constexpr DWORD kLocalIds[] = {kChipResetChannel, 0};
constexpr DWORD kNetIds[] = {kSnmpChannel, 0};

class CommandChannel : public ::testing::Test {
protected:
    CommandChannel() : m(CommandPrinterOptions()) {
        MapCommandPrinters(m);
        WNDCLASSW wc{};
        wc.lpfnWndProc = NoticeProc;
        wc.lpszClassName = u"CommandNotice";
        RegisterClassW(&wc);
        // The window belongs to the test's thread, so posted replies stay in that thread's message
        // queue until PumpUntil runs.
        m_window =
            CreateWindowExW(0, u"CommandNotice", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // The globals outlive a test, so notices left by the one before would otherwise satisfy
        // PumpUntil too early.
        g_notices.clear();
        g_channel = nullptr;
    }
    ~CommandChannel() override {
        // The channel this pointed to was a local of the test body and is already destroyed here.
        g_channel = nullptr;
        DestroyWindow(m_window);
        SetTraceEnable(FALSE);
    }
    // Runs the window's messages until it has had `count` notices.
    static bool PumpUntil(std::size_t count) {
        // The count runs from the start of the test, not from this call: PumpUntil(1) followed by
        // PumpUntil(4) waits for three more notices.
        return ikw::testing::WindowDriver::PumpUntil([count] { return g_notices.size() >= count; });
    }
    // Tests that call Occurrences need this first, since they count texts in the trace log. The
    // fixture's destructor switches the trace off again.
    void EnableTrace() const {
        m.m_root.WriteFile("C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\keep", "");
        SetTraceEnable(TRUE);
    }
    // Counts what the simulated printer received, which tells a command that was sent from one
    // that was merely queued. The name must be a mapped printer, as the result of Find is used
    // directly.
    int Commands(const char* printer) { return m.m_sim.Find(printer)->Stats().commands; }
    int Occurrences(const std::string& text) const {
        const std::string log = m.LogText();
        int n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++n;
        }
        return n;
    }

    TwApiMachine m;
    HWND m_window{nullptr};
};

} // namespace

// Had the rs queued before the start survived, it would be sent first: notice 0 would carry
// "rs:OK;" with length 6 instead of "pe:01:OK;" with length 9.
TEST_F(CommandChannel, RepliesReachTheWindowInOrderOneCommandPerCycle) {
    ASSERT_NE(m_window, nullptr);
    CTwCmdChnl channel(TW_NAME_PRINTER, kLocal);
    g_channel = &channel;
    channel.QueueRsCommand(); // dropped by the start
    ASSERT_EQ(channel.StartBlockingThread(m_window, kLocalIds, sizeof kLocalIds, 1000, nullptr, nullptr), 1);
    EXPECT_FALSE(channel.IsCallbackMode(nullptr));
    // A second start is refused with 0 and must leave the running worker alone, as the three
    // replies below still arrive.
    EXPECT_EQ(channel.StartBlockingThread(m_window, 1000, nullptr, nullptr), 0); // already running
    EXPECT_TRUE(channel.IsRunning());
    channel.QueuePeCommand();
    channel.QueuePjCommand();
    channel.QueueRsCommand();
    ASSERT_TRUE(PumpUntil(3));
    channel.EndBlockingThread(1);

    ASSERT_EQ(g_notices.size(), 3u);
    const struct {
        std::string command;
        std::string reply;
    } expected[] = {{std::string(kCmdPe, 5), "pe:01:OK;"},
                    {std::string(kCmdPj, 5), "pj:01:OK;"},
                    {std::string(kCmdRs, 5), "rs:OK;"}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Notice& n = g_notices[i];
        EXPECT_EQ(n.wParam, static_cast<WPARAM>(channel.GetChannelHandle()));
        // lParam carries the reply's length in bytes, and the record's result repeats it: 9 for
        // "pe:01:OK;" and 6 for "rs:OK;".
        EXPECT_EQ(n.lParam, static_cast<LPARAM>(expected[i].reply.size()));
        ASSERT_EQ(n.peeked, 1); // the record is queued before the message is posted
        EXPECT_EQ(Text(n.record.command, n.record.commandLen), expected[i].command);
        EXPECT_EQ(Text(n.record.reply, n.record.replyLen), expected[i].reply);
        EXPECT_EQ(n.record.result, n.lParam);
    }
    EXPECT_EQ(channel.GetSelectedChannel(), kChipResetChannel);
    EXPECT_EQ(Commands("local"), 3);
}

TEST_F(CommandChannel, CyclesKeepTheirIntervalOnTheScaledClock) {
    CTwCmdChnl channel(TW_NAME_PRINTER, kLocal);
    CallbackSink sink;
    // Taken before the start, so the time measured to the first notice includes the worker's first
    // wait.
    const DWORD start = GetTickCount();
    ASSERT_EQ(channel.StartBlockingThread(nullptr, kLocalIds, sizeof kLocalIds, 1000, Callback, &sink), 1);
    HANDLE thread = nullptr;
    EXPECT_TRUE(channel.IsCallbackMode(&thread));
    EXPECT_NE(thread, nullptr);
    channel.QueuePeCommand();
    channel.QueuePjCommand();
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> hold(sink.lock);
        return sink.notices.size() >= 2;
    }));
    channel.EndBlockingThread(1);
    // Read without the lock, which relies on EndBlockingThread(1) having ended the worker first.
    ASSERT_EQ(sink.notices.size(), 2u);
    EXPECT_GE(sink.notices[0].tick - start, 500u);
    // The ticks are stamped in the callback, after the reply, and not at the send, so the gap
    // between two notices can come out slightly under the interval; 995 still passes.
    EXPECT_GE(sink.notices[1].tick - sink.notices[0].tick, 1000u - 5u);
    EXPECT_NE(sink.notices[0].thread, GetCurrentThreadId());
    EXPECT_EQ(sink.notices[0].lParam, 9);
    EXPECT_EQ(sink.notices[0].wParam, static_cast<WPARAM>(channel.GetChannelHandle()));
    // Nothing reached the window.
    MSG msg;
    // A null window matches messages for any window of this thread as well as those posted to the
    // thread itself, so a stray notice would be found either way.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TWSENDREV, WM_TWSENDREV, PM_REMOVE));
}

// A worker with an empty queue sleeps until a command comes, rather than looking at the queue
// every cycle; the command is then sent at a cycle, one interval after the last send at least.
TEST_F(CommandChannel, AnIdleWorkerSleepsUntilACommandComes) {
    CTwCmdChnl channel(TW_NAME_PRINTER, kLocal);
    CallbackSink sink;
    // Returns a copy made under the lock, so callers can look through it while the worker goes on
    // adding notices.
    const auto notices = [&] {
        std::lock_guard<std::mutex> hold(sink.lock);
        return sink.notices;
    };
    ASSERT_EQ(channel.StartBlockingThread(nullptr, kLocalIds, sizeof kLocalIds, 100, Callback, &sink), 1);
    channel.QueuePeCommand();
    ASSERT_TRUE(WaitUntil([&] { return notices().size() == 1; }));
    // Three intervals for the worker to finish the first command and settle into its wait before
    // the baseline is read.
    Sleep(300);
    long worker = 0;
    {
        std::lock_guard<std::mutex> hold(sink.lock);
        worker = sink.worker;
    }
    const long before = twtest::ThreadSwitches(worker);
    ASSERT_GE(before, 0);
    Sleep(1000);
    // 1000 ticks at an interval of 100 make ten cycles, so a worker polling its queue would add
    // about ten switches. Two are allowed for wake-ups that have nothing to do with the queue.
    EXPECT_LE(twtest::ThreadSwitches(worker) - before, 2) << "woken in ten cycles with nothing to send";

    channel.QueuePjCommand();
    ASSERT_TRUE(WaitUntil([&] { return notices().size() == 2; }));
    channel.EndBlockingThread(1);
    const std::vector<Notice> seen = notices();
    EXPECT_GE(seen[1].tick - seen[0].tick, 100u - 5u);
    EXPECT_EQ(seen[1].lParam, 9) << "pj:01:OK;";
    EXPECT_EQ(Commands("local"), 2);
}

// The reply record is queued even when nobody is notified, so a caller can poll PeekReply. Peeking
// leaves the record in place; it is gone only after PopReply.
TEST_F(CommandChannel, WithoutWindowOrCallbackTheReplyWaitsInTheQueue) {
    CTwCmdChnl channel(TW_NAME_PRINTER, kLocal);
    ASSERT_EQ(channel.StartBlockingThread(nullptr, kLocalIds, sizeof kLocalIds, 200, nullptr, nullptr), 1);
    channel.QueuePeCommand();
    CmdRecord record;
    ASSERT_TRUE(WaitUntil([&] { return channel.PeekReply(&record) == 1; }));
    EXPECT_EQ(Text(record.reply, record.replyLen), "pe:01:OK;");
    channel.PopReply();
    EXPECT_EQ(channel.PeekReply(&record), 0);
}

// The interval of 2000 leaves time to stop the worker between the first reply and the second send,
// so pj and rs are still queued when EndBlockingThread empties both queues. The pe reply was
// peeked but not popped, so it is dropped as well.
TEST_F(CommandChannel, StopDropsUnsentCommandsAndUnreadReplies) {
    CTwCmdChnl channel(TW_NAME_PRINTER, kLocal);
    ASSERT_EQ(channel.StartBlockingThread(nullptr, kLocalIds, sizeof kLocalIds, 2000, nullptr, nullptr), 1);
    channel.QueuePeCommand();
    channel.QueuePjCommand();
    channel.QueueRsCommand();
    CmdRecord record;
    ASSERT_TRUE(WaitUntil([&] { return channel.PeekReply(&record) == 1; }));
    channel.EndBlockingThread(1);
    EXPECT_FALSE(channel.IsRunning());
    EXPECT_EQ(channel.PeekCommand(&record), 0);
    EXPECT_EQ(channel.PeekReply(&record), 0);
    EXPECT_EQ(Commands("local"), 1);
    // The channel stays open for a later run.
    EXPECT_TRUE(channel.IsChannelOpen());
}

// The callback runs on the worker thread, and a thread that waits for its own end never returns.
// Ending the channel from there therefore has to come back to the callback and let the worker
// leave afterwards.
TEST_F(CommandChannel, ACallbackMayEndItsOwnChannel) {
    CTwCmdChnl channel(TW_NAME_PRINTER, kLocal);
    CallbackSink sink;
    sink.endOwnChannel = &channel;
    ASSERT_EQ(channel.StartBlockingThread(nullptr, kLocalIds, sizeof kLocalIds, 100, Callback, &sink), 1);
    channel.QueuePeCommand();
    channel.QueuePjCommand();
    ASSERT_TRUE(WaitUntil([&] { return !channel.IsRunning(); }));
    Sleep(500); // a worker that went on would send the second command meanwhile
    EXPECT_EQ(Commands("local"), 1);
    {
        std::lock_guard<std::mutex> hold(sink.lock);
        EXPECT_EQ(sink.notices.size(), 1u);
    }
    // A new start waits for the ended worker first.
    sink.endOwnChannel = nullptr;
    // No id table is given this time, yet the rs command is answered; a channel that was never
    // opened gets nowhere without one, as `unlisted` shows in the next test.
    ASSERT_EQ(channel.StartBlockingThread(nullptr, 100, Callback, &sink), 1);
    channel.QueueRsCommand();
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> hold(sink.lock);
        // The sink still holds the notice from the first run, so two means one new reply.
        return sink.notices.size() >= 2;
    }));
}

// Covers two ways of failing to open: a table whose ids do not suit the printer, and no table at
// all, which logs "Channel selected table NULL". Three log entries of each kind from a single
// queued command show that the worker tries again and does not give up.
TEST_F(CommandChannel, ChannelsTheWorkerCannotOpenAreTriedEveryCycle) {
    EnableTrace();
    CTwCmdChnl odd(TW_NAME_PRINTER, u"odd");
    ASSERT_EQ(odd.StartBlockingThread(nullptr, kLocalIds, sizeof kLocalIds, 100, nullptr, nullptr), 1);
    CTwCmdChnl unlisted(TW_NAME_PRINTER, kLocal);
    ASSERT_EQ(unlisted.StartBlockingThread(nullptr, 100, nullptr, nullptr), 1);
    odd.QueuePeCommand();
    unlisted.QueuePeCommand();
    ASSERT_TRUE(WaitUntil([&] {
        return Occurrences("Channel select error") >= 3 && Occurrences("Channel selected table NULL") >= 3;
    }));
    odd.EndBlockingThread(1);
    unlisted.EndBlockingThread(1);
    EXPECT_FALSE(odd.IsChannelOpen());
    EXPECT_FALSE(unlisted.IsChannelOpen());
    EXPECT_EQ(Commands("odd"), 0);
    EXPECT_EQ(Commands("local"), 0);
}

TEST_F(CommandChannel, PrintServerCommandsTravelTunnelled) {
    EnableTrace();
    CTwCmdChnl channel(TW_NAME_PRINTER, u"ps");
    g_channel = &channel;
    ASSERT_EQ(channel.StartBlockingThread(m_window, kNetIds, sizeof kNetIds, 100, nullptr, nullptr), 1);
    // Printer commands always go as they are; the print server answers none of them so.
    channel.QueueRsCommand();
    // The print server type is known once the worker has opened the channel, and the commands
    // queued below depend on it, so the first notice has to arrive before they are queued.
    ASSERT_TRUE(PumpUntil(1));
    // A command that gets no answer is still reported, with a reply length of 0.
    EXPECT_EQ(g_notices[0].lParam, 0);
    EXPECT_EQ(channel.GetPrintServerType(), CTwApiEx2::kServerD4); // probed when opened

    EXPECT_EQ(channel.QueueInkInfoCommand(4, 0), 1);
    EXPECT_TRUE(channel.QueueVornReplacementReset());
    EXPECT_TRUE(channel.ResetPrinterRJ(12, 1, "Report", 6));
    ASSERT_TRUE(PumpUntil(4));
    channel.EndBlockingThread(1);
    const char ii[] = {'i', 'i', 0x02, 0x00, 0x01, 0x01};
    EXPECT_EQ(Text(g_notices[1].record.command, g_notices[1].record.commandLen), Wrapped(ii, sizeof ii));
    // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
    // test; the ink data after "II:" is not compared.
    EXPECT_EQ(Text(g_notices[1].record.reply, g_notices[1].record.replyLen).rfind("@BDC PS\r\nII:", 0), 0u);
    EXPECT_EQ(Text(g_notices[2].record.command, g_notices[2].record.commandLen),
              Wrapped(kCmdEx, sizeof kCmdEx));
    EXPECT_EQ(Text(g_notices[2].record.reply, g_notices[2].record.replyLen), "ex:OK;");
    EXPECT_EQ(Text(g_notices[3].record.reply, g_notices[3].record.replyLen), "rj:OK;");
}

TEST_F(CommandChannel, NetworkInterfaceTakesTheResetAndNoChipReset) {
    EnableTrace();
    CTwCmdChnl channel(TW_NAME_PRINTER, u"nic");
    g_channel = &channel;
    ASSERT_EQ(channel.StartBlockingThread(m_window, kNetIds, sizeof kNetIds, 100, nullptr, nullptr), 1);
    channel.QueuePeCommand();
    ASSERT_TRUE(PumpUntil(1));
    ASSERT_EQ(channel.GetPrintServerType(), CTwApiEx2::kServerInterface);
    // The refusal queues nothing, so the next notice, number 1, belongs to the rj reset below.
    EXPECT_FALSE(channel.QueueVornReplacementReset());
    EXPECT_EQ(Occurrences("no chip reset on channel 0x4"), 1);
    EXPECT_TRUE(channel.ResetPrinterRJ(0x8000000C, 1, "Report", 6));
    ASSERT_TRUE(PumpUntil(2));
    BYTE request[256];
    int length = 0;
    // The expected bytes are the builder's plain request for the same arguments, not passed
    // through Wrapped: this kind of server gets the reset untunnelled.
    ASSERT_TRUE(CTwApiEx2::BuildNetWkRJcommand(0x8000000C, 1, "Report", 6, request, sizeof request, &length));
    EXPECT_EQ(Text(g_notices[1].record.command, g_notices[1].record.commandLen),
              std::string(reinterpret_cast<char*>(request), static_cast<std::size_t>(length)));
    EXPECT_EQ(Text(g_notices[1].record.reply, g_notices[1].record.replyLen), "rj:OK;");
}

TEST_F(CommandChannel, LocalResetFormsAndRefusals) {
    EnableTrace();
    CTwCmdChnl reset(TW_NAME_PRINTER, kLocal, kChipResetChannel);
    // With the channel open and no worker running, nothing drains the queue, so the built commands
    // can be read back byte by byte.
    ASSERT_GT(reset.OpenChannel(), 0); // opened by its owner, no worker yet
    EXPECT_TRUE(reset.QueueVornReplacementReset());
    EXPECT_TRUE(reset.ResetPrinterRJ(7, 0, "Doc", 3));
    const std::string tooLong(33, 'n');
    // A name of 33 characters is refused and logged, and the empty queue at the end of this part
    // shows that it left no command behind.
    EXPECT_FALSE(reset.ResetPrinterRJ(7, 0, tooLong.data(), 33));
    EXPECT_EQ(Occurrences("rj command refused : data length = 33"), 1);
    CmdRecord r;
    ASSERT_EQ(reset.PeekCommand(&r), 1);
    EXPECT_EQ(Text(r.command, r.commandLen), std::string(kCmdEx, sizeof kCmdEx));
    reset.PopCommand();
    ASSERT_EQ(reset.PeekCommand(&r), 1);
    // After "rj" comes the count of the bytes that follow, low byte first: 09 00 for six parameter
    // bytes and the three of "Doc", 13 in all. The literal is split because D is a hexadecimal
    // digit and would be read as part of the last \x00.
    EXPECT_EQ(Text(r.command, r.commandLen), std::string("rj\x09\x00\x00\x00\x07\x00\x00\x00"
                                                         "Doc",
                                                         13));
    reset.PopCommand();
    EXPECT_EQ(reset.PeekCommand(&r), 0);

    CTwCmdChnl odd(TW_NAME_PRINTER, u"odd", 0x10000003);
    ASSERT_GT(odd.OpenChannel(), 0);
    // This channel id has no chip reset command, so the call returns false and queues nothing,
    // although the channel is open.
    EXPECT_FALSE(odd.QueueVornReplacementReset());
    EXPECT_EQ(odd.PeekCommand(&r), 0);
}

TEST_F(CommandChannel, InkInformationCommands) {
    CTwCmdChnl channel(TW_NAME_PRINTER, kLocal);
    // In types 4 and 9 the last byte is the index plus one: type 4 with index 3 ends in 04, while
    // index 4 is refused. Type 2 ignores its index and sends one data byte, so its count is 01 00.
    // The lengths are spelled out because the bytes contain zeros, at which a plain literal would
    // be cut.
    const struct {
        int type;
        int index;
        std::string bytes; // empty: refused
    } cases[] = {
        {1, 0, std::string("ii\x02\x00\x01\x00", 6)},
        {2, 7, std::string("ii\x01\x00\x01", 5)},
        {4, 0, std::string("ii\x02\x00\x01\x01", 6)},
        {4, 3, std::string("ii\x02\x00\x01\x04", 6)},
        {9, 8, std::string("ii\x02\x00\x01\x09", 6)},
        {4, 4, ""},
        {4, -1, ""},
        {3, 0, ""},
        {10, 0, ""},
        {0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.index));
        EXPECT_EQ(channel.QueueInkInfoCommand(c.type, c.index), c.bytes.empty() ? 0 : 1);
        // A fresh record for each case, so a refused command compares as empty and not as the
        // bytes of the case before.
        CmdRecord r;
        EXPECT_EQ(channel.PeekCommand(&r), c.bytes.empty() ? 0 : 1);
        EXPECT_EQ(Text(r.command, r.commandLen), c.bytes);
        // Empties the queue for the next case. After a refusal there is nothing to remove, and the
        // call does nothing.
        channel.PopCommand();
    }
}
