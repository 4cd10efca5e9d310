/*
 * Starts, waits for and ends processes behind the Win32 calls, using posix_spawn, waitpid and
 * signals underneath. CreateProcessW finds the program's host file, packs the command line, folder
 * and show value into environment variables and spawns the child. In the child, CaptureCommandLine
 * unpacks them before main, and GetCommandLineW and IkwRunWinMain answer from that copy.
 * Parent-side handles wrap a shared ProcessState, whose Ended method collects the exit status once
 * under a lock; waits, exit codes and termination all go through it.
 */
#include "win/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ikw/clock.h"
#include "ikw/handles.h"
#include "ikw/machine.h"
#include "ikw/modules.h"
#include "ikw/programline.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/handle.h"
#include "win/module.h"
namespace ikw {

// The splitter CommandLineToArgvW uses too, so the argv built for a child and the one the child
// splits for itself follow the same rules.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

namespace {

// The command line travels to the child as hex UTF-16 code units, so that any text (also
// unpaired surrogates) comes back exactly.
constexpr const char* kCommandLineVar = "IKW_COMMAND_LINE";
// Passed on only when the caller set STARTF_USESHOWWINDOW; without it the child keeps
// kShowDefault.
constexpr const char* kShowWindowVar = "IKW_SHOW_WINDOW";
// Settings that describe this process only and are not passed on.
constexpr const char* kPrivateVars[] = {kCommandLineVar, kShowWindowVar, "IKW_PROCESS_ID", "IKW_THREAD_ID",
                                        "IKW_CWD"};
constexpr int kShowDefault = 10;

// Writes four digits for each unit, highest first and without separators: u'A' (0x0041) becomes
// "0041". The result is plain ASCII with no NUL, so it fits in an environment entry.
std::string EncodeCommandLine(std::u16string_view line) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(line.size() * 4);
    for (char16_t c : line) {
        for (int shift = 12; shift >= 0; shift -= 4) {
            out.push_back(kHex[(c >> shift) & 0xF]);
        }
    }
    return out;
}

} // namespace

// Undoes EncodeCommandLine. On a bad digit it returns false with the units decoded so far still in
// `line`, so the caller must clear it; a wrong length leaves `line` untouched. Empty text is valid
// and gives an empty line.
bool DecodeCommandLine(const char* text, std::u16string& line) {
    const std::size_t n = std::strlen(text);
    if (n % 4 != 0) {
        return false;
    }
    line.clear();
    for (std::size_t i = 0; i < n; i += 4) {
        char16_t c = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char h = text[i + k];
            // Only lower-case digits count, as the encoder writes no others.
            const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
            if (v < 0) {
                return false;
            }
            // For "0041" c goes 0, 0, 4, 0x41.
            c = static_cast<char16_t>((c << 4) | v);
        }
        line.push_back(c);
    }
    return true;
}

namespace {

// Quotes one argument so that the Windows rules split it back as it was.
std::u16string QuoteArgument(std::u16string_view arg) {
    // Backslashes alone need no quoting, since they are literal unless a quote follows. An empty
    // argument must be quoted or it would vanish between the blanks.
    if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string_view::npos) {
        return std::u16string(arg);
    }
    std::u16string out = u"\"";
    std::size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
        } else if (c == u'"') {
            // The pending n backslashes become 2n+1, which the splitter reads as n and a literal
            // quote: one backslash and a quote go out as three backslashes and the quote.
            out.append(backslashes * 2 + 1, u'\\');
            backslashes = 0;
        } else {
            // Backslashes before any other character are literal and go out unchanged.
            out.append(backslashes, u'\\');
            backslashes = 0;
        }
        if (c != u'\\') {
            out.push_back(c);
        }
    }
    // The closing quote follows, so backslashes at the end are doubled; otherwise the last one
    // would turn that quote into a literal one.
    out.append(backslashes * 2, u'\\');
    out.push_back(u'"');
    return out;
}

struct CommandLine {
    std::u16string text;
    int showWindow = kShowDefault;
};

