// The container data image: the setup script as it reaches the instance, and its events.
#include "worker_support.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::testing {
namespace {

using ::testing::ElementsAre;

class DockerDataTest : public WorkerTest {};

TEST_F(DockerDataTest, ScriptRunsAsRootAndItsLinesBecomeEvents) {
    // The script is compared whole, so any change to the setup steps or to the fstab line must be
    // made here too; the 250 passed in appears as "fallocate -l 250G".
    const std::string script =
        "apt update && apt install -y xfsprogs && fallocate -l 250G /docker-data.img && mkfs -t xfs /docker-data.img && "
        "echo '/docker-data.img /var/lib/docker xfs defaults,quota,prjquota,pquota,gquota 0 0' >> /etc/fstab && mkdir "
        "-p /var/lib/docker && mount /var/lib/docker && systemctl daemon-reload";
    EXPECT_EQ(wsl::docker_data_setup_script(250), script);
    // Whatever the name holds, it stays one argument and the script stays as it is.
    const std::string name = "node 'x'; $(reboot)";
    // The exact argument list: the instance name stays a single argument after -d, and the script
    // follows bash -c, so the quotes and $( ) in the name never enter the script text.
    const std::vector<std::string> args = {"-d", name, "--user", "root", "--", "bash", "-c", script};
    // Standard output and error are interleaved in the reply, yet the expected events list every
    // output line before the error line, and the worker's own "Creating..." line before any tool
    // output.
    tools.on("wsl", args).reply_stdout("Reading package lists...\n").reply_stderr("WARNING: apt\n").reply_stdout("meta-data=/docker-data.img\n").exit(0);

    ASSERT_TRUE(wsl::docker_data_image_worker(rec.app, name, 250).ok());
    EXPECT_EQ(tools.calls(), (std::vector<FakeCall>{{"wsl", args}}));
    // The name is JSON-encoded the same way as the event payload, so its quotes and spaces match
    // however the payload escapes them.
    const std::string n = nlohmann::json(name).dump();
    EXPECT_THAT(events(), ElementsAre("docker_data_started {\"instance_name\":" + n + ",\"size_gb\":250}",
                                      R"(docker_data_output "Creating 250GB Docker data image...")",
                                      R"(docker_data_output "Reading package lists...")",
                                      R"(docker_data_output "meta-data=/docker-data.img")",
                                      R"(docker_data_error "WARNING: apt")",
                                      "docker_data_complete {\"exit_code\":0,\"instance_name\":" + n +
                                          ",\"size_gb\":250,\"success\":true}"));
}

TEST_F(DockerDataTest, FailingStepEndsWithItsExitCodeAndNoTextOfOurs) {
    // 4294967295 is the largest 32-bit unsigned value; the rule matches the fallocate text, so the
    // size must reach the script unchanged as well as the events.
    tools.on_containing("wsl", {"fallocate -l 4294967295G"}).reply_stderr("fallocate: No space left on device\n").exit(1);
    ASSERT_TRUE(wsl::docker_data_image_worker(rec.app, "tessnode", 4294967295u).ok());
    // A non-zero exit gives success false with the tool's own code, and the only error line is the
    // tool's.
    EXPECT_THAT(events(), ElementsAre(R"(docker_data_started {"instance_name":"tessnode","size_gb":4294967295})",
                                      R"(docker_data_output "Creating 4294967295GB Docker data image...")",
                                      R"(docker_data_error "fallocate: No space left on device")",
                                      R"(docker_data_complete {"exit_code":1,"instance_name":"tessnode","size_gb":4294967295,"success":false})"));
}

}  // namespace
}  // namespace tessnode::testing
