"""`quelt scale` against input without bounds and output that piles up: scripts that are not
readable files, control input that never ends a line, a host that floods it with requests or with
a command of megabytes, and stop signals while output still waits."""

import os
import re
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import shutil

from quelt_e2e.harness import tty_input_waiting, wait_for
from quelt_e2e.scale_host import Scale, run_scale, SMA, SICS, NCI, TOLEDO

SKIPPED = re.compile(r"([0-9]+) frames? skipped because the line was behind")


def send_all(host, data):
    """Writes all of `data` to the host's non-blocking end, reading while the line is full."""
    while data:
        try:
            data = data[os.write(host.fd, data):]
        except BlockingIOError:
            host.pump(0.01)


def pump_until_quiet(host, quiet, limit):
    """Reads until nothing came for `quiet` seconds (or `limit` seconds passed in all)."""
    end = time.monotonic() + limit
    while time.monotonic() < end and not host.gone:
        before = len(host.chunks)
        host.pump(quiet)
        if len(host.chunks) == before:
            return


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime


def rss_bytes(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS")


class ScriptFiles(unittest.TestCase):
    def test_a_script_that_cannot_be_read_is_one_message_and_status_2(self):
        tmp = tempfile.mkdtemp(prefix="quelt-scale-")
        try:
            link = os.path.join(tmp, "never")
            cases = [
                (tmp, "Is a directory"),
                ("/proc/self/mem", "Input/output error"),
                ("/dev/zero", "longer than 1 MiB, too long for a script"),
                (os.path.join(tmp, "missing.txt"), "No such file or directory"),
            ]
            for path, reason in cases:
                with self.subTest(path):
                    status, err, _ = run_scale("--protocol", "sics", f"--virtual={link}", "--script", path)
                    self.assertEqual(status, 2, err)
                    self.assertEqual(err, f"quelt scale: Cannot read the script {path}: {reason}\n")
                    self.assertFalse(os.path.lexists(link), "nothing opens")
        finally:
            shutil.rmtree(tmp, ignore_errors=True)

    def test_a_named_pipe_is_read_to_its_end_before_the_line_opens(self):
        tmp = tempfile.mkdtemp(prefix="quelt-scale-")
        try:
            fifo = os.path.join(tmp, "steps")
            os.mkfifo(fifo)

            def writer():
                with open(fifo, "w") as f:  # waits for the scale to open it
                    f.write("0 weight 2.50\n")
                    f.flush()
                    time.sleep(0.2)
                    f.write("1 end\n")

            thread = threading.Thread(target=writer)
            thread.start()
            with Scale("--protocol", "sics", "--script", fifo) as s:
                _, reply = s.host.ask(b"SI\r\n", b"\r\n")
                self.assertEqual(SICS.fullmatch(reply).group(2), b"2.50", reply)
                self.assertEqual(s.wait(), 0, s.stderr())
                self.assertIn("ended by the script's end", s.stderr())
            thread.join()
        finally:
            shutil.rmtree(tmp, ignore_errors=True)

    def test_control_input_that_cannot_be_read_is_a_wrong_command_line(self):
        fd = os.open("/", os.O_RDONLY | os.O_DIRECTORY)
        try:
            proc = subprocess.run([os.environ["QUELT_BINARY"], "scale", "--protocol", "sics", "--virtual",
                                   "--control"], stdin=fd, capture_output=True, timeout=10)
        finally:
            os.close(fd)
        self.assertEqual(proc.returncode, 2)
        self.assertEqual(proc.stderr.decode(),
                         "quelt scale: Cannot read control lines from standard input: Is a directory\n")


class ControlInput(unittest.TestCase):
    def test_a_line_too_long_or_with_a_nul_byte_is_refused_once_and_not_taken(self):
        with Scale("--protocol", "sics", "--control") as s:
            s.proc.stdin.write(b"x" * 10000 + b"\nweight 5\nweight\x00 6\n")
            s.proc.stdin.flush()

            def weight_5():
                _, reply = s.host.ask(b"SI\r\n", b"\r\n")
                return reply == b"S S       5.00 lb\r\n"

            wait_for(weight_5, 5, "the weight of control line 2")
            s.host.pump(0.3)
            _, reply = s.host.ask(b"SI\r\n", b"\r\n")
            self.assertEqual(reply, b"S S       5.00 lb\r\n", "line 3 was not taken")
            err = s.stderr()
            self.assertEqual(err.count("control line 1: longer than 4096 bytes (ignored)"), 1, err)
            self.assertEqual(err.count("control line 3: holds a NUL byte (ignored)"), 1, err)
            self.assertEqual(err.count("control line"), 2, err)

    def test_dev_zero_as_control_input_costs_neither_a_core_nor_memory(self):
        with open("/dev/zero", "rb") as zero, Scale("--protocol", "sics", "--control", stdin=zero) as s:
            wait_for(lambda: "holds a NUL byte" in s.stderr(), 5, "the refusal of control line 1")
            pid = s.proc.pid
            cpu0, rss0, t0 = cpu_seconds(pid), rss_bytes(pid), time.monotonic()
            s.host.pump(2.0)  # measured over a window: what it costs while /dev/zero keeps coming
            cpu1, rss1, t1 = cpu_seconds(pid), rss_bytes(pid), time.monotonic()
            self.assertLess((cpu1 - cpu0) / (t1 - t0), 0.25, "share of a core")
            self.assertLess(rss1 - rss0, 2 * 1024 * 1024, "growth of the resident memory")
            _, reply = s.host.ask(b"SI\r\n", b"\r\n")
            self.assertEqual(reply, b"S S       0.00 lb\r\n", "the scale still answers")
            self.assertEqual(s.stderr().count("control line"), 1, s.stderr())

    def test_an_end_on_a_control_line_is_told_as_such(self):
        with Scale("--protocol", "sics", "--control") as s:
            s.control("weight 1")
            s.control("end")
            self.assertEqual(s.wait(), 0, s.stderr())
            self.assertRegex(s.stderr(), r"ended by 'end' on control line 2 after [0-9.]+ s: ")
            self.assertNotIn("script", s.stderr())


class HostInput(unittest.TestCase):
    def test_a_command_longer_than_an_indicator_takes_is_dropped_and_counted(self):
        with Scale("--protocol", "sics", "--baud", "115200", "--verbose") as s:
            send_all(s.host, b"A" * 1000 + b"\r\n")
            s.host.pump(0.3)
            self.assertEqual(s.host.data, b"", "no answer to a dropped command")
            _, reply = s.host.ask(b"SI\r\n", b"\r\n")
            self.assertEqual(reply, b"S S       0.00 lb\r\n")
            send_all(s.host, b"B" * 257 + b"\n")
            _, reply = s.host.ask(b"SI\r\n", b"\r\n")
            self.assertEqual(reply, b"S S       0.00 lb\r\n")
            s.signal(signal.SIGTERM)
            self.assertEqual(s.wait(), 0, s.stderr())
            err = s.stderr()
            # Told once a second at most with --verbose, and counted in the summary.
            self.assertEqual(len(re.findall(r"command dropped at [0-9.]+ s: longer than 256 bytes "
                                            r"\(1 command so far\)", err)), 1, err)
            self.assertEqual(err.count("command dropped at"), 1, err)
            self.assertIn(", 2 commands dropped as longer than 256 bytes", err.splitlines()[-1])


class Bursts(unittest.TestCase):
    CASES = [("sics", b"SI\r\n", SICS), ("toledo", b"P", TOLEDO), ("nci", b"W", NCI), ("sma", b"\nW\r", SMA)]

    def test_replies_to_a_burst_obey_the_bound_of_a_frame(self):
        # 2000 requests at once; the replies need about 3 s at 115200 baud, and only a second of
        # them may wait: the rest are skipped whole and counted, none comes late. The requests
        # themselves take their line time to arrive, as on a wire.
        for name, request, pattern in self.CASES:
            with self.subTest(name), Scale("--protocol", name, "--baud", "115200", "--weight", "3.21") as s:
                send_all(s.host, request * 2000)
                written = time.monotonic()
                pump_until_quiet(s.host, 0.6, 10)
                last = s.host.chunks[-1][0]
                s.signal(signal.SIGTERM)
                self.assertEqual(s.wait(), 0, s.stderr())
                replies = len(pattern.findall(s.host.data))
                self.assertEqual(pattern.sub(b"", s.host.data), b"", "every reply whole")
                skipped = SKIPPED.search(s.stderr())
                self.assertIsNotNone(skipped, s.stderr())
                self.assertEqual(replies + int(skipped.group(1)), 2000, "each request answered or counted")
                arriving = len(request) * 2000 * 10 / 115200
                self.assertLess(last - written, arriving + 1.6,
                                "the replies stop about a second after the last request arrived")


class StopSignals(unittest.TestCase):
    def test_a_stop_ends_the_run_at_once_while_output_waits_for_a_host_that_does_not_read(self):
        with Scale("--protocol", "sics") as s:
            s.host.write(b"SI\r\n" * 100)  # 1900 bytes of replies, two seconds at 9600 baud
            time.sleep(400 * 10 / 9600 + 0.2)  # the requests take their line time to arrive
            wait_for(lambda: tty_input_waiting(s.link) >= 2 * 19, 5, "replies on the line")
            stopped = time.monotonic()
            s.signal(signal.SIGTERM)
            self.assertEqual(s.wait(), 0, s.stderr())
            self.assertLess(time.monotonic() - stopped, 1.0)
            summary = s.stderr().splitlines()[-1]
            self.assertRegex(summary, r"ended by SIGTERM after ")
            counts = re.search(r"sent ([0-9]+) bytes, .*, ([0-9]+) frames skipped because the line was behind, "
                               r"([0-9]+) bytes of output not sent at the end$", summary)
            self.assertIsNotNone(counts, summary)
            sent, skipped, unsent = map(int, counts.groups())
            self.assertEqual(sent + unsent + 19 * skipped, 100 * 19, "every reply counted once")

    def test_a_stop_lets_a_host_that_reads_have_whole_frames_and_ends_at_once(self):
        # 100 NCI frames a second need more than 9600 baud carries: the line is always a second behind.
        with Scale("--protocol", "nci", "--weight", "1.00", "--mode", "continuous", "--rate", "100",
                   "--verbose") as s:
            s.host.read_until(lambda d: "frame skipped" in s.stderr(), 5, "a skipped frame")
            s.host.pump(0.3)
            stopped = time.monotonic()
            s.signal(signal.SIGTERM)
            s.host.pump(5)
            self.assertTrue(s.host.gone)
            gone = s.host.chunks[-1][0]
            self.assertEqual(s.wait(), 0, s.stderr())
            self.assertLess(gone - stopped, 0.8, "the run ended within moments of the signal")
            self.assertEqual(NCI.sub(b"", s.host.data), b"", "every frame whole, the last one too")
            after = b"".join(c for t, c in s.host.chunks if t > stopped)
            self.assertGreaterEqual(len(NCI.findall(after)), 3, "what the line carried meanwhile still came")


if __name__ == "__main__":
    unittest.main()