// A function-local static is built on first use, so it is ready for the constructor function
// below, whatever the order of static initialisation. GetCommandLineW hands out a pointer into its
// text, so the text must not be reassigned after the capture.
CommandLine& OwnCommandLine() {
    static CommandLine line;
    return line;
}

// Read before main, while the process has one thread, and removed from the environment so
// that nothing started outside CreateProcessW inherits it.
__attribute__((constructor)) void CaptureCommandLine() {
    CommandLine& own = OwnCommandLine();
    const char* passed = std::getenv(kCommandLineVar);
    // A process not started by CreateProcessW has no variable; its line is then rebuilt from the
    // host's arguments, quoted so that splitting gives them back.
    if (passed == nullptr || !DecodeCommandLine(passed, own.text)) {
        // The arguments here are each ended by a NUL, so reading up to '\0' yields one at a time,
        // empty ones included.
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string arg;
        bool first = true;
        // Drops what a failed decode may have left.
        own.text.clear();
        while (std::getline(in, arg, '\0')) {
            if (!first) {
                own.text.push_back(u' ');
            }
            own.text += QuoteArgument(FromUtf8(arg));
            first = false;
        }
    }
    if (const char* show = std::getenv(kShowWindowVar)) {
        own.showWindow = std::atoi(show);
    }
    // Done last, as getenv's pointers refer to the environment itself. The other private variables
    // stay here and are filtered out when a child is started.
    for (const char* name : {kCommandLineVar, kShowWindowVar}) {
        ::unsetenv(name);
    }
}

// stat follows links, so a link to a regular file counts; a folder or a failed stat does not.
bool RegularFile(const std::string& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Must agree with the blanks SplitCommandLine uses, or the program found and the arguments split
// would part at different places.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// The order is the search order: the executable's own folder, then System32, then Windows. Neither
// the current folder nor PATH is searched.
std::vector<std::u16string> SearchFolders() {
    std::vector<std::u16string> folders;
    WCHAR exe[MAX_PATH];
    // A length of MAX_PATH means the path was cut, so the check below refuses it.
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::string host;
    DWORD error = 0;
    // The executable's folder only counts when the executable lies in the root.
    if (n > 0 && n < MAX_PATH && MapPath(exe, host, error) && RegularFile(host)) {
        const std::u16string path(exe, n);
        folders.push_back(path.substr(0, path.find_last_of(u'\\')));
    }
    folders.emplace_back(u"C:\\Windows\\System32");
    folders.emplace_back(u"C:\\Windows");
    return folders;
}

} // namespace

