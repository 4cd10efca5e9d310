#include "CLauncher.h"
#include "win/process.h"

namespace {

int WINAPI LauncherMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrev*/, LPWSTR lpCmdLine, int /*nCmdShow*/) {
    CLauncher launcher;
    return launcher.Run(lpCmdLine);
}

} // namespace

IKW_WINMAIN(LauncherMain)
