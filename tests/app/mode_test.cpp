/*
 * Feeds tables of arguments to ParseSaverCommandLine and ParseHackArguments and compares the
 * TModeRequest that comes back. The first takes one raw string and a flag, the second a list of
 * separate arguments and an optional window string. Each parser has one table of accepted input,
 * where Error must be empty and the other fields are compared, and one of refused input, where
 * Error must contain a given piece of text. Every row is parsed on its own, so rows can be added
 * in any order.
 */
#include "app/mode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A window of 0 means that the line named none; 64 bits let a row expect the largest id,
// 18446744073709551615.
struct SaverCase {
    const char* arguments;
    bool isScr;
    TRunMode mode;
    std::uint64_t window;
};

TEST(SaverCommandLine, ChoosesTheModeAndTheWindow) {
    // The flag decides only for the empty line: false gives Normal, true gives Settings. Rows with
    // a switch expect the mode of its letter, in either case, after a slash or a dash, with a
    // space, tab or colon before the number.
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
        // The quotes keep empty and all-blank lines visible in a failure, and the flag tells the
        // two empty rows apart.
        SCOPED_TRACE(std::string("'") + c.arguments + "' isScr " + (c.isScr ? "yes" : "no"));
        const TModeRequest request = ParseSaverCommandLine(c.arguments, c.isScr);
        EXPECT_EQ(request.Error, "");
        EXPECT_EQ(request.Mode, c.mode);
        EXPECT_EQ(request.Window, c.window);
    }
}

// Bad input is refused with the switch and the reason, never taken for another mode.
TEST(SaverCommandLine, RefusesBadInputNamingTheSwitch) {
    struct Case {
        const char* arguments;
        const char* names;
    };
    // The number ending in 616 is 2^64, one more than the largest id accepted above, so it must be
    // refused rather than wrap to 0.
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
        // No row has an empty names, so an empty Error fails here too. Normal is also a valid
        // result, which leaves Error as the only sign of a refusal.
        EXPECT_NE(request.Error.find(c.names), std::string::npos) << request.Error;
        EXPECT_EQ(request.Mode, TRunMode::Normal);
    }
}

// A null saverWindow and an empty one expect the same result; root is true only where --root finds
// no id there.
struct HackCase {
    std::vector<std::string_view> arguments;
    const char* saverWindow;
    TRunMode mode;
    std::uint64_t window;
    bool root;
};

TEST(HackArguments, ChoosesTheWindow) {
    // Ids are read as decimal or hexadecimal: 62914565 and 0x3c00005 are the same window. An
    // explicit --window-id wins over saverWindow.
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
    // Here 0 is refused as an id, and "once" is a word of the message, not an argument.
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
        // Reads the first argument unchecked, so each row needs at least one.
        SCOPED_TRACE(std::string(c.arguments[0]));
        const TModeRequest request = ParseHackArguments(c.arguments, c.saverWindow);
        EXPECT_NE(request.Error.find(c.names), std::string::npos) << request.Error;
    }
}

} // namespace
