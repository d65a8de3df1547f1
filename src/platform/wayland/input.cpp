// Input: the seat's pointer and keyboard as the subset's messages.
//
// Platform: a Wayland compositor with a wl_seat.
// Relies on: wl_seat 1 (pointer enter, motion, button and axis; keyboard key and modifiers);
// Linux evdev codes for buttons and keys, and the usual keymap's modifier bits (shift 1, control
// 4) for the MK_ flags.
// A screen saver's window (a layer surface) also hears the pointer's motion, from its entry on,
// and the keyboard's leaving it, where it took the keyboard: both end a saver. A leave that the
// same batch of events takes back is no loss (sway, when an output comes, moves the focus to its
// workspace and gives it back to the exclusive layer surface in one go).
// Does not: report motion over a toplevel (the normal run has no use for it), read the keymap
// (keys are told by their position on a US keyboard; the program makes no characters), repeat
// keys, or follow a second seat.
#include "platform/wayland/wayland.h"

#include <cmath>
#include <utility>

#include <linux/input-event-codes.h>
#include <unistd.h>

#include <wayland-client.h>

namespace wayland {
namespace {

// One wheel notch in the units of WM_MOUSEWHEEL, which Windows fixes at 120.
constexpr int kWheelDelta = 120;
constexpr unsigned kShiftBit = 1, kControlBit = 4;

// Packs y into the high 16 bits and x into the low 16. The cast to 16 bits unsigned keeps a
// negative x from spreading its sign over y: (-1, 2) becomes 0x0002FFFF.
LPARAM PackPoint(POINT p) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.y)) << 16) |
                               static_cast<std::uint16_t>(p.x));
}

// The held buttons are already stored as MK_ bits by OnPointerButton, so only the modifiers need
// translating here.
WPARAM Flags() {
    const Input& in = C().input;
    WPARAM flags = in.buttons;
    if (in.modifiers & kShiftBit) flags |= MK_SHIFT;
    if (in.modifiers & kControlBit) flags |= MK_CONTROL;
    return flags;
}

// The last position an enter or motion event stored, converted to window pixels; key messages use
// it too.
POINT PointerPoint() {
    return ScreenPoint(C().input.pointerX, C().input.pointerY);
}

// Windows' virtual-key codes of the evdev keys the program can name.
constexpr std::pair<std::uint32_t, WPARAM> kVirtualKeys[] = {
    {KEY_A, 'A'},          {KEY_B, 'B'},           {KEY_C, 'C'},         {KEY_D, 'D'},
    {KEY_E, 'E'},          {KEY_F, 'F'},           {KEY_G, 'G'},         {KEY_H, 'H'},
    {KEY_I, 'I'},          {KEY_J, 'J'},           {KEY_K, 'K'},         {KEY_L, 'L'},
    {KEY_M, 'M'},          {KEY_N, 'N'},           {KEY_O, 'O'},         {KEY_P, 'P'},
    {KEY_Q, 'Q'},          {KEY_R, 'R'},           {KEY_S, 'S'},         {KEY_T, 'T'},
    {KEY_U, 'U'},          {KEY_V, 'V'},           {KEY_W, 'W'},         {KEY_X, 'X'},
    {KEY_Y, 'Y'},          {KEY_Z, 'Z'},           {KEY_0, '0'},         {KEY_1, '1'},
    {KEY_2, '2'},          {KEY_3, '3'},           {KEY_4, '4'},         {KEY_5, '5'},
    {KEY_6, '6'},          {KEY_7, '7'},           {KEY_8, '8'},         {KEY_9, '9'},
    {KEY_F1, 0x70},        {KEY_F2, 0x71},         {KEY_F3, 0x72},       {KEY_F4, 0x73},
    {KEY_F5, 0x74},        {KEY_F6, 0x75},         {KEY_F7, 0x76},       {KEY_F8, 0x77},
    {KEY_F9, 0x78},        {KEY_F10, 0x79},        {KEY_F11, 0x7A},      {KEY_F12, 0x7B},
    {KEY_BACKSPACE, 0x08}, {KEY_TAB, 0x09},        {KEY_ENTER, 0x0D},    {KEY_KPENTER, 0x0D},
    {KEY_LEFTSHIFT, 0x10}, {KEY_RIGHTSHIFT, 0x10}, {KEY_LEFTCTRL, 0x11}, {KEY_RIGHTCTRL, 0x11},
    {KEY_LEFTALT, 0x12},   {KEY_RIGHTALT, 0x12},   {KEY_PAUSE, 0x13},    {KEY_ESC, 0x1B},
    {KEY_SPACE, 0x20},     {KEY_PAGEUP, 0x21},     {KEY_PAGEDOWN, 0x22}, {KEY_END, 0x23},
    {KEY_HOME, 0x24},      {KEY_LEFT, 0x25},       {KEY_UP, 0x26},       {KEY_RIGHT, 0x27},
    {KEY_DOWN, 0x28},      {KEY_INSERT, 0x2D},     {KEY_DELETE, 0x2E}};

