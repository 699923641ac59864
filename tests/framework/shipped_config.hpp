/*
 * Test helpers that read files from the source tree and build the app configuration from
 * config/app.json and the main capability file. The capability file's dashboard-host placeholder
 * is replaced with a fixed host before parsing.
 */
#pragma once
// The configuration in config/ as the build embeds it, with the dashboard host filled in.

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/framework/core/config.hpp"

namespace tessnode::framework::testing {

inline std::string read_source(const std::string& relative) {
    // The path is relative to TESSNODE_SOURCE_DIR and opened in binary mode. A file that cannot be
    // opened yields an empty string.
    std::ifstream in(std::string(TESSNODE_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline AppConfig shipped_config() {
    std::string cap = read_source("config/capabilities/main.json");
    const std::string placeholder = "@TESSNODE_DASHBOARD_HOST@";
    cap.replace(cap.find(placeholder), placeholder.size(), "app.tessary.net");
    auto config = parse_app_config(read_source("config/app.json"), {cap});
    EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error().text);
    return std::move(config).value();
}

}  // namespace tessnode::framework::testing
