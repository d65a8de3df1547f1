// The display's pace for a paced run, through the calling thread's drawing; and the default pace
// of a display that cannot be asked: 60 pictures a second on the monotonic clock.
//
// Platforms: Linux (any display driver).
// Relies on: the driver's Drawing::WaitForRefresh.
#include "platform/refresh.h"
#include "platform/posix/user.h"

#include <chrono>
#include <thread>

namespace posix {

void SleepToNextTick(std::chrono::nanoseconds period, int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now().time_since_epoch();
    const auto next = (now / period + 1) * period;
    const auto limit = now + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    std::this_thread::sleep_until(Clock::time_point(next < limit ? next : limit));
}

Drawing::Refresh Drawing::WaitForRefresh(int milliseconds) {
    SleepToNextTick(std::chrono::nanoseconds(1000000000 / 60), milliseconds);
    return Refresh::Due;
}

} // namespace posix

bool WaitForRefresh(HWND window, DWORD milliseconds) {
    posix::Drawing* drawing = posix::CallingThreadDrawing();
    if (drawing == nullptr || !posix::IsLiveWindow(window)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return false;
    }
    const int wait = milliseconds > 0x7fffffff ? 0x7fffffff : static_cast<int>(milliseconds);
    return drawing->WaitForRefresh(wait) == posix::Drawing::Refresh::Due;
}
