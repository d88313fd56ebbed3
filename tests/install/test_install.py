#!/usr/bin/env python3
"""What a packager checks in the real build output and a real install of it: the libraries each
program links, the installed tree, the desktop entry, the metainfo and the icons (with the tools of
the trade: ldd, desktop-file-validate, appstreamcli), that a package build needs no test library,
and that the versions agree.

    test_install.py --list
    QUELT_BUILD_DIR=build QUELT_VERSION=1.0.0 QUELT_APP_ID=com.queltdata.quelt test_install.py [ID...]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ICON_SIZES = [int(n) for n in re.search(r'QUELT_ICON_SIZES="([^"]*)"',
                                         open(os.path.join(ROOT, "scripts", "lib.sh")).read()).group(1).split()]

# Libraries of a display: none of them may be loaded by the programs that run with no window.
DISPLAY_LIBRARY = re.compile(r"^lib(Qt6(Gui|Widgets|OpenGL|XcbQpa|DBus)|X[a-z0-9]*|xcb[-a-z0-9]*|xkbcommon[-a-z0-9]*|"
                             r"EGL|GL|GLX|GLdispatch|OpenGL|wayland-[a-z]+|fontconfig|freetype|harfbuzz|png16|"
                             r"gtk-3|gdk-3)\.so")


def env(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set")
    return value


def build_dir():
    return env("QUELT_BUILD_DIR")


def libraries(program):
    """Every shared library the dynamic loader loads for `program` (ldd), by file name."""
    out = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    return sorted({line.split()[0] for line in out.splitlines() if line.strip() and "=>" in line})


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, **kw)


class Libraries(unittest.TestCase):
    def test_quelt_links_no_display_library(self):
        linked = libraries(os.path.join(build_dir(), "quelt"))
        self.assertIn("libQt6Core.so.6", linked)
        self.assertIn("libQt6SerialPort.so.6", linked)
        self.assertEqual([lib for lib in linked if DISPLAY_LIBRARY.match(lib)], [], linked)

    def test_the_check_sees_the_display_libraries_of_the_window(self):
        linked = libraries(os.path.join(build_dir(), "quelt-window"))
        found = [lib for lib in linked if DISPLAY_LIBRARY.match(lib)]
        for lib in ("libQt6Gui.so.6", "libQt6Widgets.so.6"):
            self.assertIn(lib, found)


class InstalledTree(unittest.TestCase):
    """`cmake --install` of the build into a fresh prefix."""

    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="quelt-install-")
        done = run(["cmake", "--install", build_dir(), "--prefix", cls.prefix])
        if done.returncode != 0:
            raise AssertionError(done.stdout + done.stderr)
        cls.app_id = env("QUELT_APP_ID")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def path(self, rel):
        return os.path.join(self.prefix, rel)

    def test_every_file_in_its_place_and_nothing_else(self):
        expected = {
            "bin/quelt",
            "libexec/quelt/quelt-window",
            "share/man/man1/quelt.1",
            "share/bash-completion/completions/quelt",
            "share/doc/quelt/LICENSE",
            f"share/applications/{self.app_id}.desktop",
            f"share/metainfo/{self.app_id}.metainfo.xml",
            "share/icons/hicolor/scalable/apps/quelt.svg",
            "lib/systemd/system/quelt-fleet@.service",
        } | {f"share/icons/hicolor/{n}x{n}/apps/quelt.png" for n in ICON_SIZES}
        found = set()
        for top, _, files in os.walk(self.prefix):
            found |= {os.path.relpath(os.path.join(top, f), self.prefix) for f in files}
        self.assertEqual(found, expected)
        for program in ("bin/quelt", "libexec/quelt/quelt-window"):
            self.assertTrue(os.access(self.path(program), os.X_OK), program)
        with open(self.path("share/doc/quelt/LICENSE")) as f:
            licence = f.read()
        self.assertTrue(licence.startswith("MIT License\n\nCopyright (c) 2026 QUELT Data Software\n"), licence[:80])

    def test_the_desktop_entry_validates_and_starts_the_window_where_quelt_looks_for_it(self):
        desktop = self.path(f"share/applications/{self.app_id}.desktop")
        done = run(["desktop-file-validate", desktop])
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))
        with open(desktop) as f:
            entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        main = {"AudioVideo", "Audio", "Video", "Development", "Education", "Game", "Graphics", "Network",
                "Office", "Science", "Settings", "System", "Utility"}
        self.assertEqual([c for c in entry["Categories"].split(";") if c in main], ["Development"])
        self.assertTrue(entry["Keywords"].strip(";"), entry)
        self.assertEqual(entry["Icon"], "quelt")
        # This prefix is not the one the build was made for: quelt, copied here without the window
        # beside it, names the installed path it looked at.
        done = run([self.path("bin/quelt")], env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn(f"no {self.path('bin/quelt-window')} or {entry['Exec']};", done.stderr)
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        # What needs no window works without it.
        done = run([self.path("bin/quelt"), "--version"])
        self.assertEqual((done.returncode, done.stdout), (0, f"quelt {env('QUELT_VERSION')}\n"))

    def test_the_fleet_service_runs_a_fleet_file_of_etc_quelt_hardened_and_verifies(self):
        unit = self.path("lib/systemd/system/quelt-fleet@.service")
        with open(unit) as f:
            text = f.read()
        service = dict(line.split("=", 1) for line in text.split("\n[Service]\n")[1].split("\n[Install]\n")[0].splitlines()
                       if "=" in line and not line.startswith("#"))
        program, args = service["ExecStart"].split(" ", 1)
        self.assertTrue(os.path.isabs(program) and program.endswith("/bin/quelt"), program)
        self.assertEqual(args, "fleet /etc/quelt/%i.fleet")
        self.assertEqual(service["ExecReload"], "/bin/kill -HUP $MAINPID")
        self.assertEqual(service["StandardError"], "journal")
        for key, value in (("NoNewPrivileges", "yes"), ("PrivateTmp", "yes"), ("DynamicUser", "yes"),
                           ("ProtectSystem", "strict"), ("ProtectHome", "yes"), ("PrivateDevices", "yes"),
                           ("CapabilityBoundingSet", ""), ("RestrictAddressFamilies", "AF_INET AF_INET6 AF_UNIX")):
            self.assertEqual(service.get(key), value, key)
        if not shutil.which("systemd-analyze"):
            self.skipTest("systemd-analyze is not installed")
        # An instance of the template, its program the one installed here, its man page found in
        # this prefix: what `systemctl start quelt-fleet@bench` would load.
        units = tempfile.mkdtemp(prefix="quelt-units-")
        try:
            with open(os.path.join(units, "quelt-fleet@.service"), "w") as f:
                f.write(text.replace(program, self.path("bin/quelt")))
            os.symlink("quelt-fleet@.service", os.path.join(units, "quelt-fleet@bench.service"))
            done = run(["systemd-analyze", "verify", os.path.join(units, "quelt-fleet@bench.service")],
                       env=dict(os.environ, MANPATH=self.path("share/man")))
            self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))
        finally:
            shutil.rmtree(units, ignore_errors=True)

    def test_the_metainfo_validates_and_names_the_desktop_entry_and_the_version(self):
        metainfo = self.path(f"share/metainfo/{self.app_id}.metainfo.xml")
        done = run(["appstreamcli", "validate", "--pedantic", "--no-net", metainfo])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertNotRegex(done.stdout, r"(?m)^[EWIP]: ", done.stdout)
        root = ET.parse(metainfo).getroot()
        self.assertEqual(root.findtext("id"), self.app_id)
        self.assertEqual(root.findtext("launchable"), f"{self.app_id}.desktop")
        self.assertEqual(root.find("releases/release").get("version"), env("QUELT_VERSION"))

    def test_each_png_is_its_size_and_what_the_svg_renders_today(self):
        fresh = tempfile.mkdtemp(prefix="quelt-icons-")
        try:
            done = run([os.path.join(ROOT, "scripts", "icons"), fresh])
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            for n in ICON_SIZES:
                with self.subTest(size=n):
                    png = self.path(f"share/icons/hicolor/{n}x{n}/apps/quelt.png")
                    size = run(["identify", "-format", "%w %h", png]).stdout
                    self.assertEqual(size, f"{n} {n}")
                    # Pixels that differ from a fresh render (ImageMagick's absolute error count).
                    diff = run(["compare", "-metric", "AE", png, f"{fresh}/{n}x{n}/apps/quelt.png", "null:"])
                    self.assertEqual(diff.stderr.strip(), "0", f"{n}x{n} is stale: run scripts/icons")
        finally:
            shutil.rmtree(fresh, ignore_errors=True)


class BuildSwitches(unittest.TestCase):
    """The package build switches the tests and the benchmarks off and then needs neither GoogleTest
    nor Google Benchmark; with the tests on, GoogleTest is needed."""

    def configure(self, *options):
        tree = tempfile.mkdtemp(prefix="quelt-configure-")
        try:
            return run(["cmake", "-S", ROOT, "-B", tree, "-G", "Ninja", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                        "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON", *options])
        finally:
            shutil.rmtree(tree, ignore_errors=True)

    def test_without_tests_and_benchmarks_neither_library_is_needed(self):
        done = self.configure("-DBUILD_TESTING=OFF", "-DQUELT_BUILD_BENCH=OFF")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        done = self.configure("-DQUELT_BUILD_BENCH=OFF")
        self.assertNotEqual(done.returncode, 0, "the tests need GoogleTest")
        self.assertIn("GTest", done.stdout + done.stderr)


class Versions(unittest.TestCase):
    def test_the_package_the_program_and_the_metainfo_give_one_version(self):
        version = env("QUELT_VERSION")
        done = run(["dpkg-parsechangelog", "-l", os.path.join(ROOT, "debian", "changelog"), "-S", "Version"])
        self.assertEqual(done.stdout.strip(), version, done.stderr)
        done = run([os.path.join(build_dir(), "quelt"), "--version"])
        self.assertEqual(done.stdout, f"quelt {version}\n")

    def test_the_man_page_gives_the_version_and_the_date_of_the_release(self):
        # .TH QUELT 1 DATE "quelt VERSION" "User Commands"
        with open(os.path.join(ROOT, "docs", "quelt.1")) as f:
            title = next(line for line in f if line.startswith(".TH "))
        m = re.fullmatch(r'\.TH QUELT 1 (\d{4}-\d{2}-\d{2}) "quelt ([^"]+)" "User Commands"\n', title)
        self.assertTrue(m, title)
        self.assertEqual(m.group(2), env("QUELT_VERSION"))
        done = run(["dpkg-parsechangelog", "-l", os.path.join(ROOT, "debian", "changelog"), "-S", "Timestamp"])
        released = time.strftime("%Y-%m-%d", time.gmtime(int(done.stdout)))
        self.assertEqual(m.group(1), released, "the man page's date is the release's, in debian/changelog")


def ids(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from ids(item)
        else:
            yield item.id().split(".", 1)[1]


def main(argv):
    loader = unittest.TestLoader()
    module = sys.modules[__name__]
    if argv[1:] == ["--list"]:
        for test_id in ids(loader.loadTestsFromModule(module)):
            print(test_id)
        return 0
    suite = loader.loadTestsFromNames(argv[1:], module) if argv[1:] else loader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
