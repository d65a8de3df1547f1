// RenderFrame: wipe the last frame's squares, then draw both shadows and both balls from the
// precomputed pixel lists. Per pixel there is only table look-up and one byte addition.
//
// What a list draws depends on the sprite, the ball's colour and ShadowLevel, never on where the
// ball is. So each list is turned, once, into rows of runs whose bytes are worked out ahead (a
// ball's body; a shadow as it falls on the felt), and a frame copies those runs. Rim pixels are
// still blended with what lies under them, and a shadow over anything but the felt is worked out
// pixel by pixel from Background. Within a pass each entry touches only its own pixel, so going
// row by row instead of in list order gives the same bytes. The plans are made again whenever
// the sprite, a colour or ShadowLevel changes; MulTable and ShadeRamp are the same on every fill.
// Runs are copied whole and rim pixels are blended in registers (a store to a global in that loop
// costs a third of the frame); only a shadow over anything but the felt is assembled in
// ScratchPixel, pixel by pixel.
//
// A square that reaches beyond the buffers (a ball at the left or top wall where HalfSprite
// exceeds 12 * Scale, a ball a little beyond a wall, a flat screen at start-up) is clipped to
// them; squares wholly inside take the unchecked path.
#include "common/world.h"
#include "platform/graphics.h"
#include "platform/rtl.h"
#include "render/render.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

std::int32_t BufferWidth() {
    return Frame ? Frame->Width() : 0;
}
std::int32_t BufferHeight() {
    return static_cast<std::int32_t>(FrameRows.size());
}

TClippedRect ClipToBuffers(std::int64_t x, std::int64_t y, std::int64_t width,
                           std::int64_t height) {
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t top = std::max<std::int64_t>(y, 0);
    const std::int64_t right = std::min<std::int64_t>(x + width, BufferWidth());
    const std::int64_t bottom = std::min<std::int64_t>(y + height, BufferHeight());
    if (right <= left || bottom <= top) return {};
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
            static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)};
}

namespace {

// ---- Plans: the pixel lists by rows, with their bytes worked out ------------------------------

// Felt in the buffers' byte order: blue, green, red.
constexpr std::uint8_t Felt[3] = {static_cast<std::uint8_t>(FeltColor >> 16),
                                  static_cast<std::uint8_t>(FeltColor >> 8),
                                  static_cast<std::uint8_t>(FeltColor)};

// One pixel list as the plans saw it. BuildSprite fills the lists from Scale and the ball's size
// alone, which TSpriteStamp holds as well; whoever edits a list by hand calls
// InvalidateFramePlans.
struct TListStamp {
    const TSpritePixel* Data = nullptr;
    std::int32_t Last = -2;

    bool Matches(const std::vector<TSpritePixel>& list, std::int32_t last) const {
        return list.data() == Data && last == Last;
    }
};

// The sprite the plans were made from: the inputs BuildSprite makes the lists from, and the lists.
class TSpriteStamp {
  public:
    bool Matches() const {
        return valid_ && Scale == scale_ && BallDiameter == diameter_ && BallRadius == radius_ &&
               SpriteSize == size_ && ShadowOffset == offset_ &&
               body_.Matches(BodyPixels, LastBodyPixel) &&
               edge_.Matches(EdgePixels, LastEdgePixel) &&
               shadow_.Matches(ShadowPixels, LastShadowPixel) &&
               shadowEdge_.Matches(ShadowEdgePixels, LastShadowEdgePixel);
    }
    void Take() {
        valid_ = true;
        scale_ = Scale;
        diameter_ = BallDiameter;
        radius_ = BallRadius;
        size_ = SpriteSize;
        offset_ = ShadowOffset;
        body_ = {BodyPixels.data(), LastBodyPixel};
        edge_ = {EdgePixels.data(), LastEdgePixel};
        shadow_ = {ShadowPixels.data(), LastShadowPixel};
        shadowEdge_ = {ShadowEdgePixels.data(), LastShadowEdgePixel};
    }
    void Forget() { valid_ = false; }

