// The boundary between the Win32 subset for POSIX systems and a display driver.
//
// The subset (this folder) keeps everything Windows-shaped once: window classes, the window
// record, per-thread message queues and the quit rule, device contexts, memory bitmaps, threads.
// A driver (x11/, wayland/, headless/) knows one display system and nothing of the program: it
// opens a connection, tells the primary screen's rectangle and scale, shows one full-screen
// window, presents rectangles of 24-bit pixels, draws a text run, waits for input and hands input
// back as the subset's messages.
//
// Threads: Open, Close, Screen, the window calls and WaitForInput run on the thread that owns the
// window (the one that opened the driver). Drawing runs on any thread, through that thread's
// own Drawing, which the subset opens on the thread's first GetDC of the window and closes when
// the thread ends (or at Close for the owner thread).
#pragma once

#include "platform/win32.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace posix {

struct Surface; // memory_gdi.h

// The primary screen in the driver's own coordinates: its corner, its size in physical pixels,
// and the display scale (1.0 at 96 dots per inch; 2.0 on a doubled display).
struct Screen {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    double scale = 1.0;
};

// What the program asked of its window at CreateWindowExA.
struct WindowRequest {
    std::string className; // also what the driver uses for the application's id
    std::string title;
    int x = 0; // relative to the primary screen's corner
    int y = 0;
    int width = 0;
    int height = 0;
    bool popup = false;   // no border, no caption
    bool topmost = false; // above other windows
    bool arrowCursor = false;
    // False: the window never takes the keyboard (a screen saver's window on a monitor other than
    // the one whose window has it). True: a saver's window that loses the keyboard it had posts
    // WM_ACTIVATE with WA_INACTIVE.
    bool takesFocus = true;
};

// One monitor of the display, as a screen saver covers it: its name (X11: the RandR monitor's;
// Wayland: the output's), and its rectangle in the display's coordinates.
struct Monitor {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
};

// How a driver hands input and window events to the subset. The subset implements these; a
// driver calls them from the owner thread while it waits for input (or from any thread that
// reads its events, for the headless driver's tests).
struct Sink {
    // Queues a message for the window, as the window system would: time in milliseconds, point in
    // screen coordinates (the primary screen's corner at 0, 0).
    static void Post(UINT message, WPARAM wParam, LPARAM lParam, DWORD time = 0, POINT point = {});
    // The window was destroyed by somebody else (another client, the compositor's close is a
    // WM_CLOSE post instead): the program hears WM_DESTROY, and the window is gone.
    static void WindowDestroyed();
    // Part of the window (window coordinates) was uncovered and lost what it showed: another
    // window went away, the window was mapped again, it grew. The subset shows it again from what
    // the window last received, within the next picture.
    static void Uncovered(int x, int y, int width, int height);
    // The window that the driver was given (Driver::UseHostWindow) changed its size to
    // `width` x `height`: the subset takes the new size and the program hears WM_SIZE. Owner
    // thread.
    static void Resized(int width, int height);
    // The connection to the display is lost for good. The subset ends the process with exit 0,
    // as a click would, without touching the display again.
    [[noreturn]] static void ConnectionLost();
    // The monitor that Driver::UseMonitor chose is gone for good (a Wayland output was
    // removed): the program's run ends as after a close, with exit code MonitorGoneExit, which
    // tells the first process of a saver that only this monitor's part ended.
    static void MonitorGone();
};

// The exit code of a monitor's part of a saver whose monitor went away.
constexpr int MonitorGoneExit = 3;

// One thread's drawing state: a connection, buffers, a font cache, whatever the driver needs.
class Drawing {
  public:
    virtual ~Drawing() = default;
    // A device context of the window is taken (GetDC); what follows until End is one drawing.
    virtual void Begin() {}
    // Copies rectangle (sourceX, sourceY, width, height) of `from` to (x, y) of the window. The
    // subset has clipped it to both the surface and the window already.
    virtual void Present(const Surface& from, int sourceX, int sourceY, int x, int y, int width,
                         int height) = 0;
    // Draws `length` bytes of `text` (Windows-1252) with its top left corner at (x, y) of the
    // window: dark characters on an opaque white box, in a font for the screen's scale.
    virtual void Text(int x, int y, const char* text, int length) = 0;
    // The device context is given back: what was presented and drawn since the last End must
    // reach the screen before this returns or with the next round trip; a driver that
    // must not run ahead of its display waits here.
    virtual void End() = 0;

    // A paced run's wait between two pictures, on the drawing thread, between drawings: blocks
    // until the display takes its next picture and returns Due; or returns Hidden, after a wait of
    // about `milliseconds`, while nothing of the window can be seen. What was presented before
    // reaches the screen with that picture. The default paces a display it cannot ask at 60 Hz.
    enum class Refresh { Due, Hidden };
    virtual Refresh WaitForRefresh(int milliseconds);
};

