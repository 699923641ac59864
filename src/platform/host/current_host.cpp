/*
 * Hands out the host the core uses: the replacement of the newest living ScopedHostOverride,
 * otherwise one native host made on first use and kept.
 */
#include "platform/host/host.hpp"

namespace tessnode::host {
namespace {

Host* g_override = nullptr;

}  // namespace

Host& current_host() {
    if (g_override != nullptr) return *g_override;
    static const std::unique_ptr<Host> native = make_native_host();
    return *native;
}

ScopedHostOverride::ScopedHostOverride(Host& replacement) : previous_(g_override) {
    g_override = &replacement;
}

ScopedHostOverride::~ScopedHostOverride() { g_override = previous_; }

}  // namespace tessnode::host
