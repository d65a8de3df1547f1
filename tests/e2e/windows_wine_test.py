#!/usr/bin/env python3
"""End-to-end checks of the Windows program.

Platform: a Linux host with the MinGW-w64 binutils, Wine (64-bit), Xvfb, xdotool and ImageMagick.
Relies on: the two cross-built quorvelantix.exe files, qv-precision-check.exe and
qv-separator-check.exe. Checks the PE headers, imports and resources of both quorvelantix.exe
files, then runs the 64-bit executables under Wine in a fresh prefix on a 1024x768 Xvfb screen and
judges the program from screenshots. Does not run the 32-bit .exe: this host cannot execute 32-bit
code.

Every process it starts runs under `timeout` and is ended, with the Wine prefix removed, even when a
check fails. Each scenario is a unittest test that prints one PASS or FAIL line per check and goes
on after a failed one; the exit code is 1 when anything failed.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from xvfb import read_display, xvfb_command  # noqa: E402

SCREEN_W, SCREEN_H = 1024, 768
FELT = (2, 151, 57)
# Windows' own DLLs; anything else (libstdc++-6, libgcc_s_*, libwinpthread-1) would have to ship.
# The settings dialog takes its slider from comctl32, which every Windows has, and keeps the pace
# with advapi32's registry functions (as the wallpaper keeps its Run value); the wallpaper's icon
# and full-screen check come from shell32 and its session notifications from wtsapi32, both in
# every Windows since Vista.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "ucrtbase.dll", "ntdll.dll",
               "advapi32.dll", "comctl32.dll", "shell32.dll", "wtsapi32.dll"}
# Where the screen saver keeps its pace (src/platform/windows/settings.cpp).
SETTINGS_KEY, PACE_VALUE = r"HKCU\Software\quorvelantix", "StepsPerSecond"
WIN10_GUID = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
RT_VERSION, RT_MANIFEST, RT_ICON, RT_GROUP_ICON = 16, 24, 3, 14


def run(args, timeout, **kwargs):
    """Runs a short command under timeout(1); returns the CompletedProcess."""
    return subprocess.run(["timeout", "-k", "5", str(timeout), *args], capture_output=True,
                          timeout=timeout + 15, **kwargs)


def project_version(root):
    with open(os.path.join(root, "CMakeLists.txt")) as f:
        m = re.search(r"project\(\s*quorvelantix\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", f.read())
    return tuple(int(x) for x in m.groups())


# ---- PE files -----------------------------------------------------------------------------------

def pe_headers(objdump, exe):
    out = run([objdump, "-p", exe], 30, text=True).stdout
    fmt = re.search(r"file format (\S+)", out)
    magic = re.search(r"^Magic\s+([0-9a-fA-F]+)", out, re.M)
    subsystem = re.search(r"^Subsystem\s+([0-9a-fA-F]+)", out, re.M)
    dlls = re.findall(r"DLL Name: (\S+)", out)
    return (fmt.group(1) if fmt else None, magic.group(1).lower() if magic else None,
            int(subsystem.group(1), 16) if subsystem else None, dlls)


def resource_section(objcopy, exe, scratch):
    out = os.path.join(scratch, os.path.basename(os.path.dirname(exe)) + ".rsrc")
    r = run([objcopy, "-O", "binary", "--only-section=.rsrc", exe, out], 30)
    if r.returncode != 0 or not os.path.exists(out):
        return b""
    with open(out, "rb") as f:
        return f.read()


def resource_tree(rsrc):
    """Resource type ids mapped to the ids of their entries (the first two directory levels)."""
    def entries(offset):
        named, ids = int.from_bytes(rsrc[offset + 12:offset + 14], "little"), \
            int.from_bytes(rsrc[offset + 14:offset + 16], "little")
        for i in range(named + ids):
            e = offset + 16 + 8 * i
            yield int.from_bytes(rsrc[e:e + 4], "little"), int.from_bytes(rsrc[e + 4:e + 8], "little")

    tree = {}
    if len(rsrc) < 16:
        return tree
    for type_id, target in entries(0):
        tree[type_id] = [name for name, _ in entries(target & 0x7FFFFFFF)] if target & 0x80000000 else []
    return tree


def version_string(rsrc, key):
    """The value of one StringFileInfo entry: the UTF-16 key, its padding, then the value."""
    at = rsrc.find((key + "\0").encode("utf-16-le"))
    if at < 0:
        return None
    i = at + 2 * (len(key) + 1)
    while rsrc[i:i + 2] == b"\0\0":
        i += 2
    end = i
    while rsrc[end:end + 2] != b"\0\0":
        end += 2
    return rsrc[i:end].decode("utf-16-le")


def fixed_file_version(rsrc):
    at = rsrc.find((0xFEEF04BD).to_bytes(4, "little"))
    if at < 0:
        return None
    ms = int.from_bytes(rsrc[at + 8:at + 12], "little")
    ls = int.from_bytes(rsrc[at + 12:at + 16], "little")
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def check_pe(checks, label, exe, objdump, objcopy, want_format, want_magic, version, scratch):
    fmt, magic, subsystem, dlls = pe_headers(objdump, exe)
    checks.check(f"{label}: {want_format}, magic {want_magic}", fmt == want_format and magic == want_magic,
                 f"format {fmt}, magic {magic}")
    checks.check(f"{label}: GUI subsystem (no console window)", subsystem == 2, f"subsystem {subsystem}")
    lower = {d.lower() for d in dlls}
    foreign = sorted(d for d in dlls if d.lower() not in SYSTEM_DLLS and not d.lower().startswith("api-ms-win-"))
    checks.check(f"{label}: imports only Windows' own DLLs",
                 not foreign and {"kernel32.dll", "user32.dll", "gdi32.dll"} <= lower, f"imports {dlls}")

    rsrc = resource_section(objcopy, exe, scratch)
    tree = resource_tree(rsrc)
    checks.check(f"{label}: resources are manifest 1, a version record and icon group 1",
                 tree.get(RT_MANIFEST) == [1] and RT_VERSION in tree
                 and RT_ICON in tree and tree.get(RT_GROUP_ICON) == [1], f"resource types {tree}")

    start, end = rsrc.find(b"<assembly"), rsrc.find(b"</assembly>")
    manifest = None
    if start >= 0 and end > start:
        try:
            manifest = ET.fromstring(rsrc[start:end + len(b"</assembly>")])
        except ET.ParseError as e:
            checks.check(f"{label}: manifest is well-formed XML", False, str(e))
    if manifest is not None:
        texts = {el.tag.split("}")[1]: (el.text or "").strip() for el in manifest.iter() if "}" in el.tag}
        os_ids = [el.get("Id") for el in manifest.iter() if el.tag.endswith("supportedOS")]
        checks.check(f"{label}: manifest declares per-monitor DPI awareness",
                     texts.get("dpiAwareness") == "PerMonitorV2, PerMonitor" and texts.get("dpiAware") == "true/pm",
                     f"dpiAwareness {texts.get('dpiAwareness')!r}, dpiAware {texts.get('dpiAware')!r}")
        checks.check(f"{label}: manifest lists supported systems", WIN10_GUID in os_ids and len(os_ids) >= 4,
                     f"supportedOS {os_ids}")
    else:
        checks.check(f"{label}: manifest embedded", False, "no <assembly> in .rsrc")

    dotted = ".".join(str(v) for v in version)
    checks.check(f"{label}: version record names quorvelantix {dotted}",
                 version_string(rsrc, "ProductName") == "quorvelantix"
                 and version_string(rsrc, "ProductVersion") == dotted
                 and fixed_file_version(rsrc) == (*version, 0),
                 f"ProductName {version_string(rsrc, 'ProductName')!r}, ProductVersion "
                 f"{version_string(rsrc, 'ProductVersion')!r}, fixed {fixed_file_version(rsrc)}")


# ---- Screen -------------------------------------------------------------------------------------

def plane_mask(plane, lo, hi):
    """A big integer with one bit per pixel: set where lo <= value <= hi."""
    table = bytes(1 if lo <= v <= hi else 0 for v in range(256))
    return int.from_bytes(plane.translate(table), "big")


def bits(x):
    return bin(x).count("1")


class Shot:
    def __init__(self, ppm):
        parts = ppm.split(b"\n", 3)
        if len(parts) != 4 or parts[0] != b"P6" or parts[2] != b"255":
            raise ValueError("not a binary PPM")
        self.w, self.h = map(int, parts[1].split())
        self.ppm = ppm
        self.body = parts[3]
        r, g, b = self.body[0::3], self.body[1::3], self.body[2::3]
        self.felt = bits(plane_mask(r, FELT[0], FELT[0]) & plane_mask(g, FELT[1], FELT[1])
                         & plane_mask(b, FELT[2], FELT[2]))
        red = plane_mask(r, 100, 255) & plane_mask(g, 0, 60) & plane_mask(b, 0, 60)
        self.red_mask = red
        # The felt darkened under a shadow: no red, less green than the felt, still green-tinted.
        self.shadow = bits(plane_mask(r, 0, FELT[0]) & plane_mask(g, 40, FELT[1] - 5) & plane_mask(b, 10, FELT[2] - 2))
        self.red_balls = self.components(red)
        self.readout = self.readout_pixels()

    def components(self, mask):
        """Sizes of the 4-connected groups of set pixels, largest first."""
        n = self.w * self.h
        raw = mask.to_bytes(n, "big")
        pixels = {m.start() for m in re.finditer(b"\x01", raw)}
        sizes = []
        while pixels:
            stack = [pixels.pop()]
            size = 0
            while stack:
                p = stack.pop()
                size += 1
                x = p % self.w
                for q in (p - self.w, p + self.w, p - 1 if x > 0 else -1, p + 1 if x < self.w - 1 else -1):
                    if q in pixels:
                        pixels.remove(q)
                        stack.append(q)
            sizes.append(size)
        return sorted(sizes, reverse=True)

    def readout_pixels(self):
        """Black and white pixels of each readout line: rows 10..27 and 30..45, columns 10..60."""
        lines = []
        for top, bottom in ((10, 27), (30, 45)):
            black = white = 0
            for y in range(top, bottom + 1):
                row = self.body[3 * (y * self.w + 10):3 * (y * self.w + 61)]
                for i in range(0, len(row), 3):
                    p = row[i:i + 3]
                    if max(p) < 64:
                        black += 1
                    elif min(p) > 230:
                        white += 1
            lines.append((black, white))
        return lines

    def problems(self):
        out = []
        total = self.w * self.h
        if (self.w, self.h) != (SCREEN_W, SCREEN_H):
            out.append(f"screen {self.w}x{self.h}")
        if self.felt < 0.9 * total:
            out.append(f"felt {self.felt}/{total}")
        big = [s for s in self.red_balls if s >= 200]
        if len(big) != 2:
            out.append(f"red groups {self.red_balls[:5]}")
        if self.shadow < 200:
            out.append(f"shadow pixels {self.shadow}")
        # Both lines, black text on its white box; Wine may show a box whose text is not flushed yet.
        if any(black < 10 or white < 20 for black, white in self.readout):
            out.append(f"readout (black, white) by line {self.readout}")
        return out


# ---- Processes ----------------------------------------------------------------------------------

class Session:
    """Xvfb and a fresh Wine prefix; everything started here is ended by close()."""

    def __init__(self, limit):
        self.limit = limit
        self.procs = []
        self.dir = tempfile.mkdtemp(prefix="qv-wine-")
        self.prefix = os.path.join(self.dir, "prefix")
        home = os.path.join(self.dir, "home")
        os.makedirs(home)
        self.env = dict(os.environ)
        # A home of its own too, so that nothing Wine writes lands in the user's.
        self.env.update(WINEPREFIX=self.prefix, WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", HOME=home,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"))
        self.display = None
        self.wine_started = False
        self.server = None
        self.calls = 0

    def start(self, args, **kwargs):
        p = subprocess.Popen(["timeout", "-k", "5", str(self.limit), *args], env=self.env,
                             start_new_session=True, **kwargs)
        self.procs.append(p)
        return p

    def start_xvfb(self):
        r, w = os.pipe()
        self.start(xvfb_command(f"{SCREEN_W}x{SCREEN_H}x24", w), pass_fds=(w,),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.display = read_display(r, 30)
        if self.display is None:
            return False
        self.env["DISPLAY"] = self.display
        return True

    def wine(self, args, seconds, debug="-all"):
        """Runs a Wine command to its end, with Wine's own messages as `debug` (WINEDEBUG) says;
        its output goes to files, not pipes, because the services that Wine starts on the way
        inherit them and would hold them open. Each call has files of its own, so that a service an
        earlier call started cannot write into this call's."""
        self.calls += 1
        out_path, err_path = (os.path.join(self.dir, f"{name}-{self.calls}.txt") for name in ("out", "err"))
        env = dict(self.env, WINEDEBUG=debug)
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            try:
                code = subprocess.run(["timeout", "-k", "5", str(seconds), "wine", *args], env=env,
                                      stdout=out, stderr=err, timeout=seconds + 15).returncode
            except subprocess.TimeoutExpired:
                code = None
        with open(out_path, errors="replace") as out, open(err_path, errors="replace") as err:
            return code, out.read(), err.read()

    def start_wine(self):
        """Starts the session's one Wine server, then initialises the prefix; returns what
        `wine wineboot -i` gave (exit code, output, errors).

        The server runs in the foreground under timeout, so that no Wine process outlives the test,
        and stays up between calls (-p). A server that Wine starts by itself shuts down as soon as
        no program runs (Debian's wrapper passes -p0): it tells its services to stop, two seconds
        later ends every process still there with exit code 1 (whose buffered output is lost) and
        then exits, so a call made right after another one would race with that shutdown. The
        server changes into the prefix first and exits when there is none, so the prefix is made
        here; and the first `wine` must wait until this server holds its lock, or it starts one of
        its own."""
        os.makedirs(self.prefix, exist_ok=True)
        log_path = os.path.join(self.dir, "wineserver.txt")
        with open(log_path, "wb") as log:
            self.server = self.start(["wineserver", "-f", "-p"], stdout=subprocess.DEVNULL, stderr=log)
        self.wine_started = True
        if not wait_for(self.server_listening, 30, lambda: self.server.poll() is not None):
            with open(log_path, errors="replace") as log:
                return None, "", f"wineserver not listening (exit {self.server.poll()}): {log.read()}"
        code, out, err = self.wine(["wineboot", "-i"], 150)
        if self.server.poll() is not None:
            return None, out, f"the session's wineserver ended (exit {self.server.poll()}): {err}"
        return code, out, err

    def server_listening(self):
        """Whether the session's server has bound its socket, which it does once it holds the lock:
        the socket is in the server's own directory (server-*), its working directory."""
        for pid in child_pids(self.server.pid):  # timeout(1)'s child: wineserver execs the server
            try:
                cwd = os.readlink(f"/proc/{pid}/cwd")
            except OSError:
                continue
            if os.path.basename(cwd).startswith("server-") and os.path.exists(os.path.join(cwd, "socket")):
                return True
        return False

    def store_pace(self, value):
        """Puts `value` where the screen saver keeps its pace: None for nothing there, an int as a
        REG_DWORD, a str as a REG_SZ; returns whether the registry then holds just that."""
        if value is None:
            # The key may not be there: the check is what the registry holds afterwards.
            self.wine(["reg", "delete", SETTINGS_KEY, "/f"], 60)
        else:
            kind = "REG_SZ" if isinstance(value, str) else "REG_DWORD"
            self.wine(["reg", "add", SETTINGS_KEY, "/v", PACE_VALUE, "/t", kind, "/d", str(value), "/f"], 60)
        return self.stored_pace() == value

    def stored_pace(self):
        """The stored pace: an int for a REG_DWORD, a str for a REG_SZ, None for nothing there, or
        `wine reg`'s output when it says something else."""
        code, out, err = self.wine(["reg", "query", SETTINGS_KEY, "/v", PACE_VALUE], 60)
        if code != 0:
            return None
        m = re.search(rf"^\s+{PACE_VALUE}\s+(REG_\w+)\s+(.*?)\s*$", out.replace("\r", ""), re.M)
        if m is None:
            return out + err
        if m.group(1) == "REG_DWORD":
            return int(m.group(2), 16)
        return m.group(2) if m.group(1) == "REG_SZ" else f"{m.group(1)} {m.group(2)}"

    def screenshot(self):
        r = run(["import", "-display", self.display, "-window", "root", "-depth", "8", "ppm:-"], 20)
        return Shot(r.stdout) if r.returncode == 0 else None

    def windows(self):
        r = run(["xdotool", "search", "--onlyvisible", "--classname", "quorvelantix.exe"], 10,
                env=self.env, text=True)
        return r.stdout.split()

    def geometry(self, window):
        r = run(["xdotool", "getwindowgeometry", "--shell", window], 10, env=self.env, text=True)
        return dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)

    def click(self, x, y, button):
        return run(["xdotool", "mousemove", str(x), str(y), "click", str(button)], 10,
                   env=self.env).returncode == 0

    def close(self):
        if self.wine_started:
            run(["wineserver", "-k"], 20, env=self.env)
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()  # timeout(1) passes the signal on to its command
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(5)
        shutil.rmtree(self.dir, ignore_errors=True)


