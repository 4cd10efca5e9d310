// The recording program: each call is one line of C:\ikw-recorder.log (CallRecord.h).
// IKW_RECORDER_EXIT sets the exit code.
#include <cstdio>

#include "CallRecord.h"
#include "ikw/text.h"

namespace {

int Help() {
    std::fputs("usage: <program> [arguments...]\n"
               "Stands for a program the system starts: appends one JSON line to C:\\ikw-recorder.log with\n"
               "its Windows path, its command line as received, its current folder and, after /FU, the\n"
               "option file's text.\n"
               "  arguments   any: they are recorded, never read\n"
               "  --help      this text\n"
               "Exit code IKW_RECORDER_EXIT (default 0), 1 when the log cannot be written.\n",
               stdout);
    return 0;
}

int WINAPI RecorderMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrev*/, LPWSTR lpCmdLine, int nCmdShow) {
    if (ikw::AsksForHelp(lpCmdLine)) {
        return Help();
    }
    return RecordCall(lpCmdLine, nCmdShow);
}

} // namespace

IKW_WINMAIN(RecorderMain)
