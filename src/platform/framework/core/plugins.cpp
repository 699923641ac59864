/*
 * Implements the framework's built-in plug-ins and the logging setup they share. The command
 * plug-ins read arguments through Args, answer through the invocation's responder and return true
 * once the command is handled (answered, or handed to a dialog that answers later), false for a
 * command name they do not know. The single-instance and log plug-ins work in setup instead,
 * returning an outcome that lets start-up proceed, fail or exit. LogPluginBuilder collects
 * Settings, build copies them into a LogPlugin, and its setup passes them with the log folder to
 * open_log_files, which installs every sink in one logging::configure call.
 */
#include "platform/framework/core/plugins.hpp"

#include <cstdio>
#include <filesystem>

#include "platform/desktop/autostart.hpp"
#include "platform/desktop/single_instance.hpp"
#include "platform/framework/core/args.hpp"
#include "platform/framework/core/process_args.hpp"
#include "platform/host/host.hpp"
#include "platform/host/paths.hpp"
#include "platform/host/system_text.hpp"

namespace tessnode::framework {
namespace {

using nlohmann::json;

// An absent or null "filters" gives no filters; a present value that is not an array goes to
// args.fail under the name "options". Inside each filter, a missing or non-string name stays empty
// and non-string extensions are skipped, so {"extensions":["png",3]} yields one filter with
// extensions {"png"}.
std::vector<DialogFilter> read_filters(const Args& args, const json& options) {
    std::vector<DialogFilter> out;
    if (!options.contains("filters") || options.at("filters").is_null()) return out;
    const json& filters = options.at("filters");
    if (!filters.is_array()) args.fail("options", "invalid type: filters must be a sequence");
    for (const json& f : filters) {
        DialogFilter filter;
        if (f.contains("name") && f.at("name").is_string()) filter.name = f.at("name").get<std::string>();
        if (f.contains("extensions") && f.at("extensions").is_array()) {
            for (const json& e : f.at("extensions")) {
                if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
            }
        }
        out.push_back(std::move(filter));
    }
    return out;
}

// Yields a value only for a string under `key` in an object; a number, null or missing key all
// give nullopt, so a bad title is ignored rather than rejected.
std::optional<std::string> option_text(const json& options, const char* key) {
    if (options.is_object() && options.contains(key) && options.at(key).is_string()) {
        return options.at(key).get<std::string>();
    }
    return std::nullopt;
}

class DialogPlugin final : public Plugin {
public:
    std::string_view name() const override { return "dialog"; }

    bool invoke(Core& core, std::string_view command, Invocation& inv) override {
        const Args args(inv.cmd, inv.payload);
        const json* found = args.find("options");
        // A missing "options" is treated as an empty object, so every option below falls back to
        // its default.
        const json options = found ? *found : json::object();
        NativeWindow* parent = core.runtime().window(inv.window);
        // The dialog answers after invoke may have returned, so each callback captures its own
        // copy of the responder instead of referring to `inv`.
        Responder responder = inv.responder;
        if (command == "open") {
            OpenDialogOptions o;
            o.directory = args.optional_flag(options, "directory").value_or(false);
            o.multiple = args.optional_flag(options, "multiple").value_or(false);
            o.title = option_text(options, "title");
            o.default_path = option_text(options, "defaultPath");
            o.filters = read_filters(args, options);
            // Read before `o` is moved into open_dialog, because the callback needs it to decide
            // the shape of the answer.
            const bool multiple = o.multiple;
            core.runtime().open_dialog(parent, std::move(o), [responder, multiple](auto paths) mutable {
                // Cancelling or picking nothing resolves null; multiple mode resolves the whole
                // list, single mode only the first path as a plain string.
                if (!paths || paths->empty()) return responder.resolve_null();
                if (multiple) return responder.resolve(*paths);
                responder.resolve(paths->front());
            });
            return true;
        }
        if (command == "save") {
            SaveDialogOptions o;
            o.title = option_text(options, "title");
            o.default_path = option_text(options, "defaultPath");
            o.filters = read_filters(args, options);
            core.runtime().save_dialog(parent, std::move(o), [responder](auto path) mutable {
                if (!path) return responder.resolve_null();
                responder.resolve(*path);
            });
            return true;
        }
        // Unlike open and save, these read their fields from the top level of the arguments, not
        // from an "options" object.
        if (command == "message" || command == "ask" || command == "confirm") {
            MessageDialogOptions o;
            o.message = args.text("message");
            o.title = args.optional_text("title");
            // Any kind other than "error" or "warning", including an unknown one, becomes info.
            const std::string kind = args.optional_text("kind").value_or("info");
            o.kind = kind == "error" ? MessageDialogOptions::Kind::error
                     : kind == "warning" ? MessageDialogOptions::Kind::warning
                                         : MessageDialogOptions::Kind::info;
            o.buttons = command == "message" ? MessageDialogOptions::Buttons::ok
                        : command == "ask"   ? MessageDialogOptions::Buttons::yes_no
                                             : MessageDialogOptions::Buttons::ok_cancel;
            o.ok_label = args.optional_text("okLabel");
            o.cancel_label = args.optional_text("cancelLabel");
            // "ask" and "confirm" resolve true or false from the button pressed; "message" always
            // resolves null.
            const bool boolean_answer = command != "message";
            core.runtime().message_dialog(parent, std::move(o), [responder, boolean_answer](bool accepted) mutable {
                if (boolean_answer) return responder.resolve(accepted);
                responder.resolve_null();
            });
            return true;
        }
        return false;
    }
};

class SingleInstancePlugin final : public Plugin {
public:
    explicit SingleInstancePlugin(OtherCopyCallback cb) : on_other_copy_(std::move(cb)) {}
    std::string_view name() const override { return "single-instance"; }

