/*
 * Launches a process from a single command line and returns its process handle.
 */
#include "StartProgram.h"

#include "win/handle.h"
#include "win/process.h"

namespace ikw::testing {

HANDLE StartProgram(const std::u16string& program, const std::u16string& arguments) {
    // CreateProcessW may write into the command line, hence a mutable string; the quotes keep a
    // path with spaces whole.
    std::u16string line = u"\"" + program + u"\"" + (arguments.empty() ? u"" : u" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        return nullptr;
    }
    CloseHandle(info.hThread);
    return info.hProcess;
}

} // namespace ikw::testing
