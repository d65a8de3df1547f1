// The floor that the toy's Wayland figures are measured against: the least a wl_shm client must
// do to show the same pixels, with nothing of the toy's own code.
//
//   quorvelantix-wayland-floor --startup
//       a fullscreen xdg_toplevel: commits without a buffer, waits for the first configure (the
//       output's size when it leaves the size to the client),
//       fills a 24-bit blue-green-red buffer of the physical size with the felt colour, converts
//       it into one wl_shm buffer, attaches, damages, commits and flushes; prints "startup_us N",
//       the time from process start (as /proc/self/stat and CLOCK_BOOTTIME tell it) to that
//       flush.
//   quorvelantix-wayland-floor --present N [WxH WxH]
//       the same window, then N times converts two rectangles (92x92 and 91x93 unless given) from
//       the felt buffer into a released one of two wl_shm buffers, damages, commits and
//       round-trips; prints "present_us X", the mean per iteration (after up to 200 that warm up).
//   quorvelantix-wayland-floor --paced SECONDS
//       the same window, then for SECONDS at each frame callback: the two rectangles converted
//       into a released buffer, damaged, a new frame callback, commit; prints "pictures_per_s X".
//       The floor of a paced client's cost: what the compositor asks of any client that shows
//       two small changes a refresh, at one wake-up a picture (it sleeps until just after the
//       callback that the last ones' times foretell, and reads the release with it).
//
// Both take the scale from the outputs' integer scale (the compositor under test offers no
// fractional scale) and refuse a compositor without xdg_wm_base.
#include "felt_source.h"
#include "platform/posix/process_clock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include "xdg-shell-client.h"

namespace {

using Clock = std::chrono::steady_clock;

// Opens a fullscreen Wayland window with shared-memory buffers and times one of two things: the
// way to the first flushed frame, or a run of small updates. Both modes go through
// OpenAndConfigure, where listener callbacks fill a Client during round trips, then make the felt
// pixels, map memory with NewBuffer, and convert, attach, damage and commit in that order. Present
// picks between two Buffers by their busy flag, which Attach sets and the release event clears.
// Errors end the process here with status 1.
[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "quorvelantix-wayland-floor: %s\n", why.c_str());
    std::exit(1);
}

using floor_program::FeltBuffer;
using floor_program::Source;

// busy runs from Attach to the compositor's release event; the pixels mustn't be written in
// between, as the compositor may still read them.
struct Buffer {
    wl_buffer* proxy = nullptr;
    std::uint32_t* pixels = nullptr;
    bool busy = false;
};

// The scale and mode come from output events and the logical size from the toplevel's configure
// event; width and height are the logical size times the scale, in physical pixels.
struct Client {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    int scale = 1;
    int modeWidth = 0; // the output's, physical pixels
    int modeHeight = 0;
    wl_surface* surface = nullptr;
    int logicalWidth = 0;
    int logicalHeight = 0;
    bool configured = false;
    int width = 0;
    int height = 0;
};

// Copies a rectangle to the same place in the destination, without clipping, so it must lie inside
// both; Present cuts its rectangles to the window first. Destination rows are c.width words with
// no padding. Bytes 0x39, 0x97, 0x02 become 0xFF029739.
void Convert(const Source& from, int x, int y, int width, int height, const Client& c, Buffer& to) {
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* s = from.bits.get() + static_cast<std::size_t>(y + r) * from.stride +
                                3 * static_cast<std::size_t>(x);
        std::uint32_t* d = to.pixels + static_cast<std::size_t>(y + r) * std::size_t(c.width) + x;
        for (int i = 0; i < width; ++i, s += 3)
            d[i] = 0xFF000000u | (std::uint32_t{s[2]} << 16) | (std::uint32_t{s[1]} << 8) | s[0];
    }
}

// With several outputs the largest factor wins, whatever the order of their events.
void OnScale(void* data, wl_output*, std::int32_t factor) {
    auto* c = static_cast<Client*>(data);
    c->scale = std::max(c->scale, static_cast<int>(factor));
}
// Does nothing but must exist: libwayland aborts on an event whose listener entry is null.
void OnGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t) {}
void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t) {
    auto* c = static_cast<Client*>(data);
    // An output may announce modes it isn't using. With several outputs, the last current mode
    // received stays.
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    c->modeWidth = width;
    c->modeHeight = height;
}
void OnDone(void*, wl_output*) {}
// The two null entries belong to events of later wl_output versions, which an output bound at
// version 2 isn't sent.
const wl_output_listener outputListener = {OnGeometry, OnMode, OnDone, OnScale, nullptr, nullptr};

