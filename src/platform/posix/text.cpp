// Client-side text: the desktop's default sans-serif font through fontconfig, rendered with
// FreeType into a 24-bit box, black on white, without smoothing, as the Windows default
// device-context font looks.
//
// Platforms: Linux (any display driver that draws its own text).
// Relies on: fontconfig, FreeType.
// Does not: kern, shape, or draw characters the font lacks (they take the font's own
// replacement glyph).
#include "platform/posix/text.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace posix {

namespace {

// The code points of Windows-1252 from 0x80 to 0x9F; the rest are Latin-1.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

char32_t CodePoint(unsigned char c) {
    return c >= 0x80 && c < 0xA0 ? kWindows1252High[c - 0x80] : c;
}

// The file and face index of the best sans-serif match, or empty.
std::string FindSansSerif(const char* configFile, int& index, std::string& failure) {
    // Both branches leave a configuration this function owns, so every exit after this point has
    // to destroy it. A custom file is loaded into its own new configuration and does not mix with
    // the system's.
    FcConfig* config = nullptr;
    if (configFile != nullptr) {
        config = FcConfigCreate();
        if (config == nullptr ||
            !FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(configFile), FcTrue) ||
            !FcConfigBuildFonts(config)) {
            // A configuration that failed halfway through parsing or font building still holds
            // resources; only a failed create leaves nothing to free.
            if (config != nullptr) FcConfigDestroy(config);
            failure = std::string("fontconfig cannot read '") + configFile + "'";
            return {};
        }
    } else {
        config = FcInitLoadConfigAndFonts();
        if (config == nullptr) {
            failure = "fontconfig cannot start";
            return {};
        }
    }
    std::string file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    // Both substitutions must run before the match: the first applies the configuration's aliases,
    // which turn the generic family name into real ones, and the second fills in the properties
    // the pattern leaves open. FcFontMatch gives wrong results without them.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcChar8* path = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
        path != nullptr) {
        // The path points into the match's own storage, so it is copied before the pattern is
        // destroyed below.
        file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    } else {
        failure = "fontconfig finds no font";
    }
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return file;
}

// Shared by the whole process, so that OpenReadoutFont prints its message once however many
// renderers fail to open.
std::atomic<bool> reported{false};

} // namespace

