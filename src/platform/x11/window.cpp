// X11 driver: the one window and the hints that a window manager reads.
//
// Platform: an X11 server, with or without a window manager (EWMH, Motif hints, ICCCM).
// Relies on: Xlib; the visual that display.cpp chose. A screen saver's window (UseMonitor) covers
// its monitor with the normal run's full-screen and above-all hints, asks a window manager for
// that monitor (_NET_WM_FULLSCREEN_MONITORS), hides the cursor, and either takes the keyboard (the
// focus and a grab, so that keys come wherever the pointer is) or never asks for it (the input
// hint False, a user time of 0). A wallpaper's window (UseWallpaper) covers its monitor as a
// desktop window (wallpaper.cpp), mapped without being raised, selecting no input but its
// exposures, its visibility and its structure, and never asking for the focus.
// A saver's or a wallpaper's window follows its monitor to a new rectangle (MonitorsChanged).
// Does not: repaint on Expose itself (input.cpp hands exposures to the subset, which copies the
// window's picture again), keep more than one window, hide a shown window (it goes when the
// driver closes), or grab the pointer (pointer events go to the window under it, which is a
// saver's window on every monitor).
#include "platform/x11/x11.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <vector>

#include <unistd.h>

// Xlib last: its macros (None, Bool, Status, True, False) would clash with ordinary names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

namespace x11 {

bool WindowManagerRunning(Display* display, const Atoms& atoms) {
    auto checkWindow = [&](::Window on, ::Window& result) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        ClearError();
        const int status = XGetWindowProperty(display, on, atoms.supportingWmCheck, 0, 1, False,
                                              XA_WINDOW, &type, &format, &items, &after, &data);
        const bool ok =
            status == Success && !ErrorSeen() && type == XA_WINDOW && format == 32 && items == 1;
        if (ok) result = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
        if (data != nullptr) XFree(data);
        return ok;
    };
    ::Window child = 0, self = 0;
    return checkWindow(DefaultRootWindow(display), child) && checkWindow(child, self) &&
           self == child;
}

