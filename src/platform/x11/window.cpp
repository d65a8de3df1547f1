// X11 driver: the one window and the hints that a window manager reads.
//
// Platform: an X11 server, with or without a window manager (EWMH, Motif hints, ICCCM).
// Relies on: Xlib; the visual that display.cpp chose.
// Does not: repaint on Expose itself (input.cpp hands exposures to the subset, which copies the
// window's picture again), keep more than one window, or hide a shown window (it goes when the
// driver closes).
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

namespace {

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
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(display, window.id, &hints);
    if (request.popup) {
        // No border and no caption: the decorations field of the Motif hints, set to none.
        const long motif[5] = {2, 0, 0, 0, 0};
        XChangeProperty(display, window.id, atoms.motifHints, atoms.motifHints, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motif), 5);
    }
    SetCardinal(display, window.id, atoms.bypassCompositor, 1);
    SetCardinal(display, window.id, atoms.netWmPid, static_cast<long>(getpid()));
    if (request.topmost) SetAtomList(display, window.id, atoms.netWmState, {atoms.stateAbove});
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
    auto window = std::make_unique<ServerWindow>();
    window->width = std::max(request.width, 1);
    window->height = std::max(request.height, 1);
    window->visual = XVisualIDFromVisual(visual);
    window->depth = depth;
    window->topmost = request.topmost;
    if (visual != DefaultVisual(display, screen))
        window->colormap = XCreateColormap(display, root, visual, AllocNone);
    if (request.arrowCursor) window->cursor = XCreateFontCursor(display, XC_left_ptr);

    // Screen coordinates of the program have the primary monitor's corner at (0, 0).
    const MonitorRect monitor = PrimaryMonitor(display);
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
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask |
                            ExposureMask | StructureNotifyMask | VisibilityChangeMask;
    const int x = monitor.x + request.x;
    const int y = monitor.y + request.y;
    ClearError();
    window->id = XCreateWindow(display, root, x, y, static_cast<unsigned>(window->width),
                               static_cast<unsigned>(window->height), 0, depth, InputOutput, visual,
                               CWBackPixmap | CWBorderPixel | CWBitGravity | CWColormap | CWCursor |
                                   CWEventMask,
                               &attributes);
    SetHints(display, *window, request, x, y);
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
    SetAtomList(display, window->id, atoms.netWmState, state);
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
    // and harmless when the request was only slow: ask again while no exposure has come.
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
        if (managed && now >= nextNudge) {
            SendToRoot(display, window->id, atoms.activeWindow, {1, CurrentTime, 0, 0, 0});
            XFlush(display);
            ++Count().managerNudges;
            nextNudge = now + nudgeEvery;
        }
        const auto until = managed ? std::min(deadline, nextNudge) : deadline;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        WaitForInput(-1, static_cast<int>(left.count()));
    }
    if (managed) {
        SendToRoot(display, window->id, atoms.activeWindow, {1, CurrentTime, 0, 0, 0});
    } else {
        XSetInputFocus(display, window->id, RevertToPointerRoot, CurrentTime);
    }
    XSync(display, False);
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
