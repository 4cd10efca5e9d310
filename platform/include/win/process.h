// Processes: starting programs of the root, their command lines, exit codes; the wWinMain entry.
#pragma once

#include "win/types.h"

#define DEBUG_PROCESS 0x00000001
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_NO_WINDOW 0x08000000
#define STARTF_USESHOWWINDOW 0x00000001

#ifndef STILL_ACTIVE
#define STILL_ACTIVE 259
#endif

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// The program is lpApplicationName, or else the first token of the command line by the Windows
// rules: a quoted token, or an unquoted path that may hold blanks (the longest prefix naming a
// file wins, so a planted "C:\Program.exe" is never preferred). A bare name is looked for in the
// executable's folder, C:\Windows\System32 and C:\Windows, never in the current directory; ".exe"
// is tried first when the name has no extension. The child gets the root, the machine settings
// and exactly this command line (GetCommandLineW). Both handles are waitable and signalled when
// the process ends.
WINBASEAPI BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                               LPSECURITY_ATTRIBUTES lpProcessAttributes,
                               LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                               DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                               LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);
WINBASEAPI LPWSTR GetCommandLineW();
// Splits a command line by the Windows rules. The array is one block, freed with LocalFree.
SHSTDAPI LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);
// STILL_ACTIVE while the process runs.
WINBASEAPI BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
WINBASEAPI DWORD GetProcessId(HANDLE Process);
WINBASEAPI BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
// Runs the modules' shut-down hooks and ends the process at once (no static destructors while
// other threads may still run).
WINBASEAPI __attribute__((noreturn)) void ExitProcess(UINT uExitCode);

// Calls a wWinMain with this process's module, the command line after the program token and
// the show state the starter asked for. A program whose machine root is missing is refused
// before it starts (ikw::RootIsThere; exit code 1), unless it is asked for its usage ("--help").
extern "C" IKW_API int IkwRunWinMain(int (*winMain)(HINSTANCE, HINSTANCE, LPWSTR, int));
#define IKW_WINMAIN(fn)                                                                                      \
    int main() {                                                                                             \
        return IkwRunWinMain(fn);                                                                            \
    }
