// Composing one frame (wipe, shadows, balls; no presenting) while the pair tumbles, beside what
// the same squares cost as plain row copies, and beside cairo drawing the same picture.
#include "common/world.h"
#include "platform/rtl.h"
#include "render/render.h"
#include "scene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#ifdef QV_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

using bench_scene::PrepareScene;
using bench_scene::TFramePosition;

// Measures the drawing of a recorded run of frames in three ways. BM_RenderFrame replays the
// positions from PrepareScene through the renderer, BM_CopySquares does only row copies for the
// same squares, and BM_CairoFrame, built when QV_HAVE_CAIRO is defined, draws a like picture with
// cairo. Each one wipes the squares of the frame before and then fills the new ones, so the
// previous positions have to be carried from one iteration to the next. All three report through
// SetCounters, whose pixel count rests on the side given here, the sprite plus the shadow's
// offset.
std::int32_t SquareSide() {
    return SpriteSize + ShadowOffset;
}

void SetCounters(benchmark::State& state) {
    // Held as a double, so the product below isn't formed in 32-bit integers. A side of 100 counts
    // 40,000 pixels a frame; squares that overlap or are clipped still count in full.
    const double side = SquareSide();
    // Two old and two new squares per frame.
    state.counters["px"] =
        benchmark::Counter(4.0 * side * side, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["side"] = side;
}

void BM_RenderFrame(benchmark::State& state) {
    const std::vector<TFramePosition> frames = PrepareScene(static_cast<int>(state.range(0)));
    // The start-up frame (RedrawAll) is not timed: the renderer prepares its plans in it.
    bench_scene::ComposeAt(frames.back());
    // The frame composed above was the last one, so the first timed wipe makes the same jump as
    // every later wrap from the end to index 0.
    std::size_t next = 0;
    for (auto _ : state) {
        bench_scene::ComposeAt(frames[next]);
        next = next + 1 == frames.size() ? 0 : next + 1;
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}
BENCHMARK(BM_RenderFrame)->Arg(640)->Arg(1920)->Arg(3840)->Unit(benchmark::kMicrosecond);

// ---- The limit: every pixel of the four squares a plain copy
// -------------------------------------

void CopySquare(std::int32_t left, std::int32_t top) {
    const std::int32_t side = SquareSide();
    const TClippedRect part = ClipToBuffers(left, top, side, side);
    if (part.Empty()) return;
    // Pixels take three bytes, so a part at X 10 and 95 wide copies 285 bytes from offset 30.
    const std::size_t offset = 3 * static_cast<std::size_t>(part.X);
    const std::size_t bytes = 3 * static_cast<std::size_t>(part.Width);
    for (std::int32_t r = 0; r < part.Height; ++r) {
        const auto row = static_cast<std::size_t>(part.Y + r);
        std::memcpy(FrameRows[row] + offset, BackgroundRows[row] + offset, bytes);
    }
}

void BM_CopySquares(benchmark::State& state) {
    const std::vector<TFramePosition> frames = PrepareScene(static_cast<int>(state.range(0)));
    std::size_t next = 0;
    std::int32_t prevLeft[2] = {0, 0};
    std::int32_t prevTop[2] = {0, 0};
    for (auto _ : state) {
        const TFramePosition& f = frames[next];
        next = next + 1 == frames.size() ? 0 : next + 1;
        for (int b = 0; b < 2; ++b)
            CopySquare(prevLeft[b], prevTop[b]);
        for (int b = 0; b < 2; ++b) {
            CopySquare(f.Left[b], f.Top[b]);
            prevLeft[b] = f.Left[b];
            prevTop[b] = f.Top[b];
        }
        benchmark::ClobberMemory();
    }
    SetCounters(state);
    // The iteration count is widened to 64 bits before the multiplications, so a long run doesn't
    // overflow. Like the pixel counter, this takes the four squares as unclipped.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4 * SquareSide() *
                            RowSpanBytes);
}
BENCHMARK(BM_CopySquares)->Arg(640)->Arg(1920)->Arg(3840)->Unit(benchmark::kMicrosecond);

// ---- cairo drawing the same picture ------------------------------------------------------------

#ifdef QV_HAVE_CAIRO
// cairo keeps 4 bytes a pixel (RGB24 leaves the top byte unused) where the program keeps 3.
void BM_CairoFrame(benchmark::State& state) {
    const std::vector<TFramePosition> frames = PrepareScene(static_cast<int>(state.range(0)));
    const int width = ScreenWidth + 2 * ShadowOffset;
    const int height = ScreenHeight + 2 * ShadowOffset;
    const double side = SquareSide();
    const double radius = static_cast<double>(BallRadius * Scale);
    const double half = SpriteSize / 2.0;
    const double shadow = ShadowOffset - 1;

    cairo_surface_t* background = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    {
        cairo_t* cr = cairo_create(background);
        // The felt colour in red, green, blue order: 2, 151, 57 are the bytes 0x02, 0x97, 0x39 of
        // FeltBgr.
        cairo_set_source_rgb(cr, 2 / 255.0, 151 / 255.0, 57 / 255.0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cr = cairo_create(target);
        cairo_set_source_surface(cr, background, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
    }

    // The ball in its own coordinates, centre at the origin, highlight up-left.
    const auto highlight = static_cast<double>((HighlightFactor - 0.5_x) * SpriteSize);
    // The gradient starts from a point at the highlight and ends on the ball's rim, so the
    // brightest spot can lie off the ball's centre.
    cairo_pattern_t* shade = cairo_pattern_create_radial(highlight, highlight, 0, 0, 0, radius);
    cairo_pattern_add_color_stop_rgb(shade, 0.0, 1.0, 1.0, 1.0);
    cairo_pattern_add_color_stop_rgb(shade, 0.45, 1.0, 0.0, 0.0);
    cairo_pattern_add_color_stop_rgb(shade, 1.0, 0.25, 0.0, 0.0);

    cairo_t* cr = cairo_create(target);
    std::size_t next = 0;
    double prevLeft[2] = {0, 0};
    double prevTop[2] = {0, 0};
    for (auto _ : state) {
        const TFramePosition& f = frames[next];
        next = next + 1 == frames.size() ? 0 : next + 1;

        cairo_save(cr);
        // SOURCE replaces pixels rather than blending. The save and restore confine this operator
        // and the clip to the wipe; otherwise the balls would be cut to the old squares.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        for (int b = 0; b < 2; ++b)
            cairo_rectangle(cr, prevLeft[b], prevTop[b], side, side);
        cairo_clip(cr);
        cairo_set_source_surface(cr, background, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);

        cairo_set_source_rgb(cr, 2 / 255.0, 125 / 255.0, 47 / 255.0);
        // Both shadows go down before either ball, so a shadow never darkens the other ball.
        for (int b = 0; b < 2; ++b) {
            cairo_new_path(cr);
            cairo_arc(cr, f.Left[b] + half + shadow, f.Top[b] + half + shadow, radius, 0,
                      2 * std::numbers::pi);
            cairo_fill(cr);
        }
        for (int b = 0; b < 2; ++b) {
            cairo_save(cr);
            // The translation must come before cairo_set_source, which fixes the gradient to the
            // coordinates in force at that moment; that is how one pattern follows both balls.
            cairo_translate(cr, f.Left[b] + half, f.Top[b] + half);
            cairo_set_source(cr, shade);
            cairo_new_path(cr);
            cairo_arc(cr, 0, 0, radius, 0, 2 * std::numbers::pi);
            cairo_fill(cr);
            cairo_restore(cr);
            prevLeft[b] = f.Left[b];
            prevTop[b] = f.Top[b];
        }
        cairo_surface_flush(target);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_pattern_destroy(shade);
    cairo_surface_destroy(target);
    cairo_surface_destroy(background);
    SetCounters(state);
}
BENCHMARK(BM_CairoFrame)->Arg(640)->Arg(1920)->Arg(3840)->Unit(benchmark::kMicrosecond);
#endif

} // namespace