// Owns the FreeType handles. The face goes first because closing the library also frees its faces.
// The null checks let Open return early at any stage and still release just what was made.
struct TextRenderer::Font {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Font() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

std::unique_ptr<TextRenderer> TextRenderer::Open(double scale, std::string& failure,
                                                 const char* configFile) {
    int index = 0;
    const std::string file = FindSansSerif(configFile, index, failure);
    if (file.empty()) return nullptr;
    auto font = std::make_unique<Font>();
    if (FT_Init_FreeType(&font->library) != 0) {
        failure = "FreeType cannot start";
        return nullptr;
    }
    if (FT_New_Face(font->library, file.c_str(), index, &font->face) != 0) {
        failure = "FreeType cannot load '" + file + "'";
        return nullptr;
    }
    // Zero, negative and NaN scales all fail the comparison and fall back to 1.0. At a scale of
    // 1.5 the line is 24 pixels high and the em is 19.5, rounded to 20.
    const double s = scale > 0 ? scale : 1.0;
    const int lineHeight = std::max(1, static_cast<int>(std::lround(16.0 * s)));
    // A 13-pixel em at 96 dots per inch fills the 16-pixel line as the system font does.
    const auto pixels = static_cast<FT_UInt>(std::max(1L, std::lround(13.0 * s)));
    if (FT_Set_Pixel_Sizes(font->face, 0, pixels) != 0) {
        failure = "FreeType cannot size '" + file + "'";
        return nullptr;
    }
    const FT_Size_Metrics& m = font->face->size->metrics;
    // FreeType gives these in 64ths of a pixel, with the descender negative below the baseline;
    // adding 63 before the shift rounds up, so no partial row is lost. An ascender of 704 and a
    // descender of -160 give 11 and 3 rows. In a 16-pixel line the 2 spare rows are halved, which
    // puts the baseline at 12.
    const int ascent = static_cast<int>((m.ascender + 63) >> 6);
    const int descent = static_cast<int>((-m.descender + 63) >> 6);
    const int baseline = ascent + std::max(0, (lineHeight - ascent - descent) / 2);
    return std::unique_ptr<TextRenderer>(
        new TextRenderer(std::move(font), lineHeight, std::min(baseline, lineHeight)));
}

TextRenderer::TextRenderer(std::unique_ptr<Font> font, int lineHeight, int baseline)
    : font_(std::move(font)), lineHeight_(lineHeight), baseline_(baseline) {}

// Defined here because destroying font_ needs the complete Font, which the header only declares.
TextRenderer::~TextRenderer() = default;

// Fills the cache entry on first use. The entry is marked loaded before the attempt, so a
// character that fails to load is not tried again and stays empty, with no advance. The pixels are
// copied out because the face has a single glyph slot, which the next load overwrites.
const TextRenderer::Glyph& TextRenderer::GlyphOf(unsigned char c) {
    Glyph& g = glyphs_[c];
    if (g.loaded) return g;
    g.loaded = true;
    FT_Face face = font_->face;
    if (FT_Load_Char(face, CodePoint(c),
                     FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
        return g;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(bitmap.width);
    g.rows = static_cast<int>(bitmap.rows);
    // Rounds 64ths to the nearest pixel: 450 becomes 7 and 480 becomes 8.
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g.coverage.assign(static_cast<std::size_t>(g.width) * g.rows, 0);
    for (int y = 0; y < g.rows; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        for (int x = 0; x < g.width; ++x) {
            // Monochrome rows pack eight pixels to a byte, leftmost in the high bit: x = 10 tests
            // mask 0x20 of byte 1. Any other mode is read as one byte per pixel and cut at half.
            const bool ink = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                 ? (row[x / 8] & (0x80 >> (x % 8))) != 0
                                 : row[x] >= 128;
            g.coverage[static_cast<std::size_t>(y) * g.width + x] = ink ? 255 : 0;
        }
    }
    return g;
}

Surface TextRenderer::Render(const char* text, int length) {
    int width = 0;
    for (int i = 0; i < length; ++i)
        width += GlyphOf(static_cast<unsigned char>(text[i])).advance;
    if (width <= 0) return {};
    // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and a stride of 16.
    const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    box_.assign(stride * static_cast<std::size_t>(lineHeight_), 0xFF);
    int pen = 0;
    for (int i = 0; i < length; ++i) {
        const Glyph& g = GlyphOf(static_cast<unsigned char>(text[i]));
        for (int y = 0; y < g.rows; ++y) {
            const int boxY = baseline_ - g.top + y;
            if (boxY < 0 || boxY >= lineHeight_) continue;
            for (int x = 0; x < g.width; ++x) {
                // A glyph may reach left of the pen or past its advance, so pixels are clipped to
                // the box one by one. Only ink is written, so a neighbour's blank pixels never
                // erase it.
                const int boxX = pen + g.left + x;
                if (boxX < 0 || boxX >= width ||
                    g.coverage[static_cast<std::size_t>(y) * g.width + x] == 0)
                    continue;
                std::memset(box_.data() + static_cast<std::size_t>(boxY) * stride + 3 * boxX, 0, 3);
            }
        }
        pen += g.advance;
    }
    return {box_.data(), width, lineHeight_, stride};
}

std::unique_ptr<TextRenderer> OpenReadoutFont(double scale, const char* configFile) {
    std::string why;
    auto renderer = TextRenderer::Open(scale, why, configFile);
    // The flag is touched only after a failure, and the atomic exchange lets just one of several
    // failing threads print.
    if (!renderer && !reported.exchange(true))
        std::fprintf(stderr,
                     "quorvelantix: no font for the readout (%s); the readout is left out\n",
                     why.c_str());
    return renderer;
}

} // namespace posix
