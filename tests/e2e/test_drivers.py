"""Every protocol read the way a point-of-sale, ERP or weighing driver reads it. Each driver here is
written from the protocol's documents (docs/PROTOCOLS.md and the manuals it cites), not from the
encoder: it opens the line with the documented settings, sends its commands as drivers do (one
byte per write, gaps between the bytes, the terminator as a write of its own, with and without
terminators), and takes a reply only when the whole of it matches the documented frame, every
fixed byte and bit included. It reads the weight, sees motion, zero after a zero and net after a
tare."""

import os
import re
import select
import socket
import termios
import time
import unittest

from quelt_e2e.scale_host import Scale

SPEEDS = {1200: termios.B1200, 2400: termios.B2400, 4800: termios.B4800, 9600: termios.B9600,
          19200: termios.B19200}


class Driver:
    """The host's end of the line, opened and set as a driver sets a serial port. Bytes that arrive
    when no reply is awaited are an error: a real driver would take them for the next reply."""

    def __init__(self, path, baud=9600, parity="E", databits=7):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        attrs = termios.tcgetattr(self.fd)
        attrs[0] = termios.IGNBRK  # iflag: no CR/LF mapping, no XON/XOFF
        attrs[1] = 0  # oflag: bytes go out as written
        cflag = termios.CREAD | termios.CLOCAL | (termios.CS7 if databits == 7 else termios.CS8)
        if parity != "N":
            cflag |= termios.PARENB | (termios.PARODD if parity == "O" else 0)
        attrs[2] = cflag
        attrs[3] = 0  # lflag: no echo, not canonical
        attrs[4] = attrs[5] = SPEEDS[baud]
        attrs[6][termios.VMIN] = 0
        attrs[6][termios.VTIME] = 0
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def close(self):
        os.close(self.fd)

    def _read(self, wait):
        if not select.select([self.fd], [], [], wait)[0]:
            return b""
        try:
            return os.read(self.fd, 4096)
        except BlockingIOError:
            return b""

    def send(self, data, gap=0.004):
        """One write per byte, `gap` seconds apart, as drivers that write a character at a time."""
        stray = self._read(0)
        if stray:
            raise AssertionError(f"bytes nobody asked for: {stray!r}")
        for i in range(len(data)):
            if i:
                time.sleep(gap)
            os.write(self.fd, data[i:i + 1])

    def reply(self, pattern, timeout=2.0):
        """The reply, once all of it matches `pattern`; fails with what came when it never does."""
        got = b""
        deadline = time.monotonic() + timeout
        while not pattern.fullmatch(got):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no reply matching {pattern.pattern!r}; got {got!r}")
            got += self._read(min(left, 0.05))
        return pattern.fullmatch(got)

    def ask(self, command, pattern, gap=0.004):
        self.send(command, gap)
        return self.reply(pattern)

    def silent(self, seconds=0.2):
        got = b""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            got += self._read(deadline - time.monotonic())
        if got:
            raise AssertionError(f"expected nothing, got {got!r}")

    def poll(self, command, pattern, until, what, timeout=4.0):
        """Asks again, as a driver polls, until `until(match)` holds; returns that match."""
        deadline = time.monotonic() + timeout
        while True:
            m = self.ask(command, pattern)
            if until(m):
                return m
            if time.monotonic() > deadline:
                raise AssertionError(f"{what}: never seen; last reply {m.group(0)!r}")
            time.sleep(0.05)


def bits(byte, *names):
    """{name: bit} for bits 0, 1, ... of `byte`; a None name skips a bit the caller checks itself."""
    return {name: bool(byte >> i & 1) for i, name in enumerate(names) if name}


class DriverTest(unittest.TestCase):
    protocol = None
    line = {}

    def start(self, *args):
        scale = Scale("--protocol", self.protocol, "--control", *args, open_host=False)
        self.addCleanup(scale.close)
        driver = Driver(scale.link, **self.line)
        self.addCleanup(driver.close)
        self.scale = scale
        return scale, driver

    def tearDown(self):
        if hasattr(self, "scale"):
            self.assertNotIn("far end set", self.scale.stderr(), "the documented line is the scale's default")


