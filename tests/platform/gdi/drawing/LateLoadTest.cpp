#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "testing/ChildProcess.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

using ikw::testing::ChildProcess;

// A program that waits without drawing or showing a window carries none of the drawing or
// display libraries, nor does one that draws what the notification area shows (fills, edges, an
// icon at its size); drawing shapes or a scaled icon loads cairo alone, and its first text
// measure loads the text libraries and measures as usual.
TEST(LateLoading, TheDrawingLibrariesLoadAtTheFirstShapeAndTheTextOnesAtTheFirstMeasure) {
    ikw::testing::TestRoot root;
    ChildProcess child("late_load_child", {});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.ReadLine(std::chrono::seconds(60)), "idle: none");
    // The icon shows red on the task bar, drawn without any of them.
    EXPECT_EQ(child.ReadLine(std::chrono::seconds(60)), "area " + std::to_string(RGB(255, 0, 0)) + ": none");
    const std::string pictures = child.ReadLine(std::chrono::seconds(60));
    long shown = 0;
    char drawn[64] = {};
    ASSERT_EQ(std::sscanf(pictures.c_str(), "pictures %ld: %63[^\n]", &shown, drawn), 2) << pictures;
    EXPECT_GE(shown, 0) << pictures;
    // (cairo brings the display library along as a library it links.)
    EXPECT_EQ(std::string(drawn).rfind("cairo", 0), 0u) << pictures;
    EXPECT_EQ(std::string(drawn).find("pango"), std::string::npos) << pictures;
    const std::string text = child.ReadLine(std::chrono::seconds(60));
    int width = 0;
    int height = 0;
    char loaded[64] = {};
    ASSERT_EQ(std::sscanf(text.c_str(), "text %d %d: %63[^\n]", &width, &height, loaded), 3) << text;
    EXPECT_EQ(std::string(loaded).rfind("cairo pango", 0), 0u) << text;
    EXPECT_GT(width, 30) << text;
    EXPECT_GT(height, 8) << text;
    EXPECT_EQ(child.Wait(), 0);
}

} // namespace
