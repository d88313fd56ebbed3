"""The runs with no window, `quelt send` and `quelt receive`, against the real program with no
display at all: the bytes on the line and the receive log block are the window's, every way of
ending completes the block, and the exit status says how the run ended."""

import locale
import os
import re
import signal
import subprocess
import time
import unittest

from quelt_e2e.harness import Peer, Quelt, tty_input_waiting, wait_for
from quelt_e2e.headless import MISSED, Rig, run_quelt
from quelt_e2e.logblock import CLOSING, RUN_STAMP, match_blocks
from test_receive import receive
from test_send import CLOCK

# The seven fixed layouts: what comes before the weight, between the weight and the time stamp,
# and after the time stamp (the table of docs/WINDOW.md).
LAYOUTS = {
    "basic": (b"\x02", b"", b"\r\n"),
    "toledo": (b"\x02{zX", b"000000", b"\r"),
    "sma": (b"\nZ1G ", b"", b"lb\r"),
    "iq355": (b"\x02 0", b"", b"LG \r\n"),
    "cardinal738": (b"\r+", b"", b".  lb g \x03"),
    "sb200": (b"\r ", b"", b".mlbG\x03"),
    "sb400": (b"", b"", b"lbGMO\r"),
}
CUSTOM_TEXT = "<STX>12<NUL>34<DEL><stx><CR><LF>"
CUSTOM_BYTES = b"\x0212\x0034\x7f<stx>\r\n"
# The window's keys in the Stream menu.
MENU_KEYS = {"basic": "b", "toledo": "t", "sma": "s", "iq355": "i", "cardinal738": "c", "sb200": "2",
             "sb400": "4", "custom": "u"}
STEP = 250
COUNT = 3


def weights(counter):
    if counter is None:
        return [b"123456"] * COUNT
    fill = " " if counter == "spaces" else "0"
    return [f"{STEP * k:6d}".replace(" ", fill).encode() for k in range(1, COUNT + 1)]


def expected_pattern(fmt, stamp, counter):
    """The COUNT streams as a pattern: every byte fixed but the clock texts."""
    parts = []
    for w in weights(counter):
        if fmt == "custom":
            # Custom sends its text; in a counter mode the counter has replaced the text.
            parts.append(re.escape(CUSTOM_BYTES if counter is None else w))
            continue
        before, mid, after = LAYOUTS[fmt]
        parts.append(re.escape(before + w + mid) + (CLOCK if stamp else b"") + re.escape(after))
    return re.compile(b"".join(parts), re.S)


def send_args(fmt, stamp, counter, interval=".05"):
    args = ["--format", fmt, "--interval", interval, "--count", str(COUNT)]
    if fmt == "custom":
        args += ["--weight", CUSTOM_TEXT]
    if stamp:
        args.append("--time-stamp")
    if counter:
        args += ["--counter", counter, "--step", str(STEP)]
    return args


def masked(data):
    """The bytes with every clock and log time replaced by one token."""
    data = re.sub(CLOCK, b"<clock>", data)
    data = re.sub(RUN_STAMP, b"<stamp>", data)
    return re.sub(b"Closed  " + CLOSING, b"Closed  <closed>", data)


def views(data):
    names = {0: "NUL", 1: "SOH", 2: "STX", 3: "ETX", 4: "EOT", 5: "ENQ", 6: "ACK", 7: "BEL", 8: "BS", 9: "TAB",
             10: "LF", 11: "VT", 12: "FF", 13: "CR", 127: "DEL"}
    ascii_view = b"".join(b"<%s> " % names[c].encode() if c in names else bytes([c]) for c in data)
    return ascii_view, b"".join(b"(%d) " % c for c in data)


