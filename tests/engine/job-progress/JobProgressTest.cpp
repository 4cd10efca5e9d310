// The progress worker against the scripted progress agent (the interface library in process,
// or the progress service program over RPC), spooler jobs of the layer and a notify window of
// the test's thread that answers as the status window would.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../AgentCalls.h"
#include "../ProgressServiceProcess.h"
#include "engine/CProgressMeter.h"
#include "foundation/CMonitorContext.h"
#include "ikw/machine.h"
#include "ikw/modules.h"
#include "ikw/spooler.h"
#include "ikw/text.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"
#include "testing/WindowDriver.h"
#include "win/registry.h"
#include "win/window.h"

namespace {

using Json = nlohmann::json;

constexpr char kLibrary[] = "C:\\Program Files\\NORVA\\Progress\\nvipgi10.dll";
constexpr char16_t kPrinter[] = u"Q7";

struct Notice {
    UINT message;
    LPARAM lParam;
};

// What the notify window received, and what it does on each message (on the test's thread).
std::vector<Notice> g_notices;
std::function<void(UINT, LPARAM)> g_onNotice;

LRESULT CALLBACK NoticeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg >= WM_PROGRESSIF_STATUS && msg <= WM_PROGRESSIF_NOTICE) {
        g_notices.push_back({msg, lParam});
        if (g_onNotice) {
            g_onNotice(msg, lParam);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

int Count(UINT message) {
    int n = 0;
    for (const auto& notice : g_notices) {
        n += notice.message == message ? 1 : 0;
    }
    return n;
}

class JobProgress : public ::testing::Test {
protected:
    void SetUp() override {
        ikw::SetSetting("IKW_TIME_SCALE", "50");
        m_root.CopyFromStage(kLibrary);
        ikw::SetExecutablePath(u"C:\\Program Files\\NORVA\\Progress\\APP.EXE");
        ikw::spooler::PrinterSpec printer;
        printer.name = kPrinter;
        printer.driver = u"NORVA Q7";
        ASSERT_EQ(ikw::spooler::AddPrinter(printer), 0);
        WNDCLASSW wc{};
        wc.lpfnWndProc = NoticeProc;
        wc.lpszClassName = u"ProgressNotice";
        RegisterClassW(&wc);
        m_window =
            CreateWindowExW(0, u"ProgressNotice", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        g_notices.clear();
        g_onNotice = nullptr;
    }
    void TearDown() override {
        g_onNotice = nullptr;
        DestroyWindow(m_window);
    }

    DWORD AddSpoolerJob() {
        ikw::spooler::NewJob job;
        job.datatype = u"RAW";
        return ikw::spooler::AddJob(kPrinter, job);
    }
    void Script(const std::string& json) const { m_root.WriteFile("C:\\ikw-progress.json", json); }
    void StartMeter(CProgressMeter& meter, LPCWSTR printer = kPrinter) const {
        ASSERT_EQ(meter.Initialize(printer, u"USB001"), 1);
        meter.SetParameter(1, reinterpret_cast<DWORD_PTR>(m_window));
    }
    // Runs the window's messages until `done` holds; false when it hung.
    static bool PumpUntil(const std::function<bool()>& done) {
        return ikw::testing::WindowDriver::PumpUntil(done);
    }
    // The agent's calls, oldest first.
    std::vector<Json> Calls(const std::string& log = agentcalls::kLog) const {
        return agentcalls::Calls(m_root, log);
    }
    std::vector<Json> Calls(const std::string& name, const std::string& log) const {
        return agentcalls::Calls(m_root, log, name.c_str());
    }
    // The values the worker set for one job information id.
    std::vector<DWORD> Sets(DWORD infoId, const std::string& log = agentcalls::kLog) const {
        return agentcalls::Sets(m_root, infoId, log);
    }

    ikw::testing::TestRoot m_root;
    HWND m_window{nullptr};
};

std::string JobJson(DWORD agent, DWORD win, const std::string& extra = "") {
    return "{\"agent\": " + std::to_string(agent) + ", \"win\": " + std::to_string(win) + extra + "}";
}

TEST_F(JobProgress, FollowsAJobToItsEnd) {
    const DWORD job = AddSpoolerJob();
    Script(R"({"jobs": [)" + JobJson(41, job, R"(, "document": "Quarterly report", "paper_ids": [7, 8, 9],
        "paper_source": "Rear tray", "media_type": "Plain paper", "paper_size": "A4",
        "sheets": [1, 2], "progress": [0, 100], "step": 50, "remain": 30,
        "host": {"length": 4, "m1": 1, "data": "0A0B0C0D"}, "hold_until": "C:\\job-seen")") +
           "]}");
    CProgressMeter meter;
    StartMeter(meter);
    std::vector<ProgressData> seen;
    g_onNotice = [&](UINT message, LPARAM) {
        ProgressData data;
        if (message == WM_PROGRESSIF_STATUS && meter.GetJobStatus(&data)) {
            seen.push_back(data);
            // The agent keeps the printed job until the window has read its last status, however
            // late this thread comes to the message.
            if (data.dwProgressCurrent == data.dwProgressTotal) {
                m_root.WriteFile("C:\\job-seen", "");
            }
        }
    };
    EXPECT_TRUE(meter.AddPMJob(job, 1));
    EXPECT_FALSE(meter.AddPMJob(job, 1)) << "listed already";
    EXPECT_EQ(meter.GetJobCount(), 1);
    // The worker ends by itself once the list is empty, releasing the library.
    ASSERT_TRUE(PumpUntil([&] { return ikw::ModuleCallCounts(u"nvipgi10.dll").frees == 1; }));
    EXPECT_EQ(meter.GetJobCount(), 0);
    ASSERT_TRUE(PumpUntil([&] { return Count(WM_PROGRESSIF_STATUS) >= 3; }));
    ASSERT_FALSE(seen.empty());
    const ProgressData& first = seen.front();
    EXPECT_EQ(first.dwJobId, job);
    EXPECT_EQ(first.dwParam, 1u);
    EXPECT_EQ(std::u16string(first.szDocument), u"Quarterly report");
    EXPECT_EQ(first.wPaperSourceId, 7);
    EXPECT_EQ(first.wPaperSizeId, 9);
    EXPECT_EQ(std::u16string(first.szPaperSource), u"Rear tray");
    EXPECT_EQ(std::u16string(first.szMediaType), u"Plain paper");
    EXPECT_EQ(std::u16string(first.szPaperSize), u"A4");
    EXPECT_EQ(first.dwSheetsTotal, 2u);
    EXPECT_EQ(first.dwProgressTotal, 100u);
    EXPECT_EQ(first.bRemainTimeValid, 1u);
    EXPECT_EQ(first.dwRemainTime, 30u);
    EXPECT_EQ(first.HostInfo[0], 4);
    EXPECT_EQ(first.HostInfo[2], 0x0A);
    EXPECT_EQ(first.bHostInfoValid, 1u);
    EXPECT_EQ(seen.back().dwProgressCurrent, 100u);
    // Every status names the job, and the last comes once its reporting ended.
    for (const auto& notice : g_notices) {
        EXPECT_EQ(notice.lParam, static_cast<LPARAM>(job));
    }
    EXPECT_FALSE(meter.GetJobStatus(nullptr));
    const auto opens = Calls("Open", "C:\\ikw-progress.log");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["printer"], "Q7");
    EXPECT_EQ(opens[0]["level"], 1);
    EXPECT_EQ(opens[0]["job"], job);
    EXPECT_EQ(Calls("EndProgress", "C:\\ikw-progress.log").size(), 1u);
    EXPECT_EQ(Calls("Close", "C:\\ikw-progress.log").size(), 1u);
}

// The window answers each wait as the status window does: it takes the reasons by priority
// and clears them, sending the ink-saving answer for the black-ink question.
TEST_F(JobProgress, WaitReasonsByPriorityAndWhatGoesBack) {
    const char* waits[] = {"0x24", "0x6", "0x1800", "0x80000001", "0x20"};
    std::string list;
    for (int i = 0; i < 5; ++i) {
        list += (i != 0 ? "," : "") +
                JobJson(static_cast<DWORD>(i + 1), AddSpoolerJob(),
                        std::string(R"(, "progress": [0, 1], "step": 1, "wait": ")") + waits[i] + "\"");
    }
    Script(R"({"jobs": [)" + list + "]}");
    CProgressMeter meter;
    StartMeter(meter);
    std::vector<DWORD> firstReasons;
    g_onNotice = [&](UINT message, LPARAM job) {
        DWORD reason = 0;
        if (message != WM_PROGRESSIF_WAIT || !meter.GetWaitReason(&reason)) {
            return;
        }
        firstReasons.push_back(reason);
        do {
            if (reason == NVM_WAIT_BKINKSAVE) {
                meter.SendInkSaveCommand(static_cast<DWORD>(job), 2);
            }
            meter.ClearWaitReason(reason);
        } while (meter.GetWaitReason(&reason));
    };
    for (DWORD job = 1; job <= 5; ++job) {
        EXPECT_TRUE(meter.AddPMJob(job, 1));
    }
    ASSERT_TRUE(PumpUntil([&] { return meter.GetJobCount() == 0; }));
    EXPECT_EQ(firstReasons, (std::vector<DWORD>{0x20, 0x2, 0x800, 0x1, 0x20}));
    // What the window cleared goes back to the agent, bit 31 at once; 0x20 alone is answered by
    // the command and never written back.
    EXPECT_EQ(Sets(NVM_JOBINFO_WAITREASON), (std::vector<DWORD>{0x24, 0x6, 0x1800, 0x80000000u, 0x1}));
    EXPECT_EQ(Sets(NVM_JOBINFO_COMMAND),
              (std::vector<DWORD>{NVM_COMMAND_CONTIN_MSGOFF, NVM_COMMAND_CONTIN_MSGOFF}));
}

TEST_F(JobProgress, AutoClearedAndInkSetWaits) {
    const DWORD a = AddSpoolerJob();
    const DWORD b = AddSpoolerJob();
    Script(R"({"jobs": [)" +
           JobJson(1, a, R"(, "progress": [0, 1], "step": 1, "wait": "0x48", "inkset": [2, 17, 18])") + "," +
           JobJson(2, b, R"(, "progress": [0, 1], "step": 1, "wait": "0x8")") + "]}");
    CProgressMeter meter;
    StartMeter(meter);
    meter.SetParameter(2, 0x40);
    DWORD_PTR bits = 0;
    EXPECT_EQ(meter.GetParameter(2, &bits), 0);
    EXPECT_EQ(bits, 0x40u);
    std::vector<DWORD> reasons;
    g_onNotice = [&](UINT message, LPARAM) {
        DWORD reason = 0;
        while (message == WM_PROGRESSIF_WAIT && meter.GetWaitReason(&reason)) {
            reasons.push_back(reason);
            meter.ClearWaitReason(reason);
        }
    };
    EXPECT_TRUE(meter.AddPMJob(a, 1));
    EXPECT_TRUE(meter.AddPMJob(b, 1));
    ASSERT_TRUE(PumpUntil([&] { return meter.GetJobCount() == 0; }));
    // 0x40 the worker clears itself; an ink set that reads is the window's to clear, one that
    // does not (job 2 has none) is cleared at the agent without telling the window.
    EXPECT_EQ(reasons, (std::vector<DWORD>{0x8}));
    ASSERT_EQ(Count(WM_PROGRESSIF_WAIT), 1);
    EXPECT_EQ(Sets(NVM_JOBINFO_WAITREASON), (std::vector<DWORD>{0x40, 0x8, 0x8}));
}

TEST_F(JobProgress, CommandsReachTheAgentForTheirJobOnly) {
    const DWORD job = AddSpoolerJob();
    Script(R"({"jobs": [)" + JobJson(41, job, R"(, "status": "0x10")") + "]}");
    CProgressMeter meter;
    StartMeter(meter);
    EXPECT_TRUE(meter.AddPMJob(job, 1));
    // One command at a time: each is taken at the poll after the next status.
    const auto issue = [&](const std::function<void()>& command) {
        ASSERT_TRUE(PumpUntil([&] { return Count(WM_PROGRESSIF_STATUS) >= 1; }));
        command();
        const int now = Count(WM_PROGRESSIF_STATUS);
        ASSERT_TRUE(
            PumpUntil([&] { return Count(WM_PROGRESSIF_STATUS) >= now + 2 || meter.GetJobCount() == 0; }));
    };
    issue([&] { meter.PauseJob(job); });       // paused already: nothing sent
    issue([&] { meter.ResumeJob(job); });      // sent
    issue([&] { meter.ResumeJob(job); });      // running now: nothing sent
    issue([&] { meter.PauseJob(job + 100); }); // another job's: dropped
    issue([&] { meter.SendInkSaveCommand(job, 1); });
    issue([&] { meter.CancelJob(job, 0xFFFF0000); });
    ASSERT_TRUE(PumpUntil([&] { return meter.GetJobCount() == 0; }));
    EXPECT_EQ(Sets(NVM_JOBINFO_COMMAND),
              (std::vector<DWORD>{NVM_COMMAND_RESUME, NVM_COMMAND_CONTIN_MSGON, NVM_COMMAND_DELETE}));
    EXPECT_EQ(Sets(NVM_JOBINFO_DELREASON), (std::vector<DWORD>{0xFFFF0000u}));
    // The reason goes before the delete.
    std::vector<DWORD> order;
    for (const auto& c : Calls("SetJobInfo", "C:\\ikw-progress.log")) {
        order.push_back(c["info"].get<DWORD>());
    }
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[order.size() - 2], NVM_JOBINFO_DELREASON);
}

// With two jobs listed when the agent cannot be loaded, both go, so the next job starts a
// worker again.
TEST_F(JobProgress, FailedLoadDropsEveryListedJob) {
    const DWORD a = AddSpoolerJob();
    const DWORD b = AddSpoolerJob();
    const DWORD c = AddSpoolerJob();
    Script(R"({"jobs": [)" + JobJson(3, c) + "]}");
    ikw::SetModuleLoadFails(u"nvipgi10.dll", true);
    CProgressMeter meter;
    StartMeter(meter);
    EXPECT_TRUE(meter.AddPMJob(a, 1));
    EXPECT_TRUE(meter.AddPMJob(b, 1));
    ASSERT_TRUE(PumpUntil([&] { return meter.GetJobCount() == 0; }));
    ikw::SetModuleLoadFails(u"nvipgi10.dll", false);
    EXPECT_TRUE(meter.AddPMJob(c, 1));
    ASSERT_TRUE(PumpUntil([&] { return !Calls("Open", "C:\\ikw-progress.log").empty(); }));
    EXPECT_EQ(Calls("Open", "C:\\ikw-progress.log")[0]["job"], c);
}

// A notice for a job that waits is posted: a window thread that is joining the worker right
// then (the status window closing) gets it later and nothing waits on the other.
TEST_F(JobProgress, DestroyWhileTheWorkerWaitsWithANotice) {
    const DWORD job = AddSpoolerJob();
    Script(R"({"jobs": [)" + JobJson(41, job, R"(, "wait": "0x2002")") + "]}");
    CProgressMeter meter;
    StartMeter(meter);
    EXPECT_TRUE(meter.AddPMJob(job, 1));
    MSG msg;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!PeekMessageW(&msg, m_window, WM_PROGRESSIF_WAIT, WM_PROGRESSIF_WAIT, PM_NOREMOVE)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the worker never reached the wait";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(meter.Destroy(), 1);
    EXPECT_TRUE(PeekMessageW(&msg, m_window, WM_PROGRESSIF_NOTICE, WM_PROGRESSIF_NOTICE, PM_REMOVE));
    EXPECT_EQ(meter.GetJobCount(), 1) << "a stopped worker leaves its job listed";
    EXPECT_EQ(ikw::ModuleCallCounts(u"nvipgi10.dll").frees, 1);
    EXPECT_EQ(Calls("Close", "C:\\ikw-progress.log").size(), 1u);
}

// The stop flag is the process's: a meter without a worker that is destroyed (a second window
// closing) must not stop the worker of another.
TEST_F(JobProgress, DestroyingAnIdleMeterLeavesOtherWorkersRunning) {
    const DWORD job = AddSpoolerJob();
    Script(R"({"jobs": [)" + JobJson(41, job) + "]}");
    CProgressMeter meter;
    StartMeter(meter);
    EXPECT_TRUE(meter.AddPMJob(job, 1));
    ASSERT_TRUE(PumpUntil([&] { return Count(WM_PROGRESSIF_STATUS) >= 1; }));
    {
        CProgressMeter idle;
        EXPECT_EQ(idle.Destroy(), 1);
    }
    const int before = Count(WM_PROGRESSIF_STATUS);
    EXPECT_TRUE(PumpUntil([&] { return Count(WM_PROGRESSIF_STATUS) >= before + 3; }));
    meter.Destroy();
}

TEST_F(JobProgress, JobsTheSpoolerNoLongerHasLeaveTheList) {
    for (const bool debugKeep : {false, true}) {
        SCOPED_TRACE(debugKeep);
        if (debugKeep) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Norva\\IKW3\\Debug", 0, nullptr, 0,
                                      KEY_ALL_ACCESS, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            const DWORD one = 1;
            RegSetValueExW(key, u"EnableProgress", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                           sizeof one);
            RegCloseKey(key);
        }
        m_root.WriteFile("C:\\ikw-progress.log", "");
        const DWORD a = AddSpoolerJob();
        const DWORD b = AddSpoolerJob();
        // The agent knows neither job: the worker goes on trying while they are listed.
        CProgressMeter meter;
        StartMeter(meter);
        EXPECT_TRUE(meter.AddPMJob(a, 1));
        EXPECT_TRUE(meter.AddPMJob(b, 1));
        ASSERT_TRUE(PumpUntil([&] { return Calls("Open", "C:\\ikw-progress.log").size() >= 2; }));
        ikw::spooler::RemoveJob(kPrinter, a);
        ikw::spooler::RemoveJob(kPrinter, b);
        if (!debugKeep) {
            ASSERT_TRUE(PumpUntil([&] { return meter.GetJobCount() == 0; }));
        } else {
            const std::size_t before = Calls("Open", "C:\\ikw-progress.log").size();
            ASSERT_TRUE(
                PumpUntil([&] { return Calls("Open", "C:\\ikw-progress.log").size() >= before + 4; }));
            EXPECT_EQ(meter.GetJobCount(), 2);
        }
        meter.Destroy();
    }
}

