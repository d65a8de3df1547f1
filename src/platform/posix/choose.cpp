// The choice of display driver at start.
//
// Platforms: Linux (any POSIX system).
// Relies on: the drivers' Open, through Start.
// Does not: read the environment itself (the entry passes it), or try a driver twice.
#include "platform/posix/choose.h"
#include "platform/posix/platform.h"

#include <cstring>

namespace posix {

namespace {

// Every display driver the program may have, whether or not this build holds it.
constexpr const char* kDisplayDrivers[] = {"wayland", "x11"};

bool IsDisplayDriver(const char* name) {
    for (const char* known : kDisplayDrivers)
        if (std::strcmp(known, name) == 0) return true;
    return false;
}

std::string ValidNames() {
    std::string names;
    for (const char* known : kDisplayDrivers)
        names += std::string(names.empty() ? "" : ", ") + known;
    return names;
}

} // namespace

const Driver* StartDisplayDriver(std::span<const Driver* const> built, const DriverWishes& wishes,
                                 std::string& failure) {
    const bool forced = wishes.forced != nullptr && *wishes.forced != '\0';
    if (forced && !IsDisplayDriver(wishes.forced)) {
        failure =
            std::string("QV_DRIVER is '") + wishes.forced + "'; valid values: " + ValidNames();
        return nullptr;
    }
    std::string tried;
    auto note = [&tried](const char* name, const std::string& why) {
        tried += std::string(tried.empty() ? "" : "; ") + name + ": " + why;
    };
    bool found = false;
    for (const Driver* driver : built) {
        if (forced && std::strcmp(driver->name, wishes.forced) != 0) continue;
        found = true;
        const bool wayland = std::strcmp(driver->name, "wayland") == 0;
        if (!forced && wayland &&
            (wishes.waylandDisplay == nullptr || *wishes.waylandDisplay == '\0')) {
            note(driver->name, "WAYLAND_DISPLAY is not set");
            continue;
        }
        std::string why;
        if (Start(*driver, why, wishes.saver)) return driver;
        note(driver->name, why);
    }
    if (forced && !found) note(wishes.forced, "not built into this program");
    if (tried.empty()) tried = "this program holds no display driver";
    failure = "no display driver could start: " + tried;
    return nullptr;
}

} // namespace posix
