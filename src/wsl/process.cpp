#include "wsl/process.hpp"

#include "wsl/text.hpp"

namespace tessnode::wsl {

Outcome<ProcessOutput> run_captured(const std::string& program, const std::vector<std::string>& args) {
    auto run = host::current_host().run_captured(program, args);
    if (!run) return run.error();
    return ProcessOutput{run->exit_code, std::move(run->stdout_bytes), std::move(run->stderr_bytes)};
}

Outcome<std::unique_ptr<host::PipedChild>> spawn_piped(const std::string& program,
                                                       const std::vector<std::string>& args) {
    return host::current_host().spawn_piped(program, args);
}

Outcome<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    return host::current_host().spawn_detached(program, args);
}

std::string wsl_error_text(const ProcessOutput& run) {
    std::string err = decode_process_output(run.stderr_bytes);
    if (!is_blank(err)) return err;
    std::string out = decode_process_output(run.stdout_bytes);
    return is_blank(out) ? err : out;
}

}  // namespace tessnode::wsl
