/*
 * Checks how a command line becomes a TModeRequest and how PaceOf turns that request into a step
 * rate. Two parsers are covered: ParseSaverCommandLine takes one string and a flag for an .scr,
 * and ParseHackArguments takes words already split and an optional window text that --root
 * consults. The tests mostly walk tables of inputs. For accepted input Error must be empty before
 * the other fields mean anything; for refused input the tables give a piece of text that Error has
 * to contain. The parsers share the pace option and its limits, but only the errors of
 * ParseHackArguments end in a pointer to the help.
 */
#include "app/mode.h"
#include "app/pace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// One accepted line and the request expected from it. A window of 0 means that the line named
// none.
struct SaverCase {
    const char* arguments;
    bool isScr;
    TRunMode mode;
    std::uint64_t window;
};

// The flag isScr decides the mode when the line is empty: Normal without it, Settings with it. A
// switch settles the mode by itself, so "/S" gives Saver and "/C 77" gives Settings although isScr
// is false there.
TEST(SaverCommandLine, ChoosesTheModeAndTheWindow) {
    // Switches count in either letter case, after a slash or a dash, and the window number may
    // follow a blank, a tab or a colon. The longest number is 2^64 - 1, the largest that the
    // 64-bit Window can hold, so a narrower type on the way would fail that row.
    for (const SaverCase& c : {
             SaverCase{"", false, TRunMode::Normal, 0},
             SaverCase{"   ", false, TRunMode::Normal, 0},
             SaverCase{"", true, TRunMode::Settings, 0},
             SaverCase{"/s", true, TRunMode::Saver, 0},
             SaverCase{"/S", false, TRunMode::Saver, 0},
             SaverCase{"-s", true, TRunMode::Saver, 0},
             SaverCase{"  /s  ", true, TRunMode::Saver, 0},
             SaverCase{"/p 1234", true, TRunMode::Preview, 1234},
             SaverCase{"/P:1234", true, TRunMode::Preview, 1234},
             SaverCase{"-p\t65538", true, TRunMode::Preview, 65538},
             SaverCase{"/p 18446744073709551615", true, TRunMode::Preview, 18446744073709551615u},
             SaverCase{"/c", true, TRunMode::Settings, 0},
             SaverCase{"/c:4242", true, TRunMode::Settings, 4242},
             SaverCase{"/C 77", false, TRunMode::Settings, 77},
             SaverCase{"/a", true, TRunMode::Password, 0},
             SaverCase{"/a 99", true, TRunMode::Password, 99},
         }) {
        // The rows share the same assertion lines, so the trace is what tells which one failed.
        // The quotes make the empty line and the line of blanks visible.
        SCOPED_TRACE(std::string("'") + c.arguments + "' isScr " + (c.isScr ? "yes" : "no"));
        const TModeRequest request = ParseSaverCommandLine(c.arguments, c.isScr);
        EXPECT_EQ(request.Error, "");
        EXPECT_EQ(request.Mode, c.mode);
        EXPECT_EQ(request.Window, c.window);
    }
}

// Bad input is refused with the switch and the reason, never taken for another mode.
TEST(SaverCommandLine, RefusesBadInputNamingTheSwitch) {
    // The second field is a piece of text that the error must contain, not the whole message.
    struct Case {
        const char* arguments;
        const char* names;
    };
    // Numbers are plain decimal digits here: a sign, a letter after the digits or a value of 2^64,
    // one more than fits, is refused. A colon with nothing behind it counts as a missing number.
    // Switches are matched whole, so "/settings" is not taken for "/s", and "/s" accepts no number
    // after it.
    for (const Case& c : {
             Case{"/p", "/p"},
             Case{"/p abc", "abc"},
             Case{"/p:12ab", "12ab"},
             Case{"/p -5", "-5"},
             Case{"/p +5", "+5"},
             Case{"/p 18446744073709551616", "18446744073709551616"},
             Case{"/p:", "/p:"},
             Case{"/p 12 34", "34"},
             Case{"/s 12", "/s"},
             Case{"/s extra", "extra"},
             Case{"/x", "/x"},
             Case{"/settings", "/settings"},
             Case{"/c;12", "/c;12"},
             Case{"s", "s"},
             Case{"/", "/"},
         }) {
        SCOPED_TRACE(c.arguments);
        const TModeRequest request = ParseSaverCommandLine(c.arguments, true);
        EXPECT_NE(request.Error.find(c.names), std::string::npos) << request.Error;
        // A refused request keeps Mode at Normal, which is also a valid answer for good input. A
        // caller therefore has to look at Error before it acts on Mode.
        EXPECT_EQ(request.Mode, TRunMode::Normal);
    }
}

