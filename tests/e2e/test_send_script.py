"""`quelt send --script FILE` and `--control`: the weight moves while the streams go out, and every
frame is the layout the table of docs/WINDOW.md gives for the weight text the box would hold, byte for byte;
a script with a word only the scale has is refused by line before the port opens."""

import os
import re
import subprocess
import unittest

from quelt_e2e.harness import wait_for
from quelt_e2e.headless import Rig, headless_env
from test_headless import LAYOUTS

WEIGHT = rb"-?\d+\.\d\d"


def frames(data, fmt):
    """The frames of one layout in the data, each as (weight text, bytes); asserts that nothing else
    is there."""
    before, mid, after = LAYOUTS[fmt]
    pattern = re.compile(re.escape(before) + rb"(" + WEIGHT + rb")" + re.escape(mid) + re.escape(after))
    found, pos = [], 0
    for m in pattern.finditer(data):
        assert m.start() == pos, f"{fmt}: not a frame at {pos}: {data[pos:pos + 40]!r}"
        found.append((m.group(1), m.group(0)))
        pos = m.end()
    assert pos == len(data), f"{fmt}: not a frame at {pos}: {data[pos:pos + 40]!r}"
    return found


class Script(unittest.TestCase):
    def test_a_ramp_moves_the_toledo_weight_and_every_frame_is_the_layouts_for_its_text(self):
        with Rig() as rig:
            with open(rig.path("ramp.txt"), "w") as f:
                f.write("# up to 12.34 in a second, then hold\n0 weight 0\n0.2 ramp 12.34 over 1\n1.6 end\n")
            send = rig.start("send", "--port", rig.pair.com, "--format", "toledo", "--script", "ramp.txt",
                             "--interval", ".05", "--baud", "9600")
            self.assertEqual(send.wait(20), 0, send.stderr())
            found = frames(rig.peer.read_for(0.2), "toledo")
            weights = [float(w) for w, _ in found]
            self.assertEqual(found[0][0], b"0.00", "two places from the start: the ramp's number has them")
            self.assertEqual(found[-1][0], b"12.34")
            self.assertEqual(weights, sorted(weights), "the weight follows the ramp up")
            self.assertGreater(len(set(weights)), 3, "and passes through values on the way")
            self.assertTrue(all(0 <= w <= 12.34 for w in weights), weights)
            self.assertEqual(send.stderr_lines()[-1], f"quelt send: sent {len(found)} streams, skipped 0")

    def test_a_script_with_a_word_only_the_scale_has_is_refused_by_line_before_anything_opens(self):
        with Rig() as rig:
            cases = [
                ("0 weight 1\n2 overload\n", "line 2: 'overload' is for quelt scale only; send takes weight, ramp, "
                                             "noise and end"),
                ("0 weight 1\n1 fault hangup 2\n", "line 2: 'fault' is for quelt scale only; send takes weight, "
                                                   "ramp, noise and end"),
                ("0 motion on\n", "line 1: 'motion' is for quelt scale only; send takes weight, ramp, noise and end"),
                ("1 weight 1\n0 weight 2\n", "line 2: time '0' is before the step above"),
                ("0 wieght 1\n", "line 1: unknown word 'wieght'"),
            ]
            for text, says in cases:
                with self.subTest(text):
                    with open(rig.path("steps.txt"), "w") as f:
                        f.write(text)
                    send = rig.start("send", "--port", rig.pair.com, "--script", "steps.txt")
                    self.assertEqual(send.wait(20), 2)
                    self.assertEqual(send.stderr(), f"quelt send: steps.txt: {says}\n")
            send = rig.start("send", "--port", rig.pair.com, "--script", "missing.txt")
            self.assertEqual(send.wait(20), 2)
            self.assertEqual(send.stderr(), "quelt send: Cannot read the script missing.txt: No such file or "
                                            "directory\n")
            self.assertEqual(rig.peer.read_for(0.2), b"", "nothing was sent")


class Control(unittest.TestCase):
    def test_control_lines_move_the_weight_of_every_layout(self):
        """Each control line is written once the frame before it is on the line: no timing."""
        for fmt in LAYOUTS:
            with self.subTest(fmt), Rig() as rig:
                err = open(rig.path("control.err"), "wb")
                send = subprocess.Popen([os.environ["QUELT_BINARY"], "send", "--port", rig.pair.com, "--format",
                                         fmt, "--control", "--weight", "7.00", "--interval", ".02", "--baud",
                                         "19200"], stdin=subprocess.PIPE, stderr=err, env=headless_env())
                err.close()
                try:
                    seen = lambda text: lambda d: any(w == text for w, _ in frames_upto(d, fmt))
                    rig.peer.read_until(seen(b"7.00"), 10, "the typed weight")
                    for line, text in ((b"weight 5.10\n", b"5.10"), (b"bad words\nweight -0.5\n", b"-0.50")):
                        send.stdin.write(line)
                        send.stdin.flush()
                        rig.peer.read_until(seen(text), 10, f"the weight {text!r}")
                    send.stdin.write(b"end\n")
                    send.stdin.flush()
                    self.assertEqual(send.wait(20), 0)
                finally:
                    if send.poll() is None:
                        send.kill()
                        send.wait()
                texts = [w for w, _ in frames(rig.peer.read_for(0.1), fmt)]
                # In order, each weight from when its line came; nothing else.
                self.assertRegex(b" ".join(texts), rb"^(?:7\.00 )+(?:5\.10 )+(?:-0\.50 ?)+$")
                said = rig.read("control.err").decode()
                self.assertIn("quelt send: control line 2: unknown word 'bad'", said)


def frames_upto(data, fmt):
    """The frames in data up to the last whole one."""
    before, mid, after = LAYOUTS[fmt]
    end = data.rfind(after)
    return frames(data[:end + len(after)], fmt) if end >= 0 else []


if __name__ == "__main__":
    unittest.main()
