// Linux desktop backend of the Win32 subset.
//
// Platform: an X11 server (also XWayland). The primary RandR monitor is the "screen"; the one
// window is a borderless X window placed over it, full screen and above others when a window
// manager runs. Memory device contexts, DIB sections, brushes, threads and the window class
// table are the part shared with the headless backend (src/platform/posix/); a copy to the
// window goes through a shared-memory image.
// Relies on: Xlib (thread support on), MIT-SHM when the server can share memory with us (else
// XPutImage), RandR 1.5 monitors (else the X screen's size), a TrueColor visual (the default
// one, else the deepest), the core font "fixed", eventfd and poll. Every drawing thread has its
// own connection to the server; the thread that opened the display owns the window and reads
// its events.
// Does not: repaint on Expose (the program never repaints on request), draw text into memory
// bitmaps, copy from the window, make characters from keys (TranslateMessage does nothing),
// report mouse motion, keep more than one window, or draw on a display without a TrueColor
// visual (OpenDisplay refuses such a display).
#include "platform/x11/x11.h"
#include "platform/posix/kernel.h"
#include "platform/posix/memory_gdi.h"
#include "platform/posix/window_classes.h"
#include "platform/win32.h"
#include "platform/x11/process_clock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <csignal>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <unistd.h>

// Xlib last: its macros (None, Bool, Status, True, False) would clash with ordinary names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

// ---- Handles ----------------------------------------------------------------------------------

namespace {
class DrawConnection;

// A device context of the window; memory ones are the shared part's plain HDC__.
struct WindowDC : HDC__ {
    WindowDC() { forWindow = true; }
    HWND window = nullptr;
    DrawConnection* drawing = nullptr; // the connection of the thread that took it
    bool inUse = false;
    // Kept only with QV_X11_STATS: when the DC was taken, and what was copied through it.
    std::chrono::steady_clock::time_point taken{};
    bool copied = false;
    bool copiedWholeWindow = false;
};

WindowDC* AsWindowDC(HDC dc) {
    return dc != nullptr && dc->forWindow ? static_cast<WindowDC*>(dc) : nullptr;
}
} // namespace

struct HWND__ {
    ::Window id = 0;
    WNDPROC proc = nullptr;
    std::thread::id owner;
    DWORD style = 0;
    DWORD exStyle = 0;
    int width = 0; // client area, pixels
    int height = 0;
    VisualID visual = 0;
    int depth = 0;
    int originX = 0; // the primary monitor's corner, where the program's screen coordinates start
    int originY = 0;
    std::string className;
    std::atomic<bool> destroyed{false};
    // Owner thread only:
    bool visible = false;
    bool exposed = false;
    Colormap colormap = 0;
    Cursor cursor = 0;
};

struct HCURSOR__ {};

namespace {

constexpr UINT kCreate = 0x0001;
constexpr UINT kShowWindow = 0x0018;
constexpr WPARAM kMkLButton = 0x0001, kMkRButton = 0x0002, kMkShift = 0x0004, kMkControl = 0x0008,
                 kMkMButton = 0x0010;
constexpr int kWheelDelta = 120;

// ---- Statistics and X errors ------------------------------------------------------------------

std::atomic<std::uint64_t> shmPuts{0}, plainPuts{0}, textOuts{0}, syncs{0}, protocolErrors{0};
std::atomic<std::uint64_t> presentingPasses{0}, presentingNanos{0};
std::atomic<std::int64_t> firstPictureMicros{0};
bool printStats = false;

// Each connection is used by one thread, so Xlib calls the error handler on that thread.
thread_local bool errorSeen = false;

int OnProtocolError(Display*, XErrorEvent* error) {
    ++protocolErrors;
    errorSeen = true;
    if (printStats)
        std::fprintf(stderr, "quorvelantix: x11: error %d, request %d.%d\n", error->error_code,
                     error->request_code, error->minor_code);
    return 0;
}

// The server went away: nothing more can be drawn or received, and the toy ends as if clicked.
[[noreturn]] int OnConnectionLost(Display*) {
    _exit(0);
}

// ---- Message queues ---------------------------------------------------------------------------

class Queue {
  public:
    Queue() : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Queue() {
        if (wake_ >= 0) close(wake_);
    }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    int WakeFd() const { return wake_; }
    // The counter only wakes a waiter; what was posted is in `messages`, so a failed write of an
    // already non-zero counter loses nothing.
    void Wake() const {
        const std::uint64_t one = 1;
        if (wake_ >= 0 && write(wake_, &one, sizeof one) < 0) return;
    }
    void Drain() const {
        std::uint64_t count = 0;
        if (wake_ >= 0 && read(wake_, &count, sizeof count) < 0) return;
    }
    std::deque<MSG> messages;
    bool quit = false;
    int quitCode = 0;

