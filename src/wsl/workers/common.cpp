#include "wsl/workers/common.hpp"

#include "wsl/process.hpp"

namespace tessnode::wsl {

void stream_blocks_as_events(host::PipedChild& child, EventSender& events) {
    BlockReaderRules out_rules;
    out_rules.on_read_failure = [&](const std::string& e) { events.error("Error reading stdout: " + e); };
    read_output_blocks(child.stdout_stream(), out_rules, [&](const std::string& line) { events.output(line); });
    BlockReaderRules err_rules;
    err_rules.on_read_failure = [&](const std::string& e) { events.error("Error reading stderr: " + e); };
    read_output_blocks(child.stderr_stream(), err_rules, [&](const std::string& line) { events.error(line); });
}

}  // namespace tessnode::wsl