void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener wmBaseListener = {OnPing};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto* c = static_cast<Client*>(data);
    const std::string kind = interface;
    // Version 4 is needed for wl_surface_damage_buffer, which takes buffer pixels rather than
    // surface units.
    if (kind == "wl_compositor" && version >= 4) {
        c->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (kind == "wl_shm") {
        c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (kind == "xdg_wm_base") {
        c->wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(c->wmBase, &wmBaseListener, c);
    } else if (kind == "wl_output" && version >= 2) {
        auto* output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        wl_output_add_listener(output, &outputListener, c);
    }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener = {OnGlobal, OnGlobalRemove};

// Zero for a size leaves the choice to the client; OpenAndConfigure deals with that after the
// wait.
void OnToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                         wl_array*) {
    auto* c = static_cast<Client*>(data);
    c->logicalWidth = width;
    c->logicalHeight = height;
}
void OnToplevelClose(void*, xdg_toplevel*) {}
// The null entries are for events newer than version 1, at which xdg_wm_base is bound.
const xdg_toplevel_listener toplevelListener = {OnToplevelConfigure, OnToplevelClose, nullptr,
                                                nullptr};

// This event closes a configure sequence, so the toplevel's size has already arrived when
// configured is set. The acknowledgement has to go out before the commit that attaches the first
// buffer.
void OnShellConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    static_cast<Client*>(data)->configured = true;
}
const xdg_surface_listener shellListener = {OnShellConfigure};

void OnRelease(void* data, wl_buffer*) {
    static_cast<Buffer*>(data)->busy = false;
}
const wl_buffer_listener releaseListener = {OnRelease};

// A fullscreen toplevel, configured, with its physical size known.
Client OpenAndConfigure() {
    Client c;
    c.display = wl_display_connect(nullptr);
    if (c.display == nullptr) Fail("cannot connect to the compositor");
    wl_registry* registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(registry, &registryListener, &c);
    // The first round trip brings the globals, which OnGlobal binds; the second brings the mode
    // and scale events of the outputs bound in the first.
    wl_display_roundtrip(c.display);
    wl_display_roundtrip(c.display);
    if (c.compositor == nullptr || c.shm == nullptr || c.wmBase == nullptr)
        Fail("the compositor lacks wl_compositor 4, wl_shm or xdg_wm_base");
    c.surface = wl_compositor_create_surface(c.compositor);
    xdg_surface* shell = xdg_wm_base_get_xdg_surface(c.wmBase, c.surface);
    xdg_surface_add_listener(shell, &shellListener, &c);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(shell);
    xdg_toplevel_add_listener(toplevel, &toplevelListener, &c);
    xdg_toplevel_set_app_id(toplevel, "quorvelantix-floor");
    xdg_toplevel_set_fullscreen(toplevel, nullptr);
    wl_surface_commit(c.surface);
    while (!c.configured)
        if (wl_display_roundtrip(c.display) < 0) Fail("the compositor went away");
    // A compositor that leaves the first size to the client gets the output's.
    if (c.logicalWidth <= 0 || c.logicalHeight <= 0) {
        c.logicalWidth = c.modeWidth / c.scale;
        c.logicalHeight = c.modeHeight / c.scale;
    }
    if (c.logicalWidth <= 0 || c.logicalHeight <= 0) Fail("no size for the window");
    c.width = c.logicalWidth * c.scale;
    c.height = c.logicalHeight * c.scale;
    // Takes effect with the next commit. The buffer's sides are multiples of the scale, as the
    // protocol demands.
    wl_surface_set_buffer_scale(c.surface, c.scale);
    return c;
}

Buffer NewBuffer(const Client& c) {
    const std::size_t stride = 4 * static_cast<std::size_t>(c.width);
    const std::size_t size = stride * static_cast<std::size_t>(c.height);
    const int fd = memfd_create("quorvelantix-floor", MFD_CLOEXEC);
    // A new memfd is empty, so it needs its size before it is mapped and handed to the pool.
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) Fail("no shared memory");
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) Fail("cannot map shared memory");
    wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, static_cast<std::int32_t>(size));
    Buffer b;
    b.proxy = wl_shm_pool_create_buffer(pool, 0, c.width, c.height,
                                        static_cast<std::int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive on the compositor's side, and the mapping outlives
    // the descriptor, so both can go now. libwayland sends its own duplicate of the descriptor.
    wl_shm_pool_destroy(pool);
    close(fd);
    b.pixels = static_cast<std::uint32_t*>(pixels);
    return b;
}

void Attach(Client& c, Buffer& b) {
    wl_surface_attach(c.surface, b.proxy, 0, 0);
    b.busy = true;
}

