// ikw-smoke: run with IKW_ROOT set to a machine root (scripts/demo.sh uses the staged one). It
// maps a few paths, writes and reads an INI value, starts the recording program and prints what
// it recorded, and shows the scaled clock. Exits non-zero when a step fails.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "ikw/clock.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "win/windows.h"

namespace {

// Walks through the layer's functions in a fixed order and prints what each one gave. Check counts
// failures in g_failures, and main turns that count into the last line and the exit code. Only the
// INI round trip and the program start go through Check; paths, clock and machine settings are
// just printed for a person to judge. A failed check does not stop the later steps.
int g_failures = 0;

std::string U8(std::u16string_view text) {
    return ikw::ToUtf8(text);
}

// Prints the thread's last error, so it should directly follow the API call it judges. For a plain
// comparison, such as the INI read back, the number is just whatever was set last.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("  FAILED: %s (error %u)\n", what, static_cast<unsigned>(GetLastError()));
        ++g_failures;
    }
}

void ShowPaths() {
    std::printf("Paths (root %s)\n", ikw::RootDir().c_str());
    // The inputs cover mixed case, a climb above the drive's root, a path without a drive, another
    // drive and a network share.
    for (const char16_t* path :
         {u"c:\\windows\\SYSTEM32\\IKWREC.EXE", u"C:\\Program Files\\..\\..\\..\\etc\\passwd",
          u"Windows\\Temp\\new file.txt", u"D:\\elsewhere", u"\\\\server\\share\\x"}) {
        std::string host;
        DWORD error = 0;
        if (ikw::MapPath(path, host, error)) {
            std::printf("  %-40s -> %s\n", U8(path).c_str(), host.c_str());
        } else {
            // A refusal is printed as a result and does not count as a failure.
            std::printf("  %-40s -> refused, error %u\n", U8(path).c_str(), static_cast<unsigned>(error));
        }
    }
}

void ShowIni() {
    std::printf("INI\n");
#if __has_include("win/profile.h")
    constexpr const char16_t* kFile = u"C:\\Windows\\Temp\\ikw-smoke.ini";
    Check(WritePrivateProfileStringW(u"Smoke", u"Greeting", u"Привет, printer", kFile) != FALSE,
          "WritePrivateProfileStringW");
    WCHAR value[64] = {};
    // Section and key are spelled in another case than when written, so the lookup must ignore
    // case. If it finds nothing, the default "(missing)" makes the comparison below fail.
    GetPrivateProfileStringW(u"SMOKE", u"greeting", u"(missing)", value, 64, kFile);
    std::printf("  [Smoke] Greeting = %s\n", U8(value).c_str());
    Check(std::u16string(value) == u"Привет, printer", "read back the INI value");
#else
    std::printf("  (the profile functions are not part of this build yet)\n");
#endif
}

// Returns the log's last line, or an empty string when the path cannot be mapped or the file is
// missing or empty.
std::string LastRecord() {
    std::string host;
    DWORD error = 0;
    if (!ikw::MapPath(u"C:\\ikw-recorder.log", host, error)) {
        return {};
    }
    std::FILE* f = std::fopen(host.c_str(), "rb");
    if (f == nullptr) {
        return {};
    }
    std::string all;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        all.append(buffer, n);
    }
    std::fclose(f);
    // Trailing newlines go first, otherwise the last line would be the empty text after them.
    while (!all.empty() && all.back() == '\n') {
        all.pop_back();
    }
    // "a\nb" has its newline at 1, so the result starts at 2: "b". With a single line find_last_of
    // gives npos, and npos + 1 wraps to 0, which returns the whole text.
    return all.substr(all.find_last_of('\n') + 1);
}

void ShowProcess() {
    std::printf("Started program\n");
    // A mutable string, because CreateProcessW may write into its command line. The quoted
    // argument with a space and the Cyrillic word test that both arrive intact.
    std::u16string line = u"ikwrec.exe /smoke \"C:\\Program Files\\two words\" Принтер";
    std::printf("  CreateProcessW(NULL, %s)\n", U8(line).c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    Check(started != FALSE, "CreateProcessW");
    if (!started) {
        return;
    }
    // Waits without a time limit. Until the program has ended, the exit code would read as still
    // active and its record might not be in the log.
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    // The caller owns both handles, the thread's as well as the process's.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::printf("  exit code %u, recorded: %s\n", static_cast<unsigned>(code), LastRecord().c_str());
}

void ShowClock() {
    std::printf("Clock (IKW_TIME_SCALE %g)\n", ikw::TimeScale());
    const DWORD before = GetTickCount();
    // steady_clock measures real time next to the layer's tick count, so the two figures can be
    // compared.
    const auto start = std::chrono::steady_clock::now();
    Sleep(1000);
    const auto real =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x000002E8 is
    // 0x3E8, or 1000 ms.
    std::printf("  Sleep(1000): %u virtual ms in %lld real ms\n",
                static_cast<unsigned>(GetTickCount() - before), static_cast<long long>(real.count()));
    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::printf("  local time %04u-%02u-%02u %02u:%02u:%02u\n", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
}

void ShowMachine() {
    std::printf("Machine\n");
    OSVERSIONINFOW version{};
    // GetVersionExW reads this size to tell which structure it was given, so it must be set before
    // the call.
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Counts characters, not bytes, and includes room for the terminating zero.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(computer, &size);
    std::printf("  Windows %u.%u build %u (%s), computer %s, language 0x%04x\n",
                static_cast<unsigned>(version.dwMajorVersion), static_cast<unsigned>(version.dwMinorVersion),
                static_cast<unsigned>(version.dwBuildNumber), U8(version.szCSDVersion).c_str(),
                U8(computer).c_str(), GetUserDefaultLangID());
    // GetModuleHandleW adds no reference to the module, so there is nothing to free.
    const HMODULE kernel = GetModuleHandleW(u"kernel32");
    std::printf("  kernel32 module %p, IsWow64Process %s\n", static_cast<void*>(kernel),
                GetProcAddress(kernel, "IsWow64Process") != nullptr ? "present" : "absent");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs("usage: ikw-smoke\n"
                   "Tries the layer on the machine root IKW_ROOT: paths, profiles, processes, the clock and\n"
                   "the machine settings, printing each step and what it gave.\n"
                   "  --help   this text\n"
                   "Exit code 0 when every step worked, 1 when one failed.\n",
                   stdout);
        return 0;
    }
    // Comes before every step, so nothing is written or started without a machine root.
    if (!ikw::RootIsThere("ikw-smoke")) {
        return 1;
    }
    ShowPaths();
    ShowIni();
    ShowProcess();
    ShowClock();
    ShowMachine();
    // The success text has no conversion, so printf ignores the extra argument.
    std::printf(g_failures == 0 ? "The layer works.\n" : "%d step(s) failed.\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