  private:
    int wake_;
};

// ---- The main connection ----------------------------------------------------------------------

struct Atoms {
    Atom protocols, deleteWindow, ping, netWmState, stateFullscreen, stateAbove, bypassCompositor,
        netWmName, utf8String, netWmPid, motifHints, activeWindow, supportingWmCheck;
};

struct MainConnection {
    Display* display = nullptr;
    std::string name;
    std::thread::id owner;
    Atoms atoms{};
};

struct State {
    std::mutex mutex;
    MainConnection main;
    posix::WindowClasses classes;
    std::unique_ptr<HWND__> window; // the one window the program has
    std::map<std::thread::id, std::unique_ptr<Queue>> queues;
};

State& S() {
    static State state;
    return state;
}

HCURSOR__ arrowCursor;

Queue& QueueLocked(std::thread::id thread) {
    auto& q = S().queues[thread];
    if (!q) q = std::make_unique<Queue>();
    return *q;
}

bool IsLiveWindowLocked(HWND window) {
    return window != nullptr && S().window.get() == window && !window->destroyed.load();
}

bool IsLiveWindow(HWND window) {
    std::lock_guard lock(S().mutex);
    return IsLiveWindowLocked(window);
}

void PostLocked(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD time = 0,
                POINT point = {}) {
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = time;
    msg.pt = point;
    Queue& q = QueueLocked(window->owner);
    q.messages.push_back(msg);
    q.Wake();
}

// The window is kept until the process ends and its procedure never changes: only whether it
// still lives needs the lock.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsLiveWindow(window) || window->proc == nullptr) return 0;
    return window->proc(window, message, wParam, lParam);
}

bool OnOwnerThread() {
    return S().main.display != nullptr && std::this_thread::get_id() == S().main.owner;
}

Display* MainDisplay() {
    if (S().main.display == nullptr) x11::OpenDisplay();
    return S().main.display;
}

bool EnvironmentFlag(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// ---- Monitors ---------------------------------------------------------------------------------

struct MonitorRect {
    int x = 0, y = 0, width = 0, height = 0;
};

MonitorRect PrimaryMonitor(Display* display) {
    const int screen = DefaultScreen(display);
    MonitorRect result{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase) ||
        !XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5))
        return result;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, RootWindow(display, screen), True, &count);
    if (monitors == nullptr) return result;
    const XRRMonitorInfo* chosen = nullptr;
    for (int i = 0; i < count; ++i) {
        if (monitors[i].width <= 0 || monitors[i].height <= 0) continue;
        if (monitors[i].primary) {
            chosen = &monitors[i];
            break;
        }
        if (chosen == nullptr) chosen = &monitors[i];
    }
    if (chosen != nullptr) result = {chosen->x, chosen->y, chosen->width, chosen->height};
    XRRFreeMonitors(monitors);
    return result;
}

// ---- Pixels -----------------------------------------------------------------------------------

using posix::Surface;

// Pixel values of the window's visual for each 8-bit level of one channel.
struct ChannelTable {
    std::array<unsigned long, 256> value{};
    explicit ChannelTable(unsigned long mask = 0) {
        if (mask == 0) return;
        const int shift = __builtin_ctzl(mask);
        const unsigned long top = mask >> shift;
        for (unsigned c = 0; c < 256; ++c)
            value[c] = ((c * top + 127) / 255) << shift;
    }
};

struct PixelLayout {
    ChannelTable red, green, blue;
    unsigned long redMask = 0, greenMask = 0, blueMask = 0;
    explicit PixelLayout(const Visual* visual)
        : red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask),
          redMask(visual->red_mask), greenMask(visual->green_mask), blueMask(visual->blue_mask) {}
    bool EightBitChannels() const {
        return redMask == 0xFF0000 && greenMask == 0x00FF00 && blueMask == 0x0000FF;
    }
};

// Four 24-bit blue-green-red pixels into four 32-bit ones with blue in the low byte: three
// word loads and four word stores instead of sixteen byte moves.
void ConvertFour(const std::uint8_t* p, std::uint8_t* q) {
    std::uint32_t w[3];
    std::memcpy(w, p, sizeof w);
    const std::uint32_t out[4] = {w[0] & 0xFFFFFFu, (w[0] >> 24) | ((w[1] << 8) & 0xFFFF00u),
                                  (w[1] >> 16) | ((w[2] << 16) & 0xFF0000u), w[2] >> 8};
    std::memcpy(q, out, sizeof out);
}

// Rows of 24-bit blue-green-red pixels into the image's format.
void ConvertRows(const Surface& from, int sourceX, int sourceY, int width, int height,
                 XImage& image, const PixelLayout& layout) {
    const bool eightBit = image.bits_per_pixel == 32 && layout.EightBitChannels();
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* p = from.bits + static_cast<std::size_t>(sourceY + r) * from.stride +
                                3 * static_cast<std::size_t>(sourceX);
        auto* q = reinterpret_cast<std::uint8_t*>(image.data) +
                  static_cast<std::size_t>(r) * static_cast<std::size_t>(image.bytes_per_line);
        if (eightBit && image.byte_order == LSBFirst) {
            int x = 0;
            if constexpr (std::endian::native == std::endian::little) {
                for (; x + 4 <= width; x += 4, p += 12, q += 16)
                    ConvertFour(p, q);
            }
            for (; x < width; ++x, p += 3, q += 4) {
                q[0] = p[0];
                q[1] = p[1];
                q[2] = p[2];
                q[3] = 0;
            }
            continue;
        }
        if (eightBit) {
            for (int x = 0; x < width; ++x, p += 3, q += 4) {
                q[0] = 0;
                q[1] = p[2];
                q[2] = p[1];
                q[3] = p[0];
            }
            continue;
        }
        const bool lsb = image.byte_order == LSBFirst;
        for (int x = 0; x < width; ++x, p += 3) {
            const unsigned long v =
                layout.red.value[p[2]] | layout.green.value[p[1]] | layout.blue.value[p[0]];
            switch (image.bits_per_pixel) {
            case 32:
                for (int b = 0; b < 4; ++b)
                    q[lsb ? b : 3 - b] = static_cast<std::uint8_t>(v >> (8 * b));
                q += 4;
                break;
            case 24:
                for (int b = 0; b < 3; ++b)
                    q[lsb ? b : 2 - b] = static_cast<std::uint8_t>(v >> (8 * b));
                q += 3;
                break;
            case 16:
                q[lsb ? 0 : 1] = static_cast<std::uint8_t>(v);
                q[lsb ? 1 : 0] = static_cast<std::uint8_t>(v >> 8);
                q += 2;
                break;
            case 8:
                *q++ = static_cast<std::uint8_t>(v);
                break;
            default:
                XPutPixel(&image, x, r, v);
                break;
            }
        }
    }
}

