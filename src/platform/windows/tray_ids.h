// The wallpaper's notification-area icon: its window's class, callback message and menu commands,
// which the tests' helper posts as a click on the menu would choose them.
// Platform: Windows only.
#pragma once

#include "platform/win32.h"

inline constexpr const char* TrayWindowClass = "QuorvelantixWallpaper";
inline constexpr UINT TrayCallbackMessage = WM_APP + 1;
inline constexpr UINT TrayPauseCommand = 101;
inline constexpr UINT TraySignInCommand = 102;
inline constexpr UINT TrayQuitCommand = 103;
