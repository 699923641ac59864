#pragma once
// Child processes on Windows: CreateProcessW without a console window, the C runtime's command-line
// convention, an empty standard input, and only the child's own three handles inherited. Each piped
// child runs in a job object of its own, which terminate() ends with everything the child started.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host.hpp"

namespace tessnode::host::win {

Outcome<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                  const ChildOptions& options = {},
                                  std::optional<std::chrono::milliseconds> time_limit = std::nullopt);
Outcome<std::unique_ptr<PipedChild>> spawn_piped(const std::string& program, const std::vector<std::string>& args,
                                                 const ChildOptions& options = {});
Outcome<void> spawn_detached(const std::string& program, const std::vector<std::string>& args);

// The file that runs for `program`: a name with a folder in it is taken as it stands, a bare name is
// looked for in the system's folders first (the system folder, and for powershell.exe its
// WindowsPowerShell\v1.0 folder), then in the folders of PATH, in order; ".exe" is added to a name
// without an extension. PATH may have lost the system folder (broken installers do that), and
// wsl.exe is still there. The current folder is not searched (unlike CreateProcessW's own search),
// so a file that happens to lie there cannot stand in for wsl.exe.
Outcome<std::wstring> find_program(const std::string& program);

// Test seam: for its lifetime, `folders` take the place of the system's folders in that search (none:
// PATH alone). The suites put fake wsl.exe and powershell.exe on PATH, and stand for a missing tool
// with a PATH without them.
class ScopedProgramFolders {
public:
    explicit ScopedProgramFolders(std::vector<std::wstring> folders);
    ~ScopedProgramFolders();
    ScopedProgramFolders(const ScopedProgramFolders&) = delete;
    ScopedProgramFolders& operator=(const ScopedProgramFolders&) = delete;

private:
    std::optional<std::vector<std::wstring>> previous_;
};

}  // namespace tessnode::host::win