// One accepted list of words. The field saverWindow is the separate window text, null when there
// is none, and root is the expected RootWindow.
struct HackCase {
    std::vector<std::string_view> arguments;
    const char* saverWindow;
    TRunMode mode;
    std::uint64_t window;
    bool root;
};

// A host window is found in one of two ways: its number is in Window, or RootWindow is set and
// Window stays 0. The option --root takes the number from the separate text if there is one, and
// asks for the root window if that text is null or empty.
TEST(HackArguments, ChoosesTheWindow) {
    // Ids may be decimal or hexadecimal, with x and the digits in either case: 0X1aF is 431. That
    // row also passes "0x123" as the window text and expects 0x1AF, so an explicit --window-id
    // wins over the text. 62914565 is 0x3c00005 in decimal, so the two --root rows with a number
    // mean the same window.
    for (const HackCase& c : {
             HackCase{{}, nullptr, TRunMode::Normal, 0, false},
             HackCase{{"--window-id", "4194311"}, nullptr, TRunMode::HostWindow, 4194311, false},
             HackCase{{"-window-id", "0x400007"}, nullptr, TRunMode::HostWindow, 0x400007, false},
             HackCase{{"--window-id", "0X1aF"}, "0x123", TRunMode::HostWindow, 0x1AF, false},
             HackCase{{"--root"}, "0x3c00005", TRunMode::HostWindow, 0x3c00005, false},
             HackCase{{"-root"}, "62914565", TRunMode::HostWindow, 62914565, false},
             HackCase{{"--root"}, nullptr, TRunMode::HostWindow, 0, true},
             HackCase{{"--root"}, "", TRunMode::HostWindow, 0, true},
         }) {
        // The first row has no words at all, so reading its element 0 without this check would be
        // out of range.
        SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : std::string(c.arguments[0]));
        const TModeRequest request = ParseHackArguments(c.arguments, c.saverWindow);
        EXPECT_EQ(request.Error, "");
        EXPECT_EQ(request.Mode, c.mode);
        EXPECT_EQ(request.Window, c.window);
        EXPECT_EQ(request.RootWindow, c.root);
    }
}

TEST(HackArguments, RefusesBadInputNamingIt) {
    struct Case {
        std::vector<std::string_view> arguments;
        const char* saverWindow;
        const char* names;
    };
    // An id of 0 is refused, since a Window of 0 is what a request without a window holds. Twenty
    // nines exceed 2^64 - 1, about 1.8 * 10^19, and must not wrap round to some other window.
    // "once" is the word in the message when two choices of window meet, be it the same option
    // twice or --root beside --window-id.
    for (const Case& c : {
             Case{{"--window-id"}, nullptr, "--window-id"},
             Case{{"--window-id", "abc"}, nullptr, "abc"},
             Case{{"--window-id", "0x"}, nullptr, "0x"},
             Case{{"--window-id", "0xg1"}, nullptr, "0xg1"},
             Case{{"--window-id", "-12"}, nullptr, "-12"},
             Case{{"--window-id", "0"}, nullptr, "0"},
             Case{{"--window-id", "99999999999999999999"}, nullptr, "99999999999999999999"},
             Case{{"--root"}, "not-a-window", "not-a-window"},
             Case{{"--root", "--window-id", "12"}, nullptr, "once"},
             Case{{"--window-id", "12", "--window-id", "13"}, nullptr, "once"},
             Case{{"--fps"}, nullptr, "--fps"},
             Case{{"---root"}, nullptr, "---root"},
         }) {
        SCOPED_TRACE(std::string(c.arguments[0]));
        const TModeRequest request = ParseHackArguments(c.arguments, c.saverWindow);
        EXPECT_NE(request.Error.find(c.names), std::string::npos) << request.Error;
        // This parser ends its errors with UsagePointer, so a new error path has to append it as
        // well.
        EXPECT_TRUE(request.Error.ends_with(UsagePointer)) << request.Error;
    }
    // One message is compared as a whole, which also fixes the blank and the order around the
    // option's name; the searches above would not notice a change there.
    EXPECT_EQ(ParseHackArguments({"--frobnicate"}, nullptr).Error,
              "unknown option --frobnicate (see quorvelantix --help)");
}

