// A paced drawing's wait for the display's next refresh, on the drawing thread's own connection.
//
// Platforms: X11.
// Relies on: the Present extension (libXpresent, where it was built in) for the window's vertical
// refreshes, one PresentNotifyMSC at a time; else RandR for the refresh rate of the output that
// shows most of the window, else 60 Hz, on the monotonic clock; QV_NO_PRESENT=1 leaves Present
// out. The owner thread's visibility and map events say when the window cannot be seen, and for a
// wallpaper also a full-screen or maximised window over its monitor (covering.cpp).
// Does not: step ahead of a refresh, or see a window that was covered before the program
// started as covered (the server tells changes of visibility only).
#include "platform/x11/x11.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include <poll.h>

// Xlib last: its macros (None, Bool, Status, True, False) would clash with ordinary names above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#ifdef QV_X11_PRESENT
#include <X11/extensions/Xpresent.h>
#endif

namespace x11 {

namespace {

// The refresh rate of the RandR output that shows most of the window; 0 when none tells one.
double OutputRefreshRate(Display* display, ::Window window) {
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    ::Window child = 0;
    ClearError();
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        !XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child) ||
        ErrorSeen())
        return 0;
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) return 0;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, attributes.root);
    if (resources == nullptr) return 0;
    double rate = 0;
    long best = 0;
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (crtc == nullptr) continue;
        const long across = std::min<long>(x + attributes.width, crtc->x + crtc->width) -
                            std::max<long>(x, crtc->x);
        const long down = std::min<long>(y + attributes.height, crtc->y + crtc->height) -
                          std::max<long>(y, crtc->y);
        if (crtc->mode != 0 && across > 0 && down > 0 && across * down > best) {
            for (int k = 0; k < resources->nmode; ++k) {
                const XRRModeInfo& mode = resources->modes[k];
                if (mode.id != crtc->mode || mode.hTotal == 0 || mode.vTotal == 0) continue;
                double lines = mode.vTotal;
                if (mode.modeFlags & RR_DoubleScan) lines *= 2;
                if (mode.modeFlags & RR_Interlace) lines /= 2;
                best = across * down;
                rate = static_cast<double>(mode.dotClock) / (mode.hTotal * lines);
            }
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
    return rate;
}

} // namespace

DisplayPace::DisplayPace(Display* display, ::Window window, bool ownConnection)
    : display_(display), window_(window), ownConnection_(ownConnection) {}

DisplayPace::~DisplayPace() {
#ifdef QV_X11_PRESENT
    // A connection of our own takes its selection with it; the main one goes on.
    if (!ownConnection_ && presentEvents_ != 0 && Main().window && !Main().window->gone.load())
        XPresentFreeInput(display_, window_, presentEvents_);
#endif
}

posix::Drawing::Refresh DisplayPace::Wait(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    readAll_ = false;
    const MainConnection& m = Main();
    if (m.windowUnmapped.load() || m.windowObscured.load() || m.monitorCovered.load()) {
        if (drawnSinceAsked_) XFlush(display_);
        std::this_thread::sleep_until(limit);
        ++Count().hiddenWaits;
        return posix::Drawing::Refresh::Hidden;
    }
    if (!paceChosen_) ChoosePace();
#ifdef QV_X11_PRESENT
    if (presentOpcode_ >= 0) {
        // No refresh within the wait: the window is on no output that refreshes.
        if (!WaitForMsc(limit)) {
            ++Count().hiddenWaits;
            return posix::Drawing::Refresh::Hidden;
        }
        ++Count().refreshWaits;
        return posix::Drawing::Refresh::Due;
    }
#endif
    posix::SleepToNextTick(
        period_, static_cast<int>(
                     std::chrono::ceil<std::chrono::milliseconds>(limit - Clock::now()).count()));
    ++Count().refreshWaits;
    return posix::Drawing::Refresh::Due;
}

void DisplayPace::ChoosePace() {
    paceChosen_ = true;
#ifdef QV_X11_PRESENT
    int opcode = 0, eventBase = 0, errorBase = 0;
    if (!EnvironmentFlag("QV_NO_PRESENT") &&
        XPresentQueryExtension(display_, &opcode, &eventBase, &errorBase)) {
        ClearError();
        presentEvents_ = XPresentSelectInput(display_, window_, PresentCompleteNotifyMask);
        XSync(display_, False);
        if (!ErrorSeen()) {
            presentOpcode_ = opcode;
            return;
        }
        presentEvents_ = 0;
    }
#endif
    const double rate = OutputRefreshRate(display_, window_);
    const double hertz = rate >= 1 && rate <= 1000 ? rate : 60;
    period_ = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / hertz));
}

#ifdef QV_X11_PRESENT
// Until the window's next vertical refresh; false when `limit` came first. A notification
// that did not come in time is still awaited by the next call, not asked for again.
bool DisplayPace::WaitForMsc(std::chrono::steady_clock::time_point limit) {
    // What was drawn since the last request goes out with the next one, in one write.
    const bool drawn = drawnSinceAsked_;
    if (!mscAsked_) {
        // Every client that selected the window's complete events gets the answer to each
        // client's request, so a serial that any other client might use could end our wait with
        // its answer. Ours carry the selection's id, which no other client holds (an id has 29
        // bits); the three bits above it tell one request of ours from the next.
        mscSerial_ = static_cast<std::uint32_t>(presentEvents_) | (++mscCount_ & 7u) << 29;
        XPresentNotifyMSC(display_, window_, mscSerial_, 0, 1, 0);
        XFlush(display_);
        mscAsked_ = true;
        drawnSinceAsked_ = false;
    } else if (drawn) {
        XFlush(display_);
    }
    // The flush has read what had come; the socket is read again only once poll says there is
    // more, so that a picture takes one write, one poll that sleeps and one read.
    for (bool read = false;; read = true) {
        if (read) XEventsQueued(display_, QueuedAfterReading);
        while (XEventsQueued(display_, QueuedAlready) > 0) {
            XEvent event{};
            XNextEvent(display_, &event);
            if (event.type != GenericEvent || event.xcookie.extension != presentOpcode_ ||
                !XGetEventData(display_, &event.xcookie))
                continue;
            bool done = false;
            if (event.xcookie.evtype == PresentCompleteNotify) {
                const auto* c = static_cast<XPresentCompleteNotifyEvent*>(event.xcookie.data);
                done = c->kind == PresentCompleteKindNotifyMSC && c->window == window_ &&
                       c->serial_number == mscSerial_;
            }
            XFreeEventData(display_, &event.xcookie);
            if (done) {
                mscAsked_ = false;
                readAll_ = !drawnSinceAsked_;
                return true;
            }
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left.count()));
    }
}
#endif

} // namespace x11
