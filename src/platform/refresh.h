// The display's pace, for a paced run: a wait until the display takes its next picture.
#pragma once

#include "platform/win32.h"

// Blocks the calling thread until the display takes its next picture of `window`, and returns
// true; or returns false, after a wait of about `milliseconds`, while nothing of the window can be
// seen (minimised, wholly covered, on a workspace not shown, a hidden page). Only the thread that
// draws into the window calls it, between two drawings.
bool WaitForRefresh(HWND window, DWORD milliseconds);
