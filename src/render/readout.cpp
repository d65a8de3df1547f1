// The readout: the rod length measured in the last drawn step and the sum of the two speeds, in
// the top left corner of the window, after each frame.
#include "common/world.h"
#include "platform/rtl.h"
#include "render/render.h"

#include <string>

namespace {

std::string Line1;
std::string Line2;

// While pictures are deferred: the values of the last frame's readout, kept for the next picture.
bool Pending = false;
Extended PendingD;
Extended PendingS;

// A position of the readout, given at 96 dots per inch, at the window's resolution: rounded to
// the nearest pixel, as the system's own scaling rounds.
int AtResolution(int position, int dotsPerInch) {
    return (position * dotsPerInch + 48) / 96;
}

void DrawPrefix(int x, int y, const std::string& text, std::size_t limit) {
    const std::size_t length = text.size() < limit ? text.size() : limit;
    TextOutA(WindowDC, x, y, text.c_str(), static_cast<int>(length));
}

// The sum of the two speeds, as ApplyRod left the velocities in this step.
Extended SpeedSum() {
    const TBall& b1 = Balls[0];
    const TBall& b2 = Balls[1];
    return Sqrt(b1.VX * b1.VX + b1.VY * b1.VY) + Sqrt(b2.VX * b2.VX + b2.VY * b2.VY);
}

// Into WindowDC, which the caller holds.
void DrawLines(Extended d, Extended s) {
    // The device context's font grows with the display's resolution; the lines move apart with it.
    int dpi = GetDeviceCaps(WindowDC, LOGPIXELSY);
    if (dpi <= 0) dpi = 96;
    const int x = AtResolution(10, dpi);
    Line1 = FloatToStr(d);
    DrawPrefix(x, AtResolution(10, dpi), Line1, 5);
    Line2 = FloatToStr(s);
    DrawPrefix(x, AtResolution(30, dpi), Line2, 8);
}

} // namespace

void DrawReadout(Extended d) {
    if (!PicturesDeferred()) {
        WindowDC = GetDC(WindowHandle);
        DrawLines(d, SpeedSum());
        ReleaseDC(WindowHandle, WindowDC);
        return;
    }
    PendingD = d;
    PendingS = SpeedSum();
    Pending = true;
}

bool ReadoutPending() {
    return Pending;
}

void DrawPendingReadout() {
    if (!Pending) return;
    Pending = false;
    DrawLines(PendingD, PendingS);
}

void ForgetPendingReadout() {
    Pending = false;
}

void ForgetReadout() {
    std::string().swap(Line1);
    std::string().swap(Line2);
}
