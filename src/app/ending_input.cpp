// Which input ends the toy in each run mode.
#include "app/app.h"

#include <cstdlib>

namespace {

// A mouse message's point, as Windows packs it: signed words, x low and y high.
int PointX(LPARAM lParam) {
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(lParam) & 0xFFFF);
}
int PointY(LPARAM lParam) {
    return static_cast<std::int16_t>((static_cast<std::uint32_t>(lParam) >> 16) & 0xFFFF);
}

} // namespace

bool TEndingInput::Ends(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (mode_) {
    case TRunMode::Normal:
        return message == WM_LBUTTONDOWN;
    case TRunMode::Saver:
        break;
    default:
        return false;
    }
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
    case WM_MOUSEWHEEL:
        return true;
    case WM_ACTIVATEAPP:
        return focusEnds_ && wParam == FALSE;
    case WM_ACTIVATE:
        return focusEnds_ && (wParam & 0xFFFF) == WA_INACTIVE;
    case WM_MOUSEMOVE: {
        // The window hears a move when it appears and whenever the system looks at the pointer
        // again; only a move away from where the pointer first was is the user's.
        const int x = PointX(lParam);
        const int y = PointY(lParam);
        if (!pointerKnown_) {
            pointerKnown_ = true;
            startX_ = x;
            startY_ = y;
            return false;
        }
        return std::abs(x - startX_) > PointerSlack || std::abs(y - startY_) > PointerSlack;
    }
    default:
        return false;
    }
}
