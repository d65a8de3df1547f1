// X11 driver: presenting. Each drawing thread has a connection of its own (the owner thread
// reuses the main one) and puts rectangles of the program's 24-bit pixels into the window
// through a shared-memory segment, or in the request stream where memory cannot be shared.
//
// Platform: an X11 server.
// Relies on: MIT-SHM when the server can share memory with us (else XPutImage); a TrueColor
// visual of 8, 16, 24 or 32 bits a pixel; QV_NO_SHM=1 turns shared memory off; the shared
// client-side text (posix/text.h), whose boxes go to the window like any copy.
// A paced run waits for the display through refresh.cpp.
// Does not: run ahead of the server (every drawing ends with a round trip when it put
// anything), keep a segment or a conversion buffer the size of the screen (large copies go in
// bands), or leave a segment behind (it is marked for removal as soon as both sides hold it).
#include "platform/posix/driver.h"
#include "platform/posix/memory_gdi.h"
#include "platform/posix/process_clock.h"
#include "platform/posix/text.h"
#include "platform/x11/x11.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

// Xlib last: its macros (None, Bool, Status, True, False) would clash with ordinary names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace x11 {

namespace {

using posix::Surface;

// ---- Pixels -----------------------------------------------------------------------------------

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

class Drawing final : public posix::Drawing {
  public:
    static std::unique_ptr<Drawing> Open(std::string& failure) {
        MainConnection& m = Main();
        const ServerWindow* window = m.window.get();
        if (window == nullptr) {
            failure = "there is no window to draw into";
            return nullptr;
        }
        Display* display = nullptr;
        bool owns = false;
        if (OnOwnerThread()) {
            display = m.display;
        } else {
            // A drawing thread has a connection of its own; the server may refuse a second one.
            std::string refused;
            display = Connect(m.name, refused);
            if (display == nullptr) {
                failure = "a drawing thread cannot connect to display '" + m.name + "'" + refused;
                return nullptr;
            }
            owns = true;
        }
        XVisualInfo wanted{};
        wanted.visualid = window->visual;
        int count = 0;
        XVisualInfo* found = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
        if (found == nullptr || count < 1) {
            if (found != nullptr) XFree(found);
            if (owns) XCloseDisplay(display);
            failure = "the window's visual is not found on a drawing thread's connection";
            return nullptr;
        }
        auto c = std::make_unique<Drawing>(display, owns, found[0].visual, found[0].depth, *window);
        XFree(found);
        return c;
    }

    Drawing(Display* display, bool owns, Visual* visual, int depth, const ServerWindow& window)
        : display_(display), owns_(owns), visual_(visual), depth_(depth), layout_(visual),
          window_(window.id), windowWidth_(window.width), windowHeight_(window.height),
          drawX_(window.drawX), drawY_(window.drawY), part_(window.part) {
        XGCValues values{};
        values.graphics_exposures = False;
        gc_ = XCreateGC(display_, window_, GCGraphicsExposures, &values);
        if (part_) {
            // One monitor's part of the root window: nothing lands outside it.
            XRectangle part{static_cast<short>(drawX_), static_cast<short>(drawY_),
                            static_cast<unsigned short>(windowWidth_),
                            static_cast<unsigned short>(windowHeight_)};
            XSetClipRectangles(display_, gc_, 0, 0, &part, 1, Unsorted);
        }
        int major = 0, minor = 0;
        Bool pixmaps = False;
        useShm_ =
            !EnvironmentFlag("QV_NO_SHM") && XShmQueryVersion(display_, &major, &minor, &pixmaps);
    }

    ~Drawing() override {
        pace_.reset(); // before the connection it waits on goes
        ReleaseShm();
        if (gc_ != nullptr) XFreeGC(display_, gc_);
        if (owns_)
            XCloseDisplay(display_);
        else
            XSync(display_, False);
    }

    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    void Begin() override {
        if (!KeepStats()) return;
        taken_ = std::chrono::steady_clock::now();
        copied_ = false;
        copiedWholeWindow_ = false;
    }

