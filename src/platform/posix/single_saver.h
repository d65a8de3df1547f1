// One screen saver at a time on a display: idle daemons run their command again at every idle
// period, and a second saver over the first would only double the work.
//
// Platforms: Linux (abstract Unix sockets, SO_PEERCRED).
#pragma once

#include <string>

namespace posix {

// Takes the display's saver name, held until the process ends. False when a saver of this user
// already holds it on this display: the caller ends at once. A name that another user holds does
// not stop this one (it runs without the name: nobody else can keep a user's saver from
// starting), nor does a system without abstract sockets.
bool TakeSaverName(const std::string& display);

// The abstract socket's name for this user and `display` (without the leading zero byte).
std::string SaverName(const std::string& display);

} // namespace posix
