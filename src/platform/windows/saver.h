// The screen saver's side of the Windows program: the switches that Windows passes to an .scr.
// Platform: Windows only.
#pragma once

#include "platform/win32.h"

// Runs what `arguments` (the command line after the program's name) asks for: the toy when there
// is none and the program is not an .scr; /s the saver, /p HWND its preview, /c the settings
// dialog, /a nothing. Returns the process's exit code: 0, 1 when start-up (or storing a setting)
// failed, 2 for bad input.
int RunCommandLine(const char* arguments);
