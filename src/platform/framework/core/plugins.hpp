#pragma once
// The plug-ins an application registers: dialogs, single instance, start with the session,
// running external programs, opening paths and addresses, operating-system facts, logging.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/core/app.hpp"
#include "platform/logging/logging.hpp"

namespace tessnode::framework {

std::unique_ptr<Plugin> make_dialog_plugin();

// `on_other_copy` runs on the main thread in the first copy, with the other copy's arguments and
// working directory. A second copy hands over and ends the build with exit code 0.
using OtherCopyCallback =
    std::function<void(Core&, const std::vector<std::string>& args, const std::string& cwd)>;
std::unique_ptr<Plugin> make_single_instance_plugin(OtherCopyCallback on_other_copy);

// The start entry runs the executable with `args` (none by default).
std::unique_ptr<Plugin> make_autostart_plugin(std::vector<std::string> args = {});

std::unique_ptr<Plugin> make_shell_plugin();
std::unique_ptr<Plugin> make_opener_plugin();
std::unique_ptr<Plugin> make_os_plugin();

// One file per target in the log folder.
struct LogFileTarget {
    std::string file_name;            // configured name; the file on disk adds ".log"
    logging::TargetFilter filter;
};

enum class RotationStrategy { keep_one, keep_all };
// Time stamps of files moved aside are written in UTC.
enum class TimezoneStrategy { use_utc };

class LogPluginBuilder {
public:
    LogPluginBuilder();
    // Replaces the default targets (standard output and one file).
    LogPluginBuilder& targets(std::vector<LogFileTarget> targets);
    LogPluginBuilder& level(logging::Level level);
    LogPluginBuilder& rotation_strategy(RotationStrategy strategy);
    LogPluginBuilder& max_file_size(std::uint64_t bytes);
    // Puts back the default line format too, so set the format afterwards.
    LogPluginBuilder& timezone_strategy(TimezoneStrategy strategy);
    LogPluginBuilder& format(logging::Formatter formatter);
    LogPluginBuilder& global_filter(logging::TargetFilter filter);
    std::unique_ptr<Plugin> build();

    struct Settings {
        std::vector<LogFileTarget> targets;
        logging::Level level = logging::Level::Trace;
        RotationStrategy rotation = RotationStrategy::keep_one;
        std::uint64_t max_file_size = 40000;
        TimezoneStrategy timezone = TimezoneStrategy::use_utc;
        logging::Formatter formatter;
        logging::TargetFilter global_filter;
        bool default_targets = true;
    };
    const Settings& settings() const { return settings_; }

private:
    Settings settings_;
};


// The log folder is made and the files opened (after the size rule) in `dir`.
host::Outcome<void> open_log_files(const LogPluginBuilder::Settings& settings, const std::string& dir);

}  // namespace tessnode::framework