// A name with a separator or colon is mapped as it stands; a bare name is looked for in
// SearchFolders. `host` is meaningful only when the result is true.
bool FindProgram(std::u16string_view name, std::string& host, DWORD& error) {
    if (name.empty()) {
        error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    // Only the last part is tested for a dot, so `C:\v1.2\tool` still gets ".exe" tried.
    const std::size_t slash = name.find_last_of(u"\\/:");
    const std::u16string_view file = slash == std::u16string_view::npos ? name : name.substr(slash + 1);
    std::vector<std::u16string> names;
    if (file.find(u'.') == std::u16string_view::npos) {
        names.push_back(std::u16string(name) + u".exe");
    }
    names.emplace_back(name);
    error = ERROR_FILE_NOT_FOUND;
    for (const std::u16string& candidate : names) {
        if (slash != std::u16string_view::npos) {
            DWORD mapError = 0;
            if (MapPath(candidate, host, mapError)) {
                if (RegularFile(host)) {
                    return true;
                }
            } else {
                // A path that cannot be mapped reports why; one that maps to no regular file
                // leaves the error as it was.
                error = mapError;
            }
            continue;
        }
        // Candidates are the outer loop, so `tool.exe` in the last folder wins over a plain `tool`
        // in the first.
        for (const std::u16string& folder : SearchFolders()) {
            DWORD mapError = 0;
            if (MapPath(folder + u"\\" + candidate, host, mapError) && RegularFile(host)) {
                return true;
            }
        }
    }
    return false;
}

// Takes a quoted name as it is. Without quotes a path may hold blanks, so every prefix ending at a
// word is tried, longest first: `C:\My Tools\run.exe a` is tried whole, then as `C:\My
// Tools\run.exe`, then as `C:\My`.
bool ProgramOfCommandLine(std::u16string_view line, std::string& host, DWORD& error) {
    std::size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) {
        ++start;
    }
    if (start < line.size() && line[start] == u'"') {
        const std::size_t end = line.find(u'"', start + 1);
        // Without a closing quote the rest of the line is the name.
        const std::size_t stop = end == std::u16string_view::npos ? line.size() : end;
        return FindProgram(line.substr(start + 1, stop - start - 1), host, error);
    }
    std::vector<std::size_t> ends;
    for (std::size_t i = start; i < line.size(); ++i) {
        // Only the first blank of a run ends a word: "a  b" gives the ends 1 and, from the check
        // after the loop, 4.
        if (IsBlank(line[i]) && i > start && !IsBlank(line[i - 1])) {
            ends.push_back(i);
        }
    }
    if (line.size() > start && !IsBlank(line.back())) {
        ends.push_back(line.size());
    }
    error = ERROR_FILE_NOT_FOUND;
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
        DWORD candidateError = 0;
        if (FindProgram(line.substr(start, *it - start), host, candidateError)) {
            return true;
        }
        // When all fail, the error kept is that of the shortest prefix, the first word. An empty
        // or blank line has no prefixes and keeps ERROR_FILE_NOT_FOUND.
        if (it == ends.rend() - 1) {
            error = candidateError;
        }
    }
    return false;
}

namespace {

// One child process, shared by its process handle and thread handle. `lock` guards the fields
// below it; pid and pidfd never change and are read without it. A pidfd below 0 means no
// descriptor could be had, and waits then take the base class's way.
struct ProcessState {
    // The descriptor lets a wait sleep until the process ends rather than look again and again.
    explicit ProcessState(pid_t p) : pid(p), pidfd(static_cast<int>(::syscall(SYS_pidfd_open, p, 0))) {}
    ProcessState(const ProcessState&) = delete;
    ProcessState& operator=(const ProcessState&) = delete;
    ~ProcessState() {
        if (pidfd >= 0) {
            ::close(pidfd);
        }
        if (!reaped) {
            // Nobody waits for it any more; collect it when it ends so it leaves no zombie.
            std::thread([p = pid] { ::waitpid(p, nullptr, 0); }).detach();
        }
    }
    // Whether the process has ended (collecting its status once).
    bool Ended() {
        // The status can be collected only once, and afterwards the system may give the pid to
        // another process, so the test and the waitpid must be one step.
        std::lock_guard guard(lock);
        if (reaped) {
            return true;
        }
        int status = 0;
        // 0 means still running; a failure of waitpid counts as ended, as there is no status left
        // to get.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == 0) {
            return false;
        }
        reaped = true;
        // The status of a killed process names only the signal, so the code given to
        // TerminateProcess is taken from here.
        if (terminated) {
            exitCode = terminateCode;
        } else if (r == pid && WIFEXITED(status)) {
            exitCode = static_cast<DWORD>(WEXITSTATUS(status));
        } else if (r == pid && WIFSIGNALED(status)) {
            // A death by signal is shown as an error-like code: signal 11 gives 0xC000000B.
            exitCode = 0xC0000000u | static_cast<DWORD>(WTERMSIG(status));
        } else {
            exitCode = 0; // already collected elsewhere (SIGCHLD ignored)
        }
        return true;
    }

    const pid_t pid;
    const int pidfd;
    std::mutex lock;
    // Never goes back to false; from then on exitCode is final.
    bool reaped = false;
    bool terminated = false;
    DWORD terminateCode = 0;
    DWORD exitCode = STILL_ACTIVE;
};

