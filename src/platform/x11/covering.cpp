// X11 driver: whether a wallpaper's monitor is hidden by a window in front of it: a full-screen
// or maximised window of the current desktop that covers most of the monitor. A paced run takes
// no steps and draws nothing meanwhile (refresh.cpp), and goes on once it can be seen again.
//
// Platform: an X11 server with an EWMH window manager; without one (no _NET_CLIENT_LIST on the
// root window) nothing is ever counted as covering.
// Relies on: the root's _NET_CLIENT_LIST and _NET_CURRENT_DESKTOP, and each listed client's
// _NET_WM_STATE (_NET_WM_STATE_FULLSCREEN, or both _NET_WM_STATE_MAXIMIZED_VERT and _HORZ;
// _NET_WM_STATE_HIDDEN: minimised), _NET_WM_DESKTOP and geometry in root coordinates, read again
// at every change the server tells of (property changes of the root and of the clients, the
// clients' structure events), once per batch of events.
// Does not: count a window that is only large, or the program's own windows; look into the
// pixels (a full-screen window with holes still counts); or see the desktop window's own
// visibility (the window's VisibilityNotify does that, input.cpp).
#include "platform/x11/x11.h"

#include <algorithm>
#include <iterator>
#include <vector>

// Xlib last: its macros (None, Bool, Status, True, False) would clash with ordinary names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace x11 {

namespace {

// A window in front covers the monitor when it overlaps at least this share of its area.
constexpr long kCoveringPercent = 50;
constexpr long kEveryDesktop = 0xFFFFFFFF;

struct Watch {
    Atom clientList = 0, currentDesktop = 0, wmDesktop = 0, wmState = 0, fullscreen = 0,
         maximizedVert = 0, maximizedHorz = 0, hidden = 0;
    std::vector<::Window> clients; // the list as last read, each with our selection on it
};

Watch watch;

// The 32-bit items of a property (of any type); empty when the window or property is not there.
std::vector<unsigned long> Items(Display* display, ::Window window, Atom property) {
    std::vector<unsigned long> items;
    for (long offset = 0;;) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const int status =
            XGetWindowProperty(display, window, property, offset, 1024, False, AnyPropertyType,
                               &type, &format, &count, &after, &data);
        const bool ok = status == Success && format == 32 && data != nullptr;
        if (ok) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            items.insert(items.end(), values, values + count);
            offset += static_cast<long>(count);
        }
        if (data != nullptr) XFree(data);
        if (!ok || after == 0) return items;
    }
}

bool Has(const std::vector<unsigned long>& items, Atom atom) {
    return std::find(items.begin(), items.end(), atom) != items.end();
}

// The client list again: the clients that came get our selection, so that their later changes
// come as events; the ones that left are forgotten.
void ReadClientList() {
    MainConnection& m = Main();
    const std::vector<unsigned long> listed =
        Items(m.display, DefaultRootWindow(m.display), watch.clientList);
    std::vector<::Window> clients(listed.begin(), listed.end());
    for (const ::Window client : clients) {
        if (std::find(watch.clients.begin(), watch.clients.end(), client) != watch.clients.end())
            continue;
        if (m.window && client == m.window->id) continue;
        XSelectInput(m.display, client, PropertyChangeMask | StructureNotifyMask);
    }
    watch.clients = std::move(clients);
}

