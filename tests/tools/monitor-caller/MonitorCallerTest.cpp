// The monitoring road from outside: the caller program loads the staged monitoring library in
// its own process and polls the sample printers while the simulator plays the demo scenario.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "printersim/Simulator.h"
#include "regtool/RegTool.h"
#include "testing/ChildProcess.h"
#include "testing/TestRoot.h"

#include "../../api/StagedSample.h"

namespace {

using stagedsample::kDrivers;
using stagedsample::kInstall;

struct CallerRun {
    int exitCode{-1};
    std::string output;
};

CallerRun RunCaller(const std::string& arguments) {
    CallerRun run;
    FILE* out =
        ::popen((std::string("'") + MONITOR_CALLER_PROGRAM + "' " + arguments + " 2>&1").c_str(), "r");
    if (out == nullptr) {
        return run;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        run.output += line;
    }
    const int status = ::pclose(out);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The real status number of every status line, in order.
std::vector<int> Statuses(const std::string& output) {
    std::vector<int> numbers;
    const std::regex line(R"(\] status (-?\d+) \(simple)");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator();
         ++it) {
        numbers.push_back(std::stoi((*it)[1]));
    }
    return numbers;
}

// The living processes (stopped ones too) of the machine root other than this one, `program`
// alone when given: every process the caller starts, directly or through the libraries it calls,
// has the root in its environment.
std::vector<pid_t> ProcessesOfRoot(const std::string& root, const std::string& program = "") {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stol(name) == ::getpid()) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z') {
            continue;
        }
        if (!program.empty() &&
            std::filesystem::read_symlink(entry.path() / "exe", error).filename() != program) {
            continue;
        }
        std::ifstream environment(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environment, variable, '\0');) {
            if (variable.rfind("IKW_ROOT=", 0) == 0) {
                if (std::filesystem::equivalent(variable.substr(9), root, error)) {
                    found.push_back(static_cast<pid_t>(std::stol(name)));
                }
                break;
            }
        }
    }
    return found;
}

// Each process with its command line, for a failure's message.
std::string Described(const std::vector<pid_t>& processes) {
    std::string text;
    for (const pid_t pid : processes) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::replace(line.begin(), line.end(), '\0', ' ');
        text += std::to_string(pid) + ": " + line + "\n";
    }
    return text;
}

class MonitorCallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The caller's polls (seconds apart) pass in a moment; the caller inherits the scale.
        ikw::SetSetting("IKW_TIME_SCALE", "10");
        ASSERT_NO_FATAL_FAILURE(stagedsample::StageSample(m_root, {"C:\\IkwSamples\\demo.json"}));
        // The demo's fixed UDP port would collide with tests running beside this one.
        std::string json = m_root.ReadFile("C:\\IkwSamples\\demo.json");
        json = std::regex_replace(json, std::regex(R"("udp_port": 16161)"), R"("udp_port": 0)");
        printersim::Scenario scenario;
        std::string error;
        ASSERT_TRUE(printersim::ParseScenario(json, scenario, error)) << error;
        // The timeline is played by the caller's polls rather than the clock: a caller that
        // starts late on a loaded machine would otherwise miss its first changes.
        m_timeline = std::move(scenario.timeline);
        scenario.timeline.clear();
        ASSERT_TRUE(m_sim.Start(scenario, error)) << error;
        const std::string udp = "udp:127.0.0.1:" + std::to_string(m_sim.UdpPort("net"));
        ikw::regtool::RegError regError;
        ASSERT_EQ(ikw::regtool::ImportText(
                      "Windows Registry Editor Version 5.00\r\n\r\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Inkwatch\\TwoWay\\Printers\\NORVA Quillon "
                      "Q7 (Network)]\r\n\"Target\"=\"" +
                          udp +
                          "\"\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Inkwatch\\TwoWay\\Ports\\IP_"
                          "127.0.0.1]\r\n\"Target\"=\"" +
                          udp + "\"\r\n",
                      &regError),
                  0)
            << regError.message;
    }

    // Runs the caller and plays the demo's timeline along its polls, which are `pollMs` apart:
    // after each status line come the changes due before the next poll. With `heldForPictures`
    // a step of the timeline also waits until the caller pictured the status window's layout
    // since the step before, so that a window slow to draw on a loaded machine misses no layout.
    CallerRun RunCallerAlongTheTimeline(const std::vector<std::string>& arguments, int pollMs,
                                        bool heldForPictures = false) {
        CallerRun run;
        ikw::testing::ChildProcess caller(MONITOR_CALLER_PROGRAM, arguments, true);
        if (!caller.Started()) {
            return run;
        }
        const std::regex status(R"(\] status -?\d+ \(simple)");
        const std::regex pictured(R"(status window: [a-z ,]+ layout, )");
        std::size_t next = 0;
        int polls = 0;
        int pictures = 0;
        int picturesAtStep = 0;
        for (bool ended = false; !ended;) {
            const std::string line = caller.ReadLine(std::chrono::seconds(60), &ended);
            run.output += line + "\n";
            if (std::regex_search(line, pictured)) {
                ++pictures;
            }
            if (!std::regex_search(line, status)) {
                continue;
            }
            ++polls;
            for (; next < m_timeline.size() && m_timeline[next].atMs <= polls * pollMs; ++next) {
                const printersim::TimedCommand& change = m_timeline[next];
                // The commands of one step go together.
                const bool newStep = next == 0 || change.atMs != m_timeline[next - 1].atMs;
                if (newStep && heldForPictures && next > 0 && pictures == picturesAtStep) {
                    break;
                }
                if (newStep) {
                    picturesAtStep = pictures;
                }
                const std::string said = m_sim.Control(
                    change.printer.empty() ? change.command : "@" + change.printer + " " + change.command);
                EXPECT_EQ(said.rfind("ERR", 0), std::string::npos) << change.command << ": " << said;
            }
        }
        run.exitCode = caller.Wait();
        return run;
    }

    ikw::testing::TestRoot m_root;
    printersim::Simulator m_sim;
    std::vector<printersim::TimedCommand> m_timeline;
};

