// The web display driver: the window is a buffer of RGBA pixels that the page shows on its canvas.
// Each copy to the window lands in the buffer and grows the changed rectangle; the worker's script
// takes the changed rectangles when it draws (at the display's rate) and puts them on the canvas
// straight from the buffer, so the newest picture wins and no change is lost between two of its
// pictures. The readout's lines are kept as text for the page to draw.
//
// Platform: WebAssembly in a Worker.
// Relies on: the worker's script (worker.js) to wake the owner thread's wait and to hand pictures
// to the page; Asyncify for that wait.
// Does not: draw glyphs, deliver input by itself (the page posts it), or uncover the window (the
// canvas keeps its pixels).
#include "platform/posix/memory_gdi.h"
#include "platform/web/web.h"

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <emscripten.h>

extern "C" {
// worker.js: ends when the owner thread has something to read (Asyncify).
void qv_wait_for_input();
// worker.js: the owner thread's wait should end as soon as the script runs again.
void qv_wake_owner();
}

namespace {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Meets(const Rect& r) const {
        return left <= r.right && r.left <= right && top <= r.bottom && r.top <= bottom;
    }
    void Grow(const Rect& r) {
        left = std::min(left, r.left);
        top = std::min(top, r.top);
        right = std::max(right, r.right);
        bottom = std::max(bottom, r.bottom);
    }
};

constexpr std::uint32_t kOpaque = 0xFF000000u;

// More rectangles than this are one: the page puts each apart.
constexpr std::size_t kMostRectangles = 8;

struct State {
    int screenWidth = 640;
    int screenHeight = 480;
    double scale = 1.0;
    int width = 0;
    int height = 0;
    bool visible = false;
    // The window's pixels, a word each: R, G, B and A in memory order (little-endian), opaque
    // once drawn.
    std::vector<std::uint32_t> rgba;
    // The rectangles changed since the page last took a picture, [left, right) x [top, bottom):
    // apart when apart (the balls and the readout), merged where they meet.
    std::vector<Rect> damage;
    // The readout's lines by their top edge: left edge and text.
    std::map<int, std::pair<int, std::string>> texts;
    std::uint64_t readouts = 0;
    std::uint64_t pictures = 0;
    // What the page takes: the changed rectangles (their pixels stay in rgba) and the readout as
    // lines.
    std::vector<int> pictureRects; // x, y, width, height each
    std::string textLines;
};

State& S() {
    static State state;
    return state;
}

void Damage(int x, int y, int width, int height) {
    State& s = S();
    if (width <= 0 || height <= 0) return;
    Rect added{x, y, x + width, y + height};
    // A rectangle that meets others takes them in, until it meets none.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = s.damage.begin(); it != s.damage.end(); ++it) {
            if (!it->Meets(added)) continue;
            added.Grow(*it);
            s.damage.erase(it);
            merged = true;
            break;
        }
    }
    s.damage.push_back(added);
    if (s.damage.size() > kMostRectangles) {
        Rect all = s.damage.front();
        for (const Rect& r : s.damage)
            all.Grow(r);
        s.damage.assign(1, all);
    }
}

class Drawing final : public posix::Drawing {
  public:
    void Begin() override { texts_ = 0; }

    void Present(const posix::Surface& from, int sourceX, int sourceY, int x, int y, int width,
                 int height) override {
        State& s = S();
        if (s.rgba.empty()) return;
        for (int row = 0; row < height; ++row) {
            const std::uint8_t* in = from.bits +
                                     static_cast<std::size_t>(sourceY + row) * from.stride +
                                     static_cast<std::size_t>(sourceX) * 3;
            std::uint32_t* out = s.rgba.data() + static_cast<std::size_t>(y + row) * s.width + x;
            // B, G, R in the bitmap; R, G, B, A in the canvas's bytes.
            for (int i = 0; i < width; ++i, in += 3)
                out[i] = kOpaque | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
        }
        Damage(x, y, width, height);
    }

