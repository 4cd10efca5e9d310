/*
 * Starts a program from a writable copy of the command line and reports only whether the process
 * was created, not how it ends.
 */
#include "foundation/RunProgram.h"

#include <string>

#include "ikw/text.h"
#include "win/handle.h"
#include "win/process.h"

BOOL RunProgram(LPCWSTR commandLine) {
    if (commandLine == nullptr || commandLine[0] == 0) {
        return FALSE;
    }
    // The process creation may write into the line it is given.
    std::u16string line(ikw::WideView(commandLine));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return FALSE;
    }
    // Closing these handles does not end the process; keeping them would leak two handles per
    // start.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return TRUE;
}
