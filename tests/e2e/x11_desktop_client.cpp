// Test helper: a window of a desktop's own, to put in front of (or beneath) a wallpaper, driven
// line by line.
//
//     qv-x11-desktop-client X Y WIDTH HEIGHT [beneath]
//
// Makes a window at (X, Y) of that size and maps it: a managed top-level window; with `beneath`,
// an override-redirect window at the bottom of the stack, under every other window. Either
// counts the button presses that reach it. Prints its id (0x...) once mapped, then answers one
// command a line on standard input:
//   fullscreen on|off   asks the window manager to add or remove _NET_WM_STATE_FULLSCREEN
//   maximize on|off     the same for both _NET_WM_STATE_MAXIMIZED_VERT and _HORZ
//   maximize-vert on|off   the same for _NET_WM_STATE_MAXIMIZED_VERT alone
//   hole                makes the window's bounding shape a 4x4 square at its corner, so that
//                       what lies under the rest of it shows
//   presses             prints "presses N": the button presses that reached the window so far
//   input ID            prints "input N": how many rectangles the input shape of window ID has
//   pointer ID          prints "pointer 0x...": the child of window ID that the pointer is in,
//                       as the server finds it for the pointer's events (0x0: none, the pointer
//                       is in ID itself or outside it)
//   iconify             asks the window manager to minimise the window (ICCCM's iconic state)
//   map                 maps the window (again)
//   unmap               unmaps the window
// Every command but presses and input prints "ok". Ends when its standard input closes.
//
// Platform: an X11 server. Relies on: Xlib, the SHAPE extension.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace {

int presses = 0;

void Drain(Display* display) {
    while (XPending(display) > 0) {
        XEvent event{};
        XNextEvent(display, &event);
        if (event.type == ButtonPress) ++presses;
    }
}

// _NET_WM_STATE's client message: action 1 adds, 0 removes.
void AskState(Display* display, Window window, bool on, const char* first, const char* second) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? 1 : 0;
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, first, False));
    event.xclient.data.l[2] =
        second != nullptr ? static_cast<long>(XInternAtom(display, second, False)) : 0;
    event.xclient.data.l[3] = 1;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: qv-x11-desktop-client X Y WIDTH HEIGHT [beneath]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "qv-x11-desktop-client: no display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    const bool beneath = argc > 5 && std::strcmp(argv[5], "beneath") == 0;
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const unsigned width = static_cast<unsigned>(std::atoi(argv[3]));
    const unsigned height = static_cast<unsigned>(std::atoi(argv[4]));
    // A colour that nothing of the toy has.
    const unsigned long blue = 0x0000FF;
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0, blue);
    XSelectInput(display, window, ButtonPressMask | StructureNotifyMask);
    if (beneath) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    } else {
        XSizeHints size{};
        size.flags = USPosition | USSize;
        size.x = x;
        size.y = y;
        size.width = static_cast<int>(width);
        size.height = static_cast<int>(height);
        XSetWMNormalHints(display, window, &size);
        XStoreName(display, window, "qv-x11-desktop-client");
    }
    XMapWindow(display, window);
    for (XEvent event{}; !(event.type == MapNotify && event.xmap.window == window);)
        XNextEvent(display, &event);
    if (beneath) XLowerWindow(display, window);
    XSync(display, False);
    std::printf("0x%lx\n", window);
    std::fflush(stdout);
    char line[256];
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
        poll(fds, 2, -1);
        Drain(display);
        if ((fds[0].revents & (POLLIN | POLLHUP)) == 0) continue;
        if (std::fgets(line, sizeof line, stdin) == nullptr) break;
        const std::string command(line, std::strcspn(line, "\r\n"));
        const bool on = command.size() > 3 && command.compare(command.size() - 3, 3, " on") == 0;
        unsigned long other = 0;
        if (command.rfind("fullscreen ", 0) == 0) {
            AskState(display, window, on, "_NET_WM_STATE_FULLSCREEN", nullptr);
        } else if (command.rfind("maximize ", 0) == 0) {
            AskState(display, window, on, "_NET_WM_STATE_MAXIMIZED_VERT",
                     "_NET_WM_STATE_MAXIMIZED_HORZ");
        } else if (command.rfind("maximize-vert ", 0) == 0) {
            AskState(display, window, on, "_NET_WM_STATE_MAXIMIZED_VERT", nullptr);
        } else if (command == "hole") {
            XRectangle corner{0, 0, 4, 4};
            XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, &corner, 1, ShapeSet,
                                    Unsorted);
            XSync(display, False);
        } else if (command == "presses") {
            XSync(display, False);
            Drain(display);
            std::printf("presses %d\n", presses);
            std::fflush(stdout);
            continue;
        } else if (std::sscanf(command.c_str(), "input %lx", &other) == 1) {
            int count = -1, ordering = 0;
            XRectangle* rectangles =
                XShapeGetRectangles(display, other, ShapeInput, &count, &ordering);
            if (rectangles != nullptr) XFree(rectangles);
            std::printf("input %d\n", count);
            std::fflush(stdout);
            continue;
        } else if (std::sscanf(command.c_str(), "pointer %lx", &other) == 1) {
            Window root = 0, child = 0;
            int rootX = 0, rootY = 0, inX = 0, inY = 0;
            unsigned buttons = 0;
            XQueryPointer(display, other, &root, &child, &rootX, &rootY, &inX, &inY, &buttons);
            std::printf("pointer 0x%lx\n", child);
            std::fflush(stdout);
            continue;
        } else if (command == "iconify") {
            XIconifyWindow(display, window, DefaultScreen(display));
            XSync(display, False);
        } else if (command == "map") {
            XMapWindow(display, window);
            XSync(display, False);
        } else if (command == "unmap") {
            XUnmapWindow(display, window);
            XSync(display, False);
        } else {
            std::printf("error %s\n", command.c_str());
            std::fflush(stdout);
            continue;
        }
        std::printf("ok\n");
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
