// The meter classes' commands from another process of the machine: the meter's commands that
// carry the address of a parameter block are refused (answered 0, posts failing, the refusal
// traced by the receiver), the others taken; the track bar's commands, values all, are taken;
// and the meters' process lives on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "meterctl/InkMeterState.h"
#include "meterctl/TrackBarState.h"
#include "testing/ChildProcess.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

using ikw::testing::ChildProcess;

TEST(InkMeterFromOtherProcesses, CommandsThatPointIntoTheSendersMemoryAreRefused) {
    ikw::testing::TestRoot root;
    ChildProcess peer("ink_meter_peer", {}, true);
    ASSERT_TRUE(peer.Started());
    const auto window = [&] {
        const std::string line = peer.ReadLine();
        return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(std::strtoul(line.c_str(), nullptr, 16)));
    };
    const HWND meter = window();
    const HWND bar = window();
    ASSERT_TRUE(IsWindow(meter));
    ASSERT_TRUE(IsWindow(bar));
    // The peer's next line that tells of a refusal, written before it answers.
    const auto refusal = [&] {
        bool ended = false;
        std::string line;
        while (!ended && line.find("refused") == std::string::npos) {
            line = peer.ReadLine(std::chrono::seconds(30), &ended);
            if (line.empty()) {
                break;
            }
        }
        return line;
    };
    const HWND host = FindWindowW(u"IkwMeterPeer", nullptr);
    ASSERT_NE(host, nullptr);
    // The meter's mode * 1000 + its level, as its own process reads them.
    const auto shown = [&] { return SendMessageW(host, WM_USER + 1, 0, 0); };
    ASSERT_EQ(shown(), IMC_SET_LEVEL * 1000 + 40);

    // An address made up by this process (or one of its own, which means nothing in the peer).
    const LPARAM madeUp = 0x4141414141;
    for (const int command :
         {IMC_INIT_SINGLE, IMC_SET_LEVEL, IMC_SET_SEGMENTS, IMC_INIT_TANK, IMC_SET_BKCOLOR}) {
        EXPECT_EQ(SendMessageW(meter, WM_INKMETER_CMD, static_cast<WPARAM>(command), madeUp), 0);
        EXPECT_NE(refusal().find("class \"NVInkMeterLIB\""), std::string::npos) << "sent command " << command;
        EXPECT_EQ(shown(), IMC_SET_LEVEL * 1000 + 40) << "sent command " << command;
    }
    // A command that carries nothing is taken from anyone.
    SendMessageW(meter, WM_INKMETER_CMD, IMC_SET_LOW, 0);
    EXPECT_EQ(shown(), IMC_SET_LOW * 1000 + 5);

    // Posted, refused at the door; a post that carries nothing is taken.
    EXPECT_FALSE(PostMessageW(meter, WM_INKMETER_CMD, IMC_SET_LEVEL, madeUp));
    EXPECT_NE(refusal().find("class \"NVInkMeterLIB\""), std::string::npos);
    ASSERT_TRUE(PostMessageW(meter, WM_INKMETER_CMD, IMC_SET_END, 0));
    const auto hung = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    LRESULT now = shown();
    while (now == IMC_SET_LOW * 1000 + 5 && std::chrono::steady_clock::now() < hung) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        now = shown();
    }
    EXPECT_EQ(now, IMC_SET_END * 1000 + 0);

    // The track bar's commands carry values: they are taken from anyone.
    SendMessageW(bar, WM_TRACKBAR_CMD, TBC_SETRANGE, MAKELPARAM(100, 200));
    SendMessageW(bar, WM_TRACKBAR_CMD, TBC_SETPOS, 140);
    EXPECT_EQ(SendMessageW(bar, WM_TRACKBAR_CMD, TBC_GETPOS, 0), 140);

    // The peer answered every send above; its close is posted, or sent where the post to its
    // connection is refused.
    if (PostMessageW(host, WM_CLOSE, 0, 0) == FALSE) {
        SendMessageW(host, WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(peer.Wait(), 0);
}

} // namespace
