// X11 driver: the window's events as the subset's messages, and the wait for them.
//
// Platform: an X11 server.
// Relies on: Xlib on the owner thread's connection; poll.
// A screen saver's window (UseMonitor) also reports the pointer's motion, its crossings of the
// window's edge and where it is when the window appears, as WM_MOUSEMOVE at its screen
// position, and, when it takes the keyboard, the keyboard's loss as WM_ACTIVATE (WA_INACTIVE).
// RandR's events of a change of the monitors go to MonitorsChanged, and a wallpaper's news of the
// window manager's clients to CheckCovering, once a batch is read.
// Does not: make characters from keys, report mouse motion of a normal run's window, translate
// events of other windows, or repaint: an exposed part of the window goes to the subset, which
// copies the picture again.
#include "platform/posix/driver.h"
#include "platform/x11/x11.h"

#include <algorithm>
#include <cstdint>

#include <poll.h>

// Xlib last: its macros (None, Bool, Status, True, False) would clash with ordinary names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

namespace x11 {

namespace {

constexpr int kWheelDelta = 120;

LPARAM PackPoint(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
                               static_cast<std::uint16_t>(x));
}

WPARAM KeyFlags(unsigned state) {
    WPARAM flags = 0;
    if (state & Button1Mask) flags |= MK_LBUTTON;
    if (state & Button2Mask) flags |= MK_MBUTTON;
    if (state & Button3Mask) flags |= MK_RBUTTON;
    if (state & ShiftMask) flags |= MK_SHIFT;
    if (state & ControlMask) flags |= MK_CONTROL;
    return flags;
}

WPARAM VirtualKey(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) return 'A' + (sym - XK_a);
    if (sym >= XK_A && sym <= XK_Z) return 'A' + (sym - XK_A);
    if (sym >= XK_0 && sym <= XK_9) return '0' + (sym - XK_0);
    if (sym >= XK_F1 && sym <= XK_F24) return 0x70 + (sym - XK_F1);
    switch (sym) {
    case XK_BackSpace:
        return 0x08;
    case XK_Tab:
        return 0x09;
    case XK_Return:
    case XK_KP_Enter:
        return 0x0D;
    case XK_Shift_L:
    case XK_Shift_R:
        return 0x10;
    case XK_Control_L:
    case XK_Control_R:
        return 0x11;
    case XK_Alt_L:
    case XK_Alt_R:
        return 0x12;
    case XK_Pause:
        return 0x13;
    case XK_Escape:
        return 0x1B;
    case XK_space:
        return 0x20;
    case XK_Prior:
        return 0x21;
    case XK_Next:
        return 0x22;
    case XK_End:
        return 0x23;
    case XK_Home:
        return 0x24;
    case XK_Left:
        return 0x25;
    case XK_Up:
        return 0x26;
    case XK_Right:
        return 0x27;
    case XK_Down:
        return 0x28;
    case XK_Insert:
        return 0x2D;
    case XK_Delete:
        return 0x2E;
    default:
        return 0;
    }
}

void Post(const ServerWindow& window, UINT message, WPARAM wParam, LPARAM lParam, Time time,
          int rootX, int rootY) {
    posix::Sink::Post(message, wParam, lParam, static_cast<DWORD>(time),
                      POINT{rootX - window.originX, rootY - window.originY});
}

// A change of the keyboard's focus of a saver's window that takes it. The focus changes that a
// grab causes (the program's own keyboard grab among them) say nothing of where keys go after
// it; nor do the events of the window under the pointer while the focus follows the pointer.
void TranslateFocus(ServerWindow& window, const XFocusChangeEvent& f) {
    if (!window.saver || !window.takesFocus) return;
    if (f.mode == NotifyGrab || f.mode == NotifyUngrab) return;
    if (f.detail == NotifyPointer || f.detail == NotifyInferior || f.detail == NotifyPointerRoot ||
        f.detail == NotifyDetailNone)
        return;
    if (f.type == FocusIn) {
        window.hadFocus = true;
        return;
    }
    if (!window.hadFocus) return;
    window.hadFocus = false;
    posix::Sink::Post(WM_ACTIVATE, WA_INACTIVE, 0);
}

void TranslateButton(const ServerWindow& window, const XButtonEvent& b, bool press) {
    if (b.button == Button4 || b.button == Button5) {
        if (!press) return;
        const int delta = b.button == Button4 ? kWheelDelta : -kWheelDelta;
        const WPARAM wParam =
            (static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16) | KeyFlags(b.state);
        Post(window, WM_MOUSEWHEEL, wParam,
             PackPoint(b.x_root - window.originX, b.y_root - window.originY), b.time, b.x_root,
             b.y_root);
        return;
    }
    UINT message = 0;
    WPARAM flag = 0;
    if (b.button == Button1) {
        message = press ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        flag = MK_LBUTTON;
    } else if (b.button == Button2) {
        message = press ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        flag = MK_MBUTTON;
    } else if (b.button == Button3) {
        message = press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        flag = MK_RBUTTON;
    } else {
        return;
    }
    // The state is from before the event; the message tells it as after.
    WPARAM keys = KeyFlags(b.state);
    keys = press ? keys | flag : keys & ~flag;
    Post(window, message, keys, PackPoint(b.x, b.y), b.time, b.x_root, b.y_root);
}

// What a batch of events changed, to be asked about once after all of them.
struct Changes {
    bool monitors = false; // RandR's monitors
    bool clients = false;  // the window manager's clients, for a wallpaper (covering.cpp)
};

