#pragma once
// Only one copy of the program runs per user log-on. A second copy hands its working directory and
// arguments to the first and ends; the first hears of it on its main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/outcome.hpp"

namespace tessnode::desktop {

struct HandOver {
    std::string working_directory;
    std::vector<std::string> args;
};

struct SingleInstanceOptions {
    std::string identifier;  // "com.tessary.node-desktop": the guard's and hand-over's names come from it
    HandOver self;           // what this copy sends when another one runs
    // Runs on the main thread in the first copy each time another copy starts.
    std::function<void(const HandOver&)> on_other_copy;
    // How a listener thread reaches the main thread (the event loop's "call after").
    std::function<void(std::function<void()>)> run_on_main;
    // How long a second copy waits for a first copy that does not answer.
    std::chrono::milliseconds hand_over_timeout{5000};
};

// Held by the first copy for its whole life.
class SingleInstance {
public:
    virtual ~SingleInstance() = default;
};

// First copy: a live guard. Another copy already runs: nullptr once the hand-over has been sent (or
// timed out); the caller then ends with exit code 0 before creating any window.
host::Outcome<std::unique_ptr<SingleInstance>> claim_single_instance(SingleInstanceOptions options);

}  // namespace tessnode::desktop
