// The monitors that the screen saver and the wallpaper cover, and the command line that shows one
// of them.
// for the rectangles, in physical pixels because the manifest makes the program per-monitor DPI
// aware. Does not start any process (saver_group.cpp does) and does not read the command line
// (app/mode.cpp does: MonitorArguments writes what it reads).
#include "platform/windows/monitors.h"

namespace {

// The largest size that a window message (WM_SIZE, a mouse message's point) can carry.
constexpr std::int32_t LargestSide = 32767;

BOOL CALLBACK ListMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto& list = *reinterpret_cast<std::vector<TMonitorArea>*>(data);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoA(monitor, &info)) return TRUE;
    TMonitorArea area;
    area.X = info.rcMonitor.left;
    area.Y = info.rcMonitor.top;
    area.Width = info.rcMonitor.right - info.rcMonitor.left;
    area.Height = info.rcMonitor.bottom - info.rcMonitor.top;
    area.Primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    list.push_back(area);
    return TRUE;
}

bool SameRectangle(const TMonitorArea& a, const TMonitorArea& b) {
    return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
}

// The primary monitor's index; monitors.size() when there is none.
std::size_t PrimaryIndex(const std::vector<TMonitorArea>& monitors) {
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].Primary) return i;
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].X == 0 && monitors[i].Y == 0) return i;
    return monitors.size();
}

bool Showable(const TMonitorArea& area) {
    return area.Width >= 1 && area.Height >= 1 && area.Width <= LargestSide &&
           area.Height <= LargestSide;
}

} // namespace

std::vector<TMonitorArea> DisplayMonitors() {
    std::vector<TMonitorArea> list;
    EnumDisplayMonitors(nullptr, nullptr, ListMonitor, reinterpret_cast<LPARAM>(&list));
    return list;
}

std::vector<TMonitorArea> OtherMonitors(const std::vector<TMonitorArea>& monitors,
                                        std::size_t most) {
    const std::size_t primary = PrimaryIndex(monitors);
    std::vector<TMonitorArea> covered;
    if (primary < monitors.size()) covered.push_back(monitors[primary]);
    std::vector<TMonitorArea> others;
    for (std::size_t i = 0; i < monitors.size() && others.size() < most; ++i) {
        const TMonitorArea& area = monitors[i];
        if (i == primary) continue;
        if (!Showable(area)) continue;
        bool mirror = false;
        for (const TMonitorArea& seen : covered)
            mirror = mirror || SameRectangle(seen, area);
        if (mirror) continue;
        covered.push_back(area);
        others.push_back(area);
    }
    return others;
}

std::vector<TMonitorArea> ShownMonitors(const std::vector<TMonitorArea>& monitors,
                                        std::size_t most) {
    std::vector<TMonitorArea> shown;
    const std::size_t primary = PrimaryIndex(monitors);
    if (most == 0) return shown;
    if (primary < monitors.size() && Showable(monitors[primary])) {
        shown.push_back(monitors[primary]);
        --most;
    }
    for (const TMonitorArea& area : OtherMonitors(monitors, most))
        shown.push_back(area);
    return shown;
}

std::string AreaText(const TMonitorArea& area) {
    std::string text = std::to_string(area.X);
    for (const std::int32_t value : {area.Y, area.Width, area.Height}) {
        text += ',';
        text += std::to_string(value);
    }
    return text;
}

std::string MonitorArguments(const TMonitorArea& area, std::uint32_t group, bool paceGiven,
                             std::uint32_t stepsPerSecond, const char* mode) {
    std::string text =
        std::string(mode) + " --monitor " + AreaText(area) + " --group " + std::to_string(group);
    if (paceGiven)
        text += " --steps-per-second " +
                (stepsPerSecond == 0 ? std::string("max") : std::to_string(stepsPerSecond));
    return text;
}
