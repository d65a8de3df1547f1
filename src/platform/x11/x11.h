// Control of the X11 backend: the connection that owns the window, and what the backend counted.
#pragma once

#include <cstdint>
#include <string>

namespace x11 {

// Opens the display that $DISPLAY names (or `name`), on the thread that will own the window and
// run its message loop. False when the display cannot be reached.
bool OpenDisplay(const char* name = nullptr);

// Why OpenDisplay failed, as one line such as "cannot open display ':99'".
std::string OpenFailure();

// Destroys the window if it still exists and closes the calling thread's connections. Call once
// the program has ended; with QV_X11_STATS=1 in the environment it prints Stats() to stderr.
void CloseDisplay();

struct Statistics {
    std::uint64_t ShmPuts = 0;        // rectangles put through shared memory
    std::uint64_t PlainPuts = 0;      // rectangles sent in the request stream
    std::uint64_t TextOuts = 0;       // strings drawn into the window
    std::uint64_t Syncs = 0;          // round trips that ended a drawing
    std::uint64_t ProtocolErrors = 0; // errors the server reported, all connections
    // Kept only with QV_X11_STATS=1:
    std::int64_t FirstPictureMicros = 0; // process start to the end of the first whole-window copy
    std::uint64_t PresentingPasses = 0;  // a simulation thread's GetDC ... BitBlt ... ReleaseDC
    std::uint64_t PresentingNanos = 0;   // their wall time, summed
};
Statistics Stats();

} // namespace x11
