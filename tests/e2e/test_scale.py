"""`quelt scale` seen from a host on the far end of its virtual port: a driver that polls, tares
and zeroes, reads continuous frames, and meets every fault the script can make."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from quelt_e2e.harness import SerialPair, Peer, wait_for
from quelt_e2e.scale_host import Scale, run_scale, SMA, SICS, NCI, TOLEDO, toledo_checksum

W = b"\nW\r"  # an SMA weight request


def sma(reply):
    m = SMA.fullmatch(reply)
    if not m:
        raise AssertionError(f"not an SMA reply: {reply!r}")
    status, mode, motion, weight, unit = m.groups()
    return {"status": status, "mode": mode, "motion": motion == b"M", "weight": weight.strip(), "unit": unit}


class PollingHost(unittest.TestCase):
    def test_ramp_shows_motion_then_the_settled_weight_and_tare_and_zero_change_the_replies(self):
        script = "0 weight 0\n0.5 ramp 12.34 over 1.5   # moving until 2.0 s, stable from 2.5 s\n"
        with Scale("--protocol", "sma", "--control", script=script) as s:
            samples = []  # (seconds since the start, reply)
            while time.monotonic() - s.started < 3.5:
                ask_at = time.monotonic() - s.started
                _, reply = s.host.ask(W, b"\r")
                samples.append((ask_at, sma(reply)))
                time.sleep(max(0.0, ask_at + 0.1 - (time.monotonic() - s.started)))
            self.assertGreaterEqual(len(samples), 25, "every poll answered")

            ramp = [r for t, r in samples if 0.7 <= t <= 1.8]
            self.assertGreaterEqual(len(ramp), 8)
            self.assertTrue(all(r["motion"] for r in ramp), ramp)
            weights = [float(r["weight"]) for r in ramp]
            self.assertEqual(weights, sorted(weights), "the weight climbs")
            self.assertTrue(0 < weights[0] < weights[-1] < 12.34, weights)

            settled = [r for t, r in samples if t >= 2.7]
            self.assertGreaterEqual(len(settled), 5)
            for r in settled:
                self.assertEqual((r["status"], r["mode"], r["motion"], r["weight"], r["unit"]),
                                 (b" ", b"G", False, b"12.34", b"lb "))

            # Tare: net mode, the net is zero, and the tare weight is what was on the platform.
            _, reply = s.host.ask(b"\nT\r", b"\r")
            self.assertEqual((sma(reply)["mode"], sma(reply)["weight"]), (b"N", b"0.00"))
            _, reply = s.host.ask(W, b"\r")
            self.assertEqual((sma(reply)["mode"], sma(reply)["weight"], sma(reply)["motion"]), (b"N", b"0.00", False))
            _, reply = s.host.ask(b"\nM\r", b"\r")
            self.assertEqual((sma(reply)["mode"], sma(reply)["weight"]), (b"T", b"12.34"))
            # Zero is refused this far from the calibrated zero (beyond 2 % of 500 lb).
            _, reply = s.host.ask(b"\nZ\r", b"\r")
            self.assertEqual(sma(reply)["status"], b"E")

            # A small weight, cleared tare: zero takes it, the following replies show centre of zero.
            s.host.ask(b"\nC\r", b"\r")
            s.control("weight 0.40")
            s.host.pump(0.7)
            _, reply = s.host.ask(W, b"\r")
            self.assertEqual((sma(reply)["status"], sma(reply)["mode"], sma(reply)["weight"]), (b" ", b"G", b"0.40"))
            s.host.ask(b"\nZ\r", b"\r")
            _, reply = s.host.ask(W, b"\r")
            self.assertEqual((sma(reply)["status"], sma(reply)["weight"], sma(reply)["motion"]), (b"Z", b"0.00", False))

    def test_control_lines_move_the_weight_live_and_a_bad_line_is_reported_and_ignored(self):
        with Scale("--protocol", "sics", "--mode", "continuous", "--rate", "20", "--control") as s:
            s.host.read_until(lambda d: SICS.search(d) is not None, 3, "a first frame")
            s.control("wieght 5.00")
            s.control("weight 5.00")
            s.host.read_until(lambda d: b"S S       5.00 lb\r\n" in d, 3, "frames with the new weight")
            s.control("ramp 7.50 over 1")
            s.host.read_until(lambda d: re.search(rb"S D +[67]\.\d\d lb\r\n", d), 3, "moving frames")
            s.host.read_until(lambda d: d.endswith(b"S S       7.50 lb\r\n"), 4, "the new settled weight")
            self.assertIn("control line 1: unknown word 'wieght'", s.stderr())
            self.assertEqual(s.proc.poll(), None, "the run goes on after a bad control line")

    def test_tare_zero_and_clear_tare_from_control_lines_for_a_host_that_never_tares(self):
        def weighed(s):
            """The weight and net (status byte 3 bit 2); (None, net) for the status alone (motion)."""
            _, reply = s.host.ask(b"W", b"\x03")
            m = NCI.fullmatch(reply) or re.fullmatch(rb"\n()([\x30-\x7f]{3})\r\x03", reply)
            self.assertIsNotNone(m, reply)
            return m.group(1) or None, bool(m.group(m.lastindex)[2] & 0x04)

        with Scale("--protocol", "nci", "--weight", "3.21", "--control") as s:
            self.assertEqual(weighed(s), (b"003.21", False))
            s.control("tare")
            wait_for(lambda: weighed(s) == (b"000.00", True) or None, 3, "the net weight after tare", period=0.05)
            s.control("weight 4.21")
            s.control("tare")  # at once, in motion: refused as the Tare key is
            s.control("tare 1")  # NCI indicators take no typed tare
            wait_for(lambda: "control line 3: tare refused: the weight is not stable (ignored)" in s.stderr()
                     or None, 3, "the refused tare")
            wait_for(lambda: "control line 4: tare 1 refused: the protocol has no preset tare (ignored)"
                     in s.stderr() or None, 3, "the refused preset tare")
            wait_for(lambda: weighed(s) == (b"001.00", True) or None, 3, "the net of the new load", period=0.05)
            s.control("clear tare")
            wait_for(lambda: weighed(s) == (b"004.21", False) or None, 3, "the gross again", period=0.05)
            s.control("zero")  # 4.21 lb is within 2 % of 500 lb
            wait_for(lambda: weighed(s) == (b"000.00", False) or None, 3, "zero taken", period=0.05)
            self.assertEqual(s.proc.poll(), None)

    def test_a_scripts_refused_tare_is_told_with_its_time(self):
        with Scale("--protocol", "sics", "--control", script="0.5 weight 2\n0.7 tare\n1.5 tare\n") as s:
            wait_for(lambda: "at 0.700 s: tare refused: the weight is not stable" in s.stderr() or None, 4,
                     "the refused step")
            wait_for(lambda: s.host.ask(b"TA\r\n", b"\n")[1] == b"TA A       2.00 lb\r\n" or None, 3,
                     "the tare taken at 1.5 s", period=0.1)
            self.assertNotIn("1.500 s", s.stderr(), "a tare taken is not told")


class EachProtocol(unittest.TestCase):
    # protocol, demand command, pattern of its reply, the weight and stable status read from a match
    CASES = [
        ("toledo", b"P", TOLEDO, lambda m: (m.group(4), m.group(2)[0] & 0x08 == 0)),
        ("sma", W, SMA, lambda m: (m.group(4).strip(), m.group(3) == b" ")),
        ("sics", b"SI\r\n", SICS, lambda m: (m.group(2), m.group(1) == b"S")),
        ("nci", b"W", NCI, lambda m: (m.group(1), m.group(3)[0] & 0x01 == 0)),
    ]
    WEIGHTS = {"toledo": b"000321", "sma": b"3.21", "sics": b"3.21", "nci": b"003.21"}

    def test_a_demand_reply(self):
        for name, command, pattern, read in self.CASES:
            with self.subTest(name), Scale("--protocol", name, "--weight", "3.21") as s:
                s.host.pump(0.3)
                self.assertEqual(s.host.data, b"", "demand mode sends only when asked")
                s.host.write(command)
                data = s.host.read_until(lambda d: pattern.search(d), 3, f"a {name} reply")
                m = pattern.fullmatch(data)
                self.assertIsNotNone(m, data)
                self.assertEqual(read(m), (self.WEIGHTS[name], True))
                if name == "toledo":
                    self.assertEqual(data[-1], toledo_checksum(data[:-1]))

    def test_continuous_frames_at_the_rate(self):
        for name, _, pattern, read in self.CASES:
            with self.subTest(name), Scale("--protocol", name, "--weight", "3.21", "--mode", "continuous",
                                           "--rate", "20") as s:
                s.host.read_until(lambda d: pattern.search(d), 3, f"a first {name} frame")
                begin = len(s.host.data)
                s.host.pump(2.0)
                frames = list(pattern.finditer(s.host.data[begin:]))
                # 40 frames in 2 s at 20 Hz; the reading window's edges and the host's wake-ups
                # move the count by a few.
                self.assertTrue(34 <= len(frames) <= 44, f"{len(frames)} {name} frames in 2 s")
                for m in frames:
                    self.assertEqual(read(m), (self.WEIGHTS[name], True))
                rest = pattern.sub(b"", s.host.data[begin:])
                self.assertLess(len(rest), 20, f"only whole frames, but a cut one at the end: {rest!r}")


class Faults(unittest.TestCase):
    def scale(self):
        return Scale("--protocol", "sma", "--weight", "2.00", "--control")

    def test_no_reply_to_the_next_commands(self):
        with self.scale() as s:
            s.control("fault no-reply 3")
            s.host.pump(0.2)
            for _ in range(3):
                took, reply = s.host.ask(W, b"\r", timeout=0.5)
                self.assertIsNone(took, f"answered: {reply!r}")
            took, reply = s.host.ask(W, b"\r")
            self.assertEqual(sma(reply)["weight"], b"2.00")

    def test_reply_late_by_the_stated_time(self):
        with self.scale() as s:
            on_time, _ = s.host.ask(W, b"\r")
            s.control("fault delay 0.8")
            s.host.pump(0.2)
            late, reply = s.host.ask(W, b"\r", timeout=3)
            self.assertEqual(sma(reply)["weight"], b"2.00")
            self.assertGreaterEqual(late, 0.8)
            self.assertGreaterEqual(late - on_time, 0.7)
            self.assertLess(late, 2.0)

    def test_reply_in_two_pieces(self):
        with self.scale() as s:
            s.control("fault partial")
            s.host.pump(0.2)
            begin = len(s.host.chunks)
            _, reply = s.host.ask(W, b"\r")
            self.assertEqual(sma(reply)["weight"], b"2.00")
            chunks = s.host.chunks[begin:]
            gaps = [(b[0] - a[0], i + 1) for i, (a, b) in enumerate(zip(chunks, chunks[1:]))]
            gap, cut = max(gaps)
            self.assertGreaterEqual(gap, 0.15, chunks)
            self.assertEqual(len(b"".join(c for _, c in chunks[:cut])), len(reply) // 2)

    def test_wrong_checksum_on_one_frame(self):
        with Scale("--protocol", "toledo", "--weight", "2.00", "--control") as s:
            s.control("fault bad-checksum")
            s.host.pump(0.2)
            frames = []
            for _ in range(2):
                start = len(s.host.data)
                s.host.write(b"P")
                s.host.read_until(lambda d: TOLEDO.fullmatch(d[start:]), 3, "a Toledo frame")
                frames.append(s.host.data[start:])
            bad, good = frames
            self.assertNotEqual(bad[-1], toledo_checksum(bad[:-1]), bad)
            self.assertEqual(good[-1], toledo_checksum(good[:-1]), good)
            self.assertEqual(bad[:-1], good[:-1], "only the checksum is wrong")

    def test_garbage_bytes(self):
        with self.scale() as s:
            s.control("fault garbage 16")
            s.host.read_until(lambda d: len(d) >= 16, 3, "16 bytes of garbage")
            s.host.pump(0.2)
            self.assertEqual(len(s.host.data), 16)
            _, reply = s.host.ask(W, b"\r")
            self.assertEqual(sma(reply)["weight"], b"2.00")

    def test_line_hung_up_and_back(self):
        with self.scale() as s:
            _, reply = s.host.ask(W, b"\r")
            self.assertEqual(sma(reply)["weight"], b"2.00")
            s.control("fault hangup 1.5")
            dropped = time.monotonic()
            s.host.pump(2.0)
            self.assertTrue(s.host.gone, "the host's line was hung up")
            self.assertFalse(os.path.lexists(s.link), "the device is gone while the line is down")
            s.host.close()
            s.host.open(timeout=5)
            back = time.monotonic()
            self.assertGreaterEqual(back - dropped, 1.3)
            _, reply = s.host.ask(W, b"\r")
            self.assertEqual(sma(reply)["weight"], b"2.00")
            self.assertEqual(s.proc.poll(), None)

    def test_hang_up_without_a_link_is_silence_then_answers_again(self):
        with Scale("--protocol", "sma", "--weight", "2.00", "--control", link=False) as s:
            self.assertTrue(s.link.startswith("/dev/pts/"), s.start_line)
            s.control("fault hangup 1.5")
            s.host.pump(0.2)
            took, reply = s.host.ask(W, b"\r", timeout=0.8)
            self.assertIsNone(took, f"answered while hung up: {reply!r}")
            self.assertFalse(s.host.gone, "the same pair stays")
            s.host.pump(1.0)
            _, reply = s.host.ask(W, b"\r")
            self.assertEqual(sma(reply)["weight"], b"2.00")


class RunEnds(unittest.TestCase):
    def test_script_end_exits_0_after_the_last_frame(self):
        with Scale("--protocol", "nci", "--weight", "1.00", "--mode", "continuous", "--rate", "50",
                   script="1 end\n") as s:
            # Read as a driver does until the scale goes away with the line.
            s.host.pump(5)
            self.assertTrue(s.host.gone)
            self.assertEqual(s.wait(), 0, s.stderr())
            frames = NCI.findall(s.host.data)
            self.assertGreaterEqual(len(frames), 45, "about 50 in the second")
            self.assertEqual(NCI.sub(b"", s.host.data), b"", "every frame whole, the last one too")
            sent = re.search(r"ended by the script's end after [0-9.]+ s: received 0 bytes, sent ([0-9]+) bytes",
                             s.stderr())
            self.assertIsNotNone(sent, s.stderr())
            self.assertEqual(len(s.host.data), int(sent.group(1)), "every byte sent reached the host")

    def test_stop_signals_end_the_run_with_0_and_a_summary(self):
        for signo, name in ((signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM"), (signal.SIGHUP, "SIGHUP")):
            with self.subTest(name), Scale("--protocol", "sics") as s:
                s.host.ask(b"SI\r\n", b"\r\n")
                s.signal(signo)
                self.assertEqual(s.wait(), 0, s.stderr())
                last = s.stderr().strip().splitlines()[-1]
                self.assertRegex(last, rf"ended by {name} after [0-9.]+ s: received 4 bytes, sent 19 bytes")

    def test_start_line_names_the_protocol_settings_and_the_path(self):
        with Scale("--protocol", "nci", "--baud", "4800", "--unit", "kg", open_host=False) as s:
            self.assertIn("nci, demand, 4800,E,7,1, kg", s.start_line)
            self.assertTrue(s.start_line.endswith("the host opens " + s.link), s.start_line)


    def test_frames_the_line_cannot_carry_are_skipped_and_counted(self):
        # 100 NCI frames of 16 characters a second need 16000 bit/s; 9600 baud carries 60 of them.
        with Scale("--protocol", "nci", "--weight", "1.00", "--mode", "continuous", "--rate", "100",
                   "--verbose") as s:
            s.host.read_until(lambda d: "frame skipped" in s.stderr(), 5, "a skipped frame")
            s.host.pump(0.5)
            s.signal(signal.SIGTERM)
            s.host.pump(5)  # what the line carries in a moment still comes, in whole frames
            self.assertTrue(s.host.gone)
            self.assertEqual(s.wait(), 0, s.stderr())
            self.assertRegex(s.stderr(), r"[0-9]+ frames? skipped because the line was behind")
            self.assertEqual(NCI.sub(b"", s.host.data), b"", "what goes out is whole frames")

    def test_a_device_that_goes_away_ends_the_run_with_1(self):
        tmp = tempfile.mkdtemp(prefix="quelt-scale-")
        pair = SerialPair(tmp, 1)
        try:
            peer = Peer(pair.peer)
            proc = subprocess.Popen([os.environ["QUELT_BINARY"], "scale", "--protocol", "sics", "--port", pair.com],
                                    stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                peer.write_all(b"SI\r\n")
                peer.read_until(lambda d: d.endswith(b" lb\r\n"), 5, "a reply over the device")
                pair.kill()
                _, err = proc.communicate(timeout=10)
                self.assertEqual(proc.returncode, 1)
                self.assertIn(f"{pair.com} was lost: ", err.decode())
                self.assertRegex(err.decode(), r"ended by the loss of the line after [0-9.]+ s: ")
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            peer.close()
        finally:
            pair.close()
            shutil.rmtree(tmp, ignore_errors=True)


class Refusals(unittest.TestCase):
    def test_script_error_exits_2_with_the_line_number_before_anything_opens(self):
        with Scale("--protocol", "sma", open_host=False) as ok:
            path = os.path.join(ok.tmp, "bad.txt")
            with open(path, "w") as f:
                f.write("0 weight 1\n# a comment\n2 ramp 5 in 3\n")
            link = os.path.join(ok.tmp, "never")
            status, err, _ = run_scale("--protocol", "sma", f"--virtual={link}", "--script", path)
            self.assertEqual(status, 2)
            self.assertIn(f"{path}: line 3:", err)
            self.assertFalse(os.path.lexists(link))

    def test_port_that_cannot_be_opened_exits_1(self):
        status, err, _ = run_scale("--protocol", "sics", "--port", "/nonexistent/ttyQ")
        self.assertEqual(status, 1)
        self.assertIn("Cannot open /nonexistent/ttyQ: No such file or directory", err)

    def test_usage_errors_exit_2_and_help_exits_0(self):
        status, err, _ = run_scale("--protocol", "sics", "--virtual", "--rate", "0")
        self.assertEqual(status, 2)
        self.assertIn("--rate '0'", err)
        status, _, out = run_scale("--help")
        self.assertEqual(status, 0)
        self.assertIn("Usage: quelt scale", out)

    def test_the_cli_page_shows_the_help_text_as_it_is(self):
        _, _, out = run_scale("--help")
        page = (Path(__file__).resolve().parents[2] / "docs" / "CLI.md").read_text()
        indented = "".join(("    " + line if line.strip() else "") + "\n" for line in out.splitlines())
        self.assertIn(indented, page)


if __name__ == "__main__":
    unittest.main()
