/*
 * Tests the number-to-text helpers and the host figures (RAM, disk space of a path, fixed drives)
 * that report through CommandResult messages. The Figures fixture routes host queries to a
 * FakeHost for the life of each test, so the readers see only the values the test sets. The last
 * test runs against the real host. Failed readings come back with error_code -1 and a fixed
 * message.
 */
#include <gtest/gtest.h>

#include "helpers/numbers.hpp"
#include "helpers/system_figures.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace tessnode::helpers {
namespace {

using host::DriveType;
using host::VolumeSpace;
// 2^30 bytes.
constexpr std::uint64_t GiB = 1ull << 30;

TEST(NumberTexts, TwoDecimalsRoundTiesToEvenOnTheExactValue) {
    // Rounding works on the exact binary value, with ties to even. 0.125 and 0.375 are exact, so
    // they give 0.12 and 0.38. The double nearest 1.005 lies below it, so it gives 1.00.
    const std::pair<double, const char*> cases[] = {
        {0.125, "0.12"},          {0.375, "0.38"}, {201.996, "202.00"}, {1.005, "1.00"},  // 1.005 is below
        {465.123456, "465.12"},   {0.0, "0.00"},   {1e6 + 0.5, "1000000.50"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(fixed_two_decimals(v), text) << v;
}

TEST(NumberTexts, ShortestForms) {
    EXPECT_EQ(shortest_json_number(465.12), "465.12");
    // shortest_json_number keeps ".0" on whole numbers, and shortest_decimal drops it.
    EXPECT_EQ(shortest_json_number(100.0), "100.0");
    EXPECT_EQ(shortest_json_number(0.12), "0.12");
    EXPECT_EQ(shortest_decimal(202.0), "202");
    EXPECT_EQ(shortest_decimal(202.5), "202.5");
    // Large values are written out digit by digit, never in exponent form.
    EXPECT_EQ(shortest_decimal(1e21), "1000000000000000000000");
    EXPECT_EQ(shortest_decimal(0.0001), "0.0001");
}

class Figures : public ::testing::Test {
protected:
    testing::FakeHost fake;
    // Declared after fake, so the override is built from an already constructed host and destroyed
    // before it.
    host::ScopedHostOverride use{fake};
};

TEST_F(Figures, RamIsWholeGibibytes) {
    // The result is 15, not 16, so whole gibibytes are truncated.
    fake.ram_bytes = 17045651456ull;  // 15.875 GiB
    EXPECT_EQ(wsl::serialize_command_result(read_total_ram()),
              R"({"success":true,"message":"{\"total_ram_gb\": 15}","error_code":null,"diagnostics":null})");
    // With no RAM value the reader fails instead of reporting zero.
    fake.ram_bytes.reset();
    const auto failed = read_total_ram();
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.message, "Failed to get system RAM information");
    EXPECT_EQ(failed.error_code, -1);
}

TEST_F(Figures, PathReportKeepsItsKeyOrder) {
    // Free space is 134217728 bytes = 0.125 GiB, which gives 0.12 (tie to even). Total is
    // 536870912000 + 357913941 = 537228825941 bytes, about 500.333 GiB, which gives 500.33.
    fake.volumes["D:\\Nodes"] = VolumeSpace{GiB / 8, 500 * GiB + GiB / 3};
    const auto r = read_disk_space_for_path("D:\\Nodes");
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.message, R"({"free_gb": 0.12, "total_gb": 500.33, "free_bytes": 134217728, "total_bytes": 537228825941})");
    const auto missing = read_disk_space_for_path("Q:\\nothing");
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.message, "Failed to get disk space information");
    EXPECT_EQ(missing.error_code, -1);
    // The path is ten characters long with a NUL after a known volume path, and it must fail
    // instead of matching that volume.
    EXPECT_FALSE(read_disk_space_for_path(std::string("D:\\Nodes\0x", 10)).success);
}

TEST_F(Figures, DriveListTakesFixedReadableDrivesInLetterOrder) {
    fake.add_drive('E', DriveType::Removable, VolumeSpace{300 * GiB, 400 * GiB});  // USB stick
    fake.add_drive('C', DriveType::Fixed, VolumeSpace{static_cast<std::uint64_t>(201.996 * GiB), 465 * GiB});
    fake.add_drive('Z', DriveType::Remote, VolumeSpace{900 * GiB, 1000 * GiB});
    fake.add_drive('F', DriveType::CdRom, VolumeSpace{1, 2});
    fake.add_drive('G', DriveType::Fixed, std::nullopt);  // locked volume
    fake.add_drive('D', DriveType::Fixed, VolumeSpace{GiB / 8, 100 * GiB});
    // Only Fixed drives with readable space are listed, sorted by letter whatever the order they
    // were added in, with keys in alphabetical order. C has slightly under 201.996 GiB free, below
    // 202, yet meets the requirement: the check uses the rounded 202.00, shown as 202.0.
    const auto r = list_fixed_drives_space(202);
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.message,
              R"([{"drive":"C","free_gb":202.0,"meets_requirements":true,"path":"C:\\","total_gb":465.0},)"
              R"({"drive":"D","free_gb":0.12,"meets_requirements":false,"path":"D:\\","total_gb":100.0}])");
    // A value equal to the requirement counts as meeting it.
    EXPECT_NE(list_fixed_drives_space(0.12).message.find(R"("free_gb":0.12,"meets_requirements":true)"),
              std::string::npos);
}

TEST_F(Figures, NoFixedDriveGivesAnEmptyList) {
    fake.add_drive('A', DriveType::Removable, VolumeSpace{1, 2});
    // Having no fixed drive is a success with an empty array, not an error.
    const auto r = list_fixed_drives_space(202);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, "[]");
    EXPECT_FALSE(r.error_code.has_value());
}

// On the real host: a real folder answers, a missing one fails.
TEST(RealHostFigures, MeasuresARealPath) {
    testing::TempDir dir;
    const auto r = read_disk_space_for_path(dir.path());
    ASSERT_TRUE(r.success) << r.message;
    // On a real volume only the relations between the figures are stable, so the test parses the
    // report and checks those.
    const auto report = nlohmann::json::parse(r.message);
    EXPECT_GT(report["total_bytes"].get<std::uint64_t>(), 0u);
    EXPECT_LE(report["free_bytes"].get<std::uint64_t>(), report["total_bytes"].get<std::uint64_t>());
    EXPECT_FALSE(read_disk_space_for_path(dir.file("does/not/exist")).success);
    EXPECT_TRUE(read_total_ram().success);
}

}  // namespace
}  // namespace tessnode::helpers
