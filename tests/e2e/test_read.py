"""`quelt read` against `quelt scale`: every protocol in demand and continuous mode, over a virtual
pair and over TCP, the scale's weight moved by its control lines and its tare and zero taken by the
reader's own requests; every reading must say what the scale was told. And frames written from the
protocols' documents, fed from a capture file."""

import json
import os
import queue
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from quelt_e2e.harness import _start, _end
from quelt_e2e.scale_host import Scale

PROTOCOLS = ["toledo", "toledo8217", "sma", "sics", "nci", "modbus", "prix", "adam", "sbi"]
# What each protocol's scale needs besides: prix carries the display's counts as kilograms with
# three decimals; sbi at 1200 baud would pace a printout to a fifth of a second.
SCALE_ARGS = {"prix": ["--unit", "kg", "--decimals", "3"], "sbi": ["-b", "9600"]}
# The requests a protocol has not: the scale's front panel keys take their place.
LACKS = {"prix": {"zero", "tare", "clear tare"}, "nci": {"clear tare"}, "sbi": {"clear tare"}}
# What a protocol's frames never tell.
UNTOLD = {"adam": {"stable", "zero", "net"}, "sbi": {"zero"}}
# The protocols whose indicators answer only: no frames at a rate.
ANSWER_ONLY = {"modbus"}
# The protocols whose frames tell a negative displayed weight as under zero.
NEGATIVE_IS_UNDER = {"nci", "toledo8217", "prix"}
# The protocols whose every weight frame says gross or net.
TELLS_NET = {"toledo", "sma", "nci", "modbus", "sbi"}
CAPACITY = 500.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Reader:
    """`quelt read ... --format jsonl --control`: its readings as they come, its standard error kept."""

    def __init__(self, *args):
        self.tmp = tempfile.mkdtemp(prefix="quelt-read-")
        self._err = open(os.path.join(self.tmp, "stderr.txt"), "wb")
        self.proc = _start([os.environ["QUELT_BINARY"], "read", "--format", "jsonl", "--control", *args],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._err)
        self.lines = queue.Queue()
        self.readings = []
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for line in self.proc.stdout:
            self.lines.put(json.loads(line))

    def next(self, timeout):
        r = self.lines.get(timeout=timeout)
        self.readings.append(r)
        return r

    def request(self, word):
        self.proc.stdin.write(word.encode() + b"\n")
        self.proc.stdin.flush()

    def stderr(self):
        self._err.flush()
        with open(os.path.join(self.tmp, "stderr.txt"), "rb") as f:
            return f.read().decode(errors="replace")

    def close(self):
        _end(self.proc)
        self._err.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def truth(protocol, gross, tare=0.0, motion=False):
    """What the indicator shows, as the reader's keys say it."""
    displayed = gross - tare if tare else gross
    over = gross > CAPACITY + 0.09
    under_zero = gross < -0.20
    return {
        "weight": round(displayed, 2),
        "net": bool(tare),
        "stable": not motion,
        "zero": abs(gross) <= 0.0025,
        "over": over,
        "under": under_zero or (protocol in NEGATIVE_IS_UNDER and displayed < 0),
    }


def matches(protocol, reading, want, required):
    """Every key the frame tells equals the truth; the `required` keys are told."""
    for key in ("net", "stable", "zero", "over", "under"):
        if reading[key] is not None and reading[key] != want[key]:
            return False
    if reading["weight"] is not None and want["weight"] is not None and abs(reading["weight"] - want["weight"]) > 1e-9:
        return False
    return all(reading[key] is not None for key in required)