// ---- Drawing connections ----------------------------------------------------------------------

// The server-side things one thread draws with: its own connection (the owner thread reuses the
// main one), a GC with black on white and the "fixed" font, and a shared-memory segment.
class DrawConnection {
  public:
    static std::unique_ptr<DrawConnection> Open(HWND window) {
        Display* display = nullptr;
        bool owns = false;
        if (OnOwnerThread()) {
            display = S().main.display;
        } else {
            display = XOpenDisplay(S().main.name.empty() ? nullptr : S().main.name.c_str());
            owns = true;
        }
        if (display == nullptr) return nullptr;
        XVisualInfo wanted{};
        wanted.visualid = window->visual;
        int count = 0;
        XVisualInfo* found = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
        if (found == nullptr || count < 1) {
            if (found != nullptr) XFree(found);
            if (owns) XCloseDisplay(display);
            return nullptr;
        }
        auto c = std::make_unique<DrawConnection>(display, owns, found[0].visual, found[0].depth);
        XFree(found);
        c->Setup(window);
        return c;
    }

    DrawConnection(Display* display, bool owns, Visual* visual, int depth)
        : display_(display), owns_(owns), visual_(visual), depth_(depth), layout_(visual) {}

    ~DrawConnection() {
        ReleaseShm();
        if (font_ != nullptr) {
            if (fontLoaded_)
                XFreeFont(display_, font_);
            else
                XFreeFontInfo(nullptr, font_, 1);
        }
        if (gc_ != nullptr) XFreeGC(display_, gc_);
        if (owns_)
            XCloseDisplay(display_);
        else
            XSync(display_, False);
    }

    DrawConnection(const DrawConnection&) = delete;
    DrawConnection& operator=(const DrawConnection&) = delete;

    WindowDC* TakeDC(HWND window) {
        auto it = std::find_if(dcs_.begin(), dcs_.end(), [](const auto& dc) { return !dc->inUse; });
        if (it == dcs_.end()) it = dcs_.insert(dcs_.end(), std::make_unique<WindowDC>());
        WindowDC* dc = it->get();
        dc->window = window;
        dc->drawing = this;
        dc->inUse = true;
        dc->copied = false;
        dc->copiedWholeWindow = false;
        return dc;
    }

    // The first presenting pass of a connection also makes its shared segment: not counted.
    bool CountPresenting() { return presentingSeen_++ > 0; }

    void GiveBack(WindowDC* dc) {
        dc->inUse = false;
        // The frame is over only when the server has taken it: a thread that draws as fast as it
        // can must never run ahead of the server.
        if (pending_) {
            XSync(display_, False);
            ++syncs;
            pending_ = false;
            shmUsed_ = 0;
        }
    }

    // Large copies (the whole frame at start-up) go in bands, so that neither the shared
    // segment nor the conversion buffer ever holds a whole screen beside the frame buffers.
    void Put(HWND window, const Surface& from, int sourceX, int sourceY, int x, int y, int width,
             int height) {
        const int bandRows = static_cast<int>(
            std::max<std::size_t>(1, kBandBytes / (4 * static_cast<std::size_t>(width))));
        if (height > bandRows && useShm_ &&
            PutShmBands(window, from, sourceX, sourceY, x, y, width, height, bandRows))
            return;
        for (int row = 0; row < height; row += bandRows)
            PutBand(window, from, sourceX, sourceY + row, x, y + row, width,
                    std::min(bandRows, height - row));
    }

