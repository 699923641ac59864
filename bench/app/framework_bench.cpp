// The framework core without a web view: queueing and draining events, routing a page call,
// serving an asset.
#include <benchmark/benchmark.h>

#include <brotli/encode.h>

#include "platform/framework/core/assets.hpp"
#include "platform/framework/core/events.hpp"
#include "platform/framework/core/ipc.hpp"

namespace tf = tessnode::framework;

static void EmitAndDrain(benchmark::State& state) {
    std::size_t bytes = 0;
    // Scripts handed to the second callback are summed into bytes, and DoNotOptimize then keeps
    // that work from being optimised away.
    tf::EventHub hub([] {}, [&](const std::string&, const std::string& script) { bytes += script.size(); });
    hub.listen("main", "tnd_check_progress", 1);
    // The batch size comes from the Arg list below (1, 100 or 10000). Each iteration queues that
    // many events and drains them once, so the items figure is iterations times batch.
    const auto batch = state.range(0);
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            hub.emit("tnd_check_progress", tf::dump_json(nlohmann::json{{"instance_name", "tessnode"}, {"n", i}}));
        }
        hub.drain();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(EmitAndDrain)->Arg(1)->Arg(100)->Arg(10000);

static void ParseBridgeMessage(benchmark::State& state) {
    // The same bridge message, command, payload and token included, is parsed afresh on every
    // iteration.
    const std::string m = R"({"id":42,"cmd":"get_all_drives_space","payload":{"minDiskGb":202},"token":"0123456789abcdef0123456789abcdef"})";
    for (auto _ : state) benchmark::DoNotOptimize(tf::parse_bridge_message(m));
}
BENCHMARK(ParseBridgeMessage);

static void ServeAsset(benchmark::State& state) {
    std::string js;
    // About 20000 lines of script are Brotli-compressed once at quality 9, before timing starts.
    // out is sized to the encoder's worst case, and size is cut down to the bytes actually
    // written.
    for (int i = 0; i < 20000; ++i) js += "export const value" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
    std::string out(BrotliEncoderMaxCompressedSize(js.size()), '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, js.size(),
                          reinterpret_cast<const std::uint8_t*>(js.data()), &size, reinterpret_cast<std::uint8_t*>(out.data()));
    // Both entries share the same compressed bytes and the uncompressed length, but only the first
    // path is served. Bytes processed count the uncompressed size.
    const tf::EmbeddedAsset entries[] = {{"/assets/index.js", reinterpret_cast<const unsigned char*>(out.data()), size, js.size()},
                                         {"/index.html", reinterpret_cast<const unsigned char*>(out.data()), size, js.size()}};
    const tf::AssetTable table(entries);
    for (auto _ : state) benchmark::DoNotOptimize(table.serve("/assets/index.js"));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(js.size()));
}
BENCHMARK(ServeAsset);

BENCHMARK_MAIN();
