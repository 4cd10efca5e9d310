/*
 * Checks how scopes opened on several threads write to one trace log: nesting depth is common to
 * all threads, while every line carries the ID of the thread that wrote it. Both tests write
 * through CTraceLog objects, read the whole log back and let SplitLines cut it into thread ID and
 * text. The first forces one fixed interleaving with promises so that exact lines can be compared;
 * the second lets threads race and checks only totals and the final depth.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "TraceLogFixture.h"
#include "foundation/CTraceLog.h"

namespace {

struct Line {
    std::string threadId;
    std::string text; // after the prefix
};

std::vector<Line> SplitLines(const std::string& log) {
    static const std::regex prefix("^1A2B;([0-9A-F]{4,});  125:0\\d\\.\\d{3}; ");
    std::vector<Line> lines;
    size_t start = 0;
    while (start < log.size()) {
        const size_t end = log.find('\n', start);
        const std::string line = log.substr(start, end - start);
        // The match results point into line, so both must live until the strings are copied out
        // below.
        std::smatch m;
        EXPECT_TRUE(std::regex_search(line, m, prefix)) << line;
        lines.push_back({m[1], m.suffix()});
        start = end + 1;
    }
    return lines;
}

TEST_F(TraceLog, DepthIsSharedByAllThreads) {
    CTraceLog first(u"main");
    std::promise<void> opened;
    std::promise<void> done;
    std::thread worker([&] {
        CTraceLog scope(u"worker");
        scope.Print(u"w\n");
        opened.set_value();
        done.get_future().wait();
    });
    // Waits until the worker has written its four lines; done then keeps its scope open, so "m" is
    // indented by four spaces and "m2", after the join, by two.
    opened.get_future().wait();
    first.Print(u"m\n"); // indented by the worker's open scope as well as its own
    done.set_value();
    worker.join();
    first.Print(u"m2\n");

    const std::vector<Line> lines = SplitLines(ikw::ToUtf8(LogText()));
    ASSERT_EQ(lines.size(), 9u);
    const std::vector<std::string> texts = {"",         "---",   "main",  "  ",  "  ---",
                                            "  worker", "    w", "    m", "  m2"};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, texts[i]) << i;
    }
    EXPECT_EQ(lines[0].threadId, "00C4");
    EXPECT_EQ(lines[7].threadId, "00C4");
    EXPECT_NE(lines[5].threadId, "00C4");
    EXPECT_EQ(lines[5].threadId, lines[6].threadId);
}

TEST_F(TraceLog, ConcurrentScopesLoseNoLineAndBalance) {
    constexpr int kThreads = 8;
    constexpr int kScopes = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kScopes; ++i) {
                CTraceLog scope(u"scope");
                scope.Print(u"t%d i%d\n", t, i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    CTraceLog last(nullptr);
    last.Print(u"end\n");

    const std::vector<Line> lines = SplitLines(ikw::ToUtf8(LogText()));
    // A titled scope writes three lines and its Print a fourth, so 8 * 40 * 4 = 1280; last has no
    // title and adds three with its Print.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kScopes * 4 + 3));
    std::map<std::string, int> printed;
    for (const Line& line : lines) {
        const size_t text = line.text.find_first_not_of(' ');
        if (text != std::string::npos && line.text[text] == 't') {
            ++printed[line.text.substr(text)];
        }
    }
    // Each t/i pair is printed once, so 320 distinct texts mean that none was lost or garbled by
    // another thread.
    EXPECT_EQ(printed.size(), static_cast<size_t>(kThreads * kScopes));
    EXPECT_EQ(lines.back().text, "  end"); // every scope was closed
}

} // namespace
