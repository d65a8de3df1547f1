// A screen saver's window: a layer-shell overlay surface over one output; a wallpaper's: a
// background layer surface under every window of one output, which takes no input.
//
// Platform: a Wayland compositor with wlr-layer-shell-unstable-v1 (sway, KWin, Hyprland, Wayfire,
// labwc, river, niri); GNOME has none, and a saver refuses to start there.
// Relies on: zwlr_layer_shell_v1 1 to 4 (version 4's keyboard-interactivity values none 0 and
// exclusive 1 are the earlier versions' boolean); the overlay layer, which shows above fullscreen
// windows; a surface anchored to the four edges at size 0 x 0 gets the output's size in its
// configure events; an exclusive zone of -1 keeps it where panels are too.
// Does not: follow the pointer or the keyboard to another output (each output has a saver part
// of its own), show the surface again after `closed` (its output went away), or take the
// keyboard for a part the program did not give it (exclusive surfaces take it from each other).
// A wallpaper's surface has an empty input region: clicks and the pointer go to what is beneath
// (the compositor's own background); it pauses where the compositor withholds frame callbacks
// (sway: while a fullscreen window covers the output).
#include "platform/wayland/wayland.h"

#include <chrono>

#include <wayland-client.h>

#include "viewporter-client.h"
#include "wlr-layer-shell-unstable-v1-client.h"

namespace wayland {
namespace {

constexpr const char* kNamespace = "quorvelantix";
constexpr const char* kWallpaperNamespace = "quorvelantix-wallpaper";
constexpr auto kConfigureLimit = std::chrono::seconds(10);

// The surface will never be seen again: the program's run ends, as after a close.
void Gone() {
    Window& w = C().window;
    if (w.closed) return;
    w.closed = true;
    if (w.created) posix::Sink::MonitorGone();
}

void OnConfigure(void*, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t width,
                 std::uint32_t height) {
    C().window.layerConfigure =
        LayerConfigure{serial, static_cast<int>(width), static_cast<int>(height), true};
}

void OnClosed(void*, zwlr_layer_surface_v1*) {
    Gone();
}

const zwlr_layer_surface_v1_listener layerListener = {OnConfigure, OnClosed};

std::string OutputNames() {
    std::string names;
    for (const posix::Monitor& monitor : ListMonitors())
        names += (names.empty() ? "" : ", ") + monitor.name;
    return names.empty() ? "the compositor lists none" : "the outputs are " + names;
}

bool OpenLayerWindow(Output& output, const std::string& name, bool wallpaper,
                     std::string& failure) {
    Client& c = C();
    Window& w = c.window;
    CreateSurface();
    w.layerSurface = zwlr_layer_shell_v1_get_layer_surface(
        c.layerShell, w.surface, output.proxy,
        wallpaper ? ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
        wallpaper ? kWallpaperNamespace : kNamespace);
    if (wallpaper) {
        // Nothing added: no part of the surface takes input.
        wl_region* none = wl_compositor_create_region(c.compositor);
        wl_surface_set_input_region(w.surface, none);
        wl_region_destroy(none);
    }
    zwlr_layer_surface_v1_add_listener(w.layerSurface, &layerListener, nullptr);
    zwlr_layer_surface_v1_set_size(w.layerSurface, 0, 0);
    zwlr_layer_surface_v1_set_anchor(
        w.layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                            ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(w.layerSurface, -1);
    // CreateWindow says whether this part takes the keyboard.
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        w.layerSurface, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    // Committed without a buffer, the surface asks for its first configure. Several may come at
    // once: the latest is the one acknowledged.
    wl_surface_commit(w.surface);
    wl_display_flush(c.display);
    if (!DispatchUntil([&w] { return w.layerConfigure.fresh || w.closed; }, kConfigureLimit)) {
        failure = "the compositor closed the connection before configuring the screen saver's "
                  "surface";
        return false;
    }
    if (w.closed) {
        failure = "output " + name + " went away before the screen saver could show on it";
        return false;
    }
    if (!w.layerConfigure.fresh) {
        failure = "the compositor sent no configure event for the screen saver's surface on "
                  "output " +
                  name;
        return false;
    }
    zwlr_layer_surface_v1_ack_configure(w.layerSurface, w.layerConfigure.serial);
    w.layerConfigure.fresh = false;
    w.configured = true;
    w.geometry.logicalWidth = w.layerConfigure.width;
    w.geometry.logicalHeight = w.layerConfigure.height;
    return FitSurface(failure);
}

} // namespace

bool LayerShellOffered(std::string& failure) {
    if (C().layerShell != nullptr) return true;
    failure = "the compositor offers no layer-shell (zwlr_layer_shell_v1): a screen saver "
              "cannot be shown over other windows on it";
    return false;
}

bool LayerShellOfferedForWallpaper(std::string& failure) {
    if (C().layerShell != nullptr) return true;
    failure = "the compositor offers no layer-shell (zwlr_layer_shell_v1): a wallpaper cannot "
              "be shown behind the windows on it";
    return false;
}

bool UseOutput(const std::string& name, bool wallpaper, std::string& failure) {
    Client& c = C();
    DispatchOwnerQueue();
    if (!(wallpaper ? LayerShellOfferedForWallpaper(failure) : LayerShellOffered(failure)))
        return false;
    Output* output = FindOutput(name);
    if (output == nullptr) {
        failure = "no output is named '" + name + "': " + OutputNames();
        return false;
    }
    // The toplevel that Open made was never shown: it goes, and its surface with it.
    DestroyWindow();
    c.windowSetAside = false;
    c.saverOutput = output->name;
    c.wallpaper = wallpaper;
    if (wallpaper) WatchToplevels();
    return OpenLayerWindow(*output, name, wallpaper, failure);
}

void TakeLayerConfigure() {
    if (!HasClient()) return;
    Client& c = C();
    Window& w = c.window;
    if (w.layerSurface == nullptr || !w.layerConfigure.fresh || w.closed) return;
    w.layerConfigure.fresh = false;
    zwlr_layer_surface_v1_ack_configure(w.layerSurface, w.layerConfigure.serial);
    const Geometry before = w.geometry;
    Geometry& g = w.geometry;
    g.logicalWidth = w.layerConfigure.width;
    g.logicalHeight = w.layerConfigure.height;
    ResolveGeometry(g);
    if (g.viewported) {
        if (g.logicalWidth != before.logicalWidth || g.logicalHeight != before.logicalHeight)
            wp_viewport_set_destination(w.viewport, g.logicalWidth, g.logicalHeight);
    } else if (g.bufferScale != before.bufferScale) {
        wl_surface_set_buffer_scale(w.surface, g.bufferScale);
    }
    // The buffers and the program's world change only with the size in pixels.
    if (g.width != before.width || g.height != before.height) {
        ResizePresenter(g.width, g.height);
        posix::Sink::Resized(g.width, g.height);
    }
    wl_display_flush(c.display);
}

void OutputRemoved(std::uint32_t name) {
    Client& c = C();
    if (c.saverOutput != 0 && c.saverOutput == name && c.window.layerSurface != nullptr) Gone();
}

void TakeFocus(bool takesFocus) {
    Window& w = C().window;
    if (w.layerSurface == nullptr || C().wallpaper) return;
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        w.layerSurface, takesFocus ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                                   : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
}

void DestroyLayerSurface() {
    Window& w = C().window;
    if (w.layerSurface == nullptr) return;
    zwlr_layer_surface_v1_destroy(w.layerSurface);
    w.layerSurface = nullptr;
}

bool IsSaverWindow() {
    return HasClient() && C().window.layerSurface != nullptr;
}

} // namespace wayland