    // Builds the options for the guard from this process's identifier, command line and working
    // directory, then claims it before the rest of start-up runs.
    SetupOutcome setup(Core& core) override {
        desktop::SingleInstanceOptions options;
        options.identifier = core.config().identifier;
        options.self.args = process_arguments();
        std::error_code ec;
        // The error_code overload keeps an unreadable working directory from throwing; it then
        // hands over an empty path.
        options.self.working_directory = host::path_to_utf8(std::filesystem::current_path(ec));
        // Both callbacks capture `this` and `core` by reference, so they rely on the plug-in and
        // core outliving the guard kept in guard_.
        options.on_other_copy = [this, &core](const desktop::HandOver& h) {
            if (on_other_copy_) on_other_copy_(core, h.args, h.working_directory);
        };
        options.run_on_main = [&core](std::function<void()> task) { core.runtime().run_on_main(std::move(task)); };
        // An error fails start-up; a claim with no guard means another copy already runs and got
        // the hand-over, so this one exits with code 0; otherwise the guard is kept for the
        // plug-in's lifetime.
        auto claimed = desktop::claim_single_instance(std::move(options));
        if (!claimed) return SetupOutcome::failed(claimed.error().text);
        if (!claimed.value()) return SetupOutcome::exit_now(0);
        guard_ = std::move(claimed).value();
        return SetupOutcome::proceed();
    }

private:
    OtherCopyCallback on_other_copy_;
    std::unique_ptr<desktop::SingleInstance> guard_;
};

class AutostartPlugin final : public Plugin {
public:
    explicit AutostartPlugin(std::vector<std::string> args) : args_(std::move(args)) {}
    std::string_view name() const override { return "autostart"; }

    // The entry pairs the product name with this executable's path, so enable, disable and
    // is_enabled all act on the same entry.
    bool invoke(Core& core, std::string_view command, Invocation& inv) override {
        const desktop::AutostartEntry entry{core.config().product_name, core.runtime().executable_path()};
        if (command == "enable") {
            auto r = desktop::enable_autostart(entry);
            // The comma operator sends the rejection and still returns true, marking the command
            // as handled.
            if (!r) return inv.responder.reject(r.error().text), true;
            return inv.responder.resolve_null(), true;
        }
        if (command == "disable") {
            auto r = desktop::disable_autostart(entry);
            if (!r) return inv.responder.reject(r.error().text), true;
            return inv.responder.resolve_null(), true;
        }
        if (command == "is_enabled") {
            auto r = desktop::is_autostart_enabled(entry);
            if (!r) return inv.responder.reject(r.error().text), true;
            return inv.responder.resolve(r.value()), true;
        }
        return false;
    }

private:
    std::vector<std::string> args_;  // the entry starts the program with these (none)
};

class ShellPlugin final : public Plugin {
public:
    std::string_view name() const override { return "shell"; }

    bool invoke(Core& core, std::string_view command, Invocation& inv) override {
        const Args args(inv.cmd, inv.payload);
        if (command == "execute" || command == "spawn") {
            // The page runs no program: whatever the scope lists, a script that got into the page
            // must not start PowerShell or wsl.
            const std::string program = args.text("program");
            inv.responder.reject("program not allowed on the configured shell scope: " + program);
            return true;
        }
        if (command == "open") {
            const std::string path = args.text("path");
            // Only addresses the opener's default scope accepts reach the system handler; others
            // are rejected without opening anything.
            if (!default_url_scope(path)) {
                inv.responder.reject("Scoped shell IO error: the address is not allowed: " + path);
                return true;
            }
            auto r = core.runtime().open_with_default(path);
            if (!r) return inv.responder.reject(r.error().text), true;
            inv.responder.resolve_null();
            return true;
        }
        return false;
    }
};

class OpenerPlugin final : public Plugin {
public:
    std::string_view name() const override { return "opener"; }

