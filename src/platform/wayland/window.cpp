// The one window: a fullscreen xdg_toplevel (a screen saver's is a layer surface instead, in
// layer.cpp, and its run makes no toplevel), and the surface both have.
//
// Platform: a Wayland compositor with xdg-shell.
// Relies on: xdg_wm_base 1; the compositor's first configure event for the fullscreen size
// (the output's size when it leaves the size to us).
// Does not: draw decorations (a fullscreen toplevel has none), resize a toplevel after the first
// configure (later sizes are acknowledged and the picture stays at the first), or keep more than
// one window.
#include "platform/wayland/wayland.h"

#include <chrono>

#include <wayland-client.h>

#include "fractional-scale-v1-client.h"
#include "viewporter-client.h"
#include "xdg-shell-client.h"

namespace wayland {
namespace {

constexpr const char* kApplicationId = "quorvelantix";
constexpr auto kConfigureLimit = std::chrono::seconds(10);

struct PendingConfigure {
    int width = 0;
    int height = 0;
} pending;

void OnToplevelConfigure(void*, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
    pending.width = width;
    pending.height = height;
}

void OnToplevelClose(void*, xdg_toplevel*) {
    if (C().window.created) posix::Sink::Post(WM_CLOSE, 0, 0);
}

// Bound at version 1: the bounds and capabilities of later versions never come.
const xdg_toplevel_listener toplevelListener = {.configure = OnToplevelConfigure,
                                                .close = OnToplevelClose,
                                                .configure_bounds = nullptr,
                                                .wm_capabilities = nullptr};

void OnShellConfigure(void*, xdg_surface* surface, std::uint32_t serial) {
    Window& w = C().window;
    if (!w.configured) {
        w.geometry.logicalWidth = pending.width;
        w.geometry.logicalHeight = pending.height;
    }
    xdg_surface_ack_configure(surface, serial);
    w.configured = true;
}

const xdg_surface_listener shellListener = {OnShellConfigure};

void OnEnter(void*, wl_surface*, wl_output* output) {
    for (auto& o : C().outputs)
        if (o->proxy == output) o->entered = true;
}

void OnLeave(void*, wl_surface*, wl_output* output) {
    for (auto& o : C().outputs)
        if (o->proxy == output) o->entered = false;
}

const wl_surface_listener surfaceListener = {OnEnter, OnLeave};

void OnPreferredScale(void*, wp_fractional_scale_v1*, std::uint32_t scale) {
    C().window.geometry.preferredScale120 = static_cast<int>(scale);
}

const wp_fractional_scale_v1_listener fractionalListener = {OnPreferredScale};

} // namespace

void CreateSurface() {
    Client& c = C();
    Window& w = c.window;
    w.surface = wl_compositor_create_surface(c.compositor);
    wl_surface_add_listener(w.surface, &surfaceListener, nullptr);
    if (c.fractionalScaleManager != nullptr) {
        w.fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(
            c.fractionalScaleManager, w.surface);
        wp_fractional_scale_v1_add_listener(w.fractionalScale, &fractionalListener, nullptr);
    }
    if (c.viewporter != nullptr) w.viewport = wp_viewporter_get_viewport(c.viewporter, w.surface);
}

bool FitSurface(std::string& failure) {
    Client& c = C();
    Window& w = c.window;
    if (w.fractionalScale != nullptr && w.geometry.preferredScale120 == 0 &&
        wl_display_roundtrip(c.display) < 0) {
        failure = "the compositor closed the connection before telling the scale";
        return false;
    }
    ResolveGeometry(w.geometry);
    const Geometry& g = w.geometry;
    if (g.viewported) {
        wp_viewport_set_destination(w.viewport, g.logicalWidth, g.logicalHeight);
    } else {
        wl_surface_set_buffer_scale(w.surface, g.bufferScale);
    }
    CreatePresenter();
    return true;
}

bool OpenWindow(std::string& failure) {
    Client& c = C();
    Window& w = c.window;
    pending = {};
    CreateSurface();
    w.shellSurface = xdg_wm_base_get_xdg_surface(c.wmBase, w.surface);
    xdg_surface_add_listener(w.shellSurface, &shellListener, nullptr);
    w.toplevel = xdg_surface_get_toplevel(w.shellSurface);
    xdg_toplevel_add_listener(w.toplevel, &toplevelListener, nullptr);
    xdg_toplevel_set_app_id(w.toplevel, kApplicationId);
    xdg_toplevel_set_title(w.toplevel, "");
    xdg_toplevel_set_fullscreen(w.toplevel, nullptr);
    // Committed without a buffer, the surface asks for its first configure: the size it will
    // have. The preferred scale comes with it or on the next round trip, if at all.
    wl_surface_commit(w.surface);
    wl_display_flush(c.display);
    if (!DispatchUntil([&w] { return w.configured; }, kConfigureLimit)) {
        failure = "the compositor closed the connection before configuring the window";
        return false;
    }
    if (!w.configured) {
        failure = "the compositor sent no configure event for a fullscreen window";
        return false;
    }
    return FitSurface(failure);
}

void SetWindowAside() {
    Client& c = C();
    if (c.window.created || c.window.toplevel == nullptr) return;
    DestroyWindow();
    c.windowSetAside = true;
}

bool CreateWindow(const posix::WindowRequest& request, std::string& failure) {
    Client& c = C();
    Window& w = c.window;
    if (!w.created && w.surface == nullptr && c.windowSetAside) {
        c.windowSetAside = false;
        if (!OpenWindow(failure)) return false;
    }
    if (w.created || w.surface == nullptr) {
        failure = "the Wayland driver keeps one window";
        return false;
    }
    if (w.layerSurface != nullptr) {
        TakeFocus(request.takesFocus);
        c.cursor.wanted = false; // a screen saver hides the pointer
    } else {
        xdg_toplevel_set_title(w.toplevel, request.title.c_str());
        c.cursor.wanted = request.arrowCursor;
    }
    w.takesFocus = request.takesFocus;
    w.created = true;
    return true;
}

void ShowWindow() {
    Window& w = C().window;
    if (!w.created || w.shown) return;
    w.shown = true;
    StartPresenting();
}

void DestroyWindow() {
    Client& c = C();
    Window& w = c.window;
    StopPresenting();
    ReleaseIdleInhibitor();
    if (w.fractionalScale != nullptr) wp_fractional_scale_v1_destroy(w.fractionalScale);
    if (w.viewport != nullptr) wp_viewport_destroy(w.viewport);
    DestroyLayerSurface();
    if (w.toplevel != nullptr) xdg_toplevel_destroy(w.toplevel);
    if (w.shellSurface != nullptr) xdg_surface_destroy(w.shellSurface);
    if (w.surface != nullptr) wl_surface_destroy(w.surface);
    const Geometry geometry = w.geometry;
    w = Window{};
    w.geometry = geometry;
    wl_display_flush(c.display);
}

} // namespace wayland
