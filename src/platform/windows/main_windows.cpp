// Windows entry point.
// Platform: Windows (MinGW-w64, 32- and 64-bit), GUI subsystem. Relies on the system's own
// user32/gdi32/kernel32 for every operation the program calls and on the C run-time's start-up,
// which sets the main thread's x87 unit before this runs. Does not parse the command line: the
// program takes no arguments; it ends with exit code 0, or 1 after a message box when start-up
// fails.
#include "app/app.h"
#include "platform/rtl.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    SetDecimalSeparator(ReadUserDecimalSeparator());
    return ProgramMain();
}