class Toledo8217Driver(DriverTest):
    """[D1]-[D6]: single-byte commands; W answers <STX> weight <CR> (five digits and the point, no
    sign, no unit) or <STX>?<status><CR>; status bits 0 motion, 1 over capacity, 2 under zero, 3
    outside the zero range at power-up, 4 centre of zero, 5 net (our choice), 6 always 1, 7 parity."""

    protocol = "toledo8217"
    line = dict(baud=9600, parity="E", databits=7)
    WEIGHT = re.compile(rb"\x02(\d{2}\.\d{3})\r")
    STATUS = re.compile(rb"\x02\?([\x40-\x7f])\r")
    EITHER = re.compile(WEIGHT.pattern + rb"|" + STATUS.pattern)
    HIGH = re.compile(rb"\x02(\d{2}\.\d{4})\r|" + STATUS.pattern)

    def status(self, m):
        self.assertEqual(m.group(0)[:2], b"\x02?", "a status reply")
        return bits(m.group(m.lastindex)[0], "motion", "over", "under", "outside_zero", "centre", "net")

    def test_weight_echo_motion_range_zero_and_tare(self):
        s, d = self.start("--unit", "kg", "--decimals", "3", "--weight", "1.250")
        # A driver that probes for the scale: the echo test.
        d.ask(b"E", re.compile(rb"\x02E\r"))
        for byte in (b"W", b"\r", b"Z", b"\x02"):
            d.ask(byte, re.compile(re.escape(byte)))
        d.ask(b"F", re.compile(rb"\x02F\r"))

        # W alone, and W then CR as two writes: one reply each.
        self.assertEqual(d.ask(b"W", self.WEIGHT).group(1), b"01.250")
        self.assertEqual(d.ask(b"W\r", self.WEIGHT, gap=0.02).group(1), b"01.250")
        d.silent()
        self.assertEqual(d.ask(b"H", self.HIGH).group(1), b"01.2500")

        s.control("motion on")
        m = d.poll(b"W", self.EITHER, lambda m: m.group(1) is None, "the status reply in motion")
        self.assertEqual(self.status(m), dict(motion=True, over=False, under=False, outside_zero=False,
                                              centre=False, net=False))
        self.assertEqual(self.status(d.ask(b"H", self.HIGH))["motion"], True)
        s.control("motion off")
        d.poll(b"W", self.EITHER, lambda m: m.group(1) == b"01.250", "the stable weight again")

        s.control("overload")
        m = d.poll(b"W", self.EITHER, lambda m: m.group(1) is None and self.status(m)["over"], "over capacity")
        self.assertEqual((self.status(m)["under"], self.status(m)["net"]), (False, False))
        s.control("weight -0.500")
        m = d.poll(b"W", self.EITHER, lambda m: m.group(1) is None and self.status(m)["under"], "under zero")
        self.assertFalse(self.status(m)["over"])

        # Zero: a small weight, stable, then Z; its status reply shows the centre of zero.
        s.control("weight 0.400")
        d.poll(b"W", self.EITHER, lambda m: m.group(1) == b"00.400", "the small weight, stable")
        m = d.ask(b"Z", self.STATUS)
        self.assertEqual(self.status(m), dict(motion=False, over=False, under=False, outside_zero=False,
                                              centre=True, net=False))
        self.assertEqual(d.ask(b"W", self.WEIGHT).group(1), b"00.000")

        # Tare: net in the status, the net weight in W; C clears it.
        s.control("weight 2.400")  # 2.000 on the display: zero was taken at 0.400
        d.poll(b"W", self.EITHER, lambda m: m.group(1) == b"02.000", "the load, stable")
        m = d.ask(b"T", self.STATUS)
        self.assertEqual(self.status(m), dict(motion=False, over=False, under=False, outside_zero=False,
                                              centre=False, net=True))
        self.assertEqual(d.ask(b"W", self.WEIGHT).group(1), b"00.000")
        self.assertEqual(d.ask(b"X", self.STATUS).group(1), m.group(1), "an unknown command: the status")
        self.assertFalse(self.status(d.ask(b"C", self.STATUS))["net"])
        self.assertEqual(d.ask(b"W", self.WEIGHT).group(1), b"02.000")
        d.silent()


class NciDriver(DriverTest):
    """[N1]-[N7]: W<CR> answers <LF> weight unit <CR><LF> status <CR><ETX>, or the status part alone;
    status bytes with bits 4 and 5 set, bit 6 "byte follows" [N4]; byte 1: 0 motion, 1 at zero,
    2-3 errors; byte 2: 0 under, 1 over, 2-3 errors; byte 3: 0-1 range, 2 net, 3 initial zero."""

    protocol = "nci"
    line = dict(baud=9600, parity="E", databits=7)
    UNITS = rb"lb"

    def reply_pattern(self):
        return re.compile(rb"\n(?:(\d{3}\.\d{2})" + self.UNITS + rb"\r\n)?"
                          rb"([\x30-\x3f])((?:[\x70-\x7f])*[\x30-\x3f])\r\x03")

    def status(self, m):
        first, rest = m.group(2)[0], m.group(3)
        state = bits(first, "motion", "zero", "ram", "eeprom")
        state.update(bits(rest[0], "under", "over", "rom", "calibration"))
        if len(rest) > 1:
            state.update(bits(rest[1], "range_low", "range_high", "net", "initial_zero"))
        self.assertFalse(any(state[k] for k in ("ram", "eeprom", "rom", "calibration")), m.group(0))
        self.assertFalse(state.get("range_low") or state.get("range_high"), m.group(0))
        return {k: state.get(k, False) for k in ("motion", "zero", "under", "over", "net", "initial_zero")}

    STABLE = dict(motion=False, zero=False, under=False, over=False, net=False, initial_zero=False)

    def test_weight_motion_zero_and_tare(self):
        s, d = self.start(*self.options())
        reply = self.reply_pattern()
        m = d.ask(b"W", reply)  # no terminator
        self.assertEqual(m.group(1), b"003.21")
        self.assertEqual(self.status(m), self.STABLE)
        m = d.ask(b"W\r", reply, gap=0.02)  # W, then CR as a write of its own
        self.assertEqual(m.group(1), b"003.21")
        d.silent()

        s.control("motion on")
        m = d.poll(b"W\r", reply, lambda m: m.group(1) is None, "the status alone in motion")
        self.assertEqual(self.status(m), dict(self.STABLE, motion=True))
        s.control("motion off")
        d.poll(b"W\r", reply, lambda m: m.group(1) == b"003.21", "the stable weight again")

        s.control("weight 0.40")
        d.poll(b"W\r", reply, lambda m: m.group(1) == b"000.40", "the small weight, stable")
        m = d.ask(b"Z\r", reply)
        self.assertEqual((m.group(1), self.status(m)), (None, dict(self.STABLE, zero=True)))
        m = d.ask(b"W\r", reply)
        self.assertEqual((m.group(1), self.status(m)), (b"000.00", dict(self.STABLE, zero=True)))

        s.control("weight 2.40")  # 2.00 on the display: zero was taken at 0.40
        d.poll(b"W\r", reply, lambda m: m.group(1) == b"002.00", "the load, stable")
        m = d.ask(b"T\r", reply)
        self.assertEqual((m.group(1), self.status(m)), (None, dict(self.STABLE, net=True)))
        m = d.ask(b"W\r", reply)
        self.assertEqual((m.group(1), self.status(m)), (b"000.00", dict(self.STABLE, net=True)))
        d.ask(b"X\r", re.compile(rb"\n\?\r\x03"))  # the bad-command reply
        d.silent()

    def options(self):
        return ("--weight", "3.21")


