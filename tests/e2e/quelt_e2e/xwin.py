"""A few X11 requests that xdotool lacks, over libX11 through ctypes.

- list the top-level windows with their titles, map state and WM_TRANSIENT_FOR (to tell the main
  window from a message box that carries the same title);
- ask a window to close the way a window manager does (WM_DELETE_WINDOW), so that the toolkit runs
  its close handling; xdotool's windowclose destroys the window and windowkill drops the client;
- ping a window (_NET_WM_PING): the toolkit answers from its event thread, so the round trip
  measures how long the window's event loop takes to get to a new event;
- bind characters the keyboard map lacks to spare key codes for good. xdotool binds such a
  character only for the moment of its key press and takes it away right after, and a client that
  reads the new map a little late sees the key without it: the character is lost.

Without a window manager every top-level window is a child of the root window.
"""

import ctypes
import ctypes.util
import select
import threading
import time

_lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class _ClientMessageData(ctypes.Union):
    _fields_ = [("b", ctypes.c_char * 20), ("s", ctypes.c_short * 10), ("l", ctypes.c_long * 5)]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", Window),
        ("message_type", Atom),
        ("format", ctypes.c_int),
        ("data", _ClientMessageData),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
        ("root", Window), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
        ("screen", ctypes.c_void_p),
    ]


_lib.XOpenDisplay.restype = ctypes.c_void_p
_lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
_lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
_lib.XDefaultRootWindow.restype = Window
_lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_lib.XInternAtom.restype = Atom
_lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_lib.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                            ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
_lib.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
    ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
_lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(_XWindowAttributes)]
_lib.XFree.argtypes = [ctypes.c_void_p]
_lib.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
_lib.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
_lib.XFlush.argtypes = [ctypes.c_void_p]
_lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_lib.XPending.argtypes = [ctypes.c_void_p]
_lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
_lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
_lib.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
_lib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
_lib.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
_lib.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.c_int]

# A window that vanishes between two requests must not end the test process (Xlib's default
# handler exits); the request that failed simply yields nothing.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
_lib.XSetErrorHandler(_ERROR_HANDLER)

_CLIENT_MESSAGE = 33
_IS_VIEWABLE = 2
_STRUCTURE_NOTIFY_MASK = 1 << 17
_ANY_PROPERTY_TYPE = 0


