// Client-side text for the display drivers: a run of the readout rendered into a small 24-bit
// box, which a driver then presents like any copy to the window.
//
// Platforms: Linux (any display driver that draws its own text).
// Relies on: fontconfig for the desktop's default sans-serif font, FreeType to render it.
// Does not: lay out more than one line, shape scripts, or draw into memory bitmaps.
#pragma once

#include "platform/posix/memory_gdi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace posix {

class TextRenderer {
  public:
    // The desktop's default sans-serif font, sized for the display scale (1.0 at 96 dots per
    // inch). `configFile`: a fontconfig configuration to use instead of the system's (tests).
    // Null with the reason when no font can be found or loaded.
    static std::unique_ptr<TextRenderer> Open(double scale, std::string& failure,
                                              const char* configFile = nullptr);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // The box's height: one line of the Windows default device-context font, 16 pixels at 96
    // dots per inch.
    int LineHeight() const { return lineHeight_; }

    // Renders `length` bytes of `text` (Windows-1252): dark characters on an opaque white box
    // as wide as the run and LineHeight() high. The surface stays valid until the next call.
    Surface Render(const char* text, int length);

  private:
    struct Glyph {
        bool loaded = false;
        int left = 0; // from the pen position to the bitmap's left edge
        int top = 0;  // from the baseline up to the bitmap's top edge
        int width = 0;
        int rows = 0;
        int advance = 0;
        std::vector<std::uint8_t> coverage; // 0 (paper) to 255 (ink), rows top-down
    };
    struct Font;

    explicit TextRenderer(std::unique_ptr<Font> font, int lineHeight, int baseline);
    const Glyph& GlyphOf(unsigned char c);

    std::unique_ptr<Font> font_;
    int lineHeight_;
    int baseline_;
    Glyph glyphs_[256];
    std::vector<std::uint8_t> box_;
};

// The readout's font for a driver's drawing at the display scale; null when there is none, which
// is said once a process on stderr (the readout is then left out; the program runs on).
std::unique_ptr<TextRenderer> OpenReadoutFont(double scale, const char* configFile = nullptr);

} // namespace posix
