// The recording program: each call is one line of C:\ikw-recorder.log (CallRecord.h).
// IKW_RECORDER_EXIT sets the exit code.
#include "CallRecord.h"

namespace {

int WINAPI RecorderMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrev*/, LPWSTR lpCmdLine, int nCmdShow) {
    return RecordCall(lpCmdLine, nCmdShow);
}

} // namespace

IKW_WINMAIN(RecorderMain)