TEST_F(MonitorCallerTest, LocalPrinterThroughTheDemoScenario) {
    const CallerRun run = RunCallerAlongTheTimeline({"--polls", "17", "NORVA Quillon Q7", "NQ-Q7"}, 3000);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("PrMonitoringStart -> 0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("PrGetChannel -> 0, status channel 0x10000005"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("PrGetTimerValue -> 3 s, local channel"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("PrMonitoringEnd -> 0"), std::string::npos) << run.output;

    const std::vector<int> statuses = Statuses(run.output);
    ASSERT_EQ(statuses.size(), 17u) << run.output;
    // The yellow ink runs low at 15 s; paper runs out at 21 s and is back at 39 s.
    std::size_t paperOut = 0;
    while (paperOut < statuses.size() && statuses[paperOut] != 5) {
        ++paperOut;
    }
    ASSERT_LT(paperOut, statuses.size()) << "the paper-out status was seen\n" << run.output;
    std::size_t after = paperOut;
    while (after < statuses.size() && statuses[after] == 5) {
        ++after;
    }
    EXPECT_LT(after, statuses.size()) << "and cleared again\n" << run.output;
    EXPECT_NE(run.output.find("status 5 (simple 3) Бумага закончилась или загружена неправильно"),
              std::string::npos)
        << "each status with its message\n"
        << run.output;
    EXPECT_NE(run.output.find("yellow 6%"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("black 70%"), std::string::npos) << run.output;
}

// With --view the caller plays the print path's job side: the status window opens for the job in
// a process of its own, and each layout it settles in is pictured.
TEST_F(MonitorCallerTest, TheJobSideOpensTheStatusWindowAndPicturesItsLayouts) {
    for (const char* file : {"C:\\Program Files\\NORVA\\Progress\\nvipgi10.dll",
                             "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7BMP.DLL",
                             "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7WAV.DLL"}) {
        m_root.CopyFromStage(file);
    }
    const std::string pictures = m_root.Path() + "/pictures";
    // The demo's pace: the window's own process starts and draws within a poll or two. Each step
    // of the story waits for the window's picture of the one before; the polls beyond the
    // timeline's 17 leave room for a window that takes longer.
    ikw::SetSetting("IKW_TIME_SCALE", "4");
    const CallerRun run = RunCallerAlongTheTimeline(
        {"--polls", "22", "--view", pictures, "NORVA Quillon Q7", "NQ-Q7"}, 3000, true);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("job side: follows job 1 \"Quarterly report.doc\" and opens the status window"),
              std::string::npos)
        << run.output;
    // Each picture shows the layout its name gives: the window drawn after it took the status
    // named, with that status's title; the progress pane with the job; the job-done layout last.
    std::map<int, std::string> titles;
    const std::regex statusLine(R"(\] status (\d+) \(simple -?\d+\) ([^|]*[^ |]) \|)");
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), statusLine);
         it != std::sregex_iterator(); ++it) {
        titles[std::stoi((*it)[1])] = (*it)[2];
    }
    std::vector<std::string> kinds;
    const std::regex pictured(
        R"x(status window: [a-z ,]+ layout, "([^"]+)" -> (\d\d)-([a-z]+)-status-(\d+)\.png)x");
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), pictured);
         it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[2].str() + "-" + (*it)[3].str() + "-status-" + (*it)[4].str() + ".png";
        SCOPED_TRACE(name);
        kinds.push_back((*it)[3].str() + " " + (*it)[4].str());
        std::string texts;
        std::string state;
        ASSERT_TRUE(ikw::gditest::ReadPngText(pictures + "/" + name, "Description", texts));
        ASSERT_TRUE(ikw::gditest::ReadPngText(pictures + "/" + name, "State", state));
        EXPECT_EQ(state, "settled");
        EXPECT_EQ(texts.substr(0, texts.find('\n')), (*it)[1].str());
        const bool job = texts.find("\nQuarterly report.doc\n") != std::string::npos;
        if ((*it)[3] == "progress") {
            EXPECT_TRUE(job) << texts;
            // The ink tanks show the levels of the status the window took: cyan's 55% is ink.
            int width = 0;
            int height = 0;
            std::vector<std::uint32_t> pixels;
            ASSERT_TRUE(ikw::gditest::ReadPng(pictures + "/" + name, width, height, pixels));
            EXPECT_GT(std::count_if(pixels.begin(), pixels.end(),
                                    [](std::uint32_t p) {
                                        return (p & 0xFFFF) == 0xFFFF && ((p >> 16) & 0xFF) < 0xC0;
                                    }),
                      200);
        } else {
            EXPECT_NE(texts.find("\n" + titles[std::stoi((*it)[4])] + "\n"), std::string::npos) << texts;
            EXPECT_EQ(job, (*it)[3] == "status") << texts;
        }
    }
    // Printing, the ink warning, paper out, the ink warning again, then the job done. A window
    // whose process starts late (a loaded machine, a sanitizer) joins the story where the printer
    // is by then, but from there on it shows every layout in order, from paper out at the latest.
    const std::vector<std::string> story{"progress 11", "status 20", "status 5", "status 20", "done 20"};
    ASSERT_GE(kinds.size(), 3u) << run.output;
    ASSERT_LE(kinds.size(), story.size()) << run.output;
    EXPECT_TRUE(
        std::equal(kinds.begin(), kinds.end(), story.end() - static_cast<std::ptrdiff_t>(kinds.size())))
        << run.output;
    EXPECT_NE(run.output.find("job side: the printer finished the job; it leaves the spooler"),
              std::string::npos)
        << run.output;
    // The window does not outlive the caller.
    EXPECT_TRUE(run.output.find("status window: closed at the end of the demo") != std::string::npos ||
                run.output.find("status window: still asking for an answer; its process was ended") !=
                    std::string::npos)
        << run.output;
}

