#!/usr/bin/env python3
"""The package table (scripts/packages.txt) proves itself.

    deps_check.py tool-path DIR   makes DIR: one link for each command of the Debian base system,
                                  of the packages the table names, and of what those depend on.
                                  The tests run with PATH=DIR, so that a command from any other
                                  package is not found where a test runs it.
    deps_check.py commands DIR    reads every test and script for the commands it runs and checks
                                  that each one is in DIR; also that the building guide's package
                                  table (docs/building.md) is the table's.
    deps_check.py table           prints the building guide's package table as it must read.

A package is accepted when the table names it, when it is Essential or of priority required (the
base system every Debian machine has), or when installing the named packages brings it (their
Depends and Pre-Depends, followed through). Exit code 1 and one line per fault when anything is
off.
"""

import ast
import fnmatch
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TABLE = os.path.join(ROOT, "scripts", "packages.txt")
BUILDING_GUIDE = os.path.join(ROOT, "docs", "building.md")
BIN_DIRS = ("/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin")
SYSTEM_BIN_DIRS = ("/usr/sbin", "/usr/bin", "/sbin", "/bin")
# Purposes that `make test` does not install: their packages may be absent.
OPTIONAL_PURPOSES = ("bench", "lint")
# Where the commands that tests and scripts run are written.
SCANNED = ("tests", "scripts", "mk", ".ci", "Makefile", "bench", "cmake")
MANIFEST = ".commands"


def read_table(path=TABLE):
    """(purpose, package) pairs in the table's order."""
    rows = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) != 2:
                raise SystemExit(f"deps_check: {path}:{number}: want 'purpose package', got {line.strip()!r}")
            rows.append((words[0], words[1]))
    return rows


# ---- Packages -------------------------------------------------------------------------------------

class Installed:
    """What dpkg knows of the installed packages. With more than one architecture (multiarch) a
    package may be installed once per architecture: each instance is known by dpkg's own name for
    it, "libx11-6:arm64", and a name in the table without an architecture means the native one."""

    FORMAT = ("${binary:Package}\t${Package}\t${Architecture}\t${db:Status-Abbrev}\t${Essential}\t"
              "${Priority}\t${Depends}, ${Pre-Depends}\t${Provides}\n")

    def __init__(self, listing=None, native=None):
        if listing is None:
            listing = subprocess.run(["dpkg-query", "-W", "-f", self.FORMAT],
                                     capture_output=True, text=True, check=True).stdout
        if native is None:
            native = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                                    check=True).stdout.strip()
        self.native = native
        self.depends = {}  # instance: [[name, ...], ...], alternatives without architecture
        self.arch = {}
        self.instances = {}  # package name: its installed instances
        self.base = set()
        self.providers = {}
        for line in listing.splitlines():
            instance, name, arch, status, essential, priority, depends, provides = line.split("\t")
            if not status.startswith("ii"):
                continue
            self.arch[instance] = arch
            self.instances.setdefault(name, []).append(instance)
            self.depends[instance] = [[alt.split()[0].split(":")[0] for alt in group.split("|") if alt.strip()]
                                      for group in depends.split(",") if group.strip()]
            if essential == "yes" or priority == "required":
                self.base.add(instance)
            for virtual in provides.split(","):
                if virtual.strip():
                    self.providers.setdefault(virtual.split()[0], []).append(instance)

    def resolve(self, package, arch=None):
        """The installed instance that "name" or "name:arch" means, or None. A bare name is the
        native instance (or the architecture-free one) first and, as dpkg-query reads it, the only
        instance otherwise; a dependency of an arm64 package (arch="arm64") is met by the arm64
        instance first."""
        name, _, wanted = package.partition(":")
        found = self.instances.get(name, [])
        if wanted and wanted != "any":
            return next((i for i in found if self.arch[i] == wanted), None)
        for preferred in (arch, self.native, "all"):
            for i in found:
                if self.arch[i] == preferred:
                    return i
        return found[0] if found else None

    def has(self, package):
        return self.resolve(package) is not None

    def has_or_provides(self, package):
        """Installed, or provided by an installed package (another source's nodejs provides npm)."""
        return self.has(package) or package in self.providers

    def closure(self, packages):
        """The instances of the packages and everything they depend on, as installed here."""
        seen = set()
        todo = [i for i in (self.resolve(p) for p in packages) if i]
        while todo:
            p = todo.pop()
            if p in seen:
                continue
            seen.add(p)
            for group in self.depends.get(p, []):
                for alt in group:
                    real = self.resolve(alt, self.arch[p])
                    for instance in [real] if real else self.providers.get(alt, []):
                        if instance not in seen:
                            todo.append(instance)
        return seen