  private:
    bool valid_ = false;
    Extended scale_ = 0, diameter_ = 0, radius_ = 0;
    std::int32_t size_ = 0, offset_ = 0;
    TListStamp body_, edge_, shadow_, shadowEdge_;
};

// Offsets of the cells a plan draws, relative to the sprite's top left corner.
struct TBounds {
    std::int32_t MinX = 0, MinY = 0, MaxX = -1, MaxY = -1;
    void Add(std::int32_t x, std::int32_t y) {
        if (MaxX < MinX) {
            MinX = MaxX = x;
            MinY = MaxY = y;
            return;
        }
        MinX = std::min(MinX, x);
        MaxX = std::max(MaxX, x);
        MinY = std::min(MinY, y);
        MaxY = std::max(MaxY, y);
    }
    bool Inside(std::int32_t left, std::int32_t top, std::int32_t width,
                std::int32_t height) const {
        if (MaxX < MinX) return true;
        return static_cast<std::int64_t>(left) + MinX >= 0 &&
               static_cast<std::int64_t>(top) + MinY >= 0 &&
               static_cast<std::int64_t>(left) + MaxX < width &&
               static_cast<std::int64_t>(top) + MaxY < height;
    }
};

// Consecutive cells of one row whose bytes are copied as one block.
struct TRun {
    std::int32_t OffsetX;
    std::int32_t Count;
    std::uint32_t Bytes; // where its bytes start in the plan's byte image
    std::uint32_t FirstCell;
};

struct TRow {
    std::int32_t OffsetY;
    std::uint32_t FirstRun, EndRun;
    std::uint32_t FirstBlend, EndBlend;
};

// A rim pixel of a ball: the under pixel's share is looked up per frame, the ball's share is fixed.
struct TBlend {
    std::int32_t OffsetX;
    std::uint8_t InvCover;
    std::uint8_t Share[3]; // MulTable[Cover][ShadeRamp[colour][Level]], blue, green, red
};

// A shadow cell, for shadows that fall on anything but the felt.
struct TShadowCell {
    bool Full;
    std::uint8_t Cover;
    std::uint8_t InvCover;
};

struct TBallPlan {
    bool Valid = false;
    TRGB Color{};

    std::vector<TRow> Rows;
    std::vector<TRun> Runs;
    std::vector<TBlend> Blends;
    std::vector<std::uint8_t> Bytes;
    TBounds Bounds;

    bool Matches(const TRGB& color) const {
        return Valid && color.Red == Color.Red && color.Green == Color.Green &&
               color.Blue == Color.Blue;
    }
};

struct TShadowPlan {
    bool Valid = false;
    std::uint16_t Level = 0;

    std::vector<TRow> Rows; // no blends: every shadow cell is a run cell
    std::vector<TRun> Runs;
    std::vector<TShadowCell> Cells;
    std::vector<std::uint8_t> Bytes; // each cell as it falls on the felt
    std::vector<std::uint8_t> FeltRun;
    TBounds Bounds;

    bool Matches() const { return Valid && Level == ShadowLevel; }
};

// One list entry with its place in the order the lists are drawn in.
struct TCell {
    std::int32_t X, Y;
    std::uint32_t Order;
    const TSpritePixel* Pixel;
};

// Sorts by row, then column, keeping the drawing order among entries for the same pixel.
void SortByPlace(std::vector<TCell>& cells) {
    std::sort(cells.begin(), cells.end(), [](const TCell& a, const TCell& b) {
        if (a.Y != b.Y) return a.Y < b.Y;
        if (a.X != b.X) return a.X < b.X;
        return a.Order < b.Order;
    });
}

// Of several entries for the same pixel that overwrite it, the last one drawn decides.
void KeepLastPerPixel(std::vector<TCell>& cells) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i + 1 < cells.size() && cells[i + 1].X == cells[i].X && cells[i + 1].Y == cells[i].Y)
            continue;
        cells[kept++] = cells[i];
    }
    cells.resize(kept);
}

