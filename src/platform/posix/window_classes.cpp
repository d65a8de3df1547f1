// The window class table of the subset.
//
// Platforms: Linux (any display driver).
// Relies on: the C++ standard library.
// Does not: lock; the subset, which owns the table, does.
#include "platform/posix/window_classes.h"

namespace posix {

ATOM WindowClasses::Register(const WNDCLASSEXA* windowClass) {
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        windowClass->cbSize != sizeof(WNDCLASSEXA))
        return 0;
    auto [it, added] = classes_.emplace(windowClass->lpszClassName, *windowClass);
    return added ? static_cast<ATOM>(0xC000 + classes_.size()) : 0;
}

BOOL WindowClasses::Unregister(LPCSTR name, bool hasWindow) {
    auto it = name != nullptr ? classes_.find(name) : classes_.end();
    if (it == classes_.end() || hasWindow) return FALSE;
    classes_.erase(it);
    return TRUE;
}

const WNDCLASSEXA* WindowClasses::Find(LPCSTR name) const {
    auto it = name != nullptr ? classes_.find(name) : classes_.end();
    return it != classes_.end() ? &it->second : nullptr;
}

} // namespace posix
