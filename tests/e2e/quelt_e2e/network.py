"""The far ends of the network line in the end-to-end tests, on 127.0.0.1 only: a host that
connects to the program's server, socat as a TCP server that serves a file, and an RFC 2217 access
server written here from RFC 854, RFC 855 and RFC 2217 (nothing of the program's own codec in it).
Every port is one the system picked (port 0) and the test read back, never a fixed one."""

import os
import re
import select
import socket
import subprocess
import threading
import time

from .harness import Timeout, _end, _start, wait_for

LISTENING = re.compile(r"listening on 127\.0\.0\.1:(\d+)")


def listening_port(text):
    """The port of "listening on 127.0.0.1:PORT" in `text`, or None."""
    m = LISTENING.search(text)
    return int(m.group(1)) if m else None


def closed_port():
    """A port of 127.0.0.1 that nothing listens on: one the system gave, closed again."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Host:
    """A host connected to the program's server; keeps every byte read with the time it was read."""

    def __init__(self, port, receive_buffer=0):
        self.sock = socket.socket()
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.connect(("127.0.0.1", port))
        self.sock.setblocking(False)
        self.local_port = self.sock.getsockname()[1]
        self.chunks = []  # (monotonic time, bytes)
        self.ended = False

    @property
    def data(self):
        return b"".join(c for _, c in self.chunks)

    def _read_ready(self, timeout):
        if self.ended or not select.select([self.sock], [], [], max(0.0, timeout))[0]:
            return
        try:
            chunk = self.sock.recv(65536)
        except BlockingIOError:
            return
        except ConnectionError:
            chunk = b""
        if chunk:
            self.chunks.append((time.monotonic(), chunk))
        else:
            self.ended = True

    def read_for(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self._read_ready(min(deadline - time.monotonic(), 0.05))
        return self.data

    def read_until(self, pred, timeout, what="bytes from the server"):
        deadline = time.monotonic() + timeout
        while not pred(self.data):
            left = deadline - time.monotonic()
            if left <= 0 or (self.ended and not pred(self.data)):
                raise Timeout(f"waiting for {what}: got {self.data[-200:]!r} (ended: {self.ended})")
            self._read_ready(min(left, 0.05))
        return self.data

    def read_to_end(self, timeout):
        """Reads until the server closes the connection."""
        deadline = time.monotonic() + timeout
        while not self.ended:
            if time.monotonic() > deadline:
                raise Timeout(f"the server did not close the connection; got {self.data[-200:]!r}")
            self._read_ready(0.05)
        return self.data

    def close(self):
        self.sock.close()


class SocatServer:
    """socat listening on a free port of 127.0.0.1; whoever connects gets the output of `command`
    (a shell command run in `cwd`; socat takes backslashes in it as its own escapes, so bytes come
    from files)."""

    def __init__(self, tmp, command, cwd):
        self._log = open(os.path.join(tmp, "socat-server.log"), "w+b")
        self.proc = _start(["socat", "-d", "-d", "TCP-LISTEN:0,bind=127.0.0.1,reuseaddr", f"SYSTEM:{command}"],
                           cwd=cwd, stdout=self._log, stderr=subprocess.STDOUT)

        def port():
            with open(self._log.name, "rb") as f:
                m = re.search(rb"listening on AF=2 127\.0\.0\.1:(\d+)", f.read())
            return int(m.group(1)) if m else None
        self.port = wait_for(port, 10, "socat to listen")

    def close(self):
        _end(self.proc)
        self._log.close()


# RFC 854 and RFC 2217.
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, COM_PORT_OPTION = 0, 44
SET_BAUDRATE, SET_DATASIZE, SET_PARITY, SET_STOPSIZE = 1, 2, 3, 4
SERVER_OFFSET = 100  # a server's answer to command N is command N + 100


def doubled(data):
    """Data on a Telnet connection: each 255 twice."""
    return data.replace(b"\xff", b"\xff\xff")


class Rfc2217Server:
    """An access server for one client on a free port of 127.0.0.1. It agrees to BINARY both ways
    and to COM-PORT-OPTION, refuses every other option, answers each SET command with the value
    (as RFC 2217 has a server do when it takes it), and records what it was told. Once the client
    has set its baud rate it sends `data`, each 255 doubled; the connection stays open until
    close(). A byte of the client's that breaks the protocol is kept in `faults`."""

    def __init__(self, data):
        self.data = data
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.settings = {}       # command -> value, as the client set them (last one wins)
        self.options = []        # (verb, option) as the client sent them
        self.client_data = b""   # data bytes the client sent (none are expected)
        self.faults = []
        self.sent = threading.Event()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        self.listener.settimeout(20)
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(0.05)
            agreed = set()  # (verb we sent, option): never answered twice, so no loop (RFC 855)
            pending = b""
            while not self._stop.is_set():
                try:
                    chunk = conn.recv(4096)
                except socket.timeout:
                    chunk = None
                except OSError:
                    return
                if chunk == b"":
                    return
                if chunk:
                    pending += chunk
                    pending, replies = self._parse(pending, agreed)
                    if replies:
                        conn.sendall(replies)
                if SET_BAUDRATE in self.settings and not self.sent.is_set():
                    conn.settimeout(None)
                    conn.sendall(doubled(self.data))
                    conn.settimeout(0.05)
                    self.sent.set()

    def _parse(self, buf, agreed):
        """Takes every whole command and data byte of `buf`; returns the rest and the replies."""
        replies = b""
        i = 0
        while i < len(buf):
            b = buf[i]
            if b != IAC:
                self.client_data += bytes([b])
                i += 1
                continue
            if i + 1 >= len(buf):
                break
            verb = buf[i + 1]
            if verb == IAC:
                self.client_data += b"\xff"
                i += 2
            elif verb in (WILL, WONT, DO, DONT):
                if i + 2 >= len(buf):
                    break
                option = buf[i + 2]
                self.options.append((verb, option))
                if verb == WILL:
                    answer = DO if option in (BINARY, COM_PORT_OPTION) else DONT
                elif verb == DO:
                    answer = WILL if option == BINARY else WONT
                else:
                    answer = None
                if answer is not None and (answer, option) not in agreed:
                    agreed.add((answer, option))
                    replies += bytes([IAC, answer, option])
                i += 3
            elif verb == SB:
                end = self._subnegotiation_end(buf, i + 2)
                if end is None:
                    break
                body = buf[i + 2:end].replace(b"\xff\xff", b"\xff")
                if len(body) < 2 or body[0] != COM_PORT_OPTION:
                    self.faults.append(body)
                else:
                    command, value = body[1], body[2:]
                    self.settings[command] = value
                    replies += bytes([IAC, SB, COM_PORT_OPTION, command + SERVER_OFFSET]) + doubled(value) + \
                        bytes([IAC, SE])
                i = end + 2
            else:
                i += 2  # NOP and the like: no data
        return buf[i:], replies

    def _subnegotiation_end(self, buf, j):
        """Where the IAC SE that ends a subnegotiation begun before `j` stands; None while it has not
        come. IAC IAC inside is a 255 of the value, any other IAC a fault."""
        while j < len(buf):
            if buf[j] != IAC:
                j += 1
            elif j + 1 >= len(buf):
                return None
            elif buf[j + 1] == SE:
                return j
            else:
                if buf[j + 1] != IAC:
                    self.faults.append(buf[j:j + 2])
                j += 2
        return None

    def close(self):
        self._stop.set()
        self.listener.close()
        self._thread.join(10)
