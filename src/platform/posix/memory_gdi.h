// The in-memory part of GDI that the X11 and headless backends share: DIB sections, solid
// brushes, memory device contexts, and copies and fills on their pixels.
//
// Platforms: Linux (the X11 and headless backends), or any POSIX system with mmap.
// Relies on: mmap for bitmap memory; the C++ standard library.
// Does not: know of windows or their device contexts (a backend derives those from HDC__ and
// copies to and from its window itself), draw text, or guard pixels that two threads write at
// once.
#pragma once

#include "platform/win32.h"

#include <cstddef>
#include <cstdint>

namespace posix {
struct GdiObject;
}

// A device context. A memory device context is this alone; each backend derives the device
// contexts of its window from it, with what it keeps for them (they differ), and marks them.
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
