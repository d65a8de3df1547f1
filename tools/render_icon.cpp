// qv-render-icon: the program's icon, drawn by the program's own sprite code at build time.
//
//   qv-render-icon png SIZE FILE          one PNG of SIZE x SIZE pixels
//   qv-render-icon maskable SIZE FILE     one opaque PNG: the ball on the felt, inside the middle
//                                         circle that a platform's mask of any shape keeps
//   qv-render-icon ico FILE SIZE...       a Windows icon holding every SIZE (1 to 256)
//
// For each size the sprite is built for the widest screen whose ball and shadow square fits the
// icon, and the ball with its shadow is drawn centred on a transparent background: the body
// opaque, the rim with its coverage as alpha, the shadow as the darkening the felt receives under
// it (black at the alpha that ShadeRamp takes away from white). Sizes below 256 go into the .ico as
// 32-bit bitmaps with their mask, which every Windows version reads; 256 goes in as a PNG.
#include "common/world.h"
#include "extended/x87.h"
#include "platform/rtl.h"
#include "sprite/sprite.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int MaxSize = 4096;

using TBytes = std::vector<std::uint8_t>;

struct TImage {
    int Size = 0;
    TBytes Rgba; // straight (not premultiplied) alpha, rows top to bottom
};

// The world of a 4:3 screen of the given width, as start-up derives it.
void SetUpWorldForWidth(int width) {
    SetUpWorld(width, width * 3 / 4);
}

// The widest screen whose sprite square (ball and shadow margin) is at most size pixels.
void BuildSpriteForIcon(int size) {
    // The square is about 30 world units across; start just above and walk down.
    for (int width = size * WorldWidth / 30 + 2; width > 1; --width) {
        SetUpWorldForWidth(width);
        BuildSprite();
        if (SpriteSize + ShadowOffset <= size) return;
    }
    SetUpWorldForWidth(1);
    BuildSprite();
}

// Straight-alpha "over": the colour (r, g, b) with alpha a laid on the pixel.
void Over(std::uint8_t* pixel, int r, int g, int b, int a) {
    const int below = pixel[3] * (255 - a);
    const int out = a * 255 + below; // alpha times 255
    if (out == 0) return;
    const auto mix = [&](int top, int bottom) {
        return static_cast<std::uint8_t>((top * a * 255 + bottom * below + out / 2) / out);
    };
    pixel[0] = mix(r, pixel[0]);
    pixel[1] = mix(g, pixel[1]);
    pixel[2] = mix(b, pixel[2]);
    pixel[3] = static_cast<std::uint8_t>((out + 127) / 255);
}

TImage RenderIcon(int size) {
    BuildSpriteForIcon(size);
    TImage image{size, TBytes(static_cast<std::size_t>(size) * size * 4, 0)};
    const int origin = (size - (SpriteSize + ShadowOffset)) / 2;
    const auto at = [&](const TSpritePixel& p) -> std::uint8_t* {
        const int x = origin + p.OffsetX;
        const int y = origin + p.OffsetY;
        if (x < 0 || y < 0 || x >= size || y >= size) return nullptr;
        return &image.Rgba[(static_cast<std::size_t>(y) * size + x) * 4];
    };
    const int shadowAlpha = 255 - ShadeRamp[255][ShadowLevel];
    const TRGB ball{255, 0, 0};
    const auto shade = [&](std::uint16_t level, std::uint8_t channel) {
        return static_cast<int>(ShadeRamp[channel][level]);
    };
    for (const TSpritePixel& p : ShadowPixels)
        if (auto* pixel = at(p)) Over(pixel, 0, 0, 0, shadowAlpha);
    for (const TSpritePixel& p : ShadowEdgePixels)
        if (auto* pixel = at(p)) Over(pixel, 0, 0, 0, MulTable[p.Cover][shadowAlpha]);
    for (const TSpritePixel& p : BodyPixels)
        if (auto* pixel = at(p))
            Over(pixel, shade(p.Level, ball.Red), shade(p.Level, ball.Green),
                 shade(p.Level, ball.Blue), 255);
    for (const TSpritePixel& p : EdgePixels)
        if (auto* pixel = at(p))
            Over(pixel, shade(p.Level, ball.Red), shade(p.Level, ball.Green),
                 shade(p.Level, ball.Blue), p.Cover);
    return image;
}

// The ball inside the circle of 80 % of the side that a maskable icon keeps whatever shape the
// platform cuts (a circle, a rounded square, a drop): drawn as an icon of the largest square that
// circle holds, then laid centred on a square of opaque felt.
TImage RenderMaskable(int size) {
    const int inner = std::max(1, size * 56 / 100); // 0.8 / sqrt(2) = 0.566
    const TImage ball = RenderIcon(inner);
    TImage image{size, TBytes(static_cast<std::size_t>(size) * size * 4, 0)};
    for (std::size_t i = 0; i < image.Rgba.size(); i += 4) {
        image.Rgba[i] = static_cast<std::uint8_t>(FeltColor & 0xFF);
        image.Rgba[i + 1] = static_cast<std::uint8_t>((FeltColor >> 8) & 0xFF);
        image.Rgba[i + 2] = static_cast<std::uint8_t>((FeltColor >> 16) & 0xFF);
        image.Rgba[i + 3] = 255;
    }
    const int origin = (size - inner) / 2;
    for (int y = 0; y < inner; ++y)
        for (int x = 0; x < inner; ++x) {
            const std::uint8_t* from = &ball.Rgba[(static_cast<std::size_t>(y) * inner + x) * 4];
            Over(&image.Rgba[(static_cast<std::size_t>(y + origin) * size + x + origin) * 4],
                 from[0], from[1], from[2], from[3]);
        }
    return image;
}

