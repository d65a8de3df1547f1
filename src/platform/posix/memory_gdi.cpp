// The in-memory part of GDI in the subset.
//
// Platforms: Linux (any display driver), or any POSIX system with mmap.
// Relies on: mmap for bitmap memory (malloc under WebAssembly), the C++ standard library.
// Does not: fill or copy to a window (FillRect draws into memory bitmaps only), keep bottom-up or
// other than 24-bit DIB sections, or lock pixels: as on Windows, the program keeps its threads
// apart.
#include "platform/posix/memory_gdi.h"
#include "platform/posix/kernel.h"
#include "platform/posix/picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <sys/mman.h>

namespace posix {

// A DIB section's pixels, zeroed as Windows hands them over.
//
// Natively they are mapped straight from the kernel and faulted in by the mapping call: the kernel
// hands them over zeroed in one go, which costs a screen-sized bitmap far less than a zeroing pass
// of our own that takes a page fault every four kilobytes. (Huge pages would cost still less on
// average, but their first touch stalls now and then for longer than all of it.)
//
// WebAssembly has no kernel to ask: its mmap is the C library's malloc and a byte-wise zeroing
// loop. There the pixels come from malloc and are zeroed by one bulk-memory fill, which this file
// is compiled to use.
namespace {

#ifdef __EMSCRIPTEN__
// Out of line, so that the compiler cannot fold the malloc and this into a calloc, which zeroes
// with the C library's loop again.
[[gnu::noinline]] void Zero(void* memory, std::size_t bytes) {
    std::memset(memory, 0, bytes);
}

void* MapZeroed(std::size_t bytes) {
    void* memory = std::malloc(bytes);
    if (memory != nullptr) Zero(memory, bytes);
    return memory;
}

void Unmap(void* memory, std::size_t) {
    std::free(memory);
}
#else
void* MapZeroed(std::size_t bytes) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void Unmap(void* memory, std::size_t bytes) {
    munmap(memory, bytes);
}
#endif

} // namespace

class PixelMemory {
  public:
    PixelMemory() = default;
    ~PixelMemory() { Free(); }
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;

    bool Allocate(std::size_t bytes) {
        Free();
        void* memory = MapZeroed(bytes);
        if (memory == nullptr) return false;
        data_ = static_cast<std::uint8_t*>(memory);
        size_ = bytes;
        return true;
    }
    std::uint8_t* data() const { return data_; }
    bool empty() const { return size_ == 0; }

