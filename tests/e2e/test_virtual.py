"""The program's own virtual port under `quelt send` and `quelt receive` (`--virtual=LINK`), seen
from the far end as the software under test sees it: a plain open of the link with no terminal
settings of its own, re-opened at will, paced at the line speed, raw both ways, and told when it
sets other line settings than the port runs."""

import os
import re
import signal
import termios
import time
import unittest

from quelt_e2e.harness import Peer, wait_for
from quelt_e2e.headless import MISSED, Rig
from quelt_e2e.logblock import match_blocks
from test_headless import views

STREAM = re.compile(rb"\x02(\d{6})\r\n")


class FarEnd(Peer):
    """The far end as most software under test opens a port: open(2) and nothing else. Peer's own
    set-up would flush the input (tty.setraw uses TCSAFLUSH), dropping the very bytes that wait in
    the terminal for a re-open, and would hide a slave that is not raw already."""

    def __init__(self, path):  # pylint: disable=super-init-not-called
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.chunks = []


def cpu_seconds(pid):
    """The process's user and system time so far, from /proc/PID/stat."""
    with open(f"/proc/{pid}/stat", "rb") as f:
        fields = f.read().rsplit(b")", 1)[1].split()
    # utime and stime are fields 14 and 15; the split starts at field 3 (state).
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def counters(test, data):
    """The counters of `data`, which must be whole basic streams and nothing else."""
    found = STREAM.findall(data)
    test.assertEqual(b"".join(b"\x02" + c + b"\r\n" for c in found), data, "whole streams and nothing else")
    return [int(c) for c in found]


def read_until_the_run_ends(test, p, far):
    """Reads at the far end until the run has ended (with status 0) and a moment after."""
    deadline = time.monotonic() + 10
    while p.proc.poll() is None and time.monotonic() < deadline:
        far.read_for(0.02)
    test.assertEqual(p.wait(), 0, p.stderr())
    far.read_for(0.05)


class ReOpens(unittest.TestCase):
    def test_no_stream_lost_or_doubled_across_three_re_opens(self):
        with Rig(pair=False) as rig:
            link = rig.path("scale")
            p = rig.start("send", f"--virtual={link}", "--baud", "115200", "--interval", ".01", "--counter", "zeros",
                          "--step", "1", "--verbose")
            self.assertEqual(p.far_end_path(), link)
            received = b""
            sent_before_last_open = 0
            for opening in range(4):
                if opening == 3:
                    sent_before_last_open = sum(1 for line in p.stderr_lines() if " sent (9 bytes)" in line)
                far = FarEnd(link)
                try:
                    # Streams written while the path was closed wait for this open: the first read
                    # after a re-open brings a backlog, then the line's own pace follows.
                    far.read_until(lambda d: d.count(b"\r\n") >= 10, 10, f"streams after open {opening + 1}")
                    far.read_for(0.15)
                    if opening == 3:
                        # The run ends while the far end reads on: what the summary counts as sent
                        # reaches it whole, the last stream included.
                        p.signal(signal.SIGTERM)
                        deadline = time.monotonic() + 10
                        while p.proc.poll() is None and time.monotonic() < deadline:
                            far.read_for(0.02)
                        self.assertEqual(p.wait(), 0, p.stderr())
                    received += far.data
                finally:
                    far.close()
                if opening:
                    # The backlog comes at once, once the far end has had its moment to set its
                    # line: in far less than the 0.3 s of line time it took.
                    first = far.chunks[0][0]
                    backlog = b"".join(c for t, c in far.chunks if t <= first + 0.1)
                    self.assertGreaterEqual(backlog.count(b"\r\n"), 20, f"backlog at open {opening + 1}")
                if opening < 3:
                    time.sleep(0.3)  # about 30 streams go out with nobody holding the path
            got = counters(self, received)
            self.assertEqual(got, list(range(1, len(got) + 1)), "counters from 1 with no gap and no repeat")
            # Every stream handed to the line before the last open came through the three closes.
            self.assertGreater(sent_before_last_open, 60)
            self.assertGreaterEqual(len(got), sent_before_last_open + 10)
            m = re.fullmatch(r"quelt send: sent (\d+) streams, skipped 0" + MISSED, p.stderr_lines()[-1])
            self.assertIsNotNone(m, p.stderr())
            self.assertEqual(int(m.group(1)), len(got), "a stream the run counts never reached the far end")