class SendBytes(unittest.TestCase):
    def check_format(self, fmt):
        with Rig() as rig:
            for stamp in (False, True):
                for counter in (None, "spaces", "zeros"):
                    with self.subTest(stamp=stamp, counter=counter):
                        start = len(rig.peer.data)
                        p = rig.start("send", "--port", rig.pair.com, *send_args(fmt, stamp, counter))
                        self.assertEqual(p.wait(), 0, p.stderr())
                        got = rig.peer.read_for(0.15)[start:]
                        self.assertIsNotNone(expected_pattern(fmt, stamp, counter).fullmatch(got),
                                             f"{COUNT} streams and nothing else: {got!r}")
                        lines = p.stderr_lines()
                        self.assertEqual(len(lines), 2, lines)
                        self.assertEqual(lines[1], f"quelt send: sent {COUNT} streams, skipped 0")

    def test_the_same_bytes_as_the_window(self):
        """The window and the run with no window, driven with the same choices, put the same
        streams on the line (times aside)."""
        cases = [("toledo", True, "zeros"), ("custom", False, "spaces"), ("custom", False, None),
                 ("sma", True, None), ("sb400", False, "spaces")]
        with Rig() as rig, Quelt() as q:
            for fmt, stamp, counter in cases:
                with self.subTest(fmt=fmt, stamp=stamp, counter=counter):
                    start = len(rig.peer.data)
                    p = rig.start("send", "--port", rig.pair.com, *send_args(fmt, stamp, counter, ".2"))
                    self.assertEqual(p.wait(), 0, p.stderr())
                    headless = masked(rig.peer.read_for(0.3)[start:])

                    # A fresh window state for each case: the counter carries over between runs.
                    q.close()
                    q.__init__()
                    q.menu("s", MENU_KEYS[fmt])
                    q.set_text("txt_Time", ".2")
                    if fmt == "custom":
                        q.set_text("txt_Stream", CUSTOM_TEXT)
                    if stamp:
                        q.click("chk_Time")
                    if counter:
                        q.set_text("txt_Inc_Amount", str(STEP))
                        q.click("opt_incrementing_Space" if counter == "spaces" else "opt_incrementing_Zero")
                    peer = q.peers[0]
                    wstart = len(peer.data)
                    q.press("cmd_Send")
                    peer.read_until(lambda d: len(masked(d[wstart:])) >= len(headless), 10, "the window's streams")
                    q.press("cmd_Close")
                    q.wait_port_closed()
                    window = masked(peer.data[wstart:])
                    self.assertEqual(window[:len(headless)], headless)


for _fmt in MENU_KEYS:
    setattr(SendBytes, "test_format_" + _fmt, lambda self, f=_fmt: self.check_format(f))


class ReceiveBlock(unittest.TestCase):
    CASES = [bytes(range(256)), b"\r", b"\n", b"\x00", b"a\rb\nc\x00d\xff"]

    def receive_headless(self, rig, data, log="headless.log", *extra):
        p = rig.start("receive", "--port", rig.pair.com, "--log", log, "--bytes", str(len(data)), *extra)
        p.wait_started()
        rig.peer.write_all(data)
        self.assertEqual(p.wait(), 0, p.stderr())
        return p

    def test_the_same_block_as_the_window(self):
        with Rig() as rig:
            for data in self.CASES:
                self.receive_headless(rig, data)
            headless = rig.read("headless.log")
        with Quelt() as q:
            q.wait_first_tick()
            for data in self.CASES:
                receive(q, data)
                q.press("cmd_Close")
                q.wait_port_closed()
            window = q.log()
        self.assertEqual(masked(headless), masked(window))
        match_blocks(self, headless, [(d, *views(d)) for d in self.CASES])

    def test_echo_raw_equals_the_input_and_the_views_match_the_block(self):
        data = bytes(range(256)) * 256
        with Rig() as rig:
            p = self.receive_headless(rig, data, "raw.log", "--echo", "raw")
            self.assertTrue(p.stdout() == data, f"{len(p.stdout())} bytes echoed of {len(data)}")
            self.assertEqual(p.stderr_lines()[-1], f"quelt receive: received {len(data)} bytes into {rig.path('raw.log')}")
            small = b"A\x02\r\n\x00\xfe"
            ascii_view, decimal_view = views(small)
            # On a terminal the ASCII view breaks its lines after <LF> and is in the locale's encoding.
            terminal = ascii_view.replace(b"<LF> ", b"<LF>\n").decode("latin-1")
            self.assertEqual(self.receive_headless(rig, small, "a.log", "--echo", "ascii").stdout(),
                             terminal.encode(locale.getpreferredencoding(False), "replace"))
            self.assertEqual(self.receive_headless(rig, small, "d.log", "--echo", "decimal").stdout(), decimal_view)

    def test_log_is_relative_to_the_working_directory(self):
        with Rig() as rig:
            os.mkdir(rig.path("runs"))
            p = self.receive_headless(rig, b"xy", "runs/today.log")
            match_blocks(self, rig.read("runs/today.log"), [(b"xy", b"xy", b"(120) (121) ")])
            self.assertIn(f"into {rig.path('runs/today.log')}", p.stderr_lines()[0])

    def test_without_log_the_block_goes_to_logfile_txt_in_the_working_directory(self):
        beside = os.path.join(os.path.dirname(os.environ["QUELT_BINARY"]), "logfile.txt")
        before = os.stat(beside).st_size if os.path.exists(beside) else None
        with Rig() as rig:
            p = rig.start("receive", "--port", rig.pair.com, "--bytes", "2")
            p.wait_started()
            rig.peer.write_all(b"xy")
            self.assertEqual(p.wait(), 0, p.stderr())
            match_blocks(self, rig.read("logfile.txt"), [(b"xy", b"xy", b"(120) (121) ")])
            self.assertIn(f"into {rig.path('logfile.txt')}", p.stderr_lines()[0])
        self.assertEqual(os.stat(beside).st_size if os.path.exists(beside) else None, before,
                         "nothing goes beside the program")

    def test_idle_ends_the_run_after_the_last_byte(self):
        with Rig() as rig:
            p = rig.start("receive", "--port", rig.pair.com, "--log", "idle.log", "--idle", "0.4")
            p.wait_started()
            for chunk in (b"12", b"34"):
                rig.peer.write_all(chunk)
                time.sleep(0.25)  # shorter than the idle time: the run goes on
            self.assertEqual(p.wait(), 0, p.stderr())
            match_blocks(self, rig.read("idle.log"), [(b"1234", b"1234", b"(49) (50) (51) (52) ")])


