/*
 * Each spawn_ function copies what its worker needs into a lambda, hands it to start_detached and
 * returns at once through answer. The answer is a failure carrying the system's text when the
 * thread could not be created, and otherwise ok with a message naming the operation. The launchers
 * share no state, so any of them may be called at any time and from any thread, and the same one
 * may be started again while an earlier run is still going.
 */
#include "wsl/launchers.hpp"

#include <system_error>
#include <thread>

#include "platform/host/system_text.hpp"
#include "wsl/workers/common.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::wsl {
namespace {

// The answer once the thread is (or is not) under way.
CommandResult answer(const host::Outcome<void>& started, std::string message) {
    // The message is built by the caller either way and is dropped when the thread did not start.
    if (!started) return CommandResult::failure(started.error().text);
    return CommandResult::ok(std::move(message));
}

}  // namespace

// std::thread's constructor reports a thread that cannot be created by throwing std::system_error;
// that is turned into a SystemError here, so no launcher throws for it.
host::Outcome<void> start_detached(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error& e) {
        return host::SystemError{host::system_text(e.code())};
    }
    return {};
}

// The workers' own result (only "no window main") has nobody to go to once the thread runs.

CommandResult spawn_wsl_availability_check(AppHandle app) {
    // The handle is captured by value: the lambda runs after this function has returned.
    return answer(start_detached([app] { (void)wsl_availability_check_worker(app); }),
                  "WSL availability check started in background");
}

CommandResult spawn_virtualization_check(AppHandle app) {
    return answer(start_detached([app] { (void)virtualization_check_worker(app); }),
                  "Virtualization check started in background");
}

CommandResult spawn_wsl_status_check(AppHandle app) {
    return answer(start_detached([app] { (void)wsl_status_check_worker(app); }),
                  "WSL status check started in background");
}

CommandResult spawn_diagnostics(AppHandle app) {
    return answer(start_detached([app] { (void)diagnostics_worker(app); }), "WSL diagnostics started in background");
}

CommandResult spawn_wsl_install(AppHandle app) {
    return answer(start_detached([app] { (void)wsl_install_worker(app); }), "WSL installation started in background");
}

CommandResult spawn_wsl_kernel_update(AppHandle app) {
    return answer(start_detached([app] { (void)wsl_kernel_update_worker(app); }),
                  "WSL kernel update started in background");
}

CommandResult spawn_rootfs_import(AppHandle app, const std::string& name, const std::string& rootfs_path,
                                  const std::optional<std::string>& vhdx_path) {
    // The strings come in as references to the caller's objects, which may be gone once this
    // returns, so the lambda holds its own copies for the worker.
    return answer(start_detached([app, name, rootfs_path, vhdx_path] {
                      (void)rootfs_import_worker(app, name, rootfs_path, vhdx_path);
                  }),
                  "WSL import started for instance: " + name + " from " + rootfs_path);
}

CommandResult spawn_docker_data_image(AppHandle app, const std::string& instance_name, std::uint32_t size_gb) {
    return answer(start_detached([app, instance_name, size_gb] {
                      (void)docker_data_image_worker(app, instance_name, size_gb);
                  }),
                  "Docker data image creation started for instance: " + instance_name);
}

CommandResult spawn_tnd_service_install(AppHandle app, const std::string& instance_name) {
    return answer(start_detached([app, instance_name] { (void)tnd_service_install_worker(app, instance_name); }),
                  "TND service installation started in background for: " + instance_name);
}

CommandResult spawn_tnd_service_checks(AppHandle app, std::vector<std::string> instance_names) {
    // The list is taken by value and moved into the lambda, so it is not copied a second time.
    return answer(start_detached([app, names = std::move(instance_names)] {
                      (void)tnd_service_checks_worker(app, names);
                  }),
                  "TND service check started in background");
}

CommandResult spawn_instance_start(AppHandle app, const std::string& name) {
    return answer(start_detached([app, name] { (void)instance_start_worker(app, name); }),
                  "Starting WSL instance " + name + " with persistent mode...");
}

CommandResult spawn_instance_terminate(AppHandle app, const std::string& name) {
    return answer(start_detached([app, name] { (void)instance_terminate_worker(app, name); }),
                  "Terminating WSL instance " + name + " in background...");
}

}  // namespace tessnode::wsl
