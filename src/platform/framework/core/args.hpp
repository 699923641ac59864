#pragma once
// Reading a plug-in command's arguments; a missing or mistyped one rejects the call with the
// framework's "invalid args" text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessnode::framework {

struct ArgError {
    std::string text;
};

class Args {
public:
    Args(std::string_view command, const nlohmann::json& payload) : command_(command), payload_(payload) {}

    const nlohmann::json* find(std::string_view key) const;
    const nlohmann::json& require(std::string_view key) const;
    std::string text(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;
    std::uint64_t unsigned_number(std::string_view key) const;
    std::optional<bool> optional_flag(const nlohmann::json& object, std::string_view key) const;
    [[noreturn]] void fail(std::string_view key, std::string_view reason) const;

private:
    std::string_view command_;
    const nlohmann::json& payload_;
};

}  // namespace tessnode::framework