class ReadsWhatTheScaleWasTold:
    mode = "demand"
    tcp = False

    def run_protocol(self, protocol):
        scale_args = ["--protocol", protocol, "--mode", self.mode, "--control", *SCALE_ARGS.get(protocol, [])]
        poll = ["--poll", "0.1"] if self.mode == "demand" else ["--poll", "0"]
        if self.tcp and protocol == "modbus":
            # The reader reads RTU: the scale's RTU line reaches it as a device server carries it,
            # the scale the client of the reader's server.
            port = free_port()
            reader = Reader("--protocol", protocol, "--listen", f"127.0.0.1:{port}", *poll)
            self.addCleanup(reader.close)
            time.sleep(0.5)
            scale = Scale(*scale_args, line=["--port", f"tcp:127.0.0.1:{port}"], started=protocol)
            self.addCleanup(scale.close)
        else:
            if self.tcp:
                port = free_port()
                scale = Scale(*scale_args, line=["--listen", f"127.0.0.1:{port}"],
                              started=f"listening on 127.0.0.1:{port}")
                where = ["--port", f"tcp:127.0.0.1:{port}"]
            else:
                scale = Scale(*scale_args, open_host=False)
                where = ["--port", scale.link]
            self.addCleanup(scale.close)
            reader = Reader("--protocol", protocol, *where, *poll)
            self.addCleanup(reader.close)

        def press(word):
            """The reader's request, or the scale's key where the protocol has no request for it."""
            if "stable" in UNTOLD.get(protocol, ()):
                time.sleep(0.7)  # the weight settles: a reading that cannot tell motion was no sign of it
            if word in LACKS.get(protocol, ()):
                scale.control(word)
            else:
                reader.request(word)

        def expect(want, required, what, settle=4.0):
            """Waits for the first reading that says `want`, then every one of the next three must."""
            required = [key for key in required if key not in UNTOLD.get(protocol, ())]
            # Prix's letters stand for the first state that applies and tell no other; its SSSSS is
            # over capacity or more than five digits, and tells neither for sure.
            if protocol == "prix" and (want["over"] or want["under"]):
                required = ["under"] if want["under"] and "under" in required else []
            deadline = time.monotonic() + settle
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    self.fail(f"{protocol} {self.mode}: {what}: no reading said {want}; last "
                              f"{reader.readings[-3:]}\n{reader.stderr()}\n{scale.stderr()}")
                try:
                    r = reader.next(left)
                except queue.Empty:
                    continue
                if matches(protocol, r, want, required):
                    break
            for _ in range(3):
                r = reader.next(2.0)
                self.assertTrue(matches(protocol, r, want, required),
                                f"{protocol} {self.mode}: {what}: {r} is not {want}")

        weighed = ["weight", "stable", "over", "under"]
        net = ["net"] if protocol in TELLS_NET else []
        scale.control("weight 12.34")
        expect(truth(protocol, 12.34), weighed + net, "a stable gross weight")
        press("tare")
        expect(truth(protocol, 12.34, tare=12.34), ["stable", "over", "under"] + net, "the tare taken")
        scale.control("weight 15")
        expect(truth(protocol, 15.0, tare=12.34), weighed + net, "a net weight")
        scale.control("weight 0")
        expect(truth(protocol, 0.0, tare=12.34), ["stable", "under"] + net, "a negative net weight")
        press("clear tare")
        expect(truth(protocol, 0.0), weighed + net, "the tare cleared")
        if "stable" not in UNTOLD.get(protocol, ()):
            scale.control("motion on")
            expect(truth(protocol, 0.0, motion=True), ["stable"], "motion")
            scale.control("motion off")
        scale.control("overload")
        over = truth(protocol, 500.10)
        over["weight"] = None  # how far over depends on the zero taken: the flag is what counts
        expect(over, ["over"], "over capacity")
        scale.control("weight -5")
        expect(truth(protocol, -5.0), ["under"], "under zero")
        scale.control("weight 0.05")
        expect(truth(protocol, 0.05), weighed, "a small weight")
        press("zero")
        expect(truth(protocol, 0.0), weighed + (["zero"] if protocol in {"sma", "nci", "modbus"} else []), "zeroed")
        self.assertNotIn("unframed", reader.stderr())
        self.assertNotIn("cut", reader.stderr())


