// The window's picture: uncovered parts copied again from the bitmap last copied whole onto the
// window, by the thread that may read it; and a thread that cannot draw cutting the run short.
#include "platform/headless/headless.h"
#include "platform/posix/platform.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Handles nothing itself, so what the tests see comes from the platform's own behaviour.
LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// A bitmap a little larger than the window, as the program's frame buffers are, with a pattern
// that differs from pixel to pixel and from black.
class Bitmap {
  public:
    Bitmap(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height makes the rows run from the top down, so Pixel can index by y without
        // flipping.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<std::uint8_t*>(bits);
        // Rows of a DIB are padded to a multiple of four bytes: a width of 65 gives 195 bytes of
        // pixels and a stride of 196.
        stride_ = (3 * width + 3) & ~3;
        // The values run from 1 to 250 and are never 0, so a black pixel in the window cannot have
        // come from the bitmap.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 3 * width; ++x)
                bits_[y * stride_ + x] = static_cast<std::uint8_t>(1 + (x * 7 + y * 13) % 250);
        dc_ = CreateCompatibleDC(nullptr);
        SelectObject(dc_, bitmap_);
    }
    ~Bitmap() { Delete(); }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // The device context goes first, since a bitmap should not be deleted while it is selected
    // into one. Clearing the handles lets a test delete early and the destructor run again without
    // harm.
    void Delete() {
        if (dc_ != nullptr) DeleteDC(dc_);
        if (bitmap_ != nullptr) DeleteObject(bitmap_);
        dc_ = nullptr;
        bitmap_ = nullptr;
    }
    HDC Dc() const { return dc_; }
    const std::uint8_t* Pixel(int x, int y) const { return bits_ + y * stride_ + 3 * x; }

  private:
    int width_, height_, stride_ = 0;
    HBITMAP bitmap_ = nullptr;
    HDC dc_ = nullptr;
    // Points into the memory of bitmap_, so Pixel may be used only until Delete.
    std::uint8_t* bits_ = nullptr;
};

HWND MakeWindow() {
    headless::Reset();
    // Set before the window is shown maximized, so that it covers exactly kWidth by kHeight
    // pixels, the size Compare assumes.
    headless::SetScreenSize(kWidth, kHeight);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Proc;
    windowClass.lpszClassName = "PictureTest";
    RegisterClassExA(&windowClass);
    HWND window = CreateWindowExA(0, "PictureTest", "", WS_POPUP, 0, 0, kWidth, kHeight, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    ShowWindow(window, SW_SHOWMAXIMIZED);
    return window;
}

// A negative source coordinate stands for the same position as in the window, which copies without
// a shift.
void CopyToWindow(HWND window, const Bitmap& from, int x, int y, int width, int height,
                  int sourceX = -1, int sourceY = -1) {
    HDC dc = GetDC(window);
    BitBlt(dc, x, y, width, height, from.Dc(), sourceX < 0 ? x : sourceX, sourceY < 0 ? y : sourceY,
           SRCCOPY);
    ReleaseDC(window, dc);
}

// A drawing that copies nothing itself.
void Draw(HWND window) {
    // Taking and releasing the device context is enough: the tests expect this pair to restore the
    // parts uncovered since the last drawing.
    ReleaseDC(window, GetDC(window));
}

// Pixels of the window that differ from the bitmap shifted by (dx, dy), and black ones.
struct Difference {
    int differ = 0;
    int black = 0;
};
// The bitmap must reach at least dx and dy beyond the window's size. With a shift of (6, 4) the
// window's last pixel (63, 47) is compared with (69, 51), inside the 76 by 60 bitmap.
Difference Compare(const Bitmap& bitmap, int dx = 0, int dy = 0) {
    const std::vector<std::uint8_t> window = headless::WindowPixels();
    Difference d;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* w = window.data() + 3 * (y * kWidth + x);
            d.differ += std::memcmp(w, bitmap.Pixel(x + dx, y + dy), 3) != 0;
            d.black += w[0] == 0 && w[1] == 0 && w[2] == 0;
        }
    return d;
}

