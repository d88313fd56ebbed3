"""The scale window of the real program on its own X server, driven by keyboard through xdotool as a
user drives it, on a virtual COM port (`--com1 virtual:LINK`), with a host on the far end written
from the SICS command descriptions: `S` sends the stable weight ("S S", waiting while it moves),
`SI` the weight at once ("S D" while it moves), `TA` the tare, every reply ending with CR LF.

Set QUELT_E2E_SCREENSHOT=PATH to keep a picture of the scale window at the end of the run (the
README's is taken by scripts/screenshots)."""

import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from quelt_e2e.harness import Quelt, wait_for
from quelt_e2e.scale_host import Host

SCALE_TITLE = "QUELT Scale"
# A SICS weight reply: status S (stable) or D (dynamic), the weight right-aligned in ten, the unit.
SICS_WEIGHT = re.compile(rb"S ([SD]) ([ \-0-9.]{10}) lb\r\n")
SICS_TARE = re.compile(rb"TA A ([ \-0-9.]{10}) lb\r\n")


def weight_reply(reply):
    m = SICS_WEIGHT.fullmatch(reply)
    if not m:
        raise AssertionError(f"not a SICS weight reply: {reply!r}")
    return m.group(1).decode(), m.group(2).decode().strip()


class ScaleWindow(unittest.TestCase):
    def setUp(self):
        # COM 1 is a virtual port of the program's own; its far end is a link in a directory of
        # the test's, as a user gives it: --com1 virtual:LINK. No socat pair.
        self.dir = tempfile.mkdtemp(prefix="quelt-scale-window-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.link = os.path.join(self.dir, "scale")
        self.q = Quelt(ports=0, extra_args=["--com1", "virtual:" + self.link])
        self.addCleanup(self.q.close)

    def scale_window(self):
        def find():
            for w, title, viewable, _ in self.q.display.top_levels():
                if viewable and title == SCALE_TITLE:
                    return w
            return None

        return wait_for(find, 10, "the scale window")

    def ask(self, host, command):
        seconds, reply = host.ask(command, b"\r\n", timeout=3.0)
        if seconds is None:
            raise AssertionError(f"no reply to {command!r}; got {reply!r}")
        return reply

    def test_a_host_polls_the_weight_typed_sees_the_slider_move_and_tare_make_the_replies_net(self):
        q = self.q
        # Scale -> Answer as a Scale..., SICS, 12.34 lb on the platform, Start.
        q.menu("c", "a")
        win = self.scale_window()
        q.focus(win)
        q.key("alt+p")
        q.type("sics")
        q.key("alt+w", "ctrl+a")
        q.type("12.34")
        q.key("Return", "alt+s")

        host = Host(self.link)
        self.addCleanup(host.close)
        started = time.monotonic()
        # A button's access key clicks it a moment later; until the port is open, what the host
        # writes is dropped, as by a real port that is closed.
        first = wait_for(lambda: host.ask(b"S\r\n", b"\r\n", timeout=0.5)[1], 10, "the first reply")
        self.assertEqual(weight_reply(first), ("S", "12.34"))

        # The slider moves ten pages of 10 lb, a key every 60 ms: the host sees motion meanwhile.
        q.key("alt+l")
        mover = threading.Thread(target=lambda: q._xdotool("key", "--repeat", "10", "--delay", "60", "Page_Up"))
        mover.start()
        seen = []
        while mover.is_alive() or not seen:
            seen.append(weight_reply(self.ask(host, b"SI\r\n")))
            time.sleep(0.03)
        mover.join()
        q.sync()
        self.assertIn("D", [status for status, _ in seen], seen)
        # Then the new weight, stable: S waits for it.
        self.assertEqual(weight_reply(self.ask(host, b"S\r\n")), ("S", "112.34"))
        self.assertEqual(weight_reply(self.ask(host, b"SI\r\n")), ("S", "112.34"))

        # Tare: the replies that follow are net.
        q.key("alt+a")
        wait_for(lambda: weight_reply(self.ask(host, b"SI\r\n")) == ("S", "0.00"), 3, "a net zero after Tare")
        m = SICS_TARE.fullmatch(self.ask(host, b"TA\r\n"))
        self.assertIsNotNone(m)
        self.assertEqual(m.group(1).strip(), b"112.34")
        q.key("alt+l", "Page_Up")
        self.assertEqual(weight_reply(self.ask(host, b"S\r\n")), ("S", "10.00"))
        elapsed_ms = (time.monotonic() - started) * 1000

        # The traffic list has every command and reply with its time: Save... writes it as shown.
        path = os.path.join(self.dir, "traffic.txt")
        # "Show every frame" by its key (no frames in demand mode), then Tab to Copy and to Save...
        q.key("alt+h", "Tab", "Tab", "space")
        dialog = wait_for(lambda: next((w for w, t, v, _ in q.display.top_levels() if v and t == "Save the Traffic"),
                                       None), 10, "the save dialog")
        q.focus(dialog)
        q.key("ctrl+a")
        q.type(path)
        q.key("Return")
        wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 10, "the saved traffic")
        with open(path, encoding="utf-8") as f:
            rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
        traffic = [(int(t.removesuffix(" ms")), source, text) for t, source, text in rows]
        times = [t for t, _, _ in traffic]
        self.assertEqual(times, sorted(times), "in the order they came")
        self.assertLessEqual(times[-1], elapsed_ms + 1000)
        commands = [(t, text) for t, source, text in traffic if source == "host"]
        replies = [(t, text) for t, source, text in traffic if source == "scale"]
        self.assertGreaterEqual(len(commands), len(seen) + 6)
        self.assertEqual(len(replies), len(commands), "every command answered")
        for _, text in commands:
            self.assertRegex(text, r"^(S|SI|TA)<CR><LF>$")
        for (asked, command), (answered, reply) in zip(commands, replies):
            self.assertLessEqual(asked, answered)
            expected = r"TA A +112\.34 lb" if command.startswith("TA") else r"S [SD] +-?\d+\.\d\d lb"
            self.assertRegex(reply, "^" + expected + "<CR><LF>$")
        self.assertEqual(commands[0][1], "S<CR><LF>")
        self.assertRegex(replies[0][1], r"^S S +12\.34 lb<CR><LF>$")
        self.assertTrue(any(re.fullmatch(r"S D +\d+\.\d\d lb<CR><LF>", text) for _, text in replies))

        shot = os.environ.get("QUELT_E2E_SCREENSHOT")
        if shot:
            q.focus(win)
            q.sync()
            subprocess.run(["import", "-window", str(win), shot], check=True, timeout=30,
                           env=dict(os.environ, DISPLAY=q.xserver.display))
