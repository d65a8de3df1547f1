// What the files of the Wayland driver share: the client's objects, one record per concern.
//
// Platform: a Wayland compositor with xdg-shell and wl_shm; layer-shell for a screen saver.
// Relies on: libwayland-client (its headers only in the driver's .cpp files; here the objects are
// named by their opaque types), the protocol code generated from wayland-protocols and from
// wlroots' wlr-layer-shell.
// Does not: hold more than one window or look at more than one seat.
#pragma once

#include "platform/posix/driver.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_output;
struct wl_surface;
struct wl_pointer;
struct wl_keyboard;
struct wl_event_queue;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct wp_viewporter;
struct wp_viewport;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct zwp_idle_inhibit_manager_v1;
struct zwp_idle_inhibitor_v1;
struct wl_cursor_theme;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace wayland {

// One wl_output, as its events describe it.
struct Output {
    wl_output* proxy = nullptr;
    zxdg_output_v1* xdgOutput = nullptr; // for the name, where wl_output is older than version 4
    std::uint32_t name = 0;              // the registry's name
    std::string label;                   // wl_output 4's or xdg-output's name ("HEADLESS-1")
    int x = 0;                           // its corner in the compositor's layout
    int y = 0;
    int transform = 0; // wl_output's transform: odd values turn it a quarter
    int scale = 1;
    int modeWidth = 0; // the current mode, physical pixels
    int modeHeight = 0;
    bool done = false;          // the first description ended (wl_output.done)
    bool awaitingLabel = false; // its xdg-output's name has not come yet
    bool entered = false;       // our surface is on it
};

// The window's size and how its buffers map onto it.
struct Geometry {
    int logicalWidth = 0; // from the configure event
    int logicalHeight = 0;
    int width = 0; // physical pixels: the buffers' size and the program's screen
    int height = 0;
    int preferredScale120 = 0; // fractional-scale-v1's preferred scale × 120; 0 until told
    int bufferScale = 1;       // integer scale when the buffers are not viewported
    bool viewported = false;
    double scale = 1.0;
};

// The latest configure of a layer surface, until it is acknowledged.
struct LayerConfigure {
    std::uint32_t serial = 0;
    int width = 0; // logical
    int height = 0;
    bool fresh = false; // not acknowledged yet
};

struct Window {
    wl_surface* surface = nullptr;
    xdg_surface* shellSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zwlr_layer_surface_v1* layerSurface = nullptr; // a screen saver's window instead of the two
    LayerConfigure layerConfigure;
    bool closed = false;       // the compositor closed the layer surface: its output went away
    bool takesFocus = true;    // WindowRequest::takesFocus
    bool keyboardHeld = false; // a saver's window has the keyboard (its wl_keyboard.enter came)
    bool keyboardLeft = false; // a saver's window that took the keyboard heard it leave
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractionalScale = nullptr;
    zwp_idle_inhibitor_v1* idleInhibitor = nullptr; // while the display is to stay on
    bool configured = false; // the first configure arrived and was acknowledged
    bool created = false;    // CreateWindow adopted it
    bool shown = false;
    Geometry geometry;
};

struct Input {
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    std::uint32_t seatName = 0;
    double pointerX = 0; // surface coordinates, logical
    double pointerY = 0;
    unsigned buttons = 0; // MK_ flags of the buttons held
    unsigned modifiers = 0;
};

struct Cursor {
    wl_cursor_theme* theme = nullptr;
    wl_surface* surface = nullptr;
    int themeScale = 0;
    bool wanted = false; // the window asked for the arrow
};

// Everything the driver holds between Open and Close, on the owner thread (the presenter, which
// drawing threads reach too, is presenting.cpp's own).
struct Client {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalScaleManager = nullptr;
    zwp_idle_inhibit_manager_v1* idleInhibitManager = nullptr;
    zxdg_output_manager_v1* xdgOutputManager = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    // The registry's name and version of zwlr_foreign_toplevel_manager_v1 (0: none), which only
    // a wallpaper binds.
    std::uint32_t toplevelManagerName = 0;
    std::uint32_t toplevelManagerVersion = 0;
    std::vector<std::unique_ptr<Output>> outputs; // in the order the compositor listed them
    // The registry's name of the output that UseMonitor chose; 0 while the window is a toplevel.
    std::uint32_t saverOutput = 0;
    bool wallpaper = false; // that window is a wallpaper's background surface
    // No toplevel now, though the window is no saver's: SetWindowAside took the one Open made, or
    // OpenForSaver made none. CreateWindow makes it.
    bool windowSetAside = false;
    Window window;
    Input input;
    Cursor cursor;
    // Wakes the owner thread while a drawing thread reads the socket (SocketLent).
    int ownerWakeFd = -1;
    bool statistics = false;         // QV_WAYLAND_STATS=1
    std::uint64_t deadlineWaits = 0; // waits for the compositor that ran out of time
};

// The driver's client; only between a successful Open and Close.
Client& C();
bool HasClient();

// connection.cpp
bool Connect(std::string& failure);
void Disconnect();
// Dispatches the owner's queue; on a broken connection the process ends through the sink.
void DispatchOwnerQueue();
// Waits on the connection and `wakeFd` as WaitForInput describes.
void WaitForEvents(int wakeFd, int milliseconds);
// Dispatches the owner's queue until `done` holds or `limit` passes (counted in deadlineWaits);
// false when the connection broke.
bool DispatchUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// output.cpp
void AddOutput(std::uint32_t name, std::uint32_t version);
void RemoveOutput(std::uint32_t name);
// xdg-output came: the outputs older than wl_output 4 ask it for their names.
void NameOutputs();
// The outputs whose description is complete, in the compositor's order.
std::vector<posix::Monitor> ListMonitors();
// The output of that name in ListMonitors, or null.
Output* FindOutput(const std::string& name);
// The integer scale the buffers get without fractional-scale-v1: the largest of the outputs the
// surface is on, or of all outputs before it is on any.
int IntegerScale();
// Sets the physical size and scale from the configured logical size and what the compositor
// said of the scale.
void ResolveGeometry(Geometry& geometry);
posix::Screen PrimaryScreen();

// window.cpp
// The window's surface, with what the scale needs; its role comes next.
void CreateSurface();
// The surface's role was configured: its size and scale are resolved, and its buffers made.
bool FitSurface(std::string& failure);
bool OpenWindow(std::string& failure);
// The first process of a saver draws nothing: the toplevel that Open made, never shown, goes
// (CreateWindow would make it again).
void SetWindowAside();
bool CreateWindow(const posix::WindowRequest& request, std::string& failure);
void ShowWindow();
void DestroyWindow();

// layer.cpp
// UseMonitor: the window becomes a layer-shell overlay on the output of that name; UseWallpaper:
// a background layer surface there that takes no input.
bool UseOutput(const std::string& name, bool wallpaper, std::string& failure);
// Whether the compositor offers layer-shell; false with the line that says so (for a saver, for
// a wallpaper).
bool LayerShellOffered(std::string& failure);
bool LayerShellOfferedForWallpaper(std::string& failure);

// toplevels.cpp
// A wallpaper's window: follows the compositor's list of toplevels, where it offers one.
void WatchToplevels();
// Whether a fullscreen or maximised window, not minimised, is on the wallpaper's output. Any
// thread.
bool OutputCovered();
// Before the connection goes.
void ForgetToplevels();
// After the owner thread's events were handled: the latest configure of the layer surface is
// acknowledged, and a new size reaches the buffers and the program.
void TakeLayerConfigure();
// The output of that registry name is going away.
void OutputRemoved(std::uint32_t name);
// CreateWindow of a saver's window: exclusive keyboard interactivity, or none; it takes effect
// with the first picture's commit.
void TakeFocus(bool takesFocus);
void DestroyLayerSurface();
bool IsSaverWindow();

// input.cpp
void AddSeat(std::uint32_t name, std::uint32_t version);
void RemoveSeat(std::uint32_t name);
void ReleaseInput();
// After the owner thread's events were handled: a saver's window that took the keyboard and
// lost it, and did not get it back in the same events, hears that it is no longer active.
void TakeKeyboardLoss();
// A point of the surface (logical) in the program's screen coordinates (physical pixels).
POINT ScreenPoint(double x, double y);

// cursor.cpp
void ShowArrow(wl_pointer* pointer, std::uint32_t serial);
void ReleaseCursor();

// idle_inhibit.cpp
// While `on`, the compositor keeps the outputs that show the window from idling (blanking,
// locking, the screen saver); nothing where it does not offer idle-inhibit-unstable-v1.
void KeepDisplayOn(bool on);
// The window's surface goes: its inhibitor goes first.
void ReleaseIdleInhibitor();

// presenting.cpp (with buffers.cpp, commit.cpp and frame_gate.cpp)
// The window's buffers, at its physical size.
void CreatePresenter();
// The window's physical size changed: buffers of the new size from the next picture on, which
// is committed only once the whole window has been presented at that size.
void ResizePresenter(int width, int height);
// The window goes: drawings still open draw nothing from now on.
void StopPresenting();
std::unique_ptr<posix::Drawing> OpenDrawing();
// The window was shown: what is presented from now on reaches the screen.
void StartPresenting();
// A paced run's drawing thread reads the socket for both queues: the owner thread does not poll it
// then, and hears through ownerWakeFd when events of its queue were read (or the socket is its own
// again).
bool SocketLent();
void PrintStatistics();

} // namespace wayland
