#include <gtest/gtest.h>

#include "platform/framework/core/tray_clicks.hpp"

namespace tessnode::framework {
namespace {

TEST(LeftClicks, APressReportsItsReleaseAtOnceAndTheReleaseIsNotReportedTwice) {
    using S = TrayEvent::State;
    const struct {
        const char* steps;  // p: the toolkit's press, r: its release
        std::vector<S> reported;
    } cases[] = {
        {"p", {S::down, S::up}},           // GTK, or Windows with the menu swallowing the release
        {"pr", {S::down, S::up}},          // the release comes after all
        {"prpr", {S::down, S::up, S::down, S::up}},
        {"pp", {S::down, S::up, S::down, S::up}},
        {"r", {S::up}},                    // pressed elsewhere, released on the icon
    };
    for (const auto& c : cases) {
        std::vector<S> reported;
        LeftClicks clicks([&](S s) { reported.push_back(s); });
        for (const char* step = c.steps; *step; ++step) {
            if (*step == 'p') clicks.pressed(); else clicks.released();
        }
        EXPECT_EQ(reported, c.reported) << c.steps;
    }
}

}  // namespace
}  // namespace tessnode::framework
