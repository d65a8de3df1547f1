// Keeping the display on while the program asks for it: an idle inhibitor on the window's surface.
//
// Platform: a Wayland compositor that offers zwp_idle_inhibit_manager_v1 (sway, GNOME, KDE and
// most others).
// Relies on: idle-inhibit-unstable-v1; the compositor honours the inhibitor while the surface is
// visible, and forgets it with the surface.
// Does not: ask anything of a compositor without the protocol (the request does nothing there),
// inhibit anything before the window exists, or talk to the desktop's session services (their
// own inhibition over D-Bus).
#include "platform/wayland/wayland.h"

#include <wayland-client.h>

#include "idle-inhibit-unstable-v1-client.h"

namespace wayland {

void KeepDisplayOn(bool on) {
    if (!HasClient()) return;
    Client& c = C();
    Window& w = c.window;
    if (on && w.idleInhibitor == nullptr && c.idleInhibitManager != nullptr &&
        w.surface != nullptr) {
        w.idleInhibitor =
            zwp_idle_inhibit_manager_v1_create_inhibitor(c.idleInhibitManager, w.surface);
    } else if (!on && w.idleInhibitor != nullptr) {
        ReleaseIdleInhibitor();
    } else {
        return;
    }
    wl_display_flush(c.display);
}

void ReleaseIdleInhibitor() {
    Window& w = C().window;
    if (w.idleInhibitor == nullptr) return;
    zwp_idle_inhibitor_v1_destroy(w.idleInhibitor);
    w.idleInhibitor = nullptr;
}

} // namespace wayland
