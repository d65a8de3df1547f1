// Test helper: a window that another program is given to draw in, made and kept as a screen-saver
// daemon keeps the one it hands to a display hack. It selects button, key and pointer events on it
// itself, so that a second client asking for button presses would get BadAccess.
//
//     qv-x11-host-window X Y WIDTH HEIGHT [unmapped]
//
// Prints the window's id (0x...) once it exists (mapped, unless told otherwise), then answers one
// command a line on standard input:
//   size W H   resizes the window; prints "ok"
//   masks      prints "masks ALL OWN": every client's event selection on the window, and its own
//   state      prints "mapped" or "unmapped"
//   destroy    destroys the window; prints "ok"
// Ends when its standard input closes or the server goes.
//
// Platform: an X11 server. Relies on: Xlib.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Xlib.h>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: qv-x11-host-window X Y WIDTH HEIGHT [unmapped]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "qv-x11-host-window: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    // A colour that nothing of the toy has: whatever it leaves undrawn shows.
    const unsigned long blue = 0x0000FF;
    const Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), std::atoi(argv[1]),
                            std::atoi(argv[2]), static_cast<unsigned>(std::atoi(argv[3])),
                            static_cast<unsigned>(std::atoi(argv[4])), 0, 0, blue);
    const long own = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask |
                     PointerMotionMask | StructureNotifyMask;
    XSelectInput(display, window, own);
    // Placed where asked, with no window manager in between.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    const bool mapped = !(argc > 5 && std::strcmp(argv[5], "unmapped") == 0);
    if (mapped) {
        XMapRaised(display, window);
        for (XEvent event{}; !(event.type == MapNotify && event.xmap.window == window);)
            XNextEvent(display, &event);
    }
    XSync(display, False);
    std::printf("0x%lx\n", window);
    std::fflush(stdout);
    char line[256];
    bool alive = true;
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const std::string command(line, std::strcspn(line, "\r\n"));
        unsigned width = 0, height = 0;
        if (alive && std::sscanf(command.c_str(), "size %u %u", &width, &height) == 2) {
            XResizeWindow(display, window, width, height);
            XSync(display, False);
            std::printf("ok\n");
        } else if (alive && command == "masks") {
            XWindowAttributes now{};
            XGetWindowAttributes(display, window, &now);
            std::printf("masks %ld %ld\n", now.all_event_masks, now.your_event_mask);
        } else if (alive && command == "state") {
            XWindowAttributes now{};
            XGetWindowAttributes(display, window, &now);
            std::printf("%s\n", now.map_state == IsUnmapped ? "unmapped" : "mapped");
        } else if (alive && command == "destroy") {
            XDestroyWindow(display, window);
            XSync(display, False);
            alive = false;
            std::printf("ok\n");
        } else {
            std::printf("error %s\n", command.c_str());
        }
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
