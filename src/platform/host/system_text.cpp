#include "platform/host/system_text.hpp"

#include "platform/host/utf8.hpp"

#ifdef _WIN32
#include <climits>

#include "platform/host/windows/win32.hpp"
#endif

namespace tessnode::host {
namespace {

#ifdef _WIN32
// The C runtime's and the standard library's own texts are in the ANSI code page.
std::string from_ansi_code_page(const std::string& text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return utf8_lossy(text);
    const int n = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), n, nullptr, 0);
    if (needed <= 0) return utf8_lossy(text);
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, text.data(), n, wide.data(), needed) != needed)
        return utf8_lossy(text);
    return win::to_utf8(wide).value_or(utf8_lossy(text));
}
#endif

}  // namespace

std::string system_message(const std::error_code& code) {
#ifdef _WIN32
    if (code.category() == std::system_category())
        return win::system_message(static_cast<DWORD>(code.value()));
    return from_ansi_code_page(code.message());
#else
    // A locale whose texts are not UTF-8 would give other bytes.
    return utf8_lossy(code.message());
#endif
}

std::string system_text(const std::error_code& code) {
    return system_message(code) + " (os error " + std::to_string(code.value()) + ")";
}

std::string errno_text(int error_number) {
    return system_text(std::error_code(error_number, std::generic_category()));
}

}  // namespace tessnode::host