// One X event of the main connection: a message for the subset, or bookkeeping, noted in
// `changes`.
void Translate(XEvent& event, Changes& changes) {
    MainConnection& m = Main();
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    if (m.randrEvents >= 0 && (event.type == m.randrEvents + RRScreenChangeNotify ||
                               event.type == m.randrEvents + RRNotify)) {
        // The screen's new size, for Xlib's own record of it.
        if (event.type == m.randrEvents + RRScreenChangeNotify) XRRUpdateConfiguration(&event);
        changes.monitors = true;
        return;
    }
    ServerWindow* window = m.window.get();
    if (ClientEvent(event)) changes.clients = true;
    if (window == nullptr || window->id != event.xany.window) return;
    switch (event.type) {
    case Expose: {
        window->exposed = true;
        // Without backing store the server keeps nothing of what was covered: unmapped (another
        // workspace, minimised), under another window, or outside the window before it grew.
        const XExposeEvent& e = event.xexpose;
        // In the program's window, which may be a part of the server's window.
        const int left = std::max(e.x - window->drawX, 0);
        const int top = std::max(e.y - window->drawY, 0);
        const int right = std::min(e.x + e.width - window->drawX, window->width);
        const int bottom = std::min(e.y + e.height - window->drawY, window->height);
        if (right > left && bottom > top)
            posix::Sink::Uncovered(left, top, right - left, bottom - top);
        if (window->saver && window->takesFocus && !window->grabbed) TakeKeyboard();
        return;
    }
    case MotionNotify:
        if (window->saver)
            PointerAt(*window, event.xmotion.x_root, event.xmotion.y_root, event.xmotion.time);
        return;
    case EnterNotify:
    case LeaveNotify:
        // Where the pointer went when it crossed the window's edge: a move away on another
        // monitor is seen by this window too.
        if (window->saver && event.xcrossing.mode == NotifyNormal)
            PointerAt(*window, event.xcrossing.x_root, event.xcrossing.y_root,
                      event.xcrossing.time);
        return;
    case FocusIn:
    case FocusOut:
        TranslateFocus(*window, event.xfocus);
        return;
    case ButtonPress:
    case ButtonRelease:
        TranslateButton(*window, event.xbutton, event.type == ButtonPress);
        return;
    case KeyPress:
    case KeyRelease: {
        XKeyEvent& k = event.xkey;
        const WPARAM key = VirtualKey(XLookupKeysym(&k, 0));
        LPARAM lParam = 1 | (static_cast<LPARAM>((k.keycode - 8) & 0xFF) << 16);
        if (event.type == KeyRelease) lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
        Post(*window, event.type == KeyPress ? WM_KEYDOWN : WM_KEYUP, key, lParam, k.time, k.x_root,
             k.y_root);
        return;
    }
    case ClientMessage: {
        const XClientMessageEvent& c = event.xclient;
        if (c.message_type != m.atoms.protocols || c.format != 32) return;
        const auto what = static_cast<Atom>(c.data.l[0]);
        if (what == m.atoms.deleteWindow) {
            posix::Sink::Post(WM_CLOSE, 0, 0, static_cast<DWORD>(c.data.l[1]));
        } else if (what == m.atoms.ping) {
            XEvent reply = event;
            reply.xclient.window = DefaultRootWindow(m.display);
            XSendEvent(m.display, DefaultRootWindow(m.display), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &reply);
        }
        return;
    }
    case VisibilityNotify:
        m.windowObscured = event.xvisibility.state == VisibilityFullyObscured;
        return;
    case MapNotify:
        m.windowUnmapped = false;
        if (window->saver && window->takesFocus && !window->grabbed) TakeKeyboard();
        return;
    case UnmapNotify:
        m.windowUnmapped = true;
        return;
    case ConfigureNotify:
        if (m.host != 0) HostWindowConfigured(event.xconfigure.width, event.xconfigure.height);
        return;
    case DestroyNotify:
        // Destroyed by someone else: the subset tells the program.
        if (event.xdestroywindow.window == window->id && !window->gone.exchange(true))
            posix::Sink::WindowDestroyed();
        return;
    default:
        return;
    }
}

} // namespace

void PointerAt(const ServerWindow& window, int rootX, int rootY, unsigned long time) {
    const int x = rootX - window.originX;
    const int y = rootY - window.originY;
    posix::Sink::Post(WM_MOUSEMOVE, 0, PackPoint(x, y), static_cast<DWORD>(time), POINT{x, y});
}

bool PumpEvents() {
    Display* display = Main().display;
    bool any = false;
    Changes changes;
    while (XPending(display) > 0) {
        XEvent event{};
        XNextEvent(display, &event);
        Translate(event, changes);
        any = true;
    }
    // One change sends several events; the monitors and the clients are asked once, after all
    // of them.
    if (changes.monitors) MonitorsChanged();
    if (changes.clients) CheckCovering();
    return any;
}

void WaitForInput(int wakeFd, int milliseconds) {
    // Events that an earlier call read into Xlib's queue (a reply's wait reads whatever comes
    // first) are news the caller must see before sleeping: the socket will not tell of them again.
    if (PumpEvents()) return;
    Display* display = Main().display;
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, wakeFd >= 0 ? 2 : 1, milliseconds) > 0 && (fds[0].revents & POLLIN) != 0)
        PumpEvents();
}

} // namespace x11