// Gives up after ten seconds, so a thread that never gets there fails the test instead of hanging
// it.
bool WaitFor(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// In window coordinates; a part may start before the window or end beyond it.
struct Part {
    int x, y, width, height;
};

TEST(Picture, UncoveredPartsAreCopiedAgainAtTheNextDrawing) {
    const struct Case {
        const char* name;
        std::vector<Part> parts;
    } cases[] = {
        {"inside", {{5, 7, 20, 11}}},
        {"the whole window", {{0, 0, kWidth, kHeight}}},
        {"beyond every edge", {{-30, -20, kWidth + 60, kHeight + 40}}},
        {"one pixel in the far corner", {{kWidth - 1, kHeight - 1, 1, 1}}},
        {"many small parts", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Part> parts = c.parts;
        // An empty list stands for forty generated parts, spread by steps of 11 and 7 that wrap at
        // the window's edges. Part 29 lands at (63, 11) and so reaches past the right edge.
        if (parts.empty())
            for (int i = 0; i < 40; ++i)
                parts.push_back({(i * 11) % kWidth, (i * 7) % kHeight, 3, 2});
        HWND window = MakeWindow();
        Bitmap picture(kWidth + 12, kHeight + 12);
        // Larger than the window on purpose: a copy that covers it and is cut off at its edges
        // must count as a whole one.
        CopyToWindow(window, picture, 0, 0, kWidth + 12, kHeight + 12);
        ASSERT_EQ(Compare(picture).differ, 0);
        for (const Part& p : parts)
            headless::ExposeWindow(p.x, p.y, p.width, p.height);
        // Proves that exposing really blackened something; otherwise the last check would pass
        // with nothing restored.
        EXPECT_GT(Compare(picture).black, 0);
        Draw(window);
        EXPECT_EQ(Compare(picture).differ, 0);
    }
}

// The picture is remembered together with its offset in the bitmap. The small copy takes (16, 14)
// to (10, 10), the same shift of (6, 4) as the whole copy, so everything must come back with that
// shift.
TEST(Picture, CopiedFromWhereTheWholeCopyTookThePicture) {
    HWND window = MakeWindow();
    Bitmap picture(kWidth + 12, kHeight + 12);
    CopyToWindow(window, picture, 0, 0, kWidth, kHeight, 6, 4);
    // A change copied from the same place keeps it the window's picture.
    CopyToWindow(window, picture, 10, 10, 8, 8, 16, 14);
    headless::ExposeWindow(0, 0, kWidth, kHeight);
    Draw(window);
    EXPECT_EQ(Compare(picture, 6, 4).differ, 0);
}

TEST(Picture, NothingIsCopiedWithoutAWholeCopyOrAfterTheBitmapIsDeleted) {
    {
        HWND window = MakeWindow();
        Bitmap picture(kWidth, kHeight);
        CopyToWindow(window, picture, 0, 0, kWidth / 2, kHeight); // half of it only
        headless::ExposeWindow(0, 0, kWidth, kHeight);
        Draw(window);
        // The half that had been copied stays black too: a partial copy is never used to restore.
        EXPECT_EQ(Compare(picture).black, kWidth * kHeight);
    }
    {
        HWND window = MakeWindow();
        Bitmap picture(kWidth, kHeight);
        CopyToWindow(window, picture, 0, 0, kWidth, kHeight);
        picture.Delete();
        headless::ExposeWindow(0, 0, kWidth, kHeight);
        Draw(window); // under AddressSanitizer: the freed pixels are not read
        const std::vector<std::uint8_t> pixels = headless::WindowPixels();
        // Counts zero bytes, three for each pixel, because Compare would read the deleted bitmap.
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), 3 * kWidth * kHeight);
    }
}

DWORD WINAPI Presenter(LPVOID param);

