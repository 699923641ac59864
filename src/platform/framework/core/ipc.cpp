#include "platform/framework/core/ipc.hpp"

namespace tessnode::framework {

Responder::Responder(AnswerSink sink) : state_(std::make_shared<State>(std::move(sink))) {}

Responder::State::~State() {
    if (!done.exchange(true) && sink) sink(false, json_string("the call was dropped without an answer"));
}

void Responder::answer(bool ok, std::string json_text) {
    if (!state_ || state_->done.exchange(true)) return;
    if (state_->sink) state_->sink(ok, std::move(json_text));
}

void Responder::resolve_json(std::string json_text) { answer(true, std::move(json_text)); }

void Responder::resolve(const nlohmann::json& value) { answer(true, dump_json(value)); }

void Responder::reject(std::string_view text) { answer(false, json_string(text)); }

bool Responder::answered() const { return !state_ || state_->done.load(); }

std::optional<BridgeMessage> parse_bridge_message(std::string_view text) {
    nlohmann::json m = nlohmann::json::parse(text, nullptr, false);
    if (m.is_discarded() || !m.is_object()) return std::nullopt;
    const auto id = m.find("id");
    const auto cmd = m.find("cmd");
    const auto token = m.find("token");
    if (id == m.end() || !id->is_number_unsigned() || cmd == m.end() || !cmd->is_string() ||
        token == m.end() || !token->is_string()) {
        return std::nullopt;
    }
    BridgeMessage out;
    out.id = id->get<std::uint64_t>();
    out.cmd = cmd->get<std::string>();
    out.token = token->get<std::string>();
    const auto payload = m.find("payload");
    out.payload = payload == m.end() ? nlohmann::json::object() : std::move(*payload);
    return out;
}

std::string answer_script(std::uint64_t id, bool ok, std::string_view json_text) {
    std::string s = "window.__TESSNODE_IPC__.answer(";
    s += std::to_string(id);
    s += ok ? ",true," : ",false,";
    s += json_text;
    s += ");";
    return s;
}

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string deliver_script(std::string_view deliveries_json) {
    return "window.__TESSNODE_IPC__.deliver('" + base64(deliveries_json) + "');";
}

std::string dump_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_string(std::string_view text) { return dump_json(nlohmann::json(std::string(text))); }

}  // namespace tessnode::framework
