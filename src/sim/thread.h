// The simulation thread's start routine.
#pragma once

#include "platform/win32.h"

// Runs steps back to back while Running is set, with a frame and the readout every eleventh.
DWORD WINAPI SimulationThread(LPVOID parameter);
