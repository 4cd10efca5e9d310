// A mistyped machine root is named, not made: each program of the system, started with IKW_ROOT
// naming a folder that is not there, says so and ends before it makes anything. (regtool and
// printer-sim, which refuse such a root in their own words, are tried by their own tests.)
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "testing/TestRoot.h"

namespace {

TEST(MachineRoot, EveryProgramRefusesARootThatIsNotThereAndMakesNothing) {
    const ikw::testing::TestRoot root;
    ASSERT_FALSE(ikw::testing::TestRoot::StageRoot().empty());
    const std::string installed =
        ikw::testing::TestRoot::StageRoot() + "/drive_c/Program Files/NORVA/Quillon Q7/";
    const std::string missing = root.Path() + "/typo-root";
    const struct {
        std::string program;
        std::string arguments;
    } programs[] = {
        {installed + "IKWTRAY1.EXE", "/P 'NORVA Quillon Q7'"},
        {LAUNCHER_PROGRAM, "/FU 'C:\\options.txt'"},
        {MONITOR_CALLER_PROGRAM, "--polls 1 'NORVA Quillon Q7' NQ-Q7"},
        {TRAY_CLICK_PROGRAM, "--wait 0 'NORVA Quillon Q7' right"},
        {SMOKE_PROGRAM, ""},
        {PROGRESS_SERVICE_PROGRAM, "'" + root.Host("C:\\scenario.json") + "'"},
        {RECORDER_PROGRAM, "one two"},
        {BROWSER_PROGRAM, "http://127.0.0.1/order"},
        {TWAPISET_PROGRAM, "/Act=Ch"},
        {AGENT_SERVICE_PROGRAM, ""},
    };
    for (const auto& p : programs) {
        SCOPED_TRACE(p.program);
        const std::string command =
            "IKW_ROOT='" + missing + "' '" + p.program + "' " + p.arguments + " 2>&1 </dev/null";
        FILE* out = ::popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string said;
        char line[1024];
        while (std::fgets(line, sizeof line, out) != nullptr) {
            said += line;
        }
        const int status = ::pclose(out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status << "\n" << said;
        EXPECT_NE(said.find("the machine root " + missing + " does not exist\n"), std::string::npos) << said;
        EXPECT_FALSE(std::filesystem::exists(missing));
        std::filesystem::remove_all(missing);
    }
}

} // namespace