class NciUpperCaseDriver(NciDriver):
    """The same driver, reading the digits up to the L of LB as drivers that look for capitals do."""

    UNITS = rb"LB"

    def options(self):
        return ("--weight", "3.21", "--unit-case", "upper")


class SmaDriver(DriverTest):
    """[S1]-[S5]: <LF>W<CR> answers <LF> s r n m f, ten characters of weight, three of unit, <CR>:
    s in " ZOUET", r "1", n "G", "N" or "T", m " " or "M", f " "."""

    protocol = "sma"
    line = dict(baud=9600, parity="N", databits=8)
    REPLY = re.compile(rb"\n([ ZOUET])1([GNT])([ M]) (?=[ \-0-9.]{10}lb \r)( *-?\d+\.\d{2})lb \r")

    def ask(self, d, command):
        m = d.ask(b"\n" + command + b"\r", self.REPLY)
        return m.group(1).decode(), m.group(2).decode(), m.group(3) == b"M", m.group(4).strip()

    def test_weight_motion_zero_and_tare(self):
        s, d = self.start("--weight", "3.21")
        self.assertEqual(self.ask(d, b"W"), (" ", "G", False, b"3.21"))
        s.control("motion on")
        deadline = time.monotonic() + 4
        while not self.ask(d, b"W")[2]:
            self.assertLess(time.monotonic(), deadline, "motion never seen")
        self.assertEqual(self.ask(d, b"W"), (" ", "G", True, b"3.21"))
        s.control("motion off")
        s.control("weight 0.40")
        deadline = time.monotonic() + 4
        while self.ask(d, b"W") != (" ", "G", False, b"0.40"):
            self.assertLess(time.monotonic(), deadline, "the small weight never stable")
        self.assertEqual(self.ask(d, b"Z"), ("Z", "G", False, b"0.00"))
        self.assertEqual(self.ask(d, b"W"), ("Z", "G", False, b"0.00"))
        s.control("weight 2.40")  # 2.00 on the display: zero was taken at 0.40
        deadline = time.monotonic() + 4
        while self.ask(d, b"W") != (" ", "G", False, b"2.00"):
            self.assertLess(time.monotonic(), deadline, "the load never stable")
        self.assertEqual(self.ask(d, b"T"), (" ", "N", False, b"0.00"))
        self.assertEqual(self.ask(d, b"W"), (" ", "N", False, b"0.00"))
        self.assertEqual(self.ask(d, b"M"), (" ", "T", False, b"2.00"))
        d.ask(b"\nX\r", re.compile(rb"\n\?\r"))
        d.silent()


