// The instance's storage for container data: an XFS image file mounted on /var/lib/docker.
#include "wsl/events.hpp"
#include "wsl/process.hpp"
#include "wsl/workers/common.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::wsl {

// The steps are joined with &&, so the first failing step stops the rest and its exit code becomes
// the script's. For size 20 the image is made with fallocate -l 20G; the size goes in as decimal
// digits, so it needs no quoting. The fstab line is what lets mount /var/lib/docker find the
// image.
std::string docker_data_setup_script(std::uint32_t size_gb) {
    return "apt update && apt install -y xfsprogs && fallocate -l " + std::to_string(size_gb) +
           "G /docker-data.img && mkfs -t xfs /docker-data.img && echo '/docker-data.img /var/lib/docker xfs "
           "defaults,quota,prjquota,pquota,gquota 0 0' >> /etc/fstab && mkdir -p /var/lib/docker && mount "
           "/var/lib/docker && systemctl daemon-reload";
}

// Every outcome after the window is found ends in one complete event; -1 stands for no exit code.
WorkerEnd docker_data_image_worker(AppHandle app, std::string instance_name, std::uint32_t size_gb) {
    auto window = find_main_window(app);
    if (!window) return window.error();
    EventSender events(std::move(window.value()), "docker_data");
    // Captures instance_name and size_gb by reference; it is only called while the worker runs.
    const auto completion = [&](bool success, std::int32_t exit_code) {
        return json{{"success", success}, {"exit_code", exit_code}, {"instance_name", instance_name}, {"size_gb", size_gb}};
    };

    events.started({{"instance_name", instance_name}, {"size_gb", size_gb}});
    events.output("Creating " + std::to_string(size_gb) + "GB Docker data image...");

    // The script goes to bash as one argument, run as root, under the four-hour DataImage limit.
    auto child =
        LimitedChild::spawn("wsl", root_bash_args(instance_name, docker_data_setup_script(size_gb)), TimeLimit::DataImage);
    if (!child) {
        events.error("Error executing Docker data setup command: " + child.error().text);
        events.complete(completion(false, -1));
        return {};
    }
    stream_blocks_as_events(child.value(), events);
    auto code = child.value().wait();
    // On a timeout, failure_message gives only the did-not-answer text; the output read before it
    // has already been sent as events.
    if (!code) {
        events.error(failure_message(code.error(), "Error waiting for Docker data setup command: "));
        events.complete(completion(false, -1));
        return {};
    }
    // A failing step is explained only by what it printed.
    events.complete(completion(code.value() == 0, code.value()));
    return {};
}

}  // namespace tessnode::wsl
