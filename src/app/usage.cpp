// The Linux program's --help and --version. The manual page (data/quorvelantix.6.in) says the same
// in more words: the same options, environment variables and exit codes, which a test holds
// together.
#include "app/usage.h"

#ifndef QV_VERSION
#error "QV_VERSION is the project's version, set by the build"
#endif

// Hands the caller two fixed texts built by the compiler, so a call formats nothing, allocates
// nothing and cannot fail, and the pointers stay valid for the whole run and must not be freed.
// The help is one raw string: its line breaks and leading spaces reach the user exactly as typed,
// so its lines must not be indented along with the code. It opens right after the parenthesis,
// which avoids a blank first line, and closes on a line of its own, which gives the final newline.
// The pace figures are typed by hand: 100, 1000000 and 10000 repeat TPace's minimum, maximum and
// default, and a change there does not reach this text.
const char* UsageText() {
    return R"(Usage: quorvelantix [--steps-per-second N|max]
       quorvelantix --saver [--monitor NAME] [--steps-per-second N|max]
       quorvelantix --wallpaper [--monitor NAME] [--steps-per-second N|max]
       quorvelantix --root [--monitor NAME] [--steps-per-second N|max]
       quorvelantix --window-id ID [--steps-per-second N|max]
       quorvelantix --help
       quorvelantix --version

Two red balls on a rod tumble over a felt-green screen.

Modes (one at most):
  (none)              The desktop toy, full screen, until a left click.
  --saver             A screen saver that an idle daemon starts (swayidle,
                      xss-lock, ...): a world on every monitor until any key,
                      button or move of the pointer. One at a time on a display.
                      On Wayland it needs layer-shell, which GNOME lacks.
  --wallpaper         A live wallpaper: a world on every monitor behind every
                      window, for as long as the session lasts; input goes to
                      the desktop, and a monitor that cannot be seen pauses.
                      One at a time on a display. On Wayland it needs
                      layer-shell too.
  --root              A display hack of the X11 screen-saver daemon: draws into
                      the window XSCREENSAVER_WINDOW names, else into the root
                      window, a world on each monitor, until SIGTERM or SIGINT
                      or the window's end.
  --window-id ID      The same into the X11 window ID, in decimal or in
                      hexadecimal after 0x.

Options:
  --steps-per-second N|max
                      The pace: N steps a second, from 100 to 1000000, or max
                      for as fast as it goes (also --steps-per-second=N). The
                      toy goes as fast as it goes, the other modes 10000.
  --monitor NAME      With --saver, --wallpaper, or --root without
                      XSCREENSAVER_WINDOW: on that monitor only (a RandR
                      monitor, a Wayland output). The saver gives it to the
                      process it starts per monitor.
  --keyboard          Internal: with --saver --monitor, that monitor's window
                      takes the keyboard. The saver gives it to the first
                      monitor's process; it is not meant to be typed.
  --part              Internal: with --wallpaper --monitor, one monitor's
                      process, which the wallpaper starts for each monitor.
  --help              This text; nothing else is read.
  --version           The name and the version; nothing else is read.
Each option may also be written with one dash (-saver). --help and --version
open no display; given with other options, --help wins, then --version.

Environment:
  WAYLAND_DISPLAY     The Wayland compositor, tried first.
  DISPLAY             The X display, tried next; --root and --window-id need it.
  QV_DRIVER           wayland or x11: that display system only.
  XSCREENSAVER_WINDOW The window that --root draws into, set by the daemon.
  XDG_RUNTIME_DIR     The folder of the locks that keep one saver and one
                      wallpaper a display.
  XCURSOR_THEME, XCURSOR_SIZE
                      The pointer's theme and size on Wayland.
  LC_ALL, LC_NUMERIC, LANG
                      The decimal separator of the readout.

Exit status:
  0   An end as asked: a click, input to a saver, SIGTERM, SIGINT, the window's
      end, the display's connection lost; a saver or a wallpaper that found one
      running already; --help, --version.
  1   No display could be opened, or a start-up step failed (the window,
      memory, a thread, a monitor's process), or the display cut the run short;
      --help or --version could not write to standard output.
  2   Bad usage; --root or --window-id with no X11 display or no such window;
      --saver or --wallpaper on a display that cannot show one.
  3   With --monitor: that monitor is not there, or has gone.
A saver or a wallpaper over several monitors ends with the exit code of a
monitor's process that failed. Codes 1 and 2 come with one line on standard
error that says why.

The manual page quorvelantix(6) tells more.
)";
}

// The compiler joins the three adjacent literals into one, so QV_VERSION must expand to a quoted
// string: defined as "1.2" with its quotes, it gives "quorvelantix 1.2" and a newline, while a
// bare 1.2 would not compile. The #error above catches only a macro that is not defined at all,
// not one that lacks its quotes. The space inside the first literal parts the name from the
// version in the output. The space between that literal and the macro matters too: without it, C++
// would read QV_VERSION as a user-defined suffix of the literal and not expand it.
const char* VersionText() {
    return "quorvelantix " QV_VERSION "\n";
}