    void PutBand(HWND window, const Surface& from, int sourceX, int sourceY, int x, int y,
                 int width, int height) {
        if (useShm_ && PutShm(window, from, sourceX, sourceY, x, y, width, height)) return;
        XImage* image =
            XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                         static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        if (image == nullptr) return;
        plain_.resize(static_cast<std::size_t>(image->bytes_per_line) *
                      static_cast<std::size_t>(height));
        image->data = reinterpret_cast<char*>(plain_.data());
        ConvertRows(from, sourceX, sourceY, width, height, *image, layout_);
        XPutImage(display_, window->id, gc_, image, 0, 0, x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
        image->data = nullptr; // the buffer is ours to reuse
        XDestroyImage(image);
        ++plainPuts;
        pending_ = true;
    }

    void Text(HWND window, int x, int y, const char* text, int length) {
        const int ascent = font_ != nullptr ? font_->ascent : 10;
        XDrawImageString(display_, window->id, gc_, x, y + ascent, text, length);
        ++textOuts;
        pending_ = true;
    }

  private:
    void Setup(HWND window) {
        font_ = XLoadQueryFont(display_, "fixed");
        fontLoaded_ = font_ != nullptr;
        XGCValues values{};
        values.foreground = 0;
        values.background = visual_->red_mask | visual_->green_mask | visual_->blue_mask;
        values.graphics_exposures = False;
        unsigned long mask = GCForeground | GCBackground | GCGraphicsExposures;
        if (font_ != nullptr) {
            values.font = font_->fid;
            mask |= GCFont;
        }
        gc_ = XCreateGC(display_, window->id, mask, &values);
        if (font_ == nullptr) font_ = XQueryFont(display_, XGContextFromGC(gc_));
        int major = 0, minor = 0;
        Bool pixmaps = False;
        useShm_ =
            !EnvironmentFlag("QV_NO_SHM") && XShmQueryVersion(display_, &major, &minor, &pixmaps);
    }

    // A segment of at least `bytes`; false when the server cannot share memory with us, which
    // then turns shared memory off for this connection.
    bool EnsureShm(std::size_t bytes) {
        if (shmCapacity_ >= bytes) return true;
        ReleaseShm();
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // Room for both rectangles of a frame even on the largest screens, so that a frame
        // needs one round trip.
        const std::size_t size =
            (std::max<std::size_t>(bytes, std::size_t{1} << 20) + page - 1) / page * page;
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) return useShm_ = false;
        void* address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return useShm_ = false;
        }
        shm_.shmid = id;
        shm_.shmaddr = static_cast<char*>(address);
        shm_.readOnly = False;
        errorSeen = false;
        const bool attached = XShmAttach(display_, &shm_) != 0;
        XSync(display_, False);
        // Once both sides hold it the segment may be marked: it goes when the last one lets go.
        shmctl(id, IPC_RMID, nullptr);
        if (!attached || errorSeen) {
            shmdt(address);
            shm_ = {};
            return useShm_ = false;
        }
        shmCapacity_ = size;
        shmUsed_ = 0;
        return true;
    }

    void ReleaseShm() {
        if (shmCapacity_ == 0) return;
        XShmDetach(display_, &shm_);
        XSync(display_, False);
        shmdt(shm_.shmaddr);
        shm_ = {};
        shmCapacity_ = 0;
        shmUsed_ = 0;
    }

    // Bands go through the two halves of the segment in turn: the server reads one band while
    // the next is converted, and a half is written again only after a round trip has shown that
    // the band before it was read.
    bool PutShmBands(HWND window, const Surface& from, int sourceX, int sourceY, int x, int y,
                     int width, int height, int bandRows) {
        XImage* image = ShmImage(width, bandRows);
        if (image == nullptr) return false;
        const std::size_t bytes =
            static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(bandRows);
        const std::size_t half = (bytes + 63) & ~std::size_t{63};
        XDestroyImage(image);
        if (pending_) {
            XSync(display_, False);
            ++syncs;
            pending_ = false;
        }
        shmUsed_ = 0;
        if (!EnsureShm(2 * half)) return false;
        for (int row = 0, band = 0; row < height; row += bandRows, ++band) {
            const int rows = std::min(bandRows, height - row);
            image = ShmImage(width, rows);
            if (image == nullptr) return false;
            image->data = shm_.shmaddr + (band % 2 == 0 ? 0 : half);
            ConvertRows(from, sourceX, sourceY + row, width, rows, *image, layout_);
            if (pending_) {
                XSync(display_, False);
                ++syncs;
            }
            XShmPutImage(display_, window->id, gc_, image, 0, 0, x, y + row,
                         static_cast<unsigned>(width), static_cast<unsigned>(rows), False);
            image->data = nullptr;
            XDestroyImage(image);
            ++shmPuts;
            pending_ = true;
        }
        // What this drawing copies next waits until the server has read the last bands.
        shmUsed_ = shmCapacity_;
        return true;
    }

    XImage* ShmImage(int width, int height) {
        XImage* image =
            XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr,
                            &shm_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image != nullptr) image->obdata = reinterpret_cast<char*>(&shm_);
        return image;
    }

    bool PutShm(HWND window, const Surface& from, int sourceX, int sourceY, int x, int y, int width,
                int height) {
        XImage* image =
            XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr,
                            &shm_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image == nullptr) return false;
        const std::size_t bytes =
            static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
        if (shmUsed_ + bytes > shmCapacity_ && pending_) {
            // Earlier rectangles of this drawing may still be unread: let the server catch up.
            XSync(display_, False);
            ++syncs;
            shmUsed_ = 0;
        }
        if (shmUsed_ + bytes > shmCapacity_ && !EnsureShm(bytes)) {
            XDestroyImage(image);
            return false;
        }
        image->data = shm_.shmaddr + shmUsed_;
        image->obdata = reinterpret_cast<char*>(&shm_);
        ConvertRows(from, sourceX, sourceY, width, height, *image, layout_);
        XShmPutImage(display_, window->id, gc_, image, 0, 0, x, y, static_cast<unsigned>(width),
                     static_cast<unsigned>(height), False);
        image->data = nullptr;
        XDestroyImage(image);
        shmUsed_ += (bytes + 63) & ~std::size_t{63};
        ++shmPuts;
        pending_ = true;
        return true;
    }

    static constexpr std::size_t kBandBytes = std::size_t{1} << 20;

    Display* display_;
    bool owns_;
    Visual* visual_;
    int depth_;
    PixelLayout layout_;
    GC gc_ = nullptr;
    XFontStruct* font_ = nullptr;
    bool fontLoaded_ = false;
    bool useShm_ = false;
    XShmSegmentInfo shm_{};
    std::size_t shmCapacity_ = 0;
    std::size_t shmUsed_ = 0;
    std::vector<std::uint8_t> plain_;
    bool pending_ = false;
    std::uint64_t presentingSeen_ = 0;
    std::vector<std::unique_ptr<WindowDC>> dcs_;
};

