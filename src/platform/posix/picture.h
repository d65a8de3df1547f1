// What the window shows, kept so that a part of it that is uncovered can be shown again.
//
// The window does not keep its pixels (an X server without backing store forgets what another
// window covered; a window manager unmaps the windows of other workspaces). The program keeps
// them anyway: it copies its whole picture from one memory bitmap at start, and from then on
// copies its changes from the same bitmap. That bitmap is remembered here, without a copy of its
// own, with the parts of the window uncovered since; they are copied again from it.
//
// Platforms: Linux (any display driver).
// Relies on: the memory GDI's bitmaps (their pixels stay in place until DeleteObject), the
// driver's Drawing to copy, and the thread hooks of platform start.
// Does not: keep pixels of its own, keep text drawn onto the window (the program draws its
// readout again with its next picture), or read the bitmap where that could race the program's
// own writes into it: the thread that last copied from it copies the uncovered parts, at its next
// GetDC; the owner thread does, while it waits for messages, only when no thread that
// CreateThread started still runs.
#pragma once

#include <cstdint>

namespace posix {

class Drawing;
struct Surface;
struct Copy;

// A copy to the window, after clipping, on the calling thread: one that covers the whole
// window makes `from` the window's picture.
void NoteWindowCopy(const Surface& from, const Copy& copy, int windowWidth, int windowHeight);
// A bitmap with these pixels is deleted (called before its pixels go).
void ForgetPicture(const std::uint8_t* bits);
// Part of the window, in window coordinates, was uncovered and lost what it showed.
void Uncovered(int x, int y, int width, int height);
// True when uncovered parts wait to be copied; cheap enough for every GetDC.
bool UncoveredWaiting();
// Copies the uncovered parts through `drawing`, between its Begin and End, when the calling thread
// may read the picture (see above); `ownerThread` tells whether it owns the window.
void CopyUncovered(Drawing& drawing, bool ownerThread);

// Thread hooks: a thread that CreateThread started begins and ends.
void PictureThreadStarted();
void PictureThreadEnded();
// The platform ends: nothing is remembered any more.
void ForgetPictureState();

} // namespace posix
