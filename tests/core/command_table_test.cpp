/*
 * Tests the command table through command_dispatch, which takes a name and a Payload and returns a
 * DispatchResult variant: Declined for an unknown name, Rejected with a text, or Resolved with
 * JSON. A FakeHost installed by ScopedHostOverride supplies RAM and drive figures for the command
 * bodies, and a LogCapture records their log lines for exact comparison. The tests cover exact
 * name matching, argument decoding per parameter type, bytes payloads, the shape of results, and
 * each body's start and closing log lines.
 */
#include <gtest/gtest.h>

#include "lib/command_table.hpp"
#include "support/fake_host.hpp"
#include "support/log_capture.hpp"

namespace tessnode::lib {
namespace {

using nlohmann::json;

// The third argument is always nullptr here. The default payload is an empty JSON object.
DispatchResult call(std::string_view name, json payload = json::object()) { return command_dispatch(name, Payload(std::move(payload)), nullptr); }
DispatchResult call_raw(std::string_view name, const Payload& payload) {
    return command_dispatch(name, payload, nullptr);
}

// Returns a marker instead of failing, so a wrong outcome shows up inside the EXPECT_EQ message.
std::string rejection(const DispatchResult& r) {
    const auto* rejected = std::get_if<Rejected>(&r);
    return rejected ? rejected->text : "<not rejected>";
}

std::string resolved(const DispatchResult& r) {
    const auto* ok = std::get_if<Resolved>(&r);
    // The marker embeds the rejection text, so a failure shows why the call did not resolve.
    return ok ? ok->json : "<not resolved: " + rejection(r) + ">";
}

TEST(CommandTable, HoldsTheTwentyEightCommandsAndMatchesExactly) {
    EXPECT_EQ(command_names().size(), 28u);
    // These differ from a real name only by case, a trailing space, a missing suffix or a prefix,
    // or are empty. They are Declined, not Rejected, so names match exactly.
    for (const char* name : {"Get_system_ram_gb", "get_system_ram_gb ", "get_system_ram", "plugin:app|version", ""}) {
        EXPECT_TRUE(std::holds_alternative<Declined>(call(name))) << name;
    }
    EXPECT_EQ(command_not_found_text("Get_wsl_instances"), "Command Get_wsl_instances not found");
}

// The decoding rules of every parameter type, each case against the command that takes it.
TEST(CommandTable, DecodesArgumentsByKeyAndType) {
    struct Case {
        const char* command;
        json payload;
        std::string expected;  // "" when the call must resolve
    };
    const std::string prefix = "invalid args `";
    // Notable cases: 8.0 is rejected even though it is whole, and 4294967296 is 2^32, one above
    // the u32 maximum. With memoryGb missing and diskGb of the wrong type, the error is about
    // memoryGb. A JSON array counts as a missing key. A null or absent vhdxPath resolves. Extra
    // keys, and the non-object 42, are accepted by a command that reads no keys.
    const Case cases[] = {
        {"configure_wsl_memory", {{"memoryGb", 8.5}, {"diskGb", 1}}, "invalid args `memoryGb` for command `configure_wsl_memory`: invalid type: floating point `8.5`, expected u32"},
        {"configure_wsl_memory", {{"memoryGb", 8.0}, {"diskGb", 1}}, "invalid args `memoryGb` for command `configure_wsl_memory`: invalid type: floating point `8.0`, expected u32"},
        {"configure_wsl_memory", {{"memoryGb", -1}, {"diskGb", 1}}, "invalid args `memoryGb` for command `configure_wsl_memory`: invalid value: integer `-1`, expected u32"},
        {"configure_wsl_memory", {{"memoryGb", "8"}, {"diskGb", 1}}, "invalid args `memoryGb` for command `configure_wsl_memory`: invalid type: string \"8\", expected u32"},
        {"configure_wsl_memory", {{"memoryGb", 4294967296ull}, {"diskGb", 1}}, "invalid args `memoryGb` for command `configure_wsl_memory`: invalid value: integer `4294967296`, expected u32"},
        {"configure_wsl_memory", {{"memoryGb", 8}}, "invalid args `diskGb` for command `configure_wsl_memory`: command configure_wsl_memory missing required key diskGb"},
        {"configure_wsl_memory", {{"diskGb", "x"}}, "invalid args `memoryGb` for command `configure_wsl_memory`: command configure_wsl_memory missing required key memoryGb"},
        {"get_disk_space_for_path", json::array({"C:\\"}), "invalid args `drivePath` for command `get_disk_space_for_path`: command get_disk_space_for_path missing required key drivePath"},
        {"get_disk_space_for_path", {{"drivePath", nullptr}}, "invalid args `drivePath` for command `get_disk_space_for_path`: invalid type: null, expected a string"},
        {"get_all_drives_space", {{"minDiskGb", "202"}}, "invalid args `minDiskGb` for command `get_all_drives_space`: invalid type: string \"202\", expected f64"},
        {"get_all_drives_space", {{"minDiskGb", 202}}, ""},
        {"import_wsl_from_rootfs_with_streaming", {{"name", "n"}, {"rootfsPath", "p"}, {"vhdxPath", 5}}, "invalid args `vhdxPath` for command `import_wsl_from_rootfs_with_streaming`: invalid type: integer `5`, expected a string"},
        {"import_wsl_from_rootfs_with_streaming", {{"name", "n"}, {"rootfsPath", "p"}, {"vhdxPath", nullptr}}, ""},
        {"import_wsl_from_rootfs_with_streaming", {{"name", "n"}, {"rootfsPath", "p"}}, ""},
        {"open_wsl_terminal", {{"instanceName", "t"}}, "invalid args `user` for command `open_wsl_terminal`: command open_wsl_terminal missing required key user"},
        {"check_multiple_tnd_service_status_with_streaming", {{"instanceNames", json::array()}}, ""},
        {"check_multiple_tnd_service_status_with_streaming", {{"instanceNames", json::array({"a", 1})}}, "invalid args `instanceNames` for command `check_multiple_tnd_service_status_with_streaming`: invalid type: integer `1`, expected a string"},
        {"check_multiple_tnd_service_status_with_streaming", {{"instanceNames", "a"}}, "invalid args `instanceNames` for command `check_multiple_tnd_service_status_with_streaming`: invalid type: string \"a\", expected a sequence"},
        {"get_system_ram_gb", {{"appHandle", 1}, {"extra", true}}, ""},
        {"get_system_ram_gb", json(42), ""},
        {"log_frontend_message", {{"category", "general"}, {"message", ""}, {"appHandle", "x"}}, ""},
    };
    testing::FakeHost fake;
    // 8 << 30 bytes is 8 GiB, enough for get_system_ram_gb to resolve instead of failing.
    fake.ram_bytes = 8ull << 30;
    host::ScopedHostOverride use(fake);
    testing::LogCapture capture;
    for (const Case& c : cases) {
        const DispatchResult r = call(c.command, c.payload);
        if (c.expected.empty()) {
            EXPECT_TRUE(std::holds_alternative<Resolved>(r)) << c.command << " " << c.payload.dump() << " " << rejection(r);
        } else {
            EXPECT_EQ(rejection(r), c.expected) << c.payload.dump();
        }
    }
}

TEST(CommandTable, ARejectedCallRunsNoBodyAndLogsNothing) {
    testing::LogCapture capture;
    // The first call lacks drivePath and the second lacks category. Resolving calls log a start
    // line (see the last test), so an empty capture shows that no body ran.
    EXPECT_NE(rejection(call("get_disk_space_for_path", json::object())), "<not rejected>");
    EXPECT_NE(rejection(call("log_frontend_message", {{"message", "m"}})), "<not rejected>");
    EXPECT_TRUE(capture.lines().empty());
}

TEST(CommandTable, BytesPayloadIsRejectedForTheFirstKey) {
    // A bytes payload fails on the first key of a command that reads keys, and passes for a
    // command that reads none.
    const Payload bytes = RawBytes{{1, 2, 3}};
    EXPECT_EQ(rejection(call_raw("delete_wsl_instance", bytes)),
              "invalid args `instanceName` for command `delete_wsl_instance`: command delete_wsl_instance "
              "expected a value for key instanceName but the IPC call used a bytes payload");
    EXPECT_TRUE(std::holds_alternative<Resolved>(call_raw("get_system_ram_gb", bytes)));
}

TEST(CommandTable, AnswersByKind) {
    testing::FakeHost fake;
    fake.ram_bytes = 16ull << 30;
    host::ScopedHostOverride use(fake);
    testing::LogCapture capture;
    EXPECT_EQ(resolved(call("get_system_ram_gb")),
              R"({"success":true,"message":"{\"total_ram_gb\": 16}","error_code":null,"diagnostics":null})");
    EXPECT_EQ(resolved(call("log_frontend_message", {{"category", "WSL"}, {"message", "hello"}})), "null");
    // "WSL" is logged under general, not wsl: category names match case-sensitively.
    EXPECT_EQ(capture.summary().back(), "INFO general: [FRONTEND] hello");
}

// Bodies of the figures and the page's log line: their start and closing lines.
TEST(CommandBodies, FiguresAndFrontendLines) {
    testing::FakeHost fake;
    fake.ram_bytes = 4ull << 30;
    fake.add_drive('C', host::DriveType::Fixed, host::VolumeSpace{300ull << 30, 500ull << 30});
    host::ScopedHostOverride use(fake);
    testing::LogCapture capture;
    (void)call("get_all_drives_space", {{"minDiskGb", 202}});
    (void)call("get_all_drives_space", {{"minDiskGb", 202.5}});
    (void)call("get_disk_space_for_path", {{"drivePath", "C:\\"}});
    (void)call("get_disk_space_for_path", {{"drivePath", "X:\\"}});
    // With no RAM figure, the RAM query takes its error path.
    fake.ram_bytes.reset();
    (void)call("get_system_ram_gb");
    // The empty "" and the capitalised "Installation" both fall back to general, as the last two
    // expected lines show.
    for (const char* category : {"installation", "general", "wsl", "", "Installation"}) {
        (void)call("log_frontend_message", {{"category", category}, {"message", std::string("to ") + category}});
    }
    std::vector<std::string> lines = capture.summary();
    for (std::string& l : lines) {  // durations vary; keep their shape
        // Each run of digits just before "ms" becomes "N", so "in 12ms" reads "in Nms". Setting
        // pos to start, then searching from pos + 2, skips the "ms" just handled.
        for (auto pos = l.find("ms"); pos != std::string::npos; pos = l.find("ms", pos + 2)) {
            auto start = pos;
            while (start > 0 && std::isdigit(static_cast<unsigned char>(l[start - 1]))) --start;
            if (start < pos) l.replace(start, pos - start, "N");
            pos = start;
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "INFO general: Getting space information for all drives (min requirement: 202GB)",
                         "INFO general: All drives space check completed in Nms - Success: true",
                         "INFO general: Getting space information for all drives (min requirement: 202.5GB)",
                         "INFO general: All drives space check completed in Nms - Success: true",
                         "INFO general: Getting disk space information for path: C:\\",
                         "INFO general: Disk space check for C:\\ completed in Nms - Success: true",
                         "INFO general: Getting disk space information for path: X:\\",
                         "ERROR general: Disk space check for X:\\ failed in Nms: Failed to get disk space information",
                         "INFO general: Getting system RAM information",
                         "ERROR general: System RAM query failed in Nms: Failed to get system RAM information",
                         "INFO installation: [FRONTEND] to installation",
                         "INFO general: [FRONTEND] to general",
                         "INFO wsl: [FRONTEND] to wsl",
                         "INFO general: [FRONTEND] to ",
                         "INFO general: [FRONTEND] to Installation",
                     }));
}

}  // namespace
}  // namespace tessnode::lib