// Shared by the test and the presenter thread. The pointers are set before the thread starts;
// after that the two take turns through the flags: copied, then go, then drawn.
struct PresenterSteps {
    HWND window = nullptr;
    const Bitmap* picture = nullptr;
    std::atomic<bool> copied{false}, go{false}, drawn{false};
};

DWORD WINAPI Presenter(LPVOID param) {
    auto& steps = *static_cast<PresenterSteps*>(param);
    CopyToWindow(steps.window, *steps.picture, 0, 0, kWidth, kHeight);
    steps.copied = true;
    // The thread stays alive here while the owner tries to draw, which is the situation under
    // test.
    if (!WaitFor(steps.go)) return 1;
    Draw(steps.window);
    steps.drawn = true;
    return 0;
}

TEST(Picture, TheThreadThatCopiedLastCopiesAgainAndTheOwnerOnlyWhenNoThreadRuns) {
    HWND window = MakeWindow();
    Bitmap picture(kWidth, kHeight);
    PresenterSteps steps;
    steps.window = window;
    steps.picture = &picture;
    HANDLE thread = CreateThread(nullptr, 0, Presenter, &steps, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(WaitFor(steps.copied));
    headless::ExposeWindow(8, 8, 30, 20);
    // The owner thread must not read a bitmap that another thread draws into.
    Draw(window);
    // The owner's drawing restored nothing, so all 600 exposed pixels are still black.
    EXPECT_EQ(Compare(picture).black, 30 * 20);
    steps.go = true;
    ASSERT_TRUE(WaitFor(steps.drawn));
    EXPECT_EQ(Compare(picture).differ, 0);
    // The thread must have ended before the next part, where the owner is expected to take over
    // the copying.
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);

    // Once it has ended, the owner thread copies, while it waits for messages.
    std::atomic<bool> restored{false};
    // Needed because the owner is blocked in GetMessageA meanwhile. It posts the key even when the
    // picture never comes back, so the owner's wait ends either way and the failure shows in
    // restored.
    std::thread other([&] {
        headless::ExposeWindow(0, 0, kWidth, kHeight);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Compare(picture).differ != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        restored = Compare(picture).differ == 0;
        headless::PostInput(WM_KEYDOWN, 0x1B);
    });
    MSG message{};
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
    other.join();
    // The key is the first message returned, so restoring the picture handed the program no
    // message of its own.
    EXPECT_EQ(message.message, WM_KEYDOWN);
    EXPECT_TRUE(restored);
}

// Stands in for a driver whose drawing cannot be opened; the text must turn up in RunFailure.
std::unique_ptr<posix::Drawing> NoDrawing(std::string& failure) {
    failure = "no connection left";
    return nullptr;
}

TEST(RunCutShort, AThreadThatCannotDrawClosesTheWindowAndSaysWhy) {
    posix::End();
    // A copy of the headless table with one entry replaced, so everything but opening a drawing
    // works as usual.
    posix::Driver driver = posix::HeadlessDriver;
    driver.OpenDrawing = NoDrawing;
    std::string failure;
    ASSERT_TRUE(posix::Start(driver, failure)) << failure;
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Proc;
    windowClass.lpszClassName = "CutShortTest";
    RegisterClassExA(&windowClass);
    HWND window = CreateWindowExA(0, "CutShortTest", "", WS_POPUP, 0, 0, kWidth, kHeight, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(posix::RunFailure().empty());
    EXPECT_EQ(GetDC(window), nullptr);
    EXPECT_EQ(GetDC(window), nullptr); // tried once: the second call neither opens nor posts
    // The driver's name is put in front of the reason it gave.
    EXPECT_EQ(posix::RunFailure(), "headless: no connection left");
    MSG message{};
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.message, WM_CLOSE);
    // The quit message is delivered after messages already posted, so a second WM_CLOSE would be
    // returned before it and fail the next check.
    PostQuitMessage(0);
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), FALSE); // one close request, no more
    posix::End();
    // Ending the driver also clears the failure, so a later run starts without it.
    EXPECT_TRUE(posix::RunFailure().empty());
    headless::Reset();
}

} // namespace