// The process handle and the handle of its main thread both end with the process.
class ProcessObject final : public KernelObject {
public:
    ProcessObject(std::shared_ptr<ProcessState> state, bool thread)
        : m_state(std::move(state)), m_thread(thread) {}
    bool IsWaitable() const override { return true; }
    DWORD TryWait() override { return m_state->Ended() ? WAIT_OBJECT_0 : WAIT_TIMEOUT; }
    // Each turn collects the status if it can, then sleeps on the descriptor for the time left.
    // The result of poll is not looked at: a signal, a timeout or a real end all lead back to
    // Ended, which decides. As Ended comes before the deadline test, a wait of 0 ms still sees a
    // process that has finished.
    DWORD Wait(DWORD ms) override {
        if (m_state->pidfd < 0) {
            return KernelObject::Wait(ms);
        }
        const auto deadline = DeadlineAfter(ms);
        for (;;) {
            if (m_state->Ended()) {
                return WAIT_OBJECT_0;
            }
            int timeout = -1;
            // The largest time point stands for no limit, and poll then gets -1.
            if (deadline != std::chrono::steady_clock::time_point::max()) {
                // Rounded up, so 0.4 ms left sleeps for 1 ms instead of spinning with a timeout of
                // 0.
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    return WAIT_TIMEOUT;
                }
                // Capped to fit poll's int; a longer wait goes round the loop again.
                timeout = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
            }
            // Readable once the process has ended; the status is collected by Ended above.
            pollfd p{m_state->pidfd, POLLIN, 0};
            ::poll(&p, 1, timeout);
        }
    }
    ProcessState& State() { return *m_state; }
    bool IsThread() const { return m_thread; }

private:
    std::shared_ptr<ProcessState> m_state;
    bool m_thread = false;
};

// Builds the child's variables as "name=value" entries: the caller's block or this process's own,
// less the private ones, then fresh values for the child.
std::vector<std::string> ChildEnvironment(const std::u16string& line, const std::u16string& cwd,
                                          const STARTUPINFOW* startup, const void* block, bool unicodeBlock) {
    std::vector<std::string> env;
    // The '=' must follow the name directly, so a longer name that merely begins like a private
    // one is kept.
    const auto isPrivate = [](const std::string& entry) {
        for (const char* name : kPrivateVars) {
            const std::size_t n = std::strlen(name);
            if (entry.compare(0, n, name) == 0 && entry.size() > n && entry[n] == '=') {
                return true;
            }
        }
        return entry.compare(0, 9, "IKW_ROOT=") == 0;
    };
    if (block != nullptr) {
        // A caller's block replaces the host variables; the machine settings still follow.
        if (unicodeBlock) {
            // A block is a run of terminated strings closed by an empty one: "a=1\0b=2\0\0" gives
            // two entries.
            for (const auto* p = static_cast<const char16_t*>(block); *p != 0; p += WideLength(p) + 1) {
                env.push_back(ToUtf8(WideView(p)));
            }
        } else {
            for (const auto* p = static_cast<const char*>(block); *p != 0; p += std::strlen(p) + 1) {
                env.emplace_back(p);
            }
        }
        for (std::string& e : EnvironmentCopy()) {
            if (e.compare(0, 4, "IKW_") == 0) {
                env.push_back(std::move(e));
            }
        }
    } else {
        env = EnvironmentCopy();
    }
    // Must come before the entries below are added, or it would remove them too. It also drops
    // such names from a caller's block.
    std::erase_if(env, isPrivate);
    env.push_back("IKW_ROOT=" + RootDir());
    env.push_back(std::string(kCommandLineVar) + "=" + EncodeCommandLine(line));
    env.push_back("IKW_CWD=" + ToUtf8(cwd));
    if (startup != nullptr && (startup->dwFlags & STARTF_USESHOWWINDOW) != 0) {
        env.push_back(std::string(kShowWindowVar) + "=" + std::to_string(startup->wShowWindow));
    }
    return env;
}

// Anything not listed, such as a lack of processes or memory, becomes ERROR_NOT_ENOUGH_MEMORY.
DWORD ErrorOfErrno(int e) {
    switch (e) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    default:
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

} // namespace
} // namespace ikw

