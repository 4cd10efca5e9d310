// The layer's call logs keep their newest whole records within a fixed size, also while several
// writers append at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ikw/calllog.h"
#include "testing/TestRoot.h"

namespace {

constexpr const char16_t* kLog = u"C:\\ikw-test-calls.log";

std::string Record(int writer, int number, std::size_t size) {
    std::string r =
        "{\"writer\":" + std::to_string(writer) + ",\"n\":" + std::to_string(number) + ",\"pad\":\"";
    r.append(size > r.size() + 2 ? size - r.size() - 2 : 0, 'x');
    return r + "\"}";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(CallLog, KeepsItsNewestWholeRecordsWithinItsSize) {
    ikw::testing::TestRoot root;
    std::vector<std::string> written;
    for (int i = 0; i < 1200; ++i) { // about four times the size
        written.push_back(Record(0, i, 900 + i % 200));
        ikw::AppendCallRecord(kLog, written.back());
    }
    const std::string text = root.ReadFile("C:\\ikw-test-calls.log");
    EXPECT_LE(text.size(), ikw::kMaxCallLogBytes);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 100u);
    ASSERT_LE(lines.size(), written.size());
    EXPECT_EQ(lines, std::vector<std::string>(written.end() - static_cast<std::ptrdiff_t>(lines.size()),
                                              written.end()));

    // A record longer than the whole size stays, whole, as the newest.
    const std::string huge = Record(0, -1, ikw::kMaxCallLogBytes + 100);
    ikw::AppendCallRecord(kLog, huge);
    EXPECT_EQ(root.ReadFile("C:\\ikw-test-calls.log"), huge + "\n");
    ikw::AppendCallRecord(kLog, written.front());
    EXPECT_EQ(Lines(root.ReadFile("C:\\ikw-test-calls.log")), (std::vector<std::string>{written.front()}));
}

// A log larger than memory (a sparse one of 2 TiB) is cut from its end, as any log past its size.
TEST(CallLog, ALogLargerThanMemoryIsCutFromItsEnd) {
    ikw::testing::TestRoot root;
    root.WriteFile("C:\\ikw-test-calls.log", Record(0, 0, 100) + "\n");
    std::filesystem::resize_file(root.Host("C:\\ikw-test-calls.log"), std::uintmax_t{2} << 40);
    const std::string record = Record(0, 1, 100);
    ikw::AppendCallRecord(kLog, record);
    const std::string text = root.ReadFile("C:\\ikw-test-calls.log");
    EXPECT_LE(text.size(), ikw::kMaxCallLogBytes);
    ASSERT_GE(text.size(), record.size() + 1);
    EXPECT_EQ(text.substr(text.size() - record.size() - 1), record + "\n");
}

TEST(CallLog, WritersAtOnceLoseNoLineAndMixNone) {
    ikw::testing::TestRoot root;
    constexpr int kWriters = 4;
    constexpr int kRecords = 300;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([w] {
            for (int i = 0; i < kRecords; ++i) {
                ikw::AppendCallRecord(kLog, Record(w, i, 1000));
            }
        });
    }
    for (auto& t : writers) {
        t.join();
    }
    const std::string text = root.ReadFile("C:\\ikw-test-calls.log");
    EXPECT_LE(text.size(), ikw::kMaxCallLogBytes);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_FALSE(lines.empty());
    // Every line is one whole record, each writer's in its own order, and the newest line is a
    // writer's last record.
    std::vector<int> next(kWriters, -1);
    for (const std::string& line : lines) {
        int w = -1;
        int n = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "{\"writer\":%d,\"n\":%d,", &w, &n), 2) << line.substr(0, 40);
        ASSERT_TRUE(w >= 0 && w < kWriters);
        EXPECT_EQ(line, Record(w, n, 1000));
        EXPECT_GT(n, next[w]);
        next[w] = n;
    }
    int w = -1;
    int n = -1;
    ASSERT_EQ(std::sscanf(lines.back().c_str(), "{\"writer\":%d,\"n\":%d,", &w, &n), 2);
    EXPECT_EQ(n, kRecords - 1);
}

} // namespace