void Collect(std::vector<TCell>& cells, const std::vector<TSpritePixel>& list, std::int32_t last,
             std::uint32_t firstOrder) {
    for (std::int32_t i = 0; i <= last; ++i) {
        const TSpritePixel& p = list[static_cast<std::size_t>(i)];
        cells.push_back({p.OffsetX, p.OffsetY, firstOrder + static_cast<std::uint32_t>(i), &p});
    }
}

// Cuts sorted, distinct cells into runs of neighbours within one row, calling addCell for each
// cell in order; a run's bytes start at 3 bytes per cell before it.
template <typename AddCell>
void CutIntoRuns(const std::vector<TCell>& cells, std::vector<TRun>& runs, AddCell addCell) {
    std::uint32_t bytes = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const TCell& c = cells[i];
        const bool joins = i > 0 && cells[i - 1].Y == c.Y && cells[i - 1].X + 1 == c.X;
        if (joins)
            ++runs.back().Count;
        else
            runs.push_back({c.X, 1, bytes, static_cast<std::uint32_t>(i)});
        addCell(c);
        bytes += 3;
    }
}

void BuildBallPlan(TBallPlan& plan, const TRGB& color) {
    plan = TBallPlan{};
    plan.Color = color;
    const std::uint8_t channel[3] = {color.Blue, color.Green, color.Red};

    std::vector<TCell> body;
    Collect(body, BodyPixels, LastBodyPixel, 0);
    SortByPlace(body);
    KeepLastPerPixel(body);
    std::vector<TCell> edge;
    Collect(edge, EdgePixels, LastEdgePixel, 0);
    SortByPlace(edge);

    CutIntoRuns(body, plan.Runs, [&](const TCell& c) {
        for (int k = 0; k < 3; ++k)
            plan.Bytes.push_back(ShadeRamp[channel[k]][c.Pixel->Level]);
        plan.Bounds.Add(c.X, c.Y);
    });
    for (const TCell& c : edge) {
        TBlend blend{c.X, c.Pixel->InvCover, {}};
        for (int k = 0; k < 3; ++k)
            blend.Share[k] = MulTable[c.Pixel->Cover][ShadeRamp[channel[k]][c.Pixel->Level]];
        plan.Blends.push_back(blend);
        plan.Bounds.Add(c.X, c.Y);
    }

    // Rows in order; in each, the body runs before the rim pixels, so that a pixel in both lists
    // is drawn, then blended, as the lists say.
    std::size_t run = 0, blend = 0;
    while (run < plan.Runs.size() || blend < edge.size()) {
        const std::int32_t runY = run < plan.Runs.size() ? body[plan.Runs[run].FirstCell].Y : 0;
        const std::int32_t blendY = blend < edge.size() ? edge[blend].Y : 0;
        const std::int32_t y = run == plan.Runs.size() ? blendY
                               : blend == edge.size()  ? runY
                                                       : std::min(runY, blendY);
        TRow row{y, static_cast<std::uint32_t>(run), 0, static_cast<std::uint32_t>(blend), 0};
        while (run < plan.Runs.size() && body[plan.Runs[run].FirstCell].Y == y)
            ++run;
        while (blend < edge.size() && edge[blend].Y == y)
            ++blend;
        row.EndRun = static_cast<std::uint32_t>(run);
        row.EndBlend = static_cast<std::uint32_t>(blend);
        plan.Rows.push_back(row);
    }
    plan.Valid = true;
}

