// Which display driver the program runs on: the user's choice, else the first that starts.
#pragma once

#include "platform/posix/driver.h"

#include <span>
#include <string>

namespace posix {

// The environment that decides the choice.
struct DriverWishes {
    const char* forced = nullptr;         // QV_DRIVER
    const char* waylandDisplay = nullptr; // WAYLAND_DISPLAY
    bool saver = false;                   // --saver: the driver opens as Start's `saver` says
};

// Starts the platform on a driver of `built` (in order of preference): the one `forced` names,
// else the first that opens, where Wayland is tried only when WAYLAND_DISPLAY is set. Null with
// one line in `failure`: a forced name that is not a display driver (naming the valid ones), or
// what was tried and why each failed.
const Driver* StartDisplayDriver(std::span<const Driver* const> built, const DriverWishes& wishes,
                                 std::string& failure);

} // namespace posix
