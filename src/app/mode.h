// How the program was asked to run: the normal toy, or one of the screen-saver modes that each host
// drives through its command line. Decided once at start-up, before anything is shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TRunMode {
    Normal,     // the toy, full screen, until a left click
    Saver,      // Windows /s, Linux --saver: full screen on every monitor until any input
    Preview,    // Windows /p HWND: in a child window over the given window's client area
    Settings,   // Windows /c or /c:HWND, or an .scr started bare: the settings dialog
    Password,   // Windows /a: no password support, nothing to do
    HostWindow, // X11 --window-id ID or --root: in a window that the screen-saver daemon made
    Wallpaper,  // --wallpaper: behind every window on every monitor, paced, never ended by input
};

struct TModeRequest {
    TRunMode Mode = TRunMode::Normal;
    // Preview and HostWindow: the window to draw in; Settings: the owner of the dialog (0: none
    // given).
    std::uint64_t Window = 0;
    // HostWindow: --root with no daemon's window in the environment, so the screen's root window.
    bool RootWindow = false;
    // One monitor's part of a run over every monitor (Saver, or HostWindow on the root window),
    // which the run's first process starts for each monitor. Linux --monitor NAME: the monitor's
    // name (X11: the RandR monitor's, Wayland: the output's); Windows --monitor X,Y,W,H: its
    // rectangle in virtual-screen coordinates, which may be negative.
    std::string Monitor;
    bool MonitorGiven = false;
    std::int32_t MonitorX = 0;
    std::int32_t MonitorY = 0;
    std::int32_t MonitorWidth = 0;
    std::int32_t MonitorHeight = 0;
    // Linux --keyboard: this part takes the keyboard (and ends when it loses it); the others
    // take none. Windows: the first process's own window takes it, so a --monitor part never
    // does.
    bool Keyboard = false;
    // Linux --part: with --wallpaper --monitor NAME, a monitor's process that the wallpaper's
    // first process started (which holds the display's one-wallpaper lock for it).
    bool Part = false;
    // Windows --group ID: the first process's id, which a part ends with.
    std::uint32_t Group = 0;
    // --steps-per-second N or max (0) was given.
    bool PaceGiven = false;
    std::uint32_t StepsPerSecond = 0;
    // Linux --help and --version: answered before anything else is read, --help first.
    bool Help = false;
    bool Version = false;
    // Not empty for bad input (exit code 2): the switch or option, and what is wrong with it.
    std::string Error;
};

// The run's pace: the one asked for, else the mode's own (0, as fast as it goes, for the normal
// run; TPace::DefaultStepsPerSecond for the screen-saver modes).
std::uint32_t PaceOf(const TModeRequest& request);

// Windows: the arguments after the program's name, as WinMain receives them. `isScr` when the
// program's own file name ends in .scr. Switches in either case, with / or -; a handle is an
// unsigned decimal number after a space or a colon. --steps-per-second N or max may come before
// or after the switch.
TModeRequest ParseSaverCommandLine(std::string_view arguments, bool isScr);

// Windows also: --wallpaper (alone, with no switch), and --monitor X,Y,W,H and --group ID with /s
// or --wallpaper, for the parts that the first process starts.

// Linux: the program's arguments after its name. `saverWindow` is XSCREENSAVER_WINDOW, null when
// it is not set. --window-id ID (decimal or 0x hexadecimal), --root, --saver and
// --steps-per-second N or max, also with one dash; --monitor NAME with --saver or a bare --root,
// and --keyboard with --saver --monitor, for the parts that the first process starts. --help or
// --version anywhere wins over everything else, bad arguments included. An error ends with
// UsagePointer.
TModeRequest ParseHackArguments(const std::vector<std::string_view>& arguments,
                                const char* saverWindow);

// The end of each Linux usage error: where the options are told.
inline constexpr std::string_view UsagePointer = " (see quorvelantix --help)";