// The driver's data file names another interface library at level 2; it cannot be loaded, so
// the worker goes back to the default library at level 1.
TEST_F(JobProgress, DriverNamedLibraryFallsBackToTheDefault) {
    ikw::spooler::DriverSpec driver;
    driver.name = u"NORVA Q7";
    driver.driverFile = u"NQ7.DLL";
    driver.dataFile = u"NQ7.VIF";
    ASSERT_EQ(ikw::spooler::AddDriver(driver), 0);
    m_root.WriteFile("C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\NQ7.VIF",
                     "[User Mode Printer Driver Information]\r\nProgressMeterI=nvprog20.dll\r\n");
    const DWORD job = AddSpoolerJob();
    Script(R"({"jobs": [)" + JobJson(41, job) + "]}");
    CProgressMeter meter;
    StartMeter(meter);
    EXPECT_EQ(meter.Initialize(kPrinter, u"USB001"), 0) << "once only";
    EXPECT_TRUE(meter.AddPMJob(job, 0));
    ASSERT_TRUE(PumpUntil([&] { return !Calls("Open", "C:\\ikw-progress.log").empty(); }));
    EXPECT_EQ(Calls("Open", "C:\\ikw-progress.log")[0]["level"], 1);
    EXPECT_EQ(ikw::ModuleCallCounts(u"nvprog20.dll").loads, 0);
    meter.Destroy();
}

