// X11 driver: a wallpaper's window on one monitor, the desktop's background there: a desktop
// window where the window manager keeps them, else the monitor's part of the root window.
//
// Platform: an X11 server, with or without a window manager.
// Relies on: EWMH: a manager that lists _NET_WM_WINDOW_TYPE_DESKTOP in the root's _NET_SUPPORTED
// (with a live _NET_SUPPORTING_WM_CHECK) keeps such a window under every other and out of
// taskbars and pagers; the window asks to be below, sticky (_NET_WM_DESKTOP 0xFFFFFFFF), skipped
// by taskbars and pagers, never given the focus (the input hint False), and has an input shape of
// nothing (the SHAPE extension), so that clicks reach the desktop beneath. Without such a manager
// (none at all, i3, dwm) the program draws into the root window's part for the monitor, as a bare
// --root part does (host_window.cpp).
// Does not: make an override-redirect window (those ignore type hints and may end up above
// others), raise, grab or take the focus, hide the cursor, or keep the desktop's own icons
// (a file manager's desktop window, xfdesktop, pcmanfm, Nemo, competes with this one).
#include "platform/x11/x11.h"

#include <algorithm>
#include <iterator>
#include <vector>

// Xlib last: its macros (None, Bool, Status, True, False) would clash with ordinary names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace x11 {

namespace {

constexpr long kEveryDesktop = 0xFFFFFFFF;

// Whether the running window manager lists `feature` in _NET_SUPPORTED.
bool ManagerSupports(Display* display, Atom feature) {
    if (!WindowManagerRunning(display, Main().atoms)) return false;
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    bool found = false;
    for (long offset = 0;; offset += 1024) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        ClearError();
        const int status =
            XGetWindowProperty(display, DefaultRootWindow(display), supported, offset, 1024, False,
                               XA_ATOM, &type, &format, &items, &after, &data);
        const bool ok = status == Success && !ErrorSeen() && type == XA_ATOM && format == 32;
        if (ok) {
            const auto* atoms = reinterpret_cast<const unsigned long*>(data);
            found = std::find(atoms, atoms + items, feature) != atoms + items;
        }
        if (data != nullptr) XFree(data);
        if (!ok || found || after == 0) return found;
    }
}

} // namespace

bool UseWallpaper(const std::string& name, std::string& failure) {
    MainConnection& m = Main();
    if (m.display == nullptr || m.window || m.host != 0) {
        failure = "the window exists already";
        return false;
    }
    const Atom desktop = XInternAtom(m.display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    if (!ManagerSupports(m.display, desktop) && !UseHostWindow(0, failure)) return false;
    if (!ChooseMonitor(name, failure)) {
        m.host = 0;
        return false;
    }
    m.wallpaper = true;
    WatchClients();
    return true;
}

void MakeDesktopWindow(Display* display, ::Window window) {
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom desktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    XChangeProperty(display, window, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&desktop), 1);
    const Atom onDesktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    XChangeProperty(display, window, onDesktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&kEveryDesktop), 1);
    // No rectangle: the pointer's events go to whatever lies beneath, the root window at last.
    int eventBase = 0, errorBase = 0;
    if (XShapeQueryExtension(display, &eventBase, &errorBase))
        XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
}

std::vector<Atom> DesktopWindowState(Display* display) {
    const char* names[] = {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY",
                           "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
    std::vector<Atom> state(std::size(names));
    XInternAtoms(display, const_cast<char**>(names), static_cast<int>(std::size(names)), False,
                 state.data());
    return state;
}

} // namespace x11