def owner_of(path, cache={}):
    """The package that installed this file, or None; follows symlinks and the /usr merge."""
    candidates = []
    for p in (path, os.path.realpath(path)):
        for q in (p, merged(p)):
            if q not in candidates:
                candidates.append(q)
    for q in candidates:
        if q not in cache:
            r = subprocess.run(["dpkg-query", "-S", q], capture_output=True, text=True)
            cache[q] = r.stdout.split(":", 1)[0].split(",")[0].strip() if r.returncode == 0 else None
        if cache[q]:
            return cache[q]
    return None


def merged(path):
    """The same file seen through the other side of the /usr merge."""
    for short in ("/bin/", "/sbin/", "/lib/"):
        if path.startswith(short):
            return "/usr" + path
        if path.startswith("/usr" + short):
            return path[4:]
    return path


def accepted_packages(installed, rows):
    named = {package for _, package in rows}
    return installed.closure(named) | installed.closure(sorted(installed.base)), named


# ---- tool-path ----------------------------------------------------------------------------------

def make_tool_path(folder):
    rows = read_table()
    installed = Installed()
    missing = sorted({p for purpose, p in rows if purpose not in OPTIONAL_PURPOSES and not installed.has_or_provides(p)})
    if missing:
        print(f"deps_check: not installed: {' '.join(missing)} (make test installs them; as root: "
              f"scripts/install-deps.sh --except {' '.join(OPTIONAL_PURPOSES)})")
        return 1
    accepted, _ = accepted_packages(installed, rows)
    files = set()
    # A package installed for a second architecture (a cross toolchain's) makes its bare name
    # ambiguous to -L, which then stops: list each installed instance by its qualified name.
    instances = subprocess.run(["dpkg-query", "-W", "-f", "${binary:Package}\t${db:Status-Abbrev}\n",
                                *sorted(accepted)], capture_output=True, text=True).stdout
    qualified = sorted(line.split("\t")[0] for line in instances.splitlines() if line.split("\t")[1].startswith("ii"))
    out = subprocess.run(["dpkg-query", "-L", *qualified], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("/"):
            files.add(line)
            files.add(merged(line))

    commands = {}
    for d in SYSTEM_BIN_DIRS + ("/usr/games",):
        if not os.path.isdir(d):
            continue
        for name in sorted(os.listdir(d)):
            path = os.path.join(d, name)
            if name in commands or not os.access(path, os.X_OK) or os.path.isdir(path):
                continue
            real = os.path.realpath(path)
            if path in files or real in files or merged(real) in files:
                commands[name] = path
    # The folder is made again link by link, each replaced in one step, and never emptied: the
    # tests of another run on the same build tree find every command the whole time. (Temporary
    # names start with a dot, which no command does.)
    os.makedirs(folder, exist_ok=True)
    suffix = f".{os.getpid()}"
    for name, path in commands.items():
        temporary = os.path.join(folder, "." + name + suffix)
        os.symlink(path, temporary)
        os.replace(temporary, os.path.join(folder, name))
    for name in os.listdir(folder):
        if not name.startswith(".") and name not in commands:
            os.unlink(os.path.join(folder, name))
    temporary = os.path.join(folder, MANIFEST + suffix)
    with open(temporary, "w") as f:
        f.writelines(f"{name}\t{path}\n" for name, path in sorted(commands.items()))
    os.replace(temporary, os.path.join(folder, MANIFEST))
    print(f"{folder}: {len(commands)} commands from {len(accepted)} packages")
    return 0


# ---- The commands that tests and scripts run --------------------------------------------------------

SHELL_WORDS = {
    "!", ".", ":", "[", "[[", "]]", "alias", "break", "case", "cd", "command", "continue", "declare",
    "do", "done", "echo", "elif", "else", "esac", "eval", "exec", "exit", "export", "false", "fi",
    "for", "function", "if", "in", "local", "mapfile", "printf", "read", "readonly", "return", "set",
    "shift", "source", "test", "then", "trap", "true", "type", "unset", "until", "wait", "while", "kill",
    "{", "}", "(", ")",
}
# Commands that run the command after their own options and numbers.
LAUNCHERS = {"timeout", "env", "nice", "setpriv", "xvfb-run", "exec", "command", "stdbuf"}


def found_in_python(path):
    """(line, name) of each command that this Python file starts: the first word of a list literal
    (and of the command after a launcher such as timeout), a name given to shutil.which, and the
    names of a loop that hands them to shutil.which or starts them."""
    with open(path) as f:
        tree = ast.parse(f.read(), path)
    found = []

    def words_of(node):
        if isinstance(node, ast.Constant) and isinstance(node.value, str):
            return node.value
        if isinstance(node, ast.JoinedStr):
            return "".join(v.value if isinstance(v, ast.Constant) else "*" for v in node.values)
        return None

    for node in ast.walk(tree):
        if isinstance(node, ast.List) and node.elts:
            items = [words_of(e) for e in node.elts]
            i = 0
            while i < len(items) and items[i] is not None and not items[i].startswith("-"):
                found.append((node.lineno, items[i]))
                if os.path.basename(items[i]) not in LAUNCHERS:
                    break
                i += 1
                while i < len(items) and items[i] is not None and (items[i].startswith("-") or items[i].isdigit()):
                    i += 1
                if i < len(items) and items[i] is None:
                    while i < len(items) and items[i] is None:  # the launcher's own computed arguments
                        i += 1
        elif isinstance(node, ast.Call) and getattr(node.func, "attr", getattr(node.func, "id", None)) == "which":
            for arg in node.args:
                if words_of(arg):
                    found.append((node.lineno, words_of(arg)))
        elif isinstance(node, ast.For) and isinstance(node.iter, (ast.Tuple, ast.List)) \
                and isinstance(node.target, ast.Name):
            names = [words_of(e) for e in node.iter.elts]
            var = node.target.id
            uses = any((isinstance(n, ast.Call) and getattr(n.func, "attr", getattr(n.func, "id", None)) == "which"
                        and any(isinstance(a, ast.Name) and a.id == var for a in n.args))
                       or (isinstance(n, ast.List) and n.elts and isinstance(n.elts[0], ast.Name)
                           and n.elts[0].id == var)
                       for b in node.body for n in ast.walk(b))
            if uses and all(names):
                found += [(node.lineno, n) for n in names]
    return found


def shell_lines(path):
    """(line number, text) of the shell code in a script or in a makefile's recipes."""
    with open(path, errors="replace") as f:
        lines = f.read().split("\n")
    is_make = path.endswith(".mk") or os.path.basename(path) == "Makefile"
    out = []
    for n, line in enumerate(lines, 1):
        if is_make:
            if not line.startswith("\t"):
                continue
            line = line.lstrip("\t").lstrip("@-")
            while re.search(r"\$\([^()]*\)", line):  # make's own expansions, innermost first
                line = re.sub(r"\$\([^()]*\)", "$MAKEVAR", line)
        out.append((n, line))
    return out


# Words after which the next word is again a command.
KEEP_START = {"then", "do", "else", "elif", "if", "while", "until", "!", "{", "time"}


def found_in_shell(path):
    """(line, name) of each command in command position: at the start of a line, after | ; && ||
    ( $( and the keywords that start a command, after a launcher's options; and the names of a
    loop whose body looks them up with command -v or which."""
    found = []
    lines = shell_lines(path)
    for n, line in lines:
        line = re.sub(r"(^|\s)#.*", "", line)
        line = re.sub(r'"[^"]*"|\'[^\']*\'', " STR ", line)  # quoted text is data, not commands
        tokens = re.findall(r"\$\(|&&|\|\||[|;()`]|[^\s|;()`&]+", line)
        at_start, after_launcher, skip_loop = True, False, False
        for t in tokens:
            if t in ("$(", "&&", "||", "|", ";", "(", "`", ")"):
                at_start, after_launcher, skip_loop = True, False, False
                continue
            if skip_loop or not at_start:
                continue
            if t == "for":
                skip_loop = True  # the loop's words are data; its body is read below
                continue
            if t in KEEP_START or ("=" in t and not t.startswith("-")):
                continue
            if t in LAUNCHERS:
                after_launcher = True
                continue
            if after_launcher and (t.startswith("-") or t.isdigit() or t.startswith("$")):
                continue
            at_start = after_launcher = False
            if t in SHELL_WORDS or t.startswith(("$", "-", "STR", "<", ">", "[")) or ("/" in t and not t.startswith("/")):
                continue
            if re.fullmatch(r"[A-Za-z0-9_.+/-]+", t):
                found.append((n, t))
    text = "\n".join(line for _, line in lines)
    starts = [0]
    for _, line in lines:
        starts.append(starts[-1] + len(line) + 1)
    for m in re.finditer(r"\bfor\s+(\w+)\s+in\s+([^;\n]*)[;\n]\s*do\b(.*?)\bdone\b", text, re.S):
        var, words, body = m.groups()
        looked_up = re.search(r"(command\s+-v|which)\s+\"?\$\{?" + var + r"\b", body)
        if looked_up:
            n = lines[next(i for i, s in enumerate(starts) if s > m.start()) - 1][0]
            found += [(n, w) for w in words.split() if re.fullmatch(r"[A-Za-z0-9_.+-]+", w)]
    return found


def scanned_files():
    for entry in SCANNED:
        top = os.path.join(ROOT, entry)
        if os.path.isfile(top):
            yield top
            continue
        for folder, dirs, files in os.walk(top):
            dirs[:] = [d for d in dirs if d != "__pycache__"]
            for name in files:
                yield os.path.join(folder, name)


def commands_of(path):
    """The commands a file runs, or [] when it is not a script or makefile."""
    name = os.path.basename(path)
    if name.endswith(".py"):
        return found_in_python(path)
    if name.endswith((".sh", ".mk")) or name == "Makefile":
        return found_in_shell(path)
    with open(path, "rb") as f:
        head = f.readline()
    if head.startswith(b"#!") and (b"sh" in head.split(b"/")[-1] or b"bash" in head):
        return found_in_shell(path)
    return []


def check_commands(folder):
    with open(os.path.join(folder, MANIFEST)) as f:
        allowed = dict(line.rstrip("\n").split("\t") for line in f)
    allowed_paths = {os.path.realpath(p) for p in allowed.values()} | set(allowed.values())
    named = {p for _, p in read_table()}
    faults = []
    checked = set()
    for path in sorted(scanned_files()):
        rel = os.path.relpath(path, ROOT)
        for line, name in commands_of(path):
            if os.path.isabs(name):
                ok = name in allowed_paths or merged(name) in allowed_paths or os.path.realpath(name) in allowed_paths
                where = name if os.path.exists(name) else None
                base = name
            else:
                base = name
                ok = any(fnmatch.fnmatchcase(c, name) for c in allowed) if "*" in name else name in allowed
                where = next((os.path.join(d, name) for d in BIN_DIRS
                              if "*" not in name and os.access(os.path.join(d, name), os.X_OK)), None)
            checked.add(base)
            if ok:
                continue
            if where is None:
                # Not a command on this machine, nor of an accepted package. A word that only
                # looks like a command is passed over: the suites run with PATH confined, so a
                # missing command fails where it is run.
                continue
            owner = owner_of(where)
            if owner is None:
                faults.append(f"{rel}:{line}: {name}: {where} belongs to no Debian package")
            elif owner not in named:
                faults.append(f"{rel}:{line}: {name}: {where} comes from {owner}, which scripts/packages.txt "
                              "does not name")
            else:
                faults.append(f"{rel}:{line}: {name}: {where} comes from {owner}, which is named but not in "
                              "the tests' command folder (run the deps_tool_path fixture)")
    print(f"{len(checked)} distinct commands in tests and scripts")
    return faults


def package_table(rows):
    """The building guide's package table: one row per purpose, its packages in the table's order."""
    by_purpose = {}
    for purpose, package in rows:
        by_purpose.setdefault(purpose, [])
        if package not in by_purpose[purpose]:
            by_purpose[purpose].append(package)
    lines = ["| purpose | Debian packages |", "|---|---|"]
    lines += [f"| {purpose} | {', '.join(packages)} |" for purpose, packages in by_purpose.items()]
    return lines


def check_building_guide(rows, path=BUILDING_GUIDE):
    """Faults of the building guide's package table against the table's rows; [] when it matches."""
    name = os.path.relpath(path, ROOT)
    with open(path) as f:
        text = f.read()
    m = re.search(r"<!-- packages: .*? -->\n(.*?)\n<!-- end of packages -->", text, re.S)
    want = package_table(rows)
    if not m:
        return [f"{name}: no package table between '<!-- packages: ... -->' and '<!-- end of packages -->'"]
    if m.group(1).split("\n") != want:
        return [f"{name}: the building guide's package table differs from scripts/packages.txt; it should "
                "read:\n" + "\n".join(want)]
    return []


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "table":
        print("\n".join(package_table(read_table())))
        return 0
    if len(sys.argv) != 3 or sys.argv[1] not in ("tool-path", "commands"):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    if sys.argv[1] == "tool-path":
        return make_tool_path(sys.argv[2])
    faults = check_commands(sys.argv[2]) + check_building_guide(read_table())
    for fault in faults:
        print(f"FAIL {fault}")
    print("the package table covers every command" if not faults else f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
