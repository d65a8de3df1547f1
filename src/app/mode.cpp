/*
 * Turns a command line into a TModeRequest, with one parser for Windows' single argument string
 * and one for Linux's ready-made words. Both walk the words once, share the pace and option-name
 * helpers, and check combinations of options after the walk, so that order on the line does not
 * matter. The Windows parser sets aside the long options first and hands the remaining words to a
 * reader of the one-letter switch. A failure travels as a request whose Error is not empty, so
 * callers test Error before they use any other field. PaceOf is then asked about the finished
 * request.
 */
#include "app/mode.h"
#include "app/pace.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

// The words are views into `text`, so they are valid for as long as its characters are. Quotes
// have no special meaning: a quoted part with a space in it becomes two words.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t')
            ++i;
        // Blanks at the end of the text leave an empty stretch here, which must not become a word.
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// The whole of `text` as an unsigned number in `base`; false for anything else (signs, spaces,
// other characters, too large).
bool WholeNumber(std::string_view text, int base, std::uint64_t& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    // from_chars is content with a valid beginning: for "12x" it reports no error and stops at the
    // x, so the number counts only if `stop` reached the end.
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    return error == std::errc() && stop == end;
}

// Starts from a fresh request, so nothing read before the error reaches the caller. The message
// must not be empty, or the failure would pass for success.
TModeRequest Failure(std::string error) {
    TModeRequest request;
    request.Error = std::move(error);
    return request;
}

bool IsPaceOption(std::string_view word) {
    // One of two dashes is dropped so that both spellings compare alike. The 18 below is the
    // length of "-steps-per-second=" with its equals sign.
    if (word.size() > 2 && word.substr(0, 2) == "--") word.remove_prefix(1);
    return word == "-steps-per-second" || word.substr(0, 18) == "-steps-per-second=";
}

// The pace option at words[i] (with its value in the same word after '=' or in the next one):
// sets the request's pace and moves i past it; false with the request's error for a bad value.
bool TakePace(const std::vector<std::string_view>& words, std::size_t& i, TModeRequest& request) {
    // Expects that IsPaceOption has accepted words[i]. After "--steps-per-second=" with nothing
    // behind it the value is empty, which fails as a bad number below; the next word is not taken
    // in its place.
    std::string_view word = words[i];
    std::string_view value;
    const std::size_t equals = word.find('=');
    if (equals != std::string_view::npos) {
        value = word.substr(equals + 1);
    } else if (i + 1 < words.size()) {
        // Leaves i on the value, so that the caller's own ++i goes on to the word after it.
        value = words[++i];
    } else {
        request.Error = "--steps-per-second: needs a number of steps or max";
        return false;
    }
    // Works across calls because the caller passes the same request for the whole line.
    if (request.PaceGiven) {
        request.Error = "--steps-per-second: give it once";
        return false;
    }
    std::uint64_t rate = 0;
    // "max" is stored as 0 and skips the range check; a 0 written in digits goes through that
    // check and is refused.
    if (value == "max") {
        rate = 0;
    } else if (!WholeNumber(value, 10, rate) || rate < TPace::MinStepsPerSecond ||
               rate > TPace::MaxStepsPerSecond) {
        request.Error = "--steps-per-second: " + std::string(value) +
                        " is not a whole number from 100 to 1000000, or max";
        return false;
    }
    request.PaceGiven = true;
    // The upper bound checked above makes this narrowing lossless.
    request.StepsPerSecond = static_cast<std::uint32_t>(rate);
    return true;
}

// `word` is the option --NAME or -NAME (Linux and Windows alike take both).
bool IsOption(std::string_view word, std::string_view name) {
    // "--monitor" becomes "-monitor", 8 characters against the name's 7 plus one. The exact length
    // rules out longer words such as "--monitors", and "---monitor" still has a dash too many.
    if (word.size() > 2 && word.substr(0, 2) == "--") word.remove_prefix(1);
    return word.size() == name.size() + 1 && word[0] == '-' && word.substr(1) == name;
}

// A signed 32-bit decimal number, the whole of `text`.
bool WholeSigned(std::string_view text, std::int32_t& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    return error == std::errc() && stop == end;
}