// Everything is checked and built before the spawn, so a failure returns with lpProcessInformation
// untouched. Security attributes and handle inheritance are ignored, and of the creation flags
// only CREATE_UNICODE_ENVIRONMENT has an effect.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES /*lpProcessAttributes*/,
                    LPSECURITY_ATTRIBUTES /*lpThreadAttributes*/, BOOL /*bInheritHandles*/,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
    if ((lpApplicationName == nullptr && lpCommandLine == nullptr) || lpProcessInformation == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Without a command line the application name serves as the line the child sees.
    const std::u16string line =
        std::u16string(ikw::WideView(lpCommandLine != nullptr ? lpCommandLine : lpApplicationName));
    std::string program;
    DWORD error = 0;
    // An explicit application name gets no folder search and no added ".exe"; it must map to a
    // regular file as given.
    if (lpApplicationName != nullptr) {
        if (!ikw::MapPath(ikw::WideView(lpApplicationName), program, error)) {
            SetLastError(error);
            return FALSE;
        }
        if (!ikw::RegularFile(program)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
    } else if (!ikw::ProgramOfCommandLine(line, program, error)) {
        SetLastError(error);
        return FALSE;
    }

    // The folder reaches the child through IKW_CWD; the spawn itself does not change the host's
    // working directory.
    std::u16string cwd = ikw::CurrentDirectory();
    if (lpCurrentDirectory != nullptr) {
        std::string host;
        struct stat st {};
        // Whatever goes wrong here, the caller gets ERROR_DIRECTORY and not the mapping's own
        // error.
        if (!ikw::NormalizePath(ikw::WideView(lpCurrentDirectory), cwd, error) ||
            !ikw::MapPath(cwd, host, error) || ::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
    }

    // Starts the shared clock now, so that the child inherits its epoch and their ticks agree.
    (void)ikw::TimeScale();
    const std::vector<std::string> env = ikw::ChildEnvironment(
        line, cwd, lpStartupInfo, lpEnvironment, (dwCreationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
    // argv[0] is the host path that was found, so the line's own program token, split[0], is
    // skipped.
    std::vector<std::string> args{program};
    const std::vector<std::u16string> split = ikw::SplitCommandLine(line);
    for (std::size_t i = 1; i < split.size(); ++i) {
        args.push_back(ikw::ToUtf8(split[i]));
    }
    std::vector<char*> argv;
    // These pointers refer into `args`, and envp's into `env`, so neither vector may change before
    // the spawn.
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    // A started program begins with no signal blocked, whichever thread of the caller starts it
    // and whatever that thread blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        SetLastError(ikw::ErrorOfErrno(rc));
        return FALSE;
    }
    // Both handles share this state, so closing one leaves the other working; the state goes when
    // the last object holding it does.
    auto state = std::make_shared<ikw::ProcessState>(pid);
    lpProcessInformation->hProcess = ikw::InsertHandle(std::make_shared<ikw::ProcessObject>(state, false));
    lpProcessInformation->hThread = ikw::InsertHandle(std::make_shared<ikw::ProcessObject>(state, true));
    lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
    // A started process's first thread id is its process id (IKW_THREAD_ID is not passed on).
    lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

// Every call returns the same writable buffer, so a caller that changes the text changes it for
// later calls.
LPWSTR GetCommandLineW() {
    return ikw::OwnCommandLine().text.data();
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
    if (lpExitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (hProcess == GetCurrentProcess()) {
        *lpExitCode = STILL_ACTIVE;
        return TRUE;
    }
    const auto process = ikw::LookupHandleAs<ikw::ProcessObject>(hProcess);
    if (!process || process->IsThread()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ikw::ProcessState& state = process->State();
    // Refreshes the code first, so a process that has just ended does not read as STILL_ACTIVE. It
    // takes the lock itself, so it must run before the guard below; the mutex is not recursive.
    state.Ended();
    std::lock_guard guard(state.lock);
    *lpExitCode = state.exitCode;
    return TRUE;
}

// The id is still answered after the process has ended, as it comes from the state. A thread
// handle is refused.
DWORD GetProcessId(HANDLE Process) {
    if (Process == GetCurrentProcess()) {
        return static_cast<DWORD>(::getpid());
    }
    const auto process = ikw::LookupHandleAs<ikw::ProcessObject>(Process);
    if (!process || process->IsThread()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(process->State().pid);
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
    // Ending itself flushes the C streams but, unlike ExitProcess, runs no module exit hooks.
    if (hProcess == GetCurrentProcess()) {
        std::fflush(nullptr);
        ::_exit(static_cast<int>(uExitCode));
    }
    const auto process = ikw::LookupHandleAs<ikw::ProcessObject>(hProcess);
    if (!process || process->IsThread()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ikw::ProcessState& state = process->State();
    if (state.Ended()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    {
        std::lock_guard guard(state.lock);
        // Asked again under the lock, since another thread may have collected the process after
        // the check above.
        if (state.reaped) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Set before the signal is sent, so whichever thread collects the status reports
        // uExitCode.
        state.terminated = true;
        state.terminateCode = uExitCode;
    }
    ::kill(state.pid, SIGKILL);
    return TRUE;
}

// The hooks run first so that what they print is still flushed. _exit then skips atexit handlers
// and static destructors.
void ExitProcess(UINT uExitCode) {
    ikw::RunModuleExitHooks();
    std::fflush(nullptr);
    ::_exit(static_cast<int>(uExitCode));
}

// Skips the program token and the blanks after it, checks the machine root and calls winMain with
// the rest of the line. Returns winMain's result, or 1 when the root is not there.
int IkwRunWinMain(int (*winMain)(HINSTANCE, HINSTANCE, LPWSTR, int)) {
    LPWSTR line = GetCommandLineW();
    std::size_t i = 0;
    const std::size_t n = ikw::WideLength(line);
    if (i < n && line[i] == u'"') {
        ++i;
        while (i < n && line[i] != u'"') {
            ++i;
        }
        if (i < n) {
            ++i;
        }
    } else {
        // An unquoted program path with blanks (found by the longest-prefix search) is skipped
        // whole when it names this program; otherwise the token ends at the first blank.
        WCHAR exe[MAX_PATH];
        const DWORD len = GetModuleFileNameW(nullptr, exe, MAX_PATH);
        // A cut path becomes an empty name, which the loop below passes over.
        std::u16string_view self(exe, len < MAX_PATH ? len : 0);
        const std::u16string_view whole(line, n);
        // Also matches a line that names the program without its four-character ".exe".
        std::u16string_view stem = self.substr(0, self.size() >= 4 ? self.size() - 4 : self.size());
        for (const std::u16string_view name : {self, stem}) {
            // The name must be followed by a blank or the end, so `run` does not match `runner`.
            // With `C:\My Tools\run.exe a b`, i lands on the blank after ".exe" and winMain gets
            // "a b"; the loop that follows then has nothing to skip.
            if (i == 0 && !name.empty() && whole.size() >= name.size() &&
                ikw::EqualNoCase(whole.substr(0, name.size()), name) &&
                (whole.size() == name.size() || ikw::IsBlank(whole[name.size()]))) {
                i = name.size();
            }
        }
        while (i < n && !ikw::IsBlank(line[i])) {
            ++i;
        }
    }
    while (i < n && ikw::IsBlank(line[i])) {
        ++i;
    }
    // A program runs on a machine root that is there (its usage is shown without one).
    if (!ikw::AsksForHelp(line + i)) {
        std::string name = program_invocation_short_name;
        // Turns "tool.exe" into "tool"; a name that is only ".exe" is kept, as it would become
        // empty.
        if (name.size() > 4 && ikw::EqualNoCase(ikw::FromUtf8(name.substr(name.size() - 4)), u".exe")) {
            name.resize(name.size() - 4);
        }
        if (!ikw::RootIsThere(name.c_str())) {
            return 1;
        }
    }
    // The line passed on points into the text GetCommandLineW returns, not into a copy. The
    // previous instance is always null in Win32.
    return winMain(GetModuleHandleW(nullptr), nullptr, line + i, ikw::OwnCommandLine().showWindow);
}
