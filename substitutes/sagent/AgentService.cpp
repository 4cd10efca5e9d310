// The print-server agent's service program: it only has to be running. It runs until the
// service control manager stops it, or until its machine root is gone (a test that ended
// without stopping it leaves nothing behind).
#include <cstdio>
#include <string_view>

#include "ikw/text.h"
#include "win/file.h"
#include "win/process.h"
#include "win/synch.h"
#include "win/time.h"

namespace {

int Help() {
    std::fputs("usage: TWSAGENT.EXE\n"
               "The print-server agent's service: runs until the service control manager stops it or its\n"
               "machine root (IKW_ROOT) is gone.\n"
               "  --help   this text\n"
               "Exit code 0.\n",
               stdout);
    return 0;
}

int WINAPI AgentServiceMain(HINSTANCE, HINSTANCE, LPWSTR arguments, int) {
    if (ikw::AsksForHelp(arguments)) {
        return Help();
    }
    while (GetFileAttributesW(u"C:\\") != INVALID_FILE_ATTRIBUTES) {
        Sleep(1000);
    }
    return 0;
}

} // namespace

IKW_WINMAIN(AgentServiceMain)
