// The formatter runs for every trace line and the profile is read again on every query, so both
// sit on the system's common paths.
#include <benchmark/benchmark.h>

#include <string>

#include "testing/TestRoot.h"
#include "win/codepage.h"
#include "win/format.h"
#include "win/profile.h"

namespace {

// The formatter and code page benchmarks work on fixed stack buffers, while the profile lookup
// first writes a file whose length is the benchmark's argument.
void TraceLineFormat(benchmark::State& state) {
    WCHAR line[1024];
    for (auto _ : state) {
        // The arguments give "1A2B;0C0D;   12:34.567; CDetailTwStatus::ThreadMain(42)".
        benchmark::DoNotOptimize(wsprintfW(line, u"%04X;%04X;%5u:%02u.%03u; %s(%d)", 0x1A2Bu, 0x0C0Du, 12u,
                                           34u, 567u, u"CDetailTwStatus::ThreadMain", 42));
    }
}
BENCHMARK(TraceLineFormat);

void AnsiRoundTrip(benchmark::State& state) {
    ikw::testing::TestRoot root;
    const std::u16string name = u"NORVA Принтер Series 7";
    char narrow[64];
    WCHAR wide[64];
    for (auto _ : state) {
        BOOL used = FALSE;
        // The length -1 includes the terminating zero in n, so the conversion back ends in a zero
        // as well.
        const int n = WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, narrow, 64, nullptr, &used);
        benchmark::DoNotOptimize(MultiByteToWideChar(CP_ACP, 0, narrow, n, wide, 64));
    }
}
BENCHMARK(AnsiRoundTrip);

void ProfileLookup(benchmark::State& state) {
    ikw::testing::TestRoot root;
    std::string text = "[Model]\r\n";
    for (int i = 0; i < state.range(0); ++i) {
        text += "Key" + std::to_string(i) + "=Value" + std::to_string(i) + "\r\n";
    }
    // The wanted key comes last, after Key0 to Key199 for argument 200, so a search from the top
    // passes them all. The query spells section and key in lower case, which matches because
    // profile names ignore case.
    text += "RESDLL=IKWRES01.DLL\r\n";
    root.WriteFile("C:\\model.ini", text);
    WCHAR value[260];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            GetPrivateProfileStringW(u"model", u"resdll", u"", value, 260, u"C:\\model.ini"));
    }
}
BENCHMARK(ProfileLookup)->Arg(10)->Arg(200);

} // namespace
