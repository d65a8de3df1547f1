// X11 driver: the connections (with the server's reason when it refuses one), the monitors, the
// visual, atoms and error handlers, and the driver's table.
//
// Platform: an X11 server (also XWayland). The primary RandR monitor is the "screen", or the
// monitor that a screen saver's or a wallpaper's part was given (UseMonitor, UseWallpaper), or
// the window the program was given to draw in.
// Relies on: Xlib (thread support on), RandR 1.5 monitors (else the X screen's size, as one
// monitor named "screen"), a TrueColor visual (the default one, else the deepest), the Xft.dpi
// resource for the display scale.
// A monitor's part hears of the monitors' changes through RandR's screen-change events, as a
// first process does to list them again: the part's monitor is gone once no RandR monitor bears
// its name, and a monitor of that name at another rectangle is still the part's own.
// Does not: follow scale changes after start, or open a display without a TrueColor visual (Open
// refuses such a display).
#include "platform/posix/driver.h"
#include "platform/posix/platform.h"
#include "platform/x11/x11.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// Xlib last: its macros (None, Bool, Status, True, False) would clash with ordinary names above.
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace x11 {

namespace {

bool printStats = false;

// Each connection is used by one thread, so Xlib calls the error handler on that thread.
thread_local bool errorSeen = false;

int OnProtocolError(Display*, XErrorEvent* error) {
    ++Count().protocolErrors;
    errorSeen = true;
    if (printStats)
        std::fprintf(stderr, "quorvelantix: x11: error %d, request %d.%d\n", error->error_code,
                     error->request_code, error->minor_code);
    return 0;
}

// The server went away: nothing more can be drawn or received.
[[noreturn]] int OnConnectionLost(Display*) {
    posix::Sink::ConnectionLost();
}

void InternAtoms(Display* display, Atoms& a) {
    const char* names[] = {"WM_PROTOCOLS",
                           "WM_DELETE_WINDOW",
                           "_NET_WM_PING",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_FULLSCREEN",
                           "_NET_WM_STATE_ABOVE",
                           "_NET_WM_BYPASS_COMPOSITOR",
                           "_NET_WM_NAME",
                           "UTF8_STRING",
                           "_NET_WM_PID",
                           "_MOTIF_WM_HINTS",
                           "_NET_ACTIVE_WINDOW",
                           "_NET_SUPPORTING_WM_CHECK",
                           "_NET_WM_FULLSCREEN_MONITORS",
                           "_NET_WM_USER_TIME"};
    Atom values[std::size(names)] = {};
    XInternAtoms(display, const_cast<char**>(names), static_cast<int>(std::size(names)), False,
                 values);
    Atom* fields[] = {&a.protocols,         &a.deleteWindow,       &a.ping,
                      &a.netWmState,        &a.stateFullscreen,    &a.stateAbove,
                      &a.bypassCompositor,  &a.netWmName,          &a.utf8String,
                      &a.netWmPid,          &a.motifHints,         &a.activeWindow,
                      &a.supportingWmCheck, &a.fullscreenMonitors, &a.userTime};
    static_assert(std::size(fields) == std::size(names));
    for (std::size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = values[i];
}

// The desktop's scale as X11 desktops publish it: Xft.dpi over 96; 1 when it is not set.
double DesktopScale(Display* display) {
    const char* resources = XResourceManagerString(display);
    if (resources == nullptr) return 1.0;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) return 1.0;
    double scale = 1.0;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        const double dpi = std::atof(value.addr);
        if (dpi >= 96.0 && dpi <= 96.0 * 8) scale = dpi / 96.0;
    }
    XrmDestroyDatabase(database);
    return scale;
}

double desktopScale = 1.0;

void PrintStats() {
    const Counters& c = Count();
    const posix::RunCounts run = posix::CountsSoFar();
    std::fprintf(
        stderr,
        "quorvelantix: x11: shm puts %llu, plain puts %llu, text outs %llu, syncs %llu, "
        "protocol errors %llu, deadline waits %llu, manager nudges %llu, first picture us %lld, "
        "presenting passes %llu, presenting ns %llu, refresh waits %llu, hidden waits %llu, "
        "steps %llu, pictures %llu, seconds %.3f\n",
        static_cast<unsigned long long>(c.shmPuts.load()),
        static_cast<unsigned long long>(c.plainPuts.load()),
        static_cast<unsigned long long>(c.textOuts.load()),
        static_cast<unsigned long long>(c.syncs.load()),
        static_cast<unsigned long long>(c.protocolErrors.load()),
        static_cast<unsigned long long>(c.deadlineWaits.load()),
        static_cast<unsigned long long>(c.managerNudges.load()),
        static_cast<long long>(c.firstPictureMicros.load()),
        static_cast<unsigned long long>(c.presentingPasses.load()),
        static_cast<unsigned long long>(c.presentingPasses.load() > 0
                                            ? c.presentingNanos.load() / c.presentingPasses.load()
                                            : 0),
        static_cast<unsigned long long>(c.refreshWaits.load()),
        static_cast<unsigned long long>(c.hiddenWaits.load()),
        static_cast<unsigned long long>(run.steps), static_cast<unsigned long long>(run.pictures),
        run.seconds);
}

bool Open(std::string& failure) {
    MainConnection& m = Main();
    const char* chosen = std::getenv("DISPLAY");
    m.name = chosen != nullptr ? chosen : "";
    printStats = EnvironmentFlag("QV_X11_STATS");
    // Every drawing thread has its own connection, so per-connection locks are never contended;
    // the thread support guards what the connections share inside Xlib (extension records,
    // handlers, the resource database).
    XInitThreads();
    XSetErrorHandler(OnProtocolError);
    XSetIOErrorHandler(OnConnectionLost);
    // A broken connection must end the program through the handler above, not through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (m.name.empty()) {
        failure = "cannot open display: DISPLAY is not set";
        return false;
    }
    std::string refused;
    Display* display = Connect(m.name, refused);
    if (display == nullptr) {
        failure = "cannot open display '" + m.name + "'" + refused;
        return false;
    }
    Visual* visual = nullptr;
    int depth = 0;
    if (!ChooseVisual(display, visual, depth)) {
        failure = "display '" + m.name + "' has no TrueColor visual to draw with";
        XCloseDisplay(display);
        return false;
    }
    m.display = display;
    m.owner = std::this_thread::get_id();
    m.monitorChosen = false;
    m.wallpaper = false;
    m.watchingClients = false;
    m.randrEvents = -1;
    InternAtoms(display, m.atoms);
    desktopScale = DesktopScale(display);
    return true;
}