int Startup() {
    Client c = OpenAndConfigure();
    const Source felt = FeltBuffer(c.width, c.height);
    Buffer b = NewBuffer(c);
    Convert(felt, 0, 0, c.width, c.height, c, b);
    Attach(c, b);
    wl_surface_damage_buffer(c.surface, 0, 0, c.width, c.height);
    wl_surface_commit(c.surface);
    wl_display_flush(c.display);
    // The clock is read right after the flush. The round trip that follows is outside the figure
    // and lets the compositor handle the commit before the connection closes.
    std::printf("startup_us %lld\n", static_cast<long long>(posix::MicrosSinceProcessStart()));
    std::fflush(stdout);
    wl_display_roundtrip(c.display);
    wl_display_disconnect(c.display);
    return 0;
}

bool ParseSize(const char* text, int& width, int& height) {
    return std::sscanf(text, "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
}

int Present(long iterations, int w1, int h1, int w2, int h2) {
    Client c = OpenAndConfigure();
    const Source felt = FeltBuffer(c.width, c.height);
    Buffer buffers[2] = {NewBuffer(c), NewBuffer(c)};
    // The listener keeps the address of the array element, which stays in place until Present
    // ends.
    for (Buffer& b : buffers)
        wl_buffer_add_listener(b.proxy, &releaseListener, &b);
    w1 = std::min(w1, c.width), w2 = std::min(w2, c.width);
    h1 = std::min(h1, c.height), h2 = std::min(h2, c.height);
    // The number of start positions that keep the wider rectangle inside: 1920 - 92 = 1828, so 0
    // to 1827. It is at least 1, since it serves as a modulus.
    const int spanX = std::max(1, c.width - std::max(w1, w2));
    const int spanY = std::max(1, c.height - std::max(h1, h2));
    auto round = [&](long i) {
        Buffer* b = nullptr;
        // Dispatching blocks until events arrive, and OnRelease runs in it and clears busy.
        while ((b = !buffers[0].busy   ? &buffers[0]
                    : !buffers[1].busy ? &buffers[1]
                                       : nullptr) == nullptr)
            if (wl_display_dispatch(c.display) < 0) Fail("the compositor went away");
        const int x1 = static_cast<int>((i * 3) % spanX), y1 = static_cast<int>((i * 2) % spanY);
        // Mirrors the first rectangle's place: with spans of 1828 and 987, i = 1 gives (3, 2) and
        // (1824, 984).
        const int x2 = spanX - 1 - x1, y2 = spanY - 1 - y1;
        Convert(felt, x1, y1, w1, h1, c, *b);
        Convert(felt, x2, y2, w2, h2, c, *b);
        Attach(c, *b);
        wl_surface_damage_buffer(c.surface, x1, y1, w1, h1);
        wl_surface_damage_buffer(c.surface, x2, y2, w2, h2);
        wl_surface_commit(c.surface);
        // Waiting for the answer puts the compositor's handling of the commit into the measured
        // time.
        if (wl_display_roundtrip(c.display) < 0) Fail("the compositor went away");
    };
    for (long i = 0; i < std::min(iterations, 200L); ++i)
        round(i);
    const auto t0 = Clock::now();
    for (long i = 0; i < iterations; ++i)
        round(i);
    const auto t1 = Clock::now();
    std::printf("present_us %.3f\n", std::chrono::duration<double, std::micro>(t1 - t0).count() /
                                         static_cast<double>(iterations));
    std::fflush(stdout);
    wl_display_disconnect(c.display);
    return 0;
}

// A frame callback's `done`: its time (the compositor's milliseconds) and when it was read.
struct Done {
    bool due = false;
    std::uint32_t stamp = 0;
};

void OnFrameDone(void* data, wl_callback* callback, std::uint32_t stamp) {
    wl_callback_destroy(callback);
    auto* done = static_cast<Done*>(data);
    done->due = true;
    done->stamp = stamp;
}
const wl_callback_listener frameListener = {OnFrameDone};

// When the next `done` should have come: the compositor sends one a refresh, its times whole
// milliseconds. The earliest reading of a time tells its offset from this clock; the mean step
// between times, the period.
class DoneClock {
  public:
    void Saw(std::uint32_t stamp, Clock::time_point now) {
        const std::int64_t at =
            std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
        if (seen_ == 0) {
            stampNanos_ = static_cast<std::int64_t>(stamp) * 1000000;
        } else {
            const std::int64_t step = static_cast<std::int64_t>(stamp - last_) * 1000000;
            stampNanos_ += step;
            if (step > period_ / 2 && step < period_ * 3 / 2) period_ += (step - period_) / 16;
        }
        offset_ = seen_ == 0 ? at - stampNanos_ : std::min(offset_, at - stampNanos_);
        last_ = stamp;
        ++seen_;
    }
    // Clock::time_point{} until a few have come.
    Clock::time_point Next() const {
        if (seen_ < 3) return {};
        return Clock::time_point(
            std::chrono::nanoseconds(stampNanos_ + offset_ + period_ + kSlackNanos));
    }

  private:
    static constexpr std::int64_t kSlackNanos = 1500000;
    std::int64_t stampNanos_ = 0, offset_ = 0, period_ = 1000000000 / 60;
    std::uint32_t last_ = 0;
    long seen_ = 0;
};

// Dispatches until `ready` holds, reading the socket only when nothing queued makes it hold.
template <typename Ready> void DispatchUntil(wl_display* display, Ready ready) {
    for (;;) {
        if (wl_display_dispatch_pending(display) < 0) Fail("the compositor went away");
        if (ready()) return;
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0) Fail("the compositor went away");
        wl_display_flush(display);
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        if (poll(&fd, 1, 1000) > 0) {
            if (wl_display_read_events(display) < 0) Fail("the compositor went away");
        } else {
            wl_display_cancel_read(display);
        }
    }
}

