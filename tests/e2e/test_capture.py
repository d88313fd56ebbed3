"""Captures of `quelt receive --capture` and their replays by `quelt send --replay`, end to end with
the real program: a scale's continuous output captured and replayed to a second receive whose
capture holds the same bytes, a killed run's capture, a receive log's block replayed, bad captures
refused by line before the port opens, and the echo in hexadecimal with its times. The captures
are read as a host reads the documented format (docs/CAPTURE.md), not by the program's reader."""

import datetime
import os
import re
import select
import signal
import subprocess
import time
import unittest

from quelt_e2e.harness import wait_for
from quelt_e2e.headless import Rig, headless_env

CHUNK = re.compile(rb"^(\d+)((?: [0-9A-F]{2})+)$")
LINE = ["-b", "9600", "-p", "E", "-d", "7"]
# A Toledo frame of the scale's continuous output: STX, three status words, weight and tare of six
# digits, CR and its checksum.
TOLEDO_FRAME = re.compile(rb"\x02[\x20-\x7f]{3}\d{6}\d{6}\r[\x00-\x7f]", re.S)
ISO = rb"\d{4}-(?:0[1-9]|1[0-2])-(?:0[1-9]|[12]\d|3[01])T(?:[01]\d|2[0-3]):[0-5]\d:[0-5]\d\.\d{3}[+-]\d\d:\d\d"


def read_capture(data):
    """(header, [(micros, bytes)], end or None) of a capture as the writer makes it: every line
    ended, the magic line first, the header, a comment, chunk lines of upper-case hex."""
    assert data.endswith(b"\n"), f"the last line is cut: {data[-40:]!r}"
    lines = data[:-1].split(b"\n")
    assert lines[0] == b"quelt-capture 1", lines[0]
    header, chunks, end = {}, [], None
    for line in lines[1:]:
        if line.startswith(b"#"):
            continue
        m = CHUNK.match(line)
        if m:
            assert end is None, "no chunk after the end line"
            micros = int(m.group(1))
            assert not chunks or chunks[-1][0] <= micros, "times never go backwards"
            chunks.append((micros, bytes.fromhex(m.group(2).decode())))
            continue
        key, _, value = line.partition(b" ")
        if key == b"end":
            end = int(value)
        else:
            assert key in (b"line", b"start", b"by") and not chunks, line
            header[key.decode()] = value.decode()
    return header, chunks, end


def captured_bytes(rig, name):
    return b"".join(b for _, b in read_capture(rig.read(name))[1])


def summary(proc):
    return proc.stderr_lines()[-1]


