// The status window end to end, as the demo shows it: the monitoring library's own file opens the
// window through its export for a job, while the simulated printer goes through the demo's steps
// (the job, yellow ink running low, the paper running out; then the paper back, the cartridge
// replaced and the job done) and a job side follows the job the way a print path does. The window
// shows the job's progress, pops up on the errors with their sounds, goes back to the progress
// once they are cleared and closes by itself when the job is done; each step leaves a picture,
// whose panes are probed.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../foundation/job-request/JobBlock.h"
#include "StatusWindowHarness.h"
#include "api/IkwMon01.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "ikw/clock.h"
#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "ikw/modules.h"
#include "ikw/sound.h"
#include "ikw/spooler.h"
#include "printersim/Replies.h"
#include "win/synch.h"

namespace {

using namespace statuswin;
using ikw::testing::WindowDriver;

constexpr DWORD kLocalChannel = 0x10000005;
constexpr char kInstall[] = "C:\\Program Files\\NORVA\\Quillon Q7\\";
constexpr char16_t kLibrary[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\IKWMON01.DLL";
// The progress layout names the printer and its port.
constexpr char16_t kProgressCaption[] = u"NORVA Quillon Q7 - USB001";
// Colours of the image library's status pictures.
constexpr std::uint32_t kErrorPicture = 0xC80000;
constexpr std::uint32_t kWarningPicture = 0xE6A000;
// The progress pane's picture of a printing job, one colour for each of its frames.
constexpr std::uint32_t kJobFrames[] = {0x0000C8, 0x0078C8, 0x00C8C8};
// The sample sound library's status sounds.
constexpr WORD kPaperOutSound = 16001;
constexpr WORD kInkLowSound = 16007;

// A picture of the window as the layer last wrote it.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    int Count(std::uint32_t colour) const {
        int n = 0;
        for (const std::uint32_t p : pixels) {
            n += (p & 0xFFFFFF) == colour ? 1 : 0;
        }
        return n;
    }
    // The cyan tank's ink in the ink tank pane, shaded from its light edge to full cyan.
    int TankInk() const {
        int n = 0;
        for (const std::uint32_t p : pixels) {
            n += (p & 0xFFFF) == 0xFFFF && ((p >> 16) & 0xFF) < 0xC0 ? 1 : 0;
        }
        return n;
    }
    int JobPicture() const {
        int n = 0;
        for (const std::uint32_t colour : kJobFrames) {
            n += Count(colour);
        }
        return n;
    }
};

