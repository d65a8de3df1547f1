/*
 * Defines the storage behind the shared world and derives its geometry from the screen size. Until
 * SetUpWorld runs, the scale, walls and pacing are zero, so it must come before whatever reads
 * them.
 */
#include "common/world.h"

#include "platform/graphics.h"

std::int32_t ScreenWidth = 0;
std::int32_t ScreenHeight = 0;
Extended Scale;
Extended BallDiameter;
Extended BallRadius;
Extended MinX;
Extended MaxX;
Extended MinY;
Extended MaxY;
std::uint16_t ShadowLevel = 0;
std::uint16_t StepsPerFrame = 0;
std::atomic<bool> Running{false};
std::atomic<std::uint64_t> StepsTaken{0};

TBall Balls[2] = {};

std::int32_t SpriteSize = 0;
std::int32_t HalfSprite = 0;
std::int32_t ShadowOffset = 0;
std::int32_t RowSpanBytes = 0;
std::vector<TSpritePixel> BodyPixels;
std::vector<TSpritePixel> EdgePixels;
std::vector<TSpritePixel> ShadowPixels;
std::vector<TSpritePixel> ShadowEdgePixels;
std::int32_t LastBodyPixel = -1;
std::int32_t LastEdgePixel = -1;
std::int32_t LastShadowPixel = -1;
std::int32_t LastShadowEdgePixel = -1;
std::uint8_t MulTable[256][256] = {};
std::uint8_t ShadeRamp[256][513] = {};

// The header only forward-declares TBitmap; destroying these owners needs the complete type, hence
// the graphics include.
std::unique_ptr<TBitmap> Background;
std::unique_ptr<TBitmap> Frame;
std::vector<std::uint8_t*> BackgroundRows;
std::vector<std::uint8_t*> FrameRows;
std::uint8_t ScratchPixel[3] = {};

void SetUpWorld(std::int32_t width, std::int32_t height) {
    ScreenWidth = width;
    ScreenHeight = height;
    // Converting first keeps the fraction: 1366 pixels give 2.134375, not 2. The width must not be
    // zero, since MaxY divides by Scale.
    Scale = Extended(ScreenWidth) / WorldWidth;
    BallDiameter = 24;
    BallRadius = BallDiameter / 2;
    MinX = BallRadius;
    MaxX = WorldWidth - BallRadius;
    MinY = BallRadius;
    // World height follows the screen's shape: at 1280x1024, Scale is 2 and MaxY is 512 - 12 =
    // 500.
    MaxY = (Extended(ScreenHeight) / Scale) - BallRadius;
    ShadowLevel = 300;
    StepsPerFrame = 10;
}
