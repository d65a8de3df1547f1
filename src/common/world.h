// The world every part of the program shares: screen, scale and walls, the balls, the sprite,
// the colour tables and the frame buffers. All of it is process-wide and lives for the whole run;
// start-up writes it in a fixed order, then the simulation thread owns it. Each module declares
// its routines in its own header; what has a Windows type lives beside the code that calls
// Windows (app/app.h, render/render.h).
#pragma once

#include "extended/extended.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class TBitmap;

// ---- World quantities --------------------------------------------------------------------------

constexpr int WorldWidth = 640; // world units across the screen, on every screen
constexpr Extended RodLength = 100;

extern std::int32_t ScreenWidth;  // pixels
extern std::int32_t ScreenHeight; // pixels
extern Extended Scale;            // pixels per world unit
extern Extended BallDiameter;     // world units
extern Extended BallRadius;
extern Extended MinX; // walls for the ball centres, world units
extern Extended MaxX;
extern Extended MinY;
extern Extended MaxY;
extern std::uint16_t ShadowLevel;   // ShadeRamp column that darkens the felt under a shadow
extern std::uint16_t StepsPerFrame; // a frame is drawn when the pass counter exceeds this

// Sets the screen size and every world quantity that follows from it (scale, ball size, walls,
// shadow level, frame pacing); the sprite and the buffers are built from these afterwards.
void SetUpWorld(std::int32_t width, std::int32_t height);

// The one value both threads use while both run.
extern std::atomic<bool> Running;
static_assert(sizeof(std::atomic<bool>) == 1 && std::atomic<bool>::is_always_lock_free);
// Passes the simulation thread has made; written by that thread alone, readable from any.
extern std::atomic<std::uint64_t> StepsTaken;

// ---- Balls ------------------------------------------------------------------------------------

struct TRGB {
    std::uint8_t Red;
    std::uint8_t Green;
    std::uint8_t Blue;
};

struct TBall {
    Extended X; // centre, world units
    Extended Y;
    std::int32_t Left; // top left of the sprite square in the frame being composed, pixels
    std::int32_t Top;
    std::int32_t PrevLeft; // the square the window shows from the last frame
    std::int32_t PrevTop;
    Extended VX; // world units per step
    Extended VY;
    TRGB Color;
};

// Ball 1 is Balls[0], ball 2 is Balls[1].
extern TBall Balls[2];

// ---- Ball sprite ------------------------------------------------------------------------------

struct TSpritePixel {
    std::int32_t OffsetX; // from the sprite's left edge
    std::int32_t OffsetY; // from the sprite's top edge
    std::uint16_t Level;  // ShadeRamp column
    std::uint8_t Cover;   // 1..254 for rim pixels
    std::uint8_t InvCover;
};

constexpr int Subsamples = 30; // per pixel along each axis
constexpr Extended HighlightFactor = 0.29_x;

extern std::int32_t SpriteSize;   // N, odd
extern std::int32_t HalfSprite;   // N div 2
extern std::int32_t ShadowOffset; // M
extern std::int32_t RowSpanBytes; // 3N + 3M

extern std::vector<TSpritePixel> BodyPixels;
extern std::vector<TSpritePixel> EdgePixels;
extern std::vector<TSpritePixel> ShadowPixels;
extern std::vector<TSpritePixel> ShadowEdgePixels;
// Index of the last entry of each list, -1 when empty.
extern std::int32_t LastBodyPixel;
extern std::int32_t LastEdgePixel;
extern std::int32_t LastShadowPixel;
extern std::int32_t LastShadowEdgePixel;

// MulTable[a][b] = a * b div 255; ShadeRamp[v][c]: white (0) through v (256) to black (512).
extern std::uint8_t MulTable[256][256];
extern std::uint8_t ShadeRamp[256][513];

// ---- Frame buffers ----------------------------------------------------------------------------

using TColor = std::uint32_t; // red in the lowest byte, then green, then blue
constexpr TColor FeltColor = 0x399702;

extern std::unique_ptr<TBitmap> Background;
extern std::unique_ptr<TBitmap> Frame;
extern std::vector<std::uint8_t*> BackgroundRows;
extern std::vector<std::uint8_t*> FrameRows;
extern std::uint8_t ScratchPixel[3]; // blue, green, red
