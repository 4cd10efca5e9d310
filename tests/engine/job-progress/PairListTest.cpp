// The pair list's ends stay right through removals, and the status window's copy of a job's
// progress hides what it should.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/CPairList.h"
#include "engine/CProgressInfo.h"

namespace {

std::vector<std::pair<DWORD, DWORD>> Pairs(const CPairList& list) {
    std::vector<std::pair<DWORD, DWORD>> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        DWORD a = 0;
        DWORD b = 0;
        EXPECT_TRUE(list.GetAt(i, &a, &b));
        out.emplace_back(a, b);
    }
    return out;
}

TEST(PairList, RemovalsKeepHeadAndTail) {
    CPairList list;
    for (DWORD i = 1; i <= 5; ++i) {
        EXPECT_EQ(list.Add(i, i * 10), static_cast<int>(i - 1));
    }
    list.RemoveAt(3, 5); // the last two, n beyond the end
    list.Add(6, 60);     // appends after the new tail
    list.RemoveAt(0);    // the head
    list.RemoveAt(7);    // beyond the count: nothing
    EXPECT_EQ(Pairs(list), (std::vector<std::pair<DWORD, DWORD>>{{2, 20}, {3, 30}, {6, 60}}));
    DWORD a = 99;
    EXPECT_FALSE(list.GetAt(3, &a, nullptr));
    EXPECT_FALSE(list.GetAt(-1, &a, nullptr));
    EXPECT_EQ(a, 99u);
    list.RemoveAt(0, 3);
    EXPECT_EQ(list.GetCount(), 0);
    list.Add(7, 70);
    EXPECT_EQ(Pairs(list), (std::vector<std::pair<DWORD, DWORD>>{{7, 70}}));
}

TEST(ProgressInfo, ShowsOnlyShownJobsUnlessForced) {
    CProgressInfo info;
    ProgressData out;
    out.dwJobId = 5;
    EXPECT_FALSE(info.GetProgressData(&out, 1)) << "nothing valid yet";
    EXPECT_EQ(out.dwJobId, 0u);
    ProgressData data{};
    data.dwJobId = 12;
    data.dwParam = 0;
    data.dwProgressCurrent = 40;
    info.SetProgressData(data);
    out.dwJobId = 5;
    EXPECT_FALSE(info.GetProgressData(&out, 0));
    EXPECT_EQ(out.dwJobId, 0u) << "a hidden job's copy is zeroed";
    EXPECT_TRUE(info.GetProgressData(&out, 1));
    EXPECT_EQ(out.dwJobId, 12u);
    info.SetFinished();
    EXPECT_TRUE(info.IsFinished());
    EXPECT_TRUE(info.GetProgressData(&out, 1));
    EXPECT_EQ(out.dwProgressCurrent, 100u);
    EXPECT_EQ(out.dwProgressTotal, 100u);
    EXPECT_EQ(out.bRemainTimeValid, 1u);
    info.Clear();
    EXPECT_FALSE(info.IsValid());
    info.SetFinished();
    EXPECT_FALSE(info.IsFinished()) << "nothing to finish";
}

} // namespace
