// The screen saver's settings dialog (/c): its Speed slider, OK and Cancel.
// Platform: Windows only.
#pragma once

#include "platform/win32.h"

// Shows the dialog, modal to `owner` (null for none), until OK or Cancel. The slider starts at
// the stored pace; OK stores the slider's pace, Cancel nothing. Returns the process's exit code:
// 0, or 1 when the dialog could not be shown or the pace not stored (a message box says which).
int ShowSettingsDialog(HWND owner);
