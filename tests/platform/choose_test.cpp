/*
 * Checks how posix::StartDisplayDriver picks a display driver from the drivers built in, a forced
 * name and the Wayland display value. Two fake drivers stand in for Wayland and X11, and opening
 * one needs no real display. Each case sets which fakes refuse, makes one call, then compares the
 * drivers tried, the one started and the failure text. The fakes' Open and the test communicate
 * through two file-wide containers, which must be set afresh before each call.
 */
#include "platform/posix/choose.h"
#include "platform/posix/platform.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> opened;             // in order
std::map<std::string, std::string> refusals; // driver name -> why its Open fails

// A display driver that opens or refuses as `refusals` says and records that it was tried.
template <int N> struct Fake {
    // Null until Table runs; Open builds strings from it, so Table has to come first.
    static inline const char* name = nullptr;
    static bool Open(std::string& failure) {
        // Recorded before the refusal is looked up, so a failed attempt counts as tried too.
        opened.push_back(name);
        const auto it = refusals.find(name);
        if (it == refusals.end()) return true;
        // The bare reason; the expected lines show it after the driver's name, as in "x11: cannot
        // open display ':9'".
        failure = it->second;
        return false;
    }
    static void Close() {}
    static posix::Screen Screen() { return {0, 0, 640, 480, 1.0}; }
    static bool Create(const posix::WindowRequest&, std::string&) { return true; }
    static void Nothing() {}
    static std::unique_ptr<posix::Drawing> Drawing(std::string&) { return nullptr; }
    static void Wait(int, int) {}
    static posix::Driver Table(const char* driverName) {
        name = driverName;
        // Filled by position, so the order must follow the members of posix::Driver. The last five
        // entries stay null.
        return {driverName, Open,    Close, Screen,  Create, Nothing,
                Nothing,    Drawing, Wait,  nullptr, nullptr, nullptr, nullptr, nullptr};
    }
};

const posix::Driver wayland = Fake<0>::Table("wayland");
const posix::Driver x11 = Fake<1>::Table("x11");

struct Case {
    const char* what;
    // In order of preference: with a Wayland display set, the first entry is tried before the
    // second.
    std::vector<const posix::Driver*> built;
    // Null and "" both mean that no driver is forced.
    const char* forced;
    // With nothing forced, null or "" passes Wayland over without opening it.
    const char* waylandDisplay;
    std::map<std::string, std::string> refusals;
    const char* started; // null: none
    std::vector<std::string> tried;
    // Not compared when a driver starts; those rows hold "".
    const char* failure; // the whole line, when none started
};

TEST(DriverChoice, PicksForcesAndExplains) {
    const std::vector<const posix::Driver*> both{&wayland, &x11};
    const std::vector<const posix::Driver*> onlyX11{&x11};
    const Case cases[] = {
        {"no Wayland display: X11", both, nullptr, nullptr, {}, "x11", {"x11"}, ""},
        {"empty Wayland display: X11", both, nullptr, "", {}, "x11", {"x11"}, ""},
        {"a Wayland display: Wayland first",
         both,
         nullptr,
         "wayland-0",
         {},
         "wayland",
         {"wayland"},
         ""},
        {"Wayland does not answer: X11",
         both,
         nullptr,
         "wayland-0",
         {{"wayland", "cannot connect to 'wayland-0'"}},
         "x11",
         {"wayland", "x11"},
         ""},
        {"forced X11 with a Wayland display", both, "x11", "wayland-0", {}, "x11", {"x11"}, ""},
        {"forced Wayland without a Wayland display",
         both,
         "wayland",
         nullptr,
         {},
         "wayland",
         {"wayland"},
         ""},
        {"empty QV_DRIVER chooses as if unset",
         both,
         "",
         "wayland-0",
         {},
         "wayland",
         {"wayland"},
         ""},
        {"none starts",
         both,
         nullptr,
         "wayland-0",
         {{"wayland", "cannot connect to 'wayland-0'"}, {"x11", "cannot open display ':9'"}},
         nullptr,
         {"wayland", "x11"},
         "no display driver could start: wayland: cannot connect to 'wayland-0'; x11: cannot "
         "open display ':9'"},
        {"none starts, Wayland not tried",
         both,
         nullptr,
         nullptr,
         {{"x11", "cannot open display: DISPLAY is not set"}},
         nullptr,
         {"x11"},
         "no display driver could start: wayland: WAYLAND_DISPLAY is not set; x11: cannot open "
         "display: DISPLAY is not set"},
        {"forced driver fails: no other is tried",
         both,
         "x11",
         "wayland-0",
         {{"x11", "cannot open display ':9'"}},
         nullptr,
         {"x11"},
         "no display driver could start: x11: cannot open display ':9'"},
        {"forced driver not built",
         onlyX11,
         "wayland",
         "wayland-0",
         {},
         nullptr,
         {},
         "no display driver could start: wayland: not built into this program"},
        {"unknown name",
         both,
         "gdi",
         nullptr,
         {},
         nullptr,
         {},
         "QV_DRIVER is 'gdi'; valid values: wayland, x11"},
        {"names are exact",
         both,
         "X11",
         nullptr,
         {},
         nullptr,
         {},
         "QV_DRIVER is 'X11'; valid values: wayland, x11"},
        {"the headless driver is not a display driver",
         both,
         "headless",
         nullptr,
         {},
         nullptr,
         {},
         "QV_DRIVER is 'headless'; valid values: wayland, x11"},
        {"no driver built",
         {},
         nullptr,
         nullptr,
         {},
         nullptr,
         {},
         "no display driver could start: this program holds no display driver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        posix::End(); // whatever an earlier test started
        opened.clear();
        refusals = c.refusals;
        std::string failure;
        // Both settings are passed as arguments, so the cases don't depend on the environment the
        // test runs in.
        const posix::Driver* started =
            posix::StartDisplayDriver(c.built, {c.forced, c.waylandDisplay}, failure);
        // Compares order and number, so an extra attempt after a forced driver's refusal fails
        // here.
        EXPECT_EQ(opened, c.tried);
        if (c.started == nullptr) {
            EXPECT_EQ(started, nullptr);
            EXPECT_EQ(failure, c.failure);
            EXPECT_EQ(posix::ActiveDriver(), nullptr);
        } else {
            // Stops the test on null, since the next line reads through the pointer.
            ASSERT_NE(started, nullptr);
            EXPECT_STREQ(started->name, c.started);
            EXPECT_EQ(posix::ActiveDriver(), started);
        }
        posix::End();
    }
}

} // namespace