    void Present(const Surface& from, int sourceX, int sourceY, int x, int y, int width,
                 int height) override {
        if (KeepStats()) {
            copied_ = true;
            copiedWholeWindow_ |=
                x == 0 && y == 0 && width == windowWidth_ && height == windowHeight_;
        }
        Put(from, sourceX, sourceY, x, y, width, height);
    }

    void Text(int x, int y, const char* text, int length) override {
        if (length <= 0) return;
        if (!fontTried_) {
            font_ = posix::OpenReadoutFont(DisplayScale());
            fontTried_ = true;
        }
        if (!font_) return;
        const Surface box = font_->Render(text, length);
        posix::Copy copy{x, y, box.width, box.height, 0, 0};
        const Surface window{nullptr, windowWidth_, windowHeight_, 0};
        if (box.bits == nullptr || !posix::Clip(copy, window, box)) return;
        Put(box, copy.sourceX, copy.sourceY, copy.x, copy.y, copy.width, copy.height);
        ++Count().textOuts;
    }

    Refresh WaitForRefresh(int milliseconds) override {
        if (!pace_) pace_ = std::make_unique<DisplayPace>(display_, window_, owns_);
        const Refresh refresh = pace_->Wait(milliseconds);
        if (refresh == Refresh::Due && pending_ && pace_->ServerReadAll()) {
            // The server has read everything the drawings sent.
            pending_ = false;
            shmUsed_ = 0;
        }
        return refresh;
    }

  private:
    // Large copies (the whole frame at start-up) go in bands, so that neither the shared
    // segment nor the conversion buffer ever holds a whole screen beside the frame buffers.
    // (x, y) is in the program's window; the server's window may hold it at an offset.
    void Put(const Surface& from, int sourceX, int sourceY, int x, int y, int width, int height) {
        x += drawX_;
        y += drawY_;
        const int bandRows = static_cast<int>(
            std::max<std::size_t>(1, kBandBytes / (4 * static_cast<std::size_t>(width))));
        if (height > bandRows && useShm_ &&
            PutShmBands(from, sourceX, sourceY, x, y, width, height, bandRows))
            return;
        for (int row = 0; row < height; row += bandRows)
            PutBand(from, sourceX, sourceY + row, x, y + row, width,
                    std::min(bandRows, height - row));
    }

    // The frame is over only when the server has taken it: a thread that draws as fast as it
    // can must never run ahead of the server.
    void End() override {
        if (pending_ && pace_ && pace_->AnswersAfterEachDrawing()) {
            // Paced by the server's answers to our own requests: the answer to a request asked
            // after these says the server has read them, and the segment is reused only then.
            // They go out with the next wait's request, in one write: the paced loop waits
            // right after it draws.
            pace_->Drew();
        } else if (pending_) {
            XSync(display_, False);
            ++Count().syncs;
            pending_ = false;
            shmUsed_ = 0;
        }
        if (KeepStats()) CountDrawing();
    }

    // With QV_X11_STATS: the first picture is the end of the first whole-window copy; a
    // presenting pass is a drawing thread's GetDC ... ReleaseDC that copied rectangles. The first
    // pass of a connection also makes its shared segment: not counted.
    void CountDrawing() {
        Counters& c = Count();
        if (copiedWholeWindow_ && c.firstPictureMicros.load() == 0)
            c.firstPictureMicros = posix::MicrosSinceProcessStart();
        if (copied_ && owns_ && presentingSeen_++ > 0) {
            const auto took = std::chrono::steady_clock::now() - taken_;
            c.presentingNanos += static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
            ++c.presentingPasses;
        }
    }

