// The monitors that the screen saver covers, and the command line that shows one of them in a
// process of its own.
// Platform: Windows only.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <string>
#include <vector>

// One monitor's rectangle in virtual-screen coordinates (the corner may be negative).
struct TMonitorArea {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool Primary = false;
};

// Every monitor of the desktop, in the order the system lists them.
std::vector<TMonitorArea> DisplayMonitors();

// The monitors that need a process of their own: every one but the primary (which the first
// process shows), without a mirror of one already covered and without a size that a window
// message cannot carry; at most `most` of them. When no monitor is marked primary, the one whose
// corner is (0, 0) is, as the system puts the primary there.
std::vector<TMonitorArea> OtherMonitors(const std::vector<TMonitorArea>& monitors,
                                        std::size_t most);

// The monitors that a wallpaper shows, each in a process of its own: the primary first, then
// OtherMonitors; at most `most` in all.
std::vector<TMonitorArea> ShownMonitors(const std::vector<TMonitorArea>& monitors,
                                        std::size_t most);

// X,Y,W,H: the rectangle as --monitor takes it.
std::string AreaText(const TMonitorArea& area);

// The arguments after the program's name for the process that shows `area`, in the group of the
// first process `group`: MODE --monitor X,Y,W,H --group ID (MODE /s or --wallpaper), and the
// first process's pace when it was given (`stepsPerSecond` 0: max).
std::string MonitorArguments(const TMonitorArea& area, std::uint32_t group, bool paceGiven,
                             std::uint32_t stepsPerSecond, const char* mode = "/s");
