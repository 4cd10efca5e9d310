// Modules: loading libraries of the machine root, entry points by name and by ordinal, the
// module start-up/shut-down hook.
#pragma once

#include "win/types.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020

// A file of the root by Windows path or bare name. A bare name is searched in the executable's
// folder, then C:\Windows\System32, then C:\Windows; never in the current directory. The layer's
// own names ("kernel32", "user32", ...) give the layer itself.
WINBASEAPI HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
WINBASEAPI HMODULE LoadLibraryA(LPCSTR lpLibFileName);
WINBASEAPI HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
WINBASEAPI BOOL FreeLibrary(HMODULE hLibModule);
// By name, or by ordinal (MAKEINTRESOURCE(n)) through the module's IKW_ORDINAL_TABLE.
WINBASEAPI FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// NULL gives the executable.
WINBASEAPI HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
WINBASEAPI HMODULE GetModuleHandleA(LPCSTR lpModuleName);
WINBASEAPI DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// Found through GetProcAddress(GetModuleHandleW(u"kernel32"), "IsWow64Process"); the machine
// setting IKW_WOW64 makes it absent ("absent") or answer TRUE ("1"); the default answers FALSE.
WINBASEAPI BOOL IsWow64Process(HANDLE hProcess, PBOOL Wow64Process);

// One entry of a module's ordinal table.
struct IkwOrdinalEntry {
    WORD ordinal;
    const char* name;
};

// Exports the ordinal table of a module: IKW_ORDINAL_TABLE({1, "RegOpen"}, {2, "RegClose"}).
// Each name must also be an exported function of the module.
#define IKW_ORDINAL_TABLE(...)                                                                               \
    extern "C" IKW_API const IkwOrdinalEntry IkwOrdinalTable[] = {__VA_ARGS__, {0, nullptr}}

// The module's DllMain: BOOL fn(HINSTANCE self, DWORD reason, LPVOID reserved). LoadLibraryW calls
// it with DLL_PROCESS_ATTACH after the module's static objects are built (FALSE fails the load),
// FreeLibrary with DLL_PROCESS_DETACH before they are destroyed; at process end it runs with a
// non-null `reserved`.
#define IKW_DLLMAIN(fn)                                                                                      \
    extern "C" IKW_API BOOL IkwModuleMain(HINSTANCE hSelf, DWORD dwReason, LPVOID pReserved) {               \
        return fn(hSelf, dwReason, pReserved);                                                               \
    }
