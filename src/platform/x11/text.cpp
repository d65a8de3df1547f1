// X11 driver: text in the server's core font "fixed", black on an opaque white box.
//
// Platform: an X11 server.
// Relies on: the core font "fixed" (else the server's default font).
// Does not: scale with the display, or draw into memory bitmaps.
#include "platform/x11/text.h"
#include "platform/x11/x11.h"

#include <X11/Xlib.h>

namespace x11 {

TextPen::TextPen(Display* display, ::Window window, Visual* visual) : display_(display) {
    font_ = XLoadQueryFont(display_, "fixed");
    fontLoaded_ = font_ != nullptr;
    XGCValues values{};
    values.foreground = 0;
    values.background = visual->red_mask | visual->green_mask | visual->blue_mask;
    values.graphics_exposures = False;
    unsigned long mask = GCForeground | GCBackground | GCGraphicsExposures;
    if (font_ != nullptr) {
        values.font = font_->fid;
        mask |= GCFont;
    }
    gc_ = XCreateGC(display_, window, mask, &values);
    if (font_ == nullptr) font_ = XQueryFont(display_, XGContextFromGC(gc_));
}

TextPen::~TextPen() {
    if (font_ != nullptr) {
        if (fontLoaded_)
            XFreeFont(display_, font_);
        else
            XFreeFontInfo(nullptr, font_, 1);
    }
    if (gc_ != nullptr) XFreeGC(display_, gc_);
}

void TextPen::Draw(::Window window, int x, int y, const char* text, int length) {
    const int ascent = font_ != nullptr ? font_->ascent : 10;
    XDrawImageString(display_, window, gc_, x, y + ascent, text, length);
    ++Count().textOuts;
}

} // namespace x11
