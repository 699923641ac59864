// The two readers over a real pipe from a child that prints 64 MiB of short lines, beside reading
// the same pipe raw; the block reader over 1, 4 and 16 MiB in memory, of short lines, of an
// installer's output with wsl.exe's messages among it, of one long unfinished line held until the
// end, of ideographs in UTF-16LE without a line end, every 4 bytes of them a line in doubt, and of
// lines of one repeated letter, which read as ideographs in UTF-16LE from any byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "wsl/process.hpp"

namespace {

using namespace tessnode;

// 64 MiB in whole 40-byte lines.
constexpr std::size_t kLineBytes = 40;
constexpr std::size_t kPipeBytes = 64 * 1024 * 1024 / kLineBytes * kLineBytes;

std::unique_ptr<host::PipedChild> start_child() {
    auto child = wsl::spawn_piped("/bin/sh", {"-c", "yes 'Unpacking rootfs layer 17 of 42 ... ok.' | head -n " +
                                                        std::to_string(kPipeBytes / kLineBytes)});
    if (!child) return nullptr;
    return std::move(child.value());
}

void finish(benchmark::State& state, host::PipedChild& child, std::size_t bytes) {
    (void)child.wait();
    if (bytes != kPipeBytes) state.SkipWithError("short read");
}

void BM_PipeRaw(benchmark::State& state) {
    const auto read_size = static_cast<std::size_t>(state.range(0));
    std::string buffer(read_size, '\0');
    for (auto _ : state) {
        auto child = start_child();
        std::size_t total = 0;
        for (;;) {
            auto got = child->stdout_stream().read(buffer.data(), buffer.size());
            if (!got || got.value() == 0) break;
            total += got.value();
        }
        finish(state, *child, total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPipeBytes));
}

template <class Reader>
void read_pipe_with(benchmark::State& state, Reader reader) {
    for (auto _ : state) {
        auto child = start_child();
        std::size_t total = 0;
        reader(child->stdout_stream(), [&](const std::string& line) { total += line.size() + 1; });
        finish(state, *child, total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPipeBytes));
}

void BM_PipeReadOutputLines(benchmark::State& state) {
    read_pipe_with(state, [](host::InputStream& stream, const auto& on_line) {
        wsl::read_output_lines(stream, {}, on_line);
    });
}

void BM_PipeReadOutputBlocks(benchmark::State& state) {
    read_pipe_with(state, [](host::InputStream& stream, const auto& on_line) {
        wsl::read_output_blocks(stream, {}, on_line);
    });
}

// Memory handed out as a pipe would, never more than asked for.
class MemoryStream final : public host::InputStream {
public:
    explicit MemoryStream(const std::string& data) : data_(data) {}
    host::Outcome<std::size_t> read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min(size, data_.size() - pos_);
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    const std::string& data_;
    std::size_t pos_ = 0;
};

void read_from_memory(benchmark::State& state, const std::string& data) {
    for (auto _ : state) {
        MemoryStream stream(data);
        std::size_t rest = 0;
        wsl::BlockReaderRules rules;
        rules.rest = wsl::BlockReaderRules::Rest::PassAlways;
        wsl::read_output_blocks(stream, rules, [&](const std::string& line) { rest += line.size(); });
        benchmark::DoNotOptimize(rest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// Built once per size and kept, so that the figures show the reader rather than the allocator.
const std::string& no_line_feed(std::size_t mib, bool utf16) {
    static std::map<std::pair<std::size_t, bool>, std::string> made;
    auto& data = made[{mib, utf16}];
    if (data.empty()) {
        data.assign(mib << 20, '#');
        if (utf16) {
            for (std::size_t i = 1; i < data.size(); i += 2) data[i] = '\0';
        }
    }
    return data;
}

// UTF-16LE ideographs without a line end whose low bytes hold 0x0A (計上 ...): every 4 bytes hold
// what would be a UTF-8 line end, each in doubt until 1 KiB after it shows no wsl.exe line.
const std::string& cjk_without_line_end(std::size_t mib) {
    static std::map<std::size_t, std::string> made;
    auto& data = made[mib];
    if (data.empty()) {
        const std::string pair = "\x08\x8A\x0A\x4E";
        data.reserve(mib << 20);
        while (data.size() < (mib << 20)) data += pair;
    }
    return data;
}

// 40-byte ASCII lines, as the pipe benchmark prints them.
const std::string& short_lines(std::size_t mib) {
    static std::map<std::size_t, std::string> made;
    auto& data = made[mib];
    while (data.size() < (mib << 20)) data += "Unpacking rootfs layer 17 of 42 ... ok.\n";
    return data;
}

// 63 times 'e' and an LF, line after line: "\ne" and "ee" are ideographs in UTF-16LE, so that a
// wsl.exe reading from a line's end runs on through the lines after it.
const std::string& letter_lines(std::size_t mib) {
    static std::map<std::size_t, std::string> made;
    auto& data = made[mib];
    while (data.size() < (mib << 20)) data += std::string(63, 'e') + '\n';
    return data;
}

// UTF-16LE with CR LF, as an older wsl.exe writes its own texts.
std::string utf16le(std::string_view ascii_or_cjk_utf8) {
    std::string out;
    for (std::size_t i = 0; i < ascii_or_cjk_utf8.size();) {
        const auto lead = static_cast<unsigned char>(ascii_or_cjk_utf8[i]);
        char32_t c = lead;
        std::size_t n = 1;
        if (lead >= 0xE0) {
            c = ((lead & 0x0F) << 12) | ((ascii_or_cjk_utf8[i + 1] & 0x3F) << 6) | (ascii_or_cjk_utf8[i + 2] & 0x3F);
            n = 3;
        } else if (lead >= 0xC0) {
            c = ((lead & 0x1F) << 6) | (ascii_or_cjk_utf8[i + 1] & 0x3F);
            n = 2;
        }
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
        i += n;
    }
    return out;
}

// What the node installer prints through wsl.exe: apt and dpkg in a few languages, progress figures
// ended by CR, dots, and now and then wsl.exe's own warning or error in UTF-16LE.
const std::string& installer_output(std::size_t mib) {
    static std::map<std::size_t, std::string> made;
    auto& data = made[mib];
    if (!data.empty()) return data;
    const std::string pieces[] = {
        "Get:1 http://archive.ubuntu.com/ubuntu noble/main amd64 xfsprogs amd64 6.6.0-1ubuntu2 [1,011 kB]\n",
        "Paketlisten werden gelesen\xE2\x80\xA6 Fertig\n",
        "\xE6\xAD\xA3\xE5\x9C\xA8\xE8\xAE\xBE\xE7\xBD\xAE tnd (1.2.3) ...\n",
        "\xD0\xA7\xD1\x82\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 \xD1\x81\xD0\xBF\xD0\xB8\xD1\x81\xD0\xBA\xD0\xBE\xD0\xB2\n",
        " 45%\r", " 90%\r", "100%\n", "Waiting for systemd...\n",
        utf16le("wsl: A localhost proxy configuration was detected but not mirrored into WSL.\r\n"),
        utf16le("\xE6\xAD\xA4\xE8\xAE\xA1\xE7\xAE\x97\xE6\x9C\xBA\xE4\xB8\x8A\xE4\xB8\x8D\xE6\x94\xAF\xE6\x8C\x81\r\n"),
    };
    for (std::size_t i = 0; data.size() < (mib << 20); ++i) data += pieces[(i * 7) % std::size(pieces)];
    return data;
}

void BM_BlocksShortLines(benchmark::State& state) {
    read_from_memory(state, short_lines(static_cast<std::size_t>(state.range(0))));
}

void BM_BlocksLetterLines(benchmark::State& state) {
    read_from_memory(state, letter_lines(static_cast<std::size_t>(state.range(0))));
}

void BM_BlocksInstallerOutput(benchmark::State& state) {
    read_from_memory(state, installer_output(static_cast<std::size_t>(state.range(0))));
}

void BM_BlocksCjkWithoutLineEnd(benchmark::State& state) {
    read_from_memory(state, cjk_without_line_end(static_cast<std::size_t>(state.range(0))));
}

void BM_BlocksNoLineFeedUtf8(benchmark::State& state) {
    read_from_memory(state, no_line_feed(static_cast<std::size_t>(state.range(0)), false));
}

void BM_BlocksNoLineFeedUtf16(benchmark::State& state) {
    read_from_memory(state, no_line_feed(static_cast<std::size_t>(state.range(0)), true));
}

BENCHMARK(BM_PipeRaw)->Arg(64 * 1024)->Arg(8192)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipeReadOutputLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipeReadOutputBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlocksShortLines)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlocksLetterLines)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlocksInstallerOutput)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlocksNoLineFeedUtf8)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlocksNoLineFeedUtf16)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlocksCjkWithoutLineEnd)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
