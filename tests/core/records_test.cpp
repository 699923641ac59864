/*
 * Checks the JSON text written for command results, WSL instances, diagnostics and fix commands:
 * keys in declaration order, absent optionals as null, and exact string escaping.
 * wsl_diagnostics_to_value yields a JSON value whose dump sorts keys, unlike the text serializers,
 * and the last test checks both forms side by side.
 */
#include <gtest/gtest.h>

#include "wsl/records.hpp"

namespace tessnode::wsl {
namespace {

TEST(CommandResultText, WritesEveryFieldInDeclarationOrder) {
    // ok leaves error_code and diagnostics as null. failure writes its code as a plain signed
    // integer, and an empty message stays an empty string.
    EXPECT_EQ(serialize_command_result(CommandResult::ok("WSL installation started in background")),
              R"({"success":true,"message":"WSL installation started in background","error_code":null,"diagnostics":null})");
    EXPECT_EQ(serialize_command_result(CommandResult::failure("", -444)),
              R"({"success":false,"message":"","error_code":-444,"diagnostics":null})");
    EXPECT_EQ(serialize_command_result(CommandResult::failure("x", 2143878910)),
              R"({"success":false,"message":"x","error_code":2143878910,"diagnostics":null})");
}

TEST(CommandResultText, EscapesTextsExactly) {
    struct Case {
        std::string message;
        std::string written;
    };
    const Case cases[] = {
        {R"({"total_ram_gb": 15})", R"("{\"total_ram_gb\": 15}")"},
        {R"(C:\Users\me)", R"("C:\\Users\\me")"},
        {"line one\nline two\r\n", R"("line one\nline two\r\n")"},
        {std::string("\b\t\f\x01\x1f", 5), R"("\b\t\f\u0001\u001f")"},
        {std::string("nul\0end", 7), R"("nul\u0000end")"},
        {"a/b Straße 节点", "\"a/b Straße 节点\""},
        {"\x7f", "\"\x7f\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serialize_command_result(CommandResult::ok(c.message)),
                  R"({"success":true,"message":)" + c.written + R"(,"error_code":null,"diagnostics":null})")
            << c.message;
    }
}

TEST(CommandResultText, NestsDiagnosticsInDeclarationOrder) {
    CommandResult r = CommandResult::ok("m");
    // The diagnostics object replaces null inside the result. FixCommands::standard supplies the
    // two dism command lines, with enable_wsl first.
    r.diagnostics = WslDiagnostics{false, true, true, FixCommands::standard()};
    EXPECT_EQ(serialize_command_result(r),
              R"({"success":true,"message":"m","error_code":null,"diagnostics":{"wsl_enabled":false,"vm_platform_enabled":true,"kernel_missing":true,"fix_commands":{"enable_wsl":"dism.exe /online /enable-feature /featurename:Microsoft-Windows-Subsystem-Linux /all /norestart","enable_vm_platform":"dism.exe /online /enable-feature /featurename:VirtualMachinePlatform /all /norestart"}}})");
}

TEST(WslInstanceText, WritesNameStateVersionDefault) {
    // Fields are given as name, state, version, is_default. version stays a string even when it
    // looks numeric, and quotes in the name are escaped.
    EXPECT_EQ(serialize_wsl_instance({"tessnode", "Running", "2", true}),
              R"({"name":"tessnode","state":"Running","version":"2","is_default":true})");
    EXPECT_EQ(serialize_wsl_instance({"Ubuntu \"x\"", "Stopped", "?", false}),
              R"({"name":"Ubuntu \"x\"","state":"Stopped","version":"?","is_default":false})");
}

TEST(DiagnosticsForms, TextKeepsDeclarationOrderValueSortsKeys) {
    const WslDiagnostics fine{true, true, false, std::nullopt};
    EXPECT_EQ(serialize_wsl_diagnostics(fine),
              R"({"wsl_enabled":true,"vm_platform_enabled":true,"kernel_missing":false,"fix_commands":null})");
    // The value form sorts keys alphabetically, so fix_commands comes first.
    EXPECT_EQ(wsl_diagnostics_to_value(fine).dump(),
              R"({"fix_commands":null,"kernel_missing":false,"vm_platform_enabled":true,"wsl_enabled":true})");

    const WslDiagnostics broken{true, false, false, FixCommands::standard()};
    const std::string value = wsl_diagnostics_to_value(broken).dump();
    // Alphabetical order puts enable_vm_platform before enable_wsl in the value form, while the
    // text form still starts with enable_wsl.
    EXPECT_LT(value.find("enable_vm_platform"), value.find("enable_wsl"));
    EXPECT_EQ(serialize_fix_commands(FixCommands::standard()).find(R"({"enable_wsl":)"), 0u);
}

}  // namespace
}  // namespace tessnode::wsl