    // open_url and open_path check the window's permissions first and share the open_with_default
    // call at the end; reveal_item_in_dir answers on its own branch.
    bool invoke(Core& core, std::string_view command, Invocation& inv) override {
        const Args args(inv.cmd, inv.payload);
        std::string target;
        if (command == "open_url") {
            target = args.text("url");
            if (!core.permissions().url_allowed(inv.window, target)) {
                inv.responder.reject("Not allowed to open url " + target);
                return true;
            }
        } else if (command == "open_path") {
            const std::string path = args.text("path");
            // The raw path is checked against the window's scopes with $APPLOCALDATA and $APPLOG
            // filled in, and only then normalised for opening.
            if (!core.permissions().path_allowed(inv.window, path, core.scope_variables())) {
                inv.responder.reject("Not allowed to open path " + path);
                return true;
            }
            target = normalize_absolute_path(path);
        } else if (command == "reveal_item_in_dir") {
            std::string path;
            // Takes "path" when it is a string, else the first entry of a non-empty "paths" array
            // if that is a string; further entries are ignored.
            if (const json* p = args.find("path"); p && p->is_string()) {
                path = p->get<std::string>();
            } else if (const json* ps = args.find("paths"); ps && ps->is_array() && !ps->empty() && ps->front().is_string()) {
                path = ps->front().get<std::string>();
            } else {
                args.fail("path", "command reveal_item_in_dir missing required key path");
            }
            const std::string normal = normalize_absolute_path(path);
            // normalize_absolute_path returns empty for a relative path, so "docs/a.txt" is
            // rejected here before any file-system call.
            if (normal.empty()) return inv.responder.reject("Not an absolute path: " + path), true;
            // Shown in the file manager, never opened: the item may be a program.
            std::error_code ec;
            // An error while checking counts as the path not existing.
            if (!std::filesystem::exists(host::path_from_utf8(normal), ec)) {
                return inv.responder.reject("Path does not exist: " + path), true;
            }
            auto r = core.runtime().reveal_item(normal);
            if (!r) return inv.responder.reject(r.error().text), true;
            inv.responder.resolve_null();
            return true;
        } else {
            return false;
        }
        auto r = core.runtime().open_with_default(target);
        if (!r) return inv.responder.reject(r.error().text), true;
        inv.responder.resolve_null();
        return true;
    }
};

class OsPlugin final : public Plugin {
public:
    std::string_view name() const override { return "os"; }

    bool invoke(Core& core, std::string_view command, Invocation& inv) override {
        const OsInfo& os = core.os();
        if (command == "platform") return inv.responder.resolve(os.platform), true;
        if (command == "version") return inv.responder.resolve(os.version), true;
        if (command == "family") return inv.responder.resolve(os.family), true;
        if (command == "os_type") return inv.responder.resolve(os.os_type), true;
        if (command == "exe_extension") return inv.responder.resolve(os.exe_extension), true;
        // A missing locale resolves as JSON null rather than an empty string.
        if (command == "locale") return inv.responder.resolve(os.locale ? json(*os.locale) : json()), true;
        return false;
    }
};

class StandardErrorSink final : public logging::Sink {
public:
    // Writes the line then a newline straight to standard error, unformatted beyond what the
    // formatter produced.
    void write_line(std::string_view line) override {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
};

class LogPlugin final : public Plugin {
public:
    explicit LogPlugin(LogPluginBuilder::Settings settings) : settings_(std::move(settings)) {}
    std::string_view name() const override { return "log"; }

