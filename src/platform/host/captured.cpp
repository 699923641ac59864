#include "platform/host/captured.hpp"

namespace tessnode::host {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

Outcome<void> read_all(InputStream& stream, std::string& out) {
    for (;;) {
        const std::size_t old_size = out.size();
        out.resize(old_size + kReadChunk);
        auto r = stream.read(out.data() + old_size, kReadChunk);
        out.resize(old_size + (r ? r.value() : 0));
        if (!r) return r.error();
        if (r.value() == 0) return {};
    }
}

}  // namespace

Outcome<CapturedRun> collect_captured(PipedChild& child) {
    CapturedRun run;
    auto out = read_all(child.stdout_stream(), run.stdout_bytes);
    auto err = read_all(child.stderr_stream(), run.stderr_bytes);
    auto code = child.wait();
    if (!code) return code.error();
    if (!out) return out.error();
    if (!err) return err.error();
    run.exit_code = code.value();
    return run;
}

}  // namespace tessnode::host
