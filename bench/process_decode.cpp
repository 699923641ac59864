// decode_process_output on 64 MiB of UTF-8 and of UTF-16LE output.
#include <benchmark/benchmark.h>

#include <string>

#include "wsl/process.hpp"

namespace {

constexpr std::size_t kSize = 64 * 1024 * 1024;

// Mostly ASCII with a few two- and three-byte characters, as a tool's output in German might be.
std::string utf8_output() {
    const std::string line = "Vorgang wird ausgef\xC3\xBChrt: 42 % abgeschlossen \xE2\x80\x94 bitte warten\r\n";
    std::string out;
    // The reserve leaves room for one line past kSize, so the last append does not reallocate. The
    // resize then cuts to exactly kSize, which can split the last line in the middle of a
    // character.
    out.reserve(kSize + line.size());
    while (out.size() < kSize) out += line;
    out.resize(kSize);
    return out;
}

std::string utf16_output() {
    const std::string line = "  NAME        STATE           VERSION\r\n* tessnode    Running         2\r\n";
    std::string out;
    // Each byte is followed by a zero byte to form UTF-16LE, which doubles the line's length,
    // hence the reserve. kSize is even, so the cut keeps whole two-byte units.
    out.reserve(kSize + 2 * line.size());
    while (out.size() < kSize) {
        for (const char c : line) {
            out += c;
            out += '\0';
        }
    }
    out.resize(kSize);
    return out;
}

// Both inputs are the same size, so the bytes-per-second figures compare directly. The result goes
// to DoNotOptimize so the decode is not optimised away.
void decode(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) benchmark::DoNotOptimize(tessnode::wsl::decode_process_output(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_DecodeUtf8_64MiB(benchmark::State& state) {
    // A function-local static builds the input once, on first use, and the timed loop never
    // includes the building.
    static const std::string bytes = utf8_output();
    decode(state, bytes);
}
void BM_DecodeUtf16_64MiB(benchmark::State& state) {
    static const std::string bytes = utf16_output();
    decode(state, bytes);
}

BENCHMARK(BM_DecodeUtf8_64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeUtf16_64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
