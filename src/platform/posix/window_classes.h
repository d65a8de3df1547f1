// The window class table of the subset.
//
// Platforms: Linux (any display driver).
// Relies on: the C++ standard library.
// Does not: lock (the subset keeps the table under the lock that guards its window), or keep
// more than the record that RegisterClassExA was given.
#pragma once

#include "platform/win32.h"

#include <map>
#include <string>

namespace posix {

class WindowClasses {
  public:
    // RegisterClassExA: an atom, or 0 for a malformed record or a name already taken.
    ATOM Register(const WNDCLASSEXA* windowClass);
    // UnregisterClassA; as on Windows, a class that still has a window stays registered.
    BOOL Unregister(LPCSTR name, bool hasWindow);
    const WNDCLASSEXA* Find(LPCSTR name) const;
    void Clear() { classes_.clear(); }

  private:
    std::map<std::string, WNDCLASSEXA> classes_;
};

} // namespace posix
