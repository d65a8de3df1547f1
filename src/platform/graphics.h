// TBitmap, TCanvas and TBrush: a 24-bit device-independent bitmap with a canvas, written once
// over the Win32 subset (a top-down DIB section selected into a memory device context).
#pragma once

#include "platform/win32.h"

#include <cstdint>

using TGraphicsColor = std::uint32_t; // red in the lowest byte, then green, then blue

enum class TPixelFormat { pfDevice, pf24bit };

class TBrush {
  public:
    TGraphicsColor Color = 0xFFFFFF;
};

class TBitmap;

class TCanvas {
  public:
    explicit TCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}
    TBrush Brush;
    // For a bitmap's canvas: the whole bitmap.
    RECT ClipRect() const;
    // Fills the rectangle with the brush colour; on a 24-bit bitmap every pixel gets it exactly.
    void FillRect(const RECT& rect);
    // The memory device context with the bitmap selected; kept by the bitmap and reused.
    HDC Handle() const;

  private:
    TBitmap& bitmap_;
};

class TBitmap {
  public:
    TBitmap();
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void SetPixelFormat(TPixelFormat format);
    void SetWidth(int width);
    void SetHeight(int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    TCanvas& Canvas() { return canvas_; }
    // Row y of the pixel memory, row 0 at the top; nullptr outside the bitmap or when empty.
    std::uint8_t* ScanLine(int y) const;
    // Bytes from one row to the next: 3 * Width rounded up to a multiple of 4.
    int Stride() const { return stride_; }

  private:
    friend class TCanvas;
    void Recreate();
    void Release();

    TCanvas canvas_;
    TPixelFormat format_ = TPixelFormat::pfDevice;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    HDC dc_ = nullptr;
    HBITMAP dib_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    std::uint8_t* bits_ = nullptr;
};