class SicsDriver(DriverTest):
    """[C1]-[C4]: commands end with CR, LF or both; SI answers "S S" or "S D", the weight right-aligned
    in ten characters, a space, the unit, CR LF; Z "Z A"; T "T S" and the tare; TA the tare."""

    protocol = "sics"
    line = dict(baud=9600, parity="N", databits=8)

    @staticmethod
    def weighed(name, status):
        return re.compile(name + rb" " + status + rb" (?=[ \-0-9.]{10} lb\r\n)( *-?\d+\.\d{2}) lb\r\n")

    def si(self, d, end=b"\r\n"):
        m = d.ask(b"SI" + end, self.weighed(rb"S", rb"([SD])"))
        return m.group(1) == b"D", m.group(2).strip()

    def test_weight_motion_zero_and_tare(self):
        s, d = self.start("--weight", "3.21")
        for end in (b"\r\n", b"\r", b"\n"):
            self.assertEqual(self.si(d, end), (False, b"3.21"), end)
        s.control("motion on")
        deadline = time.monotonic() + 4
        while not self.si(d)[0]:
            self.assertLess(time.monotonic(), deadline, "motion never seen")
        s.control("motion off")
        s.control("weight 0.40")
        deadline = time.monotonic() + 4
        while self.si(d) != (False, b"0.40"):
            self.assertLess(time.monotonic(), deadline, "the small weight never stable")
        d.ask(b"Z\r\n", re.compile(rb"Z A\r\n"))
        self.assertEqual(self.si(d), (False, b"0.00"))
        s.control("weight 2.40")  # 2.00 on the display: zero was taken at 0.40
        deadline = time.monotonic() + 4
        while self.si(d) != (False, b"2.00"):
            self.assertLess(time.monotonic(), deadline, "the load never stable")
        self.assertEqual(d.ask(b"T\r\n", self.weighed(rb"T", rb"S")).group(1).strip(), b"2.00")
        self.assertEqual(self.si(d), (False, b"0.00"))
        self.assertEqual(d.ask(b"TA\r\n", self.weighed(rb"TA", rb"A")).group(1).strip(), b"2.00")
        d.ask(b"XYZ\r\n", re.compile(rb"ES\r\n"))
        d.silent()


class LabAutomationSicsDriver(DriverTest):
    """[C5]-[C9], as a lab-automation balance driver uses them: setup() sets the host unit to grams
    (M21 0 0, answered M21 A) and asks the serial number (I4); read_weight(timeout) sends SC with the
    time-out in milliseconds and takes "S S" (stable within it) or "S D" (the dynamic weight at its
    end); zero(timeout) and tare(timeout) send ZC and TC, done once stable within the time, "I" at
    its end; every weight is then in grams, right-aligned in ten characters. Errors: ES unknown, "+"
    / "-" out of range, "I" not now, "L" a wrong parameter."""

    protocol = "sics"
    line = dict(baud=9600, parity="N", databits=8)
    WEIGHT = re.compile(rb"S ([SD]) (?=[ \-0-9]{10} g\r\n) *(-?\d+) g\r\n")

    def setup_balance(self, d):
        d.ask(b"M21 0 0\r\n", re.compile(rb"M21 A\r\n"))
        return d.ask(b"I4\r\n", re.compile(rb'I4 A "(\w+)"\r\n')).group(1)

    def read_weight(self, d, timeout):
        """The weight in grams and whether it was stable, as read_weight(timeout) returns it."""
        if timeout == "stable":
            command = b"S"
        elif timeout == 0:
            command = b"SI"
        else:
            command = b"SC %d" % int(timeout * 1000)
        d.send(command + b"\r\n")
        m = d.reply(self.WEIGHT, timeout=(3.5 if timeout == "stable" else 0.5 + (timeout or 0)))
        return int(m.group(2)), m.group(1) == b"S"

    def test_setup_then_every_read_tare_and_zero(self):
        s, d = self.start("--unit", "kg", "--decimals", "3", "--weight", "1.250")
        self.assertEqual(self.setup_balance(d), b"0123456789")
        self.assertEqual(self.read_weight(d, 2.5), (1250, True))
        self.assertEqual(self.read_weight(d, "stable"), (1250, True))
        self.assertEqual(self.read_weight(d, 0), (1250, True))
        self.assertEqual(d.ask(b"I2\r\n", re.compile(rb'I2 A "(.+) (\d+) g"\r\n')).group(2), b"500000")

        s.control("motion on")
        start = time.monotonic()
        self.assertEqual(self.read_weight(d, 0.3), (1250, False))
        self.assertGreaterEqual(time.monotonic() - start, 0.28, "the dynamic weight only once the time is over")
        s.control("motion off")
        self.assertEqual(self.read_weight(d, 2.5), (1250, True))

        # Tare, the tare memory, net, and the tare cleared; then tare immediately.
        tare = re.compile(rb"(T|TI|TA) ([SDA]) (?=[ \-0-9]{10} g\r\n) *(-?\d+) g\r\n")
        self.assertEqual(d.ask(b"T\r\n", tare).group(1, 2, 3), (b"T", b"S", b"1250"))
        self.assertEqual(self.read_weight(d, 0), (0, True))
        self.assertEqual(d.ask(b"TA\r\n", tare).group(1, 2, 3), (b"TA", b"A", b"1250"))
        d.ask(b"TAC\r\n", re.compile(rb"TAC A\r\n"))
        self.assertEqual(self.read_weight(d, 0), (1250, True))
        self.assertEqual(d.ask(b"TI\r\n", tare).group(1, 2, 3), (b"TI", b"S", b"1250"))
        d.ask(b"TAC\r\n", re.compile(rb"TAC A\r\n"))

        # Over capacity: S +, whatever the time-out.
        s.control("overload")
        d.poll(b"SC 2500\r\n", re.compile(rb"S \+\r\n|" + self.WEIGHT.pattern), lambda m: m.group(0) == b"S +\r\n",
               "over capacity")

        # Zero within 2 % of capacity (10 kg here), in motion refused, immediately taken.
        s.control("weight 0.005")
        deadline = time.monotonic() + 4
        while self.read_weight(d, 0) != (5, True):
            self.assertLess(time.monotonic(), deadline, "the small load never stable")
        d.ask(b"Z\r\n", re.compile(rb"Z A\r\n"))
        self.assertEqual(self.read_weight(d, 0), (0, True))
        # zero(timeout) and tare(timeout): ZC and TC with the time in milliseconds.
        d.ask(b"ZC 2500\r\n", re.compile(rb"ZC A\r\n"))
        self.assertEqual(d.ask(b"TC 2500\r\n", re.compile(rb"TC S (?=[ \-0-9]{10} g\r\n) *(-?\d+) g\r\n")).group(1),
                         b"0")
        s.control("motion on")
        start = time.monotonic()
        d.ask(b"ZC 300\r\n", re.compile(rb"ZC I\r\n"))
        self.assertGreaterEqual(time.monotonic() - start, 0.28, "not before the time-out")
        d.ask(b"Z\r\n", re.compile(rb"Z I\r\n"))
        d.ask(b"ZI\r\n", re.compile(rb"ZI D\r\n"))
        s.control("motion off")

        # Under zero: S -.
        s.control("weight -1")
        d.poll(b"SI\r\n", re.compile(rb"S -\r\n|" + self.WEIGHT.pattern), lambda m: m.group(0) == b"S -\r\n",
               "under zero")

        # The display, a reset, and what the balance does not know.
        d.ask(b'D "Dispense 5 mL"\r\n', re.compile(rb"D A\r\n"))
        d.ask(b"DW\r\n", re.compile(rb"DW A\r\n"))
        d.ask(b"@\r\n", re.compile(rb'I4 A "0123456789"\r\n'))
        d.ask(b"SC soon\r\n", re.compile(rb"S L\r\n"))
        d.ask(b"I50\r\n", re.compile(rb"ES\r\n"))
        d.silent()

    def test_the_host_unit_takes_every_weight_until_set_back(self):
        s, d = self.start("--weight", "10")  # pounds on the display
        d.ask(b"M21\r\n", re.compile(rb"M21 B 0 7\r\nM21 A 1 7\r\n"))
        self.setup_balance(d)
        self.assertEqual(self.read_weight(d, 2.5), (4536, True))  # 10 lb in grams
        d.ask(b"M21\r\n", re.compile(rb"M21 B 0 0\r\nM21 A 1 7\r\n"))
        d.ask(b"M21 0 3\r\n", re.compile(rb"M21 L\r\n"))  # milligrams: not a unit of this balance
        d.ask(b"M21 0 7\r\n", re.compile(rb"M21 A\r\n"))
        d.ask(b"SI\r\n", re.compile(rb"S S      10\.00 lb\r\n"))
        d.silent()