def add_protocol_tests(cls):
    for protocol in PROTOCOLS:
        if cls.mode == "continuous" and protocol in ANSWER_ONLY:
            continue
        setattr(cls, f"test_{protocol}", lambda self, p=protocol: self.run_protocol(p))
    return cls


@add_protocol_tests
class DemandOverAVirtualPair(ReadsWhatTheScaleWasTold, unittest.TestCase):
    mode = "demand"


@add_protocol_tests
class ContinuousOverAVirtualPair(ReadsWhatTheScaleWasTold, unittest.TestCase):
    mode = "continuous"


@add_protocol_tests
class DemandOverTcp(ReadsWhatTheScaleWasTold, unittest.TestCase):
    mode = "demand"
    tcp = True


def toledo_frame(a, b, c, weight, tare):
    body = b"\x02" + bytes([a, b, c]) + weight + tare + b"\r"
    return body + bytes([(-sum(x & 0x7F for x in body)) & 0x7F])


def modbus_answer(registers_hex):
    """An RTU answer of unit 1 to a read of holding registers, its CRC-16 after it."""
    data = bytes.fromhex(registers_hex)
    frame = bytes([1, 3, len(data)]) + data
    crc = 0xFFFF
    for byte in frame:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return frame + bytes([crc & 0xFF, crc >> 8])


# Frames as the protocols' documents print them (docs/PROTOCOLS.md names each source), and what
# they say.
DOCUMENTED = {
    "sics": [
        # [C1]: "S S     100.00 g"
        (b"S S     100.00 g\r\n", {"weight": 100.0, "unit": "g", "stable": True}),
        (b"S D      12.34 lb\r\n", {"weight": 12.34, "stable": False}),
        (b"S +\r\n", {"weight": None, "over": True}),
    ],
    "toledo8217": [
        # [D1][D2][D5]: 1.250 kg, 1.25 lb, 1234 g; the status bytes of [D2][D3][D4].
        (b"\x0201.250\r", {"weight": 1.25, "text": "01.250", "stable": True}),
        (b"\x02001.25\r", {"weight": 1.25, "text": "001.25"}),
        (b"\x02001234\r", {"weight": 1234, "text": "001234"}),
        (b"\x02?A\r", {"weight": None, "stable": False, "over": False}),
        (b"\x02?B\r", {"weight": None, "over": True}),
        (b"\x02?D\r", {"weight": None, "under": True}),
        (b"\x02?P\r", {"weight": None, "zero": True, "net": False}),
    ],
    "nci": [
        # The protocol table: `<LF>001.25lb<CR><LF>0p0<CR><ETX>`, motion `1p0`, over `0r0`.
        (b"\n001.25lb\r\n0p0\r\x03", {"weight": 1.25, "unit": "lb", "stable": True, "zero": False, "net": False}),
        (b"\n001.25LB\r\n0p4\r\x03", {"weight": 1.25, "unit": "lb", "net": True}),
        (b"\n1p0\r\x03", {"weight": None, "stable": False}),
        (b"\n0r0\r\x03", {"weight": None, "over": True}),
    ],
    "sma": [
        # `<LF>_1G________1.25lb_<CR>`: the weight right-aligned in ten.
        (b"\n 1G        1.25lb \r", {"weight": 1.25, "unit": "lb", "net": False, "stable": True, "zero": False}),
        (b"\nZ1N        0.00kg \r", {"weight": 0.0, "unit": "kg", "net": True, "zero": True}),
        (b"\nO1GM     510.00lb \r", {"weight": 510.0, "over": True, "stable": False}),
    ],
    "prix": [
        # [P1]: `<STX>01250<ETX>` is 1.250 kg; the letters of the reply table.
        (b"\x0201250\x03", {"weight": 1.25, "text": "01250", "unit": "kg", "stable": True}),
        (b"\x02IIIII\x03", {"weight": None, "stable": False}),
        (b"\x02NNNNN\x03", {"weight": None, "under": True}),
        (b"\x02SSSSS\x03", {"weight": None, "over": None}),
    ],
    "adam": [
        # [A1]: `________1.250kg_<CR><LF>`, a minus sign for a negative weight.
        (b"        1.250kg \r\n", {"weight": 1.25, "unit": "kg", "stable": None}),
        (b"-       12.50 g \r\n", {"weight": -12.5, "unit": "g"}),
        (b"         -OL-lb \r\n", {"weight": None, "over": True}),
    ],
    "sbi": [
        # [R1][R2]: `G_____+____1.250_kg_<CR><LF>`, the 16 characters without the identifier, `H`.
        (b"G     +    1.250 kg \r\n", {"weight": 1.25, "unit": "kg", "net": False, "stable": True}),
        (b"N     -   12.50  g  \r\n", {"weight": -12.5, "net": True}),
        (b"+    1.250    \r\n", {"weight": 1.25, "stable": False, "net": None}),
        (b"Stat        H       \r\n", {"weight": None, "over": True}),
    ],
    "modbus": [
        # The default map: 12.34 lb stable, `00 00 04 D2 ...` from register 0, two decimals, lb.
        (modbus_answer("00 00 04 D2 00 00 04 D2 00 00 00 00 00 00 04 D2 00 01 00 02 00 00 00 01"),
         {"weight": 12.34, "unit": "lb", "net": False, "stable": True, "checksum": True}),
    ],
    "toledo": [
        # The status-word tables: SWA 0x2C (XXXX.XX, by 1), SWB 0x20 (gross, lb, stable), SWC 0x20.
        (toledo_frame(0x2C, 0x20, 0x20, b"001234", b"000000"),
         {"weight": 12.34, "unit": "lb", "net": False, "stable": True, "checksum": True}),
        # SWB net, negative, motion, kg: 0x3B; SWA 0x2B (XXXXX.X, by 1).
        (toledo_frame(0x2B, 0x3B, 0x20, b"000125", b"000500"),
         {"weight": -12.5, "unit": "kg", "net": True, "stable": False, "under": False}),
        # SWC grams 0x21, no decimals (SWA 0x2A).
        (toledo_frame(0x2A, 0x20, 0x21, b"001500", b"000000"), {"weight": 1500, "unit": "g"}),
    ],
}


