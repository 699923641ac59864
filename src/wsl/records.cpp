/*
 * Builds the records' two JSON forms: the text form by hand into a string, and the value form as
 * nlohmann::json objects (whose default object type keeps keys sorted). ObjectWriter appends '{'
 * when built and '}' when destroyed. Its key() writes the separator and the quoted key, then
 * returns the same buffer so the caller appends that member's value right after. Each value must
 * be complete before the next key() call or before the writer goes out of scope.
 */
#include "wsl/records.hpp"

namespace tessnode::wsl {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// One member of the text form: "key":value, with the separator before all but the first.
class ObjectWriter {
public:
    // The writer's lifetime decides where the object ends, so nested writers close their object
    // before the outer one writes its next key.
    explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
    ~ObjectWriter() { out_ += '}'; }

    // `k` is written as it stands, without escaping, so only plain literal keys fit here.
    std::string& key(std::string_view k) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += '"';
        out_ += k;
        out_ += "\":";
        return out_;
    }

private:
    std::string& out_;
    bool first_ = true;
};

void write_fix_commands(std::string& out, const FixCommands& f) {
    ObjectWriter w(out);
    append_json_string(w.key("enable_wsl"), f.enable_wsl);
    append_json_string(w.key("enable_vm_platform"), f.enable_vm_platform);
}

void write_diagnostics(std::string& out, const WslDiagnostics& d) {
    ObjectWriter w(out);
    append_bool(w.key("wsl_enabled"), d.wsl_enabled);
    append_bool(w.key("vm_platform_enabled"), d.vm_platform_enabled);
    append_bool(w.key("kernel_missing"), d.kernel_missing);
    // The nested object is written straight into the shared buffer after the key, so its braces
    // sit inside the outer object.
    std::string& v = w.key("fix_commands");
    if (d.fix_commands) {
        write_fix_commands(v, *d.fix_commands);
    } else {
        v += "null";
    }
}

}  // namespace

FixCommands FixCommands::standard() {
    return {"dism.exe /online /enable-feature /featurename:Microsoft-Windows-Subsystem-Linux /all /norestart",
            "dism.exe /online /enable-feature /featurename:VirtualMachinePlatform /all /norestart"};
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    // Bytes that need no escape are copied in whole stretches rather than one by one.
    std::size_t run = 0;  // start of the current stretch copied unchanged
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char* esc = nullptr;
        switch (c) {
            case '"': esc = "\\\""; break;
            case '\\': esc = "\\\\"; break;
            case '\b': esc = "\\b"; break;
            case '\t': esc = "\\t"; break;
            case '\n': esc = "\\n"; break;
            case '\f': esc = "\\f"; break;
            case '\r': esc = "\\r"; break;
            default:
                // Bytes from 0x20 up, other than " and \, stay in the current stretch, including
                // 0x7F and UTF-8 bytes.
                if (c >= 0x20) continue;
        }
        // The pending stretch is flushed before the escape. For "a\nb": at i=1 "a" is copied, run
        // becomes 2, "\n" is written, and the end copies "b".
        out.append(text.data() + run, i - run);
        run = i + 1;
        if (esc != nullptr) {
            out += esc;
        } else {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

std::string serialize_command_result(CommandResult r) {
    std::string out;
    out.reserve(128);
    {
        ObjectWriter w(out);
        append_bool(w.key("success"), r.success);
        append_json_string(w.key("message"), r.message);
        std::string& code = w.key("error_code");
        // A missing code is written as a bare null, not as a quoted string.
        code += r.error_code ? std::to_string(*r.error_code) : "null";
        std::string& diag = w.key("diagnostics");
        if (r.diagnostics) {
            write_diagnostics(diag, *r.diagnostics);
        } else {
            diag += "null";
        }
    }
    return out;
}

std::string serialize_wsl_instance(const WslInstance& i) {
    std::string out;
    out.reserve(128);
    {
        ObjectWriter w(out);
        append_json_string(w.key("name"), i.name);
        append_json_string(w.key("state"), i.state);
        append_json_string(w.key("version"), i.version);
        append_bool(w.key("is_default"), i.is_default);
    }
    return out;
}

std::string serialize_wsl_diagnostics(const WslDiagnostics& d) {
    std::string out;
    out.reserve(128);
    write_diagnostics(out, d);
    return out;
}

std::string serialize_fix_commands(const FixCommands& f) {
    std::string out;
    out.reserve(128);
    write_fix_commands(out, f);
    return out;
}

nlohmann::json fix_commands_to_value(const FixCommands& f) {
    return nlohmann::json{{"enable_wsl", f.enable_wsl}, {"enable_vm_platform", f.enable_vm_platform}};
}

nlohmann::json wsl_diagnostics_to_value(const WslDiagnostics& d) {
    nlohmann::json v = nlohmann::json::object();
    v["wsl_enabled"] = d.wsl_enabled;
    v["vm_platform_enabled"] = d.vm_platform_enabled;
    v["kernel_missing"] = d.kernel_missing;
    // An absent value becomes JSON null, as in the text form.
    v["fix_commands"] = d.fix_commands ? fix_commands_to_value(*d.fix_commands) : nlohmann::json(nullptr);
    return v;
}

}  // namespace tessnode::wsl