    void PutBand(const Surface& from, int sourceX, int sourceY, int x, int y, int width,
                 int height) {
        if (useShm_ && PutShm(from, sourceX, sourceY, x, y, width, height)) return;
        XImage* image =
            XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                         static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        if (image == nullptr) return;
        plain_.resize(static_cast<std::size_t>(image->bytes_per_line) *
                      static_cast<std::size_t>(height));
        image->data = reinterpret_cast<char*>(plain_.data());
        ConvertRows(from, sourceX, sourceY, width, height, *image, layout_);
        XPutImage(display_, window_, gc_, image, 0, 0, x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
        image->data = nullptr; // the buffer is ours to reuse
        XDestroyImage(image);
        ++Count().plainPuts;
        pending_ = true;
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
        ClearError();
        const bool attached = XShmAttach(display_, &shm_) != 0;
        XSync(display_, False);
        // Once both sides hold it the segment may be marked: it goes when the last one lets go.
        shmctl(id, IPC_RMID, nullptr);
        if (!attached || ErrorSeen()) {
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

    XImage* ShmImage(int width, int height) {
        XImage* image =
            XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr,
                            &shm_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image != nullptr) image->obdata = reinterpret_cast<char*>(&shm_);
        return image;
    }

    // Bands go through the two halves of the segment in turn: the server reads one band while
    // the next is converted, and a half is written again only after a round trip has shown that
    // the band before it was read.
    bool PutShmBands(const Surface& from, int sourceX, int sourceY, int x, int y, int width,
                     int height, int bandRows) {
        XImage* image = ShmImage(width, bandRows);
        if (image == nullptr) return false;
        const std::size_t bytes =
            static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(bandRows);
        const std::size_t half = (bytes + 63) & ~std::size_t{63};
        XDestroyImage(image);
        if (pending_) {
            XSync(display_, False);
            ++Count().syncs;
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
                ++Count().syncs;
            }
            XShmPutImage(display_, window_, gc_, image, 0, 0, x, y + row,
                         static_cast<unsigned>(width), static_cast<unsigned>(rows), False);
            image->data = nullptr;
            XDestroyImage(image);
            ++Count().shmPuts;
            pending_ = true;
        }
        // What this drawing copies next waits until the server has read the last bands.
        shmUsed_ = shmCapacity_;
        return true;
    }

    bool PutShm(const Surface& from, int sourceX, int sourceY, int x, int y, int width,
                int height) {
        XImage* image = ShmImage(width, height);
        if (image == nullptr) return false;
        const std::size_t bytes =
            static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
        if (shmUsed_ + bytes > shmCapacity_ && pending_) {
            // Earlier rectangles of this drawing may still be unread: let the server catch up.
            XSync(display_, False);
            ++Count().syncs;
            shmUsed_ = 0;
        }
        if (shmUsed_ + bytes > shmCapacity_ && !EnsureShm(bytes)) {
            XDestroyImage(image);
            return false;
        }
        image->data = shm_.shmaddr + shmUsed_;
        image->obdata = reinterpret_cast<char*>(&shm_);
        ConvertRows(from, sourceX, sourceY, width, height, *image, layout_);
        XShmPutImage(display_, window_, gc_, image, 0, 0, x, y, static_cast<unsigned>(width),
                     static_cast<unsigned>(height), False);
        image->data = nullptr;
        XDestroyImage(image);
        shmUsed_ += (bytes + 63) & ~std::size_t{63};
        ++Count().shmPuts;
        pending_ = true;
        return true;
    }

    static constexpr std::size_t kBandBytes = std::size_t{1} << 20;

    Display* display_;
    bool owns_;
    Visual* visual_;
    int depth_;
    PixelLayout layout_;
    ::Window window_;
    int windowWidth_;
    int windowHeight_;
    int drawX_; // where the program's window starts in the server's window
    int drawY_;
    bool part_;
    GC gc_ = nullptr;
    std::unique_ptr<posix::TextRenderer> font_; // opened at the first text
    bool fontTried_ = false;
    bool useShm_ = false;
    XShmSegmentInfo shm_{};
    std::size_t shmCapacity_ = 0;
    std::size_t shmUsed_ = 0;
    std::vector<std::uint8_t> plain_;
    bool pending_ = false;
    std::uint64_t presentingSeen_ = 0;
    // A paced run's wait for the display, made at its first wait.
    std::unique_ptr<DisplayPace> pace_;
    // Kept only with QV_X11_STATS:
    std::chrono::steady_clock::time_point taken_{};
    bool copied_ = false;
    bool copiedWholeWindow_ = false;
};

} // namespace

std::unique_ptr<posix::Drawing> OpenDrawing(std::string& failure) {
    return Drawing::Open(failure);
}

} // namespace x11
