// The wallpaper's icon in the notification area, and the hidden window that owns it.
// Platform: Windows only.
#pragma once

#include "platform/win32.h"

// What the icon's menu and the desktop's broadcasts ask of the wallpaper's first process.
class TTrayOwner {
  public:
    virtual void Quit() = 0;
    virtual void SetPaused(bool paused) = 0;
    virtual bool Paused() const = 0;
    // Explorer started afresh (TaskbarCreated) or the monitors changed (WM_DISPLAYCHANGE).
    virtual void DesktopChanged() = 0;

  protected:
    ~TTrayOwner() = default;
};

// Makes the hidden top-level window (which hears the desktop's broadcasts, WM_CLOSE and
// WM_ENDSESSION) and adds the icon; null when the window could not be made. The icon may be
// missing where the system has no notification area; it is added again when Explorer starts.
HWND CreateTray(TTrayOwner& owner);
void RemoveTray(HWND window);