// A display's pace where it cannot be asked: sleeps until the next tick of a monotonic clock at
// `period`, or for `milliseconds` when that comes first.
void SleepToNextTick(std::chrono::nanoseconds period, int milliseconds);

// The table of one display driver, written with designated initialisers: an entry a driver
// does not name is null.
struct Driver {
    const char* name = nullptr; // "x11", "wayland", "headless"

    // Connects; false with one line in `failure` that says what was tried and why it failed.
    // After a successful Open, Screen tells the primary screen.
    bool (*Open)(std::string& failure) = nullptr;
    // Destroys the window if it exists and disconnects. Safe after a failed Open.
    void (*Close)() = nullptr;
    Screen (*PrimaryScreen)() = nullptr;

    // The one window, created hidden. False when it cannot be made (the reason on `failure`).
    bool (*CreateWindow)(const WindowRequest& request, std::string& failure) = nullptr;
    // Shows the window and returns once what is presented next can be seen.
    void (*ShowWindow)() = nullptr;
    // Hides and destroys the window (the program's own WM_CLOSE handling, or Close).
    void (*DestroyWindow)() = nullptr;

    // Opens the calling thread's drawing state; null when that thread cannot draw, with one line
    // in `failure` that says why. The subset then ends the program's run (exit code 1).
    std::unique_ptr<Drawing> (*OpenDrawing)(std::string& failure) = nullptr;

    // Translates what the display has sent so far into Sink calls, then waits until the display
    // sends more, `wakeFd` becomes readable, or `milliseconds` pass (-1: no limit). Owner thread.
    void (*WaitForInput)(int wakeFd, int milliseconds) = nullptr;

    // Optional (null where the display system has no such thing):

    // Right after Open: the program draws into `window`, a window of the display that somebody
    // else made and keeps (0: the screen's root window). From then on PrimaryScreen tells that
    // window's size, CreateWindow takes that window instead of making one and selects no input on
    // it, ShowWindow maps nothing, DestroyWindow leaves it alone, and a change of its size comes
    // as Sink::Resized. False with one line in `failure` when it names no window.
    bool (*UseHostWindow)(std::uint64_t window, std::string& failure) = nullptr;
    // While `on`, the display's screen saver and blanking do not start over the window, where the
    // display system offers a way to ask; without one this does nothing. Owner thread, after
    // ShowWindow.
    void (*KeepDisplayOn)(bool on) = nullptr;

    // The display's monitors as they are now, the primary (or first) one first, with the events
    // that have come so far taken in (Wayland: outputs that came and went). Empty when none is
    // known. Owner thread.
    std::vector<Monitor> (*Monitors)() = nullptr;
    // Right after Open (or after UseHostWindow of the root window): the program's screen is the
    // monitor named `name`. PrimaryScreen then tells that monitor, and the window is made as a
    // screen saver's window over it: full screen, above everything (Wayland: a layer-shell
    // overlay surface on that output), the cursor hidden, input as WindowRequest::takesFocus
    // says. Drawing into the root window, the program draws into that monitor's part of it. False
    // with one line in `failure` when there is no such monitor or the display cannot show a
    // saver (Wayland without layer-shell).
    bool (*UseMonitor)(const std::string& name, std::string& failure) = nullptr;
    // Whether the display can show a screen saver at all; false with one line in `failure` (a
    // Wayland compositor without layer-shell). Null: it can. Owner thread.
    bool (*CanShowSaver)(std::string& failure) = nullptr;
    // Open for a screen saver's run: the same, but no window is made before UseMonitor (the first
    // process of a saver shows none). Null: Open, whose window UseMonitor replaces.
    bool (*OpenForSaver)(std::string& failure) = nullptr;
    // Right after Open: as UseMonitor, but the window is made as the desktop's background on that
    // monitor: under every other window, never taking the keyboard or the pointer's input (which
    // go to the desktop and the windows), the cursor left alone (Wayland: a background layer
    // surface with an empty input region). Null: the display cannot show a wallpaper.
    bool (*UseWallpaper)(const std::string& name, std::string& failure) = nullptr;
    // Whether the display can show a wallpaper at all; false with one line in `failure`. Null: it
    // can, where UseWallpaper is given. Owner thread.
    bool (*CanShowWallpaper)(std::string& failure) = nullptr;
};

// The drivers this build holds (those that were not built are absent from the link).
extern const Driver HeadlessDriver;
extern const Driver X11Driver;
extern const Driver WaylandDriver;

} // namespace posix
