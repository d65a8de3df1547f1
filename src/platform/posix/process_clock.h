// Time since the process was forked, for the start-up figures of the display drivers and of the
// floor programs they are measured against; all must measure it the same way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace posix {

// Microseconds since fork: the kernel's start time (clock ticks since boot) against
// CLOCK_BOOTTIME, so that what ran before main counts too; -1 when it cannot be read.
inline std::int64_t MicrosSinceProcessStart() {
    std::FILE* f = std::fopen("/proc/self/stat", "r");
    if (f == nullptr) return -1;
    char text[1024] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[got] = '\0';
    // The command name may hold spaces; field 22, starttime, is the 20th after its last ')'.
    const char* p = std::strrchr(text, ')');
    for (int field = 0; field < 20 && p != nullptr; ++field)
        p = std::strchr(p + 1, ' ');
    if (p == nullptr) return -1;
    const auto ticks = static_cast<std::int64_t>(std::strtoull(p + 1, nullptr, 10));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000 -
           ticks * (1000000 / sysconf(_SC_CLK_TCK));
}

} // namespace posix
