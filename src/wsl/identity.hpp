#pragma once
// The node's identity file tnd.ident, copied between Windows and /home/tess/tnd of an instance over
// the instance's \\wsl$\ share.

#include <string>

#include "wsl/records.hpp"

namespace tessnode::wsl {

CommandResult export_identity_from_instance(const std::string& instance, const std::string& host_folder);
CommandResult import_identity_into_instance(const std::string& instance, const std::string& source_file);

// The Copy-Item script for two paths taken literally (wildcards such as [ ] included).
std::string copy_item_script(const std::string& source, const std::string& destination);
// "\\wsl$\<instance>\home\tess\tnd\tnd.ident".
std::string instance_identity_path(const std::string& instance);
// The export's destination file in `folder` ("/" turned into "\").
std::string export_destination(const std::string& folder);

}  // namespace tessnode::wsl