// X,Y,W,H: a monitor's corner (any sign) and its size (at least one pixel, as large as a 16-bit
// window message can tell).
bool MonitorRectangle(std::string_view text, TModeRequest& request) {
    std::int32_t values[4] = {};
    for (int i = 0; i < 4; ++i) {
        // The first three numbers end at a comma and the fourth takes all that is left. For
        // "-1920,0,1920,1080" the pieces are -1920, 0, 1920 and 1080; a fifth number would leave
        // "1080,5" for the last piece, which WholeSigned refuses.
        const std::size_t comma = i < 3 ? text.find(',') : text.size();
        if (comma == std::string_view::npos) return false;
        if (!WholeSigned(text.substr(0, comma), values[i])) return false;
        text.remove_prefix(i < 3 ? comma + 1 : comma);
    }
    if (values[2] < 1 || values[3] < 1 || values[2] > 32767 || values[3] > 32767) return false;
    // Written after every check has passed, so a refused rectangle leaves the request untouched.
    request.MonitorX = values[0];
    request.MonitorY = values[1];
    request.MonitorWidth = values[2];
    request.MonitorHeight = values[3];
    return true;
}

// The switch of a Windows screen saver's command line, and its window handle.
TModeRequest ParseSwitch(const std::vector<std::string_view>& words, bool isScr);

} // namespace

std::uint32_t PaceOf(const TModeRequest& request) {
    // PaceGiven has to be asked first: a StepsPerSecond of 0 means "max" when the option was given
    // and nothing at all when it was not.
    if (request.PaceGiven) return request.StepsPerSecond;
    switch (request.Mode) {
    case TRunMode::Saver:
    case TRunMode::Preview:
    case TRunMode::HostWindow:
    case TRunMode::Wallpaper:
        return TPace::DefaultStepsPerSecond;
    default:
        return 0;
    }
}

TModeRequest ParseSaverCommandLine(std::string_view arguments, bool isScr) {
    // The pace, --wallpaper and a part's own options come out first; what is left is the switch
    // and its handle.
    TModeRequest options;
    // Kept apart from options.Group because the request has no flag of its own for whether the
    // group was given.
    bool groupGiven = false;
    bool wallpaper = false;
    std::vector<std::string_view> words;
    const std::vector<std::string_view> all = Words(arguments);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string_view word = all[i];
        if (IsPaceOption(word)) {
            // TakePace leaves its message in `options`, which may already hold other settings;
            // Failure carries over the message alone.
            if (!TakePace(all, i, options)) return Failure(options.Error);
        } else if (IsOption(word, "monitor")) {
            if (options.MonitorGiven) return Failure("--monitor: give it once");
            // The test for a next word must come first, since it guards the read of all[i + 1].
            if (i + 1 == all.size() || !MonitorRectangle(all[i + 1], options))
                return Failure("--monitor: needs X,Y,WIDTH,HEIGHT, a size of 1 to 32767");
            options.MonitorGiven = true;
            ++i;
        } else if (IsOption(word, "group")) {
            std::uint64_t id = 0;
            if (groupGiven) return Failure("--group: give it once");
            // An id of 0 is refused, so a Group of 0 in the result means that none was given; the
            // upper bound lets the id fit 32 bits.
            if (i + 1 == all.size() || !WholeNumber(all[i + 1], 10, id) || id == 0 ||
                id > UINT32_MAX)
                return Failure("--group: needs the id of the first process");
            options.Group = static_cast<std::uint32_t>(id);
            groupGiven = true;
            ++i;
        } else if (IsOption(word, "wallpaper")) {
            if (wallpaper) return Failure("--wallpaper: give it once");
            wallpaper = true;
        } else {
            words.push_back(word);
        }
    }
    // Any leftover word counts here, so "--wallpaper /s" is refused as well as a stray word.
    if (wallpaper && !words.empty())
        return Failure("--wallpaper: takes no switch, unexpected " + std::string(words[0]));
    TModeRequest request;
    if (wallpaper)
        request.Mode = TRunMode::Wallpaper;
    else
        request = ParseSwitch(words, isScr);
    // An error in the switch itself is reported before any complaint about how the options
    // combine.
    if (!request.Error.empty()) return request;
    // --wallpaper --monitor X,Y,W,H alone: that monitor only.
    if (groupGiven && !options.MonitorGiven)
        return Failure("--monitor and --group: give both or neither");
    // With /s the two come as a pair, while --wallpaper may name a monitor without a group.
    if (options.MonitorGiven && !groupGiven && !wallpaper)
        return Failure("--monitor and --group: give both or neither");
    // The mode is known only now. Without a switch it is Normal or Settings, so --monitor and
    // --group alone end here too.
    if (options.MonitorGiven && request.Mode != TRunMode::Saver &&
        request.Mode != TRunMode::Wallpaper)
        return Failure("--monitor: only with /s or --wallpaper");
    // ParseSwitch returned a request of its own with just the mode and window set, so the options
    // are copied over one by one. A new option stored in `options` is lost unless it is added
    // here.
    request.PaceGiven = options.PaceGiven;
    request.StepsPerSecond = options.StepsPerSecond;
    request.MonitorGiven = options.MonitorGiven;
    request.MonitorX = options.MonitorX;
    request.MonitorY = options.MonitorY;
    request.MonitorWidth = options.MonitorWidth;
    request.MonitorHeight = options.MonitorHeight;
    request.Group = options.Group;
    return request;
}

