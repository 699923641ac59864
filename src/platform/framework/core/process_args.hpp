#pragma once
// This process's command line, as the single-instance guard hands it over.

#include <string>
#include <vector>

namespace tessnode::framework {

std::vector<std::string> process_arguments();

}  // namespace tessnode::framework
