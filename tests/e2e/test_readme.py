"""The README's quick start, run as a new user runs it: every recipe (a "###" heading of the
"Quick start" section with its fenced block) is taken from README.md as written and checked for what
its sentence promises, so a recipe cannot rot. A recipe of the command line runs in bash in a fresh
directory, with the program's directory first on PATH and no display; it must end by itself (its
output is taken once every process it started has closed it). A recipe of the window starts the
program with the recipe's arguments on its own X server and does what the sentence says by keyboard
and mouse.

Two things of a recipe's text are changed before it runs, so that parallel runs never meet: the
paths under /tmp/ go to the test's own directory, and port 4001 becomes a free port."""

import os
import re
import shlex
import shutil
import socket
import subprocess
import tempfile
import unittest

from quelt_e2e.harness import CONTROLS, Peer, Quelt, wait_for
from quelt_e2e.headless import headless_env
from quelt_e2e.scale_host import Host
from test_send import CLOCK

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
# A new user finds every recipe's command this near the top.
MOST_LINES = 300
TOLEDO_FRAME = b"\x02{zX123456000000\r"
BASIC_HEX = "02 31 32 33 34 35 36 0D 0A"


def recipes():
    """Heading -> (the recipe's commands, the line its block ends on), from the Quick start."""
    lines = open(README, encoding="utf-8").read().split("\n")
    start = lines.index("## Quick start")
    found, heading, i = {}, None, start + 1
    while i < len(lines) and not lines[i].startswith("## "):
        if lines[i].startswith("### "):
            heading = lines[i][4:].strip()
        elif lines[i] == "```sh" and heading:
            end = lines.index("```", i + 1)
            found[heading] = ("\n".join(lines[i + 1:end]) + "\n", end + 1)
            heading, i = None, end
        i += 1
    return found


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Recipes(unittest.TestCase):
    CHECKED = {
        "A POS program reading a continuous Toledo scale",
        "A POS polling an 8217 scale",
        "SICS over TCP on port 4001",
        "Capture a scale",
        "Replay a capture",
        "A CI smoke test with exit codes",
        "Replay a block of a receive log",
        "The scale window",
        "From the window, a counting weight with a time stamp",
    }

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quelt-readme-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.port = free_port()

    def text_of(self, heading):
        commands, _ = recipes()[heading]
        return commands.replace("/tmp/", self.dir + "/").replace("4001", str(self.port))

    def run_recipe(self, heading):
        """Runs a recipe in bash to its end; returns (status, stdout bytes, stderr text)."""
        path = os.path.dirname(os.path.abspath(os.environ["QUELT_BINARY"]))
        env = headless_env(PATH=path + os.pathsep + os.environ.get("PATH", ""))
        proc = subprocess.Popen(["bash", "-c", self.text_of(heading)], cwd=self.dir, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        try:
            out, err = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            proc.communicate()
            raise AssertionError(f"the recipe {heading!r} did not end by itself")
        return proc.returncode, out, err.decode(errors="replace")

    def window_of(self, heading):
        """The program as the recipe starts it: `quelt ARGS`, on its own X server."""
        words = shlex.split(self.text_of(heading))
        self.assertEqual(words[0], "quelt", "a window recipe is one quelt command")
        q = Quelt(ports=0, extra_args=words[1:])
        self.addCleanup(q.close)
        return q

    def test_every_recipe_is_checked_and_found_in_the_first_300_lines(self):
        found = recipes()
        self.assertEqual(set(found), self.CHECKED, "each recipe of the Quick start has its check here")
        for heading, (commands, last_line) in found.items():
            with self.subTest(recipe=heading):
                self.assertLessEqual(last_line, MOST_LINES)
                self.assertTrue(1 <= len(commands.strip().splitlines()) <= 3, commands)

    def test_a_pos_reads_continuous_toledo_frames_with_status_words_at_7e1(self):
        status, out, err = self.run_recipe("A POS program reading a continuous Toledo scale")
        self.assertEqual(status, 0, err)
        self.assertIn("toledo, continuous at 10 Hz, 9600,E,7,1", err)
        # cat -v shows STX as ^B and CR as ^M; the status words are printable, the checksum follows.
        frames = re.findall(rb"\^B([ -~]{3})001234000000\^M", out)
        self.assertGreaterEqual(len(frames), 5, out)
        self.assertLessEqual(len(frames), 25, out)

    def test_a_pos_polling_8217_gets_stx_weight_cr(self):
        status, out, err = self.run_recipe("A POS polling an 8217 scale")
        self.assertEqual(status, 0, err)
        self.assertEqual(out, b"^B01.250^M")
        self.assertIn("toledo8217, demand, 9600,E,7,1, kg", err)

    def test_sics_over_tcp_answers_on_127_0_0_1_in_lb(self):
        status, out, err = self.run_recipe("SICS over TCP on port 4001")
        self.assertEqual(status, 0, err)
        self.assertEqual(out, b"b'S S      12.34 lb\\r\\n'\n")
        self.assertIn(f"listening on 127.0.0.1:{self.port} ", err)

    def capture(self):
        status, out, err = self.run_recipe("Capture a scale")
        self.assertEqual(status, 0, err)
        return os.path.join(self.dir, "site.cap")

    def test_a_capture_holds_every_chunk_with_its_time(self):
        with open(self.capture()) as f:
            lines = f.read().splitlines()
        chunks = [line.split() for line in lines if re.match(r"\d+ [0-9A-F]{2}", line)]
        times = [int(c[0]) for c in chunks]
        self.assertEqual(times, sorted(times))
        self.assertEqual(bytes(int(h, 16) for c in chunks for h in c[1:]), TOLEDO_FRAME * 5)
        self.assertTrue(lines[-1].startswith("end "), lines[-1])

    def test_a_replayed_capture_keeps_its_gaps(self):
        self.capture()
        status, out, err = self.run_recipe("Replay a capture")
        self.assertEqual(status, 0, err)
        hex_frame = " ".join(f"{b:02X}" for b in TOLEDO_FRAME)
        rows = re.findall(r"^(\d+\.\d{3}) (.*)$", out.decode(), re.M)
        self.assertEqual([text for _, text in rows], [hex_frame] * 5, out)
        gaps = [float(b) - float(a) for (a, _), (b, _) in zip(rows, rows[1:])]
        for gap in gaps:
            self.assertAlmostEqual(gap, 0.2, delta=0.05, msg=gaps)

    def smoke_test(self):
        status, out, err = self.run_recipe("A CI smoke test with exit codes")
        self.assertEqual(status, 0, err)
        self.assertEqual(out.decode(), (BASIC_HEX + "\n") * 3 + "receive: 0\nsend: 0\n", err)

    def test_the_smoke_test_sees_three_streams_and_status_0(self):
        self.smoke_test()
        self.assertTrue(os.path.getsize(os.path.join(self.dir, "ci.txt")) > 0)

    def test_a_log_block_is_replayed_as_it_was_received(self):
        self.smoke_test()
        status, out, err = self.run_recipe("Replay a block of a receive log")
        self.assertEqual(status, 0, err)
        self.assertEqual(out.decode(), (BASIC_HEX + "\n") * 3, err)

    def test_the_scale_window_answers_a_host_on_the_virtual_port(self):
        q = self.window_of("The scale window")
        q.key("ctrl+k")
        win = wait_for(lambda: next((w for w, title, viewable, _ in q.display.top_levels()
                                     if viewable and title == "QUELT Scale"), None), 10, "the scale window")
        q.focus(win)
        q.key("alt+p")
        q.type("sics")
        q.key("alt+w", "ctrl+a")
        q.type("12.34")
        q.key("Return", "alt+s")
        host = Host(os.path.join(self.dir, "com1"))
        self.addCleanup(host.close)
        reply = wait_for(lambda: host.ask(b"S\r\n", b"\r\n", timeout=0.5)[1], 10, "the scale's reply")
        self.assertEqual(reply, b"S S      12.34 lb\r\n")

    def test_the_window_counts_from_000001_whatever_is_typed_with_the_time(self):
        q = self.window_of("From the window, a counting weight with a time stamp")
        self.assertIn("opt_incrementing_Zero", CONTROLS)
        peer = Peer(os.path.join(self.dir, "com1"))
        self.addCleanup(peer.close)
        q.set_text("txt_Stream", "4711")
        q.click("opt_incrementing_Zero")
        q.click("chk_Time")
        q.click("cmd_Send")
        stream = rb"\x02(\d{6})" + CLOCK + rb"\r\n"
        data = peer.read_until(lambda d: len(re.findall(stream, d)) >= 2, 20, "two streams")
        self.assertRegex(data, rb"\A" + stream + stream)
        self.assertEqual([m[0] for m in re.findall(stream, data)][:2], [b"000001", b"000002"])


if __name__ == "__main__":
    unittest.main()