void Close() {
    MainConnection& m = Main();
    if (m.display == nullptr || !OnOwnerThread()) return;
    DestroyWindow();
    ForgetWindow();
    XCloseDisplay(m.display);
    m.display = nullptr;
    if (printStats) PrintStats();
}

posix::Screen PrimaryScreen() {
    if (Main().display == nullptr) return {};
    const MonitorRect m = Main().host != 0 ? HostArea() : ScreenMonitor();
    return {m.x, m.y, m.width, m.height, desktopScale};
}

// Asks the server, once, to tell of changes of the monitors: RandR's screen-change events on the
// root window, which input.cpp hands to MonitorsChanged.
void WatchMonitors() {
    MainConnection& m = Main();
    int eventBase = 0, errorBase = 0;
    if (m.randrEvents >= 0 || !XRRQueryExtension(m.display, &eventBase, &errorBase)) return;
    XRRSelectInput(m.display, DefaultRootWindow(m.display),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    m.randrEvents = eventBase;
}

// A waiting first process wakes at a change of the monitors and lists them again.
std::vector<posix::Monitor> Monitors() {
    MainConnection& m = Main();
    if (m.display == nullptr) return {};
    WatchMonitors();
    std::vector<posix::Monitor> monitors = ServerMonitors(m.display);
    // The primary one first; the others keep the server's order.
    std::stable_partition(monitors.begin(), monitors.end(),
                          [](const posix::Monitor& monitor) { return monitor.primary; });
    return monitors;
}

bool UseMonitor(const std::string& name, std::string& failure) {
    MainConnection& m = Main();
    if (m.display == nullptr || m.window) {
        failure = "the window exists already";
        return false;
    }
    if (m.host != 0 && m.host != DefaultRootWindow(m.display)) {
        failure = "a monitor is chosen only for the program's own window or the root window";
        return false;
    }
    return ChooseMonitor(name, failure);
}

} // namespace