class Display:
    """One connection; use it from one thread only."""

    def __init__(self, name):
        self._d = _lib.XOpenDisplay(name.encode())
        if not self._d:
            raise RuntimeError(f"cannot open display {name}")
        self.root = _lib.XDefaultRootWindow(self._d)
        self._atoms = {}

    def close(self):
        if self._d:
            _lib.XCloseDisplay(self._d)
            self._d = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def bind_characters(self, chars):
        """Gives every character of `chars` that has no key yet a spare key code of its own (its
        Unicode keysym), so that `xdotool key U<hex>` finds it mapped."""
        if not hasattr(self, "_bound"):
            self._bound = set()
        wanted = [c for c in dict.fromkeys(chars) if c not in self._bound]
        if not wanted:
            return
        lo, hi = ctypes.c_int(), ctypes.c_int()
        _lib.XDisplayKeycodes(self._d, ctypes.byref(lo), ctypes.byref(hi))
        count = hi.value - lo.value + 1
        per = ctypes.c_int()
        syms = _lib.XGetKeyboardMapping(self._d, lo.value, count, ctypes.byref(per))
        try:
            spare = [lo.value + i for i in range(count)
                     if all(syms[i * per.value + j] == 0 for j in range(per.value))]
        finally:
            _lib.XFree(syms)
        if len(spare) < len(wanted):
            raise RuntimeError("no spare key codes left to bind characters to")
        for code, char in zip(spare, wanted):
            keysym = ctypes.c_ulong(ord(char) if ord(char) <= 0xFF else 0x01000000 + ord(char))
            _lib.XChangeKeyboardMapping(self._d, code, 1, ctypes.byref(keysym), 1)
            self._bound.add(char)
        _lib.XSync(self._d, 0)

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = _lib.XInternAtom(self._d, name.encode(), 0)
        return self._atoms[name]

    def _property(self, win, name):
        actual_type, actual_format = Atom(), ctypes.c_int()
        nitems, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = _lib.XGetWindowProperty(self._d, win, self.atom(name), 0, 4096, 0, _ANY_PROPERTY_TYPE,
                                         ctypes.byref(actual_type), ctypes.byref(actual_format),
                                         ctypes.byref(nitems), ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        try:
            if actual_format.value == 8:
                return ctypes.string_at(data.value, nitems.value)
            if actual_format.value == 32:
                return list((ctypes.c_ulong * nitems.value).from_address(data.value))
            return None
        finally:
            _lib.XFree(data)

    def top_levels(self):
        """[(window, title, viewable, transient_for)] for every child of the root window."""
        root, parent = Window(), Window()
        children, count = ctypes.POINTER(Window)(), ctypes.c_uint()
        if not _lib.XQueryTree(self._d, self.root, ctypes.byref(root), ctypes.byref(parent),
                               ctypes.byref(children), ctypes.byref(count)):
            return []
        wins = [children[i] for i in range(count.value)]
        if children:
            _lib.XFree(children)
        out = []
        for w in wins:
            title = self._property(w, "_NET_WM_NAME") or self._property(w, "WM_NAME")
            if title is None:
                continue
            attrs = _XWindowAttributes()
            if not _lib.XGetWindowAttributes(self._d, w, ctypes.byref(attrs)):
                continue
            transient = self._property(w, "WM_TRANSIENT_FOR")
            out.append((w, title.decode("utf-8", "replace"), attrs.map_state == _IS_VIEWABLE,
                        transient[0] if transient else None))
        return out

    def geometry(self, win):
        attrs = _XWindowAttributes()
        if not _lib.XGetWindowAttributes(self._d, win, ctypes.byref(attrs)):
            return None
        return attrs.x, attrs.y, attrs.width, attrs.height

    def _client_message(self, win, msg_type, data0, target, mask):
        ev = _XEvent()
        ev.xclient.type = _CLIENT_MESSAGE
        ev.xclient.window = win
        ev.xclient.message_type = self.atom(msg_type)
        ev.xclient.format = 32
        ev.xclient.data.l[0] = data0
        ev.xclient.data.l[1] = 0  # CurrentTime
        ev.xclient.data.l[2] = win
        _lib.XSendEvent(self._d, target, 0, mask, ctypes.byref(ev))
        _lib.XFlush(self._d)

    def request_close(self, win):
        """What a window manager sends when the user closes the window."""
        self._client_message(win, "WM_PROTOCOLS", self.atom("WM_DELETE_WINDOW"), win, 0)

    def ping(self, win, timeout):
        """Round trip in seconds of _NET_WM_PING through the window's event loop; None on timeout."""
        _lib.XSelectInput(self._d, self.root, _STRUCTURE_NOTIFY_MASK)
        _lib.XSync(self._d, 0)
        start = time.monotonic()
        self._client_message(win, "WM_PROTOCOLS", self.atom("_NET_WM_PING"), win, 0)
        fd = _lib.XConnectionNumber(self._d)
        ev = _XEvent()
        deadline = start + timeout
        while True:
            while _lib.XPending(self._d):
                _lib.XNextEvent(self._d, ctypes.byref(ev))
                if (ev.type == _CLIENT_MESSAGE and ev.xclient.message_type == self.atom("WM_PROTOCOLS")
                        and ev.xclient.data.l[0] == self.atom("_NET_WM_PING")
                        and ev.xclient.data.l[2] == win):
                    return time.monotonic() - start
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([fd], [], [], left)


class PingMonitor:
    """Pings a window every `period` seconds on its own connection and thread; keeps the round trips."""

    def __init__(self, display_name, win, period=0.005):
        self._name, self._win, self._period = display_name, win, period
        self.samples = []  # (time sent, round trip or None)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        with Display(self._name) as d:
            while not self._stop.is_set():
                t = time.monotonic()
                self.samples.append((t, d.ping(self._win, 2.0)))
                self._stop.wait(self._period)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(5)

    def worst(self):
        trips = [rt for _, rt in self.samples if rt is not None]
        lost = sum(1 for _, rt in self.samples if rt is None)
        return (max(trips) if trips else None), lost
