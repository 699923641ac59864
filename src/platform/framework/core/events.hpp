#pragma once
// Events for the page: sent from any thread, queued for the main loop, delivered in the order sent
// to the listeners that exist when the queue is drained.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessnode::framework {

// Letters, digits and "-/:_", not empty.
bool valid_event_name(std::string_view name);

class EventHub {
public:
    // `wake` asks the main loop to call drain() soon; called once per batch, from any thread.
    // `deliver` hands one window's page its events of a drain, as the JSON text
    // [[handler, event, listener id, payload], ...]; called on the main thread.
    using Wake = std::function<void()>;
    using Deliver = std::function<void(const std::string& window, const std::string& deliveries)>;

    EventHub(Wake wake, Deliver deliver);

    // Main thread. `handler` is the page callback's number; returns the listener id.
    std::uint64_t listen(const std::string& window, std::string event, std::uint64_t handler);
    void unlisten(const std::string& window, std::string_view event, std::uint64_t id);
    // Drops the listeners of a window whose page has gone (reloaded).
    void forget_window_listeners(const std::string& window);

    // Any thread. `payload_json` is the payload's JSON text; `target` a window label, or every
    // window when absent. False for a name that is not valid.
    bool emit(std::string_view event, std::string payload_json,
              std::optional<std::string> target = std::nullopt);

    // Main thread: delivers everything queued so far, one batch per window.
    void drain();

    std::size_t listener_count() const;

private:
    struct Listener {
        std::uint64_t id;
        std::string event;
        std::uint64_t handler;
    };
    struct Pending {
        std::string event;
        std::string payload;
        std::optional<std::string> target;
    };

    Wake wake_;
    Deliver deliver_;
    std::mutex queue_mutex_;
    std::vector<Pending> queue_;
    std::vector<Pending> draining_;  // swapped with queue_; kept to reuse its storage
    std::map<std::string, std::vector<Listener>, std::less<>> listeners_;  // by window; main thread only
    std::uint64_t next_id_ = 1;
};

}  // namespace tessnode::framework