// ---- PNG -------------------------------------------------------------------------------------

void PutBig32(TBytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(TBytes& out, const char* type, const TBytes& data) {
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    PutBig32(out, static_cast<std::uint32_t>(crc));
}

bool EncodePng(const TImage& image, TBytes& out) {
    const auto size = static_cast<std::uint32_t>(image.Size);
    TBytes header;
    PutBig32(header, size);
    PutBig32(header, size);
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter, no interlace

    const std::size_t stride = static_cast<std::size_t>(size) * 4;
    TBytes raw;
    raw.reserve((stride + 1) * size);
    for (std::size_t y = 0; y < size; ++y) {
        raw.push_back(0); // no filter on this row
        raw.insert(raw.end(), image.Rgba.begin() + static_cast<std::ptrdiff_t>(y * stride),
                   image.Rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride));
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    TBytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return false;
    packed.resize(packedSize);

    out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", packed);
    PutChunk(out, "IEND", {});
    return true;
}

// ---- ICO -------------------------------------------------------------------------------------

void PutLittle(TBytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A 32-bit bottom-up bitmap, twice as high as wide as an icon's header says, then its AND mask.
TBytes EncodeIconBitmap(const TImage& image) {
    const auto size = static_cast<std::uint32_t>(image.Size);
    const std::uint32_t maskStride = (size + 31) / 32 * 4;
    TBytes out;
    PutLittle(out, 40, 4); // header size
    PutLittle(out, size, 4);
    PutLittle(out, size * 2, 4);
    PutLittle(out, 1, 2);  // planes
    PutLittle(out, 32, 2); // bits a pixel
    PutLittle(out, 0, 4);  // no compression
    PutLittle(out, size * size * 4 + maskStride * size, 4);
    for (int i = 0; i < 4; ++i)
        PutLittle(out, 0, 4);
    for (std::uint32_t row = size; row-- > 0;)
        for (std::uint32_t x = 0; x < size; ++x) {
            const std::uint8_t* p = &image.Rgba[(row * size + x) * 4];
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    for (std::uint32_t row = size; row-- > 0;) {
        TBytes mask(maskStride, 0);
        for (std::uint32_t x = 0; x < size; ++x)
            if (image.Rgba[(row * size + x) * 4 + 3] == 0)
                mask[x / 8] = static_cast<std::uint8_t>(mask[x / 8] | (0x80 >> (x % 8)));
        out.insert(out.end(), mask.begin(), mask.end());
    }
    return out;
}

bool EncodeIco(const std::vector<int>& sizes, TBytes& out) {
    std::vector<TBytes> images;
    for (const int size : sizes) {
        const TImage image = RenderIcon(size);
        TBytes data;
        if (size < 256) {
            data = EncodeIconBitmap(image);
        } else if (!EncodePng(image, data)) {
            return false;
        }
        images.push_back(std::move(data));
    }
    out.clear();
    PutLittle(out, 0, 2); // reserved
    PutLittle(out, 1, 2); // an icon, not a cursor
    PutLittle(out, static_cast<std::uint32_t>(sizes.size()), 2);
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto side = static_cast<std::uint32_t>(sizes[i] % 256); // 0 stands for 256
        PutLittle(out, side, 1);
        PutLittle(out, side, 1);
        PutLittle(out, 0, 1); // no palette
        PutLittle(out, 0, 1);
        PutLittle(out, 1, 2);  // planes
        PutLittle(out, 32, 2); // bits a pixel
        PutLittle(out, static_cast<std::uint32_t>(images[i].size()), 4);
        PutLittle(out, offset, 4);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const TBytes& data : images)
        out.insert(out.end(), data.begin(), data.end());
    return true;
}

// ---- Command line ----------------------------------------------------------------------------

bool ParseSize(std::string_view text, int limit, int& size) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    return error == std::errc() && end == text.data() + text.size() && size >= 1 && size <= limit;
}

bool WriteFile(const std::string& path, const TBytes& data) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(file.flush());
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "qv-render-icon: %s\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string usage =
        "usage: qv-render-icon png SIZE FILE | qv-render-icon maskable SIZE FILE | "
        "qv-render-icon ico FILE SIZE...";
    UseExtendedPrecision();
    TBytes data;
    std::string path;
    if (args.size() == 3 && (args[0] == "png" || args[0] == "maskable")) {
        int size = 0;
        if (!ParseSize(args[1], MaxSize, size))
            return Fail("size " + args[1] + " is not a whole number from 1 to 4096");
        path = args[2];
        const TImage image = args[0] == "png" ? RenderIcon(size) : RenderMaskable(size);
        if (!EncodePng(image, data)) return Fail("compression failed");
    } else if (args.size() >= 3 && args[0] == "ico") {
        path = args[1];
        std::vector<int> sizes;
        for (std::size_t i = 2; i < args.size(); ++i) {
            int size = 0;
            if (!ParseSize(args[i], 256, size))
                return Fail("icon size " + args[i] + " is not a whole number from 1 to 256");
            sizes.push_back(size);
        }
        if (!EncodeIco(sizes, data)) return Fail("compression failed");
    } else {
        return Fail(usage);
    }
    if (!WriteFile(path, data)) return Fail("cannot write " + path);
    return 0;
}