namespace {

TModeRequest ParseSwitch(const std::vector<std::string_view>& words, bool isScr) {
    TModeRequest request;
    if (words.empty()) {
        request.Mode = isScr ? TRunMode::Settings : TRunMode::Normal;
        return request;
    }
    const std::string_view first = words[0];
    const std::string name(first);
    // The length test guards first[1] below and also refuses a lone "/" or "-".
    if (first.size() < 2 || (first[0] != '/' && first[0] != '-'))
        return Failure("unknown argument " + name);
    // tolower is undefined for negative values other than EOF, which a plain char above 127 may
    // be; hence the cast to unsigned char.
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(first[1])));
    // The handle follows a colon in the same word, or is the next word.
    std::string_view handle;
    // Counts the words that the switch takes up: "/p:1234" uses one and "/p 1234" two. Whatever
    // lies beyond is reported as unexpected.
    std::size_t used = 1;
    if (first.size() > 2) {
        // A handle joined on without a colon, as in "/p1234", is an unknown switch.
        if (first[2] != ':') return Failure("unknown switch " + name);
        handle = first.substr(3);
        if (handle.empty()) return Failure(name + ": no window handle after the colon");
    } else if (words.size() > 1) {
        handle = words[1];
        used = 2;
    }
    if (words.size() > used)
        return Failure(std::string(1, first[0]) + letter + ": unexpected " +
                       std::string(words[used]));

    // The switch as messages show it: the user's own dash or slash with the letter in lower case,
    // so "/P:x" is reported as "/p".
    const std::string option = std::string(1, first[0]) + letter;
    std::uint64_t window = 0;
    // Without a handle `window` stays 0, which /c and /a pass on as "none given".
    if (!handle.empty() && !WholeNumber(handle, 10, window))
        return Failure(option + ": the window handle " + std::string(handle) +
                       " is not an unsigned decimal number");
    switch (letter) {
    case 's':
        // The next word was taken as a handle whatever the letter, so "/s 5" fails here and "/s x"
        // fails above as a bad number.
        if (!handle.empty()) return Failure(option + ": takes no window handle");
        request.Mode = TRunMode::Saver;
        return request;
    case 'p':
        if (handle.empty()) return Failure(option + ": needs the window handle of the preview");
        request.Mode = TRunMode::Preview;
        request.Window = window;
        return request;
    case 'c':
        request.Mode = TRunMode::Settings;
        request.Window = window;
        return request;
    case 'a':
        request.Mode = TRunMode::Password;
        request.Window = window;
        return request;
    default:
        return Failure("unknown switch " + name);
    }
}

} // namespace

