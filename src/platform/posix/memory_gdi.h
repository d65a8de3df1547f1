// The in-memory part of GDI in the subset: DIB sections, solid
// brushes, memory device contexts, and copies and fills on their pixels.
//
// Platforms: Linux (any display driver), or any POSIX system with mmap.
// Relies on: mmap for bitmap memory; the C++ standard library.
// Does not: know of windows or their device contexts (window_dc.cpp derives those from HDC__
// and hands copies to the window to the driver; a deleted bitmap is only reported to the window's
// picture), draw text, or guard pixels that two threads write at once.
#pragma once

#include "platform/win32.h"

#include <cstddef>
#include <cstdint>

namespace posix {
struct GdiObject;
}

// A device context. A memory device context is this alone; the device contexts of the window
// derive from it, with what they keep, and are marked.
struct HDC__ {
    bool forWindow = false;
    posix::GdiObject* selected = nullptr; // memory device contexts only
};

namespace posix {

// Pixels of a device context: 3 bytes a pixel (blue, green, red), rows top-down.
struct Surface {
    std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
};

// A memory device context's selected bitmap; no bits for a window's device context or when no
// bitmap is selected.
Surface SurfaceOf(HDC dc);

// A copy of equal rectangles: where it goes, its size, where it comes from.
struct Copy {
    int x = 0, y = 0, width = 0, height = 0, sourceX = 0, sourceY = 0;
};

// Clips a copy against both surfaces (their sizes only), moving source and destination together.
// False when nothing is left to copy.
bool Clip(Copy& copy, const Surface& to, const Surface& from);

// The rows of a clipped copy; the surfaces may be the same.
void CopyPixels(const Surface& to, const Surface& from, const Copy& copy);

// Memory device contexts, bitmaps and brushes not yet deleted.
int LiveGdiObjects();

} // namespace posix
