// What the floor programs copy from: a 24-bit blue-green-red buffer of the felt colour, rows
// padded to 4 bytes, as the toy's frame buffers are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace floor_program {

constexpr std::uint8_t FeltBgr[3] = {0x39, 0x97, 0x02};

struct Source {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::unique_ptr<std::uint8_t[]> bits;
};

inline Source FeltBuffer(int width, int height) {
    Source s;
    s.width = width;
    s.height = height;
    s.stride = (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    s.bits =
        std::make_unique_for_overwrite<std::uint8_t[]>(s.stride * static_cast<std::size_t>(height));
    std::uint8_t* row = s.bits.get();
    for (int x = 0; x < width; ++x)
        std::memcpy(row + 3 * static_cast<std::size_t>(x), FeltBgr, 3);
    for (int y = 1; y < height; ++y)
        std::memcpy(row + static_cast<std::size_t>(y) * s.stride, row, s.stride);
    return s;
}

} // namespace floor_program