    SetupOutcome setup(Core& core) override {
        // Without a known log folder start-up fails, because every file sink lives there.
        const auto dir = core.app_log_dir();
        if (!dir) return SetupOutcome::failed("unknown path: the log folder");
        // Works on a copy, so the stored settings keep default_targets and its empty target list
        // for any later setup.
        LogPluginBuilder::Settings settings = settings_;
        if (settings.default_targets) {
            // The default is a single file named after the package, accepting every log target.
            settings.targets = {{core.config().package_name, [](std::string_view) { return true; }}};
        }
        auto opened = open_log_files(settings, *dir);
        if (!opened) return SetupOutcome::failed(opened.error().text);
        return SetupOutcome::proceed();
    }

private:
    LogPluginBuilder::Settings settings_;
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }
std::unique_ptr<Plugin> make_single_instance_plugin(OtherCopyCallback cb) {
    return std::make_unique<SingleInstancePlugin>(std::move(cb));
}
std::unique_ptr<Plugin> make_autostart_plugin(std::vector<std::string> args) {
    return std::make_unique<AutostartPlugin>(std::move(args));
}
std::unique_ptr<Plugin> make_shell_plugin() { return std::make_unique<ShellPlugin>(); }
std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }
std::unique_ptr<Plugin> make_os_plugin() { return std::make_unique<OsPlugin>(); }

LogPluginBuilder::LogPluginBuilder() {
    // Default line shape: "[<level name>][<target>] <message>".
    settings_.formatter = [](const logging::Record& r) {
        return "[" + std::string(logging::level_name(r.level)) + "][" + std::string(r.target) + "] " +
               std::string(r.message);
    };
}

LogPluginBuilder& LogPluginBuilder::targets(std::vector<LogFileTarget> targets) {
    settings_.targets = std::move(targets);
    // Explicit targets turn off the defaults, so open_log_files then adds neither the
    // package-named file nor the standard-error sink.
    settings_.default_targets = false;
    return *this;
}
LogPluginBuilder& LogPluginBuilder::level(logging::Level level) {
    settings_.level = level;
    return *this;
}
LogPluginBuilder& LogPluginBuilder::rotation_strategy(RotationStrategy strategy) {
    settings_.rotation = strategy;
    return *this;
}
LogPluginBuilder& LogPluginBuilder::max_file_size(std::uint64_t bytes) {
    settings_.max_file_size = bytes;
    return *this;
}
LogPluginBuilder& LogPluginBuilder::timezone_strategy(TimezoneStrategy strategy) {
    settings_.timezone = strategy;
    // Takes the formatter from a freshly built builder, discarding any format() set earlier.
    settings_.formatter = LogPluginBuilder().settings_.formatter;
    return *this;
}
LogPluginBuilder& LogPluginBuilder::format(logging::Formatter formatter) {
    settings_.formatter = std::move(formatter);
    return *this;
}
LogPluginBuilder& LogPluginBuilder::global_filter(logging::TargetFilter filter) {
    settings_.global_filter = std::move(filter);
    return *this;
}
// Passes a copy of the settings, so the builder can go on being changed or built again.
std::unique_ptr<Plugin> LogPluginBuilder::build() { return std::make_unique<LogPlugin>(settings_); }

host::Outcome<void> open_log_files(const LogPluginBuilder::Settings& settings, const std::string& dir) {
    std::error_code ec;
    // The error_code overload also succeeds when the folder already exists; only a real failure
    // stops here.
    std::filesystem::create_directories(host::path_from_utf8(dir), ec);
    if (ec) return host::SystemError{"cannot create the log folder " + dir + ": " + host::system_message(ec)};
    logging::Config config;
    config.max_level = settings.level;
    config.formatter = settings.formatter;
    config.global_filter = settings.global_filter;
    for (const LogFileTarget& t : settings.targets) {
        const std::string path = host::join_path(dir, t.file_name + ".log");
        // keep_all moves an oversized file aside; keep_one deletes it. With the default limit of
        // 40000 bytes a 40001-byte file is removed and reopened empty, while one of exactly 40000
        // is kept and appended to.
        if (settings.rotation == RotationStrategy::keep_all) {
            auto moved = logging::rotate_if_larger(dir, t.file_name, settings.max_file_size);
            if (!moved) return host::SystemError{"cannot move " + path + " aside: " + moved.error().text};
        } else {
            std::error_code size_ec;
            const auto size = std::filesystem::file_size(host::path_from_utf8(path), size_ec);
            // A missing file sets size_ec and is left alone; a failure to remove is ignored and
            // the old file is opened as it is.
            if (!size_ec && size > settings.max_file_size) std::filesystem::remove(host::path_from_utf8(path), size_ec);
        }
        auto sink = logging::open_file_sink(path);
        // Any target that cannot be opened returns before logging::configure, so no sink from this
        // call is installed.
        if (!sink) return host::SystemError{"cannot open " + path + ": " + sink.error().text};
        config.targets.push_back({t.filter, std::move(sink).value()});
    }
    if (settings.default_targets) {
        // The standard-error sink goes after the file sinks and accepts every target.
        config.targets.push_back({[](std::string_view) { return true; }, std::make_shared<StandardErrorSink>()});
    }
    logging::configure(std::move(config));
    return {};
}

}  // namespace tessnode::framework
