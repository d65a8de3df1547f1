// Where a wallpaper's window goes: behind the desktop's icons, in the windows that Explorer keeps
// for its desktop, or under every other window where there is no Explorer.
// Platform: Windows only.
#pragma once

#include "platform/win32.h"

enum class TDesktopLayout {
    // No Progman (Explorer does not run; Wine): a top-level window at the bottom of the z-order.
    None,
    // Windows 10 and 11 before 24H2: a child of the top-level WorkerW that follows the window
    // holding SHELLDLL_DefView.
    TopLevelWorkerW,
    // Windows 11 24H2: a child of Progman, just below its SHELLDLL_DefView, above its WorkerW.
    ChildWorkerW,
};

struct TDesktopParent {
    TDesktopLayout Layout = TDesktopLayout::None;
    // The window to be a child of (null for None), and for ChildWorkerW the one to lie below.
    HWND Parent = nullptr;
    HWND Below = nullptr;
    // Progman is there: with Layout None, Explorer has not built the window under its icons yet.
    bool ExplorerRuns = false;
};

// Asks Explorer for the window under its icons (message 0x052C to Progman) and finds the
// layout it built.
TDesktopParent FindDesktopParent();

// Puts `window` (a WS_POPUP window of this process, not yet shown) into `parent`'s layout over
// `area`, a rectangle of the virtual screen. Safe to repeat with a new parent.
void AttachToDesktop(HWND window, const TDesktopParent& parent, const RECT& area);

// Whether the layout that `window` was attached to still stands: its parent is still a window.
bool StillAttached(const TDesktopParent& parent);
