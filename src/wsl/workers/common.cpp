/*
 * LimitedChild pairs a piped child with the watch that ends it at its limit. spawn builds both,
 * the stream accessors let callers read its output, and wait turns an expired limit into the
 * did-not-answer failure.
 */
#include "wsl/workers/common.hpp"

#include "wsl/process.hpp"

namespace tessnode::wsl {

Outcome<LimitedChild> LimitedChild::spawn(const std::string& program, const std::vector<std::string>& args,
                                          TimeLimit limit) {
    auto child = spawn_piped(program, args);
    if (!child) return child.error();
    // The limit is read at spawn time, so a scale guard set later does not change this child's
    // limit.
    auto watch = std::make_unique<ChildTimeLimit>(*child.value(), time_limit(limit), command_text(program, args));
    return LimitedChild(std::move(child.value()), std::move(watch));
}

Outcome<std::int32_t> LimitedChild::wait() const {
    auto code = child_->wait();
    // Checked after the wait returns: an ended-at-limit child's exit code is replaced by
    // wsl_did_not_answer, and other wait failures pass through unchanged.
    if (limit_->expired()) return wsl_did_not_answer();
    return code;
}

// Standard output is read to its end before standard error is read, so all output events come
// before any error event from the child.
void stream_blocks_as_events(const LimitedChild& child, EventSender& events) {
    BlockReaderRules out_rules;
    out_rules.on_read_failure = [&](const std::string& e) { events.error("Error reading stdout: " + e); };
    read_output_blocks(child.stdout_stream(), out_rules, [&](const std::string& line) { events.output(line); });
    BlockReaderRules err_rules;
    err_rules.on_read_failure = [&](const std::string& e) { events.error("Error reading stderr: " + e); };
    read_output_blocks(child.stderr_stream(), err_rules, [&](const std::string& line) { events.error(line); });
}

}  // namespace tessnode::wsl
