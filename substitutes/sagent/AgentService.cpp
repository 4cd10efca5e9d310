// The print-server agent's service program: it only has to be running. It runs until the
// service control manager stops it, or until its machine root is gone (a test that ended
// without stopping it leaves nothing behind).
#include "win/file.h"
#include "win/process.h"
#include "win/synch.h"
#include "win/time.h"

namespace {

int WINAPI AgentServiceMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    while (GetFileAttributesW(u"C:\\") != INVALID_FILE_ATTRIBUTES) {
        Sleep(1000);
    }
    return 0;
}

} // namespace

IKW_WINMAIN(AgentServiceMain)
