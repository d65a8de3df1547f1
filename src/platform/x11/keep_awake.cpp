// X11 driver: keeping the display on while the program asks for it, through the server's own
// screen saver.
//
// Platform: an X11 server (also XWayland) with the MIT-SCREEN-SAVER extension 1.1.
// Relies on: libXss's XScreenSaverSuspend on the owner thread's connection: while it holds, the
// server's screen-saver timer does not run, so neither its saver nor its power saving (DPMS)
// starts, however long there is no input. The server ends a suspension by itself when the
// connection closes.
// Does not: ask anything of a server without the extension (the request does nothing there),
// send fake input now and then, or talk to a screen-saver daemon that watches the input itself
// or to the desktop's session services (their own inhibition over D-Bus).
#include "platform/posix/driver.h"
#include "platform/x11/x11.h"

// Xlib last: its macros (None, Bool, Status, True, False) would clash with ordinary names above.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace x11 {

namespace {

// What the connection that was asked last offers, and whether the saver is suspended on it: the
// server counts suspensions per client, so each state is asked for once.
struct Suspension {
    Display* display = nullptr;
    bool offered = false;
    bool suspended = false;
};

Suspension suspension;

// Suspend came in version 1.1 of the extension.
bool Offered(Display* display) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XScreenSaverQueryExtension(display, &eventBase, &errorBase) &&
           XScreenSaverQueryVersion(display, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 1));
}

} // namespace

void KeepDisplayOn(bool on) {
    if (!OnOwnerThread()) return;
    Display* display = Main().display;
    if (suspension.display != display) suspension = {display, Offered(display), false};
    if (!suspension.offered || suspension.suspended == on) return;
    XScreenSaverSuspend(display, on ? True : False);
    XFlush(display);
    suspension.suspended = on;
}

} // namespace x11