// With QV_X11_STATS: the first picture is the end of the first whole-window copy; a presenting
// pass is a simulation thread's DC through which rectangles were copied, from GetDC to ReleaseDC.
void CountRelease(const WindowDC* dc) {
    if (dc->copiedWholeWindow && firstPictureMicros.load() == 0)
        firstPictureMicros = x11::MicrosSinceProcessStart();
    if (dc->copied && !OnOwnerThread() && dc->drawing->CountPresenting()) {
        const auto took = std::chrono::steady_clock::now() - dc->taken;
        presentingNanos += static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
        ++presentingPasses;
    }
}

thread_local std::unique_ptr<DrawConnection> threadDrawing;
thread_local bool threadDrawingFailed = false;

DrawConnection* ThreadDrawing(HWND window) {
    if (!threadDrawing && !threadDrawingFailed) {
        threadDrawing = DrawConnection::Open(window);
        threadDrawingFailed = !threadDrawing;
    }
    return threadDrawing.get();
}

// The default visual when it takes colours directly, else the deepest one that does.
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

// ---- Window manager hints ---------------------------------------------------------------------

bool WindowManagerRunning(Display* display, const Atoms& atoms) {
    auto checkWindow = [&](::Window on, ::Window& result) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        errorSeen = false;
        const int status = XGetWindowProperty(display, on, atoms.supportingWmCheck, 0, 1, False,
                                              XA_WINDOW, &type, &format, &items, &after, &data);
        const bool ok =
            status == Success && !errorSeen && type == XA_WINDOW && format == 32 && items == 1;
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

// ---- Input ------------------------------------------------------------------------------------

LPARAM PackPoint(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
                               static_cast<std::uint16_t>(x));
}

WPARAM KeyFlags(unsigned state) {
    WPARAM flags = 0;
    if (state & Button1Mask) flags |= kMkLButton;
    if (state & Button2Mask) flags |= kMkMButton;
    if (state & Button3Mask) flags |= kMkRButton;
    if (state & ShiftMask) flags |= kMkShift;
    if (state & ControlMask) flags |= kMkControl;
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

// One X event of the main connection: a message on the owner's queue, or bookkeeping.
// True when it queued a message.
bool Translate(XEvent& event) {
    Display* display = S().main.display;
    const Atoms& atoms = S().main.atoms;
    HWND window = nullptr;
    {
        std::lock_guard lock(S().mutex);
        if (S().window && S().window->id == event.xany.window) window = S().window.get();
    }
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    if (window == nullptr) return false;
    auto post = [&](UINT message, WPARAM wParam, LPARAM lParam, Time time, int rootX, int rootY) {
        std::lock_guard lock(S().mutex);
        if (!IsLiveWindowLocked(window)) return false;
        PostLocked(window, message, wParam, lParam, static_cast<DWORD>(time),
                   POINT{rootX - window->originX, rootY - window->originY});
        return true;
    };
    switch (event.type) {
    case Expose:
        window->exposed = true;
        return false;
    case ButtonPress:
    case ButtonRelease: {
        const XButtonEvent& b = event.xbutton;
        const bool press = event.type == ButtonPress;
        if (b.button == Button4 || b.button == Button5) {
            if (!press) return false;
            const int delta = b.button == Button4 ? kWheelDelta : -kWheelDelta;
            const WPARAM wParam =
                (static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16) | KeyFlags(b.state);
            return post(WM_MOUSEWHEEL, wParam,
                        PackPoint(b.x_root - window->originX, b.y_root - window->originY), b.time,
                        b.x_root, b.y_root);
        }
        UINT message = 0;
        WPARAM flag = 0;
        if (b.button == Button1) {
            message = press ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            flag = kMkLButton;
        } else if (b.button == Button2) {
            message = press ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            flag = kMkMButton;
        } else if (b.button == Button3) {
            message = press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            flag = kMkRButton;
        } else {
            return false;
        }
        // The state is from before the event; the message tells it as after.
        WPARAM keys = KeyFlags(b.state);
        keys = press ? keys | flag : keys & ~flag;
        return post(message, keys, PackPoint(b.x, b.y), b.time, b.x_root, b.y_root);
    }
    case KeyPress:
    case KeyRelease: {
        XKeyEvent& k = event.xkey;
        const WPARAM key = VirtualKey(XLookupKeysym(&k, 0));
        LPARAM lParam = 1 | (static_cast<LPARAM>((k.keycode - 8) & 0xFF) << 16);
        if (event.type == KeyRelease) lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
        return post(event.type == KeyPress ? WM_KEYDOWN : WM_KEYUP, key, lParam, k.time, k.x_root,
                    k.y_root);
    }
    case ClientMessage: {
        const XClientMessageEvent& c = event.xclient;
        if (c.message_type != atoms.protocols || c.format != 32) return false;
        const auto what = static_cast<Atom>(c.data.l[0]);
        if (what == atoms.deleteWindow)
            return post(WM_CLOSE, 0, 0, static_cast<Time>(c.data.l[1]), 0, 0);
        if (what == atoms.ping) {
            XEvent reply = event;
            reply.xclient.window = DefaultRootWindow(display);
            XSendEvent(display, DefaultRootWindow(display), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &reply);
        }
        return false;
    }
    case DestroyNotify:
        // Destroyed by someone else: the program hears of it as on Windows, by WM_DESTROY.
        if (event.xdestroywindow.window == window->id && !window->destroyed.load()) {
            Send(window, WM_DESTROY, 0, 0);
            window->destroyed = true;
        }
        return false;
    default:
        return false;
    }
}

// Everything the server has sent so far. True when a message was queued.
bool PumpEvents() {
    Display* display = S().main.display;
    bool queued = false;
    while (XPending(display) > 0) {
        XEvent event{};
        XNextEvent(display, &event);
        queued = Translate(event) || queued;
    }
    return queued;
}

// Waits for events of the main connection or a post, up to `milliseconds` (-1: for ever).
void WaitForInput(int milliseconds) {
    const int wake = [] {
        std::lock_guard lock(S().mutex);
        return QueueLocked(std::this_thread::get_id()).WakeFd();
    }();
    pollfd fds[2] = {{wake, POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    if (OnOwnerThread()) {
        fds[1].fd = ConnectionNumber(S().main.display);
        count = 2;
    }
    if (poll(fds, count, milliseconds) > 0 && (fds[0].revents & POLLIN) != 0) {
        std::lock_guard lock(S().mutex);
        QueueLocked(std::this_thread::get_id()).Drain();
    }
}

void DestroyWindowNow(HWND window) {
    {
        std::lock_guard lock(S().mutex);
        if (!IsLiveWindowLocked(window)) return;
        window->destroyed = true;
    }
    if (OnOwnerThread()) {
        XDestroyWindow(S().main.display, window->id);
        XSync(S().main.display, False);
    }
}

// Applies a Windows thread priority as a nice value relative to the process's.
void ApplyPriority(pid_t tid, int priority) {
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, 0);
    if (errno != 0) return;
    // Lowering the nice value needs a privilege that a desktop user may lack: best effort.
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::clamp(base - priority, -20, 19));
}

// Set before main, so that every thread the shared kernel part starts has them: a thread's
// connection goes before anyone waiting hears that the thread has ended.
[[maybe_unused]] const bool threadHooksSet = [] {
    posix::SetThreadHooks(ApplyPriority, [] { threadDrawing.reset(); });
    return true;
}();

} // namespace