namespace {

// Reads the options in any order into one request, then checks the combinations. With no window
// option the mode stays Normal.
TModeRequest ReadHackArguments(const std::vector<std::string_view>& arguments,
                               const char* saverWindow) {
    TModeRequest request;
    bool windowGiven = false;
    // A window id in decimal, or in hexadecimal after 0x, as the daemon and xwininfo write them.
    const auto windowId = [](std::string_view text, std::uint64_t& value) {
        // A bare "0x" is too short for this branch and fails as a decimal number.
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            return WholeNumber(text.substr(2), 16, value);
        return WholeNumber(text, 10, value);
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view option = arguments[i];
        // For the comparisons alone; messages quote arguments[i] as it was typed.
        if (option.size() > 2 && option.substr(0, 2) == "--") option.remove_prefix(1);
        if (IsPaceOption(arguments[i])) {
            if (!TakePace(arguments, i, request)) return Failure(request.Error);
            continue;
        }
        if (option == "-monitor") {
            if (request.MonitorGiven) return Failure("--monitor: give it once");
            // The next word is taken as the name even if it begins with a dash.
            if (i + 1 == arguments.size() || arguments[i + 1].empty())
                return Failure("--monitor: needs the name of a monitor");
            request.Monitor = std::string(arguments[++i]);
            request.MonitorGiven = true;
            continue;
        }
        if (option == "-keyboard") {
            request.Keyboard = true;
            continue;
        }
        if (option == "-part") {
            request.Part = true;
            continue;
        }
        if (option == "-window-id" || option == "-root" || option == "-saver" ||
            option == "-wallpaper") {
            // One flag serves all four options, so a repeated option is refused just as two
            // different ones are.
            if (windowGiven)
                return Failure("give one of --saver, --wallpaper, --window-id and --root, once");
            windowGiven = true;
            request.Mode = option == "-saver"       ? TRunMode::Saver
                           : option == "-wallpaper" ? TRunMode::Wallpaper
                                                    : TRunMode::HostWindow;
        }
        if (option == "-saver" || option == "-wallpaper") {
            // In windows of its own: nothing more to read.
        } else if (option == "-window-id") {
            if (i + 1 == arguments.size()) return Failure("--window-id: needs a window id");
            const std::string_view id = arguments[++i];
            // Zero is refused because a Window of 0 stands for none.
            if (!windowId(id, request.Window) || request.Window == 0)
                return Failure("--window-id: " + std::string(id) + " is not a window id");
        } else if (option == "-root") {
            // A variable that is set but empty counts as not set. Otherwise its window is used and
            // RootWindow stays false, which the --monitor check after the loop relies on.
            if (saverWindow == nullptr || *saverWindow == '\0') {
                request.RootWindow = true;
            } else if (!windowId(saverWindow, request.Window) || request.Window == 0) {
                return Failure("--root: XSCREENSAVER_WINDOW=" + std::string(saverWindow) +
                               " is not a window id");
            }
        } else {
            return Failure("unknown option " + std::string(arguments[i]));
        }
    }
    // These checks wait for the end of the loop because --monitor, --keyboard and --part may stand
    // before the option that sets the mode.
    const bool bareRoot = request.Mode == TRunMode::HostWindow && request.RootWindow;
    if (request.MonitorGiven && request.Mode != TRunMode::Saver &&
        request.Mode != TRunMode::Wallpaper && !bareRoot)
        return Failure(
            "--monitor: only with --saver, --wallpaper, or --root without XSCREENSAVER_WINDOW");
    if (request.Part && !(request.Mode == TRunMode::Wallpaper && request.MonitorGiven))
        return Failure("--part: only with --wallpaper --monitor NAME");
    // --keyboard needs Saver and --part needs Wallpaper, so a line with both fails at one of these
    // two checks.
    if (request.Keyboard && !(request.Mode == TRunMode::Saver && request.MonitorGiven))
        return Failure("--keyboard: only with --saver --monitor NAME");
    return request;
}

} // namespace

TModeRequest ParseHackArguments(const std::vector<std::string_view>& arguments,
                                const char* saverWindow) {
    // Whoever asks for help gets it, whatever else the line holds; even a monitor's name of
    // --help is taken as the question, since no monitor is named so.
    const auto given = [&arguments](std::string_view name) {
        return std::any_of(arguments.begin(), arguments.end(),
                           [name](std::string_view word) { return IsOption(word, name); });
    };
    TModeRequest request;
    request.Help = given("help");
    // With both on the line Version stays false, so at most one of the two is set.
    request.Version = !request.Help && given("version");
    // Returned before the other arguments are read, so Error is empty here even if they are bad.
    if (request.Help || request.Version) return request;
    request = ReadHackArguments(arguments, saverWindow);
    // The pointer is added in this one place, so the messages in ReadHackArguments must not carry
    // it themselves.
    if (!request.Error.empty()) request.Error += UsagePointer;
    return request;
}
