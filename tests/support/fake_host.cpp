/*
 * A test Host whose memory, drive, volume, app-data and environment answers come from public
 * fields and maps that a test fills in. The three child-process methods pass straight to a native
 * host made in the constructor. add_drive keeps drive_mask, drive_types and volumes in step for
 * one drive letter.
 */
#include "support/fake_host.hpp"

namespace tessnode::testing {

FakeHost::FakeHost() : native_(host::make_native_host()) {}

host::Outcome<host::CapturedRun> FakeHost::run_captured(const std::string& program,
                                                        const std::vector<std::string>& args,
                                                        const host::ChildOptions& options,
                                                        std::optional<std::chrono::milliseconds> time_limit) {
    return native_->run_captured(program, args, options, time_limit);
}

host::Outcome<std::unique_ptr<host::PipedChild>> FakeHost::spawn_piped(const std::string& program,
                                                                       const std::vector<std::string>& args,
                                                                       const host::ChildOptions& options) {
    return native_->spawn_piped(program, args, options);
}

host::Outcome<void> FakeHost::spawn_detached(const std::string& program,
                                             const std::vector<std::string>& args) {
    return native_->spawn_detached(program, args);
}

host::DriveType FakeHost::drive_type(const std::string& root) {
    const auto it = drive_types.find(root);
    // A root with no entry reads as NoRootDir, so an unlisted drive has no usable root.
    return it == drive_types.end() ? host::DriveType::NoRootDir : it->second;
}

std::optional<host::VolumeSpace> FakeHost::volume_space(const std::string& path) {
    const auto it = volumes.find(path);
    // A missing path gives nullopt, which is how a failing volume is modelled.
    if (it == volumes.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> FakeHost::environment_variable(const std::string& name) {
    const auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    return it->second;
}

void FakeHost::add_drive(char letter, host::DriveType type, std::optional<host::VolumeSpace> space) {
    // Sets the drive's bit, counted from 'A': 'C' - 'A' = 2, so C adds 1u << 2 = 0x4.
    drive_mask |= 1u << (letter - 'A');
    // Builds the "C:\" form that drive_type looks up, so both use the same key.
    const std::string root = std::string(1, letter) + ":\\";
    drive_types[root] = type;
    // Without a space, no volume entry is made, so volume_space for this root fails.
    if (space) volumes[root] = *space;
}

}  // namespace tessnode::testing