class FullDisk(unittest.TestCase):
    def test_the_raw_stream_comes_first_on_a_disk_too_small_for_the_views(self):
        """30 000 bytes into a log on a 64 KiB file system, whose views would need five times that:
        every received byte is in the block with all of its lines, the "Closed" line last; the views
        are cut, and the run says exactly how much reached the file."""
        data = bytes((i * 37 + i // 256) & 0xFF for i in range(30000))
        with Rig(pair=False) as rig:
            disk = rig.path("disk")
            os.mkdir(disk)
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "quelt-e2e", disk],
                              capture_output=True).returncode != 0:
                self.skipTest("mounting a tmpfs is not allowed here")
            try:
                log = os.path.join(disk, "full.log")
                p = rig.start("receive", f"--virtual={rig.path('line')}", "--baud", "115200", "--log", log,
                              "--bytes", str(len(data)))
                far = Peer(p.far_end_path())
                try:
                    far.write_all(data)
                    self.assertEqual(p.wait(30), 1, p.stderr())
                finally:
                    far.close()
                with open(log, "rb") as f:
                    block = f.read()
            finally:
                subprocess.run(["umount", "-l", disk], capture_output=True)
            self.assertEqual(p.stderr_lines()[1:], [
                f"quelt receive: The receive log block in {log} is incomplete: No space left on device; the file holds "
                f"all 30000 received bytes, but not all of their views",
                f"quelt receive: received 30000 bytes into {log}"])
            m = re.match(rb"\r\n\r\nData retrieved on:  " + RUN_STAMP + rb"\r\n[^\r]*\r\n\r\n"
                         rb"The original Stream: \r\n\r\n", block)
            self.assertIsNotNone(m, block[:200])
            self.assertTrue(block[m.end():m.end() + len(data)] == data, "the whole stream")
            rest = block[m.end() + len(data):]
            stars = rb"\r\n\*{70}\r\n"
            self.assertRegex(rest, re.compile(stars + rb"\r\n\r\nASCII view: \r\n\r\n.*" + stars +
                                              rb"\r\n\r\nDecimal view: \r\n\r\n[() 0-9]*" + stars + rb"Closed  " +
                                              CLOSING + rb"\r\n\Z", re.S))


