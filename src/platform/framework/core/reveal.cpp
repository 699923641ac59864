/*
 * Opens an item's folder in Explorer with that item selected, using the shell's item-list calls.
 * The path becomes an absolute item list, the shell shows it, and the list is freed before the
 * outcome is built from whichever step failed.
 */
#include "platform/framework/core/reveal.hpp"

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "platform/host/paths.hpp"

namespace tessnode::framework {

host::Outcome<void> select_in_explorer(const std::string& path) {
    const std::wstring wide = host::path_from_utf8(path).wstring();
    // The toolkit has set COM up on this thread already; this only makes sure of it.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(wide.c_str());
    HRESULT shown = E_FAIL;
    if (item != nullptr) {
        // With no child items given, the item itself is the one selected in its parent folder.
        shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
        ILFree(item);
    }
    if (SUCCEEDED(init)) CoUninitialize();
    if (item == nullptr) return host::SystemError{"cannot find " + path};
    if (FAILED(shown)) {
        return host::SystemError{"cannot show " + path + " in Explorer (os error " +
                                 std::to_string(static_cast<unsigned long>(shown)) + ")"};
    }
    return {};
}

}  // namespace tessnode::framework
#endif