int Paced(double seconds) {
    Client c = OpenAndConfigure();
    const Source felt = FeltBuffer(c.width, c.height);
    Buffer buffers[2] = {NewBuffer(c), NewBuffer(c)};
    for (Buffer& b : buffers)
        wl_buffer_add_listener(b.proxy, &releaseListener, &b);
    // The first picture: the whole window.
    Convert(felt, 0, 0, c.width, c.height, c, buffers[0]);
    Convert(felt, 0, 0, c.width, c.height, c, buffers[1]);
    Done done;
    DoneClock doneClock;
    wl_callback_add_listener(wl_surface_frame(c.surface), &frameListener, &done);
    Attach(c, buffers[0]);
    wl_surface_damage_buffer(c.surface, 0, 0, c.width, c.height);
    wl_surface_commit(c.surface);
    const int w = std::min(92, c.width), h = std::min(93, c.height);
    const int spanX = std::max(1, c.width - w), spanY = std::max(1, c.height - h);
    long pictures = 0;
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        // One wake-up a picture: the buffer's release comes right after the commit, the `done`
        // at the next refresh; a thread that sleeps until just after the `done` foretold reads
        // both at once, where one that waits on the socket wakes for each.
        wl_display_flush(c.display);
        const Clock::time_point next = doneClock.Next();
        if (next != Clock::time_point{}) std::this_thread::sleep_until(next);
        Buffer* b = nullptr;
        DispatchUntil(c.display, [&] {
            b = !buffers[0].busy ? &buffers[0] : !buffers[1].busy ? &buffers[1] : nullptr;
            return done.due && b != nullptr;
        });
        done.due = false;
        doneClock.Saw(done.stamp, Clock::now());
        ++pictures;
        const int x1 = static_cast<int>((pictures * 3) % spanX);
        const int y1 = static_cast<int>((pictures * 2) % spanY);
        const int x2 = spanX - 1 - x1, y2 = spanY - 1 - y1;
        Convert(felt, x1, y1, w, h, c, *b);
        Convert(felt, x2, y2, w, h, c, *b);
        wl_callback_add_listener(wl_surface_frame(c.surface), &frameListener, &done);
        Attach(c, *b);
        wl_surface_damage_buffer(c.surface, x1, y1, w, h);
        wl_surface_damage_buffer(c.surface, x2, y2, w, h);
        wl_surface_commit(c.surface);
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("pictures_per_s %.3f\n", static_cast<double>(pictures) / elapsed);
    std::fflush(stdout);
    wl_display_disconnect(c.display);
    return 0;
}

void Usage() {
    std::fprintf(stderr, "usage: quorvelantix-wayland-floor --startup\n"
                         "       quorvelantix-wayland-floor --present N [WxH WxH]\n"
                         "       quorvelantix-wayland-floor --paced SECONDS\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) Usage();
    const std::string mode = argv[1];
    if (mode == "--startup") return Startup();
    if (mode == "--paced" && argc >= 3) {
        const double seconds = std::strtod(argv[2], nullptr);
        if (!(seconds > 0)) Usage();
        return Paced(seconds);
    }
    if (mode == "--present" && argc >= 3) {
        const long iterations = std::strtol(argv[2], nullptr, 10);
        int w1 = 92, h1 = 92, w2 = 91, h2 = 93;
        if (iterations <= 0) Usage();
        if (argc >= 5 && (!ParseSize(argv[3], w1, h1) || !ParseSize(argv[4], w2, h2))) Usage();
        return Present(iterations, w1, h1, w2, h2);
    }
    Usage();
}
