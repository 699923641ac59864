/*
 * Makes a new directory under the system temp folder for each TempDir, keeps its path as UTF-8 and
 * removes it with all its contents on destruction; file and write work inside it.
 */
#include "support/temp_dir.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/host/paths.hpp"

namespace tessnode::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    const auto base = fs::temp_directory_path();
    for (;;) {
        std::ostringstream name;
        // The counter keeps names distinct within the process even if the random device repeats a
        // value.
        name << "tessnode-test-" << rd() << '-' << counter++;
        const fs::path candidate = base / name.str();
        std::error_code ec;
        // False when the name is already taken, so the loop tries another.
        if (fs::create_directory(candidate, ec)) {
            path_ = host::path_to_utf8(candidate);
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(host::path_from_utf8(path_), ec);
}

std::string TempDir::file(const std::string& name) const { return host::join_path(path_, name); }

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    const std::string p = file(name);
    std::ofstream out(host::path_from_utf8(p), std::ios::binary | std::ios::trunc);
    out << bytes;
    return p;
}

std::string read_file(const std::string& path) {
    std::ifstream in(host::path_from_utf8(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace tessnode::testing