class DocumentedFramesFromACapture(unittest.TestCase):
    def read_capture(self, args, chunks, end=True):
        tmp = tempfile.mkdtemp(prefix="quelt-read-cap-")
        self.addCleanup(shutil.rmtree, tmp, True)
        path = os.path.join(tmp, "site.cap")
        with open(path, "w") as f:
            f.write("quelt-capture 1\nline 9600,N,8,1\nstart 2024-03-07T09:05:03.123456+01:00\n")
            for micros, data in chunks:
                f.write(f"{micros} {data.hex(' ')}\n")
            if end:
                f.write(f"end {chunks[-1][0] + 1000}\n")
        proc = subprocess.run([os.environ["QUELT_BINARY"], "read", *args, "--replay", path, "--format", "jsonl"],
                              capture_output=True, timeout=20)
        return proc.returncode, [json.loads(l) for l in proc.stdout.splitlines()], proc.stderr.decode()

    def test_every_documented_frame_reads_as_its_document_says(self):
        for protocol, frames in DOCUMENTED.items():
            with self.subTest(protocol=protocol):
                chunks = [(100_000 * (i + 1), data) for i, (data, _) in enumerate(frames)]
                status, readings, err = self.read_capture(["--protocol", protocol], chunks)
                self.assertEqual(status, 0, err)
                self.assertEqual(len(readings), len(frames), err)
                for reading, (data, says) in zip(readings, frames):
                    for key, value in says.items():
                        self.assertEqual(reading[key], value, f"{data!r}: {key} in {reading}")
                self.assertEqual(readings[0]["time"], "2024-03-07T09:05:03.223+01:00")
                self.assertIn("0 bad checksums, 0 cut frames, 0 unframed bytes", err)

    def test_the_capture_examples_toledo_layout_reads_its_weight(self):
        # docs/CAPTURE.md: a frame whole, then one in two pieces a millisecond apart.
        frame = bytes.fromhex("02 7B 7A 58 31 32 33 34 35 36 30 30 30 30 30 30 0D")
        status, readings, err = self.read_capture(
            ["--layout", "toledo"], [(1043, frame), (101877, frame[:6]), (102911, frame[6:])])
        self.assertEqual(status, 0, err)
        self.assertEqual([(r["weight"], r["text"], r["stable"]) for r in readings],
                         [(123456, "123456", None)] * 2)

    def test_garbage_cut_frames_and_bad_checksums_are_counted_and_shown_never_read(self):
        good = toledo_frame(0x2C, 0x20, 0x20, b"001234", b"000000")
        spoilt = good[:-1] + bytes([good[-1] ^ 1])
        chunks = [(1000, b"\xff\x00AB"), (2000, good), (3000, good[:8]), (400_000, good[8:] + spoilt), (500_000, good)]
        status, readings, err = self.read_capture(["--protocol", "toledo", "--raw"], chunks)
        self.assertEqual(status, 0, err)
        self.assertEqual([r["checksum"] for r in readings], [True, False, True])
        self.assertEqual(readings[1]["raw"], spoilt.hex(" ").upper())
        self.assertIn("4 unframed bytes at 0.001 s: FF 00 41 42", err)
        self.assertIn("frame cut at 0.103 s (a gap of 100 ms): 02 2C 20 20 30 30 31 32", err)
        self.assertIn("1 bad checksum, 1 cut frame, 14 unframed bytes", err)

    def test_a_frame_begun_at_the_end_of_a_capture_is_cut_where_its_gap_ends(self):
        frame = DOCUMENTED["sics"][0][0]
        status, readings, err = self.read_capture(["--protocol", "sics"], [(100_000, frame), (250_000, frame[:5])])
        self.assertEqual((status, len(readings)), (0, 1), err)
        self.assertIn("frame cut at 0.350 s (a gap of 100 ms): 53 20 53 20 20", err)

    def test_the_wrong_protocol_reads_nothing_and_says_so(self):
        frames = [(100_000 * (i + 1), data) for i, (data, _) in enumerate(DOCUMENTED["sma"])]
        status, readings, err = self.read_capture(["--protocol", "sics"], frames)
        self.assertEqual(status, 4, err)
        self.assertEqual(readings, [])
        self.assertIn("0 readings", err)
        self.assertIn("unframed bytes", err)

    def test_count_ends_a_capture_at_that_reading(self):
        frames = [(100_000 * (i + 1), DOCUMENTED["sics"][0][0]) for i in range(5)]
        status, readings, err = self.read_capture(["--protocol", "sics", "--count", "2"], frames)
        self.assertEqual((status, len(readings)), (0, 2), err)
        self.assertIn("2 readings, 10.0 a second in 0.200 s", err)


