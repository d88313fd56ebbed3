"""Runs the real program as a user meets it: its own X server, virtual serial pairs, its own
program directory (so its own receive log), keyboard input through xdotool, and the far end of
each pair read and written raw. Every process started here is ended by `close()`, whatever
happened before.

Waiting is done on conditions (a window mapped, a port open in /proc, bytes at the far end, an
answered ping), never on fixed sleeps where the condition can be observed.
"""

import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import tty
from pathlib import Path

from . import xwin

TITLE = "QUELT Data Software"
# `quelt` runs the window's program, which it finds beside itself.
WINDOW_PROGRAM = "quelt-window"

_DESIGN = Path(__file__).resolve().parents[3] / "ui" / "window_design.h"


def _read_design():
    """The client area and every control's place from the window's one design table, in twips:
    name -> (left, top, width, height, enclosing frame or None)."""
    text = _DESIGN.read_text()
    width = int(re.search(r"kClientWidthTwips = (\d+);", text).group(1))
    height = int(re.search(r"kClientHeightTwips = (\d+);", text).group(1))
    rows = re.findall(r'\{"(\w+)",\s*ControlKind::\w+,\s*"(\w*)",\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+),', text)
    controls = {name: (int(l), int(t), int(w), int(h), parent or None) for name, parent, l, t, w, h in rows}
    if len(controls) < 20:
        raise RuntimeError(f"{_DESIGN}: the design table was not found")
    return (width, height), controls


CLIENT_TWIPS, CONTROLS = _read_design()


def _white_row(ppm, place, scale):
    """Top of the client area: the first row, below the middle of the window, on which the inside
    of the text box at `place` is white across its middle third; None if there is none."""
    try:
        magic, dims, maxval, rest = ppm.split(b"\n", 3)
        width, height = map(int, dims.split())
        if magic != b"P6" or maxval != b"255":
            return None
    except ValueError:
        return None
    left, top, w, _, _ = place
    x0, x1 = round((left + w / 3) * scale), round((left + 2 * w / 3) * scale)
    for y in range(height // 2, height):
        row = rest[3 * (y * width + x0):3 * (y * width + x1)]
        if row and row == b"\xff" * len(row):
            return y - round(top * scale) - 1  # one pixel of frame above the white
    return None


class Timeout(AssertionError):
    pass


def wait_for(cond, timeout, what, period=0.005):
    """Returns the first truthy value of cond() within timeout seconds; raises Timeout otherwise."""
    deadline = time.monotonic() + timeout
    while True:
        value = cond()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(period)


def _start(args, **kw):
    # Own session: the whole process group can be ended at once, children included.
    return subprocess.Popen(args, start_new_session=True, **kw)


def _end(proc, grace=2.0):
    if proc is None or proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait(5)


class XServer:
    """An Xvfb on a display number the server picks itself (-displayfd), so parallel runs never clash."""

    def __init__(self, logdir):
        r, w = os.pipe()
        self._log = open(os.path.join(logdir, "xvfb.log"), "wb")
        self.proc = _start(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                            "-noreset"], pass_fds=(w,), stdout=self._log, stderr=subprocess.STDOUT)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 20
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise RuntimeError("Xvfb did not start")
                if select.select([r], [], [], left)[0]:
                    chunk = os.read(r, 16)
                    if not chunk:
                        raise RuntimeError("Xvfb closed -displayfd without a display number")
                    number += chunk
        finally:
            os.close(r)
        self.display = ":" + number.decode().strip()

    def close(self):
        _end(self.proc)
        self._log.close()


class SerialPair:
    """A socat pseudo-terminal pair: `com` is handed to the program, `peer` is the far end."""

    def __init__(self, tmp, n):
        self.com = os.path.join(tmp, f"com{n}")
        self.peer = os.path.join(tmp, f"peer{n}")
        self._log = open(os.path.join(tmp, f"socat{n}.log"), "wb")
        self.proc = _start(["socat", "-d", "-d", f"pty,raw,echo=0,link={self.com}",
                            f"pty,raw,echo=0,link={self.peer}"], stdout=self._log, stderr=subprocess.STDOUT)
        wait_for(lambda: os.path.exists(self.com) and os.path.exists(self.peer), 10, "socat's two links")
        self.device = os.path.realpath(self.com)

    def kill(self):
        """The far end disappears, as when a cable is pulled or an adapter unplugged."""
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait(5)

    def close(self):
        _end(self.proc)
        self._log.close()


