#include "CJobSide.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "ikw/clock.h"
#include "ikw/gditest.h"
#include "ikw/root.h"
#include "ikw/spooler.h"
#include "ikw/text.h"

extern char** environ;

namespace {

// The driver's progress agent reads its jobs from this file when the window first asks it.
constexpr char16_t kAgentJobs[] = u"C:\\ikw-progress.json";

std::string JsonText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        if (static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        }
    }
    return out;
}

// The caption without the job's percentage, which changes as the job goes on.
std::u16string Layout(const std::u16string& caption) {
    if (caption.size() > 1 && caption[0] == u'(') {
        const std::size_t end = caption.find(u") ");
        if (end != std::u16string::npos) {
            return caption.substr(end + 2);
        }
    }
    return caption;
}

// The first visible top-level window of the root (in the order of their handles) whose process
// `accept` takes; its process in *process.
template <typename Accept>
HWND FindVisible(Accept accept, pid_t* process) {
    for (HWND hwnd = FindWindowExW(nullptr, nullptr, nullptr, nullptr); hwnd != nullptr;
         hwnd = FindWindowExW(nullptr, hwnd, nullptr, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        const auto pid = static_cast<pid_t>(owner);
        if (accept(pid) && IsWindowVisible(hwnd)) {
            if (process != nullptr) {
                *process = pid;
            }
            return hwnd;
        }
    }
    return nullptr;
}

} // namespace

CJobSide::CJobSide(std::u16string printer, std::u16string model, std::string pictures)
    : m_strPrinter(std::move(printer)), m_strModel(std::move(model)), m_strPictures(std::move(pictures)),
      m_strCaptures(m_strPictures + "/captures") {
    std::error_code error;
    std::filesystem::create_directories(m_strCaptures, error);
}

CJobSide::~CJobSide() {
    Finish();
    EndJob();
}

void CJobSide::Update(DWORD printerJob, const std::u16string& document, int statusNo,
                      const std::u16string& message, bool popup) {
    if (printerJob != 0 && m_dwPrinterJob == 0 && m_window < 0) {
        m_dwPrinterJob = printerJob;
        Follow(document);
    } else if (printerJob == 0 && m_dwPrinterJob != 0) {
        std::printf("           job side: the printer finished the job; it leaves the spooler\n");
        EndJob();
    }
    // The poll has just stored the status for the window.
    m_bStoredNotTaken = true;
    m_nStatusNo = statusNo;
    m_strTitle = ikw::ToUtf8(message);
    m_bPopup = popup;
    Watch();
}

void CJobSide::Watch() {
    if (m_window < 0 || WindowEnded()) {
        return;
    }
    WatchQuestion();
    NoteTaken();
    if (const HWND window = FindWindowOfProcess(); window != nullptr) {
        TakePicture(window);
    }
}

void CJobSide::Follow(const std::u16string& document) {
    ikw::spooler::NewJob job;
    job.document = document.empty() ? u"Document" : document;
    job.datatype = u"RAW";
    m_dwSpoolerJob = ikw::spooler::AddJob(m_strPrinter, job);
    m_strDocument = ikw::ToUtf8(job.document);
    if (m_dwSpoolerJob == 0) {
        std::printf("           job side: the spooler took no job for the printer\n");
        return;
    }
    std::string host;
    DWORD error = 0;
    if (ikw::MapPath(kAgentJobs, host, error)) {
        std::ofstream(host, std::ios::binary)
            << R"({"jobs": [{"agent": 1, "win": )" << m_dwSpoolerJob
            << R"(, "document": ")"
            // Twelve A4 pages in half a minute of printing, as the driver's agent reports them.
            << JsonText(ikw::ToUtf8(job.document))
            << R"(", "paper_ids": [9, 0, 1], "media_type": "Обычная бумага", "paper_size": "A4", )"
            << R"("sheets": [0, 12], "progress": [0, 100], "print_ms": 30000, "spooled": true}]})";
    }
    m_hMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16,
                                    MakeMutexName(u"IKWPRN_", m_strPrinter.c_str()).c_str());
    // The window runs in a process of its own: the export returns only when it closes, and the
    // monitoring context serves one caller thread.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string jobId = std::to_string(m_dwSpoolerJob);
    const std::string printer = ikw::ToUtf8(m_strPrinter);
    const std::string model = ikw::ToUtf8(m_strModel);
    std::vector<char*> args{const_cast<char*>(self.c_str()),  const_cast<char*>("--open-view"),
                            const_cast<char*>(jobId.c_str()), const_cast<char*>(printer.c_str()),
                            const_cast<char*>(model.c_str()), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("IKW_CAPTURE_DIR=", 0) != 0 && entry.rfind("IKW_CLOCK_EPOCH=", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.push_back("IKW_CAPTURE_DIR=" + m_strCaptures);
    if (const std::string epoch = ikw::ClockEpochEntry(); !epoch.empty()) {
        env.push_back(epoch);
    }
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // The window's process begins with no signal blocked (this one takes its ending signals on
    // one thread of its own and blocks them on the others).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, self.c_str(), nullptr, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (started != 0) {
        std::printf("           job side: the status window's process did not start\n");
        return;
    }
    m_window = pid;
    std::printf("           job side: follows job %u \"%s\" and opens the status window for it\n",
                static_cast<unsigned>(m_dwSpoolerJob), ikw::ToUtf8(job.document).c_str());
}