class LastStream(unittest.TestCase):
    def test_a_stopped_run_ends_once_the_far_end_has_read_its_last_stream(self):
        """At 1200 baud the last stream is still on its way when the run stops; the pair goes with
        the program, so the run waits until the far end has read what the summary counts."""
        for delay in (0.93, 1.01, 1.09):  # the stop lands at several places in a stream
            with self.subTest(delay=delay), Rig(pair=False) as rig:
                link = rig.path("line")
                p = rig.start("send", f"--virtual={link}", "--interval", ".05", "--counter", "zeros", "--step", "1")
                self.assertEqual(p.far_end_path(), link)  # the start line: the link is in place
                far = FarEnd(link)
                try:
                    far.read_until(lambda d: d.count(b"\r\n") >= 2, 10, "the first streams")
                    far.read_for(delay - 0.5)
                    p.signal(signal.SIGTERM)
                    read_until_the_run_ends(self, p, far)
                finally:
                    far.close()
                got = counters(self, far.data)
                self.assertEqual(got, list(range(1, len(got) + 1)))
                m = re.fullmatch(r"quelt send: sent (\d+) streams, skipped (\d+)" + MISSED, p.stderr_lines()[-1])
                self.assertIsNotNone(m, p.stderr())
                self.assertEqual(int(m.group(1)), len(got), "a stream the run counts never reached the far end")


class Stop(unittest.TestCase):
    def test_a_stop_ends_the_run_at_once_however_much_waits(self):
        """Queued output does not hold a stop up: with nobody reading, the run ends within half a
        second of the signal (under 0.9 s here, for a loaded machine), and no stream counts as
        sent, for none reached a far end."""
        for baud in ("300", "9600"):
            with self.subTest(baud=baud), Rig(pair=False) as rig:
                p = rig.start("send", f"--virtual={rig.path('line')}", "--baud", baud, "--interval", ".001")
                p.wait_started()
                time.sleep(1.0)  # more than a second of line time waits by now
                start = time.monotonic()
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait(), 0, p.stderr())
                self.assertLess(time.monotonic() - start, 0.9, p.stderr())
                self.assertRegex(p.stderr_lines()[-1], r"^quelt send: sent 0 streams, skipped ([1-9]\d*) "
                                                       r"\(\1 with no far end on the port\)" + MISSED + "$")

    def test_count_means_streams_delivered_to_a_far_end_that_reads(self):
        """Five streams handed over at once to a line that needs 75 ms for each: the run ends once
        the far end has read all five, and no sooner."""
        with Rig(pair=False) as rig:
            link = rig.path("line")
            p = rig.start("send", f"--virtual={link}", "--interval", ".001", "--count", "5", "--counter", "zeros")
            far = FarEnd(p.far_end_path())
            try:
                read_until_the_run_ends(self, p, far)
            finally:
                far.close()
            self.assertEqual(counters(self, far.data), [1, 2, 3, 4, 5])
            self.assertRegex(p.stderr_lines()[-1], r"^quelt send: sent 5 streams, skipped \d+" + MISSED + "$")


class Idle(unittest.TestCase):
    def test_no_cpu_spin_while_the_far_end_has_the_path_closed(self):
        """A far end that opened and closed again leaves the pty with no reader: a program that
        waited on the terminal for that would wake at once, every time."""
        with Rig(pair=False) as rig:
            runs = {
                "send": rig.start("send", f"--virtual={rig.path('s')}", "--interval", ".1"),
                "receive": rig.start("receive", f"--virtual={rig.path('r')}", "--log", "r.log"),
            }
            for name, p in runs.items():
                far = FarEnd(p.far_end_path())
                try:
                    if name == "send":
                        far.read_until(lambda d: b"\r\n" in d, 10, "a first stream")
                    else:
                        far.write_all(b"\x02123\r\n")
                finally:
                    far.close()
            time.sleep(0.3)
            wall0 = time.monotonic()
            cpu0 = {name: cpu_seconds(p.proc.pid) for name, p in runs.items()}
            time.sleep(4)
            wall = time.monotonic() - wall0
            for name, p in runs.items():
                self.assertIsNone(p.proc.poll(), p.stderr())
                share = (cpu_seconds(p.proc.pid) - cpu0[name]) / wall
                print(f"\n{name}: {100 * share:.1f} % CPU over {wall:.1f} s with the far end closed", end="")
                self.assertLess(share, 0.20, f"quelt {name} spins with the far end closed")
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait(), 0, p.stderr())