// The sample driver declares its interface library under the driver key of the context's
// driver: that library is opened at level 2 (the default one would be at level 1).
TEST_F(JobProgress, TheDriverKeyNamesTheLibrary) {
    const std::string drivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";
    m_root.CopyFromStage(drivers + "NQQ7DATA.INI");
    m_root.CopyFromStage(drivers + "NQQ7SETUP.DAT");
    // Without the data file's own name for it, only the driver key can name the library.
    std::string data = m_root.ReadFile(drivers + "NQQ7DATA.INI");
    const auto at = data.find("ProgressMeterI=");
    ASSERT_NE(at, std::string::npos);
    data.erase(at, data.find('\n', at) - at + 1);
    m_root.WriteFile(drivers + "NQQ7DATA.INI", data);
    m_root.CopyFromStage("C:\\IkwSamples\\local-printer.reg");
    ikw::regtool::RegError error;
    ASSERT_EQ(ikw::regtool::ImportFile(m_root.Host("C:\\IkwSamples\\local-printer.reg"), &error), 0)
        << error.message;
    g_MonitorContext.m_BaseInfo.m_strDriverName = u"NORVA Quillon Q7";
    const ikw::spooler::NewJob queued{};
    const DWORD job = ikw::spooler::AddJob(u"NORVA Quillon Q7", queued);
    Script(R"({"jobs": [)" + JobJson(41, job) + "]}");
    CProgressMeter meter;
    StartMeter(meter, u"NORVA Quillon Q7");
    EXPECT_TRUE(meter.AddPMJob(job, 0));
    ASSERT_TRUE(PumpUntil([&] { return !Calls("Open", "C:\\ikw-progress.log").empty(); }));
    EXPECT_EQ(Calls("Open", "C:\\ikw-progress.log")[0]["level"], 2);
    meter.Destroy();
}

