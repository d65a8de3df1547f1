#include "app/app.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

LPARAM Point(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
                               static_cast<std::uint16_t>(x));
}

struct InputCase {
    UINT message;
    WPARAM wParam;
    bool endsNormal;
    bool endsSaver;
};

// One message alone, in a fresh run of each mode; a preview and a window the toy was given end on
// nothing.
TEST(EndingInput, EachModeEndsOnItsOwnInput) {
    for (const InputCase& c : {
             InputCase{WM_LBUTTONDOWN, MK_LBUTTON, true, true},
             InputCase{WM_LBUTTONUP, 0, false, false},
             InputCase{WM_RBUTTONDOWN, MK_RBUTTON, false, true},
             InputCase{WM_MBUTTONDOWN, MK_MBUTTON, false, true},
             InputCase{WM_XBUTTONDOWN, 0, false, true},
             InputCase{WM_MOUSEWHEEL, 0, false, true},
             InputCase{WM_KEYDOWN, 0x1B, false, true},
             InputCase{WM_SYSKEYDOWN, 0x12, false, true},
             InputCase{WM_KEYUP, 0x1B, false, false},
             InputCase{WM_ACTIVATEAPP, FALSE, false, true},
             InputCase{WM_ACTIVATEAPP, TRUE, false, false},
             InputCase{WM_ACTIVATE, WA_INACTIVE, false, true},
             InputCase{WM_ACTIVATE, 1, false, false},
             InputCase{WM_ACTIVATE, 2, false, false},
             // The first move only tells where the pointer is.
             InputCase{WM_MOUSEMOVE, 0, false, false},
             InputCase{WM_SIZE, 0, false, false},
             InputCase{WM_SYSCOMMAND, SC_SCREENSAVE, false, false},
         }) {
        const LPARAM at = Point(300, 200);
        EXPECT_EQ(TEndingInput(TRunMode::Normal).Ends(c.message, c.wParam, at), c.endsNormal)
            << "message " << c.message;
        EXPECT_EQ(TEndingInput(TRunMode::Saver).Ends(c.message, c.wParam, at), c.endsSaver)
            << "message " << c.message;
        EXPECT_FALSE(TEndingInput(TRunMode::Preview).Ends(c.message, c.wParam, at));
        EXPECT_FALSE(TEndingInput(TRunMode::HostWindow).Ends(c.message, c.wParam, at));
    }
}

// A saver window that never takes the focus (another monitor's) ends on the same input, apart
// from losing an activation that it never had.
TEST(EndingInput, AWindowWithoutFocusIgnoresOnlyActivation) {
    const LPARAM at = Point(300, 200);
    for (const InputCase& c : {
             InputCase{WM_ACTIVATEAPP, FALSE, false, false},
             InputCase{WM_ACTIVATE, WA_INACTIVE, false, false},
             InputCase{WM_KEYDOWN, 0x1B, false, true},
             InputCase{WM_RBUTTONDOWN, MK_RBUTTON, false, true},
         }) {
        EXPECT_EQ(TEndingInput(TRunMode::Saver, false).Ends(c.message, c.wParam, at), c.endsSaver)
            << "message " << c.message;
    }
    TEndingInput saver(TRunMode::Saver, false);
    EXPECT_FALSE(saver.Ends(WM_MOUSEMOVE, 0, Point(10, 10)));
    EXPECT_TRUE(saver.Ends(WM_MOUSEMOVE, 0, Point(30, 10)));
}

// The saver ends once the pointer is more than PointerSlack pixels from where it first was, in
// either direction, also across the window's edge (negative client coordinates).
TEST(EndingInput, SaverEndsOnAMoveAwayFromTheFirstPoint) {
    constexpr int slack = TEndingInput::PointerSlack;
    struct MoveCase {
        int dx, dy;
        bool ends;
    };
    for (const MoveCase& c : {
             MoveCase{0, 0, false},
             MoveCase{slack, 0, false},
             MoveCase{-slack, slack, false},
             MoveCase{slack + 1, 0, true},
             MoveCase{0, -slack - 1, true},
             MoveCase{-20, 0, true},
         }) {
        for (const int startX : {0, 300}) {
            TEndingInput saver(TRunMode::Saver);
            ASSERT_FALSE(saver.Ends(WM_MOUSEMOVE, 0, Point(startX, 10)));
            EXPECT_EQ(saver.Ends(WM_MOUSEMOVE, 0, Point(startX + c.dx, 10 + c.dy)), c.ends)
                << "from x " << startX << " by " << c.dx << ", " << c.dy;
        }
    }
    // Small moves do not add up: the start stays where the pointer first was.
    TEndingInput saver(TRunMode::Saver);
    EXPECT_FALSE(saver.Ends(WM_MOUSEMOVE, 0, Point(100, 100)));
    EXPECT_FALSE(saver.Ends(WM_MOUSEMOVE, 0, Point(100 + slack, 100)));
    EXPECT_TRUE(saver.Ends(WM_MOUSEMOVE, 0, Point(100 + slack + 1, 100)));
    // The normal toy ignores moves of any size.
    TEndingInput normal(TRunMode::Normal);
    EXPECT_FALSE(normal.Ends(WM_MOUSEMOVE, 0, Point(0, 0)));
    EXPECT_FALSE(normal.Ends(WM_MOUSEMOVE, 0, Point(500, 500)));
}

} // namespace
