#pragma once
// The system's words for a failure, as UTF-8 on every platform. std::error_code::message() will not
// do on Windows: there it (like the C runtime's strerror) is in the ANSI code page, which is not
// UTF-8 on a French, German or Chinese system, and such a text cannot go into an answer, an event
// or a log line. Windows' own errors are read with FormatMessageW instead.

#include <string>
#include <system_error>

namespace tessnode::host {

// The words alone: "No such file or directory", "Accès refusé.".
std::string system_message(const std::error_code& code);
// The words and the number, the form the program's messages show after a colon:
// "No such file or directory (os error 2)".
std::string system_text(const std::error_code& code);
// The same for an errno value.
std::string errno_text(int error_number);

}  // namespace tessnode::host
