// Placeholder until the POSIX child processes are built.
#include "platform/host/posix/processes.hpp"

#include <cerrno>
#include <cstring>

namespace tessnode::host::posix {

SystemError system_error(int error_number) {
    return {std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")"};
}

Outcome<CapturedRun> run_captured(const std::string&, const std::vector<std::string>&) {
    return system_error(ENOSYS);
}
Outcome<std::unique_ptr<PipedChild>> spawn_piped(const std::string&, const std::vector<std::string>&) {
    return system_error(ENOSYS);
}
Outcome<void> spawn_detached(const std::string&, const std::vector<std::string>&) {
    return system_error(ENOSYS);
}

}  // namespace tessnode::host::posix
