// Start and end of the Win32 subset for POSIX systems, and what it lets callers observe.
//
// Platforms: Linux (any POSIX system with eventfd and poll).
// Relies on: one display driver (driver.h), opened here on the thread that will own the window.
// Does not: pick the driver (the process entry does), or open anything before Start.
#pragma once

#include "platform/posix/driver.h"
#include "platform/win32.h"

#include <cstdint>
#include <string>

namespace posix {

// Opens `driver` on the calling thread, which then owns the window and reads its input, and
// makes the subset use it. False with the driver's one-line reason. One driver at a time.
// `saver`: the run shows a screen saver, whose windows come with UseMonitor (the driver's
// OpenForSaver, where it has one, makes no window before that).
bool Start(const Driver& driver, std::string& failure, bool saver = false);
// Destroys the window if it exists, closes the calling thread's drawing and the driver, and
// forgets every window, class, queue and message. Call on the thread that started; safe when
// nothing was started.
void End();
// The driver started, or null.
const Driver* ActiveDriver();
// Why the subset cut the program's run short (a thread could not open its drawing: it closed the
// window, as a close request would), in one line; empty when nothing failed. The process entry
// says it and ends with exit code 1.
std::string RunFailure();
// Whether the run ended because the monitor it was shown on went away (Sink::MonitorGone).
bool MonitorWasGone();

// Asks the window to close, as a window manager's close does (WM_CLOSE), from any thread that is
// not a signal handler; nothing when there is no window (yet, or any more).
void CloseWindowFromAnyThread();
// Posts `message` (no parameters) to the window from any thread that is not a signal handler;
// nothing when there is no window.
void PostToWindowFromAnyThread(UINT message);

// What the subset knows of the one window.
struct WindowRecord {
    bool Exists = false;
    bool Visible = false;
    bool Destroyed = false;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
    int ShowCommand = -1;
    std::string ClassName;
    std::string Title;
    bool HasCursor = false;
};
WindowRecord Window();
bool ClassRegistered(const std::string& name);
// InvalidateRect was asked to redraw the whole desktop.
bool DesktopInvalidated();

// Device contexts of the window taken and not yet given back.
int OutstandingWindowDCs();
// Rectangles copied to the window so far, after clipping.
std::uint64_t PresentedRectangles();
// Pictures shown so far: device contexts of the window given back after a copy into it.
std::uint64_t PicturesShown();

// What the run did so far, for a driver's counters (QV_X11_STATS and the like): the program's
// simulation steps, as the function that the process entry gave tells them (0 without one), the
// pictures shown, and the seconds since the platform started.
struct RunCounts {
    std::uint64_t steps = 0;
    std::uint64_t pictures = 0;
    double seconds = 0;
};
void CountStepsWith(std::uint64_t (*steps)());
RunCounts CountsSoFar();
// Start calls it.
void NoteRunStart();

// A BitBlt call as the caller made it, before clipping.
struct BlitCall {
    bool toWindow = false;
    bool fromWindow = false;
    int x = 0, y = 0, width = 0, height = 0, sourceX = 0, sourceY = 0;
};
// Told of every BitBlt with SRCCOPY, on the calling thread. Null: nobody is told.
void SetBlitHook(void (*hook)(const BlitCall& call));

} // namespace posix
