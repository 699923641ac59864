/*
 * Queues events from any thread and hands them to page listeners on the main thread, batched per
 * window. emit appends under the mutex and wakes the loop only when the queue was empty. drain
 * swaps the queue out, builds one JSON array per window from every pending event that matches a
 * listener, and passes it to the deliver callback. Listeners are keyed by window label, and their
 * ids come from one counter shared by all windows.
 */
#include "platform/framework/core/events.hpp"

#include <algorithm>

#include "platform/framework/core/ipc.hpp"

namespace tessnode::framework {

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '/' || c == ':' || c == '_';
    });
}

EventHub::EventHub(Wake wake, Deliver deliver) : wake_(std::move(wake)), deliver_(std::move(deliver)) {}

std::uint64_t EventHub::listen(const std::string& window, std::string event, std::uint64_t handler) {
    // Ids count up from 1 across every window and event. unlisten still requires the event to
    // match as well as the id.
    const std::uint64_t id = next_id_++;
    listeners_[window].push_back({id, std::move(event), handler});
    return id;
}

void EventHub::unlisten(const std::string& window, std::string_view event, std::uint64_t id) {
    const auto it = listeners_.find(window);
    if (it == listeners_.end()) return;
    // An unknown id, or one registered under another event, leaves the list unchanged.
    std::erase_if(it->second, [&](const Listener& l) { return l.id == id && l.event == event; });
}

void EventHub::forget_window_listeners(const std::string& window) { listeners_.erase(window); }

bool EventHub::emit(std::string_view event, std::string payload_json, std::optional<std::string> target) {
    if (!valid_event_name(event)) return false;
    bool first;
    {
        std::lock_guard lock(queue_mutex_);
        first = queue_.empty();
        queue_.push_back({std::string(event), std::move(payload_json), std::move(target)});
    }
    // One wake-up per batch: the drain takes everything queued until it runs.
    if (first) wake_();
    return true;
}

void EventHub::drain() {
    {
        std::lock_guard lock(queue_mutex_);
        draining_.clear();
        // Swapping under the lock lets delivery run without holding the mutex. An emit during
        // delivery finds an empty queue and so asks for another wake.
        draining_.swap(queue_);
    }
    if (draining_.empty()) return;
    for (auto& [window, listeners] : listeners_) {
        // [[handler, event, listener id, payload], ...] in the order sent.
        std::string deliveries;
        for (const Pending& p : draining_) {
            // A targeted event reaches only the window with exactly that label. Untargeted events
            // go to every window that has a matching listener.
            if (p.target && *p.target != window) continue;
            for (const Listener& l : listeners) {
                if (l.event != p.event) continue;
                // Example: two listeners (ids 3 and 5, handler 7) on one "ready" event give
                // [[7,"ready",3,{}],[7,"ready",5,{}]].
                deliveries += deliveries.empty() ? "[[" : ",[";
                deliveries += std::to_string(l.handler);
                deliveries += ',';
                deliveries += json_string(p.event);
                deliveries += ',';
                deliveries += std::to_string(l.id);
                deliveries += ',';
                deliveries += p.payload;
                deliveries += ']';
            }
        }
        // A window with no matching listener gets no deliver call at all, not an empty array.
        if (deliveries.empty()) continue;
        deliveries += ']';
        deliver_(window, deliveries);
    }
}

std::size_t EventHub::listener_count() const {
    std::size_t n = 0;
    for (const auto& [w, l] : listeners_) n += l.size();
    return n;
}

}  // namespace tessnode::framework
