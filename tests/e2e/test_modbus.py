"""`quelt scale --protocol modbus` as PLCs and SCADA read it: Debian's own Modbus clients (mbpoll,
pymodbus) poll it over RTU on a virtual port and over Modbus TCP on 127.0.0.1, while control lines
set the weight, the motion and the overload; a host written here from the Modbus application protocol
document and the serial line guide sends the malformed requests a real server must live through. Register
numbers are the default map's (docs/PROTOCOLS.md): gross 0-1, net 2-3, tare 4-5, displayed 6-7
(int32, most significant word first), status 8, command 16."""

import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from quelt_e2e.harness import wait_for
from quelt_e2e.network import listening_port
from quelt_e2e.scale_host import Host, Scale, run_scale

try:
    import pymodbus  # noqa: F401
except ImportError:  # Debian's python3-pymodbus, seen from a Python of its own (pyenv, a venv)
    sys.path.append("/usr/lib/python3/dist-packages")
from pymodbus.client import ModbusSerialClient, ModbusTcpClient  # noqa: E402
from pymodbus.framer.rtu_framer import ModbusRtuFramer  # noqa: E402
from pymodbus.mei_message import ReadDeviceInformationRequest  # noqa: E402
from pymodbus.utilities import computeCRC  # noqa: E402

import logging  # noqa: E402

logging.getLogger("pymodbus").setLevel(logging.CRITICAL)

STABLE, CENTRE, NET, OVER, UNDER, MOTION, ERROR = (1 << i for i in range(7))
ZERO, TARE, CLEAR_TARE, PRESET_TARE = 1, 2, 3, 4


def rtu(frame):
    """The frame with its CRC, as pymodbus computes it (high byte of its value first on the line)."""
    return frame + struct.pack(">H", computeCRC(frame))


def int32(high, low):
    return struct.unpack(">i", struct.pack(">HH", high, low))[0]


def weights(registers):
    """gross, net, tare, displayed, status from the first nine registers."""
    r = registers
    return int32(r[0], r[1]), int32(r[2], r[3]), int32(r[4], r[5]), int32(r[6], r[7]), r[8]


def listen_scale(*args, script=None):
    return Scale("--protocol", "modbus", *args, script=script, line=["--listen", "127.0.0.1:0"],
                 started="listening on 127.0.0.1:", open_host=False)


def tcp_client(scale):
    client = ModbusTcpClient("127.0.0.1", port=listening_port(scale.start_line), timeout=2, retries=0)
    assert client.connect()
    return client


def serial_client(scale):
    # Not strict: a pseudo-terminal refuses the inter-character timeout pyserial would set (EINVAL).
    client = ModbusSerialClient(port=scale.link, framer=ModbusRtuFramer, baudrate=19200, parity="E", bytesize=8,
                                stopbits=1, timeout=2, retries=0, strict=False)
    assert client.connect()
    return client


