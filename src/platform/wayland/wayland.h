// What the files of the Wayland driver share: the client's objects, one record per concern.
//
// Platform: a Wayland compositor with xdg-shell and wl_shm.
// Relies on: libwayland-client (its headers only in the driver's .cpp files; here the objects are
// named by their opaque types), the protocol code generated from wayland-protocols.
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

namespace wayland {

// One wl_output, as its events describe it.
struct Output {
    wl_output* proxy = nullptr;
    std::uint32_t name = 0; // the registry's name
    int scale = 1;
    int modeWidth = 0; // the current mode, physical pixels
    int modeHeight = 0;
    bool entered = false; // our surface is on it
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

struct Window {
    wl_surface* surface = nullptr;
    xdg_surface* shellSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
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
    std::vector<std::unique_ptr<Output>> outputs;
    Window window;
    Input input;
    Cursor cursor;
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
// The integer scale the buffers get without fractional-scale-v1: the largest of the outputs the
// surface is on, or of all outputs before it is on any.
int IntegerScale();
// Sets the physical size and scale from the configured logical size and what the compositor
// said of the scale.
void ResolveGeometry(Geometry& geometry);
posix::Screen PrimaryScreen();

// window.cpp
bool OpenWindow(std::string& failure);
bool CreateWindow(const posix::WindowRequest& request, std::string& failure);
void ShowWindow();
void DestroyWindow();

// input.cpp
void AddSeat(std::uint32_t name, std::uint32_t version);
void RemoveSeat(std::uint32_t name);
void ReleaseInput();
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

// presenting.cpp
// The window's buffers, at its physical size.
void CreatePresenter();
// The window goes: drawings still open draw nothing from now on.
void StopPresenting();
std::unique_ptr<posix::Drawing> OpenDrawing();
// The window was shown: what is presented from now on reaches the screen.
void StartPresenting();
void PrintStatistics();

} // namespace wayland
