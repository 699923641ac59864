#pragma once
// Sets (or removes) an environment variable for one test and puts the old value back afterwards.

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
};

}  // namespace tessnode::testing