// A shared printer whose spooling the server does: the worker follows the job through the
// progress service program.
TEST_F(JobProgress, FollowsAJobThroughTheProgressService) {
    ikw::SetSetting("IKW_OS", "2000");
    ikw::spooler::PrinterSpec printer;
    printer.name = u"\\\\.\\Q7 Share";
    printer.driver = u"NORVA Q7";
    ASSERT_EQ(ikw::spooler::AddPrinter(printer), 0);
    const ikw::spooler::NewJob queued{};
    const DWORD job = ikw::spooler::AddJob(printer.name, queued);
    progresstest::ServiceProcess service(
        m_root, R"({"listen": {"protseq": "ncalrpc"}, "jobs": [)" +
                    JobJson(41, job, R"(, "document": "Shared", "progress": [0, 20], "step": 1)") + "]}");
    ASSERT_TRUE(service.Ready());
    CProgressMeter meter;
    StartMeter(meter, printer.name.c_str());
    ProgressData seen{};
    g_onNotice = [&](UINT message, LPARAM) {
        ProgressData data;
        if (message == WM_PROGRESSIF_STATUS && meter.GetJobStatus(&data)) {
            seen = data;
        }
    };
    EXPECT_TRUE(meter.AddPMJob(job, 1));
    // The status is read when its message is taken, and is gone with the job: the job's twenty
    // steps leave a loaded machine time to take one of them.
    ASSERT_TRUE(PumpUntil([&] { return seen.dwJobId == job; }));
    EXPECT_EQ(std::u16string(seen.szDocument), u"Shared");
    ASSERT_TRUE(PumpUntil([&] { return meter.GetJobCount() == 0; }));
    const auto names = service.CallNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "Load");
    const auto calls = service.Calls();
    EXPECT_EQ(calls[0]["printer"], "\\\\.\\Q7 Share");
    EXPECT_NE(std::find(names.begin(), names.end(), "EndProgress"), names.end());
    meter.Destroy();
}

} // namespace