// ---- Control -----------------------------------------------------------------------------------

namespace x11 {

namespace {
std::string failure;
}

bool OpenDisplay(const char* name) {
    State& s = S();
    if (s.main.display != nullptr) return true;
    const char* chosen = name != nullptr ? name : std::getenv("DISPLAY");
    s.main.name = chosen != nullptr ? chosen : "";
    printStats = EnvironmentFlag("QV_X11_STATS");
    // Every drawing thread has its own connection, so per-connection locks are never contended;
    // the thread support guards what the connections share inside Xlib (extension records,
    // handlers, the resource database).
    XInitThreads();
    XSetErrorHandler(OnProtocolError);
    XSetIOErrorHandler(OnConnectionLost);
    // A broken connection must end the program through the handler above, not through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (s.main.name.empty()) {
        failure = "cannot open display: DISPLAY is not set";
        return false;
    }
    Display* display = XOpenDisplay(s.main.name.c_str());
    if (display == nullptr) {
        failure = "cannot open display '" + s.main.name + "'";
        return false;
    }
    Visual* visual = nullptr;
    int depth = 0;
    if (!ChooseVisual(display, visual, depth)) {
        failure = "display '" + s.main.name + "' has no TrueColor visual to draw with";
        XCloseDisplay(display);
        return false;
    }
    s.main.display = display;
    s.main.owner = std::this_thread::get_id();
    Atoms& a = s.main.atoms;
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
                           "_NET_SUPPORTING_WM_CHECK"};
    Atom values[std::size(names)] = {};
    XInternAtoms(display, const_cast<char**>(names), static_cast<int>(std::size(names)), False,
                 values);
    Atom* fields[] = {&a.protocols,        &a.deleteWindow,    &a.ping,
                      &a.netWmState,       &a.stateFullscreen, &a.stateAbove,
                      &a.bypassCompositor, &a.netWmName,       &a.utf8String,
                      &a.netWmPid,         &a.motifHints,      &a.activeWindow,
                      &a.supportingWmCheck};
    static_assert(std::size(fields) == std::size(names));
    for (std::size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = values[i];
    return true;
}

std::string OpenFailure() {
    return failure;
}

void CloseDisplay() {
    State& s = S();
    threadDrawing.reset();
    Display* display = s.main.display;
    if (display != nullptr && OnOwnerThread()) {
        HWND window = nullptr;
        {
            std::lock_guard lock(s.mutex);
            window = s.window.get();
        }
        if (window != nullptr) {
            DestroyWindowNow(window);
            if (window->cursor != 0) XFreeCursor(display, window->cursor);
            if (window->colormap != 0) XFreeColormap(display, window->colormap);
            window->cursor = 0;
            window->colormap = 0;
        }
        XCloseDisplay(display);
        s.main.display = nullptr;
    }
    if (printStats) {
        const Statistics t = Stats();
        std::fprintf(
            stderr,
            "quorvelantix: x11: shm puts %llu, plain puts %llu, text outs %llu, syncs %llu, "
            "protocol errors %llu, first picture us %lld, presenting passes %llu, presenting ns "
            "%llu\n",
            static_cast<unsigned long long>(t.ShmPuts),
            static_cast<unsigned long long>(t.PlainPuts),
            static_cast<unsigned long long>(t.TextOuts), static_cast<unsigned long long>(t.Syncs),
            static_cast<unsigned long long>(t.ProtocolErrors),
            static_cast<long long>(t.FirstPictureMicros),
            static_cast<unsigned long long>(t.PresentingPasses),
            static_cast<unsigned long long>(
                t.PresentingPasses > 0 ? t.PresentingNanos / t.PresentingPasses : 0));
    }
}

