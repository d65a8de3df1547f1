// What the files of the X11 driver share: the owner thread's connection, the window on the
// server, and the counters. Included by the driver's own files only; Xlib's names stay inside.
//
// Platform: an X11 server (also XWayland).
// Relies on: Xlib with thread support.
// Does not: lock; the owner thread writes all of this before any drawing thread starts, and
// afterwards only the owner thread writes it.
#pragma once

#include "platform/posix/driver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

namespace x11 {

struct Atoms {
    Atom protocols, deleteWindow, ping, netWmState, stateFullscreen, stateAbove, bypassCompositor,
        netWmName, utf8String, netWmPid, motifHints, activeWindow, supportingWmCheck,
        fullscreenMonitors, userTime;
};

// A monitor's rectangle in the root window's coordinates.
struct MonitorRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The one window on the server.
struct ServerWindow {
    ::Window id = 0;
    int width = 0;
    int height = 0;
    VisualID visual = 0;
    int depth = 0;
    int originX = 0; // the primary monitor's corner, where the program's screen coordinates start
    int originY = 0;
    // Where the program's window starts in the server's window: the chosen monitor's corner when
    // the program draws into its part of the root window, else (0, 0).
    int drawX = 0;
    int drawY = 0;
    bool part = false; // the program's window is that part only: drawing is clipped to it
    bool topmost = false;
    // A screen saver's window over one monitor (UseMonitor): pointer motion is input, and a
    // window that takes the keyboard tells when it loses it.
    bool saver = false;
    // A wallpaper's desktop window over one monitor (UseWallpaper): under every other window,
    // taking neither the keyboard nor the pointer.
    bool wallpaper = false;
    bool takesFocus = true;
    bool hadFocus = false; // the keyboard's focus came to the window
    bool grabbed = false;  // the keyboard is grabbed for the window
    Colormap colormap = 0;
    Cursor cursor = 0;
    bool visible = false;
    bool exposed = false;
    std::atomic<bool> gone{false}; // destroyed, by us or by somebody else
};

// The connection of the thread that opened the driver; it owns the window and reads its events.
struct MainConnection {
    Display* display = nullptr;
    std::string name;
    std::thread::id owner;
    Atoms atoms{};
    std::unique_ptr<ServerWindow> window;
    // A window that somebody else made and gave the program to draw in (host_window.cpp); 0 when
    // the program makes its own.
    ::Window host = 0;
    // The monitor that UseMonitor chose: the program's screen. Not chosen: the primary monitor.
    bool monitorChosen = false;
    std::string monitorName;
    MonitorRect monitor;
    int monitorIndex = 0; // its place in the server's list, which EWMH counts monitors by
    // UseWallpaper chose the monitor: the program's window is a desktop window over it, or (no
    // window manager that keeps desktop windows) its part of the root window.
    bool wallpaper = false;
    // The window manager's client list is watched (covering.cpp): PropertyChangeMask is among the
    // events selected on the root window.
    bool watchingClients = false;
    // RandR's first event code once Monitors or UseMonitor has asked for its screen-change
    // events, else -1.
    int randrEvents = -1;
    // What the window's events say about it, written by the owner thread and read by the drawing
    // thread that waits for the display's pace. The root window gets no visibility events: it
    // counts as seen.
    std::atomic<bool> windowUnmapped{false};
    std::atomic<bool> windowObscured{false};
    // A wallpaper's monitor is mostly covered by a full-screen or maximised window.
    std::atomic<bool> monitorCovered{false};
};

MainConnection& Main();
bool OnOwnerThread();
bool EnvironmentFlag(const char* name);

// ---- Display and monitors (display.cpp) ---------------------------------------------------------

MonitorRect PrimaryMonitor(Display* display);
// The program's screen: the monitor that UseMonitor chose, else the primary monitor.
MonitorRect ScreenMonitor();
// Makes the monitor named `name` the program's screen; false with the monitors the display has.
bool ChooseMonitor(const std::string& name, std::string& failure);
// The monitors changed (a RandR event): a part whose monitor no longer is among them ends with
// its run (Sink::MonitorGone); a saver's window whose monitor moved or changed size follows it.
// Owner thread.
void MonitorsChanged();
// The display's active monitors of a size in the server's order, never none: without RandR 1.5
// monitors (or with none of a size), the X screen as one monitor named "screen".
std::vector<posix::Monitor> ServerMonitors(Display* display);
// A connection to the display `name`; null with the reason in `failure` (the server's own words,
// such as its client limit, when it gave any).
Display* Connect(const std::string& name, std::string& failure);
// The default visual when it takes colours directly, else the deepest one that does.
bool ChooseVisual(Display* display, Visual*& visual, int& depth);
// The display scale the desktop publishes (Xft.dpi over 96), read when the driver opened.
double DisplayScale();
// The last protocol error on the calling thread's connection, since ClearError.
void ClearError();
bool ErrorSeen();

// ---- Window (window.cpp) ----------------------------------------------------------------------

bool CreateWindow(const posix::WindowRequest& request, std::string& failure);
void ShowWindow();
void DestroyWindow();
// Frees what the window held on the server once it is gone.
void ForgetWindow();
// A saver's window that takes the keyboard: asks for it again (its grab, the focus) once the
// window can be seen, when an earlier try found it not yet viewable or held by another client.
void TakeKeyboard();
// A saver's window covers its monitor's rectangle anew (the monitor moved or changed size); the
// program hears of a new size as WM_SIZE.
void FollowMonitor();

// Whether a window manager that follows EWMH runs (a live _NET_SUPPORTING_WM_CHECK).
bool WindowManagerRunning(Display* display, const Atoms& atoms);

// ---- A wallpaper (wallpaper.cpp) ---------------------------------------------------------------

// The program's window becomes the desktop's background on the monitor `name`: a desktop window
// where the window manager keeps them, else that monitor's part of the root window.
bool UseWallpaper(const std::string& name, std::string& failure);
// Before the window is mapped: the hints that make it a desktop window on every workspace, and
// an input shape of nothing.
void MakeDesktopWindow(Display* display, ::Window window);
// The _NET_WM_STATE a desktop window is mapped with.
std::vector<Atom> DesktopWindowState(Display* display);

// ---- Windows that cover a wallpaper's monitor (covering.cpp) -----------------------------------

// Starts watching the window manager's client list (where the root window has one).
void WatchClients();
// Whether the event is news of the watched clients or of the list; the check waits for
// CheckCovering.
bool ClientEvent(const XEvent& event);
// Reads the clients again and sets monitorCovered. Owner thread.
void CheckCovering();

// ---- A window given to the program (host_window.cpp) -------------------------------------------

// Takes `id` (0: the root window) as the window to draw in; false with the reason when the
// display has no such window or it cannot take direct colours.
bool UseHostWindow(std::uint64_t id, std::string& failure);
// The given window's size now, as the program's screen.
MonitorRect HostArea();
// Makes the given window the program's window: no new window, no hints, input selected only for
// exposures and for changes of its size and its end.
bool AdoptHostWindow(std::string& failure);
// The given window's size changed (a ConfigureNotify of it): the subset is told when it differs.
void HostWindowConfigured(int width, int height);

// ---- Keeping the display on (keep_awake.cpp) ---------------------------------------------------

// While `on`, the server's screen saver and blanking do not start (MIT-SCREEN-SAVER's suspend);
// nothing where the server lacks the extension. Owner thread.
void KeepDisplayOn(bool on);

// ---- Input (input.cpp) ------------------------------------------------------------------------

// The pointer is at (rootX, rootY) of the root window: a WM_MOUSEMOVE in the program's screen
// coordinates (a saver's window).
void PointerAt(const ServerWindow& window, int rootX, int rootY, unsigned long time);
// Everything the server has sent so far, as messages for the subset; true when there was any.
bool PumpEvents();
// Translates what has come; only when nothing had come, waits for the server, `wakeFd` or
// `milliseconds`, and translates what the server sent meanwhile.
void WaitForInput(int wakeFd, int milliseconds);

// ---- Presenting (present.cpp) -----------------------------------------------------------------

std::unique_ptr<posix::Drawing> OpenDrawing(std::string& failure);

// ---- The display's pace (refresh.cpp) ---------------------------------------------------------

// A paced drawing's wait for the next refresh of the display that shows `window`, on that
// drawing's connection (`ownConnection`: one that closes with the drawing).
class DisplayPace {
  public:
    DisplayPace(Display* display, ::Window window, bool ownConnection);
    ~DisplayPace();
    DisplayPace(const DisplayPace&) = delete;
    DisplayPace& operator=(const DisplayPace&) = delete;
    // Until the display's next refresh (Due); Hidden after `milliseconds` while the window is
    // unmapped or wholly covered, or no refresh comes.
    posix::Drawing::Refresh Wait(int milliseconds);
    // Whether refreshes are the server's answers to our own requests (Present), which it sends
    // only once it has read every request of ours before them.
    bool AnswersAfterEachDrawing() const { return presentOpcode_ >= 0; }
    // The drawing sent requests since the last wait: until the answer to a request asked after
    // them, a refresh says nothing of whether the server has read them.
    void Drew() { drawnSinceAsked_ = true; }
    // The last Due was the answer to a request sent after every drawing: the server has read them.
    bool ServerReadAll() const { return AnswersAfterEachDrawing() && readAll_; }

