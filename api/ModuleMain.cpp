// The monitoring library's module: its start-up. The exports are defined beside this file, one group of
// exports per source.
#include "foundation/CMonitorContext.h"
#include "win/module.h"
#include "win/types.h"

namespace {

BOOL DllMain(HINSTANCE hModule, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_MonitorContext.m_hInstance = hModule;
        g_MonitorContext.m_hResInstance = hModule;
    }
    return TRUE;
}

} // namespace

IKW_DLLMAIN(DllMain)