class Stops(unittest.TestCase):
    DATA = b"abc\x00\xff"

    def start_receiving(self, rig, log):
        p = rig.start("receive", "--port", rig.pair.com, "--log", log)
        p.wait_started()
        rig.peer.write_all(self.DATA)
        wait_for(lambda: tty_input_waiting(rig.pair.device) == 0, 10, "the program to take the bytes")
        time.sleep(0.7)  # past the first tick, which switches to 1 ms ticks
        return p

    def test_signals_end_a_receive_run_with_a_complete_block(self):
        for signo in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signo.name), Rig() as rig:
                p = self.start_receiving(rig, "sig.log")
                p.signal(signo)
                self.assertEqual(p.wait(), 0, p.stderr())
                match_blocks(self, rig.read("sig.log"), [(self.DATA, *views(self.DATA))])
                self.assertFalse(p.port_open(rig.pair.device))
                self.assertEqual(len(p.stderr_lines()), 2, p.stderr())

    def test_a_second_signal_does_not_cut_the_end(self):
        with Rig() as rig:
            p = self.start_receiving(rig, "two.log")
            p.signal(signal.SIGTERM)
            p.signal(signal.SIGINT)
            p.signal(signal.SIGHUP)
            self.assertEqual(p.wait(), 0, p.stderr())
            match_blocks(self, rig.read("two.log"), [(self.DATA, *views(self.DATA))])

    def test_signals_end_a_send_run_between_streams(self):
        for signo in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signo.name), Rig() as rig:
                p = rig.start("send", "--port", rig.pair.com, "--interval", ".05")
                p.wait_started()
                rig.peer.read_until(lambda d: d.count(b"\r\n") >= 3, 5, "three streams")
                p.signal(signo)
                self.assertEqual(p.wait(), 0, p.stderr())
                got = rig.peer.read_for(0.2)
                self.assertEqual(got, b"\x02123456\r\n" * (len(got) // 9), "whole streams only")
                self.assertRegex(p.stderr_lines()[-1], r"^quelt send: sent \d+ streams, skipped 0" + MISSED + "$")

    def test_device_lost_mid_run_exits_1_with_a_complete_block(self):
        with Rig() as rig:
            p = self.start_receiving(rig, "lost.log")
            rig.pair.kill()
            self.assertEqual(p.wait(), 1, p.stderr())
            self.assertIn(f"quelt receive: {rig.pair.com} was lost: ", p.stderr())
            match_blocks(self, rig.read("lost.log"), [(self.DATA, *views(self.DATA))])
        with Rig() as rig:
            p = rig.start("send", "--port", rig.pair.com, "--interval", ".05")
            rig.peer.read_until(lambda d: d.count(b"\r\n") >= 1, 5, "a first stream")
            rig.pair.kill()
            self.assertEqual(p.wait(), 1, p.stderr())
            self.assertIn("was lost", p.stderr())

    def test_port_and_log_failures_exit_1_in_the_windows_words(self):
        with Rig() as rig:
            status, out, err = run_quelt(["send", "--port", rig.path("nothing"), "--count", "1"])
            self.assertEqual((status, out), (1, b""))
            self.assertEqual(err, f"quelt send: Cannot open {rig.path('nothing')}: No such file or directory\n")
            status, _, err = run_quelt(["receive", "--port", rig.pair.com, "--log", "/dev/full", "--idle", "1"])
            self.assertEqual(status, 1, err)
            self.assertIn("Cannot open the receive log /dev/full: not a regular file", err)
            missing = os.path.join(rig.path("no such folder"), "run.log")
            status, _, err = run_quelt(["receive", "--port", rig.pair.com, "--log", missing, "--idle", "1"])
            self.assertEqual(status, 1, err)
            self.assertIn(f"Cannot open the receive log {missing}: No such file or directory", err)


class VirtualLine(unittest.TestCase):
    def test_send_and_receive_on_the_programs_own_pair(self):
        with Rig(pair=False) as rig:
            link = rig.path("scale")
            # Ended by a signal once the far end has its streams: the pair goes with the program,
            # so a far end that opens late must not find it gone.
            p = rig.start("send", f"--virtual={link}", "--interval", ".05")
            path = p.far_end_path()
            self.assertEqual(path, link)
            far = Peer(link)
            try:
                far.read_until(lambda d: len(d) >= 27, 10, "three streams")
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait(), 0, p.stderr())
                self.assertEqual(far.data[:27], b"\x02123456\r\n" * 3)
            finally:
                far.close()
            self.assertFalse(os.path.lexists(link), "the link goes with the program")

            p = rig.start("receive", "--virtual", "--log", "v.log", "--bytes", "4")
            far = Peer(p.far_end_path())
            try:
                far.write_all(b"\x02ok\r")
                self.assertEqual(p.wait(), 0, p.stderr())
            finally:
                far.close()
            match_blocks(self, rig.read("v.log"), [(b"\x02ok\r", b"<STX> ok<CR> ", b"(2) (111) (107) (13) ")])


class WindowVirtualPort(unittest.TestCase):
    def test_com1_virtual_sends_to_the_far_end_and_reports_its_settings(self):
        import termios
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            link = os.path.join(tmp, "scale")
            with Quelt(ports=0, extra_args=["--com1", f"virtual:{link}"]) as q:
                self.assertIn(f"COM 1: virtual, the far end opens {link} (/dev/pts/", q.output())
                far = Peer(link)
                try:
                    q.press("cmd_Send")
                    far.read_until(lambda d: d.count(b"\x02123456\r\n") >= 2, 5, "two streams")
                    attrs = termios.tcgetattr(far.fd)
                    attrs[4] = attrs[5] = termios.B9600
                    termios.tcsetattr(far.fd, termios.TCSANOW, attrs)
                    wait_for(lambda: "far end set 9600 baud; this port runs 1200 baud" in q.output(), 5,
                             "the settings mismatch")
                    q.press("cmd_Close")
                finally:
                    far.close()
                self.assertEqual(q.request_close(), 0)
            self.assertFalse(os.path.lexists(link))


class CommandLine(unittest.TestCase):
    def test_usage_errors_exit_2_with_the_message_and_a_pointer_to_help(self):
        cases = [
            (["send"], "quelt send", "--port PATH, --virtual or --listen [ADDR:]PORT is required"),
            (["receive", "--virtual", "--count", "3"], "quelt receive", "--count is for quelt send only"),
            (["send", "--port", "/dev/null", "--virtual"], "quelt send", "--port and --virtual: give one of them, not both"),
            (["send", "--virtual", "--interval", "40"], "quelt send", '--interval: seconds from 0.001 to 32.767, not "40"'),
            (["send", "--virtual", "--step", "x"], "quelt send",
             '--step: a whole number from -2147483648 to 2147483647, not "x"'),
            (["receive", "--virtual", "--what"], "quelt receive", "unknown option --what"),
            (["send", "--virtual", "--coun", "3"], "quelt send", "unknown option --coun (did you mean --counter or --count?)"),
            (["send", "--virtual", "--", "x"], "quelt send", 'unexpected argument "x"'),
            (["scale", "--virtual", "-b"], "quelt scale", "-b needs a value"),
            (["scale", "--protocol", "sics", "--virtual", "--rate", "0"], "quelt scale",
             "--rate '0': the rate is 1 to 1000 frames a second"),
            (["--com9", "/x"], "quelt", "unknown option --com9: COM numbers are 1 to 4 (--com1 ... --com4)"),
            (["--versio"], "quelt", "unknown option --versio (did you mean --version?)"),
        ]
        for args, command, message in cases:
            with self.subTest(args=args):
                status, out, err = run_quelt(args)
                self.assertEqual((status, out), (2, b""), err)
                self.assertEqual(err.splitlines(), [f"{command}: {message}",
                                                    f"Try '{command} --help' for more information."])

    def test_version_of_each_command(self):
        version = run_quelt(["--version"])[1]
        self.assertRegex(version.decode(), r"^quelt \d+\.\d+\.\d+\n$")
        for args in (["-V"], ["send", "--version"], ["send", "-V"], ["receive", "-V"], ["scale", "-V"],
                     ["scale", "--version"]):
            with self.subTest(args=args):
                self.assertEqual(run_quelt(args), (0, version, ""))

    def test_short_options_run_as_the_long_ones_do(self):
        ways = [["-b", "9600", "-p", "E", "-d", "7"], ["--baud", "9600", "--parity", "E", "--databits", "7"],
                ["-b9600", "-pE", "-d7"], ["--baud=9600", "--parity=E", "--databits=7"]]
        with Rig() as rig:
            for n, way in enumerate(ways, 1):
                with self.subTest(way=way):
                    p = rig.start("send", *way, "--port", rig.pair.com, "--count", "1", "--interval", ".05", "-v")
                    self.assertEqual(p.wait(), 0, p.stderr())
                    self.assertEqual(p.stderr_lines(), [
                        f"quelt send: sending Basic every 0.05 s on {rig.pair.com} at 9600,E,7,1",
                        "quelt send: stream 1 sent (9 bytes)", "quelt send: sent 1 stream, skipped 0"])
                    data = rig.peer.read_until(lambda d: d.count(b"\r\n") >= n, 5, "the stream")
                    self.assertEqual(data, b"\x02123456\r\n" * n)

    def test_help_of_each_sub_command(self):
        for name in ("send", "receive", "scale"):
            for option in ("--help", "-h"):
                status, out, _ = run_quelt([name, option])
                self.assertEqual(status, 0)
                self.assertTrue(out.startswith(f"Usage: quelt {name} ".encode()), out[:80])
        status, out, _ = run_quelt(["--help"])
        self.assertEqual(status, 0)
        self.assertIn(b"quelt send (--port PATH | --virtual[=LINK] | --listen [ADDR:]PORT)\n", out)

    def test_the_window_without_a_display_says_so_in_one_line(self):
        status, out, err = run_quelt([])
        self.assertEqual((status, out), (1, b""), err)
        self.assertEqual(err, "quelt: the window needs a display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                              "quelt send|receive|scale|fleet|read run without one\n")


if __name__ == "__main__":
    unittest.main()
