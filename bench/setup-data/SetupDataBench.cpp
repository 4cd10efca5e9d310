// Parsing a driver's setup data, as every driver key query does: a plain file, and one whose
// second half redeclares the front of the list on every line. Both should grow linearly.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/CDatFile.h"
#include "foundation/CDatRegTable.h"

namespace {

std::string SetupData(int values, int rounds) {
    std::string text =
        "[Install]\r\nREGPATH=DRV,\"HKEY_LOCAL_MACHINE\\Software\\NORVA\\IKW3\\Driver\\IKW Sample\"\r\n";
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < values; ++i) {
            text += "REGENTER=DRV,\"Value" + std::to_string(i) + "\"," + std::to_string(i) + ",WINNT\r\n";
        }
    }
    return text;
}

void Parse(benchmark::State& state, int rounds) {
    const std::string bytes = SetupData(static_cast<int>(state.range(0)), rounds);
    for (auto _ : state) {
        CDatFile file;
        file.Load(bytes);
        CDatRegTable table;
        benchmark::DoNotOptimize(table.LoadFromFile(file, u"C:\\DRV", u"C:\\WINDOWS\\System32", {2, 5, 1}));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetComplexityN(state.range(0));
}

void BM_DistinctValues(benchmark::State& state) {
    Parse(state, 1);
}
BENCHMARK(BM_DistinctValues)->RangeMultiplier(4)->Range(256, 16384)->Complexity();

void BM_FrontRedeclared(benchmark::State& state) {
    Parse(state, 2);
}
BENCHMARK(BM_FrontRedeclared)->RangeMultiplier(4)->Range(256, 16384)->Complexity();

} // namespace