void BuildShadowPlan(TShadowPlan& plan) {
    plan = TShadowPlan{};
    plan.Level = ShadowLevel;
    const std::uint16_t level = ShadowLevel;

    // Both lists read only Background, so the last entry for a pixel decides it.
    std::vector<TCell> cells;
    Collect(cells, ShadowPixels, LastShadowPixel, 0);
    const auto shadowCount = static_cast<std::uint32_t>(LastShadowPixel + 1);
    Collect(cells, ShadowEdgePixels, LastShadowEdgePixel, shadowCount);
    SortByPlace(cells);
    KeepLastPerPixel(cells);

    CutIntoRuns(cells, plan.Runs, [&](const TCell& c) {
        const bool full = c.Order < shadowCount;
        plan.Cells.push_back({full, c.Pixel->Cover, c.Pixel->InvCover});
        for (int k = 0; k < 3; ++k) {
            const std::uint8_t g = Felt[k];
            plan.Bytes.push_back(
                full ? ShadeRamp[g][level]
                     : static_cast<std::uint8_t>(MulTable[c.Pixel->InvCover][g] +
                                                 MulTable[c.Pixel->Cover][ShadeRamp[g][level]]));
        }
        plan.Bounds.Add(c.X, c.Y);
    });

    std::int32_t longest = 0;
    for (std::size_t run = 0; run < plan.Runs.size();) {
        const std::int32_t y = cells[plan.Runs[run].FirstCell].Y;
        TRow row{y, static_cast<std::uint32_t>(run), 0, 0, 0};
        for (; run < plan.Runs.size() && cells[plan.Runs[run].FirstCell].Y == y; ++run)
            longest = std::max(longest, plan.Runs[run].Count);
        row.EndRun = static_cast<std::uint32_t>(run);
        plan.Rows.push_back(row);
    }
    for (std::int32_t i = 0; i < longest; ++i)
        plan.FeltRun.insert(plan.FeltRun.end(), Felt, Felt + 3);
    plan.Valid = true;
}

TSpriteStamp PlannedSprite;
TBallPlan BallPlans[2];
TShadowPlan ShadowPlan;

// Drops every plan when the sprite is not the one they were made from.
void CheckSprite() {
    if (PlannedSprite.Matches()) return;
    BallPlans[0].Valid = BallPlans[1].Valid = ShadowPlan.Valid = false;
    PlannedSprite.Take();
}

const TBallPlan& BallPlanFor(int ball) {
    const TRGB& color = Balls[ball].Color;
    if (BallPlans[ball].Matches(color)) return BallPlans[ball];
    if (BallPlans[1 - ball].Matches(color)) return BallPlans[1 - ball];
    BuildBallPlan(BallPlans[ball], color);
    return BallPlans[ball];
}

const TShadowPlan& CurrentShadowPlan() {
    if (!ShadowPlan.Matches()) BuildShadowPlan(ShadowPlan);
    return ShadowPlan;
}

// ---- Passes ------------------------------------------------------------------------------------

std::int32_t SquareSize() {
    return SpriteSize + ShadowOffset;
}

void Wipe(const TBall& ball) {
    const std::int32_t side = SquareSize();
    const std::int32_t width = BufferWidth();
    const std::int32_t height = BufferHeight();
    if (ball.PrevLeft >= 0 && ball.PrevTop >= 0 && ball.PrevLeft + side <= width &&
        ball.PrevTop + side <= height) {
        const std::size_t offset = 3 * static_cast<std::size_t>(ball.PrevLeft);
        for (std::int32_t r = 0; r < side; ++r) {
            const auto row = static_cast<std::size_t>(ball.PrevTop + r);
            std::memcpy(FrameRows[row] + offset, BackgroundRows[row] + offset,
                        static_cast<std::size_t>(RowSpanBytes));
        }
        return;
    }
    const TClippedRect part = ClipToBuffers(ball.PrevLeft, ball.PrevTop, side, side);
    if (part.Empty()) return;
    const std::size_t offset = 3 * static_cast<std::size_t>(part.X);
    for (std::int32_t r = 0; r < part.Height; ++r) {
        const auto row = static_cast<std::size_t>(part.Y + r);
        std::memcpy(FrameRows[row] + offset, BackgroundRows[row] + offset,
                    3 * static_cast<std::size_t>(part.Width));
    }
}

