#pragma once
// How long the program waits for each child it runs to its end, and what the user is told when one
// does not answer in time.
//
// wsl.exe can stop answering altogether: after sleep or an update every `wsl` command, `--list`
// and `--shutdown` included, may hang with no output until the computer restarts. The short
// commands run one at a time on the command thread, so one call that never returns would hold every
// call after it; the workers' waits are the page's waits. So every child run to its end has a limit,
// and one that passes it is ended together with everything it started.
//
// Each limit is real time and lies far above what its work takes on a slow computer. A limit never
// cuts off work on the user's data that may still be going on: the image import, the data image and
// the node installer get hours (an import ended half-way leaves a broken instance behind).
//
// | limit            | for                                                      | real time |
// |------------------|----------------------------------------------------------|-----------|
// | WslList          | wsl --list --verbose, wsl --list --all                   | 30 s      |
// | ServiceQuery     | each systemctl query of the node service's state         | 60 s      |
// | InstanceCommand  | wsl.conf write, node token read, installer logs' removal | 120 s     |
// |                  | and read (bash as root in an instance)                   |           |
// | Terminate        | wsl --terminate                                          | 60 s      |
// | Shutdown         | wsl --shutdown                                           | 120 s     |
// | Unregister       | wsl --unregister                                         | 5 min     |
// | WslStatus        | wsl --status                                             | 60 s      |
// | PowerShell       | the virtualization query, Restart-Computer, .wslconfig   | 60 s      |
// | IdentityCopy     | Copy-Item to or from \\wsl$                              | 120 s     |
// | WslInstall       | wsl --install --no-distribution                          | 2 h       |
// | KernelUpdate     | wsl --update                                             | 2 h       |
// | Import           | wsl --import                                             | 4 h       |
// | DataImage        | the container data image script                          | 4 h       |
// | NodeInstaller    | the node installer command                               | 8 h       |
//
// Why these: a command into a stopped instance boots it, and WSL's init holds the command until
// systemd is up or 10 s have passed, so a query needs a boot plus 10 s at most; the list touches no
// instance; the wsl.conf write is a new instance's first boot, and a copy through \\wsl$ boots a
// stopped instance too. A shutdown stops every instance, an unregister deletes an instance's disk.
// WSL's installation and kernel update download Microsoft's packages; the import unpacks about
// 1.5 GB onto a virtual disk (minutes on a slow disk, with a virus scanner); the data image installs
// the XFS tools and formats a file of up to terabytes; the node installer downloads the node's
// software (gigabytes, which take hours on a slow line) and prints nothing on our pipe meanwhile.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/host/outcome.hpp"

namespace tessnode::wsl {

enum class TimeLimit {
    WslList,
    ServiceQuery,
    InstanceCommand,
    Terminate,
    Shutdown,
    Unregister,
    WslStatus,
    PowerShell,
    IdentityCopy,
    WslInstall,
    KernelUpdate,
    Import,
    DataImage,
    NodeInstaller,
};

// The limit as it applies now: the real time above, scaled while a ScopedTimeLimitScale lives;
// never below 1 ms.
std::chrono::milliseconds time_limit(TimeLimit which);

// Test seam: every limit is multiplied by `factor` for the guard's lifetime (the whole-flow host
// brings them down to a tenth, so that a hung simulated WSL ends in seconds; a unit test scales them
// so that the limit of the command it leaves hanging becomes `which_becomes`, and every other limit
// keeps its ratio to it). Guards nest; each restores the factor it found. Workers read the factor
// on their own threads, so set it before they start.
class ScopedTimeLimitScale {
public:
    explicit ScopedTimeLimitScale(double factor);
    ScopedTimeLimitScale(TimeLimit which, std::chrono::milliseconds which_becomes);
    ~ScopedTimeLimitScale();
    ScopedTimeLimitScale(const ScopedTimeLimitScale&) = delete;
    ScopedTimeLimitScale& operator=(const ScopedTimeLimitScale&) = delete;

private:
    double previous_;
};

// What the user is told when WSL did not answer within its limit: the whole message of the answer,
// shown by the page as it stands.
inline constexpr std::string_view kWslDidNotAnswer =
    "WSL is not responding. Restarting the computer, or running wsl --shutdown in a terminal, usually helps.";
// The same for a PowerShell step that touches no instance.
inline constexpr std::string_view kPowerShellDidNotAnswer =
    "Windows PowerShell is not responding. Restarting the computer usually helps.";

// The failure of a call in which WSL did not answer.
inline host::SystemError wsl_did_not_answer() { return host::SystemError{std::string(kWslDidNotAnswer), true}; }

// Whether a run ended at its limit rather than by itself.
template <class T>
bool timed_out(const host::Outcome<T>& run) {
    return !run.ok() && run.error().timed_out;
}

// What stands for a failed run in a log line: the system's text, or the did-not-answer text when
// the run ended at its limit.
inline std::string failure_reason(const host::SystemError& error, std::string_view did_not_answer = kWslDidNotAnswer) {
    return error.timed_out ? std::string(did_not_answer) : error.text;
}
// A message for a run that gave no answer: `prefix` and the system's text, or, when the run ended
// at its limit, the did-not-answer text alone, as the user is to read it.
inline std::string failure_message(const host::SystemError& error, std::string_view prefix,
                                   std::string_view did_not_answer = kWslDidNotAnswer) {
    return error.timed_out ? std::string(did_not_answer) : std::string(prefix) + error.text;
}

}  // namespace tessnode::wsl
