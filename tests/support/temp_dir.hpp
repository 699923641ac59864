#pragma once
// A fresh folder for one test, removed with everything in it at the end.

#include <string>

namespace tessnode::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // `path()` joined with `name`.
    std::string file(const std::string& name) const;
    // Writes `bytes` to `name` (created or truncated); returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

std::string read_file(const std::string& path);

}  // namespace tessnode::testing
