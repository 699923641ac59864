/*
 * Lists each worker that takes the application handle as a named callable with one signature, so
 * that a test can loop over all of them and check a rule they share. Workers that need more
 * arguments get fixed ones here: the instance "tessnode", a 250 GB data image, the list
 * {"tessnode"} for the service checks, and a rootfs path the caller may pass in.
 */
#pragma once
// The twelve workers that take the application handle, callable alike from table-driven tests.

#include <functional>
#include <string>
#include <vector>

#include "wsl/workers/workers.hpp"

namespace tessnode::testing {

// The name is what a table-driven test puts in its trace, so a failure points at one worker.
struct NamedWorker {
    std::string name;
    std::function<wsl::WorkerEnd(wsl::AppHandle)> run;
};

// The default path names no real file; a test that wants the import worker to find its image
// passes a file it wrote itself, as launchers_test does.
inline std::vector<NamedWorker> all_workers(const std::string& rootfs_path = "/nonexistent/rootfs.tar.gz") {
    using namespace wsl;
    return {
        {"availability", [](AppHandle a) { return wsl_availability_check_worker(a); }},
        {"status", [](AppHandle a) { return wsl_status_check_worker(a); }},
        {"diagnostics", [](AppHandle a) { return diagnostics_worker(a); }},
        {"virtualization", [](AppHandle a) { return virtualization_check_worker(a); }},
        {"install", [](AppHandle a) { return wsl_install_worker(a); }},
        {"update", [](AppHandle a) { return wsl_kernel_update_worker(a); }},
        {"import", [rootfs_path](AppHandle a) { return rootfs_import_worker(a, "tessnode", rootfs_path, std::nullopt); }},
        {"docker_data", [](AppHandle a) { return docker_data_image_worker(a, "tessnode", 250); }},
        {"tnd_install", [](AppHandle a) { return tnd_service_install_worker(a, "tessnode"); }},
        {"tnd_checks", [](AppHandle a) { return tnd_service_checks_worker(a, {"tessnode"}); }},
        {"start", [](AppHandle a) { return instance_start_worker(a, "tessnode"); }},
        {"terminate", [](AppHandle a) { return instance_terminate_worker(a, "tessnode"); }},
    };
}

}  // namespace tessnode::testing
