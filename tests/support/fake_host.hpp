#pragma once
// A host with the figures a test chooses (drive letters, odd RAM sizes, failing volumes). Child
// processes go to the real host unless a test replaces them too.

#include <map>
#include <optional>
#include <string>

#include "platform/host/host.hpp"

namespace tessnode::testing {

class FakeHost : public host::Host {
public:
    FakeHost();

    std::optional<std::uint64_t> ram_bytes;
    std::uint32_t drive_mask = 0;
    std::map<std::string, host::DriveType> drive_types;          // by root, "C:\"
    std::map<std::string, host::VolumeSpace> volumes;             // by path as given
    std::optional<std::string> app_data_dir;
    std::map<std::string, std::string> environment;

    host::Outcome<host::CapturedRun> run_captured(
        const std::string& program, const std::vector<std::string>& args, const host::ChildOptions& options = {},
        std::optional<std::chrono::milliseconds> time_limit = std::nullopt) override;
    host::Outcome<std::unique_ptr<host::PipedChild>> spawn_piped(const std::string& program,
                                                                 const std::vector<std::string>& args,
                                                                 const host::ChildOptions& options = {}) override;
    host::Outcome<void> spawn_detached(const std::string& program,
                                       const std::vector<std::string>& args) override;
    std::optional<std::uint64_t> total_physical_memory() override { return ram_bytes; }
    std::uint32_t logical_drives() override { return drive_mask; }
    host::DriveType drive_type(const std::string& root) override;
    std::optional<host::VolumeSpace> volume_space(const std::string& path) override;
    std::optional<std::string> local_app_data_dir() override { return app_data_dir; }
    std::optional<std::string> environment_variable(const std::string& name) override;

    // Adds drive `letter` of `type`, with `free`/`total` bytes unless it should fail.
    void add_drive(char letter, host::DriveType type, std::optional<host::VolumeSpace> space);

private:
    std::unique_ptr<host::Host> native_;
};

}  // namespace tessnode::testing
