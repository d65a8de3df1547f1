/*
 * Turns the program's global state into single-line JSON text on a stream the caller has opened.
 * One dump covers the built sprite and the other the end of a run, and both are put together by
 * hand, with commas and quotes written in place. Values are read straight from the globals without
 * a lock, so the sprite must be built, or the run over, before the matching call. Stream errors
 * are not tested here; the headless tool finds them when it flushes.
 */
#include "tools/json_out.h"

#include "common/world.h"
#include "platform/headless/headless.h"
#include "platform/rtl.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// `last` is an index and is itself written, so 0 gives one entry and -1 gives an empty array.
void WriteList(std::ostream& out, const char* name, const std::vector<TSpritePixel>& list,
               std::int32_t last) {
    out << '"' << name << "\":[";
    for (std::int32_t i = 0; i <= last; ++i) {
        const TSpritePixel& p = list[static_cast<std::size_t>(i)];
        if (i != 0) out << ',';
        out << '[' << p.OffsetX << ',' << p.OffsetY << ',' << p.Level << ',' << int{p.Cover} << ','
            << int{p.InvCover} << ']';
    }
    out << ']';
}

// Flattens the table row by row: entry [r][c] lands at index r * Columns + c. The int{} matters
// because a bare uint8_t is streamed as a character, 65 as A.
template <std::size_t Rows, std::size_t Columns>
void WriteTable(std::ostream& out, const char* name, const std::uint8_t (&table)[Rows][Columns]) {
    out << '"' << name << "\":[";
    for (std::size_t r = 0; r < Rows; ++r)
        for (std::size_t c = 0; c < Columns; ++c)
            out << (r + c == 0 ? "" : ",") << int{table[r][c]};
    out << ']';
}

// Callers put the result in quotes, since many JSON readers parse a bare number as a double and
// could round it.
std::string Exact(Extended value) {
    return ExactText(value, 21);
}

std::string Quoted(const std::string& text) {
    std::string result = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') result += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            result += escaped;
        } else {
            result += c;
        }
    }
    return result + '"';
}

} // namespace

void WriteSpriteJson(std::ostream& out) {
    out << "{\"screen\":[" << ScreenWidth << ',' << ScreenHeight << "],";
    out << "\"SpriteSize\":" << SpriteSize << ",\"HalfSprite\":" << HalfSprite
        << ",\"ShadowOffset\":" << ShadowOffset << ",\"RowSpanBytes\":" << RowSpanBytes << ',';
    WriteList(out, "BodyPixels", BodyPixels, LastBodyPixel);
    out << ',';
    WriteList(out, "EdgePixels", EdgePixels, LastEdgePixel);
    out << ',';
    WriteList(out, "ShadowPixels", ShadowPixels, LastShadowPixel);
    out << ',';
    WriteList(out, "ShadowEdgePixels", ShadowEdgePixels, LastShadowEdgePixel);
    out << ',';
    WriteTable(out, "MulTable", MulTable);
    out << ',';
    WriteTable(out, "ShadeRamp", ShadeRamp);
    out << "}\n";
}

void WriteStateJson(std::ostream& out, const TRunSummary& run) {
    out << "{\"screen\":[" << ScreenWidth << ',' << ScreenHeight << "],";
    out << "\"Scale\":\"" << Exact(Scale) << "\",\"MinX\":\"" << Exact(MinX) << "\",\"MaxX\":\""
        << Exact(MaxX) << "\",\"MinY\":\"" << Exact(MinY) << "\",\"MaxY\":\"" << Exact(MaxY)
        << "\",";
    out << "\"random\":\"" << Exact(LastRandom()) << "\",";
    out << "\"steps\":" << StepsTaken.load() << ",\"frames\":" << run.Frames << ',';
    out << "\"readout\":[";
    const auto texts = headless::RecentTexts();
    // Five texts give first = 3, so the last two are written; the test keeps the unsigned
    // subtraction from wrapping when there are fewer.
    const std::size_t first = texts.size() >= 2 ? texts.size() - 2 : 0;
    for (std::size_t i = first; i < texts.size(); ++i)
        out << (i == first ? "" : ",") << Quoted(texts[i].Text);
    out << "],\"balls\":[";
    for (int b = 0; b < 2; ++b) {
        const TBall& ball = Balls[b];
        out << (b == 0 ? "" : ",") << "{\"X\":\"" << Exact(ball.X) << "\",\"Y\":\"" << Exact(ball.Y)
            << "\",\"VX\":\"" << Exact(ball.VX) << "\",\"VY\":\"" << Exact(ball.VY)
            << "\",\"Left\":" << ball.Left << ",\"Top\":" << ball.Top
            << ",\"PrevLeft\":" << ball.PrevLeft << ",\"PrevTop\":" << ball.PrevTop
            << ",\"Color\":[" << int{ball.Color.Red} << ',' << int{ball.Color.Green} << ','
            << int{ball.Color.Blue} << "]}";
    }
    out << "],\"exitCode\":" << run.ExitCode << "}\n";
}
