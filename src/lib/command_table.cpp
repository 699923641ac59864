/*
 * Decodes and runs the page's commands by name. command_dispatch looks the name up in a fixed
 * table, hands the entry's runner an ArgDecoder over the call's payload, and turns the body's
 * Reply into a DispatchResult. Each runner reads its arguments in table order, so the first bad
 * key throws a DecodeFailure before the body runs, and command_dispatch turns that into a Rejected
 * text. Unknown names give Declined. A CommandResult is always resolved, whether or not it
 * succeeded; only the two Outcome answers can be rejected.
 */
#include "lib/command_table.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>

#include "lib/command_bodies.hpp"
#include "wsl/records.hpp"

namespace tessnode::lib {
namespace {

using nlohmann::json;

// Why one argument could not be decoded; ends the call before any body runs.
struct DecodeFailure {
    // The key being read when decoding stopped.
    std::string key;
    // The text after the colon in the Rejected message.
    std::string reason;
};

// Describes a JSON value the way the type-mismatch reasons quote it.
std::string describe(const json& value) {
    // Integers and floats are told apart by the stored type, so 8 reads "integer `8`" and 8.0
    // reads "floating point `8.0`"; a string is dumped with its quotes, e.g. string "8".
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer: return "integer `" + value.dump() + "`";
        case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case json::value_t::string: return "string " + value.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type(const json& value, std::string_view expected) {
    // E.g. "8" where u32 is wanted gives: invalid type: string "8", expected u32.
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

// Reads the arguments of one call by key, in the order the entry asks for them.
class ArgDecoder {
public:
    // Holds a view of the name and a reference to the payload, so it must not outlive the call;
    // command_dispatch keeps it inside one try block.
    ArgDecoder(std::string_view command, const Payload& payload)
        : command_(command), payload_(payload) {}

    std::string text(std::string_view key) {
        const json& v = require(key);
        // A missing key fails inside require, before the type is checked.
        if (!v.is_string()) fail(key, invalid_type(v, "a string"));
        return v.get<std::string>();
    }

    std::optional<std::string> optional_text(std::string_view key) {
        const json* v = find(key);
        // An absent key and JSON null both mean no value; any other non-string value is a type
        // failure.
        if (v == nullptr || v->is_null()) return std::nullopt;
        if (!v->is_string()) fail(key, invalid_type(*v, "a string"));
        return v->get<std::string>();
    }

    std::uint32_t u32(std::string_view key) {
        const json& v = require(key);
        // Only a whole number written without fraction or exponent: 8.0 and 8e0 are floats here.
        const bool in_range = v.is_number_unsigned()
                                  ? v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                                  : v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
                                        v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
        if (in_range) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
        // is_number_integer is true for signed and unsigned alike, so an out-of-range whole number
        // gets "invalid value: integer `5000000000`, expected u32", while 8.0 or "8" falls through
        // to the type message.
        if (v.is_number_integer()) fail(key, "invalid value: integer `" + v.dump() + "`, expected u32");
        fail(key, invalid_type(v, "u32"));
    }

    double f64(std::string_view key) {
        const json& v = require(key);
        // Any JSON number passes, integer or float, so 20 and 20.5 both decode.
        if (!v.is_number()) fail(key, invalid_type(v, "f64"));
        return v.get<double>();
    }

    std::vector<std::string> texts(std::string_view key) {
        const json& v = require(key);
        // Fails on the first non-string item, quoting that item under the whole key; nothing
        // decoded so far is kept.
        if (!v.is_array()) fail(key, invalid_type(v, "a sequence"));
        std::vector<std::string> out;
        out.reserve(v.size());
        for (const json& item : v) {
            if (!item.is_string()) fail(key, invalid_type(item, "a string"));
            out.push_back(item.get<std::string>());
        }
        return out;
    }

private:
    [[noreturn]] void fail(std::string_view key, std::string reason) const {
        // Throws rather than returning, so a runner needs no error checks; the exception reaches
        // command_dispatch's catch.
        throw DecodeFailure{std::string(key), std::move(reason)};
    }

    // The member, or null when the key is missing (also when the payload is not an object).
    const json* find(std::string_view key) const {
        // A bytes payload has no keys, so reading any key fails; a command that reads no arguments
        // never gets here, and so it accepts such a payload.
        if (std::holds_alternative<RawBytes>(payload_)) {
            fail(key, "command " + std::string(command_) + " expected a value for key " +
                          std::string(key) + " but the IPC call used a bytes payload");
        }
        const json& body = std::get<json>(payload_);
        // A JSON body that is not an object, e.g. an array, makes every key count as missing.
        if (!body.is_object()) return nullptr;
        const auto it = body.find(key);
        return it == body.end() ? nullptr : &*it;
    }

    const json& require(std::string_view key) const {
        const json* v = find(key);
        if (v == nullptr) {
            fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
        }
        return *v;
    }

    std::string_view command_;
    // A reference: the payload must stay alive for as long as the decoder is used.
    const Payload& payload_;
};

// What a body's result becomes: the answer as JSON text, or, for the two bodies that can fail
// without a record to say so (WSL did not answer), a rejection carrying the body's text.
using Reply = std::variant<Resolved, Rejected>;

// Every record is resolved, even a failed one, because the record carries its own success flag.
Reply answer(wsl::CommandResult result) { return Resolved{wsl::serialize_command_result(std::move(result))}; }

Reply answer(const host::Outcome<std::vector<wsl::WslInstance>>& instances) {
    // A failed listing becomes a rejection carrying the error text; otherwise the instances are
    // joined into a JSON array, "[]" when the list is empty.
    if (!instances) return Rejected{instances.error().text};
    std::string out = "[";
    for (std::size_t i = 0; i < instances->size(); ++i) {
        if (i > 0) out += ',';
        out += wsl::serialize_wsl_instance(instances.value()[i]);
    }
    out += ']';
    return Resolved{std::move(out)};
}

Reply answer(const host::Outcome<std::string>& text) {
    if (!text) return Rejected{text.error().text};
    std::string out;
    // The name is written as a quoted, escaped JSON string rather than as raw text.
    wsl::append_json_string(out, text.value());
    return Resolved{std::move(out)};
}

using Runner = Reply (*)(ArgDecoder&, const wsl::AppHandle&);

struct Entry {
    // Runners are captureless lambdas, which convert to plain function pointers, so the table can
    // be constexpr.
    std::string_view name;
    Runner run;
};

namespace c = commands;

// The 28 commands; parameters are decoded in the order written here.
constexpr std::array<Entry, 28> kTable{{
    {"check_wsl_available", [](ArgDecoder&, const wsl::AppHandle& app) { return answer(c::check_wsl_available(app)); }},
    {"check_virtualization_enabled", [](ArgDecoder&, const wsl::AppHandle& app) { return answer(c::check_virtualization_enabled(app)); }},
    {"check_wsl_status_with_streaming", [](ArgDecoder&, const wsl::AppHandle& app) { return answer(c::check_wsl_status_with_streaming(app)); }},
    {"update_wsl_kernel_with_streaming", [](ArgDecoder&, const wsl::AppHandle& app) { return answer(c::update_wsl_kernel_with_streaming(app)); }},
    {"run_diagnostics_with_streaming", [](ArgDecoder&, const wsl::AppHandle& app) { return answer(c::run_diagnostics_with_streaming(app)); }},
    {"install_wsl_with_streaming", [](ArgDecoder&, const wsl::AppHandle& app) { return answer(c::install_wsl_with_streaming(app)); }},
    {"install_tnd_service_with_streaming", [](ArgDecoder& a, const wsl::AppHandle& app) {
         auto instance = a.text("instanceName");
         return answer(c::install_tnd_service_with_streaming(app, std::move(instance)));
     }},
    {"create_docker_data_image_with_streaming", [](ArgDecoder& a, const wsl::AppHandle& app) {
         auto instance = a.text("instanceName");
         // Decoded after instanceName, so a call missing both keys reports instanceName.
         const auto size = a.u32("sizeGb");
         return answer(c::create_docker_data_image_with_streaming(app, std::move(instance), size));
     }},
    {"import_wsl_from_rootfs_with_streaming", [](ArgDecoder& a, const wsl::AppHandle& app) {
         auto name = a.text("name");
         auto rootfs = a.text("rootfsPath");
         // vhdxPath may be absent or null.
         auto vhdx = a.optional_text("vhdxPath");
         return answer(c::import_wsl_from_rootfs_with_streaming(app, std::move(name), std::move(rootfs), std::move(vhdx)));
     }},
    {"check_multiple_tnd_service_status_with_streaming", [](ArgDecoder& a, const wsl::AppHandle& app) {
         auto names = a.texts("instanceNames");
         return answer(c::check_multiple_tnd_service_status_with_streaming(app, std::move(names)));
     }},
    {"get_disk_space_for_path", [](ArgDecoder& a, const wsl::AppHandle&) {
         auto path = a.text("drivePath");
         return answer(c::get_disk_space_for_path(std::move(path)));
     }},
    {"get_all_drives_space", [](ArgDecoder& a, const wsl::AppHandle&) {
         const double min = a.f64("minDiskGb");
         return answer(c::get_all_drives_space(min));
     }},
    {"download_ubuntu_rootfs_with_streaming", [](ArgDecoder&, const wsl::AppHandle& app) { return answer(c::download_ubuntu_rootfs_with_streaming(app)); }},
    {"start_wsl_instance_with_streaming", [](ArgDecoder& a, const wsl::AppHandle& app) {
         auto name = a.text("name");
         return answer(c::start_wsl_instance_with_streaming(app, std::move(name)));
     }},
    {"terminate_wsl_instance_with_streaming", [](ArgDecoder& a, const wsl::AppHandle& app) {
         auto name = a.text("name");
         return answer(c::terminate_wsl_instance_with_streaming(app, std::move(name)));
     }},
    {"open_wsl_terminal", [](ArgDecoder& a, const wsl::AppHandle&) {
         auto instance = a.text("instanceName");
         auto user = a.text("user");
         auto dir = a.optional_text("workingDirectory");
         return answer(c::open_wsl_terminal(std::move(instance), std::move(user), std::move(dir)));
     }},
    {"export_tnd_identity", [](ArgDecoder& a, const wsl::AppHandle&) {
         auto instance = a.text("instanceName");
         auto dest = a.text("hostDestinationPath");
         return answer(c::export_tnd_identity(std::move(instance), std::move(dest)));
     }},
    {"check_tnd_service_status", [](ArgDecoder& a, const wsl::AppHandle&) {
         auto instance = a.text("instanceName");
         return answer(c::check_tnd_service_status(std::move(instance)));
     }},
    {"delete_wsl_instance", [](ArgDecoder& a, const wsl::AppHandle&) {
         auto instance = a.text("instanceName");
         return answer(c::delete_wsl_instance(std::move(instance)));
     }},
    {"start_background_process_on_instance", [](ArgDecoder& a, const wsl::AppHandle&) {
         auto instance = a.text("instanceName");
         return answer(c::start_background_process_on_instance(std::move(instance)));
     }},
    {"log_frontend_message", [](ArgDecoder& a, const wsl::AppHandle&) {
         auto category = a.text("category");
         auto message = a.text("message");
         c::log_frontend_message(std::move(category), std::move(message));
         // The body returns nothing, so the reply is JSON null.
         return Reply{Resolved{"null"}};
     }},
    {"copy_identity_file_to_wsl", [](ArgDecoder& a, const wsl::AppHandle&) {
         auto instance = a.text("instanceName");
         auto source = a.text("sourcePath");
         return answer(c::copy_identity_file_to_wsl(std::move(instance), std::move(source)));
     }},
    {"configure_wsl_memory", [](ArgDecoder& a, const wsl::AppHandle&) {
         const auto memory = a.u32("memoryGb");
         // memoryGb is checked first, so a call where both keys are bad reports memoryGb.
         const auto disk = a.u32("diskGb");
         return answer(c::configure_wsl_memory(memory, disk));
     }},
    {"shutdown_wsl", [](ArgDecoder&, const wsl::AppHandle&) { return answer(c::shutdown_wsl()); }},
    {"restart_computer", [](ArgDecoder&, const wsl::AppHandle&) { return answer(c::restart_computer()); }},
    {"get_system_ram_gb", [](ArgDecoder&, const wsl::AppHandle&) { return answer(c::get_system_ram_gb()); }},
    {"get_wsl_instances", [](ArgDecoder&, const wsl::AppHandle&) { return answer(c::get_wsl_instances()); }},
    {"find_next_tessnode_name", [](ArgDecoder&, const wsl::AppHandle&) { return answer(c::find_next_tessnode_name()); }},
}};

// A linear search over the 28 entries; the match is exact and case-sensitive.
const Entry* lookup(std::string_view name) {
    for (const Entry& e : kTable) {
        if (e.name.size() == name.size() && e.name == name) return &e;
    }
    return nullptr;
}

}  // namespace

DispatchResult command_dispatch(std::string_view name, const Payload& payload, const wsl::AppHandle& app) {
    const Entry* entry = lookup(name);
    // Nothing is decoded for an unknown name.
    if (entry == nullptr) return Declined{};
    try {
        // The decoder gets the table's own name view, which lives for the whole program, rather
        // than the caller's view.
        ArgDecoder args(entry->name, payload);
        // Moves whichever alternative the runner returned, Resolved or Rejected, into the wider
        // DispatchResult.
        return std::visit([](auto&& r) -> DispatchResult { return std::move(r); }, entry->run(args, app));
    } catch (const DecodeFailure& f) {
        return Rejected{"invalid args `" + f.key + "` for command `" + std::string(entry->name) + "`: " + f.reason};
    }
}

std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

const std::vector<std::string_view>& command_names() {
    // Built once, on the first call, in table order; a function-local static is initialised
    // thread-safely from C++11 on, and its views point into the constexpr table.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const Entry& e : kTable) out.push_back(e.name);
        return out;
    }();
    return names;
}

}  // namespace tessnode::lib