// The question for help or the version is looked for among all the words before the rest is
// judged. If both are asked, help wins and Version stays false, even where --version comes first.
TEST(HackArguments, HelpAndVersionWinOverEverythingElse) {
    struct Case {
        std::vector<std::string_view> arguments;
        bool help;
        bool version;
    };
    // The rows fall into three groups: the question alone or beside good options, the question
    // beside input that would be refused without it, and words that merely resemble it. The last
    // group shows that the match is on the whole word with one or two dashes.
    for (const Case& c : {
             Case{{"--help"}, true, false},
             Case{{"-help"}, true, false},
             Case{{"--version"}, false, true},
             Case{{"-version"}, false, true},
             Case{{"--version", "--help"}, true, false},
             Case{{"-version", "-help"}, true, false},
             Case{{"--saver", "--steps-per-second", "500", "--help"}, true, false},
             // Bad input beside them is not read.
             Case{{"--frobnicate", "--help"}, true, false},
             Case{{"--help", "--window-id"}, true, false},
             Case{{"--root", "--window-id", "12", "--version"}, false, true},
             Case{{"--steps-per-second", "5", "-version"}, false, true},
             // Taken for the question wherever it is, even where a value would be.
             Case{{"--saver", "--monitor", "--help"}, true, false},
             // Not the options themselves.
             Case{{"--helpful"}, false, false},
             Case{{"---help"}, false, false},
             Case{{"--help=all"}, false, false},
             Case{{"help"}, false, false},
             Case{{"--versions"}, false, false},
         }) {
        std::string words;
        for (std::string_view a : c.arguments)
            words += std::string(a) + ' ';
        SCOPED_TRACE("'" + words + "'");
        // The window text is one that --root would refuse, so the empty Error on the row with
        // --root and --version shows that this text is left unjudged too.
        const TModeRequest request = ParseHackArguments(c.arguments, "not-a-window");
        EXPECT_EQ(request.Help, c.help);
        EXPECT_EQ(request.Version, c.version);
        if (c.help || c.version) {
            EXPECT_EQ(request.Error, "");
            // Mode stays Normal even with --saver beside --help, so a caller has to test Help and
            // Version before it starts anything by Mode.
            EXPECT_EQ(request.Mode, TRunMode::Normal);
        } else {
            // A near miss is reported as an unknown option under its full spelling, for example
            // "--help=all" and not "--help".
            EXPECT_TRUE(request.Error.starts_with("unknown option " + std::string(c.arguments[0])))
                << request.Error;
        }
    }
    // Good input that asks for neither leaves the flags off, and so does an empty list.
    EXPECT_FALSE(ParseHackArguments({"--saver"}, nullptr).Help);
    EXPECT_FALSE(ParseHackArguments({}, nullptr).Version);
}

