/*
 * Four threads each ask 20 times for the channels and device ID of one name, through a CTwApi of
 * their own on the shared binding. They only count wrong rounds in an atomic; the main thread
 * checks the total after joining them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../TwApiMachine.h"
#include "engine/CTwApi.h"

using namespace twtest;

// Worker threads of different printers fill and read the shared binding's caches at once;
// each thread sees only its own printer's entries.
TEST(TwApiBindingThreads, ConcurrentReadersOfDifferentPrintersKeepTheirOwnEntries) {
    TwApiMachine m;
    // Holds a reference throughout, so the caches survive whichever thread finishes first; it is
    // the 1 left at the end.
    CTwApi owner;
    ASSERT_TRUE(owner.IsEnable());
    const std::string localId = m.m_sim.Find("local")->DeviceId();

    struct Reader {
        int kind;
        const char16_t* name;
        int count;
        DWORD firstChannel;
        std::string deviceId;
    };
    const Reader readers[] = {
        {TW_NAME_PRINTER, kLocal, 3, 0x10000005, localId},
        {TW_NAME_PRINTER, kNet, 1, 4, kNetDeviceId},
        {TW_NAME_PORT, u"USB001", 3, 0x10000005, localId},
        {TW_NAME_PORT, u"IP_127.0.0.1", 1, 4, kNetDeviceId},
    };
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (const Reader& r : readers) {
        threads.emplace_back([&r, &wrong] {
            CTwApi tw;
            for (int i = 0; i < 20; ++i) {
                const int n = tw.TWGetAvailableChannel(r.kind, r.name);
                // The count and null checks come first, so entry 0 is read only from a filled
                // list.
                if (n != r.count || tw.GetChannelList() == nullptr ||
                    tw.GetChannelList()[0].dwChannel != r.firstChannel ||
                    ikw::ToUtf8(tw.TWGetDeviceID(r.kind, r.name)) != r.deviceId) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(CTwApiBase::GetInstance().GetRefCount(), 1);
}