bool ChooseMonitor(const std::string& name, std::string& failure) {
    MainConnection& m = Main();
    // Before the list is read: a change after it comes as an event.
    WatchMonitors();
    const std::vector<posix::Monitor> monitors = ServerMonitors(m.display);
    const auto found =
        std::find_if(monitors.begin(), monitors.end(),
                     [&](const posix::Monitor& monitor) { return monitor.name == name; });
    if (found == monitors.end()) {
        std::string names;
        for (const posix::Monitor& monitor : monitors)
            names += (names.empty() ? "" : ", ") + monitor.name;
        failure = "display '" + m.name + "' has no monitor '" + name + "' (it has " +
                  (names.empty() ? "none" : names) + ")";
        return false;
    }
    m.monitorChosen = true;
    m.monitorName = found->name;
    m.monitor = {found->x, found->y, found->width, found->height};
    m.monitorIndex = static_cast<int>(found - monitors.begin());
    return true;
}

void MonitorsChanged() {
    MainConnection& m = Main();
    static bool gone = false;
    if (!m.monitorChosen || !m.window || gone) return;
    const std::vector<posix::Monitor> monitors = ServerMonitors(m.display);
    const auto found =
        std::find_if(monitors.begin(), monitors.end(),
                     [&](const posix::Monitor& monitor) { return monitor.name == m.monitorName; });
    if (found == monitors.end()) {
        gone = true;
        posix::Sink::MonitorGone();
        return;
    }
    // A saver's own window follows its monitor; drawing into the root window, the part keeps the
    // piece its drawings were given when they began, and its screen with it.
    const MonitorRect now{found->x, found->y, found->width, found->height};
    if (m.host != 0 || (now.x == m.monitor.x && now.y == m.monitor.y &&
                        now.width == m.monitor.width && now.height == m.monitor.height))
        return;
    m.monitor = now;
    m.monitorIndex = static_cast<int>(found - monitors.begin());
    FollowMonitor();
    CheckCovering();
}

MainConnection& Main() {
    static MainConnection connection;
    return connection;
}

bool OnOwnerThread() {
    return Main().display != nullptr && std::this_thread::get_id() == Main().owner;
}

