// The wallpaper: the toy behind the desktop's icons on every monitor, for the whole session.
// Platform: Windows only.
#pragma once

#include "app/mode.h"

// --wallpaper: the first process (one a session), which starts a part for each monitor and owns
// the notification-area icon; --wallpaper --monitor X,Y,W,H --group ID: one monitor's part.
// Returns the process's exit code: 0 (also for a second first process, which ends at once), 1
// when start-up failed, 2 for a part of no running wallpaper.
int RunWallpaper(const TModeRequest& request);