namespace {

void SetAtomList(Display* display, ::Window window, Atom property, const std::vector<Atom>& atoms) {
    XChangeProperty(display, window, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
}

void SetCardinal(Display* display, ::Window window, Atom property, long value) {
    XChangeProperty(display, window, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
}

void SendToRoot(Display* display, ::Window window, Atom type, std::array<long, 5> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size(); ++i)
        event.xclient.data.l[i] = data[i];
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Title, class, protocols, placement and the program's wishes, read by a window manager.
void SetHints(Display* display, const ServerWindow& window, const posix::WindowRequest& request,
              int x, int y) {
    const Atoms& atoms = Main().atoms;
    XStoreName(display, window.id, request.title.c_str());
    XChangeProperty(display, window.id, atoms.netWmName, atoms.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(request.title.data()),
                    static_cast<int>(request.title.size()));
    std::string resName = request.className;
    std::transform(resName.begin(), resName.end(), resName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string resClass = request.className;
    XClassHint classHint{};
    classHint.res_name = resName.data();
    classHint.res_class = resClass.data();
    XSetClassHint(display, window.id, &classHint);
    Atom protocols[] = {atoms.deleteWindow, atoms.ping};
    XSetWMProtocols(display, window.id, protocols, 2);
    XSizeHints size{};
    size.flags = USPosition | USSize | PPosition | PSize | PWinGravity;
    size.x = x;
    size.y = y;
    size.width = window.width;
    size.height = window.height;
    size.win_gravity = StaticGravity;
    XSetWMNormalHints(display, window.id, &size);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = request.takesFocus ? True : False;
    hints.initial_state = NormalState;
    XSetWMHints(display, window.id, &hints);
    if (request.popup) {
        // No border and no caption: the decorations field of the Motif hints, set to none.
        const long motif[5] = {2, 0, 0, 0, 0};
        XChangeProperty(display, window.id, atoms.motifHints, atoms.motifHints, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motif), 5);
    }
    // A desktop window lies under others: a compositor must go on drawing those over it.
    if (!window.wallpaper) SetCardinal(display, window.id, atoms.bypassCompositor, 1);
    SetCardinal(display, window.id, atoms.netWmPid, static_cast<long>(getpid()));
    if (request.topmost) SetAtomList(display, window.id, atoms.netWmState, {atoms.stateAbove});
    // EWMH: a user time of 0 asks a window manager not to give the window the focus when mapped.
    if (!request.takesFocus) SetCardinal(display, window.id, atoms.userTime, 0);
}

// A cursor with no pixel shown, for a saver's window.
Cursor InvisibleCursor(Display* display, ::Window root) {
    const char empty[1] = {0};
    const Pixmap bits = XCreateBitmapFromData(display, root, empty, 1, 1);
    if (bits == 0) return 0;
    XColor black{};
    const Cursor cursor = XCreatePixmapCursor(display, bits, bits, &black, &black, 0, 0);
    XFreePixmap(display, bits);
    return cursor;
}

// Tells a window manager which monitor the full-screen window covers (by its place in the
// server's list, which is also Xinerama's numbering of RandR 1.5 monitors).
void AskForMonitor(Display* display, const ServerWindow& window) {
    const MainConnection& m = Main();
    const long index = m.monitorIndex;
    SendToRoot(display, window.id, m.atoms.fullscreenMonitors, {index, index, index, index, 1});
}

} // namespace

bool CreateWindow(const posix::WindowRequest& request, std::string& failure) {
    MainConnection& m = Main();
    Display* display = m.display;
    if (display == nullptr || m.window) {
        failure = "the window exists already";
        return false;
    }
    if (m.host != 0) return AdoptHostWindow(failure);
    const int screen = DefaultScreen(display);
    const ::Window root = RootWindow(display, screen);
    Visual* visual = nullptr;
    int depth = 0;
    if (!ChooseVisual(display, visual, depth)) {
        failure = "no TrueColor visual";
        return false;
    }
    // Screen coordinates of the program have its screen's corner at (0, 0): the primary
    // monitor's, or a saver's own monitor's.
    const MonitorRect monitor = ScreenMonitor();
    auto window = std::make_unique<ServerWindow>();
    window->saver = m.monitorChosen && !m.wallpaper;
    window->wallpaper = m.monitorChosen && m.wallpaper;
    window->takesFocus = request.takesFocus && !window->wallpaper;
    window->width = std::max(request.width, 1);
    window->height = std::max(request.height, 1);
    posix::WindowRequest asked = request;
    if (window->saver || window->wallpaper) {
        // The whole monitor, wherever the program asked for it: above everything for a saver,
        // under everything for a wallpaper.
        window->width = monitor.width;
        window->height = monitor.height;
        asked.x = 0;
        asked.y = 0;
        asked.popup = true;
        asked.topmost = window->saver;
        asked.takesFocus = window->takesFocus;
    }
    window->visual = XVisualIDFromVisual(visual);
    window->depth = depth;
    window->topmost = asked.topmost;
    if (visual != DefaultVisual(display, screen))
        window->colormap = XCreateColormap(display, root, visual, AllocNone);
    if (window->saver)
        window->cursor = InvisibleCursor(display, root);
    else if (request.arrowCursor)
        window->cursor = XCreateFontCursor(display, XC_left_ptr);

    window->originX = monitor.x;
    window->originY = monitor.y;
    XSetWindowAttributes attributes{};
    // No background: nothing erases what the program drew, and nothing shows before it draws.
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.bit_gravity = NorthWestGravity;
    attributes.colormap =
        window->colormap != 0 ? window->colormap : DefaultColormap(display, screen);
    attributes.cursor = window->cursor;
    // A wallpaper takes no input at all: its clicks belong to the desktop beneath.
    attributes.event_mask =
        (window->wallpaper ? 0
                           : ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask) |
        ExposureMask | StructureNotifyMask | VisibilityChangeMask;
    if (window->saver)
        attributes.event_mask |= PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                                 (request.takesFocus ? FocusChangeMask : 0);
    const int x = monitor.x + asked.x;
    const int y = monitor.y + asked.y;
    ClearError();
    window->id = XCreateWindow(display, root, x, y, static_cast<unsigned>(window->width),
                               static_cast<unsigned>(window->height), 0, depth, InputOutput, visual,
                               CWBackPixmap | CWBorderPixel | CWBitGravity | CWColormap | CWCursor |
                                   CWEventMask,
                               &attributes);
    SetHints(display, *window, asked, x, y);
    if (window->wallpaper) MakeDesktopWindow(display, window->id);
    XSync(display, False);
    if (ErrorSeen()) {
        // A size or visual the server refuses, or its memory: the window is not there to use.
        XDestroyWindow(display, window->id);
        if (window->cursor != 0) XFreeCursor(display, window->cursor);
        if (window->colormap != 0) XFreeColormap(display, window->colormap);
        XSync(display, False);
        failure = "the server refused the window";
        return false;
    }
    m.window = std::move(window);
    return true;
}

void ShowWindow() {
    MainConnection& m = Main();
    ServerWindow* window = m.window.get();
    if (window == nullptr || window->visible || window->gone.load() || m.host != 0) return;
    Display* display = m.display;
    const Atoms& atoms = m.atoms;
    // Read by a window manager when the window is mapped.
    std::vector<Atom> state{atoms.stateFullscreen};
    if (window->topmost) state.push_back(atoms.stateAbove);
    if (window->wallpaper) state = DesktopWindowState(display);
    SetAtomList(display, window->id, atoms.netWmState, state);
    // A wallpaper is never raised, not even over the windows that were there before it.
    if (window->wallpaper)
        XMapWindow(display, window->id);
    else
        XMapRaised(display, window->id);
    window->visible = true;
    XFlush(display);
    // What is drawn before the window can be seen is lost: wait for its first exposure. Input
    // that comes meanwhile waits in the queue.
    const bool managed = WindowManagerRunning(display, atoms);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(2);
    // A window manager that is itself starting can leave a map request unanswered until some
    // other event reaches it (openbox does). Asking it to activate the window is such an event,
    // and harmless when the request was only slow: ask again while no exposure has come. A
    // window that never takes the keyboard asks for no activation.
    const bool nudges = managed && window->takesFocus;
    constexpr auto nudgeEvery = std::chrono::milliseconds(250);
    auto nextNudge = start + nudgeEvery;
    for (;;) {
        // WaitForInput returns as soon as it translated something, so the exposure is seen here
        // the moment it is read, whoever read it.
        PumpEvents();
        if (window->exposed || window->gone.load()) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ++Count().deadlineWaits;
            break;
        }
        if (nudges && now >= nextNudge) {
            SendToRoot(display, window->id, atoms.activeWindow, {1, CurrentTime, 0, 0, 0});
            XFlush(display);
            ++Count().managerNudges;
            nextNudge = now + nudgeEvery;
        }
        const auto until = nudges ? std::min(deadline, nextNudge) : deadline;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        WaitForInput(-1, static_cast<int>(left.count()));
    }
    if (managed && window->saver) AskForMonitor(display, *window);
    // A window that never takes the keyboard leaves it where the saver's first window has it.
    if (window->takesFocus && managed) {
        SendToRoot(display, window->id, atoms.activeWindow, {1, CurrentTime, 0, 0, 0});
    } else if (window->takesFocus) {
        XSetInputFocus(display, window->id, RevertToPointerRoot, CurrentTime);
    }
    if (window->saver) {
        TakeKeyboard();
        // As a window hears when it appears: where the pointer is, from which a move counts.
        ::Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned buttons = 0;
        if (XQueryPointer(display, window->id, &root, &child, &rootX, &rootY, &x, &y, &buttons))
            PointerAt(*window, rootX, rootY, CurrentTime);
    }
    XSync(display, False);
}

void TakeKeyboard() {
    MainConnection& m = Main();
    ServerWindow* window = m.window.get();
    if (window == nullptr || !window->saver || !window->takesFocus || window->grabbed ||
        !window->visible || window->gone.load())
        return;
    // Not yet viewable (a window manager has not mapped it yet) or held by another client's grab:
    // tried again when the window's next map or exposure comes.
    window->grabbed = XGrabKeyboard(m.display, window->id, False, GrabModeAsync, GrabModeAsync,
                                    CurrentTime) == GrabSuccess;
}

void FollowMonitor() {
    MainConnection& m = Main();
    ServerWindow* window = m.window.get();
    if (window == nullptr || !(window->saver || window->wallpaper) || window->gone.load()) return;
    const MonitorRect& monitor = m.monitor;
    const bool resized = window->width != monitor.width || window->height != monitor.height;
    window->originX = monitor.x;
    window->originY = monitor.y;
    window->width = monitor.width;
    window->height = monitor.height;
    XMoveResizeWindow(m.display, window->id, monitor.x, monitor.y,
                      static_cast<unsigned>(monitor.width), static_cast<unsigned>(monitor.height));
    // A window manager keeps a full-screen window where it put it: the monitor's place in the
    // server's list may have changed too.
    if (window->saver && window->visible && WindowManagerRunning(m.display, m.atoms))
        AskForMonitor(m.display, *window);
    XFlush(m.display);
    if (resized) posix::Sink::Resized(monitor.width, monitor.height);
}

void DestroyWindow() {
    MainConnection& m = Main();
    ServerWindow* window = m.window.get();
    if (window == nullptr || window->gone.exchange(true)) return;
    if (m.host != 0) {
        // Not ours to destroy: the program only stops listening to it.
        XSelectInput(m.display, window->id, NoEventMask);
    } else {
        XDestroyWindow(m.display, window->id);
    }
    XSync(m.display, False);
}

void ForgetWindow() {
    MainConnection& m = Main();
    if (!m.window) return;
    if (m.window->cursor != 0) XFreeCursor(m.display, m.window->cursor);
    if (m.window->colormap != 0) XFreeColormap(m.display, m.window->colormap);
    m.window.reset();
}

} // namespace x11
