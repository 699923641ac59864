/*
 * Sets or removes one environment variable for the life of a ScopedEnv, and on destruction
 * restores its earlier value or its absence. Windows goes through wide strings and the host's
 * UTF-8 path conversions; elsewhere setenv and unsetenv do the work. For PATH the object also
 * keeps the result of programs_on_path_alone alive until the old PATH is back.
 */
#include "support/scoped_env.hpp"

#include <cstdlib>

#include "platform/host/paths.hpp"

#ifdef _WIN32
#include <filesystem>

#include "platform/host/windows/processes.hpp"
#endif

namespace tessnode::testing {
namespace {

#ifdef _WIN32
std::wstring wide(const std::string& text) { return host::path_from_utf8(text).wstring(); }
std::optional<std::string> get(const std::string& name) {
    const wchar_t* v = _wgetenv(wide(name).c_str());
    if (v == nullptr) return std::nullopt;
    return host::path_to_utf8(std::filesystem::path(v));
}
void put(const std::string& name, const std::optional<std::string>& value) {
    // An empty value removes the variable, so nullopt unsets it here as unsetenv does elsewhere.
    _wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
}
#else
std::optional<std::string> get(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}
void put(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}
#endif

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), previous_(get(name_)) {
    // Taken before the new PATH is put in place.
    if (name_ == "PATH") path_alone_ = programs_on_path_alone();
    put(name_, value);
}

ScopedEnv::~ScopedEnv() {
    put(name_, previous_);
    path_alone_.reset();
}

std::shared_ptr<void> programs_on_path_alone() {
#ifdef _WIN32
    return std::make_shared<host::win::ScopedProgramFolders>(std::vector<std::wstring>{});
#else
    return nullptr;
#endif
}

}  // namespace tessnode::testing
