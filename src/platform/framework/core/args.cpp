/*
 * Reads typed values out of a command's JSON payload. Every lookup goes through find, and every
 * rejection goes through fail, which throws an ArgError instead of returning.
 */
#include "platform/framework/core/args.hpp"

namespace tessnode::framework {

// A JSON null counts as absent, so an optional read of {"path": null} gives nullopt and a required
// one fails as missing. A payload that is not an object has no keys at all.
const nlohmann::json* Args::find(std::string_view key) const {
    if (!payload_.is_object()) return nullptr;
    const auto it = payload_.find(key);
    if (it == payload_.end() || it->is_null()) return nullptr;
    return &*it;
}

void Args::fail(std::string_view key, std::string_view reason) const {
    throw ArgError{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " +
                   std::string(reason)};
}

const nlohmann::json& Args::require(std::string_view key) const {
    const nlohmann::json* v = find(key);
    if (v == nullptr) {
        // The reason repeats the key, e.g. "invalid args `path` for command `x`: command x missing
        // required key path".
        fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
    }
    return *v;
}

std::string Args::text(std::string_view key) const {
    const nlohmann::json& v = require(key);
    if (!v.is_string()) fail(key, "invalid type: expected a string");
    return v.get<std::string>();
}

std::optional<std::string> Args::optional_text(std::string_view key) const {
    const nlohmann::json* v = find(key);
    if (v == nullptr) return std::nullopt;
    if (!v->is_string()) fail(key, "invalid type: expected a string");
    return v->get<std::string>();
}

std::uint64_t Args::unsigned_number(std::string_view key) const {
    const nlohmann::json& v = require(key);
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // A non-negative value stored as signed is accepted, so 5 returns 5, while -1 falls through to
    // fail, which never returns.
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    fail(key, "invalid type: expected an unsigned integer");
}

std::optional<bool> Args::optional_flag(const nlohmann::json& object, std::string_view key) const {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) fail(key, "invalid type: expected a boolean");
    return it->get<bool>();
}

}  // namespace tessnode::framework
