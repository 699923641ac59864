/*
 * Carries page calls and their answers across the bridge. Responder shares one State among its
 * copies, so the first answer wins, and the State's destructor rejects a call that no copy
 * answered. parse_bridge_message turns posted text into a BridgeMessage. When the JSON reader
 * refuses the text, it retries with the UTF-8 and lone surrogates mended, so the call can still be
 * rejected by its id. The script builders write answers and event batches as JavaScript for the
 * web view.
 */
#include "platform/framework/core/ipc.hpp"

#include "platform/host/utf8.hpp"

namespace tessnode::framework {

Responder::Responder(AnswerSink sink) : state_(std::make_shared<State>(std::move(sink))) {}

Responder::State::~State() {
    // exchange sets done and returns its old value, so this rejection happens only when no
    // answer() ran before the last copy went away.
    if (!done.exchange(true) && sink) sink(false, json_string("the call was dropped without an answer"));
}

void Responder::answer(bool ok, std::string json_text) {
    // A default-constructed Responder has no state and drops every answer. exchange turns a second
    // answer, even one racing from another thread, into a no-op.
    if (!state_ || state_->done.exchange(true)) return;
    if (state_->sink) state_->sink(ok, std::move(json_text));
}

void Responder::resolve_json(std::string json_text) { answer(true, std::move(json_text)); }

void Responder::resolve(const nlohmann::json& value) { answer(true, dump_json(value)); }

void Responder::reject(std::string_view text) { answer(false, json_string(text)); }

// A Responder without state has nothing to settle, so it reports true.
bool Responder::answered() const { return !state_ || state_->done.load(); }

namespace {

// The JSON reader's message without its "[json.exception...] " tag.
std::string reason_of(const nlohmann::json::exception& e) {
    std::string_view what = e.what();
    if (what.starts_with('[')) {
        if (const auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::string(what);
}

// Reads four hex digits of either case at `at` into `out`. It returns false when fewer than four
// characters remain or a character is not hex; `out` is then only partly built.
bool hex4(std::string_view s, std::size_t at, unsigned& out) {
    if (at + 4 > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = s[i];
        out <<= 4;
        if (c >= '0' && c <= '9') out |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') out |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') out |= static_cast<unsigned>(c - 'A' + 10);
        else return false;
    }
    return true;
}

// JSON text with every \u escape of an unpaired surrogate written as \ufffd.
std::string without_lone_surrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // A backslash at the very end of the text is copied as it stands.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        unsigned unit = 0;
        if (text[i + 1] != 'u' || !hex4(text, i + 2, unit)) {
            out.append(text.substr(i, 2));  // another escape, kept whole
            i += 2;
            continue;
        }
        unsigned next = 0;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
            hex4(text, i + 8, next) && next >= 0xDC00 && next <= 0xDFFF) {
            out.append(text.substr(i, 12));
            i += 12;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += "\\ufffd";
            i += 6;
        } else {
            out.append(text.substr(i, 6));
            i += 6;
        }
    }
    return out;
}

std::optional<BridgeMessage> read_message(nlohmann::json m) {
    if (!m.is_object()) return std::nullopt;
    const auto id = m.find("id");
    const auto token = m.find("token");
    // Without an unsigned id and a string token there is no call to answer, so the message is
    // dropped. is_number_unsigned rejects negative and fractional ids.
    if (id == m.end() || !id->is_number_unsigned() || token == m.end() || !token->is_string()) return std::nullopt;
    BridgeMessage out;
    out.id = id->get<std::uint64_t>();
    out.token = token->get<std::string>();
    const auto cmd = m.find("cmd");
    // The id and token are still returned, so the call is rejected rather than left pending.
    if (cmd == m.end() || !cmd->is_string()) {
        out.unreadable = "the call names no command";
        return out;
    }
    out.cmd = cmd->get<std::string>();
    const auto payload = m.find("payload");
    // An absent payload reads as an empty object.
    out.payload = payload == m.end() ? nlohmann::json::object() : std::move(*payload);
    return out;
}

}  // namespace

std::optional<BridgeMessage> parse_bridge_message(std::string_view text) {
    try {
        return read_message(nlohmann::json::parse(text));
    } catch (const nlohmann::json::exception& e) {
        // Read again with the text mended only to find out which call it was; the call is not run.
        nlohmann::json mended =
            nlohmann::json::parse(without_lone_surrogates(host::utf8_lossy(text)), nullptr, false);
        // With allow_exceptions false, the parser returns a discarded value instead of throwing
        // when even the mended text is not JSON.
        if (mended.is_discarded()) return std::nullopt;
        auto message = read_message(std::move(mended));
        if (!message) return std::nullopt;
        // Only the id and token are taken from the mended text. The reason comes from the first
        // reader's exception, not from the mended parse.
        message->cmd.clear();
        message->payload = nlohmann::json::object();
        message->unreadable = "the call cannot be read: " + reason_of(e);
        return message;
    }
}

std::string valid_utf8_script(std::string script) {
    // Text that is already valid is returned untouched, without re-encoding.
    if (host::is_valid_utf8(script)) return script;
    return host::utf8_lossy(script);
}

std::string answer_script(std::uint64_t id, bool ok, std::string_view json_text) {
    // Example: id 4, ok, text {} gives window.__TESSNODE_IPC__.answer(4,true,{}); because
    // json_text is inserted unescaped, it must already be JSON.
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
    // Every started group of three bytes takes four characters: 5 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Each whole three-byte group forms 24 bits, which split into four 6-bit alphabet indices.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left over. "M" (0x4D0000) gives "TQ==" and "Ma" gives "TWE=".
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
    // Base64 contains no quotes or backslashes, so the single-quoted literal needs no escaping.
    return "window.__TESSNODE_IPC__.deliver('" + base64(deliveries_json) + "');";
}

std::string dump_json(const nlohmann::json& value) {
    // An indent of -1 gives one-line output, ensure_ascii false keeps non-ASCII characters, and
    // replace writes U+FFFD for invalid UTF-8 instead of throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Example: a"b becomes "a\"b", quotes included.
std::string json_string(std::string_view text) { return dump_json(nlohmann::json(std::string(text))); }

}  // namespace tessnode::framework
