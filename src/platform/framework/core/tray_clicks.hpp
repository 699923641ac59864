#pragma once
// The left button on the tray icon, as the tray's handlers see it whichever toolkit reports it:
// GTK reports a whole click as one press, and on Windows the menu that the press opens runs its own
// loop and swallows the release. So the press reports its release at once, before the menu opens,
// and a release that follows is not reported twice.

#include <functional>

#include "platform/framework/core/runtime.hpp"

namespace tessnode::framework {

class LeftClicks {
public:
    explicit LeftClicks(std::function<void(TrayEvent::State)> report) : report_(std::move(report)) {}

    // Reports the press and its release; call it before the menu opens.
    void pressed() {
        report_(TrayEvent::State::down);
        report_(TrayEvent::State::up);
        release_reported_ = true;
    }
    void released() {
        if (release_reported_) {
            release_reported_ = false;
            return;
        }
        report_(TrayEvent::State::up);
    }

private:
    std::function<void(TrayEvent::State)> report_;
    bool release_reported_ = false;
};

}  // namespace tessnode::framework