class DemoScenario : public StatusWindowFixture {
protected:
    void SetUp() override {
        // The printer's per-user key takes its defaults (the notifications among them) from the
        // library the profile names, so it is there before the key is made.
        for (const char* file : {"IKWMON01.DLL", "NQQ7BMP.DLL", "NQQ7WAV.DLL"}) {
            m_machine.m_root.CopyFromStage(std::string(kInstall) + file);
        }
        StatusWindowFixture::SetUp();
        ikw::ClearSoundRecords();
        // The driver's progress agent, found beside the program.
        m_machine.m_root.CopyFromStage("C:\\Program Files\\NORVA\\Progress\\nvipgi10.dll");
        ikw::SetExecutablePath(u"C:\\Program Files\\NORVA\\Progress\\APP.EXE");
        m_captures = m_machine.m_root.Path() + "/captures";
        std::filesystem::create_directories(m_captures);
        ikw::SetSetting("IKW_CAPTURE_DIR", m_captures);
        m_library = LoadLibraryW(kLibrary);
        ASSERT_NE(m_library, nullptr);
        m_startView = reinterpret_cast<PFN_PrStartView>(GetProcAddress(m_library, "PrStartView"));
        ASSERT_NE(m_startView, nullptr);
    }
    void TearDown() override {
        if (m_caller.joinable()) {
            if (IsWindow(m_window)) {
                SendMessageW(m_window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
            }
            m_caller.join();
        }
        StopPolling();
        if (m_mapping != nullptr) {
            CloseHandle(m_mapping);
        }
        if (m_library != nullptr) {
            FreeLibrary(m_library);
        }
        ikw::SetSetting("IKW_CAPTURE_DIR", "");
        ikw::SetExecutablePath(u"");
        StatusWindowFixture::TearDown();
    }

    void Printer(const std::string& command) {
        ASSERT_EQ(m_machine.m_sim.Find("local")->Control(command), "OK") << command;
    }
    // The job side polls the printer while it follows the job, at the driver's local interval as
    // a monitoring caller does, and stores each reply for the window, which takes it from there.
    void Store() {
        const std::string reply =
            printersim::StatusReplyFor(m_machine.m_sim.Find("local")->Snapshot(), kLocalChannel);
        if (WritePrinterStatus(kPrinter, kPort, reply.data(), static_cast<DWORD>(reply.size()),
                               kLocalChannel) == 0) {
            WriteComStatus(kPrinter, kPort, COMSTATUS_STORED);
        }
    }
    void StartPolling() {
        m_polling = std::thread([this] {
            std::unique_lock lock(m_pollLock);
            do {
                Store();
            } while (!m_pollWake.wait_until(lock, ikw::DeadlineAfter(3000), [this] { return m_pollStop; }));
        });
    }
    void StopPolling() {
        {
            std::lock_guard lock(m_pollLock);
            m_pollStop = true;
        }
        m_pollWake.notify_all();
        if (m_polling.joinable()) {
            m_polling.join();
        }
    }
    // The printer starts the job: the job side queues its document, tells the progress agent of it
    // and follows it.
    void FollowTheJob() {
        ikw::spooler::NewJob queued;
        queued.document = u"Quarterly report.doc";
        queued.datatype = u"RAW";
        m_job = ikw::spooler::AddJob(kPrinter, queued);
        ASSERT_NE(m_job, 0u);
        m_machine.m_root.WriteFile("C:\\ikw-progress.json",
                                   R"({"jobs": [{"agent": 41, "win": )" + std::to_string(m_job) +
                                       R"(, "document": "Quarterly report.doc", "progress": [0, 100], )"
                                       R"("step": 0, "spooled": true}]})");
        m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16,
                                       MakeMutexName(u"IKWPRN_", kPrinter).c_str());
        ASSERT_NE(m_mapping, nullptr);
    }
    // The window for the followed job, opened through the export on a caller thread of its own;
    // the job's option marks it as one the meter shows.
    void OpenTheWindow() {
        const std::vector<BYTE> request = jobblock::MakeBlock(
            {{JOBREQ_ENTRY_JOBID, ikw::FromUtf8(std::to_string(m_job))}, {JOBREQ_ENTRY_OPTION, u"1"}}, {});
        m_caller = std::thread([this, request] {
            std::vector<BYTE> block = request;
            m_result = m_startView(IKW_DLGTYPE_PROGRESS, kPrinter, kDriver, kPort, kModel, nullptr, kResDllW,
                                   block.data(), static_cast<DWORD>(block.size()));
        });
    }
    // Waits until the window's latest picture `shows` what the step must; that picture is kept
    // under the step's name.
    void Step(const std::string& name, const std::function<bool(const Picture&)>& shows) {
        char file[32];
        std::snprintf(file, sizeof file, "/window-%08x.png",
                      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_window)));
        const std::string kept = m_captures + "/" + name + ".png";
        EXPECT_TRUE(WaitFor([&] {
            std::error_code error;
            std::filesystem::copy_file(m_captures + file, kept,
                                       std::filesystem::copy_options::overwrite_existing, error);
            Picture p;
            return !error && ikw::gditest::ReadPng(kept, p.width, p.height, p.pixels) && shows(p);
        })) << name;
    }
    static std::vector<WORD> Played() {
        std::vector<WORD> ids;
        for (const auto& record : ikw::SoundRecords()) {
            if (!record.stop && record.found) {
                ids.push_back(record.id);
            }
        }
        return ids;
    }

    std::string m_captures;
    HMODULE m_library{nullptr};
    PFN_PrStartView m_startView{nullptr};
    DWORD m_job{0};
    HANDLE m_mapping{nullptr};
    std::thread m_caller;
    std::thread m_polling;
    std::mutex m_pollLock;
    std::condition_variable m_pollWake;
    bool m_pollStop{false};
    std::atomic<int> m_result{-100};
    HWND m_window{nullptr};
};

