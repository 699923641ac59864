// The virtual-machine test: the PowerShell script as it reaches the child, and the verdict drawn
// from what it prints.
#include "worker_support.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::testing {
namespace {

using ::testing::ElementsAre;

// The script is 207 bytes. The U+2011 hyphen takes three UTF-8 bytes after the five bytes of
// "Hyper", at offsets hyphen+5 to hyphen+7, and every other byte must be below 0x80.
TEST(Virtualization, ScriptReachesPowerShellByteForByte) {
    const std::string_view script = wsl::kVirtualizationScript;
    EXPECT_EQ(script.size(), 207u);
    // Hyper-V with U+2011, the only character outside ASCII.
    const std::size_t hyphen = script.find("Hyper\xE2\x80\x91V");
    ASSERT_NE(hyphen, std::string_view::npos);
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (i < hyphen + 5 || i >= hyphen + 8) {
            EXPECT_LT(static_cast<unsigned char>(script[i]), 0x80) << i;
        }
    }
    EXPECT_TRUE(script.starts_with("$cs = Get-CimInstance Win32_ComputerSystem; $model = $cs.Model; "));
    EXPECT_TRUE(script.ends_with("{ Write-Output \"physical:$model\" }"));

    WorkerWorld w;
    w.tools.on_any("powershell").reply_stdout("physical:Box\n").exit(0);
    ASSERT_TRUE(wsl::virtualization_check_worker(w.rec.app).ok());
    // PowerShell gets exactly two options and the script as one unchanged argument.
    EXPECT_EQ(w.tools.calls(), (std::vector<FakeCall>{{"powershell", {"-NoProfile", "-Command", std::string(script)}}}));
}

// Only the prefix "virtual:" or "physical:" decides the verdict, case-sensitively, so "Physical:"
// is undetermined. Output in UTF-16 is decoded the same as UTF-8, and the text after the colon
// becomes the detected model.
TEST(Virtualization, VerdictFromTheFirstWordOfTheOutput) {
    struct Case {
        std::string out;
        bool utf16;
        std::int32_t code;
        std::string complete;
    };
    const std::vector<Case> cases = {
        {"virtual:Virtual Machine\r\n", false, 0,
         R"j({"message":"This system is a virtual machine (detected: Virtual Machine)","success":false})j"},
        {"physical:Surface Laptop 5\r\n", true, 0,
         R"j({"message":"This system is a physical machine (detected: Surface Laptop 5)","success":true})j"},
        // The exit code is not looked at.
        {"physical:Dell\n", false, 1, R"j({"message":"This system is a physical machine (detected: Dell)","success":true})j"},
        {"physical:", false, 0, R"j({"message":"This system is a physical machine (detected: )","success":true})j"},
        // Only the ends of the whole output are trimmed.
        {"\r\n  physical: A  B\r\nmore\r\n", false, 0,
         R"j({"message":"This system is a physical machine (detected:  A  B\r\nmore)","success":true})j"},
        {"Physical:Dell\n", false, 0, R"j({"message":"Could not determine virtualization status.","success":false})j"},
        {"", false, 1, R"j({"message":"Could not determine virtualization status.","success":false})j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        WorkerWorld w;
        auto rule = w.tools.on_any("powershell");
        if (c.utf16) {
            rule.reply_stdout_utf16(c.out);
        } else {
            rule.reply_stdout(c.out);
        }
        // Every case also writes to standard error, and none of it appears in the message.
        rule.reply_stderr("ignored\n").exit(c.code);
        ASSERT_TRUE(wsl::virtualization_check_worker(w.rec.app).ok());
        // Exactly one event is sent per run, with the outcome in its payload.
        EXPECT_THAT(w.rec.window->lines(), ElementsAre("virtualization_complete " + c.complete));
    }
}

}  // namespace
}  // namespace tessnode::testing
