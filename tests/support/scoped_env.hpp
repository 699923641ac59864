#pragma once
// Sets (or removes) an environment variable for one test and puts the old value back afterwards.

#include <memory>
#include <optional>
#include <string>

namespace tessnode::testing {

class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
    std::shared_ptr<void> path_alone_;
};

// While the result lives, programs are found through PATH alone. The Windows host looks in the
// system's folders before PATH (Wine's hold a powershell.exe); a test that sets PATH means it to say
// which tools there are, fake ones or none. Elsewhere PATH is all there is, and this does nothing.
std::shared_ptr<void> programs_on_path_alone();

}  // namespace tessnode::testing
