// Windows entry point.
// Platform: Windows (MinGW-w64, 32- and 64-bit), GUI subsystem. Relies on the system's own
// user32/gdi32/kernel32 for every operation the program calls and on the C run-time's start-up,
// which sets the main thread's x87 unit before this runs and hands over the command line without
// the program's name. Does not interpret the command line itself: saver.cpp runs the mode it asks
// for (the toy when there is none, in an .exe), and its exit code is the program's: 0, 1 after a
// message box when start-up fails, 2 for a command line it does not understand.
#include "platform/rtl.h"
#include "platform/windows/saver.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    SetDecimalSeparator(ReadUserDecimalSeparator());
    return RunCommandLine(commandLine != nullptr ? commandLine : "");
}