TEST_F(DemoScenario, TheWindowFollowsTheJobPopsUpOnTheErrorsAndClosesWhenTheyAreCleared) {
    // The job starts: its side opens the window for it, which shows the progress layout.
    Printer("job start 1 Quarterly report.doc");
    FollowTheJob();
    StartPolling();
    OpenTheWindow();
    ASSERT_TRUE(WaitFor([&] {
        m_window = WindowDriver::FindByTitle(kProgressCaption);
        return m_window != nullptr && IsWindowVisible(m_window);
    }));
    EXPECT_NE(WindowDriver::Style(m_window) & WS_MINIMIZEBOX, 0u) << "the progress layout can be minimised";
    // The ink tank pane shows the levels of the stored status, as in the status layouts.
    Step("1-printing", [](const Picture& p) {
        return p.JobPicture() > 500 && p.Count(kWarningPicture) == 0 && p.TankInk() > 200;
    });

    // Yellow ink runs low, then the paper runs out: the window pops up, with the warning's and
    // then the error's picture, and each status sounds once however often it is stored.
    Printer("ink 3 level 6");
    Printer("warn add 0x13");
    ASSERT_TRUE(WaitFor([&] { return WindowDriver::Text(m_window) == kCaption; }));
    EXPECT_EQ(WindowDriver::Style(m_window) & WS_MINIMIZEBOX, 0u) << "the popup layout has no minimise box";
    Step("2-ink-low", [](const Picture& p) {
        return p.Count(kWarningPicture) > 500 && p.Count(kErrorPicture) == 0 && p.JobPicture() == 0;
    });
    EXPECT_TRUE(WaitFor([] { return Played().size() == 1; }));
    Printer("paper-out");
    Step("3-paper-out", [](const Picture& p) { return p.Count(kErrorPicture) > 500; });
    EXPECT_TRUE(WaitFor([] { return Played().size() == 2; }));

    // The paper back and the yellow cartridge replaced while the job goes on: the progress layout.
    Printer("ready");
    Printer("ink 3 level 100");
    Printer("warn remove 0x13");
    ASSERT_TRUE(WaitFor([&] { return WindowDriver::Text(m_window) == kProgressCaption; }));
    EXPECT_TRUE(IsWindowVisible(m_window));
    Step("4-printing", [](const Picture& p) {
        return p.JobPicture() > 500 && p.Count(kErrorPicture) == 0 && p.Count(kWarningPicture) == 0 &&
               p.TankInk() > 200;
    });

    // The job done: its side ends it and stops following; the window closes by itself.
    Printer("job end");
    ASSERT_TRUE(WaitFor([] { return ReadComStatus(kPrinter, kPort) == COMSTATUS_TAKEN; }));
    StopPolling();
    ASSERT_EQ(ikw::spooler::RemoveJob(kPrinter, m_job), 0);
    CloseHandle(m_mapping);
    m_mapping = nullptr;
    ASSERT_TRUE(WaitFor([&] { return m_result != -100; }));
    m_caller.join();
    EXPECT_EQ(m_result, 0);
    EXPECT_FALSE(IsWindow(m_window));
    EXPECT_EQ(Played(), (std::vector<WORD>{kInkLowSound, kPaperOutSound}));
}

} // namespace