bool EnvironmentFlag(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

double DisplayScale() {
    return desktopScale;
}

bool KeepStats() {
    return printStats;
}

Counters& Count() {
    static Counters counters;
    return counters;
}

void ClearError() {
    errorSeen = false;
}

bool ErrorSeen() {
    return errorSeen;
}

// Xlib writes a server's refusal to standard error itself, as a line of its own. The line is caught
// here and becomes part of the program's one line; anything else written meanwhile (by another
// thread) is passed on.
Display* Connect(const std::string& name, std::string& failure) {
    static std::mutex one;
    std::lock_guard lock(one);
    std::fflush(stderr);
    int catcher[2] = {-1, -1};
    const int saved = dup(STDERR_FILENO);
    const bool catching = saved >= 0 && pipe2(catcher, O_CLOEXEC | O_NONBLOCK) == 0 &&
                          dup2(catcher[1], STDERR_FILENO) >= 0;
    Display* display = XOpenDisplay(name.c_str());
    std::string said;
    if (catching) {
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(catcher[1]);
        char buffer[512];
        for (ssize_t n = 0; (n = read(catcher[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(n));
    }
    if (catcher[0] >= 0) close(catcher[0]);
    if (catcher[1] >= 0 && !catching) close(catcher[1]);
    if (saved >= 0) close(saved);
    if (display != nullptr) {
        if (!said.empty()) std::fwrite(said.data(), 1, said.size(), stderr);
        return display;
    }
    // The first line that says something, without Xlib's own prefix.
    std::size_t start = said.find_first_not_of(" \t\r\n");
    if (start != std::string::npos) {
        std::string line = said.substr(start, said.find_first_of("\r\n", start) - start);
        if (line.rfind("Xlib: ", 0) == 0) line.erase(0, 6);
        failure = ": " + line;
    }
    return nullptr;
}

std::vector<posix::Monitor> ServerMonitors(Display* display) {
    const int screen = DefaultScreen(display);
    const posix::Monitor whole{
        "screen", 0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen), true};
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase) ||
        !XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5))
        return {whole};
    int count = 0;
    XRRMonitorInfo* found = XRRGetMonitors(display, RootWindow(display, screen), True, &count);
    if (found == nullptr) return {whole};
    std::vector<posix::Monitor> monitors;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& info = found[i];
        if (info.width <= 0 || info.height <= 0) continue;
        char* name = info.name != 0 ? XGetAtomName(display, info.name) : nullptr;
        monitors.push_back({name != nullptr ? name : "monitor-" + std::to_string(i), info.x, info.y,
                            info.width, info.height, info.primary != 0});
        if (name != nullptr) XFree(name);
    }
    XRRFreeMonitors(found);
    if (monitors.empty()) return {whole};
    return monitors;
}

MonitorRect PrimaryMonitor(Display* display) {
    const std::vector<posix::Monitor> monitors = ServerMonitors(display);
    const auto primary =
        std::find_if(monitors.begin(), monitors.end(),
                     [](const posix::Monitor& monitor) { return monitor.primary; });
    const posix::Monitor& chosen = primary != monitors.end() ? *primary : monitors.front();
    return {chosen.x, chosen.y, chosen.width, chosen.height};
}

MonitorRect ScreenMonitor() {
    const MainConnection& m = Main();
    return m.monitorChosen ? m.monitor : PrimaryMonitor(m.display);
}

bool ChooseVisual(Display* display, Visual*& visual, int& depth) {
    const int screen = DefaultScreen(display);
    if (DefaultVisual(display, screen)->c_class == TrueColor) {
        visual = DefaultVisual(display, screen);
        depth = DefaultDepth(display, screen);
        return true;
    }
    XVisualInfo wanted{};
    wanted.screen = screen;
    wanted.c_class = TrueColor;
    int count = 0;
    XVisualInfo* found =
        XGetVisualInfo(display, VisualScreenMask | VisualClassMask, &wanted, &count);
    if (found == nullptr) return false;
    const XVisualInfo* best =
        std::max_element(found, found + count, [](const XVisualInfo& a, const XVisualInfo& b) {
            return a.depth < b.depth;
        });
    const bool ok = count > 0;
    if (ok) {
        visual = best->visual;
        depth = best->depth;
    }
    XFree(found);
    return ok;
}

} // namespace x11

const posix::Driver posix::X11Driver = {
    .name = "x11",
    .Open = x11::Open,
    .Close = x11::Close,
    .PrimaryScreen = x11::PrimaryScreen,
    .CreateWindow = x11::CreateWindow,
    .ShowWindow = x11::ShowWindow,
    .DestroyWindow = x11::DestroyWindow,
    .OpenDrawing = x11::OpenDrawing,
    .WaitForInput = x11::WaitForInput,
    .UseHostWindow = x11::UseHostWindow,
    .KeepDisplayOn = x11::KeepDisplayOn,
    .Monitors = x11::Monitors,
    .UseMonitor = x11::UseMonitor,
    .UseWallpaper = x11::UseWallpaper,
};