Statistics Stats() {
    return {shmPuts.load(),          plainPuts.load(),
            textOuts.load(),         syncs.load(),
            protocolErrors.load(),   firstPictureMicros.load(),
            presentingPasses.load(), presentingNanos.load()};
}

} // namespace x11

// ---- User --------------------------------------------------------------------------------------

int GetSystemMetrics(int index) {
    Display* display = MainDisplay();
    if (display == nullptr || (index != SM_CXSCREEN && index != SM_CYSCREEN)) return 0;
    const MonitorRect m = PrimaryMonitor(display);
    return index == SM_CXSCREEN ? m.width : m.height;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    return name == IDC_ARROW ? &arrowCursor : nullptr;
}

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    std::lock_guard lock(S().mutex);
    return S().classes.Register(windowClass);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    std::lock_guard lock(S().mutex);
    const HWND window = S().window.get();
    return S().classes.Unregister(className, className != nullptr && IsLiveWindowLocked(window) &&
                                                 window->className == className);
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    Display* display = MainDisplay();
    if (display == nullptr || !OnOwnerThread()) return nullptr;
    WNDCLASSEXA windowClass{};
    {
        std::lock_guard lock(S().mutex);
        const WNDCLASSEXA* found = S().classes.Find(className);
        if (found == nullptr || S().window) return nullptr;
        windowClass = *found;
    }
    const int screen = DefaultScreen(display);
    const ::Window root = RootWindow(display, screen);
    const Atoms& atoms = S().main.atoms;

    Visual* visual = nullptr;
    int depth = 0;
    if (!ChooseVisual(display, visual, depth)) return nullptr;
    Colormap colormap = 0;
    if (visual != DefaultVisual(display, screen))
        colormap = XCreateColormap(display, root, visual, AllocNone);

    auto created = std::make_unique<HWND__>();
    HWND window = created.get();
    window->proc = windowClass.lpfnWndProc;
    window->owner = std::this_thread::get_id();
    window->style = style;
    window->exStyle = exStyle;
    window->width = std::max(width, 1);
    window->height = std::max(height, 1);
    window->visual = XVisualIDFromVisual(visual);
    window->depth = depth;
    window->className = className;
    window->colormap = colormap;
    if (windowClass.hCursor != nullptr) window->cursor = XCreateFontCursor(display, XC_left_ptr);

    // Screen coordinates of the program have the primary monitor's corner at (0, 0).
    const MonitorRect monitor = PrimaryMonitor(display);
    window->originX = monitor.x;
    window->originY = monitor.y;
    XSetWindowAttributes attributes{};
    // No background: nothing erases what the program drew, and nothing shows before it draws.
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.bit_gravity = NorthWestGravity;
    attributes.colormap = colormap != 0 ? colormap : DefaultColormap(display, screen);
    attributes.cursor = window->cursor;
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask |
                            ExposureMask | StructureNotifyMask;
    window->id = XCreateWindow(
        display, root, monitor.x + x, monitor.y + y, static_cast<unsigned>(window->width),
        static_cast<unsigned>(window->height), 0, depth, InputOutput, visual,
        CWBackPixmap | CWBorderPixel | CWBitGravity | CWColormap | CWCursor | CWEventMask,
        &attributes);

    const std::string title = windowName != nullptr ? windowName : "";
    XStoreName(display, window->id, title.c_str());
    XChangeProperty(display, window->id, atoms.netWmName, atoms.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    std::string resName = window->className;
    std::transform(resName.begin(), resName.end(), resName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    XClassHint classHint{};
    classHint.res_name = resName.data();
    classHint.res_class = window->className.data();
    XSetClassHint(display, window->id, &classHint);
    Atom protocols[] = {atoms.deleteWindow, atoms.ping};
    XSetWMProtocols(display, window->id, protocols, 2);
    XSizeHints size{};
    size.flags = USPosition | USSize | PPosition | PSize | PWinGravity;
    size.x = monitor.x + x;
    size.y = monitor.y + y;
    size.width = window->width;
    size.height = window->height;
    size.win_gravity = StaticGravity;
    XSetWMNormalHints(display, window->id, &size);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(display, window->id, &hints);
    if ((style & WS_POPUP) != 0) {
        // No border and no caption: the decorations field of the Motif hints, set to none.
        const long motif[5] = {2, 0, 0, 0, 0};
        XChangeProperty(display, window->id, atoms.motifHints, atoms.motifHints, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
    }
    SetCardinal(display, window->id, atoms.bypassCompositor, 1);
    SetCardinal(display, window->id, atoms.netWmPid, static_cast<long>(getpid()));
    if ((exStyle & WS_EX_TOPMOST) != 0)
        SetAtomList(display, window->id, atoms.netWmState, {atoms.stateAbove});
    XSync(display, False);

    {
        std::lock_guard lock(S().mutex);
        S().window = std::move(created);
    }
    Send(window, kCreate, 0, 0);
    return window;
}

BOOL ShowWindow(HWND window, int command) {
    if (!IsLiveWindow(window) || !OnOwnerThread()) return FALSE;
    Display* display = S().main.display;
    const Atoms& atoms = S().main.atoms;
    const bool wasVisible = window->visible;
    if (command == 0) {
        if (wasVisible) XUnmapWindow(display, window->id);
        window->visible = false;
        XSync(display, False);
    } else if (!wasVisible) {
        // Read by a window manager when the window is mapped.
        std::vector<Atom> state;
        if (command == SW_SHOWMAXIMIZED) state.push_back(atoms.stateFullscreen);
        if ((window->exStyle & WS_EX_TOPMOST) != 0) state.push_back(atoms.stateAbove);
        SetAtomList(display, window->id, atoms.netWmState, state);
        XMapRaised(display, window->id);
        window->visible = true;
        XFlush(display);
        // What is drawn before the window can be seen is lost: wait for its first exposure. Input
        // that comes meanwhile waits in the queue.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!window->exposed) {
            PumpEvents();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (window->exposed || left.count() <= 0) break;
            WaitForInput(static_cast<int>(left.count()));
        }
        if (WindowManagerRunning(display, atoms)) {
            SendToRoot(display, window->id, atoms.activeWindow, {1, CurrentTime, 0, 0, 0});
        } else {
            XSetInputFocus(display, window->id, RevertToPointerRoot, CurrentTime);
        }
        XSync(display, False);
    }
    Send(window, kShowWindow, command != 0, 0);
    return wasVisible ? TRUE : FALSE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) {
        // The default handling of a close request destroys the window.
        Send(window, WM_DESTROY, 0, 0);
        DestroyWindowNow(window);
    }
    return 0;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(S().mutex);
    if (!IsLiveWindowLocked(window)) return FALSE;
    PostLocked(window, message, wParam, lParam);
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    std::lock_guard lock(S().mutex);
    Queue& q = QueueLocked(std::this_thread::get_id());
    q.quit = true;
    q.quitCode = exitCode;
    q.Wake();
}

