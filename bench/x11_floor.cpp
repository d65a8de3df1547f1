// The floor that the toy's X11 figures are measured against: the least an Xlib program must do
// to show the same pixels, with nothing of the toy's own code.
//
//   quorvelantix-x11-floor --startup [--verbose]
//       maps a full-screen window, waits for its first exposure, fills a 24-bit blue-green-red
//       buffer of the screen's size with the felt colour, converts it to the visual's 32-bit
//       pixels in one shared-memory image, puts it and syncs; prints "startup_us N", the time
//       from process start (as /proc/self/stat and CLOCK_BOOTTIME tell it) to that sync.
//   quorvelantix-x11-floor --present N [WxH WxH]
//       maps the window, then N times converts two rectangles (92x92 and 91x93 unless given:
//       what the toy copies per frame at 1920x1080) from a felt buffer into one shared segment,
//       puts both and syncs; prints "present_us X", the mean per iteration (after up to 200
//       that warm up and are not counted).
//   quorvelantix-x11-floor --paced SECONDS [WxH WxH WxH]
//       maps the window, then at each of its vertical refreshes (Present's PresentNotifyMSC and
//       its complete event) converts two rectangles (95x95 unless given: what a paced picture
//       copies at 10,000 steps a second) and one of the readout's size (80x36 unless given) into
//       one shared segment and puts them, for SECONDS; prints "pictures_per_s X". The segment is
//       written again only after the next refresh's event, which comes after the puts were done.
//
// All convert 24-bit source pixels as the toy must; all need MIT-SHM and a 32-bit TrueColor
// visual with 8-bit channels (Xvfb's default at depth 24), and refuse anything else; --paced
// needs Present (libXpresent at build time).
#include "felt_source.h"
#include "platform/posix/process_clock.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#ifdef QV_X11_PRESENT
#include <X11/extensions/Xpresent.h>
#endif

static_assert(std::endian::native == std::endian::little, "the conversion below is little-endian");

namespace {

using Clock = std::chrono::steady_clock;

double MicrosBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

using floor_program::FeltBuffer;
using floor_program::Source;

// 24-bit blue-green-red into 32-bit pixels of a least-significant-byte-first image on a
// little-endian machine, four at a time, as the toy converts them.
void Convert(const Source& from, int sourceX, int sourceY, int width, int height,
             const XImage& image) {
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* p = from.bits.get() +
                                static_cast<std::size_t>(sourceY + r) * from.stride +
                                3 * static_cast<std::size_t>(sourceX);
        auto* q = reinterpret_cast<std::uint8_t*>(image.data) +
                  static_cast<std::size_t>(r) * static_cast<std::size_t>(image.bytes_per_line);
        int x = 0;
        for (; x + 4 <= width; x += 4, p += 12, q += 16) {
            std::uint32_t w[3];
            std::memcpy(w, p, sizeof w);
            const std::uint32_t out[4] = {w[0] & 0xFFFFFFu,
                                          (w[0] >> 24) | ((w[1] << 8) & 0xFFFF00u),
                                          (w[1] >> 16) | ((w[2] << 16) & 0xFF0000u), w[2] >> 8};
            std::memcpy(q, out, sizeof out);
        }
        for (; x < width; ++x, p += 3, q += 4) {
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            q[3] = 0;
        }
    }
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "quorvelantix-x11-floor: %s\n", why.c_str());
    std::exit(1);
}

struct Screen {
    Display* display = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    int width = 0;
    int height = 0;
    ::Window window = 0;
    GC gc = nullptr;
};

// A borderless full-screen window like the toy's, mapped and exposed.
Screen OpenAndMap() {
    Screen s;
    s.display = XOpenDisplay(nullptr);
    if (s.display == nullptr) Fail("cannot open the display");
    const int screen = DefaultScreen(s.display);
    s.visual = DefaultVisual(s.display, screen);
    s.depth = DefaultDepth(s.display, screen);
    s.width = DisplayWidth(s.display, screen);
    s.height = DisplayHeight(s.display, screen);
    if (s.visual->c_class != TrueColor || s.visual->red_mask != 0xFF0000 ||
        s.visual->green_mask != 0x00FF00 || s.visual->blue_mask != 0x0000FF)
        Fail("the default visual is not 24-bit TrueColor");
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(s.display, &major, &minor, &pixmaps)) Fail("no MIT-SHM");

    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.bit_gravity = NorthWestGravity;
    attributes.colormap = DefaultColormap(s.display, screen);
    attributes.event_mask = ButtonPressMask | ExposureMask | StructureNotifyMask;
    s.window = XCreateWindow(
        s.display, RootWindow(s.display, screen), 0, 0, static_cast<unsigned>(s.width),
        static_cast<unsigned>(s.height), 0, s.depth, InputOutput, s.visual,
        CWBackPixmap | CWBorderPixel | CWBitGravity | CWColormap | CWEventMask, &attributes);
    XGCValues values{};
    values.graphics_exposures = False;
    s.gc = XCreateGC(s.display, s.window, GCGraphicsExposures, &values);
    XMapRaised(s.display, s.window);
    // What is drawn before the window can be seen is lost, so the toy waits for the exposure.
    XEvent event{};
    do {
        XNextEvent(s.display, &event);
    } while (event.type != Expose);
    return s;
}

