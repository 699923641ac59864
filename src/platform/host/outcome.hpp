#pragma once
// A value or the operating system's words for why there is none. Failures are values here: nothing
// in the host layer or the core throws across a module boundary.

#include <string>
#include <utility>
#include <variant>

namespace tessnode::host {

// The system's text for a failure, as the messages of the program show it after a colon.
struct SystemError {
    std::string text;
    // The child was still running at its time limit and has been ended, with what it started.
    bool timed_out = false;
};

template <class T>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Outcome(SystemError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const SystemError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, SystemError> state_;
};

template <>
class [[nodiscard]] Outcome<void> {
public:
    Outcome() = default;
    Outcome(SystemError error) : error_(std::move(error)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const SystemError& error() const { return error_; }

private:
    SystemError error_;
    bool ok_ = true;
};

}  // namespace tessnode::host
