// Acts on one named object for a cross-process test, reporting each step as a line on stdout
// and waiting for a line on stdin where the test needs to interleave.
//   mapping NAME SIZE OFFSET BYTE   create, report "existed N read B", write BYTE at OFFSET, wait
//   own-mutex NAME                  create owned, report "owned", wait (the test kills us)
//   take-semaphore NAME             open, report the wait result, wait, release, report "released PREV"
//   set-event NAME DELAY            open, sleep DELAY virtual ms, set, report "set"
//   hold NAME                       open a mapping and report "held", then wait (the test kills us)
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "ikw/clock.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/synch.h"

namespace {

void Report(const std::string& line) {
    std::cout << line << std::endl;
}

void WaitForParent() {
    std::string line;
    std::getline(std::cin, line);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const std::string command = argv[1];
    const std::u16string name = ikw::FromUtf8(argv[2]);
    if (command == "mapping" && argc == 6) {
        const auto size = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
        const auto offset = std::strtoul(argv[4], nullptr, 10);
        HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
        const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
        auto* view = static_cast<unsigned char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (h == nullptr || view == nullptr) {
            return 1;
        }
        Report("existed " + std::to_string(existed ? 1 : 0) + " read " + std::to_string(view[offset]));
        view[offset] = static_cast<unsigned char>(std::atoi(argv[5]));
        Report("written");
        WaitForParent();
        UnmapViewOfFile(view);
        CloseHandle(h);
        return 0;
    }
    if (command == "own-mutex") {
        HANDLE h = CreateMutexW(nullptr, TRUE, name.c_str());
        if (h == nullptr) {
            return 1;
        }
        Report("owned");
        WaitForParent();
        return 0;
    }
    if (command == "take-semaphore") {
        HANDLE h = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str());
        if (h == nullptr) {
            return 1;
        }
        Report("wait " + std::to_string(WaitForSingleObject(h, 0)));
        WaitForParent();
        LONG previous = -1;
        ReleaseSemaphore(h, 1, &previous);
        Report("released " + std::to_string(previous));
        CloseHandle(h);
        return 0;
    }
    if (command == "set-event" && argc == 4) {
        HANDLE h = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
        if (h == nullptr) {
            return 1;
        }
        ikw::SleepVirtual(static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
        SetEvent(h);
        Report("set");
        CloseHandle(h);
        return 0;
    }
    if (command == "hold") {
        HANDLE h = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
        if (h == nullptr) {
            return 1;
        }
        Report("held");
        WaitForParent();
        return 0;
    }
    return 2;
}