struct Segment {
    XShmSegmentInfo info{};
};

void Attach(Screen& s, Segment& segment, std::size_t bytes) {
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) Fail("shmget failed");
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) Fail("shmat failed");
    segment.info.shmid = id;
    segment.info.shmaddr = static_cast<char*>(address);
    segment.info.readOnly = False;
    if (!XShmAttach(s.display, &segment.info)) Fail("XShmAttach failed");
    XSync(s.display, False);
    shmctl(id, IPC_RMID, nullptr);
}

XImage* ImageIn(Screen& s, Segment& segment, std::size_t offset, int width, int height) {
    XImage* image =
        XShmCreateImage(s.display, s.visual, static_cast<unsigned>(s.depth), ZPixmap, nullptr,
                        &segment.info, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image == nullptr || image->bits_per_pixel != 32 || image->byte_order != LSBFirst)
        Fail("no 32-bit least-significant-byte-first image");
    image->data = segment.info.shmaddr + offset;
    return image;
}

void Put(Screen& s, XImage* image, int x, int y) {
    XShmPutImage(s.display, s.window, s.gc, image, 0, 0, x, y, static_cast<unsigned>(image->width),
                 static_cast<unsigned>(image->height), False);
}

int Startup(bool verbose) {
    const long long entered = posix::MicrosSinceProcessStart();
    const auto t0 = Clock::now();
    Screen s = OpenAndMap();
    const auto mapped = Clock::now();
    const Source felt = FeltBuffer(s.width, s.height);
    const auto filled = Clock::now();
    Segment segment;
    const std::size_t bytes =
        4 * static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
    Attach(s, segment, bytes);
    XImage* image = ImageIn(s, segment, 0, s.width, s.height);
    const auto attached = Clock::now();
    Convert(felt, 0, 0, s.width, s.height, *image);
    const auto converted = Clock::now();
    Put(s, image, 0, 0);
    XSync(s.display, False);
    const long long shown = posix::MicrosSinceProcessStart();
    const auto synced = Clock::now();
    std::printf("startup_us %lld\n", shown);
    if (verbose)
        std::fprintf(stderr,
                     "main entered %lld us; open+map %.0f, fill %.0f, segment %.0f, convert "
                     "%.0f, put+sync %.0f us\n",
                     entered, MicrosBetween(t0, mapped), MicrosBetween(mapped, filled),
                     MicrosBetween(filled, attached), MicrosBetween(attached, converted),
                     MicrosBetween(converted, synced));
    std::fflush(stdout);
    image->data = nullptr;
    XDestroyImage(image);
    XCloseDisplay(s.display);
    shmdt(segment.info.shmaddr);
    return 0;
}