// The Windows command line keeps its own lines: a screen saver's host shows no --help.
TEST(SaverCommandLine, ErrorsCarryNoPointerToHelp) {
    // In this parser --help is a bad word like any other, so it yields an error and leaves Help
    // false.
    for (const char* bad : {"/x", "/p", "--help", "/s --steps-per-second 5"}) {
        SCOPED_TRACE(bad);
        const TModeRequest request = ParseSaverCommandLine(bad, true);
        EXPECT_NE(request.Error, "");
        // The closing bracket belongs to the search: the help pointer ends in "--help)", while an
        // error about the word --help may still name it.
        EXPECT_EQ(request.Error.find("--help)"), std::string::npos) << request.Error;
        EXPECT_FALSE(request.Help);
    }
}

} // namespace

namespace {

struct HackPaceCase {
    std::vector<std::string_view> arguments;
    TRunMode mode;
    std::uint32_t pace; // PaceOf
};

struct SaverPaceCase {
    const char* arguments;
    TRunMode mode;
    std::uint32_t pace;
};

// A given pace wins in whatever mode. Without one, Normal yields 0, the same value as the word
// max, and the host window, saver and preview modes yield 10000.
TEST(PaceOption, TheOptionOrTheModesOwn) {
    // The value may be the next word or follow an equals sign, and the option may stand before or
    // after the one that chooses the mode.
    for (const HackPaceCase& c : {
             HackPaceCase{{}, TRunMode::Normal, 0},
             HackPaceCase{{"--root"}, TRunMode::HostWindow, 10000},
             HackPaceCase{{"--window-id", "77"}, TRunMode::HostWindow, 10000},
             HackPaceCase{{"--steps-per-second", "2500"}, TRunMode::Normal, 2500},
             HackPaceCase{{"-steps-per-second", "100"}, TRunMode::Normal, 100},
             HackPaceCase{{"--steps-per-second=1000000"}, TRunMode::Normal, 1000000},
             HackPaceCase{{"--root", "--steps-per-second", "max"}, TRunMode::HostWindow, 0},
             HackPaceCase{{"--steps-per-second", "20000", "--window-id", "0x10"},
                          TRunMode::HostWindow,
                          20000},
         }) {
        std::string words;
        for (std::string_view a : c.arguments)
            words += std::string(a) + ' ';
        SCOPED_TRACE("'" + words + "'");
        // Every row gets the same window text. It matters to --root alone: the rows without a
        // window option still come out as Normal.
        const TModeRequest request = ParseHackArguments(c.arguments, "0x3c00005");
        EXPECT_EQ(request.Error, "");
        EXPECT_EQ(request.Mode, c.mode);
        EXPECT_EQ(PaceOf(request), c.pace);
    }
    for (const SaverPaceCase& c : {
             SaverPaceCase{"", TRunMode::Normal, 0},
             SaverPaceCase{"/s", TRunMode::Saver, 10000},
             SaverPaceCase{"/p 4242", TRunMode::Preview, 10000},
             SaverPaceCase{"--steps-per-second 400", TRunMode::Normal, 400},
             SaverPaceCase{"/s --steps-per-second max", TRunMode::Saver, 0},
             SaverPaceCase{"--steps-per-second 300 /p:99", TRunMode::Preview, 300},
             SaverPaceCase{"/S -steps-per-second=777", TRunMode::Saver, 777},
         }) {
        SCOPED_TRACE(std::string("'") + c.arguments + "'");
        // With isScr true the rows without a switch could not all be relied on for Normal, as an
        // empty line would then give Settings.
        const TModeRequest request = ParseSaverCommandLine(c.arguments, false);
        EXPECT_EQ(request.Error, "");
        EXPECT_EQ(request.Mode, c.mode);
        EXPECT_EQ(PaceOf(request), c.pace);
    }
}

TEST(PaceOption, RefusesBadValues) {
    // The accepted range is 100 to 1000000, so 99 and 1000001 are the nearest values outside it. A
    // 0 is refused although PaceOf uses 0 for max: that pace has to be asked for by the word, in
    // lower case.
    for (const char* value : {"99", "1000001", "0", "-5", "10k", "", "MAX", "1e4", " 200", "+200",
                              "99999999999999999999"}) {
        SCOPED_TRACE(std::string("'") + value + "'");
        const TModeRequest hack = ParseHackArguments({"--steps-per-second", value}, nullptr);
        // The colon tells a bad value from an unknown option, whose message has no colon after the
        // name.
        EXPECT_NE(hack.Error.find("--steps-per-second: "), std::string::npos) << hack.Error;
        // The word list holds views, not copies, so this string has to outlive the parse calls
        // that look into it.
        const std::string equals = std::string("--steps-per-second=") + value;
        EXPECT_NE(ParseHackArguments({equals}, nullptr).Error, "");
        EXPECT_NE(ParseSaverCommandLine("/s " + equals, true).Error, "");
    }
    EXPECT_EQ(ParseHackArguments({"--steps-per-second"}, nullptr).Error,
              "--steps-per-second: needs a number of steps or max (see quorvelantix --help)");
    EXPECT_EQ(
        ParseHackArguments({"--steps-per-second", "200", "--steps-per-second", "300"}, nullptr)
            .Error,
        "--steps-per-second: give it once (see quorvelantix --help)");
    // The same mistake gives the same sentence in both parsers, apart from the help pointer that
    // is left out here.
    EXPECT_EQ(ParseSaverCommandLine("/s --steps-per-second", true).Error,
              "--steps-per-second: needs a number of steps or max");
    // A bad switch is still named when the pace is good.
    EXPECT_NE(ParseSaverCommandLine("--steps-per-second 500 /x", true).Error, "");
}

} // namespace

