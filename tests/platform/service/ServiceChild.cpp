/*
 * Waits in pause() again after each handled signal, until something ends it.
 */
#include <unistd.h>

#include "win/process.h"

namespace {

int WINAPI ServiceMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    for (;;) {
        ::pause();
    }
}

} // namespace

IKW_WINMAIN(ServiceMain)
