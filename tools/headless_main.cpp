// quorvelantix-headless: the program on a virtual screen, with dumps of what it computed and drew.
//
//   quorvelantix-headless --screen WxH --sprite-json FILE
//       builds the sprite for that screen and writes it; nothing else runs.
//   quorvelantix-headless --screen WxH [--seed N] [--frames K | --click-after-ms T |
//   --click-at-start]
//                         [--window-ppm FILE] [--state-json FILE] [--sprite-json FILE]
//                         [--trace FILE] [--separator C]
//       runs the whole program. --frames K ends it with a left click after exactly K frames;
//       --click-after-ms T clicks T milliseconds after the window is shown (at most a day);
//       without an ending option it runs until a left click, read as the line "left" on standard
//       input ("right", "middle", "wheel", "key" and "close" deliver the other inputs, "expose"
//       has the whole window drawn over and uncovered again); the end of standard input ends
//       the run as "close" does.
//
// Errors (a bad option, an unwritable file, memory running out) are one line on standard error
// and exit code 2; the program's own exit code otherwise.
#include "app/app.h"
#include "common/world.h"
#include "platform/headless/headless.h"
#include "platform/posix/platform.h"
#include "platform/rtl.h"
#include "sprite/sprite.h"
#include "tools/json_out.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <thread>

namespace {

struct Options {
    int width = -1;
    int height = -1;
    std::optional<std::uint64_t> seed;
    std::optional<long long> frames;
    std::optional<long long> clickAfterMs;
    bool clickAtStart = false;
    std::optional<char> separator;
    std::string windowPpm, stateJson, spriteJson, trace;
    bool RunsProgram() const {
        return frames || clickAfterMs || clickAtStart || !windowPpm.empty() || !stateJson.empty() ||
               !trace.empty() || spriteJson.empty();
    }
};

// A day: longer than any run a test or a person waits for, short enough to fire.
constexpr long long kLongestClickDelayMs = 24LL * 60 * 60 * 1000;

[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "quorvelantix-headless: " << message << '\n';
    std::exit(2);
}

// Memory that runs out on any thread ends the run as the other errors do, not with an abort.
[[noreturn]] void OnTerminate() {
    if (const std::exception_ptr error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::bad_alloc&) {
            std::cerr << "quorvelantix-headless: out of memory\n";
            std::_Exit(2);
        } catch (...) {
        }
    }
    std::abort();
}

template <typename T> bool ParseNumber(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

Options Parse(int argc, char** argv) {
    Options o;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) Fail(std::string("option ") + argv[i] + " needs a value");
        return argv[++i];
    };
    auto path = [&](int& i) -> std::string {
        std::string name = value(i);
        if (name.empty()) Fail(std::string("option ") + argv[i - 1] + " wants a file name");
        return name;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--screen") {
            const std::string size = value(i);
            const auto x = size.find('x');
            if (x == std::string::npos || !ParseNumber(size.substr(0, x), o.width) ||
                !ParseNumber(size.substr(x + 1), o.height) || o.width < 0 || o.height < 0 ||
                o.width > 32767 || o.height > 32767)
                Fail("--screen wants WIDTHxHEIGHT in pixels, each 0 to 32767, not '" + size + "'");
        } else if (arg == "--seed") {
            std::uint64_t seed = 0;
            if (!ParseNumber(value(i), seed)) Fail("--seed wants a whole number");
            o.seed = seed;
        } else if (arg == "--frames") {
            long long k = 0;
            if (!ParseNumber(value(i), k) || k < 1)
                Fail("--frames wants a whole number of 1 or more");
            o.frames = k;
        } else if (arg == "--click-after-ms") {
            long long t = 0;
            if (!ParseNumber(value(i), t) || t < 0 || t > kLongestClickDelayMs)
                Fail("--click-after-ms wants milliseconds from 0 to " +
                     std::to_string(kLongestClickDelayMs) + " (a day)");
            o.clickAfterMs = t;
        } else if (arg == "--click-at-start") {
            o.clickAtStart = true;
        } else if (arg == "--separator") {
            const std::string c = value(i);
            if (c.size() != 1) Fail("--separator wants one character");
            o.separator = c[0];
        } else if (arg == "--window-ppm") {
            o.windowPpm = path(i);
        } else if (arg == "--state-json") {
            o.stateJson = path(i);
        } else if (arg == "--sprite-json") {
            o.spriteJson = path(i);
        } else if (arg == "--trace") {
            o.trace = path(i);
        } else {
            Fail("unknown option '" + arg + "'");
        }
    }
    if (o.width < 0) Fail("--screen WIDTHxHEIGHT is required");
    if (o.RunsProgram() && (o.width == 0 || o.height == 0))
        Fail("the program needs a screen of at least 1x1 pixels");
    if (static_cast<int>(o.frames.has_value()) + static_cast<int>(o.clickAfterMs.has_value()) +
            static_cast<int>(o.clickAtStart) >
        1)
        Fail("--frames, --click-after-ms and --click-at-start exclude each other");
    return o;
}

// Opens every output before the run, so that an unwritable path fails at once.
std::ofstream OpenOutput(const std::string& path, std::ios::openmode mode = std::ios::out) {
    std::ofstream out(path, mode | std::ios::trunc);
    if (!out) Fail("cannot write '" + path + "': " + std::strerror(errno));
    return out;
}

void Finish(std::ofstream& out, const std::string& path) {
    out.flush();
    if (!out) Fail("writing '" + path + "' failed");
}