def mbpoll(*args, timeout=10):
    """mbpoll polling once; its exit status and output."""
    done = subprocess.run(["mbpoll", "-1", "-0", *args], capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")


def mbpoll_values(output):
    """The values mbpoll printed, by reference: "[3]: \t1234" -> {3: 1234}."""
    values = {}
    for line in output.splitlines():
        if line.startswith("[") and "]:" in line:
            ref, value = line[1:].split("]:", 1)
            values[int(ref)] = float(value) if "." in value else int(value)
    return values


class Scenario:
    """Reads and writes of the default map by a pymodbus client."""

    def __init__(self, test, client, scale):
        self.test, self.client, self.scale = test, client, scale

    def read(self):
        r = self.client.read_holding_registers(0, 14, slave=1)
        self.test.assertFalse(r.isError(), r)
        self.test.assertEqual(r.registers[9:], [2, 0, 1, 0, 50000], "decimals, unit, increment, capacity")
        return weights(r.registers)

    def until(self, want, what):
        return wait_for(lambda: self.read() if self.read() == want else None, 5, what)

    def command(self, code):
        return self.client.write_register(16, code, slave=1)

    def refused(self, code, what):
        r = self.command(code)
        self.test.assertTrue(r.isError(), f"{what}: {r}")
        self.test.assertEqual(r.exception_code, 4, what)

    def run(self):
        t = self.test
        self.until((1234, 1234, 0, 1234, STABLE), "12.34 lb, stable")
        self.scale.control("motion on")
        self.until((1234, 1234, 0, 1234, MOTION), "motion")
        self.refused(TARE, "tare in motion")
        t.assertEqual(self.client.read_holding_registers(17, 1, slave=1).registers, [1], "result: in motion")
        self.scale.control("motion off")
        self.until((1234, 1234, 0, 1234, STABLE), "stable again")
        t.assertFalse(self.command(TARE).isError())
        t.assertEqual(self.read(), (1234, 0, 1234, 0, STABLE | NET))
        self.scale.control("weight 20")
        self.until((2000, 766, 1234, 766, STABLE | NET), "net follows the gross")
        t.assertFalse(self.command(CLEAR_TARE).isError())
        t.assertEqual(self.read(), (2000, 2000, 0, 2000, STABLE))
        # A preset tare of 5.00 lb and its command in one write.
        t.assertFalse(self.client.write_registers(14, [0, 500, PRESET_TARE], slave=1).isError())
        t.assertEqual(self.read(), (2000, 1500, 500, 1500, STABLE | NET))
        t.assertFalse(self.client.write_coil(2, True, slave=1).isError(), "the clear-tare coil")
        self.refused(ZERO, "zero at 20.00 lb: above the 2 % range")
        self.scale.control("overload")
        self.until((50010, 50010, 0, 50010, STABLE | OVER | ERROR), "overload")
        bits = self.client.read_discrete_inputs(0, 7, slave=1).bits[:7]
        t.assertEqual(bits, [True, False, False, True, False, False, True])
        self.scale.control("weight -5")
        self.until((-500, -500, 0, -500, STABLE | UNDER | ERROR), "under zero")
        self.refused(TARE, "tare of a negative gross")
        self.scale.control("weight 0.03")
        self.until((3, 3, 0, 3, STABLE), "a few counts")
        t.assertFalse(self.command(ZERO).isError())
        t.assertEqual(self.read(), (0, 0, 0, 0, STABLE | CENTRE))
        for request, code in ((lambda: self.client.write_register(0, 1, slave=1), 2),
                              (lambda: self.client.read_holding_registers(0, 19, slave=1), 2),
                              (lambda: self.client.write_register(16, 99, slave=1), 3)):
            r = request()
            t.assertTrue(r.isError(), r)
            t.assertEqual(r.exception_code, code)


class ModbusTcp(unittest.TestCase):
    def test_pymodbus_reads_every_state_and_its_commands_act_as_the_front_panel(self):
        with listen_scale("--weight", "12.34", "--control", "--verbose") as scale:
            client = tcp_client(scale)
            try:
                Scenario(self, client, scale).run()
                info = client.execute(ReadDeviceInformationRequest(read_code=1, object_id=0, slave=1))
                self.assertEqual(info.information[0], b"QUELT Data Software")
                self.assertEqual(info.information[1], b"quelt scale")
            finally:
                client.close()
            err = scale.stderr()
            self.assertIn("exception 04 (server device failure): write register 16 = 2: tare refused: in motion", err)
            self.assertIn("exception 04 (server device failure): write register 16 = 1: zero refused: above range",
                          err)
            self.assertIn("exception 02 (illegal data address): write register 0: read only", err)

    def test_mbpoll_reads_the_weights_as_32_bit_integers_and_gets_each_exception(self):
        with listen_scale("--weight", "-12.34", "--verbose") as scale:
            port = str(listening_port(scale.start_line))
            status, out = mbpoll("-m", "tcp", "-p", port, "-a", "1", "-t", "4:int", "-B", "-r", "0", "-c", "4",
                                 "127.0.0.1")
            self.assertEqual(status, 0, out)
            self.assertEqual(mbpoll_values(out), {0: -1234, 2: -1234, 4: 0, 6: -1234})
            status, out = mbpoll("-m", "tcp", "-p", port, "-a", "1", "-t", "3", "-r", "8", "127.0.0.1")
            self.assertEqual(mbpoll_values(out), {8: STABLE | UNDER | ERROR})
            status, out = mbpoll("-m", "tcp", "-p", port, "-a", "1", "-t", "4", "-r", "100", "127.0.0.1")
            self.assertNotEqual(status, 0)
            self.assertIn("Illegal data address", out)
            status, out = mbpoll("-m", "tcp", "-p", port, "-a", "1", "-t", "4", "-r", "16", "127.0.0.1", "2")
            self.assertNotEqual(status, 0, "tare of a negative gross")
            self.assertIn("Slave device or server failure", out)

    def test_hosts_at_once_each_get_their_own_transactions(self):
        with listen_scale("--weight", "1.5") as scale:
            clients = [tcp_client(scale) for _ in range(3)]
            try:
                for round in range(5):
                    for i, client in enumerate(clients):
                        r = client.read_holding_registers(i * 2, 2, slave=1)
                        self.assertFalse(r.isError(), r)
                        self.assertEqual(int32(*r.registers), [150, 150, 0][i], f"round {round}, host {i}")
            finally:
                for client in clients:
                    client.close()

    def test_malformed_requests_get_what_a_real_server_sends_and_nothing_breaks(self):
        with listen_scale("--weight", "12.34", "--verbose") as scale:
            port = listening_port(scale.start_line)
            with socket.create_connection(("127.0.0.1", port), timeout=3) as sock:
                def ask(adu, reply_len=None):
                    sock.sendall(adu)
                    if reply_len is None:
                        sock.settimeout(0.5)
                        try:
                            return sock.recv(300)
                        except socket.timeout:
                            return b""
                        finally:
                            sock.settimeout(3)
                    got = b""
                    while len(got) < reply_len:
                        got += sock.recv(300)
                    return got

                def mbap(tid, pdu, unit=1):
                    return struct.pack(">HHHB", tid, 0, len(pdu) + 1, unit) + pdu

                self.assertEqual(ask(mbap(7, b"\x41"), 9), mbap(7, b"\xc1\x01"), "an unknown function")
                self.assertEqual(ask(mbap(8, b"\x03\x00\x00\x00"), 9), mbap(8, b"\x83\x03"), "a short request")
                self.assertEqual(ask(mbap(9, b"\x03\x00\x00\x00\x01\x00"), 9), mbap(9, b"\x83\x03"), "a long one")
                self.assertEqual(ask(mbap(10, b"\x03\x00\x20\x00\x01"), 9), mbap(10, b"\x83\x02"), "past the map")
                self.assertEqual(ask(mbap(11, b"\x03\x00\x00\x00\x01", unit=9)), b"", "another unit")
                self.assertEqual(ask(struct.pack(">HHH", 12, 1, 6)), b"", "another protocol's header")
                # A flood of garbage, then a good request still answered on a new connection.
                sock.sendall(bytes(range(256)) * 4096)
            with socket.create_connection(("127.0.0.1", port), timeout=3) as sock:
                sock.sendall(mbap(13, b"\x03\x00\x00\x00\x02"))
                got = b""
                while len(got) < 13:
                    got += sock.recv(100)
                self.assertEqual(got, mbap(13, b"\x03\x04\x00\x00\x04\xd2"))
            self.assertIsNone(scale.proc.poll())


class ModbusRtu(unittest.TestCase):
    def test_pymodbus_over_a_virtual_port_reads_every_state_and_its_commands_act(self):
        with Scale("--protocol", "modbus", "--weight", "12.34", "--control", open_host=False) as scale:
            client = serial_client(scale)
            try:
                Scenario(self, client, scale).run()
            finally:
                client.close()

    def test_mbpoll_over_a_virtual_port_at_its_unit(self):
        with Scale("--protocol", "modbus", "--weight", "3.21", "--unit-id", "5", open_host=False) as scale:
            line = ["-m", "rtu", "-b", "19200", "-P", "even"]
            status, out = mbpoll(*line, "-a", "5", "-t", "4:int", "-B", "-r", "0", "-c", "2", scale.link)
            self.assertEqual(status, 0, out)
            self.assertEqual(mbpoll_values(out), {0: 321, 2: 321})
            status, out = mbpoll(*line, "-a", "5", "-t", "4", "-r", "16", scale.link, "2")
            self.assertEqual(status, 0, out)
            status, out = mbpoll(*line, "-a", "5", "-t", "4:int", "-B", "-r", "2", "-c", "2", scale.link)
            self.assertEqual(mbpoll_values(out), {2: 0, 4: 321}, "tared: net 0, tare 3.21")
            status, out = mbpoll(*line, "-a", "1", "-o", "0.3", "-t", "4", "-r", "0", scale.link)
            self.assertNotEqual(status, 0, "unit 1 is another server's")
            self.assertIn("timed out", out)

    def test_a_host_written_from_the_serial_line_guide_and_the_faults(self):
        script = "0 fault bad-checksum\n"
        with Scale("--protocol", "modbus", "--weight", "12.34", "--verbose", script=script) as scale:
            host = scale.host
            read = rtu(b"\x01\x03\x00\x00\x00\x02")
            good = rtu(b"\x01\x03\x04\x00\x00\x04\xd2")

            def ask(frame, want_len, timeout=1.0):
                start = len(host.data)
                host.write(frame)
                deadline = time.monotonic() + timeout
                while len(host.data) - start < want_len and time.monotonic() < deadline:
                    host.pump(0.02)
                host.pump(0.1)  # nothing more may follow
                return host.data[start:]

            spoilt = ask(read, 9)
            self.assertEqual(len(spoilt), 9)
            self.assertEqual(spoilt[:7], good[:7])
            self.assertNotEqual(spoilt, good, "the bad-checksum fault spoils the CRC")
            self.assertEqual(ask(read, 9), good)
            self.assertEqual(ask(read[:-1] + bytes([read[-1] ^ 1]), 1, 0.3), b"", "a bad CRC: silence")
            self.assertEqual(ask(read[:5], 1, 0.3), b"", "a request cut short: silence")
            self.assertEqual(ask(b"\x55" * 600, 1, 0.3), b"", "a frame longer than 256 bytes: silence")
            self.assertEqual(ask(rtu(b"\x01\x07"), 5), rtu(b"\x01\x87\x01"), "an unknown function")
            self.assertEqual(ask(rtu(b"\x01\x03\x00\x20\x00\x01"), 5), rtu(b"\x01\x83\x02"), "past the map")
            self.assertEqual(ask(rtu(b"\x01\x08\x00\x00\xa5\x37"), 8), rtu(b"\x01\x08\x00\x00\xa5\x37"), "echo")
            self.assertEqual(ask(rtu(b"\x02\x03\x00\x00\x00\x02"), 1, 0.3), b"", "another unit")
            self.assertEqual(ask(rtu(b"\x00\x06\x00\x10\x00\x02"), 1, 0.3), b"", "a broadcast tare: no reply")
            self.assertEqual(ask(rtu(b"\x01\x03\x00\x04\x00\x02"), 9), rtu(b"\x01\x03\x04\x00\x00\x04\xd2"),
                             "the broadcast tare was carried out")
            err = scale.stderr()
            self.assertIn("command dropped at", err)
            self.assertIn("a bad CRC or MBAP header, too short, or too long", err)
            self.assertIn("exception 01 (illegal function): function 07 is not served", err)

    def test_rtu_over_a_device_servers_tcp_connection(self):
        with socket.socket() as server:
            server.bind(("127.0.0.1", 0))
            server.listen(1)
            port = server.getsockname()[1]
            with Scale("--protocol", "modbus", "--weight", "7", line=["--port", f"tcp:127.0.0.1:{port}"],
                       started="tcp:127.0.0.1", open_host=False):
                conn, _ = server.accept()
                with conn:
                    conn.settimeout(3)
                    conn.sendall(rtu(b"\x01\x04\x00\x00\x00\x02"))
                    got = b""
                    while len(got) < 9:
                        got += conn.recv(100)
                    self.assertEqual(got, rtu(b"\x01\x04\x04\x00\x00\x02\xbc"))


# A transmitter's manual as such manuals write their map: 1-based register numbers, the net weight
# as a float in the unit with its low word first, the gross in tenths, a status word and a command
# register with bits and codes of their own.
MANUAL_MAP = """\
# Weight transmitter, Modbus map (holding registers, numbered from 1)
base 1
holding 1  float32 net     order=CDAB
holding 3  int16   gross   scale=0.1
holding 5  uint16  status  stable=0 motion=1 net=2 over=3
holding 10 uint16  command zero=100 tare=200 clear-tare=300
coil 1 tare
"""


class ModbusMapFile(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quelt-modbus-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def write(self, text):
        path = os.path.join(self.tmp, "map.txt")
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_a_manuals_map_is_read_as_the_manual_says(self):
        path = self.write(MANUAL_MAP)
        with listen_scale("--modbus-map", path, "--unit", "kg", "--weight", "12.34", "--control") as scale:
            port = str(listening_port(scale.start_line))
            # mbpoll numbers from 1 by default, as the manual does; its floats are low word first.
            done = subprocess.run(["mbpoll", "-1", "-m", "tcp", "-p", port, "-t", "4:float", "-r", "1",
                                   "127.0.0.1"], capture_output=True, timeout=10)
            self.assertEqual(done.returncode, 0, done.stdout)
            self.assertAlmostEqual(mbpoll_values(done.stdout.decode())[1], 12.34, places=4)
            client = tcp_client(scale)
            try:
                r = client.read_holding_registers(2, 1, slave=1)
                self.assertEqual(r.registers, [123], "12.34 kg in tenths")
                self.assertEqual(client.read_holding_registers(4, 1, slave=1).registers, [1], "stable")
                self.assertFalse(client.write_register(9, 200, slave=1).isError(), "the manual's tare code")
                self.assertEqual(client.read_holding_registers(4, 1, slave=1).registers, [1 | 4], "stable, net")
                r = client.read_holding_registers(0, 2, slave=1)
                self.assertEqual(struct.unpack(">f", struct.pack(">HH", r.registers[1], r.registers[0]))[0], 0.0)
                r = client.write_register(9, 2, slave=1)
                self.assertEqual(r.exception_code, 3, "the default codes are not this map's")
                self.assertEqual(client.read_holding_registers(5, 1, slave=1).exception_code, 2, "nothing at 6")
            finally:
                client.close()

    def test_a_bad_map_is_refused_with_its_line_before_anything_opens(self):
        path = self.write("base 1\nholding 1 int32 gross\nholding 2 uint16 status\n")
        status, err, _ = run_scale("--protocol", "modbus", "--listen", "127.0.0.1:0", "--modbus-map", path)
        self.assertEqual(status, 2)
        self.assertEqual(err, f"quelt scale: {path}: line 3: the address 2 of this table is taken by an earlier "
                              "line\n")
        status, err, _ = run_scale("--protocol", "modbus", "--virtual", "--modbus-map", self.tmp + "/none")
        self.assertEqual(status, 2)
        self.assertTrue(err.startswith(f"quelt scale: Cannot read the Modbus map {self.tmp}/none: "), err)


if __name__ == "__main__":
    unittest.main()
