// Named kernel objects: a mapping's create/open/close, and a mutex taken and given back while a
// second process contends for it. The program starts itself as that second process.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "testing/TestRoot.h"
#include "win/synch.h"

// Handed to posix_spawn so that the contending process runs with this process's environment. The
// mutex benchmark starts that process only for argument 1, and main sends it to Contend by its
// switch before the benchmark library sees the arguments.
extern char** environ;

namespace {

constexpr const char16_t* kMutexName = u"IKW3 CallDocumentProperties /DP_Bench";
constexpr const char* kChildSwitch = "--contend";

// Made in main only after the switch check, so the contending process never creates a root of its
// own.
std::unique_ptr<ikw::testing::TestRoot> g_root;

void MappingCreateOpenClose(benchmark::State& state) {
    for (auto _ : state) {
        HANDLE h =
            CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 527000, u"IkwV5MapFile_Ink");
        HANDLE o = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"IkwV5MapFile_Ink");
        void* view = MapViewOfFile(o, FILE_MAP_ALL_ACCESS, 0, 0, 1054);
        benchmark::DoNotOptimize(view);
        // The view and both handles are released in every pass, so the name disappears and the
        // next pass creates the mapping anew instead of opening an existing one.
        UnmapViewOfFile(view);
        CloseHandle(o);
        CloseHandle(h);
    }
}
BENCHMARK(MappingCreateOpenClose);

void MutexAcquireRelease(benchmark::State& state) {
    HANDLE h = CreateMutexW(nullptr, FALSE, kMutexName);
    pid_t child = -1;
    if (state.range(0) != 0) {
        char self[PATH_MAX];
        // readlink writes no terminating zero, so one byte is kept back for it; a failed call
        // gives an empty path.
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        self[n > 0 ? n : 0] = 0;
        char* argv[] = {self, const_cast<char*>(kChildSwitch), nullptr};
        ::posix_spawn(&child, self, nullptr, nullptr, argv, environ);
        ::usleep(100000);
    }
    for (auto _ : state) {
        WaitForSingleObject(h, INFINITE);
        ReleaseMutex(h);
    }
    // Contend never returns, so the kill is what ends it, and waitpid then collects the process.
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    CloseHandle(h);
}
BENCHMARK(MutexAcquireRelease)->Arg(0)->Arg(1)->ArgName("contending_process");

// The second process: takes and gives back the same mutex until it is killed.
int Contend() {
    // CreateMutexW opens the mutex when the name already exists, so both processes share one
    // object whichever comes first.
    HANDLE h = CreateMutexW(nullptr, FALSE, kMutexName);
    for (;;) {
        WaitForSingleObject(h, INFINITE);
        ReleaseMutex(h);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kChildSwitch) == 0) {
        return Contend();
    }
    g_root = std::make_unique<ikw::testing::TestRoot>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_root.reset();
    return 0;
}