class Peer:
    """The far end of a pair, opened raw; keeps every byte read with the time it was read."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.chunks = []  # (monotonic time, bytes)

    @property
    def data(self):
        return b"".join(c for _, c in self.chunks)

    def _read_ready(self, timeout):
        if select.select([self.fd], [], [], max(0.0, timeout))[0]:
            try:
                chunk = os.read(self.fd, 65536)
            except (BlockingIOError, InterruptedError):
                return False
            except OSError:  # EIO: the pair is gone
                return False
            if chunk:
                self.chunks.append((time.monotonic(), chunk))
                return True
        return False

    def read_for(self, seconds):
        """Reads whatever arrives during the next `seconds`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self._read_ready(deadline - time.monotonic())
        return self.data

    def read_until(self, pred, timeout, what="bytes at the far end"):
        deadline = time.monotonic() + timeout
        while not pred(self.data):
            left = deadline - time.monotonic()
            if left <= 0:
                raise Timeout(f"timed out after {timeout:g} s waiting for {what}; got {self.data[-200:]!r}")
            self._read_ready(min(left, 0.05))
        return self.data

    def write_all(self, data, timeout=30):
        view = memoryview(data)
        deadline = time.monotonic() + timeout
        while view:
            if time.monotonic() > deadline:
                raise Timeout(f"far end could not write {len(view)} more bytes")
            select.select([], [self.fd], [], 0.05)
            try:
                view = view[os.write(self.fd, view):]
            except BlockingIOError:
                pass

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def holds_open(pid, device):
    """True while process `pid` has `device` open (seen in /proc, no guessing)."""
    fddir = f"/proc/{pid}/fd"
    try:
        names = os.listdir(fddir)
    except FileNotFoundError:
        return False
    for name in names:
        try:
            if os.readlink(os.path.join(fddir, name)) == device:
                return True
        except OSError:
            pass
    return False