    void Text(int x, int y, const char* text, int length) override {
        ++texts_;
        S().texts[y] = {x, std::string(text, static_cast<std::size_t>(length))};
    }

    void End() override {
        // The readout's two lines end a frame.
        if (texts_ == 2) ++S().readouts;
    }

  private:
    int texts_ = 0;
};

bool Open(std::string&) {
    return true;
}

void Close() {}

posix::Screen PrimaryScreen() {
    return {0, 0, S().screenWidth, S().screenHeight, S().scale};
}

bool CreateWindow(const posix::WindowRequest& request, std::string& failure) {
    State& s = S();
    try {
        // Black until the program's first picture: zeroes (one bulk fill), which the canvas,
        // being opaque, shows as black.
        s.rgba =
            std::vector<std::uint32_t>(static_cast<std::size_t>(request.width) * request.height);
    } catch (const std::bad_alloc&) {
        failure = "out of memory for the window's pixels";
        return false;
    }
    s.width = request.width;
    s.height = request.height;
    return true;
}

void ShowWindow() {
    S().visible = true;
    Damage(0, 0, S().width, S().height);
}

// The page keeps showing the last picture; the pixels stay for it.
void DestroyWindow() {}

std::unique_ptr<posix::Drawing> OpenDrawing(std::string&) {
    return std::make_unique<Drawing>();
}

void WaitForInput(int, int) {
    qv_wait_for_input();
}

} // namespace

const posix::Driver web::Driver = {
    .name = "web",
    .Open = Open,
    .Close = Close,
    .PrimaryScreen = PrimaryScreen,
    .CreateWindow = CreateWindow,
    .ShowWindow = ShowWindow,
    .DestroyWindow = DestroyWindow,
    .OpenDrawing = OpenDrawing,
    .WaitForInput = WaitForInput,
};

namespace web {

void SetScreen(int width, int height, double scale) {
    S().screenWidth = width;
    S().screenHeight = height;
    S().scale = scale;
}

void WakeOwner() {
    qv_wake_owner();
}

} // namespace web

// What worker.js calls.
extern "C" {

// Takes the picture for the page: the changed rectangles, with (x, y, width, height) (where the
// page drew the readout last: it shows the window's pixels there again). Returns their count (0:
// nothing changed); qv_picture_rects lists them until the next call, and their pixels are in
// qv_window_pixels, qv_window_width a row.
EMSCRIPTEN_KEEPALIVE int qv_take_picture(int x, int y, int width, int height) {
    State& s = S();
    if (!s.visible) return 0;
    Damage(x, y, width, height);
    s.pictureRects.clear();
    for (const Rect& r : s.damage) {
        const int left = std::max(r.left, 0), top = std::max(r.top, 0);
        const int right = std::min(r.right, s.width), bottom = std::min(r.bottom, s.height);
        if (right <= left || bottom <= top) continue;
        s.pictureRects.insert(s.pictureRects.end(), {left, top, right - left, bottom - top});
    }
    s.damage.clear();
    if (!s.pictureRects.empty()) ++s.pictures;
    return static_cast<int>(s.pictureRects.size() / 4);
}

// The picture's rectangles: x, y, width and height each.
EMSCRIPTEN_KEEPALIVE const int* qv_picture_rects() {
    return S().pictureRects.data();
}

// The window's RGBA pixels, row after row.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* qv_window_pixels() {
    return S().rgba.data();
}

EMSCRIPTEN_KEEPALIVE int qv_window_width() {
    return S().width;
}

// The readout as the program last drew it: "x y text" a line, top line first.
EMSCRIPTEN_KEEPALIVE const char* qv_readout() {
    State& s = S();
    s.textLines.clear();
    for (const auto& [y, line] : s.texts)
        s.textLines +=
            std::to_string(line.first) + ' ' + std::to_string(y) + ' ' + line.second + '\n';
    return s.textLines.c_str();
}

// Frames drawn (a readout ends each).
EMSCRIPTEN_KEEPALIVE double qv_frames() {
    return static_cast<double>(S().readouts);
}

} // extern "C"