  private:
    void ChoosePace();
    bool WaitForMsc(std::chrono::steady_clock::time_point limit);

    Display* display_;
    ::Window window_;
    bool ownConnection_;
    bool paceChosen_ = false;
    std::chrono::nanoseconds period_{1000000000 / 60};
    int presentOpcode_ = -1;
    XID presentEvents_ = 0;
    std::uint32_t mscSerial_ = 0;
    std::uint32_t mscCount_ = 0;
    bool mscAsked_ = false;
    bool drawnSinceAsked_ = false; // requests were sent after the awaited one
    bool readAll_ = false;
};

// ---- Counters ---------------------------------------------------------------------------------

struct Counters {
    std::atomic<std::uint64_t> shmPuts{0};        // rectangles put through shared memory
    std::atomic<std::uint64_t> plainPuts{0};      // rectangles sent in the request stream
    std::atomic<std::uint64_t> textOuts{0};       // strings drawn into the window
    std::atomic<std::uint64_t> syncs{0};          // round trips that ended a drawing
    std::atomic<std::uint64_t> protocolErrors{0}; // errors the server reported, all connections
    std::atomic<std::uint64_t> deadlineWaits{0};  // waits for the server that ran out of time
    // Activation requests sent again while the first exposure was late.
    std::atomic<std::uint64_t> managerNudges{0};
    // A paced run's waits for the display: ended by its refresh, or spent while nothing shows.
    std::atomic<std::uint64_t> refreshWaits{0};
    std::atomic<std::uint64_t> hiddenWaits{0};
    // Kept only with QV_X11_STATS=1:
    std::atomic<std::int64_t> firstPictureMicros{0}; // process start to the first whole-window copy
    std::atomic<std::uint64_t> presentingPasses{0};  // a drawing thread's GetDC ... ReleaseDC
    std::atomic<std::uint64_t> presentingNanos{0};   // their wall time, summed
};
Counters& Count();
// QV_X11_STATS=1: the counters are kept and printed when the driver closes.
bool KeepStats();

} // namespace x11