void CJobSide::EndJob() {
    if (m_dwSpoolerJob != 0) {
        ikw::spooler::RemoveJob(m_strPrinter, m_dwSpoolerJob);
        m_dwSpoolerJob = 0;
    }
    if (m_hMapping != nullptr) {
        CloseHandle(m_hMapping);
        m_hMapping = nullptr;
    }
    m_dwPrinterJob = 0;
}

HWND CJobSide::FindWindowOfProcess() const {
    // The window's process shows the status window first; its other windows come later.
    return FindVisible([this](pid_t pid) { return pid == m_window; }, nullptr);
}

HWND CJobSide::FindQuestion(pid_t& process) const {
    // Shown by a program the window started: the launcher's start-up question on a first use.
    return FindVisible([this](pid_t pid) { return pid != m_window && pid != getpid(); }, &process);
}

void CJobSide::WatchQuestion() {
    pid_t process = -1;
    const HWND question = FindQuestion(process);
    if (question == nullptr || m_question == process) {
        return;
    }
    char name[64];
    std::snprintf(name, sizeof name, "%02d-startup-question.png", m_nPictures + 1);
    std::string caption;
    if (!CopyCapture(
            question, [](const std::vector<std::string>&) { return true; }, name, &caption)) {
        return;
    }
    ++m_nPictures;
    m_question = process;
    std::printf(
        "           launcher: asks whether the printer's icon starts with the session, \"%s\" -> %s\n",
        caption.c_str(), name);
}

bool CJobSide::CopyCapture(HWND window, const Shows& shows, const char* name, std::string* caption) const {
    char capture[32];
    std::snprintf(capture, sizeof capture, "/window-%08x.png",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(window)));
    // The copy is read, not the capture, which the layer may write again meanwhile.
    const std::string taken = m_strPictures + "/" + name + ".taken";
    std::error_code error;
    std::filesystem::copy_file(m_strCaptures + capture, taken,
                               std::filesystem::copy_options::overwrite_existing, error);
    std::string state;
    std::string texts;
    if (error || !ikw::gditest::ReadPngText(taken, "State", state) || state != "settled" ||
        !ikw::gditest::ReadPngText(taken, "Description", texts)) {
        std::filesystem::remove(taken, error);
        return false;
    }
    // The caption, then the texts of the window's controls, one a line.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= texts.size();) {
        const std::size_t end = std::min(texts.find('\n', at), texts.size());
        lines.push_back(texts.substr(at, end - at));
        at = end + 1;
    }
    if (!shows(lines)) {
        std::filesystem::remove(taken, error);
        return false;
    }
    std::filesystem::rename(taken, m_strPictures + "/" + name, error);
    *caption = lines.front();
    return !error;
}