class Replay(unittest.TestCase):
    def test_a_capture_of_a_continuous_scale_replayed_gives_the_same_bytes(self):
        with Rig(pair=False) as rig:
            scale = rig.start("scale", "--protocol", "toledo", "--mode", "continuous", "--rate", "20",
                              "--weight", "12.34", f"--virtual={rig.path('scale')}")
            scale.wait_started()
            first = rig.start("receive", "--port", rig.path("scale"), *LINE, "--capture", "first.cap", "--log",
                              "first.log", "--duration", "1.5")
            self.assertEqual(first.wait(20), 0, first.stderr())
            scale.end()
            header, chunks, end = read_capture(rig.read("first.cap"))
            self.assertEqual(header["line"], "9600,E,7,1")
            self.assertRegex(header["start"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}[+-]\d\d:\d\d$")
            self.assertTrue(header["by"].startswith("quelt 1.0.0 receive --port "), header["by"])
            self.assertIsNotNone(end, "a run that ended as asked has its end line")
            original = b"".join(b for _, b in chunks)
            self.assertGreaterEqual(len(TOLEDO_FRAME.findall(original)), 10, original[:100])
            # The capture holds what the log block holds.
            self.assertIn(b"The original Stream: \r\n\r\n" + original + b"\r\n" + b"*" * 70 + b"\r\n",
                          rig.read("first.log"))

            second = rig.start("receive", f"--virtual={rig.path('again')}", *LINE, "--capture", "second.cap",
                               "--log", "second.log")
            second.wait_started()
            replay = rig.start("send", "--replay", "first.cap", "--port", rig.path("again"))
            self.assertEqual(replay.wait(30), 0, replay.stderr())
            self.assertRegex(replay.stderr_lines()[0],
                             r"^quelt send: replaying first\.cap: \d+ chunks, \d+ bytes in \d+\.\d{3} s on "
                             r"\S+again at 9600,E,7,1 \(the file's line\)$")
            self.assertEqual(summary(replay), f"quelt send: replayed {len(original)} bytes, skipped 0 chunks")
            wait_for(lambda: len(captured_bytes(rig, "second.cap")) >= len(original), 10, "the replay's bytes")
            second.signal(signal.SIGTERM)
            self.assertEqual(second.wait(), 0)
            self.assertEqual(captured_bytes(rig, "second.cap"), original)

    def test_a_killed_run_keeps_its_capture_which_replays(self):
        with Rig() as rig:
            receive = rig.start("receive", "--port", rig.pair.com, "--capture", "run.cap", "--log", "run.log")
            receive.wait_started()
            for piece in (b"\x02" b"12", b"34\r\n", b"\x00\xff"):
                rig.peer.write_all(piece)
                time.sleep(0.02)
            wait_for(lambda: rig.read("run.cap").endswith(b" 00 FF\n"), 10, "the last chunk in the capture")
            receive.proc.kill()
            receive.wait()
            _, chunks, end = read_capture(rig.read("run.cap"))
            self.assertIsNone(end, "a killed run has no end line")
            self.assertEqual(b"".join(b for _, b in chunks), b"\x021234\r\n\x00\xff")

            replay = rig.start("send", "--replay", "run.cap", "--port", rig.pair.com)
            self.assertEqual(replay.wait(20), 0, replay.stderr())
            rig.peer.read_until(lambda d: d.endswith(b"\x00\xff"), 10)
            self.assertEqual(rig.peer.read_for(0.1), b"\x021234\r\n\x00\xff")

    def test_a_receive_log_block_replays_byte_for_byte(self):
        # Streams that hold what a block's trailer and header are made of.
        stars = b"*" * 70
        streams = [b"\x0212\r\n" + stars + b"\r\n\r\nClosed  ", b"Data retrieved on:  \x00\xff\r" + stars]
        with Rig() as rig:
            for stream in streams:
                r = rig.start("receive", "--port", rig.pair.com, "--log", "two.log", "--bytes", str(len(stream)))
                r.wait_started()
                rig.peer.write_all(stream)
                self.assertEqual(r.wait(20), 0, r.stderr())
            for block, stream in ((["--block", "1"], streams[0]), ([], streams[1]), (["--block=-2"], streams[0])):
                with self.subTest(block=block):
                    rig.peer.chunks.clear()
                    replay = rig.start("send", "--replay", "two.log", *block, "--port", rig.pair.com)
                    self.assertEqual(replay.wait(20), 0, replay.stderr())
                    self.assertRegex(replay.stderr_lines()[0], r"^quelt send: replaying block \d of two\.log: \d+ "
                                                               r"bytes at the line's rate on ")
                    rig.peer.read_until(lambda d: len(d) >= len(stream), 10)
                    self.assertEqual(rig.peer.read_for(0.1), stream)

    def test_a_loop_starts_again_where_the_capture_ends(self):
        with Rig() as rig:
            with open(rig.path("ab.cap"), "w") as f:
                f.write("quelt-capture 1\n0 41\n50000 42\nend 100000\n")
            replay = rig.start("send", "--replay", "ab.cap", "--loop", "--speed", "2", "--duration", "1",
                               "--port", rig.pair.com)
            self.assertEqual(replay.wait(20), 0, replay.stderr())
            data = rig.peer.read_for(0.2)
            self.assertRegex(data, rb"^(?:AB){2,}A?$")
            self.assertRegex(summary(replay), rf"^quelt send: replayed {len(data)} bytes, skipped 0 chunks, in \d+ "
                                              r"passes$")


    def test_a_stop_signal_ends_a_looping_replay_and_a_lost_line_fails_it(self):
        with Rig() as rig:
            with open(rig.path("ab.cap"), "w") as f:
                f.write("quelt-capture 1\n0 41\n20000 42\nend 40000\n")
            replay = rig.start("send", "--replay", "ab.cap", "--loop", "--port", rig.pair.com)
            rig.peer.read_until(lambda d: len(d) >= 6, 10)
            replay.signal(signal.SIGINT)
            self.assertEqual(replay.wait(10), 0, replay.stderr())
            data = rig.peer.read_for(0.2)
            self.assertRegex(data, rb"^(?:AB)+A?$")
            self.assertRegex(summary(replay), r"^quelt send: replayed \d+ bytes, skipped 0 chunks, in \d+ passes$")

            replay = rig.start("send", "--replay", "ab.cap", "--loop", "--port", rig.pair.com)
            rig.peer.read_until(lambda d: len(d) >= len(data) + 6, 10)
            rig.pair.kill()
            self.assertEqual(replay.wait(10), 1, replay.stderr())
            self.assertRegex(replay.stderr(), r"\nquelt send: \S+com1 was lost: [^\n]+\n")

    def test_chunks_the_line_cannot_take_in_time_are_skipped_whole_and_counted(self):
        """At 300 baud 60 bytes hold the line for 2 s: the chunks due 1 and 2 ms later would bring the
        output waiting above the bound (64 characters on a slow line) and are skipped whole."""
        with Rig(pair=False) as rig:
            with open(rig.path("burst.cap"), "w") as f:
                f.write("quelt-capture 1\nline 300,N,8,1\n0 " + "41 " * 60 + "\n1000 " + "42 " * 10 + "\n2000 " + "43 " * 10 + "\n")
            replay = rig.start("send", "--replay", "burst.cap", f"--virtual={rig.path('slow')}")
            replay.wait_started()
            # The pair is raw already; opened as it is, since a new raw mode would flush what came.
            fd = os.open(rig.path("slow"), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
            got = b""
            try:
                deadline = time.monotonic() + 10
                while len(got) < 60 and time.monotonic() < deadline:
                    if select.select([fd], [], [], 0.1)[0]:
                        got += os.read(fd, 256)
                self.assertEqual(replay.wait(20), 0, replay.stderr())
            finally:
                os.close(fd)
            self.assertEqual(got, b"A" * 60)
            self.assertEqual(summary(replay), "quelt send: replayed 60 bytes, skipped 2 chunks")


class FromAPipe(unittest.TestCase):
    """A replay's file read once, whatever kind of file it is: every byte of a capture and of a log
    block arrives from a regular file, a process substitution, /dev/stdin on a pipe and a named pipe
    whose writer comes late and writes in pieces."""

    # More than the first 64 bytes, so that a second opening of a pipe would find the header gone.
    CAPTURE = ("quelt-capture 1\nline 9600,N,8,1\n# a comment to carry the header past 64 bytes\n"
               "0 02 31 32\n2000 0D 0A\n4000 00 FF\nend 5000\n")
    CAPTURE_BYTES = b"\x0212\r\n\x00\xff"
    STREAM = b"\x02 98.6 kg\r\n\x00\xff"

    def replay(self, rig, how, name, expect):
        """Replays `name` of the rig's directory given as `how` says; returns the start line."""
        env = headless_env()
        args = [os.environ["QUELT_BINARY"], "send", "--port", rig.pair.com, "--replay"]
        stdin, given = subprocess.DEVNULL, None
        with open(rig.path(name), "rb") as f:
            data = f.read()
        if how == "file":
            cmd = args + [name]
        elif how == "process substitution":
            cmd = ["bash", "-c", 'exec "$@" <(cat "$0")', name] + args
        elif how == "stdin":
            cmd, stdin, given = args + ["/dev/stdin"], subprocess.PIPE, data
        else:
            if not os.path.exists(rig.path("fifo")):
                os.mkfifo(rig.path("fifo"))
            cmd = args + ["fifo"]
        rig.peer.chunks.clear()
        proc = subprocess.Popen(cmd, cwd=rig.tmp, env=env, stdin=stdin, stderr=subprocess.PIPE,
                                start_new_session=True)
        try:
            if how == "fifo":
                # The program is there first and waits for the writer, which writes in pieces.
                time.sleep(0.3)
                self.assertIsNone(proc.poll(), "the program waits for the named pipe's writer")
                with open(rig.path("fifo"), "wb", buffering=0) as w:
                    w.write(data[:10])
                    time.sleep(0.2)
                    w.write(data[10:])
            _, err = proc.communicate(given, timeout=20)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        err = err.decode(errors="replace")
        self.assertEqual(proc.returncode, 0, err)
        rig.peer.read_until(lambda d: len(d) >= len(expect), 10)
        self.assertEqual(rig.peer.read_for(0.1), expect)
        return err.splitlines()[0]

    def test_a_capture_and_a_log_block_replay_from_every_kind_of_file(self):
        with Rig() as rig:
            with open(rig.path("x.cap"), "w") as f:
                f.write(self.CAPTURE)
            r = rig.start("receive", "--port", rig.pair.com, "--log", "one.log", "--bytes", str(len(self.STREAM)))
            r.wait_started()
            rig.peer.write_all(self.STREAM)
            self.assertEqual(r.wait(20), 0, r.stderr())
            for how in ("file", "process substitution", "stdin", "fifo"):
                with self.subTest(how=how, file="capture"):
                    start = self.replay(rig, how, "x.cap", self.CAPTURE_BYTES)
                    self.assertRegex(start, r"^quelt send: replaying \S+: 3 chunks, 7 bytes in 0\.005 s on \S+ at "
                                            r"9600,N,8,1 \(the file's line\)$")
                with self.subTest(how=how, file="log"):
                    start = self.replay(rig, how, "one.log", self.STREAM)
                    self.assertRegex(start, rf"^quelt send: replaying block 1 of \S+: {len(self.STREAM)} bytes at the "
                                            r"line's rate on \S+ at 1200,N,8,1 \(the file's line\)$")

    def test_a_stop_signal_ends_the_wait_for_a_named_pipe_and_faults_are_told_by_line(self):
        with Rig() as rig:
            os.mkfifo(rig.path("fifo"))
            send = rig.start("send", "--replay", "fifo", "--port", rig.pair.com)
            time.sleep(0.3)
            self.assertIsNone(send.proc.poll(), send.stderr())
            send.signal(signal.SIGINT)
            self.assertEqual(send.wait(10), 0)
            self.assertEqual(send.stderr(), "quelt send: ended by SIGINT while waiting for the replay fifo\n")
            # A bad line is found where it is, not on a first line lost to a second opening.
            done = subprocess.run([os.environ["QUELT_BINARY"], "send", "--replay", "/dev/stdin", "--port",
                                   rig.pair.com], cwd=rig.tmp, env=headless_env(), capture_output=True, timeout=20,
                                  input=b"quelt-capture 1\n0 41\n1000 4G\n")
            self.assertEqual(done.returncode, 2)
            self.assertEqual(done.stderr.decode(), "quelt send: /dev/stdin: line 3: bad hex '4G'\n")
            self.assertEqual(rig.peer.read_for(0.2), b"", "nothing was sent")


class Refused(unittest.TestCase):
    # Each file and the one line it is refused with.
    BAD = [
        ("bad hex", "quelt-capture 1\n1000 0G\n", "line 2: bad hex '0G'"),
        ("half a byte", "quelt-capture 1\n1000 0D0A0\n", "line 2: bad hex '0D0A0': an odd number of digits, half a byte"),
        ("backwards", "quelt-capture 1\n2000 31\n# a comment\n1000 32\n",
         "line 4: time 1000 is before the chunk above (2000)"),
        ("cut off", "quelt-capture 1\n1000 31\n2000 3", "line 3: the last line has no end: the capture was cut off"),
        ("no bytes", "quelt-capture 1\n1000\n", "line 2: a time without bytes"),
        ("late header", "quelt-capture 1\n1000 31\nline 9600,N,8,1\n",
         "line 3: 'line' belongs in the header, before the first chunk"),
        ("version", "quelt-capture 2\n", "line 1: capture format version 2; this program reads version 1"),
        ("bad end", "quelt-capture 1\n2000 31\nend 1000\n", "line 3: end 1000 is before the chunk above (2000)"),
        # The whole file is read first: a fault at the very end stops a replay before its first byte.
        ("long, cut at its end", "quelt-capture 1\n" + "".join(f"{t} 41 42 43\n" for t in range(0, 20000, 2)) + "20000 4",
         "line 10002: the last line has no end: the capture was cut off"),
    ]

    def test_a_capture_not_in_the_format_is_refused_by_line_before_the_port_opens(self):
        with Rig() as rig:
            for name, text, says in self.BAD:
                with self.subTest(name):
                    with open(rig.path("bad.cap"), "w") as f:
                        f.write(text)
                    replay = rig.start("send", "--replay", "bad.cap", "--port", rig.pair.com)
                    self.assertEqual(replay.wait(20), 2)
                    self.assertEqual(replay.stderr(), f"quelt send: bad.cap: {says}\n")
            self.assertEqual(rig.peer.read_for(0.2), b"", "nothing was sent")

    def test_what_a_replay_cannot_take_is_refused_with_status_2(self):
        with Rig() as rig:
            with open(rig.path("fast.cap"), "w") as f:
                f.write("quelt-capture 1\nline 250000,N,8,1\n0 41\n")
            with open(rig.path("five.cap"), "w") as f:
                f.write("quelt-capture 1\nline 9600,N,5,1\n0 41\n")
            r = rig.start("receive", "--port", rig.pair.com, "--log", "one.log", "--bytes", "1")
            r.wait_started()
            rig.peer.write_all(b"x")
            self.assertEqual(r.wait(20), 0)
            cases = [
                (["--replay", "fast.cap"], "fast.cap: its line is 250000,N,8,1, and quelt send has no 250000 baud: "
                                           "give --baud"),
                (["--replay", "five.cap", "--baud", "9600"], "five.cap: its line is 9600,N,5,1, and quelt send has no "
                                                             "5 data bits: give --databits"),
                (["--replay", "one.log", "--speed", "2"], "--speed: one.log is a receive log, whose block has no "
                                                          "timing: it goes at the line's rate"),
                (["--replay", "one.log", "--block", "2"], "one.log: has 1 block; there is no block 2"),
                (["--replay", "fast.cap", "--block", "1"], "fast.cap: is a capture file: it has no blocks, only a "
                                                           "receive log has"),
                (["--replay", "missing.cap"], "missing.cap: cannot be read: No such file or directory"),
            ]
            for args, says in cases:
                with self.subTest(args=args):
                    send = rig.start("send", *args, "--port", rig.pair.com)
                    self.assertEqual(send.wait(20), 2)
                    self.assertEqual(send.stderr(), f"quelt send: {says}\n")
            # Given the line, the fast capture goes.
            send = rig.start("send", "--replay", "fast.cap", "--baud", "115200", "--port", rig.pair.com)
            self.assertEqual(send.wait(20), 0, send.stderr())
            self.assertIn(" at 115200,N,8,1 (the file's line, --baud as given)", send.stderr_lines()[0])
            self.assertEqual(rig.peer.read_until(lambda d: d, 10), b"A")

    def test_a_time_the_speed_puts_beyond_reach_is_refused_by_line_before_the_port_opens(self):
        limit = "later than a replay can wait (1000000000000000, about 31 years): give a larger --speed"
        with Rig() as rig:
            with open(rig.path("far.cap"), "w") as f:
                f.write("quelt-capture 1\n0 41\n# a day and more at 0.001 is more than 31 years\n"
                        "10000000000000 42\n20000000000000 43\nend 20000000000000\n")
            with open(rig.path("end.cap"), "w") as f:
                f.write("quelt-capture 1\n0 41\n1000000 42\nend 1000000000001\n")
            cases = [
                (["far.cap", "--speed", "0.001"], "far.cap: line 4: the chunk at 10000000000000 microseconds would "
                                                   "be due 10000000000000000 after the start at --speed 0.001, " + limit),
                (["end.cap", "--speed", "0.001", "--loop"],
                 "end.cap: line 4: with --loop, the end at 1000000000001 microseconds would be due 1000000000001000 "
                 "after the start at --speed 0.001, " + limit),
            ]
            for args, says in cases:
                with self.subTest(args=args):
                    send = rig.start("send", "--replay", *args, "--port", rig.pair.com)
                    self.assertEqual(send.wait(20), 2, send.stderr())
                    self.assertEqual(send.stderr(), f"quelt send: {says}\n")
            self.assertEqual(rig.peer.read_for(0.2), b"", "nothing was sent")
            # Within reach, the far chunks wait their time; without a loop the end line is not waited for.
            for args in (["far.cap", "--speed", "0.1"], ["end.cap", "--speed", "0.001"]):
                with self.subTest(args=args):
                    rig.peer.chunks.clear()
                    send = rig.start("send", "--replay", *args, "--duration", "0.5", "--port", rig.pair.com)
                    self.assertEqual(send.wait(20), 0, send.stderr())
                    self.assertEqual(rig.peer.read_for(0.2), b"A")

    def test_a_capture_file_that_holds_a_run_is_refused_and_a_run_that_never_started_leaves_none(self):
        with Rig() as rig:
            with open(rig.path("old.cap"), "w") as f:
                f.write("quelt-capture 1\n0 41\n")
            r = rig.start("receive", "--port", rig.pair.com, "--capture", "old.cap")
            self.assertEqual(r.wait(20), 1)
            self.assertEqual(r.stderr(), f"quelt receive: Cannot open the capture {rig.path('old.cap')}: is not empty: "
                                         "a capture file holds one run\n")
            self.assertEqual(rig.read("old.cap"), b"quelt-capture 1\n0 41\n")
            self.assertFalse(os.path.exists(rig.path("logfile.txt")), "nothing of the run began")

            r = rig.start("receive", "--port", rig.path("no-such-tty"), "--capture", "new.cap")
            self.assertEqual(r.wait(20), 1)
            self.assertIn("Cannot open", r.stderr())
            self.assertFalse(os.path.exists(rig.path("new.cap")), "the run never started: no capture")


class TimedEcho(unittest.TestCase):
    FRAMES = [b"\x02{zX12.34000000\r\n", b"\x02{zX12.35000000\r\n", b"\x00\xff\r\n"]

    def echo(self, *args):
        """The far end writes the frames, each on its own; returns the echo's lines and the wall
        times around the run."""
        with Rig() as rig:
            before = datetime.datetime.now(datetime.timezone.utc)
            r = rig.start("receive", "--port", rig.pair.com, "--log", "run.log", *args)
            r.wait_started()
            for frame in self.FRAMES:
                rig.peer.write_all(frame)
                wait_for(lambda: r.stdout().count(b"\n") >= self.FRAMES.index(frame) + 1, 10, "the frame's line")
            r.signal(signal.SIGTERM)
            self.assertEqual(r.wait(), 0)
            after = datetime.datetime.now(datetime.timezone.utc)
            return r.stdout().split(b"\n"), before, after

    def test_hex_with_timestamps_prints_one_line_a_frame_with_its_time(self):
        lines, before, after = self.echo("--echo", "hex", "--timestamps")
        self.assertEqual(lines[-1], b"", "every line ends")
        times = []
        for line, frame in zip(lines[:-1], self.FRAMES, strict=True):
            m = re.fullmatch(rb"(" + ISO + rb") ((?:[0-9A-F]{2} )*[0-9A-F]{2})", line)
            self.assertTrue(m, line)
            self.assertEqual(bytes.fromhex(m.group(2).decode()), frame)
            times.append(datetime.datetime.fromisoformat(m.group(1).decode()))
        self.assertEqual(times, sorted(times))
        # Milliseconds cut, not rounded: the first time may show up to a millisecond before `before`.
        self.assertGreaterEqual(times[0], before - datetime.timedelta(milliseconds=1))
        self.assertLessEqual(times[-1], after)

    def test_relative_times_and_the_views_in_lines(self):
        lines, _, _ = self.echo("--echo", "ascii", "--timestamps=relative", "--split", "cr")
        # After CR: the LF starts the next frame.
        views = [b"<STX> {zX12.34000000<CR> ", b"<LF> <STX> {zX12.35000000<CR> ", b"<LF> <NUL> \xc3\xbf<CR> "]
        self.assertEqual(len(lines), 5, lines)
        stamps = []
        for line, view in zip(lines[:3], views, strict=True):
            m = re.fullmatch(rb"(\d+\.\d{3}) (.*)", line, re.S)
            self.assertTrue(m, line)
            self.assertEqual(m.group(2), view)
            stamps.append(float(m.group(1)))
        self.assertEqual(stamps, sorted(stamps))
        # The LF that no CR followed is the last frame, put out when the run ends.
        self.assertRegex(lines[3], rb"^\d+\.\d{3} <LF> $")
        self.assertEqual(lines[4], b"")


if __name__ == "__main__":
    unittest.main()
