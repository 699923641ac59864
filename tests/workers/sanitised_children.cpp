// The fake tools are built with the same sanitizer as the tests. A child under ThreadSanitizer
// waits a second at exit by default, which would blur the one timing a worker looks at (the
// keep-alive check after 1.5 s) and slow every run down; set before any thread starts.
#include <cstdlib>
#include <string>

namespace {

[[maybe_unused]] const bool children_exit_at_once = [] {
#if defined(__SANITIZE_THREAD__)
    const char* options = std::getenv("TSAN_OPTIONS");
    std::string value = options != nullptr ? std::string(options) + ":" : std::string();
    setenv("TSAN_OPTIONS", (value + "atexit_sleep_ms=0").c_str(), 1);
#endif
    return true;
}();

}  // namespace