def child_pids(parent):
    """The ids of the running processes whose parent is `parent`."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except (OSError, IndexError):
                continue
            if int(fields[1]) == parent:
                pids.append(int(entry))
    return pids


def wait_for(predicate, seconds, stop=lambda: False, interval=0.25):
    """Polls until the predicate gives a true value, the time is up or stop() holds."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline or stop():
            return value
        time.sleep(interval)


def run_program(checks, session, exe, screenshot_out):
    program = session.start(["wine", exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ended = lambda: program.poll() is not None
    windows = wait_for(session.windows, 60, ended)
    if not checks.check("the program's window appears", bool(windows), f"program exit {program.poll()}"):
        return
    geometry = session.geometry(windows[0])
    checks.check("the window covers the whole screen",
                 geometry.get("X") == "0" and geometry.get("Y") == "0"
                 and geometry.get("WIDTH") == str(SCREEN_W) and geometry.get("HEIGHT") == str(SCREEN_H), str(geometry))

    # Wine shows a busy thread's drawing when it next flushes the window surface: poll.
    last = {"shot": None}

    def good_shot():
        shot = session.screenshot()
        last["shot"] = shot
        return shot if shot is not None and not shot.problems() else None

    shot = wait_for(good_shot, 40, ended)
    detail = "no screenshot" if last["shot"] is None else "; ".join(last["shot"].problems())
    if checks.check("felt dominant, two red balls with shadows, the readout drawn", shot is not None, detail) \
            and screenshot_out:
        os.makedirs(os.path.dirname(os.path.abspath(screenshot_out)), exist_ok=True)
        r = run(["convert", "ppm:-", "png:" + screenshot_out], 30, input=shot.ppm)
        checks.check(f"screenshot saved to {screenshot_out}", r.returncode == 0, r.stderr.decode(errors="replace"))

    def moved_from(reference):
        def changed():
            s = session.screenshot()
            return s if s is not None and s.red_mask != reference.red_mask and s.red_mask else None
        return changed

    reference = shot or last["shot"]
    if reference is not None:
        checks.check("the balls move", bool(wait_for(moved_from(reference), 20, ended)))

    if checks.check("right click sent", session.click(SCREEN_W // 2, SCREEN_H // 2, 3)):
        # A shutdown takes a 100 ms pause; watching for two seconds leaves it ample time to show.
        watch_until = time.monotonic() + 2.0
        changes = 0
        current = session.screenshot()
        while time.monotonic() < watch_until or changes < 2:
            if program.poll() is not None or time.monotonic() > watch_until + 20:
                break
            nxt = session.screenshot()
            if nxt is not None and current is not None and nxt.red_mask != current.red_mask:
                changes += 1
            current = nxt or current
            time.sleep(0.2)
        checks.check("a right click does not end the program, the balls go on moving",
                     program.poll() is None and changes >= 2 and bool(session.windows()),
                     f"running {program.poll() is None}, changes seen {changes}")

    if not checks.check("the program still runs before the left click", program.poll() is None,
                        f"exit code {program.poll()}"):
        return
    checks.check("left click sent", session.click(SCREEN_W // 4, SCREEN_H * 3 // 4, 1))
    try:
        code = program.wait(60)
    except subprocess.TimeoutExpired:
        code = None
    checks.check("a left click ends the program with exit code 0", code == 0, f"exit code {code}")
    gone = wait_for(lambda: not session.windows(), 20)
    checks.check("the window is gone after the program ends", gone, f"windows {session.windows()}")


ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ARGS = None


class PeFiles(harness.TestCase):
    def test_both_executables(self):
        version = project_version(ROOT)
        with tempfile.TemporaryDirectory(prefix="qv-pe-") as scratch:
            for label, exe, arch, fmt, magic in (("32-bit", ARGS.exe32, "i686", "pei-i386", "010b"),
                                                 ("64-bit", ARGS.exe64, "x86_64", "pei-x86-64", "020b")):
                if not self.check(f"{label}: {exe} exists", os.path.isfile(exe)):
                    continue
                check_pe(self, label, exe, f"{arch}-w64-mingw32-objdump", f"{arch}-w64-mingw32-objcopy",
                         fmt, magic, version, scratch)


def started_session(limit):
    """A Session whose Xvfb and fresh Wine prefix (with its server) run; closed again when either
    fails to start."""
    session = Session(limit)
    try:
        if not session.start_xvfb():
            raise AssertionError("Xvfb did not start")
        print("PASS Xvfb started", flush=True)
        code, _, err = session.start_wine()
        if code != 0:
            raise AssertionError(f"a fresh Wine prefix did not initialise: wineboot exit {code}: {err[-400:]}")
        print("PASS a fresh Wine prefix initialised", flush=True)
    except BaseException:
        session.close()
        raise
    return session


class UnderWine(harness.TestCase):
    """One Xvfb and one fresh Wine prefix for every check that runs Windows code."""

    session = None

    @classmethod
    def setUpClass(cls):
        cls.session = started_session(ARGS.limit)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def setUp(self):
        if harness.stopped():
            self.fail("stopped by SIGTERM")

    def test_precision(self):
        # Wine's errors are kept: a run once ended with exit code 1 and no output at all.
        code, out, err = self.session.wine([ARGS.precision_check], 60, debug="-all,err+all")
        print(out, end="")
        self.check("x87 at 64-bit precision, round to nearest, on a CreateThread thread",
                   code == 0 and "precision check passed" in out, f"exit {code}: {err[-400:]}")

    def test_separator(self):
        # Wine takes the user's regional settings from the Unix locale variables.
        for locale, separator in (("de_DE.UTF-8", ","), ("en_US.UTF-8", ".")):
            saved = dict(self.session.env)
            self.session.env.pop("LANGUAGE", None)
            self.session.env.update(LC_ALL=locale)
            code, out, err = self.session.wine([ARGS.separator_check, separator], 60)
            self.session.env = saved
            self.check(f"decimal separator {separator!r} under {locale}", code == 0,
                       f"exit {code}: {(out + err)[-300:]}")

    def test_program(self):
        if self.check(f"{ARGS.exe64} exists", os.path.isfile(ARGS.exe64)):
            run_program(self, self.session, ARGS.exe64, ARGS.screenshot)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0], add_help=False)
    parser.add_argument("--exe32", default=os.path.join(ROOT, "build-mingw32", "quorvelantix.exe"))
    parser.add_argument("--exe64", default=os.path.join(ROOT, "build-mingw64", "quorvelantix.exe"))
    parser.add_argument("--precision-check", default=os.path.join(ROOT, "build-mingw64", "qv-precision-check.exe"))
    parser.add_argument("--separator-check", default=os.path.join(ROOT, "build-mingw64", "qv-separator-check.exe"))
    parser.add_argument("--screenshot", help="save a screenshot that passed the screen checks here")
    parser.add_argument("--limit", type=int, default=200, help="seconds any started process may live")
    ARGS, argv = harness.options(parser)

    # timeout(1) or make may stop us with SIGTERM: the running scenario fails, the ones after it
    # fail at once, and the class's clean-up ends Wine and Xvfb.
    harness.stop_on_sigterm()
    harness.main(argv)


if __name__ == "__main__":
    main()