class CommandLine(unittest.TestCase):
    def run_read(self, *args):
        proc = subprocess.run([os.environ["QUELT_BINARY"], "read", *args], capture_output=True, timeout=10,
                              stdin=subprocess.DEVNULL)
        return proc.returncode, proc.stderr.decode()

    def test_refusals_name_what_is_wrong(self):
        cases = [
            (["--port", "/dev/null"], "--protocol NAME, --layout NAME or --identify is needed"),
            (["--protocol", "sics"], "is required"),
            (["--protocol", "nope", "--virtual"], "--protocol: toledo, toledo8217, sma, sics, nci"),
            (["--layout", "custom", "--virtual"], "--layout: basic, toledo, sma, iq355"),
            (["--protocol", "sics", "--layout", "basic", "--virtual"], "give one of them"),
            (["--protocol", "sics", "--virtual", "--poll", "x"], "--poll: seconds"),
            (["--protocol", "sics", "--replay", "f", "--poll", "1"], "nothing is sent"),
            (["--identify", "--virtual", "--count", "3"], "--identify and --count"),
            (["--protocol", "sics", "--virtual", "--count", "1", "--idle", "1"], "give one of them at most"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, err = self.run_read(*args)
                self.assertEqual(status, 2, err)
                self.assertIn(message, err)

    def test_a_line_that_cannot_be_opened_is_status_1(self):
        status, err = self.run_read("--protocol", "sics", "--port", "/nonexistent/tty")
        self.assertEqual(status, 1, err)
        self.assertIn("/nonexistent/tty", err)


if __name__ == "__main__":
    unittest.main()


class Identify(unittest.TestCase):
    def identify(self, *args, timeout=30):
        proc = subprocess.run([os.environ["QUELT_BINARY"], "read", "--identify", *args], capture_output=True,
                              timeout=timeout, stdin=subprocess.DEVNULL)
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()

    def test_each_of_our_scales_is_named_with_the_options_that_then_read_it(self):
        cases = [(p, "demand") for p in PROTOCOLS] + [("toledo", "continuous"), ("sics", "continuous")]
        answers = {"modbus": "answering its weight request 01 03 00 00 00 0C 45 CF"}
        for protocol, mode in cases:
            with self.subTest(protocol=protocol, mode=mode):
                with Scale("--protocol", protocol, "--mode", mode, "--weight", "1.25", open_host=False) as scale:
                    status, out, err = self.identify("--port", scale.link)
                    self.assertEqual(status, 0, out + err)
                    self.assertIn("no rate or parity to try", err)
                    found = [line for line in out.splitlines() if line.startswith("found: ")]
                    self.assertTrue(found[0].startswith(f"found: {protocol}, "), out)
                    self.assertIn("sending on its own" if mode == "continuous"
                                  else answers.get(protocol, "answering its weight request"), found[0])
                    use = out.splitlines()[-1]
                    self.assertTrue(use.startswith(f"read it with: quelt read --protocol {protocol} --port "), use)
                    # The options it names read the weight.
                    args = use.split("quelt read ", 1)[1].split()
                    done = subprocess.run([os.environ["QUELT_BINARY"], "read", *args, "--count", "2",
                                           "--format", "jsonl"], capture_output=True, timeout=10)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    readings = [json.loads(line) for line in done.stdout.splitlines()]
                    # Prix's digits are the display's counts, read as kilograms with three decimals.
                    self.assertEqual([r["weight"] for r in readings], [0.125 if protocol == "prix" else 1.25] * 2)

    def test_it_sends_only_weight_requests_and_tells_when_nothing_answers(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        import tty
        tty.setraw(master)
        got = bytearray()
        stop = threading.Event()

        def keep():
            import select
            while not stop.is_set():
                if select.select([master], [], [], 0.05)[0]:
                    try:
                        got.extend(os.read(master, 4096))
                    except OSError:
                        return

        t = threading.Thread(target=keep, daemon=True)
        t.start()
        status, out, err = self.identify("--port", os.ttyname(slave))
        stop.set()
        t.join()
        self.assertEqual(status, 4, out + err)
        self.assertIn("no protocol found", out)
        # Each protocol's weight request once, in the rows' order: never a zero, a tare or a clear.
        self.assertEqual(bytes(got), b"P" + b"W" + b"\nW\r" + b"SI\r\n" + b"W\r" + bytes.fromhex("01 03 00 00 00 0C 45 CF")
                         + b"\x05" + b"\r\nP\r\n" + b"\x1bP")

    def test_a_capture_is_identified_by_listening(self):
        tmp = tempfile.mkdtemp(prefix="quelt-read-id-")
        self.addCleanup(shutil.rmtree, tmp, True)
        path = os.path.join(tmp, "site.cap")
        with open(path, "w") as f:
            f.write("quelt-capture 1\n")
            for i, (data, _) in enumerate(DOCUMENTED["nci"] * 3):
                f.write(f"{(i + 1) * 100000} {data.hex()}\n")
        status, out, err = self.identify("--replay", path)
        self.assertEqual(status, 0, out + err)
        self.assertTrue(out.startswith("found: nci, sending on its own: 12 frames"), out)
        self.assertEqual(out.splitlines()[-1], f"read it with: quelt read --protocol nci --replay {path}")


class FaultsAreCountedAndShown(unittest.TestCase):
    def test_the_scales_faults_show_as_a_bad_checksum_a_cut_frame_and_unframed_bytes(self):
        script = "0 weight 12.34\n1 fault bad-checksum\n1.5 fault partial\n2.2 fault garbage 7\n3 end\n"
        with Scale("--protocol", "toledo", "--mode", "continuous", "--seed", "3", script=script,
                   open_host=False) as scale:
            proc = subprocess.run([os.environ["QUELT_BINARY"], "read", "--protocol", "toledo", "--port", scale.link,
                                   "--format", "jsonl", "--duration", "2.8"], capture_output=True, timeout=20)
        err = proc.stderr.decode()
        self.assertEqual(proc.returncode, 0, err)
        readings = [json.loads(line) for line in proc.stdout.splitlines()]
        self.assertGreater(len(readings), 15)
        bad = [r for r in readings if r["checksum"] is False]
        self.assertEqual(len(bad), 1, err)
        # Every reading with a good checksum says what the scale was told.
        for r in readings:
            if r["checksum"]:
                self.assertEqual((r["weight"], r["net"], r["over"], r["under"]), (12.34, False, False, False))
        self.assertRegex(err, r"frame cut at [0-9.]+ s \(a gap of 100 ms\): 02 ")
        self.assertRegex(err, r"1 bad checksum, 1 cut frame, [1-9][0-9]* unframed bytes")
        unframed = sum(int(n) for n in __import__("re").findall(r"(\d+) unframed bytes? at", err))
        self.assertGreaterEqual(unframed, 7, err)  # the garbage, and the rest of the cut frame


class TheLayoutsOfQueltSend(unittest.TestCase):
    def test_each_layout_sent_is_read_back_with_its_weight_and_time_stamp(self):
        layouts = ["basic", "toledo", "sma", "iq355", "cardinal738", "sb200", "sb400"]
        for layout in layouts:
            with self.subTest(layout=layout):
                tmp = tempfile.mkdtemp(prefix="quelt-read-send-")
                self.addCleanup(shutil.rmtree, tmp, True)
                link = os.path.join(tmp, "scale")
                sender = _start([os.environ["QUELT_BINARY"], "send", f"--virtual={link}", "--format", layout,
                                 "--weight", "-12.50", "--time-stamp", "--interval", ".05"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.addCleanup(_end, sender)
                deadline = time.monotonic() + 10
                while not os.path.exists(link) and time.monotonic() < deadline:
                    time.sleep(0.02)
                done = subprocess.run([os.environ["QUELT_BINARY"], "read", "--layout", layout, "--port", link,
                                       "--count", "3", "--format", "jsonl"], capture_output=True, timeout=20)
                self.assertEqual(done.returncode, 0, done.stderr)
                readings = [json.loads(line) for line in done.stdout.splitlines()]
                self.assertEqual([(r["weight"], r["text"]) for r in readings], [(-12.5, "-12.50")] * 3)
                self.assertEqual({r["unit"] for r in readings}, {"lb"} if layout in {"sma", "cardinal738", "sb200",
                                                                                     "sb400"} else {None})
                # The virtual port holds the streams until the reader opens it: every frame is whole.
                self.assertIn("0 bad checksums, 0 cut frames, 0 unframed bytes", done.stderr.decode())
                text = subprocess.run([os.environ["QUELT_BINARY"], "read", "--layout", layout, "--port", link,
                                       "--count", "2"], capture_output=True, timeout=20).stdout.decode()
                self.assertRegex(text.splitlines()[-1], r" -12\.50 .*at \d\d:\d\d:\d\d [AP]M \d\d/\d\d/\d{4}$")