def tty_input_waiting(device):
    """Bytes the kernel holds for readers of `device` (FIONREAD on a second, idle opening of it)."""
    fd = os.open(device, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        buf = fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0")
        return int.from_bytes(buf, "little")
    finally:
        os.close(fd)


class Quelt:
    """One run of the program: X server, `ports` serial pairs mapped to COM 1..n, the binary and the
    window's program beside it copied into a fresh program directory (the receive log is written
    beside the executable, and the toolkit resolves symlinks, hence a copy), the main window found
    by its title. `env` adds to the
    program's environment; `prepare(q)` runs before it starts and may change `q.pairs[n].com`, the
    path handed to it as COM n+1."""

    def __init__(self, binary=None, ports=1, prepare=None, extra_args=(), wait_window=True, env=None):
        self.binary = binary or os.environ["QUELT_BINARY"]
        self.tmp = tempfile.mkdtemp(prefix="quelt-e2e-")
        self.progdir = os.path.join(self.tmp, "prog")
        os.mkdir(self.progdir)
        self.xserver = self.proc = self.display = None
        self.pairs, self.peers = [], []
        self._out = None
        self.window = None
        try:
            self.xserver = XServer(self.tmp)
            self.display = xwin.Display(self.xserver.display)
            for n in range(1, ports + 1):
                self.pairs.append(SerialPair(self.tmp, n))
                self.peers.append(Peer(self.pairs[-1].peer))
            self.exe = os.path.join(self.progdir, "quelt")
            shutil.copy2(self.binary, self.exe)
            window_program = os.path.join(os.path.dirname(self.binary), WINDOW_PROGRAM)
            if os.path.exists(window_program):
                shutil.copy2(window_program, os.path.join(self.progdir, WINDOW_PROGRAM))
            if prepare:
                prepare(self)
            args = [self.exe]
            for n, pair in enumerate(self.pairs, 1):
                args += [f"--com{n}", pair.com]
            args += list(extra_args)
            extra_env = env or {}
            env = dict(os.environ, DISPLAY=self.xserver.display, QT_QPA_PLATFORM="xcb",
                       XDG_DATA_HOME=os.path.join(self.tmp, "xdg-data"), HOME=self.tmp)
            env.pop("QT_QPA_PLATFORMTHEME", None)
            env.update(extra_env)
            self._out = open(os.path.join(self.tmp, "quelt.out"), "wb")
            self.started = time.monotonic()
            # Started from another directory: a log written relative to the working directory
            # instead of the program's would show up in the wrong place.
            self.proc = _start(args, cwd=self.tmp, env=env, stdout=self._out, stderr=subprocess.STDOUT)
            if wait_window:
                self.window = self.wait_main_window()
                self.mapped = time.monotonic()
                self.focus(self.window)
                self.sync()
        except BaseException:
            self.close()
            raise

    # -- lifetime ------------------------------------------------------------------------------

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        _end(self.proc)
        for peer in self.peers:
            peer.close()
        for pair in self.pairs:
            pair.close()
        if self.display:
            self.display.close()
            self.display = None
        if self.xserver:
            self.xserver.close()
            self.xserver = None
        if self._out:
            self._out.close()
            self._out = None
        if not os.environ.get("QUELT_E2E_KEEP"):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def alive(self):
        return self.proc.poll() is None

    def output(self):
        self._out.flush()
        with open(os.path.join(self.tmp, "quelt.out"), "rb") as f:
            return f.read().decode(errors="replace")

    # -- windows -------------------------------------------------------------------------------

    def _viewable(self):
        return [(w, title, tr) for w, title, viewable, tr in self.display.top_levels() if viewable]

    def wait_main_window(self, timeout=20):
        def find():
            if self.proc.poll() is not None:
                raise AssertionError(f"quelt exited with {self.proc.returncode}: {self.output()}")
            for w, title, tr in self._viewable():
                if title == TITLE and tr is None:
                    return w
            return None

        return wait_for(find, timeout, "the main window")

    def dialogs(self):
        """Viewable top-level windows other than the main window that carry a title: message boxes."""
        return [(w, title) for w, title, _ in self._viewable() if w != self.window and title]

    def wait_dialog(self, timeout=10):
        return wait_for(self.dialogs, timeout, "a message box")[0][0]

    def dismiss_dialog(self, win):
        self.focus(win)
        self.key("Return")
        wait_for(lambda: all(w != win for w, _ in self.dialogs()), 5, "the message box to close")
        self.focus(self.window)

    def focus(self, win):
        self._xdotool("windowfocus", "--sync", str(win))

    def ping(self, timeout=5.0):
        return self.display.ping(self.window, timeout)

    def sync(self, timeout=10.0):
        """Returns once the window's event loop has handled every input sent before."""
        if self.ping(timeout) is None:
            raise Timeout(f"the window did not answer a ping within {timeout:g} s")

    def request_close(self):
        """Closes the window as a window manager would, then waits for the program to end."""
        self.display.request_close(self.window)
        self.proc.wait(15)
        return self.proc.returncode

    # -- input ---------------------------------------------------------------------------------

    def _xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True, timeout=20,
                       env=dict(os.environ, DISPLAY=self.xserver.display))

    def key(self, *keys):
        """Presses each key (xdotool names: alt+s, Tab, space, Return, shift+Tab), one at a time,
        each handled by the window before the next is pressed."""
        for k in keys:
            self._xdotool("key", "--clearmodifiers", k)
            self.sync()

    def type(self, text):
        """Types `text`; a character outside ASCII is bound to a key of its own first, and the
        window has read the new keyboard map before that key is pressed."""
        wide = [c for c in text if ord(c) >= 128]
        if not wide:
            self._xdotool("type", "--delay", "10", "--", text)
            self.sync()
            return
        self.display.bind_characters(wide)
        self.sync()
        for run in re.findall(r"[\x00-\x7f]+|[^\x00-\x7f]", text):
            if ord(run[0]) < 128:
                self._xdotool("type", "--delay", "10", "--", run)
            else:
                self._xdotool("key", "--clearmodifiers", f"U{ord(run):04X}")
            self.sync()

    def menu(self, menu_key, item_key):
        """Opens a menu by its access key and chooses an item by its access key."""
        self.key(f"alt+{menu_key}")
        self.key(item_key)

    # -- controls, by their design places -------------------------------------------------------

    def _client_origin(self):
        """Top-left corner of the client area inside the window, and pixels per twip. The client
        area lies between the menu bar and the status bar; its top is found from the weight
        field's white inside in a screenshot, so no toolkit metric is guessed."""
        if getattr(self, "_origin", None):
            return self._origin
        _, _, width, height = self.display.geometry(self.window)
        scale = width / CLIENT_TWIPS[0]
        client_h = round(CLIENT_TWIPS[1] * scale)
        top = (height - client_h) // 2
        ppm = subprocess.run(["import", "-window", str(self.window), "ppm:-"], capture_output=True, timeout=20,
                             env=dict(os.environ, DISPLAY=self.xserver.display)).stdout
        found = _white_row(ppm, CONTROLS["txt_Stream"], scale)
        if found is not None:
            top = found
        self._origin = (0, top, scale)
        return self._origin

    def control_centre(self, name):
        ox, oy, scale = self._client_origin()
        left, top, w, h, parent = CONTROLS[name]
        if parent:
            pl, pt, _, _, _ = CONTROLS[parent]
            left, top = left + pl, top + pt
        wx, wy, _, _ = self.display.geometry(self.window)
        return wx + ox + round((left + w / 2) * scale), wy + oy + round((top + h / 2) * scale)

    def click(self, name):
        """A left click in the middle of the control: presses a button, ticks a box, selects an
        option button, puts the focus into a text box."""
        x, y = self.control_centre(name)
        self._xdotool("mousemove", str(x), str(y), "click", "1")
        self.sync()

    press = click

    def set_text(self, name, text):
        """Replaces the text of a text box by typing, as a user would."""
        self.click(name)
        self.key("End", "shift+Home", "BackSpace")
        if text:
            self.type(text)

    def wait_first_tick(self):
        """The first tick comes half a second after start-up; until then lbl_Details is empty."""
        time.sleep(max(0.0, self.mapped + 0.75 - time.monotonic()))

    def settle(self, timeout=30):
        """Waits until the program is idle again: its CPU time grows by less than 20 % of the
        wall time over two 100 ms windows (at 1 ms ticks an idle window costs a few per cent)."""
        self.sync()
        deadline = time.monotonic() + timeout
        quiet = 0
        last = self.cpu_seconds()
        while quiet < 2:
            if time.monotonic() > deadline:
                raise Timeout("the program did not become idle")
            time.sleep(0.1)
            now = self.cpu_seconds()
            quiet = quiet + 1 if now - last < 0.02 else 0
            last = now
        self.sync()

    # -- serial line and files -----------------------------------------------------------------

    def port_open(self, n=1):
        """True while the program holds the device of COM n open (seen in /proc, no guessing)."""
        return holds_open(self.proc.pid, self.pairs[n - 1].device)

    def wait_port_open(self, n=1, timeout=10):
        wait_for(lambda: self.port_open(n), timeout, f"COM {n} to be opened")

    def wait_port_closed(self, n=1, timeout=10):
        wait_for(lambda: not self.port_open(n), timeout, f"COM {n} to be released")

    def wait_input_taken(self, n=1, timeout=30):
        """Waits until the program has read everything the kernel held for COM n."""
        wait_for(lambda: tty_input_waiting(self.pairs[n - 1].device) == 0, timeout,
                 f"the program to read what waits at COM {n}")

    def log_path(self, name="logfile.txt"):
        return os.path.join(self.progdir, name)

    def log(self, name="logfile.txt"):
        try:
            with open(self.log_path(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def memory(self):
        """{'VmRSS': kB, 'VmHWM': kB} of the program."""
        out = {}
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("VmRSS", "VmHWM"):
                    out[key] = int(value.split()[0])
        return out

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
