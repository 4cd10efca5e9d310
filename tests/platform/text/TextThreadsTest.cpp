#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/TestRoot.h"
#include "win/codepage.h"
#include "win/format.h"

namespace {

// Trace lines are formatted and names narrowed on every worker thread; the code page tables
// are built on first use by whichever thread comes first.
TEST(TextThreads, FormattingAndConversionOnManyThreads) {
    ikw::testing::TestRoot root;
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 6; ++t) {
        workers.emplace_back([&, t] {
            const UINT cp = t % 2 == 0 ? 1251u : 866u;
            for (int i = 0; i < 500; ++i) {
                WCHAR line[64];
                wsprintfW(line, u"%04X;%s %d", static_cast<unsigned>(t), u"Поток", i);
                char narrow[64];
                const int n = WideCharToMultiByte(cp, 0, line, -1, narrow, 64, nullptr, nullptr);
                WCHAR back[64];
                if (n <= 0 || MultiByteToWideChar(cp, 0, narrow, n, back, 64) != n ||
                    std::u16string(back) != line) {
                    ++failures;
                }
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