class SocketDriver(Driver):
    """A host of the balance's Ethernet interface: the same reads and writes on a TCP connection."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.setblocking(False)
        self.fd = self.sock.fileno()

    def close(self):
        self.sock.close()


class NodeStyleSicsHost(unittest.TestCase):
    """[C5]-[C8], read as a Node.js SICS library over TCP reads them: every reply line ends with CR
    LF; I0 lists the commands as "I0 B level "name"" lines, the last "I0 A level "name""; I1 the
    levels and four versions, each quoted; I2 one quoted text of type, capacity and unit; I3 the
    software, I4 the serial number, I5 the software identification, each quoted; S, SI, Z, ZI and @
    as level 0 has them."""

    LEVEL0 = {b"I0", b"I1", b"I2", b"I3", b"I4", b"S", b"SI", b"SIR", b"Z", b"ZI", b"@"}
    LEVEL1 = {b"D", b"DW", b"SR", b"T", b"TA", b"TAC", b"TI"}

    def start(self, *args):
        scale = Scale("--protocol", "sics", "--control", *args, line=["--listen", "127.0.0.1:0"],
                      started="listening on 127.0.0.1:")
        self.addCleanup(scale.close)
        port = int(re.search(r"listening on 127\.0\.0\.1:(\d+)", scale.start_line).group(1))
        host = SocketDriver(port)
        self.addCleanup(host.close)
        return scale, host

    def test_identification_and_level_zero(self):
        s, h = self.start("--unit", "g", "--decimals", "1", "--capacity", "2200", "--weight", "125.5")
        listing = h.ask(b"I0\r\n", re.compile(rb'(?:I0 B \d "[A-Z0-9@]+"\r\n)*I0 A \d "[A-Z0-9@]+"\r\n')).group(0)
        commands = {}
        for m in re.finditer(rb'I0 ([AB]) (\d) "([A-Z0-9@]+)"\r\n', listing):
            commands[m.group(3)] = int(m.group(2))
        self.assertTrue(listing.endswith(b'"\r\n') and listing.rsplit(b"\r\n", 2)[-2].startswith(b"I0 A"))
        self.assertEqual({c for c, level in commands.items() if level == 0} >= self.LEVEL0, True, commands)
        self.assertEqual({c for c, level in commands.items() if level == 1} >= self.LEVEL1, True, commands)
        self.assertEqual(commands.get(b"M21"), 2)

        levels = h.ask(b"I1\r\n", re.compile(rb'I1 A "(\d+)"((?: "[^"]*"){4})\r\n'))
        self.assertIn(b"0", levels.group(1))
        self.assertIn(b"1", levels.group(1))
        data = h.ask(b"I2\r\n", re.compile(rb'I2 A "(\S(?:[^"]*\S)?) (\d+(?:\.\d+)?) (g|kg|lb|oz)"\r\n'))
        self.assertEqual(data.group(2, 3), (b"2200.0", b"g"))
        h.ask(b"I3\r\n", re.compile(rb'I3 A "[^"\r\n]+"\r\n'))
        h.ask(b"I4\r\n", re.compile(rb'I4 A "0123456789"\r\n'))
        h.ask(b"I5\r\n", re.compile(rb'I5 A "[^"\r\n]+"\r\n'))

        weight = re.compile(rb"S ([SD]) (?=[ \-0-9.]{10} g\r\n) *(-?\d+\.\d) g\r\n")
        self.assertEqual(h.ask(b"S\r\n", weight).group(1, 2), (b"S", b"125.5"))
        self.assertEqual(h.ask(b"SI\r\n", weight).group(1, 2), (b"S", b"125.5"))
        s.control("weight 20")
        h.poll(b"SI\r\n", weight, lambda m: m.group(1, 2) == (b"S", b"20.0"), "the new stable weight")
        h.ask(b"Z\r\n", re.compile(rb"Z A\r\n"))
        self.assertEqual(h.ask(b"SI\r\n", weight).group(2), b"0.0")
        h.ask(b"ZI\r\n", re.compile(rb"ZI S\r\n"))
        h.ask(b"@\r\n", re.compile(rb'I4 A "0123456789"\r\n'))
        h.ask(b"I6\r\n", re.compile(rb"ES\r\n"))
        h.silent()


class ToledoDriver(DriverTest):
    """[T1]-[T6]: <STX> SWA SWB SWC, six weight digits, six tare digits, <CR>, checksum (the 7-bit
    two's complement of the sum of everything before it); P asks for a frame in demand mode, T Z C
    answer nothing; CR LF after a command are ignored [T5]."""

    protocol = "toledo"
    line = dict(baud=9600, parity="E", databits=7)
    FRAME = re.compile(rb"\x02([\x20-\x3f])([\x20-\x3f\x60-\x7f])([\x20-\x3f])(\d{6})(\d{6})\r([\x00-\x7f])")

    def frame(self, d, command=b"P"):
        m = d.ask(command, self.FRAME, gap=0.02)
        whole = m.group(0)
        self.assertEqual(whole[-1], -sum(b & 0x7F for b in whole[:-1]) & 0x7F, "checksum")
        a, b, c = (m.group(i)[0] for i in (1, 2, 3))
        position, increment = a & 0x07, a >> 3 & 0x03
        self.assertEqual((position, increment), (4, 1), "XXXX.XX by 1 (SWA)")
        self.assertEqual((a >> 5 & 1, a >> 6 & 1), (1, 0), "SWA bits 5 and 6")
        self.assertEqual(b >> 5 & 1, 1, "SWB bit 5")
        self.assertEqual(c, 0x20, "SWC: lb or kg, no print request, bits 1 2 4 6 clear, 5 set")
        state = bits(b, "net", "negative", "out_of_range", "motion", "kg", None, "not_zeroed")
        return (int(m.group(4)) / 100, int(m.group(5)) / 100, state)

    STABLE = dict(net=False, negative=False, out_of_range=False, motion=False, kg=False, not_zeroed=False)

    def poll(self, d, until, what):
        deadline = time.monotonic() + 4
        while True:
            f = self.frame(d)
            if until(f):
                return f
            self.assertLess(time.monotonic(), deadline, f"{what}: last frame {f}")

    def test_weight_motion_zero_and_tare(self):
        s, d = self.start("--weight", "3.21")
        self.assertEqual(self.frame(d), (3.21, 0.0, self.STABLE))
        self.assertEqual(self.frame(d, b"P\r\n"), (3.21, 0.0, self.STABLE))  # P CR LF, three writes
        d.silent()
        s.control("motion on")
        self.poll(d, lambda f: f[2]["motion"], "motion")
        s.control("motion off")
        s.control("weight 0.40")
        self.poll(d, lambda f: f == (0.40, 0.0, self.STABLE), "the small weight, stable")
        d.send(b"Z")
        d.silent()  # the continuous output has no reply of its own
        self.assertEqual(self.frame(d), (0.0, 0.0, self.STABLE))
        s.control("weight 2.40")  # 2.00 on the display: zero was taken at 0.40
        self.poll(d, lambda f: f == (2.0, 0.0, self.STABLE), "the load, stable")
        d.send(b"T")
        d.silent()
        self.assertEqual(self.frame(d), (0.0, 2.0, dict(self.STABLE, net=True)))
        d.send(b"C")
        d.silent()
        self.assertEqual(self.frame(d), (2.0, 0.0, self.STABLE))


class PrixDriver(DriverTest):
    """[P1]: the checkout sends ENQ (05) alone and reads <STX>, five characters, <ETX>: five
    digits of the weight in grams of the kilogram display, or IIIII (in motion), NNNNN (negative)
    and SSSSS (overload) when there is no weight to charge for."""

    protocol = "prix"
    line = dict(baud=9600, parity="N", databits=8)
    REPLY = re.compile(rb"\x02(\d{5}|IIIII|NNNNN|SSSSS)\x03")

    def weight(self, d):
        return d.ask(b"\x05", self.REPLY).group(1)

    def poll(self, d, wanted, what):
        d.poll(b"\x05", self.REPLY, lambda m: m.group(1) == wanted, what)

    def test_weight_motion_over_and_under(self):
        s, d = self.start("--unit", "kg", "--decimals", "3", "--capacity", "15.000", "--weight", "1.250")
        self.assertEqual(self.weight(d), b"01250")
        # Bytes that are not ENQ (a CR after it, a command of another protocol) get nothing.
        for stray in (b"\r", b"\n", b"W", b"P"):
            d.send(stray)
            d.silent(0.15)
        self.assertEqual(self.weight(d), b"01250")
        s.control("motion on")
        self.poll(d, b"IIIII", "in motion")
        s.control("motion off")
        self.poll(d, b"01250", "the stable weight again")
        s.control("weight -0.500")
        self.poll(d, b"NNNNN", "under zero")
        s.control("weight 0.000")
        self.poll(d, b"00000", "zero")
        s.control("overload")
        self.poll(d, b"SSSSS", "overload")
        s.control("weight 12.345")
        self.poll(d, b"12345", "a weight of five significant digits")
        # The checkout never tares: the front panel's keys do, and the weight it reads is the net.
        s.control("tare")
        self.poll(d, b"00000", "the net after the tare key")
        s.control("weight 13.595")
        self.poll(d, b"01250", "a net of 1.250 kg")
        s.control("weight 12.000")
        self.poll(d, b"NNNNN", "a negative net")
        s.control("clear tare")
        self.poll(d, b"12000", "the gross once the tare is cleared")
        d.silent()


class AdamDriver(DriverTest):
    """[A1]-[A3]: commands of one capital letter ended by CR LF; the printout is sixteen characters
    and CR LF: a space or a minus sign, the weight right-aligned in twelve, the unit in three (two
    letters followed by a space). P prints the display once stable, G and N the gross and the net;
    T and Z answer nothing. A POS driver reads it as "digits and a point, then kg"."""

    protocol = "adam"
    line = dict(baud=4800, parity="N", databits=8)
    LINE = re.compile(rb"([ -])(?=[ \d.OLU-]{12}kg \r\n) *(\d+\.\d{3}|-OL-|-UL-)kg \r\n")
    POS = re.compile(rb"\s*([0-9.]+)kg")  # what the POS driver takes from the line

    def ask(self, d, command):
        m = d.ask(command + b"\r\n", self.LINE)
        return (m.group(1) + m.group(2)).decode()

    def printed(self, d):
        """The weight P prints, or None when nothing comes within half a second (in motion)."""
        d.send(b"P\r\n")
        got, deadline = b"", time.monotonic() + 0.5
        while time.monotonic() < deadline and not self.LINE.fullmatch(got):
            got += d._read(0.05)
        if not got:
            return None
        m = self.LINE.fullmatch(got)
        self.assertIsNotNone(m, got)
        return (m.group(1) + m.group(2)).decode()

    def poll(self, d, wanted, what):
        deadline = time.monotonic() + 4
        while (got := self.printed(d)) != wanted:
            self.assertLess(time.monotonic(), deadline, f"{what}: last print {got!r}")

    def test_weight_motion_zero_tare_over_and_under(self):
        s, d = self.start("--unit", "kg", "--decimals", "3", "--capacity", "15.000", "--weight", "1.250")
        m = d.ask(b"P\r\n", self.LINE)
        self.assertEqual(self.POS.match(m.group(0)).group(1), b"1.250")
        self.assertEqual(self.ask(d, b"G"), " 1.250")
        self.assertEqual(self.ask(d, b"N"), " 1.250")
        # In motion the print waits for a stable weight: the driver's poll reads nothing.
        s.control("motion on")
        self.poll(d, None, "nothing printed in motion")
        s.control("motion off")
        self.poll(d, " 1.250", "the stable weight again")
        s.control("overload")
        self.poll(d, " -OL-", "overload")
        s.control("weight -1.000")
        self.poll(d, " -UL-", "under zero")

        s.control("weight 0.040")
        self.poll(d, " 0.040", "the small weight, stable")
        d.send(b"Z\r\n")
        d.silent()
        self.assertEqual(self.ask(d, b"P"), " 0.000")
        s.control("weight 2.040")  # 2.000 on the display: zero was taken at 0.040
        self.poll(d, " 2.000", "the load, stable")
        d.send(b"T\r\n")
        d.silent()
        self.assertEqual(self.ask(d, b"P"), " 0.000")
        self.assertEqual(self.ask(d, b"N"), " 0.000")
        self.assertEqual(self.ask(d, b"G"), " 2.000")
        s.control("weight 1.540")  # net -0.500
        self.poll(d, "-0.500", "a negative net")
        d.send(b"X\r\n")
        d.silent()  # no error reply
        # A preset tare typed in, from the host and from the front panel.
        d.send(b"T0.500\r\n")  # the gross is 1.500
        d.silent()
        self.assertEqual(self.ask(d, b"N"), " 1.000")
        s.control("tare 1.000")
        self.poll(d, " 0.500", "the net after the panel's preset tare")


class SbiDriver(DriverTest):
    """[R1]-[R5]: commands ESC and a letter, or ESC, a letter, a digit and "_", CR LF optional; the
    printout of 22 characters: six of identifier (G gross, N net, "Stat" for a status), the sign,
    a space, the weight right-aligned in eight, a space, the unit in three (blank while the weight
    moves), CR LF; H and L in place of the weight over and under the range."""

    protocol = "sbi"
    line = dict(baud=1200, parity="O", databits=7)
    PRINT = re.compile(rb"(?:([GN]) {5}([+-]) (?=[ \d.]{8} )( *\d+\.\d{3}) (kg |   )|Stat {8}([HL]) {7})\r\n")
    TEXT = re.compile(rb"([!-~][ -~]{0,19})(?<! ) *\r\n")

    def printed(self, d, command=b"\x1bP\r\n"):
        m = d.ask(command, self.PRINT, gap=0.01)
        self.assertEqual(len(m.group(0)), 22)
        if m.group(5):
            return m.group(5).decode()
        return m.group(1).decode(), float(m.group(2) + m.group(3).strip()), m.group(4) == b"   "

    def poll(self, d, wanted, what):
        deadline = time.monotonic() + 4
        while (got := self.printed(d)) != wanted:
            self.assertLess(time.monotonic(), deadline, f"{what}: last printout {got!r}")

    def text(self, d, command):
        m = d.ask(command, self.TEXT, gap=0.01)
        self.assertEqual(len(m.group(0)), 22)
        return m.group(1).decode()

    def test_weight_identification_motion_zero_tare_over_and_under(self):
        s, d = self.start("--unit", "kg", "--decimals", "3", "--capacity", "15.000", "--weight", "1.250")
        self.assertEqual(self.printed(d), ("G", 1.25, False))
        self.assertEqual(self.printed(d, b"\x1bP"), ("G", 1.25, False))  # CR LF left out
        self.assertEqual(self.text(d, b"\x1bx1_\r\n"), "QUELT SBI")
        self.assertEqual(self.text(d, b"\x1bx2_\r\n"), "0123456789")
        self.assertEqual(self.text(d, b"\x1bx3_\r\n"), "01-01-01")
        for quiet in (b"\x1bK\r\n", b"\x1bX\r\n", b"\x1bx9_\r\n"):  # a filter, unknown commands
            d.send(quiet)
            d.silent(0.3)

        s.control("motion on")
        self.poll(d, ("G", 1.25, True), "the unit blank in motion")
        s.control("motion off")
        self.poll(d, ("G", 1.25, False), "the stable weight again")
        s.control("overload")
        self.poll(d, "H", "overload")
        s.control("weight -1.000")
        self.poll(d, "L", "under zero")

        # ESC T near zero zeroes; above the zero range it tares; ESC V zeroes, ESC U tares.
        s.control("weight 0.040")
        self.poll(d, ("G", 0.04, False), "the small weight, stable")
        d.send(b"\x1bT\r\n")
        d.silent()
        self.assertEqual(self.printed(d), ("G", 0.0, False))
        s.control("weight 2.040")  # 2.000 on the display: zero was taken at 0.040
        self.poll(d, ("G", 2.0, False), "the load, stable")
        d.send(b"\x1bT\r\n")
        d.silent()
        self.assertEqual(self.printed(d), ("N", 0.0, False))
        s.control("weight 1.540")
        self.poll(d, ("N", -0.5, False), "a negative net")
        d.send(b"\x1bU\r\n")  # the gross of 1.500 becomes the tare
        d.silent()
        self.assertEqual(self.printed(d), ("N", 0.0, False))
        d.silent()



class SbiWithoutIdentifierDriver(DriverTest):
    """[R1]: with the identifier turned off every line is the 16 characters after it: the sign, a
    space, the weight in eight, a space, the unit in three, CR LF; H and L in place of the weight."""

    protocol = "sbi"
    line = dict(baud=1200, parity="O", databits=7)
    PRINT = re.compile(rb"(?:([+-]) (?=[ \d.]{8} )( *\d+\.\d{3}) (kg |   )| {6}([HL]) {7})\r\n")

    def test_printout_and_identification_of_16_characters(self):
        s, d = self.start("--unit", "kg", "--decimals", "3", "--capacity", "15.000", "--weight", "1.250",
                          "--identifier", "off")
        m = d.ask(b"\x1bP\r\n", self.PRINT, gap=0.01)
        self.assertEqual((m.group(0), m.group(1), m.group(2).strip(), m.group(3)),
                         (b"+    1.250 kg \r\n", b"+", b"1.250", b"kg "))
        self.assertEqual(d.ask(b"\x1bx1_\r\n", re.compile(rb"QUELT SBI {5}\r\n"), gap=0.01).group(0),
                         b"QUELT SBI     \r\n")
        s.control("overload")
        d.poll(b"\x1bP", self.PRINT, lambda m: m.group(4) == b"H", "overload")
        d.silent()

if __name__ == "__main__":
    unittest.main()