bool ParseSize(const char* text, int& width, int& height) {
    return std::sscanf(text, "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
}

int Present(long iterations, int w1, int h1, int w2, int h2) {
    Screen s = OpenAndMap();
    const Source felt = FeltBuffer(s.width, s.height);
    Segment segment;
    const std::size_t first =
        (4 * static_cast<std::size_t>(w1) * static_cast<std::size_t>(h1) + 63) & ~std::size_t{63};
    Attach(s, segment, first + 4 * static_cast<std::size_t>(w2) * static_cast<std::size_t>(h2));
    XImage* a = ImageIn(s, segment, 0, w1, h1);
    XImage* b = ImageIn(s, segment, first, w2, h2);
    // The rectangles wander over the screen as the balls do.
    const int spanX = std::max(1, s.width - std::max(w1, w2));
    const int spanY = std::max(1, s.height - std::max(h1, h2));
    auto round = [&](long i) {
        const int x1 = static_cast<int>((i * 3) % spanX), y1 = static_cast<int>((i * 2) % spanY);
        const int x2 = spanX - 1 - x1, y2 = spanY - 1 - y1;
        Convert(felt, x1, y1, w1, h1, *a);
        Put(s, a, x1, y1);
        Convert(felt, x2, y2, w2, h2, *b);
        Put(s, b, x2, y2);
        XSync(s.display, False);
    };
    for (long i = 0; i < std::min(iterations, 200L); ++i)
        round(i);
    const auto t0 = Clock::now();
    for (long i = 0; i < iterations; ++i)
        round(i);
    const auto t1 = Clock::now();
    std::printf("present_us %.3f\n", MicrosBetween(t0, t1) / static_cast<double>(iterations));
    std::fflush(stdout);
    a->data = nullptr;
    b->data = nullptr;
    XDestroyImage(a);
    XDestroyImage(b);
    XCloseDisplay(s.display);
    shmdt(segment.info.shmaddr);
    return 0;
}

struct Size {
    int width = 0;
    int height = 0;
};

#ifdef QV_X11_PRESENT
int Paced(double seconds, const Size (&sizes)[3]) {
    Screen s = OpenAndMap();
    int opcode = 0, eventBase = 0, errorBase = 0;
    if (!XPresentQueryExtension(s.display, &opcode, &eventBase, &errorBase)) Fail("no Present");
    const XID events = XPresentSelectInput(s.display, s.window, PresentCompleteNotifyMask);
    const Source felt = FeltBuffer(s.width, s.height);
    Segment segment;
    std::size_t offsets[3] = {};
    std::size_t bytes = 0;
    for (int i = 0; i < 3; ++i) {
        offsets[i] = bytes;
        bytes += (4 * static_cast<std::size_t>(sizes[i].width) *
                      static_cast<std::size_t>(sizes[i].height) +
                  63) &
                 ~std::size_t{63};
    }
    Attach(s, segment, bytes);
    XImage* images[3];
    for (int i = 0; i < 3; ++i)
        images[i] = ImageIn(s, segment, offsets[i], sizes[i].width, sizes[i].height);
    int widest = 0, tallest = 0;
    for (const Size& size : sizes) {
        widest = std::max(widest, size.width);
        tallest = std::max(tallest, size.height);
    }
    const int spanX = std::max(1, s.width - widest);
    const int spanY = std::max(1, s.height - tallest);
    std::uint32_t serial = 0;
    long pictures = 0;
    const auto started = Clock::now();
    const auto end = started + std::chrono::duration<double>(seconds);
    XPresentNotifyMSC(s.display, s.window, ++serial, 0, 1, 0);
    XFlush(s.display);
    while (Clock::now() < end) {
        XEvent event{};
        XNextEvent(s.display, &event);
        if (event.type != GenericEvent || event.xcookie.extension != opcode ||
            !XGetEventData(s.display, &event.xcookie))
            continue;
        bool refreshed = false;
        if (event.xcookie.evtype == PresentCompleteNotify) {
            const auto* c = static_cast<XPresentCompleteNotifyEvent*>(event.xcookie.data);
            refreshed = c->kind == PresentCompleteKindNotifyMSC && c->serial_number == serial;
        }
        XFreeEventData(s.display, &event.xcookie);
        if (!refreshed) continue;
        // The balls wander as the toy's do; the readout stays in its corner.
        const int x = static_cast<int>((pictures * 3) % spanX);
        const int y = static_cast<int>((pictures * 2) % spanY);
        const int places[3][2] = {{x, y}, {spanX - 1 - x, spanY - 1 - y}, {10, 10}};
        for (int i = 0; i < 3; ++i) {
            Convert(felt, places[i][0], places[i][1], sizes[i].width, sizes[i].height, *images[i]);
            Put(s, images[i], places[i][0], places[i][1]);
        }
        ++pictures;
        XPresentNotifyMSC(s.display, s.window, ++serial, 0, 1, 0);
        XFlush(s.display);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("pictures_per_s %.2f\n", static_cast<double>(pictures) / wall);
    std::fflush(stdout);
    XPresentFreeInput(s.display, s.window, events);
    for (XImage* image : images) {
        image->data = nullptr;
        XDestroyImage(image);
    }
    XCloseDisplay(s.display);
    shmdt(segment.info.shmaddr);
    return 0;
}
#else
int Paced(double, const Size (&)[3]) {
    Fail("built without Present (libXpresent): no --paced");
}
#endif

void Usage() {
    std::fprintf(stderr, "usage: quorvelantix-x11-floor --startup [--verbose]\n"
                         "       quorvelantix-x11-floor --present N [WxH WxH]\n"
                         "       quorvelantix-x11-floor --paced SECONDS [WxH WxH WxH]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) Usage();
    const std::string mode = argv[1];
    if (mode == "--startup") {
        return Startup(argc > 2 && std::strcmp(argv[2], "--verbose") == 0);
    }
    if (mode == "--present" && argc >= 3) {
        const long iterations = std::strtol(argv[2], nullptr, 10);
        int w1 = 92, h1 = 92, w2 = 91, h2 = 93;
        if (iterations <= 0) Usage();
        if (argc >= 5 && (!ParseSize(argv[3], w1, h1) || !ParseSize(argv[4], w2, h2))) Usage();
        return Present(iterations, w1, h1, w2, h2);
    }
    if (mode == "--paced" && argc >= 3) {
        const double seconds = std::strtod(argv[2], nullptr);
        Size sizes[3] = {{95, 95}, {95, 95}, {80, 36}};
        if (!(seconds > 0) || (argc != 3 && argc != 6)) Usage();
        for (int i = 0; i < 3 && argc == 6; ++i)
            if (!ParseSize(argv[3 + i], sizes[i].width, sizes[i].height)) Usage();
        return Paced(seconds, sizes);
    }
    Usage();
}
