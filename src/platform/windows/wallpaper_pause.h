// What pauses one monitor's part of the wallpaper: the desktop cannot be seen there.
// Platform: Windows only.
#pragma once

#include "platform/win32.h"

// The states that the system tells a window of (the session locked or disconnected, the display
// off), and the checks of what covers the monitor, together.
class TPauseWatch {
  public:
    // Registers `window` for the session's and the display's notifications.
    void Start(HWND window);
    void Stop();
    // A notification of those: its state is kept; false for any other message.
    bool Take(UINT message, WPARAM wParam, LPARAM lParam);
    // Whether the part over `monitor` (virtual-screen coordinates) pauses now.
    bool Paused(const RECT& monitor) const;

  private:
    HWND window_ = nullptr;
    HANDLE power_ = nullptr;
    bool sessionWatched_ = false;
    bool locked_ = false;
    bool disconnected_ = false;
    bool displayOff_ = false;
};

// Whether a top-level window that is not the shell's own nor this program's covers `monitor`:
// maximised on it, or over at least CoveredPercent of it.
bool MonitorCovered(const RECT& monitor);
inline constexpr int CoveredPercent = 95;

// Whether the shell says a full-screen program runs (busy, Direct3D full screen, presentation).
bool FullScreenProgramRuns();