void PlaceBall(TBall& ball) {
    ball.Top = static_cast<std::int32_t>(Trunc(ball.Y * Scale) - HalfSprite);
    ball.Left = static_cast<std::int32_t>(Trunc(ball.X * Scale) - HalfSprite);
}

// The part of a run that lies inside the buffers: cells [skip, skip + count) of it.
struct TRunPart {
    std::int32_t X;
    std::int32_t Skip;
    std::int32_t Count;
};

template <bool Checked>
bool RunPart(const TRun& run, std::int32_t left, std::int32_t width, TRunPart& part) {
    part = {left + run.OffsetX, 0, run.Count};
    if constexpr (Checked) {
        const std::int64_t x = static_cast<std::int64_t>(left) + run.OffsetX;
        const std::int64_t from = std::max<std::int64_t>(x, 0);
        const std::int64_t to = std::min<std::int64_t>(x + run.Count, width);
        if (to <= from) return false;
        part = {static_cast<std::int32_t>(from), static_cast<std::int32_t>(from - x),
                static_cast<std::int32_t>(to - from)};
    }
    return true;
}

// Plans and rows are copied into locals: every byte stored into Frame might otherwise alias them.
// memcmp(a, b, length) == 0, for the short runs of a shadow that are nearly always equal. The C
// library of WebAssembly compares byte by byte: there, eight bytes a step with no early way out.
bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
#if defined(__wasm__)
    std::uint64_t differ = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        differ |= x ^ y;
    }
    for (; i < length; ++i)
        differ |= static_cast<std::uint64_t>(a[i] ^ b[i]);
    return differ == 0;
#else
    return std::memcmp(a, b, length) == 0;
#endif
}

template <bool Checked>
void DrawShadow(const TShadowPlan& plan, std::int32_t left, std::int32_t top) {
    const std::int32_t width = BufferWidth();
    const std::int32_t height = BufferHeight();
    const std::uint16_t level = plan.Level;
    const std::uint8_t* const bytes = plan.Bytes.data();
    const std::uint8_t* const felt = plan.FeltRun.data();
    const TRun* const runs = plan.Runs.data();
    const TShadowCell* const cells = plan.Cells.data();
    std::uint8_t* const* const frameRows = FrameRows.data();
    std::uint8_t* const* const bgRows = BackgroundRows.data();
    const TRow* const rowsEnd = plan.Rows.data() + plan.Rows.size();
    for (const TRow* it = plan.Rows.data(); it != rowsEnd; ++it) {
        const TRow row = *it;
        const std::int64_t y = static_cast<std::int64_t>(top) + row.OffsetY;
        if constexpr (Checked) {
            if (y < 0 || y >= height) continue;
        }
        std::uint8_t* const frame = frameRows[y];
        const std::uint8_t* const bg = bgRows[y];
        for (std::uint32_t r = row.FirstRun; r < row.EndRun; ++r) {
            const TRun run = runs[r];
            TRunPart part;
            if (!RunPart<Checked>(run, left, width, part)) continue;
            const std::size_t at = 3 * static_cast<std::size_t>(part.X);
            const std::size_t length = 3 * static_cast<std::size_t>(part.Count);
            if (SameBytes(bg + at, felt, length)) {
                std::memcpy(frame + at, bytes + run.Bytes + 3 * static_cast<std::size_t>(part.Skip),
                            length);
                continue;
            }
            const TShadowCell* cell = cells + run.FirstCell + static_cast<std::uint32_t>(part.Skip);
            for (std::size_t i = at; i < at + length; i += 3, ++cell) {
                const TShadowCell c = *cell;
                for (std::size_t k = 0; k < 3; ++k) {
                    const std::uint8_t g = bg[i + k];
                    ScratchPixel[k] =
                        c.Full ? ShadeRamp[g][level]
                               : static_cast<std::uint8_t>(MulTable[c.InvCover][g] +
                                                           MulTable[c.Cover][ShadeRamp[g][level]]);
                }
                std::memcpy(frame + i, ScratchPixel, 3);
            }
        }
    }
}

