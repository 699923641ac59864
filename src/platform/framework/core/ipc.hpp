#pragma once
// One call from the page: its command, its JSON arguments and the one answer it gets.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessnode::framework {

// Delivers an answer to the page: `ok` with a JSON value (as text), or not ok with a JSON string.
using AnswerSink = std::function<void(bool ok, std::string json_text)>;

// Answers a call exactly once, from any thread; later answers are dropped. A call that is never
// answered (its last copy goes away) is rejected, so the page's promise always settles.
class Responder {
public:
    Responder() = default;
    explicit Responder(AnswerSink sink);

    void resolve_json(std::string json_text);   // exact JSON text, sent verbatim
    void resolve(const nlohmann::json& value);  // written compact, keys sorted
    void resolve_null() { resolve_json("null"); }
    void reject(std::string_view text);

    bool answered() const;

private:
    struct State {
        explicit State(AnswerSink s) : sink(std::move(s)) {}
        ~State();
        AnswerSink sink;
        std::atomic<bool> done{false};
    };
    void answer(bool ok, std::string json_text);
    std::shared_ptr<State> state_;
};

struct Invocation {
    std::string window;          // label of the window whose page called
    std::string cmd;
    nlohmann::json payload;      // the arguments (an object, normally)
    Responder responder;
};

// A message as the bridge script posts it: {"id", "cmd", "payload", "token"}.
struct BridgeMessage {
    std::uint64_t id = 0;
    std::string cmd;
    nlohmann::json payload;
    std::string token;
    // Set when the message names its call (id and token) but cannot be read as a call: the call
    // is then rejected with this text instead of being run.
    std::optional<std::string> unreadable;
};
// Nullopt when the text names no call. A text that is JSON but for a lone UTF-16 surrogate or
// bytes that are not UTF-8 still gives the id and token, with `unreadable` set.
std::optional<BridgeMessage> parse_bridge_message(std::string_view text);

// Makes `script` valid UTF-8 for the web view: each invalid sequence becomes U+FFFD.
std::string valid_utf8_script(std::string script);

// The script that hands a batch of events to the page's listeners. The batch travels as base64 in
// a single-quoted string: the web view's script runner re-escapes quotes and backslashes one by
// one, which costs seconds for a large batch of JSON.
std::string deliver_script(std::string_view deliveries_json);
std::string base64(std::string_view bytes);

// The script that settles call `id` in the page.
std::string answer_script(std::uint64_t id, bool ok, std::string_view json_text);

// Compact JSON with sorted keys, non-ASCII kept, invalid UTF-8 replaced: the form of every value
// the framework writes.
std::string dump_json(const nlohmann::json& value);
// A text as a JSON string.
std::string json_string(std::string_view text);

}  // namespace tessnode::framework
