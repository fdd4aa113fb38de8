"""What the benchmarks that watch the screen share: the X display seen through
Xlib (ctypes), where a window's mapping and its first drawing are read as the
X server sees them (MapNotify, then the first XDamage report on that window),
keys are typed through XTEST, and the processes of a program are followed
until the last of them has gone.

Drawing is timed by the server: the damage report comes when the first pixels
of the window reach the X server, not when the program believes it has drawn.
"""

import ctypes
import ctypes.util
import os
import select
import time


class XEvent(ctypes.Structure):
    # The leading fields of XMapEvent (and of XDamageNotifyEvent up to its
    # drawable), padded to the size of the XEvent union.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int), ("pad", ctypes.c_long * 24)]


MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
DAMAGE_REPORT_NON_EMPTY = 3


class Screen:
    """The display of $DISPLAY: windows mapped, their first drawing, keys typed."""

    def __init__(self):
        self.x = x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.damage = ctypes.CDLL(ctypes.util.find_library("Xdamage"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                      ctypes.POINTER(ctypes.c_int)]
        self.damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.damage.XDamageCreate.restype = ctypes.c_ulong
        self.damage.XDamageDestroy.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        # A window may be gone by the time it is asked about: ignore such errors
        # rather than let Xlib end the program.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.on_error = handler_type(lambda display, error: 0)
        x.XSetErrorHandler.argtypes = [handler_type]
        x.XSetErrorHandler(self.on_error)
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("no X display")
        base, error = ctypes.c_int(), ctypes.c_int()
        if not self.damage.XDamageQueryExtension(self.display, ctypes.byref(base), ctypes.byref(error)):
            raise SystemExit("the X server has no DAMAGE extension")
        self.damage_notify = base.value  # XDamageNotify is event 0 of the extension
        self.root = x.XDefaultRootWindow(self.display)
        x.XSelectInput(self.display, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        self.fd = x.XConnectionNumber(self.display)
        self.watched = {}  # window -> damage object

    def title(self, window):
        name = ctypes.c_char_p()
        if not self.x.XFetchName(self.display, window, ctypes.byref(name)) or not name.value:
            return None
        value = name.value
        self.x.XFree(name)
        return value

    def drain(self):
        event = XEvent()
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, ctypes.byref(event))
        for damage in self.watched.values():
            self.damage.XDamageDestroy(self.display, damage)
        self.watched.clear()

    def events(self, deadline):
        """Yields (monotonic time, event) until deadline."""
        event = XEvent()
        while time.monotonic() < deadline:
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, ctypes.byref(event))
                yield time.monotonic(), event
            select.select([self.fd], [], [], 0.02)

    def first_frame(self, title, timeout=60):
        """(mapped, drawn, window): the times at which the window titled title
        was mapped and first drawn into, or None for what did not happen in
        time, and the window."""
        mapped = window = None
        for now, event in self.events(time.monotonic() + timeout):
            if event.type == MAP_NOTIFY and mapped is None and self.title(event.window) == title:
                mapped = now
                window = event.window
                # Made at once: the program draws only after the server has told
                # it, in an Expose event sent with this MapNotify, to draw.
                self.watched[window] = self.damage.XDamageCreate(self.display, window,
                                                                 DAMAGE_REPORT_NON_EMPTY)
                self.x.XFlush(self.display)
            elif event.type == self.damage_notify and mapped is not None and event.event == window:
                # XDamageNotifyEvent: its drawable sits where XMapEvent's event field is.
                return mapped, now, window
        return mapped, None, window

    def window_titled(self, title, timeout=60):
        """The window titled title once it is mapped (waiting for it), or None."""
        for _, event in self.events(time.monotonic() + timeout):
            if event.type == MAP_NOTIFY and self.title(event.window) == title:
                return event.window
        return None

    def type_key(self, window, keysym):
        """Gives window the keyboard focus and types one key; returns the time
        at which the key's release was sent to the server."""
        self.x.XSetInputFocus(self.display, window, 1, 0)  # RevertToPointerRoot, CurrentTime
        self.x.XSync(self.display, 0)
        code = self.x.XKeysymToKeycode(self.display, keysym)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x.XFlush(self.display)
        return time.monotonic()


XK_SPACE = 0x20

# ---------------------------------------------------------------------------
# Processes


def children_map():
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    return children


def tree(pids):
    """Every process of pids and below them."""
    children = children_map()
    result, todo = set(), list(pids)
    while todo:
        p = todo.pop()
        if p not in result:
            result.add(p)
            todo.extend(children.get(p, []))
    return result


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_all_gone(pids, timeout=30):
    """Waits until no process of pids is left; returns the time it took or None."""
    start = time.monotonic()
    left = set(pids)
    while time.monotonic() - start < timeout:
        left = {p for p in left if alive(p)}
        if not left:
            return time.monotonic() - start
        time.sleep(0.001)
    return None


def memory_mib(pids):
    """(PSS, anonymous) summed over the processes, in MiB."""
    pss = anon = 0
    for p in pids:
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Anonymous:"):
                        anon += int(line.split()[1])
        except OSError:
            pass
    return pss / 1024.0, anon / 1024.0


def other_web_engines(mine):
    """How many web engine or chromium processes outside mine are running: with
    any, PSS is not comparable (shared pages are split with them)."""
    count = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in mine:
            continue
        try:
            with open("/proc/%s/comm" % entry) as f:
                comm = f.read().strip()
        except OSError:
            continue
        if comm.startswith("QtWebEngineProc") or comm.startswith("chromium") or comm == "chrome":
            count += 1
    return count
