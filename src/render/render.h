// Frame composition: the two frame buffers, the composed frame and its copies to the window.
#pragma once

#include "extended/extended.h"
#include "platform/win32.h"

#include <cstdint>

// The window that frames and the readout are copied to; the application's start-up makes it.
extern HWND WindowHandle;
// A device context of the window while presenting or the readout draws.
extern HDC WindowDC;

// Creates Background (filled with the felt) and Frame with their row tables; sets the ball
// colours.
void CreateFrameBuffers();
// Composes both balls at their current centres into Frame and copies the changed rectangles to
// the window.
void RenderFrame();
// Composes a frame and copies all of Frame to the window.
void RedrawAll();
// Frame back to the felt: all of Background copied over it.
void RestoreFelt();

// Prints the measured rod length and the sum of the two speeds in the top left corner (while
// pictures are deferred, keeps them for the next picture).
void DrawReadout(Extended d);
// Lets go of the readout's text; the simulation thread's last act.
void ForgetReadout();

// The part of a square inside the frame buffers; empty when it lies wholly outside.
struct TClippedRect {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool Empty() const { return Width <= 0 || Height <= 0; }
};

// Clips the rectangle at (x, y) of the given size to the frame buffers.
TClippedRect ClipToBuffers(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height);

// The width and height of the frame buffers, 0 when they could not be created.
std::int32_t BufferWidth();
std::int32_t BufferHeight();

// Forgets what the renderer worked out from the sprite's pixel lists; for code that edits the
// lists by hand (BuildSprite's own refills are noticed without it).
void InvalidateFramePlans();

// Passes 1 to 3 of a frame: wipe the last squares, place the balls, draw shadows and balls.
void ComposeFrame();
// The presenting pass: copy each ball's changed rectangle to the window (while pictures are
// deferred, add it to what the next picture copies).
void PresentFrame();

// A paced run shows its frames at the display's pace: while pictures are deferred, frames are
// composed as always, and what they changed reaches the window only at ShowPicture, as one
// picture. The simulation thread alone calls these, between its steps.
void DeferPictures(bool on);
// Copies, for each ball, the smallest rectangle that holds every square it changed since the last
// picture, from Frame as the last frame left it, then draws that frame's readout, all through one
// device context: a picture reaches the display whole. False, with nothing drawn, when no frame
// was composed since.
bool ShowPicture();
bool PicturesDeferred();
// The readout of the last frame composed while pictures are deferred: whether one waits, drawing
// it into WindowDC, which the caller holds (it then waits no more), and letting it go.
bool ReadoutPending();
void DrawPendingReadout();
void ForgetPendingReadout();
