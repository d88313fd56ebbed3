"""`quelt receive --echo` writing to pipes, full devices and closed streams: a reader that goes away
ends the run as a stop signal does; any other write error is told once, the run goes on logging
every byte and ends with status 1, as does an echo that a reader did not take in time; and the
ASCII view is written in lines, in the terminal's encoding, with no control character left."""

import os
import subprocess
import threading
import time
import unittest

from quelt_e2e.harness import holds_open, wait_for
from quelt_e2e.headless import Rig, headless_env
from quelt_e2e.logblock import match_blocks
from test_headless import views
from test_run_texts import UTF8, latin9_locale


def start(rig, args, stdout, env=None, shell_prefix=None):
    """`quelt receive --port PAIR ARGS` with standard output as given; standard error to a file."""
    err = open(rig.path("echo.err"), "wb")
    argv = [os.environ["QUELT_BINARY"], "receive", "--port", rig.pair.com, *args]
    if shell_prefix:
        argv = ["sh", "-c", shell_prefix + ' exec "$0" "$@"', *argv]
    p = subprocess.Popen(argv, cwd=rig.tmp, env=headless_env(**(env or {})), stdout=stdout, stderr=err,
                         start_new_session=True)
    err.close()
    rig.procs.append(Ended(p))
    wait_for(lambda: p.poll() is not None or rig.read("echo.err").startswith(b"quelt receive: receiving"), 10,
             "the start line")
    return p


class Ended:
    """Ends the process at the rig's close, whatever happened before."""

    def __init__(self, proc):
        self.proc = proc

    def end(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)


def stderr_lines(rig):
    return rig.read("echo.err").decode("utf-8", "replace").splitlines()


class ReaderGoes(unittest.TestCase):
    def check_reader_goes(self, keep_sending):
        """The far end writes 20 bytes (and goes on writing when asked); the reader takes 20 and
        goes away, as `| head -c 20` does."""
        with Rig() as rig:
            r, w = os.pipe()
            p = start(rig, ["--echo", "raw", "--log", "run.log"], stdout=w)
            os.close(w)
            sent = bytearray()
            stop = threading.Event()

            def far_end():
                n = 0
                while not stop.is_set() and (keep_sending or n == 0):
                    chunk = bytes(48 + (n + k) % 10 for k in range(20))
                    rig.peer.write_all(chunk)
                    sent.extend(chunk)
                    n += 20
                    time.sleep(0.01)

            writer = threading.Thread(target=far_end)
            writer.start()
            try:
                got = b""
                while len(got) < 20:
                    chunk = os.read(r, 20 - len(got))
                    self.assertTrue(chunk, "the echo ended early")
                    got += chunk
                os.close(r)
                status = p.wait(10)
            finally:
                stop.set()
                writer.join()
            self.assertEqual(status, 0, stderr_lines(rig))
            self.assertEqual(got, bytes(sent[:20]))
            self.assertFalse(holds_open(p.pid, rig.pair.device))
            # Ended as a stop signal ends it: the block complete with what was taken, two lines.
            log = rig.read("run.log")
            # The far end writes digits only, so the raw stream ends at the first line end.
            received = log.split(b"The original Stream: \r\n\r\n", 1)[-1].split(b"\r\n", 1)[0]
            if not keep_sending:
                self.assertEqual(received, bytes(sent))
            self.assertTrue(bytes(sent).startswith(received))
            match_blocks(self, log, [(received, *views(received))])
            lines = stderr_lines(rig)
            self.assertEqual(len(lines), 2, lines)
            self.assertEqual(lines[1], f"quelt receive: received {len(received)} bytes into {rig.path('run.log')}")

    def test_a_reader_that_goes_away_while_nothing_arrives_ends_the_run(self):
        self.check_reader_goes(keep_sending=False)

    def test_a_reader_that_goes_away_while_bytes_arrive_ends_the_run(self):
        self.check_reader_goes(keep_sending=True)


