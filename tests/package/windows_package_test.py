#!/usr/bin/env python3
"""What the Windows zip's executables carry: the icon in both, address space layout randomisation
and data execution prevention in both (64-bit randomisation in the 64-bit one),
large-address-awareness in the 32-bit one, and the decimal separator's fallback under Wine; and
the zip itself, made here by CPack from both builds as `make package` makes it: both executables,
each beside a screen saver (.scr) that is the same file, named quorvelantix by its string 1.

Platform: a Linux host with Wine (64-bit). Relies on the two cross builds (QV_WINDOWS_BUILD32 and
QV_WINDOWS_BUILD64, each holding quorvelantix.exe; the 64-bit one also qv-separator-check.exe) and
a work folder (QV_PACKAGE_WORK) that holds the Wine prefix between runs. Does not run the 32-bit
executable (this host cannot execute 32-bit code) nor the program itself (tests/e2e does).
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_file import (DLL_DYNAMIC_BASE, DLL_HIGH_ENTROPY_VA, DLL_NX_COMPAT,  # noqa: E402
                     IMAGE_FILE_LARGE_ADDRESS_AWARE, MACHINE_AMD64, MACHINE_I386, RT_ICON, PeFile,
                     icon_group, string_resource)

BUILD32 = os.environ.get("QV_WINDOWS_BUILD32", "build-mingw32")
BUILD64 = os.environ.get("QV_WINDOWS_BUILD64", "build-mingw64")
WORK = os.environ.get("QV_PACKAGE_WORK", os.path.join(tempfile.gettempdir(), "qv-package-work"))
ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def exe(build):
    return os.path.join(build, "quorvelantix.exe")


class IconAndHeaders(unittest.TestCase):
    def check_icon(self, path):
        resources = PeFile(path).resources()
        group = icon_group(resources, 1)
        self.assertIsNotNone(group, f"{path}: no icon group 1")
        self.assertEqual(sorted(w for w, _, _, _ in group), ICON_SIZES)
        for width, height, bits, icon_id in group:
            with self.subTest(size=width):
                self.assertEqual((width, height, bits), (width, width, 32))
                image = resources.get((RT_ICON, icon_id))
                self.assertIsNotNone(image, f"icon {icon_id} of the group is missing")
                if width == 256:
                    self.assertEqual(image[:8], PNG_SIGNATURE)
                    self.assertEqual(struct.unpack_from(">II", image, 16), (256, 256))
                    continue
                header, w, h, planes, depth = struct.unpack_from("<IiiHH", image, 0)
                self.assertEqual((header, w, h, planes, depth), (40, width, 2 * width, 1, 32))
                # Bottom-up BGRA rows: the corners are transparent, the middle is the ball's
                # opaque red, and the mask says the same as the alpha.
                pixel = lambda x, y: image[40 + 4 * ((width - 1 - y) * width + x):][:4]  # noqa: E731
                self.assertEqual(pixel(0, 0)[3], 0)
                self.assertEqual(pixel(width - 1, 0)[3], 0)
                blue, green, red, alpha = pixel(width // 2 - 1, width // 2 - 1)
                self.assertEqual(alpha, 255)
                self.assertGreater(red, 2 * max(green, blue, 20))
                mask_stride = (width + 31) // 32 * 4
                mask = image[40 + 4 * width * width:]
                self.assertEqual(len(mask), mask_stride * width)
                self.assertTrue(mask[(width - 1) * mask_stride] & 0x80, "top left corner not masked")

    def test_icon_in_both_executables(self):
        for build in (BUILD32, BUILD64):
            with self.subTest(exe=exe(build)):
                self.check_icon(exe(build))

    def test_32_bit_executable_is_large_address_aware(self):
        pe = PeFile(exe(BUILD32))
        self.assertEqual(pe.machine, MACHINE_I386)
        self.assertTrue(pe.characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE,
                        f"characteristics {pe.characteristics:#x}")
        self.assertEqual(PeFile(exe(BUILD64)).machine, MACHINE_AMD64)

    def test_hardening_flags(self):
        for build, wanted in ((BUILD32, DLL_DYNAMIC_BASE | DLL_NX_COMPAT),
                              (BUILD64, DLL_DYNAMIC_BASE | DLL_NX_COMPAT | DLL_HIGH_ENTROPY_VA)):
            with self.subTest(exe=exe(build)):
                flags = PeFile(exe(build)).dll_characteristics
                self.assertEqual(flags & wanted, wanted, f"DllCharacteristics {flags:#x}")


class ZipWithScreenSavers(unittest.TestCase):
    """The zip as `make package` makes it (mk/package.mk): CPack in the 64-bit build, with the
    32-bit build's install project added."""

    def make_zip(self):
        out = os.path.join(WORK, "windows-zip")
        shutil.rmtree(out, ignore_errors=True)
        projects = ";".join(f"{os.path.abspath(b)};quorvelantix;ALL;/" for b in (BUILD32, BUILD64))
        r = subprocess.run(["timeout", "-k", "5", "300", "cpack", "-G", "ZIP",
                            "--config", os.path.join(BUILD64, "CPackConfig.cmake"), "-B", out,
                            "-D", f"CPACK_INSTALL_CMAKE_PROJECTS={projects}"],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout[-500:] + r.stderr[-500:])
        zips = [name for name in os.listdir(out) if name.endswith("-windows.zip")]
        self.assertEqual(len(zips), 1, f"made {os.listdir(out)}")
        return os.path.join(out, zips[0])

    def test_screen_savers_beside_the_executables(self):
        os.makedirs(WORK, exist_ok=True)
        with zipfile.ZipFile(self.make_zip()) as archive:
            files = {os.path.basename(name): name for name in archive.namelist() if not name.endswith("/")}
            for bits in (32, 64):
                exe_name, scr_name = f"quorvelantix-{bits}bit.exe", f"quorvelantix-{bits}bit.scr"
                with self.subTest(bits=bits):
                    self.assertIn(exe_name, files)
                    self.assertIn(scr_name, files)
                    exe_bytes, scr_bytes = archive.read(files[exe_name]), archive.read(files[scr_name])
                    self.assertEqual(scr_bytes, exe_bytes, f"{scr_name} differs from {exe_name}")
                    scr_path = os.path.join(WORK, scr_name)
                    with open(scr_path, "wb") as f:
                        f.write(scr_bytes)
                    pe = PeFile(scr_path)
                    self.assertEqual(pe.machine, MACHINE_I386 if bits == 32 else MACHINE_AMD64)
                    # The name the Screen Saver dialog lists it under.
                    self.assertEqual(string_resource(pe.resources(), 1), "quorvelantix")


