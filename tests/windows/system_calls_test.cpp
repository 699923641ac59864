// RAM, drives, disk space, the local data folder and environment variables through the Windows
// host, and the RAM and disk figures built on them.

#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>

#include "helpers/system_figures.hpp"
#include "platform/host/host.hpp"
#include "support/temp_dir.hpp"
#include "win_support.hpp"

namespace tessnode {
namespace {

using wintest::wide;

// Shorthand for the process-wide host that every test here calls.
host::Host& host_() { return host::current_host(); }

TEST(SystemCalls, TotalPhysicalMemoryIsPlausible) {
    const auto bytes = host_().total_physical_memory();
    ASSERT_TRUE(bytes.has_value());
    // At least 64 MiB, a floor any real machine exceeds.
    EXPECT_GE(*bytes, 64ull << 20);

    const auto report = helpers::read_total_ram();
    ASSERT_TRUE(report.success);
    const auto parsed = nlohmann::json::parse(report.message);
    // The helper reports whole GiB, truncated: 17179869184 bytes >> 30 gives 16.
    EXPECT_EQ(parsed.at("total_ram_gb").get<std::uint64_t>(), *bytes >> 30);
}

TEST(SystemCalls, DrivesAndTheirKinds) {
    // Bit n stands for drive letter 'A' + n, so bit 2 is C:.
    const std::uint32_t drives = host_().logical_drives();
    EXPECT_NE(drives & (1u << 2), 0u) << "no C: drive";
    // Only 26 letters exist, so no bit above Z may be set.
    EXPECT_EQ(drives >> 26, 0u);
    EXPECT_EQ(host_().drive_type("C:\\"), host::DriveType::Fixed);
    // Checks only the first letter absent from the mask, which must have no root directory.
    for (int bit = 0; bit < 26; ++bit) {
        if ((drives & (1u << bit)) != 0) continue;
        const std::string root = std::string(1, static_cast<char>('A' + bit)) + ":\\";
        EXPECT_EQ(host_().drive_type(root), host::DriveType::NoRootDir) << root;
        break;
    }
}

TEST(SystemCalls, VolumeSpaceOfRootsAndFolders) {
    const auto root = host_().volume_space("C:\\");
    ASSERT_TRUE(root.has_value());
    EXPECT_GT(root->total_bytes, 0u);
    EXPECT_LE(root->free_bytes_available, root->total_bytes);

    // Any folder of the volume will do, also one whose name is not ASCII.
    testing::TempDir dir;
    const std::string folder = dir.file("Données 数据");
    ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr));
    const auto inside = host_().volume_space(folder);
    ASSERT_TRUE(inside.has_value()) << folder;
    // The first three characters, such as "C:\", name the root of the temporary folder's volume,
    // which must report the same total as the folder inside it.
    const auto temp_root = host_().volume_space(folder.substr(0, 3));
    ASSERT_TRUE(temp_root.has_value());
    EXPECT_EQ(inside->total_bytes, temp_root->total_bytes);

    EXPECT_FALSE(host_().volume_space("C:\\no\\such\\folder\\here").has_value());
    // The 11-character string holds a NUL after the root; it must fail rather than be cut short to
    // "C:\".
    EXPECT_FALSE(host_().volume_space(std::string("C:\\\0Windows", 11)).has_value());
    // Bytes that are not valid UTF-8 must fail rather than be converted.
    EXPECT_FALSE(host_().volume_space("\xff\xfe").has_value());

    const auto report = helpers::read_disk_space_for_path(folder);
    EXPECT_TRUE(report.success) << report.message;
    const auto failed = helpers::read_disk_space_for_path("C:\\no\\such\\folder\\here");
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.message, "Failed to get disk space information");
}

TEST(SystemCalls, FixedDrivesListHasDriveC) {
    // A requirement of 0.0 GB lets every drive meet it, so C: must report true.
    const auto report = helpers::list_fixed_drives_space(0.0);
    ASSERT_TRUE(report.success);
    const auto drives = nlohmann::json::parse(report.message);
    ASSERT_TRUE(drives.is_array());
    bool found = false;
    for (const auto& drive : drives) {
        if (drive.at("drive") != "C") continue;
        found = true;
        EXPECT_EQ(drive.at("path"), "C:\\");
        EXPECT_TRUE(drive.at("meets_requirements").get<bool>());
        EXPECT_GT(drive.at("total_gb").get<double>(), 0.0);
    }
    EXPECT_TRUE(found) << report.message;
}

TEST(SystemCalls, LocalAppDataFolder) {
    const auto folder = host_().local_app_data_dir();
    ASSERT_TRUE(folder.has_value());
    const DWORD attributes = GetFileAttributesW(wide(*folder).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << *folder;
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // The folder the system also names in the environment.
    EXPECT_EQ(folder, host_().environment_variable("LOCALAPPDATA"));
}

TEST(SystemCalls, EnvironmentVariables) {
    const std::string name = wintest::unique_name("TESSNODE_TEST_VARIABLE");
    EXPECT_FALSE(host_().environment_variable(name).has_value());

    struct Case {
        std::wstring value;
        std::optional<std::string> expected;
    };
    // Longer than the first buffer; the system allows up to 32,767 characters.
    const std::string long_value(20000, 'x');
    // An empty value is still a present variable; a lone surrogate has no UTF-8 form, so the read
    // must yield nothing.
    const Case cases[] = {
        {L"", std::string()},
        {L"C:\\Users\\Jürgen Müller", std::string("C:\\Users\\J\u00fcrgen M\u00fcller")},
        {L"\u6570\u636e \U0001F600", std::string("\u6570\u636e \U0001F600")},
        {std::wstring(long_value.begin(), long_value.end()), long_value},
        {std::wstring(L"lone \xD800 surrogate"), std::nullopt},
    };
    for (const auto& c : cases) {
        // Each iteration restores the variable's absence on scope exit, which the check after the
        // loop relies on.
        wintest::ScopedVariable scoped(wide(name), c.value);
        const auto got = host_().environment_variable(name);
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.value.size();
        if (got && c.expected) {
            // Compared with == so a mismatch prints only the sizes, not 20000-character strings.
            EXPECT_TRUE(*got == *c.expected) << c.value.size() << " " << got->size();
        }
    }
    EXPECT_FALSE(host_().environment_variable(name).has_value());
    // The name with an embedded NUL must not be read as PATH.
    EXPECT_FALSE(host_().environment_variable(std::string("PATH\0X", 6)).has_value());
}

}  // namespace
}  // namespace tessnode
