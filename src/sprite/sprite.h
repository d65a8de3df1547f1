// The ball sprite: BuildSprite, and its pieces, visible to tests.
#pragma once

#include <cstdint>
#include <vector>

// Computes the sprite metrics, the four pixel lists and the two colour tables for the current
// Scale and BallDiameter.
void BuildSprite();

// The anti-aliased footprint of one ball, N x N cells indexed [column][row].
class TCoverageMask {
  public:
    explicit TCoverageMask(std::int32_t size)
        : size_(size), cells_(static_cast<std::size_t>(size) * static_cast<std::size_t>(size)) {}
    std::int32_t Size() const { return size_; }
    float& At(std::int32_t column, std::int32_t row) {
        return cells_[static_cast<std::size_t>(column) * static_cast<std::size_t>(size_) +
                      static_cast<std::size_t>(row)];
    }
    float At(std::int32_t column, std::int32_t row) const {
        return cells_[static_cast<std::size_t>(column) * static_cast<std::size_t>(size_) +
                      static_cast<std::size_t>(row)];
    }

  private:
    std::int32_t size_;
    std::vector<float> cells_;
};

// The ball's radius in subsamples at the current Scale.
std::int64_t SubsampleRadius();
// Pass 1: subsample hits per cell, 0..900.
void AccumulateHits(TCoverageMask& mask);
// Pass 2: hits to coverage bytes, counting the entries of the four pixel lists on the way.
void ConvertToCoverage(TCoverageMask& mask);

// Whether cell (i, j) casts a shadow pixel that the ball does not cover.
bool PassesShadowTest(std::int32_t i, std::int32_t j);
// ShadeRamp column of cell (i, j).
std::uint16_t ShadeLevel(std::int32_t i, std::int32_t j);
// Sizes the four lists from the counts of pass 2 and fills them from the mask.
void FillPixelLists(const TCoverageMask& mask);

void FillMulTable();
void FillShadeRamp();
