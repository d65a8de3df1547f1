/*
 * Keeps a DIB section and the memory device context it is selected into matched to the requested
 * size. Every setter goes through Recreate, which discards the old pixels, so a ScanLine pointer
 * or a canvas handle holds only until the next setter call. Nothing is allocated until both width
 * and height are positive. The canvas owns no GDI object and draws through its bitmap's context.
 */
#include "platform/graphics.h"

#include <algorithm>

RECT TCanvas::ClipRect() const {
    return RECT{0, 0, bitmap_.width_, bitmap_.height_};
}

void TCanvas::FillRect(const RECT& rect) {
    if (bitmap_.dc_ == nullptr) return;
    // COLORREF also has red in its lowest byte, so no swap is needed; the mask clears the top
    // byte, which GDI reads as a colour type.
    const auto color = static_cast<COLORREF>(Brush.Color & 0xFFFFFFu);
    HBRUSH brush = CreateSolidBrush(color);
    ::FillRect(bitmap_.dc_, &rect, brush);
    DeleteObject(brush);
    GdiFlush(); // the program reads the pixel memory directly afterwards
}

HDC TCanvas::Handle() const {
    return bitmap_.dc_;
}

TBitmap::TBitmap() : canvas_(*this) {}

TBitmap::~TBitmap() {
    Release();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    format_ = format;
    Recreate();
}

void TBitmap::SetWidth(int width) {
    width_ = std::max(width, 0);
    Recreate();
}

void TBitmap::SetHeight(int height) {
    height_ = std::max(height, 0);
    Recreate();
}

std::uint8_t* TBitmap::ScanLine(int y) const {
    if (bits_ == nullptr || y < 0 || y >= height_) return nullptr;
    return bits_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_);
}

void TBitmap::Release() {
    if (dc_ != nullptr) {
        // GDI does not delete a bitmap properly while it is selected, so the original object goes
        // back first.
        if (previous_ != nullptr) SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }
    if (dib_ != nullptr) DeleteObject(dib_);
    dc_ = nullptr;
    dib_ = nullptr;
    previous_ = nullptr;
    bits_ = nullptr;
    stride_ = 0;
}

void TBitmap::Recreate() {
    Release();
    if (width_ <= 0 || height_ <= 0) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_; // top-down: row 0 first in memory
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dib_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib_ == nullptr || bits == nullptr) {
        // Out of memory or a size the system refuses: the bitmap stays empty.
        if (dib_ != nullptr) DeleteObject(dib_);
        dib_ = nullptr;
        width_ = 0;
        height_ = 0;
        return;
    }
    bits_ = static_cast<std::uint8_t*>(bits);
    // Width 5 needs 15 bytes; 15 + 3 = 18, and clearing the low two bits gives 16.
    stride_ = (width_ * 3 + 3) & ~3;
    dc_ = CreateCompatibleDC(nullptr);
    previous_ = SelectObject(dc_, dib_);
}
