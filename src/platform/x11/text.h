// X11 driver: the readout's text on the window.
#pragma once

#include <memory>

#include <X11/Xlib.h>

namespace x11 {

// The text one drawing connection draws: a font and a graphics context of its own.
class TextPen {
  public:
    TextPen(Display* display, ::Window window, Visual* visual);
    ~TextPen();
    TextPen(const TextPen&) = delete;
    TextPen& operator=(const TextPen&) = delete;
    // Dark characters on an opaque white box, the box's top left corner at (x, y).
    void Draw(::Window window, int x, int y, const char* text, int length);

  private:
    Display* display_;
    GC gc_ = nullptr;
    XFontStruct* font_ = nullptr;
    bool fontLoaded_ = false;
};

} // namespace x11