bool CJobSide::TakePicture(HWND window) {
    // The layout the window shows for the polled status: the progress pane while the job prints
    // (its caption names the printer and port) and the status does not pop the window up, else
    // the status with its title, and once the printer finished the job, the status without the
    // job. A picture of each is taken once.
    WCHAR live[256] = {};
    GetWindowTextW(window, live, 255);
    const bool progress = Layout(live).find(u" - ") != std::u16string::npos;
    const char* kind = progress ? "progress" : m_dwPrinterJob != 0 ? "status" : "done";
    const std::string key = std::to_string(m_nStatusNo) + " " + kind;
    if (key == m_strPictured) {
        return true;
    }
    if (progress && m_bPopup) {
        return false; // the window has yet to pop up with the status
    }
    if (progress && !DrawnSinceTaken(window)) {
        return false; // the window has yet to show the ink levels of a status it took
    }
    const auto holds = [](const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin() + 1, lines.end(), text) != lines.end();
    };
    const Shows shows = [&](const std::vector<std::string>& lines) {
        const bool progressCaption = lines.front().find(" - ") != std::string::npos;
        if (progress) {
            return progressCaption && holds(lines, m_strDocument);
        }
        return !progressCaption && (m_strTitle.empty() || holds(lines, m_strTitle)) &&
               holds(lines, m_strDocument) == (m_dwPrinterJob != 0);
    };
    char name[64];
    std::snprintf(name, sizeof name, "%02d-%s-status-%d.png", m_nPictures + 1, kind, m_nStatusNo);
    std::string caption;
    if (!CopyCapture(window, shows, name, &caption)) {
        return false;
    }
    ++m_nPictures;
    m_strPictured = key;
    std::printf("           status window: %s layout, \"%s\" -> %s\n",
                progress              ? "progress"
                : m_dwPrinterJob != 0 ? "status"
                                      : "job done, status",
                caption.c_str(), name);
    return true;
}

void CJobSide::NoteTaken() {
    // The window's status thread marks each stored status taken before it hands it to the
    // window, and hands it over before it takes the next one.
    if (m_bStoredNotTaken && ReadComStatus(m_strPrinter.c_str(), u"") == COMSTATUS_TAKEN) {
        m_bStoredNotTaken = false;
        if (++m_nTaken == 2) {
            m_takenAt = std::filesystem::file_time_type::clock::now();
        }
    }
}

bool CJobSide::DrawnSinceTaken(HWND window) {
    // Until the window takes a status the caller stored, it shows none: the progress layout's ink
    // tanks stand empty. Once a second one was taken, every picture the layer writes after that
    // shows a status the window took.
    char capture[32];
    std::snprintf(capture, sizeof capture, "/window-%08x.png",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(window)));
    std::error_code error;
    const auto written = std::filesystem::last_write_time(m_strCaptures + capture, error);
    return m_nTaken >= 2 && !error && written > m_takenAt;
}

bool CJobSide::WindowEnded() {
    int status = 0;
    if (m_window < 0 || waitpid(m_window, &status, WNOHANG) != m_window) {
        return false;
    }
    std::printf("           status window: closed by itself (export result %d)\n",
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    m_window = -1;
    return true;
}

void CJobSide::Finish() {
    // Nobody answers the question in the demo; its program is ended with the demo.
    pid_t question = m_question;
    if (question <= 0 && m_window >= 0) {
        FindQuestion(question);
    }
    if (question > 0 && kill(question, 0) == 0) {
        kill(question, SIGTERM);
        std::printf("           launcher: the question was left unanswered; its process was ended\n");
    }
    m_question = -1;
    if (m_window < 0 || WindowEnded()) {
        return;
    }
    // The window has the last status to draw still: its picture is waited for, as long as a
    // loaded machine needs and no longer than the window's process lives.
    const auto drawn = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (HWND window = FindWindowOfProcess(); window != nullptr && !TakePicture(window) && !WindowEnded() &&
                                              std::chrono::steady_clock::now() < drawn;
         window = FindWindowOfProcess()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (m_window < 0) {
        return;
    }
    // Closed as a person would; a status that asks for a button answer refuses that, and the
    // demo then ends the window's process.
    if (const HWND window = FindWindowOfProcess(); window != nullptr) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_window, &status, WNOHANG) == m_window) {
            std::printf("           status window: closed at the end of the demo\n");
            m_window = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(m_window, SIGTERM);
    waitpid(m_window, nullptr, 0);
    std::printf("           status window: still asking for an answer; its process was ended\n");
    m_window = -1;
}
