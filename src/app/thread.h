// The simulation thread's start routine.
#pragma once

#include "platform/win32.h"

#include <cstdint>

// Runs steps back to back while Running is set, with a frame and the readout every eleventh.
DWORD WINAPI SimulationThread(LPVOID parameter);

// The same loop in slices, for a platform whose threads take turns on one thread (the browser):
// Begin once on the thread's start, then each slice makes at most `passes` passes and returns
// whether the loop goes on; it returns false once Running is cleared, having left the loop as
// SimulationThread leaves it. In a paced run a slice takes the `passes` steps due before the
// display's next picture and shows that picture.
void BeginSimulationSlices();
bool SimulationSlice(std::uint64_t passes);