namespace {

// The parts of a saver over every monitor: what the first process gives each one.
TEST(MonitorParts, LinuxPartsNameTheirMonitor) {
    struct Case {
        std::vector<std::string_view> arguments;
        const char* saverWindow;
        TRunMode mode;
        const char* monitor; // empty: none
        bool keyboard;
    };
    // The monitor's name is one word of the list and is taken as it stands, so "DP 2" keeps its
    // blank. It may come before or after the option that chooses the mode.
    for (const Case& c : {
             Case{{"--saver"}, nullptr, TRunMode::Saver, "", false},
             Case{{"-saver"}, "0x3c00005", TRunMode::Saver, "", false},
             Case{{"--saver", "--monitor", "HDMI-1", "--keyboard"},
                  nullptr,
                  TRunMode::Saver,
                  "HDMI-1",
                  true},
             Case{{"--monitor", "DP 2", "--saver"}, nullptr, TRunMode::Saver, "DP 2", false},
             Case{{"--root", "--monitor", "LEFT"}, nullptr, TRunMode::HostWindow, "LEFT", false},
             Case{{"--saver", "--steps-per-second", "max", "--monitor", "X"},
                  nullptr,
                  TRunMode::Saver,
                  "X",
                  false},
         }) {
        SCOPED_TRACE(std::string(c.arguments[0]));
        const TModeRequest request = ParseHackArguments(c.arguments, c.saverWindow);
        EXPECT_EQ(request.Error, "");
        EXPECT_EQ(request.Mode, c.mode);
        // The expected flag is derived from the first character of the name: "" starts with the
        // terminator and gives false, "DP 2" starts with D and gives true. The field must
        // therefore be an empty string, not null, in rows without a monitor.
        EXPECT_EQ(request.MonitorGiven, *c.monitor != '\0');
        EXPECT_EQ(request.Monitor, c.monitor);
        EXPECT_EQ(request.Keyboard, c.keyboard);
        EXPECT_FALSE(request.RootWindow && c.mode == TRunMode::Saver);
    }
    EXPECT_EQ(PaceOf(ParseHackArguments({"--saver"}, nullptr)), 10000u);

    struct Bad {
        std::vector<std::string_view> arguments;
        const char* saverWindow;
        const char* names;
    };
    // A monitor may be named with --saver, or with --root when there is no window text; otherwise
    // the window is already fixed or is an ordinary one. The keyboard flag needs both --saver and
    // --monitor. An empty name counts as a missing one, because an empty Monitor is what a request
    // without a monitor holds.
    for (const Bad& c : {
             Bad{{"--saver", "--root"}, nullptr, "once"},
             Bad{{"--window-id", "12", "--saver"}, nullptr, "once"},
             Bad{{"--saver", "--monitor"}, nullptr, "--monitor"},
             Bad{{"--saver", "--monitor", ""}, nullptr, "--monitor"},
             Bad{{"--saver", "--monitor", "A", "--monitor", "B"}, nullptr, "once"},
             Bad{{"--monitor", "A"}, nullptr, "--monitor"},
             Bad{{"--window-id", "12", "--monitor", "A"}, nullptr, "--monitor"},
             // The daemon's own window is one monitor already.
             Bad{{"--root", "--monitor", "A"}, "0x3c00005", "--monitor"},
             Bad{{"--saver", "--keyboard"}, nullptr, "--keyboard"},
             Bad{{"--root", "--monitor", "A", "--keyboard"}, nullptr, "--keyboard"},
         }) {
        // Many rows begin with the same word, so the trace adds the last one.
        SCOPED_TRACE(std::string(c.arguments[0]) + " " + std::string(c.arguments.back()));
        const TModeRequest request = ParseHackArguments(c.arguments, c.saverWindow);
        EXPECT_NE(request.Error.find(c.names), std::string::npos) << request.Error;
        EXPECT_TRUE(request.Error.ends_with(UsagePointer)) << request.Error;
    }
}

// A saver part gets its place as x, y, width, height, and --group has to come with it. The options
// may stand in any order around /s.
TEST(MonitorParts, WindowsPartsTakeTheirRectangleAndGroup) {
    // Negative positions are normal on Windows for a monitor left of or above the primary one.
    // Here -1280 + 1280 = 0, so the right edge meets the primary monitor's left edge.
    const TModeRequest part =
        ParseSaverCommandLine("/s --monitor -1280,-200,1280,1024 --group 4242", true);
    EXPECT_EQ(part.Error, "");
    EXPECT_EQ(part.Mode, TRunMode::Saver);
    EXPECT_TRUE(part.MonitorGiven);
    EXPECT_EQ(part.MonitorX, -1280);
    EXPECT_EQ(part.MonitorY, -200);
    EXPECT_EQ(part.MonitorWidth, 1280);
    EXPECT_EQ(part.MonitorHeight, 1024);
    EXPECT_EQ(part.Group, 4242u);
    const TModeRequest paced =
        ParseSaverCommandLine("--group 7 /S --steps-per-second 500 -monitor 1920,0,800,600", false);
    EXPECT_EQ(paced.Error, "");
    EXPECT_EQ(paced.MonitorX, 1920);
    EXPECT_EQ(paced.Group, 7u);
    EXPECT_EQ(PaceOf(paced), 500u);
    EXPECT_FALSE(ParseSaverCommandLine("/s", true).MonitorGiven);

    // The rectangle needs exactly four numbers, with a width and height above 0 and below some
    // limit that 40000 exceeds. A group is a number from 1 up that fits in 32 bits; 4294967296 is
    // 2^32, the first that does not. Rectangle and group are refused without each other, when
    // repeated, and with /p or /c.
    for (const char* bad :
         {"/s --monitor", "/s --monitor 1,2,3", "/s --monitor 1,2,3,4,5 --group 9",
          "/s --monitor 0,0,0,10 --group 9", "/s --monitor 0,0,10,-1 --group 9",
          "/s --monitor 0,0,40000,10 --group 9", "/s --monitor a,0,10,10 --group 9",
          "/s --monitor 0,0,10,10", "/s --group 9", "/s --monitor 0,0,10,10 --group 0",
          "/s --monitor 0,0,10,10 --group 4294967296", "/s --monitor 0,0,10,10 --group x",
          "/p 1234 --monitor 0,0,10,10 --group 9", "/c --monitor 0,0,10,10 --group 9",
          "/s --monitor 0,0,10,10 --monitor 0,0,10,10 --group 9",
          "/s --monitor 0,0,10,10 --group 9 --group 9"}) {
        SCOPED_TRACE(bad);
        const TModeRequest request = ParseSaverCommandLine(bad, true);
        EXPECT_NE(request.Error.find("--"), std::string::npos) << request.Error;
    }
}

// The Windows wallpaper: the first process and the parts it starts, one a monitor.
TEST(WindowsWallpaper, TakesThePaceAndAPartsRectangle) {
    // The default group of 99 matches the number in the rows that pass one. Rows without a monitor
    // carry it too, but there the group is not compared.
    struct Case {
        const char* arguments;
        bool monitor;
        std::uint32_t pace;
        std::uint32_t group = 99;
    };
    // Unlike a saver part, a wallpaper may have --monitor without --group. Group is then 0, a
    // value that --group itself refuses, so 0 reliably tells a first process from a part.
    for (const Case& c : {
             Case{"--wallpaper", false, TPace::DefaultStepsPerSecond},
             Case{"-wallpaper", false, TPace::DefaultStepsPerSecond},
             Case{"  --wallpaper\t", false, TPace::DefaultStepsPerSecond},
             Case{"--steps-per-second 20000 --wallpaper", false, 20000},
             Case{"--wallpaper --steps-per-second=max", false, 0},
             Case{"--wallpaper --monitor -1920,-8,1920,1080 --group 99", true,
                  TPace::DefaultStepsPerSecond},
             Case{"--group 99 --monitor -1920,-8,1920,1080 --wallpaper --steps-per-second 500",
                  true, 500},
             // The user's choice of one monitor: a first process, no group.
             Case{"--wallpaper --monitor -1920,-8,1920,1080", true, TPace::DefaultStepsPerSecond,
                  0},
         }) {
        SCOPED_TRACE(c.arguments);
        // An .scr started with --wallpaper shows the wallpaper too, not its settings.
        for (const bool isScr : {false, true}) {
            const TModeRequest request = ParseSaverCommandLine(c.arguments, isScr);
            EXPECT_EQ(request.Error, "");
            EXPECT_EQ(request.Mode, TRunMode::Wallpaper);
            EXPECT_EQ(PaceOf(request), c.pace);
            EXPECT_EQ(request.MonitorGiven, c.monitor);
            // The rows with a monitor use one and the same rectangle, so its numbers can stand
            // here as constants; a row with another rectangle would need fields of its own.
            if (c.monitor) {
                EXPECT_EQ(request.MonitorX, -1920);
                EXPECT_EQ(request.MonitorY, -8);
                EXPECT_EQ(request.MonitorWidth, 1920);
                EXPECT_EQ(request.MonitorHeight, 1080);
                EXPECT_EQ(request.Group, c.group);
            }
        }
    }
}

TEST(WindowsWallpaper, RefusesBadCombinationsNamingThem) {
    struct Case {
        const char* arguments;
        const char* names;
    };
    // A mode switch beside --wallpaper is refused in either order, and the error names the switch.
    // For a group without a rectangle it names --monitor, the option that is absent. The pace
    // keeps its usual limits, so 5 is too low.
    for (const Case& c : {
             Case{"--wallpaper /s", "/s"},
             Case{"/s --wallpaper", "/s"},
             Case{"--wallpaper /p 1234", "/p"},
             Case{"--wallpaper /c", "/c"},
             Case{"--wallpaper extra", "extra"},
             Case{"--wallpaper --wallpaper", "once"},
             Case{"--wallpaper --group 9", "--monitor"},
             Case{"--wallpaper --monitor 0,0,0,10 --group 9", "--monitor"},
             Case{"--wallpaper --steps-per-second 5", "--steps-per-second"},
             Case{"--wallpaper --steps-per-second", "--steps-per-second"},
             Case{"--wallpaper --steps-per-second 500 --steps-per-second 600", "once"},
         }) {
        SCOPED_TRACE(c.arguments);
        const TModeRequest request = ParseSaverCommandLine(c.arguments, false);
        EXPECT_NE(request.Error.find(c.names), std::string::npos) << request.Error;
    }
}

} // namespace
