// What the status window's test programs share: a window that answers the tests' questions on
// its own thread, the window run on a thread of its own as the window export runs it, and a
// fixture with the simulated printers, the trace log and the language library.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "StatusWindowChild.h"
#include "TwApiMachine.h"
#include "foundation/CTraceLog.h"
#include "ikw/messagebox.h"
#include "ikw/modules.h"
#include "ikw/spooler.h"
#include "testing/WindowDriver.h"
#include "win/sysinfo.h"
#include "windows/CDetail.h"

namespace statuswin {

// Waits until `done`, asked again and again: at once at first, then less often, so that a
// question that reads much (the trace log, the windows) does not take the processor from the window
// it waits for on a loaded machine.
inline bool WaitFor(const std::function<bool()>& done) {
    // Only a guard that turns a hang into a failure message, never a time a step is given.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(ikw::testing::WindowDriver::kHangGuardMs);
    auto pause = std::chrono::milliseconds(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(32));
    }
    return true;
}

// Questions are asked with this message and answered on the window's own thread, so nothing is
// read while it changes.
inline constexpr UINT kProbe = WM_APP + 1;

class ProbedDetailBase : public CDetail {
public:
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg != kProbe) {
            return CDetail::DialogProc(hwnd, msg, wParam, lParam);
        }
        SetWindowLongPtrW(hwnd, DWL_MSGRESULT, Answer(hwnd, wParam, lParam));
        return TRUE;
    }

protected:
    virtual LRESULT Answer(HWND hwnd, WPARAM question, LPARAM arg) = 0;
};

// One status window of `Detail` run on a thread of its own until its call returns.
template <class Detail>
class RunningWindow {
public:
    explicit RunningWindow(HMODULE res, int viewType = IKW_DLGTYPE_DETAIL, std::vector<BYTE> request = {},
                           DWORD size = 0, WindowPrinter printer = kLocalPrinter)
        : m_request(std::move(request)), m_caption(std::u16string(u"NORVA Inkwatch 3 : ") + printer.name) {
        const DWORD given = size != 0 ? size : static_cast<DWORD>(m_request.size());
        m_thread = std::thread([this, res, viewType, given, printer] {
            m_tid = GetCurrentThreadId();
            m_result = m_detail.DoModal(printer.name, printer.port, kModel, kProfile, 0, viewType,
                                        m_request.empty() ? nullptr : m_request.data(), given, res);
            m_done = true;
        });
    }
    ~RunningWindow() {
        if (m_thread.joinable()) {
            if (!m_done && IsWindow(m_hwnd)) {
                // Close is grayed while a status asks for a button: a suspend ends the window.
                SendMessageW(m_hwnd, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
            }
            m_thread.join();
        }
    }
    RunningWindow(const RunningWindow&) = delete;
    RunningWindow& operator=(const RunningWindow&) = delete;

    // The window once its start is over (it answers probes only from its loop); NULL when the
    // call ended first.
    HWND Window() {
        if (m_hwnd != nullptr) {
            return m_hwnd;
        }
        WaitFor([&] {
            const HWND found = ikw::testing::WindowDriver::FindByTitle(m_caption);
            if (found != nullptr && m_tid != 0 && GetWindowThreadProcessId(found, nullptr) == m_tid) {
                m_hwnd = found;
                SendMessageW(m_hwnd, kProbe, 0, 0);
            }
            return m_hwnd != nullptr || m_done;
        });
        return m_hwnd;
    }
    LRESULT Ask(WPARAM question, LPARAM arg = 0) const { return SendMessageW(m_hwnd, kProbe, question, arg); }
    void Press(int control) const { SendMessageW(m_hwnd, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED), 0); }
    // The call's result once it returned; -100 when it hung.
    int Result() {
        if (!WaitFor([&] { return m_done.load(); })) {
            return -100;
        }
        m_thread.join();
        return m_result;
    }
    bool Done() const { return m_done; }

    Detail m_detail;

private:
    std::vector<BYTE> m_request;
    std::u16string m_caption;
    std::thread m_thread;
    std::atomic<DWORD> m_tid{0};
    std::atomic<bool> m_done{false};
    int m_result{-100};
    HWND m_hwnd{nullptr};
};

// A spooler job of the printer that the progress agent (its local library) follows until the
// test ends; `fields` adds to the agent's job (",\"host\": {...}"). The Windows job id, 0 when
// the spooler took none.
inline DWORD AgentFollowedJob(ikw::testing::TestRoot& root, const std::string& fields = "",
                              LPCWSTR printer = kPrinter) {
    root.CopyFromStage("C:\\Program Files\\NORVA\\Progress\\nvipgi10.dll");
    ikw::SetExecutablePath(u"C:\\Program Files\\NORVA\\Progress\\APP.EXE");
    ikw::spooler::NewJob queued;
    queued.datatype = u"RAW";
    const DWORD job = ikw::spooler::AddJob(printer, queued);
    if (job != 0) {
        root.WriteFile("C:\\ikw-progress.json", R"({"jobs": [{"agent": 41, "win": )" + std::to_string(job) +
                                                    R"(, "progress": [0, 100], "step": 0)" + fields + "}]}");
    }
    return job;
}

// A fresh machine with the simulated printers, the trace log on and the printer's information in
// the context with the language library as its resource module.
class StatusWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_machine.m_root.CopyFromStage(std::string(twtest::kDrivers) + "DRVHLP01.DLL");
        m_machine.m_root.CopyFromStage(kResDll);
        // The trace log's folder must exist for the log to be written.
        m_machine.m_root.WriteFile(
            "C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\keep", "");
        SetTraceEnable(TRUE);
        m_res = UsePrinter();
        ASSERT_NE(m_res, nullptr);
        ikw::ClearMessageBoxRecords();
    }
    void TearDown() override {
        SetTraceEnable(FALSE);
        g_MonitorContext.SetResourceInstance(nullptr);
        if (m_res != nullptr) {
            FreeLibrary(m_res);
        }
    }
    bool LogHas(const std::string& text) const { return m_machine.LogText().find(text) != std::string::npos; }
    // How often the trace log holds the text.
    std::size_t LogCount(const std::string& text) const {
        const std::string log = m_machine.LogText();
        std::size_t n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++n;
        }
        return n;
    }

    // The window's own time-outs run on the clock: the watchdog's 45 s period above all, which a
    // window starting or a status taking long on a loaded sanitizer build must not outlast. Four
    // times faster than real, as the demo runs, keeps them far beyond any such step.
    static twtest::MachineOptions WindowMachine() {
        twtest::MachineOptions options;
        options.timeScale = "4";
        return options;
    }

    twtest::TwApiMachine m_machine{WindowMachine()};
    HMODULE m_res{nullptr};
};

} // namespace statuswin