  private:
    void Free() {
        if (data_ != nullptr) Unmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

struct GdiObject {
    enum class Kind { Bitmap, Brush, StockBitmap };
    explicit GdiObject(Kind k) : kind(k) {}
    virtual ~GdiObject() = default;
    Kind kind;
    // Bitmap
    int width = 0;
    int height = 0;
    int stride = 0;
    PixelMemory bits;
    // Brush
    COLORREF color = 0;
};

} // namespace posix

struct HBITMAP__ : posix::GdiObject {
    HBITMAP__() : GdiObject(Kind::Bitmap) {}
};
struct HBRUSH__ : posix::GdiObject {
    HBRUSH__() : GdiObject(Kind::Brush) {}
};

namespace posix {

namespace {

struct Objects {
    std::mutex mutex;
    std::map<const void*, std::unique_ptr<GdiObject>> objects;
    std::map<const void*, std::unique_ptr<HDC__>> memoryDCs;
};

// Never destroyed: the program's own globals give their bitmaps back while the process exits,
// after statics made later than them are gone.
Objects& O() {
    static Objects* objects = new Objects;
    return *objects;
}

GdiObject stockBitmap(GdiObject::Kind::StockBitmap);

} // namespace

Surface SurfaceOf(HDC dc) {
    if (dc == nullptr || dc->forWindow) return {};
    GdiObject* b = dc->selected;
    if (b == nullptr || b->kind != GdiObject::Kind::Bitmap || b->bits.empty()) return {};
    return {b->bits.data(), b->width, b->height, static_cast<std::size_t>(b->stride)};
}

bool Clip(Copy& copy, const Surface& to, const Surface& from) {
    std::int64_t dx = copy.x, dy = copy.y, sx = copy.sourceX, sy = copy.sourceY, w = copy.width,
                 h = copy.height;
    auto clipLow = [](std::int64_t& a, std::int64_t& b, std::int64_t& size) {
        const std::int64_t cut = std::max<std::int64_t>({0, -a, -b});
        a += cut;
        b += cut;
        size -= cut;
    };
    clipLow(dx, sx, w);
    clipLow(dy, sy, h);
    w = std::min<std::int64_t>({w, to.width - dx, from.width - sx});
    h = std::min<std::int64_t>({h, to.height - dy, from.height - sy});
    if (w <= 0 || h <= 0) return false;
    copy = {static_cast<int>(dx), static_cast<int>(dy), static_cast<int>(w),
            static_cast<int>(h),  static_cast<int>(sx), static_cast<int>(sy)};
    return true;
}

void CopyPixels(const Surface& to, const Surface& from, const Copy& copy) {
    for (int r = 0; r < copy.height; ++r) {
        std::memmove(to.bits + static_cast<std::size_t>(copy.y + r) * to.stride +
                         3 * static_cast<std::size_t>(copy.x),
                     from.bits + static_cast<std::size_t>(copy.sourceY + r) * from.stride +
                         3 * static_cast<std::size_t>(copy.sourceX),
                     3 * static_cast<std::size_t>(copy.width));
    }
}

int LiveGdiObjects() {
    std::lock_guard lock(O().mutex);
    return static_cast<int>(O().objects.size() + O().memoryDCs.size());
}

} // namespace posix

HDC CreateCompatibleDC(HDC) {
    posix::ReportCall("CreateCompatibleDC");
    auto dc = std::make_unique<HDC__>();
    dc->selected = &posix::stockBitmap;
    HDC handle = dc.get();
    std::lock_guard lock(posix::O().mutex);
    posix::O().memoryDCs.emplace(handle, std::move(dc));
    return handle;
}

BOOL DeleteDC(HDC dc) {
    posix::ReportCall("DeleteDC");
    if (dc == nullptr || dc->forWindow) return FALSE;
    std::lock_guard lock(posix::O().mutex);
    return posix::O().memoryDCs.erase(dc) != 0 ? TRUE : FALSE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
    posix::ReportCall("CreateDIBSection");
    if (bits != nullptr) *bits = nullptr;
    if (info == nullptr || info->bmiHeader.biBitCount != 24 || info->bmiHeader.biWidth <= 0 ||
        info->bmiHeader.biHeight == 0)
        return nullptr;
    const std::int64_t width = info->bmiHeader.biWidth;
    const std::int64_t height = info->bmiHeader.biHeight < 0
                                    ? -static_cast<std::int64_t>(info->bmiHeader.biHeight)
                                    : info->bmiHeader.biHeight;
    const std::int64_t stride = (width * 3 + 3) & ~std::int64_t{3};
    if (stride * height > (std::int64_t{1} << 34)) return nullptr; // refuse what no screen needs
    auto bitmap = std::make_unique<HBITMAP__>();
    bitmap->width = static_cast<int>(width);
    bitmap->height = static_cast<int>(height);
    bitmap->stride = static_cast<int>(stride);
    // Only top-down bitmaps are asked for; bottom-up ones would need the rows reversed.
    if (!bitmap->bits.Allocate(static_cast<std::size_t>(stride * height))) return nullptr;
    if (bits != nullptr) *bits = bitmap->bits.data();
    HBITMAP handle = bitmap.get();
    std::lock_guard lock(posix::O().mutex);
    posix::O().objects.emplace(static_cast<posix::GdiObject*>(handle), std::move(bitmap));
    return handle;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    posix::ReportCall("SelectObject");
    if (dc == nullptr || object == nullptr || dc->forWindow) return nullptr;
    std::lock_guard lock(posix::O().mutex);
    posix::GdiObject* previous = dc->selected;
    dc->selected = static_cast<posix::GdiObject*>(object);
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    posix::ReportCall("DeleteObject");
    auto* o = static_cast<posix::GdiObject*>(object);
    if (o == nullptr || o->kind == posix::GdiObject::Kind::StockBitmap) return FALSE;
    // The window may still be shown again from it: no longer once it is gone.
    if (o->kind == posix::GdiObject::Kind::Bitmap) posix::ForgetPicture(o->bits.data());
    std::lock_guard lock(posix::O().mutex);
    return posix::O().objects.erase(o) != 0 ? TRUE : FALSE;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    posix::ReportCall("CreateSolidBrush");
    auto brush = std::make_unique<HBRUSH__>();
    brush->color = color;
    HBRUSH handle = brush.get();
    std::lock_guard lock(posix::O().mutex);
    posix::O().objects.emplace(static_cast<posix::GdiObject*>(handle), std::move(brush));
    return handle;
}

BOOL GdiFlush() {
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    posix::ReportCall("FillRect");
    const posix::GdiObject* b = brush;
    if (rect == nullptr || b == nullptr || b->kind != posix::GdiObject::Kind::Brush) return 0;
    const posix::Surface target = posix::SurfaceOf(dc);
    if (target.bits == nullptr) return 0;
    const int left = std::max<int>(rect->left, 0);
    const int top = std::max<int>(rect->top, 0);
    const int right = std::min<int>(rect->right, target.width);
    const int bottom = std::min<int>(rect->bottom, target.height);
    if (right <= left || bottom <= top) return 1;
    const std::uint8_t pixel[3] = {static_cast<std::uint8_t>(b->color >> 16),
                                   static_cast<std::uint8_t>(b->color >> 8),
                                   static_cast<std::uint8_t>(b->color)};
    auto row = [&target, left](int y) {
        return target.bits + static_cast<std::size_t>(y) * target.stride +
               3 * static_cast<std::size_t>(left);
    };
    // One row pixel by pixel is slow for a whole screen: the first row is filled by doubling
    // what it holds, and the others are copies of it.
    const std::size_t span = 3 * static_cast<std::size_t>(right - left);
    std::uint8_t* first = row(top);
    std::memcpy(first, pixel, 3);
    for (std::size_t done = 3; done < span;) {
        const std::size_t more = std::min(done, span - done);
        std::memcpy(first + done, first, more);
        done += more;
    }
    for (int y = top + 1; y < bottom; ++y)
        std::memcpy(row(y), first, span);
    return 1;
}