// Row by row: a window of the largest screens is a gigabyte, and it is not copied.
void WritePpm(std::ofstream& out) {
    const headless::WindowState window = headless::Window();
    out << "P6\n" << window.Width << ' ' << window.Height << "\n255\n";
    std::vector<char> rgb;
    headless::ForEachWindowRow([&](const std::uint8_t* row, std::size_t bytes) {
        rgb.resize(bytes);
        for (std::size_t i = 0; i + 2 < bytes; i += 3) {
            rgb[i] = static_cast<char>(row[i + 2]);
            rgb[i + 1] = static_cast<char>(row[i + 1]);
            rgb[i + 2] = static_cast<char>(row[i]);
        }
        out.write(rgb.data(), static_cast<std::streamsize>(bytes));
    });
}

void WaitForVisibleWindow() {
    while (!headless::Window().Visible)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void ReadInputLines() {
    std::string line;
    while (std::getline(std::cin, line)) {
        // Input is for the window: a line read before it is on the screen waits for it.
        WaitForVisibleWindow();
        if (line == "left")
            headless::PostInput(WM_LBUTTONDOWN);
        else if (line == "right")
            headless::PostInput(WM_RBUTTONDOWN);
        else if (line == "middle")
            headless::PostInput(WM_MBUTTONDOWN);
        else if (line == "wheel")
            headless::PostInput(WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16);
        else if (line == "key")
            headless::PostInput(WM_KEYDOWN, 0x1B);
        else if (line == "close")
            headless::PostInput(WM_CLOSE);
        else if (line == "expose")
            headless::ExposeWindow(0, 0, headless::Window().Width, headless::Window().Height);
        else
            std::cerr << "quorvelantix-headless: unknown input '" << line << "'\n";
    }
    // Nobody is left to click: the end of input closes the window, as a close request does.
    WaitForVisibleWindow();
    headless::PostInput(WM_CLOSE);
}

} // namespace

int Run(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    SetDecimalSeparator(options.separator.value_or(ReadUserDecimalSeparator()));
    SetRandomizeSeed(options.seed);
    headless::SetScreenSize(options.width, options.height);

    std::ofstream sprite, state, ppm, trace;
    if (!options.spriteJson.empty()) sprite = OpenOutput(options.spriteJson);
    if (!options.stateJson.empty()) state = OpenOutput(options.stateJson);
    if (!options.windowPpm.empty()) ppm = OpenOutput(options.windowPpm, std::ios::binary);
    if (!options.trace.empty()) trace = OpenOutput(options.trace);

    if (!options.RunsProgram()) {
        SetUpWorld(options.width, options.height);
        BuildSprite();
        WriteSpriteJson(sprite);
        Finish(sprite, options.spriteJson);
        return 0;
    }

    std::string failure;
    if (!posix::Start(posix::HeadlessDriver, failure)) Fail(failure);
    if (trace.is_open()) headless::TraceTo(&trace);
    std::atomic<long long> frames{0};
    std::atomic<bool> spriteWritten{false};
    std::atomic<bool> clickedAtStart{false};
    const std::thread::id mainThread = std::this_thread::get_id();
    headless::SetReleaseDCHook([&](int textOuts) {
        if (std::this_thread::get_id() == mainThread) {
            // Start-up's first picture: the sprite is complete by now.
            if (sprite.is_open() && !spriteWritten.exchange(true)) WriteSpriteJson(sprite);
            if (options.clickAtStart && !clickedAtStart.exchange(true))
                headless::PostInput(WM_LBUTTONDOWN);
            return;
        }
        if (textOuts != 2) return; // the presenting pass; the readout follows
        const long long k = ++frames;
        if (options.frames && k == *options.frames) {
            // End exactly here: the click is handled before this thread tests Running again.
            headless::PostInput(WM_LBUTTONDOWN);
            while (Running.load())
                std::this_thread::yield();
        }
    });

    std::thread clicker;
    if (options.clickAfterMs) {
        clicker = std::thread([ms = *options.clickAfterMs] {
            // Counted from the moment the window is on the screen: a click needs a window.
            WaitForVisibleWindow();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            headless::PostInput(WM_LBUTTONDOWN);
        });
    } else if (!options.frames && !options.clickAtStart) {
        std::thread(ReadInputLines).detach();
    }

    int exitCode = ProgramMain();
    if (clicker.joinable()) clicker.join();
    if (const std::string cutShort = posix::RunFailure(); !cutShort.empty()) {
        std::cerr << "quorvelantix: " << cutShort << '\n';
        exitCode = 1;
    }

    if (sprite.is_open()) Finish(sprite, options.spriteJson);
    if (state.is_open()) {
        WriteStateJson(state, TRunSummary{frames.load(), exitCode});
        Finish(state, options.stateJson);
    }
    if (ppm.is_open()) {
        WritePpm(ppm);
        Finish(ppm, options.windowPpm);
    }
    const int outstanding = headless::OutstandingWindowDCs();
    posix::End();
    if (trace.is_open()) {
        headless::TraceTo(nullptr);
        Finish(trace, options.trace);
    }
    if (outstanding != 0) {
        std::cerr << "quorvelantix-headless: " << outstanding
                  << " device contexts of the window were not given back\n";
        return 3;
    }
    return exitCode;
}

int main(int argc, char** argv) {
    std::set_terminate(OnTerminate);
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        Fail("out of memory");
    }
}