template <bool Checked> void DrawBall(const TBallPlan& plan, std::int32_t left, std::int32_t top) {
    const std::int32_t width = BufferWidth();
    const std::int32_t height = BufferHeight();
    const std::uint8_t* const bytes = plan.Bytes.data();
    const TRun* const runs = plan.Runs.data();
    const TBlend* const blends = plan.Blends.data();
    std::uint8_t* const* const frameRows = FrameRows.data();
    const TRow* const rowsEnd = plan.Rows.data() + plan.Rows.size();
    for (const TRow* it = plan.Rows.data(); it != rowsEnd; ++it) {
        const TRow row = *it;
        const std::int64_t y = static_cast<std::int64_t>(top) + row.OffsetY;
        if constexpr (Checked) {
            if (y < 0 || y >= height) continue;
        }
        std::uint8_t* const frame = frameRows[y];
        for (std::uint32_t r = row.FirstRun; r < row.EndRun; ++r) {
            const TRun run = runs[r];
            TRunPart part;
            if (!RunPart<Checked>(run, left, width, part)) continue;
            std::memcpy(frame + 3 * static_cast<std::size_t>(part.X),
                        bytes + run.Bytes + 3 * static_cast<std::size_t>(part.Skip),
                        3 * static_cast<std::size_t>(part.Count));
        }
        for (std::uint32_t b = row.FirstBlend; b < row.EndBlend; ++b) {
            const TBlend blend = blends[b];
            const std::int64_t x = static_cast<std::int64_t>(left) + blend.OffsetX;
            if constexpr (Checked) {
                if (x < 0 || x >= width) continue;
            }
            std::uint8_t* const pixel = frame + 3 * x;
            const std::uint8_t* const under = MulTable[blend.InvCover];
            const std::uint8_t blue = under[pixel[0]];
            const std::uint8_t green = under[pixel[1]];
            const std::uint8_t red = under[pixel[2]];
            pixel[0] = static_cast<std::uint8_t>(blue + blend.Share[0]);
            pixel[1] = static_cast<std::uint8_t>(green + blend.Share[1]);
            pixel[2] = static_cast<std::uint8_t>(red + blend.Share[2]);
        }
    }
}

} // namespace

void InvalidateFramePlans() {
    PlannedSprite.Forget();
    BallPlans[0].Valid = BallPlans[1].Valid = ShadowPlan.Valid = false;
}

void ComposeFrame() {
    for (const TBall& ball : Balls)
        Wipe(ball);
    CheckSprite();
    const TShadowPlan& shadow = CurrentShadowPlan();
    const std::int32_t width = BufferWidth();
    const std::int32_t height = BufferHeight();
    for (TBall& ball : Balls) {
        PlaceBall(ball);
        if (shadow.Bounds.Inside(ball.Left, ball.Top, width, height))
            DrawShadow<false>(shadow, ball.Left, ball.Top);
        else
            DrawShadow<true>(shadow, ball.Left, ball.Top);
    }
    for (int b = 0; b < 2; ++b) {
        const TBallPlan& plan = BallPlanFor(b);
        if (plan.Bounds.Inside(Balls[b].Left, Balls[b].Top, width, height))
            DrawBall<false>(plan, Balls[b].Left, Balls[b].Top);
        else
            DrawBall<true>(plan, Balls[b].Left, Balls[b].Top);
    }
}

void RenderFrame() {
    ComposeFrame();
    PresentFrame();
}
