#!/usr/bin/env python3
"""Time from start to the main window shown, with start-up entries whose
analysis server never answers, against the same number of plain entries.

Two settings files, each with COUNT entries opened at start-up (DELAY 0):
  - plain: every entry shows a small local page;
  - hang:  every entry's address holds an H macro whose analysis page is on a
           server that accepts the connection and never answers.
The real build/glimmet is copied into a temporary folder with its GLIMMET.INI and
started RUNS times for each; the time is from the process start to the main
window's MapNotify on the display (read with Xlib through ctypes). Prints the
median and the spread of each, and their ratio. Run on a display (bench/run.sh
uses Xvfb).

    bench/bench_hang.py BUILD_DIR [--count 10] [--runs 7]
"""

import argparse
import ctypes
import ctypes.util
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from benchweb import QuietHandler, serve, wait_or_kill

TITLE = b"Glimmet Ver 0.28"


class Handler(QuietHandler):
    def do_GET(self):
        self.reply(b"<!doctype html><html><body><p>A small local page.</p></body></html>",
                   "text/html; charset=utf-8")


def start_page_server():
    return serve(Handler).server_address[1]


def start_hanging_server():
    """Accepts every connection and never answers; keeps the sockets open."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(128)
    held = []

    def accept():
        while True:
            conn, _ = listener.accept()
            held.append(conn)
    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


class XEvent(ctypes.Structure):
    # The leading fields of XMapEvent, padded to the size of the XEvent union.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int), ("pad", ctypes.c_long * 24)]


class MapWatcher:
    """Reports the monotonic time at which a window titled TITLE is mapped."""

    MAP_NOTIFY = 19
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        # A window may be gone by the time its name is asked for: ignore such errors
        # rather than let Xlib end the program.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.on_error = handler_type(lambda display, error: 0)
        self.x.XSetErrorHandler.argtypes = [handler_type]
        self.x.XSetErrorHandler(self.on_error)
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("bench_hang: no X display")
        root = self.x.XDefaultRootWindow(self.display)
        self.x.XSelectInput(self.display, root, self.SUBSTRUCTURE_NOTIFY_MASK)
        self.fd = self.x.XConnectionNumber(self.display)

    def drain(self):
        event = XEvent()
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, ctypes.byref(event))

    def wait_shown(self, timeout):
        import select
        event = XEvent()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, ctypes.byref(event))
                if event.type == self.MAP_NOTIFY and self.title(event.window) == TITLE:
                    return time.monotonic()
            select.select([self.fd], [], [], 0.05)
        return None

    def title(self, window):
        name = ctypes.c_char_p()
        if not self.x.XFetchName(self.display, window, ctypes.byref(name)) or not name.value:
            return None
        value = name.value
        self.x.XFree(name)
        return value


def settings(count, page_port, hang_port, hang):
    lines = ["[MainWindow]\r\nDELAY=0\r\n"]
    for i in range(count):
        x, y = 520 + (i % 5) * 150, 20 + (i // 5) * 160
        lines.append("[Page %d]\r\nWIDTH=120\r\nHEIGHT=100\r\nREFTIME=5\r\nVIEW=1\r\n"
                     "NPL=%d\r\nNPT=%d\r\nNPR=%d\r\nNPB=%d\r\nSHOWCMD=1\r\n" % (i, x, y, x + 140, y + 140))
        if hang:
            lines.append("URL=http://127.0.0.1:%d/page%d/!H\r\nANAURL=http://127.0.0.1:%d/ana\r\n"
                         "ANASS=[\r\nANAES=]\r\n" % (page_port, i, hang_port))
        else:
            lines.append("URL=http://127.0.0.1:%d/page%d\r\n" % (page_port, i))
    return "".join(lines)


def run_once(build, ini, watcher):
    work = tempfile.mkdtemp(prefix="bench-hang-")
    exe = os.path.join(work, "glimmet")
    shutil.copy2(os.path.join(build, "glimmet"), exe)
    with open(os.path.join(work, "GLIMMET.INI"), "w", newline="") as f:
        f.write(ini)
    watcher.drain()
    start = time.monotonic()
    proc = subprocess.Popen([exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shown = watcher.wait_shown(120)
    proc.send_signal(signal.SIGTERM)
    wait_or_kill(proc)
    shutil.rmtree(work, ignore_errors=True)
    return None if shown is None else shown - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--count", type=int, default=10)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    page_port = start_page_server()
    hang_port = start_hanging_server()
    watcher = MapWatcher()

    results = {}
    # Alternated, so that a change of load on the machine touches both alike.
    for _ in range(args.runs):
        for kind in ("plain", "hang"):
            ini = settings(args.count, page_port, hang_port, kind == "hang")
            results.setdefault(kind, []).append(run_once(args.build, ini, watcher))

    print("%d start-up entries, %d runs each: time to the main window shown (s)" % (args.count, args.runs))
    medians = {}
    for kind in ("plain", "hang"):
        times = [t for t in results[kind] if t is not None]
        missing = len(results[kind]) - len(times)
        if not times:
            print("  %-6s never shown" % kind)
            continue
        medians[kind] = statistics.median(times)
        print("  %-6s median %.3f  min %.3f  max %.3f%s" % (
            kind, medians[kind], min(times), max(times),
            "  (%d not shown within 120 s)" % missing if missing else ""))
    if len(medians) == 2:
        print("  ratio hang / plain: %.2f" % (medians["hang"] / medians["plain"]))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
