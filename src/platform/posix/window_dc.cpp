// Device contexts of the window: GetDC and ReleaseDC over the calling thread's Drawing (opened on
// the thread's first GetDC, closed when the thread ends), BitBlt and TextOutA onto the window,
// and the window's resolution. Uncovered parts of the window are copied again at a GetDC
// (picture.h); a thread that cannot open its drawing cuts the run short.
//
// Platforms: Linux (any POSIX system).
// Relies on: the driver's Drawing for every pixel that reaches the window; the memory GDI for
// copies between bitmaps.
// Does not: copy from the window, draw text into memory bitmaps, select fonts or colours into a
// device context, or lock pixels: as on Windows, the program keeps its threads apart.
#include "platform/posix/kernel.h"
#include "platform/posix/memory_gdi.h"
#include "platform/posix/picture.h"
#include "platform/posix/user.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct WindowDC : HDC__ {
    WindowDC() { forWindow = true; }
    HWND window = nullptr;
    posix::Drawing* drawing = nullptr;
    bool inUse = false;
    bool copied = false; // a rectangle reached the window since GetDC
};

WindowDC* AsWindowDC(HDC dc) {
    return dc != nullptr && dc->forWindow ? static_cast<WindowDC*>(dc) : nullptr;
}

// One thread's drawing: the driver's state and the device contexts handed out over it.
struct ThreadDrawing {
    std::unique_ptr<posix::Drawing> drawing;
    bool failed = false;
    std::vector<std::unique_ptr<WindowDC>> dcs;
};

thread_local ThreadDrawing threadDrawing;

std::atomic<int> outstandingDCs{0};
std::atomic<std::uint64_t> presented{0};
std::atomic<std::uint64_t> pictures{0};
std::atomic<void (*)(const posix::BlitCall&)> blitHook{nullptr};

// The calling thread's drawing, opened at its first use; null when it cannot be.
posix::Drawing* ThreadDrawingFor(const posix::Driver& driver) {
    ThreadDrawing& t = threadDrawing;
    if (!t.drawing && !t.failed) {
        std::string failure;
        t.drawing = driver.OpenDrawing(failure);
        t.failed = !t.drawing;
        // Without it this thread's pictures never reach the screen: the toy would go on blind.
        if (t.failed) posix::CutRunShort(std::string(driver.name) + ": " + failure);
    }
    return t.drawing.get();
}

} // namespace

namespace posix {

void CopyUncoveredOnOwnerThread() {
    const Driver* driver = ActiveDriver();
    if (driver == nullptr || !UncoveredWaiting()) return;
    {
        std::lock_guard lock(Subset().mutex);
        if (!IsLiveWindowLocked(Subset().window.get())) return;
    }
    Drawing* drawing = ThreadDrawingFor(*driver);
    if (drawing == nullptr) return;
    drawing->Begin();
    CopyUncovered(*drawing, true);
    drawing->End();
}

Drawing* CallingThreadDrawing() {
    const Driver* driver = ActiveDriver();
    return driver != nullptr ? ThreadDrawingFor(*driver) : nullptr;
}

void CloseThreadDrawing() {
    // Device contexts still taken are dropped with their drawing.
    for (const auto& dc : threadDrawing.dcs)
        if (dc->inUse) --outstandingDCs;
    threadDrawing.dcs.clear();
    threadDrawing.drawing.reset();
    threadDrawing.failed = false;
}

int OutstandingWindowDCs() {
    return outstandingDCs.load();
}

std::uint64_t PresentedRectangles() {
    return presented.load();
}

std::uint64_t PicturesShown() {
    return pictures.load();
}

void SetBlitHook(void (*hook)(const BlitCall&)) {
    blitHook = hook;
}

} // namespace posix

HDC GetDC(HWND window) {
    posix::ReportCall("GetDC");
    const posix::Driver* driver = posix::ActiveDriver();
    if (driver == nullptr || !posix::IsLiveWindow(window)) return nullptr;
    ThreadDrawing& t = threadDrawing;
    if (ThreadDrawingFor(*driver) == nullptr) return nullptr;
    auto it = std::find_if(t.dcs.begin(), t.dcs.end(), [](const auto& dc) { return !dc->inUse; });
    if (it == t.dcs.end()) it = t.dcs.insert(t.dcs.end(), std::make_unique<WindowDC>());
    WindowDC* dc = it->get();
    dc->window = window;
    dc->drawing = t.drawing.get();
    dc->inUse = true;
    ++outstandingDCs;
    t.drawing->Begin();
    if (posix::UncoveredWaiting()) posix::CopyUncovered(*t.drawing, posix::OnOwnerThread());
    return dc;
}

int ReleaseDC(HWND, HDC handle) {
    posix::ReportCall("ReleaseDC");
    WindowDC* dc = AsWindowDC(handle);
    if (dc == nullptr || !dc->inUse) return 0;
    dc->inUse = false;
    --outstandingDCs;
    dc->drawing->End();
    if (dc->copied) ++pictures;
    dc->copied = false;
    return 1;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
    posix::ReportCall("BitBlt");
    if (rop != SRCCOPY) return FALSE;
    if (auto hook = blitHook.load())
        hook({dest != nullptr && dest->forWindow, source != nullptr && source->forWindow, x, y,
              width, height, sourceX, sourceY});
    if (dest == nullptr || source == nullptr || source->forWindow) return FALSE;
    const posix::Surface from = posix::SurfaceOf(source);
    if (from.bits == nullptr) return FALSE;
    WindowDC* windowDC = AsWindowDC(dest);
    posix::Copy copy{x, y, width, height, sourceX, sourceY};
    if (windowDC == nullptr) {
        const posix::Surface to = posix::SurfaceOf(dest);
        if (to.bits == nullptr) return FALSE;
        if (posix::Clip(copy, to, from)) posix::CopyPixels(to, from, copy);
        return TRUE;
    }
    if (!windowDC->inUse || !posix::IsLiveWindow(windowDC->window)) return FALSE;
    posix::Surface window{};
    window.width = windowDC->window->width;
    window.height = windowDC->window->height;
    if (!posix::Clip(copy, window, from)) return TRUE;
    windowDC->drawing->Present(from, copy.sourceX, copy.sourceY, copy.x, copy.y, copy.width,
                               copy.height);
    posix::NoteWindowCopy(from, copy, window.width, window.height);
    ++presented;
    windowDC->copied = true;
    return TRUE;
}

BOOL TextOutA(HDC handle, int x, int y, LPCSTR text, int length) {
    posix::ReportCall("TextOutA");
    if (handle == nullptr || text == nullptr || length < 0) return FALSE;
    WindowDC* dc = AsWindowDC(handle);
    if (dc == nullptr || !dc->inUse || !posix::IsLiveWindow(dc->window)) return FALSE;
    dc->drawing->Text(x, y, text, length);
    return TRUE;
}

// The screen's resolution as of the driver's latest word on it (Start, GetSystemMetrics): a
// drawing thread must not ask the display itself.
int GetDeviceCaps(HDC dc, int index) {
    if (dc == nullptr || index != LOGPIXELSY) return 0;
    std::lock_guard lock(posix::Subset().mutex);
    if (posix::Subset().driver == nullptr) return 0;
    return static_cast<int>(std::lround(96.0 * posix::Subset().screen.scale));
}
