// The meter's commands from another process of the machine: those that carry the address of a
// parameter block are refused, the others taken, and the meter's process lives on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "meterctl/InkMeterState.h"
#include "testing/ChildProcess.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

using ikw::testing::ChildProcess;

TEST(InkMeterFromOtherProcesses, CommandsThatPointIntoTheSendersMemoryAreRefused) {
    ikw::testing::TestRoot root;
    ChildProcess peer("ink_meter_peer", {});
    ASSERT_TRUE(peer.Started());
    const std::string line = peer.ReadLine();
    const auto meter =
        reinterpret_cast<HWND>(static_cast<ULONG_PTR>(std::strtoul(line.c_str(), nullptr, 16)));
    ASSERT_TRUE(IsWindow(meter)) << line;
    const HWND host = FindWindowW(u"IkwMeterPeer", nullptr);
    ASSERT_NE(host, nullptr);
    // The meter's mode * 1000 + its level, as its own process reads them.
    const auto shown = [&] { return SendMessageW(host, WM_USER + 1, 0, 0); };
    ASSERT_EQ(shown(), IMC_SET_LEVEL * 1000 + 40);

    // An address made up by this process (or one of its own, which means nothing in the peer).
    const LPARAM madeUp = 0x4141414141;
    for (const int command :
         {IMC_INIT_SINGLE, IMC_SET_LEVEL, IMC_SET_SEGMENTS, IMC_INIT_TANK, IMC_SET_BKCOLOR}) {
        SendMessageW(meter, WM_INKMETER_CMD, static_cast<WPARAM>(command), madeUp);
        EXPECT_EQ(shown(), IMC_SET_LEVEL * 1000 + 40) << "sent command " << command;
    }
    // A command that carries nothing is taken from anyone.
    SendMessageW(meter, WM_INKMETER_CMD, IMC_SET_LOW, 0);
    EXPECT_EQ(shown(), IMC_SET_LOW * 1000 + 5);

    // Posted, the same: the peer takes its queue in order, so once the second command shows, the
    // first was refused.
    ASSERT_TRUE(PostMessageW(meter, WM_INKMETER_CMD, IMC_SET_LEVEL, madeUp));
    ASSERT_TRUE(PostMessageW(meter, WM_INKMETER_CMD, IMC_SET_END, 0));
    const auto hung = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    LRESULT now = shown();
    while (now == IMC_SET_LOW * 1000 + 5 && std::chrono::steady_clock::now() < hung) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        now = shown();
    }
    EXPECT_EQ(now, IMC_SET_END * 1000 + 0);

    // The peer answered every send above; its close is posted, or sent where the post to its
    // connection is refused.
    if (PostMessageW(host, WM_CLOSE, 0, 0) == FALSE) {
        SendMessageW(host, WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(peer.Wait(), 0);
}

} // namespace
