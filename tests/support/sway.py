"""A headless sway for the Wayland end-to-end tests and the benchmark script.

sway refuses to run as root: as root, the compositor and everything run in it run as `nobody`,
with a fresh private XDG_RUNTIME_DIR, and programs that user may not reach are run from copies
(`install`). The output is HEADLESS-1 at the given size and scale, drawn by pixman; more come
with `add_output` (sway puts each to the right of the others, at 1920x1080); screenshots come from
grim as PPM, of all outputs or of one. A headless seat has no pointer until a client makes one
(`add_pointer`, with the build's qv-wayland-pointer); then the compositor's cursor commands reach
the clients. Nor has it a keyboard until one is made (`add_keyboard`, with qv-wayland-keyboard,
which then types the keys it is given).
"""

import os
import shutil
import subprocess
import tempfile
import time

from xvfb import kill_group


def _as_user():
    """The command prefix that drops root, or nothing when not root."""
    if os.getuid() != 0:
        return []
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def _owner():
    import pwd

    if os.getuid() != 0:
        return os.getuid(), os.getgid()
    entry = pwd.getpwnam("nobody")
    return entry.pw_uid, entry.pw_gid


def read_ppm(data):
    """(width, height, rgb bytes) of a binary PPM with 8-bit channels."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:at + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError("PPM is cut short")
    return width, height, pixels


class Sway:
    """A headless sway of the given output size and scale for the length of a `with` block."""

    def __init__(self, width, height, scale=1, xwayland=False, limit=600, start_seconds=20):
        self.width, self.height, self.scale = width, height, scale
        self.xwayland = xwayland
        self.limit, self.start_seconds = limit, start_seconds
        self.proc = None
        self.folder = None
        self.runtime = None
        self.display = None
        self.x_display = None
        self.log = None
        self.pointer = None
        self.keyboard = None

    def __enter__(self):
        uid, gid = _owner()
        self.folder = tempfile.mkdtemp(prefix="qv-sway-")
        os.chmod(self.folder, 0o755)
        self.runtime = os.path.join(self.folder, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.shots = os.path.join(self.folder, "shots")
        os.mkdir(self.shots, 0o700)
        for path in (self.runtime, self.shots):
            os.chown(path, uid, gid)
        config = os.path.join(self.folder, "config")
        x_file = os.path.join(self.shots, "x-display")
        with open(config, "w") as f:
            f.write(f"output HEADLESS-1 resolution {self.width}x{self.height} scale {self.scale}\n")
            f.write(f"xwayland {'enable' if self.xwayland else 'disable'}\n")
            # The compositor draws its cursor into the output; hidden, it stays out of screenshots.
            f.write("default_border none\nfocus_follows_mouse no\nseat * hide_cursor 300\n")
            if self.xwayland:
                f.write(f"exec sh -c 'echo $DISPLAY > {x_file}'\n")
        os.chmod(config, 0o644)
        self.log = open(os.path.join(self.folder, "sway.log"), "wb")
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "XDG_RUNTIME_DIR": self.runtime,
            "WLR_BACKENDS": "headless",
            "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_RENDERER": "pixman",
            "HOME": self.shots,
        }
        self.proc = subprocess.Popen(["timeout", str(self.limit), *_as_user(), "sway", "-c", config],
                                     env=env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + self.start_seconds
        while time.monotonic() < deadline:
            names = os.listdir(self.runtime)
            socket = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in names if n.startswith("sway-ipc")]
            if socket and ipc and (not self.xwayland or os.path.exists(x_file)):
                self.display = socket[0]
                self.ipc = os.path.join(self.runtime, ipc[0])
                if self.xwayland:
                    with open(x_file) as f:
                        self.x_display = f.read().strip()
                if self.x_display == "":
                    time.sleep(0.1)
                    continue
                return self
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        self.__exit__()
        raise RuntimeError(f"sway {self.width}x{self.height} scale {self.scale} did not start")

    def install(self, *paths):
        """Copies programs where the compositor's user can run them; their new paths."""
        folder = os.path.join(self.folder, "bin")
        os.makedirs(folder, mode=0o755, exist_ok=True)
        copies = []
        for path in paths:
            copies.append(os.path.join(folder, os.path.basename(path)))
            shutil.copy(path, copies[-1])
        return copies

    def add_pointer(self, helper):
        """Gives the seat a pointer for as long as the compositor runs."""
        (copy,) = self.install(helper)
        # The helper holds the pointer until its standard input closes.
        self.pointer = self.popen([copy], limit=self.limit, stdin=subprocess.PIPE)
        if self.pointer.stdout.readline().strip() != b"ready":
            raise RuntimeError(f"no pointer for the seat: {self.pointer.stderr.read().decode()}")

    def add_keyboard(self, helper):
        """Gives the seat a keyboard for as long as the compositor runs (see `type_key`)."""
        (copy,) = self.install(helper)
        self.keyboard = self.popen([copy], limit=self.limit, stdin=subprocess.PIPE)
        if self.keyboard.stdout.readline().strip() != b"ready":
            raise RuntimeError(f"no keyboard for the seat: {self.keyboard.stderr.read().decode()}")

    def type_key(self, code):
        """Presses and releases the key of that Linux key code (1 is Escape) on the keyboard of
        `add_keyboard`; returns once the compositor has taken both."""
        self.keyboard.stdin.write(f"{code}\n".encode())
        self.keyboard.stdin.flush()
        if self.keyboard.stdout.readline().strip() != b"typed":
            raise RuntimeError(f"the keyboard did not type: {self.keyboard.stderr.read().decode()}")

    def outputs(self):
        """The compositor's outputs, as its get_outputs describes them."""
        import json

        return json.loads(self.swaymsg("-t", "get_outputs", "-r"))

    def add_output(self, seconds=10):
        """Adds a headless output (sway makes it 1920x1080, right of the others); its name once
        the compositor lists it."""
        before = {o["name"] for o in self.outputs()}
        self.swaymsg("create_output")
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            added = [o for o in self.outputs() if o["name"] not in before and o.get("active")]
            if added:
                return added[0]["name"]
            time.sleep(0.05)
        raise RuntimeError("the compositor made no new output")

    def cursor(self, *actions):
        """Cursor commands ("set X Y", "press BUTTON", ...) in one message, run by the compositor
        in one go: between two messages it may hide the idle cursor (hide_cursor), which takes
        the pointer focus from the window, and a press would then reach no one."""
        self.swaymsg("; ".join(f"seat seat0 cursor {action}" for action in actions))

    def click(self, button, x, y):
        """Presses and releases a button (button1 is the left one) at a point of the layout."""
        self.cursor(f"set {x} {y}", f"press {button}", f"release {button}")

    def views(self):
        """The compositor's windows, as its tree describes them."""
        import json

        found = []

        def walk(node):
            if node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(json.loads(self.swaymsg("-t", "get_tree")))
        return found

    def env(self, **extra):
        """The environment of a client of this compositor (DISPLAY only for XWayland clients)."""
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "XDG_RUNTIME_DIR": self.runtime,
            "WAYLAND_DISPLAY": self.display,
            "SWAYSOCK": self.ipc,
            "HOME": self.shots,
        }
        if self.x_display:
            env["DISPLAY"] = self.x_display
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    @staticmethod
    def owner():
        """(uid, gid) of the compositor's user, who runs its clients."""
        return _owner()

    @staticmethod
    def popen_prefix():
        """What runs a command as the compositor's user."""
        return _as_user()

    def popen(self, args, limit=60, stdin=subprocess.DEVNULL, **extra):
        """Starts a client as the compositor's user, in its own process group."""
        return subprocess.Popen(["timeout", str(limit), *_as_user(), *args], env=self.env(**extra),
                                stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def run(self, args, timeout=10, check=True, **extra):
        proc = subprocess.run(["timeout", str(timeout), *_as_user(), *args], env=self.env(**extra),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        if check and proc.returncode != 0:
            raise RuntimeError(f"{' '.join(args)} failed ({proc.returncode}): "
                               f"{proc.stderr.decode(errors='replace')}")
        return proc.stdout

    def swaymsg(self, *command):
        return self.run(["swaymsg", *command])

    def screenshot(self, output=None):
        """(width, height, rgb) of the whole output (of all of them; or of the output of that
        name), in physical pixels."""
        path = os.path.join(self.shots, "shot.ppm")
        self.run(["grim", "-t", "ppm", *(["-o", output] if output else []), path])
        with open(path, "rb") as f:
            data = f.read()
        os.unlink(path)
        return read_ppm(data)

    def save_png(self, destination):
        path = os.path.join(self.shots, "shot.png")
        self.run(["grim", "-t", "png", path])
        shutil.copyfile(path, destination)

    def kill(self):
        """Ends the compositor now, as a crash would."""
        kill_group(self.proc)

    def __exit__(self, *exc):
        for device in (self.pointer, self.keyboard):
            kill_group(device)
            if device is not None:
                for stream in (device.stdin, device.stdout, device.stderr):
                    stream.close()
        kill_group(self.proc)
        if self.log:
            self.log.close()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
