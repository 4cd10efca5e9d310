/*
 * Turns a command line into either the usage text or one launcher run, and its result is the
 * process exit code. The entry point tests for a help request first and only otherwise builds a
 * CLauncher, which gets the raw command line and lives until its Run returns.
 */
#include <cstdio>
#include <string_view>

#include "CLauncher.h"
#include "ikw/text.h"
#include "win/process.h"

namespace {

int Help() {
    std::fputs("usage: IKWRUN01.EXE /FU \"<option file>\"\n"
               "Reads the option file and calls the export it asks for in the monitoring library the\n"
               "printer's profile names: the entry icon question (/TD), the preferences (/E), else the\n"
               "status window. Each run leaves a record in C:\\ikw-launcher.log.\n"
               "  /FU \"<option file>\"  the option file: /P printer, /D driver, /O port, /M model, /TD, /E\n"
               "  --help               this text\n"
               "Exit code 0 when the export answered success, 1 when it refused, 2 for an option file or\n"
               "printer files it cannot use.\n",
               stdout);
    return 0;
}

int WINAPI LauncherMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrev*/, LPWSTR lpCmdLine, int /*nCmdShow*/) {
    // Answered before a CLauncher exists, so asking for help never reads an option file.
    if (ikw::AsksForHelp(lpCmdLine)) {
        return Help();
    }
    CLauncher launcher;
    return launcher.Run(lpCmdLine);
}

} // namespace

IKW_WINMAIN(LauncherMain)
