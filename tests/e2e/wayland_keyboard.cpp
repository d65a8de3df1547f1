// Test helper: gives a headless compositor's seat a keyboard and types on it: each line of its
// standard input is a Linux key code, pressed and released; "typed" on standard output once the
// compositor has taken both.
//
// Platform: a wlroots compositor (it offers zwp_virtual_keyboard_manager_v1).
// Relies on: libwayland-client; the requests of the virtual-keyboard protocol that this helper
// sends, declared here; an XKB keymap of the compositor's own data (evdev key codes, a US layout),
// which the device must have before its first key.
// Does not: type characters (the codes are keys' positions) or hold keys down; it holds the
// device until its standard input closes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

namespace {

// The subset of the virtual-keyboard protocol that this helper uses.
extern const wl_interface kVirtualKeyboard;
const wl_interface* kCreateTypes[] = {&wl_seat_interface, &kVirtualKeyboard};
const wl_interface* kNoTypes[] = {nullptr, nullptr, nullptr, nullptr};
const wl_message kManagerRequests[] = {{"create_virtual_keyboard", "on", kCreateTypes}};
const wl_interface kManager = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, kManagerRequests, 0, nullptr};
const wl_message kKeyboardRequests[] = {{"keymap", "uhu", kNoTypes},
                                        {"key", "uuu", kNoTypes},
                                        {"modifiers", "uuuu", kNoTypes},
                                        {"destroy", "", kNoTypes}};
const wl_interface kVirtualKeyboard = {"zwp_virtual_keyboard_v1", 1, 4,
                                       kKeyboardRequests,         0, nullptr};

constexpr std::uint32_t kKeymapFormatXkbV1 = 1;
constexpr std::uint32_t kReleased = 0, kPressed = 1;
constexpr const char kKeymap[] = "xkb_keymap {\n"
                                 "  xkb_keycodes { include \"evdev\" };\n"
                                 "  xkb_types { include \"complete\" };\n"
                                 "  xkb_compat { include \"complete\" };\n"
                                 "  xkb_symbols { include \"pc+us\" };\n"
                                 "};\n";

struct Globals {
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && g->seat == nullptr)
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, kManager.name) == 0)
        g->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManager, 1));
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

std::uint32_t Milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// The keymap in a file the compositor can map; -1 when there is no memory.
int KeymapFile() {
    const int fd = memfd_create("qv-wayland-keyboard", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (write(fd, kKeymap, sizeof kKeymap) != static_cast<ssize_t>(sizeof kKeymap)) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "wayland_keyboard: cannot connect to the compositor\n");
        return 1;
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &g);
    wl_display_roundtrip(display);
    if (g.manager == nullptr || g.seat == nullptr) {
        std::fprintf(stderr, "wayland_keyboard: the compositor offers no virtual keyboard\n");
        return 1;
    }
    const int keymap = KeymapFile();
    if (keymap < 0) {
        std::fprintf(stderr, "wayland_keyboard: cannot make the keymap's file\n");
        return 1;
    }
    wl_proxy* keyboard =
        wl_proxy_marshal_constructor(g.manager, 0, &kVirtualKeyboard, g.seat, nullptr);
    wl_proxy_marshal(keyboard, 0, kKeymapFormatXkbV1, keymap,
                     static_cast<std::uint32_t>(sizeof kKeymap));
    close(keymap);
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "wayland_keyboard: the compositor refused the keyboard\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        char* end = nullptr;
        const unsigned long code = std::strtoul(line, &end, 10);
        if (end == line || code > 0xFFFF) {
            std::fprintf(stderr, "wayland_keyboard: not a key code: %s", line);
            continue;
        }
        const auto key = static_cast<std::uint32_t>(code);
        wl_proxy_marshal(keyboard, 1, Milliseconds(), key, kPressed);
        wl_proxy_marshal(keyboard, 1, Milliseconds(), key, kReleased);
        if (wl_display_roundtrip(display) < 0) {
            std::fprintf(stderr, "wayland_keyboard: the compositor went away\n");
            return 1;
        }
        std::printf("typed\n");
        std::fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
