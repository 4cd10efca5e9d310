// Parsing one status reply of each form, as the status poller does once per tick.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/CStatusInfo.h"

namespace {

// Takes ints so that values such as 0xFE need no cast in the braces, and pushes them singly so
// that zero bytes stay in the string.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

// A printer with four inks, two warnings, a job and its cartridge words.
std::string CodedReply() {
    // Mostly tag, length, payload: 0x04, 2, 0x10, 0x11 is tag 0x04 with two payload bytes.
    const std::string body =
        Bytes({0x01, 1,   0x04, 0x02, 1,    0x00, 0x04, 2, 0x10, 0x11, 0x0F, 13, 3, 1, 0, 80,  3,   1,   50,
               4,    2,   30,   5,    3,    'w',  0x13, 1, 0,    0x19, 13,   0,  7, 0, 0, 0,   'r', 'e', 'p',
               'o',  'r', 't',  '1',  0x0E, 4,    0,    0, 0,    0x0F, 0x24, 4,  0, 0, 0, 0x0F});
    // The body's 54 bytes give the length bytes 54 and 0. The second is fixed at 0, so the body
    // must stay below 256 bytes.
    return "@BDC ST2\r\n" + Bytes({static_cast<int>(body.size()), 0}) + body;
}

const std::string kText =
    "@BDC ST\r\nST:04;ER:00;IQ:5032641E;WR:10,11;RC:00;INK:0001,0003,0004,0005;CA:00;\x0C";

// A new StatusBuff per pass keeps one parse's results out of the next, and its construction is
// part of the time.
void Parse(benchmark::State& state, const std::string& reply) {
    for (auto _ : state) {
        StatusBuff b;
        benchmark::DoNotOptimize(
            CStatusInfo::ConvertStatusInfo(&b, reply.data(), static_cast<int>(reply.size())));
        benchmark::DoNotOptimize(b);
    }
}

void BM_CodedReply(benchmark::State& state) {
    // The temporary string lives until Parse returns, so the reply is built once, outside the
    // timed loop.
    Parse(state, CodedReply());
}
void BM_TextReply(benchmark::State& state) {
    Parse(state, kText);
}
void BM_ShortReply(benchmark::State& state) {
    const std::string reply = "hbm" + Bytes({0x01, 2, 7, 7, 0x03, 4, 1, 2, 3, 4, 0xFE, 2, 0x0A, 0x00, 0xFF});
    for (auto _ : state) {
        // Reset in each pass, so a number left by the previous call cannot pass for this one's
        // result.
        int statusNo = 0;
        benchmark::DoNotOptimize(
            CStatusInfo::ConvertHbmStatus(&statusNo, reply.data(), static_cast<int>(reply.size())));
        benchmark::DoNotOptimize(statusNo);
    }
}

} // namespace

BENCHMARK(BM_CodedReply);
BENCHMARK(BM_TextReply);
BENCHMARK(BM_ShortReply);