class Wine:
    """A Wine prefix in the work folder, kept between runs; the server it starts ends with it."""

    def __init__(self):
        self.prefix = os.path.join(WORK, "wine")
        home = os.path.join(WORK, "wine-home")
        os.makedirs(home, exist_ok=True)
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(WINEPREFIX=self.prefix, WINEARCH="win64", WINEDEBUG="-all", HOME=home,
                        LC_ALL="en_US.UTF-8", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.env.pop("LANGUAGE", None)
        self.server = None

    def __enter__(self):
        self.server = subprocess.Popen(["timeout", "-k", "5", "600", "wineserver", "-f", "-p"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
        code, _, err = self.run(["wineboot", "-i"], 240)
        if code != 0:
            raise RuntimeError(f"wineboot -i failed ({code}): {err[-300:]}")
        return self

    def run(self, args, seconds=60):
        # Output to files: services Wine starts inherit the handles and would hold pipes open.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            try:
                code = subprocess.run(["timeout", "-k", "5", str(seconds), "wine", *args], env=self.env,
                                      stdout=out, stderr=err, timeout=seconds + 15).returncode
            except subprocess.TimeoutExpired:
                code = None
            out.seek(0)
            err.seek(0)
            return code, out.read().decode(errors="replace"), err.read().decode(errors="replace")

    def set_decimal_separator(self, value):
        reg = os.path.join(WORK, "separator.reg")
        text = ("Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_CURRENT_USER\\Control Panel\\International]\r\n"
                f"\"sDecimal\"=\"{value}\"\r\n")
        with open(reg, "wb") as f:
            f.write(b"\xff\xfe" + text.encode("utf-16-le"))
        return self.run(["regedit", "/S", reg])[0]

    def __exit__(self, *exc):
        subprocess.run(["timeout", "20", "wineserver", "-k"], env=self.env, capture_output=True)
        if self.server is not None:
            try:
                self.server.wait(15)
            except subprocess.TimeoutExpired:
                os.killpg(self.server.pid, 9)
                self.server.wait(5)


class DecimalSeparator(unittest.TestCase):
    # The registry's separator, what the readout uses, why.
    CASES = [
        (";", ";", "one ASCII character is taken as it is"),
        ("\u066b", ".", "the Arabic decimal separator lies outside the ANSI code page"),
        ("\u00b7", ".", "the middle dot is in code page 1252 but is not ASCII"),
        (",,", ".", "two characters"),
        ("", ".", "an empty setting"),
    ]

    def test_registry_separator(self):
        check = os.path.join(BUILD64, "qv-separator-check.exe")
        self.assertTrue(os.path.isfile(check), f"{check} is not built")
        os.makedirs(WORK, exist_ok=True)
        with Wine() as wine:
            for setting, expected, why in self.CASES:
                with self.subTest(why):
                    self.assertEqual(wine.set_decimal_separator(setting), 0)
                    code, out, err = wine.run([check, expected])
                    held = "setting" + "".join(f" U+{ord(c):04X}" for c in setting)
                    self.assertIn(held + "\n", out.replace("\r", ""), "the setting did not take hold")
                    self.assertEqual(code, 0, out + err[-300:])


if __name__ == "__main__":
    unittest.main(verbosity=2)
