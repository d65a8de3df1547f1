// Control of the headless driver, for tests, benchmarks and the snapshot tool.
#pragma once

#include "platform/posix/platform.h"
#include "platform/win32.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace headless {

// The virtual primary screen; its size is read whenever the program asks, its scale when the
// platform starts (or Reset runs) and whenever the program asks for the size.
void SetScreenSize(int width, int height);
void SetScreenScale(double scale);

// Ends the platform if it runs, forgets every window, class, queue and record, and starts the
// platform again on this driver, so that a test can start afresh in-process.
void Reset();

struct TextRecord {
    std::string Text;
    int X = 0;
    int Y = 0;
};

struct BlitRecord {
    bool ToWindow = false;
    bool FromWindow = false;
    int X = 0, Y = 0, Width = 0, Height = 0, SourceX = 0, SourceY = 0;
};

using WindowState = posix::WindowRecord;

// Writes every call into the platform to `out` as it happens, one line each: the calling
// thread's number (0 for the first thread seen, 1 for the next, ...), a space and the call's name.
// Null stops it; the caller keeps `out` open until then.
void TraceTo(std::ostream* out);

// Called after each ReleaseDC, on the releasing thread, with the TextOutA calls made on that DC.
void SetReleaseDCHook(std::function<void(int textOuts)> hook);

// Device contexts of the window taken and not yet given back.
int OutstandingWindowDCs();
// Memory device contexts, bitmaps and brushes not yet deleted.
int LiveGdiObjects();

std::uint64_t TextOutCount();
// The most recent texts drawn, oldest first (at most 64).
std::vector<TextRecord> RecentTexts();

// The most recent BitBlt calls as the caller made them, before clipping, oldest first (at most 64).
std::vector<BlitRecord> RecentBlits();
void ClearRecentBlits();

WindowState Window();
// Fills the window's pixels with one colour (blue, green, red), as something else drawn over it.
void PaintWindow(std::uint8_t blue, std::uint8_t green, std::uint8_t red);
// The window's pixels, 3 bytes a pixel (blue, green, red), rows top-down, Width * 3 bytes a row.
std::vector<std::uint8_t> WindowPixels();
// The same, one row at a time, top-down, without a copy of the whole window.
void ForEachWindowRow(const std::function<void(const std::uint8_t* row, std::size_t bytes)>& row);
// Something else covered part of the window and went away: that part is black (no backing store
// kept it), and the platform hears that it was uncovered.
void ExposeWindow(int x, int y, int width, int height);

// Delivers input to the window from any thread, as the window system would: onto the queue of
// the thread that owns the window.
void PostInput(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

int LastThreadPriority();
bool DesktopInvalidated();
bool ClassRegistered(const std::string& name);

} // namespace headless
