/*
 * Checks how programs are started, watched and ended, and how command lines are split into
 * arguments. Most tests stage a recorder program in the test's root, start it and then read back
 * its record of the command line, program path, arguments, folder and show value. A record can be
 * relied on only after the program has ended, so each start is followed by a wait. The remaining
 * tests run a copy of the system's sleep program, or only call the splitter.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ikw/machine.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "testing/ProcessRecords.h"
#include "testing/SpawnEnvironment.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

using ikw::testing::ProcessRecord;
using ikw::testing::TestRoot;

// Starts a command line (no application name, as the system does), waits for the program and
// answers its exit code.
DWORD RunAndWait(const std::u16string& line, LPCWSTR application = nullptr, LPCWSTR folder = nullptr,
                 int show = -1) {
    // CreateProcessW takes a writable buffer for the command line, so it gets a copy and the
    // caller's string stays as it was.
    std::u16string writable = line;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // A negative show value means none is given; without the flag wShowWindow is ignored.
    if (show >= 0) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = static_cast<WORD>(show);
    }
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(
        CreateProcessW(application, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &si, &pi))
        << ikw::ToUtf8(line) << " error " << GetLastError();
    // The failed expectation above does not stop the function, so this keeps the waits from
    // running on a null handle.
    if (pi.hProcess == nullptr) {
        return 0xFFFFFFFFu;
    }
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    // The thread handle has to be signalled once the process has ended, so no further waiting is
    // allowed.
    EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

TEST(Process, StartedProgramReadsItsCommandLineBackExactly) {
    TestRoot root;
    ikw::testing::StageRecorder(root);
    ikw::testing::StageRecorder(root, "C:\\Program Files\\Norva Tools\\Rec Tool.exe");
    // A planted program on the blank-split prefix must never be the one that runs.
    ikw::testing::StageRecorder(root, "C:\\Program.exe");
    ikw::SetCurrentDirectoryPath(u"C:\\Program Files");
    struct Case {
        std::u16string line;
        const char16_t* program;
        const char16_t* arguments;
    };
    // The rows cover a bare name with and without its extension, an unquoted path with blanks, a
    // quoted path followed by a tab, and a path completed with .exe. Blanks between the program
    // and its arguments are dropped, but those inside and after the arguments are kept, as in the
    // first row.
    const std::vector<Case> cases = {
        {u"ikwrec.exe /FU \"C:\\a b\\c.txt\"  tail  ", u"C:\\Windows\\System32\\ikwrec.exe",
         u"/FU \"C:\\a b\\c.txt\"  tail  "},
        {u"ikwrec -x", u"C:\\Windows\\System32\\ikwrec.exe", u"-x"},
        {u"C:\\Program Files\\Norva Tools\\Rec Tool.exe /IS", u"C:\\Program Files\\Norva Tools\\Rec Tool.exe",
         u"/IS"},
        {u"\"C:\\Program Files\\Norva Tools\\Rec Tool.exe\"\t\"Принтер ✓\"",
         u"C:\\Program Files\\Norva Tools\\Rec Tool.exe", u"\"Принтер ✓\""},
        {u"C:\\Program", u"C:\\Program.exe", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunAndWait(c.line), 0u);
    }
    const std::vector<ProcessRecord> records = ikw::testing::ReadProcessRecords(root);
    // Each run ended before the next began, so record i belongs to row i.
    ASSERT_EQ(records.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(ikw::ToUtf8(cases[i].line));
        EXPECT_EQ(records[i].commandLine, cases[i].line);
        EXPECT_EQ(records[i].program, cases[i].program);
        EXPECT_EQ(records[i].arguments, cases[i].arguments);
        EXPECT_EQ(records[i].currentDirectory, u"C:\\Program Files");
        // No show value was given in these runs, and the recorder then reports 10.
        EXPECT_EQ(records[i].show, 10);
    }
}

TEST(Process, ApplicationNameFolderAndExitCode) {
    TestRoot root;
    ikw::testing::StageRecorder(root);
    ikw::SetSetting("IKW_RECORDER_EXIT", "3");
    // With an application name the command line plays no part in finding the program and reaches
    // it unchanged. The exit code 3 comes from the recorder's setting above.
    EXPECT_EQ(RunAndWait(u"anything at all", u"C:\\WINDOWS\\system32\\IKWREC.EXE", u"C:\\Windows", 7), 3u);
    const auto records = ikw::testing::ReadProcessRecords(root);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].commandLine, u"anything at all");
    // The recorded path has the spelling of the staged file, not the upper case that was asked
    // for.
    EXPECT_EQ(records[0].program, u"C:\\Windows\\System32\\ikwrec.exe");
    EXPECT_EQ(records[0].currentDirectory, u"C:\\Windows");
    EXPECT_EQ(records[0].show, 7);
}

TEST(Process, ProgramStartedOutsideTheLayerSeesItsArgumentsQuotedByTheWindowsRules) {
    TestRoot root;
    ikw::testing::StageRecorder(root);
    const std::string program = root.Host("C:\\Windows\\System32\\ikwrec.exe");
    // Each argument needs its own quoting: a blank, an empty string, a quote, a backslash at the
    // end, and a backslash in front of a quote.
    std::vector<std::string> args = {program,         "plain",  "two words", "",
                                     "quote\"inside", "tail\\", "a\\\"b\\ c"};
    // Holds pointers into the strings of args, so args must not change before the spawn; the null
    // added last ends the list.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const ikw::testing::SpawnEnvironment env;
    // Starts the program without CreateProcessW, so no Windows command line exists and the
    // recorded one has to be built from these separate arguments.
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), env.Get()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const auto records = ikw::testing::ReadProcessRecords(root);
    ASSERT_EQ(records.size(), 1u);
    int n = 0;
    // Splitting the recorded line must give back the original list, the program's host path
    // included; this checks the quoting without fixing its exact form.
    LPWSTR* split = CommandLineToArgvW(records[0].commandLine.c_str(), &n);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(n, static_cast<int>(args.size()));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(std::u16string(split[i]), ikw::FromUtf8(args[static_cast<std::size_t>(i)])) << i;
    }
    // The array and its strings are one block, so a single call frees them all.
    LocalFree(split);
}

TEST(Process, FailuresAnswerWindowsCodes) {
    TestRoot root;
    ikw::testing::StageRecorder(root, "C:\\Work\\only-here.exe");
    ikw::SetCurrentDirectoryPath(u"C:\\Work");
    struct Case {
        const char16_t* line;
        const char16_t* folder;
        DWORD error;
    };
    // The last row names a program that exists, so its error can come only from the missing start
    // folder.
    const Case cases[] = {
        {u"nowhere.exe /x", nullptr, ERROR_FILE_NOT_FOUND},
        {u"only-here.exe", nullptr, ERROR_FILE_NOT_FOUND}, // never from the current directory
        {u"D:\\tool.exe", nullptr, ERROR_PATH_NOT_FOUND},
        {u"C:\\Work\\only-here.exe", u"C:\\Missing", ERROR_DIRECTORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ikw::ToUtf8(c.line));
        std::u16string line = c.line;
        STARTUPINFOW si{};
        PROCESS_INFORMATION pi{};
        SetLastError(0);
        EXPECT_FALSE(
            CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, c.folder, &si, &pi));
        EXPECT_EQ(GetLastError(), c.error);
    }
    PROCESS_INFORMATION pi{};
    // With neither an application name nor a command line there is nothing to start.
    EXPECT_FALSE(
        CreateProcessW(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // No record means that none of the refused calls ran the recorder.
    EXPECT_EQ(ikw::testing::ReadProcessRecords(root).size(), 0u);
}

TEST(Process, RunningProcessIsStillActiveUntilTerminated) {
    TestRoot root;
    // A real program that sleeps for 30 seconds, long enough to be seen running before it is
    // ended.
    std::filesystem::copy_file("/bin/sleep", root.Host("C:\\sleep.exe"));
    std::u16string line = u"C:\\sleep.exe 30";
    STARTUPINFOW si{};
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    DWORD code = 0;
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
    // The 9 given here must come back as the exit code in place of STILL_ACTIVE.
    EXPECT_TRUE(TerminateProcess(pi.hProcess, 9));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 9u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// A program starts with no signal blocked, whatever the thread that starts it blocks: here the
// test's thread blocks SIGTERM, and SIGTERM still ends the program.
TEST(Process, AStartedProgramTakesTheSignalsItsStarterBlocks) {
    TestRoot root;
    std::filesystem::copy_file("/bin/sleep", root.Host("C:\\sleep.exe"));
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t before;
    // A new process normally inherits the signal mask of the thread that starts it, so this sets
    // up the case under test. The old mask is saved, to be put back right after the start.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &before), 0);
    std::u16string line = u"C:\\sleep.exe 30";
    STARTUPINFOW si{};
    PROCESS_INFORMATION pi{};
    // The result is kept and asserted only after the mask is restored; a failed assertion leaves
    // the test at once and would leave SIGTERM blocked for the tests that follow.
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(started);
    std::ifstream status("/proc/" + std::to_string(pi.dwProcessId) + "/status");
    std::string blocked;
    for (std::string field; std::getline(status, field);) {
        if (field.rfind("SigBlk:", 0) == 0) {
            // The label is 7 characters long, so the search for the value starts behind it and
            // skips the blanks.
            blocked = field.substr(field.find_first_not_of(" \t", 7));
        }
    }
    EXPECT_EQ(blocked, "0000000000000000");
    // SIGTERM is sent only if it can take effect. Otherwise the program is terminated directly, so
    // that the wait below does not last for the whole sleep.
    if (blocked == "0000000000000000") {
        ::kill(static_cast<pid_t>(pi.dwProcessId), SIGTERM);
    } else {
        TerminateProcess(pi.hProcess, 1);
    }
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    // A program ended by a signal reports 0xC0000000 with the signal number in the low bits;
    // SIGTERM is 15, which gives 0xC000000F.
    EXPECT_EQ(code, 0xC0000000u | SIGTERM);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST(CommandLine, SplitsByTheWindowsRules) {
    struct Case {
        const char16_t* line;
        std::vector<std::u16string> args;
    };
    // Backslashes matter only in front of a quote. Three and a quote give one backslash and a
    // literal quote, as in the third row; four and a quote give two, and the quote opens a quoted
    // part, as in the fourth. A doubled quote inside a quoted part gives one quote and ends that
    // part, so "a""b c" splits at the blank into a"b and c. A line that begins with a blank has an
    // empty program name.
    const Case cases[] = {
        {u"\"abc\" d e", {u"abc", u"d", u"e"}},
        {u"prog a\\\\b d\"e f\"g h", {u"prog", u"a\\\\b", u"de fg", u"h"}},
        {u"prog a\\\\\\\"b c d", {u"prog", u"a\\\"b", u"c", u"d"}},
        {u"prog a\\\\\\\\\"b c\" d e", {u"prog", u"a\\\\b c", u"d", u"e"}},
        {u"\"C:\\Program Files\\x.exe\" /FU \"C:\\a b\\\"",
         {u"C:\\Program Files\\x.exe", u"/FU", u"C:\\a b\""}},
        // The program token keeps its backslashes and ends at the closing quote.
        {u"C:\\dir\\\"x\" y", {u"C:\\dir\\\"x\"", u"y"}},
        {u"prog \"\" a\"\"b", {u"prog", u"", u"ab"}},
        {u"prog \"a\"\"b c\"", {u"prog", u"a\"b", u"c"}},
        {u"prog\t  a   ", {u"prog", u"a"}},
        {u" lead", {u"", u"lead"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ikw::ToUtf8(c.line));
        int n = 0;
        LPWSTR* argv = CommandLineToArgvW(c.line, &n);
        ASSERT_NE(argv, nullptr);
        std::vector<std::u16string> got;
        for (int i = 0; i < n; ++i) {
            got.emplace_back(argv[i]);
        }
        // The list ends with a null entry that is not included in the count.
        EXPECT_EQ(argv[n], nullptr);
        EXPECT_EQ(got, c.args);
        EXPECT_EQ(LocalFree(argv), nullptr);
    }
    int n = 0;
    EXPECT_EQ(CommandLineToArgvW(nullptr, &n), nullptr);
}

} // namespace
