// Windows only: a console check of how /s shares the monitors out, for the suite of several
// monitors (tests/e2e/windows_monitors_test.py), which runs it under Wine.
//
//   qv-monitor-check.exe
//
// Prints "monitor X,Y,W,H" (with " primary" for the primary) for each monitor that the system
// reports, so that the caller sees the desktop it arranged. Then checks, over tables of cases,
// which monitors get a process of their own (OtherMonitors for /s, ShownMonitors for the
// wallpaper), and that the command line of such a process (MonitorArguments, of /s and of
// --wallpaper) reads back (ParseSaverCommandLine) as the same mode, monitor, group and pace. Prints
// one line for each failed case; relies on monitors.cpp and app/mode.cpp alone and starts nothing.
// Exit code 0 when every case holds, 1 otherwise.
#include "app/mode.h"
#include "platform/windows/monitors.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

int Failures = 0;

// The pieces one after another. (GCC 12 warns wrongly about a literal added to a string.)
std::string Cat(std::initializer_list<std::string> pieces) {
    std::string text;
    for (const std::string& piece : pieces)
        text += piece;
    return text;
}

void Fail(const std::string& what) {
    std::printf("FAIL %s\n", what.c_str());
    ++Failures;
}

std::string Text(const TMonitorArea& area) {
    return Cat({std::to_string(area.X), ",", std::to_string(area.Y), ",",
                std::to_string(area.Width), ",", std::to_string(area.Height)});
}

std::string Text(const std::vector<TMonitorArea>& list) {
    std::string text;
    for (const TMonitorArea& area : list)
        text += Cat({text.empty() ? "" : " ", Text(area)});
    return text.empty() ? "none" : text;
}

struct TShareCase {
    const char* What;
    std::vector<TMonitorArea> Monitors;
    std::size_t Most;
    // The rectangles that get a process, in this order.
    std::vector<TMonitorArea> Others;
};

void CheckSharing() {
    const TMonitorArea left{0, 0, 1920, 1080, true};
    const TMonitorArea right{1920, 0, 1280, 1024, false};
    const TMonitorArea above{-200, -1440, 2560, 1440, false};
    const TMonitorArea west{-1280, 56, 1280, 1024, false};
    const TShareCase cases[] = {
        {"one monitor", {left}, 63, {}},
        {"none at all", {}, 63, {}},
        {"the primary first", {left, right}, 63, {right}},
        {"the primary last", {right, above, left}, 63, {right, above}},
        {"left of and above the primary", {west, left, above}, 63, {west, above}},
        {"none marked primary: the one at (0, 0) is",
         {{1920, 0, 1280, 1024, false}, {0, 0, 1920, 1080, false}},
         63,
         {right}},
        {"a mirror of the primary", {left, {0, 0, 1920, 1080, false}, right}, 63, {right}},
        {"a mirror of another monitor", {left, right, right}, 63, {right}},
        {"a size no window message carries",
         {left, {1920, 0, 32768, 1024, false}, {0, 1080, 1920, 40000, false}, right},
         63,
         {right}},
        {"no size", {left, {1920, 0, 0, 1024, false}, {1920, 0, 1280, -4, false}}, 63, {}},
        {"the largest size there is",
         {left, {1920, 0, 32767, 32767, false}},
         63,
         {{1920, 0, 32767, 32767, false}}},
        {"more than a wait can watch", {left, right, above, west}, 2, {right, above}},
    };
    for (const TShareCase& c : cases) {
        const std::vector<TMonitorArea> got = OtherMonitors(c.Monitors, c.Most);
        bool same = got.size() == c.Others.size();
        for (std::size_t i = 0; same && i < got.size(); ++i)
            same = Text(got[i]) == Text(c.Others[i]);
        if (!same) Fail(Cat({c.What, ": ", Text(got), ", not ", Text(c.Others)}));
    }

    // The wallpaper shows every monitor in a part, the primary first.
    const TShareCase shown[] = {
        {"one monitor", {left}, 63, {left}},
        {"none at all", {}, 63, {}},
        {"the primary last", {right, above, left}, 63, {left, right, above}},
        {"a mirror of the primary", {left, {0, 0, 1920, 1080, false}, right}, 63, {left, right}},
        {"none marked primary",
         {{1920, 0, 1280, 1024, false}, {0, 0, 1920, 1080, false}},
         63,
         {{0, 0, 1920, 1080, false}, right}},
        {"a primary of no size", {{0, 0, 0, 1080, true}, right}, 63, {right}},
        {"more than a wait can watch", {left, right, above, west}, 2, {left, right}},
        {"none may be watched", {left, right}, 0, {}},
    };
    for (const TShareCase& c : shown) {
        const std::vector<TMonitorArea> got = ShownMonitors(c.Monitors, c.Most);
        bool same = got.size() == c.Others.size();
        for (std::size_t i = 0; same && i < got.size(); ++i)
            same = Text(got[i]) == Text(c.Others[i]);
        if (!same) Fail(Cat({"wallpaper, ", c.What, ": ", Text(got), ", not ", Text(c.Others)}));
    }
}

struct TArgumentCase {
    TMonitorArea Area;
    std::uint32_t Group;
    bool PaceGiven;
    std::uint32_t StepsPerSecond;
};

void CheckArguments() {
    const TArgumentCase cases[] = {
        {{1920, 0, 1280, 1024, false}, 4242, false, 0},
        {{-1280, -56, 1280, 1024, false}, 1, true, 20000},
        {{-2147483647 - 1, 2147483647, 32767, 1, false}, 4294967295u, true, 0},
        {{0, 1080, 1, 32767, false}, 8, true, 100},
    };
    for (const TArgumentCase& c : cases)
        for (const TRunMode mode : {TRunMode::Saver, TRunMode::Wallpaper}) {
            const std::string arguments =
                MonitorArguments(c.Area, c.Group, c.PaceGiven, c.StepsPerSecond,
                                 mode == TRunMode::Saver ? "/s" : "--wallpaper");
            for (const bool isScr : {true, false}) {
                const TModeRequest got = ParseSaverCommandLine(arguments, isScr);
                const std::string what =
                    Cat({"\"", arguments, "\"", isScr ? " (.scr)" : " (.exe)"});
                if (!got.Error.empty()) {
                    Fail(Cat({what, ": ", got.Error}));
                    continue;
                }
                const TMonitorArea read{got.MonitorX, got.MonitorY, got.MonitorWidth,
                                        got.MonitorHeight, false};
                if (got.Mode != mode || !got.MonitorGiven)
                    Fail(Cat({what, ": not a monitor of a saver or of the wallpaper"}));
                if (Text(read) != Text(c.Area))
                    Fail(Cat({what, ": reads as the monitor ", Text(read)}));
                if (got.Group != c.Group)
                    Fail(Cat({what, ": reads as group ", std::to_string(got.Group)}));
                if (got.PaceGiven != c.PaceGiven ||
                    (c.PaceGiven && got.StepsPerSecond != c.StepsPerSecond))
                    Fail(Cat({what, ": reads as the pace ", std::to_string(got.StepsPerSecond),
                              got.PaceGiven ? "" : " (not given)"}));
            }
        }
}

} // namespace

int main() {
    for (const TMonitorArea& area : DisplayMonitors())
        std::printf("monitor %s%s\n", Text(area).c_str(), area.Primary ? " primary" : "");
    CheckSharing();
    CheckArguments();
    if (Failures != 0) return 1;
    std::printf("monitor check passed\n");
    return 0;
}
