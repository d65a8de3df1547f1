// The browser's platform: the Win32 subset of src/platform/posix/ over a display driver that
// keeps the window's pixels for the page, with threads that take turns on the one thread of a
// Worker.
//
// Platform: WebAssembly in a dedicated Worker (Emscripten, no pthreads, no SharedArrayBuffer).
// Relies on: the subset's windows, queues and device contexts; Asyncify for the one wait of the
// owner thread (GetMessageA); the worker's script (worker.js) for everything the page sees.
// Does not: draw text (the page draws the readout the program asked for), or run two threads at
// once: a thread that CreateThread starts runs in slices between the owner thread's messages.
#pragma once

#include "platform/posix/driver.h"
#include "platform/win32.h"

#include <cstdint>

namespace web {

extern const posix::Driver Driver;

// The page's viewport in device pixels and its device pixel ratio; set before the platform starts.
void SetScreen(int width, int height, double scale);

// A thread routine that the platform runs in slices: `begin` once, then `slice` with a number of
// passes until it returns false. CreateThread starts only routines registered here.
void RegisterSlicedThread(LPTHREAD_START_ROUTINE routine, void (*begin)(),
                          bool (*slice)(std::uint64_t passes));

// Runs each thread that CreateThread started for at most `passes` passes; false when none runs.
bool RunThreads(std::uint64_t passes);

// Something was posted that the owner thread must read: its wait ends when the worker's script
// next runs.
void WakeOwner();

} // namespace web