class Pacing(unittest.TestCase):
    def test_the_far_end_gets_120_bytes_a_second_at_1200_n_8_1(self):
        stream = b"\x02123456\r\n"
        with Rig(pair=False) as rig:
            link = rig.path("scale")
            p = rig.start("send", f"--virtual={link}", "--interval", ".001")
            far = FarEnd(p.far_end_path())
            try:
                far.read_until(lambda d: d, 10, "a first byte")
                first = far.chunks[0][0]
                far.read_until(lambda d: far.chunks[-1][0] - first >= 3.0, 10, "3 s of bytes")
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait(), 0, p.stderr())
            finally:
                far.close()
            # Each read takes everything the line has delivered by then, so the bytes after the
            # first read arrived between the first read and the last.
            elapsed = far.chunks[-1][0] - first
            rate = (len(far.data) - len(far.chunks[0][1])) / elapsed
            print(f"\n{rate:.1f} bytes/s over {elapsed:.2f} s", end="")
            self.assertAlmostEqual(rate, 120, delta=5)
            data = far.data
            self.assertEqual(data, (stream * (len(data) // 9 + 1))[:len(data)], "whole streams, one after another")
            # The stream on its way at the stop is not read by a far end that has stopped reading.
            self.assertRegex(p.stderr_lines()[-1], r"^quelt send: sent \d+ streams, skipped [1-9]\d*" + MISSED +
                             "(, 1 not delivered at the end)?$")


class Mismatch(unittest.TestCase):
    def test_far_end_settings_that_differ_are_reported_once_per_change(self):
        def set_line(fd, speed, seven_odd=False):
            attrs = termios.tcgetattr(fd)
            attrs[4] = attrs[5] = speed
            attrs[2] &= ~(termios.PARENB | termios.PARODD | termios.CSIZE)
            attrs[2] |= (termios.PARENB | termios.PARODD | termios.CS7) if seven_odd else termios.CS8
            try:
                termios.tcsetattr(fd, termios.TCSANOW, attrs)
            except termios.error:  # some kernels refuse 7 data bits or parity on a pty
                attrs[2] = (attrs[2] & ~(termios.PARENB | termios.PARODD | termios.CSIZE)) | termios.CS8
                termios.tcsetattr(fd, termios.TCSANOW, attrs)

        ours = "this port runs 1200 baud"
        with Rig(pair=False) as rig:
            link = rig.path("scale")
            p = rig.start("receive", f"--virtual={link}", "--log", "m.log")
            far = FarEnd(p.far_end_path())
            try:
                def reports():
                    return [line for line in p.stderr_lines() if "far end set" in line]

                expected = []
                # (baud, 7 data bits and odd parity, a report expected): the same rate again, or
                # the port's own, say nothing; parity and data bits cannot be seen on a pty.
                steps = [(termios.B9600, False, "9600"), (termios.B9600, True, None),
                         (termios.B1200, False, None), (termios.B19200, True, "19200"),
                         (termios.B1200, True, None), (termios.B9600, False, "9600")]
                for speed, seven_odd, text in steps:
                    set_line(far.fd, speed, seven_odd)
                    if text:
                        expected.append(f"quelt receive: far end set {text} baud; {ours}")
                        wait_for(lambda: len(reports()) >= len(expected), 5, f"the report of {text}")
                    else:
                        time.sleep(0.3)  # time for a report that must not come
                    self.assertEqual(reports(), expected)
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait(), 0, p.stderr())
            finally:
                far.close()
            lines = p.stderr_lines()
            self.assertEqual(lines[1:-1], expected, "nothing else between the start and the summary")


class ReceiveRaw(unittest.TestCase):
    def test_every_byte_value_reaches_the_block_and_the_raw_echo_unchanged(self):
        # The far end sets nothing: CR, LF, NUL, 0xFF and the control characters pass only if
        # the program made its slave raw.
        data = bytes(range(256))
        with Rig(pair=False) as rig:
            link = rig.path("scale")
            p = rig.start("receive", f"--virtual={link}", "--log", "v.log", "--bytes", str(len(data)), "--echo", "raw")
            far = FarEnd(p.far_end_path())
            try:
                far.write_all(data)
                self.assertEqual(p.wait(), 0, p.stderr())
            finally:
                far.close()
            self.assertEqual(p.stdout(), data)
            match_blocks(self, rig.read("v.log"), [(data, *views(data))])
            self.assertEqual(p.stderr_lines()[-1], f"quelt receive: received {len(data)} bytes into {rig.path('v.log')}")


if __name__ == "__main__":
    unittest.main()
