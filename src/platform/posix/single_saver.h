// One screen saver at a time on a display: idle daemons run their command again at every idle
// period, and a second saver over the first would only double the work.
//
// Platforms: Linux (any POSIX system with flock).
#pragma once

#include <string>

namespace posix {

// Takes the lock of the display's saver, held until the process ends (however it ends). False
// when another process holds it: a saver runs on this display already, and the caller ends at
// once. The lock is a file in `runtimeFolder` (XDG_RUNTIME_DIR) when that is a folder of this
// user's alone, else in a folder of this user's alone under `fallbackBase`, made when missing.
// Where neither can be had (a folder that somebody else owns or may write to), this saver runs
// without the lock: nobody else can keep a user's saver from starting.
bool TakeSaverLock(const std::string& display, const char* runtimeFolder,
                   const std::string& fallbackBase = "/tmp");

} // namespace posix