// Every process the caller started ends with it, whether it comes to its end or a signal ends it:
// the status window's process it started itself, and the launcher that this process started for
// its start-up question. The launcher is held stopped here, as one too slow to show its question
// before the caller ends; the caller is held until the launcher has started.
TEST_F(MonitorCallerTest, TheProcessesTheCallerStartedEndWithIt) {
    for (const std::string& file :
         {std::string("C:\\Program Files\\NORVA\\Progress\\nvipgi10.dll"),
          kInstall + std::string("NQQ7BMP.DLL"), kInstall + std::string("NQQ7WAV.DLL"),
          kInstall + std::string("IKWRUN01.EXE")}) {
        m_root.CopyFromStage(file);
    }
    const std::string pictures = m_root.Path() + "/pictures";
    const struct {
        const char* end;
        int signal; // 0: the caller's polls run out
    } cases[] = {{"its end", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        ASSERT_EQ(m_sim.Control("@local job start 1 Quarterly report.doc").rfind("ERR", 0),
                  std::string::npos);
        ikw::testing::ChildProcess caller(
            MONITOR_CALLER_PROGRAM,
            {"--polls", c.signal == 0 ? "3" : "1000", "--view", pictures, "NORVA Quillon Q7", "NQ-Q7"}, true);
        ASSERT_TRUE(caller.Started());
        std::string output;
        bool ended = false;
        while (!ended && output.find("job side: follows job") == std::string::npos) {
            output += caller.ReadLine(std::chrono::minutes(2), &ended) + "\n";
        }
        ASSERT_FALSE(ended) << output;
        ::kill(caller.Pid(), SIGSTOP);
        std::vector<pid_t> launcher;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while ((launcher = ProcessesOfRoot(m_root.Path(), "IKWRUN01.EXE")).empty() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (const pid_t pid : launcher) {
            ::kill(pid, SIGSTOP);
        }
        ::kill(caller.Pid(), SIGCONT);
        EXPECT_EQ(launcher.size(), 1u) << output;
        if (c.signal == 0) {
            // Read up to its last line: a process left behind keeps the output open.
            while (!ended && output.find("PrMonitoringEnd -> ") == std::string::npos) {
                output += caller.ReadLine(std::chrono::minutes(2), &ended) + "\n";
            }
            EXPECT_NE(output.find("PrMonitoringEnd -> 0"), std::string::npos) << output;
            caller.Wait();
        } else {
            EXPECT_EQ(caller.Kill(c.signal), -1) << "the signal ended the caller";
        }
        const std::vector<pid_t> left = ProcessesOfRoot(m_root.Path());
        EXPECT_TRUE(left.empty()) << Described(left) << output;
        for (const pid_t pid : left) {
            ::kill(pid, SIGKILL);
        }
    }
}

TEST_F(MonitorCallerTest, NetworkPrinter) {
    const CallerRun run = RunCaller("--polls 2 'NORVA Quillon Q7 (Network)' NQ-Q7");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("PrGetChannel -> 0, status channel 0x4"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("PrGetTimerValue -> 10 s, network channel"), std::string::npos) << run.output;
    EXPECT_EQ(Statuses(run.output), (std::vector<int>{1, 1})) << run.output;
}

// As the driver's ordering program, the caller opens the ink order dialog through the export and
// keeps its picture; a driver without an ordering address opens none, and the run says so.
TEST_F(MonitorCallerTest, TheOrderingProgramPicturesTheInkOrderDialog) {
    const std::string picture = m_root.Host("C:\\ink-order.png");
    CallerRun run = RunCaller("--order '" + picture + "' 'NORVA Quillon Q7' NQ-Q7");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("no ink order dialog was pictured"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(picture));

    m_root.CopyFromStage("C:\\IkwSamples\\ink-ordering.reg");
    ikw::regtool::RegError error;
    ASSERT_EQ(ikw::regtool::ImportFile(m_root.Host("C:\\IkwSamples\\ink-ordering.reg"), &error), 0)
        << error.message;
    // The caller waits for the dialog's settled picture, not for a span of the layer's clock: with
    // the clock a thousand times faster, half a minute of it passes before the dialog is drawn.
    for (const char* scale : {"10", "1000"}) {
        SCOPED_TRACE(std::string("time scale ") + scale);
        ikw::SetSetting("IKW_TIME_SCALE", scale);
        std::filesystem::remove(picture);
        run = RunCaller("--order '" + picture + "' 'NORVA Quillon Q7' NQ-Q7");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("PrOrdivaPopUp -> 1, the ink order dialog -> " + picture),
                  std::string::npos)
            << run.output;
        std::string state;
        std::string texts;
        ASSERT_TRUE(ikw::gditest::ReadPngText(picture, "State", state));
        EXPECT_EQ(state, "settled");
        ASSERT_TRUE(ikw::gditest::ReadPngText(picture, "Description", texts));
        // The dialog read the printer's levels itself: its tanks are named after the inks.
        EXPECT_NE(texts.find("NQ-74"), std::string::npos) << texts;
        EXPECT_FALSE(std::filesystem::exists(picture + ".captures"));
    }
}

// A piece the monitoring needs that is gone or damaged is named with its error, and the run
// fails; the library's own results are printed as they came.
TEST_F(MonitorCallerTest, NamesTheMissingPieceAndFails) {
    const struct {
        std::string file;
        std::size_t keep; // bytes kept; npos = the file is removed
        const char* said;
        int exitCode;
    } cases[] = {
        {"C:\\Windows\\System32\\TWAPI.DLL", std::string::npos,
         "two-way library: cannot load C:\\Windows\\System32\\TWAPI.DLL (error 126)", 1},
        {"C:\\Windows\\System32\\TWAPI.DLL", 20000,
         "two-way library: cannot load C:\\Windows\\System32\\TWAPI.DLL (error 193)", 1},
        {kDrivers + std::string("DRVHLP01.DLL"), std::string::npos, "driver registry library: not found", 1},
        {kDrivers + std::string("DRVHLP01.DLL"), 0, "driver registry library: cannot load", 1},
        {kDrivers + std::string("NQQ7SETUP.DAT"), std::string::npos, "driver setup data: not found", 1},
        {kInstall + std::string("IKWRES01.DLL"), std::string::npos, "language library: not found", 1},
        {kInstall + std::string("NQQ7.INI"), std::string::npos, "model profile: not found", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + std::to_string(c.keep));
        const std::string saved = m_root.ReadFile(c.file);
        if (c.keep == std::string::npos) {
            std::remove(m_root.Host(c.file).c_str());
        } else {
            m_root.WriteFile(c.file, saved.substr(0, c.keep));
        }
        const CallerRun run = RunCaller("--polls 1 'NORVA Quillon Q7' NQ-Q7");
        m_root.WriteFile(c.file, saved);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("PrMonitoringStart -> "), std::string::npos) << run.output;
    }
    // Everything back in place: a clean run.
    const CallerRun run = RunCaller("--polls 1 'NORVA Quillon Q7' NQ-Q7");
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

// With the driver's language module the library finds its language library without the profile
// and monitors on: the missing profile is still named, and the run still fails.
TEST_F(MonitorCallerTest, AMissingProfileIsNamedWhenTheMonitoringGoesOnWithoutIt) {
    m_root.CopyFromStage(kInstall + std::string("NQQ7LMW.DLL"));
    const std::string profile = kInstall + std::string("NQQ7.INI");
    const std::string saved = m_root.ReadFile(profile);
    std::remove(m_root.Host(profile).c_str());
    const CallerRun run = RunCaller("--polls 1 'NORVA Quillon Q7' NQ-Q7");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("model profile: not found"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("language library:"), std::string::npos) << run.output;
    // Named once, and nothing when every piece is there.
    EXPECT_EQ(run.output.find("model profile: not found"), run.output.rfind("model profile: not found"));
    m_root.WriteFile(profile, saved);
    const CallerRun clean = RunCaller("--polls 1 'NORVA Quillon Q7' NQ-Q7");
    EXPECT_EQ(clean.exitCode, 0) << clean.output;
    EXPECT_EQ(clean.output.find(": not found"), std::string::npos) << clean.output;
}

// A printer the registry cannot answer for is that failure, not a printer that is not there.
TEST_F(MonitorCallerTest, ARegistryFailureIsNotAMissingPrinter) {
    m_sim.Stop();
    for (const auto& hive : std::filesystem::directory_iterator(m_root.Path() + "/registry")) {
        std::ofstream(hive.path(), std::ios::binary | std::ios::trunc) << std::string(8192, '\x5a');
    }
    const CallerRun run = RunCaller("--polls 1 'NORVA Quillon Q7' NQ-Q7");
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_EQ(run.output.find("not installed"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("cannot read printer \"NORVA Quillon Q7\": OpenPrinter failed (error "),
              std::string::npos)
        << run.output;
}

// The tools that work on a machine root name it in their --help, and say when it is the default
// because IKW_ROOT is not set.
TEST(ToolHelp, TheToolsNameTheirMachineRoot) {
    for (const char* program :
         {MONITOR_CALLER_PROGRAM, PRINTER_SIM_PROGRAM, REGTOOL_PROGRAM, TRAY_CLICK_PROGRAM}) {
        SCOPED_TRACE(program);
        for (const bool set : {true, false}) {
            const std::string command = std::string(set ? "IKW_ROOT=/some/machine '" : "env -u IKW_ROOT '") +
                                        program + "' --help 2>/dev/null";
            FILE* out = ::popen(command.c_str(), "r");
            ASSERT_NE(out, nullptr);
            std::string text;
            char line[1024];
            while (std::fgets(line, sizeof line, out) != nullptr) {
                text += line;
            }
            ::pclose(out);
            EXPECT_NE(text.find(set ? "The machine root: /some/machine\n"
                                    : "The machine root: /tmp/ikw-root (the default: IKW_ROOT is not set)\n"),
                      std::string::npos)
                << text;
        }
    }
}

// Each tool and substitute program tells a person how to run it: a usage line, then a line for
// each option.
TEST(ToolHelp, EveryToolPrintsItsOptionsAndExitsZero) {
    const struct {
        const char* program;
        std::vector<std::string> options;
    } tools[] = {
        {MONITOR_CALLER_PROGRAM,
         {"--polls N", "--errors", "--library", "--port", "--driver", "--view", "--order", "--help"}},
        {PRINTER_SIM_PROGRAM,
         {"run <scenario.json>", "--control", "ctl <socket>", "reply <scenario.json>", "--help"}},
        {REGTOOL_PROGRAM, {"--root DIR", "import FILE", "export KEY", "--help"}},
        {TRAY_CLICK_PROGRAM, {"--wait <seconds>", "right|left|double", "--help"}},
        {IKWRC_PROGRAM, {"-o <out.cpp>", "-d <depfile>", "-I dir", "--help"}},
        {SMOKE_PROGRAM, {"--help"}},
        {PROGRESS_SERVICE_PROGRAM, {"<scenario.json>", "--with-parent", "--help"}},
        {LAUNCHER_PROGRAM, {"/FU \"<option file>\"", "--help"}},
        {RECORDER_PROGRAM, {"arguments", "--help"}},
        {BROWSER_PROGRAM, {"<address or page>", "--help"}},
        {TWAPISET_PROGRAM, {"/Act=Ch", "/Agt=On|Off", "/Ret=WM:<window>;<message>", "--help"}},
        {AGENT_SERVICE_PROGRAM, {"--help"}},
    };
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.program);
        FILE* out = ::popen((std::string("'") + tool.program + "' --help 2>/dev/null").c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string text;
        char line[1024];
        while (std::fgets(line, sizeof line, out) != nullptr) {
            text += line;
        }
        const int status = ::pclose(out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(text.rfind("usage: ", 0), 0u) << text;
        for (const std::string& option : tool.options) {
            EXPECT_NE(text.find("\n  " + option), std::string::npos) << option << "\n" << text;
        }
    }
}

TEST_F(MonitorCallerTest, UnknownPrinterAndBadArguments) {
    // The message names the machine root it looked in: a wrong IKW_ROOT is the usual cause.
    const CallerRun unknown = RunCaller("'No Such Printer' NQ-Q7");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.output.find("printer \"No Such Printer\" is not installed in the machine root " +
                                  m_root.Path() + "\n"),
              std::string::npos)
        << unknown.output;
    EXPECT_EQ(RunCaller("--polls 0 'NORVA Quillon Q7' NQ-Q7").exitCode, 2);
    EXPECT_EQ(RunCaller("--library 'C:\\Nowhere\\IKWMON01.DLL' 'NORVA Quillon Q7' NQ-Q7").exitCode, 2);
}

} // namespace
