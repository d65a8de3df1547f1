// X11 driver: drawing into a window that somebody else made and keeps, as a screen-saver daemon
// hands one to its display hacks; or into one monitor's part of the root window (UseMonitor), so
// that one process per monitor draws a world of that monitor's size at its place.
//
// Platform: an X11 server (also XWayland).
// Relies on: Xlib on the owner thread's connection; the window's own visual, which must take
// direct colours (TrueColor).
// Does not: map, unmap, move, raise or destroy the window, set properties on it, or select any
// input on it but exposures and its structure (button, key and pointer events belong to the
// client that made it; a second client asking for button presses gets BadAccess; a wallpaper's
// part of the root window also hears of property changes, covering.cpp), or follow the
// chosen monitor when it moves (the drawings keep the piece they began with; a monitor that
// goes away ends the run, display.cpp).
#include "platform/posix/driver.h"
#include "platform/x11/x11.h"

#include <algorithm>
#include <cstdio>

// Xlib last: its macros (None, Bool, Status, True, False) would clash with ordinary names above.
#include <X11/Xlib.h>

namespace x11 {

namespace {

std::string Hex(std::uint64_t id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(id));
    return text;
}

// The window's attributes; false when the server says it has no such window.
bool Attributes(Display* display, ::Window id, XWindowAttributes& attributes) {
    ClearError();
    const Status status = XGetWindowAttributes(display, id, &attributes);
    XSync(display, False);
    return status != 0 && !ErrorSeen();
}

} // namespace

bool UseHostWindow(std::uint64_t id, std::string& failure) {
    MainConnection& m = Main();
    if (m.display == nullptr || m.window) {
        failure = "the window exists already";
        return false;
    }
    const ::Window window = id == 0 ? DefaultRootWindow(m.display) : static_cast<::Window>(id);
    // An id wider than the protocol's 29 bits names no window; Xlib would cut it short.
    XWindowAttributes attributes{};
    if (id > 0x1FFFFFFFu || !Attributes(m.display, window, attributes)) {
        failure = "display '" + m.name + "' has no window " + Hex(id);
        return false;
    }
    if (attributes.visual == nullptr || attributes.visual->c_class != TrueColor) {
        failure = "window " + Hex(window) + " does not take direct (TrueColor) colours";
        return false;
    }
    m.host = window;
    return true;
}

MonitorRect HostArea() {
    MainConnection& m = Main();
    XWindowAttributes attributes{};
    if (m.monitorChosen) return m.monitor;
    if (m.window) return {0, 0, m.window->width, m.window->height};
    if (!Attributes(m.display, m.host, attributes)) return {};
    return {0, 0, attributes.width, attributes.height};
}

bool AdoptHostWindow(std::string& failure) {
    MainConnection& m = Main();
    XWindowAttributes attributes{};
    if (!Attributes(m.display, m.host, attributes)) {
        failure = "the window " + Hex(m.host) + " is gone";
        return false;
    }
    auto window = std::make_unique<ServerWindow>();
    window->id = m.host;
    window->width = std::max(attributes.width, 1);
    window->height = std::max(attributes.height, 1);
    if (m.monitorChosen) {
        // The monitor's part of the root window, and nothing outside it, is the program's window.
        window->part = true;
        window->drawX = m.monitor.x;
        window->drawY = m.monitor.y;
        window->width = m.monitor.width;
        window->height = m.monitor.height;
    }
    window->visual = XVisualIDFromVisual(attributes.visual);
    window->depth = attributes.depth;
    // Drawn as soon as anything comes: the window is the daemon's, shown when it chooses.
    window->visible = true;
    window->exposed = true;
    // Unmapped or covered, the window shows nothing: a paced run waits. The root window is never
    // covered and tells nothing of it.
    const bool root = m.host == RootWindow(m.display, DefaultScreen(m.display));
    ClearError();
    // A wallpaper's part of the root window also hears of the window manager's client list.
    XSelectInput(m.display, m.host,
                 ExposureMask | StructureNotifyMask | (root ? 0 : VisibilityChangeMask) |
                     (root && m.watchingClients ? PropertyChangeMask : 0));
    // Read once its changes are selected: a map or unmap from now on comes as an event too.
    m.windowUnmapped =
        Attributes(m.display, m.host, attributes) && attributes.map_state == IsUnmapped;
    m.windowObscured = false;
    XSync(m.display, False);
    if (ErrorSeen()) {
        failure = "the window " + Hex(m.host) + " is gone";
        return false;
    }
    m.window = std::move(window);
    return true;
}

void HostWindowConfigured(int width, int height) {
    ServerWindow* window = Main().window.get();
    // One monitor's part of the root window keeps that monitor's size.
    if (Main().monitorChosen) return;
    if (window == nullptr || (width == window->width && height == window->height)) return;
    window->width = width;
    window->height = height;
    posix::Sink::Resized(width, height);
}

} // namespace x11
