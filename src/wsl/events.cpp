#include "wsl/events.hpp"

namespace tessnode::wsl {

host::Outcome<std::shared_ptr<Window>> find_main_window(const AppHandle& app) {
    std::shared_ptr<Window> window = app ? app->get_window(kMainWindow) : nullptr;
    if (!window) return host::SystemError{std::string(kNoMainWindow)};
    return window;
}

EventSender::EventSender(std::shared_ptr<Window> window, std::string_view family)
    : window_(std::move(window)), family_(family) {}

void EventSender::send(std::string_view suffix, const json& payload) {
    std::string name = family_;
    name += suffix;
    // A window that cannot write the payload may throw; on a worker thread that would end the
    // program, and a failed send must change nothing.
    try {
        (void)window_->emit(name, payload);
    } catch (...) {
    }
}

}  // namespace tessnode::wsl
