// A screen saver on every monitor: the program's world is one per process, so the first process
// starts one part per monitor (the program again, with --monitor NAME), draws nothing itself, and
// ends them all together.
//
// Platforms: Linux (prctl's parent-death signal, signalfd).
// Relies on: the started driver's Monitors and WaitForInput, on the owner thread, with no window.
#pragma once

#include "platform/posix/driver.h"

#include <string>
#include <vector>

namespace posix {

struct GroupRequest {
    // What each part runs: this program, wherever it was started from.
    std::string executable = "/proc/self/exe";
    // The program's own name, as the parts' argv[0].
    std::string program;
    // Each part's arguments before --monitor NAME: the mode and the pace (--saver or --root, and
    // --steps-per-second N).
    std::vector<std::string> arguments;
    // --saver: the first monitor's part takes the keyboard (--keyboard); a part whose monitor
    // goes away ends alone, unless it had the keyboard.
    bool keyboard = false;
    // A monitor that appears while the group runs gets a part of its own.
    bool followMonitors = false;
    // Not empty: the one monitor that gets a part, whenever it is listed.
    std::string only;
};

// Starts a part for each of `driver`'s monitors (and, with followMonitors, for each that comes
// later) and waits. Ends every part (SIGTERM, then SIGKILL a second later) once one ends with an
// exit code other than MonitorGoneExit, or once this process gets SIGTERM, SIGINT or SIGHUP.
// Returns this process's exit code: 0 for an ending by input or by a signal, else the exit code
// of the part that failed first. Owner thread; no other thread may run yet.
int RunOnEveryMonitor(const Driver& driver, const GroupRequest& request);

} // namespace posix
