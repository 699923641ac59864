#pragma once
// What the Windows tests share: the helper programs' paths, bounded waits, a scoped environment
// variable.

#include <windows.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tessnode::wintest {

// Full Windows paths of the helper programs (taken while the current folder is the build's).
const std::string& child_path();
const std::string& probe_path();

// UTF-8 <-> UTF-16 for test data known to be valid.
std::wstring wide(const std::string& text);
std::string narrow(const std::wstring& text);

// Runs `f` on a thread of its own and waits at most `limit` for it; nullopt when it did not finish
// (the thread is then left behind, so that a hang fails the test instead of the whole run).
template <class F>
auto within(std::chrono::milliseconds limit, F f) -> std::optional<decltype(f())> {
    using R = decltype(f());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return result.get();
}

// Sets (or, with nullopt, removes) an environment variable, and puts the old value back at the end.
class ScopedVariable {
public:
    ScopedVariable(const std::wstring& name, const std::optional<std::wstring>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::wstring name_;
    std::optional<std::wstring> previous_;
};

// A name no other test run uses at the same time.
std::string unique_name(const std::string& prefix);

}  // namespace tessnode::wintest