BOOL GetMessageA(MSG* message, HWND, UINT, UINT) {
    if (message == nullptr) return -1;
    const auto self = std::this_thread::get_id();
    for (;;) {
        {
            std::lock_guard lock(S().mutex);
            Queue& q = QueueLocked(self);
            if (!q.messages.empty()) {
                *message = q.messages.front();
                q.messages.pop_front();
                return TRUE;
            }
            if (q.quit) {
                // The quit message comes once the queue holds nothing else.
                *message = MSG{};
                message->message = WM_QUIT;
                message->wParam = static_cast<WPARAM>(q.quitCode);
                q.quit = false;
                return FALSE;
            }
        }
        if (OnOwnerThread() && PumpEvents()) continue;
        WaitForInput(-1);
    }
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* message) {
    if (message == nullptr) return 0;
    return Send(message->hwnd, message->message, message->wParam, message->lParam);
}

// Once the window is gone, the desktop and the windows under it redraw themselves.
BOOL InvalidateRect(HWND, const RECT*, BOOL) {
    return TRUE;
}

HDC GetDC(HWND window) {
    const auto taken =
        printStats ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    if (!IsLiveWindow(window)) return nullptr;
    DrawConnection* drawing = ThreadDrawing(window);
    if (drawing == nullptr) return nullptr;
    WindowDC* dc = drawing->TakeDC(window);
    dc->taken = taken;
    return dc;
}

int ReleaseDC(HWND, HDC handle) {
    WindowDC* dc = AsWindowDC(handle);
    if (dc == nullptr || !dc->inUse) return 0;
    dc->drawing->GiveBack(dc);
    if (printStats) CountRelease(dc);
    return 1;
}

// ---- GDI ---------------------------------------------------------------------------------------

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
    if (rop != SRCCOPY || dest == nullptr || source == nullptr || source->forWindow) return FALSE;
    const Surface from = posix::SurfaceOf(source);
    if (from.bits == nullptr) return FALSE;
    WindowDC* windowDC = AsWindowDC(dest);
    Surface to{};
    if (windowDC != nullptr) {
        if (!windowDC->inUse || !IsLiveWindow(windowDC->window)) return FALSE;
        to.width = windowDC->window->width;
        to.height = windowDC->window->height;
    } else {
        to = posix::SurfaceOf(dest);
        if (to.bits == nullptr) return FALSE;
    }
    posix::Copy c{x, y, width, height, sourceX, sourceY};
    if (!posix::Clip(c, to, from)) return TRUE;
    if (windowDC == nullptr) {
        posix::CopyPixels(to, from, c);
        return TRUE;
    }
    if (printStats) {
        windowDC->copied = true;
        windowDC->copiedWholeWindow |=
            c.x == 0 && c.y == 0 && c.width == to.width && c.height == to.height;
    }
    windowDC->drawing->Put(windowDC->window, from, c.sourceX, c.sourceY, c.x, c.y, c.width,
                           c.height);
    return TRUE;
}

BOOL TextOutA(HDC handle, int x, int y, LPCSTR text, int length) {
    if (handle == nullptr || text == nullptr || length < 0) return FALSE;
    // Text goes only to the window; memory bitmaps have no font here.
    WindowDC* dc = AsWindowDC(handle);
    if (dc == nullptr || !dc->inUse || !IsLiveWindow(dc->window)) return FALSE;
    if (length > 0) dc->drawing->Text(dc->window, x, y, text, length);
    return TRUE;
}
