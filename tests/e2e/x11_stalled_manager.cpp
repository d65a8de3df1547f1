// Test helper: a window manager that leaves every map request unanswered until the window is
// asked to be activated (a _NET_ACTIVE_WINDOW message to the root), as a window manager that is
// itself still starting can. Then it maps the window where it asked to be.
//
// Platform: an X11 server with no other window manager.
// Relies on: Xlib.
// Does not: reparent, decorate, focus or place; it prints "ready" once it manages the screen and
// ends when its standard input closes or the server goes.
#include <cstdio>
#include <set>

#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x11-stalled-manager: no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);
    // What clients read to tell that a window manager runs: a child window naming itself.
    const Window check = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
    const Atom supporting = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    for (Window on : {root, check})
        XChangeProperty(display, on, supporting, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    std::set<Window> waiting; // asked to be mapped, not yet asked to be activated
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type == MapRequest) {
                waiting.insert(event.xmaprequest.window);
            } else if (event.type == ConfigureRequest) {
                const XConfigureRequestEvent& r = event.xconfigurerequest;
                XWindowChanges changes{};
                changes.x = r.x;
                changes.y = r.y;
                changes.width = r.width;
                changes.height = r.height;
                changes.border_width = r.border_width;
                changes.sibling = r.above;
                changes.stack_mode = r.detail;
                XConfigureWindow(display, r.window, static_cast<unsigned>(r.value_mask), &changes);
            } else if (event.type == ClientMessage && event.xclient.message_type == activeWindow &&
                       waiting.erase(event.xclient.window) > 0) {
                XMapRaised(display, event.xclient.window);
            }
        }
        XFlush(display);
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) break;
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) break;
        if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) break;
    }
    XCloseDisplay(display);
    return 0;
}
