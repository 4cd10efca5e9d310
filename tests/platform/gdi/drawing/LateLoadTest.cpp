#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "testing/ChildProcess.h"
#include "testing/TestRoot.h"

namespace {

using ikw::testing::ChildProcess;

// A program that waits without drawing or showing a window carries none of the drawing or
// display libraries; its first text measure loads them and measures as usual.
TEST(LateLoading, TheDrawingLibrariesLoadAtTheFirstMeasureAndNotBefore) {
    ikw::testing::TestRoot root;
    ChildProcess child("late_load_child", {});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.ReadLine(std::chrono::seconds(60)), "idle: none");
    const std::string text = child.ReadLine(std::chrono::seconds(60));
    int width = 0;
    int height = 0;
    char loaded[64] = {};
    ASSERT_EQ(std::sscanf(text.c_str(), "text %d %d: %63[^\n]", &width, &height, loaded), 3) << text;
    // (cairo brings the display library along as a library it links.)
    EXPECT_EQ(std::string(loaded).rfind("cairo pango", 0), 0u) << text;
    EXPECT_GT(width, 30) << text;
    EXPECT_GT(height, 8) << text;
    EXPECT_EQ(child.Wait(), 0);
}

} // namespace