// 0 for a key the program cannot name.
WPARAM VirtualKey(std::uint32_t key) {
    // Several codes may share one virtual key: both Enter keys give 0x0D, and left and right Shift
    // both give 0x10.
    for (const auto& [code, virtualKey] : kVirtualKeys)
        if (code == key) return virtualKey;
    return 0;
}

// ---- Pointer ----------------------------------------------------------------------------------

// A saver's window hears where the pointer is, in its output's pixels.
void PostMove(std::uint32_t time) {
    if (!C().window.created || !IsSaverWindow()) return;
    const POINT at = PointerPoint();
    posix::Sink::Post(WM_MOUSEMOVE, Flags(), PackPoint(at), time, at);
}

void OnPointerEnter(void*, wl_pointer* pointer, std::uint32_t serial, wl_surface*, wl_fixed_t x,
                    wl_fixed_t y) {
    C().input.pointerX = wl_fixed_to_double(x);
    C().input.pointerY = wl_fixed_to_double(y);
    ShowArrow(pointer, serial);
    // The compositor tells the first motion over the surface as the entry.
    PostMove(0);
}

// Forgets the held buttons, so that a release delivered elsewhere cannot leave an MK_ bit set in
// later messages.
void OnPointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {
    C().input.buttons = 0;
}

void OnPointerMotion(void*, wl_pointer*, std::uint32_t time, wl_fixed_t x, wl_fixed_t y) {
    C().input.pointerX = wl_fixed_to_double(x);
    C().input.pointerY = wl_fixed_to_double(y);
    PostMove(time);
}

void OnPointerButton(void*, wl_pointer*, std::uint32_t, std::uint32_t time, std::uint32_t button,
                     std::uint32_t state) {
    const bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
    UINT message = 0;
    WPARAM flag = 0;
    switch (button) {
    case BTN_LEFT:
        message = press ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        flag = MK_LBUTTON;
        break;
    case BTN_RIGHT:
        message = press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        flag = MK_RBUTTON;
        break;
    case BTN_MIDDLE:
        message = press ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        flag = MK_MBUTTON;
        break;
    default:
        // Other buttons post nothing and leave the held set untouched.
        return;
    }
    Input& in = C().input;
    // Updated before Flags() is read below, as Windows does it: a left press carries MK_LBUTTON,
    // its release no longer does. It also precedes the window check, so the held set stays right
    // while there is no window to post to.
    in.buttons = static_cast<unsigned>(press ? in.buttons | flag : in.buttons & ~flag);
    if (!C().window.created) return;
    const POINT at = PointerPoint();
    posix::Sink::Post(message, Flags(), PackPoint(at), time, at);
}

void OnPointerAxis(void*, wl_pointer*, std::uint32_t time, std::uint32_t axis, wl_fixed_t value) {
    if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL || !C().window.created) return;
    // Wayland scrolls down with positive values; Windows turns the wheel away from the user with
    // positive deltas. One event is one notch, whatever its length.
    const double amount = wl_fixed_to_double(value);
    // A zero amount has no direction and would otherwise count as a notch away from the user.
    if (amount == 0) return;
    const int delta = amount > 0 ? -kWheelDelta : kWheelDelta;
    // The signed delta goes in the high word and the flags in the low one. Scrolling down with
    // Control held gives -120, or 0xFF88, and so 0xFF880008; without the 16-bit cast the sign
    // would fill the bits above.
    const WPARAM wParam = (static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16) | Flags();
    const POINT at = PointerPoint();
    posix::Sink::Post(WM_MOUSEWHEEL, wParam, PackPoint(at), time, at);
}

// Bound at version 1: the frame and axis details of later versions never come.
const wl_pointer_listener pointerListener = {
    OnPointerEnter, OnPointerLeave, OnPointerMotion, OnPointerButton, OnPointerAxis,
    nullptr,        nullptr,        nullptr,         nullptr,         nullptr};

// ---- Keyboard ---------------------------------------------------------------------------------

void OnKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) {
    // The descriptor belongs to the receiver, so it must be closed even though the keymap is not
    // read; otherwise each keymap event would leak one.
    close(fd);
}

void OnKeyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
    Window& w = C().window;
    if (surface != nullptr && surface == w.surface) w.keyboardHeld = true;
}

void OnKeyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {
    Window& w = C().window;
    if (w.keyboardHeld && w.created && w.takesFocus && IsSaverWindow()) w.keyboardLeft = true;
    w.keyboardHeld = false;
}

void OnKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t time, std::uint32_t key,
           std::uint32_t state) {
    if (!C().window.created) return;
    const bool press = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    // Laid out as Windows does it: the repeat count, 1, in the low word and the low eight bits of
    // the evdev code in bits 16 to 23. Pressing A, code 30, gives 0x001E0001.
    LPARAM lParam = 1 | (static_cast<LPARAM>(key & 0xFF) << 16);
    // A release sets bit 30 (the key was down before) and bit 31 (it is going up), so letting go
    // of A gives 0xC01E0001.
    if (!press) lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
    // A key missing from the table is still posted, with virtual key 0 and its code in lParam.
    posix::Sink::Post(press ? WM_KEYDOWN : WM_KEYUP, VirtualKey(key), lParam, time, PointerPoint());
}

void OnModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                 std::uint32_t locked, std::uint32_t) {
    // Of the locked modifiers only Shift counts, so Caps Lock or Num Lock leaves no trace. Other
    // depressed or latched bits may remain, but Flags() tests just Shift and Control.
    C().input.modifiers = depressed | latched | (locked & kShiftBit);
}

// The null entry is repeat_info, which needs version 4; the keyboard inherits version 1 from its
// seat, so it never comes.
const wl_keyboard_listener keyboardListener = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                               OnKey,    OnModifiers,     nullptr};

// ---- Seat -------------------------------------------------------------------------------------

void OnCapabilities(void*, wl_seat* seat, std::uint32_t capabilities) {
    Input& in = C().input;
    const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (pointer && in.pointer == nullptr) {
        in.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(in.pointer, &pointerListener, nullptr);
    } else if (!pointer && in.pointer != nullptr) {
        // Destroyed rather than released, because the release request exists only from version 3.
        // The null set next lets the pointer be created again if the capability returns.
        wl_pointer_destroy(in.pointer);
        in.pointer = nullptr;
    }
    if (keyboard && in.keyboard == nullptr) {
        in.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(in.keyboard, &keyboardListener, nullptr);
    } else if (!keyboard && in.keyboard != nullptr) {
        wl_keyboard_destroy(in.keyboard);
        in.keyboard = nullptr;
    }
}

// The null entry is the seat's name event, which starts at version 2, while AddSeat binds version
// 1.
const wl_seat_listener seatListener = {OnCapabilities, nullptr};

} // namespace

void AddSeat(std::uint32_t name, std::uint32_t) {
    Input& in = C().input;
    // The first seat announced is kept; another is ignored while that one is held.
    if (in.seat != nullptr) return;
    // Kept because the registry reports a removal by this number alone.
    in.seatName = name;
    in.seat = static_cast<wl_seat*>(wl_registry_bind(C().registry, name, &wl_seat_interface, 1));
    wl_seat_add_listener(in.seat, &seatListener, nullptr);
}

// Called for every global that goes away, outputs included, so the number must match the seat's
// before anything is released.
void RemoveSeat(std::uint32_t name) {
    if (C().input.seat != nullptr && C().input.seatName == name) ReleaseInput();
}

// Also run by Disconnect, while the display is still open. Resetting the whole state drops the
// buttons and modifiers along with the proxies, so a second call finds nothing to destroy and a
// later seat can be bound.
void ReleaseInput() {
    Input& in = C().input;
    if (in.pointer != nullptr) wl_pointer_destroy(in.pointer);
    if (in.keyboard != nullptr) wl_keyboard_destroy(in.keyboard);
    if (in.seat != nullptr) wl_seat_destroy(in.seat);
    in = Input{};
}

void TakeKeyboardLoss() {
    if (!HasClient()) return;
    Window& w = C().window;
    if (!w.keyboardLeft) return;
    w.keyboardLeft = false;
    if (!w.keyboardHeld) posix::Sink::Post(WM_ACTIVATE, WA_INACTIVE, 0);
}

// Scales surface coordinates to the window's pixels, each axis by itself. With width 1920 over
// logicalWidth 1280 the factor is 1.5, and x = 100.5 gives 150.75, so pixel 150.
POINT ScreenPoint(double x, double y) {
    const Geometry& g = C().window.geometry;
    // A logical size of zero falls back to a factor of 1 instead of dividing by it.
    const double sx = g.logicalWidth > 0 ? static_cast<double>(g.width) / g.logicalWidth : 1.0;
    const double sy = g.logicalHeight > 0 ? static_cast<double>(g.height) / g.logicalHeight : 1.0;
    // Floor, not a plain cast, so that -0.5 becomes -1, outside the window, rather than pixel 0.
    return POINT{static_cast<LONG>(std::floor(x * sx)), static_cast<LONG>(std::floor(y * sy))};
}

} // namespace wayland
