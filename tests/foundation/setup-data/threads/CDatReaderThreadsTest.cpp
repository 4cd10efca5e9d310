// Queries share nothing, so any thread may ask at any time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "DriverFixture.h"
#include "foundation/CDatReader.h"

namespace {

using namespace setup_data_test;

// Each thread makes its own reader, and all of them query one fixture that is written before the
// first thread starts.
TEST(CDatReaderThreads, QueriesFromManyThreadsEachGetTheirAnswer) {
    DriverFixture m;
    m.WriteSetupData("REGENTER=DRV,\"InstallPath\",DRIVERDIR\r\nREGENTER=DRV,\"TWAPI_VERSION\",4\r\n");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The counter is shared by reference, but t is copied because the loop goes on changing
        // it.
        threads.emplace_back([&wrong, t] {
            const CDatReader reader;
            for (int i = 0; i < 20; ++i) {
                // Adding t puts neighbouring threads out of step, so queries by printer and by
                // driver can overlap.
                const bool byPrinter = (i + t) % 2 == 0;
                const std::u16string dir =
                    byPrinter ? reader.GetPrivateRegString(kPrinter, kDriverKey, u"InstallPath")
                              : reader.GetPrivateRegStringByDriver(kDriver, kDriverKey, u"InstallPath");
                const DWORD version = reader.GetPrivateRegDword(kPrinter, kDriverKey, u"TWAPI_VERSION");
                if (dir != kDriverDir || version != 4) {
                    ++wrong;
                }
            }
        });
    }
    // Joined before the counter is read and before the fixture goes away.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