// Whether `client` is a full-screen or maximised window of the current desktop, in view, that
// overlaps at least kCoveringPercent of `monitor`.
bool Covers(Display* display, ::Window client, long currentDesktop, const MonitorRect& monitor) {
    const std::vector<unsigned long> state = Items(display, client, watch.wmState);
    const bool big = Has(state, watch.fullscreen) ||
                     (Has(state, watch.maximizedVert) && Has(state, watch.maximizedHorz));
    if (!big || Has(state, watch.hidden)) return false;
    const std::vector<unsigned long> desktop = Items(display, client, watch.wmDesktop);
    if (currentDesktop >= 0 && !desktop.empty() &&
        static_cast<long>(desktop.front() & 0xFFFFFFFF) != kEveryDesktop &&
        static_cast<long>(desktop.front()) != currentDesktop)
        return false;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, client, &attributes) == 0 ||
        attributes.map_state != IsViewable)
        return false;
    int x = 0, y = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(display, client, attributes.root, 0, 0, &x, &y, &child))
        return false;
    const long across = std::min<long>(x + attributes.width, monitor.x + monitor.width) -
                        std::max<long>(x, monitor.x);
    const long down = std::min<long>(y + attributes.height, monitor.y + monitor.height) -
                      std::max<long>(y, monitor.y);
    if (across <= 0 || down <= 0) return false;
    return across * down * 100 >= kCoveringPercent * monitor.width * monitor.height;
}

} // namespace

void WatchClients() {
    MainConnection& m = Main();
    const char* names[] = {"_NET_CLIENT_LIST",
                           "_NET_CURRENT_DESKTOP",
                           "_NET_WM_DESKTOP",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_FULLSCREEN",
                           "_NET_WM_STATE_MAXIMIZED_VERT",
                           "_NET_WM_STATE_MAXIMIZED_HORZ",
                           "_NET_WM_STATE_HIDDEN"};
    Atom values[std::size(names)] = {};
    XInternAtoms(m.display, const_cast<char**>(names), static_cast<int>(std::size(names)), False,
                 values);
    Atom* fields[] = {&watch.clientList,    &watch.currentDesktop, &watch.wmDesktop,
                      &watch.wmState,       &watch.fullscreen,     &watch.maximizedVert,
                      &watch.maximizedHorz, &watch.hidden};
    static_assert(std::size(fields) == std::size(names));
    for (std::size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = values[i];
    // Selected before the list is read: a change after it comes as an event. A manager that
    // starts later makes the list then.
    XWindowAttributes root{};
    XGetWindowAttributes(m.display, DefaultRootWindow(m.display), &root);
    XSelectInput(m.display, DefaultRootWindow(m.display),
                 root.your_event_mask | PropertyChangeMask);
    m.watchingClients = true;
    CheckCovering();
}

bool ClientEvent(const XEvent& event) {
    const MainConnection& m = Main();
    if (!m.watchingClients) return false;
    const ::Window root = DefaultRootWindow(m.display);
    if (event.type == PropertyNotify) {
        const XPropertyEvent& p = event.xproperty;
        if (p.window == root) return p.atom == watch.clientList || p.atom == watch.currentDesktop;
        return (p.atom == watch.wmState || p.atom == watch.wmDesktop) &&
               std::find(watch.clients.begin(), watch.clients.end(), p.window) !=
                   watch.clients.end();
    }
    if (event.type != ConfigureNotify && event.type != MapNotify && event.type != UnmapNotify &&
        event.type != DestroyNotify)
        return false;
    const ::Window about = event.xany.window;
    return about != root &&
           std::find(watch.clients.begin(), watch.clients.end(), about) != watch.clients.end();
}

void CheckCovering() {
    MainConnection& m = Main();
    if (!m.watchingClients || !m.monitorChosen) return;
    // A client may go between the list and the questions about it: it then covers nothing.
    ClearError();
    ReadClientList();
    const std::vector<unsigned long> current =
        Items(m.display, DefaultRootWindow(m.display), watch.currentDesktop);
    const long currentDesktop = current.empty() ? -1 : static_cast<long>(current.front());
    bool covered = false;
    for (const ::Window client : watch.clients) {
        if (m.window && client == m.window->id) continue;
        if (Covers(m.display, client, currentDesktop, m.monitor)) {
            covered = true;
            break;
        }
    }
    XSync(m.display, False);
    ClearError();
    m.monitorCovered = covered;
}

} // namespace x11