def wakes(pid):
    """How often the threads of `pid` have gone to sleep and been woken so far."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as f:
            total += sum(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches"))
    return total


class ReaderWatchedWithoutWaking(unittest.TestCase):
    def test_a_pipe_whose_reader_stays_costs_no_wake_while_nothing_arrives(self):
        """The reader of the pipe is told gone by the pipe itself: a run that receives nothing sleeps
        until then (before the log's first sync, which comes five seconds after the start)."""
        with Rig() as rig:
            r, w = os.pipe()
            p = start(rig, ["--echo", "raw", "--log", "run.log"], stdout=w)
            os.close(w)
            try:
                time.sleep(0.3)
                before = wakes(p.pid)
                time.sleep(1.5)
                self.assertLessEqual(wakes(p.pid) - before, 2, "woken while nothing arrived")
                self.assertIsNone(p.poll())
            finally:
                os.close(r)
            self.assertEqual(p.wait(10), 0, stderr_lines(rig))
            self.assertEqual(len(stderr_lines(rig)), 2, stderr_lines(rig))


def stream_of(log, size):
    """The raw stream of the log's one block, `size` bytes long, and whether the block is complete."""
    head = b"The original Stream: \r\n\r\n"
    start = log.index(head) + len(head)
    closed = log[start + size:start + size + 74] == b"\r\n" + b"*" * 70 + b"\r\n" and b"\r\nClosed  " in log[-30:]
    return log[start:start + size], closed


class EchoNeverHoldsTheLog(unittest.TestCase):
    """The log is the record: an echo that fails, or that nobody reads, costs the echo and never a
    byte of the log. The run ends when it is asked to end, and then with status 1."""

    SIZE = 3 * 1024 * 1024 // 2

    def check(self, stdout=None, shell_prefix=None):
        data = b"ab\x00\xff" + os.urandom(self.SIZE - 4)
        with Rig() as rig:
            p = start(rig, ["--echo", "raw", "--log", "run.log", "--bytes", str(len(data))], stdout=stdout,
                      shell_prefix=shell_prefix)
            rig.peer.write_all(data[:4])
            time.sleep(0.3)  # the echo has failed by now; the far end goes on writing
            self.assertIsNone(p.poll(), stderr_lines(rig))
            rig.peer.write_all(data[4:], timeout=60)
            status = p.wait(30)
            lines = stderr_lines(rig)
            stream, closed = stream_of(rig.read("run.log"), len(data))
            self.assertTrue(stream == data, "the log lost bytes")
            self.assertTrue(closed, "the block is not complete")
            self.assertEqual(lines[-1], f"quelt receive: received {len(data)} bytes into {rig.path('run.log')}")
            self.assertEqual(status, 1, lines)
            # Nothing meant for standard output went onto the line.
            self.assertEqual(rig.peer.read_for(0.2), b"")
            return lines, data

    def test_a_full_device_is_told_once_and_the_run_ends_with_status_1(self):
        with open("/dev/full", "wb") as full:
            lines, _ = self.check(stdout=full)
        self.assertEqual(lines[1:], ["quelt receive: cannot echo to standard output: No space left on device",
                                     lines[-1]])

    def test_a_closed_standard_output_is_told_once_and_the_run_ends_with_status_1(self):
        lines, _ = self.check(shell_prefix="exec >&-;")
        self.assertEqual(lines[1:], ["quelt receive: cannot echo: standard output is closed", lines[-1]])

    def test_a_pipe_nobody_reads_costs_the_echo_what_it_could_not_hold(self):
        r, w = os.pipe()
        try:
            lines, data = self.check(stdout=w)
            os.set_blocking(r, False)
            echoed = b""
            while True:
                try:
                    chunk = os.read(r, 1 << 16)
                except BlockingIOError:
                    break
                if not chunk:
                    break
                echoed += chunk
        finally:
            os.close(w)
            os.close(r)
        self.assertEqual(len(lines), 3, lines)
        prefix = "quelt receive: the echo dropped "
        suffix = " bytes that standard output did not take in time; the log has them all"
        self.assertTrue(lines[1].startswith(prefix) and lines[1].endswith(suffix), lines[1])
        # The pipe holds the start of the echo; the count is the rest of it.
        self.assertTrue(echoed and data.startswith(echoed))
        self.assertEqual(int(lines[1][len(prefix):-len(suffix)]), len(data) - len(echoed))


class AsciiEcho(unittest.TestCase):
    def echo(self, data, env):
        with Rig() as rig:
            out = open(rig.path("echo.out"), "wb")
            p = start(rig, ["--echo", "ascii", "--log", "a.log", "--bytes", str(len(data))], stdout=out, env=env)
            out.close()
            rig.peer.write_all(data)
            self.assertEqual(p.wait(10), 0, stderr_lines(rig))
            # The log keeps the window's view, unchanged.
            match_blocks(self, rig.read("a.log"), [(data, *views(data))])
            return rig.read("echo.out")

    def test_a_line_after_each_line_feed_in_the_terminals_encoding(self):
        data = b"W1<LF> \r\n\x02W2\r\n\n\xe9\xff\xa4"
        self.assertEqual(self.echo(data, UTF8),
                         b"W1<LF> <CR> <LF>\n<STX> W2<CR> <LF>\n<LF>\n\xc3\xa9\xc3\xbf\xc2\xa4")
        # Latin-9 has é and ÿ where Latin-1 has them; its A4 is "€", so "¤" has no byte there.
        self.assertEqual(self.echo(b"\xe9\xff\xa4\n", latin9_locale()), b"\xe9\xff?<LF>\n")

    def test_no_control_reaches_the_terminal(self):
        """A colour, a title and a clear screen, in C0 and in C1 controls, come out as text."""
        data = b"\x1b[31mW\x1b]0;t\x07\x9b2J\x85\x7f\x1f\n"
        self.assertEqual(self.echo(data, UTF8), b"<27> [31mW<27> ]0;t<BEL> <155> 2J<133> <DEL> <31> <LF>\n")


if __name__ == "__main__":
    unittest.main()
